#include "app/session_lock_events.h"

#include "services/auto_lock_service.h"

#include <QCoreApplication>
#include <QWidget>

#if defined(QUARVEL_SESSION_DBUS)
#include "platform/dbus_session_events.h"
#include "platform/dedicated_thread.h"

#include <QDBusConnection>
#include <QFuture>
#include <QPointer>
#endif
#if defined(Q_OS_WIN)
#include "platform/windows_session_hook.h"
#endif

namespace SessionLockEvents {

#if defined(QUARVEL_SESSION_DBUS)
namespace {

void subscribe(QWidget* window)
{
    auto* source = DBusSessionEvents::forThisSession(window);
    QObject::connect(source, &DBusSessionEvents::sessionEvent, window,
                     [](SessionEvent event) { AutoLockService::onSessionEvent(event); });
    std::optional<QString> sessionId;
    if (const QString id = qEnvironmentVariable("XDG_SESSION_ID"); !id.isEmpty()) {
        sessionId = id;
    }
    source->start(sessionId, QCoreApplication::applicationPid());
}

} // namespace
#endif

void follow(QWidget* window)
{
    if (window == nullptr) {
        return;
    }
#if defined(QUARVEL_SESSION_DBUS)
    // Opening a bus connection blocks the caller until the bus answers (and, where no session bus runs, until the
    // attempt to start one has failed). A worker opens both; the window subscribes once they are up, on its own
    // thread, where opening them again returns at once.
    const QPointer<QWidget> target(window);
    QFuture<void> opened = DedicatedThread::run(
        [] {
            QDBusConnection::sessionBus();
            QDBusConnection::systemBus();
        },
        {}, "quarvel-bus", DedicatedThread::Priority::Background);
    // The worker goes through Qt's bus machinery, which must not outlive the application object: a window closed
    // while the buses are still being opened waits for them before the application goes.
    QObject::connect(
        QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window,
        [opened]() mutable { opened.waitForFinished(); }, Qt::SingleShotConnection);
    opened.then(window, [target](QFuture<void>) {
        if (target != nullptr) {
            subscribe(target);
        }
    });
#endif
#if defined(Q_OS_WIN)
    auto* hook = new WindowsSessionHook(window->winId(), window);
    QObject::connect(hook, &WindowsSessionHook::event, window,
                     [](SessionEvent event) { AutoLockService::onSessionEvent(event); });
#endif
}

} // namespace SessionLockEvents
