/*
 * Runs the tool's locations command as a separate process and checks its exit code, its printed
 * listing and the preferences it leaves behind. Each test sets up folders and a selection in this
 * process, calls the tool through cli or CliSupport::runCli, then reads the result back through
 * Preferences, StorageLocations and SeedsStorage. The two processes meet only in the stored
 * preferences and the folders on disk, so init resets that state before each test. The last test
 * follows a selection through to where encrypt --save puts a packet.
 */
#include "cli_support.h"
#include "services/storage_locations.h"
#include "storage_fixtures.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace StorageFixtures;

namespace {

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run cli(const QStringList& args)
{
    const CliSupport::CliRun run = CliSupport::runCli(args);
    return Run{run.exitCode, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

QString documents()
{
    return QDir::toNativeSeparators(Paths::documentsDir());
}

QString downloads()
{
    return QDir::toNativeSeparators(Paths::downloadsDir());
}

QStringList storedSelection()
{
    // A key that was never written and an empty list both come back as an empty list, so a
    // comparison cannot tell them apart.
    return Preferences().getStringList(QStringLiteral("storage_selected_paths")).value_or(QStringList());
}

// The listing's lines for the folders of this test (mounted volumes of the machine running it are left out).
QStringList linesFor(const QString& out, const QStringList& paths)
{
    QStringList lines;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A line is mark, type, name and path, separated by tabs. Section 3 to the end is the
        // path, so "[x]\texternal\tDownloads\t/d" gives "/d". Lines keep the order of the output,
        // not of paths, which lets callers check the order of the listing.
        if (paths.contains(line.section(QLatin1Char('\t'), 3))) {
            lines << line;
        }
    }
    return lines;
}

} // namespace

class TestCliLocations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void listsInTheStoragePageOrder();
    void addSelectAndUnselect();
    void selectingAFolderWithSeedsSaysSo();
    void refusals_data();
    void refusals();
    void encryptSaveUsesTheChoice();

private:
    FakeDrives m_drives;
};

void TestCliLocations::initTestCase()
{
    // An unset variable gives an empty path, which is not executable, so the run stops here with a
    // clear message before any test starts the tool.
    QVERIFY2(QFileInfo(qEnvironmentVariable("QUARVEL_CLI")).isExecutable(), "QUARVEL_CLI must name quarvel-cli");
}

void TestCliLocations::init()
{
    resetStorage(m_drives);
    Preferences prefs;
    prefs.setBool(QStringLiteral("storage_migrated_v2"), true);
    // The tests compare names such as "Documents" and "Downloads", so the language must not depend
    // on the machine.
    prefs.setString(QStringLiteral("app_locale"), QStringLiteral("en"));
}

void TestCliLocations::listsInTheStoragePageOrder()
{
    QTemporaryDir base;
    const QString added = QDir::toNativeSeparators(base.filePath(QStringLiteral("my vault & co")));
    QVERIFY(QDir().mkpath(added));
    // Remembering a folder and ticking it are separate settings: the custom paths make it appear
    // in the listing, and selectDirs gives it the [x].
    Preferences().setStringList(QStringLiteral("storage_custom_paths"), {added});
    selectDirs({added});

    Run run = cli({"locations"});
    QCOMPARE(run.code, 0);
    QCOMPARE(linesFor(run.out, {documents(), downloads(), added}),
             (QStringList{"[ ]\tinternal\tDocuments\t" + documents(), "[ ]\texternal\tDownloads\t" + downloads(),
                          "[x]\texternal\tmy vault & co\t" + added}));
    // Listing changes nothing.
    QCOMPARE(storedSelection(), QStringList{added});

    run = cli({"locations", "--json"});
    QCOMPARE(run.code, 0);
    const QJsonArray array = QJsonDocument::fromJson(run.out.toUtf8()).array();
    // Mounted volumes may add entries between the fixed folders and the added one, so the size has
    // only a lower bound and only the first and last entries are checked.
    QVERIFY(array.size() >= 3);
    const QJsonObject first = array.first().toObject();
    QCOMPARE(first.value("type").toString(), QStringLiteral("internal"));
    QCOMPARE(first.value("name").toString(), QStringLiteral("Documents"));
    QCOMPARE(first.value("path").toString(), documents());
    QCOMPARE(first.value("selected").toBool(), false);
    const QJsonObject last = array.last().toObject();
    QCOMPARE(last.value("path").toString(), added);
    QCOMPARE(last.value("selected").toBool(), true);
}

void TestCliLocations::addSelectAndUnselect()
{
    QTemporaryDir base;
    const QString folder = QDir::toNativeSeparators(base.filePath(QStringLiteral("cold \"storage\"")));
    QVERIFY(QDir().mkpath(folder));

    // Adding, as "+ Add a folder" does: remembered, ticked after what the page shows ticked (Documents at first).
    Run run = cli({"locations", "add", folder + QStringLiteral("/")});
    QCOMPARE(run.code, 0);
    // The folder was passed with a trailing slash but is stored without it. That is what lets the
    // second add, given without the slash, be recognised as the same folder.
    QCOMPARE(StorageLocations::customPaths(), QStringList{folder});
    QCOMPARE(storedSelection(), (QStringList{documents(), folder}));
    QVERIFY(run.out.contains("[x]\texternal\tcold \"storage\"\t" + folder));

    // Adding it again changes nothing.
    run = cli({"locations", "add", folder});
    QCOMPARE(run.code, 0);
    QCOMPARE(StorageLocations::customPaths(), QStringList{folder});
    QCOMPARE(storedSelection(), (QStringList{documents(), folder}));

    run = cli({"locations", "select", downloads()});
    QCOMPARE(run.code, 0);
    QCOMPARE(storedSelection(), (QStringList{documents(), folder, downloads()}));

    run = cli({"locations", "unselect", documents(), folder});
    QCOMPARE(run.code, 0);
    QCOMPARE(storedSelection(), QStringList{downloads()});
    QCOMPARE(linesFor(run.out, {documents(), downloads()}),
             (QStringList{"[ ]\tinternal\tDocuments\t" + documents(), "[x]\texternal\tDownloads\t" + downloads()}));

    // Selecting what is already chosen keeps the order.
    run = cli({"locations", "select", downloads(), folder});
    QCOMPARE(run.code, 0);
    QCOMPARE(storedSelection(), (QStringList{downloads(), folder}));
}

void TestCliLocations::selectingAFolderWithSeedsSaysSo()
{
    // Two packets with different ids, so the count expected in the message below is 2.
    plantPacket(downloads(), packet("a", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1"));
    plantPacket(downloads(), packet("b", "2025-01-02T00:00:00.000Z", "bbbbbbbb-2"));
    selectDirs({documents()});
    const Run run = cli({"locations", "select", downloads()});
    QCOMPARE(run.code, 0);
    // The message has to come before the listing, hence startsWith on the whole output.
    QVERIFY2(run.out.startsWith(downloads() + QStringLiteral(": 2 seed(s) found\n")), qPrintable(run.out));
}

void TestCliLocations::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    // Code 1 is expected for a well-formed select of a path that is no known location; the rows
    // expecting 2 have missing, extra or unknown arguments, or a folder to add that does not
    // exist.
    QTest::newRow("select unknown") << QStringList{"locations", "select", "/nowhere/at/all"} << 1;
    QTest::newRow("select nothing") << QStringList{"locations", "select"} << 2;
    QTest::newRow("add missing folder") << QStringList{"locations", "add", "/nowhere/at/all"} << 2;
    QTest::newRow("add two") << QStringList{"locations", "add", "/tmp", "/var"} << 2;
    QTest::newRow("unknown action") << QStringList{"locations", "remove", "/tmp"} << 2;
}

void TestCliLocations::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    // Starts from a selection that is not empty, so a refused command that cleared or extended it
    // would be caught by the comparison below.
    selectDirs({downloads()});
    const Run run = cli(args);
    QCOMPARE(run.code, code);
    QVERIFY(run.err.startsWith(QStringLiteral("quarvel-cli: ")));
    QCOMPARE(storedSelection(), QStringList{downloads()});
    QCOMPARE(StorageLocations::customPaths(), QStringList());
}

void TestCliLocations::encryptSaveUsesTheChoice()
{
    // Nothing chosen yet: the refusal points to the command that chooses.
    const CliSupport::CliRun refused = CliSupport::runCli({"encrypt", "--save"}, "x\ny\n");
    QCOMPARE(refused.exitCode, 1);
    QVERIFY(refused.err.contains("quarvel-cli locations select"));

    QTemporaryDir base;
    const QString folder = QDir::toNativeSeparators(base.filePath(QStringLiteral("chosen")));
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(cli({"locations", "add", folder}).code, 0);
    // Adding a folder to an untouched selection ticks Documents as well, as addSelectAndUnselect
    // shows. Without this step the packet would also be expected in Documents, and the count of 0
    // below would not hold.
    QCOMPARE(cli({"locations", "unselect", documents()}).code, 0);

    // Without --phrase-fd both secrets come from standard input: the first line is the phrase of
    // twelve words, the second the password.
    const CliSupport::CliRun run =
        CliSupport::runCli({"encrypt", "--save", "--label", "cli"},
                           "abandon ability able about above absent absorb abstract absurd abuse access accident\n"
                           "Sturdy password 42\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(SeedsStorage::countSeedsInDir(folder), 1);
    QCOMPARE(SeedsStorage::countSeedsInDir(documents()), 0);
}

QUARVEL_TEST_MAIN(TestCliLocations)
#include "tst_cli_locations.moc"
