#pragma once

#include "models/seed_packet.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <map>
#include <vector>

class IconButton;
class QAccessibleInterface;
class QGraphicsOpacityEffect;
class QVariantAnimation;

// How a seed shows on its card and on the detail page.
namespace SeedCard {

// The short name of a storage folder: "E:" for a drive root (e:\ included), else the last path segment ("Keys" for
// D:\Backups\Keys, "usb" for /media/usb/); "" for an empty path; the path itself when it has no segment at all.
QString dirLabel(const QString& path);

// "CreatedUtc" in local time as "dd MMM yyyy · HH:mm" with the month names of locale ("fr", "en", "es"); the text as
// stored when it is not an ISO 8601 time.
QString formatDate(const QString& createdUtc, const QString& locale);

// The label, or "Untitled" in the current language when it is empty.
QString title(const SeedPacket& packet);

// The label on one line: line and paragraph breaks and tabs become spaces, so a card never grows a second line.
QString oneLine(const QString& text);

// Frees a replaced listing on a thread of its own when it is large: ten thousand packets take long enough to free
// that the interface thread would miss frames.
void releaseInBackground(QList<SeedPacket> packets);

} // namespace SeedCard

// The packets of the last load, filtered by the search query. The query is matched as typed (no trimming) against
// the lower-cased label; the order of the load is kept.
class SeedListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { DateRole = Qt::UserRole + 1, FolderRole };

    using QAbstractListModel::QAbstractListModel;

    // The search keys of packets: each label in lower case. Lowering ten thousand labels takes longer than a frame,
    // so a listing makes them on its own thread and hands them over with the packets.
    static std::vector<QString> searchKeys(const QList<SeedPacket>& packets);

    // keys: searchKeys(packets), made beforehand; left empty, they are made here.
    void setPackets(QList<SeedPacket> packets, std::vector<QString> keys = {});
    void setQuery(const QString& query);

    const QList<SeedPacket>& packets() const { return m_packets; }
    const QString& query() const { return m_query; }
    // The packet shown on row (of the filtered list).
    const SeedPacket& packetAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void refilter();
    // The card's date line of the packet at position (of the whole load), formatted once per language: the cards in
    // view ask for it on every frame.
    QString dateText(int position) const;

    QList<SeedPacket> m_packets;
    mutable std::vector<QString> m_dates;
    mutable QString m_datesLocale;
    std::vector<QString> m_lowerLabels;
    std::vector<int> m_filtered;
    QString m_query;
};

// Paints a seed card: a lock tile, the label (one line, ellipsis), the date, the folder label of the first folder
// that holds it, and the "AES-256" chip; the border takes the accent and a soft shadow appears while hovered.
class SeedCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setCardSize(const QSize& size) { m_cardSize = size; }
    QSize cardSize() const { return m_cardSize; }
    // How far the card of row is into its hover look, 0 to 1 (set by the view while it animates).
    void setHoverProgress(std::function<qreal(int row)> progress) { m_hover = std::move(progress); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Room kept free at the card's right end for the delete button.
    static constexpr int kDeleteArea = 48;

    // Where a card's parts go: the text column between the lock tile and the "AES-256" chip. On a card too narrow
    // for the date beside the chip (a small window), the chip gives way and the texts take its room.
    struct Layout
    {
        QRectF tile;
        std::optional<QRectF> chip;
        qreal textLeft = 0;
        qreal textWidth = 0;
    };
    static Layout layoutFor(const QRectF& card, const QString& date);

private:
    QSize m_cardSize{360, 112};
    std::function<qreal(int)> m_hover;
};

// The grid of seed cards: two columns 14 pixels apart, each card 3.2 times as wide as high. Only the cards in view
// are painted (model/view), so ten thousand packets cost no more than ten. One delete button follows the card under
// the pointer (or, from the keyboard, the current card) and fades in over 150 ms.
//
// Keys: arrows move between cards, Enter or Space opens the current card, Delete asks to delete it. The delete
// button is for the pointer only (it takes no focus): the keyboard's focus, and what a screen reader announces, is
// always the current card. To assistive technology the grid is a list of cards, each with its label as name, its date
// and folder as description, and the actions "Press" (open) and "Delete"; the cards of a hidden grid are not showing.
//
// Destroy it before the application object goes.
class SeedGridView : public QListView
{
    Q_OBJECT
public:
    static constexpr int kGap = 14;
    static constexpr qreal kAspect = 3.2;

    explicit SeedGridView(QWidget* parent = nullptr);
    ~SeedGridView() override;

    SeedCardDelegate* cardDelegate() const { return m_delegate; }
    IconButton* deleteButton() const { return m_deleteButton; }
    // The row the delete button belongs to now, -1 when it is hidden.
    int deleteRow() const { return m_deleteRow; }
    // The row under the pointer, -1 when none.
    int hoveredRow() const { return m_hoverRow; }
    void setHoveredRow(int row);

    void relabel();

    // What a click on the card of row does, and what its delete button does: for the keyboard and for the cards'
    // accessible actions ("Press" opens, "Delete" asks to delete).
    void requestOpen(int row);
    void requestDelete(int row);

    // The accessible interface of the card of row, made once and kept until the rows change (screen readers keep
    // asking for the same card); null for a row that does not exist.
    QAccessibleInterface* cardInterface(int row) const;

Q_SIGNALS:
    void openRequested(int row);
    void deleteRequested(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void reset() override;

private:
    void dropCardInterfaces();

    void updateCardSize();
    void placeDeleteButton();
    qreal hoverProgress(int row) const;

    SeedCardDelegate* m_delegate = nullptr;
    IconButton* m_deleteButton = nullptr;
    QGraphicsOpacityEffect* m_deleteOpacity = nullptr;
    QVariantAnimation* m_deleteFade = nullptr;
    QVariantAnimation* m_hoverAnim = nullptr;
    int m_hoverRow = -1;
    int m_fadingRow = -1; // the card that was hovered before, fading back
    qreal m_hoverT = 0.0;
    int m_deleteRow = -1;
    mutable std::map<int, unsigned> m_cardInterfaces; // row -> QAccessible::Id
};
