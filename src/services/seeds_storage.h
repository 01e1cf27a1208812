#pragma once

#include "models/seed_packet.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class PacketFolder;

// A packet could not be written to any storage folder.
class StorageWriteException : public std::runtime_error
{
public:
    explicit StorageWriteException(const QString& lastError);
    // "Failed to save seed to any storage location. " followed by the last error met.
    QString message() const { return QString::fromUtf8(what()); }
};

// A packet was written to some storage folders but not to all of them.
class PartialStorageWriteException : public std::runtime_error
{
public:
    PartialStorageWriteException(int savedCount, int failedCount, const QString& lastError);
    int savedCount() const { return m_savedCount; }
    int failedCount() const { return m_failedCount; }
    const QString& lastError() const { return m_lastError; }
    // "Saved to <saved> of <saved + failed> locations. " followed by the last error.
    QString text() const { return QString::fromUtf8(what()); }

private:
    int m_savedCount;
    int m_failedCount;
    QString m_lastError;
};

// A packet whose JSON line is larger than a packet file may be: it is refused before anything is written, since the
// listing would pass over its file.
class SeedTooLargeError : public StorageWriteException
{
public:
    using StorageWriteException::StorageWriteException;
};

// The file name of a packet cannot be formed (its creation time is too short); raised before anything is written.
class SeedFileNameError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Seed packets kept as one JSON file each in the ".quarvel" packet folder of every storage folder. No state of its
// own: the preferences store and the file system hold everything. Every function may run on any thread (each call
// reads a fresh Preferences instance); none raises seedsRefreshNotifier.
class SeedsStorage
{
public:
    // "storage_selected_paths", or the Documents folder alone when it is missing or empty. A command-line override
    // (setDirsOverride) replaces both.
    static QStringList getSelectedDirs();
    // True when "storage_selected_paths" holds at least one entry (or an override is set).
    static bool hasExplicitDirs();

    // Replaces the chosen storage folders for the rest of the process (the command-line tool's --dir option).
    static void setDirsOverride(const QStringList& dirs);
    static void clearDirsOverride();
    static std::optional<QStringList> dirsOverride();

    // Every write into packet folders (saves, exports, sheets) opens each packet folder with its checks and first
    // removes the temporaries of Quarvel's files that a crash or a kill left in it, which lists the folder. Many
    // saves in a row (an import) share a batch: each packet folder is then opened and swept once, at the batch's
    // first save into it, and kept open for the batch's other saves. A batch is used by one thread.
    class SaveBatch
    {
    private:
        friend class SeedsStorage;
        QHash<QString, std::shared_ptr<PacketFolder>> m_opened; // by storage folder
    };

    // Writes the packet into every folder of getSelectedDirs(). Throws StorageWriteException,
    // PartialStorageWriteException or SeedFileNameError.
    static void save(const SeedPacket& packet, SaveBatch* batch = nullptr);
    // Writes the packet's JSON line into the packet folder of each of dirs, atomically (AtomicFile), by the same loop
    // as writeToLocations; the tally becomes the two exceptions. One folder's failure never stops the others.
    static void writeToFiles(const SeedPacket& packet, const QStringList& dirs, SaveBatch* batch = nullptr);

    // "seed_" + name part + "_" + time part + "_" + identifier part + ".json"; only [A-Za-z0-9_] between the
    // prefix and the extension. Throws SeedFileNameError when the creation time gives fewer than 15 characters.
    static QString filename(const SeedPacket& packet);
    // The 15-character stamp "YYYYMMDDTHHMMSS" of an ISO 8601 time as file names use it; empty when the text is
    // too short. Characters other than ASCII letters and digits become "_".
    static QString fileTimeStamp(const QString& isoUtc);
    // True for a name that begins with "seed_" and ends with ".json" (case-sensitive).
    static bool isPacketFileName(const QString& name);

    // The packet folder of a storage folder with this platform's separator; empty for an empty storage folder.
    static QString packetDir(const QString& storageDir);
    // The Windows rule: the folder, one backslash, ".quarvel" (E:\ gives E:\.quarvel, E: gives E:\.quarvel).
    static QString windowsPacketDir(const QString& storageDir);
    // The Linux/macOS rule: the folder, "/", ".quarvel", with a final "/" not doubled.
    static QString posixPacketDir(const QString& storageDir);

    // What a write into several storage folders achieved: the folders written and failed, the last error met, and
    // the files written.
    struct LocationWrites
    {
        int saved = 0;
        int failed = 0;
        QString lastError;
        QStringList paths;
    };
    // Writes content as fileName into the packet folder of each of dirs (created when missing), atomically
    // (AtomicFile). One folder's failure never stops the others; a refused packet folder fails with an error that
    // names it, and so does a folder whose copy did not read back as written ("storage_read_back_mismatch"). Throws
    // std::invalid_argument when fileName is not a plain file name.
    static LocationWrites writeToLocations(const QByteArray& content, const QString& fileName, const QStringList& dirs);
    // A non-empty name without a path separator, ":" or control characters, other than "." and "..".
    static bool isPlainFileName(const QString& name);

    // Documents, Downloads, then every drive (other than the system drive) that holds a packet folder.
    static QStringList additionalScanDirs();
    // getSelectedDirs() followed by the entries of additionalScanDirs() not already in it.
    static QStringList scanDirs();

    // A packet file that holds no packet any reader takes, and why, in the current language.
    struct UnreadableFile
    {
        QString path;
        QString reason;
    };
    // What a listing found: the packets, the storage folders that stopped answering while they were read, those
    // whose packet folder was refused (a link, another user's, or reached through another user's link), and the
    // packet files that were found but hold no packet.
    struct Listing
    {
        QList<SeedPacket> packets;
        QStringList unanswered;
        QStringList refused;
        QList<UnreadableFile> unreadable;
    };
    // Every stored packet, merged by "Id" in the order first met, with sourceDir/sourceDirs set, newest first. Each
    // packet folder is read on a thread of its own; one that stays silent for the quiet limit is left behind and
    // named in unanswered, and the others are still listed. Only regular packet files are read, and a refused
    // packet folder is not read at all but named in refused (PacketFolder::open).
    static Listing list();
    // list().packets.
    static QList<SeedPacket> loadAll();
    // loadAll() on a worker thread, for screens listing many packets.
    static QFuture<QList<SeedPacket>> loadAllAsync();

    // Removes every ".json" file of every scanned packet folder whose packet has exactly this "Id". True when at
    // least one file was removed and no removal failed; a folder that stopped answering counts as a failure. Only
    // the regular files themselves are removed, never what a link points to.
    static bool deleteSeed(const QString& id);

    // The number of packet files in the packet folder of dir, without reading them; a folder that stops answering
    // gives the number reached so far.
    static int countSeedsInDir(const QString& dir);

    // How long a packet folder may go without a file read before a listing, a deletion or a count gives up on it. A
    // slow drive that keeps answering is waited for; one that has stopped is not.
    static constexpr std::chrono::milliseconds kFolderQuietLimit{2000};
    // Replaces the quiet limit (tests that play a folder that stops answering).
    static void setFolderQuietLimit(std::chrono::milliseconds limit);

    // The packet files of one storage folder's packet folder, read whole, for checking the copies. A file that
    // cannot be read (not a regular file, above PacketFolder::kMaxFileBytes) has no bytes.
    struct StoredFile
    {
        QString name;
        std::optional<QByteArray> bytes;
    };
    struct FolderFiles
    {
        enum class State {
            Read,       // the packet folder was read (a missing packet folder reads as empty)
            Absent,     // the storage folder itself is not there (a removed drive)
            Refused,    // the packet folder was refused (PacketFolder::open)
            Unanswered, // the folder stopped answering for the quiet limit
        };
        State state = State::Read;
        QList<StoredFile> files;
    };
    // Reads every packet file of dir's packet folder, as a listing does (regular files only, bounded, watched).
    static FolderFiles readPacketFiles(const QString& dir);
    // The packet a packet file's bytes hold, by the same reader as the listing; none with why in error.
    static std::optional<SeedPacket> parsePacketFile(const QByteArray& bytes, QString* error = nullptr);
    // Writes bytes, a copy of the packet with this id, into dir's packet folder (AtomicFile), and gives the path
    // written. With expected, fileName is replaced only while it still holds exactly expected (a repair over the
    // copy a check found damaged); without it, fileName or the first free variant of it is written, never a file
    // holding another packet (a missing copy). Throws std::runtime_error with the reason.
    static QString writeCopy(const QString& dir, const QString& fileName, const QString& id, const QByteArray& bytes,
                             const std::optional<QByteArray>& expected);

    // The one-time move of "seed_packets" from the preferences store into packet files.
    static void migrateIfNeeded();
};
