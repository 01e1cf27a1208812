/*
 * Runs the start-up steps in a fixed order, reporting each, and returns what the protection step
 * found.
 */
#include "app/startup.h"

#include "services/locale_notifier.h"
#include "services/seeds_storage.h"
#include "services/startup.h"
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
    // Order follows StartupFlags: onboarding, then lock set-up; both are bool, so a swap would
    // compile unnoticed.
    return {protection.needsOnboarding(), protection.needsLockSetup()};
}
