#include "platform/session_events.h"

bool locksAtOnce(SessionEvent event)
{
    switch (event) {
    case SessionEvent::SessionLocked:
    case SessionEvent::ScreenSaverActivated:
    case SessionEvent::AboutToSleep:
        return true;
    case SessionEvent::Resumed:
        // A wake-up locks only when the inactivity time-out ran out meanwhile.
        return false;
    }
    return false;
}

namespace WindowsSessionMessages {

std::optional<SessionEvent> toEvent(unsigned message, quintptr wParam)
{
    if (message == kWmWtsSessionChange) {
        if (wParam == kWtsSessionLock) {
            return SessionEvent::SessionLocked;
        }
        return std::nullopt;
    }
    if (message == kWmPowerBroadcast) {
        switch (wParam) {
        case kPbtApmSuspend:
            return SessionEvent::AboutToSleep;
        // Windows sends the automatic resume always, and the other one as well when a person woke the machine.
        case kPbtApmResumeAutomatic:
        case kPbtApmResumeSuspend:
            return SessionEvent::Resumed;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace WindowsSessionMessages
