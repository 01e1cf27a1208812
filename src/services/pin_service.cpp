#include "services/pin_service.h"

#include "crypto/pbkdf2.h"
#include "platform/clock.h"
#include "platform/secure_store.h"

#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QtConcurrent/QtConcurrent>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// One PIN operation at a time in this process: the lock screen's worker and any other caller never interleave
// their reads and writes of the counters.
QRecursiveMutex& pinMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    }
    bytes.clear();
}

void wipe(QString& text)
{
    if (!text.isEmpty()) {
        OPENSSL_cleanse(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

qint64 incremented(qint64 value)
{
    return value < std::numeric_limits<qint64>::max() ? value + 1 : value;
}

QByteArray decodeBase64(const QString& text, bool* ok)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                            QByteArray::AbortOnBase64DecodingErrors);
    *ok = result.decodingStatus == QByteArray::Base64DecodingStatus::Ok;
    return result.decoded;
}

} // namespace

QByteArray PinService::deriveHash(const QString& pin, const QByteArray& salt)
{
    QByteArray password = pin.toUtf8();
    try {
        QByteArray hash = Pbkdf2::hmacSha256(password, salt, kIterations, kHashBytes);
        wipe(password);
        return hash;
    } catch (...) {
        wipe(password);
        throw;
    }
}

QString PinService::encode(const QByteArray& salt, const QByteArray& hash)
{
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
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1) {
        throw std::runtime_error("No random bytes for the PIN salt");
    }
    QByteArray hash = deriveHash(pin, salt);
    const QString record = encode(salt, hash);
    wipe(hash);
    return record;
}

void PinService::setPin(const QString& pin)
{
    QMutexLocker locker(&pinMutex());
    SecureStore& store = secureStore();
    store.write(kHashKey, newRecord(pin));
    store.remove(kLegacyPinKey);
    store.remove(kFailedAttemptsKey);
    store.remove(kLockUntilKey);
    store.remove(kLockoutCountKey);
}

void PinService::migrateIfNeeded()
{
    SecureStore& store = secureStore();
    std::optional<QString> legacy = store.read(kLegacyPinKey);
    if (!legacy || legacy->isEmpty()) {
        return;
    }
    const QString record = newRecord(*legacy);
    wipe(*legacy);
    store.write(kHashKey, record);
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
    const bool match = computed.size() == stored.size() &&
                       CRYPTO_memcmp(computed.constData(), stored.constData(), static_cast<size_t>(stored.size())) == 0;
    wipe(computed);
    wipe(stored);
    return match;
}

PinVerifyResult PinService::verifyPinWithGuard(const QString& pin)
{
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
    // A negative count can only come from a damaged entry: it counts as 0, so a failure never grants extra tries.
    const qint64 attempts = std::clamp<qint64>(failedAttempts(), 0, kMaxAttempts);
    const qint64 n = attempts + 1;
    store.writeInt(kFailedAttemptsKey, n);
    if (n < kMaxAttempts) {
        return {0, static_cast<int>(kMaxAttempts - n), false};
    }
    const qint64 count = std::max<qint64>(store.readInt(kLockoutCountKey), 0);
    const int seconds = kLockoutDurationsSec[static_cast<size_t>(std::min<qint64>(count, 4))];
    store.writeInt(kLockUntilKey, Clock::nowMs() + qint64(seconds) * 1000);
    store.writeInt(kLockoutCountKey, incremented(count));
    store.remove(kFailedAttemptsKey);
    return {seconds, 0, false};
}

qint64 PinService::failedAttempts()
{
    QMutexLocker locker(&pinMutex());
    return secureStore().readInt(kFailedAttemptsKey);
}

int PinService::remainingAttempts()
{
    return kMaxAttempts - static_cast<int>(std::clamp<qint64>(failedAttempts(), 0, kMaxAttempts));
}

int PinService::lockoutRemaining()
{
    QMutexLocker locker(&pinMutex());
    SecureStore& store = secureStore();
    const std::optional<QString> text = store.read(kLockUntilKey);
    if (!text) {
        return 0;
    }
    const std::optional<qint64> until = SecureStore::parseInt(*text);
    const qint64 now = Clock::nowMs();
    if (!until || *until <= now) {
        return 0; // expired or unreadable: left in place, the next lockout overwrites it
    }
    const double seconds = std::ceil(static_cast<double>(*until - now) / 1000.0);
    // No lockout is ever longer than the last step of the ladder. An end further away only comes from a wall clock
    // that was set back (or a damaged entry); it is brought back to that longest lockout from now, so the
    // application cannot stay locked for days.
    const int longest = kLockoutDurationsSec.back();
    if (seconds > longest) {
        store.writeInt(kLockUntilKey, now + qint64(longest) * 1000);
        return longest;
    }
    return static_cast<int>(seconds);
}

bool PinService::hasPin()
{
    QMutexLocker locker(&pinMutex());
    migrateIfNeeded();
    const std::optional<QString> record = secureStore().read(kHashKey);
    return record && !record->isEmpty();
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
}

QFuture<void> PinService::setPinAsync(const QString& pin)
{
    return QtConcurrent::run([pin] { setPin(pin); });
}

QFuture<bool> PinService::verifyPinAsync(const QString& pin)
{
    return QtConcurrent::run([pin] { return verifyPin(pin); });
}

QFuture<PinVerifyResult> PinService::verifyPinWithGuardAsync(const QString& pin)
{
    return QtConcurrent::run([pin] { return verifyPinWithGuard(pin); });
}

QFuture<bool> PinService::hasPinAsync()
{
    return QtConcurrent::run([] { return hasPin(); });
}
