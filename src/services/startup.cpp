/*
 * Runs the services' start-up steps one after another on the calling thread and leaves at most one
 * job, the PIN removal, running behind a future. That future passes from startProtection through
 * beginStartup into StartupInProgress, whose finish() collects it. The blocking variants run the
 * same code and collect the future before they return.
 */
#include "services/startup.h"

#include "crypto/future_errors.h"
#include "platform/preferences.h"
#include "services/auto_lock_service.h"
#include "services/locale_notifier.h"
#include "services/pin_service.h"
#include "services/seeds_storage.h"
#include "services/theme_notifier.h"

StartupFlags runStartup(const std::function<void(const char* step)>& afterStep)
{
    StartupInProgress started = beginStartup(afterStep);
    started.finish();
    // "protection" is reported here and not in beginStartup, because the step is complete only
    // once the removal has been collected.
    if (afterStep) {
        afterStep("protection");
    }
    return started.flags();
}

StartupInProgress::StartupInProgress(StartupFlags flags, QFuture<void> pinRemoval)
    : m_flags(flags), m_pinRemoval(std::move(pinRemoval))
{
}

void StartupInProgress::finish()
{
    FutureErrors::takeResult(m_pinRemoval);
}

StartupInProgress beginStartup(const std::function<void(const char* step)>& afterStep)
{
    // Calling an empty std::function would throw, so each report goes through this check.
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
    QFuture<void> pinRemoval;
    const ProtectionStartup protection = startProtection(&pinRemoval);
    return {{protection.needsOnboarding(), protection.needsLockSetup()}, std::move(pinRemoval)};
}

ProtectionStartup startProtection()
{
    QFuture<void> pinRemoval;
    const ProtectionStartup flags = startProtection(&pinRemoval);
    FutureErrors::takeResult(pinRemoval);
    return flags;
}

ProtectionStartup startProtection(QFuture<void>* pinRemoval)
{
    AutoLockService::init();

    const Preferences prefs;
    ProtectionStartup flags;
    flags.onboardingDone = prefs.getBool(QStringLiteral("onboarding_done"), false);
    flags.lockSetupDone = prefs.getBool(QStringLiteral("lock_setup_done"), false);

    // A PIN is only ever kept once the first-run lock set-up has finished.
    *pinRemoval = flags.lockSetupDone ? QtFuture::makeReadyFuture() : PinService::clearPinAsync();
    // With lockSetupDone false the app stays unlocked even when auto-lock is on, since the PIN is
    // being removed at that moment.
    if (flags.lockSetupDone && AutoLockService::isEnabled()) {
        isLockedNotifier().setValue(true);
    }
    return flags;
}
