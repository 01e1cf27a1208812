#include "platform/atomic_file.h"

#include "platform/packet_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::atomic<bool> g_syncToDisk{true};

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw AtomicFileError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason).toStdString());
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
    qsizetype done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 30));
        if (!WriteFile(file.get(), bytes.constData() + done, chunk, &written, nullptr) || written == 0) {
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
    // O_EXCL fails on any existing entry, a link included, so the write never lands in a link's target.
    return ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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
    if (!writeAll(fd.get(), bytes)) {
        discard(errno);
    }
    if (g_syncToDisk.load() && ::fsync(fd.get()) != 0) {
        discard(errno);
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

void AtomicFile::setSyncToDisk(bool sync)
{
    g_syncToDisk.store(sync);
}
