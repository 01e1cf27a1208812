#include "widgets/paint_helpers.h"

#include "app_theme.h"

#include <QLabel>

namespace PaintHelpers {

QFont uiFont(qreal pixelSize, int weight, qreal letterSpacing)
{
    AppTheme::loadFonts();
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

} // namespace PaintHelpers
