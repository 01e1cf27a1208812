#pragma once

#include <QMap>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// The secure store could not be read or written (unreadable or corrupt file, full disk, refused rename, ...).
// The message names the file, never a value.
class SecureStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The store is there but cannot be read: not a store document, larger than its reader accepts, not a regular file,
// or refused by the system. It is never taken for an empty store nor written over; location() names the file, so the
// person can be told what to move aside.
class SecureStoreUnreadableError : public SecureStoreError
{
public:
    SecureStoreUnreadableError(const QString& message, QString location);
    const QString& location() const { return m_location; }

private:
    QString m_location;
};

// A write refused because the store would grow past what its reader accepts. Nothing was written: the store is
// exactly as it was.
class SecureStoreFullError : public SecureStoreError
{
public:
    using SecureStoreError::SecureStoreError;
};

// A write refused because its key is longer than any of ours (kMaxKeyChars): only a hostile seed id makes one.
// Nothing was written.
class SecureStoreKeyError : public SecureStoreError
{
public:
    using SecureStoreError::SecureStoreError;
};

// A key-value store for small secret-adjacent text values: the PIN hash record, the PIN lockout and the per-seed
// brute-force counters. Keys are opaque text; every operation throws SecureStoreError on failure and never treats
// an unreadable store as an empty one. Implementations are safe to call from several threads.
class SecureStore
{
public:
    virtual ~SecureStore() = default;

    virtual std::optional<QString> read(const QString& key) = 0;
    virtual void write(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QMap<QString, QString> readAll() = 0;

    // A counter or time kept as decimal text; a missing entry or one that does not parse as an integer gives 0.
    qint64 readInt(const QString& key);
    // Writes the integer's ordinary decimal form.
    void writeInt(const QString& key, qint64 value);

    // The decimal-text rule of readInt() on its own: nullopt for text that is not a decimal integer.
    static std::optional<qint64> parseInt(const QString& text);
};

// The store's one text form, shared by the file and the keyring entry: a JSON object whose values are all strings.
namespace SecureStoreDocument {

// A store holds a PIN record and a few counters per seed; anything far larger is not a store of ours. Readers refuse
// more, so writers never produce more: a store that grew past it would lock its owner out of the PIN and the guard.
constexpr qint64 kMaxBytes = 16 * 1024 * 1024;

// The longest key a write takes. Ours are short: a name, or a guard prefix and a seed id of at most 128 characters.
// A longer key could only come from a hostile id, and a few such keys would fill the store.
constexpr qsizetype kMaxKeyChars = 256;

// The entries of a document. Throws SecureStoreError (saying "corrupt", naming nothing) for anything else: not
// JSON, not an object, a value that is not a string, more than kMaxBytes.
QMap<QString, QString> parse(const QByteArray& bytes);
// The compact JSON form; the caller wipes it after use.
QByteArray serialize(const QMap<QString, QString>& entries);
// The compact JSON form of a document about to be written: throws SecureStoreFullError when it is longer than
// kMaxBytes, so no writer ever leaves a store that its reader refuses.
QByteArray serializeForWrite(const QMap<QString, QString>& entries);

// Throws SecureStoreKeyError for a key longer than kMaxKeyChars; called before a write reads anything.
void checkKey(const QString& key);

// Drops the brute-force guard's entries that hold nothing at nowMs, before a write changes the document: an attempts
// count or a lock count of 0 (or not a number, which counts as 0), a lock end that has passed together with that
// seed's attempts (what the guard's own check of an expired lock removes), and any guard entry whose key is longer
// than kMaxKeyChars (no reader reaches it any more). A lock count above 0 stays: it sets the next lock's length.
void dropEmptyGuardEntries(QMap<QString, QString>& entries, qint64 nowMs);

} // namespace SecureStoreDocument

// The first backend: one JSON object file (mode 0600), replaced atomically on every write through a temporary
// file in the same folder, flushed and synced before the rename. A missing file is an empty store; a file that is
// not a JSON object of strings makes every operation fail, and is never replaced by a write.
class JsonFileSecureStore : public SecureStore
{
public:
    // The application's store, at Paths::secureStoreFile().
    JsonFileSecureStore();
    explicit JsonFileSecureStore(QString filePath);

    std::optional<QString> read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    QMap<QString, QString> readAll() override;

    QString filePath() const;

    // Replaces the final rename(2) (0 on success, -1 with errno on failure). For tests that simulate a crash or a
    // refused rename; an empty function restores the real call.
    using RenameFunction = std::function<int(const QByteArray& from, const QByteArray& to)>;
    void setRenameForTesting(RenameFunction rename);

    // Names a file whose presence means the entries have moved elsewhere (the desktop keyring): while it exists,
    // every operation fails instead of reading or writing a file that no longer holds the store. Checked under the
    // lock file for writes, and after loading for reads, so a move by another process is never missed.
    void setMovedMarker(QString markerPath);

private:
    void checkNotMoved() const;

    QMap<QString, QString> load() const;
    void save(const QMap<QString, QString>& entries);

    QString m_filePath;
    QString m_movedMarker;
    RenameFunction m_rename;
    // Serialises the read-modify-write of one instance across threads; a lock file does it across processes.
    mutable QMutex m_mutex;
};

// A store kept in memory, for tests and tools: it can be told to fail its reads or its writes.
class MemorySecureStore : public SecureStore
{
public:
    std::optional<QString> read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    QMap<QString, QString> readAll() override;

    // Reads cover read() and readAll(); writes cover write() and remove().
    void setFailReads(bool fail);
    void setFailWrites(bool fail);

private:
    void checkRead() const;
    void checkWrite() const;

    QMap<QString, QString> m_entries;
    bool m_failReads = false;
    bool m_failWrites = false;
    mutable QMutex m_mutex;
};

// The process-wide secure store: the desktop keyring when one answers, else the JSON file (see DesktopSecureStore),
// unless a test has put another one in place.
SecureStore& secureStore();

// Puts another store in place of the default one (the caller keeps ownership); nullptr restores the default.
void setSecureStoreForTesting(SecureStore* store);
