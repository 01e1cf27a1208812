// Labels are shown for what they are: every character that is never seen but changes how the text around it reads
// is written out as "[U+XXXX]" wherever a label appears (the list, the detail page, its dialogs, the decrypt page,
// the paper sheets, the command-line listing), and never reaches a file name; the stored packet keeps it.

#include "cli_support.h"
#include "l10n/app_strings.h"
#include "models/label_display.h"
#include "screens/decrypt_screen.h"
#include "screens/seed_detail_screen.h"
#include "services/html_sheet.h"
#include "services/sheet_content.h"
#include "storage_fixtures.h"
#include "test_support.h"
#include "widget_support.h"
#include "widgets/confirm_dialog.h"
#include "widgets/navigator.h"
#include "widgets/seed_card_widget.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

// A label that reads "Savings 2024" on screen with the override, and hides a zero-width space and an isolate.
const QString kSpoofing = QStringLiteral("Savings \u202E4202\u202C\u200B\u2067x\u2069");
const QString kShown = QStringLiteral("Savings [U+202E]4202[U+202C][U+200B][U+2067]x[U+2069]");

bool holdsHidden(const QString& text)
{
    for (const char32_t cp : text.toUcs4()) {
        if (LabelDisplay::isHidden(cp)) {
            return true;
        }
    }
    return false;
}

SeedPacket spoofingPacket()
{
    return StorageFixtures::packet(kSpoofing, QStringLiteral("2024-12-14T10:15:30.000Z"),
                                   QStringLiteral("5d1f3c2a-7b6e-4f8d-9a0b-1c2d3e4f5a6b"));
}

} // namespace

class TestLabelDisplay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { AppStrings::setLocale(QStringLiteral("en")); }
    void hiddenCharactersAreWrittenOut_data();
    void hiddenCharactersAreWrittenOut();
    void everyPlaceShowsTheLabelSo();
    void commandLineListShowsTheLabelSo();
};

void TestLabelDisplay::hiddenCharactersAreWrittenOut_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "Main ledger #1"
                           << "Main ledger #1";
    QTest::newRow("accents, CJK, Hebrew, Arabic, emoji") << QStringLiteral("Été 種子 שלום مرحبا \U0001F511\uFE0F")
                                                         << QStringLiteral("Été 種子 שלום مرحبا \U0001F511\uFE0F");
    QTest::newRow("line break and tab kept") << "a\nb\tc"
                                             << "a\nb\tc";
    QTest::newRow("right-to-left override") << QStringLiteral("abc\u202Edef") << "abc[U+202E]def";
    QTest::newRow("every embedding and override")
        << QStringLiteral("\u202A\u202B\u202C\u202D\u202E") << "[U+202A][U+202B][U+202C][U+202D][U+202E]";
    QTest::newRow("isolates") << QStringLiteral("\u2066\u2067\u2068\u2069") << "[U+2066][U+2067][U+2068][U+2069]";
    QTest::newRow("marks") << QStringLiteral("\u200E\u200F\u061C") << "[U+200E][U+200F][U+061C]";
    QTest::newRow("zero-width space, joiners, word joiner")
        << QStringLiteral("a\u200Bb\u200Cc\u200Dd\u2060e") << "a[U+200B]b[U+200C]c[U+200D]d[U+2060]e";
    QTest::newRow("soft hyphen and byte-order mark") << QStringLiteral("a\u00ADb\uFEFF") << "a[U+00AD]b[U+FEFF]";
    QTest::newRow("tag characters (outside the BMP)")
        << QStringLiteral("x\U000E0041\U000E007F") << "x[U+E0041][U+E007F]";
    QTest::newRow("C0 and C1 controls") << QStringLiteral("a\x01\x1b\x7f\u0085b")
                                        << "a[U+0001][U+001B][U+007F][U+0085]b";
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("z") << "[U+D800]z";
    QTest::newRow("invisible fillers") << QStringLiteral("\u3164\u115F\uFFA0\u034F")
                                       << "[U+3164][U+115F][U+FFA0][U+034F]";
    QTest::newRow("the spoofing label") << kSpoofing << kShown;
}

void TestLabelDisplay::hiddenCharactersAreWrittenOut()
{
    QFETCH(QString, label);
    QFETCH(QString, shown);
    QCOMPARE(LabelDisplay::shown(label), shown);
    QVERIFY(!holdsHidden(LabelDisplay::shown(label)));
    // In JSON text they become escapes that read back to the label itself (a lone surrogate excepted, which the
    // JSON writer already escapes).
    const QString json = LabelDisplay::escapedInJson(SeedPacket::jsonStringLiteral(label));
    QVERIFY(!holdsHidden(QString(json).remove(QLatin1Char('\n')).remove(QLatin1Char('\t'))));
    if (!label.contains(QChar(0xD800))) {
        QCOMPARE(
            SeedPacket::fromJsonString(QStringLiteral(R"({"Salt":"","Nonce":"","Tag":"","Ciphertext":"","Label":)") +
                                       json + QLatin1Char('}'))
                .label(),
            label);
    }
}

void TestLabelDisplay::everyPlaceShowsTheLabelSo()
{
    const SeedPacket p = spoofingPacket();

    // The list's card.
    QCOMPARE(SeedCard::title(p), kShown);

    // The detail page's title, and its delete dialog.
    Navigator navigator(new QWidget);
    navigator.resize(960, 680);
    auto* detail = new SeedDetailScreen(p, false);
    navigator.push(detail);
    navigator.show();
    QCoreApplication::processEvents();
    QCOMPARE(navigator.findChild<QWidget*>(QStringLiteral("detailTitle"))->accessibleName(), kShown);
    for (const QString& text : visibleTexts(detail)) {
        QVERIFY2(!holdsHidden(text), qPrintable(text));
    }
    QTest::mouseClick(navigator.findChild<QAbstractButton*>(QStringLiteral("detailDelete")), Qt::LeftButton);
    ConfirmDialog* dialog = detail->deleteDialog();
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->messageLabel()->text(), AppStrings::t("detail_delete_msg", {{QStringLiteral("label"), kShown}}));

    // The decrypt page's card.
    DecryptScreen decrypt(p);
    QCOMPARE(decrypt.packetTitle(), kShown);

    // The paper sheets (the PDF prints the same label text) and their file names.
    const SheetTexts texts = SheetContent::currentTexts();
    QCOMPARE(SheetContent::label(p, texts), kShown);
    const QString html = HtmlSheet::fromTemplate(p, QString(), texts);
    QVERIFY(html.contains(HtmlSheet::esc(kShown)));
    // Nothing on the sheet holds a hidden character: the printed packet text writes them as JSON escapes, and still
    // reads to the very same packet.
    QVERIFY(!holdsHidden(QString(html).remove(QLatin1Char('\n'))));
    const QString printed = SheetContent::printedText(p);
    QVERIFY(!holdsHidden(printed));
    QCOMPARE(SeedPacket::fromQrPayload(SheetContent::wrapPayloadForPrint(printed)).toJsonString(), p.toJsonString());
    for (const QString& name : {SheetContent::fileName(p, texts, QStringLiteral(".pdf")), SeedsStorage::filename(p)}) {
        QVERIFY2(!holdsHidden(name), qPrintable(name));
        for (const QChar c : name) {
            QVERIFY2(c.unicode() < 0x80, qPrintable(name));
        }
    }

    // The detail page's JSON (shown, and copied) writes them as escapes and reads back to the same packet.
    const QString json = SeedDetailScreen::indentedJson(p);
    QVERIFY(!holdsHidden(QString(json).remove(QLatin1Char('\n'))));
    QVERIFY(json.contains(QStringLiteral("\\u202e")));
    QCOMPARE(SeedPacket::fromQrPayload(json).toJsonString(), p.toJsonString());

    // The packet itself is unchanged.
    QCOMPARE(p.label(), kSpoofing);
    QCOMPARE(SeedPacket::fromJsonString(p.toJsonString()).label(), kSpoofing);
}

void TestLabelDisplay::commandLineListShowsTheLabelSo()
{
    QTemporaryDir storage;
    StorageFixtures::plantPacket(storage.path(), spoofingPacket());
    const CliSupport::CliRun list =
        CliSupport::runCli({QStringLiteral("--dir"), storage.path(), QStringLiteral("list")});
    QCOMPARE(list.exitCode, 0);
    const QString out = QString::fromUtf8(list.out);
    QVERIFY2(out.contains(kShown), list.out.constData());
    QVERIFY2(!holdsHidden(QString(out).remove(QLatin1Char('\n')).remove(QLatin1Char('\t'))), list.out.constData());
}

QUARVEL_TEST_MAIN(TestLabelDisplay)
#include "tst_label_display.moc"
