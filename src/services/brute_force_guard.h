#pragma once

#include "services/lockout_ladder.h"

#include <QString>

#include <array>

// Limits password guessing per stored seed: after the fifth consecutive wrong password a seed is locked for 30 s,
// then 60, 120, 300 and 600 s for every further lock until a success. The counters live in the secure store under
// the seed's id (opaque text joined behind fixed prefixes), so they survive restarts and are shared by the desktop
// app and the command-line tool. Nothing is kept in memory; store failures reach the caller (SecureStoreError,
// PreferencesWriteError).
class BruteForceGuard
{
public:
    static constexpr int kMaxAttempts = LockoutLadder::kMaxAttempts;
    static constexpr std::array<int, 5> kLockDurationsSec = LockoutLadder::kDurationsSec;
    // A lock carried over from the older preferences record, which had no end time.
    static constexpr qint64 kLegacyLockMs = 30000;

    static inline const QString kAttemptsPrefix = QStringLiteral("bf_attempts_");
    static inline const QString kLockUntilPrefix = QStringLiteral("bf_lock_until_");
    static inline const QString kLockCountPrefix = QStringLiteral("bf_lock_count_");
    // Older records in the preferences store.
    static inline const QString kLegacyAttemptsPrefix = QStringLiteral("bf_attempts_");
    static inline const QString kLegacyLockedPrefix = QStringLiteral("bf_locked_");

    // True while the seed's lock has not expired; an expired lock is cleared here (the lock count stays). A stored end
    // further ahead than the longest lock is cut back to that (and stored so).
    static bool isLocked(const QString& seedId);
    // Wrong passwords still allowed before the next lock, 0..5; 0 while locked.
    static int remainingAttempts(const QString& seedId);
    // Whole seconds left in the seed's lock, rounded up; 0 when it is not locked (expired locks are cleared as by
    // isLocked). For callers that show when to try again (the command-line tool).
    static int lockRemaining(const QString& seedId);
    // Counts one wrong password and gives the attempts left after it, 4..0; 0 means this failure locked the seed.
    // Does not look at an existing lock: callers do not record failures while a seed is locked.
    static int recordFailure(const QString& seedId);
    // Clears the seed's whole record, escalation included.
    static void recordSuccess(const QString& seedId);
    // Removes the guard's entries of every seed (secure store and older preferences records) and gives how many.
    static int resetAll();

private:
    static QString attemptsKey(const QString& seedId);
    static QString lockUntilKey(const QString& seedId);
    static QString lockCountKey(const QString& seedId);
    static void migrateIfNeeded(const QString& seedId);
};
