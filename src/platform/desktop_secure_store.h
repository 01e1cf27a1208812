#pragma once

#include "platform/keyring_secure_store.h"
#include "platform/secure_store.h"

#include <QMutex>

#include <functional>
#include <memory>

// The secure store of the app and of quarvel-cli: the desktop keyring when one answers, else the 0600 file.
//
// The backend is chosen at the first operation: the keyring is asked for the store's entry, with the time-out. When
// it answers, the file's entries are moved into it (see below) and the keyring is the store for the rest of the
// process. When nothing answers (no session bus, no keyring service, a locked keyring left locked, a call that hangs)
// the file stays the store.
//
// A move, under the store's lock file: the file's entries are merged into the keyring's document (the file's value
// wins), the document is read back and compared, then a marker file is written beside the store file, and only then
// is the file removed. A failure at any step leaves the file as it was and the file stays the store; the next start
// tries again. The marker says that the keyring holds the store from now on: a process that then finds no keyring
// (or one that hangs) fails every operation instead of falling back to a file that no longer holds the PIN and the
// counters, and a process still on the file refuses to write it. So the app and quarvel-cli never split the store
// between the two backends.
class DesktopSecureStore : public SecureStore
{
public:
    enum class Backend {
        Undecided,   // no operation yet
        Keyring,     // the desktop keyring
        File,        // the 0600 file (reason() says why not the keyring)
        Unavailable, // the store lives in the keyring and the keyring does not answer: every operation fails
    };

    // Why the keyring is not (or not yet) the store.
    enum class Reason {
        None,
        NoKeyring,    // nothing answers
        Refused,      // the keyring answered with an error
        TimedOut,     // no answer within the time-out
        EntryCorrupt, // the keyring's entry is not a store document: reported, kept as it is
        FileUnusable, // the file could not be read, so its entries could not be moved
        MarkerFailed, // the marker could not be written
    };

    struct Status
    {
        Backend backend = Backend::Undecided;
        Reason reason = Reason::None;
        QString detail; // the error's own words; never a value
    };

    using ClientFactory = std::function<std::unique_ptr<KeyringClient>()>;

    // Short enough that a hanging keyring never freezes the window or the lock screen for long, long enough for a
    // loaded machine: an unlocked keyring answers in milliseconds.
    static constexpr int kDefaultTimeoutMs = 2500;

    // The application's store: Paths::secureStoreFile() and the keyring service of the application's name.
    DesktopSecureStore();
    // A store at filePath, with keyring clients from makeClient (an empty function: no keyring).
    DesktopSecureStore(QString filePath, ClientFactory makeClient, int timeoutMs = kDefaultTimeoutMs);
    ~DesktopSecureStore() override;

    // Each operation, the choice of backend included, ends within the time-out.
    std::optional<QString> read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    QMap<QString, QString> readAll() override;

    // The backend in use; chooses it first when no operation has yet.
    Status status();

    QString filePath() const;
    // The file that says the store has moved into the keyring.
    QString markerPath() const;

    // The keyring entry holding the store document.
    static QString entryKey();

    // The process-wide instance behind secureStore().
    static DesktopSecureStore& application();

private:
    SecureStore& chosen(QDeadlineTimer deadline);
    void choose(QDeadlineTimer deadline);
    void moveFileIntoKeyring(QDeadlineTimer deadline, const QMap<QString, QString>& keyringEntries);
    void useFile(Reason reason, const QString& detail);

    QString m_filePath; // empty: Paths::secureStoreFile() at the first operation
    ClientFactory m_makeClient;
    int m_timeoutMs;

    QMutex m_mutex; // guards the choice below
    Status m_status;
    std::unique_ptr<KeyringSecureStore> m_keyring;
    std::unique_ptr<JsonFileSecureStore> m_file;
};
