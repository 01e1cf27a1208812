/*
 * Builds the printable backup sheets of a seed packet and reads them back with outside tools:
 * zbarimg scans the QR codes, the pdf command-line tools take the PDF apart, and headless Chromium
 * prints the HTML. makePacket() supplies the packet, and its JSON text is the reference that the
 * scanned codes and printed lines must give back. init() freezes the clock and selects English, on
 * which the expected dates and file names depend; cleanup() undoes the freeze. The later cases
 * follow a sheet to disk, covering several folders at once, failing locations, file permissions
 * and the command-line program.
 */
#include "file_modes.h"
#include "l10n/app_strings.h"
#include "services/export_service.h"
#include "services/seeds_storage.h"
#include "storage_fixtures.h"
#include "test_support.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUnhandledException>
#include <QUrl>

namespace {

// 2024-12-14 10:15:30 UTC.
constexpr qint64 kFixedMs = 1734171330000;

// Every field but the label and the ciphertext is fixed, so equal arguments give equal JSON. The
// fields hold filler bytes, enough for layout and scanning because nothing here decrypts a packet.
SeedPacket makePacket(const QString& label, int ciphertextBytes = 150)
{
    // Repeats one byte n times and encodes the result, so n alone sets the length: 150 bytes
    // become 200 characters, 220 become 296.
    const auto b64 = [](int n, char fill) { return QString::fromLatin1(QByteArray(n, fill).toBase64()); };
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), 600000, b64(16, 's'),
                      b64(12, 'n'), b64(16, 't'), b64(ciphertextBytes, 'c'),
                      QStringLiteral("2025-03-14T10:22:33.123456Z"), label,
                      QStringLiteral("1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d"));
}

// A label that makes the packet text wrap into exactly `lines` printed lines (ASCII, no spaces).
QString labelForLines(int lines)
{
    // The label pads the whole packet text to (lines - 1) * 64 + 10 characters: for 14 lines that
    // is 842, thirteen full lines and a last one of ten. The letter needs no JSON escape, so each
    // adds exactly one character. The line count has to be large enough for the total to exceed
    // base.
    const int base = int(makePacket(QString()).toJsonString().size());
    return QString((lines - 1) * 64 + 10 - base, QLatin1Char('L'));
}

// Runs a command-line tool and answers its standard output; fails the test on a non-zero exit.
QByteArray run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    // A tool that does not start, crashes, takes over a minute or exits with an error leaves a
    // warning and a marker text. The test is not failed at this point; the marker is there for the
    // caller's own check to mismatch.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << args << process.readAllStandardError();
        return QByteArrayLiteral("(tool failed)");
    }
    return process.readAllStandardOutput();
}

// The text of the QR code in a PNG file, as the raw bytes zbarimg reads (no charset guessing, no final line feed).
QByteArray decodeQr(const QString& pngPath)
{
    return run(QStringLiteral("zbarimg"),
               {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), pngPath});
}

// The text of the QR code in PNG bytes (written to a temporary file for zbarimg).
QByteArray decodeQrPng(const QByteArray& png)
{
    // The folder is deleted when this function returns, which is after zbarimg has finished with
    // the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) {
        return QByteArrayLiteral("(could not write the PNG)");
    }
    // QFile buffers what it writes, so the file must be closed before another process reads it.
    file.close();
    return decodeQr(path);
}

// Undoes the HTML escapes. The ampersand has to come last: "&amp;lt;" stands for the text "&lt;",
// and replacing the ampersand first would turn it on into a plain "<".
QString unescapeHtml(QString text)
{
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// A file that cannot be opened reads as empty, just like an empty file, so callers check the first
// bytes before they compare contents.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A word pdftotext -bbox reports, with its top edge; in the order the page draws them.
struct PdfWord
{
    QString text;
    // In points from the top of the page, so a larger value lies further down.
    double top;
};

QList<PdfWord> pdfWords(const QString& pdfPath)
{
    const QString boxes =
        QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"),
                                                            QStringLiteral("UTF-8"), pdfPath, QStringLiteral("-")}));
    // Group 1 is the top edge, group 2 the word. The word can end at the next "<" because that
    // sign is escaped inside it; unescapeHtml() brings it back.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"[\\d.]+\">([^<]*)</word>"));
    QList<PdfWord> out;
    // Output without a match, such as the marker of a failed tool, gives an empty list.
    for (const QRegularExpressionMatch& match : word.globalMatch(boxes)) {
        out << PdfWord{unescapeHtml(match.captured(2)), match.captured(1).toDouble()};
    }
    return out;
}

// Replaces an existing file and answers true only when all bytes were accepted. The file is closed
// on return, so another process can read it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestExportService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void wrapPayloadForPrint_data();
    void wrapPayloadForPrint();
    void qrPngLayout_data();
    void qrPngLayout();
    void pdfSheetReadsBack_data();
    void pdfSheetReadsBack();
    void htmlSheetReadsBack_data();
    void htmlSheetReadsBack();
    void pdfLabelKeepsItsLineBreaks_data();
    void pdfLabelKeepsItsLineBreaks();
    void htmlSheetPrintsOnOnePage_data();
    void htmlSheetPrintsOnOnePage();
    void savesIntoEveryWritableFolder_data();
    void savesIntoEveryWritableFolder();
    void sheetNotReadBackAsWrittenFailsItsLocation_data();
    void sheetNotReadBackAsWrittenFailsItsLocation();
    void packetTooLongForQrWritesNothing();
    void cliBackupWritesTheSheet();
};

void TestExportService::init()
{
    // This moment appears on the sheets as 2024-12-14 10:15 UTC and in file names as
    // 20241214T101530.
    Clock::setFixedMs(kFixedMs);
    AppStrings::setLocale(QStringLiteral("en"));
}

void TestExportService::cleanup()
{
    // Runs after a failed row as well, so neither the frozen clock nor a language chosen inside a
    // case reaches the next one.
    Clock::useSystemClock();
    AppStrings::setLocale(QStringLiteral("fr"));
}

void TestExportService::wrapPayloadForPrint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString a64(64, QLatin1Char('a'));
    const QString b64(64, QLatin1Char('b'));
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("exactly one line") << a64 << a64;
    // 65 characters: the first 64 fill a line and the last one gets its own.
    QTest::newRow("one more character") << a64 + QStringLiteral("b") << a64 + QStringLiteral("\nb");
    QTest::newRow("two full lines, no final break") << a64 + b64 << a64 + QLatin1Char('\n') + b64;
    // Never cut where the cut would leave a space at a line's end or start: the line grows past the spaces.
    QTest::newRow("space after the cut") << a64 + QStringLiteral(" xybbb") << a64 + QStringLiteral(" x\nybbb");
    // Here the space is character 64. Cutting right after it would leave it at the line's end, so
    // the x comes along and the line has 65 characters. In the row above the space is character
    // 65, and the line grows to 66.
    QTest::newRow("space before the cut") << QString(63, QLatin1Char('a')) + QStringLiteral(" xyzbb")
                                          << QString(63, QLatin1Char('a')) + QStringLiteral(" x\nyzbb");
    // With only spaces left, the line takes them all and a break still follows, so splitting this
    // result at line feeds yields an empty last entry.
    QTest::newRow("spaces up to the end") << QString(63, QLatin1Char('a')) + QStringLiteral("   ")
                                          << QString(63, QLatin1Char('a')) + QStringLiteral("   \n");
    // A character outside the BMP across the cut stays whole (its halves alone would not survive UTF-8).
    const QString emoji = QStringLiteral("\U0001F600");
    // The emoji takes two UTF-16 units, numbers 64 and 65 of the text. The first line therefore
    // grows to 65 units, and the 64 letters after it exactly fill the second.
    QTest::newRow("surrogate pair across the cut") << QString(63, QLatin1Char('a')) + emoji + b64
                                                   << QString(63, QLatin1Char('a')) + emoji + QLatin1Char('\n') + b64;
}

void TestExportService::wrapPayloadForPrint()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ExportService::wrapPayloadForPrint(text), expected);
}

void TestExportService::qrPngLayout_data()
{
    QTest::addColumn<int>("size");
    // 0 stands for a real packet text instead of a run of equal letters.
    QTest::addColumn<int>("dataBytes");
    // Modules along one side, which is 17 + 4 * version: 21 for version 1, 57 for version 10. 0
    // leaves the version unchecked, as for the packet row.
    QTest::addColumn<int>("modules");
    // Level L byte capacities: version 1 holds 17 bytes, version 2 holds 32, version 10 holds 271.
    QTest::newRow("v1 full, 1200") << 1200 << 17 << 21;
    QTest::newRow("v2 from one byte more, 1200") << 1200 << 18 << 25;
    QTest::newRow("v10, 1440") << 1440 << 271 << 57;
    QTest::newRow("packet, 1200") << 1200 << 0 << 0;
}

void TestExportService::qrPngLayout()
{
    QFETCH(int, size);
    QFETCH(int, dataBytes);
    QFETCH(int, modules);
    // A lower-case letter is outside the QR alphanumeric set, so the text is stored as bytes and
    // the byte capacities apply. The packet's label adds characters of two and four UTF-8 bytes.
    const QString data = dataBytes > 0 ? QString(dataBytes, QLatin1Char('k'))
                                       : makePacket(QStringLiteral("Épargne \U0001F600")).toJsonString();
    const QByteArray png = ExportService::generateQrPng(data, size);
    QVERIFY(png.startsWith("\x89PNG"));
    // In this format pixel() answers opaque colours that compare directly with qRgb(), whatever
    // depth the PNG was stored in.
    const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), QSize(size, size));

    // The top-left finder pattern starts at the offset and is seven modules wide.
    int o = 0;
    // Walking down the diagonal works because the margin is white and equally wide on both sides,
    // and the corner module of the finder pattern is dark.
    while (o < size && image.pixel(o, o) == qRgb(255, 255, 255)) {
        ++o;
    }
    int run = 0;
    // Along the pattern's top edge seven dark modules are followed by a white one, so the run is
    // exactly seven modules long.
    while (o + run < size && image.pixel(o + run, o) == qRgb(0, 0, 0)) {
        ++run;
    }
    QCOMPARE(run % 7, 0);
    const int m = run / 7;
    // An odd remainder makes the right margin one pixel wider than the left, and the division
    // drops it as long as a module is wider than two pixels. Version 1 at 1200: m = 41 and o =
    // 169, so (1200 - 338 + 1) / 41 = 21.
    const int n = (size - 2 * o + 1) / m;
    if (modules > 0) {
        QCOMPARE(n, modules);
    }
    // The 8 is the quiet zone, four modules on each side, and a module gets as many whole pixels
    // as fit. Version 10 at 1440: 1440 / 65 = 22, the code is 57 * 22 = 1254 pixels wide, and the
    // offset is (1440 - 1254) / 2 = 93.
    QCOMPARE(m, size / (n + 8));
    QCOMPARE(o, (size - n * m) / 2);

    // Pure black and white; every module a uniform m x m block; white all around the code.
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = image.pixel(x, y);
            QVERIFY(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255));
            // Inside the code each pixel is compared with the top-left pixel of its module, found
            // by rounding down to a multiple of m: with m = 41, a distance of 100 from the edge
            // gives 100 / 41 * 41 = 82.
            const bool inCode = x >= o && y >= o && x < o + n * m && y < o + n * m;
            if (!inCode) {
                QVERIFY2(pixel == qRgb(255, 255, 255), "dark pixel in the quiet zone");
            } else if (pixel != image.pixel(o + (x - o) / m * m, o + (y - o) / m * m)) {
                QFAIL("a module is not one uniform block");
            }
        }
    }

    // Error correction level L, read from the format bits beside the top-left finder: (0,8) and (1,8) hold the two
    // level bits, masked by 1 and 0; L is 01.
    const auto dark = [&](int mx, int my) {
        // Samples the middle of the module in column mx and row my, counted from 0.
        return image.pixel(o + mx * m + m / 2, o + my * m + m / 2) == qRgb(0, 0, 0);
    };
    // At level L both modules are dark: (1 ^ 1) << 1 gives 0 and 1 ^ 0 gives 1, together the bits
    // 01.
    const int level = ((dark(0, 8) ? 1 : 0) ^ 1) << 1 | ((dark(1, 8) ? 1 : 0) ^ 0);
    QCOMPARE(level, 1);

    QCOMPARE(decodeQrPng(png), data.toUtf8());
}

void TestExportService::pdfSheetReadsBack_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("cipherBytes");
    QTest::newRow("en, non-ASCII label") << QStringLiteral("en") << QStringLiteral("Épargne <Ü> & \"x\" été") << 150;
    // An empty label is printed as a placeholder in the sheet's language, which the test looks for
    // instead.
    QTest::newRow("fr, empty label, 24 words") << QStringLiteral("fr") << QString() << 220;
    // Fourteen printed lines, the longest the sheet is laid out for: everything still on one page.
    QTest::newRow("es, 14 payload lines") << QStringLiteral("es") << labelForLines(14) << 150;
}

void TestExportService::pdfSheetReadsBack()
{
    QFETCH(QString, locale);
    QFETCH(QString, label);
    QFETCH(int, cipherBytes);
    // Set before the sheet is built, because the sheet's texts and the expected ones below must
    // come from the same language.
    AppStrings::setLocale(locale);
    const SeedPacket packet = makePacket(label, cipherBytes);
    const QString json = packet.toJsonString();

    QTemporaryDir dir;
    const QString pdfPath = dir.filePath(QStringLiteral("sheet.pdf"));
    {
        // The enclosing block closes the file, so its buffered bytes are written out before the
        // tools open it.
        QFile file(pdfPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ExportService::buildPdfBytes(packet, ExportService::generateQrPng(json, 1200)));
    }

    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdfPath}));
    QVERIFY2(info.contains(
                 QRegularExpression(QStringLiteral("^Title: +Quarvel Backup$"), QRegularExpression::MultilineOption)),
             qPrintable(info));
    // With the multiline option ^ and $ match at each line of the report instead of only at its
    // two ends. In the page check further down, the $ also keeps "1" from matching a count such as
    // 12.
    QVERIFY(
        info.contains(QRegularExpression(QStringLiteral("^Producer: +Quarvel$"), QRegularExpression::MultilineOption)));
    QVERIFY(!info.contains(QStringLiteral("Creator:")));
    QVERIFY(!info.contains(QStringLiteral("Author:")));
    QVERIFY(info.contains(QRegularExpression(QStringLiteral("^Pages: +1$"), QRegularExpression::MultilineOption)));
    // 210 by 297 millimetres at 72 points to the inch.
    QVERIFY(info.contains(QStringLiteral("595.28 x 841.89 pts (A4)")));

    const QString fonts = QString::fromUtf8(run(QStringLiteral("pdffonts"), {pdfPath}));
    for (const QString& face : {QStringLiteral("JetBrainsMono-Regular"), QStringLiteral("JetBrainsMono-Bold")}) {
        // The name may carry a subset prefix, hence the leading \S*. After "yes" exactly four
        // columns follow (subset, unicode and the two numbers of the object ID), which pins that
        // "yes" to the embedded column.
        const QRegularExpression row(QStringLiteral("^\\S*%1 .* yes +\\S+ +\\S+ +\\S+ +\\S+$").arg(face),
                                     QRegularExpression::MultilineOption);
        QVERIFY2(fonts.contains(row), qPrintable(fonts));
    }

    // One image, the QR code at its full 1200 pixels, stored losslessly (JPEG would grey the module edges).
    const QStringList images = QString::fromUtf8(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdfPath}))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(images.size(), 3); // two header lines and one image
    // After folding the white space, entries 2 to 4 are type, width and height, and entry 8 is the
    // encoding.
    const QStringList image = images.at(2).simplified().split(QLatin1Char(' '));
    QCOMPARE(image.mid(2, 3), (QStringList{QStringLiteral("image"), QStringLiteral("1200"), QStringLiteral("1200")}));
    QVERIFY2(image.at(8) != QStringLiteral("jpeg"), qPrintable(images.at(2)));

    // The texts, in the sheet's language, as a reader copies them: in reading order for the captions and values,
    // in drawing order for the payload lines (the reading order joins a line ending in "-" with the next).
    const auto pdfText = [&](const QString& mode) {
        // The final "-" sends the text to standard output. A mode is an option, so it is put in
        // front of the file name; an empty mode keeps the default reading order.
        QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdfPath, QStringLiteral("-")};
        if (!mode.isEmpty()) {
            args.prepend(mode);
        }
        return QString::fromUtf8(run(QStringLiteral("pdftotext"), args));
    };
    const QString text = pdfText(QString());
    const QString shownLabel = label.isEmpty() ? AppStrings::t(QStringLiteral("export_no_label")) : label;
    // Captions stand in capitals on the sheet, so the translated texts are raised the same way
    // before the comparison.
    const QStringList expected{
        QStringLiteral("QUARVEL BACKUP"),
        AppStrings::t(QStringLiteral("export_date_prefix")) + QStringLiteral(" 2024-12-14 10:15 UTC"),
        AppStrings::t(QStringLiteral("export_algorithm")).toUpper(),
        QStringLiteral("PBKDF2-SHA512 (600000 ") + AppStrings::t(QStringLiteral("export_iterations")) +
            QLatin1Char(')'),
        QStringLiteral("2025-03-14T10:22:33.123456Z"),
        AppStrings::t(QStringLiteral("export_howto")).toUpper(),
        QStringLiteral("Quarvel v") + QCoreApplication::applicationVersion() + QStringLiteral(" - ") +
            AppStrings::t(QStringLiteral("export_footer")),
    };
    // Words laid out apart (letter spacing, columns) come out on separate lines: compare with white space folded.
    QString flat = text;
    flat = flat.simplified();
    for (const QString& piece : expected + QStringList{AppStrings::t(QStringLiteral("export_pw_warn")),
                                                       AppStrings::t(QStringLiteral("export_step_pwd"))}) {
        QVERIFY2(flat.contains(piece), qPrintable(piece + QStringLiteral("\n---\n") + text));
    }
    // Only a short label is looked for in one piece, since a long one can be broken or cut to fit
    // its row.
    if (shownLabel.size() < 30) {
        QVERIFY(text.contains(shownLabel));
    }
    // Every printed payload line, whole: the box holds the packet text for copying by hand.
    const QStringList payloadLines = ExportService::wrapPayloadForPrint(json).split(QLatin1Char('\n'));
    // Holds in both directions: the padded label must give exactly fourteen lines, and the other
    // two rows must not.
    QCOMPARE(payloadLines.size() == 14, label.size() > 100);
    QStringList textLines = pdfText(QStringLiteral("-raw")).split(QLatin1Char('\n'));
    // Taken by reference so that the list itself changes. The expected lines are trimmed as well,
    // so white space at a line's ends plays no part.
    for (QString& line : textLines) {
        line = line.trimmed();
    }
    for (const QString& line : payloadLines) {
        QVERIFY2(textLines.contains(line.trimmed()), qPrintable(line));
    }

    // Nothing runs into the footer or past the bottom margin.
    const QString boxes = pdfText(QStringLiteral("-bbox"));
    // Unlike pdfWords(), this pattern also captures the bottom edge, needed here to measure the
    // gap above the footer.
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    // Stays 0 when the last payload word is not found, and the first check after the loop then
    // fails.
    double lastPayloadBottom = 0;
    double footerTop = 1e9;
    double footerBottom = 0;
    const QString footerWord = QStringLiteral("v") + QCoreApplication::applicationVersion();
    // pdftotext boxes single words, so the last word of the last printed line stands for the lower
    // end of the payload. If it occurs more than once, the last box wins.
    const QString lastPayloadWord = payloadLines.last().split(QLatin1Char(' ')).last();
    for (const QRegularExpressionMatch& match : word.globalMatch(boxes)) {
        if (match.captured(3) == footerWord) {
            footerTop = match.captured(1).toDouble();
            footerBottom = match.captured(2).toDouble();
        } else if (unescapeHtml(match.captured(3)) == lastPayloadWord) {
            lastPayloadBottom = match.captured(2).toDouble();
        }
    }
    QVERIFY(lastPayloadBottom > 0);
    // At least eight points of space have to remain between the payload and the footer.
    QVERIFY(footerTop > lastPayloadBottom + 8);
    // The page height less 34 points of margin, plus one point of tolerance: the footer must end
    // at 808.89 or above, with y growing downwards.
    QVERIFY(footerBottom <= 841.89 - 34 + 1);

    // The printed QR code scans back to exactly the packet's text.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), pdfPath,
                                     dir.filePath(QStringLiteral("page"))});
    // pdftoppm adds the page number to the prefix, hence page-1.png. If the conversion fails there
    // is no such file, and the comparison fails with it.
    QCOMPARE(decodeQr(dir.filePath(QStringLiteral("page-1.png"))), json.toUtf8());
}

void TestExportService::htmlSheetReadsBack_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("fr") << QStringLiteral("fr");
    QTest::newRow("en") << QStringLiteral("en");
    QTest::newRow("es") << QStringLiteral("es");
}

void TestExportService::htmlSheetReadsBack()
{
    QFETCH(QString, locale);
    AppStrings::setLocale(locale);
    // "&lt;" in the label catches escaping in the wrong order, "{{id}}" a template filled in more than one pass.
    const QString label = QStringLiteral("a<b>&\"c\" &lt; {{id}} \U0001F600");
    const SeedPacket packet = makePacket(label);
    const QString json = packet.toJsonString();
    const QString html = ExportService::buildHtmlContent(packet);

    QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"") + locale + QStringLiteral("\">\n")));
    QVERIFY(html.endsWith(QStringLiteral("</html>")));
    QVERIFY(html.contains(QStringLiteral("<title>Quarvel Backup</title>")));
    QVERIFY(html.contains(QStringLiteral("<h1>QUARVEL BACKUP</h1>")));
    // Quotes stay as they are in a table cell. The label's own "&lt;" gains an escaped ampersand
    // so that it is displayed literally, and "{{id}}" must come through untouched.
    const QString escapedLabel = QStringLiteral("a&lt;b&gt;&amp;\"c\" &amp;lt; {{id}} \U0001F600");
    // This caption is the same in all three languages, so it is written out, unlike the texts
    // taken from AppStrings below.
    QVERIFY(html.contains(QStringLiteral("<tr><th>Label</th><td>") + escapedLabel + QStringLiteral("</td></tr>")));
    QVERIFY(html.contains(QStringLiteral("<tr><th>KDF</th><td>PBKDF2-SHA512 (600000 ") +
                          AppStrings::t(QStringLiteral("export_iterations")) + QStringLiteral(")</td></tr>")));
    // Translated texts are expected in their escaped form, since they may contain signs that HTML
    // reserves.
    QVERIFY(html.contains(QStringLiteral("<tr class=\"fill\"><th>") +
                          ExportService::esc(AppStrings::t(QStringLiteral("export_field_place"))) +
                          QStringLiteral("</th><td></td></tr>")));
    QVERIFY(html.contains(QStringLiteral("<p class=\"alert\">") +
                          ExportService::esc(AppStrings::t(QStringLiteral("export_pw_warn"))) +
                          QStringLiteral("</p>")));
    QVERIFY(html.contains(QStringLiteral("<p class=\"issued\">") +
                          ExportService::esc(AppStrings::t(QStringLiteral("export_date_prefix"))) +
                          QStringLiteral(" 2024-12-14 10:15 UTC</p>")));
    QVERIFY(html.contains(QStringLiteral("<p class=\"foot\">Quarvel v") + QCoreApplication::applicationVersion() +
                          QStringLiteral(" - ") + ExportService::esc(AppStrings::t(QStringLiteral("export_footer"))) +
                          QStringLiteral("</p>")));

    // The pre block: the printed lines, escaped; joined without line feeds it reads back as the packet.
    const QRegularExpressionMatch pre =
        QRegularExpression(QStringLiteral("<pre>(.*)</pre>"), QRegularExpression::DotMatchesEverythingOption)
            .match(html);
    // The dot has to match line feeds too, because the block spans several printed lines.
    QVERIFY(pre.hasMatch());
    QCOMPARE(pre.captured(1), ExportService::esc(ExportService::wrapPayloadForPrint(json)));
    // Wrapping only inserts line feeds and drops nothing, so taking them out restores the packet
    // text, spaces at the cuts included.
    const QString copied = unescapeHtml(pre.captured(1)).remove(QLatin1Char('\n'));
    // Parsing the text and writing it out again must give the same JSON, so a packet typed in from
    // the sheet is the original one.
    QCOMPARE(SeedPacket::fromQrPayload(copied).toJsonString(), json);

    // The embedded QR image: 1440 pixels, scanning back to exactly the packet's text.
    const QRegularExpressionMatch img =
        QRegularExpression(QStringLiteral("<img src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\" width=\"480\" "
                                          "height=\"480\" alt=\"QR\">"))
            .match(html);
    QVERIFY(img.hasMatch());
    const QByteArray png = QByteArray::fromBase64(img.captured(1).toLatin1());
    // Shown 480 units wide, so each unit gets three image pixels, which keeps the modules sharp in
    // print.
    QCOMPARE(QImage::fromData(png, "PNG").size(), QSize(1440, 1440));
    QCOMPARE(decodeQrPng(png), json.toUtf8());
}

void TestExportService::pdfLabelKeepsItsLineBreaks_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("shown");
    // Three lines go in and two are expected: the third is left off the sheet.
    QTest::newRow("LF") << QStringLiteral("Alpha one\nBravo two\nCharlie three")
                        << QStringList{QStringLiteral("Alpha one"), QStringLiteral("Bravo two")};
    // The pair counts as one break. Taken as two, it would put an empty line in second place.
    QTest::newRow("CR LF") << QStringLiteral("Alpha one\r\nBravo two\r\nCharlie three")
                           << QStringList{QStringLiteral("Alpha one"), QStringLiteral("Bravo two")};
}

void TestExportService::pdfLabelKeepsItsLineBreaks()
{
    QFETCH(QString, label);
    QFETCH(QStringList, shown);
    const SeedPacket packet = makePacket(label);
    QTemporaryDir dir;
    const QString pdfPath = dir.filePath(QStringLiteral("sheet.pdf"));
    QVERIFY(writeFile(pdfPath,
                      ExportService::buildPdfBytes(packet, ExportService::generateQrPng(packet.toJsonString(), 1200))));

    // The value of the label row: the words drawn after its caption and before the next caption.
    const QList<PdfWord> words = pdfWords(pdfPath);
    qsizetype i = 0;
    // Words come in drawing order, so the caption is followed directly by its value. The caption
    // is the English one that init() selected.
    while (i < words.size() && words.at(i).text != QStringLiteral("LABEL")) {
        ++i;
    }
    QVERIFY(i < words.size());
    QStringList lines;
    // Below any real position, so the first word always opens a line and lines.last() is not
    // reached on an empty list.
    double lineTop = -1;
    // The first step moves past the caption itself.
    for (++i; i < words.size() && words.at(i).text != QStringLiteral("ALGORITHM"); ++i) {
        // A word more than one point lower starts a new line; smaller differences count as the
        // same line.
        if (words.at(i).top > lineTop + 1) {
            lines << words.at(i).text;
            lineTop = words.at(i).top;
        } else {
            lines.last() += QLatin1Char(' ') + words.at(i).text;
        }
    }
    // Each line of the label on a line of its own, at most two.
    QCOMPARE(lines, shown);
}

void TestExportService::htmlSheetPrintsOnOnePage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("fr") << QStringLiteral("fr");
    QTest::newRow("en") << QStringLiteral("en");
    QTest::newRow("es") << QStringLiteral("es");
}

void TestExportService::htmlSheetPrintsOnOnePage()
{
    QFETCH(QString, locale);
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        QSKIP("chromium is not installed (scripts/install-deps.sh installs it)");
    }
    AppStrings::setLocale(locale);
    // A label that takes two lines in the table, with a 24-word phrase: the longest sheet of normal use.
    const QString label =
        QStringLiteral("Firstword cold storage of the family savings, second hardware wallet Lastword");
    const SeedPacket packet = makePacket(label, 220);
    const QString json = packet.toJsonString();

    QTemporaryDir dir;
    const QString htmlPath = dir.filePath(QStringLiteral("sheet.html"));
    const QString pdfPath = dir.filePath(QStringLiteral("sheet.pdf"));
    QVERIFY(writeFile(htmlPath, ExportService::buildHtmlContent(packet).toUtf8()));

    // The sheet is local and self-contained: no name resolves, no proxy answers, nothing is fetched in the
    // background, and the profile is a throw-away folder.
    QProcess browser;
    browser.start(chromium,
                  {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                   QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                   QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                   QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                   QStringLiteral("--disable-sync"), QStringLiteral("--disable-extensions"),
                   QStringLiteral("--disable-default-apps"), QStringLiteral("--disable-breakpad"),
                   QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND"),
                   QStringLiteral("--proxy-server=127.0.0.1:9"), QStringLiteral("--no-pdf-header-footer"),
                   QStringLiteral("--print-to-pdf=") + pdfPath, QUrl::fromLocalFile(htmlPath).toString()});
    QVERIFY(browser.waitForFinished(120000));
    // The printed file is what counts here; if it is missing, the browser's error output becomes
    // the failure message.
    QVERIFY2(QFileInfo::exists(pdfPath), browser.readAllStandardError().constData());

    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdfPath}));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Pages: +1$"), QRegularExpression::MultilineOption)),
             qPrintable(info));
    QVERIFY(info.contains(QStringLiteral("(A4)")));

    // The label did take two lines; the packet text is on the page.
    const QList<PdfWord> words = pdfWords(pdfPath);
    // Answers the top edge of the first word with this text, or -1 when the page lacks it, which
    // no real position can equal.
    const auto firstTop = [&](const QString& text) {
        for (const PdfWord& word : words) {
            if (word.text == text) {
                return word.top;
            }
        }
        return -1.0;
    };
    QVERIFY(firstTop(QStringLiteral("Firstword")) >= 0);
    // Proves that the label wrapped. On a single line both words would share one top edge, and the
    // page count would say nothing about the longer sheet.
    QVERIFY(firstTop(QStringLiteral("Lastword")) > firstTop(QStringLiteral("Firstword")) + 1);
    const QString text =
        QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdfPath, QStringLiteral("-")}));
    for (const QString& line : ExportService::wrapPayloadForPrint(json).split(QLatin1Char('\n'))) {
        // The last word of each printed line is enough, and it does not depend on how the
        // extracted text renders spaces.
        const QString tail = line.split(QLatin1Char(' ')).last();
        QVERIFY2(text.contains(tail), qPrintable(tail));
    }

    // The printed QR code scans back to exactly the packet's text.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), pdfPath,
                                     dir.filePath(QStringLiteral("page"))});
    QCOMPARE(decodeQr(dir.filePath(QStringLiteral("page-1.png"))), json.toUtf8());
}

void TestExportService::savesIntoEveryWritableFolder_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("fileName");
    // The label is lower-cased, and the space and the "#" become one underscore each, which gives
    // "ledger__1". Another underscore separates the time.
    QTest::newRow("pdf") << true << QStringLiteral("en") << QStringLiteral("My Ledger #1")
                         << QStringLiteral("quarvel_my_ledger__1_20241214T101530.pdf");
    QTest::newRow("html, no label, fr") << false << QStringLiteral("fr") << QString()
                                        << QStringLiteral("quarvel__aucun__20241214T101530.html");
    // Each of the three characters in "../" turns into an underscore, so the label cannot lead out
    // of the folder. The emoji is two UTF-16 units and gives two; with the label's own underscore
    // and the separator that makes four after the b.
    QTest::newRow("html, path characters and emoji")
        << false << QStringLiteral("en") << QStringLiteral("../A-b_\U0001F600")
        << QStringLiteral("quarvel____a-b____20241214T101530.html");
}

void TestExportService::savesIntoEveryWritableFolder()
{
    QFETCH(bool, pdf);
    QFETCH(QString, locale);
    QFETCH(QString, label);
    QFETCH(QString, fileName);
    AppStrings::setLocale(locale);
    QTemporaryDir root;
    // Nobody else may read a sheet, whatever the umask.
    const FileModes::UmaskScope loose{0};
    // A plain file where a storage folder should be fails for every user, root included.
    QFile blocker(root.filePath(QStringLiteral("removed_drive")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QStringList dirs{root.filePath(QStringLiteral("a")), blocker.fileName(), root.filePath(QStringLiteral("b"))};
    // The first folder has no packet folder yet; the last holds an older sheet of the same name, which is replaced.
    QVERIFY(QDir().mkpath(dirs.at(0)));
    QVERIFY(QDir().mkpath(dirs.at(2) + QStringLiteral("/.quarvel")));
    QFile older(dirs.at(2) + QStringLiteral("/.quarvel/") + fileName);
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("older sheet");
    older.close();
    const SeedPacket packet = makePacket(label);

    QFuture<int> future =
        pdf ? ExportService::savePdfToDirectories(packet, dirs) : ExportService::saveHtmlToDirectories(packet, dirs);
    future.waitForFinished();
    // Counts the folders written. The blocked one stands between the two good ones, so a save that
    // stopped at the first failure would answer 1.
    QCOMPARE(future.result(), 2);

    const QByteArray first = readAll(dirs.at(0) + QStringLiteral("/.quarvel/") + fileName);
    const QByteArray second = readAll(dirs.at(2) + QStringLiteral("/.quarvel/") + fileName);
    // Comes before the comparison with the second file, because two missing files would both read
    // as empty and compare equal.
    QVERIFY(pdf ? first.startsWith("%PDF-") : first.startsWith("<!DOCTYPE html>"));
    QCOMPARE(second, first);
    for (const QString& dir : {dirs.at(0), dirs.at(2)}) {
        // Exactly one visible file: nothing else was left beside the sheet.
        QCOMPARE(QDir(dir + QStringLiteral("/.quarvel")).entryList(QDir::Files), QStringList{fileName});
        // The last packet folder was created above under the open umask, so 0700 there means that
        // the save tightens a folder that already exists. The same goes for the older sheet and
        // 0600.
        QCOMPARE(FileModes::modeOf(dir + QStringLiteral("/.quarvel")), 0700);
        QCOMPARE(FileModes::modeOf(dir + QStringLiteral("/.quarvel/") + fileName), 0600);
    }
}

void TestExportService::sheetNotReadBackAsWrittenFailsItsLocation_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("earlierSheet");
    QTest::newRow("pdf") << true << false;
    QTest::newRow("pdf over an earlier sheet") << true << true;
    QTest::newRow("html") << false << false;
    QTest::newRow("html over an earlier sheet") << false << true;
}

void TestExportService::sheetNotReadBackAsWrittenFailsItsLocation()
{
    QFETCH(bool, pdf);
    QFETCH(bool, earlierSheet);
    AppStrings::setLocale(QStringLiteral("en"));
    QTemporaryDir root;
    const QStringList dirs{root.filePath(QStringLiteral("disk")), root.filePath(QStringLiteral("stick"))};
    for (const QString& dir : dirs) {
        QVERIFY(QDir().mkpath(dir));
    }
    const SeedPacket packet = makePacket(QStringLiteral("Ledger"));
    // The frozen clock makes the name known in advance, so the earlier sheet can be given exactly
    // the name that the save will use.
    const QString fileName = pdf ? QStringLiteral("quarvel_ledger_20241214T101530.pdf")
                                 : QStringLiteral("quarvel_ledger_20241214T101530.html");
    const QString failingFile = dirs.at(1) + QStringLiteral("/.quarvel/") + fileName;
    if (earlierSheet) {
        QVERIFY(QDir().mkpath(dirs.at(1) + QStringLiteral("/.quarvel")));
        QVERIFY(writeFile(failingFile, "earlier sheet"));
    }
    {
        // Covers the second folder only and ends with the block, before the results are read back.
        const StorageFixtures::GarbledWrites garbled(dirs.at(1));
        QFuture<int> future = pdf ? ExportService::savePdfToDirectories(packet, dirs)
                                  : ExportService::saveHtmlToDirectories(packet, dirs);
        future.waitForFinished();
        QCOMPARE(future.result(), 1); // the stick counts as not written
    }
    const QByteArray written = readAll(dirs.at(0) + QStringLiteral("/.quarvel/") + fileName);
    QVERIFY(pdf ? written.startsWith("%PDF-") : written.startsWith("<!DOCTYPE html>"));
    // The garbled sheet never got the name; an earlier sheet stays as it was.
    QCOMPARE(QDir(dirs.at(1) + QStringLiteral("/.quarvel")).entryList(QDir::Files),
             earlierSheet ? QStringList{fileName} : QStringList{});
    if (earlierSheet) {
        QCOMPARE(readAll(failingFile), QByteArray("earlier sheet"));
    }
}

void TestExportService::packetTooLongForQrWritesNothing()
{
    // Version 40 at level L holds 2953 bytes.
    const SeedPacket packet = makePacket(QString(3000, QLatin1Char('x')));
    QTemporaryDir root;
    const QStringList dirs{root.path()};
    // Both saves are started while the list is being built, before either is waited for.
    for (QFuture<int> future :
         {ExportService::savePdfToDirectories(packet, dirs), ExportService::saveHtmlToDirectories(packet, dirs)}) {
        try {
            // An exception from the worker is thrown again here or in result(), so the QFAIL below
            // is reached only if there was none.
            future.waitForFinished();
            future.result();
            QFAIL("the export reported success");
        } catch (const QUnhandledException& e) {
            // QFuture wraps an exception not derived from QException. Rethrowing the one inside
            // gives back its real type for the check.
            QVERIFY_THROWS_EXCEPTION(ExportError, std::rethrow_exception(e.exception()));
        }
    }
    // Not even the packet folder exists, so the failure came before anything was created on disk.
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral(".quarvel"))));
}

void TestExportService::cliBackupWritesTheSheet()
{
    QTemporaryDir root;
    const QString storage = root.filePath(QStringLiteral("usb"));
    QVERIFY(QDir().mkpath(storage));
    const SeedPacket packet = makePacket(QStringLiteral("Cold wallet"));
    // The program gets only an identifier, so the packet has to be stored in the folder it is
    // pointed at.
    SeedsStorage::writeToFiles(packet, {storage});
    const QString cli = qEnvironmentVariable("QUARVEL_CLI");
    QVERIFY2(QFileInfo(cli).isExecutable(), "QUARVEL_CLI must name the quarvel-cli program (ctest sets it)");

    QProcess process;
    process.start(cli,
                  {QStringLiteral("backup"), packet.id(), QStringLiteral("--pdf"), QStringLiteral("--dir"), storage});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // The spaces around the count keep it from matching a digit inside a path or a larger number.
    QVERIFY(process.readAllStandardOutput().contains(" 1 "));
    // The program is a separate process whose clock init() does not freeze, so the time in the
    // name is left open.
    const QStringList sheets = QDir(storage + QStringLiteral("/.quarvel"))
                                   .entryList({QStringLiteral("quarvel_cold_wallet_*.pdf")}, QDir::Files);
    QCOMPARE(sheets.size(), 1);
    QVERIFY(readAll(storage + QStringLiteral("/.quarvel/") + sheets.first()).startsWith("%PDF-"));

    // A folder that cannot be written is named on standard error; the sheet still reaches the other one.
    const QString unplugged = root.filePath(QStringLiteral("unplugged"));
    process.start(cli, {QStringLiteral("backup"), packet.id(), QStringLiteral("--html"), QStringLiteral("--dir"),
                        storage, QStringLiteral("--dir"), unplugged});
    QVERIFY(process.waitForFinished(60000));
    // One sheet written is enough for exit code 0; the failed folder shows only on standard error.
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput().contains(" 1 "));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(errors.contains(unplugged), qPrintable(errors));

    process.start(cli, {QStringLiteral("backup"), QStringLiteral("no-such-id"), QStringLiteral("--html"),
                        QStringLiteral("--dir"), storage});
    QVERIFY(process.waitForFinished(60000));
    // An unknown identifier leaves nothing to write and is reported through the exit code.
    QCOMPARE(process.exitCode(), 1);
}

// The generated .moc file is included at the end because the Q_OBJECT class is defined in this
// source file and not in a header.
QUARVEL_TEST_MAIN(TestExportService)
#include "tst_export_service.moc"
