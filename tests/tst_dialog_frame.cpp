/*
 * Opens dialogs over a page and examines what results: the window's mask, the alpha of its grabbed
 * pixels, the veil widget laid over the page and, on X11, the screen itself. deleteDialog builds
 * most of the dialogs, and DialogFrame::of finds the frame whose translucency and veil are
 * checked. Two cases force the translucency with setTranslucent before open(), so they do not
 * depend on the platform; the X11 cases leave the choice to the frame and skip themselves
 * elsewhere. The theme flags are shared by all cases, so init() resets them, and a case that needs
 * another look sets them before it reads a colour or builds a dialog.
 */
#include "app_theme.h"
#include "l10n/app_strings.h"
#include "screens/pin_setup_dialog.h"
#include "screens/settings_screen.h"
#include "services/theme_notifier.h"
#include "test_support.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_frame.h"
#include "widgets/lock_overlay.h"

#include <QAbstractButton>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#ifdef QUARVEL_XCB
#include <xcb/xcb.h>
#endif

// The windows of Quarvel's own dialogs: no black corners on an X server without a compositing manager, and the page
// dimmed behind them. The X11 cases run only on the xcb platform (the test's second run, under Xvfb).
namespace {

// A page standing for the application's content, painted in one colour.
class Page : public QWidget
{
public:
    // The colour is a copy, so a page built before a change of the theme flags goes on painting
    // the old background.
    explicit Page(QColor colour) : m_colour(colour) { resize(900, 640); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

// Returns a dialog that is not yet open, so a caller can still change its frame. Callers that hold
// it in a unique_ptr declare that after the page: the dialog then goes first, and the page does
// not delete its child a second time. The two colours are passed as functions, so they are looked
// up when called and not fixed here.
ConfirmDialog* deleteDialog(QWidget* parent)
{
    ConfirmDialog::Content content;
    content.title = QStringLiteral("Delete?");
    content.message = QStringLiteral("The seed will be permanently deleted.");
    content.checkText = QStringLiteral("I understand");
    content.cancelText = QStringLiteral("Cancel");
    content.confirmText = QStringLiteral("Delete");
    content.accent = [] { return AppTheme::error(); };
    content.soft = [] { return AppTheme::errorSoft(); };
    return new ConfirmDialog(std::move(content), parent);
}

// Asks which platform plugin is running, not what was built in: a build with QUARVEL_XCB still
// gets false when run offscreen.
bool isX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

#ifdef QUARVEL_XCB
// Null when the application does not run on X11. The connection belongs to Qt, so callers must not
// close it.
xcb_connection_t* xcbConnection()
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Takes the compositing manager's selection for as long as it lives, as a compositor would.
class FakeCompositor
{
public:
    // Needs a live X11 connection, which is used here without a null check, so build one only
    // after isX11() has returned true.
    FakeCompositor() : m_connection(xcbConnection())
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        m_window = xcb_generate_id(m_connection);
        // A selection must be owned by a window, and this one serves for nothing else: it is never
        // mapped. X requires depth and border width 0 for an input-only window.
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_atom = atom(m_connection);
        xcb_set_selection_owner(m_connection, m_window, m_atom, XCB_CURRENT_TIME);
        // xcb only queues requests. Until they are flushed, the server may not know the new owner.
        xcb_flush(m_connection);
    }
    ~FakeCompositor()
    {
        // Hands the selection back, so that a check made after this object's scope finds no owner
        // again.
        xcb_set_selection_owner(m_connection, XCB_WINDOW_NONE, m_atom, XCB_CURRENT_TIME);
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }

private:
    static xcb_atom_t atom(xcb_connection_t* connection)
    {
        // Xvfb runs one screen: 0.
        const QByteArray name = "_NET_WM_CM_S0";
        // The reply is allocated with malloc, hence the free() deleter. The 0 passed to
        // xcb_intern_atom (only_if_exists) makes the server create the atom if no one has used the
        // name yet. A failed request gives a null reply and so XCB_ATOM_NONE.
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window = 0;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
};
#endif

} // namespace

class TestDialogFrame : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void withoutACompositorTheWindowIsCutToItsShape();
    void withACompositorTheCornersAreSeeThrough();
    void dialogsDimThePageWhileShown_data();
    void dialogsDimThePageWhileShown();
    void veilStaysUnderTheLockScreen();
    void veilGoesWithADialogDestroyedWhileShown();
    void compositorIsFoundByItsSelection();
    void cornersShowThePageOnAPlainXServer_data();
    void cornersShowThePageOnAPlainXServer();
};

void TestDialogFrame::initTestCase()
{
    AppStrings::setLocale(QStringLiteral("en"));
    AppTheme::applyAndFollow(*qApp);
}

// Qt Test calls this before each data row too, so a row cannot inherit the look set by the one
// before.
void TestDialogFrame::init()
{
    ThemeFlags::setDarkMode(true);
    ThemeFlags::setProTheme(false);
}

void TestDialogFrame::withoutACompositorTheWindowIsCutToItsShape()
{
    ThemeFlags::setDarkMode(false);
    Page page(AppTheme::background());
    page.show();
    ConfirmDialog* dialog = deleteDialog(&page);
    DialogFrame* frame = DialogFrame::of(dialog);
    QVERIFY(frame != nullptr);
    // Overrides what the frame found out about the compositor; without this the mask would be
    // tested only where none runs.
    frame->setTranslucent(false);
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(!dialog->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));

    // The mask leaves the corners out and keeps the face.
    const QRegion mask = dialog->mask();
    const QRect r = dialog->rect();
    // QRect's corners are inclusive (right is left + width - 1), so all four are real pixels of
    // the window.
    for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
        QVERIFY2(!mask.contains(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
    }
    QVERIFY(mask.contains(r.center()));
    QVERIFY(mask.contains(QPoint(r.center().x(), 0)));
    QVERIFY(mask.contains(QPoint(0, r.center().y())));
    // Limits the cut from the other side: the rounding may not reach 20 pixels in along the
    // diagonal.
    QVERIFY(mask.contains(QPoint(20, 20)));

    // Everything the mask lets through is opaque: no half-transparent pixel that an X server would show dark.
    const QImage face = dialog->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The mask counts logical pixels, the grabbed image device pixels: at a ratio of 2, mask point
    // (10, 4) is image pixel (20, 8).
    const qreal scale = face.devicePixelRatio();
    int seen = 0;
    for (const QRect& band : mask) {
        for (int y = band.top(); y <= band.bottom(); ++y) {
            // Every row is read but only every third column, starting on the band's left edge.
            for (int x = band.left(); x <= band.right(); x += 3) {
                const QRgb pixel = face.pixel(int(x * scale), int(y * scale));
                QVERIFY2(qAlpha(pixel) == 255,
                         qPrintable(QStringLiteral("alpha %1 at %2,%3").arg(qAlpha(pixel)).arg(x).arg(y)));
                ++seen;
            }
        }
    }
    // An empty mask would pass the loop without a single check.
    QVERIFY(seen > 1000);

    // A taller dialog (a longer message) takes a mask of its new size.
    dialog->setFixedHeight(dialog->height() + 60);
    QCoreApplication::processEvents();
    // Only the height changed, so the old rectangle's centre still gives the right x. A mask left
    // at the old size would end 60 rows above this point.
    QVERIFY(dialog->mask().contains(QPoint(r.center().x(), dialog->height() - 1)));
    QVERIFY(!dialog->mask().contains(QPoint(dialog->width() - 1, dialog->height() - 1)));
    dialog->reject();
    delete dialog;
}

void TestDialogFrame::withACompositorTheCornersAreSeeThrough()
{
    Page page(AppTheme::background());
    page.show();
    std::unique_ptr<ConfirmDialog> dialog(deleteDialog(&page));
    DialogFrame::of(dialog.get())->setTranslucent(true);
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QVERIFY(dialog->testAttribute(Qt::WA_TranslucentBackground));
    // See-through corners come from the alpha channel alone; no mask is set as well.
    QVERIFY(dialog->mask().isEmpty());
    const QImage face = dialog->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(face.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(face.pixel(face.width() / 2, face.height() / 2)), 255);
}

void TestDialogFrame::dialogsDimThePageWhileShown_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("confirmation (delete, export)") << QStringLiteral("confirm");
    QTest::newRow("PIN set-up") << QStringLiteral("pin");
    QTest::newRow("reset all locks") << QStringLiteral("reset");
}

void TestDialogFrame::dialogsDimThePageWhileShown()
{
    QFETCH(QString, which);
    QWidget window;
    window.resize(1000, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* settings = new SettingsScreen;
    layout->addWidget(settings);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A QPointer turns null if the dialog is deleted on closing, which makes the delete at the end
    // harmless in either case.
    QPointer<QDialog> dialog;
    if (which == QLatin1String("confirm")) {
        dialog = deleteDialog(settings);
        dialog->open();
    } else if (which == QLatin1String("pin")) {
        dialog = new PinSetupDialog([] {}, settings);
        dialog->open();
    } else {
        auto* row = settings->findChild<QAbstractButton*>(QStringLiteral("resetLocksRow"));
        QVERIFY(row != nullptr);
        QTest::mouseClick(row, Qt::LeftButton);
        // The assignment is part of the condition, so the search runs again on each try until the
        // click has produced the dialog.
        QTRY_VERIFY((dialog = settings->findChild<QDialog*>(QStringLiteral("resetDialog"))) != nullptr);
    }
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    DialogFrame* frame = DialogFrame::of(dialog);
    QVERIFY(frame != nullptr);
    QWidget* veil = frame->veil();
    QVERIFY(veil != nullptr);
    QVERIFY(veil->isVisible());
    // The dialog's parent is the settings screen, yet the veil belongs to the window around it and
    // covers that whole window.
    QCOMPARE(veil->parentWidget(), &window);
    QCOMPARE(veil->geometry(), window.rect());
    // Qt paints siblings in the order of children(), so the last one lies on top.
    QCOMPARE(window.children().last(), veil); // above the page
    QVERIFY(veil->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(veil->focusPolicy(), Qt::NoFocus);
    // The page under the veil is darker than without it.
    const QImage dimmed = window.grab().toImage();
    // The veil must follow the window's size while the dialog is open.
    window.resize(1100, 720);
    QCoreApplication::processEvents();
    QCOMPARE(veil->geometry(), window.rect());

    const QPointer<QWidget> gone(veil);
    dialog->reject();
    // Waits for the veil to be deleted, not just hidden, since a QPointer is cleared only by
    // destruction.
    QTRY_VERIFY(gone == nullptr);
    const QImage clear = window.grab().toImage();
    // The two images differ in size, 1000x700 and 1100x720 at a ratio of 1. A point taken from the
    // smaller one, here (5, 695), lies in both. A pixel that is already black cannot get darker,
    // which the second half of the check allows for.
    const QPoint probe(5, dimmed.height() - 5);
    QVERIFY(qGray(dimmed.pixel(probe)) < qGray(clear.pixel(probe)) || qGray(clear.pixel(probe)) == 0);
    delete dialog;
}

void TestDialogFrame::veilStaysUnderTheLockScreen()
{
    auto* content = new QWidget;
    // The dialog's parent is nested below the content, so page, content and overlay are three
    // different widgets and the check can tell which of them holds the veil.
    auto* page = new QWidget(content);
    LockOverlay overlay(content);
    overlay.resize(900, 640);
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));
    std::unique_ptr<ConfirmDialog> dialog(deleteDialog(page));
    dialog->open();
    QWidget* veil = DialogFrame::of(dialog.get())->veil();
    QVERIFY(veil != nullptr);
    // Inside the content, which the lock screen covers: a lock that comes while the dialog is open is not dimmed.
    QCOMPARE(veil->parentWidget(), content);
}

void TestDialogFrame::veilGoesWithADialogDestroyedWhileShown()
{
    Page page(AppTheme::background());
    page.show();
    auto* dialog = deleteDialog(&page);
    dialog->open();
    // Taken while the dialog lives, as the frame cannot be asked for its veil afterwards. The
    // delete comes without reject(), so the veil has to go by way of the destruction alone.
    const QPointer<QWidget> veil(DialogFrame::of(dialog)->veil());
    QVERIFY(veil != nullptr);
    delete dialog;
    QTRY_VERIFY(veil == nullptr || !veil->isVisible());
}

void TestDialogFrame::compositorIsFoundByItsSelection()
{
    if (!isX11()) {
        QVERIFY(DialogFrame::compositorRunning()); // offscreen, Wayland, Windows: see-through windows work
        QSKIP("X11 only");
    }
#ifdef QUARVEL_XCB
    // With a real compositing manager the selection is already owned, and the checks for its
    // absence below could not hold.
    if (DialogFrame::compositorRunning()) {
        QSKIP("this X server runs a compositing manager");
    }
    {
        // Lives until the end of this block; its destructor frees the selection for the opposite
        // checks that follow.
        const FakeCompositor compositor;
        QVERIFY(DialogFrame::compositorRunning());
        // A dialog made now keeps see-through corners.
        Page page(AppTheme::background());
        std::unique_ptr<ConfirmDialog> dialog(deleteDialog(&page));
        // Read without open(): the frame has made its choice by the time the dialog is built.
        QVERIFY(DialogFrame::of(dialog.get())->isTranslucent());
    }
    QVERIFY(!DialogFrame::compositorRunning());
    Page page(AppTheme::background());
    std::unique_ptr<ConfirmDialog> dialog(deleteDialog(&page));
    QVERIFY(!DialogFrame::of(dialog.get())->isTranslucent());
#endif
}

void TestDialogFrame::cornersShowThePageOnAPlainXServer_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("pro");
    QTest::newRow("dark") << true << false;
    QTest::newRow("light") << false << false;
    QTest::newRow("pro") << false << true;
}

void TestDialogFrame::cornersShowThePageOnAPlainXServer()
{
    if (!isX11() || DialogFrame::compositorRunning()) {
        QSKIP("needs an X server without a compositing manager");
    }
    QFETCH(bool, dark);
    QFETCH(bool, pro);
    ThemeFlags::setDarkMode(dark);
    ThemeFlags::setProTheme(pro);
    const QColor background = AppTheme::background();
    Page page(background);
    page.move(0, 0);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    std::unique_ptr<ConfirmDialog> dialog(deleteDialog(&page));
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // What the screen shows just inside the dialog's top-left corner: the dimmed page, never black.
    const QPoint corner = dialog->mapToGlobal(QPoint(1, 1));
    // Reads the screen because a widget's own grab() would not show what the X server puts in the
    // corner. Being a function, it takes a fresh picture on each try.
    const auto shown = [&corner] {
        return QGuiApplication::primaryScreen()->grabWindow(0, corner.x(), corner.y(), 1, 1).toImage().pixel(0, 0);
    };
    // The page dimmed by the veil: darker than the page (the dark page is nearly black already), never black.
    QTRY_VERIFY2(QColor::fromRgb(shown()).lightness() < background.lightness() || background.lightness() < 20,
                 qPrintable(QColor::fromRgb(shown()).name() + QStringLiteral(" over ") + background.name()));
    // Where the background's lightness is below 20, the check before passes whatever the corner
    // shows, so this one alone rules out black there.
    QVERIFY2(qGray(shown()) > 4, qPrintable(QColor::fromRgb(shown()).name()));
    // A point near the top of the dialog, halfway across. The exact match shows that the veil dims
    // the page but not the dialog.
    const QColor face = QColor::fromRgb(QGuiApplication::primaryScreen()
                                            ->grabWindow(0, corner.x() + dialog->width() / 2, corner.y() + 40, 1, 1)
                                            .toImage()
                                            .pixel(0, 0));
    QCOMPARE(face, AppTheme::surface());
}

QUARVEL_TEST_MAIN(TestDialogFrame)
#include "tst_dialog_frame.moc"
