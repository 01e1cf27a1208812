/*
 * Runs the packet store against real temporary folders and checks what ends up on disk, in the
 * preferences and in the returned lists. Before each test, and before each row of a data-driven
 * one, init() empties the shared fake drive list, resets the storage and marks the old-entry
 * migration as done. Tests then choose folders with selectDirs(), or pass folders straight to the
 * writers, and plant files by hand where a save could not produce the wanted state. Writing,
 * listing, deleting and migrating all meet in the packet folder inside each storage folder, so
 * most tests end by comparing that folder's files. The migration tests first remove the flag that
 * init() set, because with it in place the old entries are not read.
 */
#include "file_modes.h"
#include "l10n/app_strings.h"
#include "services/export_service.h"
#include "services/seeds_storage.h"
#include "storage_fixtures.h"
#include "test_support.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib> // defines __GLIBC__ with the C library's headers
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace StorageFixtures;

// Qt Test finds the tests through the private slots and runs them in the order they are declared.
// A slot ending in _data fills the rows for the slot of the same name without that ending, so the
// two names must be changed together. One object serves the whole run, so anything kept in a
// member passes from one test to the next unless init() clears it.
class TestSeedsStorage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanupTestCase();

    void fileNames_data();
    void fileNames();
    void unusableTimeFailsBeforeAnyWrite();
    void packetFolderRules_data();
    void packetFolderRules();

    void saveFallsBackToDocuments();
    void saveWritesEveryFolderAndReplacesItsOwnFile();
    void oneFailingFolderNeverStopsTheOthers();
    void failedWriteKeepsTheEarlierFile();
    void writeNotReadBackAsWrittenFailsItsLocation_data();
    void writeNotReadBackAsWrittenFailsItsLocation();
    void collidingNamesNeverReplaceAnotherPacket();
    void saveCleansStaleTemporariesOfOtherPackets();
    void everyWriteCleansWhatKilledWritesLeft_data();
    void everyWriteCleansWhatKilledWritesLeft();
    void dirsOverrideReplacesTheChoice();
    void writesArePrivateWhateverTheUmask_data();
    void writesArePrivateWhateverTheUmask();

    void listingMergesCopiesAndSortsNewestFirst();
    void damagedFilesNeverHideTheOthers();
    void listedPacketsAreCompact();
    void deleteRemovesEveryCopyEverywhere();
    void additionalScanDirsFindDrivesWithPacketFolders();

    void migrationMovesOldEntriesOnce();
    void migrationKeepsWhatCouldNotBeWritten();

private:
    // Handed to resetStorage() once per test and filled in later by the tests that need drives,
    // which rely on the scans seeing the later change. It has to outlive every scan, hence a
    // member and not a local variable.
    FakeDrives m_drives;
};

void TestSeedsStorage::init()
{
    // Drives set by the previous test would otherwise still be scanned, and their temporary
    // folders are already gone.
    m_drives.list.clear();
    resetStorage(m_drives);
    // Listing runs the migration first, so the flag keeps that step out of every test that is not
    // about it.
    Preferences().setBool(QStringLiteral("storage_migrated_v2"), true);
}

void TestSeedsStorage::cleanupTestCase()
{
    // Takes the fake drives out of use before the test object that owns them is destroyed.
    Drives::setProviderOverride(nullptr);
}

void TestSeedsStorage::fileNames_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("created");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");

    // The time carries microseconds, but the name keeps only whole seconds: dashes, colons and the
    // fraction go, leaving 20250314T102233. Of the identifier only the first eight characters are
    // used, here 1a2b3c4d.
    const QString t = QStringLiteral("2025-03-14T10:22:33.123456Z");
    const QString id = QStringLiteral("1a2b3c4d-0000-4000-8000-000000000000");
    QTest::newRow("plain") << "Main Ledger #1" << t << id << "seed_main_ledger_1_20250314T102233_1a2b3c4d.json";
    // Only ASCII letters and digits survive, in lower case, and a run of anything else becomes one
    // underscore, trimmed at the ends. Here the first letter is dropped, "t" stays, the accented
    // letter and the space together give one underscore, and the result is t_2024.
    QTest::newRow("accents") << "Été 2024" << t << id << "seed_t_2024_20250314T102233_1a2b3c4d.json";
    QTest::newRow("dot-dot") << "../../etc" << t << id << "seed_etc_20250314T102233_1a2b3c4d.json";
    QTest::newRow("separators") << "a/b\\c" << t << id << "seed_a_b_c_20250314T102233_1a2b3c4d.json";
    // A label with nothing usable in it falls back to the word "seed", so the name never has an
    // empty part. The next row reaches the same fallback from a label that is not empty.
    QTest::newRow("empty") << "" << t << id << "seed_seed_20250314T102233_1a2b3c4d.json";
    QTest::newRow("symbols only") << "#!?* \t" << t << id << "seed_seed_20250314T102233_1a2b3c4d.json";
    // Identifiers shorter than eight characters are filled up with zeros on the right, so abc
    // becomes abc00000.
    QTest::newRow("three-letter id") << "x" << t << "abc"
                                     << "seed_x_20250314T102233_abc00000.json";
    QTest::newRow("imported id") << "x" << t << "imported-1741947753123456"
                                 << "seed_x_20250314T102233_imported.json";
    // Characters that are not letters or digits are dropped from the identifier, not replaced:
    // only "ab" is left, which is then padded to ab000000.
    QTest::newRow("id with separators") << "x" << t << "../a/b\\..:"
                                        << "seed_x_20250314T102233_ab000000.json";
    QTest::newRow("no fraction") << "x"
                                 << "2025-03-14T10:22:33Z" << id << "seed_x_20250314T102233_1a2b3c4d.json";
    QTest::newRow("millis") << "x"
                            << "2025-03-14T10:22:33.123Z" << id << "seed_x_20250314T102233_1a2b3c4d.json";
    // The time part is always fifteen characters long, as in 20250314T102233. The first fifteen
    // characters here are five times "../", and each one turns into an underscore, so no separator
    // reaches the name and "etc" is cut off.
    QTest::newRow("time with separators")
        << "x"
        << "../../../../../etc/passwd" << id << "seed_x_" + QString(15, QLatin1Char('_')) + "_1a2b3c4d.json";
    // The label part stops at 64 characters, which keeps a 200-character label from exceeding the
    // length file systems allow for a name.
    QTest::newRow("long label") << QString(200, QLatin1Char('a')) << t << id
                                << "seed_" + QString(64, QLatin1Char('a')) + "_20250314T102233_1a2b3c4d.json";
}

void TestSeedsStorage::fileNames()
{
    QFETCH(QString, label);
    QFETCH(QString, created);
    QFETCH(QString, id);
    QFETCH(QString, expected);
    const QString name = SeedsStorage::filename(packet(label, created, id));
    QCOMPARE(name, expected);
    // Whatever the packet holds, the name stays one plain file name inside the packet folder.
    static const QRegularExpression safe(QStringLiteral("^seed_[A-Za-z0-9_]+\\.json$"));
    QVERIFY2(safe.match(name).hasMatch(), qPrintable(name));
    // Listing and counting pick files by name, so a name that this check refused would be written
    // and then never listed.
    QVERIFY(SeedsStorage::isPacketFileName(name));
}

void TestSeedsStorage::unusableTimeFailsBeforeAnyWrite()
{
    // A date without a time is too short to give the time part of a name.
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(SeedFileNameError,
                             SeedsStorage::writeToFiles(packet("x", "2025-03-14", "abcdefgh"), {dir.path()}));
    // Not even the packet folder exists afterwards: the name is worked out before anything is
    // created on disk.
    QVERIFY(!QFileInfo::exists(packetFolder(dir.path())));
}

void TestSeedsStorage::packetFolderRules_data()
{
    // Both rules only work on strings and touch no disk, so the flag can pick either one on any
    // platform.
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("drive root") << true << "E:\\"
                                << "E:\\.quarvel";
    // On Windows "E:" alone means the current folder of that drive, so the backslash has to be
    // added to reach its root.
    QTest::newRow("drive letter") << true << "E:"
                                  << "E:\\.quarvel";
    QTest::newRow("user folder") << true << "C:\\Users\\someone\\Documents"
                                 << "C:\\Users\\someone\\Documents\\.quarvel";
    QTest::newRow("trailing backslash") << true << "D:\\Seeds\\"
                                        << "D:\\Seeds\\.quarvel";
    // An empty folder must stay empty. Simply appending the packet folder's name would give a path
    // at the root of the disk, or one relative to the current folder.
    QTest::newRow("windows empty") << true << ""
                                   << "";
    QTest::newRow("mount point") << false << "/media/u/USB"
                                 << "/media/u/USB/.quarvel";
    QTest::newRow("trailing slash") << false << "/media/u/USB/"
                                    << "/media/u/USB/.quarvel";
    QTest::newRow("root") << false << "/"
                          << "/.quarvel";
    QTest::newRow("posix empty") << false << ""
                                 << "";
}

void TestSeedsStorage::packetFolderRules()
{
    QFETCH(bool, windows);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QCOMPARE(windows ? SeedsStorage::windowsPacketDir(folder) : SeedsStorage::posixPacketDir(folder), expected);
}

void TestSeedsStorage::saveFallsBackToDocuments()
{
    // The storage reports folders with the platform's separators while Qt uses forward slashes, so
    // the path is converted before it is compared.
    const QString documents = QDir::toNativeSeparators(Paths::documentsDir());
    QVERIFY(!SeedsStorage::hasExplicitDirs());
    QCOMPARE(SeedsStorage::getSelectedDirs(), QStringList{documents});
    // Storing an empty choice counts as no choice at all, so the documents folder is still used.
    selectDirs({});
    QVERIFY(!SeedsStorage::hasExplicitDirs());

    const SeedPacket p = packet("main", "2025-01-01T00:00:00.000Z", "11111111-aaaa");
    SeedsStorage::save(p);
    QCOMPARE(packetFiles(documents), QStringList{SeedsStorage::filename(p)});
    QCOMPARE(SeedsStorage::countSeedsInDir(documents), 1);
}

void TestSeedsStorage::saveWritesEveryFolderAndReplacesItsOwnFile()
{
    QTemporaryDir e, f;
    // The trailing slash on the second folder must make no difference: both folders get the same
    // packet folder layout and the same file name.
    selectDirs({e.path(), f.path() + QLatin1Char('/')});
    QVERIFY(SeedsStorage::hasExplicitDirs());
    const SeedPacket first = packet("main", "2025-01-01T00:00:00.000Z", "11111111-aaaa", "Zmlyc3Q=");
    SeedsStorage::save(first);
    // Differs from the first packet only in its ciphertext. The name is built from label, time and
    // identifier, so both packets share one name, and the equal identifier makes the second save
    // an overwrite instead of a new numbered file.
    const SeedPacket again = packet("main", "2025-01-01T00:00:00.000Z", "11111111-aaaa", "c2Vjb25k");
    SeedsStorage::save(again);

    for (const QString& dir : {e.path(), f.path()}) {
        QCOMPARE(packetFiles(dir), QStringList{SeedsStorage::filename(first)});
        // The packet's JSON line, UTF-8, no final line break; the second save replaced the first.
        QCOMPARE(readFile(QDir(packetFolder(dir)).filePath(SeedsStorage::filename(first))),
                 again.toJsonString().toUtf8());
    }
}

void TestSeedsStorage::oneFailingFolderNeverStopsTheOthers()
{
    QTemporaryDir root;
    const QString good1 = root.filePath(QStringLiteral("good1"));
    const QString good2 = root.filePath(QStringLiteral("good2"));
    const QString notAFolder = root.filePath(QStringLiteral("plain-file"));
    const QString removedDrive = root.filePath(QStringLiteral("unplugged"));
    QDir().mkpath(good1);
    QDir().mkpath(good2);
    writeFile(notAFolder, "x");
    const SeedPacket p = packet("x", "2025-01-01T00:00:00.000Z", "abcdefgh");

    try {
        // The order matters: a good folder comes after a failing one, so stopping at the first
        // failure would leave good2 empty. The two failures differ as well, one being a plain file
        // in which no packet folder can be made, the other a path that does not exist.
        SeedsStorage::writeToFiles(p, {good1, notAFolder, good2, removedDrive});
        QFAIL("no exception");
    } catch (const PartialStorageWriteException& e) {
        // The partial exception is for a packet that reached at least one folder; when it reached
        // none, the other exception type is raised, as the second half of this test shows.
        QCOMPARE(e.savedCount(), 2);
        QCOMPARE(e.failedCount(), 2);
        QVERIFY(!e.lastError().isEmpty());
        QVERIFY2(e.text().startsWith(QStringLiteral("Saved to 2 of 4 locations. ") + e.lastError()),
                 qPrintable(e.text()));
    }
    QCOMPARE(packetFiles(good1).size(), 1);
    QCOMPARE(packetFiles(good2).size(), 1);
    // A folder that is gone is a failure, never recreated.
    QVERIFY(!QFileInfo::exists(removedDrive));

    try {
        SeedsStorage::writeToFiles(p, {notAFolder, removedDrive});
        QFAIL("no exception");
    } catch (const StorageWriteException& e) {
        QVERIFY(e.message().startsWith(QStringLiteral("Failed to save seed to any storage location. ")));
        // The fixed sentence, with its final space, is 45 characters long, so a longer message
        // proves that the reason for the failure was appended.
        QVERIFY(e.message().size() > 45);
    }
    SeedsStorage::writeToFiles(p, {}); // nothing to do, nothing raised
}

void TestSeedsStorage::failedWriteKeepsTheEarlierFile()
{
    QTemporaryDir dir;
    const SeedPacket old = packet("x", "2025-01-01T00:00:00.000Z", "abcdefgh", "b2xk");
    SeedsStorage::writeToFiles(old, {dir.path()});
    // A write goes to this path with .tmp added and is renamed to the final name only when
    // complete, which is why the test can get in its way by occupying the .tmp name.
    const QString finalPath = QDir(packetFolder(dir.path())).filePath(SeedsStorage::filename(old));
    // A folder where the temporary file belongs makes the write fail.
    QDir().mkpath(finalPath + QStringLiteral(".tmp/inner"));
    QVERIFY_THROWS_EXCEPTION(
        StorageWriteException,
        SeedsStorage::writeToFiles(packet("x", "2025-01-01T00:00:00.000Z", "abcdefgh", "bmV3"), {dir.path()}));
    // The failure came before the rename, so the file from the first write still has all its old
    // bytes.
    QCOMPARE(readFile(finalPath), old.toJsonString().toUtf8());

    // A stale temporary file is replaced, and the final name ends up complete.
    QDir(finalPath + QStringLiteral(".tmp")).removeRecursively();
    writeFile(finalPath + QStringLiteral(".tmp"), "half");
    const SeedPacket fresh = packet("x", "2025-01-01T00:00:00.000Z", "abcdefgh", "bmV3");
    SeedsStorage::writeToFiles(fresh, {dir.path()});
    QCOMPARE(readFile(finalPath), fresh.toJsonString().toUtf8());
    QVERIFY(!QFileInfo::exists(finalPath + QStringLiteral(".tmp")));
}

void TestSeedsStorage::writeNotReadBackAsWrittenFailsItsLocation_data()
{
    QTest::addColumn<bool>("save"); // a save, or an export file (the loop every other write into folders uses)
    QTest::addColumn<bool>("earlierCopy");
    QTest::newRow("save, new packet") << true << false;
    QTest::newRow("save over the packet's earlier copy") << true << true;
    QTest::newRow("export file") << false << false;
    QTest::newRow("export file over an earlier one") << false << true;
}

void TestSeedsStorage::writeNotReadBackAsWrittenFailsItsLocation()
{
    QFETCH(bool, save);
    QFETCH(bool, earlierCopy);
    QTemporaryDir root;
    const QString good = root.filePath(QStringLiteral("disk"));
    const QString failing = root.filePath(QStringLiteral("stick"));
    QDir().mkpath(good);
    QDir().mkpath(failing);
    // The two packets share label, time and identifier and so the file name, but differ in
    // ciphertext. Comparing the bytes later tells which of them is on disk.
    const SeedPacket earlier = packet("x", "2025-01-01T00:00:00.000Z", "abcdefgh", "b2xk");
    const SeedPacket fresh = packet("x", "2025-01-01T00:00:00.000Z", "abcdefgh", "bmV3");
    // For an export the name is free text chosen by the caller; the packet's JSON merely serves as
    // content that can be told apart.
    const QString name = save ? SeedsStorage::filename(fresh) : QStringLiteral("quarvel_backup_20250101T000000.json");
    const QByteArray earlierBytes = earlier.toJsonString().toUtf8();
    const QByteArray freshBytes = fresh.toJsonString().toUtf8();
    const QString failingFile = QDir(packetFolder(failing)).filePath(name);
    if (earlierCopy) {
        writeFile(failingFile, earlierBytes);
    }

    // Declared outside the block below because it is compared only after the garbling has ended.
    QString lastError;
    {
        // Damages what is written under the failing folder for as long as this object lives. The
        // braces end it before the checks and the second write below, which need the folder to
        // behave normally.
        const GarbledWrites garbled(failing);
        if (save) {
            try {
                SeedsStorage::writeToFiles(fresh, {good, failing});
                QFAIL("no exception");
            } catch (const PartialStorageWriteException& e) {
                QCOMPARE(e.savedCount(), 1);
                QCOMPARE(e.failedCount(), 1);
                lastError = e.lastError();
            }
        } else {
            // This writer reports failures in its result and does not throw when a location fails,
            // unlike writeToFiles(), so the counts are read directly here.
            const SeedsStorage::LocationWrites writes =
                SeedsStorage::writeToLocations(freshBytes, name, {good, failing});
            QCOMPARE(writes.saved, 1);
            QCOMPARE(writes.failed, 1);
            // Only locations whose content was read back correctly appear among the paths.
            QCOMPARE(writes.paths, QStringList{QDir(packetFolder(good)).filePath(name)});
            lastError = writes.lastError;
        }
    }
    // Its own message, naming the folder as the person chose it.
    QCOMPARE(lastError, AppStrings::t("storage_read_back_mismatch", {{QStringLiteral("path"), failing}}));
    QCOMPARE(readFile(QDir(packetFolder(good)).filePath(name)), freshBytes);
    // The garbled copy never got the name: the earlier file stays whole (it may be the only good copy there is), and
    // no temporary is left.
    QCOMPARE(packetFiles(failing), earlierCopy ? QStringList{name} : QStringList{});
    if (earlierCopy) {
        QCOMPARE(readFile(failingFile), earlierBytes);
    }

    // Once the stick behaves, the same write goes through there too.
    if (save) {
        SeedsStorage::writeToFiles(fresh, {failing});
    } else {
        QCOMPARE(SeedsStorage::writeToLocations(freshBytes, name, {failing}).saved, 1);
    }
    QCOMPARE(readFile(failingFile), freshBytes);
}

void TestSeedsStorage::collidingNamesNeverReplaceAnotherPacket()
{
    QTemporaryDir dir;
    selectDirs({dir.path()});
    // Same label, same second, same first eight identifier characters: one name for two packets.
    const SeedPacket a = packet("same", "2025-01-01T00:00:00.000Z", "imported-1735689600000001");
    // The identifiers differ only in their last digit, and both are cut to "imported" in the name.
    // Only the full identifier inside the file can tell the packets apart.
    const SeedPacket b = packet("same", "2025-01-01T00:00:00.000Z", "imported-1735689600000002");
    QCOMPARE(SeedsStorage::filename(a), SeedsStorage::filename(b));
    SeedsStorage::save(a);
    SeedsStorage::save(b);
    SeedsStorage::save(a); // the same packet again replaces its own file
    // By now the plain name holds packet a and the name ending in _2 holds packet b. This save has
    // to step over a's file and find b's own again; taking the next free number instead would
    // leave a third file ending in _3.
    SeedsStorage::save(b);
    QCOMPARE(packetFiles(dir.path()),
             QStringList({"seed_same_20250101T000000_imported.json", "seed_same_20250101T000000_imported_2.json"}));
    // The numbered name still counts as a packet file, so both packets are listed.
    QCOMPARE(SeedsStorage::loadAll().size(), 2);
}

void TestSeedsStorage::saveCleansStaleTemporariesOfOtherPackets()
{
    // A kill between the creation of a temporary and its rename leaves it behind under its own name; saving the same
    // packet again reuses that name, but a save of any other packet must clean it too.
    QTemporaryDir dir;
    selectDirs({dir.path()});
    const QString folder = packetFolder(dir.path());
    const QString stale = QStringLiteral("seed_gone_20240101T000000_deadbeef.json.tmp");
    const QString foreign = QStringLiteral("bulk_export.json.tmp");
    writeFile(QDir(folder).filePath(stale), "{\"Version\":2,\"Alg");
    // Ends in .json.tmp like the stale one but lacks the seed_ prefix, so it is not taken for a
    // leftover of this program and must survive the save.
    writeFile(QDir(folder).filePath(foreign), "not a packet's");

    const SeedPacket kept = packet("kept", "2025-01-01T00:00:00.000Z", "12345678-aaaa");
    SeedsStorage::save(kept);
    // The helper returns every file in the packet folder and not only packets, so this also shows
    // that the stale temporary is gone.
    QCOMPARE(packetFiles(dir.path()), QStringList({foreign, SeedsStorage::filename(kept)}));
    QCOMPARE(SeedsStorage::loadAll().size(), 1);
}

void TestSeedsStorage::everyWriteCleansWhatKilledWritesLeft_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("a save") << "save";
    QTest::newRow("an export") << "export";
    QTest::newRow("a paper backup") << "sheet";
}

void TestSeedsStorage::everyWriteCleansWhatKilledWritesLeft()
{
    // Exports and sheets are written like packets: a kill before the rename leaves the whole content under
    // ".tmp". Whichever write comes next into that packet folder removes them all; other programs' files stay.
    QFETCH(QString, writer);
    QTemporaryDir dir;
    selectDirs({dir.path()});
    const QString folder = packetFolder(dir.path());
    const QStringList leftovers{
        QStringLiteral("seed_gone_20240101T000000_deadbeef.json.tmp"),
        QStringLiteral("quarvel_backup_20240101T000000.json.tmp"),
        QStringLiteral("quarvel_backup_20240101T000000.qvv1.tmp"),
        QStringLiteral("quarvel_main_ledger_20240101T000000.pdf.tmp"),
        QStringLiteral("quarvel_main_ledger_20240101T000000.html.tmp"),
    };
    // The prefix alone is not enough to be cleaned up: quarvel_notes.txt.tmp begins like an
    // export, but .txt is not an ending the leftovers above use.
    const QStringList foreign{QStringLiteral("bulk_export.json.tmp"), QStringLiteral("notes.txt.tmp"),
                              QStringLiteral("quarvel_notes.txt.tmp")};
    for (const QString& name : leftovers + foreign) {
        writeFile(QDir(folder).filePath(name), "[{\"Version\":2,\"Alg");
    }

    const SeedPacket p = packet("kept", "2025-01-01T00:00:00.000Z", "12345678-aaaa");
    if (writer == QStringLiteral("save")) {
        SeedsStorage::save(p);
    } else if (writer == QStringLiteral("export")) {
        QCOMPARE(
            SeedsStorage::writeToLocations("[]", QStringLiteral("quarvel_backup_20250101T000000.qvv1"), {dir.path()})
                .saved,
            1);
    } else {
        // Returns the number of folders written, so 1 means that the only folder given succeeded.
        QCOMPARE(ExportService::saveHtmlToDirectoriesSync(p, {dir.path()}), 1);
    }
    // Looks only at temporaries, because the file just written differs from row to row. Hidden
    // files are included so that none can be overlooked.
    const QStringList left = QDir(folder).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden, QDir::Name);
    QStringList expected = foreign;
    // The folder is read in name order, so the expected names have to be in that order too.
    expected.sort();
    QCOMPARE(left, expected);
}

void TestSeedsStorage::dirsOverrideReplacesTheChoice()
{
    QTemporaryDir chosen, other;
    selectDirs({chosen.path()});
    // The override takes the place of the stored choice and is not added to it: the packet reaches
    // only the other folder. The stored choice itself is untouched and applies again once the
    // override is cleared.
    SeedsStorage::setDirsOverride({other.path()});
    QCOMPARE(SeedsStorage::getSelectedDirs(), QStringList{other.path()});
    QVERIFY(SeedsStorage::hasExplicitDirs());
    SeedsStorage::save(packet("x", "2025-01-01T00:00:00.000Z", "abcdefgh"));
    QCOMPARE(packetFiles(other.path()).size(), 1);
    QVERIFY(packetFiles(chosen.path()).isEmpty());
    SeedsStorage::clearDirsOverride();
    QCOMPARE(SeedsStorage::getSelectedDirs(), QStringList{chosen.path()});
}

void TestSeedsStorage::writesArePrivateWhateverTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("existing"); // a packet folder left open to everyone by an earlier release
    // With a umask of 022 a folder created the ordinary way ends up as 0755 and a file as 0644,
    // and with 000 they would be 0777 and 0666. Expecting 0700 and 0600 in every row therefore
    // shows that the writer sets the modes itself.
    QTest::newRow("umask 022, new packet folder") << 0022 << false;
    QTest::newRow("umask 000, new packet folder") << 0000 << false;
    QTest::newRow("umask 022, packet folder of an earlier release") << 0022 << true;
    QTest::newRow("umask 000, packet folder of an earlier release") << 0000 << true;
}

void TestSeedsStorage::writesArePrivateWhateverTheUmask()
{
    QFETCH(int, mask);
    QFETCH(bool, existing);
    QTemporaryDir dir;
    const FileModes::UmaskScope scope{mode_t(mask)};
    // Qt's permission flags use one hexadecimal digit each for owner, user, group and others, so
    // 0x7755 is mode 0755 on disk. QTemporaryDir creates its folder as 0700, and without this
    // widening the last mode check could not show that the storage folder is left alone.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    const QString folder = packetFolder(dir.path());
    if (existing) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
    }
    selectDirs({dir.path()});
    const SeedPacket p = packet("private", "2025-01-01T00:00:00.000Z", "12345678-aaaa");
    SeedsStorage::save(p);
    // An export or a sheet goes through the same writer.
    const SeedsStorage::LocationWrites exported =
        SeedsStorage::writeToLocations("[]", QStringLiteral("quarvel_backup_20250101T000000.json"), {dir.path()});
    QCOMPARE(exported.saved, 1);

    // In the rows with an existing folder it started as 0755, so the save has to tighten a folder
    // it did not create.
    QCOMPARE(FileModes::modeOf(folder), 0700);
    QCOMPARE(FileModes::modeOf(QDir(folder).filePath(SeedsStorage::filename(p))), 0600);
    // If no path was returned, value(0) gives an empty string and the comparison fails, where
    // at(0) would abort the whole run.
    QCOMPARE(FileModes::modeOf(exported.paths.value(0)), 0600);
    // The storage folder itself is the user's and keeps its mode.
    QCOMPARE(FileModes::modeOf(dir.path()), 0755);
    QCOMPARE(SeedsStorage::loadAll().size(), 1);
}

void TestSeedsStorage::listingMergesCopiesAndSortsNewestFirst()
{
    QTemporaryDir e, f, g;
    selectDirs({e.path(), f.path()});
    m_drives.list = {DriveRoot{g.path(), QStringLiteral("G")}}; // never chosen, holds a packet folder

    const SeedPacket a = packet("a", "2025-01-02T00:00:00.000Z", "aaaaaaaa-1");
    const SeedPacket aOther = packet("a changed", "2025-01-02T00:00:00.000Z", "aaaaaaaa-1");
    const SeedPacket b = packet("b", "2025-01-01T00:00:00.000Z", "bbbbbbbb-2");
    const SeedPacket c = packet("c", "2025-01-03T00:00:00.000Z", "cccccccc-3");
    const SeedPacket d = packet("d", "2025-01-01T00:00:00.000Z", "dddddddd-4"); // as old as b, found before it
    // Six files are planted for four identifiers. The folders are scanned in the order e, f, g, so
    // the packets are first met as a, d, c, b, and sorting by time gives c, a, d, b.
    plantPacket(e.path(), a);
    plantPacket(e.path(), d);
    plantPacket(f.path(), aOther); // same Id, different content: merged, first copy kept
    plantPacket(f.path(), c);
    plantPacket(g.path(), a);
    plantPacket(g.path(), b);

    const QList<SeedPacket> listed = SeedsStorage::loadAll();
    QCOMPARE(listed.size(), 4);
    QCOMPARE(listed[0].id(), c.id());
    QCOMPARE(listed[1].id(), a.id());
    QCOMPARE(listed[2].id(), d.id()); // equals keep the order of the folders they were found in
    QCOMPARE(listed[3].id(), b.id());
    // The copy in f has the label "a changed", so this label proves that the copy found first is
    // the one kept.
    QCOMPARE(listed[1].label(), QStringLiteral("a"));
    QCOMPARE(listed[1].sourceDir(), std::optional<QString>(e.path()));
    // Every folder holding a copy is recorded in scan order, even the one whose content differs,
    // while sourceDir() names only the first.
    QCOMPARE(listed[1].sourceDirs(), QStringList({e.path(), f.path(), g.path()}));
    QCOMPARE(listed[0].sourceDirs(), QStringList{f.path()});
    QCOMPARE(listed[3].sourceDir(), std::optional<QString>(g.path()));

    // The worker-thread listing gives the same.
    QFuture<QList<SeedPacket>> future = SeedsStorage::loadAllAsync();
    // result() waits until the worker has finished, so no event loop is needed here.
    const QList<SeedPacket> async = future.result();
    QCOMPARE(async.size(), 4);
    QCOMPARE(async[1].sourceDirs(), listed[1].sourceDirs());
}

// A vault of tens of thousands of seeds is listed by several pages: a listed packet takes little more memory than its
// file, its Base64 members held as bytes and its repeated strings shared.
void TestSeedsStorage::listedPacketsAreCompact()
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer another allocator takes over, and glibc's counters no longer see
    // the allocations.
    QSKIP("counts the bytes in use through glibc's allocator");
#else
    QTemporaryDir e, f;
    selectDirs({e.path(), f.path()});
    constexpr int kPackets = 3000;
    // Members as long as a real packet's: the ciphertext of a long phrase, a UUID, a label.
    const QString ciphertext = QString(QStringLiteral("Y2lwaGVydGV4dGNpcGhlcnRleHQh")).repeated(7);
    for (int i = 0; i < kPackets; ++i) {
        // The eight-digit number at the start of the identifier keeps all file names apart even
        // though the times repeat every 60 packets.
        const SeedPacket p =
            packet(QStringLiteral("Wallet %1").arg(i),
                   QStringLiteral("2025-01-01T00:00:%1.000Z").arg(i % 60, 2, 10, QLatin1Char('0')),
                   QStringLiteral("%1-aaaa-4bbb-8ccc-000000000000").arg(i, 8, 10, QLatin1Char('0')), ciphertext);
        // Even numbers go to the first folder and odd ones to the second, so each packet has
        // exactly one source folder and just two different folder lists exist.
        plantPacket(i % 2 == 0 ? e.path() : f.path(), p);
    }

    // A first listing makes what every listing shares (its threads, their allocator arenas), so the one measured
    // counts only what it holds. Packets whose Base64 members were UTF-16 text took about 1 070 bytes each here.
    QCOMPARE(SeedsStorage::loadAll().size(), kPackets);
    const size_t before = mallinfo2().uordblks;
    const QList<SeedPacket> listed = SeedsStorage::loadAll();
    // The list must still be alive at this point, as the difference is the memory it holds. Both
    // values are unsigned, so a drop in memory use would wrap round to a huge number and fail the
    // check below.
    const size_t held = mallinfo2().uordblks - before;
    QCOMPARE(listed.size(), kPackets);
    // The ciphertext is 28 characters repeated seven times, 196 in all: 196 bytes when held as
    // bytes, 392 as UTF-16 text. The limit leaves some room above the compact form but stays below
    // the 1 070 bytes of the text form.
    QVERIFY2(held / kPackets <= 800, qPrintable(QStringLiteral("%1 bytes a packet").arg(held / kPackets)));

    // The names every packet carries are one string, and so is the list of folders of packets found in one folder.
    const SeedPacket& first = listed.first();
    const SeedPacket& last = listed.last();
    QCOMPARE(first.algorithm(), QStringLiteral("AES-256-GCM"));
    // Compares the addresses of the characters, since equal text would also pass with a separate
    // copy in each packet. The newest packets have second 59 and so an odd number, the oldest have
    // second 00 and an even one, so the two come from different folders.
    QCOMPARE(first.algorithm().constData(), last.algorithm().constData());
    QCOMPARE(first.kdf().constData(), last.kdf().constData());
    // Starts after the first packet, which would otherwise match itself. The 50 newest packets all
    // carry odd numbers and lie in the same folder, so a match is found at once.
    const auto sameFolder = std::find_if(listed.cbegin() + 1, listed.cend(), [&first](const SeedPacket& p) {
        return p.sourceDirs() == first.sourceDirs();
    });
    QVERIFY(sameFolder != listed.cend());
    QCOMPARE(sameFolder->sourceDirs().constData(), first.sourceDirs().constData());
    // Held as bytes, given back as the same text.
    QCOMPARE(first.ciphertextBytes(), QByteArrayView(ciphertext.toLatin1()));
    QCOMPARE(first.ciphertext(), ciphertext);
#endif
}

void TestSeedsStorage::damagedFilesNeverHideTheOthers()
{
    QTemporaryDir e;
    selectDirs({e.path()});
    const SeedPacket good1 = packet("one", "2025-01-01T00:00:00.000Z", "11111111");
    const SeedPacket good2 = packet("two", "2025-01-02T00:00:00.000Z", "22222222");
    plantPacket(e.path(), good1);
    plantPacket(e.path(), good2);
    const QDir folder(packetFolder(e.path()));
    // The damaged files fail at different stages: cut-off JSON, no content, JSON that is not an
    // object, a missing member, a number given as text, and bytes that are not text. Each must be
    // skipped on its own without ending the listing.
    writeFile(folder.filePath(QStringLiteral("seed_broken.json")), "{\"Salt\": \"x\", ");
    writeFile(folder.filePath(QStringLiteral("seed_empty.json")), "");
    writeFile(folder.filePath(QStringLiteral("seed_array.json")), "[]");
    writeFile(folder.filePath(QStringLiteral("seed_nosalt.json")), R"({"Nonce":"a","Tag":"b","Ciphertext":"c"})");
    writeFile(folder.filePath(QStringLiteral("seed_badtype.json")),
              R"({"Salt":"a","Nonce":"a","Tag":"b","Ciphertext":"c","KdfIterations":"600000"})");
    // The length is given because the third byte is zero; without it the array would end after two
    // bytes.
    writeFile(folder.filePath(QStringLiteral("seed_binary.json")), QByteArray("\xff\xfe\x00\x01", 4));
    // A folder bearing a packet file's name, which neither the listing nor the count may take for
    // a file.
    QDir().mkpath(folder.filePath(QStringLiteral("seed_folder.json")));
    // Not packet files: listed never, counted never.
    plantPacket(e.path(), packet("upper", "2025-01-03T00:00:00.000Z", "33333333"), QStringLiteral("SEED_x.json"));
    plantPacket(e.path(), packet("backup", "2025-01-03T00:00:00.000Z", "44444444"), QStringLiteral("backup.json"));
    // The name is a valid packet name, but the file lies one level down, and the packet folder is
    // not searched recursively.
    plantPacket(e.path(), packet("sub", "2025-01-03T00:00:00.000Z", "55555555"),
                QStringLiteral("sub/seed_sub_20250103T000000_55555555.json"));

    const QList<SeedPacket> listed = SeedsStorage::loadAll();
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed[0].id(), good2.id());
    QCOMPARE(listed[1].id(), good1.id());
    // Counting does not read the files: the six damaged packet files count, folders and other names do not.
    QCOMPARE(SeedsStorage::countSeedsInDir(e.path()), 8);
    QCOMPARE(SeedsStorage::countSeedsInDir(e.path() + QStringLiteral("/missing")), 0);
}

void TestSeedsStorage::deleteRemovesEveryCopyEverywhere()
{
    QTemporaryDir e, f, g;
    selectDirs({e.path(), f.path()});
    m_drives.list = {DriveRoot{g.path(), QStringLiteral("G")}};
    const SeedPacket a = packet("a", "2025-01-02T00:00:00.000Z", "aaaaaaaa-1");
    // Its identifier begins with the whole identifier of the packet to be deleted, so a comparison
    // by prefix would remove this one too.
    const SeedPacket keep = packet("keep", "2025-01-01T00:00:00.000Z", "aaaaaaaa-10");
    plantPacket(e.path(), a);
    plantPacket(f.path(), a);
    plantPacket(g.path(), a);
    plantPacket(f.path(), a, QStringLiteral("backup.json")); // a foreign name holding the same packet
    plantPacket(e.path(), keep);
    // A file that cannot be parsed has no identifier to match and is left alone. The .txt file
    // below holds the very packet being deleted but stays as well, because only .json files are
    // considered.
    writeFile(QDir(packetFolder(f.path())).filePath(QStringLiteral("notes.json")), "not json");
    writeFile(QDir(packetFolder(f.path())).filePath(QStringLiteral("seed_a.txt")), a.toJsonString().toUtf8());

    // Deleting goes by the identifier inside the file and not by its name, and covers the drive
    // that was never chosen. Otherwise the packet would come back in the next listing from a copy
    // left behind.
    QVERIFY(SeedsStorage::deleteSeed(a.id()));
    QCOMPARE(packetFiles(e.path()), QStringList{SeedsStorage::filename(keep)});
    QCOMPARE(packetFiles(f.path()), QStringList({"notes.json", "seed_a.txt"}));
    QVERIFY(packetFiles(g.path()).isEmpty());
    // Nothing left to delete: false; a prefix of an Id is not the Id.
    QVERIFY(!SeedsStorage::deleteSeed(a.id()));
    // Both remaining and deleted identifiers start with these eight characters, which are also all
    // that a file name holds of them.
    QVERIFY(!SeedsStorage::deleteSeed(QStringLiteral("aaaaaaaa")));
    QCOMPARE(SeedsStorage::loadAll().size(), 1);
}

void TestSeedsStorage::additionalScanDirsFindDrivesWithPacketFolders()
{
    QTemporaryDir withPackets, withoutPackets;
    QDir().mkpath(packetFolder(withPackets.path()));
    writeFile(withoutPackets.filePath(QStringLiteral("file.txt")), "x");
    // Of the three drives only B has a packet folder. A exists without one, and C points to a path
    // that does not exist and must be passed over without an error.
    m_drives.list = {DriveRoot{withoutPackets.path(), QStringLiteral("A")},
                     DriveRoot{withPackets.path(), QStringLiteral("B")},
                     DriveRoot{withPackets.filePath(QStringLiteral("gone")), QStringLiteral("C")}};
    const QString documents = QDir::toNativeSeparators(Paths::documentsDir());
    const QString downloads = QDir::toNativeSeparators(Paths::downloadsDir());
    QCOMPARE(SeedsStorage::additionalScanDirs(), QStringList({documents, downloads, withPackets.path()}));

    // The scan list: the chosen folders first, then the others not already in it.
    selectDirs({withPackets.path(), downloads});
    // Downloads and the drive are both chosen and also found by the scan, yet appear once, in the
    // place the choice gives them. Only documents is left to be added at the end.
    QCOMPARE(SeedsStorage::scanDirs(), QStringList({withPackets.path(), downloads, documents}));
}

void TestSeedsStorage::migrationMovesOldEntriesOnce()
{
    QTemporaryDir e;
    Preferences prefs;
    // init() marked the migration as done; without removing the flag the old entries would never
    // be read.
    prefs.remove(QStringLiteral("storage_migrated_v2"));
    selectDirs({e.path()});
    const QList<SeedPacket> old = {packet("one", "2024-01-01T00:00:00.000Z", "11111111"),
                                   packet("two", "2024-01-02T00:00:00.000Z", "22222222"),
                                   packet("three", "2024-01-03T00:00:00.000Z", "33333333")};
    QStringList entries;
    for (const SeedPacket& p : old) {
        entries << p.toJsonString();
    }
    // The unreadable entry and the refused one below sit between good ones, giving the order one,
    // unreadable, refused, two, three. Stopping at the first bad entry would lose the last two
    // packets.
    entries.insert(1, QStringLiteral("not a packet"));
    // A packet that no reader takes is not written, but not dropped either: it may be the only copy of a seed.
    const QString refused = packet("slow", "2024-01-04T00:00:00.000Z", "55555555")
                                .toJsonString()
                                .replace(QStringLiteral("\"KdfIterations\":600000"),
                                         QStringLiteral("\"KdfIterations\":9223372036854775807"));
    entries.insert(2, refused);
    // Planted in the preferences the way the old storage kept them: a list of strings, each one
    // packet's JSON.
    prefs.setStringList(QStringLiteral("seed_packets"), entries);

    // The listing runs the migration first.
    const QList<SeedPacket> listed = SeedsStorage::loadAll();
    QCOMPARE(listed.size(), 3);
    QCOMPARE(packetFiles(e.path()).size(), 3);
    const Preferences after;
    // The unreadable text is dropped, the three written packets are removed, and the refused
    // packet alone is kept. The flag is set all the same, since no write failed and another
    // attempt would change nothing.
    QCOMPARE(after.getStringList(QStringLiteral("seed_packets")), std::optional<QStringList>(QStringList{refused}));
    QCOMPARE(after.getBool(QStringLiteral("storage_migrated_v2")), std::optional<bool>(true));

    // Once done, the flag alone decides: new old-style entries are not read again.
    Preferences().setStringList(QStringLiteral("seed_packets"),
                                {packet("late", "2024-02-01T00:00:00.000Z", "44444444").toJsonString()});
    SeedsStorage::migrateIfNeeded();
    QCOMPARE(packetFiles(e.path()).size(), 3);
}

void TestSeedsStorage::migrationKeepsWhatCouldNotBeWritten()
{
    QTemporaryDir root;
    const QString notAFolder = root.filePath(QStringLiteral("plain-file"));
    writeFile(notAFolder, "x");
    Preferences().remove(QStringLiteral("storage_migrated_v2"));
    selectDirs({notAFolder});
    const QString entry = packet("only copy", "2024-01-01T00:00:00.000Z", "11111111").toJsonString();
    // The second entry is no JSON at all. It is dropped even in a run where nothing can be
    // written, while the good entry beside it is kept.
    Preferences().setStringList(QStringLiteral("seed_packets"), {entry, QStringLiteral("{broken")});

    SeedsStorage::migrateIfNeeded();
    Preferences prefs;
    // The packet that could not be written anywhere stays (it may be its only copy); the flag waits for a retry.
    QCOMPARE(prefs.getStringList(QStringLiteral("seed_packets")), std::optional<QStringList>(QStringList{entry}));
    // Unlike the refused packet in the test above, this one failed only because of the folder, so
    // the migration has to stay open.
    QVERIFY(!prefs.getBool(QStringLiteral("storage_migrated_v2"), false));

    const QString good = root.filePath(QStringLiteral("good"));
    QDir().mkpath(good);
    // Choosing a folder that works is all the retry needs, because the packet is still waiting in
    // the preferences.
    selectDirs({good});
    SeedsStorage::migrateIfNeeded();
    QCOMPARE(packetFiles(good).size(), 1);
    // With nothing left to keep, the key itself is removed, not stored as an empty list.
    QVERIFY(!Preferences().contains(QStringLiteral("seed_packets")));
    QVERIFY(Preferences().getBool(QStringLiteral("storage_migrated_v2"), false));
}

// The test class is declared in a .cpp file, so the code moc generates for it has to be included
// after the class, in this same file; without that include the program would not link.
QUARVEL_TEST_MAIN(TestSeedsStorage)
#include "tst_seeds_storage.moc"
