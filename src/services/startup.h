#pragma once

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

// The access-protection part of the start-up, run by main (on the interface thread) before the first frame, after
// the storage migration: loads the auto-lock switch and time-out and starts its timer, reads the first-run flags,
// removes any PIN while the first-run lock set-up is not done, and opens the application locked when lock set-up is
// done and auto-lock is on. Store failures reach the caller and stop the start.
ProtectionStartup startProtection();
