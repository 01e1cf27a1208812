/*
 * Drives on-screen messages through real widgets and judges them by geometry, stacking order and
 * grabbed pixels. Most tests build an App, post through showFloatingMessage with its anchor label,
 * then read the resulting messages back from the host found through that same label. What covers
 * what is decided by walking the widget tree from the overlay downwards, so a message hidden under
 * another widget fails even though it still counts as visible. The lock state is shared by the
 * whole process, so each App resets it when destroyed.
 */
#include "app_theme.h"
#include "services/auto_lock_service.h"
#include "test_support.h"
#include "widgets/floating_messages.h"
#include "widgets/lock_overlay.h"
#include "widgets/navigator.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QVBoxLayout>

#include <chrono>

// Lets the kind travel through a QVariant, which is how the data tables hand column values to
// QFETCH.
Q_DECLARE_METATYPE(FloatingMessageKind)

using namespace std::chrono_literals;

namespace {

// The widget on top at point of root (in root's coordinates), also where it takes no pointer input: what the user
// sees there.
QWidget* topmostAt(QWidget* root, const QPoint& point)
{
    // Qt keeps children in stacking order with the topmost last, so the walk runs backwards and
    // the first hit is the one seen. Child windows are skipped because their geometry is not
    // relative to root.
    const QObjectList children = root->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        if (child != nullptr && child->isVisible() && !child->isWindow() && child->geometry().contains(point)) {
            // Geometry is relative to the parent, so the point is shifted at each level: (100, 50)
            // in root becomes (90, 30) in a child placed at (10, 20).
            return topmostAt(child, point - child->pos());
        }
    }
    // No child covers the point, so root itself is what shows there. A null result is therefore
    // impossible for a non-null root.
    return root;
}

// The application as QuarvelApp builds it: a page stack inside the lock overlay, and a page holding a button that a
// page would anchor its messages to.
struct App
{
    // Members initialise in declaration order, and each of these uses an earlier one: the label
    // needs the page, the navigator the page, and the overlay the navigator. Keep that order when
    // adding fields.
    QWidget* page = new QWidget;
    QLabel* anchor = new QLabel(QStringLiteral("anchor"), page);
    Navigator* navigator = new Navigator(page);
    LockOverlay overlay{navigator};

    App()
    {
        overlay.resize(960, 680);
        overlay.show();
    }
    // Runs before the overlay member is destroyed, so the overlay is still alive when the state
    // returns to unlocked. Without the reset, a test that locks would leave the next one starting
    // locked.
    ~App() { isLockedNotifier().setValue(false); }

    FloatingMessageHost* host() const { return FloatingMessageHost::of(anchor); }

    // The widget a user sees at the centre of message (hit-testing from the window, as the pointer does).
    QWidget* seenAt(const QWidget* message) const
    {
        const QPoint centre = message->mapTo(&overlay, message->rect().center());
        // The cast only serves topmostAt, which takes and returns a mutable widget; nothing is
        // modified.
        return topmostAt(const_cast<LockOverlay*>(&overlay), centre);
    }
};

} // namespace

class TestFloatingMessages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before all tests, so the widgets are created with the theme already applied.
    void initTestCase() { AppTheme::apply(*qApp); }
    void paintsInTheColourOfItsKind_data();
    void paintsInTheColourOfItsKind();
    void stacksNewestAboveAndStaysOverPushedPages();
    void timesOutOldestFirst();
    void neverShowsAboveTheLockScreen_data();
    void neverShowsAboveTheLockScreen();
    void announcedAsAlert();
    void outsideTheOverlayUsesTheWindow();
};

void TestFloatingMessages::paintsInTheColourOfItsKind_data()
{
    QTest::addColumn<FloatingMessageKind>("kind");
    QTest::addColumn<QColor>("face");
    QTest::addColumn<bool>("checkMark");
    QTest::newRow("success") << FloatingMessageKind::Success << AppTheme::success() << true;
    QTest::newRow("error") << FloatingMessageKind::Error << AppTheme::error() << false;
    QTest::newRow("partial") << FloatingMessageKind::Partial << AppTheme::amber() << false;
}

void TestFloatingMessages::paintsInTheColourOfItsKind()
{
    QFETCH(FloatingMessageKind, kind);
    QFETCH(QColor, face);
    QFETCH(bool, checkMark);
    App app;
    // A blank text: any white in the face is the check mark.
    showFloatingMessage(app.anchor, QStringLiteral(" "), kind);
    const QList<FloatingMessage*> messages = app.host()->messages();
    QCOMPARE(messages.size(), 1);
    const QImage image = messages.first()->grab().toImage();
    const int midY = image.height() / 2;
    QCOMPARE(image.pixelColor(6, midY), face); // inside the rounded face, left of any content
    // The check mark sits in the first 16 + 18 pixels; only a success draws white there.
    bool white = false;
    for (int x = 16; x < 34; ++x) {
        // Scans an 18 by 18 square centred vertically: with an image 40 pixels high, midY is 20
        // and rows 11 to 28 are read. Lightness runs to 255, so the threshold of 240 accepts
        // near-white, antialiased pixels but not merely pale ones.
        for (int y = midY - 9; y < midY + 9; ++y) {
            white = white || image.pixelColor(x, y).lightness() > 240;
        }
    }
    QCOMPARE(white, checkMark);
    // Rounded: the corner pixel is not the face colour.
    QVERIFY(image.pixelColor(0, 0) != face);
}

void TestFloatingMessages::stacksNewestAboveAndStaysOverPushedPages()
{
    App app;
    showFloatingMessage(app.anchor, QStringLiteral("first"), FloatingMessageKind::Success);
    showFloatingMessage(app.anchor, QStringLiteral("a second message, longer than the first"),
                        FloatingMessageKind::Error);
    showFloatingMessage(app.anchor, QStringLiteral("third"), FloatingMessageKind::Partial);
    FloatingMessageHost* host = app.host();
    QCOMPARE(host->parentWidget(), app.navigator); // the overlay's content
    const QList<FloatingMessage*> messages = host->messages();
    QCOMPARE(messages.size(), 3);
    // The list runs oldest to newest, so each entry must lie above its predecessor.
    // QRect::bottom() is the last row inside the rectangle, which makes the strict comparison rule
    // out even one shared row.
    for (int i = 1; i < messages.size(); ++i) {
        const QRect older = messages[i - 1]->geometry();
        const QRect newer = messages[i]->geometry();
        QVERIFY2(newer.bottom() < older.top(), "a newer message stacks above the older one, without overlap");
        QCOMPARE(newer.width(), older.width());
    }
    const QRect stack = host->geometry();
    QVERIFY(app.navigator->rect().contains(stack));
    // QRect centres are whole pixels, so a correctly centred stack can be off by one when the
    // widths differ in parity.
    QVERIFY(qAbs(stack.center().x() - app.navigator->rect().center().x()) <= 1);
    // The stack hangs near the bottom edge: in a navigator 680 high, its last row must be below
    // 620.
    QVERIFY(stack.bottom() > app.navigator->height() - 60);

    // A page pushed while the messages show does not cover them.
    app.navigator->push(new QWidget);
    QCoreApplication::processEvents();
    for (FloatingMessage* message : messages) {
        // Expects the message itself, not a descendant, so a child widget placed over its centre
        // would also fail here.
        QCOMPARE(app.seenAt(message), message);
    }
}

void TestFloatingMessages::timesOutOldestFirst()
{
    App app;
    FloatingMessageHost* host = app.host();
    host->setDuration(60ms);
    showFloatingMessage(app.anchor, QStringLiteral("first"), FloatingMessageKind::Success);
    const QRect firstSlot = host->messages().first()->geometry();
    QTest::qWait(30);
    // Changed while "first" is still counting down. The wait of at most 2000 ms below passes only
    // if "first" keeps its 60 ms and "second" gets the longer time, so a duration belongs to the
    // message posted under it.
    host->setDuration(5000ms);
    showFloatingMessage(app.anchor, QStringLiteral("second"), FloatingMessageKind::Error);
    QCOMPARE(host->messages().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(host->messages().size(), 1, 2000);
    FloatingMessage* left = host->messages().first();
    QCOMPARE(left->text(), QStringLiteral("second"));
    // Only the bottom edge is compared, since a different text may give a different width or top.
    QCOMPARE(left->geometry().bottom(), firstSlot.bottom()); // moved down into the bottom slot
    QVERIFY(host->isVisible());
    host->setDuration(10ms);
    // The newest message now has the shortest time and leaves before the older one: expiry follows
    // each message's own duration, not its place in the stack.
    showFloatingMessage(app.anchor, QStringLiteral("third"), FloatingMessageKind::Partial);
    QTRY_COMPARE_WITH_TIMEOUT(host->messages().size(), 1, 2000); // "third" gone, "second" still shown
    QCOMPARE(host->messages().first()->text(), QStringLiteral("second"));
}

void TestFloatingMessages::neverShowsAboveTheLockScreen_data()
{
    QTest::addColumn<bool>("postedWhileLocked");
    QTest::newRow("shown, then locked") << false;
    QTest::newRow("arrives while locked") << true;
}

void TestFloatingMessages::neverShowsAboveTheLockScreen()
{
    QFETCH(bool, postedWhileLocked);
    App app;
    if (!postedWhileLocked) {
        showFloatingMessage(app.anchor, QStringLiteral("Saved"), FloatingMessageKind::Success);
        // Proves the message really was on top beforehand, so that finding the lock screen there
        // later shows a change.
        QCOMPARE(app.seenAt(app.host()->messages().first()), app.host()->messages().first());
    }
    isLockedNotifier().setValue(true);
    // The lock screen may not exist yet, so the pointer is tested before visibility and the check
    // is retried while events run.
    QTRY_VERIFY(app.overlay.lockScreen() != nullptr && app.overlay.lockScreen()->isVisible());
    if (postedWhileLocked) {
        showFloatingMessage(app.anchor, QStringLiteral("Saved"), FloatingMessageKind::Success);
    }
    QCoreApplication::processEvents();
    const QList<FloatingMessage*> messages = app.host()->messages();
    QCOMPARE(messages.size(), 1);
    QWidget* seen = app.seenAt(messages.first());
    QVERIFY(seen != nullptr);
    // The hit may be the lock screen or something inside it, as topmostAt returns the deepest
    // widget. The message still has to be listed by the host: it is covered, not dropped.
    QVERIFY2(seen == app.overlay.lockScreen() || app.overlay.lockScreen()->isAncestorOf(seen),
             "the lock screen covers the message");
    // What the window shows there is the lock screen's picture, not the message's colour.
    const QImage window = app.overlay.grab().toImage();
    // Samples 6 pixels in at mid-height, the spot where the colour test finds the plain face
    // colour, so a message showing through would match exactly.
    const QPoint centre = messages.first()->mapTo(&app.overlay, QPoint(6, messages.first()->height() / 2));
    QVERIFY(window.pixelColor(centre) != AppTheme::success());
}

void TestFloatingMessages::announcedAsAlert()
{
    App app;
    showFloatingMessage(app.anchor, QStringLiteral("Seed deleted"), FloatingMessageKind::Success);
    FloatingMessage* message = app.host()->messages().first();
    // The interface belongs to Qt's accessibility cache and must not be deleted here.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(message);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::AlertMessage);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Seed deleted"));
}

void TestFloatingMessages::outsideTheOverlayUsesTheWindow()
{
    // The window lives on the stack and owns the label as its child. With no overlay among the
    // label's ancestors, the host attaches to the window itself.
    QWidget window;
    auto* anchor = new QLabel(QStringLiteral("anchor"), &window);
    window.resize(600, 400);
    window.show();
    showFloatingMessage(anchor, QStringLiteral("Copied"), FloatingMessageKind::Success);
    FloatingMessageHost* host = FloatingMessageHost::of(anchor);
    QCOMPARE(host->parentWidget(), &window);
    QCOMPARE(host->messages().size(), 1);
    showFloatingMessage(nullptr, QStringLiteral("ignored"), FloatingMessageKind::Error); // no anchor: nothing
}

// The Q_OBJECT class is defined in this source file, so its generated moc code has to be included
// here, after the class definition.
QUARVEL_TEST_MAIN(TestFloatingMessages)
#include "tst_floating_messages.moc"
