/*
 * Checks that a backup sheet can be read back from a PDF, a photo, a picture of a QR code or
 * pasted text, and matched with the stored packets. init() stores one fixed packet before each
 * test, and sheetPacket() builds an equal one whenever a test needs to print or compare it. The
 * packet goes through an exporter or qrSheet() into a file, for some rows through photographed()
 * as well, and then into PaperCheck, whose outcome, text and matching files are checked. The last
 * test runs the command line tool on such files and checks its exit codes.
 */
#include "cli_support.h"
#include "l10n/app_strings.h"
#include "services/export_service.h"
#include "services/paper_check.h"
#include "services/qr_image.h"
#include "storage_fixtures.h"
#include "test_support.h"

#include <QBuffer>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTransform>
#include <QUrl>

#include <unistd.h>

using namespace StorageFixtures;

namespace {

// A packet of the size a 24-word phrase gives, with a label that is not ASCII.
SeedPacket sheetPacket()
{
    // Built from fixed bytes, so each call gives an equal packet; the tests rely on this when they
    // compare a new one with what init() stored. The lengths are those before base64: 12 bytes
    // become 16 characters, 16 become 24 and 180 become 240.
    return SeedPacket(
        2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), 600000,
        QString::fromLatin1(QByteArray(16, 's').toBase64()), QString::fromLatin1(QByteArray(12, 'n').toBase64()),
        QString::fromLatin1(QByteArray(16, 't').toBase64()), QString::fromLatin1(QByteArray(180, 'c').toBase64()),
        QStringLiteral("2025-03-14T10:22:33.123456Z"), QStringLiteral("Été ledger"),
        QStringLiteral("1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d"));
}

// The photo a person takes of a printed sheet: a little turned, half the pixels, slightly out of focus, on the
// grey of a table.
QImage photographed(const QImage& page)
{
    QImage turned =
        page.convertToFormat(QImage::Format_RGB32).transformed(QTransform().rotate(7), Qt::SmoothTransformation);
    // Turning the page enlarges the picture to the box around it and leaves the corners outside
    // the page transparent. Drawn over grey, those corners take the colour of the table.
    QImage onGrey(turned.size(), QImage::Format_RGB32);
    onGrey.fill(QColor(128, 128, 128));
    {
        // The block ends the painter before the image is read again for scaling.
        QPainter p(&onGrey);
        p.drawImage(0, 0, turned);
    }
    const QImage half = onGrey.scaled(onGrey.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A 3x3 box blur.
    QImage blurred(half.size(), QImage::Format_RGB32);
    // Reads from one image and writes to another; blurring in place would average pixels that are
    // already blurred.
    for (int y = 0; y < half.height(); ++y) {
        for (int x = 0; x < half.width(); ++x) {
            // Counts the neighbours that exist: 9 inside the picture, 6 on an edge, 4 in a corner.
            // Dividing by this count instead of 9 keeps the borders from going dark, and it cannot
            // be zero because the pixel itself is always counted.
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= half.width() || yy >= half.height()) {
                        continue;
                    }
                    const QRgb c = half.pixel(xx, yy);
                    r += qRed(c);
                    g += qGreen(c);
                    b += qBlue(c);
                    ++n;
                }
            }
            blurred.setPixel(x, y, qRgb(r / n, g / n, b / n));
        }
    }
    return blurred;
}

// True only when the program ended normally with exit code 0 within 120000 ms, two minutes. A
// program that cannot be started also fails the wait. On failure its error output is logged, since
// the caller sees only false.
bool runTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << process.readAllStandardError();
        return false;
    }
    return true;
}

// Gives a path only when exactly one exported file has the suffix. None and several both give an
// empty string, so one isEmpty() check in the caller covers both.
QString onlyFile(const QString& storageDir, const QString& suffix)
{
    const QStringList names =
        QDir(SeedsStorage::packetDir(storageDir)).entryList({QStringLiteral("quarvel_*") + suffix}, QDir::Files);
    return names.size() == 1 ? QDir(SeedsStorage::packetDir(storageDir)).filePath(names.first()) : QString();
}

// Sets the codes side by side in cells 700 pixels wide, each with a white border of 50 that
// separates it from its neighbour. The second code starts at x = 700 * 1 + 50 = 750, 100 pixels
// after the end of the first.
QImage qrSheet(const QList<QByteArray>& payloads)
{
    QImage sheet(700 * int(payloads.size()), 700, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (int i = 0; i < payloads.size(); ++i) {
        p.drawImage(QRect(700 * i + 50, 50, 600, 600),
                    QImage::fromData(QrImage::png(QString::fromUtf8(payloads[i]), 600)));
    }
    return sheet;
}

} // namespace

class TestPaperCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanupTestCase();

    void printedSheetsMatchTheirPacket_data();
    void printedSheetsMatchTheirPacket();
    void theSheetOfAnotherPacketOrAChangedOneDoesNotMatch();
    void badInputIsNamedAndChangesNothing_data();
    void badInputIsNamedAndChangesNothing();
    void pastedTextMatches();
    void cliVerifyBackup();

private:
    FakeDrives m_drives;
    QTemporaryDir m_store;
};

// Runs before each test and each data row, so a row does not depend on what an earlier one stored
// or on the language it left behind.
void TestPaperCheck::init()
{
    resetStorage(m_drives);
    Preferences prefs;
    prefs.setBool(QStringLiteral("storage_migrated_v2"), true);
    prefs.setString(QStringLiteral("app_locale"), QStringLiteral("en"));
    AppStrings::setLocale(QStringLiteral("en"));
    // The folder lives as long as the test object, so it still holds the files of the previous
    // row. They go before the new packet is written, which leaves exactly one packet to match.
    QDir(SeedsStorage::packetDir(m_store.path())).removeRecursively();
    selectDirs({m_store.path()});
    SeedsStorage::writeToFiles(sheetPacket(), {m_store.path()});
}

void TestPaperCheck::cleanupTestCase()
{
    // The override is shared by the process, while the fake drives die with this test object, so
    // it is taken away first.
    Drives::setProviderOverride(nullptr);
}

void TestPaperCheck::printedSheetsMatchTheirPacket_data()
{
    // The start of the form picks the exporter and a "photo" ending adds the camera step, so the
    // plain "pdf" row hands the exported file itself to the check.
    QTest::addColumn<QString>("form");
    QTest::newRow("PDF sheet, the file itself") << QStringLiteral("pdf");
    QTest::newRow("PDF sheet, printed by pdftoppm and photographed") << QStringLiteral("pdf-photo");
    QTest::newRow("HTML sheet, shot by Chromium and photographed") << QStringLiteral("html-photo");
}

void TestPaperCheck::printedSheetsMatchTheirPacket()
{
    QFETCH(QString, form);
    const SeedPacket packet = sheetPacket();
    QTemporaryDir out;
    QString input;
    if (form.startsWith(QStringLiteral("pdf"))) {
        // One folder is given, so a count of one means that the sheet was saved.
        QCOMPARE(ExportService::savePdfToDirectoriesSync(packet, {out.path()}), 1);
        const QString pdf = onlyFile(out.path(), QStringLiteral(".pdf"));
        QVERIFY(!pdf.isEmpty());
        input = pdf;
        if (form == QStringLiteral("pdf-photo")) {
            // 150 is the resolution in dots per inch. With -singlefile the tool adds no page
            // number to the name, so the output is page.png, as the next step expects.
            QVERIFY(runTool(QStringLiteral("pdftoppm"),
                            {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                             QStringLiteral("-singlefile"), pdf, out.filePath(QStringLiteral("page"))}));
            input = out.filePath(QStringLiteral("page.png"));
        }
    } else {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty()) {
            QSKIP("chromium is not installed (scripts/install-deps.sh installs it)");
        }
        QCOMPARE(ExportService::saveHtmlToDirectoriesSync(packet, {out.path()}), 1);
        const QString html = onlyFile(out.path(), QStringLiteral(".html"));
        QVERIFY(!html.isEmpty());
        // The profile lies in the temporary folder, so the user's own browser settings play no
        // part. Host names are made unresolvable, so the sheet has to show its code without the
        // network. The window of 1240 by 1754 at a scale factor of 2 gives a shot of 2480 by 3508
        // pixels.
        QStringList args{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
                         QStringLiteral("--user-data-dir=") + out.filePath(QStringLiteral("profile")),
                         QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                         QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                         QStringLiteral("--disable-extensions"),
                         QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND"),
                         QStringLiteral("--proxy-server=127.0.0.1:9"), QStringLiteral("--hide-scrollbars"),
                         QStringLiteral("--window-size=1240,1754"),
                         // Printed at twice the screen's density (192 dpi), as a printer or a scanner gives it.
                         QStringLiteral("--force-device-scale-factor=2"),
                         QStringLiteral("--screenshot=") + out.filePath(QStringLiteral("shot.png")),
                         QUrl::fromLocalFile(html).toString()};
        // Chromium's sandbox refuses to run as root; for anyone else it stays on.
        if (geteuid() == 0) {
            args.prepend(QStringLiteral("--no-sandbox"));
        }
        QVERIFY(runTool(chromium, args));
        input = out.filePath(QStringLiteral("shot.png"));
    }
    // Saving as JPEG at quality 85 adds compression loss to the turn, the halving and the blur.
    // The original page is read from input before the name is changed to the photo's.
    if (form.endsWith(QStringLiteral("photo"))) {
        const QImage page(input);
        QVERIFY(!page.isNull());
        input = out.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(photographed(page).save(input, "JPEG", 85));
    }

    const PaperCheck::Result result = PaperCheck::checkFile(input);
    QVERIFY2(result.outcome == PaperCheck::Outcome::Matches, qPrintable(PaperCheck::describe(result)));
    // Compared byte for byte: the accented label has to survive printing and reading as UTF-8.
    QCOMPARE(result.payload, packet.toJsonString().toUtf8());
    // Only m_store is a selected folder, so the sheet just exported to the other folder is not
    // counted as a match.
    QCOMPARE(result.matchingFiles,
             QStringList{QDir(SeedsStorage::packetDir(m_store.path())).filePath(SeedsStorage::filename(packet))});
    QVERIFY(
        PaperCheck::describe(result).startsWith(QStringLiteral("The sheet matches the stored seed \"Été ledger\"")));
}

void TestPaperCheck::theSheetOfAnotherPacketOrAChangedOneDoesNotMatch()
{
    const SeedPacket stored = sheetPacket();
    // Same id, date and label as the stored packet but other encrypted bytes. The check therefore
    // finds the stored seed and reports Differs, not NotStored.
    const SeedPacket changed(stored.version(), stored.algorithm(), stored.kdf(), stored.kdfIterations(), stored.salt(),
                             stored.nonce(), stored.tag(), QString::fromLatin1(QByteArray(180, 'd').toBase64()),
                             stored.createdUtc(), stored.label(), stored.id());
    PaperCheck::Result result = PaperCheck::checkImage(qrSheet({changed.toJsonString().toUtf8()}));
    QCOMPARE(result.outcome, PaperCheck::Outcome::Differs);
    QVERIFY(result.matchingFiles.isEmpty());

    // No stored packet has this id, so the outcome is NotStored; the result still carries the
    // packet read from the sheet.
    const SeedPacket other = packet("other", "2025-01-01T00:00:00.000Z", "99999999-0000");
    result = PaperCheck::checkImage(qrSheet({other.toJsonString().toUtf8()}));
    QCOMPARE(result.outcome, PaperCheck::Outcome::NotStored);
    QCOMPARE(result.packet->id(), other.id());
}

void TestPaperCheck::badInputIsNamedAndChangesNothing_data()
{
    QTest::addColumn<QString>("kind");
    // The outcome travels as an int, which the test macros can store and print without registering
    // the enum.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::newRow("no QR code") << "blank" << int(PaperCheck::Outcome::NoQr) << "No QR code found";
    QTest::newRow("two QR codes") << "two" << int(PaperCheck::Outcome::SeveralQr) << "Several QR codes found";
    QTest::newRow("a QR code that is no packet")
        << "hello" << int(PaperCheck::Outcome::NotAPacket) << "This is not a Quarvel seed";
    QTest::newRow("an unreadable image") << "garbled" << int(PaperCheck::Outcome::Unreadable)
                                         << "This file cannot be read (the image is unreadable or damaged)";
    QTest::newRow("a PDF that is not one") << "pdf" << int(PaperCheck::Outcome::Unreadable)
                                           << "This file cannot be read (the PDF is unreadable or has no page)";
    QTest::newRow("a missing file") << "missing" << int(PaperCheck::Outcome::Unreadable) << "This file cannot be read";
}

void TestPaperCheck::badInputIsNamedAndChangesNothing()
{
    QFETCH(QString, kind);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("sheet.png"));
    const QByteArray line = sheetPacket().toJsonString().toUtf8();
    if (kind == QStringLiteral("blank")) {
        QImage grey(800, 1100, QImage::Format_RGB32);
        grey.fill(QColor(200, 200, 200));
        QVERIFY(grey.save(path));
    } else if (kind == QStringLiteral("two")) {
        // Both codes hold the same valid packet, and it is still refused: the number of codes
        // decides, not whether they agree.
        QVERIFY(qrSheet({line, line}).save(path));
    } else if (kind == QStringLiteral("hello")) {
        QVERIFY(qrSheet({"hello"}).save(path));
    } else if (kind == QStringLiteral("garbled")) {
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(qrSheet({line}).save(&buffer, "PNG"));
        // The first third of a real PNG keeps the signature and the header, so the file looks like
        // an image until its data breaks off.
        writeFile(path, png.left(png.size() / 3));
    } else if (kind == QStringLiteral("pdf")) {
        path = dir.filePath(QStringLiteral("sheet.pdf"));
        writeFile(path, "%PDF-1.4\nnot really\n");
    } else {
        // The remaining kind is "missing": the path is named but no file is written.
        path = dir.filePath(QStringLiteral("nowhere.png"));
    }
    // Listed before and after the check, because reading a bad sheet must leave the stored packets
    // alone.
    const QStringList before = packetFiles(m_store.path());
    const PaperCheck::Result result = PaperCheck::checkFile(path);
    QCOMPARE(int(result.outcome), outcome);
    QVERIFY2(PaperCheck::describe(result).startsWith(message), qPrintable(PaperCheck::describe(result)));
    QCOMPARE(packetFiles(m_store.path()), before);
    // The three languages name it too.
    for (const QString& locale : {QStringLiteral("fr"), QStringLiteral("es")}) {
        // The text is made when describe() is called, so the same result can be named again in
        // another language without a second check.
        AppStrings::setLocale(locale);
        QVERIFY(!PaperCheck::describe(result).startsWith(message));
        QVERIFY(!PaperCheck::describe(result).isEmpty());
    }
    AppStrings::setLocale(QStringLiteral("en"));
}

void TestPaperCheck::pastedTextMatches()
{
    const QByteArray line = sheetPacket().toJsonString().toUtf8();
    QCOMPARE(PaperCheck::checkText(line).outcome, PaperCheck::Outcome::Matches);
    // As printed on the sheet: wrapped over several lines.
    const QByteArray wrapped = ExportService::wrapPayloadForPrint(QString::fromUtf8(line)).toUtf8();
    // Without a line break the next check would only repeat the first one.
    QVERIFY(wrapped.contains('\n'));
    QCOMPARE(PaperCheck::checkText(wrapped).outcome, PaperCheck::Outcome::Matches);
    // Valid JSON is not enough; a packet with only its version is refused.
    QCOMPARE(PaperCheck::checkText("{\"Version\":2}").outcome, PaperCheck::Outcome::NotAPacket);
}

void TestPaperCheck::cliVerifyBackup()
{
    // The tool is run as a separate program, so the environment has to name a built executable.
    QVERIFY2(QFileInfo(qEnvironmentVariable("QUARVEL_CLI")).isExecutable(), "QUARVEL_CLI must name quarvel-cli");
    QTemporaryDir dir;
    const QString sheet = dir.filePath(QStringLiteral("scan.png"));
    QVERIFY(photographed(qrSheet({sheetPacket().toJsonString().toUtf8()})).save(sheet));
    // The tool gets its folder by argument and does not depend on the folders selected inside this
    // process.
    const QStringList dirs{QStringLiteral("--dir"), m_store.path()};
    CliSupport::CliRun run = CliSupport::runCli(dirs + QStringList{QStringLiteral("verify-backup"), sheet});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(QString::fromUtf8(run.out).contains(QStringLiteral("matches the stored seed")));

    const QString text = dir.filePath(QStringLiteral("packet.txt"));
    // A text file with the packet's JSON is accepted in place of a picture. It is read correctly
    // but its seed is not stored, which gives exit code 1.
    writeFile(text, packet("other", "2025-01-01T00:00:00.000Z", "99999999-0000").toJsonString().toUtf8());
    QCOMPARE(CliSupport::runCli(dirs + QStringList{QStringLiteral("verify-backup"), text}).exitCode, 1);

    const QString blank = dir.filePath(QStringLiteral("blank.png"));
    QImage white(300, 300, QImage::Format_RGB32);
    white.fill(Qt::white);
    QVERIFY(white.save(blank));
    run = CliSupport::runCli(dirs + QStringList{QStringLiteral("verify-backup"), blank});
    // Exit code 2 means that no check could be made, here for want of a QR code and below for want
    // of a file name. Code 1 is kept for a packet that was read and not matched.
    QCOMPARE(run.exitCode, 2);
    QVERIFY(QString::fromUtf8(run.err).contains(QStringLiteral("No QR code found")));
    QCOMPARE(CliSupport::runCli(dirs + QStringList{QStringLiteral("verify-backup")}).exitCode, 2);
}

QUARVEL_TEST_MAIN(TestPaperCheck)
#include "tst_paper_check.moc"
