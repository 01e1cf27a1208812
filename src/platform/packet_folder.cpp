#include "platform/packet_folder.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <deque>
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
    void reset(int fd)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }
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

PacketFolder::PacketFolder(const QString& path, Unopened) : m_path(path), m_seams(currentSeams()) {}

namespace {

constexpr int kMaxLinkHops = 40; // as the system's own limit

bool trustedLinkOwner(uid_t owner)
{
    return owner == ::geteuid() || owner == 0;
}

int openDirectoryAt(int at, const char* name)
{
    int fd = -1;
    do {
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the folder at path one component at a time, each relative to the one before and never following a link
// blindly: a link is followed only when it belongs to this user or to the administrator (another user's link could
// lead the files wherever that user likes, and change its mind between two writes). Sets refusal, naming the link,
// when such a link was met; -1 with errno set otherwise.
int openTrustedFolder(const QString& path, QString& refusal)
{
    const QByteArray absolute = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    std::deque<QByteArray> parts;
    for (const QByteArray& part : absolute.split('/')) {
        parts.push_back(part);
    }
    Fd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QByteArray walked; // the path as walked so far, for the refusal's text
    int hops = 0;
    while (at.get() >= 0 && !parts.empty()) {
        const QByteArray part = parts.front();
        parts.pop_front();
        if (part.isEmpty() || part == ".") {
            continue;
        }
        const int next = openDirectoryAt(at.get(), part.constData());
        if (next >= 0) {
            at.reset(next);
            walked += '/' + part;
            continue;
        }
        if (errno != ELOOP && errno != ENOTDIR) {
            return -1;
        }
        // The link itself, opened without following it: its owner and its target are those of one entry.
        const Fd link(::openat(at.get(), part.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info = {};
        if (link.get() < 0 || ::fstat(link.get(), &info) != 0) {
            return -1;
        }
        if (!S_ISLNK(info.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        if (!trustedLinkOwner(info.st_uid)) {
            refusal = QStringLiteral("%1: reached through a link that belongs to another user, not used")
                          .arg(QFile::decodeName(walked + '/' + part));
            return -1;
        }
        char target[4096];
        const ssize_t size = ::readlinkat(link.get(), "", target, sizeof(target));
        if (++hops > kMaxLinkHops || size <= 0 || size >= ssize_t(sizeof(target))) {
            errno = ELOOP;
            return -1;
        }
        const QByteArray linked(target, size);
        const QList<QByteArray> inner = linked.split('/');
        for (auto it = inner.crbegin(); it != inner.crend(); ++it) {
            parts.push_front(*it);
        }
        if (linked.startsWith('/')) {
            at.reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            walked.clear();
        }
        // ".." in a target is taken where the walk stands, as the system does.
    }
    return at.release();
}

} // namespace

std::unique_ptr<PacketFolder> PacketFolder::open(const QString& packetFolderPath, Mode mode)
{
    std::unique_ptr<PacketFolder> folder(new PacketFolder(packetFolderPath, Unopened{}));
    if (folder->m_seams.beforeOpen) {
        folder->m_seams.beforeOpen(packetFolderPath);
    }
    if (packetFolderPath.isEmpty()) {
        return folder;
    }
    const QFileInfo info(packetFolderPath);
    const Fd parent(openTrustedFolder(info.absolutePath(), folder->m_refusal));
    if (parent.get() < 0) {
        return folder;
    }
    const QByteArray name = QFile::encodeName(info.fileName());
    Fd fd(openDirectoryAt(parent.get(), name.constData()));
    bool created = false;
    if (fd.get() < 0 && errno == ENOENT && mode == Mode::CreateMissing) {
        created = ::mkdirat(parent.get(), name.constData(), S_IRWXU) == 0;
        fd.reset(openDirectoryAt(parent.get(), name.constData()));
    }
    if (fd.get() < 0) {
        struct stat entry = {};
        if (::fstatat(parent.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
            folder->m_refusal =
                QStringLiteral("%1: the packet folder is a symbolic link, not used").arg(packetFolderPath);
        }
        return folder;
    }
    struct stat opened = {};
    if (::fstat(fd.get(), &opened) != 0) {
        return folder;
    }
    if (opened.st_uid != ::geteuid()) {
        folder->m_refusal =
            QStringLiteral("%1: the packet folder belongs to another user, not used").arg(packetFolderPath);
        return folder;
    }
    if (mode == Mode::CreateMissing && (created || (opened.st_mode & (S_IRWXG | S_IRWXO)) != 0)) {
        // 0700 whatever the umask; refused or ignored where the file system has no modes, which changes nothing.
        (void)::fchmod(fd.get(), (opened.st_mode & 07700) | S_IRWXU);
    }
    folder->m_fd = fd.release();
    return folder;
}

bool PacketFolder::hasEntry(const QByteArray& name) const
{
    struct stat info = {};
    return m_fd >= 0 && ::fstatat(m_fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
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

PacketFolder::PacketFolder(const QString& path, Unopened) : m_path(path), m_seams(currentSeams()) {}

std::unique_ptr<PacketFolder> PacketFolder::open(const QString& packetFolderPath, Mode mode)
{
    std::unique_ptr<PacketFolder> folder(new PacketFolder(packetFolderPath, Unopened{}));
    if (folder->m_seams.beforeOpen) {
        folder->m_seams.beforeOpen(packetFolderPath);
    }
    if (packetFolderPath.isEmpty()) {
        return folder;
    }
    const QFileInfo info(packetFolderPath);
    if (info.isSymLink() || info.isJunction()) {
        folder->m_refusal = QStringLiteral("%1: the packet folder is a symbolic link, not used").arg(packetFolderPath);
        return folder;
    }
    if (!info.isDir() && mode == Mode::CreateMissing && QFileInfo(info.absolutePath()).isDir()) {
        QDir().mkdir(packetFolderPath);
    }
    folder->m_open = QFileInfo(packetFolderPath).isDir();
    return folder;
}

bool PacketFolder::hasEntry(const QByteArray& name) const
{
    const QFileInfo info(filePath(name));
    return m_open && (info.exists() || info.isSymLink());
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
