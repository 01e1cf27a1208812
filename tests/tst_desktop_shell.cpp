#include "app_theme.h"
#include "l10n/app_strings.h"
#include "services/locale_notifier.h"
#include "services/theme_notifier.h"
#include "test_support.h"
#include "widgets/desktop_shell.h"
#include "widgets/navigator.h"
#include "widgets/placeholder_page.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A tab page with a bit of state of its own: a text field.
QWidget* statefulPage(const QString& name)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* field = new QLineEdit(page);
    field->setObjectName(name + QStringLiteral("Field"));
    (new QVBoxLayout(page))->addWidget(field);
    return page;
}

// A window whose page stack holds a shell with four stateful pages.
struct ShellWindow
{
    int encryptOpened = 0;
    Navigator* navigator = nullptr;
    DesktopShell* shell = nullptr;

    explicit ShellWindow(int width)
    {
        QCursor::setPos(3000, 3000); // the pointer starts outside the sidebar
        shell = new DesktopShell({statefulPage(QStringLiteral("home")), statefulPage(QStringLiteral("seeds")),
                                  statefulPage(QStringLiteral("storage")), statefulPage(QStringLiteral("settings"))},
                                 [this] {
                                     ++encryptOpened;
                                     return new PlaceholderPage([] { return QStringLiteral("Encrypt screen"); }, true);
                                 });
        navigator = new Navigator(shell);
        navigator->resize(width, 800);
        navigator->show();
        navigator->activateWindow();
    }
    ~ShellWindow() { delete navigator; }

    QAbstractButton* item(int tab) const
    {
        return shell->findChild<QAbstractButton*>(QStringLiteral("navItem%1").arg(tab));
    }
    QLineEdit* field(const char* page) const
    {
        return shell->findChild<QLineEdit*>(QString::fromLatin1(page) + QStringLiteral("Field"));
    }
    void settle() const
    {
        if (QVariantAnimation* animation = shell->sidebarAnimation()) {
            animation->setCurrentTime(animation->duration());
        }
        QCoreApplication::processEvents();
    }
    QLabel* label(const char* name) const { return shell->findChild<QLabel*>(QString::fromLatin1(name)); }
};

// Counts the paint events one widget receives, and notes its size at the first.
class PaintCounter : public QObject
{
public:
    PaintCounter(QWidget* widget, int* count) : m_count(count) { widget->installEventFilter(this); }
    QSize sizeAtFirstPaint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (*m_count == 0) {
                sizeAtFirstPaint = static_cast<QWidget*>(watched)->size();
            }
            ++*m_count;
        }
        return false;
    }

private:
    int* m_count;
};

void hover(QWidget* widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

} // namespace

class TestDesktopShell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void sidebarFollowsWindowWidth_data();
    void sidebarFollowsWindowWidth();
    void narrowingWindowAnimatesToCollapsed();
    void hoverWidensCollapsedSidebar();
    void keysSwitchTabsAndKeepPageState_data();
    void keysSwitchTabsAndKeepPageState();
    void sidebarItemsSwitchTabs();
    void encryptAndDecryptOpenPagesAboveTheShell();
    void bindingsWinOverTextFieldKeys();
    void languageChangeRelabelsAndKeepsTab();
    void themeChangeRepaintsSidebar();
    void navigatorStacksPages();
    void firstFramePaintedOnceAfterTheFirstPaint();
    void tabsMadeLaterLeaveThePageOnScreenAlone();
};

void TestDesktopShell::initTestCase()
{
    Navigator::setTransitionsEnabled(false);
    AppTheme::applyAndFollow(*qApp);
}

void TestDesktopShell::init()
{
    ThemeFlags::setDarkMode(true);
    ThemeFlags::setProTheme(false);
    themeNotifier().setValue(true);
    proThemeNotifier().setValue(false);
    AppStrings::setLocale(QStringLiteral("fr"));
    localeNotifier().setValue(QStringLiteral("fr"));
}

void TestDesktopShell::sidebarFollowsWindowWidth_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("sidebarWidth");
    QTest::addColumn<bool>("expanded");
    QTest::newRow("960 collapsed") << 960 << 72 << false;
    QTest::newRow("1200 collapsed") << 1200 << 72 << false;
    QTest::newRow("1201 expanded") << 1201 << 220 << true;
    QTest::newRow("1300 expanded") << 1300 << 220 << true;
}

void TestDesktopShell::sidebarFollowsWindowWidth()
{
    QFETCH(int, windowWidth);
    QFETCH(int, sidebarWidth);
    QFETCH(bool, expanded);
    ShellWindow w(windowWidth);
    w.settle();
    QCOMPARE(w.shell->sidebarWidth(), sidebarWidth);
    QCOMPARE(w.shell->isExpanded(), expanded);
    // The page area takes the rest of the window: it is narrowed, not covered.
    auto* pages = w.shell->findChild<QStackedWidget*>(QStringLiteral("shellPages"));
    QCOMPARE(pages->geometry().left(), sidebarWidth);
    QCOMPARE(pages->width(), windowWidth - sidebarWidth);
    // Names, headings and quick actions only in the expanded sidebar; the tabs always.
    QCOMPARE(w.label("sidebarNavigationHeading")->isVisible(), expanded);
    QCOMPARE(w.label("sidebarName")->isVisible(), expanded);
    QCOMPARE(w.label("sidebarVersion")->isVisible(), expanded);
    QCOMPARE(w.label("sidebarVersion")->text(), QStringLiteral("v") + QCoreApplication::applicationVersion());
    QCOMPARE(w.shell->findChild<QAbstractButton*>(QStringLiteral("quickEncrypt"))->isVisible(), expanded);
    QVERIFY(w.item(3)->isVisible());
    QVERIFY(w.item(3)->geometry().right() < sidebarWidth);
}

void TestDesktopShell::narrowingWindowAnimatesToCollapsed()
{
    ShellWindow w(1300);
    w.settle();
    w.navigator->resize(1200, 800);
    QCoreApplication::processEvents();
    QCOMPARE(w.shell->sidebarTargetWidth(), 72);
    QCOMPARE(w.shell->sidebarAnimation()->state(), QAbstractAnimation::Running);
    QCOMPARE(w.shell->sidebarAnimation()->duration(), 220);
    QCOMPARE(w.shell->sidebarAnimation()->easingCurve().type(), QEasingCurve::OutCubic);
    w.shell->sidebarAnimation()->setCurrentTime(110);
    QVERIFY(w.shell->sidebarWidth() > 72 && w.shell->sidebarWidth() < 220);
    w.settle();
    QCOMPARE(w.shell->sidebarWidth(), 72);
}

void TestDesktopShell::hoverWidensCollapsedSidebar()
{
    ShellWindow w(1000);
    w.settle();
    QCOMPARE(w.shell->sidebarWidth(), 72);
    hover(w.shell->sidebar(), true);
    QCOMPARE(w.shell->sidebarTargetWidth(), 220);
    w.settle();
    QCOMPARE(w.shell->sidebarWidth(), 220);
    QVERIFY(w.label("sidebarActionsHeading")->isVisible());
    QVERIFY(w.shell->findChild<QAbstractButton*>(QStringLiteral("quickDecrypt"))->isVisible());
    auto* pages = w.shell->findChild<QStackedWidget*>(QStringLiteral("shellPages"));
    QCOMPARE(pages->geometry().left(), 220);

    hover(w.shell->sidebar(), false);
    w.settle();
    QCOMPARE(w.shell->sidebarWidth(), 72);
    QVERIFY(!w.label("sidebarActionsHeading")->isVisible());
}

void TestDesktopShell::keysSwitchTabsAndKeepPageState_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expectedTab");
    QTest::newRow("ctrl+3") << int(Qt::Key_3) << int(Qt::ControlModifier) << 2;
    QTest::newRow("ctrl+4") << int(Qt::Key_4) << int(Qt::ControlModifier) << 3;
    QTest::newRow("ctrl+2") << int(Qt::Key_2) << int(Qt::ControlModifier) << 1;
    QTest::newRow("keypad 3 is not bound") << int(Qt::Key_3) << int(Qt::ControlModifier | Qt::KeypadModifier) << 0;
    QTest::newRow("alt+3 is not bound") << int(Qt::Key_3) << int(Qt::AltModifier) << 0;
    QTest::newRow("ctrl+5 is not bound") << int(Qt::Key_5) << int(Qt::ControlModifier) << 0;
}

void TestDesktopShell::keysSwitchTabsAndKeepPageState()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, expectedTab);
    ShellWindow w(1300);
    QVERIFY(QTest::qWaitForWindowActive(w.navigator));
    QVERIFY(w.shell->hasFocus()); // the shell takes the focus when first shown, so the keys work at once
    QLineEdit* homeField = w.field("home");
    QTest::keyClicks(homeField, QStringLiteral("typed on home"));
    QWidget* homePage = w.shell->page(0);

    QTest::keyClick(w.shell, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(w.shell->currentIndex(), expectedTab);
    QVERIFY(w.shell->page(expectedTab)->isVisible());
    if (expectedTab != 0) {
        // The keyboard went with the shortcut: the focus is in the page now, and Tab stays in it.
        QWidget* page = w.shell->page(expectedTab);
        QVERIFY(page->hasFocus() || page->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(page->isAncestorOf(QApplication::focusWidget()));
    }

    QTest::keyClick(w.shell->page(expectedTab), Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(w.shell->currentIndex(), 0);
    QCOMPARE(w.shell->page(0), homePage);
    QVERIFY(homePage->isVisible());
    QCOMPARE(homeField->text(), QStringLiteral("typed on home"));
}

void TestDesktopShell::sidebarItemsSwitchTabs()
{
    ShellWindow w(1300);
    QSignalSpy spy(w.shell, &DesktopShell::currentIndexChanged);
    QTest::mouseClick(w.item(2), Qt::LeftButton);
    QCOMPARE(w.shell->currentIndex(), 2);
    QVERIFY(w.shell->page(2)->isVisible());
    QVERIFY(!w.shell->page(0)->isVisible());
    QTest::mouseClick(w.item(2), Qt::LeftButton); // the shown tab again: nothing changes
    QCOMPARE(spy.count(), 1);
}

void TestDesktopShell::encryptAndDecryptOpenPagesAboveTheShell()
{
    ShellWindow w(1000); // collapsed: no quick actions, the keys still work
    QVERIFY(QTest::qWaitForWindowActive(w.navigator));
    w.shell->setCurrentIndex(1);

    QTest::keyClick(w.shell, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(w.encryptOpened, 1);
    QCOMPARE(w.navigator->depth(), 2);
    auto* encrypt = qobject_cast<PlaceholderPage*>(w.navigator->top());
    QVERIFY(encrypt != nullptr);
    QCOMPARE(encrypt->title(), QStringLiteral("Encrypt screen"));
    QVERIFY(encrypt->isVisible());
    QVERIFY(!w.shell->isVisible());

    // The shell's keys belong to the shell: on the page above it they do nothing.
    QTest::keyClick(encrypt, Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(encrypt, Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(w.navigator->depth(), 2);
    QCOMPARE(w.shell->currentIndex(), 1);

    // The page's back control returns to the shell on the tab it showed, with the keys working again.
    QTest::mouseClick(encrypt->backButton(), Qt::LeftButton);
    QCOMPARE(w.navigator->depth(), 1);
    QVERIFY(w.shell->isVisible());
    QCOMPARE(w.shell->currentIndex(), 1);
    QVERIFY(w.shell->hasFocus());

    // Without a decrypt screen a placeholder titled "Decrypt" opens; the expanded sidebar's action does the same.
    QTest::keyClick(w.shell, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(qobject_cast<PlaceholderPage*>(w.navigator->top())->title(), QStringLiteral("Decrypt"));
    w.navigator->pop();
    hover(w.shell->sidebar(), true);
    w.settle();
    QTest::mouseClick(w.shell->findChild<QAbstractButton*>(QStringLiteral("quickEncrypt")), Qt::LeftButton);
    QCOMPARE(w.encryptOpened, 2);
    QCOMPARE(w.navigator->depth(), 2);
}

void TestDesktopShell::bindingsWinOverTextFieldKeys()
{
    // On Linux a text field takes Control+E (end of line) and Control+D (delete) for itself; inside the shell the
    // bindings come first.
    ShellWindow w(1300);
    QVERIFY(QTest::qWaitForWindowActive(w.navigator));
    QLineEdit* field = w.field("home");
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("abc"));
    field->setCursorPosition(0);
    QTest::keyClick(field, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(w.navigator->depth(), 2);
    QCOMPARE(field->cursorPosition(), 0);
    w.navigator->pop();
    QVERIFY(field->hasFocus()); // the focus comes back to where it was
    QTest::keyClick(field, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(w.navigator->depth(), 2);
    QCOMPARE(field->text(), QStringLiteral("abc"));
}

void TestDesktopShell::languageChangeRelabelsAndKeepsTab()
{
    ShellWindow w(1300);
    w.shell->setCurrentIndex(2);
    QCOMPARE(w.item(1)->text(), QStringLiteral("Mes seeds"));
    changeLocale(QStringLiteral("en"));
    QCOMPARE(w.item(0)->text(), QStringLiteral("Home"));
    QCOMPARE(w.item(1)->text(), QStringLiteral("My Seeds"));
    QCOMPARE(w.item(2)->text(), QStringLiteral("Storage"));
    QCOMPARE(w.item(3)->text(), QStringLiteral("Settings"));
    QCOMPARE(w.label("sidebarNavigationHeading")->text(), QStringLiteral("NAVIGATION"));
    QCOMPARE(w.shell->findChild<QAbstractButton*>(QStringLiteral("quickDecrypt"))->text(),
             QStringLiteral("Decrypt a seed"));
    changeLocale(QStringLiteral("es"));
    QCOMPARE(w.item(2)->text(), QStringLiteral("Almacenamiento"));
    QCOMPARE(w.label("sidebarActionsHeading")->text(), QStringLiteral("ACCIONES"));
    QCOMPARE(w.shell->currentIndex(), 2);
    QVERIFY(w.shell->page(2)->isVisible());
}

void TestDesktopShell::themeChangeRepaintsSidebar()
{
    ShellWindow w(1300);
    w.settle();
    const auto sidebarPixel = [&w] {
        const QImage image = w.shell->sidebar()->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() - 4).rgba();
    };
    QCOMPARE(sidebarPixel(), QRgb(0xFF18181C));
    toggleTheme();
    QCOMPARE(sidebarPixel(), QRgb(0xFFF2F2F7));
    toggleProTheme();
    QCOMPARE(sidebarPixel(), QRgb(0xFFF5F5F5));
    // The selected item is drawn in the accent soft tint of the look in force.
    const QImage item = w.item(0)->grab().toImage();
    QCOMPARE(item.pixelColor(item.width() / 2, 4).rgba(), QRgb(0xFFF0F0F0));
}

void TestDesktopShell::navigatorStacksPages()
{
    Navigator::setTransitionsEnabled(true);
    ShellWindow w(1300);
    QVERIFY(QTest::qWaitForWindowExposed(w.navigator));
    QCOMPARE(Navigator::of(w.field("home")), w.navigator);
    QCOMPARE(Navigator::of(w.navigator), nullptr);
    QVERIFY(!w.navigator->pop()); // the root stays

    auto* first = new PlaceholderPage([] { return QStringLiteral("first"); }, true);
    w.navigator->push(first);
    QVERIFY(w.navigator->transition() != nullptr); // a visible push animates
    QCOMPARE(w.navigator->top(), first);
    QVERIFY(first->isVisible()); // the real page is in place at once, under the animation
    QVERIFY(!w.shell->isVisible());

    QPointer<QWidget> second = new PlaceholderPage([] { return QStringLiteral("second"); }, true);
    w.navigator->push(second); // a push during a transition ends it first
    QPointer<QWidget> third = new QWidget;
    w.navigator->replaceTop(third);
    QCOMPARE(w.navigator->depth(), 3);
    QCOMPARE(w.navigator->top(), third.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(second.isNull());

    QTest::mouseClick(first->backButton(), Qt::LeftButton); // a stale click on a covered page pops nothing
    QCOMPARE(w.navigator->depth(), 3);
    w.navigator->popToRoot();
    QCOMPARE(w.navigator->top(), w.shell);
    QVERIFY(w.shell->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(third.isNull());
    Navigator::setTransitionsEnabled(false);
}

void TestDesktopShell::firstFramePaintedOnceAfterTheFirstPaint()
{
    // What waits for the first frame (the system's network information) must not start before it, nor twice.
    auto* shell = new DesktopShell({statefulPage(QStringLiteral("home")), statefulPage(QStringLiteral("seeds")),
                                    statefulPage(QStringLiteral("storage")), statefulPage(QStringLiteral("settings"))},
                                   [] { return new QWidget; });
    Navigator navigator(shell);
    navigator.resize(1000, 800);
    QSignalSpy painted(shell, &DesktopShell::firstFramePainted);
    QCoreApplication::processEvents();
    QCOMPARE(painted.count(), 0);
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    QTRY_COMPARE(painted.count(), 1);
    navigator.resize(1100, 820);
    shell->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(painted.count(), 1);
}

void TestDesktopShell::tabsMadeLaterLeaveThePageOnScreenAlone()
{
    // The tabs not shown first are made one by one after the first frame, out of sight. Putting each into the page
    // stack must not paint the page on screen again: a paint of the home page costs more than making a tab.
    auto* home = new QWidget; // no children: only a paint of its own area reaches it
    home->setObjectName(QStringLiteral("home"));
    int homePaints = 0;
    int paintsWhenTabsBegan = -1;
    PaintCounter counter(home, &homePaints);
    std::array<DesktopShell::TabFactory, DesktopShell::kTabCount> tabs;
    tabs[0] = [home](DesktopShell&) { return home; };
    for (int tab = 1; tab < DesktopShell::kTabCount; ++tab) {
        tabs[size_t(tab)] = [&, tab](DesktopShell&) -> QWidget* {
            if (paintsWhenTabsBegan < 0) {
                paintsWhenTabsBegan = homePaints;
            }
            return statefulPage(QStringLiteral("tab%1").arg(tab));
        };
    }
    auto* shell = new DesktopShell(tabs, {}, {});
    Navigator navigator(shell);
    // Never activated (a change of activation repaints everything), wide enough for the sidebar to stay open, and
    // with the pointer outside it: nothing else repaints the home page.
    navigator.setAttribute(Qt::WA_ShowWithoutActivating);
    QCursor::setPos(3000, 3000);
    navigator.resize(1300, 800);
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    QTRY_VERIFY(shell->isPageBuilt(DesktopShell::kTabCount - 1));
    QCoreApplication::processEvents();
    QVERIFY(paintsWhenTabsBegan >= 1); // the first frame painted the home page
    QCOMPARE(homePaints, paintsWhenTabsBegan);
    // A tab made that way fills the page area once it is shown, from its first frame.
    const QSize area = home->size();
    QWidget* later = shell->page(2);
    int laterPaints = 0;
    PaintCounter laterCounter(later, &laterPaints);
    shell->setCurrentIndex(2);
    QTRY_VERIFY(laterPaints > 0);
    QCOMPARE(laterCounter.sizeAtFirstPaint, area);
}

QUARVEL_TEST_MAIN(TestDesktopShell)
#include "tst_desktop_shell.moc"
