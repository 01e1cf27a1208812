#pragma once

#include <QString>

// Whether the person's session bus can be reached, and keeping the D-Bus libraries from starting a bus of their own.
//
// On Linux and the BSDs the keyring, the accessibility bridge and the desktop's notices are reached over the session
// bus. With no address for that bus (neither DBUS_SESSION_BUS_ADDRESS nor the user bus) the D-Bus libraries start
// one with dbus-launch (X11 autolaunch, with DISPLAY set), forking the whole program to run it. That bus is not the
// desktop's: a keyring started on it holds nothing of the person's session, and a store moved into it would be
// missing at the next start in the real session. Where dbus-launch is not installed the attempts cannot even succeed,
// yet every fork of a process with the window's threads and memory costs all of its threads copy-on-write faults.
namespace SessionBus {

// Why the person's session bus cannot be reached (neither an address nor the user bus), or an empty string when it
// can. Always empty on systems that reach their services without D-Bus.
QString unreachableReason();

// Where the person's session bus cannot be reached, tells the D-Bus libraries of this process (and of the programs it
// starts) that there is none, with the address "disabled:", so that they fail at once instead of starting a bus of
// their own through dbus-launch. Call first thing in main(), before any thread exists: it changes the environment.
void stopAutolaunch();

} // namespace SessionBus
