#include "platform/guard_lock.h"

#include "platform/paths.h"
#include "platform/secure_store.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRecursiveMutex>
#include <QThread>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw SecureStoreError(message.toStdString());
}

// The process's share of the lock: the mutex orders this process's threads, the open file holds the lock towards the
// other processes while depth is above 0. Only the thread holding the mutex touches depth and the handle.
struct ProcessShare
{
    QRecursiveMutex mutex;
    int depth = 0;
#ifdef Q_OS_WIN
    HANDLE handle = INVALID_HANDLE_VALUE;
#else
    int fd = -1;
#endif
};

ProcessShare& share()
{
    static ProcessShare instance;
    return instance;
}

// Polls the non-blocking lock: short sleeps at first (the holder is usually done within milliseconds), longer ones
// later, never beyond the deadline.
void pause(int round)
{
    QThread::msleep(static_cast<unsigned long>(std::min(1 + round, 20)));
}

void ensureFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir()) {
        return;
    }
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("The folder of the guard lock %1 could not be created").arg(folder));
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

#ifdef Q_OS_WIN

HANDLE acquireFile(const QString& path, const QDeadlineTimer& deadline)
{
    const HANDLE handle = CreateFileW(
        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail(QStringLiteral("The guard lock %1 could not be opened").arg(path));
    }
    for (int round = 0;; ++round) {
        OVERLAPPED at{};
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            return handle;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION || deadline.hasExpired()) {
            CloseHandle(handle);
            fail(QStringLiteral("The guard lock %1 is held by another process").arg(path));
        }
        pause(round);
    }
}

void releaseFile(ProcessShare& s)
{
    CloseHandle(s.handle);
    s.handle = INVALID_HANDLE_VALUE;
}

#else

int acquireFile(const QString& path, const QDeadlineTimer& deadline)
{
    // Never through a link: the lock file is ours alone, owner-only like the store beside it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        fail(QStringLiteral("The guard lock %1 could not be opened").arg(path));
    }
    for (int round = 0;; ++round) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return fd;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != EWOULDBLOCK) {
            // A file system without locks, say: no attempt can be counted safely, so none is made.
            ::close(fd);
            fail(QStringLiteral("The guard lock %1 could not be taken: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(error))));
        }
        if (deadline.hasExpired()) {
            ::close(fd);
            fail(QStringLiteral("The guard lock %1 is held by another process").arg(path));
        }
        pause(round);
    }
}

void releaseFile(ProcessShare& s)
{
    ::close(s.fd); // closing the only descriptor of the open file releases its lock
    s.fd = -1;
}

#endif

} // namespace

QString GuardLock::filePath()
{
    return QFileInfo(Paths::secureStoreFile()).absoluteDir().filePath(QStringLiteral("guard.lock"));
}

GuardLock::GuardLock()
{
    ProcessShare& s = share();
    const QDeadlineTimer deadline(kWaitMs);
    if (!s.mutex.tryLock(kWaitMs)) {
        fail(QStringLiteral("The guard lock is held by another thread"));
    }
    if (s.depth == 0) {
        try {
            const QString path = filePath();
            ensureFolder(path);
#ifdef Q_OS_WIN
            s.handle = acquireFile(path, deadline);
#else
            s.fd = acquireFile(path, deadline);
#endif
        } catch (...) {
            s.mutex.unlock();
            throw;
        }
    }
    ++s.depth;
}

GuardLock::~GuardLock()
{
    ProcessShare& s = share();
    if (--s.depth == 0) {
        releaseFile(s);
    }
    s.mutex.unlock();
}
