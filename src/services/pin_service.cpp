/*
 * Keeps a PIN in the secure store as a salted PBKDF2 hash, checks typed PINs against it and turns
 * repeated failures into timed lockouts. verifyPinWithGuard is the path that counts: it reads the
 * lockout, runs verifyPin and stores the outcome, while verifyPin alone leaves the counters
 * untouched. One recursive mutex guards the shared store keys, and the Async variants run the same
 * methods on a pool thread.
 */
#include "services/pin_service.h"

#include "crypto/pbkdf2.h"
#include "platform/clock.h"
#include "platform/guard_lock.h"
#include "platform/preferences.h"
#include "platform/secrets.h"
#include "platform/secure_store.h"

#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QtConcurrent/QtConcurrent>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace {

// One PIN operation at a time in this process: the lock screen's worker and any other caller never interleave
// their reads and writes of the counters.
QRecursiveMutex& pinMutex()
{
    // Recursive because locked methods call each other: verifyPinWithGuard holds it while
    // lockoutRemaining, verifyPin and failedAttempts lock it again, which would deadlock on a
    // plain mutex.
    static QRecursiveMutex mutex;
    return mutex;
}

QByteArray decodeBase64(const QString& text, bool* ok)
{
    // Without the abort flag Qt skips characters outside the alphabet, so a damaged record would
    // decode to other bytes instead of being reported.
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                            QByteArray::AbortOnBase64DecodingErrors);
    *ok = result.decodingStatus == QByteArray::Base64DecodingStatus::Ok;
    return result.decoded;
}

} // namespace

// The record stores neither kIterations nor kHashBytes, so changing either makes existing records
// match no PIN.
QByteArray PinService::deriveHash(const QString& pin, const QByteArray& salt)
{
    QByteArray password = pin.toUtf8();
    const ScopedWipe wipePassword(password);
    return Pbkdf2::hmacSha256(password, salt, kIterations, kHashBytes);
}

QString PinService::encode(const QByteArray& salt, const QByteArray& hash)
{
    // The colon is outside the Base64 alphabet, so decode can split on it: salt bytes 01 02 03
    // with hash byte FF give "AQID:/w==".
    return QString::fromLatin1(salt.toBase64()) + QLatin1Char(':') + QString::fromLatin1(hash.toBase64());
}

std::optional<std::pair<QByteArray, QByteArray>> PinService::decode(const QString& record)
{
    const QStringList parts = record.split(QLatin1Char(':'));
    if (parts.size() != 2) {
        return std::nullopt;
    }
    bool saltOk = false;
    bool hashOk = false;
    QByteArray salt = decodeBase64(parts[0], &saltOk);
    QByteArray hash = decodeBase64(parts[1], &hashOk);
    if (!saltOk || !hashOk) {
        return std::nullopt;
    }
    return std::make_pair(std::move(salt), std::move(hash));
}

QString PinService::newRecord(const QString& pin)
{
    QByteArray salt(kSaltBytes, '\0');
    // A failure throws before anything is written, so setPin then leaves the old PIN and its
    // counters as they were.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1) {
        throw std::runtime_error("No random bytes for the PIN salt");
    }
    QByteArray hash = deriveHash(pin, salt);
    const QString record = encode(salt, hash);
    wipeBytes(hash);
    return record;
}

void PinService::setPin(const QString& pin)
{
    QMutexLocker locker(&pinMutex());
    SecureStore& store = secureStore();
    store.write(kHashKey, newRecord(pin));
    // A legacy PIN left here would be migrated at the next check and replace the record just
    // written.
    store.remove(kLegacyPinKey);
    store.remove(kFailedAttemptsKey);
    store.remove(kLockUntilKey);
    store.remove(kLockoutCountKey);
    store.remove(kRemovedKey);
}

// Takes no lock itself; verifyPin and hasPin call it with the mutex held.
void PinService::migrateIfNeeded()
{
    SecureStore& store = secureStore();
    std::optional<QString> legacy = store.read(kLegacyPinKey);
    if (!legacy || legacy->isEmpty()) {
        return;
    }
    const QString record = newRecord(*legacy);
    wipeString(*legacy);
    store.write(kHashKey, record);
    // Removed only after the hash is written: an interruption between the two leaves the legacy
    // PIN, and the next call repeats the migration.
    store.remove(kLegacyPinKey);
}

bool PinService::verifyPin(const QString& pin)
{
    QMutexLocker locker(&pinMutex());
    migrateIfNeeded();
    const std::optional<QString> record = secureStore().read(kHashKey);
    if (!record || record->isEmpty()) {
        return false;
    }
    // A record that cannot be decoded matches no PIN: the lock screen then counts a wrong PIN instead of failing
    // every check with an error.
    auto decoded = decode(*record);
    if (!decoded) {
        return false;
    }
    auto& [salt, stored] = *decoded;
    QByteArray computed = deriveHash(pin, salt);
    // The sizes are compared first because CRYPTO_memcmp reads stored.size() bytes from both
    // buffers; its time does not depend on where they differ.
    const bool match = computed.size() == stored.size() &&
                       CRYPTO_memcmp(computed.constData(), stored.constData(), static_cast<size_t>(stored.size())) == 0;
    wipeBytes(computed);
    wipeBytes(stored);
    return match;
}

// The result gives the seconds locked, the attempts left and whether the PIN matched. During a
// lockout even the right PIN is refused unchecked, and no failure is added.
PinVerifyResult PinService::verifyPinWithGuard(const QString& pin)
{
    // The lock screen and `quarvel-cli reset-locks` may check at the same time: the lockout is read, the PIN checked
    // and the failure counted as one step across processes. The PIN's derivation is short enough to hold it through.
    const GuardLock guardLock;
    QMutexLocker locker(&pinMutex());
    const int left = lockoutRemaining();
    if (left >= 1) {
        return {left, 0, false};
    }
    SecureStore& store = secureStore();
    if (verifyPin(pin)) {
        store.remove(kFailedAttemptsKey);
        store.remove(kLockUntilKey);
        store.remove(kLockoutCountKey);
        return {0, kMaxAttempts, true};
    }
    const qint64 n = LockoutLadder::attemptsAfterFailure(failedAttempts());
    store.writeInt(kFailedAttemptsKey, n);
    if (!LockoutLadder::locksAt(n)) {
        return {0, LockoutLadder::remainingAttempts(n), false};
    }
    // The lockout count outlasts the lockout itself, so the next one builds on it until a correct
    // PIN or a change of PIN clears it.
    const LockoutLadder::Lock lock = LockoutLadder::lockAfter(store.readInt(kLockoutCountKey), Clock::nowMs());
    store.writeInt(kLockUntilKey, lock.endMs);
    store.writeInt(kLockoutCountKey, lock.lockCount);
    // Dropped after the lockout end is stored, so a cut before this line still leaves the lockout
    // standing.
    store.remove(kFailedAttemptsKey);
    return {lock.durationSec, 0, false};
}

qint64 PinService::failedAttempts()
{
    QMutexLocker locker(&pinMutex());
    return secureStore().readInt(kFailedAttemptsKey);
}

int PinService::remainingAttempts()
{
    // The failure count is removed when a lockout begins, so this does not reveal one;
    // lockoutRemaining does.
    return LockoutLadder::remainingAttempts(failedAttempts());
}

int PinService::lockoutRemaining()
{
    QMutexLocker locker(&pinMutex());
    SecureStore& store = secureStore();
    const std::optional<QString> text = store.read(kLockUntilKey);
    if (!text) {
        return 0;
    }
    // Expired or unreadable: left in place, the next lockout overwrites it.
    const qint64 until = SecureStore::parseInt(*text).value_or(0);
    const qint64 now = Clock::nowMs();
    const qint64 bounded = LockoutLadder::boundedEnd(until, now);
    // An end that boundedEnd moved is written back, so later calls start from the adjusted value.
    if (bounded != until) {
        store.writeInt(kLockUntilKey, bounded);
    }
    return LockoutLadder::secondsLeft(bounded, now);
}

bool PinService::hasPin()
{
    QMutexLocker locker(&pinMutex());
    migrateIfNeeded();
    const std::optional<QString> record = secureStore().read(kHashKey);
    return record && !record->isEmpty();
}

// Missing means the lock set-up was finished, yet there is neither a PIN record nor the mark that
// removePin leaves: a lost PIN, as opposed to one taken off on purpose.
PinService::PinState PinService::pinState()
{
    QMutexLocker locker(&pinMutex());
    if (hasPin()) {
        return PinState::Set;
    }
    if (secureStore().read(kRemovedKey)) {
        return PinState::None;
    }
    return Preferences().getBool(QStringLiteral("lock_setup_done"), false) ? PinState::Missing : PinState::None;
}

void PinService::clearPin()
{
    QMutexLocker locker(&pinMutex());
    SecureStore& store = secureStore();
    store.remove(kHashKey);
    store.remove(kLegacyPinKey);
    store.remove(kFailedAttemptsKey);
    store.remove(kLockUntilKey);
    store.remove(kLockoutCountKey);
    // Unlike removePin this leaves no mark, so with lock_setup_done true pinState answers Missing
    // afterwards.
    store.remove(kRemovedKey);
}

void PinService::removePin()
{
    QMutexLocker locker(&pinMutex());
    SecureStore& store = secureStore();
    // The mark first: a removal cut short leaves a PIN still set, never a record that looks lost.
    store.write(kRemovedKey, QStringLiteral("1"));
    store.remove(kHashKey);
    store.remove(kLegacyPinKey);
    store.remove(kFailedAttemptsKey);
    store.remove(kLockUntilKey);
    store.remove(kLockoutCountKey);
}

// The worker gets a PIN buffer of its own and wipes it when done, whatever the caller does with its copy.
QFuture<void> PinService::setPinAsync(const QString& pin)
{
    // The copy is made on the calling thread before this returns, so the caller may wipe pin at
    // once. An exception in the worker is kept in the future and rethrown when its result is
    // awaited.
    return QtConcurrent::run(
        [](QString own) {
            ScopedStringWipe wipe(own);
            setPin(own);
        },
        secretCopy(pin));
}

QFuture<bool> PinService::verifyPinAsync(const QString& pin)
{
    return QtConcurrent::run(
        [](QString own) {
            ScopedStringWipe wipe(own);
            return verifyPin(own);
        },
        secretCopy(pin));
}

QFuture<PinVerifyResult> PinService::verifyPinWithGuardAsync(const QString& pin)
{
    return QtConcurrent::run(
        [](QString own) {
            ScopedStringWipe wipe(own);
            return verifyPinWithGuard(own);
        },
        secretCopy(pin));
}

QFuture<bool> PinService::hasPinAsync()
{
    return QtConcurrent::run([] { return hasPin(); });
}

QFuture<PinService::PinState> PinService::pinStateAsync()
{
    return QtConcurrent::run([] { return pinState(); });
}

QFuture<void> PinService::clearPinAsync()
{
    return QtConcurrent::run([] { clearPin(); });
}

QFuture<void> PinService::removePinAsync()
{
    // The mutex keeps pool tasks apart but does not order them: a caller that needs the removal
    // done before another operation waits for this future first.
    return QtConcurrent::run([] { removePin(); });
}
