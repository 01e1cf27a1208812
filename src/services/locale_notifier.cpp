#include "services/locale_notifier.h"

#include "l10n/app_strings.h"
#include "platform/preferences.h"

namespace {
const QString kLocaleKey = QStringLiteral("app_locale");
const QString kDefaultLocale = QStringLiteral("fr");
} // namespace

ValueNotifier<QString>& localeNotifier()
{
    static ValueNotifier<QString> notifier(kDefaultLocale);
    return notifier;
}

void initLocale()
{
    const Preferences prefs;
    QString code = prefs.getString(kLocaleKey).value_or(kDefaultLocale);
    // A stored value that is no supported code (an edited file) counts as absent, so the lookup language and the
    // signal never disagree.
    if (!AppStrings::supportedLocales().contains(code)) {
        code = kDefaultLocale;
    }
    AppStrings::setLocale(code);
    localeNotifier().setValue(code);
}

void changeLocale(const QString& code)
{
    if (!AppStrings::supportedLocales().contains(code)) {
        return;
    }
    Preferences prefs;
    prefs.setString(kLocaleKey, code); // throws before anything changes in memory
    AppStrings::setLocale(code);
    localeNotifier().setValue(code);
}
