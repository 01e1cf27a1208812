#pragma once

#include <array>

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>
#include <QString>

class QApplication;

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
// Pro, then dark, then light: the shade laid over the window behind an open dialog.
QColor dialogVeil();

// --- Named colours of single places, so that no page keeps colours of its own -----------------------------------

// The brand's violet and its lighter and deeper shades, in every look (the accent turns black under pro; these do
// not): the logo mark, the background glow, the settings' pro icon outside pro.
QColor brandViolet();
QColor brandVioletLight();
QColor brandVioletDeep();
// The pro look's ink on white: the pro switch when on, the icons and titles of the home cards under pro.
QColor proInk();
// Removable drives on the storage page: sky blue in every look.
QColor removableDrive();
// The password strength, levels 1 (very weak) to 4 (strong): red, orange, yellow, green; invalid for 0.
QColor passwordStrength(int level);
// The two action cards of the home page: three gradient stops (top-left to bottom-right), dark, then light.
enum class HomeCard { Encrypt, Decrypt };
std::array<QColor, 3> homeCardGradient(HomeCard card);

// The accent gradient from the top-left to the bottom-right corner of rect: accentLight, accent, accentDeep.
QLinearGradient accentGradient(const QRectF& rect);

// "JetBrains Mono".
QString fontFamily();

// --- Applying the theme to the whole application -------------------------------------------------------------------

// Registers the two packaged JetBrains Mono faces (regular, bold) with the font database, once. True when both are
// available.
bool loadFonts();

// How interface text is set: without the font's ligatures. JetBrains Mono joins "==", "//", "->" and the like into
// single glyphs, and packet text, passwords and file names are full of them; on screen each character must stay
// itself. Skipping the shaping step also makes laying out Latin text several times cheaper.
QFont::StyleStrategy uiStyleStrategy();

// The weight of the packaged face that draws weight: Normal up to Medium, Bold above. The font database would pick
// the same face for the weight asked for, but it keys its font engines by the weight asked for, and every engine costs
// a font-configuration lookup; rounding first lets Medium share Normal's engine and DemiBold share Bold's.
QFont::Weight faceWeight(int weight);

// "JetBrains Mono" at pixelSize logical pixels (sizes in the interface are logical pixels, not points) and weight,
// set as uiStyleStrategy() says.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

// The application palette for the look in force: window and page background, text, fields, selection, placeholder,
// tooltips, links, and the muted colours of disabled controls.
QPalette palette();

// Sets the application's style (Fusion, with the thin themed scrollbars and the themed standard controls), font and
// palette for the look in force. The style and the font are installed on the first call only. No style sheet is
// used: see the comment on apply() for the rule every widget follows.
void apply(QApplication& app);

// apply() now and again whenever themeNotifier or proThemeNotifier changes, for the life of app. Calling it again
// only applies the theme again.
void applyAndFollow(QApplication& app);

} // namespace AppTheme
