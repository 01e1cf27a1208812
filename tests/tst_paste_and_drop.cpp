/*
 * Sends the same text into six fields from three sources, by drop and by Ctrl+V, which makes 36
 * rows for one test body. For each row Page opens the screen that holds the field, the text is
 * delivered, and the editor's content is compared with what the source can give. The clipboard
 * belongs to the whole process, so it is emptied after each row, and page transitions are switched
 * off for all of them.
 */
#include "l10n/app_strings.h"
#include "remote_mime_data.h"
#include "screens/decrypt_screen.h"
#include "screens/encrypt_screen.h"
#include "test_support.h"
#include "widgets/app_text_field.h"
#include "widgets/bip39_field.h"
#include "widgets/navigator.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>

#include <memory>

// Every field that takes a paste or a drop, fed by the sources a real clipboard or drag can be: an owner that
// answers once and is gone (a program copying with `xclip -loops 1`), one that offers nothing, and a huge one.

namespace {

using Source = RemoteMimeData::Source;

// Picks the screen as well as the widget: the first two values open a DecryptScreen, the other
// four an EncryptScreen. A new value needs a case in both switches of Page.
enum class Field { DecryptPaste, DecryptPassword, EncryptPhrase, EncryptLabel, EncryptPassword, EncryptConfirm };

// Given to DecryptScreen so that it opens with a packet already loaded, for the row that needs its
// password field. No test decrypts it.
SeedPacket somePacket()
{
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), 1000,
                      QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA=="), QStringLiteral("AAAAAAAAAAAAAAAA"),
                      QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA=="), QStringLiteral("AAAA"),
                      QStringLiteral("2026-01-01T00:00:00.000Z"), QStringLiteral("Some seed"),
                      QStringLiteral("11111111-2222-4333-8444-555555555555"));
}

// The page holding one of the fields, shown in a window of its own.
struct Page
{
    QWidget window;
    // Only the pointer for the opened screen is set; the other stays null. They own nothing, as
    // the screens live in the navigator's widget tree.
    QPointer<DecryptScreen> decrypt;
    QPointer<EncryptScreen> encrypt;

    explicit Page(Field field)
    {
        // A child of the window, which deletes it. It starts on an empty widget, and the screen
        // under test is pushed on top.
        auto* navigator = new Navigator(new QWidget, &window);
        switch (field) {
        case Field::DecryptPaste:
            decrypt = new DecryptScreen;
            navigator->push(decrypt);
            break;
        case Field::DecryptPassword:
            decrypt = new DecryptScreen(somePacket());
            navigator->push(decrypt);
            break;
        default:
            encrypt = new EncryptScreen([](const SeedPacket&, const SaveReport&) { return new QWidget; });
            navigator->push(encrypt);
            break;
        }
        window.resize(1300, 860);
        // The window has no layout, so the navigator has to be given its size by hand.
        navigator->resize(window.size());
        window.show();
    }

    // The editing widget, the one that takes the keyboard focus and the drop.
    QWidget* editor(Field field) const
    {
        // Must be asked for the field the Page was built with, or for one on the same screen; the
        // pointer to the other screen is null.
        switch (field) {
        case Field::DecryptPaste:
            return decrypt->pasteField();
        case Field::DecryptPassword:
            return decrypt->passwordField()->lineEdit();
        case Field::EncryptPhrase:
            return encrypt->phraseField()->editor();
        case Field::EncryptLabel:
            return encrypt->labelField()->lineEdit();
        case Field::EncryptPassword:
            return encrypt->passwordField()->lineEdit();
        case Field::EncryptConfirm:
            return encrypt->confirmField()->lineEdit();
        }
        return nullptr;
    }

    // Handles the two kinds of editor that editor() returns. Another kind of widget would give a
    // null cast in the last line.
    static QString textOf(const QWidget* editor)
    {
        if (const auto* plain = qobject_cast<const QPlainTextEdit*>(editor)) {
            return plain->toPlainText();
        }
        return qobject_cast<const QLineEdit*>(editor)->text();
    }

    // Where drops land: a text editor takes them on its viewport.
    static QWidget* dropTarget(QWidget* editor)
    {
        if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
            return plain->viewport();
        }
        return editor;
    }
};

// Plays enter, move and drop in the order of a real drag. sendEvent() returns after the widget has
// handled the event, so the data only has to live until this function returns.
void drop(QWidget* target, const QMimeData* mime)
{
    const QPoint pos = target->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent dropEvent(QPointF(pos), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropEvent);
}

} // namespace

Q_DECLARE_METATYPE(Field)
Q_DECLARE_METATYPE(Source)

class TestPasteAndDrop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void fieldTakesEverySource_data();
    void fieldTakesEverySource();
};

void TestPasteAndDrop::initTestCase()
{
    AppStrings::setLocale(QStringLiteral("en"));
    Navigator::setTransitionsEnabled(false);
}

void TestPasteAndDrop::cleanup()
{
    // Drops the last row's data, which the clipboard owns, so that it cannot reach the next row.
    QGuiApplication::clipboard()->clear();
}

void TestPasteAndDrop::fieldTakesEverySource_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<Source>("source");
    QTest::addColumn<bool>("byDrop");
    const QList<std::pair<const char*, Field>> fields{
        {"decrypt paste field", Field::DecryptPaste}, {"decrypt password", Field::DecryptPassword},
        {"encrypt phrase", Field::EncryptPhrase},     {"encrypt label", Field::EncryptLabel},
        {"encrypt password", Field::EncryptPassword}, {"encrypt confirmation", Field::EncryptConfirm},
    };
    const QList<std::pair<const char*, Source>> sources{
        {"answers once", Source::AnswersOnce}, {"empty", Source::Empty}, {"huge", Source::Huge}};
    for (const auto& [fieldName, field] : fields) {
        for (const auto& [sourceName, source] : sources) {
            for (const bool byDrop : {false, true}) {
                QTest::addRow("%s, %s, %s", fieldName, sourceName, byDrop ? "dropped" : "Ctrl+V")
                    << field << source << byDrop;
            }
        }
    }
}

void TestPasteAndDrop::fieldTakesEverySource()
{
    QFETCH(Field, field);
    QFETCH(Source, source);
    QFETCH(bool, byDrop);
    const QString small = QStringLiteral("{\"Version\":2,\"Label\":\"pasted once\"}");
    // The huge text is 8 * 1024 * 1024 = 8388608 characters, 32 times the limit checked below.
    const QString text = source == Source::Huge ? QString(8 * 1024 * 1024, QLatin1Char('a')) : small;

    Page page(field);
    QWidget* editor = page.editor(field);
    QVERIFY(editor != nullptr);
    QVERIFY(editor->isVisible());
    editor->setFocus(Qt::OtherFocusReason);
    // Started after the page is built and shown, so the time is that of the delivery and not of
    // the set-up.
    QElapsedTimer clock;
    clock.start();
    if (byDrop) {
        RemoteMimeData mime(source, QStringLiteral("text/plain"), text.toUtf8());
        drop(Page::dropTarget(editor), &mime);
    } else {
        // The clipboard takes the data; it stays alive there until the next copy.
        QGuiApplication::clipboard()->setMimeData(
            new RemoteMimeData(source, QStringLiteral("text/plain"), text.toUtf8()));
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    }
    // Read without running the event loop, so the text must have arrived while the paste or drop
    // was handled.
    const QString got = Page::textOf(editor);
    switch (source) {
    case Source::AnswersOnce:
        // The one answer is enough: the text arrives whole, once.
        QCOMPARE(got, small);
        break;
    case Source::Empty:
        QCOMPARE(got, QString());
        break;
    case Source::Huge:
        // Refused or cut to the field's size, and never a frozen window.
        QVERIFY2(got.size() <= 256 * 1024, qPrintable(QString::number(got.size())));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        break;
    }
    if (field == Field::DecryptPaste && source == Source::Huge) {
        // Nothing here calls loadPayload(), so the error must come from the paste or drop itself.
        QVERIFY(page.decrypt->parseError().startsWith(QStringLiteral("Unrecognised format.")));
    }
}

QUARVEL_TEST_MAIN(TestPasteAndDrop)
#include "tst_paste_and_drop.moc"
