/*
 * Draws three kinds of button entirely in their own paint events: an icon, a link and a dialog
 * button. Colours come from callbacks asked during painting, so a repaint is enough to pick up a
 * new colour. Setters that change the measured size also call updateGeometry(), while the others
 * only repaint. The keyboard focus ring is shared by all three.
 */
#include "widgets/flat_buttons.h"

#include "app_theme.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/paint_helpers.h"

#include <QPainter>
#include <QPainterPath>

using PaintHelpers::withOpacity;

namespace {

// The focus ring of a button reached with the keyboard.
void paintFocusRing(QPainter& p, const QRectF& rect, qreal radius)
{
    // The pen reaches 0.75 px to each side of its path, so the inset of 1 keeps the ring inside
    // rect.
    p.setPen(QPen(withOpacity(AppTheme::accent(), 0.8), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
}

} // namespace

// ---- IconButton
// ------------------------------------------------------------------------------------------------------

IconButton::IconButton(Icons::Icon icon, std::function<QColor()> colour, QWidget* parent, int side)
    : KitButton(KitButton::Role::Button, parent), m_icon(icon), m_colour(std::move(colour)), m_side(side)
{
    // m_side is already set by the initialiser list, which sizeHint() relies on here.
    setFixedSize(sizeHint());
    bindAppearance(this, [this] {
        // Without a tip callback, a text given directly to setToolTipText() is left alone.
        if (m_tip) {
            setToolTipText(m_tip());
        }
        update();
    });
}

void IconButton::setToolTipText(const QString& text)
{
    setToolTip(text);
    setAccessibleName(text);
}

void IconButton::setTip(std::function<QString()> tip)
{
    m_tip = std::move(tip);
    // An empty function clears both the tooltip and the accessible name.
    setToolTipText(m_tip ? m_tip() : QString());
}

void IconButton::setIconColour(std::function<QColor()> colour)
{
    m_colour = std::move(colour);
    update();
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The disabled colour wins over the callback; an enabled button without a callback uses the
    // primary text colour.
    const QColor colour = !isEnabled() ? AppTheme::textMuted() : (m_colour ? m_colour() : AppTheme::textPrimary());
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isEnabled() && (underMouse() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colour, isDown() ? 0.16 : 0.10));
        p.drawRoundedRect(box, 10, 10);
    }
    if (hasFocus()) {
        paintFocusRing(p, box, 10);
    }
    // The icon takes 64 % of the side but at most 20 px: a side of 36 would give 23.04 and gets
    // 20, a side of 24 gets 15.36.
    const qreal side = qMin(20.0, m_side * 0.64);
    Icons::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_icon, colour);
}

// ---- LinkButton
// ------------------------------------------------------------------------------------------------------

namespace {
constexpr int kLinkIcon = 16;
constexpr int kLinkGap = 6;
constexpr int kLinkPadX = 6;
} // namespace

LinkButton::LinkButton(std::optional<Icons::Icon> icon, std::function<QColor()> colour, bool iconAfter, QWidget* parent)
    : KitButton(KitButton::Role::Link, parent), m_icon(icon), m_colour(std::move(colour)), m_iconAfter(iconAfter)
{
    // Hover tracking makes Qt repaint when the pointer enters or leaves, which the underMouse()
    // test in paintEvent() depends on.
    setAttribute(Qt::WA_Hover, true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(AppTheme::font(13, QFont::DemiBold));
    // Maximum lets a layout make the button narrower than its hint but not wider; paintEvent()
    // then shortens the text.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void LinkButton::setUnderlined(bool underlined)
{
    m_underlined = underlined;
    update();
}

int LinkButton::iconRoom() const
{
    return m_icon ? kLinkIcon + kLinkGap : 0;
}

void LinkButton::setTextFont(const QFont& font)
{
    setFont(font);
    updateGeometry();
    update();
}

void LinkButton::setIconRotation(qreal degrees)
{
    m_iconRotation = degrees;
    update();
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // With an icon and a text 80 px wide this gives 12 + 22 + 80 + 2 = 116. A font 18 px high
    // would need 28, so the height stays at 30.
    return {kLinkPadX * 2 + iconRoom() + fm.horizontalAdvance(text()) + 2, qMax(30, fm.height() + 10)};
}

QSize LinkButton::minimumSizeHint() const
{
    // Leaves 24 px for the text, enough for a shortened one.
    return {kLinkPadX * 2 + iconRoom() + 24, sizeHint().height()};
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor colour = m_colour ? m_colour() : AppTheme::accent();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (underMouse() || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colour, isDown() ? 0.14 : 0.08));
        p.drawRoundedRect(box, 8, 8);
    }
    if (hasFocus()) {
        paintFocusRing(p, box, 8);
    }
    const QFontMetrics fm(font());
    // At a width of 116 with an icon, 82 px are left for the text; at 90 only 56 are, and a longer
    // text ends in an ellipsis. qMax below keeps the space from going negative.
    const int textSpace = width() - kLinkPadX * 2 - iconRoom();
    const QString shown = fm.elidedText(text(), Qt::ElideRight, qMax(0, textSpace));
    const int textWidth = fm.horizontalAdvance(shown);
    const qreal iconY = (height() - kLinkIcon) / 2.0;
    // Without an icon the text is centred in the button (its width may be more than the text's).
    qreal x = m_icon ? kLinkPadX : qMax<qreal>(kLinkPadX, (width() - textWidth) / 2.0);
    // Moving the origin to the icon's centre and back makes it turn in place. The painter is
    // restored afterwards, so the text is not rotated with it.
    const auto paintIcon = [&](qreal left) {
        if (!m_icon) {
            return;
        }
        const QRectF box(left, iconY, kLinkIcon, kLinkIcon);
        p.save();
        p.translate(box.center());
        p.rotate(m_iconRotation);
        p.translate(-box.center());
        Icons::paint(p, box, *m_icon, colour);
        p.restore();
    };
    if (m_icon && !m_iconAfter) {
        paintIcon(x);
        x += kLinkIcon + kLinkGap;
    }
    p.setPen(colour);
    p.setFont(font());
    p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (m_underlined) {
        // The text is centred by its font height, so its baseline follows from ascent and descent:
        // height 30, ascent 14 and descent 4 give 20, and the line sits 2 px lower at 22.
        const qreal baseline = (height() + fm.ascent() - fm.descent()) / 2.0 + 2;
        p.setPen(QPen(withOpacity(colour, 0.45), 1.0));
        p.drawLine(QPointF(x, baseline), QPointF(x + textWidth, baseline));
    }
    // Moves on only after the underline is drawn, since that still needs the text's left edge.
    x += textWidth + kLinkGap;
    if (m_iconAfter) {
        paintIcon(x);
    }
}

// ---- DialogButton
// ----------------------------------------------------------------------------------------------------

DialogButton::DialogButton(const QString& text, std::function<QColor()> fill, QWidget* parent)
    : QPushButton(text, parent), m_fill(std::move(fill))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(AppTheme::font(14, QFont::DemiBold));
    setMinimumHeight(44);
}

QSize DialogButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // A text 60 px wide would need 100 and gets the minimum of 110; one of 120 gets 160.
    return {qMax(110, fm.horizontalAdvance(text()) + 40), 44};
}

void DialogButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Set on the painter, so fill, border and text fade together while the button is disabled.
    p.setOpacity(paintOpacity());
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor fill = m_fill ? m_fill() : QColor();
    QColor textColour = AppTheme::textSecondary();
    // An invalid colour, or no callback, selects the plain bordered look.
    if (fill.isValid()) {
        p.setPen(Qt::NoPen);
        // Pressed is tested first, because a pressed button is usually under the pointer as well.
        p.setBrush(isDown() ? fill.darker(115) : (underMouse() ? fill.lighter(108) : fill));
        p.drawRoundedRect(box, 12, 12);
        textColour = Qt::white;
    } else {
        p.setPen(QPen(AppTheme::border(), 1));
        p.setBrush(underMouse() ? PaintHelpers::mix(AppTheme::surface(), AppTheme::textPrimary(), 0.05)
                                : AppTheme::surface());
        p.drawRoundedRect(box, 12, 12);
    }
    if (hasFocus()) {
        // setOpacity() replaces the earlier value rather than multiplying it, so the ring is drawn
        // at full strength and the button's own opacity has to be set again for the text.
        p.setOpacity(1.0);
        paintFocusRing(p, QRectF(rect()).adjusted(-0.5, -0.5, 0.5, 0.5), 12);
        p.setOpacity(paintOpacity());
    }
    p.setPen(textColour);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}
