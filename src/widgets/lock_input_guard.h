#pragma once

class QWidget;

// While any lock screen is up, nothing else of the application can be used or read: every key, shortcut, input
// method, pointer and drop event aimed at a widget outside the lock screens is swallowed, and other visible top-level
// windows (open dialogs included) are hidden without being closed. When the last lock screen goes, they are shown
// again as they were.
//
// Accessibility hears nothing from behind the lock either: while guarding, the notices Qt sends to assistive
// technology (announcements, changed names, values and text, new objects) about widgets outside the lock screens are
// held back, so a result that lands on a covered page is not read aloud. Notices that something went away or changed
// state still pass, and so does everything about the lock screens.
namespace LockInputGuard {

// A lock screen came up: guarding starts with the first one.
void add(QWidget* lockScreen);
// A lock screen went: guarding ends, and the hidden windows come back, with the last one.
void remove(QWidget* lockScreen);

} // namespace LockInputGuard
