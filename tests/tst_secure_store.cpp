#include "platform/secure_store.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace {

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
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void putBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Sets the process umask for one scope.
class UmaskScope
{
public:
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

private:
    QTemporaryDir m_dir;
    QString m_path;
};

void TestSecureStore::init()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("store/secure.json"));
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
}

void TestSecureStore::roundTripAndPersistence()
{
    JsonFileSecureStore store(m_path);
    // A missing file (and folder) is an empty store, and removing from it is harmless.
    QCOMPARE(store.readAll(), (QMap<QString, QString>{}));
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
    QCOMPARE(store.readAll(), (QMap<QString, QString>{{QStringLiteral("b"), QString()}}));
    // No temporary or lock file is left beside the store.
    QCOMPARE(QDir(QFileInfo(m_path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("secure.json")});
}

void TestSecureStore::oddKeysStayApart()
{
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
    const UmaskScope loose(0);
    JsonFileSecureStore store(m_path);
    store.write(QStringLiteral("k"), QStringLiteral("v"));
    QCOMPARE(fileMode(m_path), mode_t(0600));
    QCOMPARE(fileMode(QFileInfo(m_path).absolutePath()) & 077, mode_t(0));
    store.write(QStringLiteral("k"), QStringLiteral("w"));
    QCOMPARE(fileMode(m_path), mode_t(0600));

    // The temporary file is owner-only too, before any content reaches the store.
    mode_t tempMode = 0xFFFF;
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
        errno = EXDEV;
        return -1;
    });
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.write(QStringLiteral("app_lock_pin_hash"), QStringLiteral("new")));
    QVERIFY(tempContent.contains("new"));
    QCOMPARE(fileBytes(m_path), before);
    QCOMPARE(JsonFileSecureStore(m_path).read(QStringLiteral("app_lock_pin_hash")),
             std::optional<QString>(QStringLiteral("old")));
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
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("array") << QByteArray("[\"a\"]") << false;
    QTest::newRow("number value") << QByteArray("{\"pin_failed_attempts\": 3}") << false;
    QTest::newRow("nested value") << QByteArray("{\"a\": {\"b\": \"c\"}}") << false;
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
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.write(QStringLiteral("a"), QStringLiteral("1")));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.remove(QStringLiteral("a")));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, store.readInt(QStringLiteral("a")));
    if (asFolder) {
        QVERIFY(QFileInfo(m_path).isDir());
    } else {
        QCOMPARE(fileBytes(m_path), content);
    }
}

void TestSecureStore::movedStoreIsNeitherReadNorWritten()
{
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
    QVERIFY(!QFile::exists(m_path));
}

void TestSecureStore::decimalValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << QStringLiteral("42") << qint64(42);
    QTest::newRow("negative") << QStringLiteral("-3") << qint64(-3);
    QTest::newRow("epoch ms") << QStringLiteral("1735689600000") << qint64(1735689600000);
    QTest::newRow("word") << QStringLiteral("abc") << qint64(0);
    QTest::newRow("fraction") << QStringLiteral("1.5") << qint64(0);
    QTest::newRow("empty") << QString() << qint64(0);
    QTest::newRow("too large") << QStringLiteral("99999999999999999999") << qint64(0);
}

void TestSecureStore::decimalValues()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    MemorySecureStore store;
    store.write(QStringLiteral("n"), text);
    QCOMPARE(store.readInt(QStringLiteral("n")), value);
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
    QCOMPARE(secureStore().read(QStringLiteral("k")), std::nullopt);
    secureStore().write(QStringLiteral("k"), QStringLiteral("memory"));
    memory.setFailReads(true);
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, secureStore().read(QStringLiteral("k")));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, secureStore().readAll());
    memory.setFailReads(false);
    memory.setFailWrites(true);
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, secureStore().remove(QStringLiteral("k")));
    QCOMPARE(secureStore().read(QStringLiteral("k")), std::optional<QString>(QStringLiteral("memory")));
    setSecureStoreForTesting(nullptr);
    QCOMPARE(secureStore().read(QStringLiteral("k")), std::optional<QString>(QStringLiteral("file")));
}

QUARVEL_TEST_MAIN(TestSecureStore)
#include "tst_secure_store.moc"
