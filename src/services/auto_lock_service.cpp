#include "services/auto_lock_service.h"

#include "crypto/future_errors.h"
#include "platform/boot_clock.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "services/pin_service.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

struct AutoLockState
{
    bool enabled = false;
    int timeoutSec = AutoLockService::kDefaultTimeoutSec;
    std::optional<qint64> lastResetMs;
    // Boot-clock reading when the running timer was started: the inactivity counted through a sleep.
    std::optional<qint64> idleSinceBootMs;
    std::chrono::milliseconds unit{1000};
    int restarts = 0;
    QPointer<QTimer> timer;
};

AutoLockState& state()
{
    static AutoLockState s;
    return s;
}

// Timer expiry, and every other way of locking. The timer is not restarted: unlock() starts the next one.
void expire()
{
    state().idleSinceBootMs.reset();
    isLockedNotifier().setValue(true);
}

// Made on first use, on the interface thread, and owned by the application object.
QTimer& inactivityTimer()
{
    AutoLockState& s = state();
    if (!s.timer) {
        s.timer = new QTimer(QCoreApplication::instance());
        s.timer->setSingleShot(true);
        s.timer->setTimerType(Qt::CoarseTimer);
        QObject::connect(s.timer, &QTimer::timeout, s.timer, &expire);
    }
    return *s.timer;
}

void stopTimer()
{
    state().idleSinceBootMs.reset();
    if (state().timer) {
        state().timer->stop();
    }
}

void lockAtOnce()
{
    stopTimer();
    expire();
}

// Whether the time-out has run out on the boot clock, sleeps included.
bool inactivityRanOut()
{
    const AutoLockState& s = state();
    if (!s.enabled || s.timeoutSec <= 0 || !s.idleSinceBootMs || isLockedNotifier().value()) {
        return false;
    }
    return BootClock::nowMs() - *s.idleSinceBootMs >= qint64(s.timeoutSec) * s.unit.count();
}

// A PIN stands behind the lock. When the store cannot tell, the lock goes ahead: a lock screen with no PIN behind it
// opens with any four digits, while a missed lock leaves the vault open on a locked desktop.
bool pinIsSet(QFuture<bool> answer)
{
    try {
        return FutureErrors::takeResult(answer);
    } catch (...) {
        return true;
    }
}

int clampToInt(qint64 value)
{
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

ValueNotifier<bool>& isLockedNotifier()
{
    static ValueNotifier<bool> notifier(false);
    return notifier;
}

void AutoLockService::init()
{
    const Preferences prefs;
    AutoLockState& s = state();
    s.enabled = prefs.getBool(kEnabledKey, false);
    s.timeoutSec = clampToInt(prefs.getInt(kTimeoutKey).value_or(kDefaultTimeoutSec));
    if (s.enabled) {
        resetTimer();
    } else {
        stopTimer();
    }
}

void AutoLockService::recordActivity()
{
    AutoLockState& s = state();
    if (!s.enabled || isLockedNotifier().value()) {
        return;
    }
    // The first click after a sleep that outlasted the time-out must not put the lock off.
    if (inactivityRanOut()) {
        lockAtOnce();
        return;
    }
    const qint64 now = Clock::nowMs();
    // A wall clock set back must not hold the timer still until it catches up again.
    if (!s.lastResetMs || now - *s.lastResetMs > 999 || now < *s.lastResetMs) {
        s.lastResetMs = now;
        resetTimer();
    }
}

void AutoLockService::resetTimer()
{
    AutoLockState& s = state();
    ++s.restarts;
    QTimer& timer = inactivityTimer();
    timer.stop();
    s.idleSinceBootMs.reset();
    if (s.timeoutSec > 0) {
        s.idleSinceBootMs = BootClock::nowMs();
        // QTimer takes an int of milliseconds: a longer time-out (beyond 24 days) is cut to that.
        const qint64 ms = qint64(s.timeoutSec) * s.unit.count();
        timer.start(static_cast<int>(std::clamp<qint64>(ms, 1, std::numeric_limits<int>::max())));
    }
}

void AutoLockService::onSessionEvent(SessionEvent event)
{
    if (!state().enabled) {
        return;
    }
    if (!locksAtOnce(event)) {
        checkInactivity();
        return;
    }
    if (isLockedNotifier().value()) {
        return;
    }
    // Asked off the interface thread: a desktop keyring left locked may first ask for its password, and a legacy
    // record derives a key. The lock follows the answer, unless auto-lock has been turned off or the window has been
    // locked meanwhile.
    PinService::hasPinAsync().then(QCoreApplication::instance(), [](QFuture<bool> answer) {
        if (pinIsSet(answer) && state().enabled && !isLockedNotifier().value()) {
            lockAtOnce();
        }
    });
}

void AutoLockService::checkInactivity()
{
    if (inactivityRanOut()) {
        lockAtOnce();
    }
}

void AutoLockService::unlock()
{
    isLockedNotifier().setValue(false);
    if (state().enabled) {
        resetTimer();
    }
}

void AutoLockService::setEnabled(bool enabled)
{
    state().enabled = enabled;
    if (enabled) {
        resetTimer();
    } else {
        stopTimer();
        isLockedNotifier().setValue(false);
    }
    Preferences().setBool(kEnabledKey, enabled);
}

void AutoLockService::setTimeout(int seconds)
{
    state().timeoutSec = seconds;
    if (state().enabled) {
        resetTimer();
    }
    Preferences().setInt(kTimeoutKey, seconds);
}

bool AutoLockService::loadEnabled()
{
    return Preferences().getBool(kEnabledKey, false);
}

int AutoLockService::loadTimeout()
{
    return clampToInt(Preferences().getInt(kTimeoutKey).value_or(kDefaultTimeoutSec));
}

bool AutoLockService::isEnabled()
{
    return state().enabled;
}

int AutoLockService::timeoutSec()
{
    return state().timeoutSec;
}

bool AutoLockService::isTimerRunning()
{
    return state().timer && state().timer->isActive();
}

void AutoLockService::setTimerUnitForTesting(std::chrono::milliseconds perSecond)
{
    state().unit = perSecond;
}

std::chrono::milliseconds AutoLockService::timerIntervalForTesting()
{
    return std::chrono::milliseconds(state().timer ? state().timer->interval() : 0);
}

void AutoLockService::fireTimerForTesting()
{
    if (isTimerRunning()) {
        state().timer->stop();
        expire();
    }
}

int AutoLockService::timerRestartsForTesting()
{
    return state().restarts;
}

void AutoLockService::resetForTesting()
{
    stopTimer();
    AutoLockState& s = state();
    s.enabled = false;
    s.timeoutSec = kDefaultTimeoutSec;
    s.lastResetMs.reset();
    s.idleSinceBootMs.reset();
    s.unit = std::chrono::milliseconds(1000);
    s.restarts = 0;
    isLockedNotifier().setValue(false);
}
