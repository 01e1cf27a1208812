#pragma once

#include "services/lockout_ladder.h"

#include <QString>

#include <array>
#include <optional>

// Limits password guessing per stored seed: after the fifth consecutive wrong password a seed is locked for 30 s,
// then 60, 120, 300 and 600 s for every further lock until a success. The counters live in the secure store under
// the seed's id (opaque text joined behind fixed prefixes), so they survive restarts and are shared by the desktop
// app and the command-line tool. Nothing is kept in memory; store failures reach the caller (SecureStoreError,
// PreferencesWriteError).
//
// Every operation runs under the GuardLock, across threads and processes. An attempt is admitted (its lock state
// read and the attempt counted as a failure) in one step before its key derivation starts, so with any number of
// parallel attempts at most five derivations run before the seed locks; a success then clears the record.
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

    // One attempt at a seed's password, as admitAttempt() left it.
    struct Admission
    {
        bool admitted = false;
        int lockSeconds = 0; // refused: whole seconds left in the lock
        int remaining = 0;   // admitted: attempts left should this one fail; 0 when counting it locked the seed

        // What the count changed, so that an attempt whose derivation was cancelled can be given back.
        qint64 lockCountBefore = 0;
        bool imposedLock = false;
        qint64 lockEndMs = 0;
        std::optional<QString> attemptsBefore;
        std::optional<QString> lockCountBeforeText;
    };
    // Reads the lock state and, unless the seed is locked, counts the attempt as a failure, in one step under the
    // lock; the fifth count locks the seed at once. A refused attempt counts nothing and derives nothing. The caller
    // derives only when admitted, then calls recordSuccess() on success, or giveBack() when the derivation was
    // cancelled before its end; a failure needs nothing more, it has been counted.
    static Admission admitAttempt(const QString& seedId);
    // Takes back the count of an admitted attempt whose derivation never ran to its end: the lock it imposed is
    // lifted (the lock count and the attempts go back to what they were) if nothing has touched them since, else
    // its failure is taken off the count, as long as no lock has been imposed since. Otherwise (a lock imposed by
    // another attempt, a success in between) the count stays as it is. Gives whether it was taken back.
    static bool giveBack(const QString& seedId, const Admission& admission);

    // The lock state of one seed, read in one step.
    struct Status
    {
        int remaining = kMaxAttempts; // 0 while locked
        int lockSeconds = 0;          // 0 when not locked
    };
    static Status status(const QString& seedId);

private:
    static QString attemptsKey(const QString& seedId);
    static QString lockUntilKey(const QString& seedId);
    static QString lockCountKey(const QString& seedId);
    static void migrateIfNeeded(const QString& seedId);
};
