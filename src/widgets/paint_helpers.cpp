#include "widgets/paint_helpers.h"

#include "app_theme.h"

#include <QLabel>

namespace PaintHelpers {

QFont uiFont(qreal pixelSize, int weight, qreal letterSpacing)
{
    // The theme's own font, so that the two ask for the same font at the same size and share its font engine.
    QFont font = AppTheme::font(qMax(1, qRound(pixelSize)), AppTheme::faceWeight(weight));
    if (letterSpacing != 0.0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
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
