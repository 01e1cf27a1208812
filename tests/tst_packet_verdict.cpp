// One verdict per packet: the same bytes given to every reader of packets (the decrypt screen's paste field,
// `quarvel-cli inspect`, `quarvel-cli decrypt FILE`, the import, the listing of a packet folder) are taken by all of
// them as the same packet, or refused by all of them for the same reason. What the import stores opens.

#include "cli_support.h"
#include "crypto/seed_crypto.h"
#include "l10n/app_strings.h"
#include "models/packet_errors.h"
#include "platform/packet_folder.h"
#include "screens/decrypt_screen.h"
#include "services/brute_force_guard.h"
#include "services/bulk_transfer.h"
#include "storage_fixtures.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>

using namespace CliSupport;

namespace {

const QString kPhrase = QStringLiteral("abandon ability able about above absent absorb abstract absurd abuse access "
                                       "accident");
const QByteArray kPassword = QByteArrayLiteral("verdict password 7");

// What one reader made of the bytes: the packet's one line, or refused (with the reason it gave, when it gives one).
struct Verdict
{
    QString reader;
    bool taken = false;
    QString line;   // the packet as it was read, when taken
    QString reason; // what the reader said, when it refused
    bool opened = false;
};

enum class Expect { Taken, Refused };

const SeedPacket& fixture()
{
    static const SeedPacket packet = [] {
        const SeedPacket fast = fastPacket(kPhrase, QString::fromUtf8(kPassword));
        return SeedPacket(fast.version(), fast.algorithm(), fast.kdf(), fast.kdfIterations(), fast.salt(), fast.nonce(),
                          fast.tag(), fast.ciphertext(), fast.createdUtc(), QStringLiteral("verdict"),
                          QStringLiteral("6f1c2a8e-3d4b-4c5a-9e7f-0a1b2c3d4e5f"));
    }();
    return packet;
}

QByteArray line()
{
    return fixture().toJsonString().toUtf8();
}

// The packet's line with one member's JSON text replaced.
QByteArray withMember(const char* key, const QByteArray& json)
{
    QJsonObject object = fixture().toJsonObject();
    QByteArray text = line();
    const QString current = object.value(QLatin1String(key)).isString()
                                ? SeedPacket::jsonStringLiteral(object.value(QLatin1String(key)).toString())
                                : QString::number(object.value(QLatin1String(key)).toInteger());
    const QByteArray member = '"' + QByteArray(key) + "\":" + current.toUtf8();
    Q_ASSERT(text.contains(member));
    text.replace(member, '"' + QByteArray(key) + "\":" + json);
    return text;
}

QByteArray withoutMember(const char* key)
{
    QJsonObject object = fixture().toJsonObject();
    object.remove(QLatin1String(key));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A Base64 member broken in two by a line break written as it is (a wrapped file) or escaped (\n in the JSON).
QByteArray brokenBase64(const char* key, const QByteArray& lineBreak)
{
    const QString value = fixture().toJsonObject().value(QLatin1String(key)).toString();
    return withMember(key, '"' + value.left(8).toUtf8() + lineBreak + value.mid(8).toUtf8() + '"');
}

bool opens(const SeedPacket& packet)
{
    try {
        return Quarvelo::decryptBlocking(packet, QString::fromUtf8(kPassword)) == kPhrase;
    } catch (const std::exception&) {
        return false;
    }
}

Verdict paste(const QByteArray& bytes)
{
    // The field receives text: what the clipboard or a drop hands over is already decoded.
    Verdict v;
    v.reader = QStringLiteral("paste");
    DecryptScreen screen;
    screen.pasteField()->setPlainText(QString::fromUtf8(bytes));
    screen.loadPayload();
    if (const std::optional<SeedPacket> packet = screen.activePacket()) {
        v.taken = true;
        v.line = packet->toJsonString();
    } else {
        v.reason = screen.parseError();
    }
    return v;
}

// The reason after "quarvel-cli: " on standard error.
QString cliReason(const CliRun& run)
{
    return QString::fromUtf8(run.err).trimmed().remove(QRegularExpression(QStringLiteral("^quarvel-cli: ")));
}

Verdict inspect(const QString& path)
{
    Verdict v;
    v.reader = QStringLiteral("inspect");
    const CliRun run = runCli({QStringLiteral("inspect"), path});
    v.taken = run.exitCode == 0;
    if (v.taken) {
        v.line = QString::fromUtf8(run.out).chopped(1);
    } else {
        v.reason = cliReason(run);
    }
    return v;
}

Verdict decryptFile(const QString& path, bool open)
{
    Verdict v;
    v.reader = QStringLiteral("decrypt FILE");
    if (!open) {
        // Opening it would take the whole derivation. A packet is read before its password: with none given, a
        // packet that is taken ends at the missing password, one that is refused at its reading.
        const CliRun run = runCli(
            {QStringLiteral("decrypt"), path, QStringLiteral("--password-fd"), QStringLiteral("3")}, {}, QByteArray());
        const QString noPassword =
            AppStrings::t("cli_no_line_fd", {{QStringLiteral("what"), AppStrings::t("cli_what_password")},
                                             {QStringLiteral("n"), QStringLiteral("3")}});
        v.taken = cliReason(run) == noPassword;
        v.reason = cliReason(run);
        return v;
    }
    const CliRun run = runCli({QStringLiteral("decrypt"), path}, kPassword + '\n');
    v.taken = run.exitCode == 0;
    v.opened = v.taken && QString::fromUtf8(run.out).trimmed() == kPhrase;
    if (!v.taken) {
        v.reason = cliReason(run);
    }
    return v;
}

Verdict import(const QByteArray& bytes, bool open)
{
    Verdict v;
    v.reader = QStringLiteral("import");
    QTemporaryDir target;
    SeedsStorage::setDirsOverride({target.path()});
    const BulkTransfer::ImportResult result = BulkTransfer::processImportBytes(bytes);
    const QList<SeedPacket> stored = SeedsStorage::loadAll();
    SeedsStorage::clearDirsOverride();
    v.taken = result.ok() && result.imported == 1;
    if (!v.taken) {
        v.reason = BulkTransfer::importSummaryText(result);
        // Nothing half-stored either.
        if (!stored.isEmpty()) {
            v.reason = QStringLiteral("stored although refused");
        }
        return v;
    }
    if (stored.size() == 1) {
        v.line = stored.first().toJsonString();
        v.opened = open && opens(stored.first());
    }
    return v;
}

Verdict listing(const QByteArray& bytes, bool open)
{
    Verdict v;
    v.reader = QStringLiteral("listing");
    QTemporaryDir folder;
    StorageFixtures::writeFile(QDir(SeedsStorage::packetDir(folder.path())).filePath(QStringLiteral("seed_x.json")),
                               bytes);
    SeedsStorage::setDirsOverride({folder.path()});
    const SeedsStorage::Listing found = SeedsStorage::list();
    const QList<SeedPacket>& packets = found.packets;
    // The listed id finds the file again.
    const bool deleted = packets.size() == 1 && SeedsStorage::deleteSeed(packets.first().id());
    SeedsStorage::clearDirsOverride();
    v.taken = packets.size() == 1 && deleted && found.unreadable.isEmpty();
    if (v.taken) {
        v.line = packets.first().toJsonString();
        v.opened = open && opens(packets.first());
    } else if (packets.isEmpty() && found.unreadable.size() == 1) {
        // Shown as unreadable, with the reason.
        v.reason = found.unreadable.first().reason;
    }
    return v;
}

} // namespace

Q_DECLARE_METATYPE(Expect)

class TestPacketVerdict : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyReaderAgrees_data();
    void everyReaderAgrees();
};

void TestPacketVerdict::initTestCase()
{
    QVERIFY2(QFileInfo(qEnvironmentVariable("QUARVEL_CLI")).isExecutable(), "QUARVEL_CLI must name quarvel-cli");
    // The tool speaks the language of the preferences, French when none is set; so does this process.
    AppStrings::setLocale(QStringLiteral("fr"));
}

void TestPacketVerdict::everyReaderAgrees_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Expect>("expect");
    QTest::addColumn<bool>("open");   // whether the packet taken is opened too (false: too slow to derive)
    QTest::addColumn<bool>("asText"); // false: the bytes are not UTF-8, which the paste field never receives

    const QByteArray one = line();
    QByteArray pretty = QJsonDocument(fixture().toJsonObject()).toJson(QJsonDocument::Indented);
    QByteArray prettyCrLf = pretty;
    prettyCrLf.replace("\n", "\r\n");

    QTest::newRow("the packet's line") << one << Expect::Taken << true << true;
    QTest::newRow("pretty printed") << pretty << Expect::Taken << true << true;
    QTest::newRow("line feed inside Base64") << brokenBase64("Ciphertext", "\n") << Expect::Taken << true << true;
    QTest::newRow("CR LF inside Base64") << brokenBase64("Salt", "\r\n") << Expect::Taken << true << true;
    QTest::newRow("escaped line break inside Base64") << brokenBase64("Tag", "\\r\\n") << Expect::Taken << true << true;
    QTest::newRow("line breaks inside Base64 and between members")
        << QByteArray(brokenBase64("Nonce", "\n")).replace(",", ",\r\n  ") << Expect::Taken << true << true;
    QTest::newRow("line break inside the label")
        << withMember("Label", "\"ver\ndict\"") << Expect::Taken << true << true;
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + one << Expect::Taken << true << true;
    QTest::newRow("byte-order mark, CR LF") << "\xEF\xBB\xBF" + prettyCrLf << Expect::Taken << true << true;
    QTest::newRow("tagged QVv2 form") << "QVv2:" + one.toBase64(QByteArray::Base64UrlEncoding) << Expect::Taken << true
                                      << true;
    QTest::newRow("invalid UTF-8 in the label") << withMember("Label", "\"ver\xff\xfe"
                                                                       "dict\"")
                                                << Expect::Refused << true << false;
    QTest::newRow("no Id") << withoutMember("Id") << Expect::Taken << true << true;
    QTest::newRow("empty Id") << withMember("Id", "\"\"") << Expect::Taken << true << true;
    QTest::newRow("Id of 128 characters")
        << withMember("Id", '"' + QByteArray(128, 'a') + '"') << Expect::Taken << true << true;
    QTest::newRow("Id of 129 characters")
        << withMember("Id", '"' + QByteArray(129, 'a') + '"') << Expect::Refused << true << true;
    QTest::newRow("Id of 200 000 characters")
        << withMember("Id", '"' + QByteArray(200000, 'a') + '"') << Expect::Refused << true << true;
    QTest::newRow("control character in the Id")
        << withMember("Id", "\"a\\u001bb\"") << Expect::Refused << true << true;
    QTest::newRow("KdfIterations at the cap")
        << withMember("KdfIterations", "10000000") << Expect::Taken << false << true;
    QTest::newRow("KdfIterations above the cap")
        << withMember("KdfIterations", "10000001") << Expect::Refused << true << true;
    QTest::newRow("KdfIterations of 2^63-1")
        << withMember("KdfIterations", "9223372036854775807") << Expect::Refused << true << true;
    QTest::newRow("KdfIterations of 0") << withMember("KdfIterations", "0") << Expect::Refused << true << true;
    QTest::newRow("space inside Base64") << brokenBase64("Ciphertext", " ") << Expect::Refused << true << true;
}

void TestPacketVerdict::everyReaderAgrees()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Expect, expect);
    QFETCH(bool, open);
    QFETCH(bool, asText);
    BruteForceGuard::resetAll();
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("packet.json"), bytes);

    QList<Verdict> verdicts;
    if (asText) {
        verdicts << paste(bytes);
    }
    verdicts << inspect(path) << decryptFile(path, open) << import(bytes, open) << listing(bytes, open);

    // The reason every refusing reader gives, when the packet text is well-formed but refused.
    QString reason;
    try {
        SeedPacket::fromQrPayload(QString::fromUtf8(bytes));
    } catch (const PacketRefusedError& e) {
        reason = QString::fromUtf8(e.what());
    } catch (const std::exception&) {
    }

    const QString expectedLine = verdicts.first().line;
    for (const Verdict& v : verdicts) {
        const QByteArray where = v.reader.toUtf8() + ": " + v.reason.toUtf8();
        QVERIFY2(v.taken == (expect == Expect::Taken), where.constData());
        // Every refusal says why.
        QVERIFY2(v.taken || !v.reason.isEmpty(), where.constData());
        if (v.taken) {
            if (!v.line.isEmpty()) {
                QCOMPARE(v.line, expectedLine);
            }
            QVERIFY2(!open || v.reader == QStringLiteral("paste") || v.reader == QStringLiteral("inspect") || v.opened,
                     where.constData());
        } else if (!reason.isEmpty()) {
            // The listing never reads a packet file larger than a packet can be: it says so instead.
            const QString expected =
                v.reader == QStringLiteral("listing") && bytes.size() > PacketFolder::kMaxFileBytes
                    ? AppStrings::t("packet_file_not_read", {{QStringLiteral("max"), QStringLiteral("64")}})
                    : reason;
            QVERIFY2(v.reason.contains(expected), where.constData());
        }
    }
    if (expect == Expect::Taken) {
        QVERIFY(!expectedLine.isEmpty());
        const SeedPacket taken = SeedPacket::fromJsonString(expectedLine);
        // Line breaks inside Base64 are no part of the packet; everything else is the packet's own.
        QCOMPARE(taken.salt(), fixture().salt());
        QCOMPARE(taken.ciphertext(), fixture().ciphertext());
        QVERIFY(!SeedPacket::refusal(taken));
    }
}

QUARVEL_TEST_MAIN(TestPacketVerdict)
#include "tst_packet_verdict.moc"
