/*
 * Builds the list of places where packets can be kept and translates between that list and the
 * paths held in the preferences. Detection fills the list, initialSelection turns stored paths
 * into positions, toggle edits those positions, and selectedPaths turns them back into paths for
 * saveSelectedPaths. Positions are valid only for the list they were computed from, so the paths
 * are what is stored. Nothing is cached here: the two preference keys are read again on each call.
 */
#include "services/storage_locations.h"

#include "l10n/app_strings.h"
#include "platform/dedicated_thread.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "services/seeds_storage.h"

#include <QDir>

namespace {

const QString kSelectedKey = QStringLiteral("storage_selected_paths");
const QString kCustomKey = QStringLiteral("storage_custom_paths");

// Compares whole strings, case included, so two spellings of one folder count as two places. Paths
// should have native separators before they get here.
bool listed(const QList<StorageMedia>& media, const QString& path)
{
    for (const StorageMedia& m : media) {
        if (m.path == path) {
            return true;
        }
    }
    return false;
}

StorageMedia make(MediaKind kind, MediaType type, const QString& path, const QString& driveLabel = QString())
{
    StorageMedia m;
    m.kind = kind;
    m.type = type;
    m.path = path;
    m.driveLabel = driveLabel;
    // A custom folder is named from its path. Documents and Downloads pass an empty drive label,
    // which mediaName ignores for them.
    m.name = StorageLocations::mediaName(kind, kind == MediaKind::Custom ? path : driveLabel);
    return m;
}

} // namespace

QString StorageLocations::mediaName(MediaKind kind, const QString& driveLabelOrPath)
{
    switch (kind) {
    case MediaKind::Documents:
        return QStringLiteral("Documents");
    case MediaKind::Downloads:
        return AppStrings::t(QStringLiteral("storage_downloads"));
    case MediaKind::Drive:
        return AppStrings::t(QStringLiteral("storage_drive")) + QLatin1Char(' ') + driveLabelOrPath;
    case MediaKind::SdCard:
        return AppStrings::t(QStringLiteral("storage_sdcard")) + QStringLiteral(" (") + driveLabelOrPath +
               QLatin1Char(')');
    case MediaKind::Custom:
        return customFolderName(driveLabelOrPath);
    }
    return driveLabelOrPath;
}

QString StorageLocations::customFolderName(const QString& path, QChar separator)
{
    // With "/" as separator, "/home/backup" has its last one at index 5 and gives "backup".
    // Without a separator lastIndexOf returns -1, so mid(0) keeps the whole text. A path that ends
    // in the separator, such as "/", leaves nothing after it and is shown whole.
    const QString last = path.mid(path.lastIndexOf(separator) + 1);
    return last.isEmpty() ? path : last;
}

QString StorageLocations::customFolderName(const QString& path)
{
    return customFolderName(path, QDir::separator());
}

QList<StorageMedia> StorageLocations::detectMedia(const QString& documents, const QString& downloads,
                                                  const QStringList& customPaths)
{
    QList<StorageMedia> media;
    if (!documents.isEmpty()) {
        media << make(MediaKind::Documents, MediaType::Internal, documents);
    }
    if (!downloads.isEmpty() && !listed(media, downloads)) {
        media << make(MediaKind::Downloads, MediaType::External, downloads);
    }

    // The order of detection decides which kind a path gets: the first entry with a path wins and
    // later ones are dropped.
    QStringList listedPaths;
    for (const StorageMedia& m : media) {
        listedPaths << m.path;
    }
    const DriveProbeFn probe = Drives::currentProbe();
    const auto timeout = Drives::currentProbeTimeout();
    for (const DriveRoot& root : Drives::provider().roots(listedPaths)) {
        const std::optional<DriveProbe> found = Drives::probeWithTimeout(probe, root.path, timeout);
        // A root is left out when its probe gives no result, when it does not exist or has no
        // entry, or when its path is already in the list. The last test also catches a root that
        // the provider returns twice.
        if (!found || !found->exists || !found->hasEntry || listed(media, root.path)) {
            continue;
        }
        if (found->hasAndroid) {
            media << make(MediaKind::SdCard, MediaType::Removable, root.path, root.label);
        } else {
            media << make(MediaKind::Drive, MediaType::External, root.path, root.label);
        }
    }

    // Custom folders come last, so one that is also a detected drive keeps its drive entry and
    // name.
    for (const QString& path : customPaths) {
        if (!path.isEmpty() && !listed(media, path)) {
            media << make(MediaKind::Custom, MediaType::External, path);
        }
    }
    return media;
}

QList<StorageMedia> StorageLocations::detectMedia()
{
    return detectMedia(QDir::toNativeSeparators(Paths::documentsDir()), QDir::toNativeSeparators(Paths::downloadsDir()),
                       customPaths());
}

QFuture<QList<StorageMedia>> StorageLocations::detectMediaAsync()
{
    // A thread of its own: a drive that hangs must not hold up the PIN check or the listing on Qt's global pool.
    return DedicatedThread::run([] { return detectMedia(); }, {}, "quarvel-probe");
}

QFuture<int> StorageLocations::countSeedsInDirAsync(const QString& dir)
{
    // dir is captured by value because the work can still be running after this call has returned.
    return DedicatedThread::run([dir] { return SeedsStorage::countSeedsInDir(dir); }, {}, "quarvel-probe");
}

// The result follows the order of media, not of stored: with media A, B, C and stored C, X, A it
// is 0, 2. The first entry is preselected only when nothing is stored; stored paths that match no
// entry give an empty selection.
QList<int> StorageLocations::initialSelection(const QList<StorageMedia>& media, const QStringList& stored)
{
    QList<int> selected;
    if (!stored.isEmpty()) {
        for (int i = 0; i < media.size(); ++i) {
            if (stored.contains(media[i].path)) {
                selected << i;
            }
        }
    } else if (!media.isEmpty()) {
        selected << 0;
    }
    return selected;
}

QStringList StorageLocations::selectedPaths(const QList<StorageMedia>& media, const QList<int>& selected)
{
    QStringList paths;
    for (const int i : selected) {
        // A position left over from a longer list is skipped rather than read out of bounds.
        if (i >= 0 && i < media.size()) {
            paths << media[i].path;
        }
    }
    return paths;
}

QStringList StorageLocations::storedSelectedPaths()
{
    return Preferences().getStringList(kSelectedKey).value_or(QStringList());
}

void StorageLocations::saveSelectedPaths(const QStringList& paths)
{
    Preferences prefs;
    // Every detection saves the selection it arrives at, which is most often the one already stored. Each write
    // replaces the preferences file and syncs it, on the interface thread: it is done only when the list changes.
    if (prefs.getStringList(kSelectedKey) == std::optional<QStringList>(paths)) {
        // An absent value differs from an empty list, so saving an empty selection over an absent
        // one still writes.
        return;
    }
    prefs.setStringList(kSelectedKey, paths);
}

QList<int> StorageLocations::toggle(const QList<int>& selected, int position, bool* ticked)
{
    QList<int> out = selected;
    // removeAll both tests and unticks, and clears duplicates of the position too. A newly ticked
    // position goes to the end: toggling 1 in 0, 2 gives 0, 2, 1, while toggling 0 gives 2.
    // selectedPaths keeps that order.
    const bool wasTicked = out.removeAll(position) > 0;
    if (!wasTicked) {
        out << position;
    }
    if (ticked != nullptr) {
        *ticked = !wasTicked;
    }
    return out;
}

QStringList StorageLocations::customPaths()
{
    return Preferences().getStringList(kCustomKey).value_or(QStringList());
}

// Returns the new entry for the caller to append, as media itself is not changed. An empty path or
// one already listed gives nullopt and stores nothing.
std::optional<StorageMedia> StorageLocations::addCustomFolder(const QList<StorageMedia>& media, const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (native.isEmpty() || listed(media, native)) {
        return std::nullopt;
    }
    Preferences prefs;
    QStringList custom = prefs.getStringList(kCustomKey).value_or(QStringList());
    // The folder can be stored already yet missing from the caller's list; it is then not stored
    // twice, but its entry is still returned.
    if (!custom.contains(native)) {
        custom << native;
        prefs.setStringList(kCustomKey, custom);
    }
    return make(MediaKind::Custom, MediaType::External, native);
}

// Counts arrivals only: with previous paths A, B and media B, C, D the result is 2, and the
// vanished A does not lower it.
int StorageLocations::countNewLocations(const QStringList& previousPaths, const QList<StorageMedia>& media)
{
    int count = 0;
    for (const StorageMedia& m : media) {
        if (!previousPaths.contains(m.path)) {
            ++count;
        }
    }
    return count;
}
