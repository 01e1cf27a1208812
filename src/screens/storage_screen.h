#pragma once

#include "models/seed_packet.h"
#include "services/bulk_transfer.h"
#include "services/storage_locations.h"
#include "widgets/file_dialogs.h"
#include "widgets/floating_messages.h"

#include <QList>
#include <QWidget>

#include <functional>

#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

class KitSpinner;

namespace StorageParts {
class StatsBar;
class MediaCard;
class ActionCard;
class ImportCard;
class RefreshButton;
class Notice;
} // namespace StorageParts

// The storage page: how many seeds are stored, the storage locations with a tick box each (the folders new packets
// are written to), a button to add a folder, the two bulk exports and the import of a file (by its dialog or by a
// drop). Detection, listing, export and import run off the interface thread; each result is applied only while the
// page still exists.
class StorageScreen : public QWidget
{
    Q_OBJECT
public:
    // Finds the storage locations; it runs on a worker thread. Empty: StorageLocations::detectMedia.
    using MediaDetector = std::function<QList<StorageMedia>()>;

    explicit StorageScreen(FileDialogs dialogs = FileDialogs::native(), MediaDetector detector = {},
                           QWidget* parent = nullptr);
    ~StorageScreen() override;

    bool isLoading() const { return m_loading; }
    bool isDetecting() const { return m_detecting; }
    bool isExporting() const { return m_exporting; }
    bool isImporting() const { return m_importing; }
    const QList<StorageMedia>& media() const { return m_media; }
    // The ticked positions of media(), in the order they were ticked.
    const QList<int>& selected() const { return m_selected; }
    qsizetype seedCount() const { return m_seedCount; }

    // "..." while loading, else "3 seeds in memory" (the number, " seed", "s" from 2 on, the lower-cased
    // in-memory text).
    static QString statsLine(qsizetype count, bool loading);
    QString statsText() const;

    QAbstractButton* refreshButton() const;
    QAbstractButton* addFolderButton() const;
    // "Check copies": reads every copy in the ticked folders back (CopyCheckDialog).
    QAbstractButton* checkCopiesButton() const;
    QAbstractButton* exportJsonCard() const;
    QAbstractButton* exportCompactCard() const;
    QAbstractButton* importCard() const;
    // One card per location, in list order; empty while detecting.
    QList<QAbstractButton*> mediaCards() const;
    // The open-folder button of the card at position.
    QAbstractButton* openFolderButton(int position) const;
    // The "No storage detected" view, shown when detection found nothing.
    QWidget* emptyMediaView() const;

Q_SIGNALS:
    // Every floating message the page shows, as it shows it.
    void messageShown(const QString& text, FloatingMessageKind kind);

private:
    // What an import run gave: the import's result, or why the file could not be read.
    struct ImportOutcome
    {
        std::optional<BulkTransfer::ImportResult> result;
        QString readError;
    };
    static ImportOutcome readAndImport(const QString& path);

    void load();
    void detectMedia(std::function<void(const QStringList& previousPaths)> after, QStringList previousPaths);
    void saveSelectedPaths();
    void addCustomFolder();
    void checkCopies();
    void toggleMedia(int position);
    void refresh();
    void exportAll(BulkTransfer::Format format);
    void importFile();
    void importFromPath(const QString& path);
    void runImport(const QString& path, bool silentWhenUnreadable);
    void showSnack(const QString& text, FloatingMessageKind kind);

    void rebuildMediaCards();
    void syncMediaTicks();
    void syncBusy();
    void applyTexts();

    FileDialogs m_dialogs;
    MediaDetector m_detector;

    // Only the count: an export lists the packets afresh, so the page never holds a second copy of the vault beside
    // My Seeds.
    qsizetype m_seedCount = 0;
    bool m_loading = true;
    bool m_exporting = false;
    bool m_importing = false;
    QList<StorageMedia> m_media;
    QList<int> m_selected;
    bool m_detecting = true;
    // One listing at a time: a change while one runs asks for one more when it ends, so a burst of ticks never
    // queues a listing per tick behind a drive that is slow to answer.
    bool m_loadRunning = false;
    bool m_reloadPending = false;
    // The storage folders whose refused packet folder was already reported: once each while the page lives.
    QStringList m_refusedReported;

    QLabel* m_title = nullptr;
    StorageParts::RefreshButton* m_refresh = nullptr;
    StorageParts::StatsBar* m_stats = nullptr;
    QLabel* m_locationsTitle = nullptr;
    QLabel* m_locationsSub = nullptr;
    QWidget* m_mediaHost = nullptr;
    QVBoxLayout* m_mediaLayout = nullptr;
    KitSpinner* m_detectSpinner = nullptr;
    QWidget* m_emptyMedia = nullptr;
    QLabel* m_emptyText = nullptr;
    QList<StorageParts::MediaCard*> m_cards;
    QAbstractButton* m_addFolder = nullptr;
    QAbstractButton* m_checkCopies = nullptr;
    QLabel* m_exportTitle = nullptr;
    QLabel* m_exportSub = nullptr;
    QLabel* m_importTitle = nullptr;
    QLabel* m_importSub = nullptr;
    StorageParts::ActionCard* m_exportJson = nullptr;
    StorageParts::ActionCard* m_exportCompact = nullptr;
    StorageParts::ImportCard* m_import = nullptr;
    StorageParts::Notice* m_notice = nullptr;
};
