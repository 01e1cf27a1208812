#pragma once

#include <QColor>
#include <QFont>

class QLabel;

// Small painting helpers shared by the controls and the lock screens.
namespace PaintHelpers {

// The interface font ("JetBrains Mono", loaded from the application's resources on first use) at a pixel size,
// weight and absolute letter spacing.
QFont uiFont(qreal pixelSize, int weight = QFont::Normal, qreal letterSpacing = 0.0);

// Sets a label's font and its text colour (the palette's WindowText).
void setLabelStyle(QLabel* label, const QFont& font, const QColor& colour);

// c with its alpha multiplied by opacity.
QColor withOpacity(QColor c, qreal opacity);

// Linear blend from a (t = 0) to b (t = 1), alpha included.
QColor mix(const QColor& a, const QColor& b, qreal t);

} // namespace PaintHelpers
