/*
 * Shows seed packets as cards in a scrolling two-column grid, from which mouse, keyboard or a
 * screen reader can open or delete one. The model keeps three lists in step by position (packets,
 * lower-case labels, formatted dates) and a filtered list of positions; a row in the view is an
 * index into that filtered list. The view works out the card size from its viewport and gives it,
 * with the hover progress, to the delegate, which paints from the model's roles. The view changes
 * no data itself: it emits a signal with the row. Accessible objects for cards are cached by row
 * number, so every insertion, removal or reset has to drop them.
 */
#include "widgets/seed_card_widget.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "models/label_display.h"
#include "platform/dedicated_thread.h"
#include "platform/heap_trim.h"
#include "widgets/flat_buttons.h"
#include "widgets/icons.h"
#include "widgets/paint_helpers.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVariantAnimation>

#include <utility>

using PaintHelpers::withOpacity;

// ---- SeedCard
// --------------------------------------------------------------------------------------------------------

QString SeedCard::dirLabel(const QString& path)
{
    // An empty path gives an empty label, and the delegate then leaves out the folder line.
    if (path.isEmpty()) {
        return QString();
    }
    // A bare drive has no last folder to name, so it becomes its letter and a colon: "c:\" gives
    // "C:".
    static const QRegularExpression driveRoot(QStringLiteral("^[A-Za-z]:\\\\?$"));
    if (driveRoot.match(path.trimmed()).hasMatch()) {
        return path.left(1).toUpper() + QLatin1Char(':');
    }
    // One backslash anywhere makes the backslash the separator; otherwise it is the slash. Empty
    // pieces are skipped, so a trailing separator does no harm: "/data/seeds/" gives "seeds". A
    // path made only of separators, such as "/", has no pieces and is returned whole.
    const QChar separator = path.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    const QStringList pieces = path.split(separator, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? path : pieces.last();
}

// Text that can't be parsed is shown as it came, so a card never loses its date line to an odd
// value. The shift to local time relies on the text carrying its own "Z" or offset: Qt reads an
// ISO text without one as local time already.
QString SeedCard::formatDate(const QString& createdUtc, const QString& locale)
{
    const QDateTime parsed = QDateTime::fromString(createdUtc, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return createdUtc;
    }
    const QString text = QLocale(locale).toString(parsed.toLocalTime(), QStringLiteral("dd MMM yyyy · HH:mm"));
    return text.isEmpty() ? createdUtc : text;
}

QString SeedCard::title(const SeedPacket& packet)
{
    return packet.label().isEmpty() ? AppStrings::t(QStringLiteral("seeds_untitled"))
                                    : LabelDisplay::shown(packet.label());
}

// Swaps characters one for one, so the length stays the same and "a\r\nb" ends up with two spaces.
// U+2028 and U+2029 are the Unicode line and paragraph separators, which text layout also breaks
// on.
QString SeedCard::oneLine(const QString& text)
{
    QString line = text;
    for (QChar& c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar(0x2028) ||
            c == QChar(0x2029)) {
            c = QLatin1Char(' ');
        }
    }
    return line;
}

// Takes the list by value so that the caller can move its own reference in. If another copy of the
// list is still held elsewhere, the job only drops a reference and the packets stay alive.
void SeedCard::releaseInBackground(QList<SeedPacket> packets)
{
    // Below 512 packets no thread is started: the parameter is simply released when the function
    // returns, on the calling thread.
    constexpr qsizetype kWorthAThread = 512;
    if (packets.size() < kWorthAThread) {
        return;
    }
    // The job's copy is the last one: it is freed on that thread, and the pages it held go back to the system.
    DedicatedThread::run(
        [held = std::move(packets)]() mutable {
            // Assigning an empty list frees the packets here, before the trim; left to the
            // lambda's destructor they would be freed after it, and the trim would find nothing to
            // give back.
            held = QList<SeedPacket>();
            HeapTrim::releaseFreePages();
        },
        {}, "quarvel-free", DedicatedThread::Priority::Background);
}

// ---- SeedListModel
// ---------------------------------------------------------------------------------------------------

std::vector<QString> SeedListModel::searchKeys(const QList<SeedPacket>& packets)
{
    // Key i belongs to packet i. Lowering the labels once here spares refilter() from doing it for
    // every packet on each change of the query.
    std::vector<QString> keys;
    keys.reserve(static_cast<std::size_t>(packets.size()));
    for (const SeedPacket& packet : packets) {
        keys.push_back(packet.label().toLower());
    }
    return keys;
}

// Keys may be prepared beforehand with searchKeys(). Only their number is compared with the
// packets, so the caller must pass them in the same order as the packets.
void SeedListModel::setPackets(QList<SeedPacket> packets, std::vector<QString> keys)
{
    if (keys.size() != static_cast<std::size_t>(packets.size())) {
        keys = searchKeys(packets);
    }
    beginResetModel();
    // The exchange puts the new list in place first and hands the old one on for release. The
    // lines after it must read m_packets, since the parameter has been moved from.
    SeedCard::releaseInBackground(std::exchange(m_packets, std::move(packets)));
    // A null string marks a date not formatted yet; dateText() fills it in when a card first needs
    // it.
    m_dates.assign(static_cast<std::size_t>(m_packets.size()), QString());
    m_lowerLabels = std::move(keys);
    refilter();
    endResetModel();
}

void SeedListModel::setQuery(const QString& query)
{
    // A reset makes the views drop their current card, hover and accessible objects, so an
    // unchanged query must not cause one.
    if (query == m_query) {
        return;
    }
    beginResetModel();
    m_query = query;
    refilter();
    endResetModel();
}

// Keeps the positions in ascending order, so a search never reorders the cards. Both sides are
// lower case, which makes the match ignore case, and it may fall anywhere in the label. Callers
// run this between beginResetModel() and endResetModel(), because it changes the row count.
void SeedListModel::refilter()
{
    m_filtered.clear();
    const QString needle = m_query.toLower();
    for (int i = 0; i < static_cast<int>(m_lowerLabels.size()); ++i) {
        // An empty label matches only the empty query ("Untitled" is what the card shows, not what is stored).
        if (needle.isEmpty() || m_lowerLabels[static_cast<std::size_t>(i)].contains(needle)) {
            m_filtered.push_back(i);
        }
    }
}

// Takes a position in m_packets, not a row, so cached dates outlive a change of the query. A new
// locale empties the whole cache, as month names may differ.
QString SeedListModel::dateText(int position) const
{
    const QString locale = AppStrings::currentLocale();
    if (locale != m_datesLocale) {
        m_dates.assign(static_cast<std::size_t>(m_packets.size()), QString());
        m_datesLocale = locale;
    }
    QString& cached = m_dates[static_cast<std::size_t>(position)];
    if (cached.isNull()) {
        cached = SeedCard::formatDate(m_packets.at(position).createdUtc(), locale);
    }
    return cached;
}

// Translates a row to a packet: with positions 1 and 4 left by the filter, row 1 is packet 4. The
// row must be below rowCount(); data() checks that first.
const SeedPacket& SeedListModel::packetAt(int row) const
{
    return m_packets.at(m_filtered.at(static_cast<std::size_t>(row)));
}

int SeedListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows exist only under the invalid root index, and a card has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_filtered.size());
}

QVariant SeedListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const SeedPacket& packet = packetAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Flattened to one line because the card has a single line for its title; a screen reader
        // gets the same text as the eye.
        return SeedCard::oneLine(SeedCard::title(packet));
    case DateRole:
    case Qt::AccessibleDescriptionRole:
        return dateText(m_filtered.at(static_cast<std::size_t>(index.row())));
    case FolderRole:
        return packet.sourceDir().has_value() ? SeedCard::dirLabel(*packet.sourceDir()) : QString();
    default:
        return {};
    }
}

// ---- SeedCardDelegate
// ------------------------------------------------------------------------------------------------

QSize SeedCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The same size for every index, which the view's uniform item sizes depend on. The view sets
    // it in updateCardSize().
    return m_cardSize;
}

// Splits the card from left to right into tile, text, chip and room for the delete button. The
// date decides whether the chip is shown, since title and folder can be shortened without losing
// as much. paint() must draw the date and chip in the fonts measured here.
SeedCardDelegate::Layout SeedCardDelegate::layoutFor(const QRectF& card, const QString& date)
{
    const int pad = 16;
    const QRectF inner = card.adjusted(pad, 0, -pad, 0);
    // Leaves at least 12 pixels above and below the tile: a card 100 high gets the full 44, one 60
    // high gets 36. With the card's left edge at 0, a 44-pixel tile spans 16 to 60 and the text
    // starts at 74.
    const qreal tileSide = qMin<qreal>(44, card.height() - 24);
    Layout parts;
    parts.tile = QRectF(inner.left(), card.center().y() - tileSide / 2, tileSide, tileSide);
    parts.textLeft = parts.tile.right() + 14;
    // The chip, then the room of the delete button, at the right end.
    const QFontMetricsF chipMetrics(AppTheme::font(10, QFont::Bold));
    const qreal chipWidth = chipMetrics.horizontalAdvance(QStringLiteral("AES-256")) + 16;
    // Adding pad back cancels the inner margin, so the chip ends kDeleteArea + 4 pixels before the
    // card's right edge.
    const QRectF chip(inner.right() - kDeleteArea + pad - chipWidth - 4, card.center().y() - 11, chipWidth, 22);
    const qreal besideChip = chip.left() - 12 - parts.textLeft;
    if (QFontMetricsF(AppTheme::font(12)).horizontalAdvance(date) <= besideChip) {
        parts.chip = chip;
        parts.textWidth = qMax<qreal>(0, besideChip);
    } else {
        // Without the chip the text may run on into its place, but still stops short of the delete
        // button's room.
        parts.textWidth = qMax<qreal>(0, chip.right() - 12 - parts.textLeft);
    }
    return parts;
}

void SeedCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const qreal hover = m_hover ? m_hover(index.row()) : 0.0;
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    // The half-pixel inset puts the one-pixel border on pixel centres, so its straight edges come
    // out sharp.
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);

    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);

    // The soft shadow of a hovered card, a few widening rings of the accent fading out.
    if (hover > 0.0) {
        p->setPen(Qt::NoPen);
        // Painted from the outermost ring inwards, each shifted 2 pixels down: ring 4 reaches 2
        // pixels above the card and 6 below. The overlaps add up, so the shadow is densest next to
        // the card, which is painted over the middle.
        for (int i = 4; i >= 1; --i) {
            p->setBrush(withOpacity(AppTheme::accent(), 0.025 * hover));
            p->drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 16 + i, 16 + i);
        }
    }
    const QColor border = PaintHelpers::mix(AppTheme::border(), withOpacity(AppTheme::accent(), 0.4), hover);
    // Keyboard focus wins over hover: the current card has the full accent border whatever the
    // hover progress is.
    p->setPen(QPen(focused ? AppTheme::accent() : border, focused ? 1.5 : 1.0));
    p->setBrush(AppTheme::surface());
    p->drawRoundedRect(card, 16, 16);

    const Layout parts = layoutFor(card, index.data(SeedListModel::DateRole).toString());
    const QRectF& tile = parts.tile;
    const qreal tileSide = tile.width();
    p->setPen(Qt::NoPen);
    p->setBrush(AppTheme::accentSoft());
    p->drawRoundedRect(tile, 12, 12);
    Icons::paint(*p, tile.adjusted(tileSide * 0.27, tileSide * 0.27, -tileSide * 0.27, -tileSide * 0.27),
                 Icons::Icon::Lock, AppTheme::accent());

    if (parts.chip) {
        p->setPen(QPen(withOpacity(AppTheme::accent(), 0.3), 1));
        p->setBrush(AppTheme::accentSoft());
        p->drawRoundedRect(*parts.chip, 11, 11);
        p->setFont(AppTheme::font(10, QFont::Bold));
        p->setPen(AppTheme::accent());
        p->drawText(*parts.chip, Qt::AlignCenter, QStringLiteral("AES-256"));
    }

    const qreal textLeft = parts.textLeft;
    const qreal textWidth = parts.textWidth;
    const QString folder = index.data(SeedListModel::FolderRole).toString();
    const QFont titleFont = AppTheme::font(15, QFont::Bold);
    const QFont dateFont = AppTheme::font(12);
    const QFont folderFont = AppTheme::font(11);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF dateMetrics(dateFont);
    const QFontMetricsF folderMetrics(folderFont);
    const qreal lineGap = 4;
    // The two or three text lines are centred as one block. With line heights of 20, 16 and 14 the
    // block is 20 + 4 + 16 = 40 high, or 58 with a folder; around a centre at 50 the latter starts
    // at 21.
    qreal blockHeight = titleMetrics.height() + lineGap + dateMetrics.height();
    if (!folder.isEmpty()) {
        blockHeight += lineGap + folderMetrics.height();
    }
    qreal y = card.center().y() - blockHeight / 2;

    const QString titleText =
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth);
    p->setFont(titleFont);
    p->setPen(AppTheme::textPrimary());
    // Left-aligned whatever the text's own direction, so right-to-left labels line up with the others.
    QTextOption lineOption(Qt::AlignLeft | Qt::AlignVCenter);
    lineOption.setWrapMode(QTextOption::NoWrap);
    lineOption.setTextDirection(Qt::LeftToRight);
    p->drawText(QRectF(textLeft, y, textWidth, titleMetrics.height()), titleText, lineOption);
    y += titleMetrics.height() + lineGap;

    p->setFont(dateFont);
    p->setPen(AppTheme::textSecondary());
    p->drawText(QRectF(textLeft, y, textWidth, dateMetrics.height()),
                dateMetrics.elidedText(index.data(SeedListModel::DateRole).toString(), Qt::ElideRight, textWidth),
                lineOption);
    y += dateMetrics.height() + lineGap;

    if (!folder.isEmpty()) {
        const qreal iconSide = 13;
        Icons::paint(*p, QRectF(textLeft, y + (folderMetrics.height() - iconSide) / 2, iconSide, iconSide),
                     Icons::Icon::Folder, AppTheme::textMuted(), Icons::Style::Outlined);
        p->setFont(folderFont);
        p->setPen(AppTheme::textMuted());
        // Icon and space take 19 pixels, which are also taken off the width, so the folder line
        // ends at the same right edge as the lines above.
        const qreal folderLeft = textLeft + iconSide + 6;
        const qreal folderWidth = qMax<qreal>(0, textWidth - iconSide - 6);
        p->drawText(QRectF(folderLeft, y, folderWidth, folderMetrics.height()),
                    folderMetrics.elidedText(SeedCard::oneLine(folder), Qt::ElideRight, folderWidth), lineOption);
    }
    p->restore();
}

// ---- Accessibility of the grid
// ------------------------------------------------------------------------------------------------------

namespace {

// An internal identifier, compared in doAction() and never translated; localizedActionName()
// supplies the text for people.
const QString kDeleteAction = QStringLiteral("Delete");

// One card, as a list item. It stands for a row, not for a widget: it answers only while its grid and row exist.
class SeedCardAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    SeedCardAccessible(SeedGridView* view, int row) : m_view(view), m_row(row) {}

    // The row is checked against the filtered count, so a search that shortens the list makes the
    // later rows invalid. m_view turns null by itself when the grid is destroyed.
    bool isValid() const override { return m_view && m_view->model() && m_row < m_view->model()->rowCount(); }
    // There is no QObject behind a card. QAccessible therefore can't find or clean up this object
    // through one, and the grid keeps its id instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid()) {
            return {};
        }
        const QModelIndex index = m_view->model()->index(m_row, 0);
        if (t == QAccessible::Name) {
            return index.data(Qt::AccessibleTextRole).toString();
        }
        if (t == QAccessible::Description) {
            return index.data(Qt::AccessibleDescriptionRole).toString();
        }
        return {};
    }

    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        const QRect card = m_view->visualRect(m_view->model()->index(m_row, 0));
        // visualRect() answers in viewport coordinates, so the mapping to the screen must go
        // through the viewport and not the view.
        return QRect(m_view->viewport()->mapToGlobal(card.topLeft()), card.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        const QRect card = m_view->visualRect(m_view->model()->index(m_row, 0));
        const bool shown = m_view->isVisible() && m_view->viewport()->rect().intersects(card);
        s.invisible = !shown;
        s.offscreen = !shown;
        // The current card stays active when the grid loses the focus, but counts as focused only
        // while the grid has it.
        const bool current = m_view->currentIndex().row() == m_row;
        s.active = current;
        s.focused = current && m_view->hasFocus();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed, not a plain this: the action interface is a second base class with
        // an address of its own.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!isValid() || !m_view->isEnabled()) {
            return {};
        }
        return {pressAction(), kDeleteAction};
    }

    QString localizedActionName(const QString& name) const override
    {
        if (name == kDeleteAction) {
            return AppStrings::t(QStringLiteral("delete"));
        }
        if (name == pressAction()) {
            return AppStrings::t(QStringLiteral("seeds_card_open"));
        }
        return QAccessibleActionInterface::localizedActionName(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == kDeleteAction) {
            return {QStringLiteral("Delete")};
        }
        if (name == pressAction()) {
            return {QStringLiteral("Return")};
        }
        return {};
    }

    void doAction(const QString& name) override
    {
        // Checked again although actionNames() already offers nothing in these cases, as a client
        // may act on a list of names it fetched earlier.
        if (!isValid() || !m_view->isEnabled()) {
            return;
        }
        if (name == pressAction()) {
            m_view->requestOpen(m_row);
        } else if (name == kDeleteAction) {
            m_view->requestDelete(m_row);
        }
    }

private:
    QPointer<SeedGridView> m_view;
    int m_row;
};

// The grid as a list of its cards (its scroll bars and the pointer's delete button are left out).
class SeedGridAccessible : public QAccessibleWidget
{
public:
    explicit SeedGridAccessible(SeedGridView* view) : QAccessibleWidget(view, QAccessible::List) {}

    // The cast holds because the constructor accepts only a SeedGridView.
    SeedGridView* view() const { return static_cast<SeedGridView*>(widget()); }

    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override { return view()->cardInterface(index); }
    // Comparing pointers works because cardInterface() returns the same object for a row until the
    // cache is dropped. The search creates the objects it has not met yet, up to the matching row.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int row = 0; row < childCount(); ++row) {
            if (view()->cardInterface(row) == child) {
                return row;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? view()->cardInterface(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? view()->cardInterface(current.row()) : nullptr;
    }
};

// Qt passes the class name from the meta-object, so renaming SeedGridView means changing this
// string too. Null for other classes lets Qt go on to its other factories.
QAccessibleInterface* gridAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("SeedGridView") && object != nullptr && object->isWidgetType()) {
        return new SeedGridAccessible(static_cast<SeedGridView*>(object));
    }
    return nullptr;
}

} // namespace

// Creates the object for a row on first request. Registering hands its ownership to QAccessible,
// so only the id is kept here and it must be deleted through QAccessible, as dropCardInterfaces()
// does.
QAccessibleInterface* SeedGridView::cardInterface(int row) const
{
    if (model() == nullptr || row < 0 || row >= model()->rowCount()) {
        return nullptr;
    }
    const auto known = m_cardInterfaces.find(row);
    if (known != m_cardInterfaces.end()) {
        // The id alone proves nothing: QAccessible may have deleted the object since, and a new
        // one is then made and its id stored over the old.
        if (QAccessibleInterface* iface = QAccessible::accessibleInterface(known->second)) {
            return iface;
        }
    }
    auto* iface = new SeedCardAccessible(const_cast<SeedGridView*>(this), row);
    m_cardInterfaces[row] = QAccessible::registerAccessibleInterface(iface);
    return iface;
}

void SeedGridView::dropCardInterfaces()
{
    for (const auto& [row, id] : m_cardInterfaces) {
        if (QAccessible::accessibleInterface(id) != nullptr) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
    m_cardInterfaces.clear();
}

// Shared by mouse, keyboard and screen reader. A row that no longer exists is ignored silently, so
// receivers get only rows valid at the moment of the signal.
void SeedGridView::requestOpen(int row)
{
    if (model() != nullptr && row >= 0 && row < model()->rowCount()) {
        Q_EMIT openRequested(row);
    }
}

void SeedGridView::requestDelete(int row)
{
    if (model() != nullptr && row >= 0 && row < model()->rowCount()) {
        Q_EMIT deleteRequested(row);
    }
}

// ---- SeedGridView
// ----------------------------------------------------------------------------------------------------

SeedGridView::SeedGridView(QWidget* parent) : QListView(parent)
{
    // The initialiser of a static local runs once, however many grids are created.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&gridAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("seedGrid"));
    setViewMode(QListView::ListMode);
    // Flowing left to right with wrapping is what turns the list into rows of cards.
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    // The list puts its spacing on every side of an item: half the gap each makes the gap between two cards.
    setSpacing(kGap / 2);
    setLayoutMode(QListView::SinglePass);
    // Without selection there is still a current index, which keyboard, focus border and delete
    // button go by.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always on (the theme's scrollbars are always visible): the list then lays the cards out over the viewport's own
    // width, without keeping room for a scrollbar that may appear, so two columns always fit.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    // Hover depends on move events arriving while no button is held.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover, true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(24);

    m_delegate = new SeedCardDelegate(this);
    // The delegate asks for the progress while painting, so an animation step only has to store
    // its value and repaint the viewport.
    m_delegate->setHoverProgress([this](int row) { return hoverProgress(row); });
    setItemDelegate(m_delegate);

    m_hoverAnim = new QVariantAnimation(this);
    m_hoverAnim->setDuration(180);
    m_hoverAnim->setStartValue(0.0);
    m_hoverAnim->setEndValue(1.0);
    connect(m_hoverAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverT = v.toReal();
        viewport()->update();
    });

    // One button serves all cards and is moved to the card it applies to. Being a child of the
    // viewport, it shares the coordinates of visualRect().
    m_deleteButton = new IconButton(
        Icons::Icon::Delete, [] { return AppTheme::error(); }, viewport());
    m_deleteButton->setObjectName(QStringLiteral("seedCardDelete"));
    // For the pointer: the keyboard deletes the current card with the Delete key, a screen reader with its action.
    m_deleteButton->setFocusPolicy(Qt::NoFocus);
    m_deleteButton->hide();
    m_deleteOpacity = new QGraphicsOpacityEffect(m_deleteButton);
    m_deleteOpacity->setOpacity(0.0);
    m_deleteButton->setGraphicsEffect(m_deleteOpacity);
    m_deleteFade = new QVariantAnimation(this);
    m_deleteFade->setDuration(150);
    connect(m_deleteFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { m_deleteOpacity->setOpacity(v.toReal()); });
    connect(m_deleteButton, &QAbstractButton::clicked, this, [this] {
        // The row is read at the click, not bound beforehand. It is -1 while the button fades out,
        // and a click then does nothing.
        if (m_deleteRow >= 0) {
            Q_EMIT deleteRequested(m_deleteRow);
        }
    });
    relabel();
}

void SeedGridView::relabel()
{
    m_deleteButton->setToolTipText(AppStrings::t(QStringLiteral("delete")));
    viewport()->update();
}

// One value drives two cards: at 0.25 the card being entered is a quarter lit and the one just
// left is still at 0.75.
qreal SeedGridView::hoverProgress(int row) const
{
    if (row == m_hoverRow) {
        return m_hoverT;
    }
    if (row == m_fadingRow) {
        return 1.0 - m_hoverT;
    }
    return 0.0;
}

void SeedGridView::setHoveredRow(int row)
{
    // Moves arrive for every pixel; without this check each would restart the animation and the
    // highlight would never finish.
    if (row == m_hoverRow) {
        return;
    }
    m_fadingRow = m_hoverRow;
    m_hoverRow = row;
    m_hoverT = 0.0;
    m_hoverAnim->stop();
    m_hoverAnim->start();
    viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    placeDeleteButton();
}

void SeedGridView::updateCardSize()
{
    // One pixel of slack: the list wraps a row that would end exactly on the viewport's edge.
    const int width = qMax(120, (viewport()->width() - 2 * kGap) / 2 - 1);
    const QSize size(width, qRound(width / kAspect));
    // Resizing only the height ends here, which spares a new layout of all cards.
    if (size == m_delegate->cardSize()) {
        return;
    }
    m_delegate->setCardSize(size);
    // The uniform item size is measured once per layout: lay the cards out again at their new size.
    Q_EMIT m_delegate->sizeHintChanged(QModelIndex());
    scheduleDelayedItemsLayout();
}

// Chooses the card for the button: the hovered one first, else the current one while the grid has
// the focus, else none. Called after anything that moves cards or changes either of those, and
// safe to repeat, as a fully shown button on the same card is only repositioned.
void SeedGridView::placeDeleteButton()
{
    int row = m_hoverRow;
    if (row < 0 && hasFocus() && currentIndex().isValid()) {
        row = currentIndex().row();
    }
    // The hovered row may date from a longer list, so it is checked before an index is made from
    // it.
    if (model() == nullptr || row >= model()->rowCount()) {
        row = -1;
    }
    const int previous = m_deleteRow;
    m_deleteRow = row;
    if (row < 0) {
        m_deleteFade->stop();
        m_deleteFade->setStartValue(m_deleteOpacity->opacity());
        m_deleteFade->setEndValue(0.0);
        m_deleteFade->start();
        // The button is hidden only once it is transparent. Stopping an animation early does not
        // emit finished(), so this may run at the end of a later fade-in instead; the row check
        // keeps the button visible then.
        connect(
            m_deleteFade, &QVariantAnimation::finished, m_deleteButton,
            [this] {
                if (m_deleteRow < 0) {
                    m_deleteButton->hide();
                }
            },
            Qt::SingleShotConnection);
        return;
    }
    const QModelIndex index = model()->index(row, 0);
    const QRect card = visualRect(index);
    const QSize size = m_deleteButton->size();
    // The right edge lands 12 pixels inside the card: with the card's right at 400 and a button 32
    // wide, x is 356 and the button ends at 388. This must stay within the room layoutFor() keeps
    // clear.
    m_deleteButton->move(card.right() - 16 - size.width() + 4, card.center().y() - size.height() / 2 + 1);
    // The shared button needs the card's title to tell a screen reader which card it would delete.
    m_deleteButton->setAccessibleDescription(index.data(Qt::DisplayRole).toString());
    m_deleteButton->show();
    m_deleteButton->raise();
    if (previous != row || m_deleteOpacity->opacity() < 1.0) {
        m_deleteFade->stop();
        // On a new card the button fades in from nothing; on the same card it carries on from its
        // present opacity, so a scroll in mid-fade causes no flicker.
        m_deleteFade->setStartValue(previous == row ? m_deleteOpacity->opacity() : 0.0);
        m_deleteFade->setEndValue(1.0);
        m_deleteFade->start();
    }
}

void SeedGridView::resizeEvent(QResizeEvent* event)
{
    // The order matters: the card size follows from the viewport's width, and the button's place
    // from the card.
    QListView::resizeEvent(event);
    updateCardSize();
    placeDeleteButton();
}

void SeedGridView::mouseMoveEvent(QMouseEvent* event)
{
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // Between two cards there is no index, so the hover ends in the gap.
    setHoveredRow(index.isValid() ? index.row() : -1);
}

void SeedGridView::mouseReleaseEvent(QMouseEvent* event)
{
    // Looked up before the base class handles the release, since that can emit signals whose
    // receivers change the list. requestOpen() checks the row once more.
    const QModelIndex index = indexAt(event->position().toPoint());
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && index.isValid()) {
        requestOpen(index.row());
    }
}

void SeedGridView::leaveEvent(QEvent* event)
{
    QListView::leaveEvent(event);
    // Moving onto the delete button (a child) is not leaving the card.
    if (!m_deleteButton->underMouse()) {
        setHoveredRow(-1);
    }
}

void SeedGridView::keyPressEvent(QKeyEvent* event)
{
    // The keys handled here are not passed on. Everything else, such as the arrows that move the
    // current card, goes to the list, as do all keys while no card is current.
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            requestOpen(current.row());
            return;
        case Qt::Key_Delete:
            requestDelete(current.row());
            return;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

void SeedGridView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // Gives the keyboard a card to act on at once when the grid is entered for the first time or
    // after a reset.
    if (!currentIndex().isValid() && model() != nullptr && model()->rowCount() > 0) {
        setCurrentIndex(model()->index(0, 0));
    }
    placeDeleteButton();
}

void SeedGridView::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    // The focus moving to the card's own delete button keeps the button where it is.
    if (!m_deleteButton->hasFocus()) {
        placeDeleteButton();
    }
}

void SeedGridView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // The cards have moved beneath the button, so it is put back on its own card.
    placeDeleteButton();
}

void SeedGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    if (hasFocus()) {
        placeDeleteButton();
    }
}

SeedGridView::~SeedGridView()
{
    // The cards' objects are not tied to any QObject, so QAccessible would keep them after the
    // grid is gone.
    dropCardInterfaces();
}

void SeedGridView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    // An insertion shifts the rows after it: the object made for row 3 would suddenly speak for
    // another card.
    dropCardInterfaces();
    QListView::rowsInserted(parent, start, end);
}

void SeedGridView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    dropCardInterfaces();
    QListView::rowsAboutToBeRemoved(parent, start, end);
    // Row numbers are about to change meaning, so the highlight is forgotten until the next mouse
    // move sets it.
    m_hoverRow = -1;
    m_fadingRow = -1;
}

void SeedGridView::reset()
{
    // Both setPackets() and setQuery() end up here through the model's reset. The base class
    // clears the current card and the hover rows are cleared next, so placeDeleteButton() finds no
    // card and fades the button out.
    dropCardInterfaces();
    QListView::reset();
    m_hoverRow = -1;
    m_fadingRow = -1;
    // A new list (a reload, a search) may put another card under the pointer: find it again on the next move.
    placeDeleteButton();
}
