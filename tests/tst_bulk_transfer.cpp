/*
 * Checks how seed packets are exported to text and files and read back in. Small packet builders
 * feed the exporter, whose output then serves as input for the parser and the full import, so both
 * directions are held to the same format. The parser tests look at packets and error text
 * separately, since a file can yield both. The import tests go on to real temporary folders and
 * check the saved files, the result counters, the summary text and how often the refresh signal is
 * raised. Locale, clock and storage settings are shared state that is set again around the tests.
 */
#include "l10n/app_strings.h"
#include "platform/clock.h"
#include "services/bulk_transfer.h"
#include "services/seeds_notifier.h"
#include "storage_fixtures.h"
#include "test_support.h"

#include <QSignalSpy>

using namespace StorageFixtures;

namespace {

// The label mixes what JSON must escape (quote, backslash, newline, tab, a control character) with
// what the export leaves as it is (slash, é). The creation time has six decimals, which must not
// be cut to milliseconds.
SeedPacket labelled()
{
    return packet(QStringLiteral("Quote \" back\\ slash/é\nline\tx\x01"), QStringLiteral("2025-03-14T10:22:33.123456Z"),
                  QStringLiteral("1a2b3c4d-aaaa-4bbb-8ccc-000000000001"));
}

// Takes n from 1 to 9: the id has room for one digit, so 10 would make its first group nine
// characters long. For example, plain(3) is "seed 3", created on 2025-01-03, with an id that
// starts with 00000003.
SeedPacket plain(int n)
{
    return packet(QStringLiteral("seed %1").arg(n),
                  QStringLiteral("2025-01-%1T00:00:00.000Z").arg(n, 2, 10, QLatin1Char('0')),
                  QStringLiteral("0000000%1-bbbb-4ccc-8ddd-000000000000").arg(n));
}

// Newest first, by creation days 3, 2 and 1, so a reader that reorders packets is noticed.
QList<SeedPacket> threePackets()
{
    return {plain(3), plain(2), plain(1)};
}

// Builds the text form of one packet: the tag directly followed by the Base64 of its JSON. The
// options choose between the standard and the URL-safe alphabet.
QByteArray tagged(const QString& tag, const SeedPacket& p, QByteArray::Base64Options options)
{
    return tag.toUtf8() + p.toJsonString().toUtf8().toBase64(options);
}

} // namespace

class TestBulkTransfer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void jsonExportIsByteExact();
    void compactExportAndFileNames();
    void exportSkipsFailingLocations();

    void readingImportFiles_data();
    void readingImportFiles();
    void summaryTexts();
    void filesAboveTheImportLimitAreRefused();

    void importSkipsPresentPacketsAndRoundTrips();
    void importGoesOnAfterPartialSavesAndStopsOnFailedOnes();
    void asyncImportRaisesRefreshOnInterfaceThread();

private:
    // The list of drives the tests work with; emptied before each test so that no real or earlier
    // drive adds folders.
    FakeDrives m_drives;
};

void TestBulkTransfer::initTestCase()
{
    // The expected texts are in English, so the result must not depend on the language of the
    // machine.
    AppStrings::setLocale(QStringLiteral("en"));
}

void TestBulkTransfer::init()
{
    m_drives.list.clear();
    resetStorage(m_drives);
    Preferences().setBool(QStringLiteral("storage_migrated_v2"), true);
    // compactExportAndFileNames pins the clock and does not release it, so it is released here
    // before the next test.
    Clock::useSystemClock();
}

void TestBulkTransfer::cleanupTestCase()
{
    // The override is global, so it is taken off when the tests are done.
    Drives::setProviderOverride(nullptr);
    Clock::useSystemClock();
}

void TestBulkTransfer::jsonExportIsByteExact()
{
    const QByteArray expected = R"([
  {
    "Version": 2,
    "Algorithm": "AES-256-GCM",
    "Kdf": "PBKDF2-SHA512",
    "KdfIterations": 600000,
    "Salt": "c2FsdHNhbHRzYWx0c2FsdA==",
    "Nonce": "bm9uY2Vub25jZW5v",
    "Tag": "dGFndGFndGFndGFndGFnAA==",
    "Ciphertext": "Y2lwaGVydGV4dA==",
    "CreatedUtc": "2025-03-14T10:22:33.123456Z",
    "Label": "Quote \" back\\ slash/é\nline\tx\u0001",
    "Id": "1a2b3c4d-aaaa-4bbb-8ccc-000000000001"
  },
  {
    "Version": 2,
    "Algorithm": "AES-256-GCM",
    "Kdf": "PBKDF2-SHA512",
    "KdfIterations": 600000,
    "Salt": "c2FsdHNhbHRzYWx0c2FsdA==",
    "Nonce": "bm9uY2Vub25jZW5v",
    "Tag": "dGFndGFndGFndGFndGFnAA==",
    "Ciphertext": "Y2lwaGVydGV4dA==",
    "CreatedUtc": "2025-01-01T00:00:00.000Z",
    "Label": "seed 1",
    "Id": "00000001-bbbb-4ccc-8ddd-000000000000"
  }
])";
    QCOMPARE(BulkTransfer::exportJsonText({labelled(), plain(1)}).toUtf8(), expected);
    // The general entry point with Format::Json must give the same bytes as the direct call.
    QCOMPARE(BulkTransfer::exportText({labelled(), plain(1)}, BulkTransfer::Format::Json).toUtf8(), expected);
}

void TestBulkTransfer::compactExportAndFileNames()
{
    const QString compact = BulkTransfer::exportCompactText({labelled(), plain(1)});
    // One packet per line, joined by a newline with none after the last. This works as a line
    // format because newlines inside a label are escaped.
    QCOMPARE(compact, labelled().toJsonString() + QLatin1Char('\n') + plain(1).toJsonString());
    QCOMPARE(BulkTransfer::exportText({plain(1)}, BulkTransfer::Format::Compact), plain(1).toJsonString());

    // The 987 ms are dropped and not rounded up, so the name ends in 101530 and not in 101531.
    // Both the instant and the expected name are in UTC.
    Clock::setFixedMs(QDateTime(QDate(2024, 12, 14), QTime(10, 15, 30, 987), Qt::UTC).toMSecsSinceEpoch());
    QCOMPARE(BulkTransfer::exportFileName(BulkTransfer::Format::Json),
             QStringLiteral("quarvel_backup_20241214T101530.json"));
    QCOMPARE(BulkTransfer::exportFileName(BulkTransfer::Format::Compact),
             QStringLiteral("quarvel_backup_20241214T101530.qvv1"));
}

void TestBulkTransfer::exportSkipsFailingLocations()
{
    QTemporaryDir root;
    const QString good = root.filePath(QStringLiteral("good"));
    // An ordinary file where a folder is expected: nothing can be created below it, so this
    // location fails without any change of permissions.
    const QString notAFolder = root.filePath(QStringLiteral("plain-file"));
    QDir().mkpath(good);
    writeFile(notAFolder, "x");
    const QByteArray content = BulkTransfer::exportJsonText(threePackets()).toUtf8();
    const QString name = QStringLiteral("quarvel_backup_20241214T101530.json");

    // The result is the number of locations written. The failing one comes first, which shows that
    // the export goes on after it; the folder that does not exist is not counted either.
    QCOMPARE(BulkTransfer::exportToLocations(content, name, {notAFolder, good, root.filePath(QStringLiteral("gone"))}),
             1);
    // The file goes into the packet folder of the location, under exactly the name passed in.
    QCOMPARE(packetFiles(good), QStringList{name});
    QCOMPARE(readFile(QDir(packetFolder(good)).filePath(name)), content);
    // With no location written the result is 0; a failing location is reported by the count and
    // not by an exception.
    QCOMPARE(BulkTransfer::exportToLocations(content, name, {notAFolder}), 0);
    // The name is never a path.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, BulkTransfer::exportToLocations(content, "../x.json", {good}));
    // The location is a good one, so the name alone causes the exception. A bad name is a mistake
    // of the caller, unlike a folder that cannot be written.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, BulkTransfer::exportToLocations(content, "..", {good}));
}

// readerError says whether an error text is expected. It does not mean that nothing was found:
// several rows expect both packets and an error.
void TestBulkTransfer::readingImportFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<bool>("readerError");

    const QList<SeedPacket> three = threePackets();
    const QStringList threeIds{three[0].id(), three[1].id(), three[2].id()};
    const QByteArray json = BulkTransfer::exportJsonText(three).toUtf8();
    const QByteArray compact = BulkTransfer::exportCompactText(three).toUtf8();
    // Replacing every newline byte touches line ends alone, since the labels here contain none and
    // JSON would escape them.
    QByteArray crlfJson = json;
    crlfJson.replace("\n", "\r\n");
    QByteArray crlfCompact = compact;
    crlfCompact.replace("\n", "\r\n");

    QTest::newRow("json export") << json << threeIds << false;
    QTest::newRow("json export, BOM and CR LF") << "\xEF\xBB\xBF" + crlfJson << threeIds << false;
    // Three objects on three lines are not one JSON document, so the error is set although the
    // line-by-line reading finds all three packets.
    QTest::newRow("compact export") << compact << threeIds << true;
    QTest::newRow("compact export, BOM and CR LF") << "\xEF\xBB\xBF" + crlfCompact + "\r\n" << threeIds << true;
    // A single line is a complete JSON object, so unlike the export of three packets it leaves no
    // error.
    QTest::newRow("compact export of one packet")
        << plain(1).toJsonString().toUtf8() << QStringList{plain(1).id()} << false;
    // Accepted lines are QVv2: with standard Base64, QVv1: with URL-safe Base64, and a bare JSON
    // object. Tags are matched by case, and lines that fit none of these are passed over. The ids
    // follow the order of the lines.
    QTest::newRow("tagged lines among notes")
        << "My old QR codes:\n\n" + tagged("QVv2:", plain(1), QByteArray::Base64Encoding) + "\r\n  note: second one\n" +
               tagged("QVv1:", plain(2), QByteArray::Base64UrlEncoding) + "\nqvv2:lowercase tag is a note\n" +
               plain(3).toJsonString().toUtf8() + "\n{not json}\n"
        << QStringList{plain(1).id(), plain(2).id(), plain(3).id()} << true;

    QByteArray thirdLacksSalt = json;
    // The last match lies in the third element. The six bytes replaced are the four letters of the
    // key and its two quotes.
    const qsizetype thirdSalt = thirdLacksSalt.lastIndexOf("\"Salt\"");
    thirdLacksSalt.replace(thirdSalt, 6, "\"Sel\"");
    // The two elements before the bad one are kept and the error is reported beside them.
    QTest::newRow("array whose third element lacks Salt")
        << thirdLacksSalt << QStringList{three[0].id(), three[1].id()} << true;
    QTest::newRow("array with a non-object")
        << "[" + plain(1).toJsonString().toUtf8() + ", 7]" << QStringList{plain(1).id()} << true;
    // Valid JSON without a packet gives no reader error, whereas the empty and blank files below
    // are not JSON at all and do.
    QTest::newRow("empty array") << QByteArray("[]") << QStringList{} << false;
    QTest::newRow("empty file") << QByteArray() << QStringList{} << true;
    QTest::newRow("blank file") << QByteArray(" \r\n\t\n ") << QStringList{} << true;
    QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF") << QStringList{} << true;
    QTest::newRow("number") << QByteArray(" 42 ") << QStringList{} << false;
    // The tag sits inside a JSON string, so the text is valid JSON and is not searched for tagged
    // lines.
    QTest::newRow("string") << QByteArray("\"QVv2:abc\"") << QStringList{} << false;
    QTest::newRow("object without Salt") << QByteArray(R"({"Nonce":"a","Tag":"b","Ciphertext":"c"})") << QStringList{}
                                         << true;
    // Files read as they are when they are valid UTF-8 bracketed by JSON; the others through the decoded text.
    QByteArray malformedLabel = BulkTransfer::exportJsonText({plain(1)}).toUtf8();
    // The byte 0xFF cannot occur in valid UTF-8, so this breaks the encoding while the JSON around
    // the label stays intact.
    malformedLabel.replace("seed 1", "seed \xff 1");
    // Invalid UTF-8 in a label is refused, as every other reader refuses it, instead of being stored as U+FFFD.
    QTest::newRow("malformed UTF-8 inside an array") << malformedLabel << QStringList{} << true;
    // The bytes are U+00A0 before the array and U+3000 after it. JSON does not count them as white
    // space, yet the file is still read in full and without an error.
    QTest::newRow("array between no-break spaces") << "\xC2\xA0" + json + "\xE3\x80\x80" << threeIds << false;
    // Two documents in one file give nothing, not even the packets of the first array.
    QTest::newRow("two arrays") << json + "\n" + json << QStringList{} << true;
    // Here the damage is in a line without a packet, so the packet below it is still read. The
    // first two bytes are also the UTF-16 little-endian mark, but the text must be taken as UTF-8.
    QTest::newRow("malformed UTF-8 in a note")
        << "\xff\xfe garbage\n" + plain(1).toJsonString().toUtf8() << QStringList{plain(1).id()} << true;
}

void TestBulkTransfer::readingImportFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, ids);
    QFETCH(bool, readerError);
    const BulkTransfer::ParsedImport parsed = BulkTransfer::parseImportBytes(bytes);
    QStringList got;
    for (const SeedPacket& p : parsed.packets) {
        got << p.id();
    }
    // Compares the order as well as the ids.
    QCOMPARE(got, ids);
    QCOMPARE(parsed.error.has_value(), readerError);
    if (readerError) {
        // An error that is present must carry text, because the summary shows it to the user.
        QVERIFY(!parsed.error->isEmpty());
    }
}

void TestBulkTransfer::summaryTexts()
{
    // Without an error set, the summary consists of the count line plus optional lines for
    // duplicates and for a partial save.
    BulkTransfer::ImportResult r;
    r.found = 5;
    r.imported = 2;
    r.duplicates = 3;
    QCOMPARE(BulkTransfer::importSummaryText(r),
             QStringLiteral("2 seed(s) imported successfully\n3 seed(s) already present, skipped"));
    r.partial = true;
    // A count of zero drops the duplicates line; the line about missing folders takes its place.
    r.duplicates = 0;
    QCOMPARE(BulkTransfer::importSummaryText(r),
             QStringLiteral("2 seed(s) imported successfully\nSeed saved, but not to all configured folders — check "
                            "your USB drive or external storage."));

    BulkTransfer::ImportResult none;
    none.error = BulkTransfer::ImportError::NoPackets;
    // Without a reader text the title stands alone, with no empty line after it.
    QCOMPARE(BulkTransfer::importSummaryText(none), QStringLiteral("Import error"));
    none.errorText = QStringLiteral("illegal value");
    QCOMPARE(BulkTransfer::importSummaryText(none), QStringLiteral("Import error\nillegal value"));

    BulkTransfer::ImportResult failed;
    // A failed save puts its text behind a colon on the same line, while a file without packets
    // puts it on a second line.
    failed.error = BulkTransfer::ImportError::SaveFailed;
    failed.errorText = QStringLiteral("Failed to save seed to any storage location. x");
    QCOMPARE(BulkTransfer::importSummaryText(failed),
             QStringLiteral("Import error: Failed to save seed to any storage location. x"));

    // The summary is translated when it is asked for, so the same result now gives a French title;
    // the reader's text is passed through unchanged. The locale is global and must go back to
    // English for the tests that follow.
    AppStrings::setLocale(QStringLiteral("fr"));
    QCOMPARE(BulkTransfer::importSummaryText(none), QStringLiteral("Erreur d'import\nillegal value"));
    AppStrings::setLocale(QStringLiteral("en"));
}

void TestBulkTransfer::filesAboveTheImportLimitAreRefused()
{
    // No folder is selected in this test, so the packets are looked for under the documents
    // folder.
    const QString dir = QDir::toNativeSeparators(Paths::documentsDir());
    // At the limit: a packet padded with white space is still read.
    QByteArray atLimit = plain(1).toJsonString().toUtf8();
    // Fills the packet up to exactly kMaxImportBytes, which shows that the limit itself is still
    // allowed.
    atLimit.append(QByteArray(BulkTransfer::kMaxImportBytes - atLimit.size(), ' '));
    const BulkTransfer::ImportResult taken = BulkTransfer::processImportBytes(atLimit);
    QVERIFY(taken.ok());
    QCOMPARE(taken.imported, 1);

    // One byte more: refused before any reading, saving or refresh, with its own error through the import error.
    QSignalSpy refreshed(&seedsRefreshNotifier(), &NotifierBase::changed);
    const QByteArray above = plain(2).toJsonString().toUtf8() + QByteArray(BulkTransfer::kMaxImportBytes, ' ');
    const BulkTransfer::ImportResult refused = BulkTransfer::processImportBytes(above);
    QCOMPARE(refused.error, BulkTransfer::ImportError::TooLarge);
    QCOMPARE(refused.imported, 0);
    QCOMPARE(BulkTransfer::importSummaryText(refused),
             QStringLiteral("Import error: the file is larger than 32 MB, it is not a Quarvel export file"));
    // The parser keeps the same limit when it is called directly, not just through the import.
    QVERIFY(BulkTransfer::parseImportBytes(above).packets.isEmpty());
    // Still the one packet from the import at the limit; the refused one left no file.
    QCOMPARE(packetFiles(dir).size(), 1);
    // Runs the event queue first, so that a refresh posted for later would be counted too.
    QCoreApplication::processEvents();
    QCOMPARE(refreshed.count(), 0);

    // From a file: a huge one is refused by its size, without its content being read.
    QTemporaryDir files;
    const QString sparse = files.filePath(QStringLiteral("huge.json"));
    {
        QFile file(sparse);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 2 << 30 is 2147483648 bytes, more than an int can hold, hence the qint64. The size is
        // set without writing content, and the block closes the file before it is read.
        QVERIFY(file.resize(qint64(2) << 30));
    }
    const BulkTransfer::ImportFile hugeFile = BulkTransfer::readImportFile(sparse);
    QCOMPARE(hugeFile.error, BulkTransfer::tooLargeText());
    // The refusal returns no bytes, not a part of the file.
    QVERIFY(hugeFile.bytes.isEmpty());
    const QString small = files.filePath(QStringLiteral("small.json"));
    writeFile(small, plain(3).toJsonString().toUtf8());
    const BulkTransfer::ImportFile smallFile = BulkTransfer::readImportFile(small);
    QVERIFY(smallFile.ok());
    QCOMPARE(smallFile.bytes, plain(3).toJsonString().toUtf8());
    // Its buffer is its own size, not the largest file's: that one is committed and wiped whole for every import.
    QVERIFY2(smallFile.bytes.capacity() < 64 * 1024, QByteArray::number(smallFile.bytes.capacity()).constData());
    // A file that cannot be opened is reported in the result as well, without an exception.
    QVERIFY(!BulkTransfer::readImportFile(files.filePath(QStringLiteral("missing.json"))).ok());
}

void TestBulkTransfer::importSkipsPresentPacketsAndRoundTrips()
{
    QTemporaryDir here, elsewhere;
    selectDirs({here.path()});
    for (const SeedPacket& p : threePackets()) {
        SeedsStorage::save(p);
    }
    // Kept as the reference for the later round trip, in the order in which loadAll returns the
    // packets.
    const QList<SeedPacket> stored = SeedsStorage::loadAll();
    const QByteArray exported = BulkTransfer::exportJsonText(stored).toUtf8();

    QSignalSpy refreshed(&seedsRefreshNotifier(), &NotifierBase::changed);
    // The same packets are still in the selected folder, so all three count as found and as
    // duplicates, and none is saved again. That is not an error: ok() stays true.
    BulkTransfer::ImportResult again = BulkTransfer::processImportBytes(exported);
    QCOMPARE(again.found, 3);
    QCOMPARE(again.imported, 0);
    QCOMPARE(again.duplicates, 3);
    QVERIFY(again.ok());
    QCOMPARE(BulkTransfer::importSummaryText(again),
             QStringLiteral("0 seed(s) imported successfully\n3 seed(s) already present, skipped"));
    // The refresh is raised once even though nothing new was stored.
    QCOMPARE(refreshed.size(), 1);

    // On a "machine" without those packets: the other folder alone, nothing else scanned holds them.
    QDir(packetFolder(here.path())).removeRecursively();
    selectDirs({elsewhere.path()});
    // A temporary that a killed save left behind goes with the import, as with any save.
    QVERIFY(QDir().mkpath(packetFolder(elsewhere.path())));
    const QString stale = QDir(packetFolder(elsewhere.path())).filePath(QStringLiteral("seed_killed.json.tmp"));
    writeFile(stale, "{\"Salt\":");
    {
        QFile file(stale);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Dated an hour back, so that it looks left behind and not like the temporary of a save
        // still running. The file has to be open for its time to be set.
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    const BulkTransfer::ImportResult fresh = BulkTransfer::processImportBytes("\xEF\xBB\xBF" + exported);
    QVERIFY(!QFile::exists(stale));
    QCOMPARE(fresh.imported, 3);
    QCOMPARE(fresh.duplicates, 0);
    QCOMPARE(BulkTransfer::importSummaryText(fresh), QStringLiteral("3 seed(s) imported successfully"));
    const QList<SeedPacket> restored = SeedsStorage::loadAll();
    QCOMPARE(restored.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Comparing the full JSON text by position covers every written field and also the order.
        QCOMPARE(restored[i].toJsonString(), stored[i].toJsonString());
        // The source is the folder the user selected, not the packet folder inside it.
        QCOMPARE(restored[i].sourceDir(), std::optional<QString>(elsewhere.path()));
    }
    // One more than before: a refresh is raised per import and not per packet.
    QCOMPARE(refreshed.size(), 2);

    // A packet without an "Id" gets one from its content, the same on every reading: stored once, then known.
    const QByteArray noId =
        R"({"Salt":"YQ==","Nonce":"Yg==","Tag":"Yw==","Ciphertext":"ZA==","CreatedUtc":"2025-01-01T00:00:00Z"})";
    // If the id were drawn at random, the second import of the same bytes would store the packet
    // again instead of finding it.
    const BulkTransfer::ImportResult first = BulkTransfer::processImportBytes(noId);
    QVERIFY2(first.ok(), qPrintable(first.errorText));
    QCOMPARE(first.imported, 1);
    const BulkTransfer::ImportResult known = BulkTransfer::processImportBytes(noId);
    QCOMPARE(known.imported, 0);
    QCOMPARE(known.duplicates, 1);
    // The three restored packets and the one without an id, which is stored once.
    QCOMPARE(SeedsStorage::loadAll().size(), 4);
}

void TestBulkTransfer::importGoesOnAfterPartialSavesAndStopsOnFailedOnes()
{
    QTemporaryDir root;
    const QString good = root.filePath(QStringLiteral("good"));
    const QString notAFolder = root.filePath(QStringLiteral("plain-file"));
    QDir().mkpath(good);
    writeFile(notAFolder, "x");
    QSignalSpy refreshed(&seedsRefreshNotifier(), &NotifierBase::changed);

    // Some folders only: every packet is imported, the summary says so.
    selectDirs({good, notAFolder});
    const BulkTransfer::ImportResult partial =
        BulkTransfer::processImportBytes(BulkTransfer::exportCompactText(threePackets()).toUtf8());
    // Saving to some of the folders is no error; the partial flag carries the warning and the
    // packets count as imported.
    QVERIFY(partial.ok());
    QVERIFY(partial.partial);
    QCOMPARE(partial.imported, 3);
    QCOMPARE(packetFiles(good).size(), 3);
    QVERIFY(BulkTransfer::importSummaryText(partial).endsWith(
        QStringLiteral("\nSeed saved, but not to all configured folders — check your USB drive or external storage.")));

    // No folder at all: the first save stops the import, nothing is saved, nothing to refresh.
    selectDirs({notAFolder});
    // The partial import has raised its own refresh, so the counter starts again from zero here.
    refreshed.clear();
    const BulkTransfer::ImportResult nowhere =
        BulkTransfer::processImportBytes(BulkTransfer::exportCompactText({plain(4), plain(5)}).toUtf8());
    QCOMPARE(nowhere.error, BulkTransfer::ImportError::SaveFailed);
    // Two packets were offered. The first cannot be saved anywhere, so the import ends there.
    QCOMPARE(nowhere.imported, 0);
    QVERIFY(nowhere.errorText.startsWith(QStringLiteral("Failed to save seed to any storage location. ")));
    QVERIFY(BulkTransfer::importSummaryText(nowhere).startsWith(
        QStringLiteral("Import error: Failed to save seed to any storage location. ")));
    QCOMPARE(refreshed.size(), 0);

    // A failure after some saves: what was saved stays saved, the packets after it are not, and the lists reload.
    selectDirs({good});
    // "2025" is not a full creation time, so this packet cannot be saved even in a good folder. It
    // is placed between two good ones to show both what is kept and what is no longer tried.
    const SeedPacket unnamable = packet("bad time", "2025", "99999999");
    const BulkTransfer::ImportResult stopped =
        BulkTransfer::processImportBytes(BulkTransfer::exportJsonText({plain(4), unnamable, plain(5)}).toUtf8());
    QCOMPARE(stopped.error, BulkTransfer::ImportError::SaveFailed);
    QCOMPARE(stopped.imported, 1);
    // Three files from the partial import and plain(4); plain(5), after the failure, was not
    // written.
    QCOMPARE(packetFiles(good).size(), 4);
    // One packet was saved before the stop, so the lists must reload although the result is an
    // error.
    QCOMPARE(refreshed.size(), 1);
}

void TestBulkTransfer::asyncImportRaisesRefreshOnInterfaceThread()
{
    QTemporaryDir dir;
    selectDirs({dir.path()});
    QSignalSpy refreshed(&seedsRefreshNotifier(), &NotifierBase::changed);
    QFuture<BulkTransfer::ImportResult> future =
        BulkTransfer::processImportBytesAsync(BulkTransfer::exportJsonText(threePackets()).toUtf8());
    // Blocks this thread until the import is done. The event loop does not run meanwhile, so a
    // refresh queued for this thread is still waiting.
    const BulkTransfer::ImportResult result = future.result();
    QCOMPARE(result.imported, 3);
    // Runs the event loop until the signal arrives; a plain comparison right after result() could
    // come too early.
    QTRY_COMPARE(refreshed.size(), 1);
    // The notifier must belong to the interface thread, so that slots which touch the interface
    // run there even when the import worked on another thread.
    QCOMPARE(seedsRefreshNotifier().thread(), QThread::currentThread());
}

// As the Q_OBJECT class is defined in this source file, its moc output has to be included below.
QUARVEL_TEST_MAIN(TestBulkTransfer)
#include "tst_bulk_transfer.moc"
