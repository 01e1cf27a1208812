#pragma once

#include <QString>

// Where Quarvel keeps its files, and the user folders it offers as storage.
namespace Paths {

// Sets the application and organisation names every path below derives from. Call once, before any path is read.
void initApplicationIdentity();

// The preferences file (INI) in the application's config location.
QString preferencesFile();

// The secure store file in the application's data location.
QString secureStoreFile();

// The user's Documents folder; empty when the platform has none.
QString documentsDir();

// The user's Downloads folder; empty when the platform has none.
QString downloadsDir();

// The "SystemDrive" environment variable in upper case, "C:" when it is not set.
QString systemDrive();

} // namespace Paths
