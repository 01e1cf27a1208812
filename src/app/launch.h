#pragma once

#include <memory>

class QApplication;
class QuarvelApp;

// The desktop app's start-up once the application object exists: the interface language of Qt's own texts, the
// services' start-up sequence, the theme, then the main window, prepared and shown. main() and the interface
// benchmark run this same sequence. A failed start-up step throws (see runStartup).
std::unique_ptr<QuarvelApp> launchMainWindow(QApplication& app);

struct StartupFlags;
// The main window once the start-up sequence has run (see StartupGate): prepared, shown and following the desktop.
std::unique_ptr<QuarvelApp> openMainWindow(QApplication& app, const StartupFlags& flags);
