/*
 * Checks password-based packet encryption from the bare primitives up to its use by screens. Key
 * derivation and AES-GCM are first compared with published vectors; packets are then sealed,
 * damaged and opened, in blocking calls or through futures whose worker errors must come back with
 * their original type. The helpers build cheap packets with 1000 iterations, replace single
 * members, or make a derivation so long that it ends only by cancellation. Several tests compare
 * the shared derivation counter before and after a call to show whether a bad packet was refused
 * before or after the costly step. The last groups cover cancellation, thread use, process exit,
 * password scoring and identifiers.
 */
#include "crypto/future_errors.h"
#include "crypto/seed_crypto.h"
#include "models/packet_codecs.h"
#include "platform/dedicated_thread.h"
#include "services/pin_service.h"
#include "services/seeds_storage.h"
#include "test_support.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Low enough to keep the many packets built here cheap. The tampering test also relies on it by
// claiming one iteration more, 1001, in a packet sealed with 1000.
constexpr quint64 kFastIterations = 1000;

// Two digits make one byte, so a vector of 128 digits gives 64 bytes. Its size matters as well:
// pbkdf2Vectors asks for as many key bytes as the expected value has.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// A packet sealed exactly as encryption does, but with a low iteration count and any nonce length, so that tests
// can decrypt and tamper quickly.
SeedPacket fastPacket(const QByteArray& plaintext, const QString& password, int nonceBytes = 12,
                      qint64 iterations = kFastIterations)
{
    // Salt and nonce are new on each call, so two packets with the same text and password still
    // differ in their bytes.
    const QByteArray salt = Quarvelo::randomBytes(16);
    const QByteArray nonce = Quarvelo::randomBytes(nonceBytes);
    // The cast would turn a negative count into a huge one, so callers pass small positive counts
    // here. Tests that need a bad or endless count put it in afterwards with withMember, which
    // derives nothing.
    const QByteArray key = Quarvelo::deriveKey(password.toUtf8(), salt, static_cast<quint64>(iterations));
    const Quarvelo::Sealed sealed = Quarvelo::gcmSeal(key, nonce, plaintext);
    // The text arguments go by position and have the same type, so a swap would still compile. The
    // tag comes before the ciphertext.
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), iterations,
                      PacketCodecs::encodeBase64(salt), PacketCodecs::encodeBase64(nonce),
                      PacketCodecs::encodeBase64(sealed.tag), PacketCodecs::encodeBase64(sealed.ciphertext),
                      PacketCodecs::createdUtcNow(), QStringLiteral("test"), Quarvelo::newUuidV4());
}

// The packet with one serialised member replaced. Built directly, not read: the readers refuse some of these
// packets (bad Base64, iteration counts out of range), and decryption holds against them on its own for a packet
// that code makes.
SeedPacket withMember(const SeedPacket& packet, const QString& key, const QJsonValue& value)
{
    // The key has to be the serialised name, such as "Salt". A misspelt one would only add a
    // member that is not read back below, and the packet would come out unchanged.
    QJsonObject o = packet.toJsonObject();
    o.insert(key, value);
    const auto text = [&o](const char* name) { return o.value(QLatin1String(name)).toString(); };
    // A member of the wrong JSON type does not fail here: toInteger gives 0 and toString gives an
    // empty string.
    return SeedPacket(o.value(QStringLiteral("Version")).toInteger(), text("Algorithm"), text("Kdf"),
                      o.value(QStringLiteral("KdfIterations")).toInteger(), text("Salt"), text("Nonce"), text("Tag"),
                      text("Ciphertext"), text("CreatedUtc"), text("Label"), text("Id"));
}

// Base64 of the decoded member with one bit flipped: still valid Base64, different bytes.
QString flipped(const QString& base64)
{
    // Needs valid Base64 that decodes to at least one byte: the optional is dereferenced and the
    // first byte is changed without a check.
    QByteArray bytes = *PacketCodecs::decodeBase64(base64);
    // XOR with 1 changes the byte whatever its value, for example 0x41 becomes 0x40, so the result
    // can never equal the input.
    bytes[0] = static_cast<char>(bytes[0] ^ 0x01);
    return PacketCodecs::encodeBase64(bytes);
}

// Blocks until the worker is done, then returns its value or throws its original exception, where
// QFuture::result() would throw Qt's wrapper.
template <typename T> T resultOf(const QFuture<T>& future)
{
    return FutureErrors::takeResult(future);
}

// A packet whose derivation would outlast any test: it ends only when cancelled.
SeedPacket endlessPacket()
{
    // 1 << 50 is about 1.1e15 iterations. The packet is sealed cheaply with 1000 first and only
    // the count is replaced, so building it is quick. Whoever decrypts it must hold a token and
    // cancel it, unless ending the process is the point of the test.
    return withMember(fastPacket("words", QStringLiteral("pw")), QStringLiteral("KdfIterations"), qint64(1) << 50);
}

// Whether the future failed with DerivationCancelled (waits for it).
template <typename T> bool endsCancelled(const QFuture<T>& future)
{
    // A normal result and any other exception both give false, so a caller can also use this to
    // assert that a derivation was not cancelled.
    try {
        FutureErrors::takeResult(future);
    } catch (const DerivationCancelled&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Set only for the child process that exitWithDerivationsRunning starts. Its presence alone
// selects the child's branch; the value is not read.
constexpr char kExitHelperVariable[] = "QUARVEL_TEST_EXIT_WHILE_DERIVING";

} // namespace

// Qt Test runs the private slots as tests. A slot with the suffix _data is not a test itself: it
// fills the table from which the test of the same name runs once per row.
class TestSeedCrypto : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pbkdf2Vectors_data();
    void pbkdf2Vectors();
    void deriveKeyRefusesZeroIterations();
    void gcmVectors_data();
    void gcmVectors();
    void gcmTagOfAnotherLengthNeverMatches();

    void encryptTwiceThenDecryptBoth();
    void workerErrorsReachTheCaller();
    void tamperedPacketFailsAuthentication_data();
    void tamperedPacketFailsAuthentication();
    void nonceOfAnyLengthDecrypts_data();
    void nonceOfAnyLengthDecrypts();
    void urlSafeMembersDecrypt();
    void badBase64FailsBeforeDerivation_data();
    void badBase64FailsBeforeDerivation();
    void iterationsBelowOneRefusedBeforeDerivation_data();
    void iterationsBelowOneRefusedBeforeDerivation();
    void malformedPlaintextIsFormatError();

    void cancelledDerivationReportsCancellation_data();
    void cancelledDerivationReportsCancellation();
    void pinCheckAndListingDoNotWaitBehindDerivations();
    void pageGoingAwayDropsTheResult_data();
    void pageGoingAwayDropsTheResult();
    void exitWithDerivationsRunning();
    void backgroundJobsYieldTheProcessor();

    void passwordStrength_data();
    void passwordStrength();
    void uuidsAreVersion4LowerCase();
};

void TestSeedCrypto::pbkdf2Vectors_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<quint64>("iterations");
    // The size of this value is also the key length requested: 64 bytes in the first three rows,
    // 32 in the last.
    QTest::addColumn<QByteArray>("expected");
    // Published PBKDF2-HMAC-SHA512 vectors (RFC 6070's inputs), dkLen 64.
    QTest::newRow("c=1") << QByteArray("password") << QByteArray("salt") << quint64(1)
                         << hex("867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252"
                                "c02d470a285a0501bad999bfe943c08f050235d7d68b1da55e63f73b60a57fce");
    QTest::newRow("c=2") << QByteArray("password") << QByteArray("salt") << quint64(2)
                         << hex("e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53c"
                                "f76cab2868a39b9f7840edce4fef5a82be67335c77a6068e04112754f27ccf4e");
    // A password of 24 bytes and a salt of 36, with enough rounds that an error in the iteration
    // loop cannot hide as it might with one or two.
    QTest::newRow("c=4096 long inputs") << QByteArray("passwordPASSWORDpassword")
                                        << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << quint64(4096)
                                        << hex("8c0511f4c6e597c6ac6315d8f0362e225f3c501495ba23b868c005174dc4ee71"
                                               "115b59f9e60cd9532fa33e0f75aefe30225c583a186cd82bd4daea9724a3d3b8");
    // Empty password and salt (a damaged packet can have an empty salt): no lower bound may refuse them.
    QTest::newRow("empty inputs") << QByteArray() << QByteArray() << quint64(1)
                                  << hex("6d2ecbbbfb2e6dcd7056faf9af6aa06eae594391db983279a6bf27e0eb228614");
}

void TestSeedCrypto::pbkdf2Vectors()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(quint64, iterations);
    QFETCH(QByteArray, expected);
    // The length is passed explicitly here; the next comparison leaves it out and so checks the
    // default of 32 as well.
    QCOMPARE(Quarvelo::deriveKey(password, salt, iterations, static_cast<int>(expected.size())), expected);
    // The packet key is the first 32 bytes of the first block.
    QCOMPARE(Quarvelo::deriveKey(password, salt, iterations), expected.left(32));
}

// Calling the primitive directly gives std::invalid_argument. A packet with such a count is
// reported as PacketFormatError instead, which iterationsBelowOneRefusedBeforeDerivation checks.
void TestSeedCrypto::deriveKeyRefusesZeroIterations()
{
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Quarvelo::deriveKey("p", "s", 0));
}

void TestSeedCrypto::gcmVectors_data()
{
    // The AES-256 cases of the test set published with GCM by McGrew and Viega, cases 13 to 18; 17 and 18 use
    // nonces of 8 and 60 bytes, which go through GHASH.
    const QByteArray k0 = QByteArray(32, '\0');
    const QByteArray k = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    // 64 bytes, four whole AES blocks. Cases 16 to 18 take only the first 60, three blocks and 12
    // bytes, so they cover a partial last block.
    const QByteArray p = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                             "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
    const QByteArray a = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const QByteArray iv = hex("cafebabefacedbaddecaf888");

    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("nonce");
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<QByteArray>("aad");
    QTest::addColumn<QByteArray>("ciphertext");
    QTest::addColumn<QByteArray>("tag");
    // With neither plaintext nor additional data the ciphertext is empty, and the tag is the only
    // output to compare.
    QTest::newRow("case 13") << k0 << QByteArray(12, '\0') << QByteArray() << QByteArray() << QByteArray()
                             << hex("530f8afbc74536b9a963b4f1c4cb738b");
    QTest::newRow("case 14") << k0 << QByteArray(12, '\0') << QByteArray(16, '\0') << QByteArray()
                             << hex("cea7403d4d606b6e074ec5d3baf39d18") << hex("d0d1c8a799996bf0265b98b5d48ab919");
    QTest::newRow("case 15") << k << iv << p << QByteArray()
                             << hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                                    "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad")
                             << hex("b094dac5d93471bdec1a502270e3cc6c");
    // The first row with additional data. That data is authenticated but not encrypted, so it
    // changes the tag while the ciphertext stays the first 60 bytes of case 15.
    QTest::newRow("case 16") << k << iv << p.left(60) << a
                             << hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                                    "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662")
                             << hex("76fc6ece0f4e1768cddf8853bb2d551b");
    QTest::newRow("case 17: 8-byte nonce") << k << hex("cafebabefacedbad") << p.left(60) << a
                                           << hex("c3762df1ca787d32ae47c13bf19844cbaf1ae14d0b976afac52ff7d79bba9de0"
                                                  "feb582d33934a4f0954cc2363bc73f7862ac430e64abe499f47c9b1f")
                                           << hex("3a337dbf46a792c45e454913fe2ea8f2");
    QTest::newRow("case 18: 60-byte nonce") << k
                                            << hex("9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728"
                                                   "c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57a637b39b")
                                            << p.left(60) << a
                                            << hex("5a8def2f0c9e53f1f75d7853659e2a20eeb2b22aafde6419a058ab4f6f746bf4"
                                                   "0fc0c3b780f244452da3ebf1c5d82cdea2418997200ef82e44ae7e3f")
                                            << hex("a44a8266ee1c8eb0c8b5d4cf5ae9f19a");
}

void TestSeedCrypto::gcmVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, nonce);
    QFETCH(QByteArray, plaintext);
    QFETCH(QByteArray, aad);
    QFETCH(QByteArray, ciphertext);
    QFETCH(QByteArray, tag);
    const Quarvelo::Sealed sealed = Quarvelo::gcmSeal(key, nonce, plaintext, aad);
    QCOMPARE(sealed.ciphertext.toHex(), ciphertext.toHex());
    QCOMPARE(sealed.tag.toHex(), tag.toHex());
    // Opens the published ciphertext and tag, not the ones just sealed, so a mistake shared by
    // both directions cannot cancel out. In case 13 the result must be an optional that holds an
    // empty array, which is not the same as std::nullopt.
    QCOMPARE(Quarvelo::gcmOpen(key, nonce, ciphertext, tag, aad), std::optional<QByteArray>(plaintext));
    QByteArray badTag = tag;
    // Changes the top bit of the last byte, so a comparison that stopped short of the full 16
    // bytes would be caught. In case 13 the byte 0x8b becomes 0x0b.
    badTag[15] = static_cast<char>(badTag[15] ^ 0x80);
    QCOMPARE(Quarvelo::gcmOpen(key, nonce, ciphertext, badTag, aad), std::nullopt);
}

void TestSeedCrypto::gcmTagOfAnotherLengthNeverMatches()
{
    const QByteArray key(32, '\x42');
    const QByteArray nonce(12, '\x07');
    const Quarvelo::Sealed sealed = Quarvelo::gcmSeal(key, nonce, "phrase");
    // The untouched tag has to open first; otherwise the failures below would say nothing about
    // length.
    QVERIFY(Quarvelo::gcmOpen(key, nonce, sealed.ciphertext, sealed.tag).has_value());
    // OpenSSL on its own accepts a truncated tag; a prefix of the right tag must still fail.
    QCOMPARE(Quarvelo::gcmOpen(key, nonce, sealed.ciphertext, sealed.tag.left(12)), std::nullopt);
    QCOMPARE(Quarvelo::gcmOpen(key, nonce, sealed.ciphertext, sealed.tag.left(4)), std::nullopt);
    // Appends one zero byte, giving 17: the right tag followed by extra data must not match
    // either.
    QCOMPARE(Quarvelo::gcmOpen(key, nonce, sealed.ciphertext, sealed.tag + '\0'), std::nullopt);
    // An empty nonce is answered with std::nullopt like a bad tag, not with an exception.
    QCOMPARE(Quarvelo::gcmOpen(key, QByteArray(), sealed.ciphertext, sealed.tag), std::nullopt);
}

void TestSeedCrypto::encryptTwiceThenDecryptBoth()
{
    // The only test with the full iteration count: two encryptions and two decryptions, run side by side.
    const QString phrase = QStringLiteral("abandon ability able about above absent absorb abstract absurd abuse "
                                          "access accident été");
    const QString password = QStringLiteral("Correct horse 1!");
    // Outer spaces, quotes and a line break have to come back exactly as given: no trimming, and
    // correct escaping once the packet is written as JSON.
    const QString label = QStringLiteral("  label \"as typed\"\n");
    // Both futures are started before either is waited for; calling resultOf in between would run
    // the two derivations one after the other.
    QFuture<SeedPacket> first = Quarvelo::encrypt(phrase, password, label);
    QFuture<SeedPacket> second = Quarvelo::encrypt(phrase, password, label);
    const SeedPacket a = resultOf(first);
    const SeedPacket b = resultOf(second);

    for (const SeedPacket& p : {a, b}) {
        QCOMPARE(p.version(), 2);
        QCOMPARE(p.algorithm(), QStringLiteral("AES-256-GCM"));
        QCOMPARE(p.kdf(), QStringLiteral("PBKDF2-SHA512"));
        // The count that encryption itself chooses. It is stored in the packet and decryption
        // reads it from there, which is why the cheap packets of the other tests open too.
        QCOMPARE(p.kdfIterations(), 600000);
        QCOMPARE(p.label(), label);
        QCOMPARE(PacketCodecs::decodeBase64(p.salt())->size(), 16);
        QCOMPARE(PacketCodecs::decodeBase64(p.nonce())->size(), 12);
        QCOMPARE(PacketCodecs::decodeBase64(p.tag())->size(), 16);
        // GCM does not pad, so the ciphertext has the length of the UTF-8 text. That is more than
        // the character count here, since each é takes two bytes.
        QCOMPARE(PacketCodecs::decodeBase64(p.ciphertext())->size(), phrase.toUtf8().size());
        // Three or six digits are allowed for the fraction of a second: .123Z and .123456Z match,
        // .1234Z does not.
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?Z$)"))
                     .match(p.createdUtc())
                     .hasMatch(),
                 qPrintable(p.createdUtc()));
    }
    // Text, password and label are the same for both, so the differences can come only from a
    // fresh salt, nonce and identifier. A nonce repeated under the same key would break GCM's
    // protection.
    QVERIFY(a.salt() != b.salt());
    QVERIFY(a.nonce() != b.nonce());
    QVERIFY(a.ciphertext() != b.ciphertext());
    QVERIFY(a.tag() != b.tag());
    QVERIFY(a.id() != b.id());

    QFuture<QString> openA = Quarvelo::decrypt(a, password);
    // This one goes through JSON text and the QR reader first, so writing and reading a packet are
    // covered together with decryption.
    QFuture<QString> openB = Quarvelo::decrypt(SeedPacket::fromQrPayload(b.toJsonString()), password);
    QCOMPARE(resultOf(openA), phrase);
    QCOMPARE(resultOf(openB), phrase);
}

void TestSeedCrypto::workerErrorsReachTheCaller()
{
    const SeedPacket packet = fastPacket("secret words", QStringLiteral("right password"));

    // What Qt does on its own: the worker's exception comes back wrapped.
    QFuture<QString> raw = Quarvelo::decrypt(packet, QStringLiteral("wrong password"));
    QVERIFY_THROWS_EXCEPTION(QUnhandledException, raw.result());
    // Works on the same future that result() was just called on, and result() is called once more
    // below: reading the error does not use it up.
    QVERIFY_THROWS_EXCEPTION(DecryptionError, FutureErrors::takeResult(raw));
    try {
        // Thrown again so that std::current_exception() has an exception to return inside the
        // handler. It is Qt's wrapper, and messageOf has to find the worker's message in it.
        raw.result();
    } catch (...) {
        QCOMPARE(FutureErrors::messageOf(std::current_exception()), QStringLiteral("wrong password or damaged packet"));
    }

    // The way screens continue: on the caller's thread, with the original error.
    QObject context;
    QString outcome;
    QThread* continuationThread = nullptr;
    // The continuation takes the future, not a QString. With a plain value Qt would skip it when
    // the worker throws, and the screen would never learn of the error. The context object makes
    // it run in that object's thread.
    Quarvelo::decrypt(packet, QStringLiteral("wrong password")).then(&context, [&](QFuture<QString> f) {
        continuationThread = QThread::currentThread();
        try {
            outcome = FutureErrors::takeResult(f);
        } catch (const DecryptionError&) {
            outcome = QStringLiteral("DecryptionError");
        } catch (...) {
            outcome = QStringLiteral("other");
        }
    });
    QString formatOutcome;
    // Four characters is a proper Base64 length, but @ is outside the alphabet, so the salt cannot
    // be decoded and the error type differs from that of a wrong password.
    Quarvelo::decrypt(withMember(packet, QStringLiteral("Salt"), QStringLiteral("@@@@")), QStringLiteral("x"))
        .then(&context, [&](QFuture<QString> f) {
            try {
                FutureErrors::takeResult(f);
            } catch (const PacketFormatError&) {
                formatOutcome = QStringLiteral("PacketFormatError");
            }
        });
    // The continuations arrive through this thread's event loop, which QTRY_COMPARE keeps running.
    // A plain blocking wait here would keep them from being delivered.
    QTRY_COMPARE(outcome, QStringLiteral("DecryptionError"));
    QTRY_COMPARE(formatOutcome, QStringLiteral("PacketFormatError"));
    QCOMPARE(continuationThread, QThread::currentThread());

    QString opened;
    Quarvelo::decrypt(packet, QStringLiteral("right password")).then(&context, [&](QFuture<QString> f) {
        opened = FutureErrors::takeResult(f);
    });
    QTRY_COMPARE(opened, QStringLiteral("secret words"));
}

void TestSeedCrypto::tamperedPacketFailsAuthentication_data()
{
    // Names the serialised member to damage. Two values are special: "Tag12" shortens the tag, and
    // an empty string leaves the packet intact and changes the password.
    QTest::addColumn<QString>("member");
    QTest::newRow("salt") << QStringLiteral("Salt");
    QTest::newRow("nonce") << QStringLiteral("Nonce");
    QTest::newRow("tag") << QStringLiteral("Tag");
    QTest::newRow("ciphertext") << QStringLiteral("Ciphertext");
    QTest::newRow("iterations") << QStringLiteral("KdfIterations");
    QTest::newRow("12-byte tag") << QStringLiteral("Tag12");
    QTest::newRow("password with a leading space") << QString();
}

void TestSeedCrypto::tamperedPacketFailsAuthentication()
{
    QFETCH(QString, member);
    const QString password = QStringLiteral("pass word");
    const SeedPacket packet = fastPacket("zoo zoo zoo", password);
    // Shows that the untouched packet opens with this password, so each failure below comes from
    // the one change made.
    QCOMPARE(Quarvelo::decryptBlocking(packet, password), QStringLiteral("zoo zoo zoo"));

    SeedPacket damaged = packet;
    QString tryPassword = password;
    if (member == QStringLiteral("KdfIterations")) {
        // 1001 instead of 1000 is a valid count but derives another key, so the mismatch shows up
        // only when the tag is checked.
        damaged = withMember(packet, member, qint64(kFastIterations + 1));
    } else if (member == QStringLiteral("Tag12")) {
        // The first 12 bytes of the right tag, encoded again as valid Base64, so the refusal has
        // to come from the length check and not from decoding.
        damaged = withMember(packet, QStringLiteral("Tag"),
                             PacketCodecs::encodeBase64(PacketCodecs::decodeBase64(packet.tag())->left(12)));
    } else if (member.isEmpty()) {
        // Fails only if the password is used exactly as typed; trimming it would make this row
        // decrypt.
        tryPassword = QLatin1Char(' ') + password;
    } else {
        damaged = withMember(packet, member, flipped(packet.toJsonObject().value(member).toString()));
    }
    // Read after the successful decryption above, so that one is not counted. The exact comparison
    // also needs no other derivation to be running meanwhile.
    const quint64 before = Quarvelo::derivationCount();
    QVERIFY_THROWS_EXCEPTION(DecryptionError, Quarvelo::decryptBlocking(damaged, tryPassword));
    // Authentication fails only after the full derivation.
    QCOMPARE(Quarvelo::derivationCount(), before + 1);
}

void TestSeedCrypto::nonceOfAnyLengthDecrypts_data()
{
    // Encryption writes 12 bytes. These other lengths take GCM's second path, where the starting
    // counter is computed from the nonce by hashing.
    QTest::addColumn<int>("nonceBytes");
    QTest::newRow("1") << 1;
    QTest::newRow("8") << 8;
    QTest::newRow("16") << 16;
    QTest::newRow("60") << 60;
}

void TestSeedCrypto::nonceOfAnyLengthDecrypts()
{
    QFETCH(int, nonceBytes);
    const SeedPacket packet = fastPacket("phrase with nonce", QStringLiteral("pw"), nonceBytes);
    // Makes sure that the packet really carries the odd length, so that the row tests what it
    // says.
    QCOMPARE(PacketCodecs::decodeBase64(packet.nonce())->size(), nonceBytes);
    QCOMPARE(Quarvelo::decryptBlocking(packet, QStringLiteral("pw")), QStringLiteral("phrase with nonce"));
}

void TestSeedCrypto::urlSafeMembersDecrypt()
{
    // Find a packet whose members use the characters that differ between the alphabets.
    SeedPacket packet = fastPacket(QByteArray(40, '\x7f'), QStringLiteral("pw"));
    // Both + and / must occur somewhere in the four members, or one of the two replacements below
    // would go untested.
    auto usesBoth = [](const SeedPacket& p) {
        const QString all = p.salt() + p.nonce() + p.tag() + p.ciphertext();
        return all.contains(QLatin1Char('+')) && all.contains(QLatin1Char('/'));
    };
    // The four members hold about 114 Base64 characters, so a random packet has both symbols
    // roughly seven times in ten. Fifty more tries make a failure by chance negligible.
    for (int i = 0; i < 50 && !usesBoth(packet); ++i) {
        packet = fastPacket(QByteArray(40, '\x7f'), QStringLiteral("pw"));
    }
    QVERIFY(usesBoth(packet));
    QJsonObject object = packet.toJsonObject();
    for (const QString key : {"Salt", "Nonce", "Tag", "Ciphertext"}) {
        QString text = object.value(key).toString();
        // The URL-safe alphabet differs from the standard one only in these two characters; the
        // padding stays as it is.
        text.replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
        object.insert(key, text);
    }
    // Goes through fromJson, so the reader has to accept this alphabet as well as decryption. Byte
    // 0x7f is ASCII, so the 40 bytes come back as 40 characters.
    QCOMPARE(Quarvelo::decryptBlocking(SeedPacket::fromJson(object), QStringLiteral("pw")),
             QString(QByteArray(40, '\x7f')));
}

void TestSeedCrypto::badBase64FailsBeforeDerivation_data()
{
    QTest::addColumn<QStringList>("members"); // key, value pairs
    QTest::addColumn<QString>("named");
    QTest::newRow("salt bad character") << QStringList{"Salt", "AAAA!AAA"} << "\"Salt\"";
    QTest::newRow("nonce without padding") << QStringList{"Nonce", "AAAAAAAAAAAAAAA"} << "\"Nonce\"";
    QTest::newRow("tag with a line break") << QStringList{"Tag", "AAAAAAAA\nAAAAAAAAAAAAAA=="} << "\"Tag\"";
    QTest::newRow("ciphertext non-ascii") << QStringList{"Ciphertext", QStringLiteral("AAé=")} << "\"Ciphertext\"";
    // Both members are bad, and the error has to name the salt although the nonce was replaced
    // first: the order of checking is fixed, not taken from the order of the changes.
    QTest::newRow("salt reported before nonce") << QStringList{"Nonce", "x", "Salt", "y"} << "\"Salt\"";
    QTest::newRow("tag reported before ciphertext") << QStringList{"Ciphertext", "x", "Tag", "y"} << "\"Tag\"";
}

void TestSeedCrypto::badBase64FailsBeforeDerivation()
{
    QFETCH(QStringList, members);
    QFETCH(QString, named);
    SeedPacket packet = fastPacket("words", QStringLiteral("pw"));
    // Takes the list two at a time, name then value, and each pass builds on the packet of the one
    // before, so a row can damage several members.
    for (qsizetype i = 0; i + 1 < members.size(); i += 2) {
        packet = withMember(packet, members.at(i), members.at(i + 1));
    }
    // Read after fastPacket, which derives a key itself, so only the work of decrypt lies between
    // the two readings.
    const quint64 before = Quarvelo::derivationCount();
    try {
        FutureErrors::takeResult(Quarvelo::decrypt(packet, QStringLiteral("pw")));
        // QFAIL records the failure and returns; it does not throw, so the handler below does not
        // see it. An exception of another type escapes the handler and fails the test too.
        QFAIL("no error");
    } catch (const PacketFormatError& e) {
        // The quotes are part of the expected text, so the message has to name the member in the
        // form "Salt".
        QVERIFY2(QString::fromUtf8(e.what()).contains(named), e.what());
    }
    QCOMPARE(Quarvelo::derivationCount(), before);
}

void TestSeedCrypto::iterationsBelowOneRefusedBeforeDerivation_data()
{
    QTest::addColumn<qint64>("iterations");
    QTest::newRow("0") << qint64(0);
    QTest::newRow("-5") << qint64(-5);
    // As an unsigned number this is 2^63, and -5 is 18446744073709551611. The sign therefore has
    // to be checked before the conversion; afterwards both look like enormous valid counts.
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min();
}

void TestSeedCrypto::iterationsBelowOneRefusedBeforeDerivation()
{
    QFETCH(qint64, iterations);
    const SeedPacket packet =
        withMember(fastPacket("words", QStringLiteral("pw")), QStringLiteral("KdfIterations"), iterations);
    // The count passed through a JSON object in withMember. This proves that it arrived exactly,
    // without rounding or falling back to 0.
    QCOMPARE(packet.kdfIterations(), iterations);
    const quint64 before = Quarvelo::derivationCount();
    try {
        FutureErrors::takeResult(Quarvelo::decrypt(packet, QStringLiteral("pw")));
        QFAIL("no error");
    } catch (const PacketFormatError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("KdfIterations")), e.what());
    }
    QCOMPARE(Quarvelo::derivationCount(), before);
}

void TestSeedCrypto::malformedPlaintextIsFormatError()
{
    // 0xff and 0xfe never occur in UTF-8. The packet is sealed with the right key, so
    // authentication succeeds and the error can come only from decoding the text, hence the format
    // error and not DecryptionError.
    const SeedPacket packet = fastPacket("ok\xff\xfe", QStringLiteral("pw"));
    QVERIFY_THROWS_EXCEPTION(PacketFormatError, Quarvelo::decryptBlocking(packet, QStringLiteral("pw")));
    // Cut short in the middle of a character.
    const SeedPacket truncated = fastPacket("caf\xc3", QStringLiteral("pw"));
    QVERIFY_THROWS_EXCEPTION(PacketFormatError, Quarvelo::decryptBlocking(truncated, QStringLiteral("pw")));
}

void TestSeedCrypto::cancelledDerivationReportsCancellation_data()
{
    QTest::addColumn<bool>("encrypting");
    QTest::addColumn<bool>("cancelFirst");
    QTest::newRow("decrypt, cancelled while deriving") << false << false;
    QTest::newRow("decrypt, cancelled before the start") << false << true;
    QTest::newRow("encrypt, cancelled while deriving") << true << false;
    QTest::newRow("encrypt, cancelled before the start") << true << true;
}

void TestSeedCrypto::cancelledDerivationReportsCancellation()
{
    QFETCH(bool, encrypting);
    QFETCH(bool, cancelFirst);
    // The token is const and yet can be cancelled, and cancelling this one reaches a worker that
    // was given it earlier. It is cancelled by the end of either branch, which is why the blocking
    // call on an endless packet at the end returns.
    const CancelToken cancel;
    if (cancelFirst) {
        cancel.cancel();
    }
    // Cancelled, not a wrong password: the caller must be able to tell, so that the guard counts nothing.
    if (encrypting) {
        const QFuture<SeedPacket> sealing =
            Quarvelo::encrypt(QStringLiteral("words"), QStringLiteral("pw"), QString(), cancel);
        // In the rows that cancel first this is a second call on the same token, which must change
        // nothing. Encryption has no endless form: it runs its normal count, so the request has to
        // follow the start directly.
        cancel.cancel();
        QVERIFY(endsCancelled(sealing));
    } else {
        const QFuture<QString> opening = Quarvelo::decrypt(endlessPacket(), QStringLiteral("pw"), cancel);
        cancel.cancel();
        QVERIFY(endsCancelled(opening));
    }
    // The synchronous form takes the token too.
    QVERIFY_THROWS_EXCEPTION(DerivationCancelled, Quarvelo::decryptBlocking(endlessPacket(), "pw", cancel));
}

void TestSeedCrypto::pinCheckAndListingDoNotWaitBehindDerivations()
{
    // Qt's global pool as it is on a two-core machine: two derivations there would take both of its threads.
    QThreadPool* pool = QThreadPool::globalInstance();
    // The pool belongs to the whole process, so the guard below puts the old limit back even when
    // a check returns early.
    const int savedThreads = pool->maxThreadCount();
    pool->setMaxThreadCount(2);
    const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(savedThreads); });
    // Stores the PIN that the check below has to match; without it the expected success would have
    // no basis.
    PinService::setPin(QStringLiteral("2468"));

    // One token for each derivation, declared ahead of the guard that captures them by reference,
    // so they still exist when the guard runs.
    const CancelToken first;
    const CancelToken second;
    // Whatever happens below, the derivations end with the test.
    const auto stop = qScopeGuard([&] {
        first.cancel();
        second.cancel();
    });
    const QFuture<QString> d1 = Quarvelo::decrypt(endlessPacket(), QStringLiteral("pw"), first);
    const QFuture<QString> d2 = Quarvelo::decrypt(endlessPacket(), QStringLiteral("pw"), second);
    const QFuture<PinVerifyResult> pin = PinService::verifyPinWithGuardAsync(QStringLiteral("2468"));
    const QFuture<QList<SeedPacket>> listing = SeedsStorage::loadAllAsync();

    // Ordering, not timing: both finish while the derivations are still running (they never end unless cancelled).
    QTRY_VERIFY_WITH_TIMEOUT(pin.isFinished() && listing.isFinished(), 60000);
    // Has to come before the cancel calls: this is the proof that the PIN check and the listing
    // overtook the derivations instead of waiting for them.
    QVERIFY(!d1.isFinished());
    QVERIFY(!d2.isFinished());
    QVERIFY(pin.result().success);
    QVERIFY(listing.result().isEmpty());

    // The guard would cancel as well, but only on leaving the function. Doing it here allows the
    // outcome of both derivations to be checked.
    first.cancel();
    second.cancel();
    QVERIFY(endsCancelled(d1));
    QVERIFY(endsCancelled(d2));
}

void TestSeedCrypto::pageGoingAwayDropsTheResult_data()
{
    QTest::addColumn<bool>("cancelOnLeaving");
    QTest::newRow("the page cancels its derivation") << true;
    QTest::newRow("the derivation finishes after the page is gone") << false;
}

void TestSeedCrypto::pageGoingAwayDropsTheResult()
{
    QFETCH(bool, cancelOnLeaving);
    // A continuation attached to a future that has already finished runs at once, in the caller's thread; the case
    // needs the derivation to end after the page is gone. A loaded machine can outrun even a slower derivation, so
    // an attempt whose result arrived before the page went is started again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // New for each attempt, since a token cancelled for one derivation would stop the next one
        // at its start.
        const CancelToken cancel;
        const SeedPacket packet =
            cancelOnLeaving ? endlessPacket() : fastPacket("words", "pw", 12, 100000); // a few tens of ms
        // Stands for a screen: for the continuation only the lifetime and the thread of its
        // context object matter.
        auto page = std::make_unique<QObject>();
        bool applied = false;
        QFuture<QString> opening = Quarvelo::decrypt(packet, QStringLiteral("pw"), cancel);
        // Kept in a future of its own, so the test can wait until the continuation is settled,
        // whether it ran or was dropped.
        const QFuture<void> continued =
            opening.then(page.get(), [&applied](const QFuture<QString>&) { applied = true; });
        // The result came while the page was still there, so this attempt shows nothing about a
        // page that has gone.
        if (applied) {
            continue;
        }
        // Destroyed before the cancel request, so that even the cancelled outcome finds no context
        // object to run on.
        page.reset();
        if (cancelOnLeaving) {
            cancel.cancel();
        }
        QTRY_VERIFY(opening.isFinished());
        // Whatever the continuation would have done is dropped with the page; nothing crashes on the way.
        QTRY_VERIFY(continued.isFinished());
        // Delivers whatever is still queued for this thread; a continuation that had wrongly
        // survived would set the flag here, before it is checked.
        QCoreApplication::processEvents();
        QVERIFY(!applied);
        // Losing the page does not cancel by itself: without the request the derivation still ends
        // with its value, and only the other row ends in DerivationCancelled.
        QCOMPARE(endsCancelled(opening), cancelOnLeaving);
        return;
    }
    QFAIL("every derivation ended before its page went");
}

void TestSeedCrypto::exitWithDerivationsRunning()
{
    if (qEnvironmentVariableIsSet(kExitHelperVariable)) {
        // The child: leave two endless derivations running, one continued on this test object, and let the process
        // end. Exit must cancel them and come to an orderly end.
        Quarvelo::decrypt(endlessPacket(), QStringLiteral("pw")).then(this, [](const QFuture<QString>&) {});
        // The returned future is discarded. Destroying a QFuture neither cancels the work nor
        // waits for it, so the derivation is still running when the function returns.
        Quarvelo::encrypt(QStringLiteral("words"), QStringLiteral("pw"), QString());
        Quarvelo::decrypt(endlessPacket(), QStringLiteral("pw"));
        return;
    }
    QProcess child;
    // Starts from the parent's environment, because setProcessEnvironment replaces the whole set
    // and the child would otherwise lose things such as its library paths.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kExitHelperVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Runs this same program with the slot's name as argument, so the child executes this one test
    // and not the whole suite.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("exitWithDerivationsRunning")});
    // An exit that hung on an endless derivation shows up here as a failure after two minutes
    // instead of blocking the suite.
    QVERIFY(child.waitForFinished(120000));
    // Checked before the exit code, which has no meaning after a crash. With Qt Test, 0 then says
    // that the child's test passed.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

void TestSeedCrypto::backgroundJobsYieldTheProcessor()
{
#if defined(Q_OS_LINUX)
    // The nice value of the job's own thread, as the job sees it; the process's, as this thread sees it.
    const auto niceOfJob = [](DedicatedThread::Priority priority) {
        // On Linux the nice value belongs to each thread, and PRIO_PROCESS accepts a thread id.
        // The call is made inside the job so that gettid() names the job's thread.
        return DedicatedThread::run([] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }, {},
                                    "quarvel-job", priority)
            .result();
    };
    // Measured rather than assumed to be 0, since the suite itself may have been started with a
    // raised nice value.
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    QCOMPARE(niceOfJob(DedicatedThread::Priority::Normal), own);
    // Background work goes to 10 but never below what it inherits: from 0 it becomes 10, from 15
    // it stays 15. Lowering a nice value normally needs extra rights.
    QCOMPARE(niceOfJob(DedicatedThread::Priority::Background), qMax(own, 10));
    // Only that thread: this one keeps its share.
    QCOMPARE(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), own);
#else
    QSKIP("Thread priorities are set on Linux only");
#endif
}

void TestSeedCrypto::passwordStrength_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("score");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("8 lower") << "abcdefgh" << 0;
    // Together with the next row this fixes the first length limit: 12 characters score a point,
    // 11 do not.
    QTest::newRow("12 lower") << "abcdefghijkl" << 1;
    QTest::newRow("11 lower") << "abcdefghijk" << 0;
    QTest::newRow("12 mixed case") << "abcdefGHIJKL" << 2;
    // One point each for length, mixed case and the digit: 13 characters in all, still too short
    // for the second length point.
    QTest::newRow("mixed + digit") << "abcdefGHIJKL1" << 3;
    QTest::newRow("mixed + digit + !") << "abcdefGHIJKL1!" << 4;
    // Five points are earned, two for length and one each for mixed case, digit and symbol, but
    // the score stops at 4.
    QTest::newRow("20 all five rules capped") << "abcdefGHIJKLmnop12!?" << 4;
    // Upper case alone earns nothing, so both points come from length: one at 12 characters and a
    // second that is reached by 20.
    QTest::newRow("20 upper only") << "ABCDEFGHIJKLMNOPQRST" << 2;
    QTest::newRow("upper alone no point") << "A" << 0;
    QTest::newRow("digit only") << "1" << 1;
    // Upper and lower case are both present, yet no point is given: only ASCII letters count
    // towards mixed case.
    QTest::newRow("accented letters count nothing") << QStringLiteral("éÉàÀ") << 0;
    QTest::newRow("fullwidth letters count nothing") << QStringLiteral("ＡＢｃｄ") << 0;
    QTest::newRow("symbols outside the list") << "-_+=/;'[]~`\\ " << 1; // 13 characters: the length rule only
    QTest::newRow("each listed symbol") << "!" << 1;
    QTest::newRow("quote") << "\"" << 1;
    QTest::newRow("pipe") << "|" << 1;
    QTest::newRow("less-than") << "<" << 1;
    QTest::newRow("caret") << "^" << 1;
    QTest::newRow("comma") << "," << 1;
    // One emoji is two UTF-16 code units: six of them make 12.
    QTest::newRow("length in code units") << QStringLiteral("😀😀😀😀😀😀") << 1;
    // Five emoji are ten code units and the x makes eleven, one short of the limit.
    QTest::newRow("five emoji short") << QStringLiteral("😀😀😀😀😀x") << 0;
}

void TestSeedCrypto::passwordStrength()
{
    QFETCH(QString, password);
    QFETCH(int, score);
    QCOMPARE(Quarvelo::passwordStrength(password), score);
    // Every one of the twenty symbols scores a point on its own.
    for (const QChar c : QStringLiteral("!@#$%^&*(),.?\":{}|<>")) {
        // Does not depend on the current row, so it repeats with each one. A single character is
        // too short for a length point, so the 1 comes from the symbol rule alone.
        QCOMPARE(Quarvelo::passwordStrength(QString(c)), 1);
    }
}

void TestSeedCrypto::uuidsAreVersion4LowerCase()
{
    // The third group starts with the version, 4, and the fourth with 8, 9, a or b, the digits
    // whose top two bits are 10. The anchors also rule out braces around the text.
    const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = Quarvelo::newUuidV4();
        QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    // A set drops duplicates, so any repeated identifier would leave fewer than 200 entries.
    QCOMPARE(seen.size(), 200);
}

// The class with Q_OBJECT is defined in a .cpp file, so moc's output has to be included below it;
// without that its meta-object code would be missing when linking.
QUARVEL_TEST_MAIN(TestSeedCrypto)
#include "tst_seed_crypto.moc"
