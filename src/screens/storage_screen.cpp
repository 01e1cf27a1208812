/*
 * Builds the storage page, where the user ticks the folders packets go to, checks copies, and
 * exports or imports all packets. The small widgets in StorageParts paint themselves and report
 * clicks or drops, while the page holds the state. That state is the list of locations, the ticked
 * positions in that list, the seed count and the busy flags, and syncBusy() passes the flags and
 * the count to the widgets. Slow work runs on dedicated threads. Each result comes back in a
 * continuation bound to the page, which updates the state on the page's own thread and is dropped
 * if the page is gone.
 */
#include "screens/storage_screen.h"

#include "screens/copy_check_dialog.h"

#include "app_theme.h"
#include "crypto/future_errors.h"
#include "l10n/app_strings.h"
#include "platform/dedicated_thread.h"
#include "platform/heap_trim.h"
#include "platform/preferences.h"
#include "services/seeds_notifier.h"
#include "services/seeds_storage.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/gradient_background.h"
#include "widgets/icons.h"
#include "widgets/open_folder.h"
#include "widgets/paint_helpers.h"
#include "widgets/seed_card_widget.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

using PaintHelpers::mix;
using PaintHelpers::setLabelStyle;
using PaintHelpers::withOpacity;

namespace {

constexpr int kColumnMaxWidth = 1000;
constexpr int kTickAnimationMs = 200;
constexpr int kDragAnimationMs = 150;

// The number goes in as text under the placeholder "n". The same key serves one and many, so the
// translated sentence has to read well for both. The key must be Latin-1.
QString tn(const char* key, qsizetype n)
{
    return AppStrings::t(QString::fromLatin1(key), {{QStringLiteral("n"), QString::number(n)}});
}

// The letter spacing is in pixels, added after each letter. Zero leaves the font's own spacing
// setting untouched.
QFont uiFont(int px, QFont::Weight weight = QFont::Normal, qreal letterSpacing = 0.0)
{
    QFont f = AppTheme::font(px, weight);
    if (letterSpacing != 0.0) {
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    return f;
}

// A path or name as it can be painted on one line: line breaks and other control characters (legal in a folder
// name) become a replacement mark instead of breaking the card's layout.
QString displayable(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        // The three ranges are the controls below 0x20, delete at 0x7f, and the second control
        // block 0x80 to 0x9f; 0xa0 and up are kept. Each character is replaced one for one, so the
        // length stays the same: "a", line feed, "b" stays three characters long.
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) {
            c = QChar(0xfffd);
        }
    }
    return out;
}

// The switch has no default, so a compiler that checks enum switches can point out a new
// MediaType. The return after it serves a value outside the listed ones.
QColor kindColour(MediaType type)
{
    switch (type) {
    case MediaType::Internal:
        return AppTheme::accent();
    case MediaType::External:
        return AppTheme::success();
    case MediaType::Removable:
        return AppTheme::removableDrive();
    }
    return AppTheme::accent();
}

// The fallback is a plain folder, an icon none of the listed types uses, so a location of an
// unlisted type can be told apart on screen.
Icons::Icon kindIcon(MediaType type)
{
    switch (type) {
    case MediaType::Internal:
        return Icons::Icon::Monitor;
    case MediaType::External:
        return Icons::Icon::FolderMove;
    case MediaType::Removable:
        return Icons::Icon::Usb;
    }
    return Icons::Icon::Folder;
}

// The 2-pixel pen is centred on its path, so the rectangle is pulled in by 1 pixel to keep the
// ring inside the widget. The painter keeps the changed pen and brush afterwards, which is why
// callers draw the ring last.
void paintFocusRing(QPainter& p, const QRectF& rect, qreal radius)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(AppTheme::accent(), 0.9), 2));
    p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
}

// Plain text is set explicitly because a QLabel otherwise guesses the format and could read a
// translated text, or a name with angle brackets, as rich text. Font and colour are set later by
// the owner through setLabelStyle().
QLabel* makeLabel(QWidget* parent, bool wrap = false)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

} // namespace

namespace StorageParts {

// The refresh button of the top bar: a refresh icon, or a small spinner while a detection runs (it is disabled then).
class RefreshButton : public KitButton
{
public:
    explicit RefreshButton(QWidget* parent) : KitButton(KitButton::Role::Button, parent)
    {
        setObjectName(QStringLiteral("storageRefresh"));
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover, true);
        m_spinner = KitSpinner::sized(20, this);
        // A 20-pixel spinner at (10, 10) is centred in the 40-pixel button and covers the same
        // square as the painted icon.
        m_spinner->move(10, 10);
        m_spinner->hide();
    }

    // Disabling the button keeps a second click from reaching refresh() during a detection. The
    // page calls this through syncBusy() and never directly.
    void setBusy(bool busy)
    {
        setEnabled(!busy);
        m_spinner->setVisible(busy);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // A 1-pixel pen is centred on its path, so the half-pixel inset puts the line on whole
        // pixels. In a 40-pixel button the path runs from 0.5 to 39.5 and the border fills exactly
        // the first and the last pixel. The other widgets here use the same inset.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(AppTheme::border(), 1));
        p.setBrush(underMouse() && isEnabled() ? AppTheme::surfaceAlt() : AppTheme::surface());
        p.drawRoundedRect(r, 12, 12);
        // Icon and spinner take the same place, so only one of them may be drawn at a time.
        if (!m_spinner->isVisible()) {
            Icons::paint(p, QRectF(10, 10, 20, 20), Icons::Icon::Refresh, AppTheme::textSecondary());
        }
        if (hasFocus()) {
            paintFocusRing(p, r, 12);
        }
    }

private:
    KitSpinner* m_spinner = nullptr;
};

// The top of the body: a storage icon, the title and the stats line, and the number in a pill.
class StatsBar : public QWidget
{
public:
    explicit StatsBar(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("storageStats"));
        auto* row = new QHBoxLayout(this);
        // The left margin keeps room for the tile that paintEvent() draws: 20 to its left edge, 44
        // for its width and 12 of gap make 76. Changing the tile means changing this sum as well.
        row->setContentsMargins(76, 18, 20, 18);
        row->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = makeLabel(this);
        m_line = makeLabel(this);
        m_line->setObjectName(QStringLiteral("storageStatsLine"));
        texts->addWidget(m_title);
        texts->addWidget(m_line);
        row->addLayout(texts, 1);
        m_pill = makeLabel(this);
        m_pill->setAlignment(Qt::AlignCenter);
        m_pill->setMinimumWidth(36);
        m_pill->setContentsMargins(12, 4, 12, 4);
        row->addWidget(m_pill, 0, Qt::AlignVCenter);
        bindAppearance(this, [this] { apply(); });
    }

    // Both values are kept so that apply() can build the texts again when the language or the
    // theme changes, without asking the page.
    void set(qsizetype count, bool loading)
    {
        m_count = count;
        m_loading = loading;
        apply();
    }

    QString line() const { return m_line->text(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(AppTheme::border(), 1));
        p.setBrush(AppTheme::surface());
        p.drawRoundedRect(r, 16, 16);
        const QRectF tile(20, (height() - 44) / 2.0, 44, 44);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::accentSoft());
        p.drawRoundedRect(tile, 12, 12);
        Icons::paint(p, tile.adjusted(10, 10, -10, -10), Icons::Icon::Storage, AppTheme::accent());
        // The pill's background is painted here, under the label, from the label's current
        // geometry, so it grows with the number. A radius of half the height makes the ends round.
        const QRectF pill = QRectF(m_pill->geometry());
        p.setBrush(withOpacity(AppTheme::success(), 0.15));
        p.setPen(QPen(withOpacity(AppTheme::success(), 0.5), 1));
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    }

private:
    void apply()
    {
        setLabelStyle(m_title, uiFont(16, QFont::Bold), AppTheme::textPrimary());
        m_title->setText(AppStrings::t("storage_title"));
        setLabelStyle(m_line, uiFont(13), AppTheme::textSecondary());
        m_line->setText(StorageScreen::statsLine(m_count, m_loading));
        setLabelStyle(m_pill, uiFont(14, QFont::Bold), AppTheme::success());
        // While loading, the stored count is not shown, since it may be out of date or not yet
        // read.
        m_pill->setText(m_loading ? QStringLiteral("…") : QString::number(m_count));
        update();
    }

    QLabel* m_title = nullptr;
    QLabel* m_line = nullptr;
    QLabel* m_pill = nullptr;
    qsizetype m_count = 0;
    // True from the start, so the bar shows its placeholders and not a zero until the page first
    // calls set().
    bool m_loading = true;
};

// The small open-folder button inside a location card.
class OpenFolderButton : public KitButton
{
public:
    // The button is a child of the card, which is itself a button. A click here is delivered to
    // this child and does not reach the card, so opening the folder leaves the tick as it is.
    explicit OpenFolderButton(QWidget* parent) : KitButton(KitButton::Role::Button, parent)
    {
        setObjectName(QStringLiteral("openFolder"));
        setFixedSize(34, 34);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover, true);
        bindAppearance(this, [this] {
            setToolTip(AppStrings::t("storage_open_folder"));
            setAccessibleName(toolTip());
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The background is drawn only under the pointer or with the focus; otherwise the card's
        // own fill shows through.
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(AppTheme::textSecondary(), 0.12));
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        Icons::paint(p, QRectF(7, 7, 20, 20), Icons::Icon::Folder, AppTheme::textSecondary(), Icons::Style::Outlined);
        if (hasFocus()) {
            paintFocusRing(p, QRectF(rect()), 10);
        }
    }
};

// One storage location: the kind's icon and colour, the name and the path, the open-folder button and the tick box.
// The whole card is a check button whose state the page sets: a click asks the page, which ticks or unticks.
class MediaCard : public KitButton
{
public:
    // The card keeps its own copy of the location and does not know its position in the page's
    // list. The page ties the position to the card when it connects the click.
    MediaCard(const StorageMedia& media, bool ticked, QWidget* parent)
        : KitButton(KitButton::Role::CheckBox, parent), m_media(media)
    {
        setObjectName(QStringLiteral("mediaCard"));
        setStateOwnedByPage(true);
        setChecked(ticked);
        setFixedHeight(76);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover, true);
        m_open = new OpenFolderButton(this);
        m_tick = new KitTween(this, kTickAnimationMs, QEasingCurve::OutCubic, [this] { update(); });
        // The tween jumps to its end value without animating. A rebuilt list therefore shows its
        // ticks at once instead of fading in each one again.
        m_tick->moveTo(ticked ? 1.0 : 0.0, false);
        bindAppearance(this, [this] {
            // The name follows the language (Downloads, Drive, SD Card); the path is the folder as it is.
            setText(StorageLocations::mediaName(m_media.kind,
                                                m_media.kind == MediaKind::Custom ? m_media.path : m_media.driveLabel));
            setAccessibleName(text());
            setAccessibleDescription(displayable(m_media.path));
            update();
        });
    }

    OpenFolderButton* openButton() const { return m_open; }

    // Returning early when nothing changes lets syncMediaTicks() call this on every card while
    // only the changed one animates. The checked state switches at once; only the painting follows
    // the tween.
    void setTicked(bool ticked, bool animate = true)
    {
        if (ticked == isChecked()) {
            return;
        }
        setChecked(ticked);
        m_tick->moveTo(ticked ? 1.0 : 0.0, animate);
    }

protected:
    // Counted from the right edge: 16 of margin, the 22-pixel tick box, 10 of gap, then the button
    // itself. In a card 1000 wide the 34-pixel button lands at 1000 - 16 - 22 - 10 - 34 = 918. The
    // 21 centres it in the fixed height: (76 - 34) / 2. The tick box in paintEvent() uses the same
    // 16 and 22.
    void resizeEvent(QResizeEvent*) override { m_open->move(width() - 16 - 22 - 10 - m_open->width(), 21); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QColor kind = kindColour(m_media.type);
        // This one value, from 0 for unticked to 1 for ticked, drives the fill, the border, the
        // name's colour and the tick box, so they change together.
        const qreal tickT = m_tick->value();
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);

        // A ticked card takes on at most 8 percent of the kind's colour. Hovering then blends the
        // result halfway towards the alternate surface, so a ticked card still differs from an
        // unticked one under the pointer.
        QColor fill = mix(AppTheme::surface(), kind, 0.08 * tickT);
        if (underMouse()) {
            fill = mix(fill, AppTheme::surfaceAlt(), 0.5);
        }
        p.setBrush(fill);
        // The border grows from 1 to 2 pixels as the card is ticked. The rectangle is inset by 1
        // on each side, so even the wide pen stays inside the widget.
        p.setPen(QPen(mix(AppTheme::border(), withOpacity(kind, 0.7), tickT), 1.0 + tickT));
        p.drawRoundedRect(r, 14, 14);

        const QRectF tile(16, 16, 44, 44);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(kind, 0.15));
        p.drawRoundedRect(tile, 12, 12);
        Icons::paint(p, tile.adjusted(10, 10, -10, -10), kindIcon(m_media.type), kind);

        const qreal textLeft = tile.right() + 14;
        const qreal textRight = m_open->x() - 10;
        // The text ends 10 pixels before the open-folder button. At a width of 1000 it runs from
        // 74 to 908, which leaves 834. In a very narrow card the difference could go below zero,
        // so it is held at zero.
        const qreal textWidth = qMax(0.0, textRight - textLeft);
        const QFont nameFont = uiFont(14, QFont::Bold);
        p.setFont(nameFont);
        p.setPen(mix(AppTheme::textPrimary(), kind, tickT));
        const QString name = QFontMetricsF(nameFont).elidedText(displayable(text()), Qt::ElideRight, textWidth);
        p.drawText(QRectF(textLeft, 17, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter, name);
        const QFont pathFont = uiFont(11);
        p.setFont(pathFont);
        p.setPen(AppTheme::textMuted());
        // The path is shortened in the middle, which keeps both its beginning and its last folder
        // readable. Control characters are replaced before measuring, so the width is that of the
        // text really drawn.
        const QString path = QFontMetricsF(pathFont).elidedText(displayable(m_media.path), Qt::ElideMiddle, textWidth);
        p.drawText(QRectF(textLeft, 40, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter, path);

        // The 22-pixel tick box: the kind's colour with a white check when ticked, a neutral border otherwise.
        const QRectF box(width() - 16 - 22, (height() - 22) / 2.0, 22, 22);
        // The fill's opacity is the tick value itself: an unticked box is fully transparent and
        // shows only its border.
        p.setBrush(withOpacity(kind, tickT));
        p.setPen(QPen(mix(AppTheme::textMuted(), kind, tickT), 1.5));
        p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        // Near zero the check mark would be invisible, so painting it is skipped.
        if (tickT > 0.01) {
            Icons::paint(p, box.adjusted(3, 3, -3, -3), Icons::Icon::Check, withOpacity(Qt::white, tickT));
        }
        if (hasFocus()) {
            paintFocusRing(p, r, 14);
        }
    }

private:
    StorageMedia m_media;
    OpenFolderButton* m_open = nullptr;
    KitTween* m_tick = nullptr;
};

// An export action: an icon tile (a spinner while busy), the title and the small text. Busy, it has no action.
class ActionCard : public KitButton
{
public:
    // Only the pointer to the title key is kept, because the title is looked up again on each
    // language change. The key must therefore outlive the card, as a string literal does. The
    // small text is shown as given and is not translated.
    ActionCard(Icons::Icon icon, const char* titleKey, QString small, QWidget* parent)
        : KitButton(KitButton::Role::Button, parent), m_icon(icon), m_titleKey(titleKey), m_small(std::move(small))
    {
        setObjectName(QStringLiteral("exportCard"));
        setMinimumHeight(150);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover, true);
        m_spinner = KitSpinner::sized(22, this);
        m_spinner->hide();
        bindAppearance(this, [this] {
            setText(AppStrings::t(m_titleKey));
            setAccessibleName(text());
            setAccessibleDescription(m_small);
            update();
        });
    }

    // The flag is kept apart from the enabled state because paintEvent() needs it to leave out the
    // icon while the spinner stands in its place.
    void setBusy(bool busy)
    {
        m_busy = busy;
        setEnabled(!busy);
        m_spinner->setVisible(busy);
        update();
    }
    bool isBusy() const { return m_busy; }

    QSize sizeHint() const override { return {180, 150}; }

protected:
    QRectF tile() const { return QRectF((width() - 48) / 2.0, 18, 48, 48); }
    // Half of the 22-pixel spinner is taken off to centre it on the tile. In a card 180 wide the
    // tile starts at 66, its centre is (90, 42), and the spinner goes to (79, 31). The tile moves
    // only with the width, so a resize is the moment to place it.
    void resizeEvent(QResizeEvent*) override { m_spinner->move(tile().center().toPoint() - QPoint(11, 11)); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool hover = underMouse() && isEnabled();
        p.setBrush(hover ? AppTheme::surfaceAlt() : AppTheme::surface());
        p.setPen(QPen(hover ? withOpacity(AppTheme::accent(), 0.5) : AppTheme::border(), 1));
        p.drawRoundedRect(r, 16, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::accentSoft());
        p.drawRoundedRect(tile(), 12, 12);
        if (!m_busy) {
            Icons::paint(p, tile().adjusted(12, 12, -12, -12), m_icon, AppTheme::accent());
        }
        p.setFont(uiFont(14, QFont::Bold));
        p.setPen(AppTheme::textPrimary());
        // A long title takes a second line rather than being cut.
        const QRectF titleRect(8, tile().bottom() + 8, width() - 16, 40);
        p.drawText(titleRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, text());
        p.setFont(uiFont(11));
        p.setPen(AppTheme::textMuted());
        p.drawText(QRectF(8, titleRect.bottom() + 2, width() - 16, 18), Qt::AlignCenter, m_small);
        if (hasFocus()) {
            paintFocusRing(p, r, 16);
        }
    }

private:
    Icons::Icon m_icon;
    const char* m_titleKey;
    QString m_small;
    KitSpinner* m_spinner = nullptr;
    bool m_busy = false;
};

// The import card: a click opens the file dialog, and files dragged from the file manager can be dropped on it.
// While files are dragged over it, it is highlighted (150 ms); while busy it shows a spinner and takes nothing.
class ImportCard : public KitButton
{
public:
    // A drop and a click are reported in two ways: the callback receives the dropped path, while
    // the click signal carries no path and leaves the page to open the dialog.
    ImportCard(std::function<void(const QString&)> onDrop, QWidget* parent)
        : KitButton(KitButton::Role::Button, parent), m_onDrop(std::move(onDrop))
    {
        setObjectName(QStringLiteral("importCard"));
        setAcceptDrops(true);
        setMinimumHeight(150);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover, true);
        m_spinner = KitSpinner::sized(24, this);
        m_spinner->setColour(Qt::white);
        m_spinner->hide();
        m_drag = new KitTween(this, kDragAnimationMs, QEasingCurve::OutCubic, [this] { update(); });
        bindAppearance(this, [this] { relabel(); });
    }

    // The label and the highlight both depend on the busy flag as well as on the drag, so both are
    // worked out again here. Work that starts during a drag thus takes away the "drop here" text
    // and the colour.
    void setBusy(bool busy)
    {
        m_busy = busy;
        setEnabled(!busy);
        m_spinner->setVisible(busy);
        relabel();
        syncHighlight();
    }
    bool isBusy() const { return m_busy; }
    bool isDragging() const { return m_dragging; }

    QSize sizeHint() const override { return {240, 150}; }

protected:
    QRectF badge() const { return QRectF((width() - 48) / 2.0, 18, 48, 48); }
    void resizeEvent(QResizeEvent*) override { m_spinner->move(badge().center().toPoint() - QPoint(12, 12)); }

    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // After a refused entry Qt sends this widget no drop for that drag. The highlight is
        // therefore never switched on, and plain text dragged over the card changes nothing.
        if (m_busy || !event->mimeData()->hasUrls()) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        setDragging(true);
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { setDragging(false); }
    void dropEvent(QDropEvent* event) override
    {
        // Qt sends no leave event after a drop, so the highlight has to be cleared here. It comes
        // before the checks so that a refused drop clears it too.
        setDragging(false);
        const QList<QUrl> urls = event->mimeData()->urls();
        // The busy state is tested again because an import may have begun between the drag's entry
        // and its release.
        if (m_busy || urls.isEmpty()) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        // Only the first item counts; a remote address has no local path and leads nowhere.
        m_onDrop(urls.first().toLocalFile());
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const qreal d = m_drag->value();
        // The border grows from 1.5 to 2 pixels with the highlight. The inset is always half the
        // pen's width, so the outer edge stays on the widget's edge while the line thickens
        // inwards.
        const qreal borderWidth = 1.5 + 0.5 * d;
        const QRectF r = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
        QColor fill = mix(AppTheme::surface(), AppTheme::accentSoft(), d);
        // The hover fill applies only while the drag highlight is practically at zero; otherwise
        // it would replace the blended colour during the animation.
        if (underMouse() && isEnabled() && d < 0.01) {
            fill = AppTheme::surfaceAlt();
        }
        p.setBrush(fill);
        p.setPen(QPen(withOpacity(AppTheme::accent(), 0.3 + 0.5 * d), borderWidth));
        p.drawRoundedRect(r, 16, 16);

        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::accentGradient(badge()));
        p.drawEllipse(badge());
        if (!m_busy) {
            // The arrow replaces the upload icon as soon as the drag enters, without waiting for
            // the colour to finish its fade.
            const Icons::Icon icon = m_dragging ? Icons::Icon::ArrowDown : Icons::Icon::Upload;
            Icons::paint(p, badge().adjusted(12, 12, -12, -12), icon, Qt::white);
        }
        p.setFont(uiFont(14, QFont::Bold));
        p.setPen(AppTheme::textPrimary());
        const QRectF titleRect(8, badge().bottom() + 8, width() - 16, 40);
        p.drawText(titleRect, Qt::AlignCenter | Qt::TextWordWrap, text());
        p.setFont(uiFont(11));
        p.setPen(AppTheme::textMuted());
        p.drawText(QRectF(8, titleRect.bottom() + 2, width() - 16, 18), Qt::AlignCenter,
                   QStringLiteral(".json  ·  .qvv1  ·  .txt"));
        if (hasFocus()) {
            paintFocusRing(p, r, 16);
        }
    }

private:
    void setDragging(bool dragging)
    {
        // An unchanged state does no work, so a leave or a drop without a preceding accepted entry
        // is harmless to the label and the tween.
        if (dragging == m_dragging) {
            return;
        }
        m_dragging = dragging;
        relabel();
        syncHighlight();
    }
    void syncHighlight()
    {
        const qreal target = m_dragging && !m_busy ? 1.0 : 0.0;
        // The comparison is with the tween's target and not its present value, so an animation
        // already on its way there is not started again halfway.
        if (target != m_drag->target()) {
            m_drag->moveTo(target);
        }
    }
    void relabel()
    {
        setText(m_dragging && !m_busy ? AppStrings::t("storage_drop_here") : AppStrings::t("storage_import_file"));
        setAccessibleName(text());
        update();
    }

    std::function<void(const QString&)> m_onDrop;
    KitSpinner* m_spinner = nullptr;
    KitTween* m_drag = nullptr;
    bool m_dragging = false;
    bool m_busy = false;
};

// A pill-shaped button with an icon: "+ Add a folder", "Check copies".
class PillButton : public KitButton
{
public:
    // The defaults describe the add-folder button; other uses pass their own name, key and icon.
    // The callback captures the key as a pointer, so it must be a string literal or live as long
    // as the button.
    PillButton(QWidget* parent, const QString& objectName = QStringLiteral("addFolder"),
               const char* textKey = "storage_add_folder", Icons::Icon icon = Icons::Icon::FolderPlus)
        : KitButton(KitButton::Role::Button, parent), m_icon(icon)
    {
        setObjectName(objectName);
        setFixedHeight(36);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover, true);
        bindAppearance(this, [this, textKey] {
            setText(AppStrings::t(textKey));
            setAccessibleName(text());
            // A new language changes the text's width and with it sizeHint(), so the layout has to
            // be told to ask for the size again.
            updateGeometry();
            update();
        });
    }

    QSize sizeHint() const override
    {
        // From left to right: 16 of margin, the 18-pixel icon, 8 of gap, the text, and 18 at the
        // right. A text of 100 pixels gives a width of 160. paintEvent() then allows the text 160
        // - 42 - 16 = 102, so it is not cut. The width is rounded up for the same reason.
        return {qCeil(QFontMetricsF(uiFont(13, QFont::DemiBold)).horizontalAdvance(text())) + 16 + 18 + 8 + 18, 36};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(underMouse() ? withOpacity(AppTheme::accent(), 0.22) : AppTheme::accentSoft());
        p.setPen(QPen(withOpacity(AppTheme::accent(), 0.4), 1));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        Icons::paint(p, QRectF(16, 9, 18, 18), m_icon, AppTheme::accent());
        p.setFont(uiFont(13, QFont::DemiBold));
        p.setPen(AppTheme::accent());
        p.drawText(QRectF(16 + 18 + 8, 0, width() - 42 - 16, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (hasFocus()) {
            paintFocusRing(p, r, r.height() / 2);
        }
    }

private:
    Icons::Icon m_icon;
};

// The notice in the warning colours at the foot of the page.
class Notice : public QWidget
{
public:
    explicit Notice(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("storageNotice"));
        auto* row = new QHBoxLayout(this);
        // The left margin leaves room for the icon painted by paintEvent(): 16 to its edge, 20 for
        // the icon and 12 before the text.
        row->setContentsMargins(16 + 20 + 12, 14, 16, 14);
        m_text = makeLabel(this, true);
        row->addWidget(m_text, 1);
        bindAppearance(this, [this] {
            setLabelStyle(m_text, uiFont(12), AppTheme::warning());
            m_text->setText(AppStrings::t("encrypt_warning"));
            m_text->setAccessibleName(m_text->text());
            update();
        });
    }

    QString text() const { return m_text->text(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(AppTheme::warningSoft());
        p.setPen(QPen(withOpacity(AppTheme::warning(), 0.5), 1));
        p.drawRoundedRect(r, 12, 12);
        Icons::paint(p, QRectF(16, (height() - 20) / 2.0, 20, 20), Icons::Icon::Information, AppTheme::warning());
    }

private:
    QLabel* m_text = nullptr;
};

} // namespace StorageParts

using namespace StorageParts;

StorageScreen::StorageScreen(FileDialogs dialogs, MediaDetector detector, QWidget* parent)
    : QWidget(parent), m_dialogs(std::move(dialogs)), m_detector(std::move(detector))
{
    // A caller may pass its own detector; an empty one is replaced here, so detectMedia() can call
    // it without a test. The dialogs get no such default, and the methods that open one check for
    // it first.
    if (!m_detector) {
        m_detector = [] { return StorageLocations::detectMedia(); };
    }
    setObjectName(QStringLiteral("storageScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    outer->addWidget(new GradientBackground(content, true, 1.0, this));

    // Top bar: the title and the refresh button.
    auto* top = new QHBoxLayout;
    top->setContentsMargins(32, 22, 32, 10);
    m_title = makeLabel(content);
    top->addWidget(m_title, 1);
    m_refresh = new RefreshButton(content);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { refresh(); });
    top->addWidget(m_refresh);
    contentLayout->addLayout(top);

    auto* scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width, so long labels wrap and no sideways scrolling is
    // needed. That is why the horizontal bar can be switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves between the controls; the area scrolls to the focused one by itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    contentLayout->addWidget(scroll, 1);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(32, 8, 32, 32);
    auto* columnHost = new QWidget(page);
    columnHost->setMaximumWidth(kColumnMaxWidth);
    // The column takes the width up to its maximum; past that the two stretches share what is left, centring it.
    centre->addStretch(0);
    centre->addWidget(columnHost, 1);
    centre->addStretch(0);
    auto* column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_stats = new StatsBar(columnHost);
    column->addWidget(m_stats);
    column->addSpacing(28);

    m_locationsTitle = makeLabel(columnHost);
    column->addWidget(m_locationsTitle);
    column->addSpacing(4);
    m_locationsSub = makeLabel(columnHost, true);
    column->addWidget(m_locationsSub);
    column->addSpacing(14);

    m_mediaHost = new QWidget(columnHost);
    m_mediaLayout = new QVBoxLayout(m_mediaHost);
    m_mediaLayout->setContentsMargins(0, 0, 0, 0);
    m_mediaLayout->setSpacing(10);
    m_detectSpinner = KitSpinner::sized(28, m_mediaHost);
    m_mediaLayout->addWidget(m_detectSpinner, 0, Qt::AlignHCenter);
    m_emptyMedia = new QWidget(m_mediaHost);
    m_emptyMedia->setObjectName(QStringLiteral("emptyMedia"));
    {
        auto* emptyLayout = new QHBoxLayout(m_emptyMedia);
        emptyLayout->setContentsMargins(0, 12, 0, 12);
        emptyLayout->addStretch(1);
        auto* icon = new QLabel(m_emptyMedia);
        icon->setFixedSize(24, 24);
        emptyLayout->addWidget(icon);
        m_emptyText = makeLabel(m_emptyMedia);
        emptyLayout->addWidget(m_emptyText);
        emptyLayout->addStretch(1);
        // A pixmap holds its colour and its resolution, so unlike painted icons it has to be drawn
        // anew when the appearance changes.
        bindAppearance(icon, [icon] {
            icon->setPixmap(Icons::pixmap(Icons::Icon::Storage, 24, AppTheme::textMuted(), Icons::Style::Outlined,
                                          icon->devicePixelRatioF()));
        });
    }
    m_emptyMedia->hide();
    // This view must stay the last item of the layout: rebuildMediaCards() inserts each card just
    // before the last item.
    m_mediaLayout->addWidget(m_emptyMedia);
    column->addWidget(m_mediaHost);
    column->addSpacing(14);

    m_addFolder = new PillButton(columnHost);
    connect(m_addFolder, &QAbstractButton::clicked, this, [this] { addCustomFolder(); });
    m_checkCopies =
        new PillButton(columnHost, QStringLiteral("storageCheckCopies"), "verify_action", Icons::Icon::Verified);
    connect(m_checkCopies, &QAbstractButton::clicked, this, [this] { checkCopies(); });
    auto* folderActions = new QHBoxLayout;
    folderActions->setSpacing(12);
    folderActions->addWidget(m_addFolder);
    folderActions->addWidget(m_checkCopies);
    folderActions->addStretch(1);
    column->addLayout(folderActions);
    column->addSpacing(32);

    // Export and import, side by side.
    auto* transfer = new QHBoxLayout;
    transfer->setSpacing(24);
    auto* exportColumn = new QVBoxLayout;
    exportColumn->setSpacing(0);
    m_exportTitle = makeLabel(columnHost);
    m_exportSub = makeLabel(columnHost, true);
    exportColumn->addWidget(m_exportTitle);
    exportColumn->addSpacing(4);
    exportColumn->addWidget(m_exportSub);
    exportColumn->addSpacing(14);
    auto* exportCards = new QHBoxLayout;
    exportCards->setSpacing(12);
    m_exportJson = new ActionCard(Icons::Icon::CodeBraces, "storage_export_json", QStringLiteral(".json"), columnHost);
    m_exportCompact = new ActionCard(Icons::Icon::QrCode, "storage_export_qvv2", QStringLiteral(".qvv1"), columnHost);
    connect(m_exportJson, &QAbstractButton::clicked, this, [this] { exportAll(BulkTransfer::Format::Json); });
    connect(m_exportCompact, &QAbstractButton::clicked, this, [this] { exportAll(BulkTransfer::Format::Compact); });
    exportCards->addWidget(m_exportJson);
    exportCards->addWidget(m_exportCompact);
    exportColumn->addLayout(exportCards);
    exportColumn->addStretch(1);
    transfer->addLayout(exportColumn, 1);

    auto* importColumn = new QVBoxLayout;
    importColumn->setSpacing(0);
    m_importTitle = makeLabel(columnHost);
    m_importSub = makeLabel(columnHost, true);
    importColumn->addWidget(m_importTitle);
    importColumn->addSpacing(4);
    importColumn->addWidget(m_importSub);
    importColumn->addSpacing(14);
    // A drop and a click end in the same import but differ in one point: importFromPath() stays
    // quiet about a file that cannot be read, while importFile() reports it.
    m_import = new ImportCard([this](const QString& path) { importFromPath(path); }, columnHost);
    connect(m_import, &QAbstractButton::clicked, this, [this] { importFile(); });
    importColumn->addWidget(m_import);
    importColumn->addStretch(1);
    transfer->addLayout(importColumn, 1);
    column->addLayout(transfer);
    column->addSpacing(28);

    m_notice = new Notice(columnHost);
    column->addWidget(m_notice);
    column->addStretch(1);
    scroll->setWidget(page);

    bindAppearance(this, [this] { applyTexts(); });
    // The page reloads its count whenever the shared notifier reports a change to the seeds. With
    // the page as the context object, the connection ends when the page is destroyed.
    connect(&seedsRefreshNotifier(), &NotifierBase::changed, this, [this] { load(); });

    // The widgets get the initial flags before any work is started. Listing and detection then run
    // without waiting for each other. The detection ends in a save that calls load() again, which
    // load() joins to a listing still running. No follow-up is passed, so the first detection
    // shows no "new locations" message.
    syncBusy();
    load();
    detectMedia({}, {});
}

StorageScreen::~StorageScreen() = default;

// The plural "s" starts at two, so 0 and 1 both read "seed" and 2 reads "2 seeds", followed by the
// translated words in lower case. While loading, the count is ignored. The function needs no page
// object, which lets StatsBar use it too.
QString StorageScreen::statsLine(qsizetype count, bool loading)
{
    if (loading) {
        return QStringLiteral("...");
    }
    return QString::number(count) + QStringLiteral(" seed") + (count >= 2 ? QStringLiteral("s") : QString()) +
           QLatin1Char(' ') + AppStrings::t("storage_internal").toLower();
}

QString StorageScreen::statsText() const
{
    return m_stats->line();
}

QAbstractButton* StorageScreen::refreshButton() const
{
    return m_refresh;
}
QAbstractButton* StorageScreen::checkCopiesButton() const
{
    return m_checkCopies;
}

void StorageScreen::checkCopies()
{
    // Every packet in the ticked folders: the folders new packets go to are the ones whose copies must agree.
    const QStringList ticked = StorageLocations::selectedPaths(m_media, m_selected);
    // The ticked folders are copied at the click, so later changes on the page do not alter a
    // check under way. With nothing ticked, as during a detection when the list is empty, the
    // service is asked for its selected folders at the moment the dialog calls the function.
    CopyCheckDialog::open(this, [ticked] { return ticked.isEmpty() ? SeedsStorage::getSelectedDirs() : ticked; });
}

QAbstractButton* StorageScreen::addFolderButton() const
{
    return m_addFolder;
}
QAbstractButton* StorageScreen::exportJsonCard() const
{
    return m_exportJson;
}
QAbstractButton* StorageScreen::exportCompactCard() const
{
    return m_exportCompact;
}
QAbstractButton* StorageScreen::importCard() const
{
    return m_import;
}
QWidget* StorageScreen::emptyMediaView() const
{
    return m_emptyMedia;
}

// The cards come in the order of the location list, so an index here is also a position for
// toggleMedia(). The pointers are good only until the cards are next rebuilt.
QList<QAbstractButton*> StorageScreen::mediaCards() const
{
    QList<QAbstractButton*> out;
    for (MediaCard* card : m_cards) {
        out << card;
    }
    return out;
}

// Gives null for a position that is negative or past the last card, which includes every position
// while a detection runs.
QAbstractButton* StorageScreen::openFolderButton(int position) const
{
    return position >= 0 && position < m_cards.size() ? m_cards[position]->openButton() : nullptr;
}

// Covers only the texts the page itself owns. The cards, the buttons, the stats bar and the notice
// each renew their own through their own binding.
void StorageScreen::applyTexts()
{
    setLabelStyle(m_title, uiFont(22, QFont::Bold), AppTheme::textPrimary());
    m_title->setText(AppStrings::t("storage_title"));
    const QFont caption = uiFont(11, QFont::Bold, 1.5);
    const QFont sub = uiFont(12);
    setLabelStyle(m_locationsTitle, caption, AppTheme::textMuted());
    m_locationsTitle->setText(AppStrings::t("storage_locations_title").toUpper());
    setLabelStyle(m_locationsSub, sub, AppTheme::textSecondary());
    m_locationsSub->setText(AppStrings::t("storage_locations_sub"));
    setLabelStyle(m_exportTitle, caption, AppTheme::textMuted());
    m_exportTitle->setText(AppStrings::t("storage_export_title").toUpper());
    setLabelStyle(m_exportSub, sub, AppTheme::textSecondary());
    m_exportSub->setText(AppStrings::t("storage_export_sub"));
    setLabelStyle(m_importTitle, caption, AppTheme::textMuted());
    m_importTitle->setText(AppStrings::t("storage_import_title").toUpper());
    setLabelStyle(m_importSub, sub, AppTheme::textSecondary());
    m_importSub->setText(AppStrings::t("storage_import_sub"));
    setLabelStyle(m_emptyText, uiFont(13), AppTheme::textMuted());
    m_emptyText->setText(AppStrings::t("storage_no_media"));
    m_refresh->setToolTip(AppStrings::t("storage_refresh_tooltip"));
    m_refresh->setAccessibleName(m_refresh->toolTip());
    update();
}

// The one place where the page's flags and count reach the widgets. Whoever changes one of them
// has to call this afterwards, or the controls keep showing the old state.
void StorageScreen::syncBusy()
{
    m_refresh->setBusy(m_detecting);
    // Both export cards follow one flag, because an export in either format rules out the other
    // until it ends.
    m_exportJson->setBusy(m_exporting);
    m_exportCompact->setBusy(m_exporting);
    m_import->setBusy(m_importing);
    m_stats->set(m_seedCount, m_loading);
}

// The signal carries the same text and kind as the message on screen, so a listener learns of each
// message without looking at the widget.
void StorageScreen::showSnack(const QString& text, FloatingMessageKind kind)
{
    showFloatingMessage(this, text, kind);
    Q_EMIT messageShown(text, kind);
}

// --- Packets -----------------------------------------------------------------------------------------------------

void StorageScreen::load()
{
    // Only one listing runs at a time. Calls that arrive meanwhile are joined into a single
    // repeat: three calls during a listing lead to one more after it, which sees the changes
    // behind all three.
    if (m_loadRunning) {
        m_reloadPending = true;
        return;
    }
    m_loadRunning = true;
    // The listing looks at every drive: it runs with the other location work, away from the global pool.
    DedicatedThread::run([] { return SeedsStorage::list(); }, {}, "quarvel-list", DedicatedThread::Priority::Background)
        .then(this, [this](QFuture<SeedsStorage::Listing> future) {
            // Cleared first, because the repeat at the end calls load() again and would otherwise
            // be turned away as still running.
            m_loadRunning = false;
            try {
                SeedsStorage::Listing listing = FutureErrors::takeResult(future);
                // The size is read before the packets are moved out below. The page keeps only the
                // number; the packets themselves are handed over to be released.
                m_seedCount = listing.packets.size();
                SeedCard::releaseInBackground(std::move(listing.packets));
                // A location whose packet folder is refused shows none of its seeds: the user is told which.
                QStringList lines;
                for (const QString& dir : std::as_const(listing.refused)) {
                    // Listings repeat often, so each refused folder is remembered and named once
                    // in the page's lifetime. Several new ones share one message, a line for each.
                    if (!m_refusedReported.contains(dir)) {
                        m_refusedReported << dir;
                        lines << AppStrings::t(QStringLiteral("storage_folder_refused"),
                                               {{QStringLiteral("path"), dir}});
                    }
                }
                if (!lines.isEmpty()) {
                    showSnack(lines.join(QLatin1Char('\n')), FloatingMessageKind::Partial);
                }
            } catch (...) {
                // The listing skips what it cannot read; an error of its own leaves the last list in place.
            }
            // Set after a failed listing as well, so the bar does not stay on its loading marks;
            // it then shows the count from before.
            m_loading = false;
            syncBusy();
            if (m_reloadPending) {
                // Cleared before the new run starts, so that a request arriving during that run is
                // noted afresh.
                m_reloadPending = false;
                load();
            }
        });
}

// --- Locations ---------------------------------------------------------------------------------------------------

void StorageScreen::detectMedia(std::function<void(const QStringList&)> after, QStringList previousPaths)
{
    // Drives are probed on the locations' own threads, never on the pool the PIN check waits for.
    DedicatedThread::run([detector = m_detector] { return detector(); }, {}, "quarvel-probe")
        .then(this, [this, after = std::move(after),
                     previousPaths = std::move(previousPaths)](QFuture<QList<StorageMedia>> future) {
            // Starts empty and stays so if the detector throws. The stored custom folders are
            // still merged in below, so the user's own folders can appear even then.
            QList<StorageMedia> found;
            try {
                found = FutureErrors::takeResult(future);
            } catch (...) {
                // Nothing could be looked at: the list stays empty and the add-folder button remains.
            }
            try {
                // A folder added while the detection ran joined the preferences after the detection read them.
                for (const QString& path : StorageLocations::customPaths()) {
                    // The list grows inside the loop, so each path is compared with the folders
                    // added just before it as well as with the detected ones. An empty answer
                    // means there is nothing to add.
                    if (const std::optional<StorageMedia> added = StorageLocations::addCustomFolder(found, path)) {
                        found << *added;
                    }
                }
            } catch (const std::exception&) {
            }
            // The next steps depend on their order. The selection consists of positions in this
            // list, so the list comes first. rebuildMediaCards() builds no cards while the
            // detecting flag is set, so the flag is cleared before it.
            m_media = found;
            m_detecting = false;
            m_selected = StorageLocations::initialSelection(m_media, StorageLocations::storedSelectedPaths());
            rebuildMediaCards();
            syncBusy();
            saveSelectedPaths();
            // Called last, when the list, the cards and the stored selection are all up to date,
            // since the follow-up in refresh() compares the old paths with the new list.
            if (after) {
                after(previousPaths);
            }
        });
}

void StorageScreen::saveSelectedPaths()
{
    try {
        // Ticks are held as positions but stored as paths, because a position means nothing once
        // another detection returns a different list.
        StorageLocations::saveSelectedPaths(StorageLocations::selectedPaths(m_media, m_selected));
    } catch (const std::exception& e) {
        // The tick is shown but was not kept: say so rather than let a later save go elsewhere unnoticed.
        showSnack(AppStrings::t("error") + QStringLiteral(": ") + QString::fromUtf8(e.what()),
                  FloatingMessageKind::Error);
    }
    // Runs whether or not the save worked, so the count is read again after each change to the
    // selection.
    load();
}

// Drops all cards and builds them again from the list and the ticked positions. It is for changes
// to the list itself; a changed tick alone goes through syncMediaTicks().
void StorageScreen::rebuildMediaCards()
{
    for (MediaCard* card : std::as_const(m_cards)) {
        m_mediaLayout->removeWidget(card);
        card->hide();
        // The card vanishes at once, but its deletion waits for the event loop, so an event or
        // signal of the card still being handled does not end in a deleted object.
        card->deleteLater();
    }
    m_cards.clear();
    m_detectSpinner->setVisible(m_detecting);
    m_emptyMedia->setVisible(!m_detecting && m_media.isEmpty());
    // While a detection runs, the spinner stands alone and the list of cards stays empty.
    if (m_detecting) {
        return;
    }
    for (int i = 0; i < m_media.size(); ++i) {
        auto* card = new MediaCard(m_media[i], m_selected.contains(i), m_mediaHost);
        // The captured position stays right for the card's whole life: new folders are only
        // appended, and a replaced list brings new cards with it.
        connect(card, &QAbstractButton::clicked, this, [this, i] { toggleMedia(i); });
        // The path is captured by value, so the button opens the folder this card shows without
        // looking into the page's list again.
        const QString path = m_media[i].path;
        connect(card->openButton(), &QAbstractButton::clicked, this, [this, path] { openFolderPath(this, path); });
        // The layout begins with the spinner and ends with the empty view. The first card goes in
        // at 2 - 1 = 1 and the second at 3 - 1 = 2, so the cards keep the list's order and the
        // empty view stays last.
        m_mediaLayout->insertWidget(m_mediaLayout->count() - 1, card);
        m_cards << card;
    }
    // Tab order follows the list: each card, then its open-folder button.
    QWidget* previous = m_refresh;
    for (MediaCard* card : std::as_const(m_cards)) {
        setTabOrder(previous, card);
        setTabOrder(card, card->openButton());
        previous = card->openButton();
    }
    // With no cards the chain goes straight from the refresh button to the add-folder button. The
    // rest is linked again each time because new cards would otherwise come after it, in order of
    // creation.
    setTabOrder(previous, m_addFolder);
    setTabOrder(m_addFolder, m_checkCopies);
    setTabOrder(m_checkCopies, m_exportJson);
    setTabOrder(m_exportJson, m_exportCompact);
    setTabOrder(m_exportCompact, m_import);
}

// Changes the existing cards instead of rebuilding them, so the tick can animate and the keyboard
// focus stays where it is.
void StorageScreen::syncMediaTicks()
{
    for (int i = 0; i < m_cards.size(); ++i) {
        m_cards[i]->setTicked(m_selected.contains(i));
    }
}

void StorageScreen::toggleMedia(int position)
{
    if (position < 0 || position >= m_media.size()) {
        return;
    }
    bool ticked = false;
    // The helper returns the new set of positions and reports through its last argument whether
    // the location is now ticked. The card itself changes only in the next step, when it is
    // brought in line with the set.
    m_selected = StorageLocations::toggle(m_selected, position, &ticked);
    syncMediaTicks();
    saveSelectedPaths();
    // Unticking is finished here; only a newly ticked location is searched for seeds it already
    // holds.
    if (!ticked) {
        return;
    }
    StorageLocations::countSeedsInDirAsync(m_media[position].path).then(this, [this](QFuture<int> future) {
        int count = 0;
        try {
            count = FutureErrors::takeResult(future);
        } catch (...) {
            // A failed count is passed over in silence: the tick is already shown, and the count
            // was only for an extra message.
            return;
        }
        if (count > 0) {
            showSnack(tn("storage_seeds_found", count), FloatingMessageKind::Success);
            raiseSeedsRefresh();
        }
    });
}

void StorageScreen::refresh()
{
    // A second detection would take the emptied list as its starting point and then count every
    // location as new.
    if (m_detecting) {
        return;
    }
    // The paths are copied before the list is cleared below, because the follow-up needs them to
    // tell which locations are new.
    QStringList previous;
    for (const StorageMedia& m : std::as_const(m_media)) {
        previous << m.path;
    }
    m_detecting = true;
    m_media.clear();
    // Positions without their list would point at other locations later, so both are cleared
    // together. When the detection ends, the ticks are chosen again from the stored paths.
    m_selected.clear();
    rebuildMediaCards();
    syncBusy();
    detectMedia(
        [this](const QStringList& previousPaths) {
            // By now the member holds the new list and the argument the old paths. A result of
            // zero has its own text instead of a sentence with the number 0.
            const int fresh = StorageLocations::countNewLocations(previousPaths, m_media);
            showSnack(fresh == 0 ? AppStrings::t("storage_refresh_none") : tn("storage_refresh_new", fresh),
                      FloatingMessageKind::Success);
        },
        previous);
}

void StorageScreen::addCustomFolder()
{
    if (!m_dialogs.chooseFolder) {
        return;
    }
    // A dialog may run its own event loop, in which this page can be destroyed. The guarded
    // pointer turns null then, and it is tested before a member is touched. A cancelled dialog
    // gives an empty path and ends here too.
    const QPointer<StorageScreen> self(this);
    const QString chosen = m_dialogs.chooseFolder(this, AppStrings::t("storage_add_folder_title"));
    if (self == nullptr || chosen.isEmpty()) {
        return;
    }
    std::optional<StorageMedia> added;
    try {
        added = StorageLocations::addCustomFolder(m_media, chosen);
    } catch (const std::exception& e) {
        showSnack(AppStrings::t("error") + QStringLiteral(": ") + QString::fromUtf8(e.what()),
                  FloatingMessageKind::Error);
        return;
    }
    // An empty answer without an exception means there is nothing to add, so the list and the
    // stored selection stay unchanged.
    if (!added) {
        return;
    }
    m_media << *added;
    // Appending leaves the earlier positions valid. With three locations in the list, the new
    // folder becomes position 3 and that position is ticked.
    m_selected << static_cast<int>(m_media.size() - 1);
    // During a detection no card is shown yet. The detection picks up the stored custom folders
    // when it ends and builds the cards then.
    if (!m_detecting) {
        rebuildMediaCards();
    }
    saveSelectedPaths();
}

// --- Export ------------------------------------------------------------------------------------------------------

void StorageScreen::exportAll(BulkTransfer::Format format)
{
    if (m_exporting) {
        return;
    }
    // A quick answer from the last listing, without starting a thread. It may be out of date, so
    // the worker counts the packets again before it writes anything.
    if (m_seedCount == 0) {
        showSnack(AppStrings::t("storage_no_seeds"), FloatingMessageKind::Error);
        return;
    }
    const QStringList dirs = StorageLocations::selectedPaths(m_media, m_selected);
    if (dirs.isEmpty()) {
        showSnack(AppStrings::t("storage_select_media"), FloatingMessageKind::Error);
        return;
    }
    m_exporting = true;
    syncBusy();
    // The packets as stored now, listed for the export and let go when it is written.
    struct ExportRun
    {
        qsizetype count = 0;
        SeedsStorage::LocationWrites written;
    };
    // The worker captures only its own copies of the folders and the format, and nothing of the
    // page, so it can finish its files even if the page is closed meanwhile.
    DedicatedThread::run([dirs, format] {
        ExportRun run;
        {
            // The packets and the text made from them live only in this inner block. Both are gone
            // before the call that hands free memory back, which could not return pages still in
            // use.
            const QList<SeedPacket> packets = SeedsStorage::loadAll();
            run.count = packets.size();
            if (run.count > 0) {
                const QByteArray content = BulkTransfer::exportText(packets, format).toUtf8();
                run.written = SeedsStorage::writeToLocations(content, BulkTransfer::exportFileName(format), dirs);
            }
        }
        HeapTrim::releaseFreePages();
        return run;
    }).then(this, [this](QFuture<ExportRun> future) {
        try {
            // An exception from the worker comes out here, so failures in loading, converting or
            // writing all end in the handlers below.
            const ExportRun run = FutureErrors::takeResult(future);
            const SeedsStorage::LocationWrites& written = run.written;
            const qsizetype count = run.count;
            if (count == 0) {
                // Deleted elsewhere since the page was listed: there is nothing to export.
                showSnack(AppStrings::t("storage_no_seeds"), FloatingMessageKind::Error);
            } else if (written.saved > 0 && written.failed > 0) {
                // Written somewhere: the user is told which location was left out, a refused one included.
                showSnack(tn("storage_exported_ok", count) + QLatin1Char('\n') +
                              AppStrings::t(QStringLiteral("storage_export_partial"),
                                            {{QStringLiteral("n"), QString::number(written.failed)},
                                             {QStringLiteral("error"), written.lastError}}),
                          FloatingMessageKind::Partial);
            } else if (written.saved > 0) {
                showSnack(tn("storage_exported_ok", count), FloatingMessageKind::Success);
            } else {
                // No file was written anywhere: the user must not leave believing a backup exists.
                showSnack(AppStrings::t("storage_export_error") + QStringLiteral(": ") + written.lastError,
                          FloatingMessageKind::Error);
            }
        } catch (const std::exception& e) {
            showSnack(AppStrings::t("storage_export_error") + QStringLiteral(": ") + QString::fromUtf8(e.what()),
                      FloatingMessageKind::Error);
        } catch (...) {
            showSnack(AppStrings::t("storage_export_error"), FloatingMessageKind::Error);
        }
        // Reached on every outcome, since all exceptions are caught above. Without it both export
        // cards would stay disabled.
        m_exporting = false;
        syncBusy();
    });
}

// --- Import ------------------------------------------------------------------------------------------------------

StorageScreen::ImportOutcome StorageScreen::readAndImport(const QString& path)
{
    // The result stays unset until the file has been read. runImport() relies on this to tell a
    // file that could not be read from one that was read but held nothing usable. Only the path is
    // used and no page member, so this can run on the worker thread.
    ImportOutcome outcome;
    const QFileInfo info(path);
    // Folders and missing files are turned away here. An empty path, which a dropped remote
    // address leads to, gets its own text because there is no name to show.
    if (path.isEmpty() || !info.isFile()) {
        outcome.readError = path.isEmpty() ? QStringLiteral("no file") : path + QStringLiteral(": not a file");
        return outcome;
    }
    const BulkTransfer::ImportFile file = BulkTransfer::readImportFile(path);
    if (!file.ok()) {
        outcome.readError = file.error;
        return outcome;
    }
    // From here on, problems with the content are part of the result and do not go into the read
    // error.
    outcome.result = BulkTransfer::processImportBytes(file.bytes);
    return outcome;
}

void StorageScreen::importFile()
{
    if (m_importing || !m_dialogs.chooseFile) {
        return;
    }
    // Set before the dialog opens, so the import card is disabled and a drop is refused while the
    // user is still choosing a file.
    m_importing = true;
    syncBusy();
    // The dialog starts in the first ticked folder. With none ticked, value() gives an empty
    // string instead of failing.
    const QString start = StorageLocations::selectedPaths(m_media, m_selected).value(0);
    const QPointer<StorageScreen> self(this);
    const QString path = m_dialogs.chooseFile(this, AppStrings::t("storage_import_title"), start);
    // The page went away while the dialog was open, and its flag with it, so there is nothing left
    // to reset.
    if (self == nullptr) {
        return;
    }
    // On cancel no import follows to clear the flag, so it has to be done here or the card would
    // stay busy.
    if (path.isEmpty()) {
        m_importing = false;
        syncBusy();
        return;
    }
    runImport(path, false);
}

void StorageScreen::importFromPath(const QString& path)
{
    if (m_importing) {
        return;
    }
    m_importing = true;
    syncBusy();
    // The flag asks for silence when the file cannot be read, because a drop may hold a folder or
    // a web address.
    runImport(path, true);
}

// The caller must have set the importing flag and called syncBusy() already; the continuation
// undoes both when the import ends.
void StorageScreen::runImport(const QString& path, bool silentWhenUnreadable)
{
    // Reading and parsing a file of any size, and saving its packets, happen on a worker thread.
    DedicatedThread::run([path] { return StorageScreen::readAndImport(path); }, {}, "quarvel-import")
        .then(this, [this, silentWhenUnreadable](QFuture<ImportOutcome> future) {
            try {
                const ImportOutcome outcome = FutureErrors::takeResult(future);
                // No result means the file was never read. Only this case can be kept quiet;
                // problems with the content and exceptions are shown for drops as well.
                if (!outcome.result) {
                    if (!silentWhenUnreadable) {
                        showSnack(AppStrings::t("storage_import_error") + QStringLiteral(": ") + outcome.readError,
                                  FloatingMessageKind::Error);
                    }
                } else {
                    const BulkTransfer::ImportResult& result = *outcome.result;
                    // Failure is tested before the partial mark, so a result that is not ok is
                    // shown as an error even if it is also marked partial.
                    const FloatingMessageKind kind = !result.ok()     ? FloatingMessageKind::Error
                                                     : result.partial ? FloatingMessageKind::Partial
                                                                      : FloatingMessageKind::Success;
                    showSnack(BulkTransfer::importSummaryText(result), kind);
                }
            } catch (const std::exception& e) {
                showSnack(AppStrings::t("storage_import_error") + QStringLiteral(": ") + QString::fromUtf8(e.what()),
                          FloatingMessageKind::Error);
            } catch (...) {
                showSnack(AppStrings::t("storage_import_error"), FloatingMessageKind::Error);
            }
            // Like the export, this runs after success and after each kind of failure, so the
            // import card becomes usable again.
            m_importing = false;
            syncBusy();
        });
}
