#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <stdexcept>

class PacketFolder;

// A file could not be written. The message names the file and the reason, never the content.
class AtomicFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A file was written and flushed, but what the device gives back differs from what was written (a stick or a card
// that drops or garbles writes and reports success). The file it was to replace is still there, untouched.
class AtomicFileReadBackError : public AtomicFileError
{
public:
    using AtomicFileError::AtomicFileError;
};

// The one way Quarvel writes a file: a reader, a crash or a power loss sees the old content or the new one, never a
// mix. The bytes go to the file's name plus ".tmp", created afresh (exclusively, never through a link planted under
// that name), are flushed to the disk, renamed over the file, and the rename is flushed by syncing the folder.
//
// Before the rename, the temporary file is read back from the device, past the system's cache, and compared with the
// bytes meant: a device that dropped or garbled them fails the write (AtomicFileReadBackError) while the old file is
// still whole. The rename moves the name, not the data, so the file then published holds the very blocks read back.
//
// Every file is readable and writable by its owner alone from the moment it exists (0600 whatever the umask): packets,
// exports and sheets hold nothing for other users either. A file system without modes keeps its own.
class AtomicFile
{
public:
    // The only access there is; a caller whose safety rests on it (the secure store) states it.
    enum class Access {
        OwnerOnly,
    };

    // Replaces the final rename (0 on success, -1 with errno set on failure), with the encoded file names. For tests
    // that simulate a refused rename or a crash just before it.
    using RenameFunction = std::function<int(const QByteArray& from, const QByteArray& to)>;

    struct Options
    {
        Access access = Access::OwnerOnly;
        RenameFunction rename;
    };

    // Writes bytes to path as described above. Throws AtomicFileError with the reason; path then still holds its
    // earlier content (or still does not exist), and the temporary file is gone unless something else occupied its
    // name (a folder), which is left alone.
    static void write(const QString& path, const QByteArray& bytes, const Options& options);
    static void write(const QString& path, const QByteArray& bytes) { write(path, bytes, Options()); }

    // Writes bytes as name into an open folder (PacketFolder::open), as write() does, every step relative to the
    // opened folder. Throws AtomicFileError, with the folder's refusal when it was refused.
    static void writeIn(const PacketFolder& folder, const QString& name, const QByteArray& bytes,
                        const Options& options);
    static void writeIn(const PacketFolder& folder, const QString& name, const QByteArray& bytes)
    {
        writeIn(folder, name, bytes, Options());
    }

    // The temporary name used while path is written: path + ".tmp".
    static QString temporaryPath(const QString& path);

    // Removes the temporaries that writes into folder left behind when they were stopped before their rename (a
    // crash, a kill, a power loss). Only plain files named "<name>.tmp" where isOurs(name) holds, last changed no
    // later than notAfterMs (milliseconds since the epoch), and not held by a write still running (a running write
    // keeps a lock on its temporary until the rename) are removed. Gives how many went; errors are skipped.
    static int removeStaleTemporaries(const QString& folder, const std::function<bool(const QString& name)>& isOurs,
                                      qint64 notAfterMs);
    static int removeStaleTemporaries(const PacketFolder& folder,
                                      const std::function<bool(const QString& name)>& isOurs, qint64 notAfterMs);

    // One read of an unbuffered read-back: the device reads whole sectors only, into a buffer aligned on a sector.
    struct AlignedChunk
    {
        qint64 offset = 0;
        qint64 length = 0;
        bool operator==(const AlignedChunk&) const = default;
    };
    // The reads that cover fileSize bytes in whole sectors (sectorSize, a power of two), each at most maxChunk long
    // (rounded down to whole sectors, at least one), the last rounded up to a whole sector. Empty for an empty file
    // or a sector size that is not a power of two.
    static QList<AlignedChunk> alignedReadPlan(qint64 fileSize, qint64 sectorSize, qint64 maxChunk);

    // Test seam: a file layer that changes bytes on their way to a file (path is the file's final path), as a
    // failing device does. Null restores the normal write.
    using WriteLayer = std::function<QByteArray(const QString& path, const QByteArray& bytes)>;
    static void setWriteLayer(WriteLayer layer);

    // Every write is read back. Benchmarks switch that off to time what it costs; nothing else should.
    static void setReadBack(bool readBack);

    // Every write is flushed to the disk. Benchmarks switch that off to time the rest (the flush costs the same for
    // every file, and its time on a shared disk is mostly noise); nothing else should.
    static void setSyncToDisk(bool sync);
};
