#include "app/font_config_warmup.h"
#include "app_theme.h"
#include "test_support.h"

#include <QFontDatabase>
#include <QFontInfo>

#if defined(QUARVEL_FONTCONFIG)
#include <fontconfig/fontconfig.h>

namespace {

// The font configuration current once the warm-up was awaited, before Qt's font database was built.
FcConfig* g_afterWarmup = nullptr;

} // namespace
#endif

// The start-up order of main(): the font configuration is loaded on a worker while the application object is made.
class TestFontConfigWarmup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fontsWorkAndTheWarmConfigurationIsKept();
    void aWarmupNotAwaitedIsJoinedWhenItGoes();
};

void TestFontConfigWarmup::fontsWorkAndTheWarmConfigurationIsKept()
{
    QVERIFY(!QFontDatabase::families().isEmpty());
    for (const QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
        const QFontInfo info(AppTheme::font(14, weight));
        QCOMPARE(info.family(), AppTheme::fontFamily());
        QCOMPARE(info.bold(), weight == QFont::Bold);
    }
#if defined(QUARVEL_FONTCONFIG)
    // Qt built its database on the configuration loaded early rather than loading one of its own: otherwise the
    // warm-up would only have added work.
    QVERIFY(g_afterWarmup != nullptr);
    QCOMPARE(FcConfigGetCurrent(), g_afterWarmup);
#endif
}

void TestFontConfigWarmup::aWarmupNotAwaitedIsJoinedWhenItGoes()
{
    // A thread still joinable when destroyed would end the process.
    {
        FontConfigWarmup warmup;
    }
    FontConfigWarmup twice;
    twice.wait();
    twice.wait();
}

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!TestSupport::prepareProcess(home)) {
        return 1;
    }
    Paths::initApplicationIdentity();
    FontConfigWarmup fontConfig;
    QApplication app(argc, argv);
    fontConfig.wait();
#if defined(QUARVEL_FONTCONFIG)
    g_afterWarmup = FcConfigGetCurrent();
#endif
    AppTheme::applyAndFollow(app);
    TestFontConfigWarmup tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_font_config_warmup.moc"
