#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One packet folder opened for listing, reading and removing its files, safe against whatever else the folder holds.
// Only regular files are ever opened: a FIFO, a socket, a device node, a folder or a symbolic link under a packet
// name is passed over without being opened or followed (so a link can neither lead a read or a removal out of the
// folder nor loop). Files above kMaxFileBytes are passed over without being read, and every read is bounded by that
// size, so a huge or growing file costs nothing. Files are opened and removed relative to the opened folder: a folder
// renamed or swapped for a link half-way cannot redirect them elsewhere.
//
// A folder opened by its path (the constructor) is reached like any folder (links in that path are followed). The
// packet folder of a storage folder is opened with open() instead, which refuses what could send packets elsewhere or
// show them to someone else: a packet folder that is itself a symbolic link, one that belongs to another user, and a
// storage folder reached through a link that belongs to neither this user nor the administrator. The folders are
// opened one after the other relative to each other, so nothing can be swapped between the checks and the use. One
// object is used by one thread.
class PacketFolder
{
public:
    enum class Mode {
        Existing,      // for listing, reading and removing: a missing packet folder is simply not open
        CreateMissing, // for writing: created 0700 when missing; an existing one of this user loses others' access
    };
    // The packet folder at packetFolderPath (the storage folder, a separator, ".quarvel"), checked as above.
    static std::unique_ptr<PacketFolder> open(const QString& packetFolderPath, Mode mode);

    // A packet file holds one packet's JSON line: a few hundred bytes, a few kilobytes with the longest label. 64 KiB
    // leaves room for anything a real packet can be, while a folder of oversized files is skipped at the cost of a
    // stat each and a 2 GB file (sparse or not) is never read.
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

    explicit PacketFolder(const QString& path);
    ~PacketFolder();
    PacketFolder(const PacketFolder&) = delete;
    PacketFolder& operator=(const PacketFolder&) = delete;

    // False when the folder does not exist, cannot be opened or was refused.
    bool isOpen() const;
    const QString& path() const { return m_path; }
    // Why open() refused the folder, naming it; empty when it was not refused (a folder that is only missing or
    // unreadable is not refused).
    const QString& refusal() const { return m_refusal; }
    // Whether an entry of any kind (a link included, never followed) has this name.
    bool hasEntry(const QByteArray& name) const;
#ifndef Q_OS_WIN
    // The open folder's descriptor, for writes relative to it (AtomicFile::writeIn); -1 when not open.
    int descriptor() const
    {
        return m_fd;
    }
#endif

    // The names of the entries that may be regular files (FIFOs, sockets, devices, folders and links are left out), in
    // the order the system lists them, and whether the listing reached its end (an error breaks it off part-way).
    struct Listing
    {
        QList<QByteArray> names;
        bool complete = true;
    };
    // tick, when given, is called every few hundred entries: a long listing that keeps going shows it is alive.
    Listing listFiles(const std::function<void()>& tick = {}) const;

    // One regular file read whole, and the identity of the file that was read.
    struct FileRead
    {
        QByteArray bytes;
        quint64 device = 0;
        quint64 inode = 0;
    };
    // The content of the regular file name (a name from listFiles); none when it is not a regular file, cannot be
    // opened, is larger than kMaxFileBytes or grew beyond it while being read.
    std::optional<FileRead> read(const QByteArray& name) const;

    enum class Removal { Removed, Replaced, Failed };
    // Removes name when it is still the very file that was read; Replaced (nothing removed) when something else has
    // taken its name since, Failed when the removal was refused.
    Removal removeIfUnchanged(const QByteArray& name, const FileRead& read) const;

    // The full path of an entry, for messages and tests.
    QString filePath(const QByteArray& name) const;

    // Test seams, run on the thread of the scan: beforeOpen before a folder is opened (a test blocks there to play
    // a folder that stops answering), afterOpen after a file was opened and checked and before it is read (a test
    // replaces the file there). Null functions restore the normal behaviour.
    struct Seams
    {
        std::function<void(const QString& folder)> beforeOpen;
        std::function<void(const QString& file)> afterOpen;
    };
    static void setSeams(Seams seams);

private:
    struct Unopened
    {
    };
    PacketFolder(const QString& path, Unopened);

    QString m_path;
    QString m_refusal;
    Seams m_seams; // taken once when the folder is opened
#ifdef Q_OS_WIN
    bool m_open = false;
#else
    int m_fd = -1;
#endif
};
