#include "cli_support.h"
#include "l10n/app_strings.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "services/brute_force_guard.h"
#include "test_support.h"

#include <QRegularExpression>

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
    void oneLanguagePerRun_data();
    void oneLanguagePerRun();
    void farFutureLockIsCutToTheLongestStep();
    void unreadableStoreIsNamedWithWhatToDo();
    void coreDumpsAreOff();
};

namespace {
const QString kPhrase = QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow");
const QByteArray kPassword = QByteArrayLiteral("correct horse 9!");

QString packetFile(const QTemporaryDir& dir, const SeedPacket& packet)
{
    return writeFile(dir, QStringLiteral("packet.json"), packet.toJsonString().toUtf8());
}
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

QUARVEL_TEST_MAIN(TestCliProtection)
#include "tst_cli_protection.moc"
