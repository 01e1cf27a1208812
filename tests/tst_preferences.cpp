#include "platform/preferences.h"
#include "test_support.h"

#include <QFile>

class TestPreferences : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typedValuesRoundTrip();
    void keysWithSeparatorsStayApart_data();
    void keysWithSeparatorsStayApart();
    void wrongTypeReadsAsAbsent();
    void emptyListIsNotAbsent();
    void failedWriteThrows();
    void listedKeysAreReachable_data();
    void listedKeysAreReachable();
};

void TestPreferences::typedValuesRoundTrip()
{
    Preferences prefs;
    prefs.setBool(QStringLiteral("onboarding_done"), true);
    prefs.setInt(QStringLiteral("auto_lock_timeout_sec"), 300);
    prefs.setString(QStringLiteral("app_locale"), QStringLiteral("es"));
    prefs.setStringList(QStringLiteral("storage_selected_paths"),
                        {QStringLiteral("E:\\"), QStringLiteral("/media/a, b"), QStringLiteral("")});

    const Preferences reread;
    QCOMPARE(reread.getBool(QStringLiteral("onboarding_done")), std::optional<bool>(true));
    QCOMPARE(reread.getInt(QStringLiteral("auto_lock_timeout_sec")), std::optional<qint64>(300));
    QCOMPARE(reread.getString(QStringLiteral("app_locale")), std::optional<QString>(QStringLiteral("es")));
    QCOMPARE(reread.getStringList(QStringLiteral("storage_selected_paths")).value(),
             QStringList({QStringLiteral("E:\\"), QStringLiteral("/media/a, b"), QStringLiteral("")}));
    QVERIFY(reread.keys().contains(QStringLiteral("app_locale")));
    QVERIFY(QFile::exists(Paths::preferencesFile()));
}

void TestPreferences::keysWithSeparatorsStayApart_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("slash") << QStringLiteral("bf_attempts_a/b");
    QTest::newRow("backslash") << QStringLiteral("bf_attempts_a\\b");
    QTest::newRow("dots") << QStringLiteral("bf_attempts_../../x");
    QTest::newRow("quotes and equals") << QStringLiteral("bf_attempts_\"x\"=1;[General]");
    QTest::newRow("non-ascii") << QStringLiteral("bf_attempts_été~7e");
}

void TestPreferences::keysWithSeparatorsStayApart()
{
    QFETCH(QString, key);
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    prefs.setInt(QStringLiteral("bf_attempts_a"), 1);
    prefs.setInt(key, 7);
    QCOMPARE(prefs.getInt(key), std::optional<qint64>(7));
    QCOMPARE(prefs.getInt(QStringLiteral("bf_attempts_a")), std::optional<qint64>(1));
    QStringList keys = prefs.keys();
    keys.sort();
    QStringList expected{QStringLiteral("bf_attempts_a"), key};
    expected.sort();
    QCOMPARE(keys, expected);
    prefs.remove(key);
    QVERIFY(!prefs.contains(key));
    QVERIFY(prefs.contains(QStringLiteral("bf_attempts_a")));
}

void TestPreferences::wrongTypeReadsAsAbsent()
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    prefs.setString(QStringLiteral("flag"), QStringLiteral("true"));
    prefs.setString(QStringLiteral("count"), QStringLiteral("12"));
    QCOMPARE(prefs.getBool(QStringLiteral("flag")), std::nullopt);
    QCOMPARE(prefs.getInt(QStringLiteral("count")), std::nullopt);
    QCOMPARE(prefs.getStringList(QStringLiteral("flag")), std::nullopt);
}

void TestPreferences::emptyListIsNotAbsent()
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    prefs.setStringList(QStringLiteral("list"), {});
    QCOMPARE(prefs.getStringList(QStringLiteral("list")), std::optional<QStringList>(QStringList()));
    prefs.setStringList(QStringLiteral("one"), {QStringLiteral("x")});
    QCOMPARE(prefs.getStringList(QStringLiteral("one")), std::optional<QStringList>(QStringList{QStringLiteral("x")}));
}

void TestPreferences::failedWriteThrows()
{
    // A file where the folder should be fails for every user, root included.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("not_a_dir")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Preferences prefs(dir.filePath(QStringLiteral("not_a_dir/p.ini")));
    QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, prefs.setBool(QStringLiteral("x"), true));
}

void TestPreferences::listedKeysAreReachable_data()
{
    // Lines of a preferences file edited by hand or damaged; the file also holds "k_kept=i:1".
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("upper-case escape") << QByteArray("k_bf_attempts_a~2Fb=i:3") << QStringList();
    QTest::newRow("escape that is not hex") << QByteArray("k_bf_attempts_~zz=i:3") << QStringList();
    QTest::newRow("escape cut short") << QByteArray("k_bf_attempts_~4=i:3") << QStringList();
    QTest::newRow("signed escape") << QByteArray("k_bf_attempts_~-1=i:3") << QStringList();
    QTest::newRow("plain character escaped") << QByteArray("k_bf_attempts_~61=i:3") << QStringList();
    QTest::newRow("own escape") << QByteArray("k_bf_attempts_a~2fb=i:3")
                                << QStringList{QStringLiteral("bf_attempts_a/b")};
}

// Every key keys() lists can be read and removed: found by the fuzz target of the preferences reader, where a
// hand-written escape listed a key that contains() did not find and remove() did not remove.
void TestPreferences::listedKeysAreReachable()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, listed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nk_kept=i:1\n" + line + "\n");
    file.close();

    Preferences prefs(path);
    QStringList keys = prefs.keys();
    keys.removeOne(QStringLiteral("kept"));
    QCOMPARE(keys, listed);
    for (const QString& key : keys) {
        QVERIFY(prefs.contains(key));
        QCOMPARE(prefs.getInt(key), std::optional<qint64>(3));
        prefs.remove(key);
        QVERIFY(!Preferences(path).keys().contains(key));
    }
    QCOMPARE(Preferences(path).getInt(QStringLiteral("kept")), std::optional<qint64>(1));
}

QUARVEL_TEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
