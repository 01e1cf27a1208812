#include "platform/atomic_file.h"

#include "platform/packet_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::atomic<bool> g_syncToDisk{true};
std::atomic<bool> g_readBack{true};
std::mutex g_layerMutex;
AtomicFile::WriteLayer g_writeLayer;

// Reads of a read-back are at most this long: a large sheet is not read in one call the device may split anyway.
constexpr qint64 kReadBackChunk = 1 << 20;

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw AtomicFileError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason).toStdString());
}

[[noreturn]] void failReadBack(const QString& path, const QString& reason)
{
    throw AtomicFileReadBackError(
        QStringLiteral("%1: %2; the earlier file is kept").arg(QDir::toNativeSeparators(path), reason).toStdString());
}

// What reaches the file: the bytes themselves, or what a test's file layer makes of them.
QByteArray onTheWay(const QString& path, const QByteArray& bytes)
{
    AtomicFile::WriteLayer layer;
    {
        const std::lock_guard<std::mutex> lock(g_layerMutex);
        layer = g_writeLayer;
    }
    return layer ? layer(path, bytes) : bytes;
}

// The bytes read back (empty when the read failed) set against those meant; the reason for a failed write, or empty.
QString readBackMismatch(const std::optional<QByteArray>& read, const QByteArray& meant)
{
    if (!read) {
        return QStringLiteral("the file could not be read back from the device");
    }
    if (*read != meant) {
        return QStringLiteral("the file read back from the device differs from what was written");
    }
    return QString();
}

#ifdef Q_OS_WIN

QString lastErrorText()
{
    return QStringLiteral("error %1").arg(GetLastError());
}

const wchar_t* native(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

class Handle
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle)
    {
        close();
        m_handle = handle;
    }
    HANDLE get() const { return m_handle; }
    bool close()
    {
        const bool ok = !valid() || CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_handle;
};

HANDLE createNew(const QString& path)
{
    // CREATE_NEW fails on any existing entry, a link included, so the write never lands in a link's target. Files
    // of the owner's profile are private through the folder's inherited permissions, so OwnerOnly needs no more.
    return CreateFileW(native(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The file's bytes, up to one more than size, as the device holds them: opened without the system's cache, read in
// whole sectors into a buffer aligned on a sector (VirtualAlloc's are aligned on a page, a multiple of every sector
// size). None when it cannot be opened or read that way.
std::optional<QByteArray> readFromDevice(const QString& nativePath, qint64 size)
{
    const Handle file(CreateFileW(native(nativePath), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_NO_BUFFERING | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        return std::nullopt;
    }
    qint64 sector = 4096;
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (GetVolumePathNameW(native(nativePath), volume, MAX_PATH + 1) &&
        GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) &&
        bytesPerSector > 0) {
        sector = bytesPerSector;
    }
    // One byte more than meant is asked for: a file longer than what was written shows.
    const QList<AtomicFile::AlignedChunk> plan = AtomicFile::alignedReadPlan(size + 1, sector, kReadBackChunk);
    if (plan.isEmpty()) {
        return std::nullopt;
    }
    const qint64 span = plan.last().offset + plan.last().length;
    struct Buffer
    {
        void* p;
        ~Buffer()
        {
            if (p != nullptr) {
                VirtualFree(p, 0, MEM_RELEASE);
            }
        }
    } const buffer{VirtualAlloc(nullptr, SIZE_T(span), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)};
    if (buffer.p == nullptr) {
        return std::nullopt;
    }
    qint64 got = 0;
    for (const AtomicFile::AlignedChunk& chunk : plan) {
        OVERLAPPED at = {};
        at.Offset = DWORD(chunk.offset & 0xFFFFFFFF);
        at.OffsetHigh = DWORD(chunk.offset >> 32);
        DWORD read = 0;
        if (!ReadFile(file.get(), static_cast<char*>(buffer.p) + chunk.offset, DWORD(chunk.length), &read, &at) &&
            GetLastError() != ERROR_HANDLE_EOF) {
            return std::nullopt;
        }
        got += read;
        if (qint64(read) < chunk.length) {
            break;
        }
    }
    return QByteArray(static_cast<const char*>(buffer.p), qsizetype(got));
}

void writeFile(const QString& path, const QByteArray& bytes, const AtomicFile::Options& options)
{
    const QString temporary = AtomicFile::temporaryPath(path);
    const QString nativeTemp = QDir::toNativeSeparators(temporary);
    const QString nativePath = QDir::toNativeSeparators(path);
    Handle file(createNew(nativeTemp));
    if (!file.valid() && GetLastError() == ERROR_FILE_EXISTS) {
        // A stale temporary file, or something planted under its name: the entry itself goes (never what a link
        // points to) and the file is created afresh.
        if (!DeleteFileW(native(nativeTemp))) {
            fail(temporary, lastErrorText());
        }
        file.reset(createNew(nativeTemp));
    }
    if (!file.valid()) {
        fail(temporary, lastErrorText());
    }
    const auto discard = [&](const QString& reason) {
        file.close();
        DeleteFileW(native(nativeTemp));
        fail(temporary, reason);
    };
    const QByteArray arriving = onTheWay(path, bytes);
    qsizetype done = 0;
    while (done < arriving.size()) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(arriving.size() - done, 1 << 30));
        if (!WriteFile(file.get(), arriving.constData() + done, chunk, &written, nullptr) || written == 0) {
            discard(lastErrorText());
        }
        done += written;
    }
    if (g_syncToDisk.load() && !FlushFileBuffers(file.get())) {
        discard(lastErrorText());
    }
    if (!file.close()) {
        discard(lastErrorText());
    }
    if (g_readBack.load()) {
        const QString mismatch = readBackMismatch(readFromDevice(nativeTemp, bytes.size()), bytes);
        if (!mismatch.isEmpty()) {
            DeleteFileW(native(nativeTemp));
            failReadBack(path, mismatch);
        }
    }
    const bool renamed = options.rename ? options.rename(QFile::encodeName(temporary), QFile::encodeName(path)) == 0
                                        : MoveFileExW(native(nativeTemp), native(nativePath),
                                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!renamed) {
        const QString reason = lastErrorText();
        DeleteFileW(native(nativeTemp));
        fail(path, reason);
    }
}

// Whether the plain file at path may go as a stale temporary: changed no later than notAfterMs. A running write
// holds its temporary open without sharing, so the deletion fails for it.
bool removeIfStale(const QString& path, qint64 notAfterMs)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.lastModified().toMSecsSinceEpoch() > notAfterMs) {
        return false;
    }
    return DeleteFileW(native(QDir::toNativeSeparators(path))) != 0;
}

#else

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    bool valid() const { return m_fd >= 0; }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    int get() const { return m_fd; }
    // False when the kernel reports a late write error at close.
    bool close()
    {
        const bool ok = m_fd < 0 || ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

int createNew(int folder, const QByteArray& name, mode_t mode)
{
    // O_EXCL fails on any existing entry, a link included, so the write never lands in a link's target. Read access
    // is for the read-back.
    return ::openat(folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool sameFile(int a, int b)
{
    struct stat first = {};
    struct stat second = {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The file's bytes from fd, opened with O_DIRECT, up to one more than size: whole blocks, into a buffer aligned on a
// block. None when the file system refuses this alignment or the read fails.
std::optional<QByteArray> readDirect(int fd, qint64 size)
{
    // Larger than any logical block size in use and a multiple of all of them.
    constexpr qint64 kAlignment = 4096;
    // One byte more than meant is asked for: a file longer than what was written shows.
    const QList<AtomicFile::AlignedChunk> plan = AtomicFile::alignedReadPlan(size + 1, kAlignment, kReadBackChunk);
    const qint64 span = plan.last().offset + plan.last().length;
    const std::unique_ptr<char, decltype(&std::free)> buffer(
        static_cast<char*>(std::aligned_alloc(size_t(kAlignment), size_t(span))), &std::free);
    if (!buffer) {
        return std::nullopt;
    }
    qint64 got = 0;
    for (const AtomicFile::AlignedChunk& chunk : plan) {
        ssize_t n = -1;
        do {
            n = ::pread(fd, buffer.get() + chunk.offset, size_t(chunk.length), off_t(chunk.offset));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            return std::nullopt;
        }
        got += n;
        if (n < chunk.length) {
            break;
        }
    }
    return QByteArray(buffer.get(), qsizetype(got));
}

// The bytes of the temporary name in folder (written through fd) as the device holds them. O_DIRECT reads
// past the cache where the file system allows it; elsewhere the file's cached pages, clean after the fsync, are
// dropped and it is read again, so the read goes to the device. (A file system that lives in memory has no device:
// its read-back still catches what went wrong on the way in.)
std::optional<QByteArray> readFromDevice(int folder, const QByteArray& name, int fd, qint64 size)
{
    const FileDescriptor direct(::openat(folder, name.constData(), O_RDONLY | O_DIRECT | O_NOFOLLOW | O_CLOEXEC));
    if (direct.valid() && sameFile(direct.get(), fd)) {
        if (std::optional<QByteArray> read = readDirect(direct.get(), size)) {
            return read;
        }
    }
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    QByteArray read(qsizetype(size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, read.data() + got, size_t(size - got), off_t(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    read.truncate(qsizetype(got));
    // One byte more than meant shows a file longer than what was written.
    char extra = 0;
    if (got == size && ::pread(fd, &extra, 1, off_t(size)) > 0) {
        read.append(extra);
    }
    return read;
}

// Writes name in the open folder (its path folderPath for messages and the rename seam). Every step is relative to
// the folder's descriptor: the folder cannot be swapped for another between the checks that opened it and the write.
void writeFileAt(int folder, const QString& folderPath, const QString& name, const QByteArray& bytes,
                 const AtomicFile::Options& options)
{
    const QString path = QDir(folderPath).filePath(name);
    const QString temporary = AtomicFile::temporaryPath(path);
    const QByteArray target = QFile::encodeName(name);
    const QByteArray temp = QFile::encodeName(AtomicFile::temporaryPath(name));
    const mode_t mode = S_IRUSR | S_IWUSR;

    FileDescriptor fd(createNew(folder, temp, mode));
    if (!fd.valid() && errno == EEXIST) {
        // A stale temporary file, or something planted under its name: unlink removes the entry itself (never
        // what a link points to) and the file is created afresh. A folder there is not ours and stays.
        if (::unlinkat(folder, temp.constData(), 0) != 0 && errno != ENOENT) {
            fail(temporary, errnoText(errno));
        }
        fd.reset(createNew(folder, temp, mode));
    }
    if (!fd.valid()) {
        fail(temporary, errnoText(errno));
    }
    // The lock tells removeStaleTemporaries that this temporary belongs to a running write. It sits on a second
    // descriptor so that it outlives the close below (which reports late write errors) until the rename is done; a
    // file system without locks only loses that protection.
    const FileDescriptor busy(::dup(fd.get()));
    if (busy.valid()) {
        (void)::flock(busy.get(), LOCK_EX | LOCK_NB);
    }
    const auto discard = [&](int error) {
        fd.close();
        ::unlinkat(folder, temp.constData(), 0);
        fail(temporary, errnoText(error));
    };
    // The umask can only take bits away from 0600, never give others access; the owner's own bits it took are given
    // back. A file system without modes refuses or ignores this, and the file is as private as it can be there.
    (void)::fchmod(fd.get(), mode);
    if (!writeAll(fd.get(), onTheWay(path, bytes))) {
        discard(errno);
    }
    if (g_syncToDisk.load() && ::fsync(fd.get()) != 0) {
        discard(errno);
    }
    if (g_readBack.load()) {
        const QString mismatch = readBackMismatch(readFromDevice(folder, temp, fd.get(), bytes.size()), bytes);
        if (!mismatch.isEmpty()) {
            fd.close();
            ::unlinkat(folder, temp.constData(), 0);
            failReadBack(path, mismatch);
        }
    }
    if (!fd.close()) {
        discard(errno);
    }
    const int renamed = options.rename ? options.rename(QFile::encodeName(temporary), QFile::encodeName(path))
                                       : ::renameat(folder, temp.constData(), folder, target.constData());
    if (renamed != 0) {
        const int error = errno;
        ::unlinkat(folder, temp.constData(), 0);
        fail(path, errnoText(error));
    }
    if (g_syncToDisk.load()) {
        // The rename has happened and the file is complete; a folder that cannot be synced only weakens what
        // survives a power loss, so it is not reported as a failed write.
        (void)::fsync(folder);
    }
}

void writeFile(const QString& path, const QByteArray& bytes, const AtomicFile::Options& options)
{
    const QFileInfo info(path);
    const QByteArray folderName = QFile::encodeName(info.absolutePath());
    const FileDescriptor folder(::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        fail(path, errnoText(errno));
    }
    writeFileAt(folder.get(), info.absolutePath(), info.fileName(), bytes, options);
}

// Whether the plain file name in folder may go as a stale temporary: changed no later than notAfterMs and locked by
// no running write. On success the entry is removed.
bool removeIfStale(int folder, const QByteArray& name, qint64 notAfterMs)
{
    // O_NONBLOCK: a FIFO planted under such a name must not hold the write up.
    const FileDescriptor fd(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    struct stat opened
    {
    };
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return false;
    }
    const qint64 changedMs = qint64(opened.st_mtim.tv_sec) * 1000 + opened.st_mtim.tv_nsec / 1000000;
    if (changedMs > notAfterMs) {
        return false;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return false; // a write still running holds it
    }
    // Still the entry that was checked, not one created meanwhile under the same name.
    struct stat current
    {
    };
    if (::fstatat(folder, name.constData(), &current, AT_SYMLINK_NOFOLLOW) != 0 || current.st_ino != opened.st_ino ||
        current.st_dev != opened.st_dev) {
        return false;
    }
    return ::unlinkat(folder, name.constData(), 0) == 0;
}

#endif

} // namespace

QString AtomicFile::temporaryPath(const QString& path)
{
    return path + QStringLiteral(".tmp");
}

void AtomicFile::write(const QString& path, const QByteArray& bytes, const Options& options)
{
    writeFile(path, bytes, options);
}

void AtomicFile::writeIn(const PacketFolder& folder, const QString& name, const QByteArray& bytes,
                         const Options& options)
{
    if (!folder.isOpen()) {
        fail(folder.path(), folder.refusal().isEmpty() ? QStringLiteral("cannot open folder") : folder.refusal());
    }
#ifdef Q_OS_WIN
    writeFile(folder.filePath(QFile::encodeName(name)), bytes, options);
#else
    writeFileAt(folder.descriptor(), folder.path(), name, bytes, options);
#endif
}

int AtomicFile::removeStaleTemporaries(const PacketFolder& folder,
                                       const std::function<bool(const QString& name)>& isOurs, qint64 notAfterMs)
{
    const QByteArray suffix(".tmp");
    int removed = 0;
    for (const QByteArray& entry : folder.listFiles().names) {
        if (!entry.endsWith(suffix) || !isOurs(QFile::decodeName(entry.chopped(suffix.size())))) {
            continue;
        }
#ifdef Q_OS_WIN
        const bool gone = removeIfStale(folder.filePath(entry), notAfterMs);
#else
        const bool gone = removeIfStale(folder.descriptor(), entry, notAfterMs);
#endif
        if (gone) {
            ++removed;
        }
    }
    return removed;
}

int AtomicFile::removeStaleTemporaries(const QString& folder, const std::function<bool(const QString& name)>& isOurs,
                                       qint64 notAfterMs)
{
    const PacketFolder opened(folder);
    return removeStaleTemporaries(opened, isOurs, notAfterMs);
}

QList<AtomicFile::AlignedChunk> AtomicFile::alignedReadPlan(qint64 fileSize, qint64 sectorSize, qint64 maxChunk)
{
    QList<AlignedChunk> plan;
    if (fileSize <= 0 || sectorSize <= 0 || (sectorSize & (sectorSize - 1)) != 0) {
        return plan;
    }
    const qint64 step = std::max(sectorSize, maxChunk / sectorSize * sectorSize);
    const qint64 span = (fileSize + sectorSize - 1) / sectorSize * sectorSize;
    for (qint64 offset = 0; offset < span; offset += step) {
        plan.append({offset, std::min(step, span - offset)});
    }
    return plan;
}

void AtomicFile::setWriteLayer(WriteLayer layer)
{
    const std::lock_guard<std::mutex> lock(g_layerMutex);
    g_writeLayer = std::move(layer);
}

void AtomicFile::setReadBack(bool readBack)
{
    g_readBack.store(readBack);
}

void AtomicFile::setSyncToDisk(bool sync)
{
    g_syncToDisk.store(sync);
}
