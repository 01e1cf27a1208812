#include "platform/boot_clock.h"

#include <atomic>
#include <chrono>

#if defined(Q_OS_LINUX) || defined(Q_OS_DARWIN)
#include <time.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace BootClock {
namespace {
// Set only by tests; a negative value means "use the system's clock".
std::atomic<qint64> g_fixedMs{-1};

qint64 systemMs()
{
#if defined(Q_OS_LINUX)
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0) {
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
#elif defined(Q_OS_DARWIN)
    // On macOS the monotonic clock goes on through a sleep.
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
#elif defined(Q_OS_WIN)
    // The tick count goes on while the machine sleeps (QueryUnbiasedInterruptTime would not).
    return qint64(GetTickCount64());
#endif
    // Elsewhere the steady clock is the best there is.
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

qint64 nowMs()
{
    const qint64 fixed = g_fixedMs.load();
    return fixed >= 0 ? fixed : systemMs();
}

void setFixedMs(qint64 ms)
{
    g_fixedMs.store(ms);
}

void advanceMs(qint64 ms)
{
    g_fixedMs.store(nowMs() + ms);
}

void useSystemClock()
{
    g_fixedMs.store(-1);
}

} // namespace BootClock
