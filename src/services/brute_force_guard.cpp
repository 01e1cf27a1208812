/*
 * Counts password attempts per seed in the secure store and turns too many failures into timed
 * locks. An attempt enters through admitAttempt(), which tests the lock and counts a failure
 * before the password is tried; recordSuccess() then wipes the record, and giveBack() undoes the
 * count of an attempt that was cancelled. Public operations call one another with the GuardLock
 * already held, so that lock has to be re-entrant within a thread. Older preferences records are
 * moved over the first time a seed's lock is looked at or a failure is counted.
 */
#include "services/brute_force_guard.h"

#include "platform/clock.h"
#include "platform/guard_lock.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"

#include <algorithm>

namespace {

// One failure counted: the seed's count goes up by one, and the fifth imposes a lock. The caller holds the
// GuardLock.
BruteForceGuard::Admission countFailure(SecureStore& store, const QString& attemptsKey, const QString& lockUntilKey,
                                        const QString& lockCountKey)
{
    BruteForceGuard::Admission counted;
    counted.admitted = true;
    // The earlier values are kept as stored text, so giveBack() can tell a missing entry from a
    // stored 0 and put back exactly what was there.
    counted.attemptsBefore = store.read(attemptsKey);
    counted.lockCountBeforeText = store.read(lockCountKey);
    counted.lockCountBefore =
        counted.lockCountBeforeText ? SecureStore::parseInt(*counted.lockCountBeforeText).value_or(0) : 0;
    const qint64 before = counted.attemptsBefore ? SecureStore::parseInt(*counted.attemptsBefore).value_or(0) : 0;
    const qint64 n = LockoutLadder::attemptsAfterFailure(before);
    store.writeInt(attemptsKey, n);
    // With 2 failures stored, n is 3 and 2 attempts remain; with 4 stored, n is 5 and the lock
    // below follows.
    if (!LockoutLadder::locksAt(n)) {
        counted.remaining = LockoutLadder::remainingAttempts(n);
        return counted;
    }
    const LockoutLadder::Lock lock = LockoutLadder::lockAfter(counted.lockCountBefore, Clock::nowMs());
    // The end of the lock is written before the attempts are dropped: should a write throw in
    // between, the count is still stored.
    store.writeInt(lockUntilKey, lock.endMs);
    store.writeInt(lockCountKey, lock.lockCount);
    store.remove(attemptsKey);
    counted.remaining = 0;
    counted.imposedLock = true;
    counted.lockEndMs = lock.endMs;
    return counted;
}

// Puts an entry back as it was before an attempt; one that did not exist is removed, not written
// as empty text.
void restore(SecureStore& store, const QString& key, const std::optional<QString>& value)
{
    if (value) {
        store.write(key, *value);
    } else {
        store.remove(key);
    }
}

} // namespace

QString BruteForceGuard::attemptsKey(const QString& seedId)
{
    return kAttemptsPrefix + seedId;
}

QString BruteForceGuard::lockUntilKey(const QString& seedId)
{
    return kLockUntilPrefix + seedId;
}

QString BruteForceGuard::lockCountKey(const QString& seedId)
{
    return kLockCountPrefix + seedId;
}

// Moves a seed's older preferences record into the secure store; callers hold the GuardLock. The
// preferences entries go last, so a secure store write that throws leaves them in place for the
// next call to migrate again.
void BruteForceGuard::migrateIfNeeded(const QString& seedId)
{
    Preferences prefs;
    const QString attemptsPref = kLegacyAttemptsPrefix + seedId;
    const QString lockedPref = kLegacyLockedPrefix + seedId;
    if (!prefs.contains(attemptsPref) && !prefs.contains(lockedPref)) {
        return;
    }
    const qint64 attempts = prefs.getInt(attemptsPref).value_or(0);
    const bool locked = prefs.getBool(lockedPref).value_or(false);
    SecureStore& store = secureStore();
    if (attempts > 0) {
        store.writeInt(attemptsKey(seedId), attempts);
    }
    if (locked) {
        store.writeInt(lockUntilKey(seedId), Clock::nowMs() + kLegacyLockMs);
    }
    prefs.remove(attemptsPref);
    prefs.remove(lockedPref);
}

bool BruteForceGuard::isLocked(const QString& seedId)
{
    const GuardLock guardLock;
    migrateIfNeeded(seedId);
    SecureStore& store = secureStore();
    const std::optional<QString> text = store.read(lockUntilKey(seedId));
    if (!text) {
        return false;
    }
    const qint64 until = SecureStore::parseInt(*text).value_or(0);
    const qint64 now = Clock::nowMs();
    if (now < until) {
        // A wall clock set back during a lock would stretch it: put back an hour, a 30 s lock
        // would last over 3600 s. The cut limits that to the longest lock, 600 s.
        const qint64 bounded = LockoutLadder::boundedEnd(until, now);
        if (bounded != until) {
            store.writeInt(lockUntilKey(seedId), bounded);
        }
        return true;
    }
    store.remove(lockUntilKey(seedId));
    // A migrated record can hold attempts beside its lock; they go with it, so the seed starts
    // again with all five.
    store.remove(attemptsKey(seedId));
    return false;
}

int BruteForceGuard::remainingAttempts(const QString& seedId)
{
    const GuardLock guardLock;
    // Imposing a lock removes the attempts entry, so without this test a locked seed would appear
    // to have every attempt left.
    if (isLocked(seedId)) {
        return 0;
    }
    return LockoutLadder::remainingAttempts(secureStore().readInt(attemptsKey(seedId)));
}

int BruteForceGuard::lockRemaining(const QString& seedId)
{
    const GuardLock guardLock;
    if (!isLocked(seedId)) {
        return 0;
    }
    // The end is read only after isLocked(), which may just have shortened it.
    return LockoutLadder::secondsLeft(secureStore().readInt(lockUntilKey(seedId)), Clock::nowMs());
}

int BruteForceGuard::recordFailure(const QString& seedId)
{
    const GuardLock guardLock;
    // Needed here because, unlike admitAttempt(), this path does not go through isLocked(), which
    // migrates too.
    migrateIfNeeded(seedId);
    return countFailure(secureStore(), attemptsKey(seedId), lockUntilKey(seedId), lockCountKey(seedId)).remaining;
}

BruteForceGuard::Admission BruteForceGuard::admitAttempt(const QString& seedId)
{
    const GuardLock guardLock;
    if (isLocked(seedId)) {
        Admission refused;
        // The clock is read again after the lock test, so a lock in its last moment can come back
        // as 0 seconds; a refusal reports at least 1.
        refused.lockSeconds = std::max(1, lockRemaining(seedId));
        return refused;
    }
    return countFailure(secureStore(), attemptsKey(seedId), lockUntilKey(seedId), lockCountKey(seedId));
}

bool BruteForceGuard::giveBack(const QString& seedId, const Admission& admission)
{
    if (!admission.admitted) {
        return false;
    }
    const GuardLock guardLock;
    SecureStore& store = secureStore();
    const std::optional<QString> until = store.read(lockUntilKey(seedId));
    if (admission.imposedLock) {
        // Only the lock this attempt imposed, untouched since: the same end, the count it wrote, no new failures.
        const bool untouched =
            until == QString::number(admission.lockEndMs) &&
            store.readInt(lockCountKey(seedId)) == LockoutLadder::lockAfter(admission.lockCountBefore, 0).lockCount &&
            !store.read(attemptsKey(seedId));
        // A lock that has expired and been cleared, or whose end isLocked() has cut back, no
        // longer matches and is left alone.
        if (!untouched) {
            return false;
        }
        store.remove(lockUntilKey(seedId));
        restore(store, lockCountKey(seedId), admission.lockCountBeforeText);
        restore(store, attemptsKey(seedId), admission.attemptsBefore);
        return true;
    }
    // The failure is taken off the count it went into: none when a lock has been imposed since (the lock count moved)
    // or stands now, or when a success or a reset cleared the count.
    const qint64 attempts = store.readInt(attemptsKey(seedId));
    if (until || store.readInt(lockCountKey(seedId)) != admission.lockCountBefore || attempts <= 0) {
        return false;
    }
    // One is subtracted instead of restoring attemptsBefore, which would erase failures counted by
    // parallel attempts: two attempts raise 0 to 2, and giving the first back leaves 1 for the
    // other.
    if (attempts == 1) {
        store.remove(attemptsKey(seedId));
    } else {
        store.writeInt(attemptsKey(seedId), attempts - 1);
    }
    return true;
}

BruteForceGuard::Status BruteForceGuard::status(const QString& seedId)
{
    // Held across both reads, so no other thread or process can change the record between them.
    const GuardLock guardLock;
    return Status{remainingAttempts(seedId), lockRemaining(seedId)};
}

// An attempt still running beside the successful one loses its count as well; its giveBack() then
// finds nothing to take off and returns false, unless new failures have been counted since.
void BruteForceGuard::recordSuccess(const QString& seedId)
{
    const GuardLock guardLock;
    SecureStore& store = secureStore();
    store.remove(attemptsKey(seedId));
    store.remove(lockUntilKey(seedId));
    store.remove(lockCountKey(seedId));
}

// The result counts entries, not seeds: a locked seed with a lock end and a lock count adds 2.
int BruteForceGuard::resetAll()
{
    const GuardLock guardLock;
    int removed = 0;
    SecureStore& store = secureStore();
    const QStringList storeKeys = store.readAll().keys();
    for (const QString& key : storeKeys) {
        if (key.startsWith(kAttemptsPrefix) || key.startsWith(kLockUntilPrefix) || key.startsWith(kLockCountPrefix)) {
            store.remove(key);
            ++removed;
        }
    }
    Preferences prefs;
    const QStringList prefKeys = prefs.keys();
    for (const QString& key : prefKeys) {
        if (key.startsWith(kLegacyAttemptsPrefix) || key.startsWith(kLegacyLockedPrefix)) {
            prefs.remove(key);
            ++removed;
        }
    }
    return removed;
}
