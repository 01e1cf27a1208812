#pragma once

#include <QtGlobal>

#include <array>

// The one escalation rule behind the PIN lockout and the per-seed lock: the fifth consecutive failure locks for 30 s,
// each further lock lasts the next step (60, 120, 300 s) up to 600 s, and no lock ever ends later than the longest
// step from now. Pure arithmetic on the stored counters and times; the services read and write the store.
namespace LockoutLadder {

inline constexpr int kMaxAttempts = 5;
inline constexpr std::array<int, 5> kDurationsSec{30, 60, 120, 300, 600};
inline constexpr int kLongestSec = kDurationsSec.back();

// The failure count after one more failure. A stored count outside 0..5 (only a damaged entry holds one) counts as
// 0 below and as 5 above, so a failure never grants extra tries.
qint64 attemptsAfterFailure(qint64 storedAttempts);

// Whether that many consecutive failures impose a lock.
bool locksAt(qint64 attempts);

// Failures still allowed before the next lock, 0..5.
int remainingAttempts(qint64 storedAttempts);

// A lock imposed now, after lockCount earlier locks (a negative count counts as 0).
struct Lock
{
    int durationSec = 0;
    qint64 endMs = 0;
    qint64 lockCount = 0; // the count to store: one more than before
};
Lock lockAfter(qint64 lockCount, qint64 nowMs);

// A stored lock end, brought within reach: an end more than the longest step ahead can only come from a wall clock
// that was set back or a damaged entry, and is cut to now plus the longest step. Any other end is kept.
qint64 boundedEnd(qint64 storedEndMs, qint64 nowMs);

// Whole seconds from now to the end, rounded up; 0 when the end has passed.
int secondsLeft(qint64 endMs, qint64 nowMs);

} // namespace LockoutLadder
