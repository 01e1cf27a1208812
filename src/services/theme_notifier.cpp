/*
 * Keeps each display choice in two places, a plain flag for painting and a notifier for listeners,
 * and loads and stores both through Preferences. Loading sets both flags before it touches either
 * notifier, so a listener woken by the first signal already reads the right value of the other
 * choice.
 */
#include "services/theme_notifier.h"

#include "platform/preferences.h"

namespace {
// Process-wide display flags, read by every palette lookup.
bool g_darkMode = true;
bool g_proTheme = false;

const QString kDarkModeKey = QStringLiteral("app_dark_mode");
const QString kProThemeKey = QStringLiteral("app_pro_theme");
} // namespace

ValueNotifier<bool>& themeNotifier()
{
    // Built on the first call, so it is ready whenever a caller first asks for it.
    static ValueNotifier<bool> notifier(true);
    return notifier;
}

ValueNotifier<bool>& proThemeNotifier()
{
    static ValueNotifier<bool> notifier(false);
    return notifier;
}

namespace ThemeFlags {
bool darkMode()
{
    return g_darkMode;
}
bool proTheme()
{
    return g_proTheme;
}
void setDarkMode(bool on)
{
    g_darkMode = on;
}
void setProTheme(bool on)
{
    g_proTheme = on;
}
} // namespace ThemeFlags

void initTheme()
{
    const Preferences prefs;
    const bool dark = prefs.getBool(kDarkModeKey, true);
    const bool pro = prefs.getBool(kProThemeKey, false);
    ThemeFlags::setDarkMode(dark);
    ThemeFlags::setProTheme(pro);
    themeNotifier().setValue(dark);
    proThemeNotifier().setValue(pro);
}

void toggleTheme()
{
    Preferences prefs;
    // Inverts the value in memory, not the stored one.
    const bool next = !themeNotifier().value();
    prefs.setBool(kDarkModeKey, next); // throws before anything changes in memory
    ThemeFlags::setDarkMode(next);
    themeNotifier().setValue(next);
}

void toggleProTheme()
{
    Preferences prefs;
    const bool next = !proThemeNotifier().value();
    prefs.setBool(kProThemeKey, next);
    ThemeFlags::setProTheme(next);
    proThemeNotifier().setValue(next);
}
