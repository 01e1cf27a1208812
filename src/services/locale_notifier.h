#pragma once

#include "services/value_notifier.h"

#include <QString>

// The interface language: its signal and the operations that load and change it. The lookup language
// (AppStrings::currentLocale) is switched before the signal, so every rebuild on the signal reads the new texts.

// The current language code; "fr" until initLocale() has read the stored choice.
ValueNotifier<QString>& localeNotifier();

// Reads "app_locale" (absent or not a supported code: "fr") into AppStrings, then into localeNotifier.
void initLocale();

// Switches to code when it is "fr", "en" or "es" (anything else is ignored and stores nothing): stores it as
// "app_locale", then sets AppStrings and localeNotifier. A failed write (PreferencesWriteError) reaches the caller
// and leaves the language and the signal as they were.
void changeLocale(const QString& code);
