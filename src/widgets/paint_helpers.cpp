#include "widgets/paint_helpers.h"

#include "app_theme.h"
#include "widgets/icons.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace PaintHelpers {

namespace {

void ensureFontsLoaded()
{
    static const bool loaded = [] {
        if (QFontDatabase::hasFamily(AppTheme::fontFamily())) {
            return true;
        }
        QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/JetBrainsMono-Regular.ttf"));
        QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/JetBrainsMono-Bold.ttf"));
        return true;
    }();
    Q_UNUSED(loaded);
}

} // namespace

QFont uiFont(qreal pixelSize, int weight, qreal letterSpacing)
{
    ensureFontsLoaded();
    QFont font(AppTheme::fontFamily());
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0.0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void setLabelStyle(QLabel* label, const QFont& font, const QColor& colour)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QColor withOpacity(QColor c, qreal opacity)
{
    c.setAlphaF(qBound(0.0, c.alphaF() * opacity, 1.0));
    return c;
}

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    t = qBound(0.0, t, 1.0);
    const auto lerp = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
    QColor c;
    c.setRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
              lerp(a.alphaF(), b.alphaF()));
    return c;
}

void paintGlyph(QPainter& painter, const QRectF& rect, char32_t codepoint, const QColor& color, bool outlined)
{
    const qreal side = qMin(rect.width(), rect.height());
    const QString family = Icons::family();
    if (side <= 0 || family.isEmpty()) {
        return;
    }
    QFont font(family);
    font.setPixelSize(qMax(1, qRound(side)));
    const QString glyph = QString::fromUcs4(&codepoint, 1);
    QPainterPath path;
    path.addText(0, 0, font, glyph);
    const QFontMetricsF metrics(font);
    const QPointF origin(rect.center().x() - metrics.horizontalAdvance(glyph) / 2.0,
                         rect.center().y() + (metrics.ascent() - metrics.descent()) / 2.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(origin);
    if (outlined) {
        QPen pen(color, qMax<qreal>(1.0, side / 14.0));
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    } else {
        painter.fillPath(path, color);
    }
    painter.restore();
}

} // namespace PaintHelpers
