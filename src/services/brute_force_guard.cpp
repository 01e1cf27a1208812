/*
 * Counts failed attempts per seed in the secure store and turns them into timed locks, with
 * LockoutLadder deciding when a lock starts and when it ends. Each seed has up to three keys:
 * attempts, lock end and lock count. A failure raises the attempts until a lock replaces them, an
 * expired lock is cleared by the next query, and a success removes all three. Counters still held
 * in the preferences are moved to the store before a lock query or a failure uses them.
 */
#include "services/brute_force_guard.h"

#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"

#include <QMutexLocker>
#include <QRecursiveMutex>

namespace {

// One guard operation at a time in this process, so two callers never count from the same number.
QRecursiveMutex& guardMutex()
{
    // Recursive because remainingAttempts() and lockRemaining() hold it while calling isLocked(),
    // which takes it again; a plain mutex would deadlock there.
    static QRecursiveMutex mutex;
    return mutex;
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

void BruteForceGuard::migrateIfNeeded(const QString& seedId)
{
    Preferences prefs;
    const QString attemptsPref = kLegacyAttemptsPrefix + seedId;
    const QString lockedPref = kLegacyLockedPrefix + seedId;
    if (!prefs.contains(attemptsPref) && !prefs.contains(lockedPref)) {
        return;
    }
    // The old lock is a bare flag with no end time, so a full kLegacyLockMs starts at the moment
    // of migration.
    const qint64 attempts = prefs.getInt(attemptsPref).value_or(0);
    const bool locked = prefs.getBool(lockedPref).value_or(false);
    SecureStore& store = secureStore();
    if (attempts > 0) {
        store.writeInt(attemptsKey(seedId), attempts);
    }
    if (locked) {
        store.writeInt(lockUntilKey(seedId), Clock::nowMs() + kLegacyLockMs);
    }
    // Removed after the store writes, so an interruption before this point leaves the old values
    // to be migrated again.
    prefs.remove(attemptsPref);
    prefs.remove(lockedPref);
}

// Not a pure query: it may migrate, shorten or clear stored values. The end itself is already
// unlocked: with an end of 5000, 4999 is locked and 5000 is not.
bool BruteForceGuard::isLocked(const QString& seedId)
{
    QMutexLocker locker(&guardMutex());
    migrateIfNeeded(seedId);
    SecureStore& store = secureStore();
    const std::optional<QString> text = store.read(lockUntilKey(seedId));
    if (!text) {
        return false;
    }
    const qint64 until = SecureStore::parseInt(*text).value_or(0);
    const qint64 now = Clock::nowMs();
    if (now < until) {
        const qint64 bounded = LockoutLadder::boundedEnd(until, now);
        if (bounded != until) {
            store.writeInt(lockUntilKey(seedId), bounded);
        }
        return true;
    }
    // The lock count stays, so the next lock is still worked out from the earlier ones.
    store.remove(lockUntilKey(seedId));
    store.remove(attemptsKey(seedId));
    return false;
}

int BruteForceGuard::remainingAttempts(const QString& seedId)
{
    QMutexLocker locker(&guardMutex());
    if (isLocked(seedId)) {
        return 0;
    }
    return LockoutLadder::remainingAttempts(secureStore().readInt(attemptsKey(seedId)));
}

int BruteForceGuard::lockRemaining(const QString& seedId)
{
    QMutexLocker locker(&guardMutex());
    if (!isLocked(seedId)) {
        return 0;
    }
    // Read again after isLocked(), which may have just rewritten the end.
    return LockoutLadder::secondsLeft(secureStore().readInt(lockUntilKey(seedId)), Clock::nowMs());
}

int BruteForceGuard::recordFailure(const QString& seedId)
{
    QMutexLocker locker(&guardMutex());
    migrateIfNeeded(seedId);
    SecureStore& store = secureStore();
    const qint64 n = LockoutLadder::attemptsAfterFailure(store.readInt(attemptsKey(seedId)));
    store.writeInt(attemptsKey(seedId), n);
    if (!LockoutLadder::locksAt(n)) {
        return LockoutLadder::remainingAttempts(n);
    }
    const LockoutLadder::Lock lock = LockoutLadder::lockAfter(store.readInt(lockCountKey(seedId)), Clock::nowMs());
    // The lock end is written before the attempts are dropped, so stopping in between cannot lose
    // both.
    store.writeInt(lockUntilKey(seedId), lock.endMs);
    store.writeInt(lockCountKey(seedId), lock.lockCount);
    store.remove(attemptsKey(seedId));
    return 0;
}

void BruteForceGuard::recordSuccess(const QString& seedId)
{
    QMutexLocker locker(&guardMutex());
    SecureStore& store = secureStore();
    store.remove(attemptsKey(seedId));
    store.remove(lockUntilKey(seedId));
    store.remove(lockCountKey(seedId));
}

// Returns the number of keys removed, not of seeds: one seed with all three store keys adds 3.
int BruteForceGuard::resetAll()
{
    QMutexLocker locker(&guardMutex());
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
