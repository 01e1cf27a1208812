#include "services/startup.h"

#include "platform/preferences.h"
#include "services/auto_lock_service.h"
#include "services/pin_service.h"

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
