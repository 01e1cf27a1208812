/*
 * Exercises quarvel-cli end to end: each test lays out packet files in temporary folders, starts
 * the program through cli() and compares its exit status, output and error text with exact
 * expectations. The test and the program share state only on disk, as packet folders and
 * preferences, so everything a command depends on has to be written before cli() is called.
 * Results are then read back in this process with the same storage classes. Across the tests, 0
 * means done, 1 means the work failed in whole or part, and 2 means the command or its argument
 * could not be used.
 */
#include "cli_support.h"
#include "crypto/seed_crypto.h"
#include "models/packet_codecs.h"
#include "services/bulk_transfer.h"
#include "storage_fixtures.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace StorageFixtures;

namespace {

struct Run
{
    // Starts at -1, which matches none of the expected statuses 0, 1 and 2, so a Run that was
    // never filled in cannot pass a comparison.
    int code = -1;
    QString out;
    QString err;
};

// Runs the real quarvel-cli with this test's isolated HOME and input on standard input; its output as text.
Run cli(const QStringList& args, const QByteArray& input = {})
{
    // Both streams are decoded as UTF-8, which lets the tests compare accented text such as
    // "importée(s)" directly.
    const CliSupport::CliRun run = CliSupport::runCli(args, input);
    return Run{run.exitCode, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

} // namespace

class TestCliStorage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void listShowAndDelete();
    void exportThenImportElsewhere();
    void exportNamesARefusedFolder();
    void importReportsProblems();
    void dirOptionAndPaths();
    void encryptSavesAndDecryptOpensStoredSeeds();

private:
    // One object serves the whole class and is handed to resetStorage before each test.
    FakeDrives m_drives;
};

void TestCliStorage::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so an unset variable gives one clear
    // message instead of a failure in each test. Unset reads as an empty path, which is not
    // executable.
    QVERIFY2(QFileInfo(qEnvironmentVariable("QUARVEL_CLI")).isExecutable(), "QUARVEL_CLI must name quarvel-cli");
}

void TestCliStorage::init()
{
    // Qt Test calls init() before each test function, so no test may count on folders or
    // preferences left by the one before it.
    resetStorage(m_drives);
    Preferences prefs;
    prefs.setBool(QStringLiteral("storage_migrated_v2"), true);
    // The expected texts are English. Setting the locale each time also undoes the switch to "fr"
    // made by exportThenImportElsewhere().
    prefs.setString(QStringLiteral("app_locale"), QStringLiteral("en"));
}

void TestCliStorage::listShowAndDelete()
{
    // The older packet goes into both folders and the newer one only into the second. Listing must
    // therefore merge two copies into one entry, and deleting must remove two files.
    QTemporaryDir e, f;
    const SeedPacket older = packet("older", "2025-01-01T00:00:00.000Z", "11111111-aaaa");
    // The hex escape ends at '[', which is not a hex digit, so the label holds the single
    // character U+001B followed by "[31m".
    const SeedPacket newer = packet("newer\x1b[31m", "2025-02-01T00:00:00.000Z", "22222222-bbbb");
    SeedsStorage::writeToFiles(older, {e.path(), f.path()});
    SeedsStorage::writeToFiles(newer, {f.path()});
    const QStringList dirs{"--dir", e.path(), "--dir", f.path()};

    Run run = cli(QStringList{"list"} + dirs);
    QCOMPARE(run.code, 0);
    // The output ends with a newline; skipping empty parts drops the empty piece after it, so the
    // size is the number of seeds listed.
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // Newest first; a terminal escape in a label is never printed as is, but written out as every label shows it.
    QCOMPARE(lines[0], QStringLiteral("22222222-bbbb\t2025-02-01T00:00:00.000Z\tnewer[U+001B][31m\t") + f.path());
    // Two copies give one line, with the folders joined by ", " in the order of the --dir options.
    QCOMPARE(lines[1], QStringLiteral("11111111-aaaa\t2025-01-01T00:00:00.000Z\tolder\t") + e.path() +
                           QStringLiteral(", ") + f.path());

    run = cli(QStringList{"list", "--json"} + dirs);
    QCOMPARE(run.code, 0);
    const QJsonArray array = QJsonDocument::fromJson(run.out.toUtf8()).array();
    QCOMPARE(array.size(), 2);
    // The JSON label must equal the packet's own label(), unlike the text listing, where the
    // escape is written out as [U+001B].
    QCOMPARE(array[0].toObject().value("label").toString(), newer.label());
    QCOMPARE(array[1].toObject().value("id").toString(), older.id());
    QCOMPARE(array[1].toObject().value("createdUtc").toString(), older.createdUtc());
    QCOMPARE(array[1].toObject().value("folders").toArray().toVariantList(), (QVariantList{e.path(), f.path()}));

    run = cli(QStringList{"show", older.id()} + dirs);
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, older.toJsonString() + QLatin1Char('\n'));
    // An id that matches nothing is a failed lookup, status 1; leaving the id out is a usage
    // error, status 2.
    QCOMPARE(cli(QStringList{"show", "nope"} + dirs).code, 1);
    QCOMPARE(cli(QStringList{"show"} + dirs).code, 2);

    run = cli(QStringList{"delete", older.id()} + dirs);
    QCOMPARE(run.code, 0);
    // One delete removes the packet from both folders and leaves the other packet in the second
    // folder alone. Repeating it finds nothing, which is a failure with a message, not a silent
    // success.
    QCOMPARE(packetFiles(e.path()), QStringList{});
    QCOMPARE(packetFiles(f.path()), QStringList{SeedsStorage::filename(newer)});
    run = cli(QStringList{"delete", older.id()} + dirs);
    QCOMPARE(run.code, 1);
    QVERIFY(!run.err.isEmpty());
}

void TestCliStorage::exportThenImportElsewhere()
{
    QTemporaryDir here, other, outDir;
    SeedsStorage::writeToFiles(packet("a", "2025-01-01T00:00:00.000Z", "11111111-aaaa"), {here.path()});
    SeedsStorage::writeToFiles(packet("b", "2025-01-02T00:00:00.000Z", "22222222-bbbb"), {here.path()});
    selectDirs({here.path()});
    // Taken before the export runs, because the export writes into the very folder loadAll()
    // reads. It also needs selectDirs() first, since loadAll() takes no folders of its own.
    const QByteArray expected = BulkTransfer::exportJsonText(SeedsStorage::loadAll()).toUtf8();

    // Into the chosen folder's packet folder, under the stamped name.
    Run run = cli({"export", "--format", "json"});
    QCOMPARE(run.code, 0);
    const QStringList exports =
        QDir(packetFolder(here.path())).entryList({QStringLiteral("quarvel_backup_*.json")}, QDir::Files);
    QCOMPARE(exports.size(), 1);
    // The stamp is eight digits, a T and six digits, as in quarvel_backup_20250102T030405.json.
    // The anchors rule out any prefix or suffix.
    QVERIFY(QRegularExpression(QStringLiteral("^quarvel_backup_\\d{8}T\\d{6}\\.json$")).match(exports[0]).hasMatch());
    const QString exportPath = QDir(packetFolder(here.path())).filePath(exports[0]);
    QCOMPARE(readFile(exportPath), expected);
    QCOMPARE(run.out, QStringLiteral("2 seed(s) exported successfully\n") + exportPath + QLatin1Char('\n'));
    // The listing is not confused by the export file beside the packets.
    QCOMPARE(SeedsStorage::loadAll().size(), 2);

    // Kept in a third directory because the first storage folder is removed further down, while
    // this file is still needed as the import's input.
    const QString compactPath = outDir.filePath(QStringLiteral("all.qvv1"));
    QCOMPARE(cli({"export", "--format", "compact", "--out", compactPath}).code, 0);
    QCOMPARE(readFile(compactPath), BulkTransfer::exportCompactText(SeedsStorage::loadAll()).toUtf8());
    // An unknown format is a usage error, status 2.
    QCOMPARE(cli({"export", "--format", "xml"}).code, 2);

    // Imported again here: all present.
    run = cli({"import", exportPath});
    QCOMPARE(run.code, 0);
    // Packets already stored are counted and skipped, and an import that adds nothing for that
    // reason still succeeds.
    QCOMPARE(run.out, QStringLiteral("0 seed(s) imported successfully\n2 seed(s) already present, skipped\n"));

    // Imported into another folder (the first one emptied): both saved there, in the user's language.
    QDir(packetFolder(here.path())).removeRecursively();
    // The program reads this preference when it starts, so the change applies from the next cli()
    // call. The exact comparison below also proves that no line about skipped seeds follows.
    Preferences().setString(QStringLiteral("app_locale"), QStringLiteral("fr"));
    run = cli({"--dir", other.path(), "import", compactPath});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QStringLiteral("2 seed(s) importée(s) avec succès\n"));
    QCOMPARE(packetFiles(other.path()).size(), 2);
}

void TestCliStorage::exportNamesARefusedFolder()
{
    QTemporaryDir here, stick, elsewhere;
    SeedsStorage::writeToFiles(packet("a", "2025-01-01T00:00:00.000Z", "11111111-aaaa"), {here.path()});
    // QFile::link takes the target first and the link's name second: the packet folder on the
    // second location becomes a link to an outside directory.
    QVERIFY(QFile::link(elsewhere.path(), packetFolder(stick.path())));
    selectDirs({here.path(), stick.path()});

    // Written where it may be; the folder left out is named on standard error, and nothing follows the link.
    const Run run = cli({"export", "--format", "json"});
    // The status stays 0 because one of the two folders was written. A partial "encrypt --save"
    // differs: it exits with 1.
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral("1 seed(s) exported successfully\n")), qPrintable(run.out));
    QVERIFY2(run.err.contains(QStringLiteral("Not written to 1 location(s): ")) &&
                 run.err.contains(packetFolder(stick.path())),
             qPrintable(run.err));
    // Had the export followed the link, its file would be lying in this directory.
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    // The listing names it too.
    const Run listed = cli({"list"});
    QCOMPARE(listed.code, 0);
    QVERIFY2(listed.err.contains(stick.path() + QStringLiteral(": refused")), qPrintable(listed.err));
}

void TestCliStorage::importReportsProblems()
{
    QTemporaryDir dir;
    const QString emptyFile = dir.filePath(QStringLiteral("empty.json"));
    // This is valid JSON without a single seed, so the file can be read but there is nothing to
    // import: status 1 and the bare message with no detail.
    writeFile(emptyFile, "[]");
    Run run = cli({"--dir", dir.path(), "import", emptyFile});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err, QStringLiteral("Import error\n"));

    // A missing file and a directory in place of a file are both unusable arguments, status 2,
    // unlike a readable file without seeds.
    QCOMPARE(cli({"--dir", dir.path(), "import", dir.filePath(QStringLiteral("missing"))}).code, 2);
    QCOMPARE(cli({"--dir", dir.path(), "import", dir.path()}).code, 2);

    const QString one = dir.filePath(QStringLiteral("one.json"));
    // The input is a good packet, so the failure below can only come from saving. The target is a
    // plain file, and no packet folder can be created beneath it.
    writeFile(one, packet("x", "2025-01-01T00:00:00.000Z", "abcdefgh").toJsonString().toUtf8());
    const QString notAFolder = dir.filePath(QStringLiteral("plain-file"));
    writeFile(notAFolder, "x");
    run = cli({"--dir", notAFolder, "import", one});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("Import error: Failed to save seed to any storage location. ")),
             qPrintable(run.err));
}

void TestCliStorage::dirOptionAndPaths()
{
    QTemporaryDir a, b;
    selectDirs({a.path()});
    Run run = cli({"paths"});
    QCOMPARE(run.code, 0);
    // The leading newline ties the match to the start of a line, so "selected: " inside some other
    // text would not count.
    QVERIFY(run.out.contains(QStringLiteral("\nselected: ") + a.path() + QLatin1Char('\n')));
    QVERIFY(run.out.contains(QStringLiteral("\nscan: ") + a.path() + QLatin1Char('\n')));
    // The documents folder is scanned although it was not chosen.
    QVERIFY(run.out.contains(QStringLiteral("\nscan: ") + QDir::toNativeSeparators(Paths::documentsDir()) +
                             QLatin1Char('\n')));

    // --dir replaces the choice for that one command, before or after the command name, relative or not.
    run = cli({"paths", "--dir", b.path()});
    QVERIFY(run.out.contains(QStringLiteral("\nselected: ") + b.path() + QLatin1Char('\n')));
    // Here the leading newline is left out on purpose of a wider match: the old choice must not
    // appear on any line, the first included.
    QVERIFY(!run.out.contains(QStringLiteral("selected: ") + a.path()));
    // The stored choice must survive the override. Comparing with an optional tells a preference
    // that was removed from one that holds a list.
    QCOMPARE(Preferences().getStringList(QStringLiteral("storage_selected_paths")),
             std::optional(QStringList{a.path()}));

    // A --dir with no value and one with an empty value are both usage errors; neither falls back
    // to the stored choice.
    QCOMPARE(cli({"list", "--dir"}).code, 2);
    QCOMPARE(cli({"--dir=", "list"}).code, 2);
}

void TestCliStorage::encryptSavesAndDecryptOpensStoredSeeds()
{
    QTemporaryDir dir;
    // Secrets travel on standard input, the phrase on the first line and the password on the
    // second.
    const QByteArray phrase = "abandon ability able about above absent absorb abstract absurd abuse access accident";
    const QByteArray password = "Sturdy password 42";

    // No folder chosen: refused before any key derivation.
    Run run = cli({"encrypt", "--save"}, phrase + "\n" + password + "\n");
    QCOMPARE(run.code, 1);
    QVERIFY(run.out.isEmpty());

    run = cli({"encrypt", "--save", "--label", "Cold", "--dir", dir.path()}, phrase + "\n" + password + "\n");
    QCOMPARE(run.code, 0);
    // On success the output is the saved file's name, so once trimmed of its newline it must equal
    // the one name found in the folder.
    QCOMPARE(packetFiles(dir.path()), QStringList{run.out.trimmed()});
    QFile stored(QDir(SeedsStorage::packetDir(dir.path())).filePath(run.out.trimmed()));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(SeedPacket::fromJsonString(QString::fromUtf8(stored.readAll())).label(), QStringLiteral("Cold"));

    // One folder of two cannot be written (a file stands where it should be): saved once, reported, exit 1.
    QTemporaryDir other;
    const QString blocked = other.filePath(QStringLiteral("gone"));
    QFile blocker(blocked);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    run = cli({"encrypt", "--save", "--dir", other.path(), "--dir", blocked}, phrase + "\n" + password + "\n");
    QCOMPARE(run.code, 1);
    // The name is still printed after a partial save, so the copy that did get written can be
    // found. Only the status and the error text tell that the other folder failed.
    QCOMPARE(packetFiles(other.path()), QStringList{run.out.trimmed()});
    QVERIFY2(run.err.contains(QStringLiteral("Saved to 1 of 2 locations.")), qPrintable(run.err));
    // Neither stream may repeat the password, and error paths count as well, which is why this is
    // checked on the run that partly failed.
    QVERIFY(!run.out.contains(QString::fromUtf8(password)) && !run.err.contains(QString::fromUtf8(password)));

    // A stored seed is opened by its id (a quick packet: 1000 iterations).
    const QByteArray salt = Quarvelo::randomBytes(16);
    const QByteArray nonce = Quarvelo::randomBytes(12);
    const Quarvelo::Sealed box = Quarvelo::gcmSeal(Quarvelo::deriveKey(password, salt, 1000), nonce, phrase);
    // The packet records the salt, nonce and iteration count used to seal it. The 1000 here must
    // match the 1000 given to deriveKey, or decrypting would derive another key and fail.
    const SeedPacket quick(2, "AES-256-GCM", "PBKDF2-SHA512", 1000, PacketCodecs::encodeBase64(salt),
                           PacketCodecs::encodeBase64(nonce), PacketCodecs::encodeBase64(box.tag),
                           PacketCodecs::encodeBase64(box.ciphertext), "2024-05-01T12:34:56.789Z", "quick",
                           Quarvelo::newUuidV4());
    SeedsStorage::writeToFiles(quick, {dir.path()});
    // Only the password is sent, since the id selects the packet and the output is the phrase with
    // a newline.
    run = cli({"decrypt", quick.id(), "--dir", dir.path()}, password + "\n");
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QString::fromUtf8(phrase) + QLatin1Char('\n'));
    // A wrong password is a failed operation, status 1. An id that names nothing stored is status
    // 2 here, whereas "show" answers 1.
    QCOMPARE(cli({"decrypt", quick.id(), "--dir", dir.path()}, "wrong password\n").code, 1);
    QCOMPARE(cli({"decrypt", "no-such-id", "--dir", dir.path()}, password + "\n").code, 2);
}

QUARVEL_TEST_MAIN(TestCliStorage)
#include "tst_cli_storage.moc"
