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

// The start-up of the services, in order, before the first window; it needs no widgets, so the desktop app and the
// tests run the same sequence: the language, the display choices, the storage migration, then the protection
// (startProtection). afterStep, when given, is told the name of each step once it has run ("locale", "theme",
// "storage", "protection"). A failure of a step (an exception) stops the sequence and reaches the caller.
StartupFlags runStartup(const std::function<void(const char* step)>& afterStep = {});

// The first-run flags read at start.
struct ProtectionStartup
{
    bool onboardingDone = false; // preference "onboarding_done"
    bool lockSetupDone = false;  // preference "lock_setup_done"

    // The onboarding screen comes first.
    bool needsOnboarding() const { return !onboardingDone; }
    // The lock set-up screen is shown at start only to a user who finished onboarding but not lock set-up.
    bool needsLockSetup() const { return !lockSetupDone && onboardingDone; }
};

// The access-protection step of the start-up, on the interface thread, after the storage migration: loads the
// auto-lock switch and time-out and starts its timer, reads the first-run flags, removes any PIN while the
// first-run lock set-up is not done, and opens the application locked when lock set-up is done and auto-lock is on.
// Store failures reach the caller and stop the start.
ProtectionStartup startProtection();
