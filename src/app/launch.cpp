#include "app/launch.h"

#include "app/quarvel_app.h"
#include "app/session_lock_events.h"
#include "app_theme.h"
#include "services/startup.h"

#include <QApplication>
#include <QLocale>

std::unique_ptr<QuarvelApp> launchMainWindow(QApplication& app)
{
    // Qt's own texts (standard buttons, context menus) stay in US English, whatever the interface language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const StartupFlags flags = runStartup();
    AppTheme::applyAndFollow(app);
    auto window = std::make_unique<QuarvelApp>(flags);
    window->prepareWindow();
    // The desktop's notices are followed from just after the first frame: opening the session and system buses (on a
    // worker, see SessionLockEvents::follow) and subscribing are work the first picture does not need.
    QuarvelApp* const shown = window.get();
    QObject::connect(
        shown, &QuarvelApp::firstFramePainted, shown, [shown] { SessionLockEvents::follow(shown); },
        Qt::SingleShotConnection);
    window->showAndFocus();
    return window;
}
