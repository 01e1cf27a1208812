/*
 * Checks how SeedPacket is read from and written to JSON and QR text, and tests the strict Base64,
 * UTF-8 and time conversions of PacketCodecs. Text goes in through fromJsonString or
 * fromQrPayload, and the packet is compared field by field or as the exact line from toJsonString.
 * Failures are told apart by exception: PacketFormatError for malformed text or an absent required
 * member, PacketTypeError for JSON of the wrong type, PacketRefusedError for well-typed values the
 * packet rules reject. Tests share the clock, which cleanup() resets, and the message locale,
 * which refusedPackets switches to English and then to French for the tests comparing French
 * messages.
 */
#include "l10n/app_strings.h"
#include "models/packet_codecs.h"
#include "models/seed_packet.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// The four required members, base64 texts that need not decode to anything in particular.
const QString kRequired = QStringLiteral(R"("Salt":"c2FsdA==","Nonce":"bm9uY2U=","Tag":"dGFn","Ciphertext":"Y3Q=")");

// Only the label varies, so two calls with the same label give equal packets. The id and time are
// spelled out, which keeps the content-derived id and the clock out of the round-trip tests. Salt
// and nonce both begin with AAECAwQF, the text that qrPayloadAccepts_data searches for when it
// breaks a Base64 value; if that start changes, indexOf gives -1 and the break lands at offset 3,
// outside the value.
SeedPacket sample(const QString& label)
{
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), 600000,
                      QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="), QStringLiteral("AAECAwQFBgcICQoL"),
                      QStringLiteral("8PHy8/T19vf4+fr7/P3+/w=="), QStringLiteral("q83v+/8="),
                      QStringLiteral("2024-05-01T12:34:56.789012Z"), label,
                      QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
}

// Covers the eleven values that toJson writes; the source directories are not compared. A failed
// QCOMPARE ordinarily records the failure and returns from this helper alone, so the caller goes
// on to its next line.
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

// The JSON goes through UTF-8 first because Base64 encodes bytes, and fromLatin1 loses nothing
// because Base64 output is ASCII. Both alphabets used here keep the trailing '=' signs, which the
// reader insists on: the "base64 unpadded" row in qrPayloadRejects_data is an error.
QString qvv(const char* tag, const QString& json, QByteArray::Base64Options alphabet)
{
    return QLatin1String(tag) + QString::fromLatin1(json.toUtf8().toBase64(alphabet));
}

// A label whose JSON, Base64-encoded, uses both characters that differ between the two alphabets.
const QString kAlphabetLabel = QStringLiteral("?~?~?~>>>\u00ff\u00ff\u00ff");

} // namespace

// Qt Test finds the private slots through the meta-object and pairs a test with its rows by name:
// fooBar_data() fills the table, then fooBar() runs once per row and reads the columns with
// QFETCH. Renaming one of a pair without the other breaks that link, and the column names and
// types in QFETCH must match those given to addColumn.
class TestSeedPacket : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each test function and after each data row, even when a failed
    // check returned early, so a fixed time set by one test cannot reach the next.
    void cleanup() { Clock::useSystemClock(); }

    void lowerCaseRequiredKeysGetEveryDefault();
    void idFromContent_data();
    void idFromContent();
    void refusedPackets_data();
    void refusedPackets();
    void acceptedAtTheBounds_data();
    void acceptedAtTheBounds();
    void fieldLookup_data();
    void fieldLookup();
    void versionKeepsAnyInteger_data();
    void versionKeepsAnyInteger();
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
    void base64MembersKeepTheirText_data();
    void base64MembersKeepTheirText();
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

// Gives just the four required members, in lower case, so the other values must come from
// defaults, from the clock or from the packet's content. The fixed time ends in 789012
// microseconds, which createdUtc shows as the six digits .789012; five milliseconds later the same
// text reads as .794012.
void TestSeedPacket::lowerCaseRequiredKeysGetEveryDefault()
{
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
    QVERIFY2(p.id().startsWith(QStringLiteral("imported-")), qPrintable(p.id()));
    // JSON carries no source directory, so a packet read from text has none.
    QVERIFY(!p.sourceDir().has_value());
    QVERIFY(p.sourceDirs().isEmpty());

    // The time comes from the clock at each reading; the id comes from the packet's content, so it is the same.
    Clock::advanceMs(5);
    const SeedPacket again = SeedPacket::fromJsonString(
        QStringLiteral(R"({"salt":"AA==","nonce":"AQ==","tag":"Ag==","ciphertext":"Aw=="})"));
    QCOMPARE(again.id(), p.id());
    QCOMPARE(again.createdUtc(), QStringLiteral("2024-05-01T12:34:56.794012Z"));
}

// Each row is a whole packet compared with one fixed packet. The sameId column says which
// differences may change a derived id: label, time and line breaks may not, the four Base64
// members must.
void TestSeedPacket::idFromContent_data()
{
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("sameId");
    const QString base = QStringLiteral(R"({"Salt":"AA==","Nonce":"AQ==","Tag":"Ag==","Ciphertext":"Aw==")");
    QTest::newRow("same content, other label and time")
        << base + QStringLiteral(R"(,"Label":"x","CreatedUtc":"2020-01-01T00:00:00.000Z"})") << true;
    // An empty "Id" counts as no id, so the id is derived from the content just as when the member
    // is absent.
    QTest::newRow("empty id") << base + QStringLiteral(R"(,"Id":""})") << true;
    // The raw string holds a real line break in the middle of the salt. The id must come from the
    // value without it, or a packet wrapped by a mail program or an editor would get a different
    // id from the same packet unwrapped.
    QTest::newRow("wrapped over lines") << QStringLiteral(R"({"Salt":"A
A==","Nonce":"AQ==","Tag":"Ag==",)"
                                                          R"("Ciphertext":"Aw=="})")
                                        << true;
    QTest::newRow("other salt") << QStringLiteral(R"({"Salt":"Ag==","Nonce":"AQ==","Tag":"Ag==","Ciphertext":"Aw=="})")
                                << false;
    QTest::newRow("other ciphertext") << QStringLiteral(
                                             R"({"Salt":"AA==","Nonce":"AQ==","Tag":"Ag==","Ciphertext":"Aw8="})")
                                      << false;
    // Salt and nonce have swapped values, so an id that ignored which field a value belongs to
    // would wrongly match.
    QTest::newRow("members moved between fields")
        << QStringLiteral(R"({"Salt":"AQ==","Nonce":"AA==","Tag":"Ag==","Ciphertext":"Aw=="})") << false;
    // Salt and nonce joined end to end give the same bytes as in the first packet. The ids must
    // still differ, so the derivation has to mark where one field ends and the next begins instead
    // of hashing or joining the bare bytes.
    QTest::newRow("one byte moved from salt to nonce")
        << QStringLiteral(R"({"Salt":"","Nonce":"AAE=","Tag":"Ag==","Ciphertext":"Aw=="})") << false;
}

void TestSeedPacket::idFromContent()
{
    QFETCH(QString, other);
    QFETCH(bool, sameId);
    Clock::setFixedMicros(1714566896789012);
    const SeedPacket first = SeedPacket::fromJsonString(
        QStringLiteral(R"({"Salt":"AA==","Nonce":"AQ==","Tag":"Ag==","Ciphertext":"Aw=="})"));
    // The prefix "imported-" takes 9 characters, which leaves 32 for the part derived from the
    // content.
    QCOMPARE(first.id().size(), 41);
    // The first packet came through fromJsonString and this one comes through fromQrPayload, so
    // the derived id must not depend on the reader either.
    const SeedPacket second = SeedPacket::fromQrPayload(other);
    QCOMPARE(second.id() == first.id(), sameId);
    // The id is written out, so the packet's one line reads back to the same id without the clock or the content.
    QCOMPARE(SeedPacket::fromJsonString(second.toJsonString()).id(), second.id());
}

// The messages are compared word for word, including the offending number or length, so a change
// to the English text has to be made here too.
void TestSeedPacket::refusedPackets_data()
{
    QTest::addColumn<QString>("members");
    QTest::addColumn<QString>("message"); // English
    QTest::newRow("iterations above the cap") << R"("KdfIterations":10000001)"
                                              << "The packet asks for 10000001 key-derivation iterations "
                                                 "(\"KdfIterations\"); Quarvel accepts 1 to 10 000 000.";
    // The largest 64-bit integer fits the type, so it is refused by the range rule and shown digit
    // for digit. One more is a PacketTypeError instead, as wrongTypes_data shows.
    QTest::newRow("iterations of 2^63-1") << R"("KdfIterations":9223372036854775807)"
                                          << "The packet asks for 9223372036854775807 key-derivation iterations "
                                             "(\"KdfIterations\"); Quarvel accepts 1 to 10 000 000.";
    QTest::newRow("no iteration")
        << R"("KdfIterations":0)"
        << "The packet asks for 0 key-derivation iterations (\"KdfIterations\"); Quarvel accepts 1 to 10 000 000.";
    // The fraction is dropped toward zero before the range is checked, so -2.9 is reported as -2
    // and not as -3.
    QTest::newRow("negative iterations")
        << R"("KdfIterations":-2.9)"
        << "The packet asks for -2 key-derivation iterations (\"KdfIterations\"); Quarvel accepts 1 to 10 000 000.";
    QTest::newRow("id of 129 characters") << QStringLiteral(R"("Id":"%1")").arg(QString(129, QLatin1Char('a')))
                                          << "The packet's \"Id\" is longer than 128 characters (129).";
    // 9 * 1024 * 1024 is 9437184. The message gives the length and not the id itself, so it stays
    // short however long the id is.
    QTest::newRow("id of 9 MB") << QStringLiteral(R"("Id":"%1")").arg(QString(9 * 1024 * 1024, QLatin1Char('a')))
                                << "The packet's \"Id\" is longer than 128 characters (9437184).";
    // In the raw string the backslash and n are two characters, which JSON turns into one line
    // feed. The check therefore has to look at the decoded id and not at the text as it was
    // written.
    QTest::newRow("line feed in the id") << R"("Id":"a\nb")"
                                         << "The packet's \"Id\" holds control characters.";
    QTest::newRow("nul in the id") << R"("Id":"a\u0000")"
                                   << "The packet's \"Id\" holds control characters.";
    QTest::newRow("C1 control in the id") << R"("Id":"a\u0085")"
                                          << "The packet's \"Id\" holds control characters.";
    // A space or a tab inside a Base64 member is refused, while the line breaks in
    // acceptedAtTheBounds_data are dropped. In a tagged QR payload, by contrast, spaces and tabs
    // between the Base64 characters are accepted.
    QTest::newRow("space inside Base64") << R"("Ciphertext":"Y3 Q=")"
                                         << "The packet's \"Ciphertext\" is not valid Base64.";
    QTest::newRow("tab inside Base64") << R"("Tag":"dG\tFn")"
                                       << "The packet's \"Tag\" is not valid Base64.";
    QTest::newRow("Base64 cut short") << R"("Salt":"c2FsdA=")"
                                      << "The packet's \"Salt\" is not valid Base64.";
    QTest::newRow("not Base64 at all") << R"("Nonce":"n")"
                                       << "The packet's \"Nonce\" is not valid Base64.";
}

void TestSeedPacket::refusedPackets()
{
    QFETCH(QString, members);
    QFETCH(QString, message);
    AppStrings::setLocale(QStringLiteral("en"));
    // The later of two members of one name counts, so each row's member replaces the valid one before it.
    const QString json = QLatin1Char('{') + kRequired + QLatin1Char(',') + members + QLatin1Char('}');
    // Both readers must refuse with the same message. Wrapping the lambdas in std::function gives
    // them one type, which the braced list needs, since each lambda has a type of its own. They
    // capture json by reference, and it outlives the loop.
    for (const auto& read : {std::function<SeedPacket()>([&] { return SeedPacket::fromJsonString(json); }),
                             std::function<SeedPacket()>([&] { return SeedPacket::fromQrPayload(json); })}) {
        try {
            read();
            QFAIL("no error");
        } catch (const PacketRefusedError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }
    // missingRequiredField and qrPayloadRejects compare French messages, so the locale must not
    // stay English after this test.
    AppStrings::setLocale(QStringLiteral("fr"));
}

// Values at the edge of what refusedPackets_data rejects: 1 and 10000000 iterations pass where 0
// and 10000001 fail, and an id of 128 characters passes where 129 fail.
void TestSeedPacket::acceptedAtTheBounds_data()
{
    QTest::addColumn<QString>("members");
    QTest::newRow("one iteration") << R"("KdfIterations":1)";
    QTest::newRow("the largest count") << R"("KdfIterations":10000000)";
    QTest::newRow("id of 128 characters") << QStringLiteral(R"("Id":"%1")").arg(QString(128, QLatin1Char('a')));
    // This character takes two bytes in UTF-8, so the id is 256 bytes long there. It passes
    // because the limit counts characters, not bytes.
    QTest::newRow("id of 128 non-ASCII characters") << QStringLiteral(R"("Id":"%1")").arg(QString(128, QChar(0xe9)));
    QTest::newRow("empty Base64") << R"("Ciphertext":"")";
    QTest::newRow("line breaks inside Base64") << R"("Ciphertext":"Y\r\n3\nQ=")";
}

void TestSeedPacket::acceptedAtTheBounds()
{
    QFETCH(QString, members);
    const SeedPacket p =
        SeedPacket::fromJsonString(QLatin1Char('{') + kRequired + QLatin1Char(',') + members + QLatin1Char('}'));
    // refusal() gives an empty result for a packet that breaks no rule. A packet that has just
    // been read must satisfy it, so the reader and this check have to agree on the limits.
    QVERIFY(!SeedPacket::refusal(p));
    // Line breaks are no part of a Base64 value: they are gone from the packet.
    QVERIFY(!p.ciphertext().contains(QLatin1Char('\n')) && !p.ciphertext().contains(QLatin1Char('\r')));
}

// Optional members are looked up under three spellings, in this order of preference: as written,
// camel case, all lower case. A null is passed over as if the member were absent, and a member
// found under no spelling gets its default. Other spellings, such as underscores or all capitals,
// are ignored without an error.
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
    // The camel-case member comes first in the text, yet 7 is expected and not 8: the spelling
    // decides, not the position.
    QTest::newRow("written form wins") << R"("kdfIterations":8,"KdfIterations":7,"CreatedUtc":"w")" << qint64(7) << ""
                                       << "w";
    QTest::newRow("null falls through to camel")
        << R"("KdfIterations":null,"kdfIterations":9,"Label":null,"label":"q","CreatedUtc":"w")" << qint64(9) << "q"
        << "w";
    // FALLBACK is a marker used by this table, not a packet value; fieldLookup() replaces it with
    // the time from the fixed clock.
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
    QTest::newRow("exponent") << R"("KdfIterations":6e5,"CreatedUtc":"w")" << qint64(600000) << ""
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
    // One million microseconds is one second after the epoch, so a packet without a creation time
    // gets 1970-01-01T00:00:01.000Z.
    Clock::setFixedMicros(1000000);
    const SeedPacket p =
        SeedPacket::fromJsonString(QLatin1Char('{') + members + QLatin1Char(',') + kRequired + QLatin1Char('}'));
    QCOMPARE(p.kdfIterations(), iterations);
    QCOMPARE(p.label(), label);
    QCOMPARE(p.createdUtc(),
             created == QStringLiteral("FALLBACK") ? QStringLiteral("1970-01-01T00:00:01.000Z") : created);
}

// "Version" is written, never tested: any integer is taken, converted as "KdfIterations" is before its range is
// checked.
void TestSeedPacket::versionKeepsAnyInteger_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<qint64>("version");
    QTest::newRow("negative fraction toward zero") << R"("Version":-2.9)" << qint64(-2);
    // This is 2^53 + 1, which a double cannot hold; it would come back as 9007199254740992. The
    // row fails if the number passes through a double on its way into the packet.
    QTest::newRow("beyond 2^53 exact") << R"("Version":9007199254740993)" << qint64(9007199254740993LL);
    QTest::newRow("2^63-1") << R"("Version":9223372036854775807)" << std::numeric_limits<qint64>::max();
}

void TestSeedPacket::versionKeepsAnyInteger()
{
    QFETCH(QString, member);
    QFETCH(qint64, version);
    QCOMPARE(SeedPacket::fromJsonString(QLatin1Char('{') + member + QLatin1Char(',') + kRequired + QLatin1Char('}'))
                 .version(),
             version);
}

// The short values here are not valid Base64, yet the expected error is the missing member. All
// four members must therefore be looked for before the contents of one are checked, or "no
// ciphertext" would complain about the salt instead.
void TestSeedPacket::missingRequiredField_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("message");
    QTest::newRow("no salt") << R"({"Nonce":"a","Tag":"b","Ciphertext":"c"})"
                             << "Champ manquant : Salt";
    QTest::newRow("null salt") << R"({"Salt":null,"Nonce":"a","Tag":"b","Ciphertext":"c"})"
                               << "Champ manquant : Salt";
    // Passing over null goes on through the spellings, and when none of them holds a value the
    // member counts as missing.
    QTest::newRow("null in every spelling") << R"({"Salt":"s","Nonce":null,"nonce":null,"Tag":"b","Ciphertext":"c"})"
                                            << "Champ manquant : Nonce";
    QTest::newRow("no tag") << R"({"Salt":"s","Nonce":"a","Ciphertext":"c"})"
                            << "Champ manquant : Tag";
    QTest::newRow("no ciphertext") << R"({"Salt":"s","Nonce":"a","Tag":"b"})"
                                   << "Champ manquant : Ciphertext";
    // Salt, nonce and ciphertext are all absent; the message names the first in the packet's own
    // order, whatever order the text has.
    QTest::newRow("first in order reported") << R"({"Tag":"b"})"
                                             << "Champ manquant : Salt";
    QTest::newRow("empty object") << "{}"
                                  << "Champ manquant : Salt";
}

void TestSeedPacket::missingRequiredField()
{
    QFETCH(QString, json);
    QFETCH(QString, message);
    try {
        SeedPacket::fromJsonString(json);
        QFAIL("no error");
    } catch (const PacketFormatError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

// Values are not converted between JSON types: a number in quotes is still a string. A number that
// no 64-bit integer can hold is a type error as well, and not a refusal by the iteration limits.
void TestSeedPacket::wrongTypes_data()
{
    QTest::addColumn<QString>("members");
    QTest::newRow("iterations as string") << R"("KdfIterations":"600000")";
    QTest::newRow("version as bool") << R"("Version":true)";
    QTest::newRow("version as array") << R"("Version":[2])";
    QTest::newRow("iterations too large") << R"("KdfIterations":1e300)";
    // This is 2^63, one above the largest qint64. A check that compared it as a double against the
    // rounded maximum could let it through.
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
        // Starting from a valid packet makes the inserted number the one thing that can cause the
        // error.
        QJsonObject map = QJsonDocument::fromJson(QLatin1Char('{').toLatin1() + kRequired.toUtf8() + '}').object();
        map.insert(QStringLiteral("KdfIterations"), bad);
        if (map.value(QStringLiteral("KdfIterations")).isNull()) {
            continue; // this Qt stores non-finite numbers as null: then the fallback applies
        }
        QVERIFY_THROWS_EXCEPTION(PacketTypeError, SeedPacket::fromJson(map));
    }
}

// Text that is not JSON is a format error, while valid JSON whose top level is not an object is a
// type error. The same split applies to the decoded content of a tagged payload in
// qrPayloadRejects_data.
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
    // The letter keeps the two halves apart. Without it 0xd83d and 0xde00 would form a valid pair,
    // the very character added just above, and no escape would be expected.
    label += QLatin1Char('x');
    label += QChar(0xdE00); // lone low surrogate
    label += QChar(0x2028);

    // The constructor takes values that the readers would refuse, here an iteration count far
    // above 10000000, and toJsonString writes them unchanged. The count is 2^53 + 1, so a detour
    // through a double would show in the digits.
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
    QVERIFY(!p.toJsonString().contains(QLatin1Char('\n')));
    QCOMPARE(SeedPacket::jsonStringLiteral(QStringLiteral("a/b")), QStringLiteral("\"a/b\""));
}

void TestSeedPacket::base64MembersKeepTheirText_data()
{
    QTest::addColumn<QString>("member");
    QTest::newRow("base64") << QStringLiteral("q83v+/8=");
    QTest::newRow("empty") << QString();
    // Packets built by hand may hold anything: refused by every reader, but never changed by being held.
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c");
    QTest::newRow("control") << QStringLiteral("a\x01\tb");
    QTest::newRow("latin-1") << QStringLiteral("caf\u00e9");
    QTest::newRow("beyond latin-1") << QStringLiteral("\u20ac\U0001F600");
}

// The Base64 members are held as bytes, not as text: the text and the JSON line given back are exactly those of the
// text the packet was made with.
void TestSeedPacket::base64MembersKeepTheirText()
{
    QFETCH(QString, member);
    // The suffixes n, t and c make the four members differ even when the row's text is empty, so a
    // mix-up between fields cannot go unnoticed.
    const SeedPacket p(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), 600000, member,
                       member + QLatin1Char('n'), member + QLatin1Char('t'), member + QLatin1Char('c'),
                       QStringLiteral("2024-05-01T12:34:56.789Z"), QStringLiteral("l"), QStringLiteral("i"));
    QCOMPARE(p.salt(), member);
    QCOMPARE(p.nonce(), member + QLatin1Char('n'));
    QCOMPARE(p.tag(), member + QLatin1Char('t'));
    QCOMPARE(p.ciphertext(), member + QLatin1Char('c'));
    const QString expected =
        QStringLiteral(R"({"Version":2,"Algorithm":"AES-256-GCM","Kdf":"PBKDF2-SHA512","KdfIterations":600000,)") +
        QStringLiteral(R"("Salt":)") + SeedPacket::jsonStringLiteral(member) + QStringLiteral(R"(,"Nonce":)") +
        SeedPacket::jsonStringLiteral(member + QLatin1Char('n')) + QStringLiteral(R"(,"Tag":)") +
        SeedPacket::jsonStringLiteral(member + QLatin1Char('t')) + QStringLiteral(R"(,"Ciphertext":)") +
        SeedPacket::jsonStringLiteral(member + QLatin1Char('c')) +
        QStringLiteral(R"(,"CreatedUtc":"2024-05-01T12:34:56.789Z","Label":"l","Id":"i"})");
    QCOMPARE(p.toJsonString(), expected);
    QCOMPARE(p.toJsonObject().value(QStringLiteral("Ciphertext")).toString(), member + QLatin1Char('c'));
}

// The order is tested on OrderedJson because QJsonObject sorts its members by key and cannot show
// it. For the QJsonObject form just the number of members is checked.
void TestSeedPacket::toJsonOrderAndTypes()
{
    const SeedPacket::OrderedJson json = sample(QStringLiteral("L")).toJson();
    QStringList keys;
    for (const auto& member : json) {
        keys << member.first;
    }
    QCOMPARE(keys, QStringList({"Version", "Algorithm", "Kdf", "KdfIterations", "Salt", "Nonce", "Tag", "Ciphertext",
                                "CreatedUtc", "Label", "Id"}));
    QVERIFY(json.at(0).second.isDouble());
    QCOMPARE(json.at(3).second.toInteger(), 600000);
    // These are the positions other than 0 and 3, which hold the two numbers, Version and
    // KdfIterations.
    for (qsizetype i : {1, 2, 4, 5, 6, 7, 8, 9, 10}) {
        QVERIFY2(json.at(i).second.isString(), qPrintable(json.at(i).first));
    }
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
    lone += QChar(0xdbff);
    // The lone halves survive the tagged form because toJsonString writes them as ASCII escapes.
    // Written raw, they would be lost when qvv converts the line to UTF-8, which cannot represent
    // them.
    QTest::newRow("lone surrogates") << lone;
    QTest::newRow("white space at the ends") << QStringLiteral("  padded  ");
}

void TestSeedPacket::roundTripKeepsEveryField()
{
    QFETCH(QString, label);
    const SeedPacket original = sample(label);
    const QString line = original.toJsonString();
    // The label may contain line breaks, but the packet has to stay on one line, so they must
    // appear as escapes.
    QVERIFY(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')));
    compareAllFields(SeedPacket::fromJsonString(line), original);
    compareAllFields(SeedPacket::fromQrPayload(line), original);
    compareAllFields(SeedPacket::fromQrPayload(qvv("QVv2:", line, QByteArray::Base64UrlEncoding)), original);
    // Reading and writing again must give the identical text, which also fixes member order and
    // escaping, things that compareAllFields cannot see.
    QCOMPARE(SeedPacket::fromJsonString(line).toJsonString(), line);
}

// Different ways of carrying one and the same packet. Every row must read back to
// sample(kAlphabetLabel), so a new row has to be built from that line.
void TestSeedPacket::qrPayloadAccepts_data()
{
    const QString line = sample(kAlphabetLabel).toJsonString();
    const QString standard = qvv("QVv2:", line, QByteArray::Base64Encoding);
    const QString urlSafe = qvv("QVv2:", line, QByteArray::Base64UrlEncoding);
    // The fixture must exercise both alphabets.
    QVERIFY(standard.contains(QLatin1Char('+')) && standard.contains(QLatin1Char('/')));
    QVERIFY(urlSafe.contains(QLatin1Char('-')) && urlSafe.contains(QLatin1Char('_')));

    QString brokenBase64 = line;
    // The search finds the salt, the first value with this start, and the offset of 4 puts a raw
    // carriage return and line feed inside it.
    brokenBase64.insert(line.indexOf(QStringLiteral("AAECAwQF")) + 4, QStringLiteral("\r\n"));
    QString wrappedTagged = urlSafe;
    // Working from the end backwards keeps the positions still to come unchanged by the insertions
    // already made. Stopping above 10 leaves the five-character tag in one piece.
    for (qsizetype at = wrappedTagged.size() - 40; at > 10; at -= 40) {
        wrappedTagged.insert(at, at % 80 == 0 ? QStringLiteral("\r\n") : QStringLiteral(" \n\t "));
    }

    QTest::addColumn<QString>("text");
    QTest::newRow("json line") << line;
    QTest::newRow("json with spaces around") << QStringLiteral("  \t") + line + QStringLiteral(" \n");
    QTest::newRow("json broken inside a base64 value") << brokenBase64;
    // QJsonDocument writes the members sorted by key and indented, so this row also shows that the
    // reader relies neither on member order nor on compact text.
    QTest::newRow("json pretty printed") << QString::fromUtf8(
        QJsonDocument::fromJson(line.toUtf8()).toJson(QJsonDocument::Indented));
    QTest::newRow("QVv2 url-safe") << urlSafe;
    QTest::newRow("QVv2 standard") << standard;
    QTest::newRow("QVv1 standard") << qvv("QVv1:", line, QByteArray::Base64Encoding);
    QTest::newRow("QVv2 wrapped with spaces") << wrappedTagged;
    // The mark is skipped by fromQrPayload, not by the UTF-8 decoder, which keeps it as a
    // character; strictUtf8 checks that side.
    QTest::newRow("json after a byte-order mark") << QChar(0xfeff) + line;
    QTest::newRow("QVv2 after a byte-order mark") << QChar(0xfeff) + urlSafe;
    QString escapedBreak = line;
    // The doubled backslashes put the JSON escapes \r\n into the text, so the breaks appear once
    // the JSON has been decoded. Removing line breaks from the raw text alone would miss them.
    escapedBreak.insert(line.indexOf(QStringLiteral("AAECAwQF")) + 4, QStringLiteral("\\r\\n"));
    QTest::newRow("json with an escaped line break inside a base64 value") << escapedBreak;
    // The two encodings have the same length and differ just where '+' or '/' stands for '-' or
    // '_', so they can be joined at the same offset and still decode to the same bytes.
    QTest::newRow("QVv2 alphabets mixed")
        << standard.left(standard.indexOf(QLatin1Char('+')) + 1) + urlSafe.mid(standard.indexOf(QLatin1Char('+')) + 1);
}

void TestSeedPacket::qrPayloadAccepts()
{
    QFETCH(QString, text);
    compareAllFields(SeedPacket::fromQrPayload(text), sample(kAlphabetLabel));
}

// Text in none of the known forms gets the general payload message. Once a tag or an opening brace
// is recognised, the error must describe the actual problem instead, which rows with an empty
// message column check.
void TestSeedPacket::qrPayloadRejects_data()
{
    const QString line = sample(QStringLiteral("x")).toJsonString();
    const QString tagged = qvv("QVv2:", line, QByteArray::Base64UrlEncoding);

    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: any format error other than the payload message
    QTest::addColumn<bool>("typeError");
    const QString invalid = QStringLiteral("Payload QR invalide");
    QTest::newRow("lower-case tag") << QStringLiteral("qvv2:") + tagged.mid(5) << invalid << false;
    QTest::newRow("array") << QStringLiteral("[") + line + QStringLiteral("]") << invalid << false;
    QTest::newRow("empty") << QString() << invalid << false;
    QTest::newRow("plain words") << QStringLiteral("abandon ability able") << invalid << false;
    QTest::newRow("tag not at the start") << QStringLiteral("x") + tagged << invalid << false;
    QTest::newRow("bad base64 character") << QStringLiteral("QVv2:ab!d") << QString() << false;
    // Dropping the last character leaves a length that is no multiple of 4, so the payload is
    // refused and not decoded as far as it goes.
    QTest::newRow("base64 length not a multiple of 4") << tagged.chopped(1) << QString() << false;
    QTest::newRow("base64 unpadded") << QStringLiteral("QVv2:e30") << QString() << false;
    QTest::newRow("padding inside") << QStringLiteral("QVv2:e3==e30=") << QString() << false;
    // The Base64 is valid here, but the bytes it gives are not UTF-8. They must be refused and not
    // patched with replacement characters, which could alter a packet unnoticed.
    QTest::newRow("bad utf-8") << QStringLiteral("QVv2:") + QString::fromLatin1(QByteArray("{\"\xff\"}").toBase64())
                               << QString() << false;
    QTest::newRow("truncated utf-8") << QStringLiteral("QVv2:") + QString::fromLatin1(QByteArray("{}\xc3").toBase64())
                                     << QString() << false;
    QTest::newRow("tagged non-json") << QStringLiteral("QVv2:") + QString::fromLatin1(QByteArray("hello").toBase64())
                                     << QString() << false;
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
    try {
        SeedPacket::fromQrPayload(text);
        QFAIL("no error");
    } catch (const PacketFormatError& e) {
        QVERIFY(!typeError);
        const QString what = QString::fromUtf8(e.what());
        if (message.isEmpty()) {
            QVERIFY2(what != SeedPacket::invalidPayloadMessage(), qPrintable(what));
        } else {
            QCOMPARE(what, message);
        }
    } catch (const PacketTypeError&) {
        QVERIFY(typeError);
    }
}

// The decoder takes both alphabets, even within one text, but demands whole groups of four with
// padding at the very end and nothing else in between. It refuses line breaks, so the tolerance
// for them in packets and payloads lies outside it.
void TestSeedPacket::strictBase64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << "" << true << QByteArray();
    QTest::newRow("plain") << "QUJD" << true << QByteArray("ABC");
    QTest::newRow("one pad") << "QUI=" << true << QByteArray("AB");
    QTest::newRow("standard alphabet") << "+/+/" << true << QByteArray::fromHex("fbffbf");
    QTest::newRow("url-safe alphabet") << "-_-_" << true << QByteArray::fromHex("fbffbf");
    // '+' and '-' both stand for 62, and '/' and '_' both for 63. The three alphabet rows
    // therefore spell the same values 62, 63, 62, 63, which give the bytes fb ff bf.
    QTest::newRow("mixed alphabets") << "+_-/" << true << QByteArray::fromHex("fbffbf");
    QTest::newRow("missing padding") << "QUI" << false << QByteArray();
    QTest::newRow("pad inside") << "QU=I" << false << QByteArray();
    QTest::newRow("too much padding") << "QUI==" << false << QByteArray();
    // The length is a multiple of 4 and each group is valid by itself, so a check of length and
    // group alone would accept it. Padding may close the text but not a group inside it.
    QTest::newRow("two groups with padding between") << "QQ==QQ==" << false << QByteArray();
    QTest::newRow("only padding") << "====" << false << QByteArray();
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
    // The bytes column means nothing in the rejected rows, so it is compared just when decoding
    // succeeded.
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
    // The explicit length is needed because the constructor would otherwise stop at the nul byte
    // and the row would test a single letter.
    QTest::newRow("nul byte") << QByteArray("a\0b", 3) << true;
    QTest::newRow("truncated at the end") << QByteArray("abc\xc3") << false;
    // These two bytes are a longer spelling of '/', which UTF-8 forbids. The next two rows encode
    // U+D800, a surrogate half, and U+110000, one past the last code point.
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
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
        // Encoding the text again must return the input bytes, which shows that nothing was
        // replaced or dropped on the way.
        QCOMPARE(text->toUtf8(), bytes);
    }
    // A byte-order mark is part of the text, not dropped.
    QCOMPARE(PacketCodecs::decodeUtf8(QByteArray("\xef\xbb\xbfx"))->size(), 2);
}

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
    QCOMPARE(PacketCodecs::formatCreatedUtc(micros), text);
    // With the clock fixed at the row's value, createdUtcNow() must give the same text as
    // formatting that value directly.
    Clock::setFixedMicros(micros);
    QCOMPARE(PacketCodecs::createdUtcNow(), text);
}

QUARVEL_TEST_MAIN(TestSeedPacket)
#include "tst_seed_packet.moc"
