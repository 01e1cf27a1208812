#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PrivateFiles {

#ifdef Q_OS_WIN

// Files in the owner's profile are private through the folders' inherited permissions; removable drives have none.

bool makeFolder(const QString& path)
{
    return QFileInfo(path).isDir() || QDir().mkpath(path);
}

void prepareFile(const QString&) {}

#else

namespace {

constexpr mode_t kFolderMode = S_IRWXU;
constexpr mode_t kFileMode = S_IRUSR | S_IWUSR;
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

} // namespace

bool makeFolder(const QString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The missing folders, outermost first, found by walking up to the first one that exists.
    QStringList missing;
    QString at = absolute;
    struct stat info = {};
    while (::stat(QFile::encodeName(at).constData(), &info) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at) {
            return false;
        }
        at = parent;
    }
    if (!S_ISDIR(info.st_mode)) {
        return false;
    }
    if (missing.isEmpty()) {
        if (info.st_uid == ::geteuid() && (info.st_mode & kOthersBits) != 0) {
            // Refused or ignored on a file system without modes; the folder is still usable.
            (void)::chmod(QFile::encodeName(absolute).constData(), (info.st_mode & 07700) | kFolderMode);
        }
        return true;
    }
    for (const QString& folder : missing) {
        const QByteArray name = QFile::encodeName(folder);
        if (::mkdir(name.constData(), kFolderMode) == 0) {
            // The umask may have taken the owner's own bits; a folder made by someone else meanwhile is not touched.
            (void)::chmod(name.constData(), kFolderMode);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return ::stat(QFile::encodeName(absolute).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void prepareFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Opened for reading only: an existing file keeps its content. A link is followed, as the writer follows it.
    const auto openFile = [&name](int flags) {
        int fd = -1;
        do {
            fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, kFileMode);
        } while (fd < 0 && errno == EINTR);
        return fd;
    };
    int fd = openFile(O_CREAT | O_EXCL);
    if (fd >= 0) {
        // The umask may have taken the owner's own bits.
        (void)::fchmod(fd, kFileMode);
        ::close(fd);
        return;
    }
    if (errno != EEXIST || (fd = openFile(0)) < 0) {
        return;
    }
    struct stat info = {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & kOthersBits) != 0) {
        (void)::fchmod(fd, info.st_mode & 07700);
    }
    ::close(fd);
}

#endif

} // namespace PrivateFiles
