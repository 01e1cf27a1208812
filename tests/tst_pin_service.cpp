/*
 * Checks how the PIN is stored, verified and locked, using a store in memory and a clock that
 * stands still at kT0, so stored times and records can be compared exactly. init() installs both
 * before each row and cleanup() takes them out again. Most tests plant entries directly in the
 * store, call PinService and read the store back, which also shows what the service leaves
 * untouched. The last test does without the memory store and looks at the file on disk.
 */
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "services/pin_service.h"
#include "test_support.h"

#include <QFile>

#include <algorithm>

namespace {

// These must be the service's own key names, since the tests write and read its entries without
// going through it. The first holds the salted hash, the second a PIN in plain text.
const QString kHash = QStringLiteral("app_lock_pin_hash");
const QString kLegacy = QStringLiteral("app_lock_pin");
const QString kFailed = QStringLiteral("pin_failed_attempts");
const QString kUntil = QStringLiteral("pin_lock_until");
const QString kCount = QStringLiteral("pin_lockout_count");

constexpr qint64 kT0 = 1735689600000; // 2025-01-01T00:00:00Z

} // namespace

Q_DECLARE_METATYPE(PinVerifyResult)

// Readable failure messages for QCOMPARE.
char* toString(const PinVerifyResult& r)
{
    // The order is that of the initialisers in the tests: {30, 0, false} is a lockout of 30
    // seconds, no attempts left, refused. QTest::toString allocates the text and QCOMPARE frees
    // it.
    return QTest::toString(
        QStringLiteral("(lockoutSec %1, remaining %2, success %3)").arg(r.lockoutSec).arg(r.remaining).arg(r.success));
}

class TestPinService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void recordIsSaltedPbkdf2();
    void knownRecordsMatchOnlyTheirPin_data();
    void knownRecordsMatchOnlyTheirPin();
    void lockoutLadder();
    void successResetsEscalation();
    void lockoutRemainingRoundsUp_data();
    void lockoutRemainingRoundsUp();
    void lockEndBeyondLongestLockoutIsBroughtBack();
    void storedCountsAreClampedOrZero_data();
    void storedCountsAreClampedOrZero();
    void legacyPinIsMigrated_data();
    void legacyPinIsMigrated();
    void undecodableRecordCountsAsWrongPin_data();
    void undecodableRecordCountsAsWrongPin();
    void clearAndSetPinLeaveOtherKeys();
    void pinStateTellsAMissingRecordFromARemovedPin_data();
    void pinStateTellsAMissingRecordFromARemovedPin();
    void storeFailuresReachTheCaller();
    void asyncForms();
    void jsonFileBackedRoundTrip();

private:
    // Owned by the test: made in init() and deleted in cleanup(), after the service has been
    // detached from it.
    MemorySecureStore* m_store = nullptr;
};

void TestPinService::init()
{
    m_store = new MemorySecureStore;
    setSecureStoreForTesting(m_store);
    // From here time moves only when a test calls Clock::advanceMs().
    Clock::setFixedMs(kT0);
}

void TestPinService::cleanup()
{
    // Preferences are kept outside the memory store, so this flag would otherwise reach the next
    // row.
    Preferences().remove(QStringLiteral("lock_setup_done"));
    // Detached before the delete, so the service is not left with a pointer to a dead store.
    setSecureStoreForTesting(nullptr);
    delete m_store;
    m_store = nullptr;
    Clock::useSystemClock();
}

// The history is a list of steps played in order. An empty store means None on a first run but
// Missing once the setup is done. Removing a PIN must leave a mark in the store: "set remove"
// gives None, while "set remove lose" gives Missing because the mark is lost too.
void TestPinService::pinStateTellsAMissingRecordFromARemovedPin_data()
{
    QTest::addColumn<bool>("lockSetupDone");
    QTest::addColumn<QString>("history");
    QTest::addColumn<int>("state");
    using S = PinService::PinState;
    QTest::newRow("first run, nothing yet") << false << "" << int(S::None);
    QTest::newRow("first run, PIN cleared at start") << false << "set clear" << int(S::None);
    QTest::newRow("set") << true << "set" << int(S::Set);
    QTest::newRow("set, then removed in the settings") << true << "set remove" << int(S::None);
    QTest::newRow("removed, then set again") << true << "set remove set" << int(S::Set);
    QTest::newRow("set, then the store lost") << true << "set lose" << int(S::Missing);
    QTest::newRow("set up, store never written") << true << "" << int(S::Missing);
    QTest::newRow("removed, then the store lost") << true << "set remove lose" << int(S::Missing);
    QTest::newRow("legacy plain PIN") << true << "legacy" << int(S::Set);
}

void TestPinService::pinStateTellsAMissingRecordFromARemovedPin()
{
    QFETCH(bool, lockSetupDone);
    QFETCH(QString, history);
    QFETCH(int, state);
    Preferences().setBool(QStringLiteral("lock_setup_done"), lockSetupDone);
    // An entry for a seed, not for the PIN. It has to survive each step, and it keeps the store
    // from being empty when the PIN's own entries are gone.
    m_store->write(QStringLiteral("bf_lock_count_seed"), QStringLiteral("2"));
    for (const QString& step : history.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("set")) {
            PinService::setPin(QStringLiteral("1234"));
        } else if (step == QLatin1String("clear")) {
            PinService::clearPin();
        } else if (step == QLatin1String("remove")) {
            PinService::removePin();
        } else if (step == QLatin1String("legacy")) {
            m_store->write(kLegacy, QStringLiteral("1234"));
        } else if (step == QLatin1String("lose")) {
            // The keys are collected first, so the loop does not walk the store while removing
            // from it.
            const QStringList keys = m_store->readAll().keys();
            for (const QString& key : keys) {
                m_store->remove(key);
            }
            // The wipe took this entry too. Putting it back makes the case a store that lacks the
            // PIN's entries, not one that is empty.
            m_store->write(QStringLiteral("bf_lock_count_seed"), QStringLiteral("2"));
        }
    }
    QCOMPARE(int(PinService::pinState()), state);
    QCOMPARE(int(PinService::pinStateAsync().result()), state);
    // hasPin() is true for Set alone, so it cannot tell a lost record from no PIN; that is what
    // pinState() is for.
    QCOMPARE(PinService::hasPin(), state == int(PinService::PinState::Set));
    // The seeds' counters are never the PIN's business.
    QCOMPARE(m_store->read(QStringLiteral("bf_lock_count_seed")), std::optional<QString>(QStringLiteral("2")));
}

void TestPinService::recordIsSaltedPbkdf2()
{
    QVERIFY(!PinService::hasPin());
    // With no record there is nothing to match, and the answer is false, not an error.
    QVERIFY(!PinService::verifyPin(QStringLiteral("1234")));

    PinService::setPin(QStringLiteral("1234"));
    const QString first = m_store->read(kHash).value();
    // 16 bytes of salt take 24 base64 characters and 32 bytes of hash take 44; with the colon that
    // makes 24 + 1 + 44 = 69.
    QCOMPARE(first.size(), 69);
    QCOMPARE(first.count(QLatin1Char(':')), 1);
    QCOMPARE(QByteArray::fromBase64(first.section(':', 0, 0).toLatin1()).size(), 16);
    QCOMPARE(QByteArray::fromBase64(first.section(':', 1, 1).toLatin1()).size(), 32);
    QVERIFY(PinService::hasPin());

    PinService::setPin(QStringLiteral("1234"));
    const QString second = m_store->read(kHash).value();
    QVERIFY(second != first);
    // Each call draws a new salt, so the same PIN gives two different records.
    QVERIFY(first.section(':', 0, 0) != second.section(':', 0, 0));
    QVERIFY(PinService::verifyPin(QStringLiteral("1234")));
    QVERIFY(!PinService::verifyPin(QStringLiteral("1235")));
    QVERIFY(!PinService::verifyPin(QStringLiteral("12345")));
    QVERIFY(!PinService::verifyPin(QString()));
    // verifyPin counts nothing.
    QCOMPARE(m_store->read(kFailed), std::nullopt);
}

void TestPinService::knownRecordsMatchOnlyTheirPin_data()
{
    // Records computed independently (PBKDF2-HMAC-SHA256, 100 000 iterations, 32 bytes, UTF-8 PIN).
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("wrongPin");
    // The wrong PINs are near misses: two digits swapped here, the last digit changed in the next
    // row, and one accent dropped in the third. The last two rows share a salt, so their hashes
    // differ through the PIN alone.
    QTest::newRow("4821") << QStringLiteral("AAECAwQFBgcICQoLDA0ODw==:wmpH7CpIGbsLmht6VKVaCLZoFloVcHYAdmA4DgEdAUg=")
                          << QStringLiteral("4821") << QStringLiteral("4812");
    QTest::newRow("0000") << QStringLiteral("//79/Pv6+fj39vX08/Lx8A==:901RdWB9i27YFSUmEFMKkPEZhklnP5NUsiM4QsXJzkw=")
                          << QStringLiteral("0000") << QStringLiteral("0001");
    QTest::newRow("non-ascii") << QStringLiteral(
                                      "//79/Pv6+fj39vX08/Lx8A==:LES+N9KnIHklXCZvnGBmy9GCaVhN1Lurs7Yh0Ul9BuA=")
                               << QStringLiteral("pïn€") << QStringLiteral("pin€");
}

void TestPinService::knownRecordsMatchOnlyTheirPin()
{
    QFETCH(QString, record);
    QFETCH(QString, pin);
    QFETCH(QString, wrongPin);
    m_store->write(kHash, record);
    QVERIFY(PinService::verifyPin(pin));
    QVERIFY(!PinService::verifyPin(wrongPin));
    // A stored hash of another length never matches, even with the right PIN.
    m_store->write(kHash, record.left(25) + QStringLiteral("wmpH7CpIGbsLmht6VKVaCLZoFloVcHYAdmA4DgEdAQ=="));
    // The first 25 characters are the salt and the colon. The new hash part is still 44 characters
    // long, but two padding signs instead of one make it 31 bytes, not 32.
    QVERIFY(!PinService::verifyPin(pin));
}

void TestPinService::lockoutLadder()
{
    PinService::setPin(QStringLiteral("2580"));
    // Four wrong PINs count down 4, 3, 2, 1 without a lockout, and remainingAttempts() agrees with
    // the guard after each.
    for (int n = 4; n >= 1; --n) {
        QCOMPARE(PinService::verifyPinWithGuard(QStringLiteral("0000")), (PinVerifyResult{0, n, false}));
        QCOMPARE(PinService::remainingAttempts(), n);
    }
    // The fifth wrong PIN locks for 30 seconds. The failure count is removed, the end is stored as
    // an absolute time, and the lockout count goes to 1, which picks the next length.
    QCOMPARE(PinService::verifyPinWithGuard(QStringLiteral("0000")), (PinVerifyResult{30, 0, false}));
    QCOMPARE(m_store->read(kFailed), std::nullopt);
    QCOMPARE(m_store->readInt(kUntil), kT0 + 30000);
    QCOMPARE(m_store->readInt(kCount), qint64(1));

    // During the lockout even the right PIN is refused, and nothing is counted.
    Clock::advanceMs(10000);
    // 10 of the 30 seconds have passed, so 20 are left.
    QCOMPARE(PinService::verifyPinWithGuard(QStringLiteral("2580")), (PinVerifyResult{20, 0, false}));
    QCOMPARE(PinService::verifyPinWithGuard(QStringLiteral("0000")), (PinVerifyResult{20, 0, false}));
    QCOMPARE(m_store->read(kFailed), std::nullopt);
    // The failure count went when the lockout began, so five attempts are already waiting for its
    // end, although the guard reports 0 until then.
    QCOMPARE(PinService::remainingAttempts(), 5);

    // The later steps of the ladder. The last length appears twice because 600 seconds is the
    // longest and further lockouts stay there.
    for (const int expected : {60, 120, 300, 600, 600}) {
        // The remaining time comes in seconds and the clock moves in milliseconds. Landing exactly
        // on the end must already count as unlocked.
        Clock::advanceMs(PinService::lockoutRemaining() * 1000);
        QCOMPARE(PinService::lockoutRemaining(), 0);
        for (int n = 4; n >= 1; --n) {
            QCOMPARE(PinService::verifyPinWithGuard(QStringLiteral("1111")).remaining, n);
        }
        // The clock stands still between this line and the call, so the stored end can be compared
        // to the millisecond.
        const qint64 now = Clock::nowMs();
        QCOMPARE(PinService::verifyPinWithGuard(QStringLiteral("1111")), (PinVerifyResult{expected, 0, false}));
        QCOMPARE(m_store->readInt(kUntil), now + expected * 1000);
    }
    // One lockout of 30 seconds and five in the loop make six: the count goes on rising after the
    // length has reached its limit.
    QCOMPARE(m_store->readInt(kCount), qint64(6));
}

void TestPinService::successResetsEscalation()
{
    PinService::setPin(QStringLiteral("2580"));
    for (int lockout = 0; lockout < 2; ++lockout) {
        for (int i = 0; i < 5; ++i) {
            PinService::verifyPinWithGuard(QStringLiteral("9999"));
        }
        // Waiting out a lockout clears its time but not the escalation, so the count is 2 after
        // the loop.
        Clock::advanceMs(PinService::lockoutRemaining() * 1000);
    }
    QCOMPARE(m_store->readInt(kCount), qint64(2));
    PinService::verifyPinWithGuard(QStringLiteral("9999"));
    // The right PIN removes all three entries: failures, lock end and lockout count.
    QCOMPARE(PinService::verifyPinWithGuard(QStringLiteral("2580")), (PinVerifyResult{0, 5, true}));
    QCOMPARE(m_store->read(kFailed), std::nullopt);
    QCOMPARE(m_store->read(kUntil), std::nullopt);
    QCOMPARE(m_store->read(kCount), std::nullopt);
    for (int i = 0; i < 4; ++i) {
        PinService::verifyPinWithGuard(QStringLiteral("9999"));
    }
    // The ladder starts again at 30. Had the count of 2 survived, this would be the third lockout,
    // with 120 seconds.
    QCOMPARE(PinService::verifyPinWithGuard(QStringLiteral("9999")).lockoutSec, 30);
}

void TestPinService::lockoutRemainingRoundsUp_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    // Rounded up, so that 0 is reported only when the end has been reached: 1200 ms give 2, and a
    // single millisecond still gives 1.
    QTest::newRow("1.2 s left") << QString::number(kT0 + 1200) << 2;
    QTest::newRow("exactly 1 s") << QString::number(kT0 + 1000) << 1;
    QTest::newRow("1 ms left") << QString::number(kT0 + 1) << 1;
    QTest::newRow("the end") << QString::number(kT0) << 0;
    QTest::newRow("after the end") << QString::number(kT0 - 5000) << 0;
    // Text that is no number counts as no lockout.
    QTest::newRow("unparseable") << QStringLiteral("soon") << 0;
}

void TestPinService::lockoutRemainingRoundsUp()
{
    QFETCH(QString, stored);
    QFETCH(int, expected);
    m_store->write(kUntil, stored);
    QCOMPARE(PinService::lockoutRemaining(), expected);
    // An expired or unreadable end is left in place.
    QCOMPARE(m_store->read(kUntil), std::optional<QString>(stored));
}

void TestPinService::lockEndBeyondLongestLockoutIsBroughtBack()
{
    // An end a day away (the wall clock was set back after the lockout began) would keep the application locked.
    PinService::setPin(QStringLiteral("2580"));
    // 86400000 ms is one day, far more than the 600 seconds a lockout can last.
    m_store->writeInt(kUntil, kT0 + 86400000);
    QCOMPARE(PinService::lockoutRemaining(), 600);
    // The shortened end is written back. Otherwise the time left would be cut to 600 again at each
    // call and the lock would not run out for a day.
    QCOMPARE(m_store->readInt(kUntil), kT0 + 600000);
    Clock::advanceMs(600000);
    QCOMPARE(PinService::verifyPinWithGuard(QStringLiteral("2580")), (PinVerifyResult{0, 5, true}));
}

void TestPinService::storedCountsAreClampedOrZero_data()
{
    QTest::addColumn<QString>("failed");
    QTest::addColumn<QString>("lockouts");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<PinVerifyResult>("afterWrong");
    // A null string means that the entry is not written at all, unlike a value that cannot be
    // read. Both count as zero: five attempts left, then four after a wrong PIN.
    QTest::newRow("missing") << QString() << QString() << 5 << PinVerifyResult{0, 4, false};
    QTest::newRow("two") << QStringLiteral("2") << QString() << 3 << PinVerifyResult{0, 2, false};
    // More failures than allowed leave 0 attempts, not a negative number, and the next wrong PIN
    // locks. One earlier lockout makes it 60 seconds.
    QTest::newRow("seven") << QStringLiteral("7") << QStringLiteral("1") << 0 << PinVerifyResult{60, 0, false};
    QTest::newRow("negative") << QStringLiteral("-3") << QString() << 5 << PinVerifyResult{0, 4, false};
    QTest::newRow("not a number") << QStringLiteral("x") << QString() << 5 << PinVerifyResult{0, 4, false};
    QTest::newRow("corrupt lockout count")
        << QStringLiteral("4") << QStringLiteral("zz") << 1 << PinVerifyResult{30, 0, false};
    QTest::newRow("negative lockout count")
        << QStringLiteral("4") << QStringLiteral("-9") << 1 << PinVerifyResult{30, 0, false};
    // This is the largest signed 64-bit number, so adding one to it would overflow. The result
    // must be the longest lockout.
    QTest::newRow("large lockout count") << QStringLiteral("4") << QStringLiteral("9223372036854775807") << 1
                                         << PinVerifyResult{600, 0, false};
}

void TestPinService::storedCountsAreClampedOrZero()
{
    QFETCH(QString, failed);
    QFETCH(QString, lockouts);
    QFETCH(int, remaining);
    QFETCH(PinVerifyResult, afterWrong);
    // Has to come before the counts are planted, because setting a PIN clears them.
    PinService::setPin(QStringLiteral("2580"));
    if (!failed.isNull()) {
        m_store->write(kFailed, failed);
    }
    if (!lockouts.isNull()) {
        m_store->write(kCount, lockouts);
    }
    QCOMPARE(PinService::remainingAttempts(), remaining);
    QCOMPARE(PinService::verifyPinWithGuard(QStringLiteral("0000")), afterWrong);
}

void TestPinService::legacyPinIsMigrated_data()
{
    // The migration has to happen through whichever call comes first, so each row starts with a
    // different one.
    QTest::addColumn<bool>("throughHasPin");
    QTest::newRow("hasPin") << true;
    QTest::newRow("verifyPin") << false;
}

void TestPinService::legacyPinIsMigrated()
{
    QFETCH(bool, throughHasPin);
    // A record for another PIN is already there. The legacy entry wins and its hash replaces this
    // one.
    m_store->write(kHash, QStringLiteral("AAECAwQFBgcICQoLDA0ODw==:wmpH7CpIGbsLmht6VKVaCLZoFloVcHYAdmA4DgEdAUg="));
    m_store->write(kLegacy, QStringLiteral("7391"));
    if (throughHasPin) {
        QVERIFY(PinService::hasPin());
    } else {
        QVERIFY(PinService::verifyPin(QStringLiteral("7391")));
    }
    QCOMPARE(m_store->read(kLegacy), std::nullopt);
    QCOMPARE(m_store->read(kHash).value().size(), 69);
    QVERIFY(PinService::verifyPin(QStringLiteral("7391")));
    QVERIFY(!PinService::verifyPin(QStringLiteral("4821"))); // the record it replaced
    // Looks through all the values, not just the legacy key, so the plain PIN may not remain under
    // any name.
    QVERIFY(!m_store->readAll().values().contains(QStringLiteral("7391")));

    // An empty legacy entry is no PIN and stays as it is.
    PinService::clearPin();
    // Cleared first, because the hash from the migration above would count as a PIN by itself.
    m_store->write(kLegacy, QString());
    QVERIFY(!PinService::hasPin());
}

void TestPinService::undecodableRecordCountsAsWrongPin_data()
{
    QTest::addColumn<QString>("record");
    QTest::newRow("no colon") << QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
    QTest::newRow("two colons") << QStringLiteral("AAECAwQFBgcICQoLDA0ODw==:wmpH:7CpI");
    QTest::newRow("not base64") << QStringLiteral("!!!!:####");
    QTest::newRow("bare colon") << QStringLiteral(":");
}

void TestPinService::undecodableRecordCountsAsWrongPin()
{
    QFETCH(QString, record);
    m_store->write(kHash, record);
    // Only the presence of a record counts here, not whether it can be decoded. A damaged record
    // thus keeps the lock closed instead of passing for no PIN.
    QVERIFY(PinService::hasPin());
    QVERIFY(!PinService::verifyPin(QStringLiteral("4821")));
    // The attempt is counted like any wrong PIN, so five remaining become four.
    QCOMPARE(PinService::verifyPinWithGuard(QStringLiteral("4821")), (PinVerifyResult{0, 4, false}));
    // Setting a PIN again repairs it.
    PinService::setPin(QStringLiteral("4821"));
    // Five attempts, not four: the new PIN has also cleared the failure counted above.
    QCOMPARE(PinService::verifyPinWithGuard(QStringLiteral("4821")), (PinVerifyResult{0, 5, true}));
}

void TestPinService::clearAndSetPinLeaveOtherKeys()
{
    // The second key ends with the name of the PIN's own record, so the service must compare whole
    // keys and not parts of them.
    const QMap<QString, QString> others{{QStringLiteral("bf_attempts_x"), QStringLiteral("2")},
                                        {QStringLiteral("bf_lock_count_app_lock_pin_hash"), QStringLiteral("1")}};
    for (auto it = others.begin(); it != others.end(); ++it) {
        m_store->write(it.key(), it.value());
    }
    // Entries as an older PIN could have left them: a plain PIN, three failures, a lock with nine
    // seconds to go and two lockouts.
    const QMap<QString, QString> pinState{{kLegacy, QStringLiteral("1")},
                                          {kFailed, QStringLiteral("3")},
                                          {kUntil, QString::number(kT0 + 9000)},
                                          {kCount, QStringLiteral("2")}};
    for (auto it = pinState.begin(); it != pinState.end(); ++it) {
        m_store->write(it.key(), it.value());
    }
    PinService::setPin(QStringLiteral("2580"));
    QMap<QString, QString> expected = others;
    expected.insert(kHash, m_store->read(kHash).value());
    // The whole store is compared: the other entries and the new hash remain, and nothing else.
    // The four old entries are gone, so a new PIN starts with no lock and all attempts.
    QCOMPARE(m_store->readAll(), expected);
    QCOMPARE(PinService::lockoutRemaining(), 0);
    QCOMPARE(PinService::remainingAttempts(), 5);

    // Planted again, since setPin() has just removed them and clearPin() has to do so by itself.
    for (auto it = pinState.begin(); it != pinState.end(); ++it) {
        m_store->write(it.key(), it.value());
    }
    m_store->write(kHash, QStringLiteral("x:y"));
    PinService::clearPin();
    QCOMPARE(m_store->readAll(), others);
    QVERIFY(!PinService::hasPin());
    // An empty record counts as no PIN.
    m_store->write(kHash, QString());
    // An empty record differs from a damaged one: it reads as no PIN, and an empty PIN does not
    // match it.
    QVERIFY(!PinService::hasPin());
    QVERIFY(!PinService::verifyPin(QString()));
}

void TestPinService::storeFailuresReachTheCaller()
{
    PinService::setPin(QStringLiteral("2580"));
    m_store->setFailWrites(true);
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, PinService::setPin(QStringLiteral("1111")));
    // The guard has to store the failure it counts. When it cannot, it throws instead of
    // answering, so no attempt goes by uncounted.
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, PinService::verifyPinWithGuard(QStringLiteral("0000")));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, PinService::clearPin());
    // A plain check needs no write and still works. It also shows that the failed setPin() and
    // clearPin() left the old record in place.
    QVERIFY(PinService::verifyPin(QStringLiteral("2580")));
    m_store->setFailReads(true);
    // With reads failing too, the error must come through; an answer of "no PIN" or "no lockout"
    // would look like an open application.
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, PinService::hasPin());
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, PinService::lockoutRemaining());
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, PinService::remainingAttempts());
}

void TestPinService::asyncForms()
{
    PinService::setPinAsync(QStringLiteral("2580")).waitForFinished();
    QVERIFY(PinService::hasPinAsync().result());
    QVERIFY(PinService::verifyPinAsync(QStringLiteral("2580")).result());
    // Leaves one failure in the store, the starting point for the checks below.
    QCOMPARE(PinService::verifyPinWithGuardAsync(QStringLiteral("2581")).result(), (PinVerifyResult{0, 4, false}));

    // Overlapping checks are serialised: each counts from the count the previous one left.
    QList<QFuture<PinVerifyResult>> checks;
    for (int i = 0; i < 4; ++i) {
        checks << PinService::verifyPinWithGuardAsync(QStringLiteral("0000"));
    }
    QList<int> remaining;
    for (auto& f : checks) {
        remaining << f.result().remaining;
    }
    // Sorted, because the checks may run in another order than they were started in.
    std::sort(remaining.begin(), remaining.end());
    // From one failure, four more give 3, 2, 1 and 0, the last with a lockout. Two checks reading
    // the same count would show a number twice.
    QCOMPARE(remaining, (QList<int>{0, 1, 2, 3}));
    QCOMPARE(PinService::lockoutRemaining(), 30);

    // A store failure on the worker reaches the continuation, wrapped by QtConcurrent around the store's error.
    m_store->setFailReads(true);
    bool caught = false;
    auto failed = PinService::verifyPinWithGuardAsync(QStringLiteral("2580"))
                      .then([](PinVerifyResult) { return 1; })
                      .onFailed([&](const QUnhandledException& e) {
                          try {
                              // The store's error is packed inside the one caught here, so it is
                              // thrown again to find out its type.
                              std::rethrow_exception(e.exception());
                          } catch (const SecureStoreError&) {
                              caught = true;
                          }
                          return 0;
                      });
    // 0 comes from the failure branch and 1 would come from the success branch. result() waits for
    // the chain, so the flag is set before it is read.
    QCOMPARE(failed.result(), 0);
    QVERIFY(caught);
}

void TestPinService::jsonFileBackedRoundTrip()
{
    // Without a test store the service uses its own, which is kept in a file. cleanup() still
    // deletes the memory store made by init().
    setSecureStoreForTesting(nullptr);
    PinService::setPin(QStringLiteral("2580"));
    QCOMPARE(PinService::verifyPinWithGuard(QStringLiteral("2581")).remaining, 4);
    QFile file(Paths::secureStoreFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // The key is looked for first, to show that the record is in this file; the missing PIN below
    // would otherwise prove nothing.
    QVERIFY(content.contains("app_lock_pin_hash"));
    QVERIFY(!content.contains("2580"));
    QVERIFY(PinService::verifyPin(QStringLiteral("2580")));
    PinService::clearPin();
    QVERIFY(!PinService::hasPin());
}

QUARVEL_TEST_MAIN(TestPinService)
#include "tst_pin_service.moc"
