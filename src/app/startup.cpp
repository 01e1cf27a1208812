#include "app/startup.h"

#include "services/locale_notifier.h"
#include "services/startup.h"
#include "services/theme_notifier.h"

namespace {

// The one-time move of packets kept by earlier versions into the current storage.
void migrateStorage()
{
    // Storage service pending: nothing to migrate yet.
}

} // namespace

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
    migrateStorage();
    done("storage");
    const ProtectionStartup protection = startProtection();
    done("protection");
    return {protection.needsOnboarding(), protection.needsLockSetup()};
}
