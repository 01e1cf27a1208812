#include "app/launch.h"

#include "app/quarvel_app.h"
#include "app/session_lock_events.h"
#include "app_theme.h"
#include "platform/product.h"
#include "services/startup.h"

#include <QAccessible>
#include <QApplication>
#include <QIcon>
#include <QLocale>

namespace {

// Small PNGs compiled into the program: no icon theme is searched and no SVG renderer loaded. Reading the first image
// of the process still looks through Qt's image format plugins, a millisecond or two: it waits for the first frame.
QIcon windowIcon()
{
    QIcon icon;
    for (const int size : {32, 64, 128}) {
        icon.addFile(QStringLiteral(":/assets/app-icon/%1/%2.png").arg(size).arg(QLatin1String(Product::kDesktopId)),
                     QSize(size, size));
    }
    return icon;
}

void showFollowingTheDesktop(QuarvelApp& window)
{
    // The desktop's notices are followed from just after the first frame: opening the session and system buses (on a
    // worker, see SessionLockEvents::follow) and subscribing are work the first picture does not need. So is the
    // window's icon (the entry's own), which the window system takes on a window already shown as well.
    QuarvelApp* const shown = &window;
    QObject::connect(
        shown, &QuarvelApp::firstFramePainted, shown,
        [shown] {
            SessionLockEvents::follow(shown);
            QApplication::setWindowIcon(windowIcon());
        },
        Qt::SingleShotConnection);
    window.showAndFocus();
}

} // namespace

std::unique_ptr<QuarvelApp> launchMainWindow(QApplication& app)
{
    // Qt's own texts (standard buttons, context menus) stay in US English, whatever the interface language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Qt connects its accessibility bridge to the session bus at the first accessibility query, which building the
    // window would make. Made here, before the first-run PIN removal starts on its worker, that connection is not
    // looked for while the worker loads the keyring's client libraries and looks for the same bus: side by side, each
    // held the other back, and the first frame came 3 to 10 ms later.
    QAccessible::isActive();
    // Docks and task switchers match the window to its menu entry by this name (the Wayland app id; a window property
    // on X11, with the entry's StartupWMClass), so they group it with the entry.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(Product::kDesktopId));
    StartupInProgress started = beginStartup();
    AppTheme::applyAndFollow(app);
    auto window = std::make_unique<QuarvelApp>(started.flags());
    window->prepareWindow();
    // The window is built while the first-run PIN removal asks the keyring; it is shown only once the removal is done.
    started.finish();
    showFollowingTheDesktop(*window);
    return window;
}

std::unique_ptr<QuarvelApp> openMainWindow(QApplication& app, const StartupFlags& flags)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QAccessible::isActive();
    AppTheme::applyAndFollow(app);
    auto window = std::make_unique<QuarvelApp>(flags);
    window->prepareWindow();
    showFollowingTheDesktop(*window);
    return window;
}
