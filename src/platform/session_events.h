#pragma once

#include <QtGlobal>

#include <optional>

// What the desktop tells Quarvel about the session and the machine's power: the session was locked (or its screen
// saver came on), the machine is about to sleep, or it has woken up.
enum class SessionEvent {
    SessionLocked,
    ScreenSaverActivated,
    AboutToSleep,
    Resumed,
};

// The events after which the application locks at once (when auto-lock is on and a PIN is set).
bool locksAtOnce(SessionEvent event);

// Windows' session and power notifications, as plain numbers so that the mapping is the same code, and tested, on
// every system. The native hook (windows_session_hook) only forwards the window messages here.
namespace WindowsSessionMessages {

inline constexpr unsigned kWmWtsSessionChange = 0x02B1;  // WM_WTSSESSION_CHANGE
inline constexpr quintptr kWtsSessionLock = 0x7;         // WTS_SESSION_LOCK
inline constexpr unsigned kWmPowerBroadcast = 0x0218;    // WM_POWERBROADCAST
inline constexpr quintptr kPbtApmSuspend = 0x4;          // PBT_APMSUSPEND
inline constexpr quintptr kPbtApmResumeSuspend = 0x7;    // PBT_APMRESUMESUSPEND
inline constexpr quintptr kPbtApmResumeAutomatic = 0x12; // PBT_APMRESUMEAUTOMATIC

// The event a window message stands for; nothing for any other message or notification.
std::optional<SessionEvent> toEvent(unsigned message, quintptr wParam);

} // namespace WindowsSessionMessages
