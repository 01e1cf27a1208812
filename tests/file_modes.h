#pragma once

// Helpers for the tests of file and folder modes: a umask for a scope, and the mode of an entry.

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace FileModes {

// The permission bits of path itself (a link is not followed); -1 when there is nothing there.
inline int modeOf(const QString& path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

class UmaskScope
{
public:
    explicit UmaskScope(mode_t mask) : m_saved(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_saved); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_saved;
};

} // namespace FileModes
