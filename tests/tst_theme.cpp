/*
 * Checks how the look is restored, toggled, stored and turned into colours, and that pages take
 * their colours from the theme. A look comes from two flags, dark and pro, held in ThemeFlags; two
 * notifiers carry the same values to listeners, and the preferences file keeps them between runs.
 * These outlive a single test, so init puts them back to dark without pro each time. Some tests go
 * through initTheme and the toggles, the palette test sets the flags directly, and the last one
 * reads source text instead.
 */
#include "app_theme.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "services/theme_notifier.h"
#include "test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

class TestTheme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void firstStartIsDarkAndWritesNothing();
    void storedChoicesAreRestored();
    void paletteFollowsRules_data();
    void paletteFollowsRules();
    void toggleStoresThenSetsFlagThenSignal();
    void failedWriteKeepsFlagAndSignal();
    void pagesPaintFromTheTheme();
};

// Qt Test runs this before each test function and before each data row. The start values matter
// where signals are counted: storedChoicesAreRestored stores the opposite of both, so each
// notifier has exactly one change to report.
void TestTheme::init()
{
    QFile::remove(Paths::preferencesFile());
    ThemeFlags::setDarkMode(true);
    ThemeFlags::setProTheme(false);
    themeNotifier().setValue(true);
    proThemeNotifier().setValue(false);
}

void TestTheme::firstStartIsDarkAndWritesNothing()
{
    initTheme();
    QVERIFY(ThemeFlags::darkMode());
    QVERIFY(!ThemeFlags::proTheme());
    QVERIFY(themeNotifier().value());
    QVERIFY(!proThemeNotifier().value());
    QCOMPARE(AppTheme::currentLook(), AppTheme::Look::Dark);
    const Preferences prefs;
    // contains tells an absent key from one stored with the default value, which a plain read of
    // the flag could not show.
    QVERIFY(!prefs.contains(QStringLiteral("app_dark_mode")));
    QVERIFY(!prefs.contains(QStringLiteral("app_pro_theme")));
}

void TestTheme::storedChoicesAreRestored()
{
    Preferences prefs;
    prefs.setBool(QStringLiteral("app_dark_mode"), false);
    prefs.setBool(QStringLiteral("app_pro_theme"), true);
    // The spies are made after the writes and just before initTheme, so they count only what
    // restoring the choices emits.
    QSignalSpy darkSpy(&themeNotifier(), &NotifierBase::changed);
    QSignalSpy proSpy(&proThemeNotifier(), &NotifierBase::changed);
    initTheme();
    QVERIFY(!themeNotifier().value());
    QVERIFY(proThemeNotifier().value());
    QCOMPARE(darkSpy.count(), 1);
    QCOMPARE(proSpy.count(), 1);
    QCOMPARE(AppTheme::currentLook(), AppTheme::Look::Pro);
    QVERIFY(!AppTheme::isDarkBrightness());
}

void TestTheme::paletteFollowsRules_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("pro");
    // Colours are compared as QRgb, with alpha in the top byte, so a tint of the wrong opacity
    // fails too. Comparing QColor objects would also compare their colour spec.
    QTest::addColumn<QRgb>("accent");
    QTest::addColumn<QRgb>("background");
    QTest::addColumn<QRgb>("textPrimary");
    QTest::addColumn<QRgb>("errorSoft");
    QTest::addColumn<QRgb>("success");
    // Pro wins over dark for "pro then dark" colours; soft tints follow the dark flag alone, also under pro.
    QTest::newRow("dark") << true << false << QRgb(0xFFA360FF) << QRgb(0xFF0E0E12) << QRgb(0xFFF0F0F6)
                          << QRgb(0xFF331515) << QRgb(0xFF2ED67B);
    QTest::newRow("light") << false << false << QRgb(0xFFA360FF) << QRgb(0xFFFFFFFF) << QRgb(0xFF1A1A2E)
                           << QRgb(0xFFFEE5E5) << QRgb(0xFF2ED67B);
    // With both flags set, accent is black and background white as in the pro row below, yet
    // errorSoft is 0xFF331515 as in the dark row.
    QTest::newRow("pro over dark") << true << true << QRgb(0xFF000000) << QRgb(0xFFFFFFFF) << QRgb(0xFF111111)
                                   << QRgb(0xFF331515) << QRgb(0xFF2ED67B);
    QTest::newRow("pro over light") << false << true << QRgb(0xFF000000) << QRgb(0xFFFFFFFF) << QRgb(0xFF111111)
                                    << QRgb(0xFFFEE5E5) << QRgb(0xFF2ED67B);
}

void TestTheme::paletteFollowsRules()
{
    QFETCH(bool, dark);
    QFETCH(bool, pro);
    // The flags are set without touching the notifiers, so the colours must follow the flags at
    // the time of the call and not wait for a signal.
    ThemeFlags::setDarkMode(dark);
    ThemeFlags::setProTheme(pro);
    QTEST(AppTheme::accent().rgba(), "accent");
    QTEST(AppTheme::background().rgba(), "background");
    QTEST(AppTheme::textPrimary().rgba(), "textPrimary");
    QTEST(AppTheme::errorSoft().rgba(), "errorSoft");
    QTEST(AppTheme::success().rgba(), "success");
}

void TestTheme::toggleStoresThenSetsFlagThenSignal()
{
    initTheme();
    // Starts at true, the value before the toggle, so the check below fails both when the signal
    // comes too early and when it never comes.
    bool flagSeenBySignal = true;
    const auto connection =
        connect(&themeNotifier(), &NotifierBase::changed, this, [&] { flagSeenBySignal = ThemeFlags::darkMode(); });
    toggleTheme();
    // The lambda holds a reference to a local variable, so the connection has to end before this
    // function returns.
    disconnect(connection);
    QVERIFY(!flagSeenBySignal); // listeners already read the new palette
    QCOMPARE(Preferences().getBool(QStringLiteral("app_dark_mode")), std::optional<bool>(false));

    toggleProTheme();
    QVERIFY(ThemeFlags::proTheme());
    QCOMPARE(Preferences().getBool(QStringLiteral("app_pro_theme")), std::optional<bool>(true));
    toggleProTheme();
    // The second pro toggle switches pro off again, and dark has been off since toggleTheme, so
    // Light is what remains.
    QCOMPARE(AppTheme::currentLook(), AppTheme::Look::Light);
}

void TestTheme::failedWriteKeepsFlagAndSignal()
{
    initTheme();
    // A file where the config folder should be makes every write fail, for root too.
    const QString configDir = QFileInfo(Paths::preferencesFile()).absolutePath();
    // The folder has to go first, since a file cannot be created under a name that a folder holds.
    QDir(configDir).removeRecursively();
    QFile blocker(configDir);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QSignalSpy spy(&themeNotifier(), &NotifierBase::changed);
    QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, toggleTheme());
    QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, toggleProTheme());
    // Both toggles must throw before they change a flag or a notifier, or the running look would
    // differ from the stored one.
    QVERIFY(ThemeFlags::darkMode());
    QVERIFY(themeNotifier().value());
    QVERIFY(!ThemeFlags::proTheme());
    QCOMPARE(spy.count(), 0);
    QFile::remove(configDir);
}

// A colour written into a page or widget stays the same when the look changes: every colour comes from AppTheme, by
// name. Black and white by name (Qt::white over a gradient) are not looks and stay allowed.
void TestTheme::pagesPaintFromTheTheme()
{
    const QString root = qEnvironmentVariable("QUARVEL_SOURCE_DIR");
    QVERIFY2(!root.isEmpty(), "QUARVEL_SOURCE_DIR is unset");
    // Matches a colour given by number or by quoted hex: QColor(0x12, 3, 4) and "#fff" match,
    // while QColor(Qt::white) does not, as neither 0x nor a digit follows the bracket.
    const QRegularExpression literal(
        QStringLiteral(R"(QColor\s*\(\s*(0x|\d)|QColor::fromRgba?\s*\(|QColor::fromHsv|"#[0-9A-Fa-f]{3,8}")"));
    QStringList found;
    int scanned = 0;
    for (const QString& folder : {QStringLiteral("/src/screens"), QStringLiteral("/src/widgets")}) {
        // Without the Subdirectories flag, the iterator reads only the files directly in each
        // folder.
        QDirIterator files(root + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++scanned;
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (literal.match(lines.at(i)).hasMatch()) {
                    found << QStringLiteral("%1:%2: %3").arg(file.fileName()).arg(i + 1).arg(lines.at(i).trimmed());
                }
            }
        }
    }
    // A wrong root would give no files and so an empty list of finds, which would pass; this count
    // rules that out.
    QVERIFY(scanned > 20);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QUARVEL_TEST_MAIN(TestTheme)
#include "tst_theme.moc"
