/*
 * Builds the application window, brings it to a page and measures whether its texts and buttons
 * fit, at the smallest size and at the regular one. AppWindow shows the window, openShellPage
 * reaches a page, and clippedTexts returns one line for each thing that does not fit, so an empty
 * list is a pass. Look, language, lock state and storage live outside the window and are shared
 * between tests, so they are set before a window is measured. settle has to follow a change that
 * starts an animation or a new layout, or the sizes read would be those of a passing state.
 */
#include "app/entry_point.h"
#include "app/quarvel_app.h"
#include "app_theme.h"
#include "l10n/app_strings.h"
#include "screens/home_screen.h"
#include "screens/onboarding_screen.h"
#include "screens/seed_detail_screen.h"
#include "screens/storage_screen.h"
#include "services/auto_lock_service.h"
#include "services/locale_notifier.h"
#include "services/theme_notifier.h"
#include "storage_fixtures.h"
#include "test_support.h"
#include "widgets/desktop_shell.h"
#include "widgets/navigator.h"
#include "widgets/seed_card_widget.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollArea>
#include <QVariantAnimation>

// The smallest window, 960 x 680, in every language, with the sidebar collapsed and widened: every page shows its
// texts whole, each inside its own box and inside the part of the page it sits in.
namespace {

constexpr QSize kMinimum{960, 680};

// The area that clips w: the page's scroll viewport it sits in, else the window.
const QWidget* clipArea(const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
        // Having a scroll area as parent is not enough, since its scroll bars sit under it too;
        // only the widget that viewport() returns counts.
        if (qobject_cast<const QAbstractScrollArea*>(p->parentWidget()) != nullptr &&
            static_cast<const QAbstractScrollArea*>(p->parentWidget())->viewport() == p) {
            return nullptr; // scrolled content: it can be brought into view
        }
        // Stops at the nearest window, so a text in a dialog opened over the main window is held
        // to the dialog's own box.
        if (p->isWindow()) {
            return p;
        }
    }
    return nullptr;
}

// Whether every ancestor up to the clipping area holds all of w's rectangle.
bool insideAncestors(const QWidget* w, QString* where)
{
    // Null when w sits in a scroll viewport; the loop then ends at that viewport, after checking
    // the parents inside it.
    const QWidget* stop = clipArea(w);
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(p->parentWidget()) != nullptr &&
            static_cast<const QAbstractScrollArea*>(p->parentWidget())->viewport() == p) {
            return true;
        }
        // Each parent clips its children, so the rectangle is checked at every level and not just
        // against the window. A label at x 10 and 200 wide covers 10 to 209, so a parent 180 wide,
        // which ends at 179, fails it and fills in where.
        const QRect inParent(w->mapTo(p, QPoint(0, 0)), w->size());
        if (!p->rect().contains(inParent)) {
            *where = QStringLiteral("outside %1 %2 (%3,%4 %5x%6 in %7x%8)")
                         .arg(QString::fromLatin1(p->metaObject()->className()), p->objectName())
                         .arg(inParent.x())
                         .arg(inParent.y())
                         .arg(inParent.width())
                         .arg(inParent.height())
                         .arg(p->width())
                         .arg(p->height());
            return false;
        }
        if (p == stop) {
            return true;
        }
    }
    return true;
}

// Every visible text of the window that does not fit its box or its place, one line each.
QStringList clippedTexts(const QWidget* window)
{
    QStringList clipped;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        // isVisibleTo asks about hiding below the window, not about the window being on screen. A
        // label of zero width counts as not shown rather than as clipped.
        if (!label->isVisibleTo(window) || label->text().trimmed().isEmpty() || label->width() == 0) {
            continue;
        }
        const QString name = QStringLiteral("\"%1\" (%2)").arg(label->text().simplified(), label->objectName());
        QSize needed = label->minimumSizeHint();
        // A wrapping label can always trade width for height, so only the height at its present
        // width counts. One that needs 60 at width 200 but is 40 high is reported as needing 0x60
        // in 200x40.
        if (label->wordWrap()) {
            needed = QSize(0, label->heightForWidth(label->width()));
        }
        if (needed.width() > label->width() || needed.height() > label->height()) {
            clipped << QStringLiteral("%1 needs %2x%3 in %4x%5")
                           .arg(name)
                           .arg(needed.width())
                           .arg(needed.height())
                           .arg(label->width())
                           .arg(label->height());
            // A label already too small for its text is reported once, without a second line about
            // its place.
            continue;
        }
        QString where;
        if (!insideAncestors(label, &where)) {
            clipped << name + QStringLiteral(" lies ") + where;
        }
    }
    // Buttons the person must reach: on a page that does not scroll, they lie whole inside the window.
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        // For buttons only the rectangle is checked, not whether the text fits in it.
        if (!button->isVisibleTo(window) || button->width() == 0) {
            continue;
        }
        QString where;
        if (!insideAncestors(button, &where)) {
            clipped << QStringLiteral("button %1 \"%2\" lies %3")
                           .arg(button->objectName(),
                                button->accessibleName().isEmpty() ? button->text() : button->accessibleName(), where);
        }
    }
    // The seed cards paint their texts: a card's date is whole (its label may end in an ellipsis).
    for (const SeedGridView* grid : window->findChildren<SeedGridView*>()) {
        if (!grid->isVisibleTo(window) || grid->model() == nullptr) {
            continue;
        }
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            const QModelIndex index = grid->model()->index(row, 0);
            const QString date = index.data(SeedListModel::DateRole).toString();
            // Asks the delegate for the layout of this card's rectangle, as there is no label
            // widget to measure. The result holds only while the delegate draws the date in the
            // same font as the one measured below.
            const SeedCardDelegate::Layout parts = SeedCardDelegate::layoutFor(QRectF(grid->visualRect(index)), date);
            const qreal needed = QFontMetricsF(AppTheme::font(12)).horizontalAdvance(date);
            if (needed > parts.textWidth) {
                clipped << QStringLiteral("card date \"%1\" needs %2 in %3").arg(date).arg(needed).arg(parts.textWidth);
            }
        }
    }
    return clipped;
}

void settle(QWidget* window)
{
    // Jumps running animations to their end instead of waiting for them. An endless one has a
    // total duration of -1, which setCurrentTime raises to 0, so it is rewound and goes on
    // running.
    for (QVariantAnimation* animation : window->findChildren<QVariantAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running) {
            animation->setCurrentTime(animation->totalDuration());
        }
    }
    QCoreApplication::processEvents();
    // The second pass handles work that was queued while the first one ran, such as a layout that
    // follows a resize.
    QCoreApplication::processEvents();
}

// Sends the event straight to the widget, so the result does not depend on where the real pointer
// is. sendEvent returns after delivery, which is why the events can live on the stack.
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

// The main window at a size, with the first-run stage given.
struct AppWindow
{
    QuarvelApp app;

    AppWindow(StartupFlags flags, QSize size) : app(flags)
    {
        isLockedNotifier().setValue(false);
        // A pointer resting on the sidebar would widen it and break the tests that expect the
        // collapsed width.
        QCursor::setPos(3000, 3000); // the pointer starts outside the sidebar
        // resize is bounded by the minimum size, so a kMinimumSize larger than the asked size
        // would win over it.
        app.setMinimumSize(QuarvelApp::kMinimumSize);
        app.resize(size);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        settle(&app);
    }

    // Runs before app is destroyed, so the lock set by the "lock" page is lifted while the window
    // still exists and does not carry over to the next one.
    ~AppWindow() { isLockedNotifier().setValue(false); }

    DesktopShell* shell() const { return app.entryPoint()->shell(); }
};

const SeedPacket kPacket = StorageFixtures::packet(QStringLiteral("Ledger Nano X — coffre familial"),
                                                   QStringLiteral("2025-03-14T10:22:33.123456Z"),
                                                   QStringLiteral("1a2b3c4d-5e6f-4a1b-8c9d-0e1f2a3b4c5d"));

// The pages of the shell: the four tabs, then the encrypt, decrypt and detail pages pushed above it.
const QStringList kShellPages = {QStringLiteral("home"),     QStringLiteral("seeds"),   QStringLiteral("storage"),
                                 QStringLiteral("settings"), QStringLiteral("encrypt"), QStringLiteral("decrypt"),
                                 QStringLiteral("detail"),   QStringLiteral("delete"),  QStringLiteral("export"),
                                 QStringLiteral("lock")};

// Shows the shell's page by name; false when the page could not be reached.
void openShellPage(AppWindow& w, const QString& page)
{
    // QVERIFY leaves a function by a plain return, hence the void result. A page that cannot be
    // reached marks the test as failed, but the caller still goes on.
    DesktopShell* shell = w.shell();
    QVERIFY(shell != nullptr);
    // The place in kShellPages doubles as the tab index, so the tabs must stay first and in the
    // shell's order. page has to be a listed name, since indexOf gives -1 for another.
    const qsizetype tab = kShellPages.indexOf(page);
    if (tab < DesktopShell::kTabCount) {
        shell->setCurrentIndex(int(tab));
        if (auto* storage = qobject_cast<StorageScreen*>(shell->page(int(tab)))) {
            // The storage page fills itself while the event loop runs; measuring before both steps
            // end would miss the texts they bring.
            QTRY_VERIFY(!storage->isDetecting() && !storage->isLoading());
        }
    } else if (page == QStringLiteral("encrypt")) {
        shell->openEncrypt();
    } else if (page == QStringLiteral("decrypt")) {
        shell->openDecrypt();
    } else if (page == QStringLiteral("lock")) {
        isLockedNotifier().setValue(true);
    } else {
        auto* detail = new SeedDetailScreen(kPacket, true);
        w.app.navigator()->push(detail);
        // The detail page is laid out before a dialog opens on it. confirmDelete and exportPdf
        // must return with their dialog still open, as the next check looks for it.
        settle(&w.app);
        if (page == QStringLiteral("delete")) {
            detail->confirmDelete();
            QVERIFY(detail->deleteDialog() != nullptr);
        } else if (page == QStringLiteral("export")) {
            detail->exportPdf();
            QVERIFY(detail->exportDialog() != nullptr);
        }
    }
    settle(&w.app);
}

// The look by name: "dark", "light" or "pro", as the settings' switches leave it.
void setLook(const QString& look)
{
    // "pro" leaves dark off, so it means pro over light; a name that is neither "dark" nor "pro"
    // acts as light.
    const bool dark = look == QLatin1String("dark");
    const bool pro = look == QLatin1String("pro");
    ThemeFlags::setDarkMode(dark);
    ThemeFlags::setProTheme(pro);
    // The notifiers come after both flags, so that a listener repainting on the signal already
    // reads the new palette.
    themeNotifier().setValue(dark);
    proThemeNotifier().setValue(pro);
}

} // namespace

class TestWindowLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void textsFitAtTheMinimumSize_data();
    void textsFitAtTheMinimumSize();
    void firstRunScreensFitWithoutScrolling_data();
    void firstRunScreensFitWithoutScrolling();
    void largeWindowKeepsTheRegularLook();
    void shots();

private:
    StorageFixtures::FakeDrives m_drives;
};

void TestWindowLayout::initTestCase()
{
    // With transitions off, a pushed page is at its final place at once. Both settings concern the
    // whole run, so they are made once and not in init.
    Navigator::setTransitionsEnabled(false);
    AppTheme::applyAndFollow(*qApp);
}

void TestWindowLayout::init()
{
    setLook(QStringLiteral("dark"));
    m_drives.list.clear();
    // The reset comes before the preference and the packet, so it cannot undo them. The language
    // is not reset here, which is why each test calls changeLocale itself.
    StorageFixtures::resetStorage(m_drives);
    Preferences().setBool(QStringLiteral("storage_migrated_v2"), true);
    StorageFixtures::plantPacket(QDir::toNativeSeparators(Paths::documentsDir()), kPacket);
}

void TestWindowLayout::textsFitAtTheMinimumSize_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("look");
    QTest::addColumn<bool>("expanded");
    // Three languages, three looks and two sidebar states give 18 rows, and each row opens ten
    // pages, so the test builds 180 windows.
    for (const char* locale : {"fr", "en", "es"}) {
        for (const char* look : {"dark", "light", "pro"}) {
            for (const bool expanded : {false, true}) {
                QTest::addRow("%s, %s, sidebar %s", locale, look, expanded ? "expanded" : "collapsed")
                    << QString::fromLatin1(locale) << QString::fromLatin1(look) << expanded;
            }
        }
    }
}

void TestWindowLayout::textsFitAtTheMinimumSize()
{
    QFETCH(QString, locale);
    QFETCH(QString, look);
    QFETCH(bool, expanded);
    changeLocale(locale);
    setLook(look);
    QStringList failures;
    for (const QString& page : kShellPages) {
        // A new window for each page keeps pushed pages, dialogs and the lock of the one before
        // out of the measurement.
        AppWindow w(StartupFlags{}, kMinimum);
        if (expanded) {
            hover(w.shell()->sidebar(), true);
            settle(&w.app);
            // Confirms that the widening has ended before anything is measured; a sidebar caught
            // halfway would leave the page more room than it finally gets.
            QCOMPARE(w.shell()->sidebarWidth(), DesktopShell::kExpandedWidth);
        } else {
            QCOMPARE(w.shell()->sidebarWidth(), DesktopShell::kCollapsedWidth);
        }
        openShellPage(w, page);
        for (const QString& line : clippedTexts(&w.app)) {
            // Failures are gathered over all the pages, so one run names every text to look at.
            failures << page + QStringLiteral(": ") + line;
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

void TestWindowLayout::firstRunScreensFitWithoutScrolling_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("onboarding");
    for (const char* locale : {"fr", "en", "es"}) {
        QTest::addRow("%s, onboarding", locale) << QString::fromLatin1(locale) << true;
        QTest::addRow("%s, lock set-up", locale) << QString::fromLatin1(locale) << false;
    }
}

void TestWindowLayout::firstRunScreensFitWithoutScrolling()
{
    QFETCH(QString, locale);
    QFETCH(bool, onboarding);
    changeLocale(locale);
    // Exactly one flag is set: {true, false} opens the onboarding and {false, true} the lock
    // set-up.
    AppWindow w(StartupFlags{onboarding, !onboarding}, kMinimum);
    const QStringList failures = clippedTexts(&w.app);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    if (onboarding) {
        // Its one button, in full view: the page does not scroll.
        auto* start = w.app.findChild<QAbstractButton*>(QStringLiteral("startButton"));
        QVERIFY(start != nullptr);
        QVERIFY(start->isVisible());
        const QRect inWindow(start->mapTo(&w.app, QPoint(0, 0)), start->size());
        // clippedTexts accepts a button inside a scroll viewport, so this check against the window
        // is needed as well. The message gives the left and bottom edges: a button at y 640 and 48
        // high ends at 687, past the last row, 679, of a window 680 high.
        QVERIFY2(w.app.rect().contains(inWindow), qPrintable(QStringLiteral("at %1,%2 in %3x%4")
                                                                 .arg(inWindow.x())
                                                                 .arg(inWindow.bottom())
                                                                 .arg(w.app.width())
                                                                 .arg(w.app.height())));
    }
}

void TestWindowLayout::largeWindowKeepsTheRegularLook()
{
    changeLocale(QStringLiteral("fr"));
    {
        // The inner block destroys this window before the next is built, so the two never share
        // the lock state.
        AppWindow w(StartupFlags{true, false}, QuarvelApp::kWindowSize);
        auto* onboarding = w.app.findChild<OnboardingScreen*>();
        QVERIFY(onboarding != nullptr);
        QVERIFY(!onboarding->isCompact());
        QVERIFY(clippedTexts(&w.app).isEmpty());
        // The same window is shrunk, not built anew, so this also shows that the page changes its
        // layout while it is open.
        w.app.resize(kMinimum);
        settle(&w.app);
        QVERIFY(onboarding->isCompact());
    }
    AppWindow w(StartupFlags{}, QuarvelApp::kWindowSize);
    auto* home = qobject_cast<HomeScreen*>(w.shell()->page(0));
    QVERIFY(home != nullptr);
    QVERIFY(home->cardsBesideTitle());
    QVERIFY(clippedTexts(&w.app).isEmpty());
    w.app.resize(kMinimum);
    settle(&w.app);
    QVERIFY(!home->cardsBesideTitle());
}

// Every page at both sizes, in the three looks and languages, into PNG files when QUARVEL_SHOTS names a folder (a
// visual check); otherwise skips.
void TestWindowLayout::shots()
{
    const QString out = qEnvironmentVariable("QUARVEL_SHOTS");
    if (out.isEmpty()) {
        QSKIP("QUARVEL_SHOTS not set");
    }
    // Writes 198 page images: three looks, three languages, two sizes, and eleven pages with the
    // onboarding, plus those of dialogs. The folder has to exist, as save does not create it.
    for (const char* look : {"dark", "light", "pro"}) {
        setLook(QString::fromLatin1(look));
        for (const char* locale : {"fr", "en", "es"}) {
            changeLocale(QString::fromLatin1(locale));
            for (const QSize size : {kMinimum, QuarvelApp::kWindowSize}) {
                // For example "shots/dark_fr_960_" for the folder "shots". Only the width tells
                // the sizes apart, so two sizes of equal width would overwrite each other's files.
                const QString stem = QStringLiteral("%1/%2_%3_%4_")
                                         .arg(out, QLatin1String(look), QLatin1String(locale))
                                         .arg(size.width());
                {
                    AppWindow w(StartupFlags{true, false}, size);
                    w.app.grab().save(stem + QStringLiteral("onboarding.png"));
                }
                for (const QString& page : kShellPages) {
                    AppWindow w(StartupFlags{}, size);
                    // At the smallest size the sidebar is widened, to show the page with the least
                    // room; at the regular size it stays as it is.
                    if (size == kMinimum) {
                        hover(w.shell()->sidebar(), true);
                        settle(&w.app);
                    }
                    openShellPage(w, page);
                    QTest::qWait(50);
                    w.app.grab().save(stem + page + QStringLiteral(".png"));
                    // A dialog is a window of its own, which grabbing the main window leaves out,
                    // so it gets a second file.
                    if (QWidget* dialog = QApplication::activeModalWidget()) {
                        dialog->grab().save(stem + page + QStringLiteral("_dialog.png"));
                    }
                }
            }
        }
    }
}

QUARVEL_TEST_MAIN(TestWindowLayout)
#include "tst_window_layout.moc"
