#pragma once

#include "crypto/cancel_token.h"
#include "crypto/future_errors.h"

#include <QFuture>

// Control+C during a key derivation: instead of killing the process half-way, it cancels the derivation, which then
// fails with DerivationCancelled and the command reports it and exits with kInterrupted. The handler is installed only
// while awaitInterruptible runs; before and after, Control+C behaves as usual.
namespace CliInterrupt {

// The shell convention for a process ended by SIGINT (128 + 2).
constexpr int kInterrupted = 130;

// Installs the SIGINT handler for its lifetime and puts the previous one back afterwards.
class ScopedSigintCancels
{
public:
    ScopedSigintCancels();
    ~ScopedSigintCancels();
    ScopedSigintCancels(const ScopedSigintCancels&) = delete;
    ScopedSigintCancels& operator=(const ScopedSigintCancels&) = delete;

    // Whether SIGINT arrived since construction.
    bool interrupted() const;
};

// Sleeps a few milliseconds, or less when a signal arrives.
void waitBriefly();

// Waits for the future like FutureErrors::takeResult; a SIGINT meanwhile cancels the token (the derivation then
// ends with DerivationCancelled, rethrown here).
template <typename T> T awaitInterruptible(QFuture<T> future, const CancelToken& cancel)
{
    {
        const ScopedSigintCancels sigint;
        while (!future.isFinished()) {
            if (sigint.interrupted()) {
                cancel.cancel();
            }
            waitBriefly();
        }
    }
    return FutureErrors::takeResult(future);
}

} // namespace CliInterrupt
