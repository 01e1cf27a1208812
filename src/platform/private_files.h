#pragma once

#include <QString>

// Folders and files that Quarvel makes for itself are its user's alone, whatever the umask: a folder it creates is
// 0700 and a file it creates is 0600 from the moment it exists. On a file system without modes (a FAT stick) the
// modes are whatever the mount gives, and nothing fails for it.
namespace PrivateFiles {

// Makes the folder path and any missing parents, each folder created here 0700. The last folder, when it already
// existed and belongs to this user, loses any access of others (it is Quarvel's own: the packet folder, the config
// or data folder); existing parents are left as they are. False when path is not a folder at the end.
bool makeFolder(const QString& path);

// Makes sure the file at path exists and is 0600: created empty when missing, and, when it already exists and
// belongs to this user, any access of others taken away. For files that another writer (QSettings) then replaces
// while keeping the existing file's mode. Best effort: the writer reports its own failure.
void prepareFile(const QString& path);

} // namespace PrivateFiles
