#pragma once

#include "platform/keyring_client.h"
#include "platform/secure_store.h"

#include <QDeadlineTimer>
#include <QLockFile>

#include <memory>

// The keyring did not serve a store operation. kind() says why, for the choice of backend and for `paths`.
class KeyringStoreError : public SecureStoreError
{
public:
    enum class Kind {
        NoKeyring, // nothing answers
        Refused,   // the keyring answered with an error
        TimedOut,  // no answer in time, or an earlier call is still hanging
        Corrupt,   // the entry is not a store document
        Locked,    // another process held the store's lock file past the deadline
        Dismissed, // the keyring asked for its password in a prompt, and the prompt was cancelled
    };

    KeyringStoreError(Kind kind, const QString& message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The secure store as ONE keyring entry holding the whole document, the same JSON object of strings as the file.
//
// One entry rather than one per key: a keyring cannot list its entries, so a store of one entry per key would need
// an index entry that every write changes along with the value, two writes that a crash can split; readAll() would
// cost one round trip per key. One document is replaced in one step (the old or the new one, never a mix), is read
// in one round trip, and keeps the keys and values exactly as in the file.
//
// Writes read, change and write the document under the same lock file as the file backend, so the desktop app and
// quarvel-cli never lose each other's entries. An entry that is not a store document makes every operation fail and
// is never replaced. Every keyring call ends by its deadline (see KeyringCaller).
class KeyringSecureStore : public SecureStore
{
public:
    // entryKey names the one entry; lockFilePath is the lock shared by every process of this store.
    KeyringSecureStore(std::unique_ptr<KeyringClient> client, QString entryKey, QString lockFilePath, int timeoutMs);

    // Each gives the keyring timeoutMs in all.
    std::optional<QString> read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    QMap<QString, QString> readAll() override;

    // The same, ending by the caller's deadline (moved on when the keyring has shown a prompt, see KeyringCaller).
    std::optional<QString> read(const QString& key, QDeadlineTimer& deadline);
    void write(const QString& key, const QString& value, QDeadlineTimer& deadline);
    void remove(const QString& key, QDeadlineTimer& deadline);
    QMap<QString, QString> readAll(QDeadlineTimer& deadline);

    // The building blocks of a move into the keyring; the caller holds lockStore() around a change.
    // loadDocument() gives nullopt when the entry does not exist.
    std::optional<QMap<QString, QString>> loadDocument(QDeadlineTimer& deadline);
    void saveDocument(const QMap<QString, QString>& entries, QDeadlineTimer& deadline);
    std::unique_ptr<QLockFile> lockStore(QDeadlineTimer& deadline);

    // The keyring's calls, for waiting on its prompts (see KeyringCaller).
    const KeyringCaller& caller() const { return m_caller; }

private:
    int m_timeoutMs;
    QString m_entryKey;
    QString m_lockFilePath;
    KeyringCaller m_caller;
};
