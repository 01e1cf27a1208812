/*
 * Drives the first-run lock screen, the PIN change dialog and the onboarding screen through real
 * clicks and key presses, then checks what the user sees and what got stored. One in-memory store
 * stands behind the PIN service for the whole run, and its read and write failures can be switched
 * on by a test. Before each test the language, the auto-lock state, the failure switches and the
 * PIN are put back, so a test begins without a PIN unless it sets one. PIN entry follows one path:
 * four digits choose the PIN, four more confirm it, and a match is stored before the callback
 * counter is checked. Text is compared in a fixed language, so a test that changes the language
 * does so through the notifier, which lets a visible screen relabel itself.
 */
#include "l10n/app_strings.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "screens/lock_setup_screen.h"
#include "screens/onboarding_screen.h"
#include "screens/pin_setup_dialog.h"
#include "services/auto_lock_service.h"
#include "services/locale_notifier.h"
#include "services/pin_service.h"
#include "services/theme_notifier.h"
#include "test_support.h"
#include "widget_support.h"
#include "widgets/pin_pad.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// The setup screen is expected to turn this preference on, while the dialog must leave it unset.
const QString kAutoLock = QStringLiteral("auto_lock_enabled");

// Works for the setup screen and the dialog alike, because both hold the same keypad widgets.
// Nothing is cached: each call searches the widget tree again, so a helper stays valid if the
// screen rebuilds its children.
template <typename Screen> struct PinEntry
{
    // Not owned; the screen must outlive the helper.
    Screen* screen;

    // The extra "template" is required because the type of screen depends on the template
    // parameter. The search goes by type alone, so it relies on the screen having one row of dots.
    PinPad::PinDots* dots() const { return screen->template findChild<PinPad::PinDots*>(); }
    PinPad::FadeText* message() const { return screen->template findChild<PinPad::FadeText*>(); }
    QAbstractButton* key(const QString& label) const
    {
        // Keys are found by object name and not by their text: "5" gives "key_5", and the delete
        // key, which shows an icon, gives "key_delete".
        const QString name =
            label == QLatin1String("delete") ? QStringLiteral("key_delete") : QStringLiteral("key_") + label;
        return screen->template findChild<QAbstractButton*>(name);
    }
    // Clicks one key per character, so "1358" makes four clicks. More than four digits may be
    // passed in one call to run on into the next step or to test that surplus digits are dropped.
    void type(const QString& digits) const
    {
        for (const QChar c : digits) {
            QAbstractButton* k = key(QString(c));
            QVERIFY(k);
            QTest::mouseClick(k, Qt::LeftButton);
        }
    }
    // Text still held by a hidden message counts as no message, so comparing with an empty string
    // means that the user sees nothing.
    QString messageShown() const { return message()->isShown() ? message()->text() : QString(); }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase() once and init()
// before each test and each data row. A slot ending in _data feeds the slot of the same name.
class TestLockSetup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void setupScreenMismatchThenMatchStoresPin();
    void setupScreenStoreFailureLetsUserRetry();
    void setupScreenCompactBelow520();
    void dialogReplacesPinAndClearsLockout();
    void dialogClosedInConfirmStepKeepsOldPin();
    void dialogStoreFailureSaysWhyAndRetries();
    void keyboardAloneChoosesThePin_data();
    void keyboardAloneChoosesThePin();
    void keypadsAreNamedAndCounted();
    void mismatchAndStepsAreAnnounced();
    void onboardingStoresFlagThenCallsDone();
    void onboardingWriteFailureStaysAndRetries();
    void onboardingLayout();
    void screenshots();

private:
    // A member, so that it lives as long as the test object: the application keeps using its
    // address after initTestCase() has returned.
    MemorySecureStore m_store;
};

void TestLockSetup::initTestCase()
{
    // Has to come before the first use of PinService, which init() already makes.
    setSecureStoreForTesting(&m_store);
}

namespace {
// The locale is set first and announced second, so that whoever reacts to the notifier already
// reads texts in the new language.
void switchLanguage(const QString& code)
{
    AppStrings::setLocale(code);
    localeNotifier().setValue(code);
}
} // namespace

void TestLockSetup::init()
{
    switchLanguage(QStringLiteral("en"));
    AutoLockService::resetForTesting();
    // The failure switches go off before the PIN is cleared, since clearing needs a working store
    // and the test before may have left writes failing.
    m_store.setFailReads(false);
    m_store.setFailWrites(false);
    PinService::clearPin();
    // Removed and not set to false: the dialog test tells "never written" apart from "off".
    Preferences().remove(kAutoLock);
}

void TestLockSetup::setupScreenMismatchThenMatchStoresPin()
{
    int done = 0;
    // The callback only counts, so the tests can tell "not called", "called once" and "called
    // twice" apart.
    LockSetupScreen screen([&done] { ++done; });
    screen.resize(1300, 860);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    const PinEntry<LockSetupScreen> ui{&screen};
    auto* subtitle = screen.findChild<QLabel*>(QStringLiteral("subtitle"));
    QCOMPARE(subtitle->text(), QStringLiteral("Choose a 4-digit PIN"));

    ui.type(QStringLiteral("1234"));
    QCOMPARE(subtitle->text(), QStringLiteral("Confirm your PIN"));
    // The dots start again from zero for the confirmation; the first PIN is kept by the screen.
    QCOMPARE(ui.dots()->count(), 0);

    // The delete key only edits the confirmation.
    ui.type(QStringLiteral("12"));
    QTest::mouseClick(ui.key(QStringLiteral("delete")), Qt::LeftButton);
    QCOMPARE(ui.dots()->count(), 1);
    // One digit is left and delete is pressed twice. The second press meets an empty entry and
    // must change nothing, in particular not lead back to the first step.
    QTest::mouseClick(ui.key(QStringLiteral("delete")), Qt::LeftButton);
    QTest::mouseClick(ui.key(QStringLiteral("delete")), Qt::LeftButton);
    QCOMPARE(ui.dots()->count(), 0);

    // A mismatch empties the confirmation only. The step stays, and "1234" is still the PIN to
    // match, as the entry further down proves.
    ui.type(QStringLiteral("5678"));
    QCOMPARE(ui.messageShown(), QStringLiteral("Codes do not match"));
    QCOMPARE(ui.dots()->count(), 0);
    QCOMPARE(subtitle->text(), QStringLiteral("Confirm your PIN"));

    // A language change relabels the screen in place: the step and the first PIN stay.
    switchLanguage(QStringLiteral("fr"));
    QCOMPARE(subtitle->text(), QStringLiteral("Confirmez votre PIN"));
    QCOMPARE(ui.message()->text(), QStringLiteral("Les codes ne correspondent pas"));
    switchLanguage(QStringLiteral("en"));
    QCOMPARE(done, 0);
    QVERIFY(!PinService::hasPin());

    // The first new digit takes the mismatch message away; "234" then completes "1234".
    ui.type(QStringLiteral("1"));
    QCOMPARE(ui.messageShown(), QString());
    ui.type(QStringLiteral("2349")); // the fifth digit is ignored
    // QTRY_COMPARE keeps the event loop running until the value fits or time runs out, so the
    // check holds whether the PIN is stored at once or a little later.
    QTRY_COMPARE(done, 1);
    QVERIFY(PinService::hasPin());
    QVERIFY(PinService::verifyPin(QStringLiteral("1234")));
    QVERIFY(!PinService::verifyPin(QStringLiteral("5678")));
    // Without a default, getBool() returns an optional, so this proves that true was written and
    // not merely assumed.
    QCOMPARE(Preferences().getBool(kAutoLock), std::optional<bool>(true));
    QVERIFY(AutoLockService::isEnabled());
}

void TestLockSetup::setupScreenStoreFailureLetsUserRetry()
{
    int done = 0;
    LockSetupScreen screen([&done] { ++done; });
    screen.resize(1300, 860);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    const PinEntry<LockSetupScreen> ui{&screen};

    // Set after the screen is up and before the eight digits, so the failure hits the storing of
    // the confirmed PIN.
    m_store.setFailWrites(true);
    ui.type(QStringLiteral("4444"));
    ui.type(QStringLiteral("4444"));
    // Never a bare "Error": what the store said, in the person's words.
    QTRY_COMPARE(ui.messageShown(),
                 AppStrings::t(QStringLiteral("store_failed"),
                               {{QStringLiteral("error"), QStringLiteral("The secure store could not be written")}}));
    // The keypad must be usable after the failure, or the user could not try again.
    QVERIFY(ui.key(QStringLiteral("4"))->isEnabled());
    QCOMPARE(done, 0);

    m_store.setFailWrites(false);
    // Four digits are enough: the first PIN survived the failure, so this entry is a confirmation.
    ui.type(QStringLiteral("4444"));
    QTRY_COMPARE(done, 1);
    QVERIFY(PinService::verifyPin(QStringLiteral("4444")));
}

void TestLockSetup::setupScreenCompactBelow520()
{
    LockSetupScreen screen([] {});
    screen.resize(960, 680);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    const PinEntry<LockSetupScreen> ui{&screen};
    // At a height of 680 the keys have their full size; at 500, under the limit of 520, they
    // shrink to 56 by 48.
    QCOMPARE(ui.key(QStringLiteral("5"))->size(), QSize(72, 64));
    screen.resize(960, 500);
    QTRY_COMPARE(ui.key(QStringLiteral("5"))->size(), QSize(56, 48));
    QAbstractButton* zero = ui.key(QStringLiteral("0"));
    // Maps the lower edge of the bottom-row key into screen coordinates: it must lie within the
    // 500 pixels of height, so that the keypad is not cut off.
    QTRY_VERIFY(zero->mapTo(&screen, QPoint(0, zero->height())).y() <= 500);
}

void TestLockSetup::dialogReplacesPinAndClearsLockout()
{
    PinService::setPin(QStringLiteral("0000"));
    // Uses up three of the five attempts, leaving two, so that the later return to five can be
    // seen.
    for (int i = 0; i < 3; ++i) {
        PinService::verifyPinWithGuard(QStringLiteral("9999"));
    }
    QCOMPARE(PinService::remainingAttempts(), 2);

    int told = 0;
    PinSetupDialog dialog([&told] { ++told; });
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const PinEntry<PinSetupDialog> ui{&dialog};
    auto* title = dialog.findChild<QLabel*>(QStringLiteral("title"));
    QCOMPARE(title->text(), QStringLiteral("Choose a 4-digit PIN"));

    ui.type(QStringLiteral("1357"));
    QCOMPARE(title->text(), QStringLiteral("Confirm your PIN"));
    ui.type(QStringLiteral("1358"));
    QCOMPARE(ui.messageShown(), QStringLiteral("PINs do not match"));
    // Steps count from zero: 0 chooses, 1 confirms. After the mismatch the dialog is still
    // confirming.
    QCOMPARE(dialog.step(), 1);
    QCOMPARE(ui.dots()->count(), 0);

    ui.type(QStringLiteral("13579")); // the fifth digit is ignored
    QTRY_COMPARE(told, 1);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QVERIFY(PinService::verifyPin(QStringLiteral("1357")));
    QVERIFY(!PinService::verifyPin(QStringLiteral("0000")));
    // The new PIN brought the count back to five. The wrong "0000" just above went through
    // verifyPin(), which does not use up an attempt, unlike verifyPinWithGuard().
    QCOMPARE(PinService::remainingAttempts(), 5);
    // The dialog leaves auto-lock alone.
    QCOMPARE(Preferences().getBool(kAutoLock), std::nullopt);
}

void TestLockSetup::dialogClosedInConfirmStepKeepsOldPin()
{
    PinService::setPin(QStringLiteral("2468"));
    int told = 0;
    PinSetupDialog dialog([&told] { ++told; });
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const PinEntry<PinSetupDialog> ui{&dialog};
    ui.type(QStringLiteral("1111"));
    // Half a confirmation: the dialog is closed with a chosen PIN in hand that must not reach the
    // store.
    ui.type(QStringLiteral("11"));
    QTest::mouseClick(dialog.findChild<QAbstractButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(told, 0);
    QVERIFY(PinService::verifyPin(QStringLiteral("2468")));
}

// The store refuses the PIN: the dialog says why in full (never a bare "Error"), stays open, and takes the
// confirmation again.
void TestLockSetup::dialogStoreFailureSaysWhyAndRetries()
{
    int told = 0;
    PinSetupDialog dialog([&told] { ++told; });
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const PinEntry<PinSetupDialog> ui{&dialog};
    auto* problem = dialog.findChild<QLabel*>(QStringLiteral("storeProblemText"));
    // The label exists from the start but stays hidden until there is a problem to tell.
    QVERIFY(problem && !problem->isVisible());

    m_store.setFailWrites(true);
    // The first four digits choose "8642" and the next four confirm it, which sets off the failing
    // write.
    ui.type(QStringLiteral("86428642"));
    QTRY_VERIFY(problem->isVisible());
    QCOMPARE(problem->text(),
             AppStrings::t("store_failed",
                           {{QStringLiteral("error"), QStringLiteral("The secure store could not be written")}}));
    // The dialog has a label of its own for store problems, so the keypad's message stays free for
    // mismatches; the setup screen shows both in the one message.
    QCOMPARE(ui.messageShown(), QString());
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.step(), 1);
    QCOMPARE(told, 0);

    m_store.setFailWrites(false);
    // One digit is enough to hide the problem; "642" then completes the confirmation, without
    // choosing the PIN again.
    ui.type(QStringLiteral("8"));
    QVERIFY(!problem->isVisible());
    ui.type(QStringLiteral("642"));
    QTRY_COMPARE(told, 1);
    QVERIFY(PinService::verifyPin(QStringLiteral("8642")));
}

void TestLockSetup::keyboardAloneChoosesThePin_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::newRow("first-run screen") << false;
    QTest::newRow("settings dialog") << true;
}

// Without a pointer: the keypad has the focus as soon as it shows, the digit keys type, Backspace deletes, Tab moves
// between the keys and Enter presses the focused one. The same PIN twice is stored.
void TestLockSetup::keyboardAloneChoosesThePin()
{
    QFETCH(bool, dialog);
    int done = 0;
    std::unique_ptr<QWidget> window;
    if (dialog) {
        auto* d = new PinSetupDialog([&done] { ++done; });
        // Owned from here on, so the dialog is deleted even when a check below returns early.
        window.reset(d);
        d->open();
    } else {
        window = std::make_unique<LockSetupScreen>([&done] { ++done; });
        window->resize(1300, 860);
        window->show();
        window->setFocus(Qt::OtherFocusReason); // as the entry flow gives it
    }
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // QApplication::focusWidget() gives null while none of the application's windows is active, so
    // the window is activated and the focus waited for before keys are sent.
    window->activateWindow();
    const auto focused = [] { return QApplication::focusWidget(); };
    QTRY_VERIFY(focused() != nullptr && window->isAncestorOf(focused()));
    auto* dots = window->findChild<PinPad::PinDots*>();

    // Dots along the way: "97" gives 2, one Backspace 1, another 0, "2580" fills the first step
    // and falls back to 0, "258" gives 3. The last 0 is pressed by Enter.
    QTest::keyClicks(focused(), QStringLiteral("97"));
    QCOMPARE(dots->count(), 2);
    QTest::keyClick(focused(), Qt::Key_Backspace);
    QCOMPARE(dots->count(), 1);
    QTest::keyClick(focused(), Qt::Key_Backspace);
    QTest::keyClicks(focused(), QStringLiteral("2580"));
    QCOMPARE(dots->count(), 0); // the confirmation step
    QTest::keyClicks(focused(), QStringLiteral("258"));
    QCOMPARE(dots->count(), 3);
    // Tab to another key and press it with Enter: the focused key is "1" at first, "2" after a Tab... up to "0".
    QWidget* zero = window->findChild<QAbstractButton*>(QStringLiteral("key_0"));
    // The bound ends the loop if Tab never reaches the key; the comparison after it then fails
    // instead of the test hanging.
    for (int i = 0; i < 12 && focused() != zero; ++i) {
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    QCOMPARE(focused(), zero);
    QTest::keyClick(focused(), Qt::Key_Return);
    QTRY_COMPARE(done, 1);
    QVERIFY(PinService::verifyPin(QStringLiteral("2580")));
}

// A screen reader hears how many digits the dots show, and the icon-only keys and the dialog's close button have
// names of their own.
void TestLockSetup::keypadsAreNamedAndCounted()
{
    PinSetupDialog dialog([] {});
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const PinEntry<PinSetupDialog> ui{&dialog};
    QCOMPARE(ui.dots()->accessibleName(), QStringLiteral("0 of 4 digits entered"));
    ui.type(QStringLiteral("12"));
    // Asked through the accessibility interface, as a screen reader would, and after typing, so a
    // name set once at the start would not pass.
    QCOMPARE(QAccessible::queryAccessibleInterface(ui.dots())->text(QAccessible::Name),
             QStringLiteral("2 of 4 digits entered"));
    QCOMPARE(QAccessible::queryAccessibleInterface(ui.key(QStringLiteral("delete")))->text(QAccessible::Name),
             QStringLiteral("Delete the last digit"));
    QCOMPARE(QAccessible::queryAccessibleInterface(ui.key(QStringLiteral("7")))->text(QAccessible::Name),
             QStringLiteral("7"));
    auto* close = dialog.findChild<QAbstractButton*>(QStringLiteral("closeButton"));
    QCOMPARE(QAccessible::queryAccessibleInterface(close)->text(QAccessible::Name),
             QStringLiteral("Close without changing the PIN"));
    QVERIFY(close->focusPolicy() & Qt::TabFocus);
    QCOMPARE(dialog.accessibleName(), QStringLiteral("Choose a 4-digit PIN"));
    // Never shown: the names must be there as soon as the screen is built.
    LockSetupScreen screen([] {});
    QCOMPARE(QAccessible::queryAccessibleInterface(screen.findChild<QAbstractButton*>(QStringLiteral("key_delete")))
                 ->text(QAccessible::Name),
             QStringLiteral("Delete the last digit"));
}

// The new step and a mismatch are read out as they show.
void TestLockSetup::mismatchAndStepsAreAnnounced()
{
    LockSetupScreen screen([] {});
    screen.resize(1300, 860);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // Created before the first digit, so that it is in place when the step changes.
    AccessibilityNotices notices;
    const PinEntry<LockSetupScreen> ui{&screen};
    ui.type(QStringLiteral("1234"));
    QCOMPARE(notices.alerts(screen.findChild<QLabel*>(QStringLiteral("subtitle"))),
             QStringList{QStringLiteral("Confirm your PIN")});
    ui.type(QStringLiteral("4321"));
    QCOMPARE(notices.alerts(ui.message()), QStringList{QStringLiteral("Codes do not match")});
    QCOMPARE(QAccessible::queryAccessibleInterface(ui.message())->role(), QAccessible::AlertMessage);
    ui.type(QStringLiteral("1"));
    // Faded out, the message says nothing any more.
    QCOMPARE(QAccessible::queryAccessibleInterface(ui.message())->text(QAccessible::Name), QString());
}

void TestLockSetup::onboardingStoresFlagThenCallsDone()
{
    bool flagWhenDone = false;
    int done = 0;
    OnboardingScreen screen([&] {
        ++done;
        // Read inside the callback: the flag must already be stored when the next screen may take
        // over, not just some time later.
        flagWhenDone = Preferences().getBool(QStringLiteral("onboarding_done"), false);
    });
    screen.resize(1300, 860);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCOMPARE(screen.startButton()->text(), QStringLiteral("Get started"));
    switchLanguage(QStringLiteral("es"));
    QCOMPARE(screen.startButton()->text(), QStringLiteral("Empezar"));
    QVERIFY(screen.findChildren<QLabel*>(QStringLiteral("featureTitle"))
                .first()
                ->text()
                .contains(QStringLiteral("Protege tus\nseed phrases")));
    QTest::mouseClick(screen.startButton(), Qt::LeftButton);
    // A plain comparison, with no waiting: the callback has to run within the click itself.
    QCOMPARE(done, 1);
    QVERIFY(flagWhenDone);
}

void TestLockSetup::onboardingWriteFailureStaysAndRetries()
{
    // A file where the preferences folder should be makes every write fail.
    const QString folder = QFileInfo(Paths::preferencesFile()).absolutePath();
    // Removes any flag stored by an earlier test as well, so the check at the end depends on a new
    // write.
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    int done = 0;
    OnboardingScreen screen([&done] { ++done; });
    screen.resize(1300, 860);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QTest::mouseClick(screen.startButton(), Qt::LeftButton);
    QCOMPARE(done, 0);
    auto* error = screen.findChild<PinPad::FadeText*>(QStringLiteral("errorText"));
    QVERIFY(error->isShown());
    QCOMPARE(error->text(), QStringLiteral("Error"));

    // Only the blocking file goes; the folder is not put back, so the second click succeeds only
    // if writing creates it.
    QVERIFY(QFile::remove(folder));
    QTest::mouseClick(screen.startButton(), Qt::LeftButton);
    QCOMPARE(done, 1);
    QVERIFY(!error->isShown());
    QCOMPARE(Preferences().getBool(QStringLiteral("onboarding_done")), std::optional<bool>(true));
}

void TestLockSetup::onboardingLayout()
{
    OnboardingScreen screen([] {});
    screen.resize(1300, 860);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    const QList<QWidget*> cards = screen.findChildren<QWidget*>(QStringLiteral("featureCard"));
    // Two rows of two cards, and a fifth centred below them.
    QCOMPARE(cards.size(), 5);
    QCOMPARE(cards[0]->y(), cards[1]->y());
    QCOMPARE(cards[0]->width(), cards[1]->width());
    QCOMPARE(cards[2]->y(), cards[3]->y());
    // With 20 between them and 800 in all, the two equal cards of a row are 390 wide each; the
    // fifth is narrower, at 370.
    QCOMPARE(cards[1]->x() - (cards[0]->x() + cards[0]->width()), 20);
    QCOMPARE(cards[4]->width(), 370);
    const int centre = cards[4]->x() + cards[4]->width() / 2;
    // Compares the centre of the last card with the middle of the row above. Whole-number division
    // may round either side, hence the tolerance of one pixel.
    QVERIFY(qAbs(centre - (cards[0]->x() + cards[1]->x() + cards[1]->width()) / 2) <= 1);
    // The column is at most 800 wide.
    QCOMPARE(cards[1]->x() + cards[1]->width() - cards[0]->x(), 800);
    // Titles keep their line break.
    auto* title = cards[0]->findChild<QLabel*>(QStringLiteral("featureTitle"));
    QCOMPARE(title->text(), QStringLiteral("Protect your\nseed phrases"));
}

// Renders the screens as PNGs in /tmp when QUARVEL_SHOTS=1, for a look by eye.
void TestLockSetup::screenshots()
{
    if (qgetenv("QUARVEL_SHOTS") != "1") {
        QSKIP("set QUARVEL_SHOTS=1 to render the screens");
    }
    // The first flag is dark mode, the second the pro theme.
    const QList<std::pair<QString, std::pair<bool, bool>>> themes = {{QStringLiteral("dark"), {true, false}},
                                                                     {QStringLiteral("light"), {false, false}},
                                                                     {QStringLiteral("pro"), {true, true}}};
    const QList<QSize> sizes = {QSize(1300, 860), QSize(960, 680)};
    for (const QString& locale : {QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("es")}) {
        // No notifier needed here, as the screens are built after the language is set.
        AppStrings::setLocale(locale);
        for (const auto& [name, flags] : themes) {
            ThemeFlags::setDarkMode(flags.first);
            ThemeFlags::setProTheme(flags.second);
            for (const QSize& size : sizes) {
                // Gives, for example, "fr_dark_1300x860".
                const QString suffix =
                    QStringLiteral("%1_%2_%3x%4").arg(locale, name).arg(size.width()).arg(size.height());
                {
                    OnboardingScreen screen([] {});
                    screen.resize(size);
                    screen.show();
                    QVERIFY(QTest::qWaitForWindowExposed(&screen));
                    QCoreApplication::processEvents();
                    screen.grab().save(QStringLiteral("/tmp/quarvel_onboarding_%1.png").arg(suffix));
                    auto* scroll = screen.findChild<QScrollArea*>();
                    // A second picture from the lower end, for cards that do not fit in the
                    // window.
                    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                    screen.grab().save(QStringLiteral("/tmp/quarvel_onboarding_end_%1.png").arg(suffix));
                }
                {
                    LockSetupScreen screen([] {});
                    // The smaller size is cut to a height of 500 to show the compact keypad; the
                    // file name keeps 960x680.
                    screen.resize(size.width(), size.height() == 680 ? 500 : size.height());
                    screen.show();
                    QVERIFY(QTest::qWaitForWindowExposed(&screen));
                    const PinEntry<LockSetupScreen> ui{&screen};
                    // "1234" is chosen and "1235" does not match, so the picture shows the confirm
                    // step with its message and nothing is stored. The wait lets the message fade
                    // in.
                    ui.type(QStringLiteral("12341235"));
                    QTest::qWait(300);
                    screen.grab().save(QStringLiteral("/tmp/quarvel_setup_%1.png").arg(suffix));
                }
            }
            // Outside the loop over sizes, since the dialog is not resized: one picture for each
            // language and theme.
            PinSetupDialog dialog([] {});
            dialog.open();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            const PinEntry<PinSetupDialog> ui{&dialog};
            ui.type(QStringLiteral("12341235"));
            QTest::qWait(300);
            dialog.grab().save(QStringLiteral("/tmp/quarvel_dialog_%1_%2.png").arg(locale, name));
        }
    }
    // init() does not reset the theme, so it is put back here for whatever runs afterwards.
    ThemeFlags::setDarkMode(true);
    ThemeFlags::setProTheme(false);
}

// The class with Q_OBJECT is declared in this source file and not in a header, which is why its
// .moc file is included at the end.
QUARVEL_TEST_MAIN(TestLockSetup)
#include "tst_lock_setup.moc"
