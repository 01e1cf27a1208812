#include "platform/desktop_secure_store.h"

#include "platform/atomic_file.h"
#include "platform/paths.h"
#if defined(QUARVEL_SESSION_DBUS)
#include "platform/secret_service_client.h"
#endif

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
    case KeyringStoreError::Kind::Dismissed:
        return DesktopSecureStore::Reason::Dismissed;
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

std::unique_ptr<KeyringClient> platformClient()
{
#if defined(QUARVEL_SESSION_DBUS)
    return std::make_unique<SecretServiceClient>(kKeyringService);
#else
    return std::make_unique<QtKeychainClient>(kKeyringService);
#endif
}

} // namespace

DesktopSecureStore::DesktopSecureStore() : DesktopSecureStore(QString(), [] { return platformClient(); }) {}

DesktopSecureStore::DesktopSecureStore(QString filePath, ClientFactory makeClient, int timeoutMs)
    : m_filePath(std::move(filePath)), m_makeClient(std::move(makeClient)), m_timeoutMs(timeoutMs)
{
}

DesktopSecureStore::~DesktopSecureStore() = default;

DesktopSecureStore& DesktopSecureStore::application()
{
    static DesktopSecureStore store;
#if defined(QUARVEL_SESSION_DBUS)
    // Reports (quarvel-cli paths) never make the keyring show a prompt.
    [[maybe_unused]] static const bool reportsAskNoOne = [] {
        store.setReportClient([] { return std::make_unique<SecretServiceClient>(kKeyringService, false); });
        return true;
    }();
#endif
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

bool DesktopSecureStore::moved() const
{
    // Looked at on every operation: another process (quarvel-cli, a second window) may move the store meanwhile.
    return QFileInfo::exists(markerPath());
}

void DesktopSecureStore::ensureParts()
{
    const QMutexLocker locker(&m_mutex);
    if (!m_file) {
        m_file = std::make_unique<JsonFileSecureStore>(filePath());
        m_file->setMovedMarker(markerPath());
    }
    if (!m_keyring && m_makeClient) {
        m_keyring = std::make_unique<KeyringSecureStore>(m_makeClient(), kEntryKey,
                                                         filePath() + QStringLiteral(".lock"), m_timeoutMs);
    }
}

void DesktopSecureStore::setStatus(const Status& status)
{
    const QMutexLocker locker(&m_statusMutex);
    m_status = status;
}

DesktopSecureStore::Status DesktopSecureStore::lastStatus() const
{
    const QMutexLocker locker(&m_statusMutex);
    return m_status;
}

void DesktopSecureStore::useFile(Reason reason, const QString& detail)
{
    m_settledOnFile = true;
    setStatus(Status{Backend::File, reason, detail});
}

template <typename Operation> auto DesktopSecureStore::onKeyring(Operation operation)
{
    if (!m_keyring) {
        setStatus(Status{Backend::Unavailable, Reason::NoKeyring, {}});
        throw KeyringStoreError(KeyringStoreError::Kind::NoKeyring,
                                QStringLiteral("The secure store is in the desktop keyring, and there is none"));
    }
    try {
        if constexpr (std::is_void_v<decltype(operation())>) {
            operation();
            setStatus(Status{Backend::Keyring, Reason::None, {}});
            QFile::remove(filePath()); // what a move left when it stopped just before removing the file
            return;
        } else {
            auto result = operation();
            setStatus(Status{Backend::Keyring, Reason::None, {}});
            QFile::remove(filePath());
            return result;
        }
    } catch (const KeyringStoreError& e) {
        const QString detail = QString::fromStdString(e.what());
        setStatus(e.kind() == KeyringStoreError::Kind::Corrupt
                      ? Status{Backend::Keyring, Reason::EntryCorrupt, detail}
                      : Status{Backend::Unavailable, reasonOf(e.kind()), detail});
        throw;
    }
}

void DesktopSecureStore::setReportClient(ClientFactory makeClient)
{
    const QMutexLocker locker(&m_mutex);
    m_makeReportClient = std::move(makeClient);
    m_reportKeyring.reset();
}

DesktopSecureStore::Status DesktopSecureStore::status()
{
    ensureParts();
    QDeadlineTimer deadline(m_timeoutMs);
    KeyringSecureStore* keyring = m_keyring.get();
    {
        const QMutexLocker locker(&m_mutex);
        if (m_makeReportClient && !m_reportKeyring) {
            m_reportKeyring = std::make_unique<KeyringSecureStore>(m_makeReportClient(), kEntryKey,
                                                                   filePath() + QStringLiteral(".lock"), m_timeoutMs);
        }
        if (m_reportKeyring) {
            keyring = m_reportKeyring.get();
        }
    }
    if (moved()) {
        try {
            onKeyring([&] { return keyring->readAll(deadline); });
        } catch (const SecureStoreError&) {
        }
        return lastStatus();
    }
    {
        const QMutexLocker locker(&m_mutex);
        if (m_settledOnFile) {
            return lastStatus();
        }
    }
    if (!keyring) {
        return Status{Backend::File, Reason::NoKeyring, {}};
    }
    try {
        keyring->loadDocument(deadline);
    } catch (const KeyringStoreError& e) {
        return Status{Backend::File, reasonOf(e.kind()), QString::fromStdString(e.what())};
    }
    return Status{Backend::File, Reason::NotYetMoved, {}};
}

bool DesktopSecureStore::moveWithEntry(const QString& key, const QString& value, QDeadlineTimer& deadline)
{
    if (!m_keyring) {
        useFile(Reason::NoKeyring, {});
        return false;
    }
    // Does a keyring answer? Asked without the lock file: a keyring that hangs must not hold other processes back.
    try {
        m_keyring->loadDocument(deadline);
    } catch (const KeyringStoreError& e) {
        useFile(reasonOf(e.kind()), QString::fromStdString(e.what()));
        return false;
    }
    // It answers. Under the lock file, so no other process writes the file or the entry in the middle of the move.
    std::unique_ptr<QLockFile> lock;
    try {
        lock = m_keyring->lockStore(deadline);
    } catch (const KeyringStoreError& e) {
        useFile(reasonOf(e.kind()), QString::fromStdString(e.what()));
        return false;
    }
    std::optional<QMap<QString, QString>> keyringEntries;
    try {
        keyringEntries = m_keyring->loadDocument(deadline); // again, now that no one else can change it
    } catch (const KeyringStoreError& e) {
        useFile(reasonOf(e.kind()), QString::fromStdString(e.what()));
        return false;
    }
    return moveFileIntoKeyring(deadline, keyringEntries.value_or(QMap<QString, QString>()), key, value);
}

bool DesktopSecureStore::moveFileIntoKeyring(QDeadlineTimer& deadline, const QMap<QString, QString>& keyringEntries,
                                             const QString& key, const QString& value)
{
    QMap<QString, QString> fileEntries;
    try {
        fileEntries = m_file->readAll();
    } catch (const SecureStoreError& e) {
        // An unreadable file is never taken for an empty one: it stays the store, and reports itself.
        useFile(Reason::FileUnusable, QString::fromStdString(e.what()));
        return false;
    }
    QMap<QString, QString> merged = keyringEntries;
    for (auto it = fileEntries.constBegin(); it != fileEntries.constEnd(); ++it) {
        merged.insert(it.key(), it.value());
    }
    // The entry being written goes in with the others, so that the keyring's answer to this one write (its prompt
    // answered or cancelled) decides where the store lives.
    merged.insert(key, value);
    if (merged != keyringEntries) {
        try {
            m_keyring->saveDocument(merged, deadline);
            // The file goes only once the keyring is seen to hold every entry.
            if (m_keyring->loadDocument(deadline) != std::optional(merged)) {
                useFile(Reason::Refused, QStringLiteral("The desktop keyring did not keep the secure store"));
                return false;
            }
        } catch (const KeyringStoreError& e) {
            useFile(reasonOf(e.kind()), QString::fromStdString(e.what()));
            return false;
        } catch (const SecureStoreFullError& e) {
            // The two together would pass what the keyring entry can be read back at: the file, readable on its
            // own, stays the store.
            useFile(Reason::Refused, QString::fromStdString(e.what()));
            return false;
        }
    }
    try {
        AtomicFile::Options options;
        options.access = AtomicFile::Access::OwnerOnly;
        AtomicFile::write(markerPath(), QByteArray(kMarkerText), options);
    } catch (const AtomicFileError& e) {
        useFile(Reason::MarkerFailed, QString::fromStdString(e.what()));
        return false;
    }
    // A failed removal leaves a stale file beside the marker, removed by the next keyring operation.
    QFile::remove(filePath());
    setStatus(Status{Backend::Keyring, Reason::None, {}});
    return true;
}

std::optional<QString> DesktopSecureStore::read(const QString& key)
{
    ensureParts();
    if (moved()) {
        QDeadlineTimer deadline(m_timeoutMs);
        return onKeyring([&] { return m_keyring->read(key, deadline); });
    }
    return m_file->read(key);
}

QMap<QString, QString> DesktopSecureStore::readAll()
{
    ensureParts();
    if (moved()) {
        QDeadlineTimer deadline(m_timeoutMs);
        return onKeyring([&] { return m_keyring->readAll(deadline); });
    }
    return m_file->readAll();
}

void DesktopSecureStore::remove(const QString& key)
{
    ensureParts();
    if (moved()) {
        QDeadlineTimer deadline(m_timeoutMs);
        onKeyring([&] { m_keyring->remove(key, deadline); });
        return;
    }
    m_file->remove(key);
}

void DesktopSecureStore::write(const QString& key, const QString& value)
{
    ensureParts();
    QDeadlineTimer deadline(m_timeoutMs);
    if (!moved()) {
        // One move at a time in this process; a second writer waits while the first one's prompt is open.
        const bool locked = m_keyring ? m_keyring->caller().lockWaitingOnPrompts(m_mutex, deadline)
                                      : m_mutex.tryLock(int(std::max<qint64>(0, deadline.remainingTime())));
        if (!locked) {
            failTimedOut();
        }
        const std::unique_lock<QMutex> lock(m_mutex, std::adopt_lock);
        if (!moved()) {
            if (!m_settledOnFile && moveWithEntry(key, value, deadline)) {
                return;
            }
            m_file->write(key, value);
            return;
        }
    }
    onKeyring([&] { m_keyring->write(key, value, deadline); });
}
