#include "held_store.h"
#include "platform/boot_clock.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/session_events.h"
#include "services/auto_lock_service.h"
#include "test_support.h"

#include <QFile>
#include <QScopeGuard>

// The auto-lock's answer to the desktop's notices (session locked, screen saver on, about to sleep, woken up), the
// Windows messages that stand for them, and the time-out that runs out while the machine sleeps. The D-Bus side is
// in tst_session_lock_dbus.

using namespace std::chrono_literals;

namespace {

constexpr qint64 kT0 = 1735689600000; // 2025-01-01T00:00:00Z
constexpr qint64 kBoot0 = 3600000;    // an hour after the boot
const QString kPinRecord = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==:wmpH");

const QString kPinKey = QStringLiteral("app_lock_pin_hash");

using WM = std::pair<unsigned, quintptr>;

// The lock follows the secure store's answer about the PIN, which is asked on a worker: waits for it to land.
void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

} // namespace

Q_DECLARE_METATYPE(SessionEvent)
Q_DECLARE_METATYPE(std::optional<SessionEvent>)

class TestSessionLock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void sessionEventLocks_data();
    void sessionEventLocks();
    void unreadableStoreStillLocks();
    void slowStoreKeepsTheWindowRunning_data();
    void slowStoreKeepsTheWindowRunning();
    void resumeAfterTimeoutLocks_data();
    void resumeAfterTimeoutLocks();
    void firstClickAfterLongSleepLocks();
    void activityRestartsTheSleepMeasure();
    void windowsMessages_data();
    void windowsMessages();

private:
    void enableWithTimeout(int seconds);

    MemorySecureStore* m_store = nullptr;
};

void TestSessionLock::init()
{
    QFile::remove(Paths::preferencesFile());
    AutoLockService::resetForTesting();
    m_store = new MemorySecureStore;
    setSecureStoreForTesting(m_store);
    Clock::setFixedMs(kT0);
    BootClock::setFixedMs(kBoot0);
}

void TestSessionLock::cleanup()
{
    AutoLockService::resetForTesting();
    setSecureStoreForTesting(nullptr);
    delete m_store;
    m_store = nullptr;
    Clock::useSystemClock();
    BootClock::useSystemClock();
}

void TestSessionLock::enableWithTimeout(int seconds)
{
    Preferences prefs;
    prefs.setBool(AutoLockService::kEnabledKey, true);
    prefs.setInt(AutoLockService::kTimeoutKey, seconds);
    AutoLockService::init();
}

void TestSessionLock::sessionEventLocks_data()
{
    QTest::addColumn<SessionEvent>("event");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("pin");
    QTest::addColumn<bool>("locked");
    const std::pair<const char*, SessionEvent> locking[] = {
        {"session locked", SessionEvent::SessionLocked},
        {"screen saver on", SessionEvent::ScreenSaverActivated},
        {"about to sleep", SessionEvent::AboutToSleep},
    };
    for (const auto& [name, event] : locking) {
        QTest::addRow("%s, auto-lock on, PIN set", name) << event << true << true << true;
        QTest::addRow("%s, auto-lock off", name) << event << false << true << false;
        QTest::addRow("%s, no PIN", name) << event << true << false << false;
    }
    // Woken up within the time-out: nothing to lock.
    QTest::newRow("woken up early") << SessionEvent::Resumed << true << true << false;
}

void TestSessionLock::sessionEventLocks()
{
    QFETCH(SessionEvent, event);
    QFETCH(bool, enabled);
    QFETCH(bool, pin);
    QFETCH(bool, locked);
    if (pin) {
        m_store->write(QStringLiteral("app_lock_pin_hash"), kPinRecord);
    }
    enableWithTimeout(300);
    if (!enabled) {
        AutoLockService::setEnabled(false);
    }
    AutoLockService::onSessionEvent(event);
    settle();
    QCOMPARE(isLockedNotifier().value(), locked);
    // Locked the way the time-out locks: no timer runs behind the lock, and unlocking starts the next one.
    if (locked) {
        QVERIFY(!AutoLockService::isTimerRunning());
        AutoLockService::unlock();
        QVERIFY(AutoLockService::isTimerRunning());
    } else {
        QCOMPARE(AutoLockService::isTimerRunning(), enabled);
    }
}

void TestSessionLock::unreadableStoreStillLocks()
{
    // When the store cannot say whether a PIN is set, the desktop's lock is followed rather than missed.
    m_store->write(QStringLiteral("app_lock_pin_hash"), kPinRecord);
    enableWithTimeout(300);
    m_store->setFailReads(true);
    AutoLockService::onSessionEvent(SessionEvent::AboutToSleep);
    settle();
    QVERIFY(isLockedNotifier().value());
}

void TestSessionLock::slowStoreKeepsTheWindowRunning_data()
{
    QTest::addColumn<bool>("turnedOff");
    QTest::addColumn<bool>("locked");
    QTest::newRow("answered") << false << true;
    QTest::newRow("auto-lock turned off meanwhile") << true << false;
}

// The desktop locks while the secure store keeps its answer about the PIN (a keyring asking for its password): the
// window goes on handling events, and the lock follows the answer, unless auto-lock was turned off meanwhile.
void TestSessionLock::slowStoreKeepsTheWindowRunning()
{
    QFETCH(bool, turnedOff);
    QFETCH(bool, locked);
    HeldStore store;
    setSecureStoreForTesting(&store);
    const auto restore = qScopeGuard([this, &store] {
        store.releaseAll();
        QThreadPool::globalInstance()->waitForDone();
        setSecureStoreForTesting(m_store);
    });
    store.write(kPinKey, kPinRecord);
    enableWithTimeout(300);
    store.hold(kPinKey);
    Heartbeat heartbeat;

    AutoLockService::onSessionEvent(SessionEvent::SessionLocked);
    QTRY_COMPARE(store.waiting(kPinKey), 1);
    const int beats = heartbeat.beats;
    QTRY_VERIFY(heartbeat.beats >= beats + 5);
    QVERIFY(!isLockedNotifier().value());
    if (turnedOff) {
        AutoLockService::setEnabled(false);
    }
    store.release(kPinKey);
    settle();
    QVERIFY(!store.timedOut());
    QCOMPARE(isLockedNotifier().value(), locked);
}

void TestSessionLock::resumeAfterTimeoutLocks_data()
{
    QTest::addColumn<qint64>("sleptMs");
    QTest::addColumn<bool>("locked");
    QTest::newRow("slept 29 s of 30") << qint64(29000) << false;
    QTest::newRow("slept exactly 30 s") << qint64(30000) << true;
    QTest::newRow("slept all night") << qint64(8 * 3600 * 1000) << true;
}

void TestSessionLock::resumeAfterTimeoutLocks()
{
    QFETCH(qint64, sleptMs);
    QFETCH(bool, locked);
    // The rule holds without a PIN, as the time-out does.
    enableWithTimeout(30);
    QVERIFY(AutoLockService::isTimerRunning());
    // The timer's clock stands still during a sleep; the boot clock goes on.
    BootClock::advanceMs(sleptMs);
    AutoLockService::onSessionEvent(SessionEvent::Resumed);
    QCOMPARE(isLockedNotifier().value(), locked);
    QCOMPARE(AutoLockService::isTimerRunning(), !locked);
}

void TestSessionLock::firstClickAfterLongSleepLocks()
{
    // No wake-up notice came (no logind): the first click must not put the lock off for another time-out.
    enableWithTimeout(30);
    const int restarts = AutoLockService::timerRestartsForTesting();
    BootClock::advanceMs(45000);
    Clock::advanceMs(45000);
    AutoLockService::recordActivity();
    QVERIFY(isLockedNotifier().value());
    QCOMPARE(AutoLockService::timerRestartsForTesting(), restarts);
    QVERIFY(!AutoLockService::isTimerRunning());
}

void TestSessionLock::activityRestartsTheSleepMeasure()
{
    enableWithTimeout(30);
    BootClock::advanceMs(20000);
    Clock::advanceMs(20000);
    AutoLockService::recordActivity();
    QVERIFY(!isLockedNotifier().value());
    // 20 s since the last click, 40 s since the first start: not yet.
    BootClock::advanceMs(20000);
    AutoLockService::onSessionEvent(SessionEvent::Resumed);
    QVERIFY(!isLockedNotifier().value());
    BootClock::advanceMs(10000);
    AutoLockService::checkInactivity();
    QVERIFY(isLockedNotifier().value());

    // Unlocking starts a fresh measure; with auto-lock off, nothing is measured.
    AutoLockService::unlock();
    AutoLockService::setEnabled(false);
    BootClock::advanceMs(60000);
    AutoLockService::onSessionEvent(SessionEvent::Resumed);
    QVERIFY(!isLockedNotifier().value());
}

void TestSessionLock::windowsMessages_data()
{
    using namespace WindowsSessionMessages;
    QTest::addColumn<unsigned>("message");
    QTest::addColumn<quintptr>("wParam");
    QTest::addColumn<std::optional<SessionEvent>>("event");
    using E = std::optional<SessionEvent>;
    QTest::newRow("WTS_SESSION_LOCK") << kWmWtsSessionChange << kWtsSessionLock << E(SessionEvent::SessionLocked);
    QTest::newRow("WTS_SESSION_UNLOCK") << kWmWtsSessionChange << quintptr(0x8) << E();
    QTest::newRow("WTS_CONSOLE_DISCONNECT") << kWmWtsSessionChange << quintptr(0x2) << E();
    QTest::newRow("PBT_APMSUSPEND") << kWmPowerBroadcast << kPbtApmSuspend << E(SessionEvent::AboutToSleep);
    QTest::newRow("PBT_APMRESUMEAUTOMATIC") << kWmPowerBroadcast << kPbtApmResumeAutomatic << E(SessionEvent::Resumed);
    QTest::newRow("PBT_APMRESUMESUSPEND") << kWmPowerBroadcast << kPbtApmResumeSuspend << E(SessionEvent::Resumed);
    QTest::newRow("PBT_APMPOWERSTATUSCHANGE") << kWmPowerBroadcast << quintptr(0xA) << E();
    // Another message that happens to carry the same numbers.
    QTest::newRow("WM_ACTIVATE with 7") << 0x0006u << kWtsSessionLock << E();
    QTest::newRow("WM_SIZE with 4") << 0x0005u << kPbtApmSuspend << E();
}

void TestSessionLock::windowsMessages()
{
    QFETCH(unsigned, message);
    QFETCH(quintptr, wParam);
    QFETCH(std::optional<SessionEvent>, event);
    const std::optional<SessionEvent> mapped = WindowsSessionMessages::toEvent(message, wParam);
    QCOMPARE(mapped, event);

    // From the message to the lock, as the native hook forwards it.
    m_store->write(QStringLiteral("app_lock_pin_hash"), kPinRecord);
    enableWithTimeout(300);
    if (mapped) {
        AutoLockService::onSessionEvent(*mapped);
    }
    settle();
    QCOMPARE(isLockedNotifier().value(), mapped.has_value() && locksAtOnce(*mapped));
}

QUARVEL_TEST_MAIN(TestSessionLock)
#include "tst_session_lock.moc"
