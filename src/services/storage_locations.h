#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <optional>

// The kind of a storage location, in display order of their icons: the Documents folder; the Downloads folder, a
// drive, a folder the user added; a drive holding an "Android" folder (a phone's memory card).
enum class MediaType { Internal, External, Removable };

// Where a location came from (the name is built from it in the current language).
enum class MediaKind { Documents, Downloads, Drive, SdCard, Custom };

// One storage location offered to the user.
struct StorageMedia
{
    QString name;
    QString path; // the storage folder; packets go to its packet folder
    MediaType type = MediaType::External;
    MediaKind kind = MediaKind::Custom;
    QString driveLabel; // "E:" on Windows, the volume label elsewhere; empty unless a drive

    bool operator==(const StorageMedia&) const = default;
};

// The storage locations offered by the storage screen and the rules that keep the ticked set in
// "storage_selected_paths". The folder picker and the redrawing stay with the screen.
class StorageLocations
{
public:
    // Documents, Downloads (when it differs), the drives that answer within the probe's limit and are not empty,
    // then the user's added folders ("storage_custom_paths") not already listed. Errors for one location leave it
    // out. May run on any thread; a drive that hangs costs at most the probe's limit.
    static QList<StorageMedia> detectMedia();
    // detectMedia() on a thread of its own, so a drive that hangs holds up nothing else.
    static QFuture<QList<StorageMedia>> detectMediaAsync();
    // SeedsStorage::countSeedsInDir() on a thread of its own.
    static QFuture<int> countSeedsInDirAsync(const QString& dir);

    // The same from given folders (tests, tools); drives come from Drives::provider().
    static QList<StorageMedia> detectMedia(const QString& documents, const QString& downloads,
                                           const QStringList& customPaths);

    // The positions to tick after a detection: every location whose path is exactly in stored, in list order;
    // when stored is empty, the first location (when there is one).
    static QList<int> initialSelection(const QList<StorageMedia>& media, const QStringList& stored);
    // The paths of the ticked positions in their order, ignoring positions outside media.
    static QStringList selectedPaths(const QList<StorageMedia>& media, const QList<int>& selected);
    // "storage_selected_paths" (missing = empty).
    static QStringList storedSelectedPaths();
    // Stores "storage_selected_paths" (an empty list when nothing is ticked). Throws PreferencesWriteError.
    static void saveSelectedPaths(const QStringList& paths);

    // Flips one position: removed when ticked, else appended last. ticked (when given) tells the new state.
    static QList<int> toggle(const QList<int>& selected, int position, bool* ticked = nullptr);

    // "storage_custom_paths" (missing = empty).
    static QStringList customPaths();
    // Adds a folder chosen by the user: none when a location with exactly that path is listed (or the path is
    // empty); otherwise remembers it in "storage_custom_paths" (once) and returns the location to append and tick.
    static std::optional<StorageMedia> addCustomFolder(const QList<StorageMedia>& media, const QString& path);

    // How many locations of media have a path that is not in previousPaths (the refresh message).
    static int countNewLocations(const QStringList& previousPaths, const QList<StorageMedia>& media);

    // The name of an added folder: its last part after the last separator, or the whole path when that is empty
    // (a drive root such as E:\). Pure.
    static QString customFolderName(const QString& path, QChar separator);
    static QString customFolderName(const QString& path);
    // The name shown for a location of that kind, in the current language.
    static QString mediaName(MediaKind kind, const QString& driveLabelOrPath);
};
