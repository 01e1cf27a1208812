#pragma once

#include "services/value_notifier.h"

// The two display choices (dark mode, pro theme), their signals and the operations that load and toggle them.
// The flags are what every palette lookup reads; the signals are what the interface rebuilds on. A toggle sets the
// flag before the signal, so every rebuild already reads the new palette.

// Dark mode chosen; true until initTheme() has read the stored choice.
ValueNotifier<bool>& themeNotifier();
// Pro (black and white) theme chosen; false until initTheme().
ValueNotifier<bool>& proThemeNotifier();

namespace ThemeFlags {
bool darkMode();
bool proTheme();
void setDarkMode(bool on);
void setProTheme(bool on);
} // namespace ThemeFlags

// Reads "app_dark_mode" (absent: true) and "app_pro_theme" (absent: false) into the flags, then the signals.
void initTheme();
// Inverts dark mode: stores it, then sets the flag and the signal. A failed write (PreferencesWriteError) reaches
// the caller and leaves flag and signal as they were.
void toggleTheme();
// The same for the pro theme.
void toggleProTheme();
