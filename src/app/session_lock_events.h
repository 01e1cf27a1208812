#pragma once

class QWidget;

namespace SessionLockEvents {

// Feeds the desktop's notices (session locked, screen saver on, about to sleep, woken up) to the auto-lock, for
// as long as window lives: over D-Bus on Linux (logind on the system bus, the screen saver on the session bus),
// through the window's own messages on Windows. Without a bus or a logind it quietly follows what there is. On Linux
// the buses are opened on a worker thread, and the notices are followed from once they have answered.
void follow(QWidget* window);

} // namespace SessionLockEvents
