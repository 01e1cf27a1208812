/*
 * Walks the application's main window through its entry stages with simulated mouse and keyboard
 * input, and checks which screen is current, what ends up stored and whether the lock applies.
 * Cases that need a later stage store flags through Preferences first and then pass the result of
 * runStartup() to QuarvelApp, so the flags have to be written before that call. The stored files
 * and the auto-lock service outlive each window, which is why init() resets them before every row.
 * Where the flow moves on asynchronously, the checks poll with a time limit.
 */
#include "app/entry_point.h"
#include "app/pointer_activity_listener.h"
#include "app/quarvel_app.h"
#include "l10n/app_strings.h"
#include "platform/preferences.h"
#include "screens/home_screen.h"
#include "screens/lock_setup_screen.h"
#include "screens/onboarding_screen.h"
#include "services/auto_lock_service.h"
#include "services/locale_notifier.h"
#include "services/pin_service.h"
#include "services/startup.h"
#include "services/theme_notifier.h"
#include "test_support.h"
#include "widgets/desktop_shell.h"
#include "widgets/lock_overlay.h"
#include "widgets/navigator.h"

#include <QAbstractButton>
#include <QFile>
#include <QSignalSpy>

Q_DECLARE_METATYPE(EntryPoint::Stage)

namespace {

using Stage = EntryPoint::Stage;

// Finishes the first-run screen shown now the way a user does: "Get started" on the onboarding screen, the same
// PIN twice on the lock set-up keypad (the PIN is stored on a worker thread).
void finishScreen(EntryPoint& entry)
{
    // Taken before any input, because the wait at the end needs the stage being left, and a click
    // may already move the flow on.
    const Stage stage = entry.stage();
    if (auto* onboarding = qobject_cast<OnboardingScreen*>(entry.current())) {
        QTest::mouseClick(onboarding->startButton(), Qt::LeftButton);
    } else {
        // A failed check returns from this helper only; the calling test runs on unless it asks
        // QTest::currentTestFailed().
        QVERIFY(qobject_cast<LockSetupScreen*>(entry.current()) != nullptr);
        for (int round = 0; round < 2; ++round) {
            for (const char* digit : {"key_4", "key_8", "key_2", "key_1"}) {
                // Looked up by object name before each of the eight presses, so nothing relies on
                // a button surviving from the first round to the second.
                auto* key = entry.current()->findChild<QAbstractButton*>(QString::fromLatin1(digit));
                QVERIFY(key != nullptr);
                QTest::mouseClick(key, Qt::LeftButton);
            }
        }
    }
    // Waits for a change, not for a particular stage: which one follows depends on the stored
    // flags.
    QTRY_VERIFY_WITH_TIMEOUT(entry.stage() != stage, 10000);
}

} // namespace

class TestEntryFlow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void flowMovesForwardOnly_data();
    void flowMovesForwardOnly();
    void keyboardAloneFinishesFirstRun();
    void languageChangeKeepsStageAndScreen();
    void pointerActivity_data();
    void pointerActivity();
    void appFeedsTheAutoLock();
    void themeChangeFadesFromTheOldLook();
    void lockedStartShowsLockScreenOverThePage_data();
    void lockedStartShowsLockScreenOverThePage();
};

void TestEntryFlow::initTestCase()
{
    Navigator::setTransitionsEnabled(false);
}

void TestEntryFlow::init()
{
    // Runs before every data row, not just every function. With the files gone, a flag that a case
    // does not store falls back to its default; remove() on a missing file merely returns false.
    QFile::remove(Paths::preferencesFile());
    QFile::remove(Paths::secureStoreFile());
    AutoLockService::resetForTesting();
}

void TestEntryFlow::flowMovesForwardOnly_data()
{
    QTest::addColumn<bool>("onboardingDone");
    QTest::addColumn<bool>("lockSetupDone");
    // The whole expected path, starting stage included: two entries mean that one screen has to be
    // finished.
    QTest::addColumn<QList<Stage>>("stages");
    QTest::newRow("first start") << false << false << QList<Stage>{Stage::Onboarding, Stage::LockSetup, Stage::Shell};
    QTest::newRow("closed during lock set-up") << true << false << QList<Stage>{Stage::LockSetup, Stage::Shell};
    // The lock set-up flag alone does not skip onboarding, but it makes the flow go from there
    // straight to the shell.
    QTest::newRow("lock set-up done, onboarding not") << false << true << QList<Stage>{Stage::Onboarding, Stage::Shell};
}

void TestEntryFlow::flowMovesForwardOnly()
{
    QFETCH(bool, onboardingDone);
    QFETCH(bool, lockSetupDone);
    QFETCH(QList<Stage>, stages);
    {
        Preferences prefs;
        prefs.setBool(QStringLiteral("onboarding_done"), onboardingDone);
        prefs.setBool(QStringLiteral("lock_setup_done"), lockSetupDone);
    }
    const StartupFlags flags = runStartup();
    QuarvelApp window(flags);
    window.prepareWindow();
    // A spy records only what is emitted after it connects, so it has to exist before the window
    // is shown.
    QSignalSpy firstFrame(&window, &QuarvelApp::firstFramePainted);
    window.showAndFocus();
    QCOMPARE(firstFrame.count(), 0); // nothing painted yet
    EntryPoint& entry = *window.entryPoint();
    QCOMPARE(window.navigator()->root(), &entry);

    QList<Stage> seen{entry.stage()};
    // The size limit ends a flow that never reaches the shell. The longest expected path has three
    // stages, so the loop stops at four entries, and the comparison below then fails.
    while (entry.stage() != Stage::Shell && seen.size() <= 3) {
        QPointer<QWidget> finished = entry.current();
        finishScreen(entry);
        if (QTest::currentTestFailed()) {
            return;
        }
        seen << entry.stage();
        // deleteLater() only posts an event, which a nested event loop may hold back. Delivering
        // these events here lets the QPointer show whether the old screen was really released.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(finished.isNull()); // a finished screen is gone for good
    }
    QCOMPARE(seen, stages);
    const Preferences prefs;
    QVERIFY(prefs.getBool(QStringLiteral("onboarding_done"), false));
    QVERIFY(prefs.getBool(QStringLiteral("lock_setup_done"), false));
    // A PIN exists exactly when the lock set-up ran now, or was done before (the start-up keeps it then).
    QCOMPARE(PinService::hasPin(), stages.contains(Stage::LockSetup));
    QVERIFY(!isLockedNotifier().value()); // finishing the set-up does not lock the application
    DesktopShell* shell = entry.shell();
    QVERIFY(shell != nullptr);
    QCOMPARE(shell->currentIndex(), 0);
    QVERIFY(shell->isVisible());
    // Once the shell has been painted, the home page watches the system's connection state.
    auto* home = shell->findChild<HomeScreen*>();
    QVERIFY(home != nullptr);
    QTRY_VERIFY(home->watchesConnectivity());
    // The window's own first-frame notice came once, however many frames the flow painted.
    QCOMPARE(firstFrame.count(), 1);
}

// A first start without a pointer: Tab and Enter on "Get started", the PIN typed twice on the keyboard, and then
// the shell answers its shortcuts at once.
void TestEntryFlow::keyboardAloneFinishesFirstRun()
{
    const StartupFlags flags = runStartup();
    QuarvelApp window(flags);
    window.prepareWindow();
    window.showAndFocus();
    // Without an active window no widget has keyboard focus, and the Tab presses below would have
    // nothing to move.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    EntryPoint& entry = *window.entryPoint();
    QCOMPARE(entry.stage(), Stage::Onboarding);
    auto* onboarding = qobject_cast<OnboardingScreen*>(entry.current());
    QVERIFY(onboarding != nullptr);
    // Ten Tabs at most, so a focus chain that misses the button ends in the failed comparison
    // below instead of an endless loop. Until some widget has focus, the key goes to the window.
    for (int i = 0; i < 10 && QApplication::focusWidget() != onboarding->startButton(); ++i) {
        QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &window, Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), onboarding->startButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(entry.stage(), Stage::LockSetup);

    // The new stage alone is not enough: the digits go to whichever widget has focus, so it must
    // first lie inside the new screen.
    QTRY_VERIFY(QApplication::focusWidget() != nullptr && entry.current()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("4821"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("4821"));
    QTRY_VERIFY_WITH_TIMEOUT(entry.stage() == Stage::Shell, 10000);
    QVERIFY(PinService::verifyPin(QStringLiteral("4821")));

    DesktopShell* shell = entry.shell();
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QVERIFY(shell == QApplication::focusWidget() || shell->isAncestorOf(QApplication::focusWidget()));
    // Page indexes count from 0, so Ctrl+3 selects index 2. No click comes before it: the shell
    // must already hold the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(shell->currentIndex(), 2);
}

void TestEntryFlow::languageChangeKeepsStageAndScreen()
{
    Preferences().setBool(QStringLiteral("onboarding_done"), true);
    QuarvelApp window(runStartup());
    window.show();
    EntryPoint& entry = *window.entryPoint();
    QCOMPARE(entry.stage(), Stage::LockSetup);
    QWidget* screen = entry.current();
    changeLocale(QStringLiteral("en"));
    // Two changes in a row: if one of these languages was already in use, the other is still a
    // real change.
    changeLocale(QStringLiteral("es"));
    QCOMPARE(entry.stage(), Stage::LockSetup);
    QCOMPARE(entry.current(), screen);

    finishScreen(entry);
    DesktopShell* shell = entry.shell();
    // A newly built shell starts at index 0, so index 3 surviving the next language change shows
    // that the shell was kept.
    shell->setCurrentIndex(3);
    changeLocale(QStringLiteral("fr"));
    QCOMPARE(entry.shell(), shell);
    QCOMPARE(shell->currentIndex(), 3);
}

void TestEntryFlow::pointerActivity_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("counts");
    // The number picks the case in pointerActivity(). A new row needs a case of its own, since a
    // number without one sends no event.
    QTest::newRow("button press") << 0 << true;
    QTest::newRow("double click") << 1 << true;
    QTest::newRow("drag") << 2 << true;
    QTest::newRow("wheel") << 3 << true;
    QTest::newRow("bare movement") << 4 << false;
    QTest::newRow("key press") << 5 << false;
    QTest::newRow("button release") << 6 << false;
}

void TestEntryFlow::pointerActivity()
{
    QFETCH(int, kind);
    QFETCH(bool, counts);
    int activity = 0;
    // The listener is never told about the target widget below, so it has to notice events sent to
    // any widget of the application.
    const PointerActivityListener listener([&activity] { ++activity; });
    QWidget target;
    target.resize(100, 100);
    target.show();
    const QPointF at(10, 10);
    const QPointF global = target.mapToGlobal(at);
    switch (kind) {
    case 0:
        QTest::mousePress(&target, Qt::LeftButton);
        break;
    case 1: {
        QMouseEvent dclick(QEvent::MouseButtonDblClick, at, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &dclick);
        break;
    }
    case 2: {
        // A move has no button that caused it, hence NoButton first; the second argument lists the
        // buttons held. That argument alone separates this drag from the bare movement in case 4.
        QMouseEvent drag(QEvent::MouseMove, at, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &drag);
        break;
    }
    case 3: {
        QWheelEvent wheel(at, global, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&target, &wheel);
        break;
    }
    case 4: {
        QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &move);
        break;
    }
    case 5:
        QTest::keyClick(&target, Qt::Key_A);
        break;
    case 6: {
        // The held buttons describe the state after the event, so a release of the only button
        // lists none.
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &release);
        break;
    }
    }
    // Only whether the callback ran is compared; how often it runs for one event is left open.
    QCOMPARE(activity > 0, counts);
}

void TestEntryFlow::appFeedsTheAutoLock()
{
    Preferences prefs;
    prefs.setBool(QStringLiteral("onboarding_done"), true);
    prefs.setBool(QStringLiteral("lock_setup_done"), true);
    QuarvelApp window(runStartup());
    window.show();
    AutoLockService::setEnabled(true);
    Clock::setFixedMs(1'000'000);
    // The checks compare with this count, so restarts caused by switching the service on do not
    // matter.
    const int before = AutoLockService::timerRestartsForTesting();
    QTest::mouseClick(window.entryPoint()->shell()->page(0), Qt::LeftButton);
    // A click is a press and a release, yet it restarts the timer once, which agrees with the
    // release row of pointerActivity().
    QCOMPARE(AutoLockService::timerRestartsForTesting(), before + 1);
    Clock::advanceMs(1500);
    QTest::keyClick(window.entryPoint()->shell(), Qt::Key_A); // typing does not postpone the lock
    QCOMPARE(AutoLockService::timerRestartsForTesting(), before + 1);
    QTest::mouseClick(window.entryPoint()->shell()->page(0), Qt::LeftButton);
    QCOMPARE(AutoLockService::timerRestartsForTesting(), before + 2);
    Clock::useSystemClock();
}

void TestEntryFlow::themeChangeFadesFromTheOldLook()
{
    Preferences prefs;
    prefs.setBool(QStringLiteral("onboarding_done"), true);
    prefs.setBool(QStringLiteral("lock_setup_done"), true);
    QuarvelApp window(runStartup());
    window.prepareWindow();
    window.showAndFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50); // the first frame reaches the window system
    toggleTheme();
    auto* fade = window.findChild<QWidget*>(QStringLiteral("themeFade"));
    if (fade == nullptr) {
        // QSKIP leaves the function at once, so the theme has to be reset before it; the closing
        // toggleTheme() is not reached.
        initTheme();
        QSKIP("this platform cannot hand back the window's picture");
    }
    // The old (dark) sidebar still shows at first, over the new (light) look, and the fade goes away by itself.
    const QImage first = fade->grab().toImage();
    // Sampled ten pixels from the left edge and ten above the bottom. The value is ordered alpha,
    // red, green, blue, so the leading FF also demands an opaque pixel.
    QCOMPARE(first.pixelColor(10, window.height() - 10).rgba(), QRgb(0xFF18181C));
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QWidget*>(QStringLiteral("themeFade")) == nullptr, 2000);
    toggleTheme();
}

void TestEntryFlow::lockedStartShowsLockScreenOverThePage_data()
{
    QTest::addColumn<bool>("autoLock");
    QTest::newRow("auto-lock on: opens locked") << true;
    QTest::newRow("auto-lock off: opens unlocked") << false;
}

void TestEntryFlow::lockedStartShowsLockScreenOverThePage()
{
    QFETCH(bool, autoLock);
    Preferences prefs;
    prefs.setBool(QStringLiteral("onboarding_done"), true);
    prefs.setBool(QStringLiteral("lock_setup_done"), true);
    prefs.setBool(QStringLiteral("auto_lock_enabled"), autoLock);
    QuarvelApp window(runStartup());
    window.prepareWindow();
    window.showAndFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* overlay = qobject_cast<LockOverlay*>(window.lockOverlay());
    QVERIFY(overlay != nullptr);
    // The overlay wraps the navigator itself, so pages opened on it later lie behind the lock
    // screen too.
    QCOMPARE(overlay->content(), window.navigator());
    DesktopShell* shell = window.entryPoint()->shell();
    QVERIFY(shell != nullptr);
    QCOMPARE(overlay->lockScreen() != nullptr, autoLock);
    if (autoLock) {
        QVERIFY(overlay->lockScreen()->isVisible());
        // geometry() is relative to the parent widget and rect() starts at 0,0, so equality means
        // the lock screen covers the window from corner to corner.
        QCOMPARE(overlay->lockScreen()->geometry(), window.rect());
    }
    // The shell's keys open nothing behind the lock screen.
    QTest::keyClick(shell, Qt::Key_E, Qt::ControlModifier);
    // The depth includes the root page: 1 means the shortcut opened nothing, 2 that it put one
    // page on top. The key is sent to the shell directly, whatever has the focus.
    QCOMPARE(window.navigator()->depth(), autoLock ? 1 : 2);
}

QUARVEL_TEST_MAIN(TestEntryFlow)
#include "tst_entry_flow.moc"
