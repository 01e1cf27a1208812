#include "app/quarvel_app.h"
#include "app/session_lock_events.h"
#include "app_theme.h"
#include "platform/paths.h"
#include "platform/process_hardening.h"
#include "services/startup.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// Without a display server (and without a platform chosen on purpose) Qt would abort with a long message about
// plugins; say plainly what is missing instead.
bool displayAvailable()
{
#if defined(Q_OS_LINUX)
    const auto set = [](const char* name) { return !qEnvironmentVariableIsEmpty(name); };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    // Phrases and passwords pass through this process's memory: never write it to a core file.
    ProcessHardening::disableCoreDumps();
    if (!displayAvailable()) {
        std::fputs("quarvel: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Start Quarvel from a desktop session, or use quarvel-cli in a terminal.\n",
                   stderr);
        return 1;
    }

    Paths::initApplicationIdentity();
    QApplication app(argc, argv);
    // Qt's own texts (standard buttons, context menus) stay in US English, whatever the interface language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    StartupFlags flags;
    try {
        flags = runStartup();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quarvel: start-up failed: %s\n", error.what());
        return 1;
    }

    AppTheme::applyAndFollow(app);
    QuarvelApp window(flags);
    window.prepareWindow();
    SessionLockEvents::follow(&window);
    window.showAndFocus();
    return app.exec();
}
