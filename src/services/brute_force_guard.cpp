#include "services/brute_force_guard.h"

#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"

#include <QMutexLocker>
#include <QRecursiveMutex>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// One guard operation at a time in this process, so two callers never count from the same number.
QRecursiveMutex& guardMutex()
{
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
    QMutexLocker locker(&guardMutex());
    migrateIfNeeded(seedId);
    SecureStore& store = secureStore();
    const std::optional<QString> text = store.read(lockUntilKey(seedId));
    if (!text) {
        return false;
    }
    const qint64 until = SecureStore::parseInt(*text).value_or(0);
    if (Clock::nowMs() < until) {
        return true;
    }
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
    const qint64 attempts = secureStore().readInt(attemptsKey(seedId));
    return kMaxAttempts - static_cast<int>(std::clamp<qint64>(attempts, 0, kMaxAttempts));
}

int BruteForceGuard::lockRemaining(const QString& seedId)
{
    QMutexLocker locker(&guardMutex());
    if (!isLocked(seedId)) {
        return 0;
    }
    const qint64 until = secureStore().readInt(lockUntilKey(seedId));
    const double seconds = std::ceil(static_cast<double>(until - Clock::nowMs()) / 1000.0);
    return static_cast<int>(std::min<double>(seconds, std::numeric_limits<int>::max()));
}

int BruteForceGuard::recordFailure(const QString& seedId)
{
    QMutexLocker locker(&guardMutex());
    migrateIfNeeded(seedId);
    SecureStore& store = secureStore();
    // A negative count can only come from a damaged entry: it counts as 0, so a failure never grants extra tries.
    const qint64 attempts = std::clamp<qint64>(store.readInt(attemptsKey(seedId)), 0, kMaxAttempts);
    const qint64 n = attempts + 1;
    store.writeInt(attemptsKey(seedId), n);
    if (n < kMaxAttempts) {
        return static_cast<int>(kMaxAttempts - n);
    }
    const qint64 count = std::max<qint64>(store.readInt(lockCountKey(seedId)), 0);
    const int seconds = kLockDurationsSec[static_cast<size_t>(std::min<qint64>(count, 4))];
    store.writeInt(lockUntilKey(seedId), Clock::nowMs() + qint64(seconds) * 1000);
    store.writeInt(lockCountKey(seedId), count < std::numeric_limits<qint64>::max() ? count + 1 : count);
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
