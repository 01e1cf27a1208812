/*
 * Runs the real quarvel-cli program as a child process and checks its exit code, standard output
 * and standard error for inspect, encrypt and decrypt. Packets are either built in the test and
 * handed to the tool, or taken from the tool's output and read back with the app's own SeedPacket,
 * so both sides must agree on the format. The tests share a phrase and a password, plus preference
 * and guard state that outlives a single run, which is why the locale is set first and the
 * decryption tests with failing runs reset the guard before they start. Many inputs carry a marker
 * word or a known secret, and the tests then search the output for it.
 */
#include "cli_support.h"
#include "crypto/seed_crypto.h"
#include "l10n/app_strings.h"
#include "models/packet_codecs.h"
#include "platform/preferences.h"
#include "services/brute_force_guard.h"
#include "test_support.h"

#include <QProcess>
#include <QRandomGenerator>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace CliSupport;

// A published BIP39 test vector: twelve list words with a matching checksum.
const QString kPhrase =
    QStringLiteral("letter advice cage absurd amount doctor acoustic avoid letter advice cage above");
const QByteArray kPassword = QByteArrayLiteral("Sturdy password 42");

// Looks for the secret's plain bytes, so an encoded or altered form would go unnoticed. An empty
// secret would count as leaked, because an empty array is found in any other.
bool leaks(const CliRun& run, const QByteArray& secret)
{
    return run.out.contains(secret) || run.err.contains(secret);
}

// Whether the process has a thread of that name (the tool names its key derivation thread "quarvel-kdf").
bool hasThreadNamed(qint64 pid, const QByteArray& name)
{
    // Linux keeps one directory per thread under this path. Once the process is gone the listing
    // is empty and the answer is false.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        // The kernel ends the name with a line break, hence the trim. A thread that ends between
        // the listing and this open makes open() fail and is passed over. Linux cuts thread names
        // to 15 characters, so a longer name given here would never match.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) {
            return true;
        }
    }
    return false;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot named like another with _data
// appended fills the table first, and the other then runs once per row.
class TestCliCrypto : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void inspectPrintsThePacketLine();
    void inspectRejects_data();
    void inspectRejects();
    void encryptThenDecryptThroughTheTool();
    void decryptFailures_data();
    void decryptFailures();
    void encryptRefuses_data();
    void encryptRefuses();
    void encryptWarnsAboutWords_data();
    void encryptWarnsAboutWords();
    void helpTexts();
    void controlCCancelsTheDerivation_data();
    void controlCCancelsTheDerivation();
};

void TestCliCrypto::initTestCase()
{
    // An unset variable gives an empty path, which is not executable. A failure here makes Qt Test
    // skip the remaining tests, so the cause is told once and not by every run that cannot start.
    QVERIFY2(QFileInfo(qEnvironmentVariable("QUARVEL_CLI")).isExecutable(),
             "QUARVEL_CLI must name the quarvel-cli program (ctest sets it)");
    // The tool speaks the app's language; these checks read its English messages.
    Preferences().setString(QStringLiteral("app_locale"), QStringLiteral("en"));
    // The preference is for the tool's process; this call sets the language in the test's own
    // process, where the expected checksum warning is looked up with AppStrings::t.
    AppStrings::setLocale(QStringLiteral("en"));
}

// Feeds the same packet in through a file, through standard input without an argument and through
// "-". Each must give back the exact bytes of toJsonString() plus one line break, so a change in
// field order or spacing fails here.
void TestCliCrypto::inspectPrintsThePacketLine()
{
    QTemporaryDir dir;
    const SeedPacket packet = fastPacket(kPhrase, QString::fromUtf8(kPassword));
    const QByteArray line = packet.toJsonString().toUtf8();
    // Wrapped over lines, as pasted from a mail.
    QByteArray wrapped = line;
    // The later offset goes first, so both count in the unwrapped line. The other way round, the
    // break put in at 20 would shift everything behind it by one byte.
    wrapped.insert(60, "\r\n");
    wrapped.insert(20, "\n");
    const QString path = writeFile(dir, QStringLiteral("p.json"), wrapped + "\n");

    CliRun run = runCli({QStringLiteral("inspect"), path});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, line + '\n');
    QCOMPARE(run.err, QByteArray());

    // The second accepted form: a tag followed by the JSON in the URL alphabet of base64. Qt keeps
    // the "=" padding with this option, so the reader has to accept it.
    const QByteArray tagged = "QVv2:" + line.toBase64(QByteArray::Base64UrlEncoding);
    run = runCli({QStringLiteral("inspect")}, tagged);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, line + '\n');
    run = runCli({QStringLiteral("inspect"), QStringLiteral("-")}, line);
    QCOMPARE(run.out, line + '\n');
}

void TestCliCrypto::inspectRejects_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message"); // part of the error line
    QByteArray noise(4096, '\0');
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator generator(20240501);
    for (char& c : noise) {
        c = static_cast<char>(generator.bounded(256));
    }
    noise[0] = '{'; // gets past the first check
    // A row with QString() expects no particular text: a search for nothing succeeds, and the
    // general checks in inspectRejects remain.
    QTest::newRow("random bytes") << noise << QString();
    // Base64 turns the 4096 bytes into 5464 plain ASCII characters, so the text is valid UTF-8 and
    // fails later, as a JSON string that is never closed.
    QTest::newRow("random bytes, valid utf-8 start") << QByteArray("{\"Salt\":\"") + noise.toBase64() << QString();
    // The reader's messages are matched in French here although the locale is set to "en".
    QTest::newRow("empty") << QByteArray() << QStringLiteral("Payload QR invalide");
    QTest::newRow("array") << QByteArray("[{}]") << QStringLiteral("Payload QR invalide");
    QTest::newRow("a typed phrase") << QByteArray("hiddenword words of mine") << QStringLiteral("Payload QR invalide");
    QTest::newRow("json without salt") << QByteArray(R"({"Nonce":"a","Tag":"b","Ciphertext":"c"})")
                                       << QStringLiteral("Champ manquant : Salt");
    // The tag is recognised, so the refusal comes from the decoding: "!" belongs to no base64
    // alphabet.
    QTest::newRow("tag with bad base64") << QByteArray("QVv2:hiddenword!!") << QStringLiteral("Base64");
    // The size is given because the constructor would otherwise stop at the first NUL and pass on
    // a lone "{".
    QTest::newRow("nul bytes") << QByteArray("{\0\0\0}", 5) << QString();
}

void TestCliCrypto::inspectRejects()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    const CliRun run = runCli({QStringLiteral("inspect")}, input);
    // Exit code 2 stands for input or usage the tool refuses; a packet that reads well but does
    // not open gives 1, as decryptFailures shows.
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    QVERIFY(run.err.startsWith("quarvel-cli: "));
    // One line break in all: the error stays a single line whatever bytes came in.
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    // The input is never echoed back.
    QVERIFY(!run.err.contains("hiddenword"));
}

// Follows a phrase from encrypt to decrypt twice, changing the channel each time: standard input,
// a file and file descriptor 3. The packets made in the first half are the input of the second, so
// the order of the blocks matters.
void TestCliCrypto::encryptThenDecryptThroughTheTool()
{
    QTemporaryDir dir;
    // Standard input: line 1 the phrase (trimmed), line 2 the password.
    CliRun sealed = runCli({QStringLiteral("encrypt"), QStringLiteral("--label"), QStringLiteral("Clé USB")},
                           "  " + kPhrase.toUtf8() + " \t\n" + kPassword + "\n");
    QCOMPARE(sealed.exitCode, 0);
    QCOMPARE(sealed.err, QByteArray()); // twelve list words, checksum right: no warning
    QVERIFY(sealed.out.endsWith('\n'));
    QCOMPARE(sealed.out.count('\n'), 1);
    // chopped(1) takes off the line break that was just checked, leaving the bare JSON.
    const SeedPacket packet = SeedPacket::fromJsonString(QString::fromUtf8(sealed.out.chopped(1)));
    QCOMPARE(packet.label(), QStringLiteral("Clé USB"));
    QCOMPARE(packet.kdfIterations(), 600000);
    // GCM adds no padding and the tag has its own field, so the ciphertext is as long as the
    // sealed text. The phrase has 79 bytes and the line sent had 83, so 79 here shows that the
    // blanks around it were trimmed before sealing.
    QCOMPARE(PacketCodecs::decodeBase64(packet.ciphertext())->size(), kPhrase.toUtf8().size());
    QVERIFY(!leaks(sealed, kPassword) && !leaks(sealed, "advice"));

    // The same words in another order: sealed all the same, with the checksum warning (in the app's language).
    QStringList swapped = kPhrase.split(QLatin1Char(' '));
    // The words stay in the list, but their order now breaks the checksum. Twelve words carry just
    // four checksum bits, so about one reordering in sixteen would still match: after a change to
    // kPhrase, check that this swap still gives the warning.
    swapped.swapItemsAt(0, 11);
    const CliRun reordered =
        runCli({QStringLiteral("encrypt")}, swapped.join(QLatin1Char(' ')).toUtf8() + "\n" + kPassword + "\n");
    QCOMPARE(reordered.exitCode, 0);
    QCOMPARE(
        reordered.err,
        QStringLiteral("quarvel-cli: warning: %1\n").arg(AppStrings::t(QStringLiteral("val_bip39_checksum"))).toUtf8());
    QVERIFY(!leaks(reordered, "advice"));

    // Both secrets as lines of file descriptor 3, the packet into a file; a phrase outside the list only warns.
    const QString outPath = dir.filePath(QStringLiteral("out.json"));
    const QByteArray odd = "correct horse battery staple";
    // Both options name the same descriptor, so the tool has to take the phrase and then the
    // password from one stream without losing what it read ahead. The two spellings, with a space
    // and with "=", are covered together.
    CliRun toFile = runCli({QStringLiteral("encrypt"), QStringLiteral("--out"), outPath, QStringLiteral("--phrase-fd"),
                            QStringLiteral("3"), QStringLiteral("--password-fd=3")},
                           {}, odd + "\n" + kPassword + "\n");
    QCOMPARE(toFile.exitCode, 0);
    QCOMPARE(toFile.out, QByteArray());
    QVERIFY2(toFile.err.contains("warning: the phrase has 4 words"), toFile.err.constData());
    QVERIFY2(toFile.err.contains("warning: 2 word(s)"), toFile.err.constData());
    // The two words outside the list are near list words: they are named with them, so a typo can be mended. The
    // list words are not.
    QVERIFY2(toFile.err.contains("warning: staple: did you mean stable"), toFile.err.constData());
    QVERIFY(!leaks(toFile, "horse") && !leaks(toFile, "correct") && !leaks(toFile, kPassword));
    QFile written(outPath);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray fileText = written.readAll();
    // The file holds the bare JSON, whereas standard output ends the packet with a line break.
    QVERIFY(!fileText.endsWith('\n'));
    // Reading the file and writing it again must give the same bytes, so the tool and SeedPacket
    // write the same form.
    QCOMPARE(SeedPacket::fromJsonString(QString::fromUtf8(fileText)).toJsonString().toUtf8(), fileText);

    // The first packet from a file, the password on standard input.
    const QString packetPath = writeFile(dir, QStringLiteral("p.json"), sealed.out);
    CliRun opened = runCli({QStringLiteral("decrypt"), packetPath}, kPassword + "\n");
    QCOMPARE(opened.exitCode, 0);
    // The phrase comes back without the blanks that surrounded it on input.
    QCOMPARE(opened.out, kPhrase.toUtf8() + '\n');
    QCOMPARE(opened.err, QByteArray());

    // The second packet on standard input, the password on file descriptor 3 (without a final line break).
    opened =
        runCli({QStringLiteral("decrypt"), QStringLiteral("--password-fd"), QStringLiteral("3")}, fileText, kPassword);
    // End of input closes the password just as a line break does.
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, odd + '\n');
}

void TestCliCrypto::decryptFailures_data()
{
    const SeedPacket packet = fastPacket(kPhrase, QString::fromUtf8(kPassword));
    QJsonObject damagedTag = packet.toJsonObject();
    QByteArray tag = *PacketCodecs::decodeBase64(packet.tag());
    // Flips one bit of the fourth byte, for example 0x3c to 0x2c. Length and encoding stay valid,
    // so the packet is read normally and fails at the authentication.
    tag[3] = static_cast<char>(tag[3] ^ 0x10);
    damagedTag.insert(QStringLiteral("Tag"), PacketCodecs::encodeBase64(tag));
    // This object and the next are written out with QJsonDocument and not through SeedPacket, so
    // the bad value reaches the tool as it stands.
    QJsonObject badSalt = packet.toJsonObject();
    badSalt.insert(QStringLiteral("Salt"), QStringLiteral("not base64"));
    QJsonObject noIterations = packet.toJsonObject();
    noIterations.insert(QStringLiteral("KdfIterations"), 0);

    QTest::addColumn<QByteArray>("packetText");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error");
    const QByteArray line = packet.toJsonString().toUtf8();
    // Stops at the bracket because the number of attempts left follows it.
    const QByteArray wrong = "quarvel-cli: wrong password or damaged packet (";
    QTest::newRow("wrong password") << line << QByteArray("Sturdy password 43") << 1 << wrong;
    // The password is taken to the letter: unlike the phrase, it is not trimmed.
    QTest::newRow("password with a trailing space") << line << kPassword + ' ' << 1 << wrong;
    QTest::newRow("damaged tag") << SeedPacket::fromJson(damagedTag).toJsonString().toUtf8() << kPassword << 1 << wrong;
    // Refused by the reader, before any password is read.
    QTest::newRow("bad base64 salt") << QJsonDocument(badSalt).toJson(QJsonDocument::Compact) << kPassword << 2
                                     << QByteArray("Salt");
    QTest::newRow("zero iterations") << QJsonDocument(noIterations).toJson(QJsonDocument::Compact) << kPassword << 2
                                     << QByteArray("KdfIterations");
    QTest::newRow("not a packet") << QByteArray("hiddenword words") << kPassword << 2
                                  << QByteArray("Payload QR invalide");
    // The byte 0xff occurs nowhere in UTF-8. The packet is good, so exit code 2 shows that such a
    // password is refused as input and not tried.
    QTest::newRow("password not utf-8") << line << QByteArray("pass\xff") << 2 << QByteArray("not UTF-8");
}

void TestCliCrypto::decryptFailures()
{
    QFETCH(QByteArray, packetText);
    QFETCH(QByteArray, password);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    // The rows share one packet id; start each from a clean guard so no row meets a lock left by the others.
    BruteForceGuard::resetAll();
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("p.json"), packetText);
    const CliRun run = runCli({QStringLiteral("decrypt"), path}, password + "\n");
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains(error), run.err.constData());
    QVERIFY(!leaks(run, "abandon") && !leaks(run, password) && !leaks(run, "hiddenword"));
}

void TestCliCrypto::encryptRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("error");
    const QStringList encrypt{QStringLiteral("encrypt")};
    QTest::newRow("blank phrase") << encrypt << QByteArray("   \t\n") + kPassword + "\n" << QByteArray("empty");
    // There is a first line but no second, so the phrase is read and the password is missing. The
    // marker word shows whether the error repeats the phrase.
    QTest::newRow("no password line") << encrypt << QByteArray("zoo zoo hiddenword\n") << QByteArray("no password");
    QTest::newRow("no input at all") << encrypt << QByteArray() << QByteArray("no phrase");
    // "short" has five characters, under the minimum of eight.
    QTest::newRow("short password") << encrypt << QByteArray("zoo hiddenword\nshort\n") << QByteArray("at least 8");
    // 0xc3 opens a two-byte character, but the line ends before the second byte.
    QTest::newRow("phrase not utf-8") << encrypt << QByteArray("zoo \xc3\n") + kPassword + "\n"
                                      << QByteArray("not UTF-8");
    QTest::newRow("fd not open") << QStringList{"encrypt", "--phrase-fd", "57"} << QByteArray("hiddenword\n")
                                 << QByteArray("not open");
    QTest::newRow("secret on the command line")
        << QStringList{"encrypt", "zoo hiddenword"} << QByteArray() << QByteArray("never taken from the command line");
    QTest::newRow("unknown option") << QStringList{"encrypt", "--password", "x"} << QByteArray()
                                    << QByteArray("unknown option --password");
    // The packet itself takes up standard input, so the password needs another source and the
    // error names the option for it.
    QTest::newRow("decrypt with no password source")
        << QStringList{"decrypt"} << QByteArray("{\"Salt\":\"\",\"Nonce\":\"\",\"Tag\":\"\",\"Ciphertext\":\"\"}")
        << QByteArray("--password-fd");
}

void TestCliCrypto::encryptRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, error);
    const CliRun run = runCli(args, input);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains(error), run.err.constData());
    // Refusals happen with secrets already read or typed as arguments, so the message must name
    // the problem without quoting them.
    QVERIFY(!leaks(run, "hiddenword") && !leaks(run, kPassword));
}

// The expected text is the whole of standard error, so each row also shows which warnings stay
// away: with a word outside the list, for instance, no checksum warning follows.
void TestCliCrypto::encryptWarnsAboutWords_data()
{
    QTest::addColumn<QByteArray>("phrase");
    QTest::addColumn<QByteArray>("err");
    const QByteArray prefix = "quarvel-cli: warning: ";
    QTest::newRow("one typo") << QByteArray(
                                     "legal winner thank year wave sausage worth useful legal winner thank yelow")
                              << prefix + "1 word(s) of the phrase are not in its BIP39 list (English)\n" + prefix +
                                     "yelow: did you mean yellow?\n";
    // "sonw" becomes "song" by changing one letter and "snow" by swapping two neighbours. Both
    // count as equally near and are offered, in this order.
    QTest::newRow("equally near words") << QByteArray("legal winner thank year wave sausage worth useful legal winner "
                                                      "thank sonw")
                                        << prefix + "1 word(s) of the phrase are not in its BIP39 list (English)\n" +
                                               prefix + "sonw: did you mean song or snow?\n";
    // Nothing near: counted, never named.
    QTest::newRow("a word far from the list")
        << QByteArray("legal winner thank year wave sausage worth useful legal winner thank hiddenword")
        << prefix + "1 word(s) of the phrase are not in its BIP39 list (English)\n";
    // A generated French vector, typed composed: its list, its checksum, nothing to say.
    QTest::newRow("french") << QStringLiteral("idylle givre payer \u00E9litisme reculer messager d\u00E9esse remuer "
                                              "laisser patron chiot physique")
                                   .toUtf8()
                            << QByteArray();
    QTest::newRow("french, two words swapped")
        << QStringLiteral("givre idylle payer \u00E9litisme reculer messager d\u00E9esse remuer laisser patron "
                          "chiot physique")
               .toUtf8()
        << prefix + "All words are valid, but the checksum does not match: check their order and spelling.\n";
    // Eleven French words against one English: the phrase is judged by the French list, where
    // "yellow" counts as unknown. As it belongs to another list, the second line speaks of mixed
    // lists and suggests no spelling.
    QTest::newRow("french with an english word")
        << QStringLiteral("idylle givre payer \u00E9litisme reculer messager d\u00E9esse remuer laisser patron chiot "
                          "yellow")
               .toUtf8()
        << prefix + "1 word(s) of the phrase are not in its BIP39 list (French)\n" + prefix +
               "The phrase mixes words from several BIP39 lists (French, English); a phrase uses only one: check the "
               "words from another list.\n";
}

void TestCliCrypto::encryptWarnsAboutWords()
{
    QFETCH(QByteArray, phrase);
    QFETCH(QByteArray, err);
    const CliRun run = runCli({QStringLiteral("encrypt")}, phrase + "\n" + kPassword + "\n");
    // Warnings never stop the sealing: the exit code is 0 in every row.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, err);
}

void TestCliCrypto::helpTexts()
{
    for (const QString command : {"encrypt", "decrypt", "inspect"}) {
        const CliRun run = runCli({command, QStringLiteral("--help")});
        QCOMPARE(run.exitCode, 0);
        // Help that was asked for goes to standard output with exit code 0, unlike a usage error.
        QVERIFY(run.out.startsWith("Usage: quarvel-cli " + command.toUtf8()));
    }
    const CliRun list = runCli({QStringLiteral("--help")});
    for (const char* command : {"encrypt", "decrypt", "inspect"}) {
        QVERIFY(list.out.contains(command));
    }
}

void TestCliCrypto::controlCCancelsTheDerivation_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("decrypt") << QStringLiteral("decrypt");
    QTest::newRow("encrypt") << QStringLiteral("encrypt");
}

// Starts the tool with QProcess directly, because the signal has to arrive while the derivation is
// still running.
void TestCliCrypto::controlCCancelsTheDerivation()
{
    QFETCH(QString, command);
    BruteForceGuard::resetAll();
    QTemporaryDir dir;
    // Decryption meets the largest count a reader takes (seconds of work); encryption has its fixed 600 000. SIGINT
    // is sent as soon as the derivation thread shows up.
    const SeedPacket packet = SeedPacket::fromJson([&] {
        QJsonObject object = fastPacket(kPhrase, QString::fromUtf8(kPassword)).toJsonObject();
        // The count is replaced without sealing the phrase again. That does no harm here, as the
        // derivation is cut off before its key would be used.
        object.insert(QStringLiteral("KdfIterations"), SeedPacket::kMaxKdfIterations);
        return object;
    }());
    const QString path = writeFile(dir, QStringLiteral("p.json"), packet.toJsonString().toUtf8());
    const bool decrypting = command == QStringLiteral("decrypt");
    const QStringList args = decrypting ? QStringList{command, path} : QStringList{command};
    const QByteArray input = decrypting ? kPassword + "\n" : kPhrase.toUtf8() + "\n" + kPassword + "\n";

    QProcess tool;
    // Runs in the child before the tool starts. A new session has no controlling terminal, so the
    // tool cannot turn to the terminal the tests were started from.
    tool.setChildProcessModifier([] { setsid(); });
    tool.start(qEnvironmentVariable("QUARVEL_CLI"), args);
    QVERIFY(tool.waitForStarted());
    tool.write(input);
    QVERIFY(tool.waitForBytesWritten(60000)); // no event loop runs here to hand the bytes over
    // Gives the tool the end of its input; everything it needs has been written by now.
    tool.closeWriteChannel();
    QElapsedTimer waited;
    waited.start();
    while (!hasThreadNamed(tool.processId(), "quarvel-kdf")) {
        QVERIFY2(tool.state() == QProcess::Running && waited.elapsed() < 60000, tool.readAllStandardError());
        // A short pause, because the thread may live only briefly and a slower poll could miss it.
        // When the check above fails, the function returns and the QProcess destructor kills the
        // tool.
        QThread::usleep(500);
    }
    ::kill(static_cast<pid_t>(tool.processId()), SIGINT);
    QVERIFY(tool.waitForFinished(60000));

    // A process killed by the signal would be reported as CrashExit, so this shows that the tool
    // handles SIGINT and ends by itself.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    // The shell convention for an interrupted program: 128 plus 2, the number of SIGINT.
    QCOMPARE(tool.exitCode(), 130);
    const QByteArray err = tool.readAllStandardError();
    QVERIFY2(err.contains("interrupted: the key derivation was cancelled"), err.constData());
    QCOMPARE(tool.readAllStandardOutput(), QByteArray());
    // Not a wrong password: the seed keeps all its attempts.
    QCOMPARE(BruteForceGuard::remainingAttempts(packet.id()), 5);
}

QUARVEL_TEST_MAIN(TestCliCrypto)
#include "tst_cli_crypto.moc"
