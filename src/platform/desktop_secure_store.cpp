#include "platform/desktop_secure_store.h"

#include "platform/atomic_file.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace {

// The keyring service (a name space of entries) and the one entry holding the store document.
const QString kKeyringService = QStringLiteral("quarvel");
const QString kEntryKey = QStringLiteral("secure_store");

// Tells whoever finds the marker what it is; its presence is what counts.
constexpr char kMarkerText[] = "The secure store has moved into the desktop keyring (service \"quarvel\", entry "
                               "\"secure_store\"). Remove this file only to start again from an empty file store.\n";

DesktopSecureStore::Reason reasonOf(KeyringStoreError::Kind kind)
{
    switch (kind) {
    case KeyringStoreError::Kind::NoKeyring:
        return DesktopSecureStore::Reason::NoKeyring;
    case KeyringStoreError::Kind::TimedOut:
    case KeyringStoreError::Kind::Locked:
        return DesktopSecureStore::Reason::TimedOut;
    case KeyringStoreError::Kind::Corrupt:
        return DesktopSecureStore::Reason::EntryCorrupt;
    case KeyringStoreError::Kind::Refused:
        break;
    }
    return DesktopSecureStore::Reason::Refused;
}

[[noreturn]] void failTimedOut()
{
    throw KeyringStoreError(KeyringStoreError::Kind::TimedOut,
                            QStringLiteral("The secure store is busy with another thread's call"));
}

} // namespace

DesktopSecureStore::DesktopSecureStore()
    : DesktopSecureStore(QString(), [] { return std::make_unique<QtKeychainClient>(kKeyringService); })
{
}

DesktopSecureStore::DesktopSecureStore(QString filePath, ClientFactory makeClient, int timeoutMs)
    : m_filePath(std::move(filePath)), m_makeClient(std::move(makeClient)), m_timeoutMs(timeoutMs)
{
}

DesktopSecureStore::~DesktopSecureStore() = default;

DesktopSecureStore& DesktopSecureStore::application()
{
    static DesktopSecureStore store;
    return store;
}

QString DesktopSecureStore::entryKey()
{
    return kEntryKey;
}

QString DesktopSecureStore::filePath() const
{
    return m_filePath.isEmpty() ? Paths::secureStoreFile() : m_filePath;
}

QString DesktopSecureStore::markerPath() const
{
    return filePath() + QStringLiteral(".in-keyring");
}

DesktopSecureStore::Status DesktopSecureStore::status()
{
    const QDeadlineTimer deadline(m_timeoutMs);
    if (!m_mutex.tryLock(int(std::max<qint64>(0, deadline.remainingTime())))) {
        return Status{Backend::Undecided, Reason::TimedOut, {}}; // another thread is choosing right now
    }
    const std::unique_lock<QMutex> lock(m_mutex, std::adopt_lock);
    try {
        choose(deadline);
    } catch (const SecureStoreError& e) {
        if (m_status.backend == Backend::Undecided) {
            return Status{Backend::Undecided, Reason::TimedOut, QString::fromStdString(e.what())};
        }
    }
    return m_status;
}

void DesktopSecureStore::useFile(Reason reason, const QString& detail)
{
    m_status = Status{Backend::File, reason, detail};
}

void DesktopSecureStore::choose(QDeadlineTimer deadline)
{
    if (m_status.backend == Backend::Keyring || m_status.backend == Backend::File) {
        return; // chosen for the life of the process
    }
    if (!m_file) {
        m_file = std::make_unique<JsonFileSecureStore>(filePath());
        m_file->setMovedMarker(markerPath());
    }
    if (!m_makeClient) {
        useFile(Reason::NoKeyring, {});
        return;
    }
    if (!m_keyring) {
        m_keyring = std::make_unique<KeyringSecureStore>(m_makeClient(), kEntryKey,
                                                         filePath() + QStringLiteral(".lock"), m_timeoutMs);
    }

    // Does a keyring answer? Asked without the lock file: a keyring that hangs must not hold other processes back.
    std::optional<QMap<QString, QString>> keyringEntries;
    try {
        keyringEntries = m_keyring->loadDocument(deadline);
    } catch (const KeyringStoreError& e) {
        const QString detail = QString::fromStdString(e.what());
        if (QFileInfo::exists(markerPath())) {
            // The store is in the keyring: a corrupt entry is reported by every operation, a silent keyring makes
            // every operation fail until it answers again.
            m_status = e.kind() == KeyringStoreError::Kind::Corrupt
                           ? Status{Backend::Keyring, Reason::EntryCorrupt, detail}
                           : Status{Backend::Unavailable, reasonOf(e.kind()), detail};
            return;
        }
        useFile(reasonOf(e.kind()), detail);
        return;
    }

    // It answers. Under the lock file, so no other process writes the file or the entry in the middle of the move.
    const std::unique_ptr<QLockFile> lock = m_keyring->lockStore(deadline); // throws: still undecided
    if (QFileInfo::exists(markerPath())) {
        // A file beside the marker is what a move left when it stopped just before removing it: every entry it
        // holds reached the keyring before the marker was written.
        QFile::remove(filePath());
        m_status = Status{Backend::Keyring, Reason::None, {}};
        return;
    }
    try {
        keyringEntries = m_keyring->loadDocument(deadline); // again, now that no one else can change it
    } catch (const KeyringStoreError& e) {
        useFile(reasonOf(e.kind()), QString::fromStdString(e.what()));
        return;
    }
    moveFileIntoKeyring(deadline, keyringEntries.value_or(QMap<QString, QString>()));
}

void DesktopSecureStore::moveFileIntoKeyring(QDeadlineTimer deadline, const QMap<QString, QString>& keyringEntries)
{
    QMap<QString, QString> fileEntries;
    try {
        fileEntries = m_file->readAll();
    } catch (const SecureStoreError& e) {
        // An unreadable file is never taken for an empty one: it stays the store, and reports itself.
        useFile(Reason::FileUnusable, QString::fromStdString(e.what()));
        return;
    }
    QMap<QString, QString> merged = keyringEntries;
    for (auto it = fileEntries.constBegin(); it != fileEntries.constEnd(); ++it) {
        merged.insert(it.key(), it.value());
    }
    if (merged != keyringEntries) {
        try {
            m_keyring->saveDocument(merged, deadline);
            // The file goes only once the keyring is seen to hold every entry.
            if (m_keyring->loadDocument(deadline) != std::optional(merged)) {
                useFile(Reason::Refused, QStringLiteral("The desktop keyring did not keep the secure store"));
                return;
            }
        } catch (const KeyringStoreError& e) {
            useFile(reasonOf(e.kind()), QString::fromStdString(e.what()));
            return;
        } catch (const SecureStoreFullError& e) {
            // The two together would pass what the keyring entry can be read back at: the file, readable on its
            // own, stays the store.
            useFile(Reason::Refused, QString::fromStdString(e.what()));
            return;
        }
    }
    try {
        AtomicFile::Options options;
        options.access = AtomicFile::Access::OwnerOnly;
        AtomicFile::write(markerPath(), QByteArray(kMarkerText), options);
    } catch (const AtomicFileError& e) {
        useFile(Reason::MarkerFailed, QString::fromStdString(e.what()));
        return;
    }
    // A failed removal leaves a stale file beside the marker, removed at the next start.
    QFile::remove(filePath());
    m_status = Status{Backend::Keyring, Reason::None, {}};
}

SecureStore& DesktopSecureStore::chosen(QDeadlineTimer deadline)
{
    if (!m_mutex.tryLock(int(std::max<qint64>(0, deadline.remainingTime())))) {
        failTimedOut();
    }
    const std::unique_lock<QMutex> lock(m_mutex, std::adopt_lock);
    choose(deadline);
    switch (m_status.backend) {
    case Backend::Keyring:
        return *m_keyring;
    case Backend::File:
        return *m_file;
    case Backend::Undecided:
    case Backend::Unavailable:
        break;
    }
    throw KeyringStoreError(
        KeyringStoreError::Kind::TimedOut,
        QStringLiteral("The secure store is in the desktop keyring, which does not answer: %1").arg(m_status.detail));
}

std::optional<QString> DesktopSecureStore::read(const QString& key)
{
    const QDeadlineTimer deadline(m_timeoutMs);
    SecureStore& store = chosen(deadline);
    return &store == m_keyring.get() ? m_keyring->read(key, deadline) : store.read(key);
}

void DesktopSecureStore::write(const QString& key, const QString& value)
{
    const QDeadlineTimer deadline(m_timeoutMs);
    SecureStore& store = chosen(deadline);
    if (&store == m_keyring.get()) {
        m_keyring->write(key, value, deadline);
        return;
    }
    store.write(key, value);
}

void DesktopSecureStore::remove(const QString& key)
{
    const QDeadlineTimer deadline(m_timeoutMs);
    SecureStore& store = chosen(deadline);
    if (&store == m_keyring.get()) {
        m_keyring->remove(key, deadline);
        return;
    }
    store.remove(key);
}

QMap<QString, QString> DesktopSecureStore::readAll()
{
    const QDeadlineTimer deadline(m_timeoutMs);
    SecureStore& store = chosen(deadline);
    return &store == m_keyring.get() ? m_keyring->readAll(deadline) : store.readAll();
}
