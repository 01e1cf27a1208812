#include "app/entry_point.h"
#include "app/launch.h"
#include "app/quarvel_app.h"
#include "app/startup_gate.h"
#include "l10n/app_strings.h"
#include "platform/keyring_secure_store.h"
#include "platform/preferences.h"
#include "platform/product.h"
#include "services/auto_lock_service.h"
#include "services/locale_notifier.h"
#include "services/pin_service.h"
#include "services/startup.h"
#include "services/theme_notifier.h"
#include "test_support.h"
#include "widgets/app_button.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSemaphore>
#include <QSettings>

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void startStates_data();
    void startStates();
    void stepsRunInOrderOnStoredChoices();
    void failingStepStopsTheStart();
    void pinRemovalRunsWhileTheWindowIsBuilt();
    void windowIsPrepared();
    void unreachableStoreStillOpensAWindow();
    void noDisplayExitsWithMessage();
    void windowBelongsToItsDesktopEntry();
    void installedIconsHaveTheirSizes();
    void firstFrameEndsTheRunWhenAsked();
};

namespace {

QString sourceFile(const QString& relative)
{
    return qEnvironmentVariable("QUARVEL_SOURCE_DIR") + QLatin1Char('/') + relative;
}

QString desktopId()
{
    return QString::fromLatin1(Product::kDesktopId);
}

// The quarvel executable beside quarvel-cli; empty when it is not built.
QString appExecutable()
{
    const QString cli = qEnvironmentVariable("QUARVEL_CLI");
    const QString app = QFileInfo(cli).absolutePath() + QStringLiteral("/quarvel");
    return cli.isEmpty() || !QFileInfo::exists(app) ? QString() : app;
}

} // namespace

void TestStartup::init()
{
    // Removing a file that is not there just returns false, so the first test needs no special
    // case.
    QFile::remove(Paths::preferencesFile());
    QFile::remove(Paths::secureStoreFile());
    AutoLockService::resetForTesting();
}

void TestStartup::cleanup()
{
    // Qt Test calls this after a failed test as well, so an auto-lock timer started by one test
    // does not run on into the next.
    AutoLockService::resetForTesting();
}

void TestStartup::startStates_data()
{
    // A QVariant gives the flag three states: invalid for never stored, true and false. The last
    // row expects a stored false to count like a missing flag.
    QTest::addColumn<QVariant>("onboardingDone");
    QTest::addColumn<QVariant>("lockSetupDone");
    QTest::addColumn<bool>("autoLock");
    QTest::addColumn<bool>("needsOnboarding");
    QTest::addColumn<bool>("needsLockSetup");
    QTest::addColumn<bool>("pinKept");
    QTest::addColumn<bool>("locked");
    // A stored PIN is kept only once the lock set-up is done; the lock is closed at start only then, and only with
    // auto-lock on.
    QTest::newRow("first start") << QVariant() << QVariant() << false << true << false << false << false;
    QTest::newRow("closed during lock set-up")
        << QVariant(true) << QVariant() << true << false << true << false << false;
    // The PIN depends on the lock set-up flag alone: it is kept, and the lock closed, although
    // onboarding is still due.
    QTest::newRow("lock set-up done, onboarding not")
        << QVariant() << QVariant(true) << true << true << false << true << true;
    QTest::newRow("both done, auto-lock off")
        << QVariant(true) << QVariant(true) << false << false << false << true << false;
    QTest::newRow("both done, auto-lock on")
        << QVariant(true) << QVariant(true) << true << false << false << true << true;
    QTest::newRow("flags stored false") << QVariant(false) << QVariant(false) << true << true << false << false
                                        << false;
}

void TestStartup::startStates()
{
    QFETCH(QVariant, onboardingDone);
    QFETCH(QVariant, lockSetupDone);
    QFETCH(bool, autoLock);
    Preferences prefs;
    // An invalid variant writes nothing, so the key is really absent and the start has to use its
    // default.
    if (onboardingDone.isValid()) {
        prefs.setBool(QStringLiteral("onboarding_done"), onboardingDone.toBool());
    }
    if (lockSetupDone.isValid()) {
        prefs.setBool(QStringLiteral("lock_setup_done"), lockSetupDone.toBool());
    }
    prefs.setBool(QStringLiteral("auto_lock_enabled"), autoLock);
    // A PIN is stored in every row before the start, so a missing PIN afterwards means that the
    // start removed it.
    PinService::setPin(QStringLiteral("4821"));

    const StartupFlags flags = runStartup();

    QTEST(flags.needsOnboarding, "needsOnboarding");
    QTEST(flags.needsLockSetup, "needsLockSetup");
    QTEST(PinService::hasPin(), "pinKept");
    QTEST(isLockedNotifier().value(), "locked");
    QCOMPARE(AutoLockService::isEnabled(), autoLock);

    // The entry point starts where the flags say.
    const EntryPoint entry(flags);
    // Onboarding comes before the lock set-up, and the shell is reached when neither flag is set.
    const EntryPoint::Stage expected = flags.needsOnboarding  ? EntryPoint::Stage::Onboarding
                                       : flags.needsLockSetup ? EntryPoint::Stage::LockSetup
                                                              : EntryPoint::Stage::Shell;
    QCOMPARE(entry.stage(), expected);
}

void TestStartup::stepsRunInOrderOnStoredChoices()
{
    Preferences prefs;
    prefs.setString(QStringLiteral("app_locale"), QStringLiteral("es"));
    prefs.setBool(QStringLiteral("app_dark_mode"), false);
    prefs.setBool(QStringLiteral("auto_lock_enabled"), true);
    prefs.setInt(QStringLiteral("auto_lock_timeout_sec"), 60);

    QStringList steps;
    QString localeAfterFirstStep;
    runStartup([&](const char* step) {
        steps << QString::fromLatin1(step);
        // Reads the locale inside the first callback: a step is reported after it has taken
        // effect, so the stored "es" must already be in force.
        if (steps.size() == 1) {
            localeAfterFirstStep = AppStrings::currentLocale();
        }
    });
    QCOMPARE(steps, QStringList({QStringLiteral("locale"), QStringLiteral("theme"), QStringLiteral("storage"),
                                 QStringLiteral("protection")}));
    QCOMPARE(localeAfterFirstStep, QStringLiteral("es"));
    QCOMPARE(localeNotifier().value(), QStringLiteral("es"));
    QVERIFY(!themeNotifier().value());
    QVERIFY(!ThemeFlags::darkMode());
    // The default passed here is false, so a true result can come only from a stored value.
    QVERIFY(Preferences().getBool(QStringLiteral("storage_migrated_v2"), false)); // the storage step ran
    QCOMPARE(AutoLockService::timeoutSec(), 60);
    QVERIFY(AutoLockService::isTimerRunning());
    changeLocale(QStringLiteral("fr"));
    initTheme();
}

void TestStartup::failingStepStopsTheStart()
{
    // A secure store that cannot be read or written fails the PIN removal of a first start: the failure reaches the
    // caller and no window is prepared.
    // (a folder where the store's file should be can be neither read nor replaced, for root too)
    QVERIFY(QDir().mkpath(Paths::secureStoreFile()));
    QStringList steps;
    bool threw = false;
    try {
        runStartup([&](const char* step) { steps << QString::fromLatin1(step); });
    } catch (const std::exception&) {
        threw = true;
    }
    // Removed before the checks, because a failed QVERIFY leaves the function at once and the
    // QFile::remove() in init() cannot delete a folder.
    QDir(Paths::secureStoreFile()).removeRecursively();
    QVERIFY(threw);
    // Locale, theme and storage were reported; the protection step threw before its callback.
    QCOMPARE(steps.size(), 3); // the protection step did not complete
}

void TestStartup::pinRemovalRunsWhileTheWindowIsBuilt()
{
    // The desktop window is built while the first-run PIN removal runs on a worker; finish() waits for it.
    PinService::setPin(QStringLiteral("4821"));
    StartupInProgress started = beginStartup();
    // The flags can be read before finish(), as the window is built from them while the worker is
    // still busy.
    QVERIFY(started.flags().needsOnboarding);
    // The PIN may be looked at only after this call; before it, the answer would depend on how far
    // the worker has got.
    started.finish();
    QVERIFY(!PinService::hasPin());

    // A removal that fails still stops the start, from finish(), before any window is shown.
    QFile::remove(Paths::secureStoreFile());
    QVERIFY(QDir().mkpath(Paths::secureStoreFile()));
    // Stands outside the try block: the failure on the worker must not surface here but from
    // finish().
    StartupInProgress failing = beginStartup();
    bool threw = false;
    try {
        failing.finish();
    } catch (const std::exception&) {
        threw = true;
    }
    QDir(Paths::secureStoreFile()).removeRecursively();
    QVERIFY(threw);
}

namespace {

// A secure store whose changes fail as a moved store with its unlock prompt cancelled does, or wait until released.
class GateStore : public MemorySecureStore
{
public:
    enum class Mode { Works, Dismissed, Waits };
    std::atomic<Mode> mode{Mode::Works};
    QSemaphore release;

    void remove(const QString& key) override
    {
        if (mode == Mode::Dismissed) {
            throw KeyringStoreError(KeyringStoreError::Kind::Dismissed, QStringLiteral("prompt cancelled"));
        }
        if (mode == Mode::Waits) {
            release.acquire();
        }
        MemorySecureStore::remove(key);
    }
};

} // namespace

// The start never ends without a window: a store that cannot be reached gets a window that says why, with "Try
// again"; a store that keeps the start waiting gets the waiting state; and the main window follows once it answers.
void TestStartup::unreachableStoreStillOpensAWindow()
{
    GateStore store;
    setSecureStoreForTesting(&store);
    const auto restore = qScopeGuard([] { setSecureStoreForTesting(nullptr); });
    store.mode = GateStore::Mode::Dismissed;

    StartupGate gate(*qApp);
    gate.start();
    QVERIFY(!gate.mainWindow());
    QVERIFY(gate.isVisible());
    QCOMPARE(gate.message(), AppStrings::t(QStringLiteral("store_err_unlock")));
    QCOMPARE(gate.actionButton()->label(), AppStrings::t(QStringLiteral("store_try_again")));

    // Try again while the store is slow: the waiting state, whose button is Cancel, and the window stays responsive.
    store.mode = GateStore::Mode::Waits;
    QTest::mouseClick(gate.actionButton(), Qt::LeftButton);
    QVERIFY(!gate.mainWindow());
    QVERIFY(gate.isVisible());
    QCOMPARE(gate.actionButton()->label(), AppStrings::t(QStringLiteral("store_wait_cancel")));
    QTest::qWait(50); // events keep being handled meanwhile

    store.mode = GateStore::Mode::Works;
    store.release.release();
    QTRY_VERIFY(gate.mainWindow() != nullptr);
    QVERIFY(gate.mainWindow()->isVisible());
    QVERIFY(!gate.isVisible());
}

void TestStartup::windowIsPrepared()
{
    QuarvelApp window(StartupFlags{});
    window.prepareWindow();
    QCOMPARE(window.windowTitle(), QStringLiteral("Quarvel"));
    QCOMPARE(window.size(), QSize(1300, 860));
    QCOMPARE(window.minimumSize(), QSize(960, 680));
    // QWIDGETSIZE_MAX is Qt's default, meaning that the window has no upper limit.
    QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(!(window.windowFlags() & Qt::WindowStaysOnTopHint));
    window.showAndFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.isFullScreen());
    QVERIFY(!window.isMaximized());
    const QRect area = window.screen()->availableGeometry();
    // The window can be centred only on a screen that holds 1300 x 860. On a smaller one it is
    // enough that the top left corner of the frame is on the screen.
    if (area.width() >= 1300 && area.height() >= 860) {
        QCOMPARE(window.frameGeometry().center(), area.center());
    } else {
        QVERIFY(area.contains(window.frameGeometry().topLeft()));
    }
    // Resizing below the minimum is refused.
    window.resize(500, 400);
    QCOMPARE(window.size(), QSize(960, 680));
}

void TestStartup::noDisplayExitsWithMessage()
{
    const QString cli = qEnvironmentVariable("QUARVEL_CLI");
    // The application is looked for in the folder of the command line tool. An empty variable
    // would resolve to the working directory, hence the separate test for it below.
    const QString app = QFileInfo(cli).absolutePath() + QStringLiteral("/quarvel");
    if (cli.isEmpty() || !QFileInfo::exists(app)) {
        QSKIP("the quarvel executable is not built");
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A platform plugin chosen for the test run, such as offscreen, would be inherited and let the
    // application start without a display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(app, {});
    // Also returns false when the process could not be started or is still running after 20
    // seconds.
    QVERIFY(process.waitForFinished(20000));
    // Checked before the exit code, which has no meaning after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardError().contains("no display"));
}

// Docks match a window to its menu entry by the desktop file name (Wayland) or by WM_CLASS, whose class is the
// application name (X11, the entry's StartupWMClass); the entry, the metainfo and the window must all say the same.
void TestStartup::windowBelongsToItsDesktopEntry()
{
    const std::unique_ptr<QuarvelApp> window = launchMainWindow(*qobject_cast<QApplication*>(qApp));
    QCOMPARE(QGuiApplication::desktopFileName(), desktopId());
    // The icon comes with the first frame.
    QTRY_COMPARE(window->windowIcon().availableSizes(), (QList<QSize>{QSize(32, 32), QSize(64, 64), QSize(128, 128)}));
    QVERIFY(!window->windowIcon().pixmap(QSize(64, 64)).isNull());

    const QString entryFile = sourceFile(QStringLiteral("packaging/%1.desktop").arg(desktopId()));
    QVERIFY2(QFileInfo::exists(entryFile), qPrintable(entryFile));
    const QSettings entry(entryFile, QSettings::IniFormat);
    QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Icon")).toString(), desktopId());
    QCOMPARE(entry.value(QStringLiteral("Desktop Entry/StartupWMClass")).toString(),
             QCoreApplication::applicationName());
    QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Exec")).toString(), QStringLiteral("quarvel"));

    QFile metainfo(sourceFile(QStringLiteral("packaging/%1.metainfo.xml").arg(desktopId())));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(metainfo.readAll());
    QVERIFY(xml.contains(QStringLiteral("<id>%1</id>").arg(desktopId())));
    QVERIFY(xml.contains(QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(desktopId())));
    QVERIFY(xml.contains(QStringLiteral("<icon type=\"stock\">%1</icon>").arg(desktopId())));
    // The newest release announced is this version.
    const QRegularExpressionMatch release =
        QRegularExpression(QStringLiteral("<release version=\"([^\"]+)\"")).match(xml);
    QVERIFY(release.hasMatch());
    QCOMPARE(release.captured(1), QStringLiteral(QUARVEL_VERSION));
}

// Each PNG of the icon theme lies in the folder of its own size (a menu would scale a wrong one blurry).
void TestStartup::installedIconsHaveTheirSizes()
{
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString path = sourceFile(QStringLiteral("assets/app-icon/%1/%2.png").arg(size).arg(desktopId()));
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
    }
    QVERIFY(QFileInfo::exists(sourceFile(QStringLiteral("assets/app-icon/%1.svg").arg(desktopId()))));
}

// The installed-package test starts quarvel with QUARVEL_EXIT_AFTER_FIRST_FRAME: it ends by itself, cleanly, once its
// window has been painted.
void TestStartup::firstFrameEndsTheRunWhenAsked()
{
    const QString app = appExecutable();
    if (app.isEmpty()) {
        QSKIP("the quarvel executable is not built");
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUARVEL_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(app, {});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("quarvel: first frame painted\n"));
}

QUARVEL_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
