/*
 * Keeps a map of string keys and values as one serialized document in a single keyring entry.
 * Lookups load and parse the whole document without taking the lock file; changes take it, load
 * the document, edit the map and save it whole. The overloads without a deadline start one from
 * m_timeoutMs and hand it by reference through each step, so locking, reading and writing draw on
 * the same time. Keyring replies that mean failure leave as exceptions carrying a kind.
 */
#include "platform/keyring_secure_store.h"

#include "platform/clock.h"
#include "platform/private_files.h"
#include "platform/secrets.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Meant for failures only: Ok and NotFound would fall into the default and come out as Refused.
KeyringStoreError::Kind kindOf(KeyringReply::Status status)
{
    switch (status) {
    case KeyringReply::Status::NoKeyring:
        return KeyringStoreError::Kind::NoKeyring;
    case KeyringReply::Status::TimedOut:
    case KeyringReply::Status::Busy:
        return KeyringStoreError::Kind::TimedOut;
    case KeyringReply::Status::Dismissed:
        return KeyringStoreError::Kind::Dismissed;
    default:
        return KeyringStoreError::Kind::Refused;
    }
}

// Callers rely on this never returning: loadDocument() goes straight on to parse the reply after
// it. The text in what must be a verb phrase, since the default message reads "refused to read the
// secure store".
[[noreturn]] void failWith(const KeyringReply& reply, const QString& what)
{
    QString message;
    switch (reply.status) {
    case KeyringReply::Status::TimedOut:
        message = QStringLiteral("The desktop keyring did not answer in time (%1)").arg(what);
        break;
    case KeyringReply::Status::Busy:
        message = QStringLiteral("The desktop keyring has not yet answered an earlier call (%1)").arg(what);
        break;
    case KeyringReply::Status::NoKeyring:
        message = QStringLiteral("No desktop keyring answers (%1)").arg(what);
        break;
    case KeyringReply::Status::Dismissed:
        message = QStringLiteral("The desktop keyring's prompt was cancelled (%1)").arg(what);
        break;
    default:
        message = QStringLiteral("The desktop keyring refused to %1").arg(what);
        break;
    }
    if (!reply.error.isEmpty()) {
        message += QStringLiteral(": ") + reply.error;
    }
    throw KeyringStoreError(kindOf(reply.status), message);
}

// The lock file's folder is the store file's folder, owner-only when created here.
void ensureLockFolder(const QString& lockFilePath)
{
    const QString folder = QFileInfo(lockFilePath).absolutePath();
    // An existing folder of this user is made private too (an earlier release left it open to others).
    if (!PrivateFiles::makeFolder(folder)) {
        // A plain SecureStoreError, so handlers of KeyringStoreError do not catch it and there is
        // no kind to ask for.
        throw SecureStoreError(
            QStringLiteral("The secure store folder %1 could not be created").arg(folder).toStdString());
    }
}

} // namespace

KeyringStoreError::KeyringStoreError(Kind kind, const QString& message)
    : SecureStoreError(message.toStdString()), m_kind(kind)
{
}

// timeoutMs serves twice: as the time for calls that bring no deadline, and as the caller's
// restart time after a prompt.
KeyringSecureStore::KeyringSecureStore(std::unique_ptr<KeyringClient> client, QString entryKey, QString lockFilePath,
                                       int timeoutMs)
    : m_timeoutMs(timeoutMs), m_entryKey(std::move(entryKey)), m_lockFilePath(std::move(lockFilePath)),
      m_caller(std::move(client), timeoutMs)
{
}

std::optional<QMap<QString, QString>> KeyringSecureStore::loadDocument(QDeadlineTimer& deadline)
{
    KeyringReply reply = m_caller.read(m_entryKey, deadline);
    // Declared ahead of the status checks, so it covers the throwing exits as well as the normal
    // one.
    const ScopedWipe wipe(reply.data);
    // A missing entry is a store not yet written, not a failure; otherwise the first write() could
    // never create it.
    if (reply.status == KeyringReply::Status::NotFound) {
        return std::nullopt;
    }
    if (reply.status != KeyringReply::Status::Ok) {
        failWith(reply, QStringLiteral("read the secure store"));
    }
    try {
        return SecureStoreDocument::parse(reply.data);
    } catch (const SecureStoreError&) {
        // Thrown before write() or remove() reaches its save, which leaves the unreadable entry as
        // it was.
        throw KeyringStoreError(KeyringStoreError::Kind::Corrupt,
                                QStringLiteral("The secure store entry in the desktop keyring is corrupt"));
    }
}

void KeyringSecureStore::saveDocument(const QMap<QString, QString>& entries, QDeadlineTimer& deadline)
{
    QByteArray bytes = SecureStoreDocument::serializeForWrite(entries);
    const ScopedWipe wipe(bytes);
    const KeyringReply reply = m_caller.write(m_entryKey, bytes, deadline);
    if (reply.status != KeyringReply::Status::Ok) {
        failWith(reply, QStringLiteral("write the secure store"));
    }
}

// The lock is released when the returned object is destroyed, so the caller must hold it until its
// save has finished.
std::unique_ptr<QLockFile> KeyringSecureStore::lockStore(QDeadlineTimer& deadline)
{
    ensureLockFolder(m_lockFilePath);
    auto lock = std::make_unique<QLockFile>(m_lockFilePath);
    // An endless deadline reports -1, which tryLock() would take as waiting forever; the clamp
    // makes it a single attempt.
    if (!lock->tryLock(int(std::max<qint64>(0, deadline.remainingTime())))) {
        throw KeyringStoreError(
            KeyringStoreError::Kind::Locked,
            QStringLiteral("The secure store is locked by another process (%1)").arg(m_lockFilePath));
    }
    return lock;
}

QMap<QString, QString> KeyringSecureStore::readAll(QDeadlineTimer& deadline)
{
    return loadDocument(deadline).value_or(QMap<QString, QString>());
}

std::optional<QString> KeyringSecureStore::read(const QString& key, QDeadlineTimer& deadline)
{
    const QMap<QString, QString> entries = readAll(deadline);
    const auto it = entries.constFind(key);
    return it == entries.constEnd() ? std::nullopt : std::optional<QString>(it.value());
}

void KeyringSecureStore::write(const QString& key, const QString& value, QDeadlineTimer& deadline)
{
    SecureStoreDocument::checkKey(key);
    // Locked before loading: if two processes both loaded {a} and added b and c, the later save
    // would drop the other's key.
    const std::unique_ptr<QLockFile> lock = lockStore(deadline);
    QMap<QString, QString> entries = readAll(deadline);
    const auto it = entries.constFind(key);
    // Presence is tested apart from the value, so writing an empty string under an absent key
    // still stores it.
    if (it != entries.constEnd() && it.value() == value) {
        return;
    }
    // Done before the insert, so the entry being written is not among those considered for
    // dropping.
    SecureStoreDocument::dropEmptyGuardEntries(entries, Clock::nowMs());
    entries.insert(key, value);
    saveDocument(entries, deadline);
}

void KeyringSecureStore::remove(const QString& key, QDeadlineTimer& deadline)
{
    const std::unique_ptr<QLockFile> lock = lockStore(deadline);
    QMap<QString, QString> entries = readAll(deadline);
    // An absent key ends here without a save, so removing from a missing entry does not create
    // one.
    if (entries.remove(key) == 0) {
        return;
    }
    SecureStoreDocument::dropEmptyGuardEntries(entries, Clock::nowMs());
    // Removing the last key saves an empty document; the keyring entry itself stays.
    saveDocument(entries, deadline);
}

std::optional<QString> KeyringSecureStore::read(const QString& key)
{
    QDeadlineTimer deadline(m_timeoutMs);
    return read(key, deadline);
}

void KeyringSecureStore::write(const QString& key, const QString& value)
{
    // With 2500 ms, a lock that took 1000 leaves 1500 for the load and save together, unless a
    // prompt moves the deadline.
    QDeadlineTimer deadline(m_timeoutMs);
    write(key, value, deadline);
}

void KeyringSecureStore::remove(const QString& key)
{
    QDeadlineTimer deadline(m_timeoutMs);
    remove(key, deadline);
}

QMap<QString, QString> KeyringSecureStore::readAll()
{
    QDeadlineTimer deadline(m_timeoutMs);
    return readAll(deadline);
}
