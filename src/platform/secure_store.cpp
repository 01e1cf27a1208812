/*
 * Keeps text entries under string keys, in one JSON file or in memory, and picks the store that
 * the whole process uses. The file store holds no entries between calls: a read parses the whole
 * file anew, and a change loads it, edits the map and replaces the file. A mutex orders the
 * threads that share one store object, and a lock file beside the store orders writers in
 * different processes, so load, edit and save act as one step. Failures leave as exceptions, and a
 * missing file counts as an empty store.
 */
#include "platform/secure_store.h"

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/desktop_secure_store.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "platform/secrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>

namespace {

// Shares the document's limit, so a file that serializeForWrite() let through is not refused by
// load() for its size.
constexpr qint64 kMaxFileBytes = SecureStoreDocument::kMaxBytes;
// Another process (the command-line tool, a second window) may hold the lock for one short write.
constexpr int kLockWaitMs = 5000;

constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Being noreturn lets a function such as load() end in a failing branch without a return value.
[[noreturn]] void fail(const QString& message)
{
    throw SecureStoreError(message.toStdString());
}

// Used where a file is present but cannot be taken as a store. The separate type and the path let
// a caller tell this from a busy lock or a failed write.
[[noreturn]] void failUnreadable(const QString& message, const QString& path)
{
    throw SecureStoreUnreadableError(message, path);
}

// Creates the store's folder when missing; every folder created here (missing parents too) is its owner's only.
void ensureFolder(const QString& filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    // An existing folder of this user is made private too (an earlier release left it open to others).
    if (!PrivateFiles::makeFolder(folder)) {
        fail(QStringLiteral("The secure store folder %1 could not be created").arg(folder));
    }
}

// Not owned. Null means that secureStore() gives the application's store.
std::atomic<SecureStore*> g_testStore{nullptr};

// The brute-force guard's key families (see BruteForceGuard): a prefix, then the seed id.
const QString kGuardAttempts = QStringLiteral("bf_attempts_");
const QString kGuardLockUntil = QStringLiteral("bf_lock_until_");
const QString kGuardLockCount = QStringLiteral("bf_lock_count_");

} // namespace

SecureStoreUnreadableError::SecureStoreUnreadableError(const QString& message, QString location)
    : SecureStoreError(message.toStdString()), m_location(std::move(location))
{
}

// ---- SecureStoreDocument ----

namespace SecureStoreDocument {

// All or nothing: one value that is not a string rejects the whole document. Zero bytes are no
// JSON object either, so an empty file is corrupt, unlike a missing one.
QMap<QString, QString> parse(const QByteArray& bytes)
{
    if (bytes.size() > kMaxBytes) {
        fail(QStringLiteral("corrupt (too large)"));
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        fail(QStringLiteral("corrupt"));
    }
    QMap<QString, QString> entries;
    const QJsonObject object = doc.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString()) {
            fail(QStringLiteral("corrupt"));
        }
        entries.insert(it.key(), it.value().toString());
    }
    return entries;
}

QByteArray serialize(const QMap<QString, QString>& entries)
{
    QJsonObject object;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        object.insert(it.key(), it.value());
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The size is checked before anything reaches the disk, so a refusal leaves the old file in place.
// Exactly kMaxBytes passes here and in parse(), as both compare with a plain "greater than".
QByteArray serializeForWrite(const QMap<QString, QString>& entries)
{
    QByteArray bytes = serialize(entries);
    if (bytes.size() > kMaxBytes) {
        wipeBytes(bytes);
        throw SecureStoreFullError(QStringLiteral("The secure store would grow past %1 MiB, the most it can read back; "
                                                  "the write was refused and the store is as it was")
                                       .arg(kMaxBytes / (1024 * 1024))
                                       .toStdString());
    }
    return bytes;
}

// Counts UTF-16 units, as QString::size() does; a key of exactly kMaxKeyChars is accepted.
void checkKey(const QString& key)
{
    if (key.size() > kMaxKeyChars) {
        throw SecureStoreKeyError(
            QStringLiteral("A secure store key of %1 characters was refused (at most %2); the store is as it was")
                .arg(key.size())
                .arg(kMaxKeyChars)
                .toStdString());
    }
}

// Drops guard entries that say no more than their absence would. With nowMs 1000,
// "bf_lock_until_a" holding "900" or "1000" goes and takes "bf_attempts_a" with it, while "1001"
// stays. A positive "bf_lock_count_a" outlives the expired lock. Keys outside the three families
// are never touched.
void dropEmptyGuardEntries(QMap<QString, QString>& entries, qint64 nowMs)
{
    QStringList empty;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QString& key = it.key();
        if (key.startsWith(kGuardLockUntil)) {
            // An end that has passed, or that is not a number, is an expired lock: its failures went with it.
            if (key.size() > kMaxKeyChars || SecureStore::parseInt(it.value()).value_or(0) <= nowMs) {
                // The seed id is what follows the prefix: "bf_lock_until_ab12" gives "ab12", and
                // so "bf_attempts_ab12". That key need not exist.
                empty << key << kGuardAttempts + key.mid(kGuardLockUntil.size());
            }
        } else if (key.startsWith(kGuardAttempts) || key.startsWith(kGuardLockCount)) {
            // Text that is not a number counts as 0, the same answer readInt() gives for an absent
            // key. An over-long key goes whatever its value, since checkKey() would not let it be
            // written.
            if (key.size() > kMaxKeyChars || SecureStore::parseInt(it.value()).value_or(0) <= 0) {
                empty << key;
            }
        }
    }
    // Removal waits until the loop is over, because removing an entry would invalidate the
    // iterator standing on it. A key listed twice is harmless: the second removal finds nothing.
    for (const QString& key : std::as_const(empty)) {
        entries.remove(key);
    }
}

} // namespace SecureStoreDocument

// ---- SecureStore ----

std::optional<qint64> SecureStore::parseInt(const QString& text)
{
    // The whole text must be a decimal number that fits 64 bits: "12x", "0x10" and empty text all
    // give nullopt.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// An absent key, text that is no number and a stored "0" all read as 0; a store that cannot be
// read still throws.
qint64 SecureStore::readInt(const QString& key)
{
    const std::optional<QString> text = read(key);
    return text ? parseInt(*text).value_or(0) : 0;
}

void SecureStore::writeInt(const QString& key, qint64 value)
{
    write(key, QString::number(value));
}

// ---- JsonFileSecureStore ----

JsonFileSecureStore::JsonFileSecureStore() = default;

JsonFileSecureStore::JsonFileSecureStore(QString filePath) : m_filePath(std::move(filePath)) {}

QString JsonFileSecureStore::filePath() const
{
    // The application's path is resolved at each use: the application identity may be set after construction.
    return m_filePath.isEmpty() ? Paths::secureStoreFile() : m_filePath;
}

// Takes the mutex because save() copies m_rename while its caller holds it.
void JsonFileSecureStore::setRenameForTesting(RenameFunction rename)
{
    QMutexLocker locker(&m_mutex);
    m_rename = std::move(rename);
}

void JsonFileSecureStore::setMovedMarker(QString markerPath)
{
    QMutexLocker locker(&m_mutex);
    m_movedMarker = std::move(markerPath);
}

// Without a marker path the check is off. Callers hold m_mutex, which guards m_movedMarker.
void JsonFileSecureStore::checkNotMoved() const
{
    if (!m_movedMarker.isEmpty() && QFileInfo::exists(m_movedMarker)) {
        fail(QStringLiteral("The secure store %1 has moved to the desktop keyring").arg(filePath()));
    }
}

std::optional<QString> JsonFileSecureStore::read(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    const QMap<QString, QString> entries = load();
    // Checked after the load, so a marker that appears while the file is being read turns the
    // result into an error instead of an outdated or empty answer.
    checkNotMoved();
    const auto it = entries.constFind(key);
    if (it == entries.constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

QMap<QString, QString> JsonFileSecureStore::readAll()
{
    QMutexLocker locker(&m_mutex);
    QMap<QString, QString> entries = load();
    checkNotMoved();
    return entries;
}

void JsonFileSecureStore::write(const QString& key, const QString& value)
{
    // Refused before any folder, lock file or store file is touched.
    SecureStoreDocument::checkKey(key);
    QMutexLocker locker(&m_mutex);
    const QString path = filePath();
    // Must come before the lock, whose file lies in this folder.
    ensureFolder(path);
    QLockFile lock(path + QStringLiteral(".lock"));
    // The mutex stays held during this wait of up to 5 seconds, so other threads using this object
    // wait too. The lock is released when the function ends, by a throw as well.
    if (!lock.tryLock(kLockWaitMs)) {
        fail(QStringLiteral("The secure store %1 is locked by another process").arg(path));
    }
    // Asked only once the lock is held, so a marker set during the wait is seen.
    checkNotMoved();
    // Loading under the lock keeps what another process wrote just before; a map loaded earlier
    // would overwrite it. If the file is unreadable, this throws and the file is not replaced.
    QMap<QString, QString> entries = load();
    // Runs before the insert, so the value being written is kept even when it is a zero count or a
    // past lock end; a later change to the store drops it.
    SecureStoreDocument::dropEmptyGuardEntries(entries, Clock::nowMs());
    entries.insert(key, value);
    save(entries);
}

void JsonFileSecureStore::remove(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    const QString path = filePath();
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        return; // no folder, so no file and nothing to remove
    }
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs)) {
        fail(QStringLiteral("The secure store %1 is locked by another process").arg(path));
    }
    checkNotMoved();
    QMap<QString, QString> entries = load();
    // An absent key leaves the file as it is, without a rewrite or a clean-up of guard entries.
    if (entries.remove(key) == 0) {
        return;
    }
    SecureStoreDocument::dropEmptyGuardEntries(entries, Clock::nowMs());
    save(entries);
}

QMap<QString, QString> JsonFileSecureStore::load() const
{
    const QString path = filePath();
    const QFileInfo info(path);
    // exists() follows links, so a link to a missing target needs the second test. It then fails
    // as not a regular file instead of passing for an empty store.
    if (!info.exists() && !info.isSymLink()) {
        return {};
    }
    if (!info.isFile()) {
        failUnreadable(QStringLiteral("The secure store %1 is not a regular file").arg(path), path);
    }
    // Spares reading a huge file. One that grows past the limit after this check is caught too:
    // the read below takes at most one byte more than the limit, and parse() refuses that.
    if (info.size() > kMaxFileBytes) {
        failUnreadable(QStringLiteral("The secure store %1 is too large to be ours").arg(path), path);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failUnreadable(QStringLiteral("The secure store %1 could not be read").arg(path), path);
    }
    // A file left readable by others (an older version, a copy) is closed to them at once.
    constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (file.permissions() & kOthers) {
        file.setPermissions(kOwnerOnlyFile);
    }
    // Sized by the open file, not by the limit: QFile::read(n) reserves n bytes first, and the store is read on
    // every guard and PIN check. Writes replace the file by a rename, so the open file does not grow meanwhile.
    QByteArray bytes = file.read(std::min(file.size(), kMaxFileBytes) + 1);
    // Taken before close(), which can reset the error.
    const bool readOk = file.error() == QFileDevice::NoError;
    file.close();
    if (!readOk) {
        wipeBytes(bytes);
        failUnreadable(QStringLiteral("The secure store %1 could not be read").arg(path), path);
    }

    // Covers both ways out of the parse below, the returned map and the exception.
    const ScopedWipe wipe(bytes);
    try {
        return SecureStoreDocument::parse(bytes);
    } catch (const SecureStoreError&) {
        // The parse error knows no path, so it is replaced by one that names the file.
        failUnreadable(QStringLiteral("The secure store %1 is corrupt").arg(path), path);
    }
}

void JsonFileSecureStore::save(const QMap<QString, QString>& entries)
{
    const QString path = filePath();
    QByteArray bytes = SecureStoreDocument::serializeForWrite(entries);

    // Owner-only from its creation, whatever the umask; the rename then replaces the store in one step.
    AtomicFile::Options options;
    options.access = AtomicFile::Access::OwnerOnly;
    options.rename = m_rename;
    try {
        AtomicFile::write(path, bytes, options);
    } catch (const AtomicFileError&) {
        // Must come before fail(), which does not return.
        wipeBytes(bytes);
        fail(QStringLiteral("The secure store %1 could not be written").arg(path));
    }
    wipeBytes(bytes);
}

// ---- MemorySecureStore ----

void MemorySecureStore::checkRead() const
{
    if (m_failReads) {
        throw SecureStoreError("The secure store could not be read");
    }
}

// Guards remove() as well as write(), even for an absent key. The caller holds m_mutex.
void MemorySecureStore::checkWrite() const
{
    if (m_failWrites) {
        throw SecureStoreError("The secure store could not be written");
    }
}

std::optional<QString> MemorySecureStore::read(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    checkRead();
    const auto it = m_entries.constFind(key);
    return it == m_entries.constEnd() ? std::nullopt : std::optional<QString>(it.value());
}

void MemorySecureStore::write(const QString& key, const QString& value)
{
    // Comes before the failure switch, so an over-long key gives the key error even while writes
    // are set to fail.
    SecureStoreDocument::checkKey(key);
    QMutexLocker locker(&m_mutex);
    checkWrite();
    m_entries.insert(key, value);
}

void MemorySecureStore::remove(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    checkWrite();
    m_entries.remove(key);
}

QMap<QString, QString> MemorySecureStore::readAll()
{
    QMutexLocker locker(&m_mutex);
    checkRead();
    return m_entries;
}

void MemorySecureStore::setFailReads(bool fail)
{
    QMutexLocker locker(&m_mutex);
    m_failReads = fail;
}

void MemorySecureStore::setFailWrites(bool fail)
{
    QMutexLocker locker(&m_mutex);
    m_failWrites = fail;
}

// ---- process-wide accessor ----

SecureStore& secureStore()
{
    // Loaded once, so the pointer tested is the one returned even if another thread swaps it in
    // between.
    if (SecureStore* store = g_testStore.load()) {
        return *store;
    }
    return DesktopSecureStore::application();
}

// Null brings back the application's store. The caller keeps ownership, and the store must outlive
// every reference secureStore() gave out, since a swap does not change those.
void setSecureStoreForTesting(SecureStore* store)
{
    g_testStore.store(store);
}
