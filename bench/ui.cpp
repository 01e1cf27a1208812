// What a person waits for in the desktop window, and what the window costs next to the smallest Qt window.
//
// Start-up and memory: Quarvel (its shell first, and its onboarding first) and a minimal Qt Widgets window (one
// QLabel, same Qt, same platform plugin, in bench_ui_minimal beside this program: a program of its own, linked with Qt
// Widgets and nothing of Quarvel's) each start in a process of their own, in turn (in a new order each round, on
// a machine left to settle after the previous one). Each is timed from the start of the process (noted by the parent)
// to the end of its first painted frame (noted by the child, on the same monotonic clock). The start-up figure is the
// median over many rounds of each round's ratio to the minimal window: the three starts of a round follow one another
// within a second or two, so a machine that is slower for a while slows all three. Fewer rounds, whose children live
// on, give the resident memory 3 s after showing (medians).
//
// Steps: a child drives the real window offscreen over 10 000 stored packets, with a heartbeat on the interface
// thread (a 1 ms timer that records the longest gap between two of its turns): start-up, opening My Seeds, a
// four-letter search, scrolling to the end, encrypting one seed, decrypting one, importing a file of 10 000 packets,
// and the theme and language switches with every page alive. Each step prints its wall time (to the frame that shows
// its result) and the longest stall of the interface thread meanwhile, including the work that follows it (listings
// reloaded after a save or an import). Three children run in turn, and each figure printed is the median of the
// three.
//
// Heap wiping: the same steps, in turn in this program (which wipes every freed heap block, as the app does) and in
// its twin bench_ui_unwiped (the same code without the wiping); each step prints the ratio of their wall times.
//
// Usage: bench_ui                     (everything)
//        bench_ui --startups          (only the start-up and memory figures)
//        bench_ui --steps             (only the steps, in this process)
//        bench_ui --heap-wipe         (only the cost of wiping freed heap blocks: the steps against bench_ui_unwiped)
//        bench_ui --startup quarvel   (one start-up of Quarvel; used by the parent)
//        bench_ui --prepare HOME N    (only a HOME past the first run with N stored packets, for profiling)
//        bench_ui --vault-memory      (only the window's resident memory at 0, 10 000 and 50 000 stored seeds)
// Environment: BENCH_UI_SLOWEST=1 names each step's slowest event delivery; BENCH_UI_EVENTS=ms lists every delivery
// that takes at least ms; EXIT_AT_FRAME=1 ends a --startup child at its first frame (the start-up rounds; profilers).

#include "app/entry_point.h"
#include "app/font_config_warmup.h"
#include "app/launch.h"
#include "app/quarvel_app.h"
#include "l10n/app_strings.h"
#include "models/seed_packet.h"
#include "platform/atomic_file.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/session_bus.h"
#include "screens/decrypt_screen.h"
#include "screens/encrypt_screen.h"
#include "screens/seeds_screen.h"
#include "screens/storage_screen.h"
#include "services/bulk_transfer.h"
#include "services/locale_notifier.h"
#include "services/seeds_storage.h"
#include "services/theme_notifier.h"
#include "widgets/app_button.h"
#include "widgets/app_text_field.h"
#include "widgets/bip39_field.h"
#include "widgets/desktop_shell.h"
#include "widgets/navigator.h"
#include "widgets/seed_card_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kStoredPackets = 10000;
constexpr int kImportedPackets = 10000;
constexpr int kStartupRuns = 21;
constexpr int kMemoryRuns = 5;
constexpr int kStepRuns = 3;
constexpr int kWipeRuns = 5;
constexpr int kSwitches = 6;
constexpr double kStallTargetMs = 16.0;
constexpr double kSwitchAimMs = 50.0;
constexpr double kStartupTarget = 1.25;
constexpr double kMemoryTargetMb = 10.0;
constexpr int kIdleMs = 3000;
// Between two start-ups: the ended process is still being torn down, and the X server still frees what its client
// held, for a while after it has gone. A start in the middle of that shares the two cores with it.
constexpr int kSettleMs = 400;
const QString kPassword = QStringLiteral("bench password 42");
const QString kPhrase = QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow");

// --- Environment --------------------------------------------------------------------------------------------------

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

// A HOME of its own (config, data, cache) for this process and its children.
void useHome(const QString& home)
{
    QDir().mkpath(home);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
}

// Labels of a few kinds, so a search narrows the list to a part of it.
QString labelOf(int i)
{
    static const char* const kinds[] = {"Cold wallet",  "Ledger backup", "Savings",   "Trading",
                                        "Family vault", "Hardware",      "Old phone", "Exchange"};
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(kinds[i % 8])).arg(i);
}

SeedPacket fakePacket(int i)
{
    const QString n = QString::number(i).rightJustified(8, QLatin1Char('0'));
    // Base64 fields of realistic length (the readers refuse anything else: no padding inside); nothing is encrypted.
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), 600000,
                      QStringLiteral("c2FsdHNhbHRzYWx0") + n, QStringLiteral("bm9uY2Vu") + n,
                      QStringLiteral("dGFndGFndGFndGFn") + n,
                      QString(QStringLiteral("Y2lwaGVydGV4dGNpcGhlcnRleHQh")).repeated(6) + n,
                      QStringLiteral("2025-01-01T%1:%2:%3.000Z")
                          .arg((i / 3600) % 24, 2, 10, QLatin1Char('0'))
                          .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
                          .arg(i % 60, 2, 10, QLatin1Char('0')),
                      labelOf(i), QStringLiteral("%1-aaaa-4bbb-8ccc-000000000000").arg(n));
}

// Plain writes (no flush to disk): setting up is not what is measured.
void plant(const QString& storageDir, const SeedPacket& p)
{
    QFile file(QDir(SeedsStorage::packetDir(storageDir)).filePath(SeedsStorage::filename(p)));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(p.toJsonString().toUtf8());
    }
}

// The preferences of a user past the first run, with one storage folder holding `packets` packets, auto-lock off.
// Needs the application identity and the HOME in place.
void prepareUser(const QString& home, int packets, const QString& importFile)
{
    useHome(home);
    const QString storage = home + QStringLiteral("/vault");
    QDir().mkpath(SeedsStorage::packetDir(storage));
    Preferences prefs;
    prefs.setBool(QStringLiteral("onboarding_done"), true);
    prefs.setBool(QStringLiteral("lock_setup_done"), true);
    prefs.setBool(QStringLiteral("auto_lock_enabled"), false);
    prefs.setBool(QStringLiteral("storage_migrated_v2"), true);
    // An added folder: the storage page keeps it among the locations it detects, ticked.
    prefs.setStringList(QStringLiteral("storage_custom_paths"), {storage});
    prefs.setStringList(QStringLiteral("storage_selected_paths"), {storage});
    for (int i = 0; i < packets; ++i) {
        plant(storage, fakePacket(i));
    }
    if (!importFile.isEmpty()) {
        QList<SeedPacket> imported;
        for (int i = 0; i < kImportedPackets; ++i) {
            imported.append(fakePacket(kStoredPackets + 100000 + i));
        }
        QFile file(importFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(BulkTransfer::exportJsonText(imported).toUtf8());
        }
    }
}

// --- Measuring on the interface thread ----------------------------------------------------------------------------

// A 1 ms timer on the interface thread that records the longest gap between two of its turns: how long the thread
// was busy with something else.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { beat(); });
        m_clock.start();
    }
    void start()
    {
        m_longest = 0;
        m_last = m_clock.nsecsElapsed();
        m_timer.start();
    }
    // The longest gap since start(), in milliseconds, counting the one that ends now.
    double stop()
    {
        beat();
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    void beat()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The application of the steps: it times every event it delivers from the event loop (not those sent from inside
// another), so a step can name the one that held the interface thread longest.
// Page faults taken by the calling thread so far: on a virtual machine a fresh page can cost as much as painting it.
long threadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    struct Slowest
    {
        double ms = 0;
        QString what;
    };

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0) {
            return QApplication::notify(receiver, event);
        }
        const QEvent::Type type = event->type();
        const char* className = receiver->metaObject()->className();
        const QString name = receiver->objectName();
        ++m_depth;
        const long faultsBefore = threadPageFaults();
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const long faults = threadPageFaults() - faultsBefore;
        --m_depth;
        if (ms > m_slowest.ms) {
            m_slowest = {ms, QStringLiteral("%1 \"%2\" event %3").arg(QLatin1String(className), name).arg(int(type))};
        }
        if (m_listOver > 0 && ms >= m_listOver) {
            std::fprintf(stderr, "    event %5.1f ms, %5ld page faults: %s \"%s\" event %d\n", ms, faults, className,
                         qPrintable(name), int(type));
        }
        return result;
    }

    // The slowest delivery since the last call.
    Slowest takeSlowest() { return std::exchange(m_slowest, Slowest{}); }

private:
    int m_depth = 0;
    Slowest m_slowest;
    // BENCH_UI_EVENTS=ms lists every delivery that takes at least that long, on standard error.
    const double m_listOver = qEnvironmentVariableIntValue("BENCH_UI_EVENTS");
};

// Counts the paint events of one window's widgets, so a step can wait for the frame that shows its result.
class FrameWatch : public QObject
{
public:
    explicit FrameWatch(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~FrameWatch() override { qApp->removeEventFilter(this); }
    int paints() const { return m_paints; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window) {
            ++m_paints;
        }
        return false;
    }

private:
    QWidget* m_window;
    int m_paints = 0;
};

// Runs the event loop for ms milliseconds.
void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds (checked every millisecond); false after timeoutMs.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        pump(1);
    }
    return true;
}

// The threads the application started for one job each (they are named "quarvel-..."). The keyring's thread is not
// one: it lives as long as the application once the secure store has reached the keyring.
int dedicatedThreads()
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        const QByteArray threadName = comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
        if (threadName.startsWith("quarvel-") && threadName != "quarvel-keyring") {
            ++count;
        }
    }
    return count;
}

// No worker busy (global pool or dedicated thread), twice 50 ms apart: listings and saves have finished and their
// results have been applied.
void settleWorkers()
{
    for (int quiet = 0; quiet < 2;) {
        pump(50);
        const bool idle = QThreadPool::globalInstance()->activeThreadCount() == 0 && dedicatedThreads() == 0;
        quiet = idle ? quiet + 1 : 0;
    }
}

struct StepFigures
{
    double wallMs = 0;
    double stallMs = 0;
    QString slowest; // the event delivery that took longest, and how long
};

TimedApplication* timedApp()
{
    return static_cast<TimedApplication*>(QCoreApplication::instance());
}

QString describe(const TimedApplication::Slowest& slowest)
{
    return QStringLiteral("%1 ms in %2").arg(slowest.ms, 0, 'f', 1).arg(slowest.what);
}

// Measures one step: the heartbeat runs from the action to the end of the follow-up work; the wall time ends with
// the first frame painted once done() holds (or when it holds, when nothing is left to paint).
class StepRunner
{
public:
    explicit StepRunner(QWidget* window) : m_watch(window) {}

    StepFigures run(const std::function<void()>& action, const std::function<bool()>& done)
    {
        QElapsedTimer clock;
        timedApp()->takeSlowest();
        m_heartbeat.start();
        clock.start();
        action();
        if (!waitUntil(done)) {
            std::fprintf(stderr, "bench_ui: a step did not finish (%s)\n",
                         qPrintable(QApplication::activeWindow() ? QStringLiteral("window active") : QString()));
            std::exit(1);
        }
        const double doneMs = double(clock.nsecsElapsed()) / 1e6;
        const int paintsBefore = m_watch.paints();
        double wall = doneMs;
        // The frame that shows the result: the next paint, then the return to the event loop that ends it.
        if (waitUntil([&] { return m_watch.paints() > paintsBefore; }, 100)) {
            pump(0);
            wall = double(clock.nsecsElapsed()) / 1e6;
        }
        settleWorkers();
        const double stall = m_heartbeat.stop();
        return {wall, stall, describe(timedApp()->takeSlowest())};
    }

private:
    Heartbeat m_heartbeat;
    FrameWatch m_watch;
};

void printStep(const char* name, const StepFigures& f, bool switchStep = false)
{
    const double target = switchStep ? kSwitchAimMs : kStallTargetMs;
    const bool met = f.stallMs <= target;
    std::printf("%-34s wall %8.1f ms   longest stall %7.1f ms   target %s %2.0f ms: %s\n", name, f.wallMs, f.stallMs,
                switchStep ? "(aim)" : "", target, met ? "met" : "NOT met");
    if (qEnvironmentVariableIsSet("BENCH_UI_SLOWEST") && !f.slowest.isEmpty()) {
        std::printf("    slowest event: %s\n", qPrintable(f.slowest));
    }
    std::fflush(stdout);
}

template <typename T> T* findNamed(QWidget* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        std::fprintf(stderr, "bench_ui: no widget named %s\n", name);
        std::exit(1);
    }
    return found;
}

// --- The steps ----------------------------------------------------------------------------------------------------

int runSteps()
{
    QTemporaryDir root;
    int argc = 1;
    char name[] = "bench_ui";
    char* argv[] = {name, nullptr};
    Paths::initApplicationIdentity();
    const QString home = root.path() + QStringLiteral("/home");
    const QString importFile = root.path() + QStringLiteral("/import.json");
    prepareUser(home, kStoredPackets, importFile);
    // Writes go to a temporary folder: flushing each to disk is other people's noise on a shared machine.
    AtomicFile::setSyncToDisk(false);
    Navigator::setTransitionsEnabled(true);

    TimedApplication app(argc, argv);
    Heartbeat startupBeat;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QuarvelApp> window = launchMainWindow(app);
    FrameWatch firstFrame(window.get());
    waitUntil([&] { return firstFrame.paints() > 0; });
    pump(0);
    const double firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    // From the first frame on, the interface must answer: the listing of 10 000 packets arrives meanwhile.
    startupBeat.start();
    app.takeSlowest();
    // The pages not shown first are made after the first frame.
    SeedsScreen* seeds = nullptr;
    StorageScreen* storage = nullptr;
    waitUntil([&] {
        seeds = window->findChild<SeedsScreen*>();
        storage = window->findChild<StorageScreen*>();
        return seeds != nullptr && !seeds->isLoading() && storage != nullptr && !storage->isLoading();
    });
    settleWorkers();
    const double startupStall = startupBeat.stop();
    printStep("start-up (stall after first frame)", {firstFrameMs, startupStall, describe(app.takeSlowest())});

    StepRunner steps(window.get());
    DesktopShell* shell = window->entryPoint()->shell();
    const auto clickNav = [&](int tab) {
        QTest::mouseClick(findNamed<QAbstractButton>(shell, qPrintable(QStringLiteral("navItem%1").arg(tab))),
                          Qt::LeftButton);
    };

    printStep("open My Seeds (10 000 packets)",
              steps.run([&] { clickNav(1); }, [&] { return seeds->isVisible() && seeds->grid()->isVisible(); }));

    // Typed as a person types: a key, then the event loop until the next one.
    QLineEdit* search = seeds->searchField();
    printStep("four-letter search \"wall\"", steps.run(
                                                 [&] {
                                                     search->setFocus();
                                                     for (const QChar c : QStringLiteral("wall")) {
                                                         QTest::keyClick(search, c.toLatin1());
                                                         pump(120);
                                                     }
                                                 },
                                                 [&] { return seeds->model()->rowCount() == kStoredPackets / 8; }));

    SeedGridView* grid = seeds->grid();
    QScrollBar* bar = grid->verticalScrollBar();
    printStep("scroll to the end (Page Down)", steps.run(
                                                   [&] {
                                                       grid->setFocus();
                                                       while (bar->value() < bar->maximum()) {
                                                           QTest::keyClick(grid, Qt::Key_PageDown);
                                                           pump(16);
                                                       }
                                                   },
                                                   [&] { return bar->value() == bar->maximum(); }));

    printStep("clear the search", steps.run(
                                      [&] {
                                          search->setFocus();
                                          for (int i = 0; i < 4; ++i) {
                                              QTest::keyClick(search, Qt::Key_Backspace);
                                              pump(120);
                                          }
                                      },
                                      [&] { return seeds->model()->rowCount() == kStoredPackets; }));

    // Encrypt: the form filled beforehand, timed from the button to the detail page, listings reloaded.
    Navigator* navigator = window->navigator();
    shell->openEncrypt();
    waitUntil([&] { return qobject_cast<EncryptScreen*>(navigator->top()) != nullptr; });
    settleWorkers();
    auto* encrypt = qobject_cast<EncryptScreen*>(navigator->top());
    encrypt->phraseField()->setText(kPhrase);
    encrypt->labelField()->lineEdit()->setText(QStringLiteral("Bench seed"));
    encrypt->passwordField()->lineEdit()->setText(kPassword);
    encrypt->confirmField()->lineEdit()->setText(kPassword);
    pump(50);
    printStep("encrypt one seed", steps.run([&] { QTest::mouseClick(encrypt->encryptButton(), Qt::LeftButton); },
                                            [&] {
                                                return navigator->top() != nullptr &&
                                                       navigator->top()->objectName() ==
                                                           QStringLiteral("seedDetailScreen") &&
                                                       seeds->model()->packets().size() == kStoredPackets + 1;
                                            }));

    // Decrypt the new seed from its detail page.
    QTest::mouseClick(findNamed<QAbstractButton>(navigator->top(), "detailDecrypt"), Qt::LeftButton);
    waitUntil([&] { return qobject_cast<DecryptScreen*>(navigator->top()) != nullptr; });
    settleWorkers();
    auto* decrypt = qobject_cast<DecryptScreen*>(navigator->top());
    waitUntil([&] { return !decrypt->isChecking(); }); // the guard's answer about the seed
    decrypt->passwordField()->lineEdit()->setText(kPassword);
    pump(50);
    printStep("decrypt one seed", steps.run([&] { QTest::mouseClick(decrypt->decryptButton(), Qt::LeftButton); },
                                            [&] { return decrypt->phraseShown(); }));
    navigator->popToRoot();
    settleWorkers();

    // Import: the file dropped on the storage page's import card.
    clickNav(2);
    settleWorkers();
    QWidget* importCard = storage->importCard();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(importFile)});
    printStep("import a file of 10 000 packets",
              steps.run(
                  [&] {
                      const QPoint at = importCard->rect().center();
                      QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                      QCoreApplication::sendEvent(importCard, &enter);
                      QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                      QCoreApplication::sendEvent(importCard, &drop);
                  },
                  [&] {
                      return !storage->isImporting() &&
                             seeds->model()->packets().size() == kStoredPackets + 1 + kImportedPackets &&
                             storage->seedCount() == kStoredPackets + 1 + kImportedPackets;
                  }));

    // Every tab shown once, then the switches on My Seeds.
    for (int tab : {0, 3, 1}) {
        clickNav(tab);
        settleWorkers();
    }
    std::vector<StepFigures> theme;
    for (int i = 0; i < kSwitches; ++i) {
        const bool wasDark = themeNotifier().value();
        theme.push_back(steps.run([] { toggleTheme(); }, [&] { return themeNotifier().value() != wasDark; }));
        pump(300); // the fade of the previous look ends
    }
    std::vector<StepFigures> language;
    const QStringList codes{QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fr")};
    for (int i = 0; i < kSwitches; ++i) {
        const QString code = codes[i % codes.size()];
        language.push_back(steps.run([&] { changeLocale(code); }, [&] { return localeNotifier().value() == code; }));
        pump(50);
    }
    const auto medianOf = [](std::vector<StepFigures> all) {
        std::vector<double> wall;
        std::vector<double> stall;
        for (const StepFigures& f : all) {
            wall.push_back(f.wallMs);
            stall.push_back(f.stallMs);
        }
        std::sort(wall.begin(), wall.end());
        std::sort(stall.begin(), stall.end());
        return StepFigures{wall[wall.size() / 2], stall[stall.size() / 2], QString()};
    };
    printStep("theme switch (median of 6)", medianOf(theme), true);
    printStep("language switch (median of 6)", medianOf(language), true);
    return 0;
}

// --- Start-up and memory, one process per run ---------------------------------------------------------------------

// The machine's monotonic clock, in nanoseconds: the same reading in every process.
qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Tells the parent (on standard output) when the first frame has been painted, then, 3 s later, the resident memory.
class FirstFrameReporter : public QObject
{
public:
    explicit FirstFrameReporter(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_seen || event->type() != QEvent::Paint || !watched->isWidgetType() ||
            static_cast<QWidget*>(watched)->window() != m_window) {
            return false;
        }
        m_seen = true;
        // The frame ends when the paint that began it returns to the event loop. The child notes the moment itself
        // (on the machine's monotonic clock, which the parent reads too): the parent may read the line later than it
        // was written, all the more while the child gets on with the work that follows its first frame.
        QTimer::singleShot(0, this, [] {
            std::printf("frame %lld\n", static_cast<long long>(monotonicNs()));
            std::fflush(stdout);
            if (qEnvironmentVariableIsSet("EXIT_AT_FRAME"))
                ::_exit(0);
            QTimer::singleShot(kIdleMs, [] {
                std::printf("rss %ld\n", residentKb());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        });
        return false;
    }

private:
    QWidget* m_window;
    bool m_seen = false;
};

int runStartupChild(int argc, char** argv)
{
    // As main() does it.
    SessionBus::stopAutolaunch();
    Paths::initApplicationIdentity();
    FontConfigWarmup fontConfig;
    QApplication app(argc, argv);
    fontConfig.wait();
    std::unique_ptr<QuarvelApp> window = launchMainWindow(app);
    FirstFrameReporter reporter(window.get());
    return app.exec();
}

struct StartupRun
{
    double firstFrameMs = 0;
    double residentMb = 0;
};

// One start of program (bench_ui_minimal, or this program for Quarvel: arguments). Without withMemory the child ends at
// its first frame and only the frame is timed.
StartupRun startOnce(const QString& program, const QStringList& arguments, const QString& home, bool withMemory)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    if (withMemory) {
        env.remove(QStringLiteral("EXIT_AT_FRAME"));
    } else {
        env.insert(QStringLiteral("EXIT_AT_FRAME"), QStringLiteral("1"));
    }
    child.setProcessEnvironment(env);
    const qint64 started = monotonicNs();
    child.start(program, arguments);
    StartupRun run;
    QByteArray out;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
        if (child.state() == QProcess::NotRunning && child.bytesAvailable() == 0) {
            break;
        }
    }
    const qsizetype frameAt = out.indexOf("frame ");
    if (frameAt >= 0) {
        const qint64 frameEnded = out.mid(frameAt + 6, out.indexOf('\n', frameAt) - frameAt - 6).toLongLong();
        run.firstFrameMs = frameEnded > started ? double(frameEnded - started) / 1e6 : 0;
    }
    const qsizetype at = out.indexOf("rss ");
    if (child.exitCode() != 0 || run.firstFrameMs == 0 || (withMemory && at < 0)) {
        std::fprintf(stderr, "bench_ui: the start-up of %s %s failed: %s\n", qPrintable(program),
                     qPrintable(arguments.join(QLatin1Char(' '))), child.readAllStandardError().constData());
        std::exit(1);
    }
    if (withMemory) {
        run.residentMb = out.mid(at + 4).trimmed().toDouble() / 1024.0;
    }
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The environment of a steps child: offscreen.
QProcessEnvironment stepsEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Offscreen means no display at all. Without a session bus (a headless machine, Xvfb), a display in the
    // environment makes the bus library try to start one through it: a fork of the whole process from a worker
    // thread, in the middle of the steps, whose copy-on-write faults then land on the interface thread. A desktop
    // session has its bus already and never forks for it.
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

// The figures of the steps over several children: each step's name in the order shown, and its runs.
struct StepRuns
{
    QStringList names;
    QHash<QString, std::vector<StepFigures>> runs;
    QHash<QString, bool> aims;

    StepFigures median(const QString& name) const
    {
        std::vector<double> wall;
        std::vector<double> stall;
        for (const StepFigures& f : runs.value(name)) {
            wall.push_back(f.wallMs);
            stall.push_back(f.stallMs);
        }
        return {::median(wall), ::median(stall), QString()};
    }
};

// Runs the steps once in a child (program --steps) and adds its figures; echo passes its other lines on.
bool runStepsChild(const QString& program, const QProcessEnvironment& env, StepRuns& into, bool echo)
{
    // One child's line: "<name> wall <ms> ms   longest stall <ms> ms   target [(aim)] <ms> ms: ...".
    static const QRegularExpression line(
        QStringLiteral(R"(^(.*\S)\s+wall\s+([\d.]+) ms\s+longest stall\s+([\d.]+) ms\s+target (\(aim\) )?)"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setReadChannel(QProcess::StandardOutput);
    child.start(program, {QStringLiteral("--steps")});
    child.waitForFinished(-1);
    std::fputs(child.readAllStandardError().constData(), stderr);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        return false;
    }
    for (const QString& text : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch()) {
            if (echo && !text.trimmed().isEmpty()) {
                std::printf("%s\n", qPrintable(text)); // slowest-event lines and the like
            }
            continue;
        }
        const QString name = m.captured(1);
        if (!into.runs.contains(name)) {
            into.names.append(name);
        }
        into.runs[name].push_back({m.captured(2).toDouble(), m.captured(3).toDouble(), QString()});
        into.aims[name] = m.capturedLength(4) > 0;
    }
    return true;
}

// What wiping every freed heap block costs: the steps in this program, which wipes them as the app does, and in its
// twin built without the wiping (bench_ui_unwiped, next to it), run in turn, several times each. Each step prints
// the ratio of the two medians of its wall time, and the sum of every step's median gives the overall ratio.
int heapWipeCost(const QString& program, const QProcessEnvironment& env)
{
    const QString twin = QFileInfo(program).absolutePath() + QStringLiteral("/bench_ui_unwiped");
    if (!QFileInfo(twin).isExecutable()) {
        std::printf("\nheap wiping: no bench_ui_unwiped beside this program, no figure\n");
        return 0;
    }
    if (QFileInfo(program).fileName() == QFileInfo(twin).fileName()) {
        return 0; // the twin itself measures nothing against itself
    }
    std::printf("\nheap wiping (every freed block zeroed): wall time with / without, medians of %d runs each\n",
                kWipeRuns);
    std::fflush(stdout);
    StepRuns wiped;
    StepRuns unwiped;
    for (int run = 0; run < kWipeRuns; ++run) {
        // In turn, starting with the other one each round, so that neither always runs on a machine the other warmed.
        const bool wipedFirst = run % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool wipe = (k == 0) == wipedFirst;
            if (!runStepsChild(wipe ? program : twin, env, wipe ? wiped : unwiped, false)) {
                std::fprintf(stderr, "bench_ui: the steps failed (heap wiping, run %d)\n", run + 1);
                return 1;
            }
        }
    }
    double withSum = 0;
    double withoutSum = 0;
    for (const QString& name : std::as_const(wiped.names)) {
        const double with = wiped.median(name).wallMs;
        const double without = unwiped.median(name).wallMs;
        withSum += with;
        withoutSum += without;
        std::printf("%-34s wall %8.1f ms / %8.1f ms   ratio %5.2f x\n", qPrintable(name), with, without,
                    without > 0 ? with / without : 0.0);
    }
    std::printf("%-34s wall %8.1f ms / %8.1f ms   ratio %5.2f x\n", "all steps", withSum, withoutSum,
                withoutSum > 0 ? withSum / withoutSum : 0.0);
    std::fflush(stdout);
    return 0;
}

int runAll(int argc, char** argv, bool startupOnly)
{
    const QString platform =
        qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("offscreen") : QStringLiteral("xcb");
    QTemporaryDir root;
    const QString shellHome = root.path() + QStringLiteral("/shell");
    const QString onboardingHome = root.path() + QStringLiteral("/onboarding");
    const QString minimalHome = root.path() + QStringLiteral("/minimal");
    Paths::initApplicationIdentity();
    prepareUser(shellHome, 0, QString());
    useHome(onboardingHome);
    useHome(minimalHome);
    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationFilePath();
    const QString minimalProgram = QFileInfo(program).absolutePath() + QStringLiteral("/bench_ui_minimal");
    if (!QFileInfo(minimalProgram).isExecutable()) {
        std::fprintf(stderr, "bench_ui: no bench_ui_minimal beside this program\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", platform.toUtf8());

    struct Kind
    {
        QString program;
        QStringList arguments;
        QString home;
        std::vector<double> frame;  // ms, one per start-up round
        std::vector<double> memory; // MB, one per memory round
    };
    const QStringList quarvelArguments{QStringLiteral("--startup"), QStringLiteral("quarvel")};
    std::vector<Kind> kinds{{minimalProgram, {}, minimalHome, {}, {}},
                            {program, quarvelArguments, shellHome, {}, {}},
                            {program, quarvelArguments, onboardingHome, {}, {}}};
    // Each round starts the three in another order, so that none always follows the same one.
    const auto runRounds = [&](int rounds, bool withMemory) {
        for (int round = 0; round < rounds; ++round) {
            for (size_t k = 0; k < kinds.size(); ++k) {
                Kind& kind = kinds[(k + size_t(round)) % kinds.size()];
                QThread::msleep(kSettleMs);
                const StartupRun run = startOnce(kind.program, kind.arguments, kind.home, withMemory);
                if (withMemory) {
                    kind.memory.push_back(run.residentMb);
                } else {
                    kind.frame.push_back(run.firstFrameMs);
                }
            }
        }
    };
    runRounds(kStartupRuns, false);
    runRounds(kMemoryRuns, true);

    const double minimalMemory = median(kinds[0].memory);
    std::printf("platform plugin: %s; start-up = process start to the end of the first painted frame (%d rounds; the "
                "ratio is the median of each round's), memory = resident 3 s after showing (median of %d)\n",
                qPrintable(platform), kStartupRuns, kMemoryRuns);
    std::printf("minimal QLabel window (bench_ui_minimal) first frame %7.1f ms   resident %6.1f MB\n",
                median(kinds[0].frame), minimalMemory);
    const char* labels[] = {"", "Quarvel, shell first (4 tabs alive)", "Quarvel, onboarding first"};
    for (size_t k = 1; k < kinds.size(); ++k) {
        std::vector<double> ratios;
        for (size_t round = 0; round < kinds[k].frame.size(); ++round) {
            ratios.push_back(kinds[k].frame[round] / kinds[0].frame[round]);
        }
        const double ratio = median(ratios);
        const double memory = median(kinds[k].memory);
        const double above = memory - minimalMemory;
        std::printf("%-40s first frame %7.1f ms   resident %6.1f MB\n", labels[k], median(kinds[k].frame), memory);
        std::printf("  start-up / minimal window  %7.1f ms / %7.1f ms (medians)   median ratio %5.2f x    target <= "
                    "%.2f x: %s\n",
                    median(kinds[k].frame), median(kinds[0].frame), ratio, kStartupTarget,
                    ratio <= kStartupTarget ? "met" : "NOT met");
        std::printf("  memory above minimal       %7.1f MB / %7.1f MB             above %5.1f MB   target <= %.0f MB: "
                    "%s\n",
                    memory, minimalMemory, above, kMemoryTargetMb, above <= kMemoryTargetMb ? "met" : "NOT met");
    }
    std::fflush(stdout);
    if (startupOnly) {
        return 0;
    }

    // The steps, offscreen, each run in a process of its own, several times: a single stall is at the mercy of
    // whatever else the machine does at that moment, so each figure is the median of the runs.
    const QProcessEnvironment env = stepsEnvironment();
    std::printf("\nsteps, offscreen, %d stored packets; stall = longest gap of a 1 ms heartbeat; medians of %d runs\n",
                kStoredPackets, kStepRuns);
    std::fflush(stdout);
    StepRuns steps;
    for (int run = 0; run < kStepRuns; ++run) {
        if (!runStepsChild(program, env, steps, true)) {
            std::fprintf(stderr, "bench_ui: the steps failed (run %d)\n", run + 1);
            return 1;
        }
    }
    for (const QString& name : std::as_const(steps.names)) {
        printStep(qPrintable(name), steps.median(name), steps.aims.value(name));
    }
    std::fflush(stdout);
    return heapWipeCost(program, env);
}

// --- Resident memory against the number of stored seeds -----------------------------------------------------------

// The seed counts of the memory figure, and what each seed may cost at most: 10 MB for 10 000 seeds.
constexpr int kVaultSizes[] = {0, 10000, 50000};
constexpr double kVaultTargetMbPer10000 = 10.0;

// The window over a vault of n packets, as main() makes it; prints "rss <KiB>" once every page has applied its listing
// and the workers are done, and a moment has passed for what they freed.
int runVaultMemoryChild(int n, int argc, char** argv)
{
    SessionBus::stopAutolaunch();
    Paths::initApplicationIdentity();
    FontConfigWarmup fontConfig;
    QApplication app(argc, argv);
    fontConfig.wait();
    std::unique_ptr<QuarvelApp> window = launchMainWindow(app);
    const bool listed = waitUntil(
        [&] {
            const SeedsScreen* seeds = window->findChild<SeedsScreen*>();
            const StorageScreen* storage = window->findChild<StorageScreen*>();
            return seeds != nullptr && !seeds->isLoading() && seeds->model()->packets().size() == n &&
                   storage != nullptr && !storage->isLoading();
        },
        300000);
    if (!listed) {
        return 1;
    }
    settleWorkers();
    pump(kIdleMs);
    std::printf("rss %ld\n", residentKb());
    std::fflush(stdout);
    return 0;
}

// The window's resident memory at 0, 10 000 and 50 000 stored seeds (median of three starts each), the cost of one
// seed, and whether it grows linearly.
int runVaultMemory(int argc, char** argv)
{
    QTemporaryDir root;
    Paths::initApplicationIdentity();
    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationFilePath();
    constexpr int kRuns = 3;
    std::vector<double> residentMb;
    for (const int n : kVaultSizes) {
        const QString home = root.path() + QStringLiteral("/vault%1").arg(n);
        prepareUser(home, n, QString());
        std::vector<double> runs;
        for (int run = 0; run < kRuns; ++run) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home);
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
            env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
            env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
            child.setProcessEnvironment(env);
            child.start(program, {QStringLiteral("--vault-memory-child"), QString::number(n)});
            child.waitForFinished(-1);
            const QByteArray out = child.readAllStandardOutput();
            const qsizetype at = out.indexOf("rss ");
            if (child.exitCode() != 0 || at < 0) {
                std::fprintf(stderr, "bench_ui: the window over %d seeds failed: %s\n", n,
                             child.readAllStandardError().constData());
                return 1;
            }
            runs.push_back(out.mid(at + 4).trimmed().toDouble() / 1024.0);
        }
        residentMb.push_back(median(runs));
    }
    std::printf("window resident memory once every page has listed the vault (median of %d starts)\n", kRuns);
    for (size_t i = 0; i < residentMb.size(); ++i) {
        std::printf("  %6d seeds   resident %7.1f MB   above an empty vault %7.1f MB\n", kVaultSizes[i], residentMb[i],
                    residentMb[i] - residentMb[0]);
    }
    const double per10000 = residentMb[1] - residentMb[0];
    const double perSeedKb = per10000 * 1024.0 / kVaultSizes[1];
    const double perSeedKbAt50000 = (residentMb[2] - residentMb[0]) * 1024.0 / kVaultSizes[2];
    std::printf("  10 000 seeds above an empty vault  %5.1f MB (%.2f KB a seed)   target <= %.0f MB: %s\n", per10000,
                perSeedKb, kVaultTargetMbPer10000, per10000 <= kVaultTargetMbPer10000 ? "met" : "NOT met");
    std::printf("  KB a seed at 50 000 / at 10 000  %5.2f (1.0 = linear)   target <= 1.25: %s\n",
                perSeedKb > 0 ? perSeedKbAt50000 / perSeedKb : 0.0,
                perSeedKb > 0 && perSeedKbAt50000 / perSeedKb <= 1.25 ? "met" : "NOT met");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--vault-memory-child") == 0) {
        return runVaultMemoryChild(QByteArray(argv[2]).toInt(), argc, argv);
    }
    if (argc == 2 && qstrcmp(argv[1], "--vault-memory") == 0) {
        return runVaultMemory(argc, argv);
    }
    if (argc == 3 && qstrcmp(argv[1], "--startup") == 0 && qstrcmp(argv[2], "quarvel") == 0) {
        return runStartupChild(argc, argv);
    }
    if (argc == 4 && qstrcmp(argv[1], "--prepare") == 0) {
        Paths::initApplicationIdentity();
        prepareUser(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), QString());
        return 0;
    }
    if (argc == 2 && qstrcmp(argv[1], "--steps") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        return runSteps();
    }
    if (argc == 2 && qstrcmp(argv[1], "--heap-wipe") == 0) {
        QCoreApplication app(argc, argv);
        return heapWipeCost(QCoreApplication::applicationFilePath(), stepsEnvironment());
    }
    const bool startupOnly = argc == 2 && qstrcmp(argv[1], "--startups") == 0;
    return runAll(argc, argv, startupOnly);
}
