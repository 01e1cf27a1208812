/*
 * Shows the stored seeds as a searchable grid, with a spinner while loading and an empty page when
 * there is nothing to show. Data comes in one way: reload() runs the listing on a worker thread,
 * and applyLoad() takes the result on the interface thread, hands it to the model and calls
 * refresh(), which picks the visible page and sets the counts and notices. Searching filters the
 * model in place and goes through the same refresh(). Deleting does not edit the model:
 * deletePacket() works on a thread of its own and then raises the shared refresh, whose notifier
 * is connected to reload(). Load numbers shared by reload() and applyLoad() keep an older listing
 * from replacing a newer one.
 */
#include "screens/seeds_screen.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "models/label_display.h"
#include "platform/dedicated_thread.h"
#include "screens/seed_detail_screen.h"
#include "services/seeds_notifier.h"
#include "services/seeds_storage.h"
#include "widgets/app_button.h"
#include "widgets/appearance.h"
#include "widgets/confirm_dialog.h"
#include "widgets/flat_buttons.h"
#include "widgets/floating_messages.h"
#include "widgets/gradient_background.h"
#include "widgets/navigator.h"
#include "widgets/paint_helpers.h"
#include "widgets/seed_card_widget.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

using PaintHelpers::setLabelStyle;
using PaintHelpers::withOpacity;

namespace {

// The round badge of the empty state.
class EmptyBadge : public QWidget
{
public:
    // paintEvent places the icon in numbers meant for this size (22 + 36 + 22 = 80), so the two
    // must change together.
    explicit EmptyBadge(QWidget* parent) : QWidget(parent) { setFixedSize(80, 80); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(withOpacity(AppTheme::accent(), 0.3), 1));
        p.setBrush(AppTheme::accentSoft());
        // The one-pixel pen is centred on the outline, so the half-pixel inset puts the ellipse
        // between 0.5 and 79.5 and its stroke ends exactly at the widget's edge instead of being
        // cut off.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        Icons::paint(p, QRectF(22, 22, 36, 36), Icons::Icon::Folder, AppTheme::accent(), Icons::Style::Outlined);
    }
};

} // namespace

// The storage functions given by the caller win; the gaps are filled first, so that the rest of
// the class can call list and deleteSeed without checking them.
SeedsScreen::SeedsScreen(Storage storage, QWidget* parent) : QWidget(parent), m_storage(std::move(storage))
{
    setObjectName(QStringLiteral("seedsScreen"));
    if (!m_storage.list) {
        // A caller that gives just loadAll gets it wrapped as a listing with no unreadable files,
        // so the notice about them stays hidden. loadAll is captured by value, because the
        // function is later run on another thread.
        m_storage.list = m_storage.loadAll
                             ? std::function<SeedsStorage::Listing()>([loadAll = m_storage.loadAll] {
                                   SeedsStorage::Listing listing;
                                   listing.packets = loadAll();
                                   return listing;
                               })
                             : std::function<SeedsStorage::Listing()>([] { return SeedsStorage::list(); });
    }
    if (!m_storage.deleteSeed) {
        m_storage.deleteSeed = [](const QString& id) { return SeedsStorage::deleteSeed(id); };
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new GradientBackground(nullptr, true, 1.0, this);
    outer->addWidget(background);
    auto* content = new QWidget;
    background->setChild(content);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 24, 32, 0);
    column->setSpacing(14);

    auto* titleRow = new QHBoxLayout;
    m_title = new QLabel(content);
    m_title->setObjectName(QStringLiteral("seedsTitle"));
    titleRow->addWidget(m_title, 1);
    // The colour is passed as a function, not a value, so it is read from the theme whenever it is
    // asked for. The text is set in the appearance callback below.
    m_new = new LinkButton(
        Icons::Icon::Plus, [] { return AppTheme::accent(); }, false, content);
    m_new->setObjectName(QStringLiteral("seedsNew"));
    connect(m_new, &QAbstractButton::clicked, this, &SeedsScreen::encryptRequested);
    titleRow->addWidget(m_new);
    column->addLayout(titleRow);

    m_search = new QLineEdit(content);
    m_search->setObjectName(QStringLiteral("seedsSearch"));
    m_search->setClearButtonEnabled(true);
    // Created with an empty icon: the pixmap depends on the theme colour and the device pixel
    // ratio, so the appearance callback draws it.
    auto* magnifier = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    column->addWidget(m_search);

    m_count = new QLabel(content);
    m_count->setObjectName(QStringLiteral("seedsCount"));
    column->addWidget(m_count);

    // Packet files the listing found but could not read (damaged, or refused by every reader): named, so that a seed
    // never goes missing without a word.
    m_unreadable = new QLabel(content);
    m_unreadable->setObjectName(QStringLiteral("seedsUnreadable"));
    m_unreadable->setWordWrap(true);
    // The text contains file names. Left to detect the format by itself, a QLabel could take a
    // name with tags in it for rich text.
    m_unreadable->setTextFormat(Qt::PlainText);
    m_unreadable->hide();
    column->addWidget(m_unreadable);

    m_body = new QStackedWidget(content);
    m_spinner = new KitSpinner(32, 3, m_body);
    m_spinner->setObjectName(QStringLiteral("seedsSpinner"));
    m_spinner->setAccessibleName(QStringLiteral("…"));
    m_body->addWidget(m_spinner);

    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("seedsEmpty"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(12);
    // With the stretch of 3 at the end, the spare height is split 2 to 3, which puts the group a
    // little above the middle: of 500 spare pixels, 200 go above and 300 below.
    emptyColumn->addStretch(2);
    emptyColumn->addWidget(new EmptyBadge(m_empty), 0, Qt::AlignHCenter);
    m_emptyTitle = new QLabel(m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("seedsEmptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    emptyColumn->addWidget(m_emptyTitle);
    m_emptySub = new QLabel(m_empty);
    m_emptySub->setObjectName(QStringLiteral("seedsEmptySub"));
    m_emptySub->setAlignment(Qt::AlignCenter);
    m_emptySub->setWordWrap(true);
    emptyColumn->addWidget(m_emptySub);
    auto* encryptButton = new AppButton(
        QString(), [this] { Q_EMIT encryptRequested(); }, m_empty);
    encryptButton->setObjectName(QStringLiteral("seedsEncrypt"));
    encryptButton->setLeadingIcon(Icons::Icon::Lock);
    // Kept as a member so that refresh() can hide the button when the page is empty because of a
    // search.
    m_emptyButton = encryptButton;
    emptyColumn->addSpacing(8);
    emptyColumn->addWidget(encryptButton, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(3);
    m_body->addWidget(m_empty);

    m_model = new SeedListModel(this);
    m_grid = new SeedGridView(m_body);
    m_grid->setModel(m_model);
    m_body->addWidget(m_grid);
    column->addWidget(m_body, 1);

    // Storage is not read again here. refresh() has to follow setQuery(), since the row count
    // decides both the count text and the page shown.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->setQuery(text);
        refresh();
    });
    connect(m_grid, &SeedGridView::openRequested, this, &SeedsScreen::openDetail);
    connect(m_grid, &SeedGridView::deleteRequested, this, &SeedsScreen::confirmDelete);

    connect(&seedsRefreshNotifier(), &NotifierBase::changed, this, &SeedsScreen::reload);
    // Files may have changed while another application was in front, so coming back lists them
    // again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            reload();
        }
    });

    // Texts, fonts and colours are set together in this callback, so one more run brings the whole
    // page up to date after a change of appearance.
    bindAppearance(this, [this, magnifier, encryptButton] {
        setLabelStyle(m_title, AppTheme::font(22, QFont::Bold), AppTheme::textPrimary());
        m_new->setText(AppStrings::t(QStringLiteral("seeds_new")));
        m_new->setTextFont(AppTheme::font(14, QFont::DemiBold));
        m_title->setText(AppStrings::t(QStringLiteral("seeds_title")));
        m_search->setPlaceholderText(AppStrings::t(QStringLiteral("seeds_search")));
        // Reads the placeholder back, so it must come after the line that sets it.
        m_search->setAccessibleName(m_search->placeholderText());
        m_search->setFont(AppTheme::font(14));
        magnifier->setIcon(QIcon(
            Icons::pixmap(Icons::Icon::Search, 18, AppTheme::textMuted(), Icons::Style::Filled, devicePixelRatioF())));
        // The field's icon is a button to assistive technology: it is named, not left blank.
        magnifier->setText(AppStrings::t(QStringLiteral("seeds_search_icon")));
        setLabelStyle(m_count, AppTheme::font(12), AppTheme::textMuted());
        setLabelStyle(m_unreadable, AppTheme::font(12), AppTheme::warning());
        setLabelStyle(m_emptyTitle, AppTheme::font(18, QFont::Bold), AppTheme::textPrimary());
        setLabelStyle(m_emptySub, AppTheme::font(13), AppTheme::textSecondary());
        encryptButton->setLabel(AppStrings::t(QStringLiteral("seeds_encrypt_btn")));
        m_grid->relabel();
        // The count, the unreadable notice and the empty page get their words in refresh(), so new
        // texts need it too.
        refresh();
    });
    refresh();
    reload();
}

SeedsScreen::~SeedsScreen() = default;

// The plural begins at 2: 0 gives "0 seed", 1 gives "1 seed" and 2 gives "2 seeds".
QString SeedsScreen::countText(int count)
{
    return QString::number(count) + QStringLiteral(" seed") + (count >= 2 ? QStringLiteral("s") : QString());
}

QWidget* SeedsScreen::currentBody() const
{
    return m_body->currentWidget();
}

void SeedsScreen::reload()
{
    // Numbers the loads in the order they start; applyLoad() compares this number with the last
    // one applied.
    const quint64 generation = ++m_startedLoads;
    const QPointer<SeedsScreen> self(this);
    // A thread of its own, not Qt's global pool: the raster painter splits large fills across that pool and waits
    // for them, so a listing of thousands of packets queued there would freeze every repaint until it ends.
    struct Listing
    {
        SeedsStorage::Listing found;
        std::vector<QString> searchKeys;
    };
    // The worker gets a copy of the list function and does not touch the widget. The search keys
    // are built there as well, to keep that work off the interface thread. The continuation has
    // this page as its context, so it runs on the page's thread and is not called once the page is
    // destroyed.
    DedicatedThread::run(
        [list = m_storage.list] {
            Listing listing;
            listing.found = list();
            listing.searchKeys = SeedListModel::searchKeys(listing.found.packets);
            return listing;
        },
        {}, "quarvel-list", DedicatedThread::Priority::Background)
        .then(this, [this, generation](QFuture<Listing> future) {
            Listing listing;
            try {
                // A copy, not takeResult(): taking it resets the future's state, and a promise that has not yet
                // let go of it would then report it finished a second time.
                listing = future.result();
            } catch (...) {
                // The listing skips what it cannot read and never fails; should it all the same, the list stays as it
                // was.
                return;
            }
            applyLoad(generation, std::move(listing.found.packets), std::move(listing.searchKeys),
                      std::move(listing.found.unreadable));
        });
}

void SeedsScreen::applyLoad(quint64 generation, QList<SeedPacket> packets, std::vector<QString> searchKeys,
                            QList<SeedsStorage::UnreadableFile> unreadable)
{
    // Loads may overlap (a save and an activation close together): the one started last decides.
    if (generation <= m_appliedLoad) {
        return;
    }
    m_appliedLoad = generation;
    m_loading = false;
    m_unreadableFiles = std::move(unreadable);
    // A reload (after a save elsewhere, or when the application becomes active again) keeps the reader's place: the
    // same card stays current and the list does not jump back to the top.
    const QModelIndex current = m_grid->currentIndex();
    // The id is taken before setPackets(), because the same packet may have another row in the new
    // list. If it is no longer there, the loop below selects nothing.
    const QString currentId = current.isValid() ? m_model->packetAt(current.row()).id() : QString();
    const int scroll = m_grid->verticalScrollBar()->value();
    m_model->setPackets(std::move(packets), std::move(searchKeys));
    if (!currentId.isEmpty()) {
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (m_model->packetAt(row).id() == currentId) {
                m_grid->setCurrentIndex(m_model->index(row, 0));
                break;
            }
        }
    }
    // Restored after the current card, since setting the current index can itself scroll the view.
    // The scroll bar limits the value to its range when the new list is shorter.
    m_grid->verticalScrollBar()->setValue(scroll);
    refresh();
    Q_EMIT loaded();
}

// Derives what is visible from m_loading, the model and m_unreadableFiles without changing them,
// so it can be called at any time and any number of times.
void SeedsScreen::refresh()
{
    m_unreadable->setVisible(!m_loading && !m_unreadableFiles.isEmpty());
    if (!m_unreadableFiles.isEmpty()) {
        // The names, a few at most: the folder holds the rest, and the reasons are in the tool tip.
        constexpr qsizetype kNamed = 3;
        QStringList names;
        QStringList reasons;
        for (const SeedsStorage::UnreadableFile& file : m_unreadableFiles) {
            // With 5 files the label names the first 3 followed by "…", the number given is still
            // 5, and the tool tip has 5 lines. With exactly 3 files there is no "…".
            if (names.size() < kNamed) {
                names << LabelDisplay::shown(QFileInfo(file.path).fileName());
            }
            reasons << LabelDisplay::shown(file.path) + QStringLiteral(": ") + file.reason;
        }
        if (m_unreadableFiles.size() > kNamed) {
            names << QStringLiteral("…");
        }
        m_unreadable->setText(
            AppStrings::t("seeds_unreadable", {{QStringLiteral("n"), QString::number(m_unreadableFiles.size())},
                                               {QStringLiteral("files"), names.join(QStringLiteral(", "))}}));
        m_unreadable->setToolTip(reasons.join(QLatin1Char('\n')));
    }
    const bool haveSeeds = !m_model->packets().isEmpty();
    // Visibility goes by packets() but the number by rowCount(), the rows the grid shows.
    m_count->setVisible(!m_loading && haveSeeds);
    m_count->setText(countText(m_model->rowCount()));
    if (m_loading) {
        m_body->setCurrentWidget(m_spinner);
        return;
    }
    if (m_model->rowCount() > 0) {
        m_body->setCurrentWidget(m_grid);
        return;
    }
    // One page serves two cases, told apart by the query alone: with a query it says that nothing
    // was found and offers no encrypt button; without one it invites the user to encrypt a first
    // seed.
    const bool isSearch = !m_model->query().isEmpty();
    m_emptyTitle->setText(
        AppStrings::t(isSearch ? QStringLiteral("seeds_noresult") : QStringLiteral("seeds_empty_title")));
    m_emptySub->setText(
        AppStrings::t(isSearch ? QStringLiteral("seeds_noresult_sub") : QStringLiteral("seeds_empty_sub")));
    m_emptyButton->setVisible(!isSearch);
    m_body->setCurrentWidget(m_empty);
}

void SeedsScreen::openDetail(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    if (Navigator* navigator = Navigator::of(this)) {
        auto* detail = new SeedDetailScreen(m_model->packetAt(row));
        // Gives the detail page the same delete function as this list, so both remove from the
        // same storage; set before the page is shown.
        detail->setDeleteFunction(m_storage.deleteSeed);
        navigator->push(detail);
    }
}

void SeedsScreen::confirmDelete(int row)
{
    // The row must still exist, and a request made while a dialog is already there is ignored.
    if (row < 0 || row >= m_model->rowCount() || m_dialog != nullptr) {
        return;
    }
    const SeedPacket packet = m_model->packetAt(row);
    ConfirmDialog::Content content;
    content.icon = Icons::Icon::Delete;
    content.accent = [] { return AppTheme::error(); };
    content.soft = [] { return AppTheme::errorSoft(); };
    content.title = AppStrings::t(QStringLiteral("detail_delete_title"));
    content.message = AppStrings::t(QStringLiteral("detail_delete_msg"),
                                    {{QStringLiteral("label"), LabelDisplay::shown(packet.label())}});
    content.cancelText = AppStrings::t(QStringLiteral("detail_cancel"));
    content.confirmText = AppStrings::t(QStringLiteral("detail_delete_btn"));
    m_dialog = new ConfirmDialog(std::move(content), this);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    // The id is kept, not the row: open() does not block, so a reload may reorder the list while
    // the dialog waits for an answer.
    const QString id = packet.id();
    // Closing the dialog in any way other than accepting it deletes nothing.
    connect(m_dialog, &QDialog::finished, this, [this, id](int result) {
        if (result == QDialog::Accepted) {
            deletePacket(id);
        }
    });
    m_dialog->open();
}

void SeedsScreen::deletePacket(const QString& id)
{
    // The continuation below has the application as its context, so it runs even after this page
    // is destroyed; this pointer then reads as null.
    const QPointer<SeedsScreen> self(this);
    // The refresh is raised even when this page has gone meanwhile: other lists must still learn of the change.
    DedicatedThread::run([deleteSeed = m_storage.deleteSeed, id] { return deleteSeed(id); }, {}, "quarvel-delete")
        .then(qApp, [self](QFuture<bool> future) {
            bool removed = false;
            try {
                // result() rethrows what the worker threw, so an exception is treated like a
                // deletion that returned false.
                removed = future.result();
            } catch (...) {
                removed = false;
            }
            // Raised after a failure too, so that the lists show what storage really holds; the
            // error message needs a page that still exists.
            raiseSeedsRefresh();
            if (!removed && self != nullptr) {
                showFloatingMessage(self, AppStrings::t(QStringLiteral("seeds_delete_error")),
                                    FloatingMessageKind::Partial);
            }
        });
}
