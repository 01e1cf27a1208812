#include "app/session_lock_events.h"

#include "services/auto_lock_service.h"

#include <QCoreApplication>
#include <QWidget>

#if defined(QUARVEL_SESSION_DBUS)
#include "platform/dbus_session_events.h"
#endif
#if defined(Q_OS_WIN)
#include "platform/windows_session_hook.h"
#endif

namespace SessionLockEvents {

void follow(QWidget* window)
{
    if (window == nullptr) {
        return;
    }
#if defined(QUARVEL_SESSION_DBUS)
    auto* source = DBusSessionEvents::forThisSession(window);
    QObject::connect(source, &DBusSessionEvents::sessionEvent, window,
                     [](SessionEvent event) { AutoLockService::onSessionEvent(event); });
    std::optional<QString> sessionId;
    if (const QString id = qEnvironmentVariable("XDG_SESSION_ID"); !id.isEmpty()) {
        sessionId = id;
    }
    source->start(sessionId, QCoreApplication::applicationPid());
#endif
#if defined(Q_OS_WIN)
    auto* hook = new WindowsSessionHook(window->winId(), window);
    QObject::connect(hook, &WindowsSessionHook::event, window,
                     [](SessionEvent event) { AutoLockService::onSessionEvent(event); });
#endif
}

} // namespace SessionLockEvents
