/*
 * Pure arithmetic on attempt counts, lock counts and millisecond times; it keeps no state and
 * reads no clock, so the caller supplies both.
 */
#include "services/lockout_ladder.h"

#include <algorithm>
#include <limits>

namespace LockoutLadder {

qint64 attemptsAfterFailure(qint64 storedAttempts)
{
    // Clamping before the addition rules out overflow: -3 gives 1, and 5 or more gives 6, which
    // still locks.
    return std::clamp<qint64>(storedAttempts, 0, kMaxAttempts) + 1;
}

bool locksAt(qint64 attempts)
{
    return attempts >= kMaxAttempts;
}

int remainingAttempts(qint64 storedAttempts)
{
    return kMaxAttempts - static_cast<int>(std::clamp<qint64>(storedAttempts, 0, kMaxAttempts));
}

Lock lockAfter(qint64 lockCount, qint64 nowMs)
{
    const qint64 count = std::max<qint64>(lockCount, 0);
    // Counts beyond the table stay on its last step: 0 gives 30 s, 2 gives 120 s, 7 gives 600 s.
    const qint64 step = std::min<qint64>(count, qint64(kDurationsSec.size()) - 1);
    const int seconds = kDurationsSec[static_cast<size_t>(step)];
    const qint64 next = count < std::numeric_limits<qint64>::max() ? count + 1 : count;
    return Lock{seconds, nowMs + qint64(seconds) * 1000, next};
}

qint64 boundedEnd(qint64 storedEndMs, qint64 nowMs)
{
    const qint64 latest = nowMs + qint64(kLongestSec) * 1000;
    return std::min(storedEndMs, latest);
}

int secondsLeft(qint64 endMs, qint64 nowMs)
{
    if (endMs <= nowMs) {
        return 0;
    }
    // Integer ceiling; the difference is at most the longest step once the end is bounded, but stay exact for any.
    const qint64 left = endMs - nowMs;
    // Adding 999 before dividing could overflow; the remainder test cannot. 1000 ms gives 1, 1001
    // ms gives 2.
    const qint64 seconds = left / 1000 + (left % 1000 != 0 ? 1 : 0);
    return static_cast<int>(std::min<qint64>(seconds, std::numeric_limits<int>::max()));
}

} // namespace LockoutLadder
