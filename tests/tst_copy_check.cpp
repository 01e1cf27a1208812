/*
 * Tests how copies of one packet in several folders are compared, judged and put right. A test
 * writes copies, spoils them on disk, calls CopyCheck::check() for a report and passes that report
 * to CopyCheck::repair(), then reads the files back byte for byte. Because repair works from an
 * earlier report, the order of check, outside change and repair matters and is tested as well.
 * Cases without one trustworthy content must end with the files untouched. The last test takes the
 * same path through the "verify" command of quarvel-cli.
 */
#include "cli_support.h"
#include "l10n/app_strings.h"
#include "services/copy_check.h"
#include "storage_fixtures.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace StorageFixtures;

namespace {

// The ways a test spoils one copy. The values pass through the data table as int and are cast back
// in the test.
enum class Fault { OneByteUnreadable, OneByteStillReadable, Truncated, Missing, Emptied };

// Three storage folders holding the same packet, written as a save writes it.
struct ThreeCopies
{
    QTemporaryDir a, b, c;
    // The qualified name is needed because, inside this struct, plain "packet" means this member
    // and not the fixture function.
    SeedPacket packet = StorageFixtures::packet("Main ledger", "2025-03-14T10:22:33.123Z", "1a2b3c4d-0000");
    // Members are initialised in the order they are declared, so this has to stay below packet. It
    // holds the exact bytes a whole copy must have.
    QByteArray line = packet.toJsonString().toUtf8();
    // Building the struct only creates the empty directories; a test writes copies by passing some
    // or all of these folders to writeToFiles().
    QStringList dirs() const { return {a.path(), b.path(), c.path()}; }
    QString file(const QTemporaryDir& dir) const
    {
        return QDir(packetFolder(dir.path())).filePath(SeedsStorage::filename(packet));
    }
};

// Finds the copy by exact folder path. A folder with no entry also gives Whole, so a test that
// expects Whole must check the number of copies too.
CopyCheck::State stateIn(const CopyCheck::Packet& packet, const QString& dir)
{
    for (const CopyCheck::Copy& copy : packet.copies) {
        if (copy.dir == dir) {
            return copy.state;
        }
    }
    return CopyCheck::State::Whole;
}

} // namespace

class TestCopyCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanupTestCase();

    void wholeCopiesAreWhole();
    void eachFaultIsFoundAndRepaired_data();
    void eachFaultIsFoundAndRepaired();
    void twoDifferentWholeCopiesAreBothReportedAndNeverRepaired();
    void aCopyChangedSinceTheCheckIsLeftAlone();
    void strayFilesAndUncheckedFoldersAreReported();
    void oneIdLeavesTheOthersOut();
    void cliReportsRepairsAndExitsByWhatItFound();

private:
    FakeDrives m_drives;
};

void TestCopyCheck::init()
{
    resetStorage(m_drives);
    Preferences prefs;
    prefs.setBool(QStringLiteral("storage_migrated_v2"), true);
    prefs.setString(QStringLiteral("app_locale"), QStringLiteral("en"));
    // Messages made in this process are compared too, such as "changed since the check", so the
    // locale is set here as well as in the preference that the command-line program reads.
    AppStrings::setLocale(QStringLiteral("en"));
}

void TestCopyCheck::cleanupTestCase()
{
    // Drops the override before m_drives, a member of this object, is destroyed, so that nothing
    // global can still point to it.
    Drives::setProviderOverride(nullptr);
}

void TestCopyCheck::wholeCopiesAreWhole()
{
    ThreeCopies f;
    SeedsStorage::writeToFiles(f.packet, f.dirs());
    const CopyCheck::Report report = CopyCheck::check(f.dirs());
    QCOMPARE(report.packets.size(), 1);
    QCOMPARE(report.packets[0].copies.size(), 3);
    QVERIFY(report.packets[0].allWhole());
    QVERIFY(report.allWhole());
    // With nothing wrong, repair returns an empty list: entries stand for attempted repairs, not
    // for copies looked at.
    QVERIFY(CopyCheck::repair(report).isEmpty());
}

void TestCopyCheck::eachFaultIsFoundAndRepaired_data()
{
    QTest::addColumn<int>("fault");
    // The number of folders used, from the first on: 2 means a and b, 3 adds c.
    QTest::addColumn<int>("folders");
    // The state expected for the copy in the second folder, the only one spoilt.
    QTest::addColumn<int>("expected");
    // One byte that breaks the JSON, with only two copies: the other copy still reads, so it is the packet.
    QTest::newRow("one byte, unreadable") << int(Fault::OneByteUnreadable) << 2 << int(CopyCheck::State::Damaged);
    // One byte inside the Base64 ciphertext still reads as a packet: the two copies that agree outvote it.
    QTest::newRow("one byte, still a packet")
        << int(Fault::OneByteStillReadable) << 3 << int(CopyCheck::State::Damaged);
    QTest::newRow("truncated") << int(Fault::Truncated) << 2 << int(CopyCheck::State::Damaged);
    // An emptied file still exists, so it counts as Damaged; only a file that is gone is Missing.
    QTest::newRow("emptied") << int(Fault::Emptied) << 2 << int(CopyCheck::State::Damaged);
    QTest::newRow("missing") << int(Fault::Missing) << 2 << int(CopyCheck::State::Missing);
}

void TestCopyCheck::eachFaultIsFoundAndRepaired()
{
    QFETCH(int, fault);
    QFETCH(int, folders);
    QFETCH(int, expected);
    ThreeCopies f;
    // The victim is always the copy in b, so the one in a stays whole and can serve as the source.
    const QStringList dirs = f.dirs().mid(0, folders);
    SeedsStorage::writeToFiles(f.packet, dirs);
    const QString victim = f.file(f.b);
    QByteArray bytes = readFile(victim);
    switch (Fault(fault)) {
    case Fault::OneByteUnreadable:
        // The text now opens as an array but still ends as an object, so it no longer parses as
        // JSON.
        bytes[0] = '[';
        writeFile(victim, bytes);
        break;
    case Fault::OneByteStillReadable: {
        // Swapping one Base64 letter for another keeps the length and the alphabet valid, so the
        // file still parses, as asserted below. Only comparison with the other copies can reveal
        // it: two agree against one. The check on the position guards against indexOf() returning
        // -1.
        const qsizetype at = bytes.indexOf("Y2lwaGVy");
        QVERIFY(at > 0);
        bytes[at] = 'Z';
        writeFile(victim, bytes);
        QVERIFY(SeedsStorage::parsePacketFile(bytes).has_value());
        break;
    }
    case Fault::Truncated:
        writeFile(victim, bytes.left(bytes.size() / 2));
        break;
    case Fault::Emptied:
        writeFile(victim, QByteArray());
        break;
    case Fault::Missing:
        QVERIFY(QFile::remove(victim));
        break;
    }

    const CopyCheck::Report report = CopyCheck::check(dirs);
    QCOMPARE(report.packets.size(), 1);
    // Even an unreadable copy is counted with its packet and not reported as a stray file.
    QVERIFY(report.strays.isEmpty());
    const CopyCheck::Packet& found = report.packets[0];
    QCOMPARE(found.copies.size(), folders);
    QCOMPARE(int(stateIn(found, f.b.path())), expected);
    QCOMPARE(stateIn(found, f.a.path()), CopyCheck::State::Whole);
    QVERIFY(!report.allWhole());
    // One spoilt copy is one problem, however many folders were checked.
    QCOMPARE(report.problemCount(), 1);
    QVERIFY(found.repairable());
    // The reference is the full content to write back, and it must equal the original bytes, not
    // merely parse to the same packet.
    QCOMPARE(found.reference, f.line);

    const QList<CopyCheck::Repair> repairs = CopyCheck::repair(report);
    QCOMPARE(repairs.size(), 1);
    QVERIFY2(repairs[0].done, qPrintable(repairs[0].error));
    QCOMPARE(repairs[0].path, victim);
    // Tells a file created anew from one that was overwritten.
    QCOMPARE(repairs[0].wasMissing, Fault(fault) == Fault::Missing);
    QCOMPARE(readFile(victim), f.line);
    // Only the packet file itself: no second name, no temporary left.
    QCOMPARE(packetFiles(f.b.path()), QStringList{SeedsStorage::filename(f.packet)});

    // A fresh check reads the folders again, so success does not rest on what the repair said of
    // itself.
    const CopyCheck::Report again = CopyCheck::check(dirs);
    QVERIFY(again.allWhole());
    QCOMPARE(again.packets[0].copies.size(), folders);
}

void TestCopyCheck::twoDifferentWholeCopiesAreBothReportedAndNeverRepaired()
{
    ThreeCopies f;
    SeedsStorage::writeToFiles(f.packet, {f.a.path(), f.b.path()});
    // Label, time and id are the same, so the file name is the same too; only the fourth argument
    // makes the content differ.
    const SeedPacket other =
        StorageFixtures::packet(f.packet.label(), f.packet.createdUtc(), f.packet.id(), QStringLiteral("b3RoZXI="));
    plantPacket(f.b.path(), other);
    // Kept so that the end of the test can show this copy was not altered.
    const QByteArray inB = readFile(f.file(f.b));
    // A third chosen folder without a copy: still nothing is written while the two disagree.
    const QStringList dirs = f.dirs();

    const CopyCheck::Report report = CopyCheck::check(dirs);
    QCOMPARE(report.packets.size(), 1);
    const CopyCheck::Packet& found = report.packets[0];
    // One against one gives no majority, so both copies are marked Differs and neither is taken as
    // the right one.
    QCOMPARE(stateIn(found, f.a.path()), CopyCheck::State::Differs);
    QCOMPARE(stateIn(found, f.b.path()), CopyCheck::State::Differs);
    QCOMPARE(stateIn(found, f.c.path()), CopyCheck::State::Missing);
    QVERIFY(!found.repairable());
    // Two differing copies and one missing copy make three problems.
    QCOMPARE(report.problemCount(), 3);

    // Even the missing copy is not filled in, because there is no agreed content to put there.
    QVERIFY(CopyCheck::repair(report).isEmpty());
    QCOMPARE(readFile(f.file(f.a)), f.line);
    QCOMPARE(readFile(f.file(f.b)), inB);
    QVERIFY(packetFiles(f.c.path()).isEmpty());
}

void TestCopyCheck::aCopyChangedSinceTheCheckIsLeftAlone()
{
    ThreeCopies f;
    SeedsStorage::writeToFiles(f.packet, {f.a.path(), f.b.path()});
    writeFile(f.file(f.b), "garbled");
    const CopyCheck::Report report = CopyCheck::check({f.a.path(), f.b.path()});
    // Asserted first, so that the refusal below must come from the later change and not from a
    // packet that could not be repaired anyway.
    QVERIFY(report.packets[0].repairable());
    // Something else writes the file between the check and the repair.
    writeFile(f.file(f.b), "written since");
    const QList<CopyCheck::Repair> repairs = CopyCheck::repair(report);
    QCOMPARE(repairs.size(), 1);
    // The refusal comes back as an entry with done false and an error text, so a caller must look
    // at each entry; a list that is not empty does not mean success.
    QVERIFY(!repairs[0].done);
    QVERIFY(repairs[0].error.contains(QStringLiteral("changed since the check")));
    QCOMPARE(readFile(f.file(f.b)), QByteArray("written since"));
}

void TestCopyCheck::strayFilesAndUncheckedFoldersAreReported()
{
    ThreeCopies f;
    SeedsStorage::writeToFiles(f.packet, {f.a.path(), f.b.path()});
    // The name has the form of a packet file, but the content is cut off and no whole copy exists
    // elsewhere.
    const QString stray =
        QDir(packetFolder(f.a.path())).filePath(QStringLiteral("seed_unknown_20250101T000000_00000000.json"));
    writeFile(stray, "{\"Version\":");
    // A path inside an existing directory that is never created, standing in for a drive that is
    // no longer there.
    const QString gone = f.c.path() + QStringLiteral("/removed-drive");

    const CopyCheck::Report report = CopyCheck::check({f.a.path(), f.b.path(), gone});
    QCOMPARE(report.packets.size(), 1);
    // The folder that is not there is not checked: its copies are not called missing, and nothing is written there.
    QCOMPARE(report.packets[0].copies.size(), 2);
    QVERIFY(report.packets[0].allWhole());
    // Only the folder that could not be checked is listed here, though three were given.
    QCOMPARE(report.folders.size(), 1);
    QCOMPARE(report.folders[0].dir, gone);
    QCOMPARE(report.folders[0].state, CopyCheck::FolderState::Absent);
    QCOMPARE(report.strays.size(), 1);
    QCOMPARE(report.strays[0].file, QFileInfo(stray).fileName());
    QCOMPARE(report.strays[0].state, CopyCheck::State::Damaged);
    QVERIFY(!report.strays[0].reason.isEmpty());
    // The absent folder and the stray file count one each; the whole packet adds nothing.
    QCOMPARE(report.problemCount(), 2);
    QVERIFY(CopyCheck::repair(report).isEmpty());
    QCOMPARE(readFile(stray), QByteArray("{\"Version\":"));
    // Neither the check nor the repair may create the absent folder.
    QVERIFY(!QFileInfo::exists(gone));
}

void TestCopyCheck::oneIdLeavesTheOthersOut()
{
    ThreeCopies f;
    const SeedPacket other = StorageFixtures::packet("Other", "2025-04-01T00:00:00.000Z", "99999999-ffff");
    SeedsStorage::writeToFiles(f.packet, {f.a.path(), f.b.path()});
    // Stored in the first folder only, so checking both folders finds this packet short of one
    // copy.
    SeedsStorage::writeToFiles(other, {f.a.path()});
    const CopyCheck::Report all = CopyCheck::check({f.a.path(), f.b.path()});
    QCOMPARE(all.packets.size(), 2);
    QVERIFY(!all.allWhole());

    // With an id given, the other packet's missing copy no longer counts, and the same two folders
    // now report all whole.
    const CopyCheck::Report one = CopyCheck::check({f.a.path(), f.b.path()}, f.packet.id());
    QCOMPARE(one.packets.size(), 1);
    QCOMPARE(one.packets[0].id, f.packet.id());
    QVERIFY(one.allWhole());
}

void TestCopyCheck::cliReportsRepairsAndExitsByWhatItFound()
{
    // Checked here and not for the whole class, because the other tests run in this process and do
    // not need the program.
    QVERIFY2(QFileInfo(qEnvironmentVariable("QUARVEL_CLI")).isExecutable(), "QUARVEL_CLI must name quarvel-cli");
    ThreeCopies f;
    SeedsStorage::writeToFiles(f.packet, {f.a.path(), f.b.path()});
    // These options are placed before the command name in each run below.
    const QStringList dirs{"--dir", f.a.path(), "--dir", f.b.path()};

    CliSupport::CliRun run = CliSupport::runCli(dirs + QStringList{"verify"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(QString::fromUtf8(run.out).contains(QStringLiteral("Every copy is whole: 1 seed(s), 2 cop(ies)")));

    writeFile(f.file(f.b), f.line.left(40));
    run = CliSupport::runCli(dirs + QStringList{"verify", "--json"});
    // A problem found gives status 1, while the JSON on standard output stays complete and
    // parseable.
    QCOMPARE(run.exitCode, 1);
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(json.value("whole").toBool(), false);
    const QJsonArray copies = json.value("packets").toArray().at(0).toObject().value("copies").toArray();
    QCOMPARE(copies.size(), 2);
    // The copies come in the order of the --dir options, so index 0 is the untouched folder and
    // index 1 the truncated one.
    QCOMPARE(copies.at(0).toObject().value("state").toString(), QStringLiteral("whole"));
    QCOMPARE(copies.at(1).toObject().value("state").toString(), QStringLiteral("damaged"));
    QCOMPARE(copies.at(1).toObject().value("folder").toString(), f.b.path());
    // Without --repair nothing is written.
    QCOMPARE(readFile(f.file(f.b)), f.line.left(40));

    run = CliSupport::runCli(dirs + QStringList{"verify", "--repair"});
    // The status tells how things stand after the repair: the same damage gave 1 without --repair
    // and gives 0 once it is mended.
    QCOMPARE(run.exitCode, 0);
    QVERIFY(QString::fromUtf8(run.out).contains(f.file(f.b) + QStringLiteral(": rewritten from a whole copy")));
    QCOMPARE(readFile(f.file(f.b)), f.line);
    QCOMPARE(CliSupport::runCli(dirs + QStringList{"verify"}).exitCode, 0);

    // Two copies that differ: reported, not repaired, and the status stays 1.
    plantPacket(f.b.path(), StorageFixtures::packet(f.packet.label(), f.packet.createdUtc(), f.packet.id(),
                                                    QStringLiteral("b3RoZXI=")));
    // Taken after the different packet is planted, so it is the content that must still be there
    // after --repair.
    const QByteArray inB = readFile(f.file(f.b));
    run = CliSupport::runCli(dirs + QStringList{"verify", "--repair"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(QString::fromUtf8(run.out).contains(QStringLiteral("neither is repaired")));
    QCOMPARE(readFile(f.file(f.a)), f.line);
    QCOMPARE(readFile(f.file(f.b)), inB);

    // An id that matches nothing is a failed check, status 1, so a mistyped id cannot pass for
    // whole copies. An unknown option is a usage error, status 2.
    QCOMPARE(CliSupport::runCli(dirs + QStringList{"verify", "no-such-id"}).exitCode, 1);
    QCOMPARE(CliSupport::runCli(dirs + QStringList{"verify", "--bogus"}).exitCode, 2);
}

QUARVEL_TEST_MAIN(TestCopyCheck)
#include "tst_copy_check.moc"
