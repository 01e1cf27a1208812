#include "test_support.h"
#include "widgets/app_text_field.h"
#include "widgets/secret_text_history.h"

#include <QAbstractButton>
#include <QLineEdit>

// Secret text fields keep no undo history: nothing cleared or typed over comes back with Ctrl+Z or Ctrl+Shift+Z.
class TestSecretFields : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void undoDoesNotBringASecretBack_data();
    void undoDoesNotBringASecretBack();
    void editingStillWorks();
    void ordinaryFieldKeepsItsUndo();
};

namespace {

const QString kSecret = QStringLiteral("correct horse battery");

enum class Clearing { Program, SelectAllDelete, Backspaces, TypedOver };

} // namespace

Q_DECLARE_METATYPE(Clearing)

void TestSecretFields::undoDoesNotBringASecretBack_data()
{
    QTest::addColumn<Clearing>("clearing");
    QTest::addColumn<bool>("revealed");

    QTest::newRow("cleared by the page") << Clearing::Program << false;
    QTest::newRow("select all, delete") << Clearing::SelectAllDelete << false;
    QTest::newRow("backspaces") << Clearing::Backspaces << false;
    QTest::newRow("typed over") << Clearing::TypedOver << false;
    QTest::newRow("revealed, cleared by the page") << Clearing::Program << true;
    QTest::newRow("revealed, select all, delete") << Clearing::SelectAllDelete << true;
    QTest::newRow("revealed, typed over") << Clearing::TypedOver << true;
}

void TestSecretFields::undoDoesNotBringASecretBack()
{
    QFETCH(Clearing, clearing);
    QFETCH(bool, revealed);

    AppTextField field(QStringLiteral("Password"));
    field.setObscure(true);
    field.show();
    QLineEdit* edit = field.lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, kSecret);
    QCOMPARE(edit->text(), kSecret);
    if (revealed) {
        QTest::mouseClick(field.revealButton(), Qt::LeftButton);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    }

    QString expected;
    switch (clearing) {
    case Clearing::Program:
        edit->clear();
        break;
    case Clearing::SelectAllDelete:
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        break;
    case Clearing::Backspaces:
        for (qsizetype i = 0; i < kSecret.size(); ++i) {
            QTest::keyClick(edit, Qt::Key_Backspace);
        }
        break;
    case Clearing::TypedOver:
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QStringLiteral("x"));
        expected = QStringLiteral("x");
        break;
    }
    QCOMPARE(edit->text(), expected);
    QVERIFY(!edit->isUndoAvailable());
    QVERIFY(!edit->isRedoAvailable());

    // Nothing of the secret comes back. (A hidden field's undo may still empty what is there, which gives nothing
    // away.)
    const auto nothingBack = [&] { return edit->text().isEmpty() || expected.startsWith(edit->text()); };
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY2(nothingBack(), qPrintable(edit->text()));
    edit->undo();
    QVERIFY2(nothingBack(), qPrintable(edit->text()));
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY2(nothingBack(), qPrintable(edit->text()));
    QTest::keyClick(edit, Qt::Key_Y, Qt::ControlModifier);
    QVERIFY2(nothingBack(), qPrintable(edit->text()));
}

// Dropping the history after each change keeps the cursor and the selection where the user had them.
void TestSecretFields::editingStillWorks()
{
    AppTextField field(QStringLiteral("Password"));
    field.setObscure(true);
    field.show();
    QLineEdit* edit = field.lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("abcd"));
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Right);
    QTest::keyClicks(edit, QStringLiteral("XY"));
    QCOMPARE(edit->text(), QStringLiteral("aXYbcd"));
    QCOMPARE(edit->cursorPosition(), 3);
    QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(edit->selectedText(), QStringLiteral("bc"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QStringLiteral("aXYd"));
    QCOMPARE(edit->cursorPosition(), 3);
    QVERIFY(!edit->isUndoAvailable());

    // The field's own change callback still sees every edit once.
    int calls = 0;
    field.setOnChanged([&calls](const QString&) { ++calls; });
    QTest::keyClicks(edit, QStringLiteral("12"));
    QCOMPARE(calls, 2);
    QCOMPARE(edit->text(), QStringLiteral("aXY12d"));
}

// The same steps on an ordinary field do bring the text back: what the secret field turns off is really there.
void TestSecretFields::ordinaryFieldKeepsItsUndo()
{
    AppTextField field(QStringLiteral("Label"));
    field.show();
    QLineEdit* edit = field.lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, kSecret);
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit->text(), kSecret);
    QVERIFY(!SecretTextHistory::keepsNoHistory(edit));

    // A secret field made ordinary again gets its history back.
    field.setObscure(true);
    QVERIFY(SecretTextHistory::keepsNoHistory(edit));
    field.setObscure(false);
    QVERIFY(!SecretTextHistory::keepsNoHistory(edit));
}

QUARVEL_TEST_MAIN(TestSecretFields)
#include "tst_secret_fields.moc"
