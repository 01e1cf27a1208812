#include "crypto/future_errors.h"
#include "crypto/seed_crypto.h"
#include "models/packet_codecs.h"
#include "platform/desktop_secure_store.h"
#include "platform/guard_lock.h"
#include "platform/paths.h"
#include "platform/secure_store.h"
#include "services/brute_force_guard.h"
#include "services/guarded_decrypt.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <fcntl.h>
#include <latch>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Outcome = GuardedDecryptResult::Outcome;
using Entries = QMap<QString, QString>;

namespace {

const QString kPhrase = QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow");
const QString kPassword = QStringLiteral("the right one");

// Enough iterations that parallel derivations overlap (tens of milliseconds each), few enough for many of them.
constexpr qint64 kIterations = 100000;

SeedPacket packetWith(qint64 iterations)
{
    const QByteArray salt = Quarvelo::randomBytes(16);
    const QByteArray nonce = Quarvelo::randomBytes(12);
    const QByteArray key = Quarvelo::deriveKey(kPassword.toUtf8(), salt, static_cast<quint64>(iterations));
    const Quarvelo::Sealed sealed = Quarvelo::gcmSeal(key, nonce, kPhrase.toUtf8());
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), iterations,
                      PacketCodecs::encodeBase64(salt), PacketCodecs::encodeBase64(nonce),
                      PacketCodecs::encodeBase64(sealed.tag), PacketCodecs::encodeBase64(sealed.ciphertext),
                      QStringLiteral("2024-05-01T12:34:56.789Z"), QStringLiteral("guarded"), Quarvelo::newUuidV4());
}

QMap<QString, QString> guardEntries(const QString& seedId)
{
    QMap<QString, QString> entries;
    const QMap<QString, QString> all = secureStore().readAll();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (it.key().endsWith(seedId)) {
            entries.insert(it.key().left(it.key().size() - seedId.size()), it.value());
        }
    }
    return entries;
}

// Runs one attempt per password, all released at the same moment, each on a thread of its own.
QList<GuardedDecryptResult> attemptInParallel(const SeedPacket& packet, const QStringList& passwords)
{
    QList<GuardedDecryptResult> results(passwords.size());
    std::latch start(static_cast<std::ptrdiff_t>(passwords.size()));
    std::vector<std::thread> threads;
    for (qsizetype i = 0; i < passwords.size(); ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            try {
                results[i] = GuardedDecrypt::decryptBlocking(packet, passwords.at(i));
            } catch (...) {
                results[i].outcome = Outcome::Damaged;
                results[i].detail = QStringLiteral("threw");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return results;
}

int countOf(const QList<GuardedDecryptResult>& results, Outcome outcome)
{
    return static_cast<int>(
        std::count_if(results.cbegin(), results.cend(), [outcome](const auto& r) { return r.outcome == outcome; }));
}

} // namespace

// The decryption that the decrypt page and quarvel-cli share: admitted and counted before the derivation, under the
// guard's lock, against the real secure store file.
class TestGuardedDecrypt : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void parallelWrongPasswords_data();
    void parallelWrongPasswords();
    void rightPasswordAmongWrongOnesIsRefusedOnceLocked();
    void outcomes();
    void cancelledDerivationGivesItsCountBack_data();
    void cancelledDerivationGivesItsCountBack();
    void storeFailureDerivesNothing();
    void cancelledBeforeItStartsCountsNothing();
    void attemptWaitsForTheLockOfAnotherProcess();
    void unusableLockFileDerivesNothing();
};

// Run under scripts/with-keyring.sh the counters live in the keyring; otherwise in the file. The store moves into
// the keyring at its first write.
void TestGuardedDecrypt::initTestCase()
{
    const QString probe = QStringLiteral("pin_failed_attempts");
    secureStore().write(probe, QStringLiteral("0"));
    secureStore().remove(probe);
    const DesktopSecureStore::Backend expected = qEnvironmentVariableIsSet("QUARVEL_TEST_KEYRING")
                                                     ? DesktopSecureStore::Backend::Keyring
                                                     : DesktopSecureStore::Backend::File;
    QCOMPARE(DesktopSecureStore::application().status().backend, expected);
}

void TestGuardedDecrypt::init()
{
    setSecureStoreForTesting(nullptr);
    QFile::remove(Paths::secureStoreFile());
}

void TestGuardedDecrypt::cleanup()
{
    setSecureStoreForTesting(nullptr);
    QFile::remove(Paths::secureStoreFile());
}

void TestGuardedDecrypt::parallelWrongPasswords_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<Entries>("recorded");
    QTest::newRow("4: counted exactly") << 4 << Entries{{QStringLiteral("bf_attempts_"), "4"}};
    QTest::newRow("40: five derivations, one lock")
        << 40 << Entries{{QStringLiteral("bf_lock_count_"), "1"}, {QStringLiteral("bf_lock_until_"), ""}};
}

void TestGuardedDecrypt::parallelWrongPasswords()
{
    QFETCH(int, threads);
    QFETCH(Entries, recorded);
    const SeedPacket packet = packetWith(kIterations);
    QStringList passwords;
    for (int i = 0; i < threads; ++i) {
        passwords << QStringLiteral("wrong %1").arg(i);
    }

    const quint64 before = Quarvelo::derivationCount();
    const QList<GuardedDecryptResult> results = attemptInParallel(packet, passwords);
    const int derivations = static_cast<int>(Quarvelo::derivationCount() - before);

    const int tried = std::min(threads, BruteForceGuard::kMaxAttempts);
    qInfo("%d parallel wrong passwords: %d derivations, %d refused as locked", threads, derivations,
          countOf(results, Outcome::Locked));
    QCOMPARE(derivations, tried);
    QCOMPARE(countOf(results, Outcome::WrongPassword), tried);
    QCOMPARE(countOf(results, Outcome::Locked), threads - tried);
    for (const GuardedDecryptResult& r : results) {
        QVERIFY(r.phrase.isEmpty());
        if (r.outcome == Outcome::Locked) {
            QVERIFY(r.lockSeconds > 0 && r.lockSeconds <= 30);
        }
    }

    QMap<QString, QString> entries = guardEntries(packet.id());
    if (entries.contains(QStringLiteral("bf_lock_until_"))) {
        entries[QStringLiteral("bf_lock_until_")].clear(); // a time: only its presence is compared
    }
    QCOMPARE(entries, recorded);
}

// Five wrong passwords are still deriving when the right one comes: the seed is locked already, so it is refused
// without a derivation, like every other attempt until the lock ends.
void TestGuardedDecrypt::rightPasswordAmongWrongOnesIsRefusedOnceLocked()
{
    const SeedPacket packet = packetWith(kIterations * 4);
    QList<GuardedDecryptResult> wrong(BruteForceGuard::kMaxAttempts);
    std::vector<std::thread> threads;
    // Joined however the test ends, so a failed check never leaves a running thread behind.
    const auto joinAll = qScopeGuard([&threads] {
        for (std::thread& thread : threads) {
            thread.join();
        }
    });
    const quint64 started = Quarvelo::derivationCount();
    for (int i = 0; i < BruteForceGuard::kMaxAttempts; ++i) {
        threads.emplace_back([&, i] { wrong[i] = GuardedDecrypt::decryptBlocking(packet, QStringLiteral("no")); });
    }
    // All five are deriving now; the fifth locked the seed when it was counted.
    QTRY_COMPARE_WITH_TIMEOUT(Quarvelo::derivationCount(), started + BruteForceGuard::kMaxAttempts, 20000);
    QVERIFY(guardEntries(packet.id()).contains(QStringLiteral("bf_lock_until_")));

    const quint64 before = Quarvelo::derivationCount();
    QStringList late(20, QStringLiteral("still wrong"));
    late[7] = kPassword;
    const QList<GuardedDecryptResult> results = attemptInParallel(packet, late);
    QCOMPARE(countOf(results, Outcome::Locked), late.size());
    QVERIFY(results[7].phrase.isEmpty());
    QCOMPARE(Quarvelo::derivationCount(), before);

    for (std::thread& thread : threads) {
        thread.join();
    }
    threads.clear();
    QCOMPARE(countOf(wrong, Outcome::WrongPassword), BruteForceGuard::kMaxAttempts);
    QVERIFY(BruteForceGuard::isLocked(packet.id()));
    QCOMPARE(secureStore().readInt(BruteForceGuard::kLockCountPrefix + packet.id()), qint64(1));
}

void TestGuardedDecrypt::outcomes()
{
    const SeedPacket packet = packetWith(1000);
    const GuardedDecryptResult wrong = GuardedDecrypt::decryptBlocking(packet, QStringLiteral("nope"));
    QCOMPARE(wrong.outcome, Outcome::WrongPassword);
    QCOMPARE(wrong.remaining, 4);
    QCOMPARE(wrong.lockSeconds, 0);

    const GuardedDecryptResult opened = GuardedDecrypt::decrypt(packet, kPassword).result();
    QCOMPARE(opened.outcome, Outcome::Opened);
    QCOMPARE(opened.phrase, kPhrase);
    QCOMPARE(guardEntries(packet.id()), (QMap<QString, QString>{}));

    // A damaged field is found before any derivation, and counts like a wrong password all the same. The readers
    // refuse such a field already, so the packet is made directly, as a caller holding one could.
    const SeedPacket damaged(packet.version(), packet.algorithm(), packet.kdf(), packet.kdfIterations(),
                             QStringLiteral("not base64!"), packet.nonce(), packet.tag(), packet.ciphertext(),
                             packet.createdUtc(), packet.label(), packet.id());
    const quint64 before = Quarvelo::derivationCount();
    const GuardedDecryptResult result = GuardedDecrypt::decryptBlocking(damaged, kPassword);
    QCOMPARE(result.outcome, Outcome::Damaged);
    QVERIFY(!result.detail.isEmpty());
    QCOMPARE(result.remaining, 4);
    QCOMPARE(Quarvelo::derivationCount(), before);
}

void TestGuardedDecrypt::cancelledDerivationGivesItsCountBack_data()
{
    QTest::addColumn<int>("earlierFailures");
    QTest::addColumn<int>("remainingAfter");
    QTest::newRow("first attempt") << 0 << 5;
    QTest::newRow("the fifth, which locked the seed") << 4 << 1;
}

// Closing the page or Control+C stops a derivation before it tried the password: its count, and the lock it
// imposed, are taken back.
void TestGuardedDecrypt::cancelledDerivationGivesItsCountBack()
{
    QFETCH(int, earlierFailures);
    QFETCH(int, remainingAfter);
    const SeedPacket packet = packetWith(1000);
    QString json = packet.toJsonString();
    json.replace(QStringLiteral("\"KdfIterations\":1000"), QStringLiteral("\"KdfIterations\":10000000"));
    const SeedPacket huge = SeedPacket::fromJsonString(json);
    for (int i = 0; i < earlierFailures; ++i) {
        BruteForceGuard::recordFailure(huge.id());
    }

    const CancelToken cancel;
    const quint64 before = Quarvelo::derivationCount();
    QFuture<GuardedDecryptResult> future = GuardedDecrypt::decrypt(huge, kPassword, cancel);
    QTRY_COMPARE(Quarvelo::derivationCount(), before + 1);
    QCOMPARE(BruteForceGuard::isLocked(huge.id()), earlierFailures == 4);
    cancel.cancel();
    QVERIFY_THROWS_EXCEPTION(DerivationCancelled, FutureErrors::takeResult(future));
    QVERIFY(!BruteForceGuard::isLocked(huge.id()));
    QCOMPARE(BruteForceGuard::remainingAttempts(huge.id()), remainingAfter);
    QCOMPARE(guardEntries(huge.id()).contains(QStringLiteral("bf_lock_count_")), false);
}

// The guard's store cannot be read: no attempt can be counted, so no key is derived.
void TestGuardedDecrypt::storeFailureDerivesNothing()
{
    const SeedPacket packet = packetWith(1000);
    MemorySecureStore failing;
    failing.setFailReads(true);
    setSecureStoreForTesting(&failing);
    const quint64 before = Quarvelo::derivationCount();
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, GuardedDecrypt::decryptBlocking(packet, kPassword));
    QCOMPARE(Quarvelo::derivationCount(), before);
}

// Control+C before the worker got to the guard: no attempt was made, so nothing is counted or derived.
void TestGuardedDecrypt::cancelledBeforeItStartsCountsNothing()
{
    const SeedPacket packet = packetWith(1000);
    const CancelToken cancel;
    cancel.cancel();
    const quint64 before = Quarvelo::derivationCount();
    QVERIFY_THROWS_EXCEPTION(DerivationCancelled, GuardedDecrypt::decryptBlocking(packet, kPassword, cancel));
    QCOMPARE(Quarvelo::derivationCount(), before);
    QCOMPARE(guardEntries(packet.id()), Entries{});
}

// Another process holding the lock file (here: a lock on a descriptor of the test's own, which flock treats alike):
// the attempt is neither counted nor derived until it is released.
void TestGuardedDecrypt::attemptWaitsForTheLockOfAnotherProcess()
{
    const SeedPacket packet = packetWith(1000);
    const QString path = GuardLock::filePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    bool held = true;
    const auto release = qScopeGuard([fd, &held] {
        if (held) {
            ::close(fd);
        }
    });
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    const quint64 before = Quarvelo::derivationCount();
    QFuture<GuardedDecryptResult> attempt = GuardedDecrypt::decrypt(packet, QStringLiteral("wrong"));
    QTest::qWait(200);
    QVERIFY(!attempt.isFinished());
    QCOMPARE(Quarvelo::derivationCount(), before);
    QCOMPARE(guardEntries(packet.id()), Entries{});
    ::close(fd);
    held = false;
    QCOMPARE(attempt.result().outcome, Outcome::WrongPassword);
    QCOMPARE(guardEntries(packet.id()), (Entries{{QStringLiteral("bf_attempts_"), QStringLiteral("1")}}));
}

// Without its lock no attempt is counted, so none is made.
void TestGuardedDecrypt::unusableLockFileDerivesNothing()
{
    const SeedPacket packet = packetWith(1000);
    const QString path = GuardLock::filePath();
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path)); // a folder where the lock file belongs
    const auto removeFolder = qScopeGuard([&path] { QDir().rmdir(path); });
    const quint64 before = Quarvelo::derivationCount();
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, GuardedDecrypt::decryptBlocking(packet, kPassword));
    QCOMPARE(Quarvelo::derivationCount(), before);
    QVERIFY(QDir().rmdir(path));
    QCOMPARE(GuardedDecrypt::decryptBlocking(packet, kPassword).outcome, Outcome::Opened);
}

QUARVEL_TEST_MAIN(TestGuardedDecrypt)
#include "tst_guarded_decrypt.moc"
