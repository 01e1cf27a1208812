/*
 * Checks how places for storage are found, named, ticked and remembered. Tests put temporary
 * folders into m_drives to stand for drives, and detectMedia() joins them with Documents,
 * Downloads and added folders into one ordered list. Ticks are positions in that list, but what
 * gets stored is paths, since positions shift when a drive comes or goes. The rules for drive
 * letters, mount points and folder names depend on their arguments alone and are checked from
 * tables. Drive overrides are shared by the whole process, so they are dropped once the tests are
 * done.
 */
#include "l10n/app_strings.h"
#include "platform/drives.h"
#include "services/storage_locations.h"
#include "storage_fixtures.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QSemaphore>

#include <memory>

#include <sys/stat.h>

using namespace StorageFixtures;

class TestStorageLocations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void windowsDriveLetters_data();
    void windowsDriveLetters();
    void removableMountPoints_data();
    void removableMountPoints();
    void addedFolderNames_data();
    void addedFolderNames();

    void detectionListsFoldersDrivesAndAddedFolders();
    void hangingDriveIsSkipped();
    void firstOpeningTicksDocuments();
    void selectionRules();
    void unchangedSelectionIsNotWrittenAgain();
    void addingFolders();

private:
    // Shared by all tests: a test fills its list, and init() empties it again before the next one.
    FakeDrives m_drives;
};

void TestStorageLocations::initTestCase()
{
    // Once is enough, since no test here changes the locale, and the names such as "Drive STICK"
    // are compared in English.
    AppStrings::setLocale(QStringLiteral("en"));
}

void TestStorageLocations::init()
{
    m_drives.list.clear();
    resetStorage(m_drives);
}

void TestStorageLocations::cleanupTestCase()
{
    // Takes the overrides off while m_drives still exists.
    Drives::setProviderOverride(nullptr);
    Drives::clearProbeOverride();
}

// The listed column holds folders that are already offered by themselves; their drives are left
// out of the candidates so that they do not appear twice.
void TestStorageLocations::windowsDriveLetters_data()
{
    QTest::addColumn<QString>("systemDrive");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("expectedLetters");
    QTest::newRow("only C taken away") << "C:" << QStringList{} << "ABDEFGHIJKLMNOPQRSTUVWXYZ";
    // C is missing here as well as D: it is left out whatever the system drive is. The small
    // letter shows that case does not matter.
    QTest::newRow("system drive D") << "d:" << QStringList{} << "ABEFGHIJKLMNOPQRSTUVWXYZ";
    // E and F both go, the second although it is written as "f:".
    QTest::newRow("documents on E, downloads on f")
        << "C:" << QStringList{"E:\\Users\\x\\Documents", "f:\\Downloads"} << "ABDGHIJKLMNOPQRSTUVWXYZ";
    QTest::newRow("C listed changes nothing")
        << "C:" << QStringList{"C:\\Users\\x\\Documents"} << "ABDEFGHIJKLMNOPQRSTUVWXYZ";
}

void TestStorageLocations::windowsDriveLetters()
{
    QFETCH(QString, systemDrive);
    QFETCH(QStringList, listed);
    QFETCH(QString, expectedLetters);
    QList<DriveRoot> expected;
    for (const QChar letter : expectedLetters) {
        // Each letter stands for a root with a backslash and a label without one, such as "A:\"
        // and "A:".
        expected << DriveRoot{QString(letter) + QStringLiteral(":\\"), QString(letter) + QLatin1Char(':')};
    }
    QCOMPARE(Drives::windowsCandidateRoots(systemDrive, listed), expected);
    // The provider is given the system drive in capitals and must return the same roots as the
    // plain function.
    QCOMPARE(WindowsDriveProvider(systemDrive.toUpper()).roots(listed), expected);
    QCOMPARE(Drives::windowsDriveRoot(QLatin1Char('E')), QStringLiteral("E:\\"));
}

// A mount point counts when it lies exactly one level below /media/<user>, /run/media/<user> or
// /mnt. The folder above it, or one deeper inside it, does not.
void TestStorageLocations::removableMountPoints_data()
{
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<bool>("removable");
    QTest::newRow("media user") << "/media/alice/STICK" << true;
    QTest::newRow("run media user") << "/run/media/alice/My Card" << true;
    QTest::newRow("mnt") << "/mnt/usb" << true;
    // The slash at the end does not add a level.
    QTest::newRow("trailing slash") << "/media/alice/STICK/" << true;
    QTest::newRow("other user") << "/media/bob/STICK" << false;
    QTest::newRow("media user itself") << "/media/alice" << false;
    QTest::newRow("nested") << "/media/alice/STICK/inner" << false;
    QTest::newRow("mnt itself") << "/mnt" << false;
    QTest::newRow("root") << "/" << false;
    QTest::newRow("home") << "/home/alice" << false;
    // This has the right depth, but ".." leads back to /media and is no mount of its own.
    QTest::newRow("dot-dot") << "/media/alice/.." << false;
    QTest::newRow("relative") << "media/alice/STICK" << false;
}

void TestStorageLocations::removableMountPoints()
{
    QFETCH(QString, mountPoint);
    QFETCH(bool, removable);
    // The user is always alice, which is why the row for bob must be refused.
    QCOMPARE(Drives::isRemovableMountPoint(mountPoint, QStringLiteral("alice")), removable);
}

void TestStorageLocations::addedFolderNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");
    QTest::newRow("windows folder") << "C:\\Users\\x\\Seeds"
                                    << "\\"
                                    << "Seeds";
    // Nothing follows the last separator of a root, so the whole path serves as the name; the
    // posix root behaves the same.
    QTest::newRow("windows drive root") << "E:\\"
                                        << "\\"
                                        << "E:\\";
    QTest::newRow("posix folder") << "/home/x/vault"
                                  << "/"
                                  << "vault";
    QTest::newRow("posix root") << "/"
                                << "/"
                                << "/";
    QTest::newRow("no separator") << "relative"
                                  << "/"
                                  << "relative";
}

void TestStorageLocations::addedFolderNames()
{
    QFETCH(QString, path);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    // The table keeps the separator as a string, and its first character is passed on.
    QCOMPARE(StorageLocations::customFolderName(path, separator.at(0)), expected);
}

void TestStorageLocations::detectionListsFoldersDrivesAndAddedFolders()
{
    QTemporaryDir root;
    const QString usb = root.filePath(QStringLiteral("usb"));
    const QString card = root.filePath(QStringLiteral("card"));
    const QString empty = root.filePath(QStringLiteral("empty"));
    const QString unplugged = root.filePath(QStringLiteral("unplugged"));
    const QString added = root.filePath(QStringLiteral("vault"));
    // The contents decide the kind: any file makes usb an ordinary drive, an Android folder makes
    // card an SD card. The empty folder and the one never created must not be listed.
    writeFile(usb + QStringLiteral("/notes.txt"), "x");
    QDir().mkpath(card + QStringLiteral("/Android"));
    QDir().mkpath(empty);
    QDir().mkpath(added);
    m_drives.list = {DriveRoot{usb, QStringLiteral("STICK")}, DriveRoot{card, QStringLiteral("PHONE")},
                     DriveRoot{empty, QStringLiteral("EMPTY")}, DriveRoot{unplugged, QStringLiteral("GONE")}};
    // Neither folder is created on disk, yet both must be listed: they are not probed for contents
    // as drives are.
    const QString documents = root.filePath(QStringLiteral("Documents"));
    const QString downloads = root.filePath(QStringLiteral("Downloads"));

    const QList<StorageMedia> media =
        StorageLocations::detectMedia(documents, downloads, {documents, added, usb, added});
    QCOMPARE(media.size(), 5);
    QCOMPARE(media[0], (StorageMedia{"Documents", documents, MediaType::Internal, MediaKind::Documents, {}}));
    QCOMPARE(media[1], (StorageMedia{"Downloads", downloads, MediaType::External, MediaKind::Downloads, {}}));
    QCOMPARE(media[2], (StorageMedia{"Drive STICK", usb, MediaType::External, MediaKind::Drive, "STICK"}));
    QCOMPARE(media[3], (StorageMedia{"SD Card (PHONE)", card, MediaType::Removable, MediaKind::SdCard, "PHONE"}));
    QCOMPARE(media[4], (StorageMedia{"vault", added, MediaType::External, MediaKind::Custom, {}}));

    // Downloads equal to Documents is listed once; on Windows the drive names carry the letter.
    const QList<StorageMedia> same = StorageLocations::detectMedia(documents, documents, {});
    // One Documents entry and the two drives with contents, usb and card.
    QCOMPARE(same.size(), 3);
    QCOMPARE(StorageLocations::mediaName(MediaKind::Drive, QStringLiteral("E:")), QStringLiteral("Drive E:"));
    QCOMPARE(StorageLocations::mediaName(MediaKind::SdCard, QStringLiteral("E:")), QStringLiteral("SD Card (E:)"));
}

void TestStorageLocations::hangingDriveIsSkipped()
{
    QTemporaryDir root;
    const QString hanging = root.filePath(QStringLiteral("hanging"));
    const QString quick = root.filePath(QStringLiteral("quick"));
    // The folder .quarvel gives both drives contents, so the blocked probe is the one reason for
    // leaving out the first.
    QDir().mkpath(hanging + QStringLiteral("/.quarvel"));
    QDir().mkpath(quick + QStringLiteral("/.quarvel"));
    m_drives.list = {DriveRoot{hanging, QStringLiteral("HANG")}, DriveRoot{quick, QStringLiteral("QUICK")}};

    // The blocked probe holds its own reference to the gate, so it may outlive this test safely.
    auto gate = std::make_shared<QSemaphore>(0);
    // The probe of the hanging path stops at the gate, which starts with no permits; other paths
    // go to the real probe. A probe gets 150 ms to answer.
    Drives::setProbeOverride(
        [gate, hanging](const QString& path) {
            if (path == hanging) {
                gate->acquire();
            }
            return Drives::probeRoot(path);
        },
        std::chrono::milliseconds(150));

    QElapsedTimer timer;
    timer.start();
    // Empty paths leave Documents and Downloads out, so what remains comes from the drives.
    const QList<StorageMedia> media = StorageLocations::detectMedia(QString(), QString(), {});
    QCOMPARE(media.size(), 1);
    QCOMPARE(media[0].path, quick);
    const QStringList scan = SeedsStorage::additionalScanDirs();
    QVERIFY(!scan.contains(hanging));
    QVERIFY(scan.contains(quick));
    // If both calls above wait out the limit for the hanging drive, that comes to about 300 ms;
    // the bound leaves room for a slow machine.
    QVERIFY2(timer.elapsed() < 1900, qPrintable(QString::number(timer.elapsed())));

    // Ten permits let up to ten blocked probes go on, so their threads do not stay stuck at the
    // gate.
    gate->release(10);
    Drives::clearProbeOverride();
    // The same folder, probed without the gate, answers and shows its packet folder: it was
    // skipped for being slow, not for what it holds.
    QCOMPARE(Drives::probeWithTimeout(&Drives::probeRoot, hanging, std::chrono::milliseconds(2000))->hasPacketDir,
             true);
}

void TestStorageLocations::firstOpeningTicksDocuments()
{
    const QList<StorageMedia> media = StorageLocations::detectMedia();
    QVERIFY(media.size() >= 1);
    QCOMPARE(media[0].path, QDir::toNativeSeparators(Paths::documentsDir()));
    // The tick on Documents is a proposal at this point; nothing counts as an explicit choice
    // until it is saved.
    QVERIFY(!SeedsStorage::hasExplicitDirs());
    const QList<int> ticked = StorageLocations::initialSelection(media, StorageLocations::storedSelectedPaths());
    QCOMPARE(ticked, QList<int>{0});
    StorageLocations::saveSelectedPaths(StorageLocations::selectedPaths(media, ticked));
    QVERIFY(SeedsStorage::hasExplicitDirs());
    QCOMPARE(SeedsStorage::getSelectedDirs(), QStringList{media[0].path});
}

void TestStorageLocations::selectionRules()
{
    const QList<StorageMedia> media = {
        StorageMedia{"Documents", "/d", MediaType::Internal, MediaKind::Documents, {}},
        StorageMedia{"Drive E:", "E:\\", MediaType::External, MediaKind::Drive, "E:"},
        StorageMedia{"vault", "/v", MediaType::External, MediaKind::Custom, {}},
    };
    // Ticked in list order; a stored path not found now (an unplugged drive) drops out.
    QCOMPARE(StorageLocations::initialSelection(media, {"/v", "F:\\", "/d"}), (QList<int>{0, 2}));
    QCOMPARE(StorageLocations::initialSelection(media, {"F:\\"}), QList<int>{});
    QCOMPARE(StorageLocations::initialSelection(media, {}), QList<int>{0});
    QCOMPARE(StorageLocations::initialSelection({}, {}), QList<int>{});
    // Paths follow the order of ticking; positions outside the list are ignored.
    QCOMPARE(StorageLocations::selectedPaths(media, {2, 7, 0, -1}), (QStringList{"/v", "/d"}));

    bool ticked = false;
    // A new tick goes to the end, which keeps the order of ticking; the last argument reports
    // whether the position is now ticked.
    QList<int> selected = StorageLocations::toggle({0, 2}, 1, &ticked);
    QCOMPARE(selected, (QList<int>{0, 2, 1}));
    QVERIFY(ticked);
    // Unticking takes the position out and leaves the order of the others.
    selected = StorageLocations::toggle(selected, 0, &ticked);
    QCOMPARE(selected, (QList<int>{2, 1}));
    QVERIFY(!ticked);

    // Unticking everything stores an empty list: no explicit choice, the Documents fallback for saves.
    StorageLocations::saveSelectedPaths({});
    // An optional holding an empty list differs from nullopt: the key exists, with nothing in it.
    QCOMPARE(Preferences().getStringList(QStringLiteral("storage_selected_paths")), std::optional(QStringList{}));
    QVERIFY(!SeedsStorage::hasExplicitDirs());

    // Counts the entries whose path is not among the known ones: here "E:\" is new, and in the
    // next check none is.
    QCOMPARE(StorageLocations::countNewLocations({"/d", "/v"}, media), 1);
    QCOMPARE(StorageLocations::countNewLocations({"/d", "/v", "E:\\"}, media), 0);
}

void TestStorageLocations::unchangedSelectionIsNotWrittenAgain()
{
    // Each write replaces the preferences file (a new file renamed over the old one); every detection saves the
    // selection it arrives at, mostly the stored one, and must not rewrite the file for it.
    const auto fileIdentity = [] {
        struct stat info
        {
        };
        // The inode number identifies the file, so a replaced file shows up even when its contents
        // are the same. A failed stat gives -1.
        return ::stat(QFile::encodeName(Preferences().filePath()).constData(), &info) == 0 ? qint64(info.st_ino) : -1;
    };
    StorageLocations::saveSelectedPaths({"/d", "/v"});
    const qint64 written = fileIdentity();
    // Without this check two failed stat calls would compare equal and look like an unchanged
    // file.
    QVERIFY(written >= 0);
    StorageLocations::saveSelectedPaths({"/d", "/v"});
    QCOMPARE(fileIdentity(), written);
    // Another order is another choice: the first folder is the one saves go to first.
    StorageLocations::saveSelectedPaths({"/v", "/d"});
    // The old file still exists while its replacement is written, so the two cannot share an inode
    // number.
    QVERIFY(fileIdentity() != written);
    QCOMPARE(StorageLocations::storedSelectedPaths(), (QStringList{"/v", "/d"}));
    // An empty list is stored as such the first time, so it is told apart from no choice at all.
    Preferences().remove(QStringLiteral("storage_selected_paths"));
    StorageLocations::saveSelectedPaths({});
    QCOMPARE(Preferences().getStringList(QStringLiteral("storage_selected_paths")), std::optional(QStringList{}));
}

void TestStorageLocations::addingFolders()
{
    QTemporaryDir root;
    const QString documents = QDir::toNativeSeparators(Paths::documentsDir());
    QList<StorageMedia> media = StorageLocations::detectMedia();
    // Already listed: refused silently, nothing stored.
    QVERIFY(!StorageLocations::addCustomFolder(media, documents));
    // An empty path is refused in the same way, and the next check shows that neither call stored
    // anything.
    QVERIFY(!StorageLocations::addCustomFolder(media, QString()));
    QVERIFY(StorageLocations::customPaths().isEmpty());

    const std::optional<StorageMedia> added = StorageLocations::addCustomFolder(media, root.path());
    QVERIFY(added);
    QCOMPARE(added->path, root.path());
    QCOMPARE(added->type, MediaType::External);
    QCOMPARE(added->name, QFileInfo(root.path()).fileName());
    QCOMPARE(StorageLocations::customPaths(), QStringList{root.path()});

    // After a new detection it is listed from the preferences, and adding it again stores nothing twice.
    media = StorageLocations::detectMedia();
    // Added folders come after the built-in places and the drives, so the new one is last.
    QCOMPARE(media.last().path, root.path());
    QVERIFY(!StorageLocations::addCustomFolder(media, root.path()));
    // With the entry taken off the list, the folder is accepted and returned again, but the stored
    // paths must still hold it once.
    media.removeLast();
    QVERIFY(StorageLocations::addCustomFolder(media, root.path()));
    QCOMPARE(StorageLocations::customPaths(), QStringList{root.path()});
}

QUARVEL_TEST_MAIN(TestStorageLocations)
#include "tst_storage_locations.moc"
