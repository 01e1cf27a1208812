/*
 * Drives the settings page by mouse, keyboard and accessibility actions, then compares what the
 * controls show with what the preferences, the secure store and the services hold. That state is
 * global, so init() puts language, theme, locks, PIN and preferences back before each test, while
 * one store serves the whole class. Tests usually build a Shown page and wait for its ready(),
 * because the lock rows take no action until the store has answered. PIN changes and the lock
 * reset finish on a worker, so their results are awaited with the QTRY checks instead of being
 * read at once.
 */
#include "app_theme.h"
#include "l10n/app_strings.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "screens/pin_setup_dialog.h"
#include "screens/settings_screen.h"
#include "services/auto_lock_service.h"
#include "services/brute_force_guard.h"
#include "services/locale_notifier.h"
#include "services/pin_service.h"
#include "services/theme_notifier.h"
#include "test_support.h"
#include "widgets/floating_messages.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QMutex>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QWaitCondition>

namespace {

// The texts are switched before the notifier fires, so whoever listens to it already finds the new
// language when relabelling.
void switchLanguage(const QString& code)
{
    AppStrings::setLocale(code);
    localeNotifier().setValue(code);
}

// Both flags are set before either notifier fires, so a listener called by the first one does not
// see the new dark mode with the old pro theme.
void setTheme(bool dark, bool pro)
{
    ThemeFlags::setDarkMode(dark);
    ThemeFlags::setProTheme(pro);
    themeNotifier().setValue(dark);
    proThemeNotifier().setValue(pro);
}

// Null when no button has this name. A hidden button is found too, so tests must check visibility
// themselves.
QAbstractButton* button(const QWidget& screen, const QString& name)
{
    return screen.findChild<QAbstractButton*>(name);
}

// Every label text of the widget and its children.
QStringList labelTexts(const QWidget& root)
{
    QStringList out;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        // isVisibleTo() asks about hiding between the label and the root only: a label in a hidden
        // row is left out, while one scrolled out of view still counts.
        if (label->isVisibleTo(&root)) {
            out << label->text();
        }
    }
    return out;
}

QString pinSubtitle(const SettingsScreen& screen)
{
    // The subtitle is looked up inside the row, so one of the same name in another row cannot be
    // taken for it.
    auto* row = screen.findChild<QWidget*>(QStringLiteral("pinRow"));
    return row->findChild<QLabel*>(QStringLiteral("rowSubtitle"))->text();
}

// The texts of the notices shown in the window (whatever widget shows them).
bool noticeShown(const QWidget& anchor, const QString& text)
{
    for (const QWidget* w : anchor.window()->findChildren<QWidget*>()) {
        const auto* label = qobject_cast<const QLabel*>(w);
        // A label may hold the text among other words, for instance inside a longer message; any
        // other widget is recognised by its accessible name, which must match in full.
        if ((label != nullptr && label->text().contains(text)) || w->accessibleName() == text) {
            return true;
        }
    }
    return false;
}

// The memory store, counting its reads; while held, a read waits (at most 10 s) until the store is let go.
class WatchedStore : public MemorySecureStore
{
public:
    std::optional<QString> read(const QString& key) override
    {
        {
            // The inner block releases the mutex before the real read, so the other methods do not
            // wait for that as well.
            QMutexLocker lock(&m_mutex);
            // Counted before the wait, so a test can see that a read has begun while it is still
            // held.
            ++m_reads;
            // One deadline for the whole loop, so repeated wake-ups do not extend the 10 s. When
            // it passes, wait() returns false and the read goes on, which keeps a failed test from
            // blocking a worker for good.
            const QDeadlineTimer deadline(10000);
            while (m_held && m_released.wait(&m_mutex, deadline)) {
            }
        }
        return MemorySecureStore::read(key);
    }
    int reads()
    {
        QMutexLocker lock(&m_mutex);
        return m_reads;
    }
    // Clears the count and lets a held read go, but keeps the stored values; the PIN has to be
    // removed separately.
    void reset()
    {
        QMutexLocker lock(&m_mutex);
        m_reads = 0;
        m_held = false;
        m_released.wakeAll();
    }
    void hold(bool held)
    {
        QMutexLocker lock(&m_mutex);
        m_held = held;
        // Waking the readers is right for both values: after hold(true) they find m_held still set
        // and go on waiting.
        m_released.wakeAll();
    }

private:
    // Guards the count and the held flag, which the reading thread and the test's thread both use.
    QMutex m_mutex;
    QWaitCondition m_released;
    int m_reads = 0;
    bool m_held = false;
};

// A page that is shown on construction. Call ready() before touching a lock row, which may still
// be disabled until then.
struct Shown
{
    SettingsScreen screen;
    Shown()
    {
        // A fixed size makes the layout the same for each test that clicks at a given point.
        screen.resize(1300, 860);
        screen.show();
    }
    // False when the window is not exposed or the lock settings do not arrive within Qt's default
    // wait. With a store that fails its reads lockSettingsLoaded() stays false, so such a test has
    // to show its page without this helper.
    bool ready()
    {
        return QTest::qWaitForWindowExposed(&screen) && QTest::qWaitFor([this] { return screen.lockSettingsLoaded(); });
    }
};

} // namespace

class TestSettingsScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void lockSettingsAreReadWhenFirstShown_data();
    void lockSettingsAreReadWhenFirstShown();
    void autoLockSwitchShowsChipsAndStoresTimeout();
    void pinRowRemovesWithoutAskingAndOpensDialog();
    void autoLockTriggersLine_data();
    void autoLockTriggersLine();
    void resetAllLocks_data();
    void resetAllLocks();
    void languageChipsRelabelAndSurviveRestart();
    void proSwitchOverDarkMode();
    void accessibleActionsDoWhatAClickDoes_data();
    void accessibleActionsDoWhatAClickDoes();
    void controlsTakeTabAndEnter();
    void versionComesFromTheBuild();
    void controlsAreNamedAndKeyboardReachable();
    void screenshots();

private:
    // Installed once for the whole class, so whatever a test writes into it stays until init()
    // clears it.
    WatchedStore m_store;
};

void TestSettingsScreen::initTestCase()
{
    setSecureStoreForTesting(&m_store);
}

void TestSettingsScreen::init()
{
    // The store is let go and made readable first: a test that stopped early may have left it held
    // or failing, which would get in the way of the calls below that use it.
    m_store.reset();
    m_store.setFailReads(false);
    switchLanguage(QStringLiteral("en"));
    setTheme(true, false);
    AutoLockService::resetForTesting();
    PinService::clearPin();
    BruteForceGuard::resetAll();
    // Emptied last, so that anything the calls above have stored goes too. Tests can then take a
    // missing key as proof that nobody has made that choice.
    Preferences prefs;
    for (const QString& key : prefs.keys()) {
        prefs.remove(key);
    }
}

void TestSettingsScreen::lockSettingsAreReadWhenFirstShown_data()
{
    QTest::addColumn<bool>("storeAnswers");
    QTest::newRow("the store answers") << true;
    QTest::newRow("the store fails") << false;
}

// A page that is made but never shown does not ask the secure store (on the desktop, its keyring) whether a PIN is
// set; once shown, it asks, and its lock rows take no action until the answer is in. A store that fails leaves them
// usable, showing no PIN.
void TestSettingsScreen::lockSettingsAreReadWhenFirstShown()
{
    QFETCH(bool, storeAnswers);
    PinService::setPin(QStringLiteral("1234"));
    // Setting the PIN may itself use the store, so the count starts again from here.
    m_store.reset();
    SettingsScreen screen;
    screen.resize(1300, 860);
    // Give a read started by the constructor the time to happen: events are processed, then the
    // workers are awaited. Without this the count could be 0 merely because it was taken too
    // early.
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(m_store.reads(), 0);

    m_store.setFailReads(!storeAnswers);
    // Held before show(), so the read that showing starts cannot finish before the disabled rows
    // have been looked at.
    m_store.hold(true);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // More than none is enough: how many reads one answer takes is left open.
    QTRY_VERIFY(m_store.reads() > 0);
    auto* autoLock = button(screen, QStringLiteral("autoLockSwitch"));
    auto* pinRow = button(screen, QStringLiteral("pinRow"));
    QVERIFY(!autoLock->isEnabled());
    QVERIFY(!pinRow->isEnabled());
    // The click falls on a disabled switch and must change nothing; the stored choice is asked,
    // not just the look of the switch.
    QTest::mouseClick(autoLock, Qt::LeftButton);
    QVERIFY(!AutoLockService::loadEnabled());

    m_store.hold(false);
    // Wait for the switch and not for lockSettingsLoaded(), which stays false when the store fails
    // although the rows become usable.
    QTRY_VERIFY(autoLock->isEnabled());
    QVERIFY(pinRow->isEnabled());
    QCOMPARE(screen.lockSettingsLoaded(), storeAnswers);
    // A PIN was set in both cases. With the failing store the page cannot know of it and shows
    // none.
    QCOMPARE(screen.hasPin(), storeAnswers);
    // A store that fails says why, never a bare "Error".
    const QStringList notices = [&screen] {
        QStringList texts;
        for (const FloatingMessage* message : screen.window()->findChildren<FloatingMessage*>()) {
            texts << message->text();
        }
        return texts;
    }();
    // The whole list is compared, so a second notice, or one shown although the store answered,
    // fails as well.
    QCOMPARE(notices, storeAnswers
                          ? QStringList()
                          : QStringList{AppStrings::t(
                                "store_failed", {{QStringLiteral("error"), QStringLiteral("The secure store "
                                                                                          "could not be read")}})});
    // The auto-lock choice lives in the preferences, so the switch must work even while the secure
    // store cannot be read.
    QTest::mouseClick(autoLock, Qt::LeftButton);
    QVERIFY(AutoLockService::loadEnabled());
}

void TestSettingsScreen::autoLockSwitchShowsChipsAndStoresTimeout()
{
    Shown s;
    QVERIFY(s.ready());
    auto* line = s.screen.findChild<QWidget*>(QStringLiteral("timeoutLine"));
    auto* toggle = button(s.screen, QStringLiteral("autoLockSwitch"));
    QVERIFY(!line->isVisible());
    QVERIFY(!toggle->isChecked());

    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(toggle->isChecked());
    QVERIFY(line->isVisible());
    QCOMPARE(Preferences().getBool(AutoLockService::kEnabledKey), std::optional<bool>(true));
    QVERIFY(AutoLockService::isEnabled());
    // The stored time-out (5 minutes by default) is the selected chip.
    QStringList labels;
    // The seconds give both the object name and the expected state: 300 leads to "timeout_300",
    // labelled 5min, the only chip that may be checked here.
    for (const int seconds : SettingsScreen::kTimeoutChoices) {
        auto* chip = button(s.screen, QStringLiteral("timeout_%1").arg(seconds));
        labels << chip->text();
        QCOMPARE(chip->isChecked(), seconds == 300);
    }
    QCOMPARE(labels, (QStringList{"30s", "1min", "3min", "5min"}));

    QTest::mouseClick(button(s.screen, QStringLiteral("timeout_60")), Qt::LeftButton);
    // The choice must arrive in four places: the preferences, the service, the page's own value
    // and the chips, where the old one is released.
    QCOMPARE(Preferences().getInt(AutoLockService::kTimeoutKey), std::optional<qint64>(60));
    QCOMPARE(AutoLockService::timeoutSec(), 60);
    QCOMPARE(s.screen.autoLockTimeout(), 60);
    QVERIFY(button(s.screen, QStringLiteral("timeout_60"))->isChecked());
    QVERIFY(!button(s.screen, QStringLiteral("timeout_300"))->isChecked());

    // A second page reads the stored choice.
    Shown again;
    QVERIFY(again.ready());
    QVERIFY(button(again.screen, QStringLiteral("autoLockSwitch"))->isChecked());
    QVERIFY(button(again.screen, QStringLiteral("timeout_60"))->isChecked());

    // This switch is still checked, so the click turns it off. The preference is then stored as
    // false, not removed.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!line->isVisible());
    QCOMPARE(Preferences().getBool(AutoLockService::kEnabledKey), std::optional<bool>(false));
}

void TestSettingsScreen::pinRowRemovesWithoutAskingAndOpensDialog()
{
    PinService::setPin(QStringLiteral("1234"));
    AutoLockService::setEnabled(true);
    Shown s;
    QVERIFY(s.ready());
    QVERIFY(s.screen.hasPin());
    QCOMPARE(pinSubtitle(s.screen), QStringLiteral("PIN set"));
    QVERIFY(s.screen.findChild<QWidget*>(QStringLiteral("pinActiveBadge"))->isVisible());

    // A tap on the row opens the set-up dialog; closing it keeps the PIN.
    QTest::mouseClick(s.screen.findChild<QWidget*>(QStringLiteral("pinRow")), Qt::LeftButton, {}, QPoint(200, 20));
    QTRY_VERIFY(s.screen.findChild<PinSetupDialog*>() != nullptr);
    auto* dialog = s.screen.findChild<PinSetupDialog*>();
    QVERIFY(dialog->isVisible());
    dialog->reject();
    // The dialog is found as long as it exists, even when hidden, so this waits until it has been
    // deleted.
    QTRY_VERIFY(s.screen.findChild<PinSetupDialog*>() == nullptr);
    QVERIFY(PinService::hasPin());
    QCOMPARE(pinSubtitle(s.screen), QStringLiteral("PIN set"));

    // The delete icon removes it at once, with no dialog; auto-lock stays as it was.
    auto* remove = button(s.screen, QStringLiteral("removePinButton"));
    QCOMPARE(remove->toolTip(), QStringLiteral("Delete"));
    // (The store is changed off the interface thread, so the row follows a moment later.)
    QTest::mouseClick(remove, Qt::LeftButton);
    // Checked right after the click, before the removal has finished, so a confirmation opened by
    // the click would be seen.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(s.screen.findChild<PinSetupDialog*>() == nullptr);
    QTRY_VERIFY(!PinService::hasPin());
    QTRY_COMPARE(pinSubtitle(s.screen), QStringLiteral("No PIN — tap to set one"));
    // With no PIN left there is nothing to delete, so the icon goes away with it.
    QVERIFY(!remove->isVisible());
    QVERIFY(AutoLockService::isEnabled());
    // Removed on purpose: once lock set-up is done, the lock then opens on any digits, not on a new-PIN prompt.
    Preferences().setBool(QStringLiteral("lock_setup_done"), true);
    QCOMPARE(PinService::pinState(), PinService::PinState::None);

    // Setting a new PIN through the dialog shows it as set.
    QTest::mouseClick(s.screen.findChild<QWidget*>(QStringLiteral("pinRow")), Qt::LeftButton, {}, QPoint(200, 20));
    QTRY_VERIFY(s.screen.findChild<PinSetupDialog*>() != nullptr);
    dialog = s.screen.findChild<PinSetupDialog*>();
    // Eight keys: 4321 is entered and then repeated to confirm it. Each digit finds its key by
    // name, such as "key_4".
    for (const QChar c : QStringLiteral("43214321")) {
        QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("key_") + c), Qt::LeftButton);
    }
    // The PIN is stored after the last key, not during it, so the page is given time to follow.
    // verifyPin() then proves that the digits themselves were kept, not just that some PIN is set.
    QTRY_VERIFY(s.screen.hasPin());
    QCOMPARE(pinSubtitle(s.screen), QStringLiteral("PIN set"));
    QVERIFY(PinService::verifyPin(QStringLiteral("4321")));
}

void TestSettingsScreen::autoLockTriggersLine_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("pin");
    QTest::addColumn<QString>("text");
    QTest::newRow("en") << "en" << true << true
                        << QStringLiteral("Also locks when the session locks or the computer sleeps");
    QTest::newRow("fr") << "fr" << true << true
                        << QStringLiteral("Se verrouille aussi quand la session se verrouille ou que l'ordinateur se "
                                          "met en veille");
    QTest::newRow("es") << "es" << true << true
                        << QStringLiteral("También se bloquea cuando la sesión se bloquea o el equipo entra en "
                                          "suspensión");
    // Those triggers need auto-lock on and a PIN set: otherwise the line would promise what does not happen.
    QTest::newRow("auto-lock off") << "en" << false << true << QString();
    QTest::newRow("no PIN") << "en" << true << false << QString();
}

void TestSettingsScreen::autoLockTriggersLine()
{
    QFETCH(QString, language);
    QFETCH(bool, enabled);
    QFETCH(bool, pin);
    QFETCH(QString, text);
    switchLanguage(language);
    if (pin) {
        // Written straight under the service's key, so a PIN counts as set from the start without
        // going through setPin().
        m_store.write(PinService::kHashKey, QStringLiteral("AAECAwQFBgcICQoLDA0ODw==:wmpH"));
    }
    AutoLockService::setEnabled(enabled);
    Shown s;
    QVERIFY(s.ready());
    auto* line = s.screen.findChild<QLabel*>(QStringLiteral("autoLockTriggers"));
    // The line exists in each case and is only hidden when it does not apply, so visibility is
    // what the next check compares.
    QVERIFY(line != nullptr);
    QCOMPARE(line->isVisible(), !text.isEmpty());
    if (text.isEmpty()) {
        return;
    }
    QCOMPARE(line->text(), text);
    // A screen reader has to get the same sentence as the eye.
    QCOMPARE(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name), text);
    QCOMPARE(line->palette().color(QPalette::WindowText), AppTheme::textSecondary());
    // Below the auto-lock switch, inside its row.
    auto* row = s.screen.findChild<QWidget*>(QStringLiteral("autoLockRow"));
    QVERIFY(row->isAncestorOf(line));
    // Both positions are mapped to the row first: y values of widgets with different parents
    // cannot be compared directly.
    QVERIFY(line->mapTo(row, QPoint()).y() >
            button(s.screen, QStringLiteral("autoLockSwitch"))->mapTo(row, QPoint()).y());

    // It follows the switch and the PIN as they change.
    QTest::mouseClick(button(s.screen, QStringLiteral("autoLockSwitch")), Qt::LeftButton);
    // The switch acts at once, so no wait is needed here, unlike for the removal of the PIN at the
    // end.
    QVERIFY(!line->isVisible());
    QTest::mouseClick(button(s.screen, QStringLiteral("autoLockSwitch")), Qt::LeftButton);
    QVERIFY(line->isVisible());
    QTest::mouseClick(button(s.screen, QStringLiteral("removePinButton")), Qt::LeftButton);
    QTRY_VERIFY(!line->isVisible());
}

void TestSettingsScreen::resetAllLocks_data()
{
    QTest::addColumn<bool>("withLocks");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("nothing locked") << false << true;
    QTest::newRow("two seeds locked") << true << true;
    // Here the lock has to survive, which shows that opening the dialog alone resets nothing.
    QTest::newRow("cancelled") << true << false;
}

void TestSettingsScreen::resetAllLocks()
{
    QFETCH(bool, withLocks);
    QFETCH(bool, confirm);
    PinService::setPin(QStringLiteral("1234"));
    if (withLocks) {
        for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")}) {
            // An id is locked after kMaxAttempts recorded failures. Taking the constant from the
            // guard keeps the test right if the limit changes.
            for (int i = 0; i < BruteForceGuard::kMaxAttempts; ++i) {
                BruteForceGuard::recordFailure(id);
            }
        }
        QVERIFY(BruteForceGuard::isLocked(QStringLiteral("a")));
    }
    Shown s;
    QVERIFY(s.ready());
    QTest::mouseClick(button(s.screen, QStringLiteral("resetLocksRow")), Qt::LeftButton);
    QTRY_VERIFY(s.screen.findChild<QDialog*>(QStringLiteral("resetDialog")) != nullptr);
    auto* dialog = s.screen.findChild<QDialog*>(QStringLiteral("resetDialog"));
    QVERIFY(dialog->isModal());
    QVERIFY(labelTexts(*dialog).contains(QStringLiteral("Reset?")));
    QCOMPARE(button(*dialog, QStringLiteral("cancelButton"))->text(), QStringLiteral("Cancel"));
    QCOMPARE(button(*dialog, QStringLiteral("resetButton"))->text(), QStringLiteral("Reset"));

    QTest::mouseClick(button(*dialog, confirm ? QStringLiteral("resetButton") : QStringLiteral("cancelButton")),
                      Qt::LeftButton);
    // The next checks rely on the choice having been made, so wait until the dialog is gone, not
    // just closed.
    QTRY_VERIFY(s.screen.findChild<QDialog*>(QStringLiteral("resetDialog")) == nullptr);
    // The reset runs off the interface thread: its notice follows a moment later.
    if (confirm) {
        QTRY_VERIFY(noticeShown(s.screen, QStringLiteral("Locks reset")));
    } else {
        // The absence of a notice cannot be waited for, so it gets 100 ms in which it would have
        // shown up.
        QTest::qWait(100);
        QVERIFY(!noticeShown(s.screen, QStringLiteral("Locks reset")));
    }
    // Only the cancelled row expects true: it has locks and no confirmation. In the first row
    // nothing was ever locked, and in the second the reset has removed the lock.
    QCOMPARE(BruteForceGuard::isLocked(QStringLiteral("a")), withLocks && !confirm);
    // The PIN's own entries are not the guard's.
    QVERIFY(PinService::hasPin());
}

void TestSettingsScreen::languageChipsRelabelAndSurviveRestart()
{
    // Start in French, so that the English texts below can only come from the click on the chip.
    switchLanguage(QStringLiteral("fr"));
    Shown s;
    QVERIFY(s.ready());
    QVERIFY(button(s.screen, QStringLiteral("lang_FR"))->isChecked());
    QVERIFY(labelTexts(s.screen).contains(QStringLiteral("Paramètres")));

    QTest::mouseClick(button(s.screen, QStringLiteral("lang_EN")), Qt::LeftButton);
    QCOMPARE(AppStrings::currentLocale(), QStringLiteral("en"));
    QCOMPARE(s.screen.language(), QStringLiteral("EN"));
    QVERIFY(button(s.screen, QStringLiteral("lang_EN"))->isChecked());
    QVERIFY(!button(s.screen, QStringLiteral("lang_FR"))->isChecked());
    // Everything on the page now reads English, without a rebuild.
    const QStringList texts = labelTexts(s.screen);
    for (const char* english : {"Settings", "SECURITY", "Brute-force protection", "Auto-lock", "Lock PIN", "ABOUT",
                                "LANGUAGE", "THEME", "Dark mode", "Pro Theme", "No data collected · 100% offline"}) {
        QVERIFY2(texts.contains(QString::fromUtf8(english)), english);
    }
    // The old title must be gone, not merely joined by the new one.
    QVERIFY(!texts.contains(QStringLiteral("Paramètres")));
    // This row's text belongs to a button, so labelTexts() does not cover it.
    QCOMPARE(button(s.screen, QStringLiteral("resetLocksRow"))->text(), QStringLiteral("Reset all locks"));

    // A restart reads the stored choice.
    AppStrings::setLocale(QStringLiteral("fr"));
    initLocale();
    QCOMPARE(AppStrings::currentLocale(), QStringLiteral("en"));
    Shown again;
    QVERIFY(again.ready());
    QVERIFY(button(again.screen, QStringLiteral("lang_EN"))->isChecked());
}

void TestSettingsScreen::proSwitchOverDarkMode()
{
    Shown s;
    QVERIFY(s.ready());
    auto* dark = button(s.screen, QStringLiteral("darkSwitch"));
    auto* pro = button(s.screen, QStringLiteral("proSwitch"));
    // Dark is on and pro is off, as init() set them; the steps below count on that start.
    QVERIFY(dark->isChecked());
    QVERIFY(!pro->isChecked());

    QTest::mouseClick(pro, Qt::LeftButton);
    QVERIFY(pro->isChecked());
    QCOMPARE(AppTheme::currentLook(), AppTheme::Look::Pro);
    QCOMPARE(Preferences().getBool(QStringLiteral("app_pro_theme")), std::optional<bool>(true));
    // The dark-mode switch keeps showing the dark-mode choice, which stays stored.
    QVERIFY(dark->isChecked());
    QVERIFY(ThemeFlags::darkMode());
    // init() emptied the preferences, so a key found here would have been written by the pro
    // switch, which must leave the dark-mode choice alone.
    QVERIFY(!Preferences().contains(QStringLiteral("app_dark_mode")));

    QTest::mouseClick(dark, Qt::LeftButton);
    QVERIFY(!dark->isChecked());
    QCOMPARE(Preferences().getBool(QStringLiteral("app_dark_mode")), std::optional<bool>(false));
    // Dark mode is now off, yet the look stays Pro: while the pro theme is on, it decides.
    QCOMPARE(AppTheme::currentLook(), AppTheme::Look::Pro);

    QTest::mouseClick(pro, Qt::LeftButton);
    // With the pro theme off the stored dark-mode choice counts again, and as it was turned off
    // meanwhile the look is Light, not Dark.
    QCOMPARE(AppTheme::currentLook(), AppTheme::Look::Light);
}

void TestSettingsScreen::accessibleActionsDoWhatAClickDoes_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QAccessible::Role>("role");
    // Each control has to start in the opposite state, as the test checks first. After init() the
    // language is English, dark mode is on, and the pro theme and auto-lock are off.
    QTest::addColumn<bool>("checkedAfter");
    QTest::addColumn<QString>("preference");
    QTest::addColumn<QVariant>("storedAfter");
    QTest::newRow("language chip") << "lang_ES" << QAccessible::RadioButton << true << "app_locale" << QVariant("es");
    QTest::newRow("dark-mode switch") << "darkSwitch" << QAccessible::CheckBox << false << "app_dark_mode"
                                      << QVariant(false);
    QTest::newRow("pro switch") << "proSwitch" << QAccessible::CheckBox << true << "app_pro_theme" << QVariant(true);
    QTest::newRow("auto-lock switch") << "autoLockSwitch" << QAccessible::CheckBox << true
                                      << QString(AutoLockService::kEnabledKey) << QVariant(true);
}

// A screen reader's "Toggle" (or "Press") does what a click does: the stored choice changes, and so does the state
// the control shows and reports, not only the reported one.
void TestSettingsScreen::accessibleActionsDoWhatAClickDoes()
{
    QFETCH(QString, control);
    QFETCH(QAccessible::Role, role);
    QFETCH(bool, checkedAfter);
    QFETCH(QString, preference);
    QFETCH(QVariant, storedAfter);
    Shown s;
    QVERIFY(s.ready());
    QAbstractButton* target = button(s.screen, control);
    QVERIFY(target != nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(target);
    QVERIFY(iface != nullptr);
    QCOMPARE(iface->role(), role);
    // The name is needed for the action to make sense: without it a screen reader could only
    // announce an unnamed box.
    QVERIFY(!iface->text(QAccessible::Name).isEmpty());
    QVERIFY(iface->state().checkable);
    QCOMPARE(bool(iface->state().checked), !checkedAfter);
    QAccessibleActionInterface* actions = iface->actionInterface();
    QVERIFY(actions != nullptr);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    actions->doAction(QAccessibleActionInterface::toggleAction());
    QTRY_COMPARE(target->isChecked(), checkedAfter);
    // Asked through the interface fetched before the action, so the reported state must follow the
    // control by itself.
    QCOMPARE(bool(iface->state().checked), checkedAfter);
    const Preferences prefs;
    // The type of the expected value selects the getter: true or false for the switches, text such
    // as "es" for the language.
    if (storedAfter.typeId() == QMetaType::Bool) {
        QCOMPARE(prefs.getBool(preference), std::optional<bool>(storedAfter.toBool()));
    } else {
        QCOMPARE(prefs.getString(preference), std::optional<QString>(storedAfter.toString()));
    }
    if (control == QLatin1String("autoLockSwitch")) {
        // The time-out chips come with the switch, and theirs act the same way.
        QAbstractButton* chip = button(s.screen, QStringLiteral("timeout_60"));
        QVERIFY(chip->isVisible());
        QAccessible::queryAccessibleInterface(chip)->actionInterface()->doAction(
            QAccessibleActionInterface::toggleAction());
        QVERIFY(chip->isChecked());
        QVERIFY(!button(s.screen, QStringLiteral("timeout_300"))->isChecked());
        QCOMPARE(prefs.getInt(AutoLockService::kTimeoutKey), std::optional<qint64>(60));
    }
}

// Every control of the page is reached with Tab, and Enter presses the focused one as Space does.
void TestSettingsScreen::controlsTakeTabAndEnter()
{
    Shown s;
    QVERIFY(s.ready());
    // Tab moves the focus within the active window, so the page has to be it.
    s.screen.activateWindow();
    QStringList reached;
    QWidget* first = button(s.screen, QStringLiteral("resetLocksRow"));
    first->setFocus(Qt::TabFocusReason);
    // The walk ends when a name comes up again, which means Tab has gone full circle. The limit of
    // 40 stops it if that never happens.
    for (int i = 0; i < 40 && QApplication::focusWidget() != nullptr; ++i) {
        const QString name = QApplication::focusWidget()->objectName();
        if (reached.contains(name)) {
            break;
        }
        reached << name;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Auto-lock is off and no PIN is set here, so the time-out chips and the delete icon are
    // hidden and cannot be expected in the list.
    for (const char* name : {"resetLocksRow", "autoLockSwitch", "pinRow", "lang_FR", "lang_EN", "lang_ES", "darkSwitch",
                             "proSwitch", "webLink"}) {
        QVERIFY2(reached.contains(QLatin1String(name)), name);
    }
    // Tab should follow the page from top to bottom: security, then language, then theme.
    QVERIFY(reached.indexOf(QStringLiteral("autoLockSwitch")) < reached.indexOf(QStringLiteral("lang_FR")));
    QVERIFY(reached.indexOf(QStringLiteral("lang_ES")) < reached.indexOf(QStringLiteral("darkSwitch")));

    // Inside a chip group the arrows move between the chips; the choice is made with Space or Enter.
    QAbstractButton* french = button(s.screen, QStringLiteral("lang_FR"));
    french->setFocus(Qt::TabFocusReason);
    QTest::keyClick(french, Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), button(s.screen, QStringLiteral("lang_EN")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), button(s.screen, QStringLiteral("lang_ES")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right); // the last chip: the focus stays
    QCOMPARE(QApplication::focusWidget(), button(s.screen, QStringLiteral("lang_ES")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), button(s.screen, QStringLiteral("lang_EN")));
    QCOMPARE(AppStrings::currentLocale(), QStringLiteral("en")); // moving chose nothing
    // Back from EN to FR, where Return makes the choice that moving the focus did not.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(AppStrings::currentLocale(), QStringLiteral("fr"));
    QVERIFY(french->isChecked());
    // The rest of the test goes on in the language it started with.
    switchLanguage(QStringLiteral("en"));

    QAbstractButton* dark = button(s.screen, QStringLiteral("darkSwitch"));
    dark->setFocus(Qt::TabFocusReason);
    // Return turns dark mode off and Space turns it on again, so both keys are seen to work on the
    // same switch.
    QTest::keyClick(dark, Qt::Key_Return);
    QVERIFY(!dark->isChecked());
    QCOMPARE(Preferences().getBool(QStringLiteral("app_dark_mode")), std::optional<bool>(false));
    QTest::keyClick(dark, Qt::Key_Space);
    QVERIFY(dark->isChecked());
}

void TestSettingsScreen::versionComesFromTheBuild()
{
    Shown s;
    QVERIFY(s.ready());
    QCOMPARE(s.screen.version(), QStringLiteral(QUARVEL_VERSION));
    // The macro has to expand to a string literal, as QStringLiteral accepts nothing else. The
    // page's value and the visible label are checked separately.
    QCOMPARE(s.screen.findChild<QLabel*>(QStringLiteral("versionText"))->text(), QStringLiteral(QUARVEL_VERSION));
    auto* link = button(s.screen, QStringLiteral("webLink"));
    // Only the scheme is compared, so the address itself may change without touching this test.
    QVERIFY(link->text().startsWith(QStringLiteral("https://")));
}

void TestSettingsScreen::controlsAreNamedAndKeyboardReachable()
{
    // A PIN and auto-lock bring out the delete icon and the time-out chips, which would otherwise
    // be hidden and left out of the walk.
    PinService::setPin(QStringLiteral("1234"));
    AutoLockService::setEnabled(true);
    Shown s;
    QVERIFY(s.ready());
    s.screen.activateWindow();
    // Without an active window there may be no focus widget, and the key presses below would have
    // no target.
    QVERIFY(QTest::qWaitForWindowActive(&s.screen));
    QList<QAbstractButton*> controls;
    for (QAbstractButton* b : s.screen.findChildren<QAbstractButton*>()) {
        if (!b->isVisible()) {
            continue;
        }
        controls << b;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        QVERIFY(a != nullptr);
        const QString name = a->text(QAccessible::Name);
        QVERIFY2(!name.isEmpty(), qPrintable(b->objectName()));
        if (b->isCheckable()) {
            // What is reported to a screen reader must agree with what the button shows.
            QCOMPARE(bool(a->state().checked), b->isChecked());
        }
        QVERIFY2(b->focusPolicy() & Qt::TabFocus, qPrintable(b->objectName()));
    }
    // 1 + 1 + 4 + 2 + 3 + 2 + 1 = 14. The check keeps the test from passing on a page where hardly
    // any button was found.
    QVERIFY(controls.size() >= 14); // reset, switch, 4 chips, PIN row and delete, 3 languages, 2 themes, link

    // Keyboard alone: Tab walks every control, Space on the auto-lock switch turns it off.
    QSet<QWidget*> reached;
    button(s.screen, QStringLiteral("resetLocksRow"))->setFocus(Qt::TabFocusReason);
    // 40 steps are well above the 14 controls, so the focus passes each one even when other
    // widgets take a turn. The set ignores repeats.
    for (int i = 0; i < 40; ++i) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QAbstractButton* b : controls) {
        QVERIFY2(reached.contains(b), qPrintable(b->objectName()));
    }
    auto* toggle = button(s.screen, QStringLiteral("autoLockSwitch"));
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Space);
    // Auto-lock was on, so one press of Space has to turn it off both in the service and on the
    // switch.
    QVERIFY(!AutoLockService::isEnabled());
    QVERIFY(!toggle->isChecked());
}

void TestSettingsScreen::screenshots()
{
    // Runs only on request, since it writes image files and checks little by itself.
    if (qgetenv("QUARVEL_SHOTS") != "1") {
        QSKIP("set QUARVEL_SHOTS=1 to render the page");
    }
    AutoLockService::setEnabled(true);
    PinService::setPin(QStringLiteral("1234"));
    // The flags are dark mode and pro theme, in the order setTheme() takes them. Three looks, two
    // sizes and two shots per page make twelve images.
    for (const auto& [name, flags] :
         QList<std::pair<QString, std::pair<bool, bool>>>{{QStringLiteral("dark"), {true, false}},
                                                          {QStringLiteral("light"), {false, false}},
                                                          {QStringLiteral("pro"), {true, true}}}) {
        // Set before the page is built, so it starts in the wanted look and no change of theme is
        // caught halfway.
        setTheme(flags.first, flags.second);
        // Only the width goes into the file name, so the sizes must differ in width or one image
        // would overwrite another.
        for (const QSize& size : {QSize(1300, 860), QSize(960, 680)}) {
            SettingsScreen screen;
            screen.resize(size);
            screen.show();
            QVERIFY(QTest::qWaitForWindowExposed(&screen));
            QTRY_VERIFY(screen.lockSettingsLoaded());
            // Leaves the page some time to settle before it is captured.
            QTest::qWait(400);
            screen.grab().save(QStringLiteral("/tmp/quarvel_settings_%1_%2.png").arg(name).arg(size.width()));
            auto* scroll = screen.findChild<QScrollArea*>(QStringLiteral("scroll"));
            // The second image shows the lower end of the page, which a window lower than the
            // content cuts off in the first.
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            screen.grab().save(QStringLiteral("/tmp/quarvel_settings_end_%1_%2.png").arg(name).arg(size.width()));
        }
    }
}

QUARVEL_TEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
