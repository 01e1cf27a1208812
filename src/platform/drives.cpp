/*
 * Finds drives that could hold a storage folder and looks at one without letting a hung drive
 * block the caller. It works in two stages. A provider builds candidate roots from drive letters
 * or the mount table, dropping those that a listed path already occupies. A probe then touches the
 * drive itself on a detached thread, while the caller waits for a limited time. The provider, the
 * probe and its time limit are process-wide and replaceable: the provider through an atomic
 * pointer, the other two under one mutex.
 */
#include "platform/drives.h"

#include "platform/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStorageInfo>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// Asks the account database first, so a changed USER variable does not matter there; the
// environment is the fallback. An empty result leaves just the /mnt and /Volumes rules able to
// match.
QString currentUserName()
{
#ifndef Q_OS_WIN
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr) {
        return QString::fromLocal8Bit(entry->pw_name);
    }
#endif
    return qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
}

// Not owned: whoever sets it must keep the object alive while it can still be used. Null selects
// the platform's provider.
std::atomic<const DriveProvider*> g_providerOverride{nullptr};

// Guards the two variables below.
std::mutex g_probeMutex;
DriveProbeFn g_probeOverride;
std::chrono::milliseconds g_probeTimeout = Drives::kProbeTimeout;

} // namespace

WindowsDriveProvider::WindowsDriveProvider(QString systemDrive) : m_systemDrive(std::move(systemDrive)) {}

QList<DriveRoot> WindowsDriveProvider::roots(const QStringList& listedPaths) const
{
    return Drives::windowsCandidateRoots(m_systemDrive.isEmpty() ? Paths::systemDrive() : m_systemDrive, listedPaths);
}

QList<DriveRoot> MountedVolumeProvider::roots(const QStringList& listedPaths) const
{
    const QString user = currentUserName();
    QList<DriveRoot> out;
    // mountedVolumes() reads the mount table; the volumes themselves are looked at later, under the probe's limit.
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo& volume : volumes) {
        const QString root = volume.rootPath();
        if (!Drives::isRemovableMountPoint(root, user)) {
            continue;
        }
        bool taken = false;
        for (const QString& listed : listedPaths) {
            // The listed path is tested against the volume, not the reverse: /mnt/usb/.quarvel
            // takes /mnt/usb.
            if (Drives::pathIsInside(listed, root)) {
                taken = true;
                break;
            }
        }
        if (taken) {
            continue;
        }
        QString label = volume.name();
        // A volume without a name is shown by its mount folder, so /mnt/usb becomes "usb".
        if (label.isEmpty()) {
            label = QFileInfo(root).fileName();
        }
        out << DriveRoot{root, label};
    }
    return out;
}

namespace Drives {

QString windowsScanLetters()
{
    return QStringLiteral("ABDEFGHIJKLMNOPQRSTUVWXYZ");
}

QString windowsDriveRoot(QChar letter)
{
    return QString(letter) + QStringLiteral(":\\");
}

QString windowsDrivePrefix(const QString& path)
{
    // Purely textual: "/home" gives "/H", which equals no drive and so excludes none.
    return path.left(2).toUpper();
}

QList<DriveRoot> windowsCandidateRoots(const QString& systemDrive, const QStringList& listedPaths)
{
    QStringList taken;
    for (const QString& path : listedPaths) {
        taken << windowsDrivePrefix(path);
    }
    // The comparison below is case-sensitive, so "d:" must become "D:" to exclude that drive. An
    // empty string excludes nothing.
    const QString system = systemDrive.toUpper();
    QList<DriveRoot> out;
    for (const QChar letter : windowsScanLetters()) {
        const QString drive = QString(letter) + QLatin1Char(':');
        if (taken.contains(drive) || drive == system) {
            continue;
        }
        out << DriveRoot{windowsDriveRoot(letter), drive};
    }
    return out;
}

bool isRemovableMountPoint(const QString& mountPoint, const QString& userName)
{
    QString path = mountPoint;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The rules below count path parts without resolving them, so "/mnt/.." would otherwise pass
    // as a volume.
    if (!path.startsWith(QLatin1Char('/')) || parts.contains(QStringLiteral("..")) ||
        parts.contains(QStringLiteral("."))) {
        return false;
    }
    // The exact count keeps out both the parent and deeper folders: /mnt has one part, /mnt/usb
    // two, /mnt/usb/photos three.
    if (parts.size() == 2 && (parts[0] == QStringLiteral("mnt") || parts[0] == QStringLiteral("Volumes"))) {
        return true;
    }
    if (!userName.isEmpty() && parts.size() == 3 && parts[0] == QStringLiteral("media") && parts[1] == userName) {
        return true;
    }
    return !userName.isEmpty() && parts.size() == 4 && parts[0] == QStringLiteral("run") &&
           parts[1] == QStringLiteral("media") && parts[2] == userName;
}

bool pathIsInside(const QString& path, const QString& root)
{
    QString base = root;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (path == base || path == base + QLatin1Char('/')) {
        return true;
    }
    // The separator keeps /mnt/usb2 from counting as inside /mnt/usb. A base of "/" already ends
    // with it; a second one would match no ordinary path.
    return path.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/'));
}

const DriveProvider& provider()
{
    // Loaded once, so the pointer tested is the one dereferenced even if the override changes
    // meanwhile.
    if (const DriveProvider* p = g_providerOverride.load()) {
        return *p;
    }
#ifdef Q_OS_WIN
    static const WindowsDriveProvider platformProvider;
#else
    static const MountedVolumeProvider platformProvider;
#endif
    return platformProvider;
}

void setProviderOverride(const DriveProvider* p)
{
    g_providerOverride.store(p);
}

DriveProbe probeRoot(const QString& root)
{
    DriveProbe probe;
    const QFileInfo info(root);
    probe.exists = info.exists() && info.isDir();
    if (!probe.exists) {
        return probe;
    }
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Hidden and system entries count, so a drive holding just ".quarvel" is not taken for empty.
    // One entry is enough; the rest need not be listed.
    probe.hasEntry = it.hasNext();
    const QDir dir(root);
    probe.hasAndroid = QFileInfo(dir.filePath(QStringLiteral("Android"))).isDir();
    probe.hasPacketDir = QFileInfo(dir.filePath(packetFolderName())).isDir();
    return probe;
}

std::optional<DriveProbe> probeWithTimeout(const DriveProbeFn& probe, const QString& root,
                                           std::chrono::milliseconds timeout)
{
    // Shared by the waiting caller and the probing thread; whichever leaves last frees it. A probe that never
    // answers keeps its thread, not the caller.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<DriveProbe> result;
        // Kept apart from result, because a probe that threw finishes with an empty result.
        bool finished = false;
    };
    auto shared = std::make_shared<Shared>();
    try {
        // Everything is captured by value, since the caller may have returned before the probe
        // does.
        std::thread([shared, probe, root]() {
            std::optional<DriveProbe> value;
            try {
                // Runs without the mutex; holding it here would keep the caller from waking at its
                // time limit.
                value = probe(root);
            } catch (...) {
                // A drive that fails to answer is skipped like one that does not answer.
            }
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->result = value;
            shared->finished = true;
            shared->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::unique_lock<std::mutex> lock(shared->mutex);
    // The predicate covers a probe that finished before the wait began, as well as spurious
    // wake-ups. It is checked once more at the time limit, so a result that has just arrived still
    // counts.
    if (!shared->done.wait_for(lock, timeout, [&] { return shared->finished; })) {
        return std::nullopt;
    }
    return shared->result;
}

DriveProbeFn currentProbe()
{
    const std::lock_guard<std::mutex> lock(g_probeMutex);
    // Returns a copy, so the probe runs outside the lock and a later override does not affect it.
    return g_probeOverride ? g_probeOverride : DriveProbeFn(&probeRoot);
}

std::chrono::milliseconds currentProbeTimeout()
{
    const std::lock_guard<std::mutex> lock(g_probeMutex);
    return g_probeTimeout;
}

void setProbeOverride(DriveProbeFn probe, std::chrono::milliseconds timeout)
{
    // An empty probe keeps probeRoot in use but still applies the given timeout.
    const std::lock_guard<std::mutex> lock(g_probeMutex);
    g_probeOverride = std::move(probe);
    g_probeTimeout = timeout;
}

void clearProbeOverride()
{
    const std::lock_guard<std::mutex> lock(g_probeMutex);
    g_probeOverride = nullptr;
    g_probeTimeout = kProbeTimeout;
}

} // namespace Drives
