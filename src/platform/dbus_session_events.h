#pragma once

#include "platform/session_events.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;

// The session lock and sleep notices of a Linux desktop, through QtDBus:
// - logind's PrepareForSleep(true / false) on its manager (system bus): about to sleep / woken up;
// - logind's Lock on this process's session object (system bus): the session was locked;
// - the screen saver's ActiveChanged(true) (session bus): the screen saver came on, which locks the session.
// A signal counts only when it comes from the connection that owns the watched name and carries the expected
// arguments; anything else changes nothing. Nothing here blocks: the session object is looked up with an
// asynchronous call that has a time-out, and the other two subscriptions need no call at all.
class DBusSessionEvents : public QObject
{
    Q_OBJECT
public:
    static inline const QString kLogindService = QStringLiteral("org.freedesktop.login1");
    static inline const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
    static inline const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    static inline const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
    static inline const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
    static inline const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
    static constexpr std::chrono::milliseconds kDefaultCallTimeout{3000};

    // sessionBus carries the screen saver, systemBus logind (in tests both may be one private bus).
    DBusSessionEvents(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                      std::chrono::milliseconds callTimeout = kDefaultCallTimeout, QObject* parent = nullptr);

    // Subscribes. sessionId is logind's id of this session (XDG_SESSION_ID) when known, else logind is asked for
    // the session of the process pid.
    void start(const std::optional<QString>& sessionId, qint64 pid);

    // The session object whose Lock is followed, once found (empty before, or when none was found).
    QString sessionPath() const { return m_sessionPath; }

    // The production buses: the user's session bus and the system bus. Either may be disconnected.
    static DBusSessionEvents* forThisSession(QObject* parent);

Q_SIGNALS:
    void sessionEvent(SessionEvent event);
    // The session object look-up is over: found, refused, or timed out (sessionPath() tells which).
    void sessionLookupFinished();

private Q_SLOTS:
    // QtDBus reaches its receivers by slot name only; these take the whole message to check its arguments.
    void onPrepareForSleep(const QDBusMessage& message);
    void onSessionLock(const QDBusMessage& message);
    void onScreenSaverActiveChanged(const QDBusMessage& message);

private:
    void lookUpSession(const QString& method, const QVariant& argument, bool lastTry, qint64 pid);
    void subscribeSessionLock(const QString& path);

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    std::chrono::milliseconds m_callTimeout;
    QString m_sessionPath;
};
