/*
 * Turns D-Bus signals about sleep, session lock and the screen saver into SessionEvent values.
 * start() subscribes to the sleep and screen-saver signals at once, then looks up the session
 * object asynchronously, because the Lock signal can be followed only when its path is known. The
 * look-up tries the given session id first and may fall back to the process id. Each start() leads
 * to at most one sessionLookupFinished(), which can come before start() returns, so listeners
 * should connect first.
 */
#include "platform/dbus_session_events.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <limits>

namespace {

// A lone boolean argument, as PrepareForSleep and ActiveChanged carry; nothing for any other shape.
std::optional<bool> onlyBoolean(const QDBusMessage& message)
{
    // The signature must be exactly "b": a message with a further argument, such as "bs", is
    // rejected even though its first value is a boolean.
    if (message.signature() != QLatin1String("b")) {
        return std::nullopt;
    }
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 1 || arguments.first().metaType().id() != QMetaType::Bool) {
        return std::nullopt;
    }
    return arguments.first().toBool();
}

int toCallTimeout(std::chrono::milliseconds timeout)
{
    // Keeps the value within what QtDBus takes as an explicit time-out, since it reads -1 as its
    // own default. So 0 and -1 become 1 ms, and 5000000000 becomes 2147483647.
    return int(std::clamp<qint64>(timeout.count(), 1, std::numeric_limits<int>::max()));
}

} // namespace

DBusSessionEvents::DBusSessionEvents(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                                     std::chrono::milliseconds callTimeout, QObject* parent)
    : QObject(parent), m_sessionBus(sessionBus), m_systemBus(systemBus), m_callTimeout(callTimeout)
{
}

// The parent owns the returned object. Nothing is subscribed until start() is called.
DBusSessionEvents* DBusSessionEvents::forThisSession(QObject* parent)
{
    return new DBusSessionEvents(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), kDefaultCallTimeout,
                                 parent);
}

void DBusSessionEvents::start(const std::optional<QString>& sessionId, qint64 pid)
{
    // Naming the service makes QtDBus deliver only what the name's current owner sends.
    if (m_systemBus.isConnected()) {
        m_systemBus.connect(kLogindService, kLogindPath, kManagerInterface, QStringLiteral("PrepareForSleep"), this,
                            SLOT(onPrepareForSleep(QDBusMessage)));
    }
    if (m_sessionBus.isConnected()) {
        m_sessionBus.connect(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface,
                             QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(QDBusMessage)));
    }
    // Without a system bus there is no session to look up, so the end is announced from within
    // start(). A screen-saver subscription made above stays in force.
    if (!m_systemBus.isConnected()) {
        Q_EMIT sessionLookupFinished();
        return;
    }
    if (sessionId && !sessionId->isEmpty()) {
        lookUpSession(QStringLiteral("GetSession"), *sessionId, false, pid);
    } else {
        // The cast fixes the D-Bus type: logind's method takes an unsigned 32-bit pid, and a
        // 64-bit argument would not match its signature. There is nothing left to fall back to,
        // hence lastTry is true.
        lookUpSession(QStringLiteral("GetSessionByPID"), QVariant::fromValue(quint32(pid)), true, pid);
    }
}

void DBusSessionEvents::lookUpSession(const QString& method, const QVariant& argument, bool lastTry, qint64 pid)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kManagerInterface, method);
    call << argument;
    // The reply (or the time-out) comes back through the event loop: a logind that never answers holds nothing up,
    // and the sleep and screen-saver notices work meanwhile.
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(call, toCallTimeout(m_callTimeout)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, lastTry, pid] {
        // Deleted later because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isValid() && !reply.value().path().isEmpty()) {
            subscribeSessionLock(reply.value().path());
            Q_EMIT sessionLookupFinished();
            return;
        }
        // Silence is not retried: with the default time-out a second call could add another 3
        // seconds. An error reply is retried, and so is a valid reply with an empty path, whose
        // error type is NoError.
        if (!lastTry && reply.error().type() != QDBusError::Timeout && reply.error().type() != QDBusError::NoReply) {
            // A stale or foreign session id: ask for the session of this process instead.
            lookUpSession(QStringLiteral("GetSessionByPID"), QVariant::fromValue(quint32(pid)), true, pid);
            return;
        }
        Q_EMIT sessionLookupFinished();
    });
}

void DBusSessionEvents::subscribeSessionLock(const QString& path)
{
    // Stored before sessionLookupFinished() is emitted, so its listeners can already read
    // sessionPath().
    m_sessionPath = path;
    // The subscription is tied to this object path, so Lock signals for other sessions do not
    // arrive here.
    m_systemBus.connect(kLogindService, path, kSessionInterface, QStringLiteral("Lock"), this,
                        SLOT(onSessionLock(QDBusMessage)));
}

void DBusSessionEvents::onPrepareForSleep(const QDBusMessage& message)
{
    const std::optional<bool> sleeping = onlyBoolean(message);
    if (!sleeping) {
        return;
    }
    // One signal serves both directions: true comes before the sleep, false after waking.
    Q_EMIT sessionEvent(*sleeping ? SessionEvent::AboutToSleep : SessionEvent::Resumed);
}

void DBusSessionEvents::onSessionLock(const QDBusMessage& message)
{
    // Lock carries no arguments, so a message that has some is ignored.
    if (!message.signature().isEmpty() || !message.arguments().isEmpty()) {
        return;
    }
    Q_EMIT sessionEvent(SessionEvent::SessionLocked);
}

void DBusSessionEvents::onScreenSaverActiveChanged(const QDBusMessage& message)
{
    const std::optional<bool> active = onlyBoolean(message);
    // A malformed message is treated like false. The screen saver going off emits no event.
    if (active.value_or(false)) {
        Q_EMIT sessionEvent(SessionEvent::ScreenSaverActivated);
    }
}
