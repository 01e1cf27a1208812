#include "cli/cli_interrupt.h"

#include <csignal>
#include <ctime>

namespace CliInterrupt {

namespace {

// A signal handler can reach nothing but process-wide state; it only raises this flag, and the waiting loop turns
// it into a cancellation.
volatile std::sig_atomic_t g_sigintSeen = 0;
struct sigaction g_previous;

extern "C" void onSigint(int)
{
    g_sigintSeen = 1;
}

} // namespace

ScopedSigintCancels::ScopedSigintCancels()
{
    g_sigintSeen = 0;
    struct sigaction action = {};
    action.sa_handler = onSigint;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the sleep in waitBriefly() wakes at once.
    sigaction(SIGINT, &action, &g_previous);
}

ScopedSigintCancels::~ScopedSigintCancels()
{
    sigaction(SIGINT, &g_previous, nullptr);
}

bool ScopedSigintCancels::interrupted() const
{
    return g_sigintSeen != 0;
}

void waitBriefly()
{
    // Well under the 50 ms in which a cancelled derivation has to end.
    const timespec interval{0, 5 * 1000 * 1000};
    nanosleep(&interval, nullptr);
}

} // namespace CliInterrupt
