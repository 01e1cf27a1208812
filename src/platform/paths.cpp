/*
 * Works out each location anew on every call, from QStandardPaths or the environment, without
 * creating folders; the two file paths therefore follow the application name in force at that
 * moment.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace Paths {

void initApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("quarvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUARVEL_VERSION));
}

QString preferencesFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("preferences.ini"));
}

QString secureStoreFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("secure_store.json"));
}

QString documentsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString downloadsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString systemDrive()
{
    const QString value = qEnvironmentVariable("SystemDrive").toUpper();
    // A variable set to nothing gets the fallback too; "d:" comes back as "D:", with no slash
    // added.
    return value.isEmpty() ? QStringLiteral("C:") : value;
}

} // namespace Paths
