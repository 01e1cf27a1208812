/*
 * Paints a page backdrop with two glows, a card, text filled with a gradient, and a small badge.
 * Each widget binds a callback that asks for a repaint, and reads its theme colours while
 * painting; the card's shadow keeps its own colour, so syncShadow() has to renew it. The backdrop
 * and the card each hold one child, swapped through replaceChild(). The text and the badge measure
 * and draw with the same font and metrics, so the size they ask for matches what they paint.
 */
#include "widgets/gradient_background.h"

#include "app_theme.h"
#include "widgets/appearance.h"
#include "widgets/paint_helpers.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <utility>
#include <vector>

using PaintHelpers::uiFont;
using PaintHelpers::withOpacity;

namespace {

// Puts next in current's place in the layout; the old child is deleted.
void replaceChild(QBoxLayout* layout, QPointer<QWidget>& current, QWidget* next)
{
    // Without this check, setting the same child again would delete it and then add the dead
    // pointer to the layout.
    if (current == next) {
        return;
    }
    // Deleting the widget also takes it out of the layout, and deleting null does nothing.
    // addWidget() then gives the new child to the widget that owns the layout; a null next leaves
    // the place empty.
    delete current;
    current = next;
    if (next) {
        layout->addWidget(next);
    }
}

// A radial glow filling box: colour at opacity in the centre, fading to nothing at radius.
void paintGlow(QPainter& p, const QRectF& box, qreal radius, const QColor& colour, qreal opacity)
{
    QRadialGradient gradient(box.center(), radius);
    gradient.setColorAt(0.0, withOpacity(colour, opacity));
    // Past the radius a gradient repeats its last stop, here fully transparent, so the corners of
    // the box keep what was painted before.
    gradient.setColorAt(1.0, withOpacity(colour, 0.0));
    p.fillRect(box, gradient);
}

} // namespace

GradientBackground::GradientBackground(QWidget* child, bool glow, qreal intensity, QWidget* parent)
    : QWidget(parent), m_glow(glow), m_intensity(intensity)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setChild(child);
    bindAppearance(this, [this] { update(); });
}

void GradientBackground::setChild(QWidget* child)
{
    replaceChild(m_layout, m_child, child);
}

void GradientBackground::setGlow(bool glow)
{
    m_glow = glow;
    update();
}

void GradientBackground::setIntensity(qreal intensity)
{
    m_intensity = intensity;
    update();
}

void GradientBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::background());
    if (!m_glow) {
        return;
    }
    const bool dark = AppTheme::darkMode();
    // Both glows are centred across the page: at a width of 1000 the larger one spans 150 to 850.
    // On a page narrower than 700 its sides are clipped.
    const qreal cx = width() / 2.0;
    // 700 x 500, its top 120 above the page; the radius is 0.7 of the box's shorter side.
    const QRectF first(cx - 350, -120, 700, 500);
    // The intensity scales the theme's opacity: 0.5 in dark mode gives 0.14 * 0.5 = 0.07 at the
    // centre.
    paintGlow(p, first, 0.7 * 500, AppTheme::brandViolet(), (dark ? 0.14 : 0.08) * m_intensity);
    // 300 x 300, its top 40 above the page; the radius is half the box.
    const QRectF second(cx - 150, -40, 300, 300);
    paintGlow(p, second, 150, AppTheme::brandVioletDeep(), (dark ? 0.08 : 0.04) * m_intensity);
}

// ---------------------------------------------------------------------------------------------------------------

namespace {
constexpr qreal kCardRadius = 16.0;
constexpr int kCardPadding = 16;
} // namespace

GlassCard::GlassCard(QWidget* child, bool highlighted, QWidget* parent) : QWidget(parent), m_highlighted(highlighted)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    m_layout->setSpacing(0);
    setChild(child);
    bindAppearance(this, [this] {
        // The effect stores its colour, so a repaint alone would leave the old accent in the
        // shadow.
        syncShadow();
        update();
    });
}

void GlassCard::setChild(QWidget* child)
{
    replaceChild(m_layout, m_child, child);
}

void GlassCard::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    syncShadow();
    update();
}

void GlassCard::syncShadow()
{
    // The shadow is a graphics effect so it can fall outside the card; a plain card has none at all.
    if (!m_highlighted) {
        if (m_shadow) {
            // Passing null deletes the installed effect. m_shadow must read null after that, since
            // the next highlighted call tests it before making a new one.
            setGraphicsEffect(nullptr);
        }
        return;
    }
    // The effect is made once and kept while the card stays highlighted; later calls only renew
    // its colour below.
    if (!m_shadow) {
        m_shadow = new ShadowEffect(this);
        m_shadow->setOffset(0, 4);
        m_shadow->setBlurRadius(20);
        m_shadow->setShape(kCardRadius);
        setGraphicsEffect(m_shadow);
    }
    m_shadow->setColor(withOpacity(AppTheme::accent(), 0.06));
}

void GlassCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset keeps the 1 px outline on whole pixels and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, kCardRadius, kCardRadius);
    if (m_highlighted) {
        // At 0.9 a tenth of what lies behind the card shows through, while a plain card uses the
        // surface colour as it is.
        p.fillPath(path, withOpacity(AppTheme::surface(), 0.9));
        p.setPen(QPen(withOpacity(AppTheme::accent(), 0.3), 1.0));
    } else {
        p.fillPath(path, AppTheme::surface());
        p.setPen(QPen(AppTheme::border(), 1.0));
    }
    p.drawPath(path);
}

// ---------------------------------------------------------------------------------------------------------------

GradientText::GradientText(const QString& text, const QFont& font, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), m_text(text), m_font(font), m_alignment(alignment)
{
    // The height is fixed to the hint, so each setter that changes the hint has to call
    // updateGeometry().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bindAppearance(this, [this] { update(); });
}

void GradientText::setText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

void GradientText::setTextFont(const QFont& font)
{
    m_font = font;
    updateGeometry();
    update();
}

void GradientText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    // Alignment only moves the lines inside the widget; the size hint does not depend on it.
    update();
}

void GradientText::setLineHeight(qreal factor)
{
    m_lineHeight = factor;
    updateGeometry();
    update();
}

qreal GradientText::lineAdvance() const
{
    const QFontMetricsF metrics(m_font);
    if (m_lineHeight > 0) {
        // The factor multiplies the font's pixel size, but lines never get closer than the natural
        // height. A 40 px font with a height of 48 gives 60 at 1.5 and stays at 48 at 1.0. A font
        // set in points has a pixel size of -1 and also uses the natural height.
        return qMax(metrics.height(), m_font.pixelSize() > 0 ? m_font.pixelSize() * m_lineHeight : metrics.height());
    }
    return metrics.height();
}

QSize GradientText::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    qreal width = 0;
    // Splitting an empty text still gives one empty line, so the widget keeps the height of one
    // line.
    const QStringList lines = m_text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        width = qMax(width, metrics.horizontalAdvance(line));
    }
    return QSize(qCeil(width) + 2, qCeil(lineAdvance() * lines.size()));
}

QSize GradientText::minimumSizeHint() const
{
    return sizeHint();
}

void GradientText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(m_font);
    const QFontMetricsF metrics(m_font);
    const qreal advance = lineAdvance();
    const QStringList lines = m_text.split(QLatin1Char('\n'));
    const qreal totalHeight = advance * lines.size();
    qreal top = 0;
    if (m_alignment & Qt::AlignVCenter) {
        // If the text is taller than the widget, top goes negative and the overflow is shared
        // between both ends.
        top = (height() - totalHeight) / 2.0;
    } else if (m_alignment & Qt::AlignBottom) {
        top = height() - totalHeight;
    }

    // The lines are drawn as text, with the gradient as the pen's brush: the glyphs come from the font's cache of
    // rendered glyphs. Filling their outlines as one path instead made a large title the dearest paint of the first
    // frame.
    std::vector<std::pair<QPointF, QString>> placed;
    // Drawing takes two passes: all lines are placed first, because the gradient needs the box
    // around the whole text before the first glyph is drawn.
    placed.reserve(size_t(lines.size()));
    QRectF box;
    for (int i = 0; i < lines.size(); ++i) {
        const qreal lineWidth = metrics.horizontalAdvance(lines[i]);
        qreal x = 0;
        if (m_alignment & Qt::AlignHCenter) {
            x = (width() - lineWidth) / 2.0;
        } else if (m_alignment & Qt::AlignRight) {
            x = width() - lineWidth;
        }
        // Extra line spacing is split above and below the glyphs. With an advance of 60, a height
        // of 48 and an ascent of 38, the first baseline is at 6 + 38 = 44 and the second at 104.
        const qreal baseline = top + i * advance + (advance - metrics.height()) / 2.0 + metrics.ascent();
        const QPointF origin(x, baseline);
        if (!lines[i].isEmpty()) {
            // Uniting with the still null box returns the line's own rectangle, so the widget's
            // corner is not drawn into the span.
            box = box.united(metrics.tightBoundingRect(lines[i]).translated(origin));
        }
        placed.emplace_back(origin, lines[i]);
    }
    // The gradient spans the text's own ink, not the whole widget.
    p.setPen(QPen(QBrush(AppTheme::accentGradient(box)), 0));
    for (const auto& [origin, line] : placed) {
        p.drawText(origin, line);
    }
}

// ---------------------------------------------------------------------------------------------------------------

namespace {
constexpr int kBadgePadH = 14;
constexpr int kBadgePadV = 6;

// Used for both measuring and painting; a different font in either place would clip the text or
// leave it loose.
QFont badgeFont()
{
    return uiFont(11, QFont::Normal, 0.5);
}
} // namespace

AlgoBadge::AlgoBadge(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bindAppearance(this, [this] { update(); });
}

QString AlgoBadge::badgeText()
{
    // This is a fixed text that no setting feeds, so it has to be edited by hand if the parameters
    // it names change.
    return QStringLiteral("AES-256-GCM \u00B7 PBKDF2-SHA512 \u00B7 600k iter");
}

QSize AlgoBadge::sizeHint() const
{
    const QFontMetricsF metrics(badgeFont());
    // A text measuring 300.4 by 14 gives 301 + 28 = 329 by 14 + 12 = 26; rounding up keeps the
    // last glyph from being cut.
    return QSize(qCeil(metrics.horizontalAdvance(badgeText())) + 2 * kBadgePadH,
                 qCeil(metrics.height()) + 2 * kBadgePadV);
}

QSize AlgoBadge::minimumSizeHint() const
{
    return sizeHint();
}

void AlgoBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height gives round ends: a badge 26 high has a box of 25 and a radius of 12.5. The
    // cap of 20 applies only to boxes taller than 40.
    const qreal radius = qMin<qreal>(20.0, box.height() / 2.0);
    p.setPen(QPen(withOpacity(AppTheme::accent(), 0.3), 1.0));
    p.setBrush(AppTheme::accentSoft());
    p.drawRoundedRect(box, radius, radius);
    p.setFont(badgeFont());
    // Text is drawn with the pen, so the outline's pen has to be replaced first.
    p.setPen(AppTheme::accentLight());
    p.drawText(rect(), Qt::AlignCenter, badgeText());
}
