#pragma once

#include <QFuture>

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

// The same sequence for the desktop window, with its one slow part left running. The first-run PIN removal asks the
// desktop keyring, which may take tens of milliseconds to answer (or to be found missing): it runs on a worker while
// the caller builds its window, and finish() awaits it before anything is shown. A failure of the earlier steps
// throws from beginStartup(); a failure of the removal throws from finish().
class StartupInProgress
{
public:
    StartupInProgress(StartupFlags flags, QFuture<void> pinRemoval);

    const StartupFlags& flags() const { return m_flags; }
    // The PIN removal itself, for a caller that waits on it without blocking (a finished future when there is none).
    QFuture<void> pinRemoval() const { return m_pinRemoval; }
    // Waits for the PIN removal, when there is one; rethrows its failure (a SecureStoreError). Call before the first
    // window is shown.
    void finish();

private:
    StartupFlags m_flags;
    QFuture<void> m_pinRemoval;
};

StartupInProgress beginStartup(const std::function<void(const char* step)>& afterStep = {});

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

// startProtection with the PIN removal started on a worker instead of awaited; *pinRemoval receives its future (a
// finished one when nothing is removed). Nothing may read or write the PIN store before that future has finished.
ProtectionStartup startProtection(QFuture<void>* pinRemoval);
