#pragma once

#include "platform/session_events.h"
#include "services/value_notifier.h"

#include <QString>

#include <chrono>
#include <optional>

// The application's locked state: true while the lock screen covers everything. False when the process starts.
ValueNotifier<bool>& isLockedNotifier();

// Locks the application after a chosen time without pointer activity, and at once when the desktop session is
// locked or the machine is about to sleep. Keeps, for the whole process, the switch, the time-out and one
// single-shot timer on the interface thread (every call comes from that thread).
//
// The inactivity is measured twice: by the timer, whose clock stops while the machine sleeps, and on the boot
// clock, which does not. So a time-out that ran out during a sleep locks as soon as the machine wakes (or, where
// no wake-up notice comes, at the first click), instead of after another full time-out.
class AutoLockService
{
public:
    static constexpr int kDefaultTimeoutSec = 300;
    static inline const QString kEnabledKey = QStringLiteral("auto_lock_enabled");
    static inline const QString kTimeoutKey = QStringLiteral("auto_lock_timeout_sec");

    // Reads the switch and the time-out from the preferences; starts the timer when the switch is on.
    static void init();
    // Pointer activity (press, drag, wheel): restarts the timer, at most once per second.
    static void recordActivity();
    // Cancels the timer and starts a new one of the time-out when the time-out is above 0.
    static void resetTimer();
    // The session was locked or the machine is about to sleep: locks on the same path as the time-out, when auto-lock
    // is on and a PIN is set, as soon as the secure store has said whether one is (asked off the calling thread). A
    // wake-up locks when the inactivity ran out on the boot clock.
    static void onSessionEvent(SessionEvent event);
    // Locks when auto-lock is on, the application is unlocked and the boot clock shows a full time-out since the
    // last restart of the timer.
    static void checkInactivity();
    // Clears the locked state and, when auto-lock is on, starts the next timer.
    static void unlock();
    // The new value applies in memory (and to the timer and the lock) even when the preferences write then fails.
    static void setEnabled(bool enabled);
    static void setTimeout(int seconds);
    // Read the preferences afresh (defaults false and 300), for the settings screen.
    static bool loadEnabled();
    static int loadTimeout();

    // The values in memory.
    static bool isEnabled();
    static int timeoutSec();
    static bool isTimerRunning();

    // Test hooks: the timer's length per second of time-out (1000 ms normally), expiring the running timer at once,
    // counting timer restarts, and going back to the state of a fresh process.
    static void setTimerUnitForTesting(std::chrono::milliseconds perSecond);
    static std::chrono::milliseconds timerIntervalForTesting();
    static void fireTimerForTesting();
    static int timerRestartsForTesting();
    static void resetForTesting();
};
