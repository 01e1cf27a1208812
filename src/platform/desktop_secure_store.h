#pragma once

#include "platform/keyring_secure_store.h"
#include "platform/secure_store.h"

#include <QMutex>

#include <functional>
#include <memory>

// The secure store of the app and of quarvel-cli: the desktop keyring when the store has moved into it, else the
// 0600 file.
//
// Only a write moves the store: reads, removals and status() leave it where it is, so a command that only reports
// (`quarvel-cli paths`) or a start-up that only clears never changes where the store lives, and never makes the
// keyring show a prompt to create or unlock itself. The first write of a process whose store is still in the file
// asks the keyring; when it answers, the file's entries and the new one are moved into it together (see below) and
// the keyring is the store from then on. When nothing answers (no session bus, no keyring service, a call that
// hangs), or the person cancels the keyring's prompt, the file stays the store for the rest of the process, and
// status() says why; the next start asks again at its first write.
//
// A move, under the store's lock file: the file's entries are merged into the keyring's document (the file's value
// wins), the document is read back and compared, then a marker file is written beside the store file, and only then
// is the file removed. A failure at any step leaves the file as it was and the file stays the store. The marker says
// that the keyring holds the store from now on: a process that then finds no keyring, one that hangs, or a cancelled
// unlock prompt, fails the operation (never falling back to a file that no longer holds the PIN and the counters),
// and a process still on the file refuses to write it. So the app and quarvel-cli never split the store between the
// two backends.
class DesktopSecureStore : public SecureStore
{
public:
    enum class Backend {
        Undecided,   // no operation yet
        Keyring,     // the desktop keyring
        File,        // the 0600 file (reason() says why not the keyring)
        Unavailable, // the store lives in the keyring and the keyring did not serve the last operation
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
        Dismissed,    // the person cancelled the keyring's prompt (to create or to unlock it)
        NotYetMoved,  // a keyring answers; the store moves into it at the first write
    };

    struct Status
    {
        Backend backend = Backend::Undecided;
        Reason reason = Reason::None;
        QString detail; // the error's own words; never a value
    };

    using ClientFactory = std::function<std::unique_ptr<KeyringClient>()>;

    // How long a keyring that does not answer is waited for: short enough for a worker whose result the window waits
    // on, long enough for a loaded machine (an unlocked keyring answers in milliseconds). A keyring that shows a
    // prompt is waited for until the person answers it (see KeyringCaller).
    static constexpr int kDefaultTimeoutMs = 2500;

    // The application's store: Paths::secureStoreFile() and the keyring service of the application's name.
    DesktopSecureStore();
    // A store at filePath, with keyring clients from makeClient (an empty function: no keyring).
    DesktopSecureStore(QString filePath, ClientFactory makeClient, int timeoutMs = kDefaultTimeoutMs);
    ~DesktopSecureStore() override;

    std::optional<QString> read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    QMap<QString, QString> readAll() override;

    // Where the store lives and why, asking the keyring whether it answers; never moves the store. With a report
    // client (setReportClient) it never makes the keyring show a prompt either.
    Status status();
    // The keyring client status() asks through: one that fails where the keyring would ask the person.
    void setReportClient(ClientFactory makeClient);
    // What the last operation found, without asking anything (Undecided before the first).
    Status lastStatus() const;

    QString filePath() const;
    // The file that says the store has moved into the keyring.
    QString markerPath() const;

    // The keyring entry holding the store document.
    static QString entryKey();

    // The process-wide instance behind secureStore().
    static DesktopSecureStore& application();

private:
    bool moved() const;
    void ensureParts();
    void setStatus(const Status& status);
    // Runs one keyring operation of the moved store, noting how it went; rethrows its failure.
    template <typename Operation> auto onKeyring(Operation operation);
    // The first write of a store still in the file: moves it with the new entry, or settles on the file. True when
    // the entry has been written (into the keyring).
    bool moveWithEntry(const QString& key, const QString& value, QDeadlineTimer& deadline);
    bool moveFileIntoKeyring(QDeadlineTimer& deadline, const QMap<QString, QString>& keyringEntries, const QString& key,
                             const QString& value);
    void useFile(Reason reason, const QString& detail);

    QString m_filePath; // empty: Paths::secureStoreFile() at the first operation
    ClientFactory m_makeClient;
    int m_timeoutMs;

    QMutex m_mutex; // guards the parts and the move
    mutable QMutex m_statusMutex;
    Status m_status;
    bool m_settledOnFile = false; // this process keeps to the file (guarded by m_mutex)
    std::unique_ptr<KeyringSecureStore> m_keyring;
    ClientFactory m_makeReportClient;
    std::unique_ptr<KeyringSecureStore> m_reportKeyring; // status()'s, from m_makeReportClient (guarded by m_mutex)
    std::unique_ptr<JsonFileSecureStore> m_file;
};
