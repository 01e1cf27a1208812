#pragma once

#include "models/seed_packet.h"
#include "services/seeds_storage.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "widgets/confirm_dialog.h"
class LinkButton;
class QLabel;
class QLineEdit;
class QStackedWidget;
class SeedGridView;
class SeedListModel;

// The "My Seeds" page of the shell: every stored packet as a card in a two-column grid, a search by label, the count
// of the cards shown, and the way to a seed's detail page, to a new encryption and to deleting a seed.
//
// It reloads when it is made, whenever seedsRefreshNotifier changes and whenever the application becomes active again.
// Loads run on a worker thread; the previous list stays until a newer load replaces it, and a load that finishes after
// a later one is dropped.
class SeedsScreen : public QWidget
{
    Q_OBJECT
public:
    // Where the packets come from and go: SeedsStorage by default; tests hand in their own. Both run on a worker
    // thread.
    struct Storage
    {
        std::function<QList<SeedPacket>()> loadAll;
        std::function<bool(const QString& id)> deleteSeed;
        // The whole listing, with the packet files that hold no packet; when only loadAll is given, none is shown.
        std::function<SeedsStorage::Listing()> list;
    };

    explicit SeedsScreen(Storage storage = {}, QWidget* parent = nullptr);
    ~SeedsScreen() override;

    bool isLoading() const { return m_loading; }
    SeedListModel* model() const { return m_model; }
    SeedGridView* grid() const { return m_grid; }
    QLineEdit* searchField() const { return m_search; }
    LinkButton* newButton() const { return m_new; }
    QLabel* countLabel() const { return m_count; }
    // The line naming the packet files the last listing could not read; hidden when there were none.
    QLabel* unreadableLabel() const { return m_unreadable; }
    // The body shown now: the spinner, the empty state or the grid.
    QWidget* currentBody() const;
    QWidget* spinner() const { return m_spinner; }
    QWidget* emptyState() const { return m_empty; }
    // The delete dialog of a card while it is open.
    ConfirmDialog* deleteDialog() const { return m_dialog; }

    // "0 seed", "1 seed", "5 seeds": the same words in every language.
    static QString countText(int count);

public Q_SLOTS:
    void reload();

Q_SIGNALS:
    // "New" or the empty state's button: the shell opens the encrypt page.
    void encryptRequested();
    // A load has been applied (tests wait for it).
    void loaded();

private:
    void applyLoad(quint64 generation, QList<SeedPacket> packets, std::vector<QString> searchKeys,
                   QList<SeedsStorage::UnreadableFile> unreadable);
    void refresh();
    void openDetail(int row);
    void confirmDelete(int row);
    void deletePacket(const QString& id);

    Storage m_storage;
    bool m_loading = true;
    quint64 m_startedLoads = 0;
    quint64 m_appliedLoad = 0;

    SeedListModel* m_model = nullptr;
    SeedGridView* m_grid = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_unreadable = nullptr;
    QList<SeedsStorage::UnreadableFile> m_unreadableFiles;
    LinkButton* m_new = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_count = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptySub = nullptr;
    QWidget* m_emptyButton = nullptr;
    QPointer<ConfirmDialog> m_dialog;
};
