/*
 * Exercises AtomicFile's write, cleanup and read-planning calls, with the folder and file helpers
 * beside them, on real temporary folders. Faults come in through a replaced rename callback, a
 * write layer, a kernel file size limit or something already sitting at the temporary name. A
 * typical test prepares a folder, runs one write, then checks the target's bytes, the modes and
 * the names left behind. Umask, size limit, signal handler and write layer last beyond a single
 * call, so they are held in scope objects instead of being set bare.
 */
#include "file_modes.h"
#include "platform/atomic_file.h"
#include "platform/packet_folder.h"
#include "platform/private_files.h"
#include "test_support.h"

#include <QFile>

#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// A missing or unreadable file gives marker text instead of an empty array, so it cannot pass for
// an empty file in a comparison.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("(unreadable)");
}

// A failed check here returns from this helper only: the test is marked as failed, but by default
// its caller carries on. The file is closed on return, so the bytes are on disk before the write
// under test starts.
void putBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Files of this process may not grow beyond limit bytes: a real short write (EFBIG), as on a full disk.
class FileSizeLimitScope
{
public:
    // Saves the limits first, then lowers the soft one alone. The hard limit stays as it was,
    // because an unprivileged process could not raise it again afterwards.
    explicit FileSizeLimitScope(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // A write past the limit also raises SIGXFSZ, which ends the process by default. Ignored,
        // it leaves just the failing write call to be handled.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = m_saved;
        tight.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &tight);
    }
    // Lifts the limit before the handler comes back; the other way round, a write in between could
    // kill the process.
    ~FileSizeLimitScope()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    // A copy would restore the limit and the handler twice, the first time while the other scope
    // still relies on them.
    FileSizeLimitScope(const FileSizeLimitScope&) = delete;
    FileSizeLimitScope& operator=(const FileSizeLimitScope&) = delete;

private:
    rlimit m_saved{};
    void (*m_previousHandler)(int) = nullptr;
};

// A file layer between the writer and the file for as long as it lives.
class WriteLayerScope
{
public:
    explicit WriteLayerScope(AtomicFile::WriteLayer layer) { AtomicFile::setWriteLayer(std::move(layer)); }
    // Ending the scope installs an empty layer, not the one that was there before, so nested
    // scopes would strip the outer one of its layer.
    ~WriteLayerScope() { AtomicFile::setWriteLayer({}); }
    WriteLayerScope(const WriteLayerScope&) = delete;
    WriteLayerScope& operator=(const WriteLayerScope&) = delete;
};

// The three OnTheWay faults alter bytes inside the write layer and must end in
// AtomicFileReadBackError; the other three are expected as AtomicFileError.
enum class Fault { ShortWrite, RefusedRename, FolderAtTemporaryName, ChangedOnTheWay, CutOnTheWay, GrownOnTheWay };

// What sits under a temporary's name when stale temporaries are cleaned.
enum class Leftover { Plain, ChangedLater, HeldByRunningWrite, Fifo, Link };

// Makes every change of mode fail with EPERM on the calling thread, for good, as on a FAT stick mounted without the
// option that makes such changes quietly succeed. False when the filter could not be installed.
bool refuseModeChangesOnThisThread()
{
#if defined(__x86_64__)
    // The first instruction loads the system call number. A matching jump skips as many
    // instructions as its first offset says: 3, 2 and 1 all land on the EPERM return, while no
    // match falls through to the allow. One more call in the list means raising the offsets above
    // it by one.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmodat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_chmod, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
    };
    // The no-new-privileges flag has to come first, since the kernel refuses a filter from an
    // unprivileged thread without it. Neither step can be undone, so the caller runs this on a
    // thread that ends soon after.
    sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    // Without the thread-sync flag the filter holds for this thread only.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
#else
    // On other architectures the test that depends on the filter is skipped, not failed.
    return false;
#endif
}

// Temporaries ending in ".json.tmp" are expected to be removed through this filter although it
// asks for ".json" at the end, so it has to be given the final name, without the temporary suffix.
bool isPacketName(const QString& name)
{
    return name.startsWith(QStringLiteral("seed_")) && name.endsWith(QStringLiteral(".json"));
}

} // namespace

// Lets the enums travel through the test data tables, which store their cells as QVariant. The
// macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Leftover)

class TestAtomicFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the private slots and pairs each one ending in _data with the test of the same
    // name, so both have to be renamed together.
    void writesAndReplaces();
    void plantedLinkIsNotFollowed_data();
    void plantedLinkIsNotFollowed();
    void failedWriteKeepsTheOldFileWhole_data();
    void failedWriteKeepsTheOldFileWhole();
    void accessIsSetAtCreation_data();
    void accessIsSetAtCreation();
    void refusedModesChangeNothing();
    void folderSwappedForALinkAfterItsChecks();
    void staleTemporariesAreRemoved_data();
    void staleTemporariesAreRemoved();
    void runningWriteKeepsItsTemporary();
    void alignedReadPlan_data();
    void alignedReadPlan();
};

void TestAtomicFile::writesAndReplaces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("packet.json"));
    AtomicFile::write(path, "first");
    QCOMPARE(readAll(path), QByteArray("first"));
    // A stale temporary file from an interrupted write is replaced, never appended to.
    putBytes(AtomicFile::temporaryPath(path), "stale stale stale");
    // The stale text has 17 bytes and the new one 6, so a temporary opened without truncation
    // would leave a visible tail.
    AtomicFile::write(path, "second");
    QCOMPARE(readAll(path), QByteArray("second"));
    // Hidden entries are listed too, or a leftover whose name begins with a dot would go
    // unnoticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("packet.json")});
}

void TestAtomicFile::plantedLinkIsNotFollowed_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("link to another file") << true;
    QTest::newRow("dangling link (would create a file elsewhere)") << false;
}

// A writer that opened the temporary name through the link would overwrite the victim, or create
// it where the link dangles. Both rows therefore end with a look at the other folder.
void TestAtomicFile::plantedLinkIsNotFollowed()
{
    QFETCH(bool, targetExists);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString path = dir.filePath(QStringLiteral("packet.json"));
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    if (targetExists) {
        putBytes(victim, "precious");
    }
    putBytes(path, "old");
    // The first argument is what the link points to, the second is where the link is made.
    QVERIFY(QFile::link(victim, AtomicFile::temporaryPath(path)));

    AtomicFile::write(path, "new content");

    QCOMPARE(readAll(path), QByteArray("new content"));
    // Reading the path would follow a link and still find the new content, so the file's own type
    // needs a separate check.
    QVERIFY(!QFileInfo(path).isSymLink());
    // Asked before exists(), which follows links and would report a dangling one as absent.
    QVERIFY(!QFileInfo(AtomicFile::temporaryPath(path)).isSymLink());
    QVERIFY(!QFileInfo::exists(AtomicFile::temporaryPath(path)));
    if (targetExists) {
        QCOMPARE(readAll(victim), QByteArray("precious"));
    } else {
        QVERIFY(!QFileInfo::exists(victim));
    }
}

void TestAtomicFile::failedWriteKeepsTheOldFileWhole_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("write cut short (file size limit)") << Fault::ShortWrite;
    QTest::newRow("rename refused") << Fault::RefusedRename;
    QTest::newRow("a folder at the temporary name") << Fault::FolderAtTemporaryName;
    // A device that drops or garbles what it is given and reports success: only reading the file back shows it.
    QTest::newRow("one bit changed on the way") << Fault::ChangedOnTheWay;
    QTest::newRow("the last byte dropped on the way") << Fault::CutOnTheWay;
    QTest::newRow("a byte added on the way") << Fault::GrownOnTheWay;
}

// Installs one fault, expects the write to throw, and checks that the old content still stands
// under the path. The same write is then repeated without the fault, which shows that the failure
// left nothing behind that blocks the next one.
void TestAtomicFile::failedWriteKeepsTheOldFileWhole()
{
    QFETCH(Fault, fault);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.json"));
    const QByteArray old(3000, 'o');
    putBytes(path, old);
    // The sizes sit on both sides of the 8192-byte limit used below: the old 3000 bytes fit, while
    // the new 65536 are cut short.
    const QByteArray fresh(64 * 1024, 'n');

    AtomicFile::Options options;
    QByteArray tempAtRename;
    if (fault == Fault::RefusedRename) {
        // Fails as the system call does, with -1 and errno set. It reads the temporary first,
        // because a failed write removes it before the test could look.
        options.rename = [&](const QByteArray& from, const QByteArray&) {
            tempAtRename = readAll(QFile::decodeName(from));
            errno = EXDEV;
            return -1;
        };
    }
    if (fault == Fault::FolderAtTemporaryName) {
        // The inner folder keeps the one at the temporary name from being empty, so neither unlink
        // nor rmdir could clear it out of the way.
        QVERIFY(QDir().mkpath(AtomicFile::temporaryPath(path) + QStringLiteral("/inner")));
    }
    const bool onTheWay =
        fault == Fault::ChangedOnTheWay || fault == Fault::CutOnTheWay || fault == Fault::GrownOnTheWay;
    // Optional, so that the layer exists for the three altering faults alone and can be taken away
    // by hand before the retry.
    std::optional<WriteLayerScope> layer;
    if (onTheWay) {
        layer.emplace([fault](const QString&, const QByteArray& bytes) {
            QByteArray arriving = bytes;
            if (fault == Fault::ChangedOnTheWay) {
                // Index 40000 lies well inside the 65536 bytes. Flipping the lowest bit turns 'n'
                // into 'o' and keeps the length, so comparing sizes would not show the fault.
                arriving[40000] = char(arriving[40000] ^ 0x01);
            } else if (fault == Fault::CutOnTheWay) {
                arriving.chop(1);
            } else {
                // The extra byte equals its neighbours: the first 65536 bytes still match, and
                // just the length of 65537 gives it away.
                arriving.append('n');
            }
            return arriving;
        });
    }
    {
        // The limit holds for the whole process and has to end with this block, or the 65536-byte
        // retry at the end would fail as well.
        std::optional<FileSizeLimitScope> limit;
        if (fault == Fault::ShortWrite) {
            limit.emplace(8192);
        }
        if (onTheWay) {
            QVERIFY_THROWS_EXCEPTION(AtomicFileReadBackError, AtomicFile::write(path, fresh, options));
        } else {
            QVERIFY_THROWS_EXCEPTION(AtomicFileError, AtomicFile::write(path, fresh, options));
        }
    }
    // Removed before the retry, whose bytes would otherwise be altered too.
    layer.reset();
    QCOMPARE(readAll(path), old);
    if (fault == Fault::RefusedRename) {
        QCOMPARE(tempAtRename, fresh); // the new content was complete; only the rename failed
    }
    const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (fault == Fault::FolderAtTemporaryName) {
        // Not ours: left alone.
        QVERIFY(QFileInfo(AtomicFile::temporaryPath(path)).isDir());
    } else {
        QCOMPARE(left, QStringList{QStringLiteral("store.json")});
    }

    // Once the fault is gone, the next write goes through.
    QDir(AtomicFile::temporaryPath(path)).removeRecursively();
    AtomicFile::write(path, fresh);
    QCOMPARE(readAll(path), fresh);
}

void TestAtomicFile::accessIsSetAtCreation_data()
{
    QTest::addColumn<int>("mask");
    // Whatever the umask, every file is 0600 from its first byte, its temporary included.
    QTest::newRow("umask 022 (everyone reads)") << 0022;
    QTest::newRow("umask 000 (everyone writes)") << 0000;
    // Here the creation mode alone is not enough: 0600 under umask 0277 leaves 0400, yet 0600 is
    // still expected.
    QTest::newRow("umask 277 (takes the owner's write)") << 0277;
}

void TestAtomicFile::accessIsSetAtCreation()
{
    QFETCH(int, mask);
    QTemporaryDir dir;
    // Set after the temporary folder is made, and undone before that folder is removed. Under
    // umask 0277 the folder itself would come out as 0500, and no file could be created in it.
    const FileModes::UmaskScope scope{mode_t(mask)};
    const QString path = dir.filePath(QStringLiteral("secure.json"));
    // Stays at -1 if the rename callback is never called, which then fails the comparison with
    // 0600.
    int tempMode = -1;
    AtomicFile::Options options;
    // The temporary exists just until the rename, so its mode has to be read in here. The real
    // rename then lets the write finish.
    options.rename = [&](const QByteArray& from, const QByteArray& to) {
        tempMode = FileModes::modeOf(QFile::decodeName(from));
        return ::rename(from.constData(), to.constData());
    };
    AtomicFile::write(path, "{}", options);
    QCOMPARE(tempMode, 0600);
    QCOMPARE(FileModes::modeOf(path), 0600);
    // A plain write, as exports and sheets make, is no different.
    const QString sheet = dir.filePath(QStringLiteral("quarvel_x_20240101T000000.pdf"));
    AtomicFile::write(sheet, "%PDF");
    QCOMPARE(FileModes::modeOf(sheet), 0600);
}

void TestAtomicFile::refusedModesChangeNothing()
{
    // Where modes cannot be changed, every write still goes through, and what is created is private all the same:
    // the modes are given at creation, not set afterwards.
    QTemporaryDir dir;
    const FileModes::UmaskScope scope(0022);
    const QString file = dir.filePath(QStringLiteral("store.json"));
    const QString nested = dir.filePath(QStringLiteral("config/quarvel"));
    const QString prefs = nested + QStringLiteral("/preferences.ini");
    const QString packets = dir.filePath(QStringLiteral(".quarvel"));
    bool filtered = false;
    QString error;
    bool folderMade = false;
    bool packetFolderOpen = false;
    bool refusedHere = false;
    // The filter cannot be removed, so it gets a thread of its own. Results go out through locals
    // captured by reference; join() comes before they are read, so they need no lock.
    std::thread([&] {
        filtered = refuseModeChangesOnThisThread();
        if (!filtered) {
            return;
        }
        // An exception leaving a thread's function would terminate the process, so its text is
        // carried out instead.
        try {
            AtomicFile::write(file, "{}");
            // Asks for the mode the file already has, so the call changes nothing even if it were
            // allowed. errno is read at once, before another call can overwrite it.
            refusedHere = ::chmod(QFile::encodeName(file).constData(), 0600) != 0 && errno == EPERM;
            // Two levels are missing here, config and the folder inside it; both are checked for
            // 0700 below.
            folderMade = PrivateFiles::makeFolder(nested);
            PrivateFiles::prepareFile(prefs);
            const std::unique_ptr<PacketFolder> folder = PacketFolder::open(packets, PacketFolder::Mode::CreateMissing);
            packetFolderOpen = folder->isOpen();
            AtomicFile::writeIn(*folder, QStringLiteral("seed_a_20240101T000000_abcdef12.json"), "{}");
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }).join();
    if (!filtered) {
        QSKIP("no seccomp filter on this system");
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(refusedHere); // the filter did refuse
    QVERIFY(folderMade);
    QVERIFY(packetFolderOpen);
    QCOMPARE(readAll(file), QByteArray("{}"));
    QCOMPARE(FileModes::modeOf(file), 0600);
    QCOMPARE(FileModes::modeOf(nested), 0700);
    QCOMPARE(FileModes::modeOf(dir.filePath(QStringLiteral("config"))), 0700);
    QCOMPARE(FileModes::modeOf(prefs), 0600);
    QCOMPARE(FileModes::modeOf(packets), 0700);
    QCOMPARE(FileModes::modeOf(packets + QStringLiteral("/seed_a_20240101T000000_abcdef12.json")), 0600);
}

void TestAtomicFile::folderSwappedForALinkAfterItsChecks()
{
    // The packet folder is checked when it is opened; swapped for a link to elsewhere right after, the write still
    // lands in the folder that was checked, never where the link points.
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString packets = dir.filePath(QStringLiteral(".quarvel"));
    const std::unique_ptr<PacketFolder> folder = PacketFolder::open(packets, PacketFolder::Mode::CreateMissing);
    QVERIFY(folder->isOpen());
    const QString moved = dir.filePath(QStringLiteral("moved"));
    // The open folder object must go on meaning the same directory after its name has changed, so
    // a write that looked the path up again would end up in the wrong place.
    QVERIFY(QFile::rename(packets, moved));
    QVERIFY(QFile::link(elsewhere.path(), packets));

    const QString name = QStringLiteral("seed_a_20240101T000000_abcdef12.json");
    AtomicFile::writeIn(*folder, name, "{}");
    QCOMPARE(readAll(moved + QLatin1Char('/') + name), QByteArray("{}"));
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    // Opened afresh, the link is refused.
    const std::unique_ptr<PacketFolder> again = PacketFolder::open(packets, PacketFolder::Mode::CreateMissing);
    QVERIFY(!again->isOpen());
    QVERIFY2(again->refusal().contains(packets), qPrintable(again->refusal()));
    // A refused folder must make the write throw, not fall back to the path.
    QVERIFY_THROWS_EXCEPTION(AtomicFileError, AtomicFile::writeIn(*again, name, "{}"));
}

void TestAtomicFile::staleTemporariesAreRemoved_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Leftover>("leftover");
    QTest::addColumn<bool>("removed");
    QTest::newRow("left by a kill") << "seed_a_20240101T000000_abcdef12.json.tmp" << Leftover::Plain << true;
    QTest::newRow("changed after the write began")
        << "seed_a_20240101T000000_abcdef12.json.tmp" << Leftover::ChangedLater << false;
    QTest::newRow("held by a running write")
        << "seed_a_20240101T000000_abcdef12.json.tmp" << Leftover::HeldByRunningWrite << false;
    QTest::newRow("another writer's name") << "notes.txt.tmp" << Leftover::Plain << false;
    // This name passes the packet filter itself; just the missing temporary suffix keeps the file.
    QTest::newRow("a final file") << "seed_a_20240101T000000_abcdef12.json" << Leftover::Plain << false;
    // This row and the next carry names that would be removed as plain files, so the kind of entry
    // alone must save them.
    QTest::newRow("a FIFO") << "seed_f_20240101T000000_abcdef12.json.tmp" << Leftover::Fifo << false;
    QTest::newRow("a link") << "seed_l_20240101T000000_abcdef12.json.tmp" << Leftover::Link << false;
}

void TestAtomicFile::staleTemporariesAreRemoved()
{
    QFETCH(QString, name);
    QFETCH(Leftover, leftover);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    putBytes(outside, "keep");
    int heldFd = -1;
    switch (leftover) {
    case Leftover::Plain:
    case Leftover::ChangedLater:
        putBytes(path, "{\"half");
        break;
    case Leftover::HeldByRunningWrite:
        putBytes(path, "{\"half");
        // A flock belongs to the open file description, not to the process. The lock taken here
        // therefore also conflicts with a descriptor the cleaner opens in this same process, as
        // another program's lock would.
        heldFd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(heldFd >= 0);
        QCOMPARE(::flock(heldFd, LOCK_EX | LOCK_NB), 0);
        break;
    case Leftover::Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case Leftover::Link:
        QVERIFY(QFile::link(outside, path));
        break;
    }
    const qint64 changedMs = QFileInfo(path).lastModified().toMSecsSinceEpoch();
    // One second to either side of the change time. For a file changed at 5000 ms, a write begun
    // at 4000 must leave it alone, while one begun at 6000 may treat it as stale.
    const qint64 writeBegan = leftover == Leftover::ChangedLater ? changedMs - 1000 : changedMs + 1000;

    const int count = AtomicFile::removeStaleTemporaries(dir.path(), &isPacketName, writeBegan);
    if (heldFd >= 0) {
        ::close(heldFd);
    }
    QCOMPARE(count, removed ? 1 : 0);
    // exists() follows links, so a link is also asked for by type and counts as present whatever
    // its target.
    QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !removed);
    // Guards the link row above all: the cleaner must not reach the target through it.
    QCOMPARE(readAll(outside), QByteArray("keep"));
}

void TestAtomicFile::runningWriteKeepsItsTemporary()
{
    // A second writer cleaning the folder while this write is between its flush and its rename must leave the
    // temporary alone, or the write would fail (or publish nothing).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seed_x_20240101T000000_abcdef12.json"));
    int cleanedMeanwhile = -1;
    AtomicFile::Options options;
    // The cutoff lies a minute ahead, so age cannot be what spares the temporary. A count of 0
    // means it was recognised as in use.
    options.rename = [&](const QByteArray& from, const QByteArray& to) {
        cleanedMeanwhile =
            AtomicFile::removeStaleTemporaries(dir.path(), &isPacketName, QDateTime::currentMSecsSinceEpoch() + 60000);
        return ::rename(from.constData(), to.constData());
    };
    AtomicFile::write(path, "{\"whole\":1}", options);
    QCOMPARE(cleanedMeanwhile, 0);
    QCOMPARE(readAll(path), QByteArray("{\"whole\":1}"));
}

using Plan = QList<AtomicFile::AlignedChunk>;
Q_DECLARE_METATYPE(Plan)

void TestAtomicFile::alignedReadPlan_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("sector");
    QTest::addColumn<qint64>("maxChunk");
    QTest::addColumn<Plan>("plan");
    constexpr qint64 mib = 1 << 20;
    QTest::newRow("empty file") << qint64(0) << qint64(512) << mib << Plan{};
    // A chunk is an offset and a length. Lengths are whole sectors and may run past the end of the
    // file: one byte still gives 512.
    QTest::newRow("one byte: one whole sector") << qint64(1) << qint64(512) << mib << Plan{{0, 512}};
    QTest::newRow("exactly one sector") << qint64(512) << qint64(512) << mib << Plan{{0, 512}};
    QTest::newRow("one byte past a sector") << qint64(513) << qint64(512) << mib << Plan{{0, 1024}};
    QTest::newRow("4 KiB sectors") << qint64(5000) << qint64(4096) << mib << Plan{{0, 8192}};
    // The first two chunks cover 2097152 bytes. The single byte left over takes a whole 4096-byte
    // sector.
    QTest::newRow("split in chunks, last one rounded up")
        << qint64(2 * mib + 1) << qint64(4096) << mib << Plan{{0, mib}, {mib, mib}, {2 * mib, 4096}};
    // A limit of 2500 holds two sectors of 1024, so chunks are at most 2048; the remaining 952
    // bytes are rounded up to 1024.
    QTest::newRow("chunk limit not a sector multiple: rounded down")
        << qint64(3000) << qint64(1024) << qint64(2500) << Plan{{0, 2048}, {2048, 1024}};
    QTest::newRow("chunk limit below a sector: one sector each")
        << qint64(1500) << qint64(1024) << qint64(100) << Plan{{0, 1024}, {1024, 1024}};
    // An unusable sector size gives the same empty plan as an empty file, so a caller has to look
    // at the file size to tell them apart.
    QTest::newRow("sector size not a power of two") << qint64(100) << qint64(520) << mib << Plan{};
    QTest::newRow("no sector size") << qint64(100) << qint64(0) << mib << Plan{};
}

void TestAtomicFile::alignedReadPlan()
{
    QFETCH(qint64, fileSize);
    QFETCH(qint64, sector);
    QFETCH(qint64, maxChunk);
    QFETCH(Plan, plan);
    QCOMPARE(AtomicFile::alignedReadPlan(fileSize, sector, maxChunk), plan);
}

QUARVEL_TEST_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"
