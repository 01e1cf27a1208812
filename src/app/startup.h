#pragma once

#include <functional>

// What the entry point shows first, decided once at start from "onboarding_done" and "lock_setup_done".
struct StartupFlags
{
    // "onboarding_done" is not true.
    bool needsOnboarding = false;
    // "lock_setup_done" is not true and "onboarding_done" is: the user left during the lock set-up.
    bool needsLockSetup = false;
};

// The services' start-up, in order, before the first window: the language, the display choices, the storage
// migration, then the protection (auto-lock switch and timer, the first-run flags, the PIN removed while lock set-up
// is not done, the lock closed when lock set-up is done and auto-lock is on). afterStep, when given, is told the
// name of each step once it has run ("locale", "theme", "storage", "protection"). A failure of a step (an
// exception) stops the sequence and reaches the caller.
StartupFlags runStartup(const std::function<void(const char* step)>& afterStep = {});
