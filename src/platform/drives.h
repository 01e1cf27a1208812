#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Drives that may serve as storage folders: drive letters on Windows, mounted removable volumes elsewhere.

// One candidate drive root: its path (E:\ or /media/user/STICK) and the name it is shown by (E: or STICK).
struct DriveRoot
{
    QString path;
    QString label;

    bool operator==(const DriveRoot&) const = default;
};

// What a look at a drive root found.
struct DriveProbe
{
    bool exists = false;       // the root is a readable folder
    bool hasEntry = false;     // listing the root gave at least one entry
    bool hasAndroid = false;   // a folder named "Android" at the root (a phone's memory card)
    bool hasPacketDir = false; // a ".quarvel" folder at the root
};

using DriveProbeFn = std::function<DriveProbe(const QString& root)>;

// Lists the candidate drive roots. Implementations must be safe to call from any thread.
class DriveProvider
{
public:
    virtual ~DriveProvider() = default;
    // The candidate roots, skipping drives already taken by one of listedPaths (the folders already offered) and
    // the system drive. Existence is not checked here: a probe does that under a time limit.
    virtual QList<DriveRoot> roots(const QStringList& listedPaths) const = 0;
};

// Windows: the letters A, B, D to Z (C never), skipping the system drive and letters taken by a listed path.
class WindowsDriveProvider : public DriveProvider
{
public:
    // systemDrive as "D:" (upper case); empty means Paths::systemDrive().
    explicit WindowsDriveProvider(QString systemDrive = QString());
    QList<DriveRoot> roots(const QStringList& listedPaths) const override;

private:
    QString m_systemDrive;
};

// Linux and macOS: mounted volumes under /media/<user>, /run/media/<user>, /mnt and /Volumes, named after their
// label, skipping a volume that holds one of listedPaths.
class MountedVolumeProvider : public DriveProvider
{
public:
    QList<DriveRoot> roots(const QStringList& listedPaths) const override;
};

namespace Drives {

// The folder name of packet folders.
inline QString packetFolderName()
{
    return QStringLiteral(".quarvel");
}

// "ABDEFGHIJKLMNOPQRSTUVWXYZ": the letters the drive scans consider (C is never one).
QString windowsScanLetters();
// "E:\" for 'E'.
QString windowsDriveRoot(QChar letter);
// The first two characters of path, upper-cased ("e:\x" gives "E:").
QString windowsDrivePrefix(const QString& path);
// The candidate roots of the Windows rule, in letter order: not the system drive, not a drive taken by the first two
// characters (upper-cased) of a listed path. Pure: touches no file.
QList<DriveRoot> windowsCandidateRoots(const QString& systemDrive, const QStringList& listedPaths);

// True when mountPoint is a removable-volume mount point: directly under /media/<user>, /run/media/<user>, /mnt or
// /Volumes (one level below those folders, never the folders themselves). Pure.
bool isRemovableMountPoint(const QString& mountPoint, const QString& userName);
// True when path is root itself or lies inside it. Pure.
bool pathIsInside(const QString& path, const QString& root);

// The provider of this platform, unless a test has set another one.
const DriveProvider& provider();
// Replaces the provider (tests); null restores the platform's own. The caller keeps ownership.
void setProviderOverride(const DriveProvider* provider);

// Looks at a real root: exists, first entry, "Android" and ".quarvel" folders.
DriveProbe probeRoot(const QString& root);

// Runs probe(root) on a thread of its own and waits at most timeout; none when it did not answer in time (the
// thread is left to finish on its own, holding only its own copies).
std::optional<DriveProbe> probeWithTimeout(const DriveProbeFn& probe, const QString& root,
                                           std::chrono::milliseconds timeout);

// The 2-second limit for a drive to answer.
constexpr std::chrono::milliseconds kProbeTimeout{2000};

// The probe and time limit the scans use (tests replace them to simulate a drive that hangs).
DriveProbeFn currentProbe();
std::chrono::milliseconds currentProbeTimeout();
void setProbeOverride(DriveProbeFn probe, std::chrono::milliseconds timeout);
void clearProbeOverride();

} // namespace Drives
