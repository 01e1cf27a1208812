#include "cli_support.h"
#include "l10n/app_strings.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "services/brute_force_guard.h"
#include "services/pin_service.h"
#include "test_support.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace CliSupport;

// quarvel-cli decrypt goes through the same per-seed guard as the desktop app, and reset-locks clears it.
class TestCliProtection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void wrongPasswordsLockTheSeed();
    void lockedSeedIsRefusedBeforeReadingAPassword();
    void successClearsTheCount();
    void packetWithoutAnIdIsCountedUnderItsListedId();
    void oneLanguagePerRun_data();
    void oneLanguagePerRun();
    void farFutureLockIsCutToTheLongestStep();
    void unreadableStoreIsNamedWithWhatToDo();
    void coreDumpsAreOff();
    void parallelDecryptRuns_data();
    void parallelDecryptRuns();
    void rightPasswordInABurstIsRefusedOnceLocked();
    void resetLocksAsksForThePin_data();
    void resetLocksAsksForThePin();
    void lockedOutPinIsNotAskedFor();
    void parallelWrongPinsCountExactly();
};

namespace {
const QString kPhrase = QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow");
const QByteArray kPassword = QByteArrayLiteral("correct horse 9!");

QString packetFile(const QTemporaryDir& dir, const SeedPacket& packet)
{
    return writeFile(dir, QStringLiteral("packet.json"), packet.toJsonString().toUtf8());
}

// A packet whose derivation takes long enough (tens of milliseconds) for parallel runs to overlap.
SeedPacket slowPacket(qint64 iterations = 200000)
{
    const QByteArray salt = Quarvelo::randomBytes(16);
    const QByteArray nonce = Quarvelo::randomBytes(12);
    const QByteArray key = Quarvelo::deriveKey(kPassword, salt, static_cast<quint64>(iterations));
    const Quarvelo::Sealed sealed = Quarvelo::gcmSeal(key, nonce, kPhrase.toUtf8());
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), iterations,
                      PacketCodecs::encodeBase64(salt), PacketCodecs::encodeBase64(nonce),
                      PacketCodecs::encodeBase64(sealed.tag), PacketCodecs::encodeBase64(sealed.ciphertext),
                      QStringLiteral("2024-05-01T12:34:56.789Z"), QStringLiteral("burst"), Quarvelo::newUuidV4());
}

// Starts every run at once, each with its input on standard input, and collects them all.
class ParallelRuns
{
public:
    void start(const QStringList& args, const QByteArray& input)
    {
        auto process = std::make_unique<QProcess>();
        process->setChildProcessModifier([] { setsid(); });
        process->start(qEnvironmentVariable("QUARVEL_CLI"), args);
        QVERIFY(process->waitForStarted());
        process->write(input);
        // Each process's input is written now: waiting on one process later serves only that one's pipes. A run
        // refused at once (its seed locked meanwhile) may have ended before reading it; its answer is still counted.
        if (!input.isEmpty() && !process->waitForBytesWritten()) {
            process->waitForFinished(30000);
            QVERIFY2(process->state() != QProcess::Running, "a running quarvel-cli did not take its input");
        }
        process->closeWriteChannel();
        m_processes.push_back(std::move(process));
    }

    QList<CliRun> finish()
    {
        QList<CliRun> runs;
        for (const auto& process : m_processes) {
            // One that ended while its input was written has been waited for already.
            const bool finished = process->state() == QProcess::NotRunning || process->waitForFinished(120000);
            CliRun run;
            run.out = process->readAllStandardOutput();
            run.err = process->readAllStandardError();
            run.exitCode = finished && process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
            runs << run;
        }
        m_processes.clear();
        return runs;
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

int runsSaying(const QList<CliRun>& runs, const QByteArray& text)
{
    return static_cast<int>(
        std::count_if(runs.cbegin(), runs.cend(), [&text](const CliRun& run) { return run.err.contains(text); }));
}

// "wrong password ..." comes only after a derivation ran to its end; a seed found locked is refused without one.
const QByteArray kDerivedAndWrong = "wrong password or damaged packet";
const QByteArray kRefusedAsLocked = "this seed is locked, try again in";
const QString kPin = QStringLiteral("2580");
} // namespace

void TestCliProtection::init()
{
    // The tool speaks the app's language; these checks read its English messages.
    Preferences().setString(QStringLiteral("app_locale"), QStringLiteral("en"));
}

void TestCliProtection::wrongPasswordsLockTheSeed()
{
    QTemporaryDir dir;
    const SeedPacket packet = fastPacket(kPhrase, QString::fromUtf8(kPassword));
    const QString path = packetFile(dir, packet);

    for (int attempt = 1; attempt <= 4; ++attempt) {
        const CliRun run = runCli({QStringLiteral("decrypt"), path}, "wrong password\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("(%1 attempt(s) left)").arg(5 - attempt).toUtf8()), run.err);
        QVERIFY(run.out.isEmpty());
    }
    const CliRun fifth = runCli({QStringLiteral("decrypt"), path}, "wrong password\n");
    QCOMPARE(fifth.exitCode, 1);
    QVERIFY2(fifth.err.contains("the seed is now locked for 30 s"), fifth.err);
    QVERIFY(BruteForceGuard::isLocked(packet.id()));

    // Even the right password is refused while the lock lasts.
    const CliRun locked = runCli({QStringLiteral("decrypt"), path}, kPassword + "\n");
    QCOMPARE(locked.exitCode, 1);
    QVERIFY2(locked.err.contains("locked, try again in"), locked.err);
    QVERIFY(!locked.out.contains(kPhrase.toUtf8()));

    const CliRun reset = runCli({QStringLiteral("reset-locks")});
    QCOMPARE(reset.exitCode, 0);
    QVERIFY(!BruteForceGuard::isLocked(packet.id()));
    const CliRun opened = runCli({QStringLiteral("decrypt"), path}, kPassword + "\n");
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out.trimmed(), kPhrase.toUtf8());
}

void TestCliProtection::lockedSeedIsRefusedBeforeReadingAPassword()
{
    QTemporaryDir dir;
    const SeedPacket packet = fastPacket(kPhrase, QString::fromUtf8(kPassword));
    for (int i = 0; i < BruteForceGuard::kMaxAttempts; ++i) {
        BruteForceGuard::recordFailure(packet.id());
    }
    // No password on any input: a refusal that came after reading one would fail with exit 2 instead.
    const CliRun run = runCli({QStringLiteral("decrypt"), packetFile(dir, packet)});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("try again in 30 s") || run.err.contains("try again in 29 s"), run.err);
    QCOMPARE(BruteForceGuard::resetAll() > 0, true);
}

// A packet file without an "Id" (made by hand, or by another program) is listed under an id drawn from its content:
// every run reads the same id, so its wrong passwords add up to the lock, and the listed id opens, shows and deletes
// it.
void TestCliProtection::packetWithoutAnIdIsCountedUnderItsListedId()
{
    QTemporaryDir storage;
    QJsonObject object = fastPacket(kPhrase, QString::fromUtf8(kPassword)).toJsonObject();
    object.remove(QStringLiteral("Id"));
    const QString packetFolder = storage.filePath(QStringLiteral(".quarvel"));
    QVERIFY(QDir().mkpath(packetFolder));
    const QString file = QDir(packetFolder).filePath(QStringLiteral("seed_hand_made.json"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    }
    const QStringList dir{QStringLiteral("--dir"), storage.path()};
    const auto listedIds = [&dir] {
        const CliRun list = runCli(dir + QStringList{QStringLiteral("list")});
        QStringList ids;
        for (const QByteArray& row : list.out.split('\n')) {
            if (!row.isEmpty()) {
                ids << QString::fromUtf8(row.split('\t').first());
            }
        }
        return ids;
    };
    const QStringList ids = listedIds();
    QCOMPARE(ids.size(), 1);
    const QString id = ids.first();
    QVERIFY2(id.startsWith(QStringLiteral("imported-")), qPrintable(id));
    QCOMPARE(listedIds(), ids);

    const CliRun shown = runCli(dir + QStringList{QStringLiteral("show"), id});
    QCOMPARE(shown.exitCode, 0);
    QVERIFY2(shown.out.contains("\"Id\":\"" + id.toUtf8() + '"'), shown.out);

    for (int attempt = 1; attempt <= 4; ++attempt) {
        const CliRun run = runCli(dir + QStringList{QStringLiteral("decrypt"), id}, "wrong password\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("(%1 attempt(s) left)").arg(5 - attempt).toUtf8()), run.err);
    }
    const CliRun fifth = runCli(dir + QStringList{QStringLiteral("decrypt"), id}, "wrong password\n");
    QVERIFY2(fifth.err.contains("the seed is now locked for 30 s"), fifth.err);
    QVERIFY(BruteForceGuard::isLocked(id));
    // Locked by its listed id, and by its file, which reads to the same id.
    const CliRun byId = runCli(dir + QStringList{QStringLiteral("decrypt"), id}, kPassword + "\n");
    QCOMPARE(byId.exitCode, 1);
    QVERIFY2(byId.err.contains("locked, try again in"), byId.err);
    const CliRun byFile = runCli({QStringLiteral("decrypt"), file}, kPassword + "\n");
    QCOMPARE(byFile.exitCode, 1);
    QVERIFY2(byFile.err.contains("locked, try again in"), byFile.err);

    QCOMPARE(BruteForceGuard::resetAll() > 0, true);
    const CliRun opened = runCli(dir + QStringList{QStringLiteral("decrypt"), id}, kPassword + "\n");
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out.trimmed(), kPhrase.toUtf8());
    const CliRun deleted = runCli(dir + QStringList{QStringLiteral("delete"), id});
    QCOMPARE(deleted.exitCode, 0);
    QVERIFY(!QFile::exists(file));
}

void TestCliProtection::successClearsTheCount()
{
    QTemporaryDir dir;
    const SeedPacket packet = fastPacket(kPhrase, QString::fromUtf8(kPassword));
    const QString path = packetFile(dir, packet);
    QCOMPARE(runCli({QStringLiteral("decrypt"), path}, "nope\n").exitCode, 1);
    QCOMPARE(BruteForceGuard::remainingAttempts(packet.id()), 4);
    QCOMPARE(runCli({QStringLiteral("decrypt"), path}, kPassword + "\n").exitCode, 0);
    QCOMPARE(BruteForceGuard::remainingAttempts(packet.id()), 5);
}

void TestCliProtection::oneLanguagePerRun_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("fr") << QStringLiteral("fr");
    QTest::newRow("en") << QStringLiteral("en");
    QTest::newRow("es") << QStringLiteral("es");
}

void TestCliProtection::oneLanguagePerRun()
{
    QFETCH(QString, locale);
    Preferences().setString(QStringLiteral("app_locale"), locale);
    const auto text = [&locale](const char* key, const AppStrings::Params& params = {}) {
        const QString k = QString::fromLatin1(key);
        return AppStrings::resolve(AppStrings::find(k), k, locale, params);
    };
    QTemporaryDir dir;
    const SeedPacket packet = fastPacket(kPhrase, QString::fromUtf8(kPassword));
    const QString path = packetFile(dir, packet);

    // The tool's own messages and the app's texts, in one run after another, all in the chosen language.
    const CliRun wrong = runCli({QStringLiteral("decrypt"), path}, QByteArrayLiteral("wrong password\n"));
    QCOMPARE(wrong.exitCode, 1);
    QCOMPARE(QString::fromUtf8(wrong.err),
             QStringLiteral("quarvel-cli: ") +
                 text("cli_wrong_password_left", {{QStringLiteral("n"), QStringLiteral("4")}}) + QLatin1Char('\n'));
    const CliRun extra = runCli({QStringLiteral("reset-locks"), QStringLiteral("now")});
    QCOMPARE(extra.exitCode, 2);
    QCOMPARE(QString::fromUtf8(extra.err),
             QStringLiteral("quarvel-cli: ") +
                 text("cli_no_arguments", {{QStringLiteral("name"), QStringLiteral("reset-locks")}}) +
                 QLatin1Char('\n'));
    const CliRun reset = runCli({QStringLiteral("reset-locks")});
    QCOMPARE(reset.exitCode, 0);
    QCOMPARE(QString::fromUtf8(reset.out), text("settings_bf_reset_ok") + QStringLiteral(" (1)\n"));
    const CliRun unknown = runCli({QStringLiteral("frobnicate")});
    QCOMPARE(QString::fromUtf8(unknown.err),
             QStringLiteral("quarvel-cli: ") +
                 text("cli_unknown_command", {{QStringLiteral("name"), QStringLiteral("frobnicate")}}) +
                 QLatin1Char('\n'));
    if (locale != QLatin1String("en")) {
        QVERIFY(text("cli_wrong_password_left") !=
                AppStrings::resolve(AppStrings::find(QStringLiteral("cli_wrong_password_left")),
                                    QStringLiteral("cli_wrong_password_left"), QStringLiteral("en"), {}));
    }

    // --help stays English whatever the language.
    const CliRun help = runCli({QStringLiteral("reset-locks"), QStringLiteral("--help")});
    QVERIFY(help.out.startsWith("Usage: quarvel-cli reset-locks"));
}

// A lock end 30 days ahead (a clock set back, a damaged entry) is answered with at most the longest lock.
void TestCliProtection::farFutureLockIsCutToTheLongestStep()
{
    QTemporaryDir dir;
    const SeedPacket packet = fastPacket(kPhrase, QString::fromUtf8(kPassword));
    const qint64 thirtyDaysMs = 30LL * 24 * 3600 * 1000;
    secureStore().writeInt(BruteForceGuard::kLockUntilPrefix + packet.id(), Clock::nowMs() + thirtyDaysMs);

    const CliRun run = runCli({QStringLiteral("decrypt"), packetFile(dir, packet)});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("try again in 600 s") || run.err.contains("try again in 599 s"), run.err);
    QVERIFY(BruteForceGuard::lockRemaining(packet.id()) <= 600);
    BruteForceGuard::resetAll();
}

// The tool reads phrases and passwords: while it waits for one, its core size limit is 0 and the process is not
// dumpable (its /proc entries then belong to root).
// A damaged store file: the tool refuses, names the file and says what to do, and leaves the file as it was.
void TestCliProtection::unreadableStoreIsNamedWithWhatToDo()
{
    QTemporaryDir dir;
    const SeedPacket packet = fastPacket(kPhrase, QString::fromUtf8(kPassword));
    const QString path = packetFile(dir, packet);
    const QString store = Paths::secureStoreFile();
    QVERIFY(QDir().mkpath(QFileInfo(store).absolutePath()));
    const QByteArray damaged = QByteArrayLiteral("{\"bf_attempts_x\": \"1");
    {
        QFile file(store);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    const QString told = QStringLiteral("quarvel-cli: ") +
                         AppStrings::resolve(AppStrings::find(QStringLiteral("store_unreadable_file")),
                                             QStringLiteral("store_unreadable_file"), QStringLiteral("en"),
                                             {{QStringLiteral("path"), store}}) +
                         QLatin1Char('\n');
    for (const QStringList& args : {QStringList{QStringLiteral("decrypt"), path}, QStringList{"reset-locks"}}) {
        const CliRun run = runCli(args, kPassword + "\n");
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(QString::fromUtf8(run.err), told);
        QVERIFY(run.out.isEmpty());
    }
    QFile file(store);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), damaged);
    file.close();
    QVERIFY(QFile::remove(store));
}

void TestCliProtection::coreDumpsAreOff()
{
    QTemporaryDir dir;
    const SeedPacket packet = fastPacket(kPhrase, QString::fromUtf8(kPassword));
    QProcess process;
    process.setChildProcessModifier([] {
        setsid();
        // Start the tool with core dumps allowed as far as the hard limit lets, so only the tool can turn them off.
        rlimit limit{};
        if (getrlimit(RLIMIT_CORE, &limit) == 0) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_CORE, &limit);
        }
    });
    process.start(qEnvironmentVariable("QUARVEL_CLI"), {QStringLiteral("decrypt"), packetFile(dir, packet)});
    QVERIFY(process.waitForStarted());
    const QString proc = QStringLiteral("/proc/%1").arg(process.processId());

    // Hardening is the first thing the tool does; it then waits for the password on standard input.
    const QRegularExpression noCore(QStringLiteral("Max core file size\\s+0\\s+0\\s"));
    const auto limits = [&proc] {
        QFile file(proc + QStringLiteral("/limits"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(noCore.match(limits()).hasMatch(), 10000);
    if (getuid() != 0) {
        // The entries of a process that is not dumpable belong to root (for root itself this tells nothing).
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(proc + QStringLiteral("/status")).constData(), &info), 0);
        QCOMPARE(info.st_uid, uid_t(0));
    }

    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(30000));
}

void TestCliProtection::parallelDecryptRuns_data()
{
    QTest::addColumn<int>("runs");
    QTest::newRow("4 runs: each counted") << 4;
    QTest::newRow("40 runs: five derivations") << 40;
}

// Parallel runs with wrong passwords: each is counted before it derives, under the lock all runs share, so no more
// than five derive, the rest are refused at once, and the store holds exactly what the attempts add up to.
void TestCliProtection::parallelDecryptRuns()
{
    QFETCH(int, runs);
    QTemporaryDir dir;
    const SeedPacket packet = slowPacket();
    const QString path = packetFile(dir, packet);
    ParallelRuns parallel;
    for (int i = 0; i < runs; ++i) {
        parallel.start({QStringLiteral("decrypt"), path}, QStringLiteral("wrong %1\n").arg(i).toUtf8());
    }
    const QList<CliRun> done = parallel.finish();

    const int derived = runsSaying(done, kDerivedAndWrong);
    const int refused = runsSaying(done, kRefusedAsLocked);
    qInfo("%d parallel quarvel-cli decrypt runs with wrong passwords: %d derived, %d refused as locked", runs, derived,
          refused);
    for (const CliRun& run : done) {
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
    }
    const int tried = std::min(runs, BruteForceGuard::kMaxAttempts);
    QCOMPARE(derived, tried);
    QCOMPARE(refused, runs - tried);

    SecureStore& store = secureStore();
    if (runs < BruteForceGuard::kMaxAttempts) {
        QCOMPARE(store.readInt(BruteForceGuard::kAttemptsPrefix + packet.id()), qint64(runs));
        QVERIFY(!BruteForceGuard::isLocked(packet.id()));
    } else {
        QCOMPARE(store.read(BruteForceGuard::kAttemptsPrefix + packet.id()), std::nullopt);
        QCOMPARE(store.readInt(BruteForceGuard::kLockCountPrefix + packet.id()), qint64(1));
        QCOMPARE(BruteForceGuard::lockRemaining(packet.id()) > 25, true);
    }
    BruteForceGuard::resetAll();
}

// The right password, tried while the five wrong ones that locked the seed are still deriving, is refused too.
void TestCliProtection::rightPasswordInABurstIsRefusedOnceLocked()
{
    QTemporaryDir dir;
    const SeedPacket packet = slowPacket(2000000);
    const QString path = packetFile(dir, packet);
    ParallelRuns parallel;
    for (int i = 0; i < 20; ++i) {
        parallel.start({QStringLiteral("decrypt"), path}, QStringLiteral("wrong %1\n").arg(i).toUtf8());
    }
    QTRY_VERIFY_WITH_TIMEOUT(secureStore().read(BruteForceGuard::kLockUntilPrefix + packet.id()).has_value(), 30000);
    const CliRun right = runCli({QStringLiteral("decrypt"), path}, kPassword + "\n");
    const QList<CliRun> done = parallel.finish();

    QCOMPARE(right.exitCode, 1);
    QVERIFY2(right.err.contains(kRefusedAsLocked), right.err);
    QVERIFY(!right.out.contains(kPhrase.toUtf8()));
    QCOMPARE(runsSaying(done, kDerivedAndWrong), BruteForceGuard::kMaxAttempts);
    QCOMPARE(runsSaying(done, kRefusedAsLocked), 20 - BruteForceGuard::kMaxAttempts);
    BruteForceGuard::resetAll();
}

void TestCliProtection::resetLocksAsksForThePin_data()
{
    QTest::addColumn<bool>("pinSet");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("pinFailures");
    const QStringList fromStdin{QStringLiteral("--pin-fd"), QStringLiteral("0")};
    QTest::newRow("no PIN set") << false << QStringList() << QByteArray() << 0 << QByteArray("Locks reset") << 0;
    QTest::newRow("no PIN set, --pin-fd not read")
        << false << fromStdin << QByteArray() << 0 << QByteArray("Locks reset") << 0;
    QTest::newRow("the right PIN") << true << fromStdin << QByteArray("2580\n") << 0 << QByteArray("Locks reset") << 0;
    QTest::newRow("a wrong PIN, counted") << true << fromStdin << QByteArray("1111\n") << 1
                                          << QByteArray("wrong PIN (4 attempt(s) left); no lock was reset") << 1;
    QTest::newRow("no terminal and no --pin-fd") << true << QStringList() << QByteArray() << 2
                                                 << QByteArray("no terminal to ask for the PIN (use --pin-fd N)") << 0;
    QTest::newRow("an empty answer") << true << fromStdin << QByteArray("\n") << 2
                                     << QByteArray("no PIN given; no lock was reset") << 0;
}

// With a PIN set, reset-locks lifts nothing without it; a wrong PIN counts like one typed on the lock screen.
void TestCliProtection::resetLocksAsksForThePin()
{
    QFETCH(bool, pinSet);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    QFETCH(int, pinFailures);
    if (pinSet) {
        PinService::setPin(kPin);
    }
    const QString seed = Quarvelo::newUuidV4();
    for (int i = 0; i < BruteForceGuard::kMaxAttempts; ++i) {
        BruteForceGuard::recordFailure(seed);
    }

    const CliRun run = runCli(QStringList{QStringLiteral("reset-locks")} + args, input);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2((run.out + run.err).contains(message), run.out + run.err);
    QCOMPARE(BruteForceGuard::isLocked(seed), exitCode != 0);
    QCOMPARE(PinService::failedAttempts(), qint64(pinFailures));
    QCOMPARE(PinService::hasPin(), pinSet);

    PinService::clearPin();
    BruteForceGuard::resetAll();
}

void TestCliProtection::lockedOutPinIsNotAskedFor()
{
    PinService::setPin(kPin);
    for (int i = 0; i < PinService::kMaxAttempts; ++i) {
        PinService::verifyPinWithGuard(QStringLiteral("0000"));
    }
    // The right PIN waits on standard input, unread: nothing is checked during the lockout.
    const CliRun run =
        runCli({QStringLiteral("reset-locks"), QStringLiteral("--pin-fd"), QStringLiteral("0")}, kPin.toUtf8() + "\n");
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("the PIN is locked, try again in 30 s") ||
                 run.err.contains("the PIN is locked, try again in 29 s"),
             run.err);
    QCOMPARE(secureStore().readInt(PinService::kLockoutCountKey), qint64(1));
    PinService::clearPin();
}

// Wrong PINs from parallel runs are checked and counted one at a time across processes: four are told how many
// attempts are left, every other run meets the lockout, and the lockout is counted once.
void TestCliProtection::parallelWrongPinsCountExactly()
{
    PinService::setPin(kPin);
    constexpr int kRuns = 12;
    ParallelRuns parallel;
    for (int i = 0; i < kRuns; ++i) {
        parallel.start({QStringLiteral("reset-locks"), QStringLiteral("--pin-fd"), QStringLiteral("0")},
                       QByteArrayLiteral("1111\n"));
    }
    const QList<CliRun> done = parallel.finish();
    const int told = runsSaying(done, "wrong PIN (");
    const int locked = runsSaying(done, "the PIN is locked");
    qInfo("%d parallel reset-locks runs with a wrong PIN: %d counted with attempts left, %d met the lockout", kRuns,
          told, locked);
    for (const int left : {4, 3, 2, 1}) {
        QCOMPARE(runsSaying(done, QStringLiteral("wrong PIN (%1 attempt(s) left)").arg(left).toUtf8()), 1);
    }
    QByteArray others;
    for (const CliRun& run : done) {
        if (!run.err.contains("wrong PIN (") && !run.err.contains("the PIN is locked")) {
            others += run.err;
        }
    }
    QVERIFY2(others.isEmpty(), others.constData());
    QCOMPARE(locked, kRuns - 4);
    QCOMPARE(secureStore().readInt(PinService::kLockoutCountKey), qint64(1));
    QCOMPARE(secureStore().read(PinService::kFailedAttemptsKey), std::nullopt);
    PinService::clearPin();
}

QUARVEL_TEST_MAIN(TestCliProtection)
#include "tst_cli_protection.moc"
