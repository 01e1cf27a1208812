#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>
#include <QString>

// The palette every screen paints with. Each colour is computed from the two display flags (services/theme_notifier)
// at the moment it is read, so a widget that repaints after a theme change paints with the new colours.
namespace AppTheme {

enum class Look { Dark, Light, Pro };

bool darkMode();
bool proTheme();
// Pro wins over dark mode; otherwise dark or light.
Look currentLook();
// Light brightness under the pro theme and the light theme.
bool isDarkBrightness();

// Pro only: the pro value under the pro theme, otherwise the (identical) dark/light value.
QColor accent();
QColor accentLight();
QColor accentDeep();
// Pro, then dark, then light.
QColor background();
QColor surface();
QColor surfaceAlt();
QColor border();
QColor accentSoft();
QColor textPrimary();
QColor textSecondary();
QColor textMuted();
// Fixed.
QColor error();
QColor success();
QColor warning();
QColor amber();
// Dark only: follow the dark-mode flag alone, also under the pro theme.
QColor errorSoft();
QColor successSoft();
QColor warningSoft();

// The accent gradient from the top-left to the bottom-right corner of rect: accentLight, accent, accentDeep.
QLinearGradient accentGradient(const QRectF& rect);

// "JetBrains Mono".
QString fontFamily();

} // namespace AppTheme
