/*
 * Drives the seed phrase field with key presses and mouse clicks in a shown window, then compares
 * its text, cursor, focus and row of chips. The path under test runs from the word at the cursor
 * to completions while it is being typed, or to suggestions once it is finished and misspelt;
 * taking a chip writes the word back and returns the focus to the editor. Most tests build a fresh
 * Form, so no text carries over between them. The last tests cover the word count chip and the
 * clipboard, which is shared by the whole application.
 */
#include "l10n/app_strings.h"
#include "platform/clipboard.h"
#include "test_support.h"
#include "widgets/bip39_field.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// The field and a line edit after it, in a shown window.
struct Form
{
    QWidget window;
    // Both pointers are owned by the window, which deletes its children when the Form goes away.
    Bip39Field* field = nullptr;
    QLineEdit* next = nullptr;

    // The window is shown and activated before the editor gets the focus, because hasFocus() is
    // true only inside an active window, and many tests rely on it.
    Form()
    {
        auto* layout = new QVBoxLayout(&window);
        field = new Bip39Field(&window);
        field->setLabel(QStringLiteral("SEED PHRASE"));
        next = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(next);
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        // A failed check returns from this constructor only, so the test would go on with an
        // editor that was never given the focus.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->editor()->setFocus();
    }

    // Reads the words off the buttons themselves, so that tests can compare what is shown with
    // what completions() reports.
    QStringList chipWords() const
    {
        QStringList words;
        for (QAbstractButton* chip : field->completionChips()) {
            words << chip->text();
        }
        return words;
    }
};

} // namespace

class TestBip39Field : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void typedWordsOfferCompletions_data();
    void typedWordsOfferCompletions();
    void zzClearsEarlierCompletions();
    void clickingAChipReplacesTheTypedWord_data();
    void clickingAChipReplacesTheTypedWord();
    void tabTakesTheFirstCompletionElseMovesOn();
    void wordBeingTypedIsLeftOutUntilFinished();
    void chipsAreReachableByKeyboard();
    void finishedTypoOffersTheNearestWords();
    void suggestionsFollowTheCursor();
    void completionsFollowThePhrasesList_data();
    void completionsFollowThePhrasesList();
    void chipsAreLargeEnoughAndUnderTheField();
    void fieldGrowsToFiveLinesAndKeepsNoUndo();
    void wordCountChipLooks_data();
    void wordCountChipLooks();
    void clipboardMarksSecrets();
    void clipboardHintsForOtherPlatforms_data();
    void clipboardHintsForOtherPlatforms();
};

void TestBip39Field::initTestCase()
{
    // Set before any widget is made, since later tests compare English texts such as "Replace
    // yelow with yellow" and "12 word(s)".
    AppStrings::setLocale(QStringLiteral("en"));
}

void TestBip39Field::typedWordsOfferCompletions_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    // The English list has more words with this start, "absorb" being the next, so the row stops
    // at six.
    QTest::newRow("ab") << "ab" << QStringList{"abandon", "ability", "able", "about", "above", "absent"};
    // One letter is too little to complete; the row above shows that two are enough.
    QTest::newRow("one letter") << "a" << QStringList();
    // A finished list word offers nothing, although longer words such as "action" begin with it.
    QTest::newRow("complete word") << "act" << QStringList();
    QTest::newRow("zz") << "zz" << QStringList();
    // Matching ignores case, and only the word at the cursor counts, not the "zoo" before it.
    QTest::newRow("upper case") << "zoo ABA" << QStringList{"abandon"};
    QTest::newRow("after a space") << "zoo " << QStringList();
}

void TestBip39Field::typedWordsOfferCompletions()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    Form form;
    QTest::keyClicks(form.field->editor(), typed);
    QCOMPARE(form.field->completions(), expected);
    QCOMPARE(form.chipWords(), expected);
}

// Goes from six chips to none by way of an empty text, so chips left over from the earlier word
// would be noticed.
void TestBip39Field::zzClearsEarlierCompletions()
{
    Form form;
    QTest::keyClicks(form.field->editor(), QStringLiteral("ab"));
    QCOMPARE(form.field->completionChips().size(), 6);
    QTest::keyClick(form.field->editor(), Qt::Key_Backspace);
    QTest::keyClick(form.field->editor(), Qt::Key_Backspace);
    QTest::keyClicks(form.field->editor(), QStringLiteral("zz"));
    QVERIFY(form.field->completions().isEmpty());
    QVERIFY(form.field->completionChips().isEmpty());
}

void TestBip39Field::clickingAChipReplacesTheTypedWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("resultCursor");
    // The typed word begins at 4; seven letters and the added space put the cursor at 12.
    QTest::newRow("end of text") << "zoo aba" << 7 << "zoo abandon " << 12;
    // Only the letters before the cursor are replaced: "aba" becomes "abandon " and "ndon" stays
    // behind it. The cursor ends at 7 + 1 = 8.
    QTest::newRow("inside a word") << "abandon" << 3 << "abandon ndon" << 8;
    QTest::newRow("upper case") << "zoo ABA" << 7 << "zoo abandon " << 12;
}

void TestBip39Field::clickingAChipReplacesTheTypedWord()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, result);
    QFETCH(int, resultCursor);
    Form form;
    QString reported;
    form.field->setOnChanged([&reported](const QString& t) { reported = t; });
    form.field->setText(text);
    // textCursor() returns a copy, so moving it has no effect until it is handed back with
    // setTextCursor().
    QTextCursor c = form.field->editor()->textCursor();
    c.setPosition(cursor);
    form.field->editor()->setTextCursor(c);
    // Nothing was typed here: setting the text and moving the cursor must be enough to offer the
    // chip.
    QCOMPARE(form.chipWords(), QStringList{"abandon"});
    QTest::mouseClick(form.field->completionChips().first(), Qt::LeftButton);
    QCOMPARE(form.field->text(), result);
    QCOMPARE(form.field->editor()->textCursor().position(), resultCursor);
    // The callback must have been given the final text, with the word replaced and the space
    // added.
    QCOMPARE(reported, result);
    QVERIFY(form.field->completions().isEmpty());
    QVERIFY(form.field->editor()->hasFocus());
}

void TestBip39Field::tabTakesTheFirstCompletionElseMovesOn()
{
    Form form;
    QTest::keyClicks(form.field->editor(), QStringLiteral("zoo zo"));
    // "zoo" fits as well, but "zone" comes first in the list, and the first is what Tab takes.
    QCOMPARE(form.field->completions().first(), QStringLiteral("zone"));
    QTest::keyClick(form.field->editor(), Qt::Key_Tab);
    QCOMPARE(form.field->text(), QStringLiteral("zoo zone "));
    QVERIFY(form.field->editor()->hasFocus());
    // No completion now: Tab moves the focus on and adds no tab character.
    QTest::keyClick(form.field->editor(), Qt::Key_Tab);
    QCOMPARE(form.field->text(), QStringLiteral("zoo zone "));
    QVERIFY(form.next->hasFocus());
}

// Finished words are reported apart from the one still being typed. The test follows that state
// through the completion row, out of the field, back in again, and finally past a space.
void TestBip39Field::wordBeingTypedIsLeftOutUntilFinished()
{
    Form form;
    QSignalSpy changed(form.field, &Bip39Field::finishedWordsChanged);
    // "zoo", its space and two blanks for "ab" make six characters, the same length as the typed
    // text, so positions in one are valid in the other.
    QTest::keyClicks(form.field->editor(), QStringLiteral("zoo ab"));
    // The second word is still being typed: blanked out, the other words in their places.
    QCOMPARE(form.field->finishedText(), QStringLiteral("zoo   "));
    QTest::keyClick(form.field->editor(), Qt::Key_Down); // into the completion row: still the field's word
    QVERIFY(form.field->completionChips().first()->hasFocus());
    QCOMPARE(form.field->finishedText(), QStringLiteral("zoo   "));
    // Drops the signals from typing, so that the counts below come from the focus changes alone.
    changed.clear();
    // Leaving the field finishes the word without a key press and is signalled once.
    form.next->setFocus();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(form.field->finishedText(), QStringLiteral("zoo ab"));
    form.field->editor()->setFocus();
    // The count runs on from before: coming back makes "ab" the word being typed again, which is
    // the second signal.
    QCOMPARE(changed.count(), 2);
    QTest::keyClick(form.field->editor(), Qt::Key_Space);
    QCOMPARE(form.field->finishedText(), QStringLiteral("zoo ab "));
}

void TestBip39Field::chipsAreReachableByKeyboard()
{
    Form form;
    QTest::keyClicks(form.field->editor(), QStringLiteral("ab"));
    QTest::keyClick(form.field->editor(), Qt::Key_Down);
    const QList<QAbstractButton*> chips = form.field->completionChips();
    QVERIFY(chips.first()->hasFocus());
    QCOMPARE(chips.first()->accessibleName(), QStringLiteral("abandon"));
    QTest::keyClick(chips.first(), Qt::Key_Right);
    QVERIFY(chips.at(1)->hasFocus());
    // The second chip has the focus, so "ability" is taken and not the first completion.
    QTest::keyClick(chips.at(1), Qt::Key_Return);
    QCOMPARE(form.field->text(), QStringLiteral("ability "));
    QVERIFY(form.field->editor()->hasFocus());
    // Space presses a chip too; Escape goes back to the text.
    QTest::keyClicks(form.field->editor(), QStringLiteral("zo"));
    QTest::keyClick(form.field->editor(), Qt::Key_Down);
    // Keys go to whichever widget has the focus, since the chips fetched above belonged to the
    // completions of "ab".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(form.field->editor()->hasFocus());
    // Escape leaves the completions in place, so Down can enter the row again.
    QTest::keyClick(form.field->editor(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(form.field->text(), QStringLiteral("ability zone "));
}

void TestBip39Field::finishedTypoOffersTheNearestWords()
{
    Form form;
    QString reported;
    form.field->setOnChanged([&reported](const QString& t) { reported = t; });
    QTest::keyClicks(form.field->editor(), QStringLiteral("zoo yelow"));
    // Still being typed: nothing to mend yet.
    QVERIFY(form.field->suggestions().isEmpty());
    QVERIFY(form.field->completionChips().isEmpty());
    // The space ends the word, and the suggestion is for the word just before the cursor.
    QTest::keyClick(form.field->editor(), Qt::Key_Space);
    QCOMPARE(form.field->suggestions(), QStringList{"yellow"});
    QCOMPARE(form.field->suggestedFor(), QStringLiteral("yelow"));
    QCOMPARE(form.chipWords(), QStringList{"yellow"});
    QAbstractButton* chip = form.field->completionChips().first();
    QCOMPARE(chip->accessibleName(), QStringLiteral("Replace yelow with yellow"));
    // Tab does not take a suggestion: it moves on to it, and Enter takes it.
    QTest::keyClick(form.field->editor(), Qt::Key_Tab);
    QCOMPARE(form.field->text(), QStringLiteral("zoo yelow "));
    QVERIFY(chip->hasFocus());
    QTest::keyClick(chip, Qt::Key_Return);
    QCOMPARE(form.field->text(), QStringLiteral("zoo yellow "));
    // "zoo yellow " has 4 + 6 + 1 = 11 characters. The space typed before is kept, not doubled.
    QCOMPARE(form.field->editor()->textCursor().position(), 11);
    QCOMPARE(reported, QStringLiteral("zoo yellow "));
    QVERIFY(form.field->editor()->hasFocus());
    QVERIFY(form.field->completionChips().isEmpty());
    // Several equally near words, reached with Down and the arrows.
    QTest::keyClicks(form.field->editor(), QStringLiteral("sonw "));
    // One replaced letter gives "song" and two swapped neighbours give "snow", so both slips count
    // as equally near. The order is not alphabetical, and Right is needed to reach "snow".
    QCOMPARE(form.chipWords(), QStringList({"song", "snow"}));
    QTest::keyClick(form.field->editor(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(form.field->text(), QStringLiteral("zoo yellow snow "));
}

void TestBip39Field::suggestionsFollowTheCursor()
{
    Form form;
    form.field->setText(QStringLiteral("yelow zoo sonw act"));
    QTextCursor c = form.field->editor()->textCursor();
    // Before the first word, then before the third, then at the end of the last word (being typed, a list word).
    // (Inside a word, the letters before the cursor are completed instead.)
    c.setPosition(0);
    form.field->editor()->setTextCursor(c);
    QCOMPARE(form.field->suggestedFor(), QStringLiteral("yelow"));
    // "yelow" fills 0 to 4 and "zoo" 6 to 8, so 10 is right before "sonw".
    c.setPosition(10);
    form.field->editor()->setTextCursor(c);
    QCOMPARE(form.field->suggestedFor(), QStringLiteral("sonw"));
    QTest::mouseClick(form.field->completionChips().first(), Qt::LeftButton);
    QCOMPARE(form.field->text(), QStringLiteral("yelow zoo song act"));
    // The cursor lands after the mended word: no suggestion there.
    QCOMPARE(form.field->editor()->textCursor().position(), 14);
    QVERIFY(form.field->suggestions().isEmpty());
    c = form.field->editor()->textCursor();
    // 18 is the length of the text, right behind "act".
    c.setPosition(18);
    form.field->editor()->setTextCursor(c);
    QVERIFY(form.field->completionChips().isEmpty());
}

void TestBip39Field::completionsFollowThePhrasesList_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Bip39List>("list");
    QTest::addColumn<QStringList>("expected");
    // The French list has "abaisser" for these letters too, but with no earlier word to go by,
    // English is tried first and its words stand alone.
    QTest::newRow("english first") << ""
                                   << "aba" << Bip39List::English << QStringList{"abandon"};
    // No English word fits, so the choice falls to the French list.
    QTest::newRow("no english word starts so") << ""
                                               << "abai" << Bip39List::French << QStringList{"abaisser"};
    // "act" is an English word already, so the list stays English and there is nothing left to
    // complete.
    QTest::newRow("an english word, not completed in french") << ""
                                                              << "act" << Bip39List::English << QStringList();
    // The finished word before settles the list. The typed letters stop short of the accent, and
    // the completion brings it in.
    QTest::newRow("after a french word") << "zeste "
                                         << "acad" << Bip39List::French << QStringList{"acad\u00E9mie"};
    // The same letters as in the row above, but "zoo" keeps the list English, where nothing begins
    // with them.
    QTest::newRow("after an english word") << "zoo "
                                           << "acad" << Bip39List::English << QStringList();
    QTest::newRow("after spanish words") << "\u00E1baco delgado "
                                         << "rod" << Bip39List::Spanish << QStringList{"rodar", "rodeo", "rodilla"};
}

void TestBip39Field::completionsFollowThePhrasesList()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(Bip39List, list);
    QFETCH(QStringList, expected);
    Form form;
    // Inserted in one go, accents included, which leaves the cursor at the end for the keys that
    // follow.
    form.field->editor()->insertPlainText(before);
    QTest::keyClicks(form.field->editor(), typed);
    QCOMPARE(form.field->wordList(), list);
    QCOMPARE(form.field->completions(), expected);
    QCOMPARE(form.chipWords(), expected);
    if (expected.isEmpty()) {
        return;
    }
    // The chosen word goes in composed, as a keyboard types it; the rest stays as typed.
    QTest::mouseClick(form.field->completionChips().first(), Qt::LeftButton);
    QCOMPARE(form.field->text(), before + expected.first() + QLatin1Char(' '));
}

void TestBip39Field::chipsAreLargeEnoughAndUnderTheField()
{
    Form form;
    QTest::keyClicks(form.field->editor(), QStringLiteral("ab"));
    // Layout work is done through posted events, so sizes and positions can be trusted only after
    // these have run.
    QCoreApplication::processEvents();
    // Editor and chips are both mapped to the window, so their positions can be compared even if
    // their parents differ.
    const QRect editor(form.field->editor()->mapTo(&form.window, QPoint(0, 0)), form.field->editor()->size());
    for (QAbstractButton* chip : form.field->completionChips()) {
        QVERIFY(chip->isVisible());
        // Each chip must measure at least 44 pixels both ways, however short its word.
        QVERIFY2(chip->width() >= 44 && chip->height() >= 44, qPrintable(chip->text()));
        QVERIFY(chip->mapTo(&form.window, QPoint(0, 0)).y() >= editor.bottom());
    }
}

void TestBip39Field::fieldGrowsToFiveLinesAndKeepsNoUndo()
{
    Form form;
    QPlainTextEdit* editor = form.field->editor();
    // An undo history would keep erased parts of the phrase in memory.
    QVERIFY(!editor->isUndoRedoEnabled());
    QVERIFY(editor->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
    // Asks the input method not to store what is typed, for instance in its own dictionary.
    QVERIFY(editor->inputMethodHints().testFlag(Qt::ImhSensitiveData));
    QCOMPARE(editor->accessibleName(), QStringLiteral("SEED PHRASE"));
    const int oneLine = editor->height();
    form.field->setText(QStringLiteral("zoo\nzoo"));
    const int twoLines = editor->height();
    // Needed for the last check: if the height never changed, that one would hold as 0 = 4 * 0.
    QVERIFY(twoLines > oneLine);
    form.field->setText(QStringLiteral("a\nb\nc\nd\ne"));
    const int fiveLines = editor->height();
    // Eight lines must be no taller than five; from there on the text has to scroll.
    form.field->setText(QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh"));
    QCOMPARE(editor->height(), fiveLines);
    // Growth is even: the four lines after the first each add as much as the second did.
    QCOMPARE(fiveLines - oneLine, 4 * (twoLines - oneLine));
}

void TestBip39Field::wordCountChipLooks_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("text");
    // Twelve times "zoo" fails the BIP39 checksum and still counts as complete, so the chip goes
    // by the number of words.
    const QString w12 = QStringList(12, QStringLiteral("zoo")).join(QLatin1Char(' '));
    // An empty phrase must count as no words, not as one empty word.
    QTest::newRow("empty") << "" << false << "0 word(s) (12, 18 or 24 required)";
    // Two tabs take the place of the first space, and a run of separators must not add a word. The
    // copy is needed because replace() changes the string it is called on.
    QTest::newRow("12 with tabs") << QString(w12).replace(3, 1, QStringLiteral("\t\t")) << true << "12 word(s)";
    // Fifteen is a length BIP39 allows, but the chip accepts just the three it names.
    QTest::newRow("15") << QStringList(15, QStringLiteral("zoo")).join(QLatin1Char(' ')) << false
                        << "15 word(s) (12, 18 or 24 required)";
    QTest::newRow("24") << QStringList(24, QStringLiteral("act")).join(QLatin1Char(' ')) << true << "24 word(s)";
}

void TestBip39Field::wordCountChipLooks()
{
    QFETCH(QString, phrase);
    QFETCH(bool, complete);
    QFETCH(QString, text);
    WordCountChip chip;
    chip.setPhrase(phrase);
    QCOMPARE(chip.isComplete(), complete);
    QCOMPARE(chip.text(), text);
    QCOMPARE(chip.accessibleName(), text);
}

void TestBip39Field::clipboardMarksSecrets()
{
    Clipboard::copySecret(QStringLiteral("zoo zoo wrong"));
    // The clipboard owns this object and may replace it on the next change, so it is read in full
    // before clear() is called.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data != nullptr);
    QCOMPARE(data->text(), QStringLiteral("zoo zoo wrong"));
    // Clipboard managers that know this hint, such as KDE's, leave the entry out of their history.
    QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    QCOMPARE(Clipboard::text(), QStringLiteral("zoo zoo wrong"));
    Clipboard::clear();
    QCOMPARE(Clipboard::text(), QString());
}

void TestBip39Field::clipboardHintsForOtherPlatforms_data()
{
    // The enum travels as an int, which the data table can store without a metatype declaration,
    // and is cast back in the test.
    QTest::addColumn<int>("platform");
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QList<QByteArray>>("values");
    // The two formats beginning with Can hold a four-byte zero, which Windows reads as a no. For
    // the Exclude format its presence is what counts, whatever the data.
    QTest::newRow("windows") << int(Clipboard::Platform::Windows)
                             << QStringList{Clipboard::windowsFormat("ExcludeClipboardContentFromMonitorProcessing"),
                                            Clipboard::windowsFormat("CanIncludeInClipboardHistory"),
                                            Clipboard::windowsFormat("CanUploadToCloudClipboard")}
                             << QList<QByteArray>{QByteArray(1, '\0'), QByteArray(4, '\0'), QByteArray(4, '\0')};
    QTest::newRow("macos") << int(Clipboard::Platform::MacOs)
                           << QStringList{"application/x-nspasteboard-concealed-type"} << QList<QByteArray>{{}};
}

void TestBip39Field::clipboardHintsForOtherPlatforms()
{
    QFETCH(int, platform);
    QFETCH(QStringList, formats);
    QFETCH(QList<QByteArray>, values);
    // The platform is an argument, so the hints for Windows and macOS can be checked on another
    // system.
    const auto data = Clipboard::secretMimeData(QStringLiteral("phrase"), Clipboard::Platform(platform));
    QCOMPARE(data->text(), QStringLiteral("phrase"));
    // Spelled out once in full: the rows build their names with the same helper, so a mistake in
    // it would otherwise match itself.
    QCOMPARE(Clipboard::windowsFormat("CanUploadToCloudClipboard"),
             QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""));
    for (qsizetype i = 0; i < formats.size(); ++i) {
        // Asked before the data is read, because data() returns an empty array for a missing
        // format and could match an empty value.
        QVERIFY2(data->hasFormat(formats.at(i)), qPrintable(formats.at(i)));
        QCOMPARE(data->data(formats.at(i)), values.at(i));
    }
    // The KDE hint belongs to another platform and must not be added to these two.
    QVERIFY(!data->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
}

QUARVEL_TEST_MAIN(TestBip39Field)
#include "tst_bip39_field.moc"
