#include "app/font_config_warmup.h"
#include "app/quarvel_app.h"
#include "app/startup_gate.h"
#include "platform/paths.h"
#include "platform/process_hardening.h"
#include "platform/session_bus.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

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

    // Before any thread starts: it may change the environment.
    SessionBus::stopAutolaunch();
    Paths::initApplicationIdentity();
    FontConfigWarmup fontConfig;
    QApplication app(argc, argv);
    fontConfig.wait();
    // Always a window: the main one, or one that says what the start waits for or why it failed, with "Try again".
    StartupGate gate(app);
    // The installed-package test starts the program once and needs to know it got as far as drawing its window.
    if (qEnvironmentVariableIsSet("QUARVEL_EXIT_AFTER_FIRST_FRAME")) {
        QObject::connect(
            &gate, &StartupGate::mainWindowOpened, &app,
            [&app](QuarvelApp* window) {
                QObject::connect(
                    window, &QuarvelApp::firstFramePainted, &app,
                    [] {
                        std::puts("quarvel: first frame painted");
                        std::fflush(stdout);
                        QCoreApplication::quit();
                    },
                    Qt::SingleShotConnection);
            },
            Qt::SingleShotConnection);
    }
    gate.start();
    return app.exec();
}
