/*
 * Checks the guard that counts failed attempts for a seed id, locks the id after the fifth failure
 * and lengthens later locks. Before a test a new memory store is installed and the clock is
 * pinned, so lock ends can be compared to the millisecond. State passes through three secure-store
 * entries per id (attempts, lock end, lock count), which the tests seed or read directly beside
 * the guard's own answers. Older records kept in the preferences are taken over and removed when
 * the guard is asked about that id. Two tests replace the memory store with the real JSON file.
 */
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "services/brute_force_guard.h"
#include "test_support.h"

#include <QFile>

namespace {

// The clock stands here at the start of a test and moves when a test moves it, so the first lock
// must end at exactly kT0 + 30000.
constexpr qint64 kT0 = 1735689600000; // 2025-01-01T00:00:00Z
const QString kSeed = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// These three helpers spell the keys out instead of asking the guard for them, so a changed
// prefix, which would orphan entries already stored, fails here. The id is appended as it is,
// without escaping.
QString attemptsKey(const QString& id)
{
    return QStringLiteral("bf_attempts_") + id;
}
// Holds the end of the lock in epoch milliseconds, as decimal text.
QString untilKey(const QString& id)
{
    return QStringLiteral("bf_lock_until_") + id;
}
// Holds how many locks were imposed since the last success. It outlives the lock itself, because
// it selects the length of the next one.
QString countKey(const QString& id)
{
    return QStringLiteral("bf_lock_count_") + id;
}

} // namespace

class TestBruteForceGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void lockLadder();
    void successResetsEscalation();
    void expiryKeepsTheLockCount();
    void storedValues_data();
    void storedValues();
    void legacyRecords_data();
    void legacyRecords();
    void resetAllSparesOtherKeys();
    void oddSeedIdsStayInTheirOwnKeys_data();
    void oddSeedIdsStayInTheirOwnKeys();
    void storeFailuresReachTheCaller();
    void jsonFileBacked();
    void admissionCountsBeforeTheDerivation();
    void givingBackACancelledAttempt_data();
    void givingBackACancelledAttempt();

private:
    // Owned by the fixture: created in init, deleted in cleanup. The guard reaches the same object
    // through the global set by setSecureStoreForTesting, so a test can seed entries and inspect
    // what the guard wrote.
    MemorySecureStore* m_store = nullptr;
};

void TestBruteForceGuard::init()
{
    // The preferences are a real file that outlasts a test; older records left in it would be
    // taken over by the next one.
    QFile::remove(Paths::preferencesFile());
    m_store = new MemorySecureStore;
    setSecureStoreForTesting(m_store);
    Clock::setFixedMs(kT0);
}

void TestBruteForceGuard::cleanup()
{
    // Detached before the delete, otherwise the global would point to a destroyed store.
    setSecureStoreForTesting(nullptr);
    delete m_store;
    m_store = nullptr;
    Clock::useSystemClock();
}

// Climbs the lock lengths 30, 60, 120, 300, 600 and again 600 seconds, where the last step repeats
// instead of growing.
void TestBruteForceGuard::lockLadder()
{
    QVERIFY(!BruteForceGuard::isLocked(kSeed));
    QCOMPARE(BruteForceGuard::remainingAttempts(kSeed), 5);
    for (const int expected : {4, 3, 2, 1}) {
        QCOMPARE(BruteForceGuard::recordFailure(kSeed), expected);
        QCOMPARE(BruteForceGuard::remainingAttempts(kSeed), expected);
    }
    QCOMPARE(BruteForceGuard::recordFailure(kSeed), 0);
    QVERIFY(BruteForceGuard::isLocked(kSeed));
    QCOMPARE(BruteForceGuard::remainingAttempts(kSeed), 0);
    QCOMPARE(BruteForceGuard::lockRemaining(kSeed), 30);
    // Imposing the lock removes the attempts entry, so counting starts from zero once the lock is
    // over.
    QCOMPARE(m_store->read(attemptsKey(kSeed)), std::nullopt);
    QCOMPARE(m_store->read(countKey(kSeed)), std::optional<QString>(QStringLiteral("1")));
    QCOMPARE(m_store->readInt(untilKey(kSeed)), kT0 + 30000);

    // Each lock lasts exactly its time: locked 1 ms before the end, open at the end.
    for (const int seconds : {60, 120, 300, 600, 600}) {
        // The end of the lock imposed in the previous round, or by the failures above in the first
        // round.
        const qint64 until = m_store->readInt(untilKey(kSeed));
        Clock::setFixedMs(until - 1);
        QVERIFY(BruteForceGuard::isLocked(kSeed));
        // One millisecond left is reported as 1 second: the rest is rounded up, so a standing lock
        // does not show 0 seconds.
        QCOMPARE(BruteForceGuard::lockRemaining(kSeed), 1);
        Clock::setFixedMs(until);
        QVERIFY(!BruteForceGuard::isLocked(kSeed));
        QCOMPARE(BruteForceGuard::remainingAttempts(kSeed), 5);
        // Four failures leave one attempt; the fifth, below, must return 0 and lock.
        for (int i = 0; i < 4; ++i) {
            BruteForceGuard::recordFailure(kSeed);
        }
        QCOMPARE(BruteForceGuard::recordFailure(kSeed), 0);
        // The clock stands at the end of the old lock, so the new one is measured from there. In
        // the first round that is kT0 + 30000 + 60000 = kT0 + 90000.
        QCOMPARE(m_store->readInt(untilKey(kSeed)), until + seconds * 1000);
        QCOMPARE(BruteForceGuard::lockRemaining(kSeed), seconds);
    }
    // One lock before the loop and five in it. The count goes on rising although the length has
    // reached its ceiling of 600.
    QCOMPARE(m_store->readInt(countKey(kSeed)), qint64(6));
}

void TestBruteForceGuard::successResetsEscalation()
{
    // Two full locks, of 30 and 60 seconds. Moving the clock by the reported rest lands exactly on
    // the end, where the id is open again.
    for (int lock = 0; lock < 2; ++lock) {
        for (int i = 0; i < 5; ++i) {
            BruteForceGuard::recordFailure(kSeed);
        }
        Clock::advanceMs(BruteForceGuard::lockRemaining(kSeed) * 1000);
    }
    // One failure after the second lock, so that the success below finds an attempts entry beside
    // the lock count.
    BruteForceGuard::recordFailure(kSeed);
    QCOMPARE(m_store->readInt(countKey(kSeed)), qint64(2));
    BruteForceGuard::recordSuccess(kSeed);
    // A success removes the entries instead of writing zeros, hence the empty map.
    QCOMPARE(m_store->readAll(), (QMap<QString, QString>{}));
    for (int i = 0; i < 5; ++i) {
        BruteForceGuard::recordFailure(kSeed);
    }
    // Back to the first step. Had the count of 2 survived, this lock would last 120 seconds.
    QCOMPARE(BruteForceGuard::lockRemaining(kSeed), 30);
}

void TestBruteForceGuard::expiryKeepsTheLockCount()
{
    // A lock that ended one millisecond ago, with attempts that a finished lock must not carry on.
    m_store->write(untilKey(kSeed), QString::number(kT0 - 1));
    m_store->write(attemptsKey(kSeed), QStringLiteral("3"));
    m_store->write(countKey(kSeed), QStringLiteral("2"));
    // The query also tidies up: it deletes the expired end and the attempts, and keeps the lock
    // count. The next check depends on this call having run.
    QVERIFY(!BruteForceGuard::isLocked(kSeed));
    QCOMPARE(m_store->readAll(), (QMap<QString, QString>{{countKey(kSeed), QStringLiteral("2")}}));
    // The 3 stored attempts are gone, so a full five are needed; with two locks on record the
    // third lasts 120 seconds.
    for (int i = 0; i < 5; ++i) {
        BruteForceGuard::recordFailure(kSeed);
    }
    QCOMPARE(BruteForceGuard::lockRemaining(kSeed), 120);
}

// In the text columns a null string means that the entry is absent, both in what is seeded and in
// what is expected afterwards. lockSecondsAfter is 0 where the next failure leaves the id open.
void TestBruteForceGuard::storedValues_data()
{
    // Stored entries, then what the guard reports and what the next failure gives.
    QTest::addColumn<QString>("attempts");
    QTest::addColumn<QString>("until");
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("nextFailure");
    QTest::addColumn<QString>("attemptsAfter");
    QTest::addColumn<int>("lockSecondsAfter");
    // Null, not merely empty: storedValues tests isNull() to decide whether to write the entry at
    // all.
    const QString none;
    // Unreadable and negative attempts count as zero: 5 remain, and the next failure stores "1"
    // and returns 4.
    QTest::newRow("attempts not a number") << "abc" << none << none << false << 5 << 4 << "1" << 0;
    QTest::newRow("attempts negative") << "-3" << none << none << false << 5 << 4 << "1" << 0;
    // 5 - 7 is reported as 0, not as -2. The id is still open because no lock end is stored; the
    // next failure imposes the lock.
    QTest::newRow("attempts seven, not locked") << "7" << none << none << false << 0 << 0 << QString() << 30;
    QTest::newRow("attempts two") << "2" << none << none << false << 3 << 2 << "3" << 0;
    // An unreadable end is handled like one that has passed, which also drops the 4 attempts. That
    // is why 5 remain and not 1.
    QTest::newRow("end time corrupt: expired") << "4"
                                               << "later" << none << false << 5 << 4 << "1" << 0;
    // A count that is unreadable or negative is taken as no earlier lock, so the fifth failure
    // gives the first step of 30 seconds.
    QTest::newRow("lock count corrupt") << "4" << none << "x" << false << 1 << 0 << QString() << 30;
    QTest::newRow("lock count negative") << "4" << none << "-2" << false << 1 << 0 << QString() << 30;
    // The largest qint64: adding one to it would overflow, and the lock must still come out at the
    // ceiling of 600 seconds.
    QTest::newRow("lock count large") << "4" << none << "9223372036854775807" << false << 1 << 0 << QString() << 600;
    // 2500 ms are rounded up to 3 seconds. A failure recorded during the lock is counted from zero
    // ("1", so 4 remain) and leaves the end of the lock where it was.
    QTest::newRow("locked") << none << QString::number(kT0 + 2500) << "1" << true << 0 << 4 << "1" << 3;
}

void TestBruteForceGuard::storedValues()
{
    QFETCH(QString, attempts);
    QFETCH(QString, until);
    QFETCH(QString, count);
    QFETCH(bool, locked);
    QFETCH(int, remaining);
    QFETCH(int, nextFailure);
    QFETCH(QString, attemptsAfter);
    QFETCH(int, lockSecondsAfter);
    if (!attempts.isNull()) {
        m_store->write(attemptsKey(kSeed), attempts);
    }
    if (!until.isNull()) {
        m_store->write(untilKey(kSeed), until);
    }
    if (!count.isNull()) {
        m_store->write(countKey(kSeed), count);
    }
    // The order matters: the two queries must describe the seeded state, and recordFailure then
    // changes it.
    QCOMPARE(BruteForceGuard::isLocked(kSeed), locked);
    QCOMPARE(BruteForceGuard::remainingAttempts(kSeed), remaining);
    QCOMPARE(BruteForceGuard::recordFailure(kSeed), nextFailure);
    QCOMPARE(m_store->read(attemptsKey(kSeed)),
             attemptsAfter.isNull() ? std::nullopt : std::optional<QString>(attemptsAfter));
    QCOMPARE(BruteForceGuard::lockRemaining(kSeed), lockSecondsAfter);
}

// An empty optional means that the old key is not written, or, for attemptsAfter, that no attempts
// entry may exist afterwards.
void TestBruteForceGuard::legacyRecords_data()
{
    QTest::addColumn<std::optional<qint64>>("legacyAttempts");
    QTest::addColumn<std::optional<bool>>("legacyLocked");
    QTest::addColumn<std::optional<QString>>("attemptsAfter");
    QTest::addColumn<bool>("lockedAfter");
    QTest::newRow("attempts 3, no flag") << std::optional<qint64>(3) << std::optional<bool>()
                                         << std::optional<QString>("3") << false;
    // The flag alone decides: with it set, the id is locked whether the old attempts are 0 or
    // missing, as in the next row.
    QTest::newRow("attempts 0, locked") << std::optional<qint64>(0) << std::optional<bool>(true)
                                        << std::optional<QString>() << true;
    QTest::newRow("only the flag") << std::optional<qint64>() << std::optional<bool>(true) << std::optional<QString>()
                                   << true;
    QTest::newRow("attempts 2, flag false")
        << std::optional<qint64>(2) << std::optional<bool>(false) << std::optional<QString>("2") << false;
}

void TestBruteForceGuard::legacyRecords()
{
    QFETCH(std::optional<qint64>, legacyAttempts);
    QFETCH(std::optional<bool>, legacyLocked);
    QFETCH(std::optional<QString>, attemptsAfter);
    QFETCH(bool, lockedAfter);
    {
        Preferences prefs;
        if (legacyAttempts) {
            prefs.setInt(QStringLiteral("bf_attempts_") + kSeed, *legacyAttempts);
        }
        if (legacyLocked) {
            prefs.setBool(QStringLiteral("bf_locked_") + kSeed, *legacyLocked);
        }
        // Belongs to another id. Taking over the record of kSeed must leave it in place, which the
        // last line of the test checks.
        prefs.setInt(QStringLiteral("bf_attempts_other"), 4);
    }
    // The secure store's attempts are replaced; the lock count is not touched.
    m_store->write(attemptsKey(kSeed), QStringLiteral("1"));
    m_store->write(countKey(kSeed), QStringLiteral("3"));
    // Rows that expect no attempts entry start without one, so they do not test the removal of an
    // existing entry.
    if (!attemptsAfter) {
        m_store->remove(attemptsKey(kSeed));
    }

    // This first query is what takes the old record over; the checks below look at what it left in
    // both places.
    QCOMPARE(BruteForceGuard::isLocked(kSeed), lockedAfter);
    QCOMPARE(m_store->read(attemptsKey(kSeed)), attemptsAfter);
    QCOMPARE(m_store->read(countKey(kSeed)), std::optional<QString>(QStringLiteral("3")));
    if (lockedAfter) {
        // The old record has no end time, so the lock runs 30 seconds from the takeover. The
        // stored count of 3, which would select 300 seconds for a new lock, is neither used nor
        // raised.
        QCOMPARE(m_store->readInt(untilKey(kSeed)), kT0 + 30000);
        Clock::advanceMs(30000);
        // Stays open also because the old flag is gone; if it were still there, this query would
        // find it and could lock again.
        QVERIFY(!BruteForceGuard::isLocked(kSeed));
    } else {
        QCOMPARE(m_store->read(untilKey(kSeed)), std::nullopt);
    }
    const Preferences prefs;
    // Both old keys must be gone in every row, including the one whose flag is false.
    QVERIFY(!prefs.contains(QStringLiteral("bf_attempts_") + kSeed));
    QVERIFY(!prefs.contains(QStringLiteral("bf_locked_") + kSeed));
    QCOMPARE(prefs.getInt(QStringLiteral("bf_attempts_other")), std::optional<qint64>(4));
}

void TestBruteForceGuard::resetAllSparesOtherKeys()
{
    // Neighbours that must survive, with bf_attempt_x as the near miss: it lacks the "s" of the
    // bf_attempts_ prefix.
    const QMap<QString, QString> pinKeys{{QStringLiteral("app_lock_pin_hash"), QStringLiteral("a:b")},
                                         {QStringLiteral("app_lock_pin"), QStringLiteral("1234")},
                                         {QStringLiteral("pin_failed_attempts"), QStringLiteral("2")},
                                         {QStringLiteral("pin_lock_until"), QString::number(kT0 + 1000)},
                                         {QStringLiteral("pin_lockout_count"), QStringLiteral("1")},
                                         {QStringLiteral("bf_attempt_x"), QStringLiteral("1")}};
    for (auto it = pinKeys.begin(); it != pinKeys.end(); ++it) {
        m_store->write(it.key(), it.value());
    }
    // Five failures lock each of the two ids and leave two entries apiece, four in all; the single
    // failure of "c" below adds the fifth.
    for (const QString& seed : {QStringLiteral("a"), QStringLiteral("b")}) {
        for (int i = 0; i < 5; ++i) {
            BruteForceGuard::recordFailure(seed); // until + count each
        }
    }
    BruteForceGuard::recordFailure(QStringLiteral("c")); // attempts
    {
        Preferences prefs;
        // Three old entries for two ids. The lock-until key further down has a prefix that the
        // guard uses in the secure store but not in the preferences, so it must stay.
        prefs.setInt(QStringLiteral("bf_attempts_d"), 2);
        prefs.setBool(QStringLiteral("bf_locked_d"), true);
        prefs.setBool(QStringLiteral("bf_locked_e"), false);
        prefs.setBool(QStringLiteral("auto_lock_enabled"), true);
        prefs.setString(QStringLiteral("bf_lock_until_x"), QStringLiteral("not a legacy key"));
        prefs.setStringList(QStringLiteral("storage_selected_paths"), {QStringLiteral("E:\\")});
    }

    // The result counts removed entries, not ids: five from the secure store and three from the
    // preferences.
    QCOMPARE(BruteForceGuard::resetAll(), 5 + 3);
    QCOMPARE(m_store->readAll(), pinKeys);
    const Preferences prefs;
    QStringList keys = prefs.keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{QStringLiteral("auto_lock_enabled"), QStringLiteral("bf_lock_until_x"),
                                QStringLiteral("storage_selected_paths")}));
    // The clock has not moved since "a" was locked, so this can be open only because its entries
    // are gone.
    QVERIFY(!BruteForceGuard::isLocked(QStringLiteral("a")));
    QCOMPARE(BruteForceGuard::resetAll(), 0);
}

// The ids go into the keys unescaped, so these hold characters with a meaning in paths, JSON or
// settings files. The empty id gives keys that consist of the bare prefix.
void TestBruteForceGuard::oddSeedIdsStayInTheirOwnKeys_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("empty") << QString();
    QTest::newRow("path climb") << QStringLiteral("../../app_lock_pin_hash");
    QTest::newRow("backslashes") << QStringLiteral("..\\..\\Windows\\x");
    QTest::newRow("quotes and braces") << QStringLiteral("\"}, \"app_lock_pin_hash\": \"");
    QTest::newRow("separators") << QStringLiteral("a=b;c\n[General]\td");
    QTest::newRow("prefix of another key") << QStringLiteral("lock_count_x");
    QTest::newRow("non-ascii") << QStringLiteral("seed-été-😀");
}

void TestBruteForceGuard::oddSeedIdsStayInTheirOwnKeys()
{
    QFETCH(QString, id);
    setSecureStoreForTesting(nullptr); // the real file, whose keys are JSON text
    // This file also outlasts a test, so it is removed before the entries are seeded.
    QFile::remove(Paths::secureStoreFile());
    secureStore().write(QStringLiteral("app_lock_pin_hash"), QStringLiteral("keep"));
    secureStore().write(QStringLiteral("bf_attempts_x"), QStringLiteral("2"));
    Preferences().setInt(QStringLiteral("bf_attempts_") + id, 2);

    // Two attempts carried over from the older record, so the third failure locks.
    QCOMPARE(BruteForceGuard::recordFailure(id), 2);
    QCOMPARE(BruteForceGuard::recordFailure(id), 1);
    QCOMPARE(BruteForceGuard::recordFailure(id), 0);
    QVERIFY(BruteForceGuard::isLocked(id));
    // The neighbour "x" still has its own 2 attempts, so 3 remain; nothing recorded for the odd id
    // went to it.
    QCOMPARE(BruteForceGuard::remainingAttempts(QStringLiteral("x")), 3);
    // The whole content is compared, so a key that was cut, split or merged with another on its
    // way through the file would show up. The odd id has no attempts entry, since its lock removed
    // it.
    const QMap<QString, QString> expected{{QStringLiteral("app_lock_pin_hash"), QStringLiteral("keep")},
                                          {QStringLiteral("bf_attempts_x"), QStringLiteral("2")},
                                          {untilKey(id), QString::number(kT0 + 30000)},
                                          {countKey(id), QStringLiteral("1")}};
    QCOMPARE(secureStore().readAll(), expected);
    QVERIFY(Preferences().keys().isEmpty());

    BruteForceGuard::recordSuccess(id);
    QVERIFY(!BruteForceGuard::isLocked(id));
    // The success already removed the entries of the odd id, so the one removed here is
    // bf_attempts_x.
    QCOMPARE(BruteForceGuard::resetAll(), 1);
    QCOMPARE(secureStore().readAll(),
             (QMap<QString, QString>{{QStringLiteral("app_lock_pin_hash"), QStringLiteral("keep")}}));
}

void TestBruteForceGuard::storeFailuresReachTheCaller()
{
    // Recorded while the store still works, so that there is an entry whose update and removal can
    // fail.
    BruteForceGuard::recordFailure(kSeed);
    m_store->setFailWrites(true);
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, BruteForceGuard::recordFailure(kSeed));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, BruteForceGuard::recordSuccess(kSeed));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, BruteForceGuard::resetAll());
    // Reads still work, and the failed calls changed nothing: one failure is counted, so 4 remain.
    QCOMPARE(BruteForceGuard::remainingAttempts(kSeed), 4);
    // With reads failing too, the queries must throw. An answer of "not locked" would open an id
    // whose state is unknown.
    m_store->setFailReads(true);
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, BruteForceGuard::isLocked(kSeed));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, BruteForceGuard::remainingAttempts(kSeed));
}

void TestBruteForceGuard::jsonFileBacked()
{
    setSecureStoreForTesting(nullptr);
    QFile::remove(Paths::secureStoreFile());
    for (int i = 0; i < 5; ++i) {
        BruteForceGuard::recordFailure(kSeed);
    }
    // A new process (here: a fresh read of the file) still sees the lock.
    const QMap<QString, QString> onDisk = JsonFileSecureStore(Paths::secureStoreFile()).readAll();
    // value() gives an empty string for a missing key, so an absent lock end fails this comparison
    // as well.
    QCOMPARE(onDisk.value(untilKey(kSeed)), QString::number(kT0 + 30000));
    QVERIFY(BruteForceGuard::isLocked(kSeed));
}

// An admitted attempt is a failure already counted; the fifth locks at once and the next is refused, counting nothing.
void TestBruteForceGuard::admissionCountsBeforeTheDerivation()
{
    // The fifth attempt is itself admitted, although it imposes the lock; the refusal starts with
    // the sixth.
    for (const int expected : {4, 3, 2, 1, 0}) {
        const BruteForceGuard::Admission admission = BruteForceGuard::admitAttempt(kSeed);
        QVERIFY(admission.admitted);
        QCOMPARE(admission.remaining, expected);
        QCOMPARE(admission.imposedLock, expected == 0);
    }
    QCOMPARE(BruteForceGuard::lockRemaining(kSeed), 30);
    // A copy of the entries under the lock, to show that neither the refusal nor giving it back
    // alters any of them.
    const QMap<QString, QString> locked = m_store->readAll();
    Clock::advanceMs(1500);
    const BruteForceGuard::Admission refused = BruteForceGuard::admitAttempt(kSeed);
    QVERIFY(!refused.admitted);
    // 30000 - 1500 = 28500 ms are left, rounded up to 29 seconds.
    QCOMPARE(refused.lockSeconds, 29);
    QCOMPARE(m_store->readAll(), locked);
    // A refused attempt was not counted, so it has nothing to return and must not lift the
    // standing lock.
    QVERIFY(!BruteForceGuard::giveBack(kSeed, refused));
    QCOMPARE(m_store->readAll(), locked);
}

using Entries = QMap<QString, QString>;

// Each row makes some failures, admits one attempt, plays the steps in "meanwhile" and then gives
// the attempt back. "after" lists the remaining entries without the lock end.
void TestBruteForceGuard::givingBackACancelledAttempt_data()
{
    QTest::addColumn<int>("earlierFailures");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("givenBack");
    QTest::addColumn<Entries>("after");
    const QString a = attemptsKey(kSeed);
    const QString c = countKey(kSeed);
    QTest::newRow("the only attempt") << 0 << QString() << true << Entries{};
    // Both the lock and its count go, and the attempts return to 4, as if the fifth had not been
    // made.
    QTest::newRow("the fifth: its lock is lifted") << 4 << QString() << true << Entries{{a, "4"}};
    // 1 failure + 2 admitted attempts = 3; giving one back leaves 2, so the other one stays
    // counted.
    QTest::newRow("another attempt counted since") << 1 << QStringLiteral("admit") << true << Entries{{a, "2"}};
    // The success has already cleared the count, so there is nothing left to take the attempt
    // from.
    QTest::newRow("a success since") << 2 << QStringLiteral("success") << false << Entries{};
    // The lock stands, so nothing is taken back (the attempt errs on the safe side).
    QTest::newRow("a lock imposed since") << 1 << QStringLiteral("lock") << false << Entries{{c, "1"}};
    // The one attempt now stored was made after the lock. Taking it away would credit the old
    // attempt against a new run.
    QTest::newRow("a lock imposed and ended since, counting again")
        << 1 << QStringLiteral("lock, expiry, failure") << false << Entries{{a, "1"}, {c, "1"}};
    // The admitted attempt imposed the first lock, but the second comes from later failures and
    // must stand, with a count of 2.
    QTest::newRow("the fifth, then another lock in between")
        << 4 << QStringLiteral("expiry, lock") << false << Entries{{c, "2"}};
}

void TestBruteForceGuard::givingBackACancelledAttempt()
{
    QFETCH(int, earlierFailures);
    QFETCH(QString, meanwhile);
    QFETCH(bool, givenBack);
    // The alias is needed because the comma in QMap<QString, QString> would split the macro's
    // argument.
    QFETCH(Entries, after);
    for (int i = 0; i < earlierFailures; ++i) {
        BruteForceGuard::recordFailure(kSeed);
    }
    const BruteForceGuard::Admission admission = BruteForceGuard::admitAttempt(kSeed);
    QVERIFY(admission.admitted);
    for (const QString& step : meanwhile.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("admit")) {
            QVERIFY(BruteForceGuard::admitAttempt(kSeed).admitted);
        } else if (step == QLatin1String("success")) {
            BruteForceGuard::recordSuccess(kSeed);
        } else if (step == QLatin1String("lock")) {
            // Fails as often as the lock needs: three times after two counted attempts, five times
            // after an expired lock.
            while (!BruteForceGuard::isLocked(kSeed)) {
                BruteForceGuard::recordFailure(kSeed);
            }
        } else if (step == QLatin1String("expiry")) {
            Clock::advanceMs(BruteForceGuard::lockRemaining(kSeed) * 1000);
            // This query also deletes the expired entries, so the steps that follow start from a
            // clean count.
            QVERIFY(!BruteForceGuard::isLocked(kSeed));
        } else if (step == QLatin1String("failure")) {
            BruteForceGuard::recordFailure(kSeed);
        }
    }
    // Read before giveBack, so that the next check can tell a lifted lock from one that did not
    // exist.
    const bool locked = BruteForceGuard::isLocked(kSeed);
    QCOMPARE(BruteForceGuard::giveBack(kSeed, admission), givenBack);
    // A lock may end here only if the attempt was given back; a refused return leaves it standing.
    QCOMPARE(BruteForceGuard::isLocked(kSeed), locked && !givenBack);
    Entries entries = m_store->readAll();
    // The lock end depends on the clock steps of the row, and its effect was checked just above,
    // so it is left out.
    entries.remove(untilKey(kSeed));
    QCOMPARE(entries, after);
}

// The moc include after this line is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
QUARVEL_TEST_MAIN(TestBruteForceGuard)
#include "tst_brute_force_guard.moc"
