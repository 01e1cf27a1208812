/*
 * Holds WrappedLabel to the behaviour of a plain QLabel by putting both through the same steps and
 * comparing results. One test changes a property between two rounds of height questions, to catch
 * remembered answers that have gone stale. The other gives the label plain text with a line height
 * and compares its hints, heights and rendered pixels with a rich-text QLabel. Both are
 * data-driven, and in the first the change itself is a column, stored as a function that is
 * applied to each label in turn.
 */
#include "test_support.h"
#include "widgets/wrapped_label.h"

#include <QImage>

#include <functional>

namespace {

using Change = std::function<void(QLabel&)>;

const QString kShort = QStringLiteral("Military-grade AES-256-GCM encryption.");
// Begins with the same sentence as kShort, so going from one to the other only adds text and needs
// more lines at narrow widths.
const QString kLong =
    QStringLiteral("Military-grade AES-256-GCM encryption. No data sent anywhere, ever: the phrase is "
                   "sealed on this computer and written only to the folders you ticked.");

} // namespace

// Lets the function type travel through a QVariant, which addColumn and QFETCH rely on. The macro
// has to stand at global scope, hence its place after the anonymous namespace.
Q_DECLARE_METATYPE(Change)

// A wrapped label answers every height question exactly as QLabel would, however often it is asked and whatever
// changed in between.
class TestWrappedLabel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersAsQLabelDoesAfterAChange_data();
    void answersAsQLabelDoesAfterAChange();
    void lineHeightLooksLikeRichText_data();
    void lineHeightLooksLikeRichText();
};

void TestWrappedLabel::answersAsQLabelDoesAfterAChange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::TextFormat>("format");
    QTest::addColumn<Change>("change");
    const QString rich = QStringLiteral("<div style=\"line-height:24px;\">%1</div>");
    QTest::newRow("plain, longer text") << kShort << Qt::PlainText << Change([](QLabel& l) { l.setText(kLong); });
    // The lambda copies rich because it runs in the test function, after this local string is
    // gone.
    QTest::newRow("rich, longer text") << rich.arg(kShort) << Qt::RichText
                                       << Change([rich](QLabel& l) { l.setText(rich.arg(kLong)); });
    QTest::newRow("larger font") << kLong << Qt::PlainText << Change([](QLabel& l) {
        QFont font = l.font();
        font.setPixelSize(22);
        l.setFont(font);
    });
    QTest::newRow("contents margins") << kLong << Qt::PlainText
                                      << Change([](QLabel& l) { l.setContentsMargins(30, 4, 30, 4); });
    QTest::newRow("margin") << kLong << Qt::PlainText << Change([](QLabel& l) { l.setMargin(12); });
    QTest::newRow("indent") << kLong << Qt::PlainText << Change([](QLabel& l) { l.setIndent(40); });
    QTest::newRow("minimum width") << kLong << Qt::PlainText << Change([](QLabel& l) { l.setMinimumWidth(400); });
    // The text stays the same and only its interpretation changes: the bold tags are first
    // measured as literal characters, then as markup. Heights remembered by text and width alone
    // would be wrong here.
    QTest::newRow("now rich text") << QStringLiteral("<b>%1</b>").arg(kLong) << Qt::PlainText
                                   << Change([](QLabel& l) { l.setTextFormat(Qt::RichText); });
}

void TestWrappedLabel::answersAsQLabelDoesAfterAChange()
{
    QFETCH(QString, text);
    QFETCH(Qt::TextFormat, format);
    QFETCH(Change, change);
    WrappedLabel label;
    QLabel reference;
    // Only the reference is told to wrap. The label gets no such call, so the comparison also
    // relies on it wrapping by itself.
    reference.setWordWrap(true);
    // The cast gives both list entries the type QLabel*, without which the braced list has no
    // common type to deduce.
    for (QLabel* l : {static_cast<QLabel*>(&label), &reference}) {
        l->setTextFormat(format);
        l->setText(text);
    }
    // More widths than the label remembers, each asked twice, so answers are both made and recalled.
    const QList<int> widths{90, 140, 220, 300, 420, 640, 90, 640};
    // Returns a bool instead of using QVERIFY inside, because that macro only returns from the
    // function it stands in and would not stop the test from within a lambda.
    const auto sameAnswers = [&] {
        for (int pass = 0; pass < 2; ++pass) {
            for (const int width : widths) {
                if (label.heightForWidth(width) != reference.heightForWidth(width)) {
                    return false;
                }
            }
        }
        return true;
    };
    const auto answers = [&widths](const QLabel& l) {
        QList<int> heights;
        for (const int width : widths) {
            heights.append(l.heightForWidth(width));
        }
        return heights;
    };
    // Has to come before the change: it gives the label answers to remember, and it shows that the
    // heights taken next equal the reference's, so they can fairly be compared with the reference
    // later.
    QVERIFY(sameAnswers());
    const QList<int> before = answers(label);
    change(label);
    change(reference);
    // The change matters: remembered answers would be wrong.
    QVERIFY(answers(reference) != before);
    QVERIFY(sameAnswers());
}

void TestWrappedLabel::lineHeightLooksLikeRichText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<bool>("wrap");
    const QString twoLines = QStringLiteral("First line.\nSecond, a little longer, line of text.");
    QTest::newRow("one line") << kShort << 15 << 24 << false << true;
    QTest::newRow("wrapped") << kLong << 15 << 24 << false << true;
    QTest::newRow("wrapped, centred") << kLong << 15 << 24 << true << true;
    QTest::newRow("line breaks, smaller") << twoLines << 13 << 20 << false << true;
    // With 18 pixels per line for a 22 pixel font, the lines sit closer together than the font
    // would place them.
    QTest::newRow("line height under the font's") << kLong << 22 << 18 << false << true;
    QTest::newRow("not wrapped") << twoLines << 15 << 20 << false << false;
}

// Plain text with a line height has the size hints, the heights and the pixels of the same text in a rich-text
// block with that CSS line height, which the pages used before.
void TestWrappedLabel::lineHeightLooksLikeRichText()
{
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(int, lineHeight);
    QFETCH(bool, centred);
    QFETCH(bool, wrap);
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    const Qt::Alignment alignment = centred ? Qt::AlignHCenter | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter;

    WrappedLabel label;
    label.setLineHeight(lineHeight);
    label.setText(text);
    label.setWordWrap(wrap);
    // Answers made before the font, alignment and margins below are set must not outlive them.
    label.sizeHint();
    label.minimumSizeHint();
    // Width 260 is asked again in the loop below, so a height kept from before the font and
    // margins were set would show up there.
    label.heightForWidth(260);
    QLabel reference;
    reference.setWordWrap(wrap);
    reference.setTextFormat(Qt::RichText);
    // Escaping comes before the line breaks are inserted. The other way round, the break tags
    // would be escaped too and appear as text.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // The text is filled in last, so a percent sign followed by a digit in it could not be taken
    // for a placeholder by a later arg call.
    reference.setText(QStringLiteral("<div%1 style=\"line-height:%2px;\">%3</div>")
                          .arg(centred ? QStringLiteral(" align=\"center\"") : QString())
                          .arg(lineHeight)
                          .arg(html));
    for (QLabel* l : {static_cast<QLabel*>(&label), &reference}) {
        l->setFont(font);
        l->setAlignment(alignment);
        l->setContentsMargins(3, 2, 3, 2);
        QPalette palette = l->palette();
        // Both labels get the same fixed text colour and an opaque white background, so
        // differences in the pictures come from layout and drawing of the text.
        palette.setColor(QPalette::WindowText, QColor(0x30, 0x60, 0x90));
        palette.setColor(QPalette::Window, Qt::white);
        l->setPalette(palette);
        l->setAutoFillBackground(true);
    }
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QCOMPARE(label.sizeHint(), reference.sizeHint());
    QCOMPARE(label.minimumSizeHint(), reference.minimumSizeHint());
    for (const int width : {120, 260, 400, 700}) {
        QCOMPARE(label.heightForWidth(width), reference.heightForWidth(width));
        // Taller than the text, so the vertical centring shows too.
        const QSize size(width, reference.heightForWidth(width) + 11);
        label.resize(size);
        reference.resize(size);
        const QImage mine = label.grab().toImage();
        const QImage theirs = reference.grab().toImage();
        // Saved before the check because QVERIFY2 leaves the function on failure. The file names
        // are fixed, so a later failing row overwrites the pictures.
        if (mine != theirs) {
            mine.save(QStringLiteral("/tmp/wrapped_label_mine.png"));
            theirs.save(QStringLiteral("/tmp/wrapped_label_rich.png"));
        }
        QVERIFY2(mine == theirs, qPrintable(QStringLiteral("pictures differ at width %1").arg(width)));
    }
}

QUARVEL_TEST_MAIN(TestWrappedLabel)
#include "tst_wrapped_label.moc"
