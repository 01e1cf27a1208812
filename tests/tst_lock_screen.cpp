#include "app_theme.h"
#include "l10n/app_strings.h"
#include "platform/secure_store.h"
#include "services/auto_lock_service.h"
#include "services/locale_notifier.h"
#include "services/pin_service.h"
#include "services/theme_notifier.h"
#include "test_support.h"
#include "widgets/lock_overlay.h"
#include "widgets/pin_pad.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr qint64 kT0 = 1735689600000; // 2025-01-01T00:00:00Z
const QString kPin = QStringLiteral("2580");

// The covered application: a text field, a window shortcut and an application shortcut, and a large line of text.
struct CoveredApp
{
    QWidget* content = new QWidget;
    QLineEdit* field = new QLineEdit(content);
    QLabel* secret = new QLabel(QStringLiteral("ABANDON ABILITY ABLE"), content);
    int windowShortcuts = 0;
    int appShortcuts = 0;
    LockOverlay overlay{content};

    CoveredApp()
    {
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(field);
        QFont big = secret->font();
        big.setPixelSize(72);
        big.setBold(true);
        secret->setFont(big);
        secret->setStyleSheet(QStringLiteral("color: black; background: white;"));
        layout->addWidget(secret, 1);
        auto* windowShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+E")), content);
        QObject::connect(windowShortcut, &QShortcut::activated, content, [this] { ++windowShortcuts; });
        auto* appShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+D")), content);
        appShortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(appShortcut, &QShortcut::activated, content, [this] { ++appShortcuts; });
        overlay.resize(1300, 860);
    }

    QWidget* lockScreen() const { return overlay.lockScreen(); }

    PinPad::Numpad* numpad() const { return lockScreen()->findChild<PinPad::Numpad*>(); }
    PinPad::PinDots* dots() const { return lockScreen()->findChild<PinPad::PinDots*>(); }
    QString statusText() const
    {
        auto* label = lockScreen()->findChild<QLabel*>(QStringLiteral("statusText"));
        return label->isVisible() ? label->text() : QString();
    }
    PinPad::StatusBadge* badge() const { return lockScreen()->findChild<PinPad::StatusBadge*>(); }
    QString badgeText() const { return badge()->isVisible() ? badge()->text() : QString(); }

    void press(const QString& key) const
    {
        PinPad::NumKey* k = numpad()->key(key);
        QVERIFY(k);
        QTest::mouseClick(k, Qt::LeftButton);
    }

    void type(const QString& digits) const
    {
        for (const QChar c : digits) {
            press(QString(c));
        }
    }

    bool keysEnabled() const { return numpad()->key(QStringLiteral("5"))->isEnabled(); }

    void tickCountdown() const
    {
        auto* timer = lockScreen()->findChild<QTimer*>(QStringLiteral("lockoutCountdown"));
        QVERIFY(timer && timer->isActive());
        QMetaObject::invokeMethod(timer, "timeout");
    }
};

} // namespace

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
    void lockScreenMadeDuringLockoutOpensInCountdown();
    void noPinBehindTheLockOpensWithAnyDigits();
    void keysNeverReachTheCoveredWindow();
    void dialogUnderTheLockIsStillOpenAfterUnlock();
    void dialogClosedByProgramWhileLockedStaysClosed();
    void failingPinStoreShowsErrorAndKeypadRecovers();
    void compactLayoutBelow500();
    void screenshots();

private:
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
    Clock::setFixedMs(kT0);
    m_store.setFailReads(false);
    m_store.setFailWrites(false);
    PinService::setPin(kPin);
}

void TestLockScreen::cleanup()
{
    isLockedNotifier().setValue(false);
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
    QVERIFY(!app.lockScreen());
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QImage open = app.overlay.grab().toImage();
    int openSpread = 0;
    for (int y = area.top(); y < area.bottom(); y += 2) {
        for (int x = area.left(); x < area.right(); x += 2) {
            openSpread = qMax(openSpread, qAbs(open.pixelColor(x, y).lightness() -
                                               open.pixelColor(qMin(x + 6, open.width() - 1), y).lightness()));
        }
    }
    QVERIFY(openSpread > 100);
}

void TestLockScreen::wrongPinsCountDownThenLockout()
{
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    isLockedNotifier().setValue(true);

    const QColor amber = AppTheme::amber();
    const QColor red = AppTheme::error();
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
        app.press(QStringLiteral("delete"));
    }

    // The fifth wrong PIN starts a 30 s lockout: the keypad is off and counts down with the clock.
    app.type(QStringLiteral("0000"));
    QTRY_COMPARE(app.badgeText(), QStringLiteral("Too many attempts. Retry in 30s"));
    QVERIFY(!app.keysEnabled());
    app.press(QStringLiteral("1"));
    QCOMPARE(app.dots()->count(), 0);

    Clock::advanceMs(10000);
    app.tickCountdown();
    QCOMPARE(app.badgeText(), QStringLiteral("Too many attempts. Retry in 20s"));
    Clock::advanceMs(19500);
    app.tickCountdown();
    QCOMPARE(app.badgeText(), QStringLiteral("Too many attempts. Retry in 1s"));
    QVERIFY(!app.keysEnabled());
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
    for (int i = 0; i < 5; ++i) {
        PinService::verifyPinWithGuard(QStringLiteral("9999"));
    }
    Clock::advanceMs(12300);
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    isLockedNotifier().setValue(true);
    // Read off the interface thread (the keyring may ask first), so shown a moment after the screen.
    QTRY_COMPARE(app.badgeText(), QStringLiteral("Too many attempts. Retry in 18s"));
    QCOMPARE(app.statusText(), QString());
    QVERIFY(!app.keysEnabled());
}

void TestLockScreen::noPinBehindTheLockOpensWithAnyDigits()
{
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
    QTest::keyClicks(app.field, QStringLiteral("abc"));
    QTest::keyClick(app.field, Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(&app.overlay, Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(app.lockScreen(), Qt::Key_D, Qt::ControlModifier);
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
    QSignalSpy finished(&dialog, &QDialog::finished);
    bool checked = false;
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
    const int result = progress.exec();
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(finished.count(), 1);

    // A dialog opened while locked is hidden too, and shown at unlock.
    QDialog late(&app.overlay);
    late.show();
    QTRY_VERIFY(!late.isVisible());
    app.type(kPin);
    QTRY_VERIFY(!isLockedNotifier().value());
    QVERIFY(!progress.isVisible());
    QVERIFY(late.isVisible());
}

void TestLockScreen::failingPinStoreShowsErrorAndKeypadRecovers()
{
    CoveredApp app;
    app.overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
    isLockedNotifier().setValue(true);

    m_store.setFailReads(true);
    app.type(kPin);
    // Never a bare "Error": what the store said.
    QTRY_COMPARE(app.statusText(),
                 AppStrings::t(QStringLiteral("store_err_file"),
                               {{QStringLiteral("error"), QStringLiteral("The secure store could not be read")}}));
    QTRY_VERIFY(app.keysEnabled());
    QCOMPARE(app.dots()->count(), 0);
    QVERIFY(isLockedNotifier().value());

    m_store.setFailReads(false);
    app.type(kPin);
    QTRY_VERIFY(!isLockedNotifier().value());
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
    QCOMPARE(app.numpad()->key(QStringLiteral("5"))->size(), QSize(72, 64));

    app.overlay.resize(960, 480);
    QTRY_COMPARE(app.numpad()->key(QStringLiteral("5"))->size(), QSize(56, 48));
    QVERIFY(!title->isVisible());
    // Everything still fits without scrolling: the keypad's last row is inside the window.
    const QWidget* zero = app.numpad()->key(QStringLiteral("0"));
    QTRY_VERIFY(zero->mapTo(&app.overlay, QPoint(0, zero->height())).y() <= 480);
}

// Renders the lock screen states as PNGs in /tmp when QUARVEL_SHOTS=1, for a look by eye.
void TestLockScreen::screenshots()
{
    if (qgetenv("QUARVEL_SHOTS") != "1") {
        QSKIP("set QUARVEL_SHOTS=1 to render the lock screen");
    }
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
                PinService::setPin(kPin);
                CoveredApp app;
                app.overlay.resize(size);
                app.overlay.show();
                QVERIFY(QTest::qWaitForWindowExposed(&app.overlay));
                isLockedNotifier().setValue(true);
                for (int i = 0; i < 3; ++i) {
                    app.type(QStringLiteral("0000"));
                    QTRY_VERIFY(app.keysEnabled());
                }
                QTRY_VERIFY(!app.dots()->isShaking());
                app.overlay.grab().save(QStringLiteral("/tmp/quarvel_lock_%1_%2_%3x%4.png")
                                            .arg(locale, name)
                                            .arg(size.width())
                                            .arg(size.height()));
                app.type(QStringLiteral("0000"));
                QTRY_VERIFY(app.keysEnabled());
                app.type(QStringLiteral("0000"));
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
    ThemeFlags::setDarkMode(true);
    ThemeFlags::setProTheme(false);
}

QUARVEL_TEST_MAIN(TestLockScreen)
#include "tst_lock_screen.moc"
