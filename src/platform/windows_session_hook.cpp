#include "platform/windows_session_hook.h"

#include <QCoreApplication>

#include <windows.h>
#include <wtsapi32.h>

// The numbers the shared mapping uses are Windows' own.
static_assert(WindowsSessionMessages::kWmWtsSessionChange == WM_WTSSESSION_CHANGE);
static_assert(WindowsSessionMessages::kWtsSessionLock == WTS_SESSION_LOCK);
static_assert(WindowsSessionMessages::kWmPowerBroadcast == WM_POWERBROADCAST);
static_assert(WindowsSessionMessages::kPbtApmSuspend == PBT_APMSUSPEND);
static_assert(WindowsSessionMessages::kPbtApmResumeSuspend == PBT_APMRESUMESUSPEND);
static_assert(WindowsSessionMessages::kPbtApmResumeAutomatic == PBT_APMRESUMEAUTOMATIC);

WindowsSessionHook::WindowsSessionHook(WId window, QObject* parent) : QObject(parent), m_window(window)
{
    // Session notices go only to windows that ask for them; power notices reach every top-level window.
    m_registered = WTSRegisterSessionNotification(reinterpret_cast<HWND>(m_window), NOTIFY_FOR_THIS_SESSION) != FALSE;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowsSessionHook::~WindowsSessionHook()
{
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    if (m_registered) {
        WTSUnRegisterSessionNotification(reinterpret_cast<HWND>(m_window));
    }
}

bool WindowsSessionHook::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "windows_generic_MSG" || message == nullptr) {
        return false;
    }
    const MSG* msg = static_cast<const MSG*>(message);
    // Every top-level window gets the power notices: count those of the main window only.
    if (msg->hwnd != reinterpret_cast<HWND>(m_window)) {
        return false;
    }
    if (const std::optional<SessionEvent> e = WindowsSessionMessages::toEvent(msg->message, quintptr(msg->wParam))) {
        Q_EMIT event(*e);
    }
    // Windows' default handling of these messages stays as it is.
    return false;
}
