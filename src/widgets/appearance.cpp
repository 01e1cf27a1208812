/*
 * Runs a callback once, then again on each change signal from three notifiers, until owner is
 * destroyed.
 */
#include "widgets/appearance.h"

#include "services/locale_notifier.h"
#include "services/theme_notifier.h"

void bindAppearance(QObject* owner, std::function<void()> apply)
{
    // Has to come before the move below, which leaves apply unusable.
    apply();
    auto shared = std::make_shared<std::function<void()>>(std::move(apply));
    const auto rerun = [shared] { (*shared)(); };
    QObject::connect(&localeNotifier(), &NotifierBase::changed, owner, rerun);
    QObject::connect(&themeNotifier(), &NotifierBase::changed, owner, rerun);
    QObject::connect(&proThemeNotifier(), &NotifierBase::changed, owner, rerun);
}
