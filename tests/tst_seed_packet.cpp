/*
 * Checks how a seed packet is read from JSON text and QR payloads, how it is written back, and how
 * strictly the Base64 and UTF-8 codecs beneath it decode. Most tests are table-driven: a data
 * function lists rows of input and expected result, and the test of the same name runs once for
 * each row. Where rows supply only part of an object, the test adds the required members so that
 * the field under test alone decides the outcome. Expected times and fallback ids depend on a
 * process-wide test clock, which is fixed before the packet is read and restored after each test.
 */
#include "models/packet_codecs.h"
#include "models/seed_packet.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace {

// The four required members, base64 texts that need not decode to anything in particular.
const QString kRequired = QStringLiteral(R"("Salt":"c2FsdA==","Nonce":"bm9uY2U=","Tag":"dGFn","Ciphertext":"Y3Q=")");

// Builds a full packet in which only the label varies, so a mismatch between two samples points at
// the label or at the path the packet travelled. The values differ from the defaults where that
// matters: the id does not start with "imported-" and the creation time is written out, so a lost
// field cannot be hidden by a fallback.
SeedPacket sample(const QString& label)
{
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), 600000,
                      QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="), QStringLiteral("AAECAwQFBgcICQoL"),
                      QStringLiteral("8PHy8/T19vf4+fr7/P3+/w=="), QStringLiteral("q83v+/8="),
                      QStringLiteral("2024-05-01T12:34:56.789012Z"), label,
                      QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
}

// Compares the eleven serialized fields through their getters; the source directories are not
// among them. By default a failed QCOMPARE returns only from this helper, so the statements after
// the call in the test still run although the test is marked as failed.
void compareAllFields(const SeedPacket& a, const SeedPacket& b)
{
    QCOMPARE(a.version(), b.version());
    QCOMPARE(a.algorithm(), b.algorithm());
    QCOMPARE(a.kdf(), b.kdf());
    QCOMPARE(a.kdfIterations(), b.kdfIterations());
    QCOMPARE(a.salt(), b.salt());
    QCOMPARE(a.nonce(), b.nonce());
    QCOMPARE(a.tag(), b.tag());
    QCOMPARE(a.ciphertext(), b.ciphertext());
    QCOMPARE(a.createdUtc(), b.createdUtc());
    QCOMPARE(a.label(), b.label());
    QCOMPARE(a.id(), b.id());
}

// Builds a tagged payload: the tag, colon included, followed by the Base64 of the JSON's UTF-8
// bytes. Converting from Latin-1 loses nothing because Base64 output is plain ASCII. The alphabet
// argument decides whether the values 62 and 63 appear as plus and slash or as minus and
// underscore.
QString qvv(const char* tag, const QString& json, QByteArray::Base64Options alphabet)
{
    return QLatin1String(tag) + QString::fromLatin1(json.toUtf8().toBase64(alphabet));
}

// A label whose JSON, Base64-encoded, uses both characters that differ between the two alphabets.
const QString kAlphabetLabel = QStringLiteral("?~?~?~>>>\u00ff\u00ff\u00ff");

} // namespace

// Qt Test finds the private slots through the meta-object and pairs each test with the slot of the
// same name ending in _data. Renaming one of a pair without the other leaves the test without its
// rows.
class TestSeedPacket : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after every test function and every data row, also after a failure, so a
    // clock fixed by one test cannot leak into the next.
    void cleanup() { Clock::useSystemClock(); }

    void lowerCaseRequiredKeysGetEveryDefault();
    void fieldLookup_data();
    void fieldLookup();
    void missingRequiredField_data();
    void missingRequiredField();
    void wrongTypes_data();
    void wrongTypes();
    void nonFiniteNumberIsTypeError();
    void jsonTextErrors_data();
    void jsonTextErrors();
    void duplicateKeysKeepTheLast();

    void toJsonStringIsExact();
    void toJsonOrderAndTypes();
    void roundTripKeepsEveryField_data();
    void roundTripKeepsEveryField();

    void qrPayloadAccepts_data();
    void qrPayloadAccepts();
    void qrPayloadRejects_data();
    void qrPayloadRejects();

    void strictBase64_data();
    void strictBase64();
    void strictUtf8_data();
    void strictUtf8();
    void createdUtcFormat_data();
    void createdUtcFormat();
};

void TestSeedPacket::lowerCaseRequiredKeysGetEveryDefault()
{
    // This count of microseconds since the epoch is 2024-05-01T12:34:56.789012Z. It shows up twice
    // below: as formatted text in the creation time and as the raw number in the fallback id.
    Clock::setFixedMicros(1714566896789012);
    const SeedPacket p = SeedPacket::fromJsonString(
        QStringLiteral(R"({"salt":"AA==","nonce":"AQ==","tag":"Ag==","ciphertext":"Aw=="})"));
    QCOMPARE(p.version(), 2);
    QCOMPARE(p.algorithm(), QStringLiteral("AES-256-GCM"));
    QCOMPARE(p.kdf(), QStringLiteral("PBKDF2-SHA512"));
    QCOMPARE(p.kdfIterations(), 600000);
    QCOMPARE(p.salt(), QStringLiteral("AA=="));
    QCOMPARE(p.ciphertext(), QStringLiteral("Aw=="));
    QCOMPARE(p.label(), QString());
    QCOMPARE(p.createdUtc(), QStringLiteral("2024-05-01T12:34:56.789012Z"));
    QCOMPARE(p.id(), QStringLiteral("imported-1714566896789012"));
    // A packet read from plain text belongs to no directory, so both source accessors must report
    // nothing.
    QVERIFY(!p.sourceDir().has_value());
    QVERIFY(p.sourceDirs().isEmpty());

    // The fallbacks come from the clock at each reading.
    Clock::advanceMs(5);
    // Advancing by 5 ms adds 5000 microseconds, so the id's number goes from 1714566896789012 to
    // 1714566896794012 and the time from .789012 to .794012.
    const SeedPacket again = SeedPacket::fromJsonString(
        QStringLiteral(R"({"salt":"AA==","nonce":"AQ==","tag":"Ag==","ciphertext":"Aw=="})"));
    QCOMPARE(again.id(), QStringLiteral("imported-1714566896794012"));
    QCOMPARE(again.createdUtc(), QStringLiteral("2024-05-01T12:34:56.794012Z"));
}

// Each row holds only optional members, without braces or a trailing comma, because fieldLookup
// splices them in front of the required ones. Rows that are not about the creation time still set
// it to a short text, which also shows that the reader does not check its format.
void TestSeedPacket::fieldLookup_data()
{
    QTest::addColumn<QString>("members");
    QTest::addColumn<qint64>("iterations");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("created");

    QTest::newRow("as written") << R"("KdfIterations":1000,"Label":"x","CreatedUtc":"t")" << qint64(1000) << "x"
                                << "t";
    QTest::newRow("camel case") << R"("kdfIterations":1001,"label":"y","createdUtc":"u")" << qint64(1001) << "y"
                                << "u";
    QTest::newRow("lower case") << R"("kdfiterations":1002,"label":"z","createdutc":"v")" << qint64(1002) << "z"
                                << "v";
    // The written form stands second in the text, so it wins by its spelling and not by its
    // position.
    QTest::newRow("written form wins") << R"("kdfIterations":8,"KdfIterations":7,"CreatedUtc":"w")" << qint64(7) << ""
                                       << "w";
    QTest::newRow("null falls through to camel")
        << R"("KdfIterations":null,"kdfIterations":9,"Label":null,"label":"q","CreatedUtc":"w")" << qint64(9) << "q"
        << "w";
    // FALLBACK is a marker understood by fieldLookup, not a value in the packet. Neither spelling
    // with underscores is recognized, so the iterations take the default 600000 and the time comes
    // from the clock.
    QTest::newRow("underscores not found") << R"("kdf_iterations":5,"created_utc":"nope")" << qint64(600000) << ""
                                           << "FALLBACK";
    QTest::newRow("upper case not found")
        << R"("KDFITERATIONS":5,"LABEL":"no","CreatedUtc":"w")" << qint64(600000) << ""
        << "w";
    QTest::newRow("null label is empty") << R"("Label":null,"CreatedUtc":"w")" << qint64(600000) << ""
                                         << "w";
    QTest::newRow("whole float") << R"("KdfIterations":600000.0,"CreatedUtc":"w")" << qint64(600000) << ""
                                 << "w";
    QTest::newRow("fraction dropped") << R"("KdfIterations":2.9,"CreatedUtc":"w")" << qint64(2) << ""
                                      << "w";
    // Conversion truncates instead of rounding down: -2.9 gives -2, where a floor would give -3.
    QTest::newRow("negative fraction toward zero") << R"("KdfIterations":-2.9,"CreatedUtc":"w")" << qint64(-2) << ""
                                                   << "w";
    QTest::newRow("exponent") << R"("KdfIterations":6e5,"CreatedUtc":"w")" << qint64(600000) << ""
                              << "w";
    // This is 2^53 + 1, which a double cannot hold; going through one would give 9007199254740992.
    // The row therefore proves that whole numbers are read as 64-bit integers.
    QTest::newRow("beyond 2^53 exact") << R"("KdfIterations":9007199254740993,"CreatedUtc":"w")"
                                       << qint64(9007199254740993LL) << ""
                                       << "w";
    QTest::newRow("empty label kept") << R"("Label":"","CreatedUtc":"w")" << qint64(600000) << ""
                                      << "w";
}

void TestSeedPacket::fieldLookup()
{
    QFETCH(QString, members);
    QFETCH(qint64, iterations);
    QFETCH(QString, label);
    QFETCH(QString, created);
    // One million microseconds is one second after the epoch, which gives the fallback text
    // 1970-01-01T00:00:01.000Z, with three decimals because no microseconds are left over.
    Clock::setFixedMicros(1000000);
    const SeedPacket p =
        SeedPacket::fromJsonString(QLatin1Char('{') + members + QLatin1Char(',') + kRequired + QLatin1Char('}'));
    QCOMPARE(p.kdfIterations(), iterations);
    QCOMPARE(p.label(), label);
    QCOMPARE(p.createdUtc(),
             created == QStringLiteral("FALLBACK") ? QStringLiteral("1970-01-01T00:00:01.000Z") : created);
}

// A null counts as absent. Values such as "s" are not valid Base64, yet the expected error is
// still the missing field, so reading the object does not reject them first.
void TestSeedPacket::missingRequiredField_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("message");
    QTest::newRow("no salt") << R"({"Nonce":"a","Tag":"b","Ciphertext":"c"})"
                             << "Champ manquant : Salt";
    QTest::newRow("null salt") << R"({"Salt":null,"Nonce":"a","Tag":"b","Ciphertext":"c"})"
                               << "Champ manquant : Salt";
    // A null under the first spelling sends the lookup on to the next one; when that is null too,
    // the field is missing.
    QTest::newRow("null in every spelling") << R"({"Salt":"s","Nonce":null,"nonce":null,"Tag":"b","Ciphertext":"c"})"
                                            << "Champ manquant : Nonce";
    QTest::newRow("no tag") << R"({"Salt":"s","Nonce":"a","Ciphertext":"c"})"
                            << "Champ manquant : Tag";
    QTest::newRow("no ciphertext") << R"({"Salt":"s","Nonce":"a","Tag":"b"})"
                                   << "Champ manquant : Ciphertext";
    // Salt, Nonce and Ciphertext are all absent here, and only the first in the fixed order is
    // named, so the message is predictable.
    QTest::newRow("first in order reported") << R"({"Tag":"b"})"
                                             << "Champ manquant : Salt";
    QTest::newRow("empty object") << "{}"
                                  << "Champ manquant : Salt";
}

void TestSeedPacket::missingRequiredField()
{
    QFETCH(QString, json);
    QFETCH(QString, message);
    // A plain try block is used because the message has to be compared as well as the exception
    // type. QFAIL returns from the test when the call unexpectedly succeeds.
    try {
        SeedPacket::fromJsonString(json);
        QFAIL("no error");
    } catch (const PacketFormatError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

// A present value of the wrong type must not fall back to the default, as an absent or null one
// does. Numbers outside the 64-bit range are reported the same way.
void TestSeedPacket::wrongTypes_data()
{
    QTest::addColumn<QString>("members");
    QTest::newRow("iterations as string") << R"("KdfIterations":"600000")";
    QTest::newRow("version as bool") << R"("Version":true)";
    QTest::newRow("version as array") << R"("Version":[2])";
    QTest::newRow("iterations too large") << R"("KdfIterations":1e300)";
    // The largest signed 64-bit value is 9223372036854775807, so this is the first number that
    // does not fit. As a double it is exactly 2^63, which makes it the boundary for any range
    // check done on doubles.
    QTest::newRow("iterations just past 2^63") << R"("KdfIterations":9223372036854775808)";
    QTest::newRow("algorithm as number") << R"("Algorithm":1)";
    QTest::newRow("label as object") << R"("Label":{})";
    QTest::newRow("id as number") << R"("Id":12)";
    QTest::newRow("camel spelling checked too") << R"("createdUtc":false)";
}

void TestSeedPacket::wrongTypes()
{
    QFETCH(QString, members);
    QVERIFY_THROWS_EXCEPTION(PacketTypeError, SeedPacket::fromJsonString(QLatin1Char('{') + members + QLatin1Char(',') +
                                                                         kRequired + QLatin1Char('}')));
    // A required member of the wrong type is a type error too, not a missing field.
    QVERIFY_THROWS_EXCEPTION(PacketTypeError, SeedPacket::fromJsonString(QStringLiteral(
                                                  R"({"Salt":5,"Nonce":"a","Tag":"b","Ciphertext":"c"})")));
}

void TestSeedPacket::nonFiniteNumberIsTypeError()
{
    // JSON text cannot spell infinity, but a decoded object handed in by code can hold one.
    for (const double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        // Starting from valid required members leaves the inserted number as the only possible
        // cause of a type error.
        QJsonObject map = QJsonDocument::fromJson(QLatin1Char('{').toLatin1() + kRequired.toUtf8() + '}').object();
        map.insert(QStringLiteral("KdfIterations"), bad);
        if (map.value(QStringLiteral("KdfIterations")).isNull()) {
            continue; // this Qt stores non-finite numbers as null: then the fallback applies
        }
        QVERIFY_THROWS_EXCEPTION(PacketTypeError, SeedPacket::fromJson(map));
    }
}

// Text that does not parse is a format error; text that parses to something other than an object
// is a type error. The bool column says which one is expected.
void TestSeedPacket::jsonTextErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typeError");
    QTest::newRow("not json") << "{Salt:1}" << false;
    QTest::newRow("cut short") << R"({"Salt":"a")" << false;
    QTest::newRow("trailing garbage") << R"({"Salt":"a"} x)" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("array") << R"([{"Salt":"a"}])" << true;
}

void TestSeedPacket::jsonTextErrors()
{
    QFETCH(QString, text);
    QFETCH(bool, typeError);
    if (typeError) {
        QVERIFY_THROWS_EXCEPTION(PacketTypeError, SeedPacket::fromJsonString(text));
    } else {
        QVERIFY_THROWS_EXCEPTION(PacketFormatError, SeedPacket::fromJsonString(text));
    }
}

void TestSeedPacket::duplicateKeysKeepTheLast()
{
    // Qt's JSON reader keeps the last of repeated members; the packet reader inherits that.
    const SeedPacket p = SeedPacket::fromJsonString(QStringLiteral(R"({"Label":"first","Label":"second",)") +
                                                    kRequired + QLatin1Char('}'));
    QCOMPARE(p.label(), QStringLiteral("second"));
}

void TestSeedPacket::toJsonStringIsExact()
{
    QString label = QStringLiteral("q\"b\\s/n\nt\tr\rb\bf\f");
    label += QChar(0x01);
    label += QChar(0x1f);
    label += QChar(0x7f);
    label += QStringLiteral("é€");
    label += QString::fromUtf8("\xf0\x9f\x98\x80"); // a surrogate pair stays as it is
    label += QChar(0xd83d);                         // lone high surrogate
    label += QLatin1Char('x');
    label += QChar(0xdE00); // lone low surrogate
    label += QChar(0x2028);

    // The negative version and the iteration count of 2^53 + 1 check that integers are written
    // with their sign and all their digits, not through a rounded double.
    const SeedPacket p(-3, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), 9007199254740993LL,
                       QStringLiteral("AA=="), QStringLiteral("AQ=="), QStringLiteral("Ag=="), QStringLiteral("Aw=="),
                       QStringLiteral("2024-05-01T12:34:56.789Z"), label, QStringLiteral("id"));
    const QString expected =
        QStringLiteral(
            R"({"Version":-3,"Algorithm":"AES-256-GCM","Kdf":"PBKDF2-SHA512","KdfIterations":9007199254740993,)"
            R"("Salt":"AA==","Nonce":"AQ==","Tag":"Ag==","Ciphertext":"Aw==","CreatedUtc":"2024-05-01T12:34:56.789Z",)"
            R"("Label":"q\"b\\s/n\nt\tr\rb\bf\f\u0001\u001f)") +
        QChar(0x7f) + QStringLiteral("é€") + QString::fromUtf8("\xf0\x9f\x98\x80") +
        QStringLiteral(R"(\ud83dx\ude00)") + QChar(0x2028) + QStringLiteral(R"(","Id":"id"})");
    QCOMPARE(p.toJsonString(), expected);
    // The label holds a real line feed, so this shows that a packet stays on one line whatever its
    // label contains.
    QVERIFY(!p.toJsonString().contains(QLatin1Char('\n')));
    QCOMPARE(SeedPacket::jsonStringLiteral(QStringLiteral("a/b")), QStringLiteral("\"a/b\""));
}

void TestSeedPacket::toJsonOrderAndTypes()
{
    // Member order can be checked only on this list of pairs, since QJsonObject sorts its keys.
    const SeedPacket::OrderedJson json = sample(QStringLiteral("L")).toJson();
    QStringList keys;
    for (const auto& member : json) {
        keys << member.first;
    }
    QCOMPARE(keys, QStringList({"Version", "Algorithm", "Kdf", "KdfIterations", "Salt", "Nonce", "Tag", "Ciphertext",
                                "CreatedUtc", "Label", "Id"}));
    // isDouble is true for any JSON number, integers included; it does not mean that the version
    // is held as a fraction.
    QVERIFY(json.at(0).second.isDouble());
    QCOMPARE(json.at(3).second.toInteger(), 600000);
    // Indexes 0 and 3, Version and KdfIterations, are left out because they are the two numbers.
    // On failure the message names the member.
    for (qsizetype i : {1, 2, 4, 5, 6, 7, 8, 9, 10}) {
        QVERIFY2(json.at(i).second.isString(), qPrintable(json.at(i).first));
    }
    // Eleven entries in the keyed object means that no two members collapsed into one.
    QCOMPARE(sample(QStringLiteral("L")).toJsonObject().size(), 11);
}

void TestSeedPacket::roundTripKeepsEveryField_data()
{
    QTest::addColumn<QString>("label");
    QTest::newRow("plain") << QStringLiteral("Ledger backup");
    QTest::newRow("empty") << QString();
    QTest::newRow("line breaks and quotes") << QStringLiteral("line 1\r\nline \"2\"\\ end\t");
    QTest::newRow("non-ascii") << QStringLiteral("clé € 日本 😀");
    // A low before a high is no pair: three lone surrogates.
    QString lone = QStringLiteral("a");
    lone += QChar(0xdfff);
    lone += QChar(0xd800);
    lone += QLatin1Char('b');
    // A high surrogate as the very last character covers the case where there is no following
    // character to pair it with.
    lone += QChar(0xdbff);
    QTest::newRow("lone surrogates") << lone;
    // Guards against trimming that reaches inside the value: spaces around a payload may be
    // dropped, spaces within the label may not.
    QTest::newRow("white space at the ends") << QStringLiteral("  padded  ");
}

// Sends each label through three readers: plain JSON, the same JSON as a QR payload, and the
// tagged Base64 form. The last check compares texts, so reading and writing again must reproduce
// the line exactly, escapes included.
void TestSeedPacket::roundTripKeepsEveryField()
{
    QFETCH(QString, label);
    const SeedPacket original = sample(label);
    const QString line = original.toJsonString();
    QVERIFY(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')));
    compareAllFields(SeedPacket::fromJsonString(line), original);
    compareAllFields(SeedPacket::fromQrPayload(line), original);
    compareAllFields(SeedPacket::fromQrPayload(qvv("QVv2:", line, QByteArray::Base64UrlEncoding)), original);
    QCOMPARE(SeedPacket::fromJsonString(line).toJsonString(), line);
}

void TestSeedPacket::qrPayloadAccepts_data()
{
    const QString line = sample(kAlphabetLabel).toJsonString();
    const QString standard = qvv("QVv2:", line, QByteArray::Base64Encoding);
    const QString urlSafe = qvv("QVv2:", line, QByteArray::Base64UrlEncoding);
    // The fixture must exercise both alphabets.
    QVERIFY(standard.contains(QLatin1Char('+')) && standard.contains(QLatin1Char('/')));
    QVERIFY(urlSafe.contains(QLatin1Char('-')) && urlSafe.contains(QLatin1Char('_')));

    QString brokenBase64 = line;
    // Salt and nonce start with the same characters, and indexOf finds the salt because it is
    // written first. The break lands after "AAEC", inside a JSON string where a raw line break is
    // not legal JSON, yet the salt must come back unbroken.
    brokenBase64.insert(line.indexOf(QStringLiteral("AAECAwQF")) + 4, QStringLiteral("\r\n"));
    QString wrappedTagged = urlSafe;
    // Works from the end towards the start, so an insertion never shifts the positions still to be
    // visited. Stopping above 10 keeps the five-character tag in one piece.
    for (qsizetype at = wrappedTagged.size() - 40; at > 10; at -= 40) {
        wrappedTagged.insert(at, at % 80 == 0 ? QStringLiteral("\r\n") : QStringLiteral(" \n\t "));
    }

    QTest::addColumn<QString>("text");
    QTest::newRow("json line") << line;
    QTest::newRow("json with spaces around") << QStringLiteral("  \t") + line + QStringLiteral(" \n");
    QTest::newRow("json broken inside a base64 value") << brokenBase64;
    // Besides adding white space, the trip through QJsonDocument sorts the members by key, so this
    // row also shows that the reader does not rely on their order.
    QTest::newRow("json pretty printed") << QString::fromUtf8(
        QJsonDocument::fromJson(line.toUtf8()).toJson(QJsonDocument::Indented));
    QTest::newRow("QVv2 url-safe") << urlSafe;
    QTest::newRow("QVv2 standard") << standard;
    QTest::newRow("QVv1 standard") << qvv("QVv1:", line, QByteArray::Base64Encoding);
    QTest::newRow("QVv2 wrapped with spaces") << wrappedTagged;
    // Both encodings have the same length and differ only in two characters, so one cut position
    // fits both: standard text up to and including the first plus, url-safe text after it.
    QTest::newRow("QVv2 alphabets mixed")
        << standard.left(standard.indexOf(QLatin1Char('+')) + 1) + urlSafe.mid(standard.indexOf(QLatin1Char('+')) + 1);
}

void TestSeedPacket::qrPayloadAccepts()
{
    QFETCH(QString, text);
    compareAllFields(SeedPacket::fromQrPayload(text), sample(kAlphabetLabel));
}

// Separates text that is not recognized as a payload at all, which gets the fixed message, from a
// recognized payload whose content is bad, which gets a more specific error.
void TestSeedPacket::qrPayloadRejects_data()
{
    const QString line = sample(QStringLiteral("x")).toJsonString();
    const QString tagged = qvv("QVv2:", line, QByteArray::Base64UrlEncoding);

    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: any format error other than the payload message
    QTest::addColumn<bool>("typeError");
    const QString invalid = QStringLiteral("Payload QR invalide");
    // mid(5) drops the original tag, leaving a valid body behind one that differs only in case.
    QTest::newRow("lower-case tag") << QStringLiteral("qvv2:") + tagged.mid(5) << invalid << false;
    QTest::newRow("array") << QStringLiteral("[") + line + QStringLiteral("]") << invalid << false;
    QTest::newRow("empty") << QString() << invalid << false;
    QTest::newRow("plain words") << QStringLiteral("abandon ability able") << invalid << false;
    QTest::newRow("tag not at the start") << QStringLiteral("x") + tagged << invalid << false;
    QTest::newRow("bad base64 character") << QStringLiteral("QVv2:ab!d") << QString() << false;
    QTest::newRow("base64 length not a multiple of 4") << tagged.chopped(1) << QString() << false;
    // "e30=" is the Base64 of an empty object, so the missing padding is what gets this refused.
    QTest::newRow("base64 unpadded") << QStringLiteral("QVv2:e30") << QString() << false;
    QTest::newRow("padding inside") << QStringLiteral("QVv2:e3==e30=") << QString() << false;
    QTest::newRow("bad utf-8") << QStringLiteral("QVv2:") + QString::fromLatin1(QByteArray("{\"\xff\"}").toBase64())
                               << QString() << false;
    // The byte c3 opens a two-byte sequence that never ends. The Base64 itself is valid, so the
    // failure belongs to the UTF-8 step.
    QTest::newRow("truncated utf-8") << QStringLiteral("QVv2:") + QString::fromLatin1(QByteArray("{}\xc3").toBase64())
                                     << QString() << false;
    QTest::newRow("tagged non-json") << QStringLiteral("QVv2:") + QString::fromLatin1(QByteArray("hello").toBase64())
                                     << QString() << false;
    // An array behind a tag is decoded and parsed, so it ends as a type error, whereas the bare
    // array above is not recognized as a payload and gets the fixed message.
    QTest::newRow("tagged array") << QStringLiteral("QVv1:") + QString::fromLatin1(QByteArray("[1]").toBase64())
                                  << QString() << true;
    QTest::newRow("json without salt") << QStringLiteral(R"({"Nonce":"a","Tag":"b","Ciphertext":"c"})")
                                       << QStringLiteral("Champ manquant : Salt") << false;
    QTest::newRow("json cut short") << line.chopped(1) << QString() << false;
}

void TestSeedPacket::qrPayloadRejects()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(bool, typeError);
    // The handler that is reached shows the kind of error, and each one checks it against the
    // typeError column.
    try {
        SeedPacket::fromQrPayload(text);
        QFAIL("no error");
    } catch (const PacketFormatError& e) {
        QVERIFY(!typeError);
        const QString what = QString::fromUtf8(e.what());
        if (message.isEmpty()) {
            // A different message proves that the payload was recognized and failed at a later
            // stage.
            QVERIFY2(what != SeedPacket::invalidPayloadMessage(), qPrintable(what));
        } else {
            QCOMPARE(what, message);
        }
    } catch (const PacketTypeError&) {
        QVERIFY(typeError);
    }
}

// Padding is compulsory and may stand only at the end, while both alphabets are accepted, even
// mixed within one text.
void TestSeedPacket::strictBase64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    // Empty text is valid and yields empty bytes, so callers must test the optional itself and not
    // whether the bytes are empty.
    QTest::newRow("empty") << "" << true << QByteArray();
    QTest::newRow("plain") << "QUJD" << true << QByteArray("ABC");
    QTest::newRow("one pad") << "QUI=" << true << QByteArray("AB");
    // The characters have the values 62, 63, 62, 63, in bits 111110 111111 111110 111111, which
    // regroup into the bytes fb ff bf. The next two rows spell the same values differently.
    QTest::newRow("standard alphabet") << "+/+/" << true << QByteArray::fromHex("fbffbf");
    QTest::newRow("url-safe alphabet") << "-_-_" << true << QByteArray::fromHex("fbffbf");
    QTest::newRow("mixed alphabets") << "+_-/" << true << QByteArray::fromHex("fbffbf");
    QTest::newRow("missing padding") << "QUI" << false << QByteArray();
    QTest::newRow("pad inside") << "QU=I" << false << QByteArray();
    QTest::newRow("too much padding") << "QUI==" << false << QByteArray();
    // Each half alone would decode to "A"; joined, the first padding is no longer at the end.
    QTest::newRow("two groups with padding between") << "QQ==QQ==" << false << QByteArray();
    QTest::newRow("only padding") << "====" << false << QByteArray();
    // The decoder skips no white space, although wrapped QR payloads are accepted; the wrapping
    // has to be removed before the text gets here.
    QTest::newRow("line break") << "QUJD\nQUJD" << false << QByteArray();
    QTest::newRow("space") << "QU D" << false << QByteArray();
    QTest::newRow("non-ascii") << QStringLiteral("QUJé") << false << QByteArray();
}

void TestSeedPacket::strictBase64()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    const std::optional<QByteArray> decoded = PacketCodecs::decodeBase64(text);
    QCOMPARE(decoded.has_value(), ok);
    // The comparison above has already returned on a mismatch, so the optional holds a value
    // whenever ok is true.
    if (ok) {
        QCOMPARE(*decoded, bytes);
    }
}

void TestSeedPacket::strictUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("ascii") << QByteArray("abc") << true;
    QTest::newRow("two-byte and four-byte") << QByteArray("\xc3\xa9\xf0\x9f\x98\x80") << true;
    // The explicit length is needed because the constructor would otherwise stop at the zero byte
    // and leave only "a".
    QTest::newRow("nul byte") << QByteArray("a\0b", 3) << true;
    QTest::newRow("truncated at the end") << QByteArray("abc\xc3") << false;
    // These two bytes would spell U+002F, the slash, which must be encoded in one byte.
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << false;
    // These bytes would give U+D800, a surrogate, which is not allowed in UTF-8.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
    // This would be U+110000, one past the last valid code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("stray continuation") << QByteArray("a\x80") << false;
    QTest::newRow("ff byte") << QByteArray("\xff") << false;
}

void TestSeedPacket::strictUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    const std::optional<QString> text = PacketCodecs::decodeUtf8(bytes);
    QCOMPARE(text.has_value(), ok);
    if (ok) {
        // Encoding the text again must restore the input, which would fail if a byte had been
        // dropped or replaced during decoding.
        QCOMPARE(text->toUtf8(), bytes);
    }
    // A byte-order mark is part of the text, not dropped.
    QCOMPARE(PacketCodecs::decodeUtf8(QByteArray("\xef\xbb\xbfx"))->size(), 2);
}

// The fraction has three digits when the time is a whole number of milliseconds and six otherwise.
// In the last row the milliseconds are zero but one microsecond remains, so all six digits are
// written: .000001.
void TestSeedPacket::createdUtcFormat_data()
{
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("text");
    QTest::newRow("epoch") << qint64(0) << "1970-01-01T00:00:00.000Z";
    QTest::newRow("whole milliseconds") << qint64(1714566896789000) << "2024-05-01T12:34:56.789Z";
    QTest::newRow("microseconds") << qint64(1714566896789012) << "2024-05-01T12:34:56.789012Z";
    QTest::newRow("microseconds only") << qint64(1714566896000001) << "2024-05-01T12:34:56.000001Z";
}

void TestSeedPacket::createdUtcFormat()
{
    QFETCH(qint64, micros);
    QFETCH(QString, text);
    // The formatter is checked first with an explicit time and then through the clock, so a
    // failure in the second comparison alone points at how the current time is obtained.
    QCOMPARE(PacketCodecs::formatCreatedUtc(micros), text);
    Clock::setFixedMicros(micros);
    QCOMPARE(PacketCodecs::createdUtcNow(), text);
}

// Because the Q_OBJECT class is defined in a .cpp file, its moc output has to be included here,
// after the class; without it the meta-object would be undefined at link time.
QUARVEL_TEST_MAIN(TestSeedPacket)
#include "tst_seed_packet.moc"
