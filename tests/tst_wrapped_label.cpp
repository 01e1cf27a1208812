#include "test_support.h"
#include "widgets/wrapped_label.h"

#include <functional>

namespace {

using Change = std::function<void(QLabel&)>;

const QString kShort = QStringLiteral("Military-grade AES-256-GCM encryption.");
const QString kLong =
    QStringLiteral("Military-grade AES-256-GCM encryption. No data sent anywhere, ever: the phrase is "
                   "sealed on this computer and written only to the folders you ticked.");

} // namespace

Q_DECLARE_METATYPE(Change)

// A wrapped label answers every height question exactly as QLabel would, however often it is asked and whatever
// changed in between.
class TestWrappedLabel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersAsQLabelDoesAfterAChange_data();
    void answersAsQLabelDoesAfterAChange();
};

void TestWrappedLabel::answersAsQLabelDoesAfterAChange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::TextFormat>("format");
    QTest::addColumn<Change>("change");
    const QString rich = QStringLiteral("<div style=\"line-height:24px;\">%1</div>");
    QTest::newRow("plain, longer text") << kShort << Qt::PlainText << Change([](QLabel& l) { l.setText(kLong); });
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
    reference.setWordWrap(true);
    for (QLabel* l : {static_cast<QLabel*>(&label), &reference}) {
        l->setTextFormat(format);
        l->setText(text);
    }
    // More widths than the label remembers, each asked twice, so answers are both made and recalled.
    const QList<int> widths{90, 140, 220, 300, 420, 640, 90, 640};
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
    QVERIFY(sameAnswers());
    const QList<int> before = answers(label);
    change(label);
    change(reference);
    // The change matters: remembered answers would be wrong.
    QVERIFY(answers(reference) != before);
    QVERIFY(sameAnswers());
}

QUARVEL_TEST_MAIN(TestWrappedLabel)
#include "tst_wrapped_label.moc"
