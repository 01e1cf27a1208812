#include "crypto/seed_crypto.h"
#include "l10n/app_strings.h"
#include "platform/clock.h"
#include "screens/decrypt_screen.h"
#include "screens/encrypt_screen.h"
#include "screens/page_parts.h"
#include "services/seeds_notifier.h"
#include "services/seeds_storage.h"
#include "test_support.h"
#include "widget_support.h"
#include "widgets/app_button.h"
#include "widgets/app_text_field.h"
#include "widgets/bip39_field.h"
#include "widgets/navigator.h"

#include <QAccessible>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

namespace {

// Twelve list words with a matching checksum. The last word also serves the completion test, and
// swapping the first and last gives a phrase that fails only the checksum.
const QString kPhrase12 = QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow");
// 16 characters, well over the minimum of 8. The accessibility test looks for the fragment
// "horse", so a change here must keep that word or change the test too.
const QString kPassword = QStringLiteral("correct horse 9!");

// Repeats one valid list word n times, so words(13) is "zoo" thirteen times: the word count can be
// tested without an unknown word getting in the way.
QString words(int n)
{
    return QStringList(n, QStringLiteral("zoo")).join(QLatin1Char(' '));
}

// A window with a navigator whose root stands for the shell, and the encrypt page pushed on it.
struct Harness
{
    QWidget window;
    Navigator* navigator = nullptr;
    // Becomes null by itself when the page is deleted, which is how a test can wait for the page
    // to go after a successful save.
    QPointer<EncryptScreen> screen;
    QPointer<QWidget> detail;
    // Set only by the page's callback, so an empty value proves that the page never reported a
    // save. The report below means something only once this is set.
    std::optional<SeedPacket> packet;
    SaveReport report;

    Harness()
    {
        auto* root = new QWidget;
        navigator = new Navigator(root, &window);
        // The callback writes into this Harness, so the Harness has to stay in place for as long
        // as the page may finish a save.
        screen = new EncryptScreen([this](const SeedPacket& p, const SaveReport& r) {
            packet = p;
            report = r;
            // Created without a parent and handed to the page, which is expected to put it on the
            // navigator; the pointer is kept to recognise it there.
            detail = new QWidget;
            detail->setObjectName(QStringLiteral("detailPage"));
            return detail.data();
        });
        navigator->push(screen);
        window.resize(1300, 860);
        navigator->resize(window.size());
        window.show();
        // Focus and visibility checks need a window that is really on screen. A failure here
        // returns from the constructor only: the test that built the Harness goes on, already
        // marked as failed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Types into each field as a user would, one key event per character, so the handlers that
    // follow typing run too. QTest types ASCII only, so accented phrases need another way in. With
    // the default label nothing is typed and the field stays empty.
    void fill(const QString& phrase, const QString& password, const QString& confirm, const QString& label = {})
    {
        screen->phraseField()->editor()->setFocus();
        QTest::keyClicks(screen->phraseField()->editor(), phrase);
        QTest::keyClicks(screen->labelField()->lineEdit(), label);
        QTest::keyClicks(screen->passwordField()->lineEdit(), password);
        QTest::keyClicks(screen->confirmField()->lineEdit(), confirm);
    }

    // Returns as soon as the click is handled. The save goes on in the background, so a caller has
    // to wait for its outcome.
    void press() { QTest::mouseClick(screen->encryptButton(), Qt::LeftButton); }

    // The texts of the floating messages shown in the window.
    QStringList messages() const { return visibleTexts(&window); }
};

// A storage folder that cannot be written: its parent is a file.
QString blockedDir(const QTemporaryDir& base, const QString& name)
{
    // Opening the file for writing creates it. No folder can be made beneath a plain file, so
    // saving there fails whatever rights the user running the test has, which a read-only folder
    // would not ensure. A second call with the same base reuses the file.
    QFile blocker(base.filePath(QStringLiteral("blocker")));
    blocker.open(QIODevice::WriteOnly);
    return base.filePath(QStringLiteral("blocker/") + name);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init and cleanup around each
// one and around each data row. A slot ending in _data supplies the rows for the slot of the same
// name.
class TestEncryptScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void emptyFormShowsRequiredAndDoesNothingElse();
    void validationMessages_data();
    void validationMessages();
    void noFolderShowsTheDialogAndMakesNoPacket();
    void keyboardAloneReachesTheButton();
    void wordWarnings();
    void wordWarningsFollowThePhrasesList();
    void accessibleNamesAndHiddenPasswords();
    void passwordSetByAScreenReaderIsScored();
    void warningIsHeardInThePagesLanguage();
    void defaultLabel();
    void oneFolderGoneSavesPartlyAndOpensTheDetail();
    void allFoldersGoneKeepsTheForm();
};

void TestEncryptScreen::initTestCase()
{
    // The expected messages are written in English, so the language must not depend on the
    // machine.
    AppStrings::setLocale(QStringLiteral("en"));
    // Without animations a push or pop is complete when it returns, and the depth and top page can
    // be checked at once.
    Navigator::setTransitionsEnabled(false);
}

void TestEncryptScreen::init()
{
    // Every test starts with no folder chosen; the tests that expect the dialog rely on that, and
    // those that save set their own folders.
    SeedsStorage::clearDirsOverride();
}

// Runs after a failed test as well, so a fixed clock or a blocked folder doesn't leak into the
// next one.
void TestEncryptScreen::cleanup()
{
    SeedsStorage::clearDirsOverride();
    Clock::useSystemClock();
}

void TestEncryptScreen::emptyFormShowsRequiredAndDoesNothingElse()
{
    Harness h;
    // Earlier tests may have derived keys already, so only the difference from this reading
    // counts. No difference means the press stopped before the costly step.
    const quint64 derivations = Quarvelo::derivationCount();
    h.press();
    QCOMPARE(h.screen->phraseField()->errorText(), QStringLiteral("Required field"));
    QCOMPARE(h.screen->passwordField()->errorText(), QStringLiteral("Required field"));
    QVERIFY(!h.screen->isBusy());
    QVERIFY(h.screen->noDirsDialog() == nullptr);
    QCOMPARE(Quarvelo::derivationCount(), derivations);
    QCOMPARE(h.screen->step(), 0);
}

// Each row expects at least one error, so the press never gets as far as saving. An empty string
// stands for a field that must show no error.
void TestEncryptScreen::validationMessages_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("phraseError");
    QTest::addColumn<QString>("passwordError");
    QTest::addColumn<QString>("confirmError");
    QTest::newRow("13 words") << words(13) << kPassword << kPassword << "Must contain 12, 18 or 24 words (13 currently)"
                              << ""
                              << "";
    // Seven characters is one below the minimum. Both passwords are equal, so the length is the
    // only complaint, and 15 words raise no phrase error.
    QTest::newRow("15 words pass, 7 characters do not") << words(15) << "1234567"
                                                        << "1234567"
                                                        << ""
                                                        << "Minimum 8 characters"
                                                        << "";
    // The confirmation ends in "?" where the password ends in "!": same length, one character
    // different. The wrong word count is reported in the same press, so one error doesn't hide the
    // other.
    QTest::newRow("mismatch by one character") << words(11) << kPassword << kPassword.chopped(1) + "?"
                                               << "Must contain 12, 18 or 24 words (11 currently)"
                                               << ""
                                               << "Passwords do not match";
    // A blank phrase counts as missing, not as a phrase of 0 words.
    QTest::newRow("white space only") << " \t " << kPassword << kPassword << "Required field"
                                      << ""
                                      << "";
}

void TestEncryptScreen::validationMessages()
{
    QFETCH(QString, phrase);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(QString, phraseError);
    QFETCH(QString, passwordError);
    QFETCH(QString, confirmError);
    Harness h;
    h.fill(phrase, password, confirm);
    // Nothing is validated while typing.
    QCOMPARE(h.screen->phraseField()->errorText(), QString());
    h.press();
    QCOMPARE(h.screen->phraseField()->errorText(), phraseError);
    QCOMPARE(h.screen->passwordField()->errorText(), passwordError);
    QCOMPARE(h.screen->confirmField()->errorText(), confirmError);
    QVERIFY(!h.screen->isBusy());
    // Picks out the 15-word row by its phrase. That length passes validation, yet the chip must
    // show 15 without marking the count as complete.
    if (phrase == words(15)) {
        QVERIFY(!h.screen->wordCountChip()->isComplete());
        QCOMPARE(h.screen->wordCountChip()->count(), 15);
    }
}

void TestEncryptScreen::noFolderShowsTheDialogAndMakesNoPacket()
{
    Harness h;
    const quint64 derivations = Quarvelo::derivationCount();
    h.fill(kPhrase12, kPassword, kPassword);
    h.press();
    // The dialog doesn't block the click that opened it: control is already back here while it is
    // still on screen.
    QVERIFY(h.screen->noDirsDialog() != nullptr);
    auto* dialog = qobject_cast<QDialog*>(h.screen->noDirsDialog());
    QVERIFY(dialog->isVisible() && dialog->isModal());
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("noDirsMessage"))->text(),
             QStringLiteral("Please select at least one folder in the Storage page before encrypting."));
    QVERIFY(!h.screen->isBusy());
    // The folders are checked before any key is derived, so a user without a folder isn't kept
    // waiting for nothing.
    QCOMPARE(Quarvelo::derivationCount(), derivations);
    auto* ok = dialog->findChild<AppButton*>(QStringLiteral("noDirsOk"));
    QCOMPARE(ok->text(), QStringLiteral("Got it"));
    QTest::mouseClick(ok, Qt::LeftButton);
    // Closing may hide the dialog or delete it later, so either result is accepted.
    QTRY_VERIFY(h.screen->noDirsDialog() == nullptr || !h.screen->noDirsDialog()->isVisible());
    // The form is as it was.
    QCOMPARE(h.screen->phraseField()->text(), kPhrase12);
}

void TestEncryptScreen::keyboardAloneReachesTheButton()
{
    Harness h;
    QWidget* editor = h.screen->phraseField()->editor();
    editor->setFocus();
    QTest::keyClicks(editor, kPhrase12.chopped(3)); // "... thank yel": completion "yellow"
    QTest::keyClick(editor, Qt::Key_Tab);
    // The first Tab takes the completion and adds a space, so the word is finished.
    QCOMPARE(h.screen->phraseField()->text(), kPhrase12 + QLatin1Char(' '));
    // Nothing is left to complete after the space, so this Tab moves on to the next field.
    QTest::keyClick(editor, Qt::Key_Tab);
    QVERIFY(h.screen->labelField()->lineEdit()->hasFocus());
    // Keys go to whichever widget has the focus, not to a named field, so a break in the focus
    // order makes the test fail.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Main"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(h.screen->passwordField()->lineEdit()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), kPassword);
    // Tab reaches the password's eye, named for what it does; Space shows the password and hides it again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* eye = QApplication::focusWidget();
    QCOMPARE(eye->objectName(), QStringLiteral("revealButton"));
    QVERIFY(h.screen->passwordField()->isAncestorOf(eye));
    QCOMPARE(eye->accessibleName(), QStringLiteral("Show the password"));
    QTest::keyClick(eye, Qt::Key_Space);
    QCOMPARE(h.screen->passwordField()->lineEdit()->echoMode(), QLineEdit::Normal);
    QCOMPARE(eye->accessibleName(), QStringLiteral("Hide the password"));
    QTest::keyClick(eye, Qt::Key_Space);
    QCOMPARE(h.screen->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
    QTest::keyClick(eye, Qt::Key_Tab);
    QVERIFY(h.screen->confirmField()->lineEdit()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), kPassword);
    // Enter in the last field presses the button: no folder is chosen, so the dialog answers.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(h.screen->noDirsDialog() != nullptr);
    // The step stays at 1 although both passwords are filled in, because the dialog stopped the
    // encryption.
    QCOMPARE(h.screen->step(), 1);
    // Escape closes the dialog.
    QTest::keyClick(h.screen->noDirsDialog(), Qt::Key_Escape);
    QTRY_VERIFY(h.screen->noDirsDialog() == nullptr || !h.screen->noDirsDialog()->isVisible());
}

void TestEncryptScreen::wordWarnings()
{
    Harness h;
    // The warning boxes are there from the start and are only shown or hidden, so they can be
    // looked up once.
    auto* invalidBox = h.screen->findChild<QWidget*>(QStringLiteral("invalidWordsBox"));
    auto* checksumBox = h.screen->findChild<QWidget*>(QStringLiteral("checksumBox"));
    QWidget* editor = h.screen->phraseField()->editor();
    // Created before any typing, so that it is listening when the warnings are announced.
    AccessibilityNotices notices;
    editor->setFocus();
    QVERIFY(editor->hasFocus());
    // While a word is being typed its first letters are no word yet: nothing is flagged until it is finished.
    QTest::keyClicks(editor, QStringLiteral("fo"));
    QVERIFY(h.screen->invalidWords().isEmpty());
    QVERIFY(!invalidBox->isVisible());
    // The text is now "fooo zooo Zoo fooo". "Zoo" passes, as case is ignored, and the last "fooo"
    // isn't listed yet because the cursor still stands at its end.
    QTest::keyClicks(editor, QStringLiteral("oo zooo Zoo fooo"));
    QCOMPARE(h.screen->invalidWords(), QStringList({"fooo", "zooo"}));
    // A space finishes the last word.
    QTest::keyClick(editor, Qt::Key_Space);
    // Repeats are kept in phrase order, so "fooo" is listed twice, while the suggestions below
    // name it once.
    QCOMPARE(h.screen->invalidWords(), QStringList({"fooo", "zooo", "fooo"}));
    QVERIFY(invalidBox->isVisible());
    // Each word near list words once, with them.
    const QString shown = QStringLiteral("Invalid BIP39 word(s): fooo, zooo, fooo\n"
                                         "fooo: did you mean food or foot?\n"
                                         "zooo: did you mean zoo?");
    QCOMPARE(invalidBox->accessibleName(), shown);
    QCOMPARE(QAccessible::queryAccessibleInterface(invalidBox)->role(), QAccessible::AlertMessage);
    QVERIFY(notices.alerts(invalidBox).contains(shown));
    // So does the field losing the focus.
    QTest::keyClick(editor, Qt::Key_Backspace);
    // With the space gone the last word is unfinished again and leaves the list.
    QCOMPARE(h.screen->invalidWords(), QStringList({"fooo", "zooo"}));
    h.screen->labelField()->lineEdit()->setFocus();
    QCOMPARE(h.screen->invalidWords(), QStringList({"fooo", "zooo", "fooo"}));
    // Moving the cursor away finishes it too; walking the completions does not.
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_End);
    // Back in the field with the cursor at the end, the word counts as being typed once more.
    QCOMPARE(h.screen->invalidWords(), QStringList({"fooo", "zooo"}));
    QTest::keyClick(editor, Qt::Key_Left);
    QCOMPARE(h.screen->invalidWords(), QStringList({"fooo", "zooo", "fooo"}));
    h.screen->phraseField()->setText(QString());
    QTest::keyClicks(editor, QStringLiteral("ab"));
    QVERIFY(!h.screen->phraseField()->completionChips().isEmpty());
    QTest::keyClick(editor, Qt::Key_Down);
    // The focus has left the editor for a completion chip, yet "ab" must not be flagged: the user
    // is still choosing the word.
    QVERIFY(h.screen->phraseField()->completionChips().first()->hasFocus());
    QVERIFY(h.screen->invalidWords().isEmpty());
    h.screen->phraseField()->setText(QStringLiteral("zoo"));
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Space);
    QVERIFY(!invalidBox->isVisible());
    // One valid word is no complete phrase, so its checksum isn't judged.
    QVERIFY(!checksumBox->isVisible());

    // All list words, valid count, two words swapped: the checksum warning, which does not block.
    QStringList swapped = kPhrase12.split(QLatin1Char(' '));
    // Exchanges "legal" and "yellow". Every word is still valid and the count is still 12, so only
    // the checksum can give the mistake away.
    swapped.swapItemsAt(0, 11);
    h.screen->phraseField()->setText(QString());
    QTest::keyClicks(editor, swapped.join(QLatin1Char(' ')));
    QVERIFY(!invalidBox->isVisible());
    QVERIFY(checksumBox->isVisible());
    QCOMPARE(checksumBox->accessibleName(),
             QStringLiteral("All words are valid, but the checksum does not match: check their order and spelling."));
    QVERIFY(notices.alerts(checksumBox).contains(checksumBox->accessibleName()));
    h.screen->phraseField()->setText(QString());
    QTest::keyClicks(editor, kPhrase12);
    QVERIFY(!checksumBox->isVisible());
    // No space was typed after the last word: a full count of list words is enough for the chip
    // and the checksum.
    QVERIFY(h.screen->wordCountChip()->isComplete());
    // A valid phrase alone brings the page to step 1, with both passwords still empty.
    QCOMPARE(h.screen->step(), 1);
}

void TestEncryptScreen::wordWarningsFollowThePhrasesList()
{
    Harness h;
    auto* invalidBox = h.screen->findChild<QWidget*>(QStringLiteral("invalidWordsBox"));
    auto* checksumBox = h.screen->findChild<QWidget*>(QStringLiteral("checksumBox"));
    auto* mixedBox = h.screen->findChild<QWidget*>(QStringLiteral("mixedListsBox"));
    QWidget* editor = h.screen->phraseField()->editor();
    editor->setFocus();
    // A generated French vector, typed composed: French words, a French checksum, nothing to say.
    const QString french = QStringLiteral(
        "idylle givre payer \u00E9litisme reculer messager d\u00E9esse remuer laisser patron chiot physique");
    // Typed as an input method would: QTest types ASCII only.
    h.screen->phraseField()->editor()->insertPlainText(french + QLatin1Char(' '));
    QVERIFY(!invalidBox->isVisible() && !checksumBox->isVisible() && !mixedBox->isVisible());
    // The accent left out: a word outside the French list, with its French neighbour.
    h.screen->phraseField()->setText(QString());
    QTest::keyClicks(editor, QStringLiteral("idylle givre payer elitisme "));
    QCOMPARE(h.screen->invalidWords(), QStringList{"elitisme"});
    QCOMPARE(invalidBox->accessibleName(),
             QStringLiteral("Invalid BIP39 word(s): elitisme\nelitisme: did you mean \u00E9litisme?"));
    // "elitisme" is in no list, so it is a misspelling and not a sign of a second list.
    QVERIFY(!mixedBox->isVisible());
    // An English word among French ones.
    QTest::keyClicks(editor, QStringLiteral("yellow "));
    QVERIFY(mixedBox->isVisible());
    QVERIFY(h.screen->mixedListsWarningShown());
    QCOMPARE(
        mixedBox->accessibleName(),
        QStringLiteral("The phrase mixes words from several BIP39 lists (French, English); a phrase uses only one: "
                       "check the words from another list."));
    // "yellow" is a valid English word, but the phrase is read as French, so it is listed as
    // invalid as well as causing the mixed lists warning.
    QCOMPARE(h.screen->invalidWords(), QStringList({"elitisme", "yellow"}));
    // The phrase is kept as typed.
    QCOMPARE(h.screen->phraseField()->text(), QStringLiteral("idylle givre payer elitisme yellow "));
}

void TestEncryptScreen::accessibleNamesAndHiddenPasswords()
{
    Harness h;
    QCOMPARE(h.screen->phraseField()->editor()->accessibleName(), QStringLiteral("SEED PHRASE"));
    QCOMPARE(h.screen->labelField()->lineEdit()->accessibleName(), QStringLiteral("LABEL (optional)"));
    QCOMPARE(h.screen->passwordField()->lineEdit()->accessibleName(), QStringLiteral("PASSWORD"));
    QCOMPARE(h.screen->confirmField()->lineEdit()->accessibleName(), QStringLiteral("CONFIRM PASSWORD"));
    QCOMPARE(h.screen->encryptButton()->accessibleName(), QStringLiteral("Encrypt with AES-256-GCM"));
    // Compared with its own tooltip, so what is heard can't drift from what is shown, whatever the
    // wording.
    QCOMPARE(h.screen->topBar()->backButton()->accessibleName(), h.screen->topBar()->backButton()->toolTip());
    auto* banner = h.screen->findChild<QWidget*>(QStringLiteral("warningBanner"));
    QCOMPARE(banner->accessibleName(),
             QStringLiteral("Warning: If you lose your password, the seed is unrecoverable. Keep it in a safe place."));
    // The passwords must be in the fields before the checks below, or finding no trace of them
    // would prove nothing.
    h.fill(kPhrase12, kPassword, kPassword);
    for (AppTextField* field : {h.screen->passwordField(), h.screen->confirmField()}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field->lineEdit());
        QVERIFY(iface != nullptr);
        // Looks for a fragment, not the whole password, so a partial leak is caught too.
        QVERIFY(!iface->text(QAccessible::Value).contains(QStringLiteral("horse")));
        // A field that offers no text interface has nothing to read out, which is accepted.
        QVERIFY(iface->textInterface() == nullptr ||
                !iface->textInterface()->text(0, 100).contains(QStringLiteral("horse")));
    }
    QVERIFY(!h.window.windowTitle().contains(QStringLiteral("horse")));
}

// A screen reader sets the whole password at once through the accessible editable text (the bus's SetTextContents
// replaces the text), not key by key: the strength must follow it, shown and heard.
void TestEncryptScreen::passwordSetByAScreenReaderIsScored()
{
    Harness h;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(h.screen->passwordField()->lineEdit());
    QVERIFY(iface != nullptr);
    QVERIFY(iface->editableTextInterface() != nullptr);
    // An empty range at position 0 of an empty field inserts the whole text in one change, without
    // key events. A strength bar that listened to keys alone would miss it.
    iface->editableTextInterface()->replaceText(0, 0, kPassword);
    QCOMPARE(h.screen->passwordField()->text(), kPassword);
    // The level is taken from the scorer itself, so a change in scoring doesn't break this test.
    // It must not be empty, because an empty name is what the bar has with no password.
    const QString expected = PasswordStrengthBar::levelName(Quarvelo::passwordStrength(kPassword));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(h.screen->strengthBar()->accessibleName(), expected);
    iface->editableTextInterface()->deleteText(0, static_cast<int>(kPassword.size()));
    QCOMPARE(h.screen->strengthBar()->accessibleName(), QString());
}

void TestEncryptScreen::warningIsHeardInThePagesLanguage()
{
    AppStrings::setLocale(QStringLiteral("fr"));
    // Puts English back even if a check returns early. It is declared before the Harness, so the
    // page is gone before the language changes again.
    const auto english = qScopeGuard([] { AppStrings::setLocale(QStringLiteral("en")); });
    Harness h;
    auto* banner = h.screen->findChild<QWidget*>(QStringLiteral("warningBanner"));
    QVERIFY(banner != nullptr);
    // The spoken prefix is spelled out here, while the sentence comes from the string table, so
    // rewording the translation doesn't break the test.
    QCOMPARE(banner->accessibleName(), QStringLiteral("Attention : ") + AppStrings::t("encrypt_warning"));
}

void TestEncryptScreen::defaultLabel()
{
    // Day before month, without leading zeros: 14 March gives "14/3" and 7 March gives "7/3".
    QCOMPARE(EncryptScreen::defaultLabel(QDate(2026, 3, 14)), QStringLiteral("Seed 14/3"));
    QCOMPARE(EncryptScreen::defaultLabel(QDate(2026, 3, 7)), QStringLiteral("Seed 7/3"));
    QCOMPARE(EncryptScreen::defaultLabel(QDate(2026, 12, 25)), QStringLiteral("Seed 25/12"));
}

void TestEncryptScreen::oneFolderGoneSavesPartlyAndOpensTheDetail()
{
    QTemporaryDir base;
    const QString good = base.filePath(QStringLiteral("usb1"));
    QVERIFY(QDir().mkpath(good));
    // One folder works and one can't be created, so the save must count one success and one
    // failure.
    SeedsStorage::setDirsOverride({good, blockedDir(base, QStringLiteral("usb2"))});
    // 14 March at noon, local time: the empty label becomes "Seed 14/3".
    Clock::setFixedMs(QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toMSecsSinceEpoch());
    Harness h;
    const int refreshes = seedsRefreshNotifier().value();
    const quint64 derivations = Quarvelo::derivationCount();
    // Typed with stray spaces around the phrase and no label. The decryption at the end shows that
    // the spaces weren't stored.
    h.fill(QStringLiteral("  ") + kPhrase12 + QStringLiteral(" "), kPassword, kPassword);
    h.press();
    // Still busy right after the click, so the work runs without holding up the interface.
    QVERIFY(h.screen->isBusy());
    QVERIFY(h.screen->encryptButton()->isLoading());
    // While busy the form lets mouse events pass through, so its fields can't be changed by
    // clicking.
    QVERIFY(h.screen->body()->testAttribute(Qt::WA_TransparentForMouseEvents));
    h.press(); // ignored while busy
    // Also stops waiting when the page gives up without a packet. The long limit leaves room for
    // key derivation on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(h.packet.has_value() || !h.screen->isBusy(), 60000);
    // Two presses but one derivation: the second press started nothing.
    QCOMPARE(Quarvelo::derivationCount(), derivations + 1);
    QCOMPARE(h.packet->label(), QStringLiteral("Seed 14/3"));
    QCOMPARE(h.report.savedCount, 1);
    QCOMPARE(h.report.failedCount, 1);
    // The fixed text, then the failure of the folder left out, which names it.
    const QString partial =
        QStringLiteral("Seed saved, but not to all configured folders — check your USB drive or external storage.\n");
    const QStringList shown = h.messages();
    QVERIFY2(std::any_of(shown.cbegin(), shown.cend(),
                         [&](const QString& m) { return m.startsWith(partial) && m.contains(QStringLiteral("usb2")); }),
             qPrintable(shown.join(QLatin1Char('|'))));
    // The refresh may arrive on a later turn of the event loop, so it is waited for; exactly one
    // is expected.
    QTRY_COMPARE(seedsRefreshNotifier().value(), refreshes + 1);
    // Replaced, not covered: the detail page sits right on the root, and going back leaves the phrase behind.
    QCOMPARE(h.navigator->depth(), 2);
    QCOMPARE(h.navigator->top(), h.detail.data());
    // The replaced page may or may not be deleted by now. If it still exists, its secrets must
    // already be cleared.
    if (h.screen) {
        QVERIFY(h.screen->phraseField()->text().isEmpty());
        QVERIFY(h.screen->passwordField()->text().isEmpty());
        QVERIFY(h.screen->confirmField()->text().isEmpty());
    }
    // The page goes once the event loop runs, and the pointer then turns null.
    QTRY_VERIFY(h.screen == nullptr);
    h.navigator->pop();
    QCOMPARE(h.navigator->depth(), 1);
    QVERIFY(h.navigator->findChildren<EncryptScreen*>().isEmpty());

    // The written file holds the packet; the decrypt page opens it with the same password (trimmed phrase).
    QCOMPARE(SeedsStorage::countSeedsInDir(good), 1);
    // Built from the packet the callback received, so this checks that the packet can be
    // decrypted, while the count above checks that it was written.
    DecryptScreen decrypt(*h.packet);
    decrypt.show();
    QTRY_VERIFY(!decrypt.isChecking()); // the guard's answer about the seed
    QTest::keyClicks(decrypt.passwordField()->lineEdit(), kPassword);
    QTest::mouseClick(decrypt.decryptButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(decrypt.phraseShown(), 60000);
    QCOMPARE(decrypt.shownPhrase(), kPhrase12);
}

void TestEncryptScreen::allFoldersGoneKeepsTheForm()
{
    QTemporaryDir base;
    // Both folders sit beneath the same plain file, so no copy can be saved.
    SeedsStorage::setDirsOverride({blockedDir(base, QStringLiteral("a")), blockedDir(base, QStringLiteral("b"))});
    Harness h;
    const int refreshes = seedsRefreshNotifier().value();
    h.fill(kPhrase12, kPassword, kPassword, QStringLiteral("Ledger"));
    h.press();
    QTRY_VERIFY_WITH_TIMEOUT(!h.screen->isBusy(), 60000);
    QVERIFY(h.messages().contains(QStringLiteral("Error: seed not saved. Check your storage folders.")));
    // Without a saved copy the callback must not run, otherwise a detail page would open for a
    // seed that is stored nowhere.
    QVERIFY(!h.packet.has_value());
    QCOMPARE(h.navigator->top(), h.screen.data());
    // Phrase, password and label all survive, so the user can mend the folders and press again
    // without retyping.
    QCOMPARE(h.screen->phraseField()->text(), kPhrase12);
    QCOMPARE(h.screen->passwordField()->text(), kPassword);
    QCOMPARE(h.screen->labelField()->text(), QStringLiteral("Ledger"));
    // The form must take mouse input again, or it would stay on screen but be unusable.
    QVERIFY(!h.screen->body()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCoreApplication::processEvents(); // a reload posted by mistake would have run by now
    // Nothing was written, so the seed list has no reason to reload.
    QCOMPARE(seedsRefreshNotifier().value(), refreshes);
}

// The class with Q_OBJECT is defined in a source file, so its moc file has to be included after
// it, or its meta-object code would be missing when linking.
QUARVEL_TEST_MAIN(TestEncryptScreen)
#include "tst_encrypt_screen.moc"
