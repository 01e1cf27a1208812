/*
 * Drives the lock overlay through its own widgets and checks what a locked window shows, what
 * input it lets through and what it gives back at unlock. Most tests build a CoveredApp, show its
 * overlay, set isLockedNotifier() to true and click keypad keys. The outcome of a PIN entry
 * arrives later through the event loop, so it is awaited with the QTRY macros before the next
 * entry. The PIN record lives in a secure store held in memory and the lockout runs on a fixed
 * Clock. Both are shared by the tests, so init() prepares them before each one and cleanup()
 * unlocks and puts them back.
 */
#include "app_theme.h"
#include "l10n/app_strings.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "services/auto_lock_service.h"
#include "services/locale_notifier.h"
#include "services/pin_service.h"
#include "services/theme_notifier.h"
#include "test_support.h"
#include "widget_support.h"
#include "widgets/lock_overlay.h"
#include "widgets/pin_pad.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr qint64 kT0 = 1735689600000; // 2025-01-01T00:00:00Z
// Stored by init() before each test, so the wrong PINs used below (0000, 9999, 9137) must differ
// from it.
const QString kPin = QStringLiteral("2580");

// The covered application: a text field, a window shortcut and an application shortcut, and a large line of text.
struct CoveredApp
{
    // Must stay the first member: members are built in this order, the field and the label take it
    // as parent, and the overlay is constructed around it.
    QWidget* content = new QWidget;
    QLineEdit* field = new QLineEdit(content);
    QLabel* secret = new QLabel(QStringLiteral("ABANDON ABILITY ABLE"), content);
    int windowShortcuts = 0;
    int appShortcuts = 0;
    LockOverlay overlay{content};

    // The shortcut lambdas keep this, so the object has to stay where it was built and must not be
    // copied.
    CoveredApp()
    {
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(field);
        QFont big = secret->font();
        // Large bold black strokes on white give strong lightness steps, which
        // coveredContentIsNotReadable() measures before and after the unlock.
        big.setPixelSize(72);
        big.setBold(true);
        secret->setFont(big);
        secret->setStyleSheet(QStringLiteral("color: black; background: white;"));
        layout->addWidget(secret, 1);
        auto* windowShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+E")), content);
        QObject::connect(windowShortcut, &QShortcut::activated, content, [this] { ++windowShortcuts; });
        auto* appShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+D")), content);
        // An application shortcut fires whichever window of the program is active, so moving the
        // focus away would not be enough to silence it.
        appShortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(appShortcut, &QShortcut::activated, content, [this] { ++appShortcuts; });
        overlay.resize(1300, 860);
    }

    // Null while the overlay is not locked. The helpers below use the result unchecked, so they
    // may be called only between a lock and the unlock.
    QWidget* lockScreen() const { return overlay.lockScreen(); }

    PinPad::Numpad* numpad() const { return lockScreen()->findChild<PinPad::Numpad*>(); }
    PinPad::PinDots* dots() const { return lockScreen()->findChild<PinPad::PinDots*>(); }
    // The label exists even when there is nothing to say, so a hidden one counts as empty. An
    // empty result means that the user sees no status, whatever text the label still holds.
    QString statusText() const
    {
        auto* label = lockScreen()->findChild<QLabel*>(QStringLiteral("statusText"));
        return label->isVisible() ? label->text() : QString();
    }
    PinPad::StatusBadge* badge() const { return lockScreen()->findChild<PinPad::StatusBadge*>(); }
    QString badgeText() const { return badge()->isVisible() ? badge()->text() : QString(); }

    // Takes a key's name, a digit or "delete". A failing QVERIFY here leaves only this function:
    // the failure is recorded, but the calling test runs on.
    void press(const QString& key) const
    {
        PinPad::NumKey* k = numpad()->key(key);
        QVERIFY(k);
        QTest::mouseClick(k, Qt::LeftButton);
    }

    // Clicks one key per character without waiting in between. After a refused PIN the caller must
    // wait for keysEnabled() first, since a disabled key ignores the click and the digit would be
    // lost.
    void type(const QString& digits) const
    {
        for (const QChar c : digits) {
            press(QString(c));
        }
    }

    // One key stands for the whole keypad.
    bool keysEnabled() const { return numpad()->key(QStringLiteral("5"))->isEnabled(); }

    // Fires the countdown's timeout by hand, because the timer runs on real time while Clock
    // stands still. Advance Clock first, then call this to have the screen read the new time. It
    // fails when no lockout is counting down.
    void tickCountdown() const
    {
        auto* timer = lockScreen()->findChild<QTimer*>(QStringLiteral("lockoutCountdown"));
        QVERIFY(timer && timer->isActive());
        QMetaObject::invokeMethod(timer, "timeout");
    }
};

} // namespace

// Qt Test calls initTestCase() once, then init() and cleanup() around each test and around each
// row of a _data table, so rows do not inherit each other's PIN or lock.
class TestLockScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rightPinUnlocksAndDeleteKeyRemovesDigits();
    void coveredContentIsNotReadable();
    void wrongPinsCountDownThenLockout();
    void statusIsAnnounced();
    void lockScreenMadeDuringLockoutOpensInCountdown();
    void noPinBehindTheLockOpensWithAnyDigits();
    void keysNeverReachTheCoveredWindow();
    void dialogUnderTheLockIsStillOpenAfterUnlock();
    void dialogClosedByProgramWhileLockedStaysClosed();
    void failingPinStoreShowsErrorAndKeypadRecovers();
    void lockLeftWithoutAPinOnPurposeOpens_data();
    void lockLeftWithoutAPinOnPurposeOpens();
    void missingPinRecordLeadsToANewPin_data();
    void missingPinRecordLeadsToANewPin();
    void unreadableStoreRefusesEveryPinAndSaysWhatToDo();
    void compactLayoutBelow500();
    void screenshots();

private:
    // A member, so that it outlives the single tests: the secure store is set by pointer, and this
    // object has to exist for as long as it is the one in use.
    MemorySecureStore m_store;
};

void TestLockScreen::initTestCase()
{
    setSecureStoreForTesting(&m_store);
}

void TestLockScreen::init()
{
    AppStrings::setLocale(QStringLiteral("en"));
    AutoLockService::resetForTesting();
    // With time standing still, the lockout seconds can be compared exactly and change only
    // through Clock::advanceMs().
    Clock::setFixedMs(kT0);
    // The failure switches go off before setPin(), which needs a working store to save the PIN.
    m_store.setFailReads(false);
    m_store.setFailWrites(false);
    PinService::setPin(kPin);
}

void TestLockScreen::cleanup()
{
    // Comes first because a test may have put in a store of its own, as
    // unreadableStoreRefusesEveryPinAndSaysWhatToDo() does, and that local object is gone by now.
    setSecureStoreForTesting(&m_store);
    Preferences().remove(QStringLiteral("lock_setup_done"));
    isLockedNotifier().setValue(false);
    // Deferred deletes otherwise wait for an event loop. Sending them here keeps widgets of one
    // test from living on into the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Clock::useSystemClock();
}

void TestLockScreen::rightPinUnlocksAndDeleteKeyRemovesDigits()
{
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    QVERIFY(!app.lockScreen());

    isLockedNotifier().setValue(true);
    QVERIFY(app.lockScreen() && app.lockScreen()->isVisible());
    QCOMPARE(app.lockScreen()->findChild<QLabel*>(QStringLiteral("lockTitle"))->text(), QStringLiteral("App locked"));
    QCOMPARE(app.statusText(), QString());

    // One digit short of a PIN, so nothing is submitted yet and the digits can still be taken
    // back.
    app.type(QStringLiteral("258"));
    QCOMPARE(app.dots()->count(), 3);
    app.press(QStringLiteral("delete"));
    QCOMPARE(app.dots()->count(), 2);
    app.press(QStringLiteral("delete"));
    app.press(QStringLiteral("delete"));
    app.press(QStringLiteral("delete")); // nothing left to delete
    QCOMPARE(app.dots()->count(), 0);

    app.type(kPin);
    QTRY_VERIFY(!isLockedNotifier().value());
    // No waiting here: the lock screen must already be gone for callers at the moment the locked
    // flag reads false.
    QVERIFY(!app.lockScreen());
    // Five is the full number of attempts: neither the deleted digits nor the right PIN cost one.
    QCOMPARE(PinService::remainingAttempts(), 5);
}

void TestLockScreen::coveredContentIsNotReadable()
{
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    isLockedNotifier().setValue(true);
    QCoreApplication::processEvents();
    const QImage shot = app.overlay.grab().toImage();
    if (qgetenv("QUARVEL_SHOTS") == "1") {
        shot.save(QStringLiteral("/tmp/quarvel_cover.png"));
    }

    // Where the black-on-white text was, the lock screen shows only the even veil: no pixel of the text's area
    // stands out from its neighbours.
    // (The left strip: the lock screen's own column is centred.)
    const QRect area = app.secret->geometry().intersected(QRect(0, 0, 350, 860));
    // The largest lightness difference between two pixels 6 apart in a row, sampled at every
    // second row and column. Lightness runs from 0 to 255, so black text beside white gives up to
    // 255, and an even surface stays near 0. qMin() keeps the second pixel inside the image.
    int spread = 0;
    for (int y = area.top(); y < area.bottom(); y += 2) {
        for (int x = area.left(); x < area.right(); x += 2) {
            const QColor a = shot.pixelColor(x, y);
            const QColor b = shot.pixelColor(qMin(x + 6, shot.width() - 1), y);
            spread = qMax(spread, qAbs(a.lightness() - b.lightness()));
        }
    }
    QVERIFY2(spread <= 4, qPrintable(QString::number(spread)));
    // The text itself was there and readable before the lock.
    isLockedNotifier().setValue(false);
    // Runs pending deletes before the second picture, so that a lock screen waiting for its
    // deletion cannot be in it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QImage open = app.overlay.grab().toImage();
    // The same measure on the same area without the lock. Without this counter-check, a label that
    // was never drawn would also give a spread of 0 and pass the test above.
    int openSpread = 0;
    for (int y = area.top(); y < area.bottom(); y += 2) {
        for (int x = area.left(); x < area.right(); x += 2) {
            openSpread = qMax(openSpread, qAbs(open.pixelColor(x, y).lightness() -
                                               open.pixelColor(qMin(x + 6, open.width() - 1), y).lightness()));
        }
    }
    QVERIFY(openSpread > 100);
}

// A screen reader hears what the screen shows: the digits typed, each wrong PIN with the attempts left, and the
// lockout once when it starts (its seconds then follow in the status's name, without an alert every second).
void TestLockScreen::statusIsAnnounced()
{
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    // Created before the lock, so that no notice sent while the lock screen appears is missed.
    AccessibilityNotices notices;
    isLockedNotifier().setValue(true);
    auto* status = app.lockScreen()->findChild<QWidget*>(QStringLiteral("lockStatus"));
    QVERIFY(status != nullptr);
    QCOMPARE(QAccessible::queryAccessibleInterface(status)->role(), QAccessible::AlertMessage);

    app.type(QStringLiteral("00"));
    QCOMPARE(QAccessible::queryAccessibleInterface(app.dots())->text(QAccessible::Name),
             QStringLiteral("2 of 4 digits entered"));
    app.type(QStringLiteral("00"));
    QTRY_COMPARE(notices.alerts(status), QStringList{QStringLiteral("Wrong PIN 4 attempt(s) remaining")});
    // Four more wrong PINs after the one above make five: alerts for 4, 3, 2 and 1 attempts left,
    // then one for the lockout, which gives the five alerts counted below.
    for (int i = 0; i < 4; ++i) {
        QTRY_VERIFY(app.keysEnabled());
        app.type(QStringLiteral("0000"));
    }
    QTRY_COMPARE(app.badgeText(), QStringLiteral("Too many attempts. Retry in 30s"));
    QCOMPARE(notices.alerts(status).size(), 5);
    QCOMPARE(notices.alerts(status).last(), QStringLiteral("Too many attempts. Retry in 30s"));
    // 30 s less 10 s leaves 20 s. The accessible name has to follow, while the number of alerts
    // stays at five.
    Clock::advanceMs(10000);
    app.tickCountdown();
    QCOMPARE(notices.alerts(status).size(), 5);
    QCOMPARE(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name),
             QStringLiteral("Too many attempts. Retry in 20s"));
}

void TestLockScreen::wrongPinsCountDownThenLockout()
{
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    isLockedNotifier().setValue(true);

    const QColor amber = AppTheme::amber();
    const QColor red = AppTheme::error();
    // Attempts left after each wrong PIN, with the badge's colour: amber for 4 and 3, red from 2
    // down.
    const QList<std::pair<int, QColor>> expected = {{4, amber}, {3, amber}, {2, red}, {1, red}};
    for (const auto& [remaining, colour] : expected) {
        app.type(QStringLiteral("0000"));
        QTRY_COMPARE(app.statusText(), QStringLiteral("Wrong PIN"));
        QTRY_VERIFY(app.keysEnabled());
        QCOMPARE(app.dots()->count(), 0);
        QVERIFY(app.dots()->isShaking());
        QCOMPARE(app.badgeText(), QStringLiteral("%1 attempt(s) remaining").arg(remaining));
        QCOMPARE(app.badge()->colour(), colour);
        // The next digit clears the error.
        app.press(QStringLiteral("1"));
        QCOMPARE(app.statusText(), QString());
        // Takes the 1 back so that the next round starts from an empty row. If it stayed, the next
        // 0000 would be submitted as 1000 after three clicks, with one 0 left over.
        app.press(QStringLiteral("delete"));
    }

    // The fifth wrong PIN starts a 30 s lockout: the keypad is off and counts down with the clock.
    app.type(QStringLiteral("0000"));
    QTRY_COMPARE(app.badgeText(), QStringLiteral("Too many attempts. Retry in 30s"));
    QVERIFY(!app.keysEnabled());
    // A click on a switched-off key must not leave a digit that would count once the lockout ends.
    app.press(QStringLiteral("1"));
    QCOMPARE(app.dots()->count(), 0);

    Clock::advanceMs(10000);
    app.tickCountdown();
    QCOMPARE(app.badgeText(), QStringLiteral("Too many attempts. Retry in 20s"));
    // Now 29.5 s have passed. The remaining 500 ms are rounded up to 1 s, so the screen never
    // shows 0 s while the keypad is still off.
    Clock::advanceMs(19500);
    app.tickCountdown();
    QCOMPARE(app.badgeText(), QStringLiteral("Too many attempts. Retry in 1s"));
    QVERIFY(!app.keysEnabled());
    // Exactly 30 s: at zero time left the keypad is on again. The countdown badge goes, while the
    // text about the wrong PIN is shown.
    Clock::advanceMs(500);
    app.tickCountdown();
    QVERIFY(app.keysEnabled());
    QCOMPARE(app.badgeText(), QString());
    QCOMPARE(app.statusText(), QStringLiteral("Wrong PIN"));

    app.type(kPin);
    QTRY_VERIFY(!isLockedNotifier().value());
}

void TestLockScreen::lockScreenMadeDuringLockoutOpensInCountdown()
{
    // Uses up the five attempts through the service alone, before there is any lock screen, so the
    // screen has to find the running lockout by itself.
    for (int i = 0; i < 5; ++i) {
        PinService::verifyPinWithGuard(QStringLiteral("9999"));
    }
    // 30000 - 12300 = 17700 ms are left, which rounds up to the 18 s expected below.
    Clock::advanceMs(12300);
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    isLockedNotifier().setValue(true);
    // Read off the interface thread (the keyring may ask first), so shown a moment after the screen.
    QTRY_COMPARE(app.badgeText(), QStringLiteral("Too many attempts. Retry in 18s"));
    // No wrong PIN was entered on this screen, so it shows the countdown without that text.
    QCOMPARE(app.statusText(), QString());
    QVERIFY(!app.keysEnabled());
}

void TestLockScreen::noPinBehindTheLockOpensWithAnyDigits()
{
    // The lock_setup_done preference is not set here. With it set, a lost PIN record does not open
    // the lock but leads to a new PIN, as missingPinRecordLeadsToANewPin() checks.
    PinService::clearPin();
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    isLockedNotifier().setValue(true);
    app.type(QStringLiteral("9137"));
    QTRY_VERIFY(!isLockedNotifier().value());
}

void TestLockScreen::keysNeverReachTheCoveredWindow()
{
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    app.overlay.activateWindow();
    app.field->setFocus();
    QVERIFY(app.field->hasFocus());

    isLockedNotifier().setValue(true);
    QVERIFY(app.lockScreen()->hasFocus());
    // These events are sent straight to the covered widgets, past the focus, so the lock has to
    // stop them itself and cannot rely on having taken the focus.
    QTest::keyClicks(app.field, QStringLiteral("abc"));
    QTest::keyClick(app.field, Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(&app.overlay, Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(app.lockScreen(), Qt::Key_D, Qt::ControlModifier);
    // Tab would normally move the focus on; it has to stay on the lock screen.
    QTest::keyClick(app.lockScreen(), Qt::Key_Tab);
    QCOMPARE(app.field->text(), QString());
    QCOMPARE(app.windowShortcuts, 0);
    QCOMPARE(app.appShortcuts, 0);
    QVERIFY(app.lockScreen()->hasFocus());

    // The physical keyboard does not enter digits either.
    QTest::keyClicks(app.lockScreen(), kPin);
    QCOMPARE(app.dots()->count(), 0);
    QVERIFY(isLockedNotifier().value());

    app.type(kPin);
    QTRY_VERIFY(!isLockedNotifier().value());
    // Unlocked: the focus is back in the field, and keys and shortcuts work again.
    QTRY_VERIFY(app.field->hasFocus());
    QTest::keyClicks(app.field, QStringLiteral("abc"));
    QTest::keyClick(app.field, Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(app.field, Qt::Key_D, Qt::ControlModifier);
    // Exactly one "abc" and one activation of each shortcut: what was pressed during the lock was
    // dropped and not kept for later.
    QCOMPARE(app.field->text(), QStringLiteral("abc"));
    QCOMPARE(app.windowShortcuts, 1);
    QCOMPARE(app.appShortcuts, 1);
}

void TestLockScreen::dialogUnderTheLockIsStillOpenAfterUnlock()
{
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));

    // A modal dialog with a half-typed text, waiting in exec().
    QDialog dialog(&app.overlay);
    auto* draft = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(draft);
    // Ending a dialog emits finished, so a count of 0 after the unlock shows that the lock only
    // hid it and its exec() went on waiting.
    QSignalSpy finished(&dialog, &QDialog::finished);
    // A failing QVERIFY inside a lambda leaves only that lambda. This flag proves that the nested
    // steps ran to their end.
    bool checked = false;
    // exec() blocks the test function, so the steps are queued beforehand and run inside the
    // dialog's own event loop.
    QTimer::singleShot(0, this, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClicks(draft, QStringLiteral("draft"));
        isLockedNotifier().setValue(true);
        QVERIFY(!dialog.isVisible());
        // Back to the dialog's exec() loop between the lock and the unlock, as in real use.
        QTimer::singleShot(0, this, [&] {
            // The hidden modal dialog no longer blocks the lock screen's keypad.
            app.type(kPin);
            QTRY_VERIFY(!isLockedNotifier().value());
            QVERIFY(dialog.isVisible());
            QCOMPARE(draft->text(), QStringLiteral("draft"));
            QCOMPARE(finished.count(), 0);
            checked = true;
            dialog.accept();
        });
    });
    dialog.setWindowModality(Qt::ApplicationModal);
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(checked);
    QCOMPARE(finished.count(), 1);
}

void TestLockScreen::dialogClosedByProgramWhileLockedStaysClosed()
{
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));

    QDialog progress(&app.overlay);
    progress.setWindowModality(Qt::ApplicationModal);
    QSignalSpy finished(&progress, &QDialog::finished);
    QTimer::singleShot(0, this, [&] {
        isLockedNotifier().setValue(true);
        QVERIFY(!progress.isVisible());
        // The work behind the dialog ends while locked: exec() returns at once.
        QTimer::singleShot(0, &progress, [&] { progress.accept(); });
    });
    // Returns while the window is still locked; the unlock comes further down.
    const int result = progress.exec();
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(finished.count(), 1);

    // A dialog opened while locked is hidden too, and shown at unlock.
    QDialog late(&app.overlay);
    late.show();
    QTRY_VERIFY(!late.isVisible());
    app.type(kPin);
    QTRY_VERIFY(!isLockedNotifier().value());
    // The unlock brings back what the lock had hidden, except a dialog that has ended in the
    // meantime.
    QVERIFY(!progress.isVisible());
    QVERIFY(late.isVisible());
}

void TestLockScreen::failingPinStoreShowsErrorAndKeypadRecovers()
{
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    isLockedNotifier().setValue(true);

    // Reads fail only from here on, so the lock screen itself came up with a working store.
    m_store.setFailReads(true);
    app.type(kPin);
    QTRY_COMPARE(app.statusText(),
                 AppStrings::t("store_failed",
                               {{QStringLiteral("error"), QStringLiteral("The secure store could not be read")}}));
    QTRY_VERIFY(app.keysEnabled());
    QCOMPARE(app.dots()->count(), 0);
    // A failed read must not pass for "no PIN set", a state in which any four digits would open
    // the lock.
    QVERIFY(isLockedNotifier().value());

    m_store.setFailReads(false);
    app.type(kPin);
    QTRY_VERIFY(!isLockedNotifier().value());
}

void TestLockScreen::lockLeftWithoutAPinOnPurposeOpens_data()
{
    QTest::addColumn<bool>("lockSetupDone");
    QTest::addColumn<bool>("removedInSettings");
    QTest::newRow("before the first-run lock set-up") << false << false;
    QTest::newRow("PIN removed in the settings") << true << true;
}

void TestLockScreen::lockLeftWithoutAPinOnPurposeOpens()
{
    QFETCH(bool, lockSetupDone);
    QFETCH(bool, removedInSettings);
    Preferences().setBool(QStringLiteral("lock_setup_done"), lockSetupDone);
    // Both calls leave no PIN. With the set-up marked as done, the lock opens with any digits only
    // because removePin() took the PIN away; a record that merely vanished leads to choosing a new
    // one.
    if (removedInSettings) {
        PinService::removePin();
    } else {
        PinService::clearPin();
    }
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    isLockedNotifier().setValue(true);
    app.type(QStringLiteral("9137"));
    QTRY_VERIFY(!isLockedNotifier().value());
}

void TestLockScreen::missingPinRecordLeadsToANewPin_data()
{
    QTest::addColumn<bool>("goneBeforeTheLock");
    QTest::newRow("record gone before the lock") << true;
    QTest::newRow("record gone while the lock screen is up") << false;
}

// Lock set-up was done, then the store lost the PIN record (its file deleted): no four digits open the lock; the
// screen says what happened and chooses a new PIN, and the seeds' counters stay.
void TestLockScreen::missingPinRecordLeadsToANewPin()
{
    QFETCH(bool, goneBeforeTheLock);
    Preferences().setBool(QStringLiteral("lock_setup_done"), true);
    const QString attempts = QStringLiteral("bf_attempts_0b6f1d2e-7c1a-4e55-9d0e-1c2b3a4d5e6f");
    const QString lockCount = QStringLiteral("bf_lock_count_8e3c1f4a-2b9d-4c7e-a1f0-9d8c7b6a5e4d");
    // Two records that have nothing to do with the app's PIN; they are read again at the end to
    // show that choosing a new PIN leaves them alone.
    m_store.write(attempts, QStringLiteral("3"));
    m_store.write(lockCount, QStringLiteral("2"));
    // Removes the record directly from the store, past PinService, so that nothing marks the
    // removal as intended.
    const auto lostRecord = [] {
        const QString kept = PinService::kHashKey;
        secureStore().remove(kept);
    };
    if (goneBeforeTheLock) {
        lostRecord();
    }
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    isLockedNotifier().setValue(true);
    auto* title = app.lockScreen()->findChild<QLabel*>(QStringLiteral("lockTitle"));
    // In this row the screen came up with the PIN still present, so it notices the loss only when
    // the next four digits are checked.
    if (!goneBeforeTheLock) {
        QCOMPARE(title->text(), QStringLiteral("App locked"));
        lostRecord();
        app.type(QStringLiteral("0000")); // once the digits of a PIN that no longer exists
    }
    QTRY_COMPARE(title->text(), QStringLiteral("PIN record missing"));
    QCOMPARE(app.statusText(), AppStrings::t("lock_pin_missing"));
    QTRY_COMPARE(app.badgeText(), QStringLiteral("Choose a 4-digit PIN"));
    QTRY_VERIFY(app.keysEnabled());
    QVERIFY(isLockedNotifier().value());

    app.type(QStringLiteral("1357"));
    QCOMPARE(app.badgeText(), QStringLiteral("Confirm your PIN"));
    QVERIFY(isLockedNotifier().value());
    // Differs from the first entry in the last digit only. Nothing is saved, but the first entry
    // is kept: typing 1357 once more below is enough to confirm it and unlock.
    app.type(QStringLiteral("1358"));
    QCOMPARE(app.badgeText(), QStringLiteral("Codes do not match"));
    QCOMPARE(app.dots()->count(), 0);
    QVERIFY(isLockedNotifier().value());
    QVERIFY(!PinService::hasPin());

    app.type(QStringLiteral("1357"));
    QTRY_VERIFY(!isLockedNotifier().value());
    QVERIFY(PinService::verifyPin(QStringLiteral("1357")));
    QCOMPARE(PinService::pinState(), PinService::PinState::Set);
    QCOMPARE(m_store.read(attempts), std::optional<QString>(QStringLiteral("3")));
    QCOMPARE(m_store.read(lockCount), std::optional<QString>(QStringLiteral("2")));

    // The next lock asks for the new PIN as usual.
    isLockedNotifier().setValue(true);
    QCOMPARE(app.lockScreen()->findChild<QLabel*>(QStringLiteral("lockTitle"))->text(), QStringLiteral("App locked"));
    app.type(QStringLiteral("1357"));
    QTRY_VERIFY(!isLockedNotifier().value());
}

// A damaged store file: the right PIN is refused like every other, at each try the screen names the file and says
// what to do, and once the file is moved aside the lock leads to a new PIN.
void TestLockScreen::unreadableStoreRefusesEveryPinAndSaysWhatToDo()
{
    Preferences().setBool(QStringLiteral("lock_setup_done"), true);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secure_store.json"));
    JsonFileSecureStore file(path);
    // PinService works on this file from here on, so the PIN has to be set again; the one from
    // init() is in m_store.
    setSecureStoreForTesting(&file);
    PinService::setPin(kPin);
    QFile damaged(path);
    QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text breaks off inside a string, so the file exists but cannot be parsed as JSON.
    damaged.write("{\"app_lock_pin_hash\": \"");
    damaged.close();

    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    isLockedNotifier().setValue(true);
    const QString told = AppStrings::t("store_unreadable_file", {{QStringLiteral("path"), path}});
    QVERIFY(told.contains(path));
    // Right, wrong, right: the message must be the same each time, and the keypad must be usable
    // again after each try.
    for (const QString& pin : {kPin, QStringLiteral("0000"), kPin}) {
        app.type(pin);
        QTRY_COMPARE(app.statusText(), told);
        QTRY_VERIFY(app.keysEnabled());
        QVERIFY(isLockedNotifier().value());
    }
    // A file that is absent, unlike a damaged one, counts as a store without a PIN record. As the
    // set-up was done, the next entry leads to a new PIN and does not unlock.
    QVERIFY(QFile::rename(path, path + QStringLiteral(".unreadable")));
    app.type(kPin);
    QTRY_COMPARE(app.badgeText(), QStringLiteral("Choose a 4-digit PIN"));
    QVERIFY(isLockedNotifier().value());
}

void TestLockScreen::compactLayoutBelow500()
{
    CoveredApp app;
    app.overlay.resize(960, 680);
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    isLockedNotifier().setValue(true);
    auto* title = app.lockScreen()->findChild<QLabel*>(QStringLiteral("lockTitle"));
    QVERIFY(title->isVisible());
    // The normal key size at a height of 680; at 480 the keys shrink to 56 x 48 and the title is
    // hidden.
    QCOMPARE(app.numpad()->key(QStringLiteral("5"))->size(), QSize(72, 64));

    app.overlay.resize(960, 480);
    QTRY_COMPARE(app.numpad()->key(QStringLiteral("5"))->size(), QSize(56, 48));
    QVERIFY(!title->isVisible());
    // Everything still fits without scrolling: the keypad's last row is inside the window.
    const QWidget* zero = app.numpad()->key(QStringLiteral("0"));
    // Maps the point just below the key into the overlay's coordinates. It is retried because the
    // layout may settle only after the resize.
    QTRY_VERIFY(zero->mapTo(&app.overlay, QPoint(0, zero->height())).y() <= 480);
}

// Renders the lock screen states as PNGs in /tmp when QUARVEL_SHOTS=1, for a look by eye.
void TestLockScreen::screenshots()
{
    if (qgetenv("QUARVEL_SHOTS") != "1") {
        QSKIP("set QUARVEL_SHOTS=1 to render the lock screen");
    }
    // Each pair holds the dark mode flag, then the pro theme flag; "pro" sets both.
    const QList<std::pair<QString, std::pair<bool, bool>>> themes = {{QStringLiteral("dark"), {true, false}},
                                                                     {QStringLiteral("light"), {false, false}},
                                                                     {QStringLiteral("pro"), {true, true}}};
    const QList<QSize> sizes = {QSize(1300, 860), QSize(960, 680), QSize(960, 480)};
    for (const QString& locale : {QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("es")}) {
        AppStrings::setLocale(locale);
        for (const auto& [name, flags] : themes) {
            ThemeFlags::setDarkMode(flags.first);
            ThemeFlags::setProTheme(flags.second);
            for (const QSize& size : sizes) {
                // The previous round ended in a lockout that the fixed clock never lets run out,
                // so the PIN is set anew to begin with a usable keypad.
                PinService::setPin(kPin);
                CoveredApp app;
                app.overlay.resize(size);
                app.overlay.show();
                QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
                isLockedNotifier().setValue(true);
                // Three wrong PINs leave two attempts, the first count at which the badge is red.
                for (int i = 0; i < 3; ++i) {
                    app.type(QStringLiteral("0000"));
                    QTRY_VERIFY(app.keysEnabled());
                }
                // Waits for the shake to end, so that the dots are at rest in the picture.
                QTRY_VERIFY(!app.dots()->isShaking());
                app.overlay.grab().save(QStringLiteral("/tmp/quarvel_lock_%1_%2_%3x%4.png")
                                            .arg(locale, name)
                                            .arg(size.width())
                                            .arg(size.height()));
                app.type(QStringLiteral("0000"));
                QTRY_VERIFY(app.keysEnabled());
                app.type(QStringLiteral("0000"));
                // Both conditions are needed: the badge alone is also filled after an ordinary
                // wrong PIN, and only the lockout keeps the keypad off along with it.
                QTRY_VERIFY(!app.badgeText().isEmpty() && !app.keysEnabled());
                QTRY_VERIFY(!app.dots()->isShaking());
                app.overlay.grab().save(QStringLiteral("/tmp/quarvel_lockout_%1_%2_%3x%4.png")
                                            .arg(locale, name)
                                            .arg(size.width())
                                            .arg(size.height()));
                isLockedNotifier().setValue(false);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
    }
    // The theme flags outlive the test and init() does not set them, so they are put back here;
    // the locale is reset by init().
    ThemeFlags::setDarkMode(true);
    ThemeFlags::setProTheme(false);
}

QUARVEL_TEST_MAIN(TestLockScreen)
#include "tst_lock_screen.moc"
