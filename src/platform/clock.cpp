#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace Clock {
namespace {
// Set only by tests; a negative value means "use the system clock". Atomic because the encrypt worker reads it.
std::atomic<qint64> g_fixedMicros{-1};
} // namespace

qint64 nowMicros()
{
    const qint64 fixed = g_fixedMicros.load();
    if (fixed >= 0) {
        return fixed;
    }
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 nowMs()
{
    return nowMicros() / 1000;
}

QDateTime nowUtc()
{
    return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC);
}

void setFixedMicros(qint64 micros)
{
    g_fixedMicros.store(micros);
}

void setFixedMs(qint64 ms)
{
    g_fixedMicros.store(ms * 1000);
}

void advanceMs(qint64 ms)
{
    const qint64 fixed = g_fixedMicros.load();
    g_fixedMicros.store((fixed >= 0 ? fixed : nowMicros()) + ms * 1000);
}

void useSystemClock()
{
    g_fixedMicros.store(-1);
}

} // namespace Clock
