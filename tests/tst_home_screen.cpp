/*
 * Checks the home page and the connectivity code behind it against inputs the tests control. A
 * fake source or a pipe stands in for the system: the test sets an answer, raises a change, and
 * waits until the page's badge has caught up. The stored count is driven the same way through real
 * packet files and a refresh notification. Language, theme and the selected storage folders are
 * process-wide, so they must be put back between tests. Most page checks poll, because answers and
 * listings reach the page through the event loop.
 */
#include "app_theme.h"
#include "l10n/app_strings.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "screens/home_screen.h"
#include "services/locale_notifier.h"
#include "services/seeds_notifier.h"
#include "services/seeds_storage.h"
#include "services/storage_locations.h"
#include "services/theme_notifier.h"
#include "storage_fixtures.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QPromise>
#include <QSignalSpy>

#include <QLabel>

#include <fcntl.h>
#include <unistd.h>

// Lets the list travel in a QVariant, which is how addColumn and QFETCH hand rows to
// interfaceRule.
Q_DECLARE_METATYPE(QList<InterfaceInfo>)

namespace {

// A connectivity source a test drives: each query either answers at once with the current answer (or fails), or,
// when held, waits until the test settles it.
class FakeSource : public ConnectivitySource
{
public:
    QList<ConnectionKind> answer{ConnectionKind::None};
    bool fail = false;
    bool hold = false;
    // Held queries in the order they were asked, so index 0 is the oldest. QPromise can only be
    // moved, hence the shared_ptr that lets a list hold it.
    QList<std::shared_ptr<QPromise<QList<ConnectionKind>>>> pending;
    int queries = 0;

    // Counts the query before choosing how to answer, so held and failed ones count too. Holding
    // takes precedence over failing, and a failure ignores the answer that is set.
    QFuture<QList<ConnectionKind>> query() override
    {
        ++queries;
        if (hold) {
            auto promise = std::make_shared<QPromise<QList<ConnectionKind>>>();
            promise->start();
            pending << promise;
            return promise->future();
        }
        if (fail) {
            return QtFuture::makeExceptionalFuture<QList<ConnectionKind>>(
                std::make_exception_ptr(ConnectivityError("no answer")));
        }
        return QtFuture::makeReadyFuture(answer);
    }

    // Answers the held query at this index. The entry stays in the list, so the other indexes do
    // not shift. The result has to go in before finish(), since a finished promise takes no more
    // results.
    void settle(int index, QList<ConnectionKind> kinds)
    {
        pending[index]->addResult(kinds);
        pending[index]->finish();
    }
    // Set the new answer before calling this: a query started by the signal reads whatever the
    // answer is at that moment.
    void emitChange() { Q_EMIT changed(); }
};

// A shown home screen on a fake source. The screen is handed the source, so the raw pointer kept
// here is only for steering it and must not be used once the screen is deleted.
struct Page
{
    FakeSource* source = new FakeSource;
    HomeScreen* screen = nullptr;
    explicit Page(const std::function<void(FakeSource&)>& setUp = {})
    {
        // Runs before the screen exists, so that the screen's very first query already sees the
        // chosen answer, failure or hold.
        if (setUp) {
            setUp(*source);
        }
        screen = new HomeScreen(std::unique_ptr<ConnectivitySource>(source));
        // The lambda keeps a pointer to this Page, so a Page must stay where it was built and not
        // be copied or moved.
        QObject::connect(screen, &HomeScreen::statsLoaded, [this] { ++statsDelivered; });
        screen->resize(1300, 860);
        screen->show();
    }
    ~Page()
    {
        // The page's listing runs on a thread of its own and reads the preferences: it ends before the page goes,
        // so it never reaches into the next test's freshly reset home.
        (void)QTest::qWaitFor([this] { return statsDelivered > 0; }, 5000);
        delete screen;
    }
    int statsDelivered = 0;
};

// Four bare flags are easy to swap: iface(true, false, false, true) is up, not running, not
// loopback, with an address, which is the unplugged cable.
InterfaceInfo iface(bool up, bool running, bool loopback, bool address, ConnectionKind kind = ConnectionKind::Ethernet)
{
    InterfaceInfo info;
    info.name = QStringLiteral("if0");
    info.up = up;
    info.running = running;
    info.loopback = loopback;
    info.hasAddress = address;
    info.kind = kind;
    return info;
}

} // namespace

class TestHomeScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();

    void interfaceRule_data();
    void interfaceRule();
    void watcherReportsEachBurstOnce();
    void interfaceSourceFollowsEvents();

    void badge_data();
    void badge();
    void badgeFollowsChangeEvents();
    void newestQueryWins();
    void countFollowsNotifier();
    void actionCardsRunTheShellActions();
    void relabelsInPlace();
    void screenshots();
};

// Runs before each test function and each data row. relabelsInPlace leaves the language French and
// screenshots leaves the pro theme on, while other tests compare English texts, so both the flags
// and their notifiers are set again here.
void TestHomeScreen::init()
{
    AppStrings::setLocale(QStringLiteral("en"));
    localeNotifier().setValue(QStringLiteral("en"));
    ThemeFlags::setDarkMode(true);
    ThemeFlags::setProTheme(false);
    themeNotifier().setValue(true);
    proThemeNotifier().setValue(false);
}

// An interface counts only if it is up, running, has an address and is not loopback; each offline
// row with a single interface breaks one of these. With nothing left the expected result is a list
// holding None, not an empty list. In the wired row the loopback entry is dropped and only
// Ethernet remains.
void TestHomeScreen::interfaceRule_data()
{
    QTest::addColumn<QList<InterfaceInfo>>("interfaces");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QList<ConnectionKind>>("kinds");
    const auto none = QList<ConnectionKind>{ConnectionKind::None};
    QTest::newRow("no interface") << QList<InterfaceInfo>{} << false << none;
    QTest::newRow("loopback only") << QList<InterfaceInfo>{iface(true, true, true, true)} << false << none;
    QTest::newRow("cable unplugged (up, not running)")
        << QList<InterfaceInfo>{iface(true, false, false, true)} << false << none;
    QTest::newRow("down") << QList<InterfaceInfo>{iface(false, false, false, true)} << false << none;
    QTest::newRow("no address yet") << QList<InterfaceInfo>{iface(true, true, false, false)} << false << none;
    QTest::newRow("wired") << QList<InterfaceInfo>{iface(true, true, true, true), iface(true, true, false, true)}
                           << true << QList<ConnectionKind>{ConnectionKind::Ethernet};
    QTest::newRow("wireless and a VPN") << QList<InterfaceInfo>{iface(true, true, false, true, ConnectionKind::Wifi),
                                                                iface(true, true, false, true, ConnectionKind::Other)}
                                        << true << QList<ConnectionKind>{ConnectionKind::Wifi, ConnectionKind::Other};
}

void TestHomeScreen::interfaceRule()
{
    QFETCH(QList<InterfaceInfo>, interfaces);
    QFETCH(bool, online);
    QFETCH(QList<ConnectionKind>, kinds);
    QCOMPARE(Connectivity::activeKinds(interfaces), kinds);
    QCOMPARE(Connectivity::isOnline(Connectivity::activeKinds(interfaces)), online);
}

void TestHomeScreen::watcherReportsEachBurstOnce()
{
    int fds[2];
    // Non-blocking, so reading an emptied pipe returns at once instead of stalling the test's
    // event loop.
    QCOMPARE(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    UniqueFd writer(fds[1]);
    FdChangeWatcher watcher{UniqueFd(fds[0])};
    QVERIFY(watcher.isWatching());
    QSignalSpy spy(&watcher, &FdChangeWatcher::changed);
    QCOMPARE(::write(writer.get(), "abc", 3), 3);
    QCOMPARE(::write(writer.get(), "def", 3), 3);
    QVERIFY(spy.wait(2000));
    // Gives a surplus second signal the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1); // both messages were waiting: one change
    QCOMPARE(::write(writer.get(), "g", 1), 1);
    QVERIFY(spy.wait(2000));
    QCOMPARE(spy.count(), 2);
    // The other end going away stops the watching instead of spinning.
    writer = UniqueFd();
    QVERIFY(spy.wait(2000));
    QVERIFY(!watcher.isWatching());
}

void TestHomeScreen::interfaceSourceFollowsEvents()
{
    int fds[2];
    QCOMPARE(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    UniqueFd writer(fds[1]);
    // The source's lambda shares this list and reads it at each call, so changing the list later
    // changes what the next query finds. While it is empty the page reads Offline.
    auto current = std::make_shared<QList<InterfaceInfo>>();
    auto* source = new InterfaceConnectivitySource([current] { return *current; }, UniqueFd(fds[0]));
    QVERIFY(source->followsEvents());
    Page page([](FakeSource&) {});
    // Replaces the screen built on the fake source with one on the real interface source.
    // page.source is not to be touched after this; Page's destructor deletes the new screen.
    delete page.screen;
    page.screen = new HomeScreen(std::unique_ptr<ConnectivitySource>(source));
    page.screen->show();
    QTRY_COMPARE(page.screen->badgeText(), QStringLiteral("Offline"));

    // The cable is plugged in: the kernel's message arrives and the page asks again, without polling.
    *current = {iface(true, true, false, true)};
    QCOMPARE(::write(writer.get(), "x", 1), 1);
    QTRY_VERIFY(page.screen->isOnline());
    QCOMPARE(page.screen->badgeText(), QStringLiteral("Online"));
}

void TestHomeScreen::badge_data()
{
    QTest::addColumn<QList<ConnectionKind>>("answer");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<QString>("text");
    QTest::newRow("offline") << QList<ConnectionKind>{ConnectionKind::None} << false << "Offline";
    QTest::newRow("empty answer") << QList<ConnectionKind>{} << false << "Offline";
    QTest::newRow("wired") << QList<ConnectionKind>{ConnectionKind::Ethernet} << false << "Online";
    QTest::newRow("mobile") << QList<ConnectionKind>{ConnectionKind::Mobile} << false << "Online";
    // A failed query shows Online. The row's answer is None, which alone would give Offline, so
    // the text can only come from the failure.
    QTest::newRow("failed query") << QList<ConnectionKind>{ConnectionKind::None} << true << "Online";
}

void TestHomeScreen::badge()
{
    QFETCH(QList<ConnectionKind>, answer);
    QFETCH(bool, fail);
    QFETCH(QString, text);
    Page page([&](FakeSource& s) {
        s.answer = answer;
        s.fail = fail;
    });
    QTRY_COMPARE(page.screen->badgeText(), text);
    auto* badge = page.screen->findChild<QWidget*>(QStringLiteral("connectivityBadge"));
    QCOMPARE(badge->accessibleName(), text);
    QCOMPARE(page.source->queries, 1);
}

void TestHomeScreen::badgeFollowsChangeEvents()
{
    Page page;
    QTRY_COMPARE(page.screen->badgeText(), QStringLiteral("Offline"));
    page.source->answer = {ConnectionKind::Wifi};
    page.source->emitChange();
    QTRY_COMPARE(page.screen->badgeText(), QStringLiteral("Online"));
    page.source->answer = {ConnectionKind::None};
    page.source->emitChange();
    QTRY_COMPARE(page.screen->badgeText(), QStringLiteral("Offline"));
    // One query when the page was made and one for each of the two changes.
    QCOMPARE(page.source->queries, 3);
}

void TestHomeScreen::newestQueryWins()
{
    // With answers held, the page's own first query is pending[0] and the one raised by emitChange
    // is pending[1].
    Page page([](FakeSource& s) { s.hold = true; });
    page.source->emitChange();
    QCOMPARE(page.source->pending.size(), 2);
    QSignalSpy checked(page.screen, &HomeScreen::connectivityChecked);
    // The newer query (the cable is out) answers first, the older one (still online) late: the late one is dropped.
    page.source->settle(1, {ConnectionKind::None});
    QTRY_COMPARE(checked.count(), 1);
    page.source->settle(0, {ConnectionKind::Ethernet});
    // Nothing signals that an answer was dropped, so the test allows a fixed time in which a
    // wrongly accepted one would turn the badge Online and raise the count to 2.
    QTest::qWait(50);
    QCOMPARE(page.screen->badgeText(), QStringLiteral("Offline"));
    QCOMPARE(checked.count(), 1);
}

void TestHomeScreen::countFollowsNotifier()
{
    QTemporaryDir folder;
    // Selected before the page is made, because the page's first listing reads this preference.
    StorageLocations::saveSelectedPaths({folder.path()});
    Page page;
    QTRY_COMPARE(page.screen->storedCount(), 0);
    // Looked up once and read again after the refresh, so the page must update this label rather
    // than build a new one.
    auto* value =
        page.screen->findChild<QWidget*>(QStringLiteral("storedStat"))->findChild<QLabel*>(QStringLiteral("statValue"));
    QCOMPARE(value->text(), QStringLiteral("0"));

    SeedsStorage::save(StorageFixtures::packet(QStringLiteral("one"), QStringLiteral("2025-01-02T03:04:05.000Z"),
                                               QStringLiteral("00000000-0000-4000-8000-000000000001")));
    raiseSeedsRefresh();
    QTRY_COMPARE(page.screen->storedCount(), 1);
    QCOMPARE(value->text(), QStringLiteral("1"));

    QVERIFY(SeedsStorage::deleteSeed(QStringLiteral("00000000-0000-4000-8000-000000000001")));
    raiseSeedsRefresh();
    QTRY_COMPARE(page.screen->storedCount(), 0);
    // The selection outlives this test and init() does not reset it; left in place, it would name
    // a temporary folder that is about to be removed.
    StorageLocations::saveSelectedPaths({});
}

void TestHomeScreen::actionCardsRunTheShellActions()
{
    Page page;
    int encrypts = 0;
    int decrypts = 0;
    page.screen->setActions([&] { ++encrypts; }, [&] { ++decrypts; });
    QCOMPARE(page.screen->encryptCard()->text(), QStringLiteral("Encrypt a seed"));
    QCOMPARE(page.screen->decryptCard()->text(), QStringLiteral("Decrypt a seed"));
    QTest::mouseClick(page.screen->encryptCard(), Qt::LeftButton);
    QTest::mouseClick(page.screen->decryptCard(), Qt::LeftButton);
    QCOMPARE(encrypts, 1);
    QCOMPARE(decrypts, 1);
    // Keyboard alone: the cards take the focus and act on Enter and Space.
    page.screen->activateWindow();
    // Keyboard focus takes effect only in an active window, so the key presses below depend on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(page.screen));
    page.screen->encryptCard()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page.screen->encryptCard(), Qt::Key_Return);
    QCOMPARE(encrypts, 2);
    // Sent to whichever widget really has the focus, so the next check proves the tab order from
    // the first card to the second.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), page.screen->decryptCard());
    QTest::keyClick(page.screen->decryptCard(), Qt::Key_Space);
    QCOMPARE(decrypts, 2);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(page.screen->encryptCard());
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Encrypt a seed"));
}

void TestHomeScreen::relabelsInPlace()
{
    Page page([](FakeSource& s) { s.answer = {ConnectionKind::Ethernet}; });
    QTRY_COMPARE(page.screen->badgeText(), QStringLiteral("Online"));
    // The strings change first and the notifier fires second, so listeners that read their texts
    // again get French. The checks that follow do not poll: the relabel must be done when setValue
    // returns.
    AppStrings::setLocale(QStringLiteral("fr"));
    localeNotifier().setValue(QStringLiteral("fr"));
    QCOMPARE(page.screen->badgeText(), QStringLiteral("En ligne"));
    QCOMPARE(page.screen->encryptCard()->text(), QStringLiteral("Chiffrer une seed"));
    QCOMPARE(page.source->queries, 1); // no new query for a relabel
}

void TestHomeScreen::screenshots()
{
    if (qgetenv("QUARVEL_SHOTS") != "1") {
        QSKIP("set QUARVEL_SHOTS=1 to render the page");
    }
    // Each pair is dark mode, then pro theme. Three themes at two sizes give six images, such as
    // quarvel_home_dark_1300.png.
    for (const auto& [name, flags] :
         QList<std::pair<QString, std::pair<bool, bool>>>{{QStringLiteral("dark"), {true, false}},
                                                          {QStringLiteral("light"), {false, false}},
                                                          {QStringLiteral("pro"), {true, true}}}) {
        ThemeFlags::setDarkMode(flags.first);
        ThemeFlags::setProTheme(flags.second);
        themeNotifier().setValue(flags.first);
        proThemeNotifier().setValue(flags.second);
        for (const QSize& size : {QSize(1300, 860), QSize(960, 680)}) {
            // A new page for each size, made after the theme is set. The light images use Wifi and
            // the others None, so both badge states are rendered.
            Page page([&](FakeSource& s) {
                s.answer = {name == QLatin1String("light") ? ConnectionKind::Wifi : ConnectionKind::None};
            });
            page.screen->resize(size);
            QVERIFY(QTest::qWaitForWindowExposed(page.screen));
            QTest::qWait(400);
            page.screen->grab().save(QStringLiteral("/tmp/quarvel_home_%1_%2.png").arg(name).arg(size.width()));
        }
    }
}

QUARVEL_TEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
