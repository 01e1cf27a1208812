#include "platform/packet_folder.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <mutex>

#ifdef Q_OS_WIN
#include <QFileInfo>
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::mutex g_seamsMutex;
PacketFolder::Seams g_seams;

PacketFolder::Seams currentSeams()
{
    const std::lock_guard<std::mutex> lock(g_seamsMutex);
    return g_seams;
}

} // namespace

void PacketFolder::setSeams(Seams seams)
{
    const std::lock_guard<std::mutex> lock(g_seamsMutex);
    g_seams = std::move(seams);
}

QString PacketFolder::filePath(const QByteArray& name) const
{
    return QDir(m_path).filePath(QFile::decodeName(name));
}

#ifndef Q_OS_WIN

namespace {

// A descriptor closed when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

} // namespace

PacketFolder::PacketFolder(const QString& path) : m_path(path), m_seams(currentSeams())
{
    if (m_seams.beforeOpen) {
        m_seams.beforeOpen(path);
    }
    if (path.isEmpty()) {
        return;
    }
    const QByteArray encoded = QFile::encodeName(path);
    do {
        m_fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
}

PacketFolder::~PacketFolder()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool PacketFolder::isOpen() const
{
    return m_fd >= 0;
}

PacketFolder::Listing PacketFolder::listFiles(const std::function<void()>& tick) const
{
    constexpr quint64 kTickEvery = 256;
    Listing out;
    if (m_fd < 0) {
        out.complete = false;
        return out;
    }
    // The stream gets a descriptor of its own, so that m_fd stays valid for the reads and removals that follow.
    Fd own(::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (own.get() < 0) {
        out.complete = false;
        return out;
    }
    DIR* dir = ::fdopendir(own.get());
    if (dir == nullptr) {
        out.complete = false;
        return out;
    }
    own.release(); // closedir closes it
    for (quint64 seen = 1;; ++seen) {
        if (tick && seen % kTickEvery == 0) {
            tick();
        }
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            out.complete = errno == 0;
            break;
        }
        // The type the listing already knows saves a stat per file. Where the file system does not tell it, a stat
        // of the entry itself settles it, so that no device is ever opened; read() checks the opened file again.
        const char* name = entry->d_name;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info = {};
            if (::fstatat(m_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
                continue;
            }
        } else if (entry->d_type != DT_REG) {
            continue;
        }
        out.names << QByteArray(name);
    }
    ::closedir(dir);
    return out;
}

std::optional<PacketFolder::FileRead> PacketFolder::read(const QByteArray& name) const
{
    if (m_fd < 0) {
        return std::nullopt;
    }
    // Never follows a link, never waits for a writer at a FIFO, never makes a terminal the controlling one.
    int raw = -1;
    do {
        raw = ::openat(m_fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    const Fd fd(raw);
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 || info.st_size > kMaxFileBytes) {
        return std::nullopt;
    }
    if (m_seams.afterOpen) {
        m_seams.afterOpen(filePath(name));
    }
    FileRead out;
    out.device = static_cast<quint64>(info.st_dev);
    out.inode = static_cast<quint64>(info.st_ino);
    // One byte more than the size announced, so that the end of the file is seen at once; a file that grew since the
    // stat is read on, but never beyond the limit.
    qsizetype capacity = static_cast<qsizetype>(info.st_size) + 1;
    out.bytes.resize(capacity);
    qsizetype filled = 0;
    for (;;) {
        const ssize_t got = ::read(fd.get(), out.bytes.data() + filled, static_cast<size_t>(capacity - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += got;
        if (filled > kMaxFileBytes) {
            return std::nullopt;
        }
        if (filled == capacity) {
            capacity = std::min<qsizetype>(capacity * 2, kMaxFileBytes + 1);
            out.bytes.resize(capacity);
        }
    }
    out.bytes.truncate(filled);
    return out;
}

PacketFolder::Removal PacketFolder::removeIfUnchanged(const QByteArray& name, const FileRead& read) const
{
    if (m_fd < 0) {
        return Removal::Failed;
    }
    struct stat info = {};
    if (::fstatat(m_fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Removal::Replaced : Removal::Failed;
    }
    if (static_cast<quint64>(info.st_dev) != read.device || static_cast<quint64>(info.st_ino) != read.inode) {
        return Removal::Replaced;
    }
    // unlinkat removes the entry itself, never what a link (planted since the check) points to.
    return ::unlinkat(m_fd, name.constData(), 0) == 0 ? Removal::Removed : Removal::Failed;
}

#else // Q_OS_WIN

// Windows has no FIFOs or device nodes in folders; links (junctions, symbolic links) are passed over by the checks of
// QFileInfo, and the size limit is the same.

PacketFolder::PacketFolder(const QString& path) : m_path(path), m_seams(currentSeams())
{
    if (m_seams.beforeOpen) {
        m_seams.beforeOpen(path);
    }
    m_open = !path.isEmpty() && QFileInfo(path).isDir();
}

PacketFolder::~PacketFolder() = default;

bool PacketFolder::isOpen() const
{
    return m_open;
}

PacketFolder::Listing PacketFolder::listFiles(const std::function<void()>&) const
{
    Listing out;
    if (!m_open) {
        out.complete = false;
        return out;
    }
    for (const QString& name : QDir(m_path).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
        out.names << QFile::encodeName(name);
    }
    return out;
}

std::optional<PacketFolder::FileRead> PacketFolder::read(const QByteArray& name) const
{
    const QString path = filePath(name);
    const QFileInfo info(path);
    if (!m_open || info.isSymLink() || info.isJunction() || !info.isFile() || info.size() > kMaxFileBytes) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    if (m_seams.afterOpen) {
        m_seams.afterOpen(path);
    }
    FileRead out;
    out.bytes = file.read(kMaxFileBytes + 1);
    if (out.bytes.size() > kMaxFileBytes) {
        return std::nullopt;
    }
    return out;
}

PacketFolder::Removal PacketFolder::removeIfUnchanged(const QByteArray& name, const FileRead&) const
{
    const QString path = filePath(name);
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction()) {
        return Removal::Replaced;
    }
    return QFile::remove(path) ? Removal::Removed : Removal::Failed;
}

#endif
