#include "services/startup.h"

#include "platform/preferences.h"
#include "services/auto_lock_service.h"
#include "services/locale_notifier.h"
#include "services/pin_service.h"
#include "services/seeds_storage.h"
#include "services/theme_notifier.h"

StartupFlags runStartup(const std::function<void(const char* step)>& afterStep)
{
    const auto done = [&afterStep](const char* step) {
        if (afterStep) {
            afterStep(step);
        }
    };
    initLocale();
    done("locale");
    initTheme();
    done("theme");
    SeedsStorage::migrateIfNeeded();
    done("storage");
    const ProtectionStartup protection = startProtection();
    done("protection");
    return {protection.needsOnboarding(), protection.needsLockSetup()};
}

ProtectionStartup startProtection()
{
    AutoLockService::init();

    const Preferences prefs;
    ProtectionStartup flags;
    flags.onboardingDone = prefs.getBool(QStringLiteral("onboarding_done"), false);
    flags.lockSetupDone = prefs.getBool(QStringLiteral("lock_setup_done"), false);

    // A PIN is only ever kept once the first-run lock set-up has finished.
    if (!flags.lockSetupDone) {
        PinService::clearPin();
    }
    if (flags.lockSetupDone && AutoLockService::isEnabled()) {
        isLockedNotifier().setValue(true);
    }
    return flags;
}
