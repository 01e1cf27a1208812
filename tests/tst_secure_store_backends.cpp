// The secure store's backends as the app and quarvel-cli use them: the desktop keyring when one answers, else the
// file. CTest runs this program twice: once with no session bus (the file), and once through scripts/with-keyring.sh
// (QUARVEL_TEST_KEYRING set, a private bus and an unlocked gnome-keyring). Faults a real keyring cannot be made to
// show on demand (a refused or hanging call) come from a scripted keyring, in both runs.

#include "l10n/app_strings.h"
#include "l10n/store_messages.h"
#include "platform/desktop_secure_store.h"
#include "platform/keyring_client.h"
#include "platform/secret_service_client.h"
#include "platform/session_bus.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>

#include <sys/stat.h>

namespace {

const bool kKeyringRun = qEnvironmentVariableIsSet("QUARVEL_TEST_KEYRING");
// Generous: the real keyring on a loaded machine. The time-out itself is tested with the scripted keyring.
constexpr int kGenerousMs = 30000;
constexpr int kShortMs = 150;

using Entries = QMap<QString, QString>;

// A keyring that does what the test says: holds entries, refuses, drops or hangs.
struct ScriptedKeyring
{
    QMutex mutex;
    QMap<QString, QByteArray> entries;
    bool hang = false;
    bool hangWrites = false;
    bool refuseWrites = false;
    bool dropWrites = false; // answers "done" and keeps nothing
    int calls = 0;
    QList<KeyringClient::Done> held;

    // Answers every hung call with an error, as a D-Bus time-out finally would.
    void releaseHeld()
    {
        QList<KeyringClient::Done> calls;
        {
            QMutexLocker locker(&mutex);
            hang = false;
            hangWrites = false;
            calls.swap(held);
        }
        for (const KeyringClient::Done& done : calls) {
            done(KeyringReply{KeyringReply::Status::Failed, {}, QStringLiteral("no reply")});
        }
    }
};

class ScriptedClient : public KeyringClient
{
public:
    explicit ScriptedClient(std::shared_ptr<ScriptedKeyring> keyring) : m_keyring(std::move(keyring)) {}

    void read(const QString& key, Done done) override
    {
        run(std::move(done), false, [&](KeyringReply& reply) {
            const auto it = m_keyring->entries.constFind(key);
            reply.status =
                it == m_keyring->entries.constEnd() ? KeyringReply::Status::NotFound : KeyringReply::Status::Ok;
            reply.data = it == m_keyring->entries.constEnd() ? QByteArray() : it.value();
        });
    }
    void write(const QString& key, const QByteArray& data, Done done) override
    {
        run(std::move(done), true, [&](KeyringReply& reply) {
            reply.status = m_keyring->refuseWrites ? KeyringReply::Status::Failed : KeyringReply::Status::Ok;
            if (!m_keyring->refuseWrites && !m_keyring->dropWrites) {
                m_keyring->entries.insert(key, data);
            }
        });
    }
    void remove(const QString& key, Done done) override
    {
        run(std::move(done), true, [&](KeyringReply& reply) {
            reply.status = m_keyring->entries.remove(key) ? KeyringReply::Status::Ok : KeyringReply::Status::NotFound;
        });
    }

private:
    void run(Done done, bool changes, const std::function<void(KeyringReply&)>& body)
    {
        KeyringReply reply;
        {
            QMutexLocker locker(&m_keyring->mutex);
            ++m_keyring->calls;
            if (m_keyring->hang || (changes && m_keyring->hangWrites)) {
                m_keyring->held.append(std::move(done));
                return;
            }
            body(reply);
        }
        done(std::move(reply));
    }

    std::shared_ptr<ScriptedKeyring> m_keyring;
};

DesktopSecureStore::ClientFactory scripted(const std::shared_ptr<ScriptedKeyring>& keyring)
{
    return [keyring] { return std::make_unique<ScriptedClient>(keyring); };
}

DesktopSecureStore::ClientFactory real(const QString& service)
{
    return [service] { return std::make_unique<SecretServiceClient>(service); };
}

// A keyring service of its own for each test, so tests never see each other's entries.
QString freshService()
{
    return QStringLiteral("quarvel-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The entries of a real store: the PIN record and lockout, and a few seeds' counters (locks still running, so a
// write keeps them: a store drops the guard's empty entries when it is written).
Entries sampleEntries()
{
    Entries e;
    e.insert(QStringLiteral("app_lock_pin_hash"), QStringLiteral("v2$600000$c2FsdA==$aGFzaA=="));
    e.insert(QStringLiteral("pin_failed_attempts"), QStringLiteral("2"));
    e.insert(QStringLiteral("pin_lock_until"), QStringLiteral("1735689600000"));
    for (const char* id : {"0b6f1d2e-7c1a-4e55-9d0e-1c2b3a4d5e6f", "8e3c1f4a-2b9d-4c7e-a1f0-9d8c7b6a5e4d"}) {
        e.insert(QStringLiteral("bf_attempts_") + QLatin1String(id), QStringLiteral("4"));
        e.insert(QStringLiteral("bf_lock_until_") + QLatin1String(id), QStringLiteral("4102444800000"));
        e.insert(QStringLiteral("bf_lock_count_") + QLatin1String(id), QStringLiteral("1"));
    }
    e.insert(QStringLiteral("bf_attempts_\"}, \"app_lock_pin_hash\": \"x\n\u00e9\U0001F600"), QStringLiteral("1"));
    return e;
}

QByteArray documentBytes(const Entries& entries)
{
    return SecureStoreDocument::serialize(entries);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void putFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

mode_t fileMode(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

// Direct access to a keyring entry, real or scripted, beside the store under test.
class RawEntry
{
public:
    RawEntry(const DesktopSecureStore::ClientFactory& factory) : m_caller(factory()) {}

    std::optional<QByteArray> get()
    {
        const KeyringReply reply = m_caller.read(DesktopSecureStore::entryKey(), QDeadlineTimer(kGenerousMs));
        if (reply.status == KeyringReply::Status::NotFound) {
            return std::nullopt;
        }
        if (reply.status != KeyringReply::Status::Ok) {
            qWarning("keyring read failed: %s", qPrintable(reply.error));
            return QByteArray("<read failed>");
        }
        return reply.data;
    }
    bool put(const QByteArray& bytes)
    {
        return m_caller.write(DesktopSecureStore::entryKey(), bytes, QDeadlineTimer(kGenerousMs)).status ==
               KeyringReply::Status::Ok;
    }
    void drop() { m_caller.remove(DesktopSecureStore::entryKey(), QDeadlineTimer(kGenerousMs)); }
    Entries entries()
    {
        const std::optional<QByteArray> bytes = get();
        return bytes ? SecureStoreDocument::parse(*bytes) : Entries();
    }

private:
    KeyringCaller m_caller;
};

QProcessEnvironment environmentWithBus(const std::optional<QString>& busAddress)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (busAddress) {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *busAddress);
    }
    return env;
}

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    process.closeWriteChannel();
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        return run;
    }
    run.code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString expectedBackendName()
{
    return kKeyringRun ? QStringLiteral("keyring") : QStringLiteral("file");
}

// The store of the app and quarvel-cli (same file, same keyring service), with a generous time-out.
std::unique_ptr<DesktopSecureStore> applicationStore()
{
    return std::make_unique<DesktopSecureStore>(Paths::secureStoreFile(), real(QStringLiteral("quarvel")), kGenerousMs);
}

// Child mode: writes count keys prefix0..prefixN-1 (values 1..N) into the application's store, then prints the
// backend.
int writeKeysChild(const QString& prefix, int count)
{
    const std::unique_ptr<DesktopSecureStore> store = applicationStore();
    try {
        for (int i = 0; i < count; ++i) {
            store->write(prefix + QString::number(i), QString::number(i + 1));
        }
    } catch (const SecureStoreError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const DesktopSecureStore::Status status = store->status();
    std::printf("%s\n", status.backend == DesktopSecureStore::Backend::Keyring ? "keyring" : "file");
    return 0;
}

} // namespace

class TestSecureStoreBackends : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void roundTripOnTheBackendInUse();
    void moveFromFile_data();
    void moveFromFile();
    void failedMoveLosesNothing_data();
    void failedMoveLosesNothing();
    void corruptKeyringEntryIsReportedAndKept_data();
    void corruptKeyringEntryIsReportedAndKept();
    void hangingKeyringNeverHoldsACallerPastTheTimeOut();
    void keyringWritePastTheReadLimitIsRefused();
    void concurrentWritesFromTwoProcesses();
    void cliSeesTheSameStoreAndNamesTheBackend();
    void noWayToASessionBusIsAnsweredAtOnce();
    void entriesWrittenThroughQtKeychainAreTheSame();

private:
    void resetApplicationStore();

    QTemporaryDir m_dir;
    QString m_path;
};

void TestSecureStoreBackends::init()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("data/secure_store.json"));
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
    resetApplicationStore();
}

void TestSecureStoreBackends::resetApplicationStore()
{
    QFile::remove(Paths::secureStoreFile());
    QFile::remove(Paths::secureStoreFile() + QStringLiteral(".in-keyring"));
    if (kKeyringRun) {
        RawEntry(real(QStringLiteral("quarvel"))).drop();
    }
}

void TestSecureStoreBackends::roundTripOnTheBackendInUse()
{
    const QString service = freshService();
    DesktopSecureStore store(m_path, real(service), kGenerousMs);
    DesktopSecureStore::Status status = store.status();
    if (kKeyringRun) {
        // A keyring answers, and asking does not move the store: only the first write does.
        QCOMPARE(status.backend, DesktopSecureStore::Backend::File);
        QCOMPARE(status.reason, DesktopSecureStore::Reason::NotYetMoved);
        QVERIFY(!QFile::exists(store.markerPath()));
    } else {
        // No bus: the file, and the reason is kept for `paths`.
        QCOMPARE(status.backend, DesktopSecureStore::Backend::File);
        QVERIFY(status.reason == DesktopSecureStore::Reason::NoKeyring ||
                status.reason == DesktopSecureStore::Reason::Refused);
        QVERIFY(!status.detail.isEmpty());
    }

    const Entries sample = sampleEntries();
    QCOMPARE(store.readAll(), Entries());
    for (auto it = sample.constBegin(); it != sample.constEnd(); ++it) {
        // An earlier value that still holds something (a count or a lock end), so no write drops it.
        store.write(it.key(), it.value() + QStringLiteral("9"));
        store.write(it.key(), it.value());
    }
    store.write(QStringLiteral("gone"), QStringLiteral("1"));
    store.remove(QStringLiteral("gone"));
    store.remove(QStringLiteral("never there"));
    QCOMPARE(store.read(QStringLiteral("app_lock_pin_hash")), std::optional(sample.value("app_lock_pin_hash")));
    QCOMPARE(store.read(QStringLiteral("gone")), std::nullopt);
    QCOMPARE(store.readAll(), sample);
    status = store.status();
    QCOMPARE(status.backend, kKeyringRun ? DesktopSecureStore::Backend::Keyring : DesktopSecureStore::Backend::File);

    // Another instance (another process, the next start) sees the same store.
    DesktopSecureStore again(m_path, real(service), kGenerousMs);
    QCOMPARE(again.readAll(), sample);
    QCOMPARE(again.status().backend, status.backend);

    if (kKeyringRun) {
        // One entry holds the whole document, keys and values as in the file; no file is written.
        QCOMPARE(RawEntry(real(service)).entries(), sample);
        QVERIFY(!QFile::exists(m_path));
        QVERIFY(QFile::exists(store.markerPath()));
        RawEntry(real(service)).drop();
    } else {
        QCOMPARE(SecureStoreDocument::parse(fileBytes(m_path)), sample);
        QCOMPARE(fileMode(m_path), mode_t(0600));
        QVERIFY(!QFile::exists(store.markerPath()));
    }
}

void TestSecureStoreBackends::moveFromFile_data()
{
    QTest::addColumn<bool>("realKeyring");
    QTest::addColumn<int>("keyringHolds"); // how many of the file's entries the keyring already holds
    QTest::addColumn<bool>("markerWritten");
    for (const bool realKeyring : {false, true}) {
        const char* kind = realKeyring ? "real keyring" : "scripted keyring";
        QTest::addRow("%s: complete move", kind) << realKeyring << 0 << false;
        QTest::addRow("%s: interrupted after half the entries", kind) << realKeyring << 5 << false;
        QTest::addRow("%s: stopped before removing the file", kind) << realKeyring << -1 << true;
    }
}

void TestSecureStoreBackends::moveFromFile()
{
    QFETCH(bool, realKeyring);
    QFETCH(int, keyringHolds);
    QFETCH(bool, markerWritten);
    if (realKeyring && !kKeyringRun) {
        QSKIP("no keyring in this run (scripts/with-keyring.sh runs it)");
    }
    const QString service = freshService();
    auto scriptedKeyring = std::make_shared<ScriptedKeyring>();
    const DesktopSecureStore::ClientFactory factory = realKeyring ? real(service) : scripted(scriptedKeyring);

    const Entries sample = sampleEntries();
    putFile(m_path, documentBytes(sample));
    Entries expected = sample;
    RawEntry raw(factory);
    if (keyringHolds > 0) {
        // An earlier move got half-way; one of its values has changed in the file since.
        Entries half;
        for (auto it = sample.constBegin(); it != sample.constEnd() && half.size() < keyringHolds; ++it) {
            half.insert(it.key(), it.value());
        }
        half.insert(QStringLiteral("pin_failed_attempts"), QStringLiteral("0"));
        half.insert(QStringLiteral("bf_attempts_only_in_keyring"), QStringLiteral("1"));
        expected.insert(QStringLiteral("bf_attempts_only_in_keyring"), QStringLiteral("1"));
        QVERIFY(raw.put(documentBytes(half)));
    }
    if (markerWritten) {
        // The keyring got everything and has moved on since (a counter went up); the file left behind is stale.
        expected.insert(QStringLiteral("pin_failed_attempts"), QStringLiteral("4"));
        QVERIFY(raw.put(documentBytes(expected)));
        putFile(m_path + QStringLiteral(".in-keyring"), "moved");
    }

    DesktopSecureStore store(m_path, factory, kGenerousMs);
    if (!markerWritten) {
        // Reading leaves the store in the file, whatever the keyring holds; the first write moves it.
        QCOMPARE(store.readAll(), sample);
        QCOMPARE(store.read(QStringLiteral("pin_failed_attempts")), std::optional(QStringLiteral("2")));
        QCOMPARE(store.status().reason, DesktopSecureStore::Reason::NotYetMoved);
        QCOMPARE(fileBytes(m_path), documentBytes(sample));
        QVERIFY(!QFile::exists(store.markerPath()));
        store.write(QStringLiteral("bf_attempts_written"), QStringLiteral("1"));
        expected.insert(QStringLiteral("bf_attempts_written"), QStringLiteral("1"));
    }
    QCOMPARE(store.readAll(), expected);
    QCOMPARE(store.status().backend, DesktopSecureStore::Backend::Keyring);
    QCOMPARE(raw.entries(), expected);
    QVERIFY(!QFile::exists(m_path));
    QVERIFY(QFile::exists(store.markerPath()));
    QCOMPARE(fileMode(store.markerPath()) & 077, mode_t(0));
    if (realKeyring) {
        raw.drop();
    }
}

void TestSecureStoreBackends::failedMoveLosesNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("keyring refuses the write") << QStringLiteral("refuse");
    QTest::newRow("keyring keeps nothing") << QStringLiteral("drop");
    QTest::newRow("keyring hangs on the write") << QStringLiteral("hang");
    QTest::newRow("marker cannot be written") << QStringLiteral("marker");
}

void TestSecureStoreBackends::failedMoveLosesNothing()
{
    QFETCH(QString, fault);
    auto keyring = std::make_shared<ScriptedKeyring>();
    const Entries sample = sampleEntries();
    putFile(m_path, documentBytes(sample));
    const QByteArray before = fileBytes(m_path);
    const QString marker = m_path + QStringLiteral(".in-keyring");

    {
        DesktopSecureStore store(m_path, scripted(keyring), kShortMs);
        if (fault == QLatin1String("refuse")) {
            keyring->refuseWrites = true;
        } else if (fault == QLatin1String("drop")) {
            keyring->dropWrites = true;
        } else if (fault == QLatin1String("hang")) {
            keyring->hangWrites = true; // it answers the reads, then the move's write never returns
        } else {
            QVERIFY(QDir().mkpath(marker + QStringLiteral(".tmp"))); // a folder in the way of the marker's write
        }
        // The write that tries the move fails it, and goes to the file.
        store.write(QStringLiteral("bf_attempts_after"), QStringLiteral("1"));
        const DesktopSecureStore::Status status = store.status();
        QCOMPARE(status.backend, DesktopSecureStore::Backend::File);
        QVERIFY(status.reason != DesktopSecureStore::Reason::None);
        QVERIFY(status.reason != DesktopSecureStore::Reason::NotYetMoved);
        // The file is still the store, whole; nothing claims the keyring holds it.
        Entries withWrite = sample;
        withWrite.insert(QStringLiteral("bf_attempts_after"), QStringLiteral("1"));
        QCOMPARE(SecureStoreDocument::parse(fileBytes(m_path)), withWrite);
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(store.readAll(), withWrite);
        keyring->releaseHeld();
    }
    QDir(marker + QStringLiteral(".tmp")).removeRecursively();

    // The next start, with a healthy keyring, moves everything, the entry written meanwhile included.
    keyring->refuseWrites = false;
    keyring->dropWrites = false;
    Entries expected = sample;
    expected.insert(QStringLiteral("bf_attempts_after"), QStringLiteral("1"));
    DesktopSecureStore next(m_path, scripted(keyring), kGenerousMs);
    QCOMPARE(next.readAll(), expected);
    next.write(QStringLiteral("app_lock_pin_hash"), sample.value(QStringLiteral("app_lock_pin_hash")));
    QCOMPARE(next.status().backend, DesktopSecureStore::Backend::Keyring);
    QVERIFY(!QFile::exists(m_path));
    QCOMPARE(SecureStoreDocument::parse(keyring->entries.value(DesktopSecureStore::entryKey())), expected);
}

void TestSecureStoreBackends::corruptKeyringEntryIsReportedAndKept_data()
{
    QTest::addColumn<bool>("realKeyring");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("moved"); // the marker says the keyring holds the store
    for (const bool realKeyring : {false, true}) {
        const char* kind = realKeyring ? "real keyring" : "scripted keyring";
        for (const bool moved : {false, true}) {
            const char* where = moved ? "store in the keyring" : "store in the file";
            QTest::addRow("%s, %s: not json", kind, where) << realKeyring << QByteArray("{\"app_lock_pin_") << moved;
            QTest::addRow("%s, %s: array", kind, where) << realKeyring << QByteArray("[\"a\"]") << moved;
            QTest::addRow("%s, %s: number value", kind, where)
                << realKeyring << QByteArray("{\"pin_failed_attempts\": 3}") << moved;
        }
    }
}

void TestSecureStoreBackends::corruptKeyringEntryIsReportedAndKept()
{
    QFETCH(bool, realKeyring);
    QFETCH(QByteArray, content);
    QFETCH(bool, moved);
    if (realKeyring && !kKeyringRun) {
        QSKIP("no keyring in this run (scripts/with-keyring.sh runs it)");
    }
    const QString service = freshService();
    auto scriptedKeyring = std::make_shared<ScriptedKeyring>();
    const DesktopSecureStore::ClientFactory factory = realKeyring ? real(service) : scripted(scriptedKeyring);
    RawEntry raw(factory);
    QVERIFY(raw.put(content));
    const Entries fileEntries{{QStringLiteral("app_lock_pin_hash"), QStringLiteral("in the file")}};
    if (moved) {
        putFile(m_path + QStringLiteral(".in-keyring"), "moved");
    } else {
        putFile(m_path, documentBytes(fileEntries));
    }

    DesktopSecureStore store(m_path, factory, kGenerousMs);
    const DesktopSecureStore::Status status = store.status();
    QCOMPARE(status.reason, DesktopSecureStore::Reason::EntryCorrupt);
    if (moved) {
        // The keyring is the store and its entry is broken: every operation says so, as a broken file does.
        QCOMPARE(status.backend, DesktopSecureStore::Backend::Keyring);
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.read(QStringLiteral("a")));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.readAll());
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.write(QStringLiteral("a"), QStringLiteral("1")));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.remove(QStringLiteral("a")));
        QVERIFY(!QFile::exists(m_path));
    } else {
        // Not moved: the file stays the store and works; the entry is not replaced by a move.
        QCOMPARE(status.backend, DesktopSecureStore::Backend::File);
        QCOMPARE(store.readAll(), fileEntries);
        store.write(QStringLiteral("b"), QStringLiteral("2"));
        QCOMPARE(store.read(QStringLiteral("b")), std::optional(QStringLiteral("2")));
    }
    QCOMPARE(raw.get(), std::optional(content));
    if (moved) {
        // The person is told which entry to remove; once it is gone, the store answers again (empty, so the lock
        // asks for a new PIN), in the same process.
        try {
            store.read(QStringLiteral("a"));
            QFAIL("a corrupt entry was read");
        } catch (const SecureStoreError&) {
            QCOMPARE(StoreMessages::describe(std::current_exception()), AppStrings::t("store_unreadable_keyring"));
        }
        raw.drop();
        QCOMPARE(store.readAll(), Entries());
        store.write(QStringLiteral("a"), QStringLiteral("1"));
        QCOMPARE(store.read(QStringLiteral("a")), std::optional(QStringLiteral("1")));
    }
    if (realKeyring) {
        raw.drop();
    }
}

void TestSecureStoreBackends::hangingKeyringNeverHoldsACallerPastTheTimeOut()
{
    // No wall clock here: a caller that waited for the hung call would never return, and the test would time out.
    {
        // Hanging from the start, nothing moved: the file is the store at once.
        auto keyring = std::make_shared<ScriptedKeyring>();
        keyring->hang = true;
        DesktopSecureStore store(m_path, scripted(keyring), kShortMs);
        store.write(QStringLiteral("k"), QStringLiteral("v"));
        QCOMPARE(store.status().backend, DesktopSecureStore::Backend::File);
        QCOMPARE(store.status().reason, DesktopSecureStore::Reason::TimedOut);
        QCOMPARE(SecureStoreDocument::parse(fileBytes(m_path)), (Entries{{QStringLiteral("k"), QStringLiteral("v")}}));
        keyring->releaseHeld();
    }
    QDir(m_dir.path()).removeRecursively();
    {
        // The keyring is the store, then stops answering: calls fail by the time-out, and while the hung call is
        // pending the next ones fail at once without queueing another call behind it.
        auto keyring = std::make_shared<ScriptedKeyring>();
        DesktopSecureStore store(m_path, scripted(keyring), kShortMs);
        store.write(QStringLiteral("k"), QStringLiteral("v"));
        QCOMPARE(store.status().backend, DesktopSecureStore::Backend::Keyring);
        keyring->hang = true;
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.write(QStringLiteral("k"), QStringLiteral("w")));
        const int callsSoFar = keyring->calls;
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.read(QStringLiteral("k")));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.readAll());
        QCOMPARE(keyring->calls, callsSoFar);
        // Nothing was written to a file in the meantime: the file no longer holds the store.
        QVERIFY(!QFile::exists(m_path));

        keyring->releaseHeld();
        QCOMPARE(store.read(QStringLiteral("k")), std::optional(QStringLiteral("v")));
        store.write(QStringLiteral("k"), QStringLiteral("x"));
        QCOMPARE(store.read(QStringLiteral("k")), std::optional(QStringLiteral("x")));
    }
    {
        // A later start with the store moved and the keyring hanging: operations fail (never an empty store), and
        // work again once the keyring answers.
        auto keyring = std::make_shared<ScriptedKeyring>();
        keyring->entries.insert(DesktopSecureStore::entryKey(),
                                documentBytes({{QStringLiteral("app_lock_pin_hash"), QStringLiteral("h")}}));
        keyring->hang = true;
        DesktopSecureStore store(m_path, scripted(keyring), kShortMs);
        putFile(store.markerPath(), "moved");
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.read(QStringLiteral("app_lock_pin_hash")));
        QCOMPARE(store.status().backend, DesktopSecureStore::Backend::Unavailable);
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.write(QStringLiteral("x"), QStringLiteral("1")));
        QVERIFY(!QFile::exists(m_path));
        keyring->releaseHeld();
        QCOMPARE(store.read(QStringLiteral("app_lock_pin_hash")), std::optional(QStringLiteral("h")));
        QCOMPARE(store.status().backend, DesktopSecureStore::Backend::Keyring);
    }
}

void TestSecureStoreBackends::keyringWritePastTheReadLimitIsRefused()
{
    // The keyring entry is read back under the same limit as the file: a write that would pass it is refused before
    // the keyring is asked, and the entry stays as it was.
    auto keyring = std::make_shared<ScriptedKeyring>();
    DesktopSecureStore store(m_path, scripted(keyring), kGenerousMs);
    store.write(QStringLiteral("app_lock_pin_hash"), QStringLiteral("keep"));
    QCOMPARE(store.status().backend, DesktopSecureStore::Backend::Keyring);
    const qint64 room = SecureStoreDocument::kMaxBytes - keyring->entries.value(DesktopSecureStore::entryKey()).size();
    store.write(QStringLiteral("filler"), QString(int(room - 64), QLatin1Char('x')));
    const QByteArray before = keyring->entries.value(DesktopSecureStore::entryKey());
    const int callsBefore = keyring->calls;

    QVERIFY_THROWS_EXCEPTION(SecureStoreFullError,
                             store.write(QStringLiteral("pin_failed_attempts"), QString(64, QLatin1Char('1'))));
    QVERIFY_THROWS_EXCEPTION(SecureStoreKeyError,
                             store.write(QString(SecureStoreDocument::kMaxKeyChars + 1, QLatin1Char('k')), "1"));
    QCOMPARE(keyring->entries.value(DesktopSecureStore::entryKey()), before);
    QCOMPARE(keyring->calls, callsBefore + 1); // the read before the refused write; no write reached the keyring
    QCOMPARE(store.read(QStringLiteral("app_lock_pin_hash")), std::optional(QStringLiteral("keep")));
    store.remove(QStringLiteral("filler"));
    store.write(QStringLiteral("pin_failed_attempts"), QStringLiteral("1"));
    QCOMPARE(store.readAll().size(), 2);

    // A move that would join a large file and a large entry past the limit is refused: the file stays the store,
    // readable and writable, and the entry is left as it was.
    auto half = std::make_shared<ScriptedKeyring>();
    const QString big(int(SecureStoreDocument::kMaxBytes / 2), QLatin1Char('k'));
    half->entries.insert(DesktopSecureStore::entryKey(), documentBytes({{QStringLiteral("in_keyring"), big}}));
    const QString filePath = m_path + QStringLiteral(".other");
    putFile(filePath, documentBytes({{QStringLiteral("in_file"), big}}));
    DesktopSecureStore joined(filePath, scripted(half), kGenerousMs);
    QCOMPARE(joined.read(QStringLiteral("in_file")), std::optional(big));
    QCOMPARE(joined.status().reason, DesktopSecureStore::Reason::NotYetMoved); // only a write moves the store
    joined.write(QStringLiteral("pin_failed_attempts"), QStringLiteral("1"));
    const DesktopSecureStore::Status status = joined.status();
    QCOMPARE(status.backend, DesktopSecureStore::Backend::File);
    QCOMPARE(status.reason, DesktopSecureStore::Reason::Refused);
    QCOMPARE(joined.read(QStringLiteral("pin_failed_attempts")), std::optional(QStringLiteral("1")));
    QCOMPARE(joined.read(QStringLiteral("in_file")), std::optional(big));
    QCOMPARE(SecureStoreDocument::parse(half->entries.value(DesktopSecureStore::entryKey())).keys(),
             QStringList{QStringLiteral("in_keyring")});
}

void TestSecureStoreBackends::concurrentWritesFromTwoProcesses()
{
    constexpr int kKeysEach = 40;
    applicationStore()->write(QStringLiteral("app_lock_pin_hash"), QStringLiteral("keep"));

    const QString self = QCoreApplication::applicationFilePath();
    QProcess first, second;
    for (QProcess* p : {&first, &second}) {
        p->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    }
    first.start(self, {QStringLiteral("--write-keys"), QStringLiteral("bf_attempts_a"), QString::number(kKeysEach)});
    second.start(self, {QStringLiteral("--write-keys"), QStringLiteral("bf_attempts_b"), QString::number(kKeysEach)});
    for (QProcess* p : {&first, &second}) {
        QVERIFY(p->waitForFinished(300000));
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(p->readAllStandardOutput()).trimmed(), expectedBackendName());
    }

    const Entries all = applicationStore()->readAll();
    QCOMPARE(all.size(), 2 * kKeysEach + 1);
    QCOMPARE(all.value(QStringLiteral("app_lock_pin_hash")), QStringLiteral("keep"));
    for (int i = 0; i < kKeysEach; ++i) {
        QCOMPARE(all.value(QStringLiteral("bf_attempts_a") + QString::number(i)), QString::number(i + 1));
        QCOMPARE(all.value(QStringLiteral("bf_attempts_b") + QString::number(i)), QString::number(i + 1));
    }
}

void TestSecureStoreBackends::cliSeesTheSameStoreAndNamesTheBackend()
{
    const QString cli = qEnvironmentVariable("QUARVEL_CLI");
    QVERIFY(!cli.isEmpty());
    const QString noBus = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus"));

    // With no bus, the tool says it uses the file, and why.
    Run run = runProgram(cli, {QStringLiteral("paths")}, environmentWithBus(noBus));
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains(QStringLiteral("\nsecure_store_backend: file\n")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("\nsecure_store_note: ")), qPrintable(run.out));

    // The app's store and the tool's are one: what the app wrote, the tool changes, and the app sees the change.
    // (An entry of the PIN's lockout, not a PIN record: with a PIN set, reset-locks would ask for it.)
    {
        const std::unique_ptr<DesktopSecureStore> store = applicationStore();
        store->write(QStringLiteral("pin_lockout_count"), QStringLiteral("2"));
        store->write(QStringLiteral("bf_attempts_0b6f1d2e"), QStringLiteral("5"));
        store->write(QStringLiteral("bf_lock_until_0b6f1d2e"), QStringLiteral("1735689660000"));
    }
    run = runProgram(cli, {QStringLiteral("paths")}, environmentWithBus(std::nullopt));
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains(QStringLiteral("\nsecure_store_backend: ") + expectedBackendName() + QLatin1Char('\n')),
             qPrintable(run.out));
    QCOMPARE(run.out.contains(QStringLiteral("secure_store_note:")), !kKeyringRun);
    run = runProgram(cli, {QStringLiteral("reset-locks")}, environmentWithBus(std::nullopt));
    QCOMPARE(run.code, 0);
    QCOMPARE(applicationStore()->readAll(), (Entries{{QStringLiteral("pin_lockout_count"), QStringLiteral("2")}}));

    if (kKeyringRun) {
        // The store has moved into the keyring: a tool that finds no keyring now refuses, rather than show an empty
        // store without the PIN and the counters.
        run = runProgram(cli, {QStringLiteral("paths")}, environmentWithBus(noBus));
        QVERIFY2(run.out.contains(QStringLiteral("\nsecure_store_backend: none\n")), qPrintable(run.out));
        run = runProgram(cli, {QStringLiteral("reset-locks")}, environmentWithBus(noBus));
        QVERIFY(run.code > 0);
        QVERIFY(!run.err.isEmpty());
        QVERIFY(!QFile::exists(Paths::secureStoreFile()));
    }
}

// Sets environment variables for the life of the object, and puts back what was there.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.constBegin(); it != m_saved.constEnd(); ++it) {
            if (it.value()) {
                qputenv(it.key().constData(), *it.value());
            } else {
                qunsetenv(it.key().constData());
            }
        }
    }
    void set(const char* name, const std::optional<QByteArray>& value)
    {
        if (!m_saved.contains(name)) {
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        }
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }

private:
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
};

// With no bus address and no user bus, the keyring is answered as missing at once, with the reason, and the store is
// the file; the program tells its D-Bus libraries so. They would otherwise start a bus of their own with dbus-launch
// (or fork the program for a dbus-launch that is not there). Only the address and the user bus count.
void TestSecureStoreBackends::noWayToASessionBusIsAnsweredAtOnce()
{
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    const QString bin = m_dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QDir().mkpath(bin));
    ScopedEnvironment env;
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    env.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    env.set("PATH", QFile::encodeName(bin));

    const QString reason = SessionBus::unreachableReason();
    QVERIFY(reason.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
    KeyringCaller caller(std::make_unique<SecretServiceClient>(freshService()));
    QElapsedTimer clock;
    clock.start();
    const KeyringReply reply = caller.read(QStringLiteral("secure_store"), QDeadlineTimer(kGenerousMs));
    QCOMPARE(reply.status, KeyringReply::Status::NoKeyring);
    QCOMPARE(reply.error, reason);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    DesktopSecureStore store(m_path, real(freshService()), kGenerousMs);
    const DesktopSecureStore::Status status = store.status();
    QCOMPARE(status.backend, DesktopSecureStore::Backend::File);
    QCOMPARE(status.reason, DesktopSecureStore::Reason::NoKeyring);
    QVERIFY(status.detail.contains(reason));
    // The program tells its D-Bus libraries that there is no bus, and the keyring still answers at once.
    SessionBus::stopAutolaunch();
    QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("disabled:"));
    QVERIFY(SessionBus::unreachableReason().contains(QStringLiteral("\"disabled:\"")));
    QCOMPARE(caller.read(QStringLiteral("secure_store"), QDeadlineTimer(kGenerousMs)).status,
             KeyringReply::Status::NoKeyring);
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);

    {
        ScopedEnvironment address;
        address.set("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QFile::encodeName(runtime) + "/none");
        QCOMPARE(SessionBus::unreachableReason(), QString());
    }
    QFile userBus(runtime + QStringLiteral("/bus"));
    QVERIFY(userBus.open(QIODevice::WriteOnly));
    userBus.close();
    QCOMPARE(SessionBus::unreachableReason(), QString());
    SessionBus::stopAutolaunch();
    QVERIFY(!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")); // the user bus: left to the libraries
    QVERIFY(userBus.remove());
    // A dbus-launch that could start a bus of its own changes nothing: that bus would not be the person's.
    QFile launcher(bin + QStringLiteral("/dbus-launch"));
    QVERIFY(launcher.open(QIODevice::WriteOnly));
    launcher.write("#!/bin/sh\nexit 1\n");
    launcher.close();
    QVERIFY(launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(SessionBus::unreachableReason(), reason);
    SessionBus::stopAutolaunch();
    QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("disabled:"));
}

// Stores kept by earlier versions were written through QtKeychain (in a process of their own, as an earlier version
// runs): the Secret Service client reads them as they are, and QtKeychain reads what the client writes.
void TestSecureStoreBackends::entriesWrittenThroughQtKeychainAreTheSame()
{
    if (!kKeyringRun) {
        QSKIP("no keyring in this run (scripts/with-keyring.sh runs it)");
    }
    const QString service = freshService();
    const QString self = QCoreApplication::applicationFilePath();
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QByteArray document = documentBytes(sampleEntries());
    Run run = runProgram(
        self, {QStringLiteral("--qtkeychain"), service, QStringLiteral("write"), QString::fromLatin1(document.toHex())},
        env);
    QVERIFY2(run.code == 0, qPrintable(run.err));

    KeyringCaller client(std::make_unique<SecretServiceClient>(service));
    KeyringReply reply = client.read(QStringLiteral("secure_store"), QDeadlineTimer(kGenerousMs));
    QCOMPARE(reply.status, KeyringReply::Status::Ok);
    QCOMPARE(reply.data, document);

    const QByteArray changed = documentBytes({{QStringLiteral("pin_failed_attempts"), QStringLiteral("3")}});
    QCOMPARE(client.write(QStringLiteral("secure_store"), changed, QDeadlineTimer(kGenerousMs)).status,
             KeyringReply::Status::Ok);
    run = runProgram(self, {QStringLiteral("--qtkeychain"), service, QStringLiteral("read"), QString()}, env);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(QByteArray::fromHex(run.out.trimmed().toLatin1()), changed);
    QCOMPARE(client.remove(QStringLiteral("secure_store"), QDeadlineTimer(kGenerousMs)).status,
             KeyringReply::Status::Ok);
    QCOMPARE(client.read(QStringLiteral("secure_store"), QDeadlineTimer(kGenerousMs)).status,
             KeyringReply::Status::NotFound);
}

// Child mode: reads or writes the store entry of a service through QtKeychain, hex on the command line and out.
int qtKeychainChild(const QString& service, const QString& what, const QString& hex)
{
    KeyringCaller earlier(std::make_unique<QtKeychainClient>(service));
    if (what == QLatin1String("write")) {
        const KeyringReply reply = earlier.write(QStringLiteral("secure_store"), QByteArray::fromHex(hex.toLatin1()),
                                                 QDeadlineTimer(kGenerousMs));
        return reply.status == KeyringReply::Status::Ok ? 0 : 1;
    }
    const KeyringReply reply = earlier.read(QStringLiteral("secure_store"), QDeadlineTimer(kGenerousMs));
    std::printf("%s\n", reply.data.toHex().constData());
    return reply.status == KeyringReply::Status::Ok ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--write-keys") == 0) {
        // A child of concurrentWritesFromTwoProcesses: the parent's HOME, XDG folders and bus, inherited.
        QCoreApplication app(argc, argv);
        Paths::initApplicationIdentity();
        return writeKeysChild(QString::fromUtf8(argv[2]), QByteArray(argv[3]).toInt());
    }
    if (argc == 5 && qstrcmp(argv[1], "--qtkeychain") == 0) {
        QCoreApplication app(argc, argv);
        return qtKeychainChild(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]));
    }
    QTemporaryDir home;
    if (!TestSupport::prepareProcess(home)) {
        return 1;
    }
    QApplication app(argc, argv);
    Paths::initApplicationIdentity();
    TestSecureStoreBackends tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_secure_store_backends.moc"
