/*
 * Checks what the file-backed and in-memory secure stores keep, what they refuse and with which
 * error, and how the PIN service, the brute-force guard and the messages to the user rest on them.
 * A test starts in an emptied temporary folder and proves what was saved by opening a second store
 * on the same path or by comparing the file's bytes and permissions. Failures are brought about
 * from outside, by damaged files, a replaced rename or a store told to fail. Tests that install
 * their own store or clock rely on cleanup to put the process-wide ones back.
 */
#include "l10n/app_strings.h"
#include "l10n/store_messages.h"
#include "platform/keyring_secure_store.h"
#include "platform/secure_store.h"
#include "services/brute_force_guard.h"
#include "services/pin_service.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace {

// A failed stat gives 0xFFFF, which no real result can equal, since the mask 07777 leaves at most
// 0xFFF. A missing file therefore fails a comparison of modes instead of passing it.
mode_t fileMode(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return 0xFFFF;
    }
    return st.st_mode & 07777;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened and an empty one both give an empty array, so a comparison only
    // proves something when the expected content is not empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void putBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // The folder must exist already. A failed check leaves only this helper: the test is marked as
    // failed but its next lines still run.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Sets the process umask for one scope.
class UmaskScope
{
public:
    // umask sets the new mask and returns the old one in a single call. The mask belongs to the
    // whole process, so the destructor restores it even when a failed check leaves the test early.
    explicit UmaskScope(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

class TestSecureStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void roundTripAndPersistence();
    void oddKeysStayApart();
    void fileIsOwnerOnlyWhateverTheUmask();
    void looseExistingFileIsTightened();
    void failedRenameKeepsOldContent();
    void brokenFileIsReportedAndKept_data();
    void brokenFileIsReportedAndKept();
    void movedStoreIsNeitherReadNorWritten();
    void decimalValues_data();
    void decimalValues();
    void processStoreCanBeReplaced();
    void writePastTheReadLimitIsRefusedAndTheStoreStaysWhole();
    void overlongKeysAreRefused_data();
    void overlongKeysAreRefused();
    void hostileIdsLeaveTheStoreReadable();
    void emptyGuardEntriesAreDroppedOnWrite_data();
    void emptyGuardEntriesAreDroppedOnWrite();
    void guardFamiliesAreTheGuards();
    void unreadableStoreNamesItsFile();
    void failuresAreToldWithWhatToDo();

private:
    QTemporaryDir m_dir;
    // Lies in a subfolder that init does not create, so tests that place a file by hand make the
    // folder first, and the others show that the store makes it.
    QString m_path;
};

void TestSecureStore::cleanup()
{
    // The installed store is often a local of the test that has just ended, so the pointer to it
    // must be dropped before another test asks for the process's store.
    setSecureStoreForTesting(nullptr);
    Clock::useSystemClock();
}

void TestSecureStore::init()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("store/secure.json"));
    // This removes the temporary folder itself along with its content, which is why it is made
    // again straight after.
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
}

void TestSecureStore::roundTripAndPersistence()
{
    JsonFileSecureStore store(m_path);
    // A missing file (and folder) is an empty store, and removing from it is harmless.
    QCOMPARE(store.readAll(), (QMap<QString, QString>{}));
    // An absent key gives no value, whereas a key stored with an empty text gives an empty string,
    // as "b" shows below; callers can tell the two apart.
    QCOMPARE(store.read(QStringLiteral("a")), std::nullopt);
    store.remove(QStringLiteral("a"));
    QVERIFY(!QFile::exists(m_path));

    store.write(QStringLiteral("a"), QStringLiteral("1"));
    store.write(QStringLiteral("b"), QString());
    store.write(QStringLiteral("a"), QStringLiteral("2"));

    JsonFileSecureStore other(m_path);
    QCOMPARE(other.read(QStringLiteral("a")), std::optional<QString>(QStringLiteral("2")));
    QCOMPARE(other.read(QStringLiteral("b")), std::optional<QString>(QString()));
    other.remove(QStringLiteral("a"));
    // The removal was made through the other object, so this one has to go back to the file for
    // each read and not answer from an earlier state.
    QCOMPARE(store.readAll(), (QMap<QString, QString>{{QStringLiteral("b"), QString()}}));
    // No temporary or lock file is left beside the store.
    QCOMPARE(QDir(QFileInfo(m_path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("secure.json")});
}

void TestSecureStore::oddKeysStayApart()
{
    // Keys are data, whatever they look like. Pasted into the JSON unescaped, the third one would
    // close its own entry and set app_lock_pin_hash to "x"; the first would leave the folder if it
    // were used as a path.
    const QStringList keys{QStringLiteral("bf_attempts_../../etc/passwd"),
                           QStringLiteral("bf_attempts_a\\b/c"),
                           QStringLiteral("bf_attempts_\"}, \"app_lock_pin_hash\": \"x"),
                           QStringLiteral("bf_attempts_\n\t\u0001"),
                           QStringLiteral("bf_attempts_été😀"),
                           QString()};
    JsonFileSecureStore store(m_path);
    store.write(QStringLiteral("app_lock_pin_hash"), QStringLiteral("keep"));
    int n = 0;
    for (const QString& key : keys) {
        store.write(key, QString::number(++n));
    }
    JsonFileSecureStore reread(m_path);
    const QMap<QString, QString> all = reread.readAll();
    // The extra one is the PIN hash. Two keys that fell together would make the count too small,
    // even if their values happened to read back.
    QCOMPARE(all.size(), keys.size() + 1);
    n = 0;
    for (const QString& key : keys) {
        QCOMPARE(all.value(key), QString::number(++n));
    }
    QCOMPARE(all.value(QStringLiteral("app_lock_pin_hash")), QStringLiteral("keep"));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"store"});
}

void TestSecureStore::fileIsOwnerOnlyWhateverTheUmask()
{
    // A mask of 0 takes no permission away, so the modes seen below are the ones the store itself
    // asks for.
    const UmaskScope loose(0);
    JsonFileSecureStore store(m_path);
    store.write(QStringLiteral("k"), QStringLiteral("v"));
    QCOMPARE(fileMode(m_path), mode_t(0600));
    QCOMPARE(fileMode(QFileInfo(m_path).absolutePath()) & 077, mode_t(0));
    // A rewrite puts a new file in place of the old one, so the mode has to be right on the second
    // write as well as on the first.
    store.write(QStringLiteral("k"), QStringLiteral("w"));
    QCOMPARE(fileMode(m_path), mode_t(0600));

    // The temporary file is owner-only too, before any content reaches the store.
    mode_t tempMode = 0xFFFF;
    // Looks at the temporary file and then does the real rename, so the write still succeeds. If
    // the hook were not called, tempMode would stay at 0xFFFF and the check below would fail.
    store.setRenameForTesting([&](const QByteArray& from, const QByteArray& to) {
        tempMode = fileMode(QFile::decodeName(from));
        return ::rename(from.constData(), to.constData());
    });
    store.write(QStringLiteral("k"), QStringLiteral("x"));
    QCOMPARE(tempMode, mode_t(0600));
}

void TestSecureStore::looseExistingFileIsTightened()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    putBytes(m_path, R"({"k":"v"})");
    QVERIFY(::chmod(QFile::encodeName(m_path).constData(), 0644) == 0);
    JsonFileSecureStore store(m_path);
    // Reading alone is enough to bring 0644 down to 0600; no write is needed for the file itself.
    QCOMPARE(store.read(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
    QCOMPARE(fileMode(m_path), mode_t(0600));
    // Its folder, left open by an earlier release, is made private by the next write.
    const QString folder = QFileInfo(m_path).absolutePath();
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    store.write(QStringLiteral("k"), QStringLiteral("w"));
    QCOMPARE(fileMode(folder), mode_t(0700));
}

void TestSecureStore::failedRenameKeepsOldContent()
{
    JsonFileSecureStore store(m_path);
    store.write(QStringLiteral("app_lock_pin_hash"), QStringLiteral("old"));
    const QByteArray before = fileBytes(m_path);

    // The process "dies" after the new content is complete and synced but before it replaces the store.
    QByteArray tempContent;
    store.setRenameForTesting([&](const QByteArray& from, const QByteArray&) {
        tempContent = fileBytes(QFile::decodeName(from));
        // Set after the file has been read, since reading may change errno, and just before the
        // -1, so that the store sees what a failed rename would leave.
        errno = EXDEV;
        return -1;
    });
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.write(QStringLiteral("app_lock_pin_hash"), QStringLiteral("new")));
    QVERIFY(tempContent.contains("new"));
    QCOMPARE(fileBytes(m_path), before);
    QCOMPARE(JsonFileSecureStore(m_path).read(QStringLiteral("app_lock_pin_hash")),
             std::optional<QString>(QStringLiteral("old")));
    // A failed write also has to take its temporary file away, because that file holds the new
    // secret in full.
    QCOMPARE(QDir(QFileInfo(m_path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("secure.json")});

    store.setRenameForTesting({});
    store.write(QStringLiteral("app_lock_pin_hash"), QStringLiteral("new"));
    QCOMPARE(store.read(QStringLiteral("app_lock_pin_hash")), std::optional<QString>(QStringLiteral("new")));
}

void TestSecureStore::brokenFileIsReportedAndKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("asFolder");
    QTest::newRow("not json") << QByteArray("{\"app_lock_pin_hash\": \"abc") << false;
    // Not the same as a missing file: that is an empty store, while a file with nothing in it
    // counts as damaged.
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("array") << QByteArray("[\"a\"]") << false;
    QTest::newRow("number value") << QByteArray("{\"pin_failed_attempts\": 3}") << false;
    QTest::newRow("nested value") << QByteArray("{\"a\": {\"b\": \"c\"}}") << false;
    // A folder in the file's place cannot be read as a file by any user, whereas permission bits
    // would not stop a test run as root.
    QTest::newRow("unreadable (a folder)") << QByteArray() << true;
}

void TestSecureStore::brokenFileIsReportedAndKept()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, asFolder);
    if (asFolder) {
        QVERIFY(QDir().mkpath(m_path));
    } else {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        putBytes(m_path, content);
    }
    JsonFileSecureStore store(m_path);
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.read(QStringLiteral("a")));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.readAll());
    // Writing has to fail too. Starting afresh over a damaged file would destroy entries that
    // might still be rescued, so the bytes are compared at the end.
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.write(QStringLiteral("a"), QStringLiteral("1")));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.remove(QStringLiteral("a")));
    // An absent key reads as 0, but a store that cannot be read must not, or a count of failed
    // attempts would seem to have been reset.
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.readInt(QStringLiteral("a")));
    if (asFolder) {
        QVERIFY(QFileInfo(m_path).isDir());
    } else {
        QCOMPARE(fileBytes(m_path), content);
    }
}

void TestSecureStore::movedStoreIsNeitherReadNorWritten()
{
    // The name is only registered at first. Until a file of that name exists, the store reads and
    // writes as usual.
    const QString marker = m_path + QStringLiteral(".in-keyring");
    JsonFileSecureStore store(m_path);
    store.setMovedMarker(marker);
    store.write(QStringLiteral("app_lock_pin_hash"), QStringLiteral("h"));
    QCOMPARE(store.read(QStringLiteral("app_lock_pin_hash")), std::optional<QString>(QStringLiteral("h")));

    // Another process has moved the entries into the keyring and removed the file: this one must not take the
    // missing file for an empty store, nor start a new file that the keyring would never see.
    putBytes(marker, "moved");
    QVERIFY(QFile::remove(m_path));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.read(QStringLiteral("app_lock_pin_hash")));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.readAll());
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.write(QStringLiteral("k"), QStringLiteral("v")));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.remove(QStringLiteral("app_lock_pin_hash")));
    // Shows that the refused write did not quietly start a new file.
    QVERIFY(!QFile::exists(m_path));
}

void TestSecureStore::decimalValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << QStringLiteral("42") << qint64(42);
    QTest::newRow("negative") << QStringLiteral("-3") << qint64(-3);
    // Does not fit in 32 bits, so the value has to travel as a 64-bit number all the way.
    QTest::newRow("epoch ms") << QStringLiteral("1735689600000") << qint64(1735689600000);
    QTest::newRow("word") << QStringLiteral("abc") << qint64(0);
    QTest::newRow("fraction") << QStringLiteral("1.5") << qint64(0);
    QTest::newRow("empty") << QString() << qint64(0);
    // Twenty digits go past the largest qint64, about 9.2e18. The result is 0, not the nearest
    // value that fits, just as "1.5" gives 0 and not 1.
    QTest::newRow("too large") << QStringLiteral("99999999999999999999") << qint64(0);
}

void TestSecureStore::decimalValues()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    MemorySecureStore store;
    store.write(QStringLiteral("n"), text);
    QCOMPARE(store.readInt(QStringLiteral("n")), value);
    // An absent key and an unreadable number both give 0, so a caller who must tell them apart has
    // to use read.
    QCOMPARE(store.readInt(QStringLiteral("missing")), qint64(0));
    store.writeInt(QStringLiteral("m"), -7);
    QCOMPARE(store.read(QStringLiteral("m")), std::optional<QString>(QStringLiteral("-7")));
}

void TestSecureStore::processStoreCanBeReplaced()
{
    secureStore().write(QStringLiteral("k"), QStringLiteral("file"));
    QVERIFY(QFile::exists(Paths::secureStoreFile()));
    QCOMPARE(fileMode(Paths::secureStoreFile()), mode_t(0600));

    MemorySecureStore memory;
    setSecureStoreForTesting(&memory);
    // The replacement starts empty: nothing is carried over from the file-backed store.
    QCOMPARE(secureStore().read(QStringLiteral("k")), std::nullopt);
    secureStore().write(QStringLiteral("k"), QStringLiteral("memory"));
    memory.setFailReads(true);
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, secureStore().read(QStringLiteral("k")));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, secureStore().readAll());
    // Reads must work again before writes are made to fail, because the check after the refused
    // removal reads the value to show that it survived.
    memory.setFailReads(false);
    memory.setFailWrites(true);
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, secureStore().remove(QStringLiteral("k")));
    QCOMPARE(secureStore().read(QStringLiteral("k")), std::optional<QString>(QStringLiteral("memory")));
    setSecureStoreForTesting(nullptr);
    // The file-backed store comes back with its own value, untouched by what was written while the
    // other one was installed.
    QCOMPARE(secureStore().read(QStringLiteral("k")), std::optional<QString>(QStringLiteral("file")));
}

void TestSecureStore::writePastTheReadLimitIsRefusedAndTheStoreStaysWhole()
{
    JsonFileSecureStore store(m_path);
    store.write(QStringLiteral("app_lock_pin_hash"), QStringLiteral("keep"));
    // One value that brings the document to within a few bytes of the limit; a write is refused, never a store made
    // that its own reader would refuse at the next read.
    const qint64 room = SecureStoreDocument::kMaxBytes - fileBytes(m_path).size() - 64;
    // The 64 bytes held back pay for the filler's key, quotes and separators. What remains of them
    // is too little for the next write, whose value alone has 64 characters.
    store.write(QStringLiteral("filler"), QString(int(room), QLatin1Char('x')));
    const QByteArray before = fileBytes(m_path);
    QVERIFY(before.size() <= SecureStoreDocument::kMaxBytes);

    // Caught by hand because the text of the error is checked as well as its type.
    try {
        store.write(QStringLiteral("bf_attempts_0b6f1d2e-7c1a-4e55-9d0e-1c2b3a4d5e6f"), QString(64, QLatin1Char('1')));
        QFAIL("a write past the limit was taken");
    } catch (const SecureStoreFullError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("16 MiB")), e.what());
    }
    QCOMPARE(fileBytes(m_path), before);
    QCOMPARE(QDir(QFileInfo(m_path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("secure.json")});
    JsonFileSecureStore reader(m_path);
    QCOMPARE(reader.read(QStringLiteral("app_lock_pin_hash")), std::optional<QString>(QStringLiteral("keep")));

    // Writes that fit still go through, and making room lets the refused one in.
    store.write(QStringLiteral("pin_failed_attempts"), QStringLiteral("1"));
    store.remove(QStringLiteral("filler"));
    store.write(QStringLiteral("bf_attempts_0b6f1d2e-7c1a-4e55-9d0e-1c2b3a4d5e6f"), QStringLiteral("1"));
    // The PIN hash, the PIN's failure count and the guard's entry are left. The reader was opened
    // before these writes and still sees them.
    QCOMPARE(reader.readAll().size(), 3);
}

void TestSecureStore::overlongKeysAreRefused_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("taken");
    // Ties the bound on keys to the guard: a prefix followed by an id of 128 characters has to
    // fit.
    QTest::newRow("a guard key with a 128-character id") << int(BruteForceGuard::kLockUntilPrefix.size() + 128) << true;
    QTest::newRow("at the bound") << int(SecureStoreDocument::kMaxKeyChars) << true;
    QTest::newRow("one past the bound") << int(SecureStoreDocument::kMaxKeyChars + 1) << false;
    QTest::newRow("9 MB") << 9 * 1000 * 1000 << false;
}

void TestSecureStore::overlongKeysAreRefused()
{
    QFETCH(int, length);
    QFETCH(bool, taken);
    // "bf_attempts_" has 12 characters, so the key comes out at exactly the wanted length.
    const QString key = QStringLiteral("bf_attempts_") + QString(length - 12, QLatin1Char('a'));
    JsonFileSecureStore file(m_path);
    MemorySecureStore memory;
    // The in-memory store has to refuse the same keys as the file, or tests that use it would
    // accept what the real store turns down.
    for (SecureStore* store : std::initializer_list<SecureStore*>{&file, &memory}) {
        store->write(QStringLiteral("app_lock_pin_hash"), QStringLiteral("keep"));
        if (taken) {
            store->write(key, QStringLiteral("1"));
            QCOMPARE(store->read(key), std::optional<QString>(QStringLiteral("1")));
        } else {
            QVERIFY_THROWS_EXCEPTION(SecureStoreKeyError, store->write(key, QStringLiteral("1")));
            QCOMPARE(store->readAll().keys(), QStringList{QStringLiteral("app_lock_pin_hash")});
        }
    }
}

void TestSecureStore::hostileIdsLeaveTheStoreReadable()
{
    // Two packets whose ids are 9 MB each, tried once with a wrong password: the guard cannot count them (and so
    // the attempt is refused), while the PIN and every other seed's counters stay readable.
    JsonFileSecureStore store(m_path);
    setSecureStoreForTesting(&store);
    PinService::setPin(QStringLiteral("2468"));
    BruteForceGuard::recordFailure(QStringLiteral("0b6f1d2e-7c1a-4e55-9d0e-1c2b3a4d5e6f"));
    for (const QChar fill : {QLatin1Char('a'), QLatin1Char('b')}) {
        const QString hostile(9 * 1000 * 1000, fill);
        // Asking about an id whose key is too long gives a plain "not locked" and no error; it is
        // the recording of the failure that throws, so an attempt that cannot be counted does not
        // go unnoticed.
        QCOMPARE(BruteForceGuard::isLocked(hostile), false);
        QVERIFY_THROWS_EXCEPTION(SecureStoreKeyError, BruteForceGuard::recordFailure(hostile));
    }
    // With an id of nine million characters in it, the file could not be this small.
    QVERIFY(QFileInfo(m_path).size() < 4096);
    QVERIFY(PinService::verifyPin(QStringLiteral("2468")));
    QCOMPARE(BruteForceGuard::remainingAttempts(QStringLiteral("0b6f1d2e-7c1a-4e55-9d0e-1c2b3a4d5e6f")), 4);
}

void TestSecureStore::emptyGuardEntriesAreDroppedOnWrite_data()
{
    using Entries = QMap<QString, QString>;
    QTest::addColumn<Entries>("before");
    QTest::addColumn<Entries>("after");
    // Must be the same moment as the fixed clock in the test, since the past and future lock ends
    // are worked out from it.
    const qint64 now = 1900000000000;
    const QString past = QString::number(now - 1);
    const QString future = QString::number(now + 30000);
    // Already as long as a whole key may be, so with any prefix in front it is past the bound.
    const QString overlong = QString(SecureStoreDocument::kMaxKeyChars, QLatin1Char('z'));
    const Entries pin{{QStringLiteral("app_lock_pin_hash"), QStringLiteral("h")},
                      {QStringLiteral("pin_failed_attempts"), QStringLiteral("0")},
                      {QStringLiteral("pin_lock_until"), past}};

    QTest::newRow("counting, locked, escalated: kept")
        << Entries{{"bf_attempts_a", "3"},
                   {"bf_lock_until_b", future},
                   {"bf_lock_count_b", "2"},
                   {"bf_lock_count_c", "1"}}
        << Entries{
               {"bf_attempts_a", "3"}, {"bf_lock_until_b", future}, {"bf_lock_count_b", "2"}, {"bf_lock_count_c", "1"}};
    // A count that is zero, negative or not a number says the same as no entry at all, so dropping
    // it changes no answer.
    QTest::newRow("zero, negative or unreadable counts: dropped")
        << Entries{{"bf_attempts_a", "0"}, {"bf_attempts_b", "-3"}, {"bf_attempts_c", "x"}, {"bf_lock_count_d", "0"}}
        << Entries{};
    // The three failures of "a" led to the lock that has now ended and go with it. The two of "b"
    // have no lock and still count, and the escalation of "a" stays so that its next lock is
    // longer.
    QTest::newRow("expired lock: dropped with its failures, its escalation kept")
        << Entries{{"bf_attempts_a", "3"}, {"bf_lock_until_a", past}, {"bf_lock_count_a", "1"}, {"bf_attempts_b", "2"}}
        << Entries{{"bf_lock_count_a", "1"}, {"bf_attempts_b", "2"}};
    // The end itself is outside the lock: an end equal to the present time counts as over.
    QTest::newRow("lock ending right now: expired") << Entries{{"bf_lock_until_a", QString::number(now)}} << Entries{};
    QTest::newRow("unreadable lock end: expired")
        << Entries{{"bf_lock_until_a", "soon"}, {"bf_attempts_a", "4"}} << Entries{};
    QTest::newRow("keys no reader reaches: dropped") << Entries{{"bf_attempts_" + overlong, "1"},
                                                                {"bf_lock_until_" + overlong, future},
                                                                {"bf_lock_count_" + overlong, "3"}}
                                                     << Entries{};
    // The PIN's entries hold a zero count and a lock end in the past, which would be dropped under
    // the guard's prefixes. Only the prefix decides whether an entry may be dropped.
    Entries others = pin;
    others.insert(QStringLiteral("other"), QStringLiteral("0"));
    QTest::newRow("the PIN's entries and other keys: kept, whatever they hold") << others << others;
}

void TestSecureStore::emptyGuardEntriesAreDroppedOnWrite()
{
    using Entries = QMap<QString, QString>;
    QFETCH(Entries, before);
    QFETCH(Entries, after);
    Clock::setFixedMs(1900000000000);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Placed directly in the file, because a write through the store would already drop entries
    // and spoil the starting state.
    putBytes(m_path, SecureStoreDocument::serialize(before));
    JsonFileSecureStore store(m_path);
    // Reading changes nothing; the next write drops what holds nothing, and never the entry it writes.
    QCOMPARE(store.readAll(), before);
    store.write(QStringLiteral("bf_attempts_new"), QStringLiteral("1"));
    Entries expected = after;
    expected.insert(QStringLiteral("bf_attempts_new"), QStringLiteral("1"));
    QCOMPARE(JsonFileSecureStore(m_path).readAll(), expected);

    // A removal that writes drops them too.
    Entries withGone = before;
    // The file is put back to its first state with one more key, since the write above has dropped
    // entries already and the removal needs something to remove.
    withGone.insert(QStringLiteral("gone"), QStringLiteral("1"));
    putBytes(m_path, SecureStoreDocument::serialize(withGone));
    store.remove(QStringLiteral("gone"));
    QCOMPARE(JsonFileSecureStore(m_path).readAll(), after);
}

void TestSecureStore::guardFamiliesAreTheGuards()
{
    // The store drops the guard's entries by their prefixes: a record the guard keeps must be one the store knows.
    Clock::setFixedMs(1900000000000);
    JsonFileSecureStore store(m_path);
    setSecureStoreForTesting(&store);
    const QString id = QStringLiteral("8e3c1f4a-2b9d-4c7e-a1f0-9d8c7b6a5e4d");
    for (int i = 0; i < BruteForceGuard::kMaxAttempts; ++i) {
        BruteForceGuard::recordFailure(id);
    }
    QVERIFY(BruteForceGuard::isLocked(id));
    // One second more than the 30 seconds of the first lock, so that it has expired when the
    // unrelated write comes.
    Clock::advanceMs(31000);
    store.write(QStringLiteral("unrelated"), QStringLiteral("1"));
    // The expired lock went with the write; its escalation stayed, so the next lock lasts 60 s.
    QCOMPARE(store.read(BruteForceGuard::kLockUntilPrefix + id), std::nullopt);
    QCOMPARE(store.read(BruteForceGuard::kLockCountPrefix + id), std::optional<QString>(QStringLiteral("1")));
    // The old failures went with the expired lock, so this one is counted as the first of a new
    // series. The loop below starts at 1 for the same reason.
    BruteForceGuard::recordFailure(id);
    QCOMPARE(store.read(BruteForceGuard::kAttemptsPrefix + id), std::optional<QString>(QStringLiteral("1")));
    for (int i = 1; i < BruteForceGuard::kMaxAttempts; ++i) {
        BruteForceGuard::recordFailure(id);
    }
    // The fixed clock does not move between the failures and this line, so the end can be compared
    // to the millisecond.
    QCOMPARE(store.readInt(BruteForceGuard::kLockUntilPrefix + id), Clock::nowMs() + 60000);
}

void TestSecureStore::unreadableStoreNamesItsFile()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    putBytes(m_path, "{\"app_lock_pin_hash\": ");
    JsonFileSecureStore store(m_path);
    try {
        // The JSON breaks off after the colon, so the read has to throw; the error must carry the
        // path, which the message to the user then names.
        store.read(QStringLiteral("app_lock_pin_hash"));
        QFAIL("an unreadable store was read");
    } catch (const SecureStoreUnreadableError& e) {
        QCOMPARE(e.location(), m_path);
    }
}

void TestSecureStore::failuresAreToldWithWhatToDo()
{
    AppStrings::setLocale(QStringLiteral("en"));
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    putBytes(m_path, "[]");
    JsonFileSecureStore file(m_path);
    setSecureStoreForTesting(&file);
    // As the screens get it: from a worker, wrapped by QtConcurrent.
    QFuture<bool> failed = PinService::hasPinAsync();
    std::exception_ptr unreadable;
    // result() throws the worker's error again in this thread. Catching everything keeps it in the
    // form in which describe takes it, without naming a type here.
    try {
        failed.result();
    } catch (...) {
        unreadable = std::current_exception();
    }
    const QString told = StoreMessages::describe(unreadable);
    QVERIFY2(told.startsWith(QStringLiteral("The secure store cannot be read: ") + m_path), qPrintable(told));
    QVERIFY(told.contains(QStringLiteral("Move this file aside")));

    QVERIFY(StoreMessages::describe(std::make_exception_ptr(KeyringStoreError(KeyringStoreError::Kind::Corrupt, "x")))
                .contains(QStringLiteral("entry \"secure_store\"")));
    QCOMPARE(StoreMessages::describe(std::make_exception_ptr(SecureStoreFullError("x"))), AppStrings::t("store_full"));
    QCOMPARE(StoreMessages::describe(std::make_exception_ptr(SecureStoreKeyError("x"))),
             AppStrings::t("store_key_refused"));
    QCOMPARE(StoreMessages::describe(
                 std::make_exception_ptr(KeyringStoreError(KeyringStoreError::Kind::TimedOut, "no answer in time"))),
             AppStrings::t("store_err_silent"));
    QCOMPARE(StoreMessages::describe(
                 std::make_exception_ptr(KeyringStoreError(KeyringStoreError::Kind::Dismissed, "prompt dismissed"))),
             AppStrings::t("store_err_unlock"));
    // For a refusal, the keyring's own words are added to the sentence, here the "no".
    QCOMPARE(
        StoreMessages::describe(std::make_exception_ptr(KeyringStoreError(KeyringStoreError::Kind::Refused, "no"))),
        QStringLiteral("The desktop keyring refused access to the secure store: no"));
    // The text is the same as in the TimedOut case above, yet the message differs: the choice goes
    // by the type and kind of the error, not by its words.
    const QString other = StoreMessages::describe(std::make_exception_ptr(SecureStoreError("no answer in time")));
    QCOMPARE(other, QStringLiteral("The secure store could not be used (no answer in time). Try again."));
    // Only the store's own failures are told as such; anything else is left to the caller's words.
    QVERIFY(StoreMessages::describeIfStore(std::make_exception_ptr(std::runtime_error("other"))).isEmpty());
    QVERIFY(!StoreMessages::describeIfStore(std::make_exception_ptr(SecureStoreError("x"))).isEmpty());
    // Never a bare "Error", whatever failed.
    for (const QString& text : {told, other, StoreMessages::describe({})}) {
        QVERIFY(text != AppStrings::t("error"));
    }
}

QUARVEL_TEST_MAIN(TestSecureStore)
#include "tst_secure_store.moc"
