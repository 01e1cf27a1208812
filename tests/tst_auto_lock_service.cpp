/*
 * Checks how AutoLockService turns stored preferences and user activity into a running timer and a
 * locked state, and how startProtection combines this with the PIN at program start. The service
 * keeps static state, so init and cleanup reset it around each test, along with the preferences
 * file, the secure store and the clock. A test stores its preferences first, then starts the
 * service, then drives it with a fixed clock and the timer hooks. The lock state is read through
 * isLockedNotifier.
 */
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "services/auto_lock_service.h"
#include "services/pin_service.h"
#include "services/startup.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kT0 = 1735689600000; // 2025-01-01T00:00:00Z

// An empty optional leaves its key unwritten, which differs from storing false or 0: it is how the
// rows reach the defaults.
void setPrefs(std::optional<bool> enabled, std::optional<qint64> timeout)
{
    Preferences prefs;
    if (enabled) {
        prefs.setBool(QStringLiteral("auto_lock_enabled"), *enabled);
    }
    if (timeout) {
        prefs.setInt(QStringLiteral("auto_lock_timeout_sec"), *timeout);
    }
}

} // namespace

class TestAutoLockService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void initReadsPreferences_data();
    void initReadsPreferences();
    void inactivityLocksAndUnlockRestarts();
    void activityRestartsAtMostOncePerSecond_data();
    void activityRestartsAtMostOncePerSecond();
    void activityIgnoredWhenOffOrLocked();
    void setEnabledAndSetTimeout();
    void failedWriteStillAppliesInMemory();
    void startup_data();
    void startup();

private:
    // Owned by the test: created in init and deleted in cleanup, while the code under test merely
    // uses the pointer.
    MemorySecureStore* m_store = nullptr;
};

void TestAutoLockService::init()
{
    // Preferences live in a real file that outlasts a test, so it goes before the service is used
    // again.
    QFile::remove(Paths::preferencesFile());
    AutoLockService::resetForTesting();
    m_store = new MemorySecureStore;
    setSecureStoreForTesting(m_store);
    Clock::setFixedMs(kT0);
}

void TestAutoLockService::cleanup()
{
    // The service is reset and the store unhooked before the delete, so nothing is left pointing
    // at a freed store.
    AutoLockService::resetForTesting();
    setSecureStoreForTesting(nullptr);
    delete m_store;
    m_store = nullptr;
    Clock::useSystemClock();
}

void TestAutoLockService::initReadsPreferences_data()
{
    QTest::addColumn<std::optional<bool>>("enabled");
    QTest::addColumn<std::optional<qint64>>("timeout");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("timeoutSec");
    QTest::newRow("nothing stored") << std::optional<bool>() << std::optional<qint64>() << false << 300;
    QTest::newRow("on, default time-out") << std::optional<bool>(true) << std::optional<qint64>() << true << 300;
    QTest::newRow("on, 30 s") << std::optional<bool>(true) << std::optional<qint64>(30) << true << 30;
    QTest::newRow("off, 60 s") << std::optional<bool>(false) << std::optional<qint64>(60) << false << 60;
    QTest::newRow("on, 0 s: never fires") << std::optional<bool>(true) << std::optional<qint64>(0) << false << 0;
    // A negative time-out is reported as stored, not clamped to 0 or replaced by 300; like 0, it
    // just starts no timer.
    QTest::newRow("on, negative") << std::optional<bool>(true) << std::optional<qint64>(-5) << false << -5;
}

void TestAutoLockService::initReadsPreferences()
{
    QFETCH(std::optional<bool>, enabled);
    QFETCH(std::optional<qint64>, timeout);
    QFETCH(bool, running);
    QFETCH(int, timeoutSec);
    setPrefs(enabled, timeout);
    AutoLockService::init();
    QCOMPARE(AutoLockService::isEnabled(), enabled.value_or(false));
    QCOMPARE(AutoLockService::timeoutSec(), timeoutSec);
    QCOMPARE(AutoLockService::isTimerRunning(), running);
    if (running) {
        // The timer unit is normally 1000 ms for each second of time-out, so 30 gives 30000 ms.
        QCOMPARE(AutoLockService::timerIntervalForTesting(), std::chrono::milliseconds(timeoutSec * 1000));
    }
    QCOMPARE(AutoLockService::loadEnabled(), enabled.value_or(false));
    QCOMPARE(AutoLockService::loadTimeout(), timeoutSec);
    // Reading the preferences does not lock by itself, even with auto-lock on. Locking at program
    // start is left to startProtection.
    QVERIFY(!isLockedNotifier().value());
}

void TestAutoLockService::inactivityLocksAndUnlockRestarts()
{
    // A 30 s time-out at 1 ms per second: the real timer fires within the test.
    AutoLockService::setTimerUnitForTesting(1ms);
    // The unit is already 1 ms when the service starts, so the interval comes out as 30 x 1 ms =
    // 30 ms.
    setPrefs(true, 30);
    QSignalSpy changes(&isLockedNotifier(), &NotifierBase::changed);
    AutoLockService::init();
    QCOMPARE(AutoLockService::timerIntervalForTesting(), 30ms);
    // Returns as soon as the lock appears; the 5 seconds are only an upper bound for a slow
    // machine.
    QTRY_VERIFY_WITH_TIMEOUT(isLockedNotifier().value(), 5000);
    QCOMPARE(changes.size(), 1);
    // The expired timer is not restarted while locked.
    QVERIFY(!AutoLockService::isTimerRunning());

    // Back to full seconds before the unlock. With the 1 ms unit the restarted timer could fire
    // between the next checks and lock again.
    AutoLockService::setTimerUnitForTesting(1000ms);
    AutoLockService::unlock();
    QVERIFY(!isLockedNotifier().value());
    QVERIFY(AutoLockService::isTimerRunning());
    QCOMPARE(AutoLockService::timerIntervalForTesting(), 30000ms);
    AutoLockService::fireTimerForTesting();
    QVERIFY(isLockedNotifier().value());
    // Three changes in all: the lock by the real timer, the unlock, and the lock by the hook.
    QCOMPARE(changes.size(), 3);

    // With auto-lock off, unlock starts no timer.
    AutoLockService::setEnabled(false);
    AutoLockService::unlock();
    QVERIFY(!AutoLockService::isTimerRunning());
}

void TestAutoLockService::activityRestartsAtMostOncePerSecond_data()
{
    QTest::addColumn<QList<int>>("eventsMs");
    QTest::addColumn<int>("restarts");
    // The gap counts from the last restart, not from the last event: 0 restarts, 500 is skipped,
    // 1000 restarts, 1500 is skipped, 2000 restarts, which makes 3. Counted from the last event,
    // steady clicking would never restart the timer.
    QTest::newRow("clicks 0.5 s apart") << QList<int>{0, 500, 1000, 1500, 2000} << 3;
    QTest::newRow("999 ms is too soon") << QList<int>{0, 999} << 1;
    QTest::newRow("1000 ms restarts") << QList<int>{0, 1000} << 2;
    QTest::newRow("burst") << QList<int>{0, 1, 2, 3, 998} << 1;
    // 100 comes 4900 ms before the last restart. A simple test for at least 1000 ms would ignore
    // activity until the clock had caught up, so a step backwards has to restart as well.
    QTest::newRow("clock set back") << QList<int>{5000, 100} << 2;
}

void TestAutoLockService::activityRestartsAtMostOncePerSecond()
{
    QFETCH(QList<int>, eventsMs);
    QFETCH(int, restarts);
    setPrefs(true, 30);
    AutoLockService::init();
    // Starting the service may itself count as a restart, so the difference is compared. The event
    // at 0 has the same clock time as that start and still restarts, so the start does not use up
    // the one-second gap.
    const int before = AutoLockService::timerRestartsForTesting();
    for (const int ms : eventsMs) {
        Clock::setFixedMs(kT0 + ms);
        AutoLockService::recordActivity();
    }
    QCOMPARE(AutoLockService::timerRestartsForTesting() - before, restarts);
    QVERIFY(AutoLockService::isTimerRunning());
}

void TestAutoLockService::activityIgnoredWhenOffOrLocked()
{
    AutoLockService::init();
    AutoLockService::recordActivity();
    QCOMPARE(AutoLockService::timerRestartsForTesting(), 0);
    QVERIFY(!AutoLockService::isTimerRunning());

    AutoLockService::setEnabled(true);
    AutoLockService::fireTimerForTesting();
    QVERIFY(isLockedNotifier().value());
    const int restarts = AutoLockService::timerRestartsForTesting();
    // Five seconds put the event well past the one-second gap, so the lock is the one reason left
    // for ignoring it.
    Clock::advanceMs(5000);
    AutoLockService::recordActivity();
    QCOMPARE(AutoLockService::timerRestartsForTesting(), restarts);
    QVERIFY(!AutoLockService::isTimerRunning());
    QVERIFY(isLockedNotifier().value());
}

void TestAutoLockService::setEnabledAndSetTimeout()
{
    AutoLockService::init();
    // While off, a new time-out is only stored.
    AutoLockService::setTimeout(60);
    QVERIFY(!AutoLockService::isTimerRunning());
    QCOMPARE(AutoLockService::loadTimeout(), 60);

    AutoLockService::setEnabled(true);
    QVERIFY(AutoLockService::loadEnabled());
    QCOMPARE(AutoLockService::timerIntervalForTesting(), 60000ms);
    const int restarts = AutoLockService::timerRestartsForTesting();
    AutoLockService::setTimeout(180);
    // While auto-lock is on, a new time-out takes effect at once by restarting the timer; it does
    // not wait for the old one to run out.
    QCOMPARE(AutoLockService::timerRestartsForTesting(), restarts + 1);
    QCOMPARE(AutoLockService::timerIntervalForTesting(), 180000ms);
    AutoLockService::setTimeout(0);
    QVERIFY(!AutoLockService::isTimerRunning());
    AutoLockService::setTimeout(30);

    // Switching off while locked removes the lock and the timer.
    AutoLockService::fireTimerForTesting();
    QVERIFY(isLockedNotifier().value());
    AutoLockService::setEnabled(false);
    QVERIFY(!isLockedNotifier().value());
    QVERIFY(!AutoLockService::isTimerRunning());
    QVERIFY(!AutoLockService::loadEnabled());
    // Switching off keeps the chosen time-out, so switching on later can use it again.
    QCOMPARE(AutoLockService::loadTimeout(), 30);
}

void TestAutoLockService::failedWriteStillAppliesInMemory()
{
    AutoLockService::init();
    // A folder where the preferences file should be: every write fails.
    QFile::remove(Paths::preferencesFile());
    QVERIFY(QDir().mkpath(Paths::preferencesFile()));
    // The exception reports the failed save, yet the new state already holds in memory. A caller
    // that catches it must not assume that nothing changed.
    QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, AutoLockService::setEnabled(true));
    QVERIFY(AutoLockService::isEnabled());
    QVERIFY(AutoLockService::isTimerRunning());
    QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, AutoLockService::setTimeout(60));
    QCOMPARE(AutoLockService::timeoutSec(), 60);
    QCOMPARE(AutoLockService::timerIntervalForTesting(), 60000ms);
    AutoLockService::fireTimerForTesting();
    // Switching off has to lift the lock even when it cannot be saved, or the user would stay
    // locked out by a full or broken disk.
    QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, AutoLockService::setEnabled(false));
    QVERIFY(!AutoLockService::isEnabled());
    QVERIFY(!isLockedNotifier().value());
    QVERIFY(!AutoLockService::isTimerRunning());
    // QFile::remove in init cannot delete a folder, so leaving it here would make the later tests
    // fail.
    QDir(Paths::preferencesFile()).removeRecursively();
}

void TestAutoLockService::startup_data()
{
    QTest::addColumn<std::optional<bool>>("lockSetupDone");
    QTest::addColumn<std::optional<bool>>("onboardingDone");
    QTest::addColumn<std::optional<bool>>("autoLock");
    QTest::addColumn<std::optional<qint64>>("timeout");
    QTest::addColumn<bool>("pinKept");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("needsOnboarding");
    QTest::addColumn<bool>("needsLockSetup");
    using B = std::optional<bool>;
    using I = std::optional<qint64>;
    // The expected values follow two rules: the PIN is kept only if lock set-up was finished, and
    // the program starts locked only if a PIN is kept and auto-lock is on.
    QTest::newRow("first start") << B() << B() << B() << I() << false << false << true << false;
    // Auto-lock is already on here but set-up never finished. Starting locked would ask for a PIN
    // that has just been dropped, so set-up is requested instead.
    QTest::newRow("closed during lock set-up") << B() << B(true) << B(true) << I() << false << false << false << true;
    QTest::newRow("set up, auto-lock on") << B(true) << B(true) << B(true) << I(30) << true << true << false << false;
    // A time-out of 0 stops the timer, not the lock at program start.
    QTest::newRow("set up, auto-lock on, time-out 0")
        << B(true) << B(true) << B(true) << I(0) << true << true << false << false;
    QTest::newRow("set up, auto-lock off") << B(true) << B(true) << B(false) << I() << true << false << false << false;
    QTest::newRow("set up, onboarding not done") << B(true) << B() << B(true) << I() << true << true << true << false;
}

void TestAutoLockService::startup()
{
    QFETCH(std::optional<bool>, lockSetupDone);
    QFETCH(std::optional<bool>, onboardingDone);
    QFETCH(std::optional<bool>, autoLock);
    QFETCH(std::optional<qint64>, timeout);
    QFETCH(bool, pinKept);
    QFETCH(bool, locked);
    QFETCH(bool, needsOnboarding);
    QFETCH(bool, needsLockSetup);
    setPrefs(autoLock, timeout);
    {
        Preferences prefs;
        if (lockSetupDone) {
            prefs.setBool(QStringLiteral("lock_setup_done"), *lockSetupDone);
        }
        if (onboardingDone) {
            prefs.setBool(QStringLiteral("onboarding_done"), *onboardingDone);
        }
    }
    // Each row begins with a PIN entry and its failure count in the store, even the first start,
    // so the test shows whether startProtection keeps or drops them.
    m_store->write(QStringLiteral("app_lock_pin_hash"), QStringLiteral("AAECAwQFBgcICQoLDA0ODw==:wmpH"));
    m_store->write(QStringLiteral("pin_failed_attempts"), QStringLiteral("2"));
    m_store->write(QStringLiteral("bf_attempts_x"), QStringLiteral("2"));

    const ProtectionStartup flags = startProtection();
    QCOMPARE(PinService::hasPin(), pinKept);
    QCOMPARE(m_store->read(QStringLiteral("pin_failed_attempts")).has_value(), pinKept);
    // This counter is not part of the PIN data and stays in every row, also when the PIN is
    // dropped.
    QCOMPARE(m_store->read(QStringLiteral("bf_attempts_x")), std::optional<QString>(QStringLiteral("2")));
    QCOMPARE(isLockedNotifier().value(), locked);
    QCOMPARE(AutoLockService::isEnabled(), autoLock.value_or(false));
    // The timer depends on the preferences alone, so it also runs in rows that start locked. A
    // missing time-out counts as 300: on with nothing stored runs, on with 0 does not.
    QCOMPARE(AutoLockService::isTimerRunning(), autoLock.value_or(false) && timeout.value_or(300) > 0);
    QCOMPARE(flags.needsOnboarding(), needsOnboarding);
    QCOMPARE(flags.needsLockSetup(), needsLockSetup);
}

QUARVEL_TEST_MAIN(TestAutoLockService)
#include "tst_auto_lock_service.moc"
