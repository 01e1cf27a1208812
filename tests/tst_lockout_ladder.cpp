#include "platform/secure_store.h"
#include "services/brute_force_guard.h"
#include "services/lockout_ladder.h"
#include "services/pin_service.h"
#include "test_support.h"

#include <limits>

// One rule for the PIN lockout and the per-seed lock: the same table of lock counts and stored lock ends drives both
// services, through the store and the injected clock.
class TestLockoutLadder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void fifthFailureLocksForTheStep_data();
    void fifthFailureLocksForTheStep();
    void storedEndIsReadWithinReach_data();
    void storedEndIsReadWithinReach();
    void farFutureSeedLockEndsWithinTheLongestStep();
};

namespace {

constexpr qint64 kT0 = 1735689600000; // 2025-01-01T00:00:00Z
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
const QString kSeed = QStringLiteral("0f8e1c2a-5b7d-4e3f-9a1b-2c3d4e5f6a7b");
const QString kPin = QStringLiteral("2580");

QString seedKey(const QString& prefix)
{
    return prefix + kSeed;
}

} // namespace

void TestLockoutLadder::initTestCase()
{
    Clock::setFixedMs(kT0);
    PinService::setPin(kPin);
}

void TestLockoutLadder::init()
{
    Clock::setFixedMs(kT0);
    SecureStore& store = secureStore();
    for (const QString& key :
         {PinService::kFailedAttemptsKey, PinService::kLockUntilKey, PinService::kLockoutCountKey}) {
        store.remove(key);
    }
    BruteForceGuard::recordSuccess(kSeed);
}

void TestLockoutLadder::cleanupTestCase()
{
    Clock::useSystemClock();
}

void TestLockoutLadder::fifthFailureLocksForTheStep_data()
{
    QTest::addColumn<QString>("storedCount");
    QTest::addColumn<int>("seconds");

    QTest::newRow("no lock before") << QString() << 30;
    QTest::newRow("damaged count") << QStringLiteral("x") << 30;
    QTest::newRow("negative count") << QStringLiteral("-4") << 30;
    QTest::newRow("after one") << QStringLiteral("1") << 60;
    QTest::newRow("after two") << QStringLiteral("2") << 120;
    QTest::newRow("after three") << QStringLiteral("3") << 300;
    QTest::newRow("after four") << QStringLiteral("4") << 600;
    QTest::newRow("after many") << QStringLiteral("57") << 600;
    QTest::newRow("largest count") << QStringLiteral("9223372036854775807") << 600;
}

void TestLockoutLadder::fifthFailureLocksForTheStep()
{
    QFETCH(QString, storedCount);
    QFETCH(int, seconds);
    SecureStore& store = secureStore();
    const qint64 count = SecureStore::parseInt(storedCount).value_or(0);
    const qint64 nextCount = count < 0 ? 1 : (count == std::numeric_limits<qint64>::max() ? count : count + 1);

    // The PIN: four wrong PINs already counted, the fifth locks.
    store.writeInt(PinService::kFailedAttemptsKey, 4);
    if (!storedCount.isEmpty()) {
        store.write(PinService::kLockoutCountKey, storedCount);
    }
    const PinVerifyResult pin = PinService::verifyPinWithGuard(QStringLiteral("0000"));
    QCOMPARE(pin, (PinVerifyResult{seconds, 0, false}));
    QCOMPARE(store.readInt(PinService::kLockUntilKey), kT0 + qint64(seconds) * 1000);
    QCOMPARE(store.readInt(PinService::kLockoutCountKey), nextCount);
    QVERIFY(!store.read(PinService::kFailedAttemptsKey));
    QCOMPARE(PinService::lockoutRemaining(), seconds);

    // The seed: the same count gives the same lock.
    store.writeInt(seedKey(BruteForceGuard::kAttemptsPrefix), 4);
    if (!storedCount.isEmpty()) {
        store.write(seedKey(BruteForceGuard::kLockCountPrefix), storedCount);
    }
    QCOMPARE(BruteForceGuard::recordFailure(kSeed), 0);
    QCOMPARE(store.readInt(seedKey(BruteForceGuard::kLockUntilPrefix)), kT0 + qint64(seconds) * 1000);
    QCOMPARE(store.readInt(seedKey(BruteForceGuard::kLockCountPrefix)), nextCount);
    QVERIFY(!store.read(seedKey(BruteForceGuard::kAttemptsPrefix)));
    QCOMPARE(BruteForceGuard::lockRemaining(kSeed), seconds);

    // Both end at the same moment: one millisecond before it they still hold, at it they are over.
    Clock::setFixedMs(kT0 + qint64(seconds) * 1000 - 1);
    QCOMPARE(PinService::lockoutRemaining(), 1);
    QVERIFY(BruteForceGuard::isLocked(kSeed));
    Clock::setFixedMs(kT0 + qint64(seconds) * 1000);
    QCOMPARE(PinService::lockoutRemaining(), 0);
    QVERIFY(!BruteForceGuard::isLocked(kSeed));
}

void TestLockoutLadder::storedEndIsReadWithinReach_data()
{
    QTest::addColumn<QString>("storedEnd");
    QTest::addColumn<int>("secondsLeft");
    // The end kept in the store afterwards (for a lock that still holds).
    QTest::addColumn<qint64>("keptEnd");

    const auto at = [](qint64 offsetMs) { return QString::number(kT0 + offsetMs); };
    QTest::newRow("passed") << at(-1) << 0 << qint64(0);
    QTest::newRow("ends now") << at(0) << 0 << qint64(0);
    QTest::newRow("unreadable") << QStringLiteral("soon") << 0 << qint64(0);
    QTest::newRow("1 ms ahead") << at(1) << 1 << kT0 + 1;
    QTest::newRow("1.2 s ahead") << at(1200) << 2 << kT0 + 1200;
    QTest::newRow("exactly the longest step") << at(600000) << 600 << kT0 + 600000;
    QTest::newRow("1 ms beyond the longest step") << at(600001) << 600 << kT0 + 600000;
    QTest::newRow("an hour ahead") << at(3600 * 1000) << 600 << kT0 + 600000;
    QTest::newRow("30 days ahead") << at(30 * kDayMs) << 600 << kT0 + 600000;
    QTest::newRow("largest time") << QStringLiteral("9223372036854775807") << 600 << kT0 + 600000;
}

void TestLockoutLadder::storedEndIsReadWithinReach()
{
    QFETCH(QString, storedEnd);
    QFETCH(int, secondsLeft);
    QFETCH(qint64, keptEnd);
    SecureStore& store = secureStore();
    store.write(PinService::kLockUntilKey, storedEnd);
    store.write(seedKey(BruteForceGuard::kLockUntilPrefix), storedEnd);
    store.writeInt(seedKey(BruteForceGuard::kLockCountPrefix), 2);

    QCOMPARE(PinService::lockoutRemaining(), secondsLeft);
    QCOMPARE(BruteForceGuard::isLocked(kSeed), secondsLeft > 0);
    QCOMPARE(BruteForceGuard::lockRemaining(kSeed), secondsLeft);
    QCOMPARE(BruteForceGuard::remainingAttempts(kSeed), secondsLeft > 0 ? 0 : 5);
    if (secondsLeft > 0) {
        QCOMPARE(store.readInt(PinService::kLockUntilKey), keptEnd);
        QCOMPARE(store.readInt(seedKey(BruteForceGuard::kLockUntilPrefix)), keptEnd);
    } else {
        // The PIN keeps an expired end in place; the seed guard clears it. Neither touches the lock count.
        QCOMPARE(store.read(PinService::kLockUntilKey), std::optional<QString>(storedEnd));
        QVERIFY(!store.read(seedKey(BruteForceGuard::kLockUntilPrefix)));
    }
    QCOMPARE(store.readInt(seedKey(BruteForceGuard::kLockCountPrefix)), 2);
}

// A lock end far in the future (a clock set back, a damaged entry) keeps the seed locked for at most the longest
// step from the moment it is seen, not for as long as it says.
void TestLockoutLadder::farFutureSeedLockEndsWithinTheLongestStep()
{
    SecureStore& store = secureStore();
    store.writeInt(seedKey(BruteForceGuard::kLockUntilPrefix), kT0 + 30 * kDayMs);
    QVERIFY(BruteForceGuard::isLocked(kSeed));

    Clock::setFixedMs(kT0 + 599 * 1000);
    QVERIFY(BruteForceGuard::isLocked(kSeed));
    QCOMPARE(BruteForceGuard::lockRemaining(kSeed), 1);
    Clock::setFixedMs(kT0 + 600 * 1000);
    QVERIFY(!BruteForceGuard::isLocked(kSeed));
    QCOMPARE(BruteForceGuard::remainingAttempts(kSeed), 5);
}

QUARVEL_TEST_MAIN(TestLockoutLadder)
#include "tst_lockout_ladder.moc"
