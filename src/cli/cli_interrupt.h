#pragma once

#include "crypto/cancel_token.h"
#include "crypto/future_errors.h"

#include <QFuture>

// Control+C during a key derivation: instead of killing the process half-way, it cancels the derivation, which then
// fails with DerivationCancelled and the command reports it and exits with kInterrupted. The handler is installed only
// while runInterruptible runs; before and after, Control+C behaves as usual.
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

// Starts the work with a fresh cancel token (start(token) gives its future) and waits for it like
// FutureErrors::takeResult; a SIGINT from just before the start until the end cancels the token (the derivation then
// ends with DerivationCancelled, rethrown here).
template <typename Start> auto runInterruptible(Start start)
{
    const CancelToken cancel;
    auto future = [&] {
        const ScopedSigintCancels sigint;
        auto started = start(cancel);
        while (!started.isFinished()) {
            if (sigint.interrupted()) {
                cancel.cancel();
            }
            waitBriefly();
        }
        return started;
    }();
    return FutureErrors::takeResult(future);
}

} // namespace CliInterrupt
