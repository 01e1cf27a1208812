#pragma once

// Small helpers shared by the storage tests: packets made directly (no encryption), folders, a fake drive set.

#include "models/seed_packet.h"
#include "platform/atomic_file.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "services/seeds_storage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace StorageFixtures {

inline SeedPacket packet(const QString& label, const QString& createdUtc, const QString& id,
                         const QString& ciphertext = QStringLiteral("Y2lwaGVydGV4dA=="))
{
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), 600000,
                      QStringLiteral("c2FsdHNhbHRzYWx0c2FsdA=="), QStringLiteral("bm9uY2Vub25jZW5v"),
                      QStringLiteral("dGFndGFndGFndGFndGFnAA=="), ciphertext, createdUtc, label, id);
}

// Drive roots handed in by a test instead of the machine's mounted volumes.
class FakeDrives : public DriveProvider
{
public:
    QList<DriveRoot> list;
    QList<DriveRoot> roots(const QStringList&) const override { return list; }
};

inline QString packetFolder(const QString& storageDir)
{
    return SeedsStorage::packetDir(storageDir);
}

inline QStringList packetFiles(const QString& storageDir)
{
    QStringList names = QDir(packetFolder(storageDir)).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

// Writes into the packet folder of one storage folder pass through a file layer that flips a bit of one byte on its
// way to the file, as a stick that garbles writes and reports success does; writes elsewhere are left alone. Undone
// when it goes out of scope.
class GarbledWrites
{
public:
    explicit GarbledWrites(const QString& storageDir)
    {
        const QString folder = packetFolder(storageDir) + QDir::separator();
        AtomicFile::setWriteLayer([folder](const QString& path, const QByteArray& bytes) {
            if (!path.startsWith(folder) || bytes.isEmpty()) {
                return bytes;
            }
            QByteArray changed = bytes;
            changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x04);
            return changed;
        });
    }
    ~GarbledWrites() { AtomicFile::setWriteLayer({}); }
    GarbledWrites(const GarbledWrites&) = delete;
    GarbledWrites& operator=(const GarbledWrites&) = delete;
};

// Puts a packet file of packet into the packet folder of storageDir under name (default: its own file name).
inline void plantPacket(const QString& storageDir, const SeedPacket& p, const QString& name = QString())
{
    writeFile(QDir(packetFolder(storageDir)).filePath(name.isEmpty() ? SeedsStorage::filename(p) : name),
              p.toJsonString().toUtf8());
}

// A fresh start for each test: no preferences, no packets in Documents or Downloads, no override, no drives.
inline void resetStorage(const FakeDrives& drives)
{
    QFile::remove(Paths::preferencesFile());
    QDir(packetFolder(QDir::toNativeSeparators(Paths::documentsDir()))).removeRecursively();
    QDir(packetFolder(QDir::toNativeSeparators(Paths::downloadsDir()))).removeRecursively();
    SeedsStorage::clearDirsOverride();
    Drives::setProviderOverride(&drives);
    Drives::clearProbeOverride();
}

inline void selectDirs(const QStringList& dirs)
{
    Preferences().setStringList(QStringLiteral("storage_selected_paths"), dirs);
}

} // namespace StorageFixtures
