#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One packet folder opened for listing, reading and removing its files, safe against whatever else the folder holds.
// Only regular files are ever opened: a FIFO, a socket, a device node, a folder or a symbolic link under a packet
// name is passed over without being opened or followed (so a link can neither lead a read or a removal out of the
// folder nor loop). Files above kMaxFileBytes are passed over without being read, and every read is bounded by that
// size, so a huge or growing file costs nothing. Files are opened and removed relative to the opened folder: a folder
// renamed or swapped for a link half-way cannot redirect them elsewhere.
//
// The folder itself is reached by its path like any folder the user chose (links in that path are followed, as when
// packets are written there). One object is used by one thread.
class PacketFolder
{
public:
    // A packet file holds one packet's JSON line: a few hundred bytes, a few kilobytes with the longest label. 64 KiB
    // leaves room for anything a real packet can be, while a folder of oversized files is skipped at the cost of a
    // stat each and a 2 GB file (sparse or not) is never read.
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

    explicit PacketFolder(const QString& path);
    ~PacketFolder();
    PacketFolder(const PacketFolder&) = delete;
    PacketFolder& operator=(const PacketFolder&) = delete;

    // False when the folder does not exist or cannot be opened.
    bool isOpen() const;
    const QString& path() const { return m_path; }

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
    QString m_path;
    Seams m_seams; // taken once when the folder is opened
#ifdef Q_OS_WIN
    bool m_open = false;
#else
    int m_fd = -1;
#endif
};
