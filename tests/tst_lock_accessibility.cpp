#include "app/entry_point.h"
#include "app/quarvel_app.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "screens/settings_screen.h"
#include "services/auto_lock_service.h"
#include "test_support.h"
#include "widgets/desktop_shell.h"
#include "widgets/lock_overlay.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>

// What assistive technology reaches while Quarvel is locked: through QAccessible, as a screen reader or UI
// automation does, and not through input events (which the lock's input guard already takes).

namespace {

// Every object reachable from iface by walking the accessible children.
void collect(QAccessibleInterface* iface, QList<QObject*>& objects, int depth = 0)
{
    if (iface == nullptr || !iface->isValid() || depth > 64) {
        return;
    }
    if (QObject* object = iface->object()) {
        objects << object;
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        collect(iface->child(i), objects, depth + 1);
    }
}

QList<QObject*> reachable(QWidget* window)
{
    QList<QObject*> objects;
    collect(QAccessible::queryAccessibleInterface(window), objects);
    return objects;
}

bool inside(const QObject* object, const QWidget* ancestor)
{
    for (const QObject* o = object; o != nullptr; o = o->parent()) {
        if (o == ancestor) {
            return true;
        }
    }
    return false;
}

// Runs every accessible action of iface, then lets an animated click finish.
void doAllActions(QAccessibleInterface* iface)
{
    QAccessibleActionInterface* actions = iface->actionInterface();
    QVERIFY(actions != nullptr);
    for (const QString& action : actions->actionNames()) {
        actions->doAction(action);
    }
    QTest::qWait(250);
}

// The notices that reached the platform's accessibility bridge, as (object, type).
QList<std::pair<QPointer<QObject>, QAccessible::Event>>& heard()
{
    static QList<std::pair<QPointer<QObject>, QAccessible::Event>> notices;
    return notices;
}

void listen(QAccessibleEvent* event)
{
    heard().append({event->object(), event->type()});
}

bool wasHeard(const QObject* object, QAccessible::Event type)
{
    for (const auto& [o, t] : heard()) {
        if (o == object && t == type) {
            return true;
        }
    }
    return false;
}

struct Window
{
    QuarvelApp app{StartupFlags{}};
    DesktopShell* shell = nullptr;
    LockOverlay* overlay = nullptr;

    Window()
    {
        app.prepareWindow();
        app.show();
        shell = app.entryPoint()->shell();
        overlay = static_cast<LockOverlay*>(app.lockOverlay());
    }

    QAbstractButton* button(const QString& name) const { return shell->findChild<QAbstractButton*>(name); }
};

} // namespace

class TestLockAccessibility : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void coveredPagesLeaveTheTree();
    void earlierInterfacesTakeNoAction_data();
    void earlierInterfacesTakeNoAction();
    void unlockBringsEverythingBack();
    void nothingIsAnnouncedFromBehind();
    void unlockGivesThePageTheFocus();

private:
    MemorySecureStore* m_store = nullptr;
};

void TestLockAccessibility::init()
{
    QFile::remove(Paths::preferencesFile());
    AutoLockService::resetForTesting();
    m_store = new MemorySecureStore;
    setSecureStoreForTesting(m_store);
    AutoLockService::setEnabled(true);
}

void TestLockAccessibility::cleanup()
{
    AutoLockService::resetForTesting();
    setSecureStoreForTesting(nullptr);
    delete m_store;
    m_store = nullptr;
}

void TestLockAccessibility::coveredPagesLeaveTheTree()
{
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.app));
    QAbstractButton* settings = window.button(QStringLiteral("navItem3"));
    QVERIFY(settings != nullptr);
    // The walk does reach the pages while unlocked.
    QVERIFY(reachable(&window.app).contains(settings));

    isLockedNotifier().setValue(true);
    QWidget* lock = window.overlay->lockScreen();
    QVERIFY(lock != nullptr);
    const QList<QObject*> objects = reachable(&window.app);
    QVERIFY(objects.contains(lock));
    QVERIFY(objects.contains(lock->findChild<QAbstractButton*>(QStringLiteral("key_1"))));
    for (QObject* object : objects) {
        QVERIFY2(!inside(object, window.overlay->content()),
                 qPrintable(QStringLiteral("covered and reachable: ") + object->objectName()));
    }
    // Asked about the content itself, the overlay does not count it among its children.
    QAccessibleInterface* overlay = QAccessible::queryAccessibleInterface(window.overlay);
    QCOMPARE(overlay->indexOfChild(QAccessible::queryAccessibleInterface(window.overlay->content())), -1);
    QCOMPARE(overlay->childCount(), 1);
}

void TestLockAccessibility::earlierInterfacesTakeNoAction_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("object");
    QTest::newRow("sidebar: Settings") << 0 << QStringLiteral("navItem3");
    QTest::newRow("sidebar: quick encrypt") << 0 << QStringLiteral("quickEncrypt");
    QTest::newRow("settings: auto-lock switch") << 3 << QStringLiteral("autoLockSwitch");
    QTest::newRow("settings: Reset all locks") << 3 << QStringLiteral("resetLocksRow");
    QTest::newRow("settings: time-out chip") << 3 << QStringLiteral("timeout_30");
}

void TestLockAccessibility::earlierInterfacesTakeNoAction()
{
    QFETCH(int, tab);
    QFETCH(QString, object);
    Window window;
    window.shell->setCurrentIndex(tab);
    QVERIFY(QTest::qWaitForWindowExposed(&window.app));
    QAbstractButton* button = window.button(object);
    QVERIFY(button != nullptr);
    // A shown settings page shows the stored lock settings once the secure store has said whether a PIN is set; that
    // display (not an action) must not land after the lock and count as a toggle.
    if (auto* settings = window.shell->findChild<SettingsScreen*>(); settings != nullptr && settings->isVisible()) {
        QTRY_VERIFY(settings->lockSettingsLoaded());
    }
    // Obtained while unlocked, as a client keeps it.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    QVERIFY(iface->actionInterface() != nullptr);
    QVERIFY(!iface->actionInterface()->actionNames().isEmpty());

    isLockedNotifier().setValue(true);
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QSignalSpy toggled(button, &QAbstractButton::toggled);
    doAllActions(iface);
    QCOMPARE(clicked.size(), 0);
    QCOMPARE(toggled.size(), 0);
    QCOMPARE(window.shell->currentIndex(), tab);
    QVERIFY(AutoLockService::isEnabled());
    QVERIFY(iface->state().disabled);
    QVERIFY(isLockedNotifier().value());
}

void TestLockAccessibility::unlockBringsEverythingBack()
{
    Window window;
    window.shell->setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(&window.app));
    window.app.activateWindow();
    QAbstractButton* settings = window.button(QStringLiteral("navItem3"));
    QAbstractButton* storage = window.button(QStringLiteral("navItem2"));
    // A control its page had switched off stays off after the lock.
    storage->setEnabled(false);
    settings->setFocus();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(settings);

    isLockedNotifier().setValue(true);
    AutoLockService::unlock();
    QTRY_VERIFY(window.overlay->lockScreen() == nullptr);

    QVERIFY(window.overlay->content()->isEnabled());
    QVERIFY(!storage->isEnabled());
    QVERIFY(settings->isEnabled());
    QCOMPARE(window.shell->currentIndex(), 1);
    QVERIFY(reachable(&window.app).contains(settings));
    QCOMPARE(QApplication::focusWidget(), settings);
    // The interface kept from before the lock works again.
    QVERIFY(!iface->state().disabled);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(window.shell->currentIndex(), 3);
}

void TestLockAccessibility::nothingIsAnnouncedFromBehind()
{
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.app));
    auto* label = window.shell->findChild<QLabel*>(QStringLiteral("sidebarVersion"));
    QVERIFY(label != nullptr);
    heard().clear();
    // The test's listener stands where the platform's bridge would be.
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(&listen);

    isLockedNotifier().setValue(true);
    QWidget* lock = window.overlay->lockScreen();
    // Qt hands every notice to the handler in place, when an assistive technology is listening; without a platform
    // bridge (offscreen) it sends none at all, so the test hands them over itself.
    const QAccessible::UpdateHandler inPlace = QAccessible::installUpdateHandler(nullptr);
    QAccessible::installUpdateHandler(inPlace);
    QVERIFY(inPlace != nullptr && inPlace != &listen);
    const auto notify = [inPlace](QObject* object, QAccessible::Event type) {
        QAccessibleEvent event(object, type);
        inPlace(&event);
    };
    // A result landing on a covered page: an announcement, a changed text, a new control.
    notify(label, QAccessible::Alert);
    notify(label, QAccessible::NameChanged);
    notify(label, QAccessible::ObjectCreated);
    QVERIFY(heard().isEmpty());
    // The lock screen speaks; the covered content may still be told to have gone out of sight.
    notify(lock, QAccessible::Alert);
    notify(window.overlay->content(), QAccessible::ObjectHide);
    notify(label, QAccessible::StateChanged);
    QVERIFY(wasHeard(lock, QAccessible::Alert));
    QVERIFY(wasHeard(window.overlay->content(), QAccessible::ObjectHide));
    QVERIFY(wasHeard(label, QAccessible::StateChanged));

    AutoLockService::unlock();
    QTRY_VERIFY(window.overlay->lockScreen() == nullptr);
    // The listener from before the lock is the one in place again.
    QVERIFY(QAccessible::installUpdateHandler(before) == &listen);
}

// A lock that came while nothing had the focus (a start behind the lock): once unlocked, the page has it, so the
// window's shortcuts answer at once, without a Tab or a click first.
void TestLockAccessibility::unlockGivesThePageTheFocus()
{
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.app));
    window.app.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window.app));
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    QCOMPARE(QApplication::focusWidget(), nullptr);

    isLockedNotifier().setValue(true);
    QWidget* lock = window.overlay->lockScreen();
    QVERIFY(lock != nullptr);
    for (const char* key : {"key_1", "key_1", "key_1", "key_1"}) {
        QTest::mouseClick(lock->findChild<QAbstractButton*>(QLatin1String(key)), Qt::LeftButton);
    }
    QTRY_VERIFY(!isLockedNotifier().value());
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QVERIFY(window.shell == QApplication::focusWidget() || window.shell->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_4, Qt::ControlModifier);
    QCOMPARE(window.shell->currentIndex(), 3);
}

QUARVEL_TEST_MAIN(TestLockAccessibility)
#include "tst_lock_accessibility.moc"
