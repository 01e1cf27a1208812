/*
 * Checks which D-Bus notices end up locking the application and which are dropped on the way. One
 * daemon serves the whole run, while init() gives each test new connections, a new fake logind and
 * a new in-memory store, and cleanup() takes them down. A test calls startWatcher(), which wires
 * the watcher's events to AutoLockService and to a spy, then send() to emit a notice, then
 * settle() where it must know that nothing more will follow. A notice sent before the watcher's
 * subscriptions have reached the bus is lost, so the order of these calls matters.
 */
#include "test_support.h"

#if !defined(QUARVEL_SESSION_DBUS)

// Built without D-Bus (Windows, macOS): the session notices come from the window system there.
class TestSessionLockDBus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Keeps a class of the same name in this build, so the main macro and the moc include at the
    // end work for both variants.
    void noBus() { QSKIP("this build follows no D-Bus session notices"); }
};

#else

#include "platform/boot_clock.h"
#include "platform/dbus_session_events.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "services/auto_lock_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>

#include <memory>

// The real QtDBus subscriptions, against a private bus started by the test: a fake logind (manager and session
// object) and a fake screen saver send the notices, and a stranger that owns neither name sends the same ones.

using namespace std::chrono_literals;

namespace {

// Both look-ups of the fake manager lead to this path, so a Lock on it concerns this process,
// while a Lock on the path below must be ignored.
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/c2");
const QString kOtherSessionPath = QStringLiteral("/org/freedesktop/login1/session/c7");
// A ready-made value for the PIN's key in the store: with it a PIN counts as set, without a test
// having to enter one.
const QString kPinRecord = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==:wmpH");

// logind's manager, as far as the session look-up goes: "c2" and this process are session c2; a manager told to
// hang never answers.
class FakeLogindManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Read at each call, so a test can still set it after init() has registered the object, but
    // must do so before startWatcher() sends the look-up.
    bool hang = false;
    // The look-ups in order of arrival. Tests compare the whole list, so a retry or an extra call
    // makes them fail too.
    QStringList calls;

public Q_SLOTS:
    // QtDBus fills in the trailing QDBusMessage itself; it is not part of the D-Bus signature, but
    // the slot needs it to hold back the automatic reply.
    QDBusObjectPath GetSession(const QString& id, const QDBusMessage& message)
    {
        calls << QStringLiteral("GetSession(%1)").arg(id);
        if (hang) {
            // With a delayed reply QtDBus ignores the returned value and sends nothing by itself,
            // so the caller waits until its own time-out.
            message.setDelayedReply(true);
            return {};
        }
        if (id != QLatin1String("c2")) {
            // The error goes out by hand, so the automatic reply is turned off here too; otherwise
            // the empty path below would be sent as a second answer.
            message.setDelayedReply(true);
            m_bus->send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                                                 QStringLiteral("No session '%1' known").arg(id)));
            return {};
        }
        return QDBusObjectPath(kSessionPath);
    }

    QDBusObjectPath GetSessionByPID(uint pid, const QDBusMessage& message)
    {
        // The process number is left out of the record, so the expected lists can be written as
        // constants.
        calls << QStringLiteral("GetSessionByPID");
        if (hang) {
            message.setDelayedReply(true);
            return {};
        }
        Q_UNUSED(pid)
        return QDBusObjectPath(kSessionPath);
    }

public:
    // Used for the error reply, which has to leave on the connection the call came in on: a copy
    // of m_logind, sharing the same underlying connection.
    std::unique_ptr<QDBusConnection> m_bus;
};

// Receives the test's own numbered pings on the watcher's connection: a ping arrives after everything the bus routed
// to that connection before it.
class PingReceiver : public QObject
{
    Q_OBJECT
public:
    // The number of the newest ping. Numbers go up over the whole run and are not reset between
    // tests, so a late ping from an earlier test cannot satisfy settle().
    int last = 0;

public Q_SLOTS:
    void ping(int n) { last = n; }
};

// Selects the sending connection. Bus names belong to connections, so the same message is genuine
// or foreign depending on this value alone.
enum class From { Logind, ScreenSaver, Stranger };

struct Notice
{
    From from;
    QString path;
    QString interface;
    QString name;
    QVariantList arguments;
};

} // namespace

// Makes the types known to Qt's meta-type system, through which data columns and QSignalSpy keep
// their values.
Q_DECLARE_METATYPE(From)
Q_DECLARE_METATYPE(SessionEvent)

class TestSessionLockDBus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void notices_data();
    void notices();
    void strangerWithoutOwner();
    void sessionLookUp_data();
    void sessionLookUp();
    void hangingLogindHoldsNothingUp();
    void wakeUpAfterLongSleepLocks();

private:
    QDBusConnection connect(const QString& name);
    bool send(From from, const QString& path, const QString& interface, const QString& name,
              const QVariantList& arguments);
    // Waits until every notice sent before has been seen (and let through or dropped) by the watcher.
    bool settle();
    DBusSessionEvents* startWatcher(const std::optional<QString>& sessionId, std::chrono::milliseconds timeout = 3s);

    // Lives as long as the test class, unlike the connections below, which are renewed for each
    // test.
    QProcess m_daemon;
    QString m_address;
    // Goes up with each connect() and is not reset, which keeps connection names unique over the
    // run.
    int m_connections = 0;
    // Held by pointer because QDBusConnection has no default constructor and the connections are
    // made anew in init().
    std::unique_ptr<QDBusConnection> m_logind;
    std::unique_ptr<QDBusConnection> m_screenSaver;
    std::unique_ptr<QDBusConnection> m_stranger;
    // Given to the watcher as both of its buses. The ping subscription sits on it as well, since
    // settle() relies on the order of messages within one connection.
    std::unique_ptr<QDBusConnection> m_watched;
    FakeLogindManager* m_manager = nullptr;
    PingReceiver m_pings;
    int m_pingsSent = 0;
    // Null until startWatcher(). Call that once per test: cleanup() deletes only the watcher
    // stored here.
    DBusSessionEvents* m_watcher = nullptr;
    std::unique_ptr<QSignalSpy> m_events;
    // Owned by the test, although the application uses it too: cleanup() first takes it out of use
    // and then deletes it.
    MemorySecureStore* m_store = nullptr;
};

// Qt returns the existing connection when a name is used again, so the counter is added: the first
// test gets "logind-1", "screensaver-2", "stranger-3" and "quarvel-4", the second goes on with
// "logind-5".
QDBusConnection TestSessionLockDBus::connect(const QString& name)
{
    return QDBusConnection::connectToBus(m_address, QStringLiteral("%1-%2").arg(name).arg(++m_connections));
}

void TestSessionLockDBus::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    // A skip here skips the test functions of the class as well, as none can run without the
    // daemon.
    if (daemon.isEmpty()) {
        QSKIP("dbus-daemon is not installed (Debian package dbus): the private bus cannot be started");
    }
    // With --nofork the daemon stays this child process, so terminate() reaches it later;
    // --print-address makes it write its address to standard output, where the loop below reads
    // it.
    m_daemon.start(daemon,
                   {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    QVERIFY(m_daemon.waitForStarted(10000));
    // Output can arrive in pieces, so wait for a whole line, or readLine() might return half an
    // address. A wait of 10 s without output fails the run.
    while (!m_daemon.canReadLine()) {
        QVERIFY2(m_daemon.waitForReadyRead(10000), "dbus-daemon printed no address");
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
}

void TestSessionLockDBus::cleanupTestCase()
{
    // The daemon may not be running, for instance when initTestCase() skipped before starting it.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
}

void TestSessionLockDBus::init()
{
    QFile::remove(Paths::preferencesFile());
    AutoLockService::resetForTesting();
    m_store = new MemorySecureStore;
    setSecureStoreForTesting(m_store);
    // Each test starts with a PIN and with auto-lock on, as the lock notices lock only when both
    // are in place.
    m_store->write(QStringLiteral("app_lock_pin_hash"), kPinRecord);
    AutoLockService::setEnabled(true);

    m_logind = std::make_unique<QDBusConnection>(connect(QStringLiteral("logind")));
    m_screenSaver = std::make_unique<QDBusConnection>(connect(QStringLiteral("screensaver")));
    m_stranger = std::make_unique<QDBusConnection>(connect(QStringLiteral("stranger")));
    m_watched = std::make_unique<QDBusConnection>(connect(QStringLiteral("quarvel")));
    QVERIFY(m_logind->isConnected() && m_screenSaver->isConnected() && m_stranger->isConnected());
    QVERIFY(m_watched->isConnected());
    // The empty service name accepts pings from any sender, so m_stranger can send them without
    // owning a name.
    QVERIFY(m_watched->connect(QString(), QStringLiteral("/probe"), QStringLiteral("org.example.Probe"),
                               QStringLiteral("Ping"), &m_pings, SLOT(ping(int))));

    m_manager = new FakeLogindManager;
    m_manager->m_bus = std::make_unique<QDBusConnection>(*m_logind);
    // The object is registered before the name is claimed, so whoever finds the name on the bus
    // also finds the object behind it.
    QVERIFY(m_logind->registerObject(DBusSessionEvents::kLogindPath, m_manager, QDBusConnection::ExportAllSlots));
    QVERIFY(m_logind->registerService(DBusSessionEvents::kLogindService));
    QVERIFY(m_screenSaver->registerService(DBusSessionEvents::kScreenSaverService));
}

void TestSessionLockDBus::cleanup()
{
    // The spy and the watcher go first, while the connection they listen on still exists.
    m_events.reset();
    delete m_watcher;
    m_watcher = nullptr;
    for (std::unique_ptr<QDBusConnection>* bus : {&m_logind, &m_screenSaver, &m_stranger, &m_watched}) {
        if (*bus) {
            // Copy the name before the object goes: Qt keeps a connection under its name until
            // disconnectFromBus() is called. The logind connection stays open a little longer,
            // until m_manager and its copy are deleted below.
            const QString name = (*bus)->name();
            bus->reset();
            QDBusConnection::disconnectFromBus(name);
        }
    }
    delete m_manager;
    m_manager = nullptr;
    AutoLockService::resetForTesting();
    setSecureStoreForTesting(nullptr);
    delete m_store;
    m_store = nullptr;
    // Only one test fixes the clock; undoing it here also covers a run of that test that stopped
    // at a failed check.
    BootClock::useSystemClock();
}

DBusSessionEvents* TestSessionLockDBus::startWatcher(const std::optional<QString>& sessionId,
                                                     std::chrono::milliseconds timeout)
{
    // Both buses are the private one here.
    m_watcher = new DBusSessionEvents(*m_watched, *m_watched, timeout);
    // Connected before the spy, so it runs first: once the spy has counted an event,
    // AutoLockService has received it.
    QObject::connect(m_watcher, &DBusSessionEvents::sessionEvent, m_watcher,
                     [](SessionEvent event) { AutoLockService::onSessionEvent(event); });
    m_events = std::make_unique<QSignalSpy>(m_watcher, &DBusSessionEvents::sessionEvent);
    // Comes last, so no event emitted from start() onwards is missed.
    m_watcher->start(sessionId, QCoreApplication::applicationPid());
    return m_watcher;
}

// True once the bus has routed the signal, which does not mean that the watcher has handled it.
// The name asked for at the end need not exist: isValid() only tells that the daemon answered.
bool TestSessionLockDBus::send(From from, const QString& path, const QString& interface, const QString& name,
                               const QVariantList& arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    QDBusConnection& bus = from == From::Logind ? *m_logind : from == From::ScreenSaver ? *m_screenSaver : *m_stranger;
    if (!bus.send(signal)) {
        return false;
    }
    // A round trip to the bus on the same connection: the daemon has routed the signal once it answers.
    return bus.interface()->isServiceRegistered(QStringLiteral("org.example.Nobody")).isValid();
}

bool TestSessionLockDBus::settle()
{
    // After four pings this one carries 5, and the wait ends at last >= 5. It may leave on another
    // connection than the notice before it, so their order rests on the round trip in send().
    const int n = ++m_pingsSent;
    QDBusMessage ping = QDBusMessage::createSignal(QStringLiteral("/probe"), QStringLiteral("org.example.Probe"),
                                                   QStringLiteral("Ping"));
    ping << n;
    if (!m_stranger->send(ping)) {
        return false;
    }
    if (!QTest::qWaitFor([this, n] { return m_pings.last >= n; }, 10000)) {
        return false;
    }
    // The lock follows the secure store's answer about the PIN, asked on a worker.
    QThreadPool::globalInstance()->waitForDone();
    // What the worker posted back to this thread is still queued when the pool is done; deliver it
    // before the caller reads the lock state.
    QCoreApplication::sendPostedEvents();
    return true;
}

void TestSessionLockDBus::notices_data()
{
    const QString manager = DBusSessionEvents::kManagerInterface;
    const QString session = DBusSessionEvents::kSessionInterface;
    const QString saver = DBusSessionEvents::kScreenSaverInterface;
    const QString managerPath = DBusSessionEvents::kLogindPath;
    const QString saverPath = DBusSessionEvents::kScreenSaverPath;
    const QString sleep = QStringLiteral("PrepareForSleep");
    const QString lock = QStringLiteral("Lock");
    const QString active = QStringLiteral("ActiveChanged");

    QTest::addColumn<From>("from");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantList>("arguments");
    // Kept apart from "locked" because PrepareForSleep(false) is reported as an event but locks
    // nothing, while ActiveChanged(false) is not reported at all.
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<bool>("locked");

    QTest::newRow("logind: Lock on this session")
        << From::Logind << kSessionPath << session << lock << QVariantList{} << true << true;
    QTest::newRow("logind: PrepareForSleep(true)")
        << From::Logind << managerPath << manager << sleep << QVariantList{true} << true << true;
    QTest::newRow("screen saver: ActiveChanged(true)")
        << From::ScreenSaver << saverPath << saver << active << QVariantList{true} << true << true;

    // Not a lock.
    QTest::newRow("logind: PrepareForSleep(false)")
        << From::Logind << managerPath << manager << sleep << QVariantList{false} << true << false;
    QTest::newRow("screen saver: ActiveChanged(false)")
        << From::ScreenSaver << saverPath << saver << active << QVariantList{false} << false << false;
    QTest::newRow("logind: Lock on another session")
        << From::Logind << kOtherSessionPath << session << lock << QVariantList{} << false << false;

    // From a connection that does not own the watched name.
    QTest::newRow("stranger: Lock") << From::Stranger << kSessionPath << session << lock << QVariantList{} << false
                                    << false;
    QTest::newRow("stranger: PrepareForSleep(true)")
        << From::Stranger << managerPath << manager << sleep << QVariantList{true} << false << false;
    QTest::newRow("stranger: ActiveChanged(true)")
        << From::Stranger << saverPath << saver << active << QVariantList{true} << false << false;
    // Owning one of the watched names is not enough: the sender must own the name this notice
    // belongs to.
    QTest::newRow("screen saver sends logind's PrepareForSleep(true)")
        << From::ScreenSaver << managerPath << manager << sleep << QVariantList{true} << false << false;

    // Malformed.
    QTest::newRow("PrepareForSleep with a string")
        << From::Logind << managerPath << manager << sleep << QVariantList{QStringLiteral("true")} << false << false;
    // D-Bus arguments carry their type, so 1 travels as an integer and must not be read as true.
    QTest::newRow("PrepareForSleep with an integer")
        << From::Logind << managerPath << manager << sleep << QVariantList{1} << false << false;
    QTest::newRow("PrepareForSleep with two booleans")
        << From::Logind << managerPath << manager << sleep << QVariantList{true, true} << false << false;
    QTest::newRow("PrepareForSleep without arguments")
        << From::Logind << managerPath << manager << sleep << QVariantList{} << false << false;
    QTest::newRow("Lock with an argument")
        << From::Logind << kSessionPath << session << lock << QVariantList{true} << false << false;
    QTest::newRow("ActiveChanged with an unsigned")
        << From::ScreenSaver << saverPath << saver << active << QVariantList{1u} << false << false;
}

void TestSessionLockDBus::notices()
{
    QFETCH(From, from);
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QString, name);
    QFETCH(QVariantList, arguments);
    QFETCH(bool, delivered);
    QFETCH(bool, locked);
    startWatcher(QStringLiteral("c2"));
    QTRY_COMPARE(m_watcher->sessionPath(), kSessionPath);
    // The path is known once logind has answered; this round also lets the subscription to that
    // path reach the bus.
    QVERIFY(settle());
    // Counted after the start-up has settled, so only the notice under test can change the
    // difference.
    const qsizetype before = m_events->size();

    QVERIFY(send(from, path, interface, name, arguments));
    QVERIFY(settle());
    QCOMPARE(isLockedNotifier().value(), locked);
    // Only a real notice came through.
    QCOMPARE(m_events->size() - before, delivered ? 1 : 0);
}

void TestSessionLockDBus::strangerWithoutOwner()
{
    // Nobody owns the screen saver's name: a stranger sending its notice still changes nothing.
    QVERIFY(m_screenSaver->unregisterService(DBusSessionEvents::kScreenSaverService));
    startWatcher(QStringLiteral("c2"));
    QTRY_COMPARE(m_watcher->sessionPath(), kSessionPath);
    QVERIFY(send(From::Stranger, DBusSessionEvents::kScreenSaverPath, DBusSessionEvents::kScreenSaverInterface,
                 QStringLiteral("ActiveChanged"), {true}));
    QVERIFY(settle());
    QVERIFY(!isLockedNotifier().value());

    // The screen saver comes up later: its notice counts from then on.
    QVERIFY(m_screenSaver->registerService(DBusSessionEvents::kScreenSaverService));
    // registerService() has waited for the bus's answer, so this connection already owns the name
    // when the notice leaves.
    QVERIFY(send(From::ScreenSaver, DBusSessionEvents::kScreenSaverPath, DBusSessionEvents::kScreenSaverInterface,
                 QStringLiteral("ActiveChanged"), {true}));
    QTRY_VERIFY(isLockedNotifier().value());
}

void TestSessionLockDBus::sessionLookUp_data()
{
    QTest::addColumn<std::optional<QString>>("sessionId");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("XDG_SESSION_ID set") << std::optional<QString>(QStringLiteral("c2"))
                                        << QStringList{QStringLiteral("GetSession(c2)")};
    QTest::newRow("no session id") << std::optional<QString>() << QStringList{QStringLiteral("GetSessionByPID")};
    // The fake manager answers c99 with an error, the watcher then asks by process number, and so
    // still arrives at the path of c2.
    QTest::newRow("stale session id") << std::optional<QString>(QStringLiteral("c99"))
                                      << QStringList{QStringLiteral("GetSession(c99)"),
                                                     QStringLiteral("GetSessionByPID")};
}

void TestSessionLockDBus::sessionLookUp()
{
    QFETCH(std::optional<QString>, sessionId);
    QFETCH(QStringList, calls);
    startWatcher(sessionId);
    // Made after start() without missing the signal: the fake manager lives in this thread and
    // answers only once events are processed, which first happens in the wait below.
    QSignalSpy finished(m_watcher, &DBusSessionEvents::sessionLookupFinished);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(m_manager->calls, calls);
    QCOMPARE(m_watcher->sessionPath(), kSessionPath);
    // The watcher's subscription to the session (and its look-up of who owns logind's name, by which it filters the
    // senders) goes to the bus on its own connection: let the bus get through it before the lock is sent, or a
    // loaded machine delivers the lock first and it is rightly dropped.
    QVERIFY(settle());
    QVERIFY(send(From::Logind, kSessionPath, DBusSessionEvents::kSessionInterface, QStringLiteral("Lock"), {}));
    QTRY_VERIFY(isLockedNotifier().value());
}

void TestSessionLockDBus::hangingLogindHoldsNothingUp()
{
    m_manager->hang = true;
    // Short, so the test need not wait the usual 3 s for the look-up to give up.
    startWatcher(QStringLiteral("c2"), 300ms);
    QSignalSpy finished(m_watcher, &DBusSessionEvents::sessionLookupFinished);
    // start() has returned while the look-up waits: the sleep notice is followed meanwhile.
    QCOMPARE(finished.size(), 0);
    QVERIFY(send(From::Logind, DBusSessionEvents::kLogindPath, DBusSessionEvents::kManagerInterface,
                 QStringLiteral("PrepareForSleep"), {true}));
    QTRY_VERIFY(isLockedNotifier().value());
    // The look-up gives up at its time-out, without retrying a logind that does not answer.
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(m_watcher->sessionPath().isEmpty());
    QCOMPARE(m_manager->calls, QStringList{QStringLiteral("GetSession(c2)")});
}

void TestSessionLockDBus::wakeUpAfterLongSleepLocks()
{
    // Without a PIN: the wake-up rule is the time-out's, which needs none.
    m_store->remove(QStringLiteral("app_lock_pin_hash"));
    // 7200000 ms is two hours on the boot clock, which now moves only through advanceMs().
    BootClock::setFixedMs(7200000);
    AutoLockService::setTimeout(60);
    startWatcher(QStringLiteral("c2"));
    QTRY_COMPARE(m_watcher->sessionPath(), kSessionPath);
    QVERIFY(send(From::Logind, DBusSessionEvents::kLogindPath, DBusSessionEvents::kManagerInterface,
                 QStringLiteral("PrepareForSleep"), {true}));
    QVERIFY(settle());
    QVERIFY(!isLockedNotifier().value());
    // 61 s, one more than the time-out of 60 s: the clock goes from 7200000 to 7261000, so the
    // wake-up notice below finds the time-out passed.
    BootClock::advanceMs(61000);
    QVERIFY(send(From::Logind, DBusSessionEvents::kLogindPath, DBusSessionEvents::kManagerInterface,
                 QStringLiteral("PrepareForSleep"), {false}));
    QVERIFY(settle());
    QVERIFY(isLockedNotifier().value());
}

#endif

// Outside the #if, so both variants of the class get a main function. The moc output is included
// after the class because Q_OBJECT is used in a source file, not in a header.
QUARVEL_TEST_MAIN(TestSessionLockDBus)
#include "tst_session_lock_dbus.moc"
