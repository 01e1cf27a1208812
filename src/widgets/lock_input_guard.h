#pragma once

class QWidget;

// While any lock screen is up, nothing else of the application can be used or read: every key, shortcut, input
// method, pointer and drop event aimed at a widget outside the lock screens is swallowed, and other visible top-level
// windows (open dialogs included) are hidden without being closed. When the last lock screen goes, they are shown
// again as they were.
namespace LockInputGuard {

// A lock screen came up: guarding starts with the first one.
void add(QWidget* lockScreen);
// A lock screen went: guarding ends, and the hidden windows come back, with the last one.
void remove(QWidget* lockScreen);

} // namespace LockInputGuard
