/*
 * Checks PacketListReader::read against the slower route through QJsonDocument and
 * SeedPacket::fromJson, which serves as the reference. Table rows feed both routes files that the
 * quick reader has to read, and feed the quick reader alone input it has to give up on by
 * returning no value. A last test damages a real export at random and compares the two again.
 * Packets are compared as text, through describe and describeAll, so a mismatch prints readable
 * values. Most rows start from one known packet in which a single member's JSON text is swapped.
 */
#include "models/packet_list_reader.h"
#include "services/bulk_transfer.h"
#include "storage_fixtures.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

using namespace StorageFixtures;

namespace {

// What Qt's JSON reader and SeedPacket::fromJson give for the same bytes: the packets of an array of objects or of
// one object, or none when either refuses them.
std::optional<QList<SeedPacket>> generalRead(const QByteArray& bytes)
{
    // An array without elements gives an empty list here, not a refusal; the quick reader gives up
    // on it (row "empty array").
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    QList<SeedPacket> out;
    try {
        if (doc.isObject()) {
            out << SeedPacket::fromJson(doc.object());
            return out;
        }
        for (const QJsonValue& element : doc.array()) {
            if (!element.isObject()) {
                return std::nullopt;
            }
            out << SeedPacket::fromJson(element.toObject());
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return out;
}

// Flattens all eleven constructor values into one line, so a difference in any of them shows. A
// packet with version 0, algorithm a, kdf k and 7 iterations starts "0|a|k|7|". The remaining
// texts are appended after the arg() calls, so a label containing %1 is not taken for a
// placeholder.
QString describe(const SeedPacket& p)
{
    return QStringLiteral("%1|%2|%3|%4|").arg(p.version()).arg(p.algorithm(), p.kdf()).arg(p.kdfIterations()) +
           QStringList{p.salt(), p.nonce(), p.tag(), p.ciphertext(), p.createdUtc(), p.label(), p.id()}.join(u'|');
}

// Keeps the packets' order, so two lists compare equal only when the same packets come in the same
// sequence.
QStringList describeAll(const QList<SeedPacket>& packets)
{
    QStringList out;
    for (const SeedPacket& p : packets) {
        out << describe(p);
    }
    return out;
}

// The quick reader either gives up or gives exactly the general reader's packets.
void checkAgrees(const QByteArray& bytes)
{
    // Giving up counts as agreement, so a caller has to make sure by its own means that enough
    // input was really read. QFAIL and QCOMPARE return from this helper alone; the caller has to
    // look at QTest::currentTestFailed() to stop.
    const std::optional<QList<SeedPacket>> quick = PacketListReader::read(bytes);
    if (!quick) {
        return;
    }
    const std::optional<QList<SeedPacket>> general = generalRead(bytes);
    if (!general) {
        QFAIL(qPrintable(QStringLiteral("read what the general reader refuses: ") + QString::fromUtf8(bytes)));
    }
    QCOMPARE(describeAll(*quick), describeAll(*general));
}

// Builds a packet whose date and id both follow from n: 3 gives 2025-01-03 and
// 00000003-bbbb-4ccc-8ddd-000000000000. Keep n between 1 and 9, since the id has room for one
// digit. The refusal rows search for the id made from n = 1.
SeedPacket withLabel(const QString& label, int n = 1)
{
    return packet(label, QStringLiteral("2025-01-%1T00:00:00.000Z").arg(n, 2, 10, QLatin1Char('0')),
                  QStringLiteral("0000000%1-bbbb-4ccc-8ddd-000000000000").arg(n));
}

QList<SeedPacket> mixedPackets()
{
    // The second packet doubles as the "packet file" row, picked by index. In its label, the space
    // after \x1f ends the hex escape; without it the e of "end" would be taken as another hex
    // digit.
    return {withLabel(QStringLiteral("plain"), 1),
            withLabel(QStringLiteral("Quote \" back\\ slash/ \x01\b\f\n\r\t\x1f end"), 2),
            withLabel(QStringLiteral("accents é ü, CJK 種子, emoji \U0001F511"), 3), withLabel(QString(), 4),
            // The bounds of what a reader takes: one iteration and the largest count, empty Base64, the longest id.
            SeedPacket(-3, QStringLiteral("X"), QStringLiteral("Y"), 1, QStringLiteral("AA=="), QStringLiteral("AQ=="),
                       QStringLiteral("Ag=="), QString(), QStringLiteral("2025-01-05T00:00:00Z"), QStringLiteral("l"),
                       QStringLiteral("i")),
            SeedPacket(999999999999999, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"),
                       SeedPacket::kMaxKdfIterations, QStringLiteral("AA-_"), QStringLiteral("AQ=="),
                       QStringLiteral("Ag=="), QStringLiteral("Aw=="), QStringLiteral("2025-01-06T00:00:00Z"),
                       QStringLiteral("l"), QString(SeedPacket::kMaxIdLength, QLatin1Char('i')))};
}

// Swaps the exact bytes of one member in the line of the "plain" packet. The member must be
// spelled just as toJsonString writes it, with no added spaces: when it is not found, the text
// comes back unchanged.
QByteArray oneMember(const QByteArray& replacement, const QByteArray& member = "\"Label\":\"plain\"")
{
    QByteArray text = withLabel(QStringLiteral("plain")).toJsonString().toUtf8();
    text.replace(member, replacement);
    return text;
}

} // namespace

// Qt Test runs a slot ending in _data first, then the slot of the same name once per row it added.
// The damage test has no table and makes its own input.
class TestPacketListReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsWhatQuarvelWrites_data();
    void readsWhatQuarvelWrites();
    void leavesEverythingElseToTheJsonReader_data();
    void leavesEverythingElseToTheJsonReader();
    void agreesWithTheJsonReaderOnDamagedFiles();
};

void TestPacketListReader::readsWhatQuarvelWrites_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");

    const QList<SeedPacket> packets = mixedPackets();
    const QByteArray json = BulkTransfer::exportJsonText(packets).toUtf8();
    // Only the raw line feeds between members change. Those inside a label are written as a
    // backslash and an n, so the packets stay the same.
    QByteArray crlf = json;
    crlf.replace("\n", "\r\n");
    QTest::newRow("readable export") << json << int(packets.size());
    QTest::newRow("readable export, CR LF, tabs around") << "\t\r\n" + crlf + " \n" << int(packets.size());
    QTest::newRow("packet file") << packets[1].toJsonString().toUtf8() << 1;
    // Turns the line feeds between packets into commas. One after the last packet would become a
    // trailing comma, which the quick reader must leave alone.
    QTest::newRow("array of packet lines")
        << "[" + BulkTransfer::exportCompactText(packets).toUtf8().replace('\n', ',') + "]" << int(packets.size());
    QTest::newRow("members in another order")
        << QByteArray(R"({"Id":"i","Label":"l","CreatedUtc":"2025-01-01T00:00:00Z","Ciphertext":"Aw==","Tag":"Ag==",)"
                      R"("Nonce":"AQ==","Salt":"AA==","KdfIterations":7,"Kdf":"k","Algorithm":"a","Version":0})")
        << 1;
    // The raw string literal hands the escapes to the reader undecoded; the label becomes slash,
    // é, €, A and a null character, separated by spaces.
    QTest::newRow("escapes Quarvel does not write") << oneMember(R"("Label":"\/ \u00e9 \u20AC \u0041 \u0000")") << 1;
    // The bytes are U+00A0, U+FFFE, U+FFFF, U+10FFFF and U+007F. JSON requires escapes only below
    // U+0020, for quotes and for backslashes, so all of these may stand as they are.
    QTest::newRow("no-break space and noncharacters in a string")
        << oneMember("\"Label\":\"\xC2\xA0 \xEF\xBF\xBE \xEF\xBF\xBF \xF4\x8F\xBF\xBF \x7F\"") << 1;
    // U+FEFF first in a string, with and without an escape, and right after one: read as the JSON reader reads it
    // (found by fuzzing).
    QTest::newRow("U+FEFF first in a string") << oneMember("\"Label\":\"\xEF\xBB\xBFwallet\"") << 1;
    // The literal is split before b because C++ would otherwise read \xBFb as a single hex escape.
    QTest::newRow("U+FEFF first, then an escape") << oneMember("\"Label\":\"\xEF\xBB\xBF\\n\xEF\xBB\xBF"
                                                               "b\"")
                                                  << 1;
    QTest::newRow("U+FEFF after an escape") << oneMember("\"Label\":\"a\\u0000\xEF\xBB\xBF\\n\xEF\xBB\xBF b\"") << 1;
}

void TestPacketListReader::readsWhatQuarvelWrites()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    const std::optional<QList<SeedPacket>> quick = PacketListReader::read(bytes);
    QVERIFY2(quick.has_value(), "the quick reader gave up on a file in Quarvel's own shape");
    // The count is checked on its own because comparing the two readers would not notice a packet
    // that both had dropped.
    QCOMPARE(quick->size(), count);
    const std::optional<QList<SeedPacket>> general = generalRead(bytes);
    QVERIFY(general.has_value());
    QCOMPARE(describeAll(*quick), describeAll(*general));
}

// Rows where the quick reader must return no value. Not all are invalid JSON: an empty array or an
// escaped surrogate pair is well-formed, and is still left to the general reader.
void TestPacketListReader::leavesEverythingElseToTheJsonReader_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray one = withLabel(QStringLiteral("plain")).toJsonString().toUtf8();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("empty array") << QByteArray("[ ]");
    QTest::newRow("array of a number") << QByteArray("[1]");
    QTest::newRow("object then a number") << "[" + one + ",1]";
    QTest::newRow("trailing comma") << "[" + one + ",]";
    QTest::newRow("missing bracket") << "[" + one;
    QTest::newRow("two values") << one + one;
    QTest::newRow("scalar") << QByteArray("42");
    QTest::newRow("null member") << oneMember(R"("Label":null)");
    QTest::newRow("lower-case spelling") << oneMember(R"("label":"plain")");
    QTest::newRow("camel-case spelling") << oneMember(R"("kdfIterations":600000)", "\"KdfIterations\":600000");
    QTest::newRow("missing member") << oneMember(R"("X":"plain")");
    QTest::newRow("extra member") << oneMember(R"("Label":"plain","Note":"x")");
    QTest::newRow("repeated member") << oneMember(R"("Label":"a","Label":"b")");
    QTest::newRow("escaped name") << oneMember(R"("\u004cabel":"plain")");
    QTest::newRow("number as text") << oneMember(R"("Version":"2")", "\"Version\":2");
    QTest::newRow("text as number") << oneMember(R"("Label":5)");
    QTest::newRow("fraction") << oneMember(R"("Version":2.0)", "\"Version\":2");
    QTest::newRow("exponent") << oneMember(R"("Version":2e0)", "\"Version\":2");
    QTest::newRow("leading zero") << oneMember(R"("Version":02)", "\"Version\":2");
    // The digit count sets the limit: mixedPackets has a version of fifteen nines that must be
    // read, while sixteen digits must be left.
    QTest::newRow("sixteen digits") << oneMember(R"("Version":1234567890123456)", "\"Version\":2");
    QTest::newRow("boolean") << oneMember(R"("Version":true)", "\"Version\":2");
    QTest::newRow("nested object") << oneMember(R"("Label":{"a":1})");
    // The two halves make U+1F511, the emoji that mixedPackets carries in a label and that must be
    // read there.
    QTest::newRow("paired surrogate escape") << oneMember(R"("Label":"\ud83d\udd11")");
    QTest::newRow("lone surrogate escape") << oneMember(R"("Label":"\ud800")");
    QTest::newRow("unknown escape") << oneMember(R"("Label":"\x41")");
    QTest::newRow("short escape") << oneMember(R"("Label":"\u12")");
    // This is an ordinary literal, so \t is a real tab byte inside the string, which JSON forbids.
    // The form feed in the next row is likewise a real byte, and is not among JSON's four
    // whitespace characters.
    QTest::newRow("raw control character") << oneMember("\"Label\":\"a\tb\"");
    QTest::newRow("form feed between members") << oneMember("\"Label\":\"plain\"\f");
    // Refused, or read differently, by SeedPacket::fromJson: its error texts and its derived id are the ones used.
    QTest::newRow("empty id") << oneMember(R"("Id":"")", "\"Id\":\"00000001-bbbb-4ccc-8ddd-000000000000\"");
    // One character past the limit; the last packet of mixedPackets has an id of exactly
    // kMaxIdLength and must be read.
    QTest::newRow("id too long") << oneMember("\"Id\":\"" + QByteArray(SeedPacket::kMaxIdLength + 1, 'a') + "\"",
                                              "\"Id\":\"00000001-bbbb-4ccc-8ddd-000000000000\"");
    QTest::newRow("control character in the id")
        << oneMember(R"("Id":"a\u0007b")", "\"Id\":\"00000001-bbbb-4ccc-8ddd-000000000000\"");
    QTest::newRow("iterations above the cap") << oneMember(R"("KdfIterations":10000001)", "\"KdfIterations\":600000");
    QTest::newRow("no iteration") << oneMember(R"("KdfIterations":0)", "\"KdfIterations\":600000");
    // The raw literal keeps \n as a JSON escape, so the line break appears in the value only after
    // unescaping.
    QTest::newRow("line break inside Base64")
        << oneMember(R"("Ciphertext":"Y2lwaGVy\ndGV4dA==")", "\"Ciphertext\":\"Y2lwaGVydGV4dA==\"");
    QTest::newRow("space inside Base64") << oneMember(R"("Ciphertext":"Y2lwaGVy dGV4dA==")",
                                                      "\"Ciphertext\":\"Y2lwaGVydGV4dA==\"");
}

void TestPacketListReader::leavesEverythingElseToTheJsonReader()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!PacketListReader::read(bytes).has_value());
}

// Random damage to an export file (bytes replaced, dropped or inserted, drawn mostly from JSON's own characters):
// whenever the quick reader still reads it, it reads what the general reader reads.
void TestPacketListReader::agreesWithTheJsonReaderOnDamagedFiles()
{
    const QByteArray source = BulkTransfer::exportJsonText(mixedPackets()).toUtf8();
    static const QByteArray kAlphabet = QByteArrayLiteral("\"\\{}[],:. \n\t\r0123456789-+eEaAuU/bfnrtx\x01\x7f");
    static const QList<QByteArray> kSequences{"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x94\x91", "\\u0041", "\\ud83d",
                                              "null",     "true",         "\"Label\":\"x\","};
    // The fixed seed repeats the same damage on each run, so a reported round number can be
    // reached again.
    QRandomGenerator random(20250314);
    // Guards against a hollow pass: if the quick reader gave up on nearly every round, checkAgrees
    // would still report nothing wrong.
    int readQuickly = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes = source;
        const int edits = 1 + int(random.bounded(3));
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size, one past the last byte. Removal and replacement
            // need a byte there, so kinds 0 and 1 fall through to an insertion at the end.
            const qsizetype at = random.bounded(qint64(bytes.size() + 1));
            const int kind = int(random.bounded(4));
            // Kind 0 drops one to three bytes, 1 overwrites one, 2 inserts a single character and
            // 3 a whole sequence. The piece is drawn for kind 0 too, though unused, so changing
            // this shifts all later random draws.
            QByteArray piece = kind == 3 ? kSequences[random.bounded(qint64(kSequences.size()))]
                                         : QByteArray(1, kAlphabet[random.bounded(qint64(kAlphabet.size()))]);
            if (kind == 0 && at < bytes.size()) {
                bytes.remove(at, 1 + random.bounded(qint64(3)));
            } else if (kind == 1 && at < bytes.size()) {
                bytes.replace(at, 1, piece);
            } else {
                bytes.insert(at, piece);
            }
        }
        // An edit can split a multi-byte character, for instance dropping C3 from C3 A9; such
        // rounds are skipped, not compared.
        if (!QByteArrayView(bytes).isValidUtf8()) {
            continue;
        }
        checkAgrees(bytes);
        if (QTest::currentTestFailed()) {
            qWarning("round %d", round);
            return;
        }
        if (PacketListReader::read(bytes)) {
            ++readQuickly;
        }
    }
    // Damage inside a string's text leaves the file readable: the comparison above has met both outcomes.
    QVERIFY(readQuickly > 100);
}

// The .moc include below has to stay, as the Q_OBJECT class is defined in this source file and not
// in a header.
QUARVEL_TEST_MAIN(TestPacketListReader)
#include "tst_packet_list_reader.moc"
