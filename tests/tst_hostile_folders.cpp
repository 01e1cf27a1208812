// Packet folders that hold what no packet folder should: FIFOs, sockets and devices under packet names, link loops, a
// huge sparse file, a crowd of unrelated files, unreadable files, a file replaced while it is read, and a folder that
// stops answering. Listing, deletion and the command-line listing must come back (a hang fails through the test's time
// limit) and give exactly the packets that can be read.

#include "platform/packet_folder.h"
#include "services/bulk_transfer.h"
#include "services/export_service.h"
#include "services/seeds_storage.h"
#include "storage_fixtures.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <condition_variable>
#include <fcntl.h>
#include <linux/capability.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace StorageFixtures;

namespace {

enum class Hostile {
    NonRegularFiles,
    SymlinkLoops,
    SparseFile,
    UnrelatedFiles,
    UnreadableFiles,
    ReplacedByRename,
    RewrittenWhileRead,
    StopsAnswering,
};

// How a storage folder leads to its packet folder.
enum class Linked {
    PacketFolderIsALink,      // ".quarvel" is a link to a folder elsewhere
    ThroughAnotherUsersLink,  // the storage folder is another user's link to a folder of this user
    AnotherUsersFolderBehind, // the storage folder is this user's link to a folder where ".quarvel" is another's
    AnotherUsersPacketFolder, // no link, but ".quarvel" belongs to another user
    OwnLinkToOwnFolder,       // this user's link to this user's folder (a moved Documents folder): used as ever
};

constexpr uid_t kOtherUser = 4242;

SeedPacket numbered(int n)
{
    return packet(QStringLiteral("Wallet %1").arg(n), QStringLiteral("2025-01-0%1T10:00:00.000Z").arg(n),
                  QStringLiteral("%1aaaaaaa-0000-4000-8000-00000000000%1").arg(n));
}

QSet<QString> idsOf(const QList<SeedPacket>& packets)
{
    QSet<QString> ids;
    for (const SeedPacket& p : packets) {
        ids << p.id();
    }
    return ids;
}

// A gate a scan thread waits at until the test opens it; opened at the latest when the test ends, so that no thread
// is left waiting.
class Gate
{
public:
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Root reads every file whatever its mode. While this lives, the calling thread (and the scan threads it starts)
// lose that override, so that a mode-000 file is as unreadable as it is for a user.
class WithoutReadOverride
{
public:
    WithoutReadOverride()
    {
        if (geteuid() != 0 || syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_active = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutReadOverride()
    {
        if (m_active) {
            syscall(SYS_capset, &m_header, m_saved);
        }
    }
    WithoutReadOverride(const WithoutReadOverride&) = delete;
    WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_active = false;
};

void makeFifo(const QString& path)
{
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

void makeSocket(const QString& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    QVERIFY(static_cast<size_t>(encoded.size()) < sizeof(address.sun_path));
    memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    close(fd); // the socket file stays
    QCOMPARE(bound, 0);
}

void makeLink(const QString& target, const QString& path)
{
    QCOMPARE(symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

// quarvel-cli list --json over dirs; the child loses the read override of root for good, like a user's process.
struct CliList
{
    int exitCode = -1;
    QSet<QString> ids;
    QByteArray err;
};

CliList cliList(const QStringList& dirs)
{
    QStringList args{QStringLiteral("list"), QStringLiteral("--json")};
    for (const QString& dir : dirs) {
        args << QStringLiteral("--dir") << dir;
    }
    QProcess process;
    process.setChildProcessModifier([] {
        setsid();
        prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    });
    process.start(qEnvironmentVariable("QUARVEL_CLI"), args);
    process.closeWriteChannel();
    CliList out;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return out;
    }
    out.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    out.err = process.readAllStandardError();
    for (const QJsonValue& entry : QJsonDocument::fromJson(process.readAllStandardOutput()).array()) {
        out.ids << entry.toObject().value(QStringLiteral("id")).toString();
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Hostile)
Q_DECLARE_METATYPE(Linked)

class TestHostileFolders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void cleanupTestCase();

    void hostileFoldersStayBounded_data();
    void hostileFoldersStayBounded();
    void deletionNeverFollowsALinkOutOfThePacketFolder();
    void packetTooLargeToBeListedIsNeverWritten();
    void linkedPacketFoldersAreRefused_data();
    void linkedPacketFoldersAreRefused();

private:
    // Builds the hostile case in the packet folder of m_main (and further storage folders it adds to m_dirs); the
    // packets it adds that a listing must find go to expected.
    void build(Hostile hostile, QSet<QString>& expected);

    FakeDrives m_drives;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_main;
    QStringList m_dirs;
    std::shared_ptr<Gate> m_gate;
};

void TestHostileFolders::init()
{
    m_drives.list.clear();
    resetStorage(m_drives);
    Preferences().setBool(QStringLiteral("storage_migrated_v2"), true);
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_main = m_root->filePath(QStringLiteral("main"));
    m_dirs = {m_main};
    m_gate = std::make_shared<Gate>();
}

void TestHostileFolders::cleanup()
{
    m_gate->open();
    PacketFolder::setSeams({});
    SeedsStorage::setFolderQuietLimit(SeedsStorage::kFolderQuietLimit);
    SeedsStorage::clearDirsOverride();
    m_root.reset();
}

void TestHostileFolders::cleanupTestCase()
{
    Drives::setProviderOverride(nullptr);
}

void TestHostileFolders::build(Hostile hostile, QSet<QString>& expected)
{
    const QDir folder(packetFolder(m_main));
    const auto at = [&folder](const char* name) { return folder.filePath(QString::fromLatin1(name)); };
    switch (hostile) {
    case Hostile::NonRegularFiles: {
        makeFifo(at("seed_fifo_20250101T000000_aaaaaaaa.json"));
        makeFifo(at("fifo.json")); // deletion reads every ".json" name
        makeSocket(at("seed_sock.json"));
        QVERIFY(folder.mkdir(QStringLiteral("seed_folder_20250101T000000_bbbbbbbb.json")));
        makeLink(QStringLiteral("/dev/zero"), at("seed_zero_20250101T000000_cccccccc.json"));
        makeLink(QStringLiteral("/dev/tty"), at("seed_tty.json"));
        // A device node itself, where the system lets this process make one.
        mknod(QFile::encodeName(at("seed_zero_node.json")).constData(), S_IFCHR | 0600, makedev(1, 5));
        break;
    }
    case Hostile::SymlinkLoops: {
        makeLink(QStringLiteral("seed_loop_b.json"), at("seed_loop_a.json"));
        makeLink(QStringLiteral("seed_loop_a.json"), at("seed_loop_b.json"));
        makeLink(QStringLiteral("seed_self.json"), at("seed_self.json"));
        makeLink(QStringLiteral("."), at("seed_here.json"));
        makeLink(QStringLiteral("."), at("again"));
        // A storage folder that is a loop itself, and one whose packet folder is.
        const QString looped = m_root->filePath(QStringLiteral("looped"));
        makeLink(looped, looped);
        const QString inner = m_root->filePath(QStringLiteral("inner"));
        QVERIFY(QDir().mkpath(inner));
        makeLink(packetFolder(inner), packetFolder(inner));
        m_dirs << looped << inner;
        break;
    }
    case Hostile::SparseFile: {
        // Begins with a whole packet: a reader that read it would list it (or spend minutes on the zeros).
        const QString path = at("seed_huge_20250101T000000_dddddddd.json");
        writeFile(path, numbered(7).toJsonString().toUtf8());
        QCOMPARE(truncate(QFile::encodeName(path).constData(), qint64(2) << 30), 0);
        // A whole packet padded with white space one byte past the size a packet file may have: never read.
        QByteArray padded = numbered(8).toJsonString().toUtf8();
        padded.append(QByteArray(PacketFolder::kMaxFileBytes + 1 - padded.size(), ' '));
        writeFile(at("seed_padded_20250101T000000_ffffffff.json"), padded);
        writeFile(at("huge.json"), "{}");
        QCOMPARE(truncate(QFile::encodeName(at("huge.json")).constData(), qint64(2) << 30), 0);
        break;
    }
    case Hostile::UnrelatedFiles: {
        const QByteArray base = QFile::encodeName(folder.path()) + '/';
        for (int i = 0; i < 100000; ++i) {
            // A few ".json" names among them: deletion opens those.
            const QByteArray name = base + (i % 100 == 0 ? QByteArray("data_%1.json") : QByteArray("photo_%1.jpg"))
                                               .replace("%1", QByteArray::number(i));
            const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            QVERIFY(fd >= 0);
            close(fd);
        }
        break;
    }
    case Hostile::UnreadableFiles: {
        plantPacket(m_main, numbered(7));
        plantPacket(m_main, numbered(1), QStringLiteral("copy_of_1.json"));
        QVERIFY(QFile::setPermissions(folder.filePath(SeedsStorage::filename(numbered(7))), {}));
        QVERIFY(QFile::setPermissions(at("copy_of_1.json"), {}));
        break;
    }
    case Hostile::ReplacedByRename: {
        // The file opened is read whole even when another takes its name meanwhile.
        const SeedPacket original = numbered(5);
        plantPacket(m_main, original);
        writeFile(m_root->filePath(QStringLiteral("other")), numbered(6).toJsonString().toUtf8());
        const QString target = folder.filePath(SeedsStorage::filename(original));
        const QString other = m_root->filePath(QStringLiteral("other"));
        PacketFolder::setSeams({{}, [target, other](const QString& file) {
                                    if (file == target) {
                                        rename(QFile::encodeName(other).constData(),
                                               QFile::encodeName(target).constData());
                                    }
                                }});
        expected << original.id();
        break;
    }
    case Hostile::RewrittenWhileRead: {
        // Rewritten in place (not atomically) between opening and reading: half a packet is no packet.
        const SeedPacket rewritten = numbered(5);
        plantPacket(m_main, rewritten);
        const QString target = folder.filePath(SeedsStorage::filename(rewritten));
        PacketFolder::setSeams({{}, [target](const QString& file) {
                                    if (file == target) {
                                        QFile f(target);
                                        if (f.open(QIODevice::ReadWrite)) {
                                            f.resize(40);
                                        }
                                    }
                                }});
        break;
    }
    case Hostile::StopsAnswering: {
        const QString silent = m_root->filePath(QStringLiteral("silent"));
        plantPacket(silent, numbered(3));
        plantPacket(silent, numbered(1));
        m_dirs << silent;
        const QString silentFolder = packetFolder(silent);
        const std::shared_ptr<Gate> gate = m_gate;
        PacketFolder::setSeams({[silentFolder, gate](const QString& opened) {
                                    if (opened == silentFolder) {
                                        gate->wait();
                                    }
                                },
                                {}});
        // Long enough for the answering folder on a busy machine, short enough to keep the test quick.
        SeedsStorage::setFolderQuietLimit(std::chrono::milliseconds(500));
        break;
    }
    }
}

void TestHostileFolders::hostileFoldersStayBounded_data()
{
    QTest::addColumn<Hostile>("hostile");
    QTest::addColumn<bool>("deleteCompletes"); // deleting packet 1 returns true: no folder left unanswered
    QTest::addColumn<bool>("throughCli");      // the case can be rebuilt for quarvel-cli (no seam needed)

    QTest::newRow("FIFOs, a socket, device links and a folder under packet names")
        << Hostile::NonRegularFiles << true << true;
    QTest::newRow("symlink loops") << Hostile::SymlinkLoops << true << true;
    QTest::newRow("2 GB sparse file") << Hostile::SparseFile << true << true;
    QTest::newRow("100 000 unrelated files") << Hostile::UnrelatedFiles << true << true;
    QTest::newRow("unreadable files") << Hostile::UnreadableFiles << true << true;
    QTest::newRow("file replaced while being read") << Hostile::ReplacedByRename << true << false;
    QTest::newRow("file rewritten while being read") << Hostile::RewrittenWhileRead << true << false;
    QTest::newRow("folder that stops answering") << Hostile::StopsAnswering << false << false;
}

void TestHostileFolders::hostileFoldersStayBounded()
{
    QFETCH(Hostile, hostile);
    QFETCH(bool, deleteCompletes);
    QFETCH(bool, throughCli);

    plantPacket(m_main, numbered(1));
    plantPacket(m_main, numbered(2));
    QSet<QString> expected{numbered(1).id(), numbered(2).id()};
    build(hostile, expected);
    if (QTest::currentTestFailed()) {
        return;
    }
    SeedsStorage::setDirsOverride(m_dirs);

    {
        const WithoutReadOverride asAUser;
        const SeedsStorage::Listing listing = SeedsStorage::list();
        QCOMPARE(idsOf(listing.packets), expected);
        QCOMPARE(listing.unanswered, hostile == Hostile::StopsAnswering ? QStringList{m_dirs.last()} : QStringList());
        // The packet folder is counted without reading; it holds at least the two packets planted.
        QVERIFY(SeedsStorage::countSeedsInDir(m_main) >= 2);
    }

    if (throughCli) {
        const CliList run = cliList(m_dirs);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.ids, expected);
    }

    // Packet 1 goes from every folder that answers (a copy that cannot be read is no copy the user can see); a
    // folder that does not answer makes the deletion incomplete.
    {
        const WithoutReadOverride asAUser;
        QCOMPARE(SeedsStorage::deleteSeed(numbered(1).id()), deleteCompletes);
    }
    expected.remove(numbered(1).id());
    QVERIFY(!QFileInfo::exists(QDir(packetFolder(m_main)).filePath(SeedsStorage::filename(numbered(1)))));
    // The file replaced while it was read now holds the other packet; the one rewritten holds none.
    PacketFolder::setSeams({});
    if (hostile == Hostile::ReplacedByRename) {
        expected.remove(numbered(5).id());
        expected << numbered(6).id();
    }
    // The folder that answers again still holds its packets, packet 1 among them: the deletion did not reach it.
    if (hostile == Hostile::StopsAnswering) {
        expected << numbered(1).id() << numbered(3).id();
    }
    const WithoutReadOverride asAUser;
    QCOMPARE(idsOf(SeedsStorage::loadAll()), expected);
}

void TestHostileFolders::deletionNeverFollowsALinkOutOfThePacketFolder()
{
    const SeedPacket kept = numbered(1);
    const QString outside = m_root->filePath(QStringLiteral("outside/seed_elsewhere.json"));
    writeFile(outside, kept.toJsonString().toUtf8());
    plantPacket(m_main, kept);
    const QDir folder(packetFolder(m_main));
    makeLink(outside, folder.filePath(QStringLiteral("seed_link_20250101T000000_eeeeeeee.json")));
    makeLink(outside, folder.filePath(QStringLiteral("link.json")));
    SeedsStorage::setDirsOverride({m_main});

    // The link is no packet of this folder: listed once (from the regular file), the file outside never removed.
    QCOMPARE(SeedsStorage::loadAll().size(), 1);
    QVERIFY(SeedsStorage::deleteSeed(kept.id()));
    QCOMPARE(readFile(outside), kept.toJsonString().toUtf8());
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("link.json"))).isSymLink());
    QVERIFY(SeedsStorage::loadAll().isEmpty());
}

void TestHostileFolders::packetTooLargeToBeListedIsNeverWritten()
{
    // A label long enough to push the packet line past the size the listing reads.
    const SeedPacket huge = packet(QString(PacketFolder::kMaxFileBytes, QLatin1Char('x')),
                                   QStringLiteral("2025-01-01T10:00:00.000Z"), QStringLiteral("huge-0001"));
    const SeedPacket fits = packet(QString(PacketFolder::kMaxFileBytes / 2, QLatin1Char('x')),
                                   QStringLiteral("2025-01-01T10:00:00.000Z"), QStringLiteral("fits-0001"));
    QVERIFY(QDir().mkpath(m_main));
    QVERIFY_THROWS_EXCEPTION(StorageWriteException, SeedsStorage::writeToFiles(huge, {m_main}));
    QVERIFY(packetFiles(m_main).isEmpty());
    SeedsStorage::writeToFiles(fits, {m_main});
    SeedsStorage::setDirsOverride({m_main});
    const QList<SeedPacket> listed = SeedsStorage::loadAll();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().id(), fits.id());
}

void TestHostileFolders::linkedPacketFoldersAreRefused_data()
{
    QTest::addColumn<Linked>("linked");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("needsRoot"); // to give a link or a folder to another user
    QTest::newRow(".quarvel is a link to another folder") << Linked::PacketFolderIsALink << true << false;
    QTest::newRow("reached through another user's link") << Linked::ThroughAnotherUsersLink << true << true;
    QTest::newRow("a link to another user's folder") << Linked::AnotherUsersFolderBehind << true << true;
    QTest::newRow(".quarvel belongs to another user") << Linked::AnotherUsersPacketFolder << true << true;
    QTest::newRow("own link to own folder") << Linked::OwnLinkToOwnFolder << false << false;
}

void TestHostileFolders::linkedPacketFoldersAreRefused()
{
    QFETCH(Linked, linked);
    QFETCH(bool, refused);
    QFETCH(bool, needsRoot);
    if (needsRoot && geteuid() != 0) {
        QSKIP("giving a file to another user needs root");
    }
    const auto giveAway = [](const QString& path) {
        QCOMPARE(lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
    };
    // The folder that following the link would lead to, holding a packet of its own.
    const QString elsewhere = m_root->filePath(QStringLiteral("elsewhere"));
    QString storage = m_root->filePath(QStringLiteral("chosen"));
    QString reached = packetFolder(elsewhere);
    const SeedPacket planted = numbered(3);
    QVERIFY(QDir().mkpath(reached));
    writeFile(QDir(reached).filePath(SeedsStorage::filename(planted)), planted.toJsonString().toUtf8());
    switch (linked) {
    case Linked::PacketFolderIsALink:
        QVERIFY(QDir().mkpath(storage));
        makeLink(reached, packetFolder(storage));
        break;
    case Linked::ThroughAnotherUsersLink:
        makeLink(elsewhere, storage);
        giveAway(storage);
        break;
    case Linked::AnotherUsersFolderBehind:
        makeLink(elsewhere, storage);
        giveAway(QDir(reached).filePath(SeedsStorage::filename(planted)));
        giveAway(reached);
        giveAway(elsewhere);
        break;
    case Linked::AnotherUsersPacketFolder:
        storage = elsewhere;
        giveAway(reached);
        break;
    case Linked::OwnLinkToOwnFolder:
        makeLink(elsewhere, storage);
        break;
    }
    QVERIFY(QDir().mkpath(m_main));
    const QStringList dirs{m_main, storage};
    SeedsStorage::setDirsOverride(dirs);
    const QString named = packetFolder(storage); // the folder a refusal names
    const auto namesTheFolder = [&named, &storage](const QString& error) {
        return error.contains(named) || error.contains(storage);
    };

    // The listing neither reads nor counts it, and says which folder it left out.
    const SeedsStorage::Listing listing = SeedsStorage::list();
    QCOMPARE(listing.refused, refused ? QStringList{storage} : QStringList());
    QCOMPARE(idsOf(listing.packets).contains(planted.id()), !refused);
    QCOMPARE(SeedsStorage::countSeedsInDir(storage), refused ? 0 : 1);

    // Saves, exports, sheets and imports reach the other folder only, and the failure names the refused one.
    const SeedPacket saved = numbered(4);
    if (refused) {
        try {
            SeedsStorage::save(saved);
            QFAIL("the save reached every folder");
        } catch (const PartialStorageWriteException& e) {
            QCOMPARE(e.savedCount(), 1);
            QCOMPARE(e.failedCount(), 1);
            QVERIFY2(namesTheFolder(e.lastError()), qPrintable(e.lastError()));
        }
    } else {
        SeedsStorage::save(saved);
    }
    const SeedsStorage::LocationWrites exported =
        SeedsStorage::writeToLocations("[]", QStringLiteral("quarvel_backup_20250101T000000.json"), dirs);
    QCOMPARE(exported.saved, refused ? 1 : 2);
    QVERIFY2(!refused || namesTheFolder(exported.lastError), qPrintable(exported.lastError));
    QCOMPARE(ExportService::saveHtmlToDirectoriesSync(saved, dirs), refused ? 1 : 2);
    const BulkTransfer::ImportResult imported = BulkTransfer::processImportBytes(numbered(5).toJsonString().toUtf8());
    QCOMPARE(imported.imported, 1);
    QCOMPARE(imported.partial, refused);

    // Nothing reached the folder behind the link, and the deletion left its packet alone.
    const QStringList behind = QDir(reached).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (refused) {
        QCOMPARE(behind, QStringList{SeedsStorage::filename(planted)});
        QVERIFY(!SeedsStorage::deleteSeed(planted.id()));
        QVERIFY(QFileInfo::exists(QDir(reached).filePath(SeedsStorage::filename(planted))));
    } else {
        QCOMPARE(behind.size(), 5); // the planted packet, the saved and the imported one, the export, the sheet
        QVERIFY(SeedsStorage::deleteSeed(planted.id()));
    }

    // The command-line listing names it too, and still lists the rest.
    const CliList run = cliList(dirs);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.ids.contains(saved.id()));
    QCOMPARE(run.err.contains(QFile::encodeName(storage)), refused);
}

QUARVEL_TEST_MAIN(TestHostileFolders)
#include "tst_hostile_folders.moc"
