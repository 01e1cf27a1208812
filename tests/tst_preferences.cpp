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

QUARVEL_TEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
