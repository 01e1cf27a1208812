#pragma once

#include <QColor>
#include <QFont>

// Small painting helpers shared by the controls and the lock screens.
namespace PaintHelpers {

// The interface font ("JetBrains Mono", loaded from the application's resources on first use) at a pixel size,
// weight and absolute letter spacing.
QFont uiFont(qreal pixelSize, int weight = QFont::Normal, qreal letterSpacing = 0.0);

// c with its alpha multiplied by opacity.
QColor withOpacity(QColor c, qreal opacity);

// Linear blend from a (t = 0) to b (t = 1), alpha included.
QColor mix(const QColor& a, const QColor& b, qreal t);

} // namespace PaintHelpers
