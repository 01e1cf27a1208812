/*
 * Checks PBKDF2 with HMAC-SHA-512 and HMAC-SHA-256 against fixed known answers and against OpenSSL
 * on edge-case and random inputs, then checks how it refuses bad arguments and stops when
 * cancelled. A digest name travels from the data rows to two wrappers, one calling the
 * application's derivation and one OpenSSL's, so their results can be compared directly. The
 * cancellation test alone runs the derivation on a second thread, sharing a token and two atomics
 * with it.
 */
#include "crypto/pbkdf2.h"
#include "test_support.h"

#include <QRandomGenerator>

#include <openssl/evp.h>

#include <thread>

namespace {

// Qt's fromHex skips characters that are not hex digits, so a mistyped vector comes out shorter or
// different instead of raising an error.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Any other name means SHA-256 to both wrappers below, so a misspelt digest in a row would still
// run, comparing SHA-256 with SHA-256.
bool isSha512(const QString& digest)
{
    return digest == QStringLiteral("SHA-512");
}

// Exceptions pass straight through to the caller, which the refusal and cancellation tests depend
// on.
QByteArray quarvel(const QString& digest, const QByteArray& password, const QByteArray& salt, quint64 iterations,
                   int keyLength, const CancelToken& cancel = {})
{
    return isSha512(digest) ? Pbkdf2::hmacSha512(password, salt, iterations, keyLength, cancel)
                            : Pbkdf2::hmacSha256(password, salt, iterations, keyLength, cancel);
}

QByteArray openssl(const QString& digest, const QByteArray& password, const QByteArray& salt, int iterations,
                   int keyLength)
{
    QByteArray key(keyLength, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(
        password.constData(), static_cast<int>(password.size()),
        reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()), iterations,
        isSha512(digest) ? EVP_sha512() : EVP_sha256(), keyLength, reinterpret_cast<unsigned char*>(key.data()));
    // An empty array stands for failure. It can't be mistaken for a key, because the callers ask
    // for at least one byte.
    return ok == 1 ? key : QByteArray();
}

// A password of random bytes, or UTF-8 text drawn from ASCII, accented Latin, Greek, CJK and emoji.
QByteArray randomPassword(QRandomGenerator& random, int bytes)
{
    // The choice itself takes a value from the generator, so adding or reordering a draw here
    // changes the rounds that follow in the seeded run.
    if (random.bounded(2) == 0) {
        QByteArray raw(bytes, Qt::Uninitialized);
        for (char& c : raw) {
            c = static_cast<char>(random.bounded(256));
        }
        return raw;
    }
    static const QString pool = QStringLiteral("aZ9 !éßøΩλ中文鍵🙂🔑");
    QByteArray text;
    // The length is a minimum: whole characters are appended, so the text may pass it by up to two
    // bytes. With 4 asked for, 中 and 文 at three bytes each give 6. Zero gives an empty password.
    while (text.size() < bytes) {
        text += QString(pool.at(random.bounded(static_cast<int>(pool.size())))).toUtf8();
    }
    return text;
}

} // namespace

class TestPbkdf2 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void publishedVectors_data();
    void publishedVectors();
    void keysAroundTheBlockSize_data();
    void keysAroundTheBlockSize();
    void crossCheckWithOpenSsl_data();
    void crossCheckWithOpenSsl();
    void refusesBadArguments_data();
    void refusesBadArguments();
    void cancellation_data();
    void cancellation();
};

void TestPbkdf2::publishedVectors_data()
{
    QTest::addColumn<QString>("digest");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<quint64>("iterations");
    QTest::addColumn<QByteArray>("expected");
    const QString s512 = QStringLiteral("SHA-512");
    const QString s256 = QStringLiteral("SHA-256");
    // PBKDF2-HMAC-SHA512 on RFC 6070's inputs.
    QTest::newRow("512 c=1") << s512 << QByteArray("password") << QByteArray("salt") << quint64(1)
                             << hex("867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252"
                                    "c02d470a285a0501bad999bfe943c08f050235d7d68b1da55e63f73b60a57fce");
    QTest::newRow("512 c=2") << s512 << QByteArray("password") << QByteArray("salt") << quint64(2)
                             << hex("e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53c"
                                    "f76cab2868a39b9f7840edce4fef5a82be67335c77a6068e04112754f27ccf4e");
    QTest::newRow("512 c=4096 long inputs") << s512 << QByteArray("passwordPASSWORDpassword")
                                            << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << quint64(4096)
                                            << hex("8c0511f4c6e597c6ac6315d8f0362e225f3c501495ba23b868c005174dc4ee71"
                                                   "115b59f9e60cd9532fa33e0f75aefe30225c583a186cd82bd4daea9724a3d3b8");
    // The explicit lengths 9 and 5 carry the bytes after the zero. Built from the pointer alone,
    // the arrays would end at it, leaving "pass" and "sa".
    QTest::newRow("512 embedded zero bytes") << s512 << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5)
                                             << quint64(4096) << hex("9d9e9c4cd21fe4be24d5b8244c759665");
    // PBKDF2-HMAC-SHA256: RFC 6070's inputs, and RFC 7914 section 11 (two output blocks).
    QTest::newRow("256 c=1") << s256 << QByteArray("password") << QByteArray("salt") << quint64(1)
                             << hex("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    QTest::newRow("256 c=2") << s256 << QByteArray("password") << QByteArray("salt") << quint64(2)
                             << hex("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
    QTest::newRow("256 c=4096") << s256 << QByteArray("password") << QByteArray("salt") << quint64(4096)
                                << hex("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    // 40 bytes take one full 32-byte SHA-256 block and the first 8 bytes of a second, so this row
    // covers both the block counter and the cut.
    QTest::newRow("256 c=4096 long inputs, 40 bytes")
        << s256 << QByteArray("passwordPASSWORDpassword") << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt")
        << quint64(4096) << hex("348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
    QTest::newRow("256 embedded zero bytes") << s256 << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5)
                                             << quint64(4096) << hex("89b69d0516f829893c696226650a8687");
    QTest::newRow("256 RFC 7914 c=1") << s256 << QByteArray("passwd") << QByteArray("salt") << quint64(1)
                                      << hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                             "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    QTest::newRow("256 RFC 7914 c=80000") << s256 << QByteArray("Password") << QByteArray("NaCl") << quint64(80000)
                                          << hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                                                 "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

void TestPbkdf2::publishedVectors()
{
    QFETCH(QString, digest);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(quint64, iterations);
    QFETCH(QByteArray, expected);
    const int length = static_cast<int>(expected.size());
    QCOMPARE(quarvel(digest, password, salt, iterations, length).toHex(), expected.toHex());
    // A shorter key is a prefix of the longer one.
    QCOMPARE(quarvel(digest, password, salt, iterations, 7).toHex(), expected.left(7).toHex());
}

void TestPbkdf2::keysAroundTheBlockSize_data()
{
    // HMAC pads a key up to the block size and hashes a longer one first: the edges are one byte either side.
    QTest::addColumn<QString>("digest");
    QTest::addColumn<int>("passwordBytes");
    for (const QString& digest : {QStringLiteral("SHA-512"), QStringLiteral("SHA-256")}) {
        // The block is 64 bytes for SHA-256 and 128 for SHA-512. Both digests get the whole list,
        // so a 65-byte password is hashed first under SHA-256 but only padded under SHA-512.
        for (const int n : {0, 1, 63, 64, 65, 127, 128, 129, 300}) {
            QTest::addRow("%s %d", qPrintable(digest), n) << digest << n;
        }
    }
}

void TestPbkdf2::keysAroundTheBlockSize()
{
    QFETCH(QString, digest);
    QFETCH(int, passwordBytes);
    QByteArray password(passwordBytes, Qt::Uninitialized);
    for (int i = 0; i < passwordBytes; ++i) {
        // The cast keeps the low eight bits, so the pattern wraps and reaches zero at i = 128: 128
        // + 896 = 1024, a multiple of 256. Passwords of 129 bytes or more therefore contain a zero
        // byte too.
        password[i] = static_cast<char>(0x80 + i * 7);
    }
    const QByteArray salt = QByteArrayLiteral("\x00\x01salt\xff");
    // 130 bytes: three SHA-512 blocks or five SHA-256 blocks, the last one cut short.
    QCOMPARE(quarvel(digest, password, salt, 3, 130).toHex(), openssl(digest, password, salt, 3, 130).toHex());
}

void TestPbkdf2::crossCheckWithOpenSsl_data()
{
    QTest::addColumn<QString>("digest");
    QTest::newRow("SHA-512") << QStringLiteral("SHA-512");
    QTest::newRow("SHA-256") << QStringLiteral("SHA-256");
}

void TestPbkdf2::crossCheckWithOpenSsl()
{
    QFETCH(QString, digest);
    // A fixed seed: a failure can be replayed. Iteration counts are spread evenly over their logarithm, so that the
    // many small counts keep the run short while counts in the thousands still come up.
    QRandomGenerator random(isSha512(digest) ? 0x5eed512u : 0x5eed256u);
    for (int round = 0; round < 1000; ++round) {
        // The upper limit of bounded is excluded: 0 to 300 bytes are asked for here and 0 to 64
        // for the salt, so empty inputs can come up.
        const QByteArray password = randomPassword(random, random.bounded(301));
        QByteArray salt(random.bounded(65), Qt::Uninitialized);
        for (char& c : salt) {
            c = static_cast<char>(random.bounded(256));
        }
        // The exponential of a fraction of log(5000) runs from 1 to just under 5000: a draw of 0.5
        // gives 70.7, cut to 70, and so 71 iterations. The remainder keeps a value rounded up to
        // 5000 within range, and the added 1 rules out zero, which the derivation refuses.
        const int iterations = static_cast<int>(std::exp(random.generateDouble() * std::log(5000.0))) % 5000 + 1;
        const int keyLength = random.bounded(1, 201);
        const QByteArray expected = openssl(digest, password, salt, iterations, keyLength);
        // A failed OpenSSL call stops the test here, so it is not reported as a wrong key from the
        // code under test.
        QVERIFY(!expected.isEmpty());
        QVERIFY2(quarvel(digest, password, salt, static_cast<quint64>(iterations), keyLength) == expected,
                 qPrintable(QStringLiteral("round %1: password %2 bytes, salt %3 bytes, %4 iterations, key %5 bytes")
                                .arg(round)
                                .arg(password.size())
                                .arg(salt.size())
                                .arg(iterations)
                                .arg(keyLength)));
    }
}

void TestPbkdf2::refusesBadArguments_data()
{
    QTest::addColumn<QString>("digest");
    QTest::addColumn<quint64>("iterations");
    QTest::addColumn<int>("keyLength");
    for (const QString& digest : {QStringLiteral("SHA-512"), QStringLiteral("SHA-256")}) {
        // Each row spoils one argument and keeps the other valid, so a refusal can be put down to
        // that argument alone.
        QTest::addRow("%s zero iterations", qPrintable(digest)) << digest << quint64(0) << 32;
        QTest::addRow("%s empty key", qPrintable(digest)) << digest << quint64(1) << 0;
        QTest::addRow("%s negative key", qPrintable(digest)) << digest << quint64(1) << -1;
    }
}

void TestPbkdf2::refusesBadArguments()
{
    QFETCH(QString, digest);
    QFETCH(quint64, iterations);
    QFETCH(int, keyLength);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, quarvel(digest, "p", "s", iterations, keyLength));
}

void TestPbkdf2::cancellation_data()
{
    QTest::addColumn<QString>("digest");
    QTest::addColumn<bool>("cancelFirst");
    for (const QString& digest : {QStringLiteral("SHA-512"), QStringLiteral("SHA-256")}) {
        QTest::addRow("%s cancelled before the start", qPrintable(digest)) << digest << true;
        QTest::addRow("%s cancelled while running", qPrintable(digest)) << digest << false;
    }
}

void TestPbkdf2::cancellation()
{
    QFETCH(QString, digest);
    QFETCH(bool, cancelFirst);
    // Far more iterations than could run before the test's time-out: the test ends only if the loop notices the
    // token, and then it must say so by DerivationCancelled rather than return a key.
    constexpr quint64 kEndless = quint64(1) << 50;
    const CancelToken cancel;
    if (cancelFirst) {
        cancel.cancel();
    }
    // Written by the worker and read by this thread, hence atomic. The flag is set before the
    // derivation is called, so it shows that the thread runs, not that the loop has been entered.
    std::atomic_bool started = false;
    std::atomic_int outcome = 0; // 1 cancelled, 2 finished, 3 another error
    std::thread worker([&] {
        started = true;
        // An exception leaving a thread's function ends the process, so each ending is turned into
        // a number for the test thread to check.
        try {
            quarvel(digest, "password", "salt", kEndless, 64, cancel);
            outcome = 2;
        } catch (const DerivationCancelled&) {
            outcome = 1;
        } catch (...) {
            outcome = 3;
        }
    });
    QTRY_VERIFY(started.load());
    if (cancelFirst) {
        QTRY_COMPARE(outcome.load(), 1);
    } else {
        QTest::qWait(20); // well into the loop
        // Still 0 means that neither a key nor an error has come back, so the ending checked below
        // comes after this point.
        QCOMPARE(outcome.load(), 0);
        cancel.cancel();
    }
    // Blocks until the derivation gives up, and makes the outcome final before it is read for the
    // last time.
    worker.join();
    QCOMPARE(outcome.load(), 1);
}

QUARVEL_TEST_MAIN(TestPbkdf2)
#include "tst_pbkdf2.moc"
