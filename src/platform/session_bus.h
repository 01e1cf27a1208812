#pragma once

#include <QString>

// Whether the desktop's session bus can be reached, and keeping the D-Bus libraries from trying to start one where it
// cannot.
//
// On Linux and the BSDs the keyring, the accessibility bridge and the desktop's notices are reached over the session
// bus. With no address for that bus (neither DBUS_SESSION_BUS_ADDRESS nor the user bus) the D-Bus libraries try to
// start one with dbus-launch, and they fork the whole program to run it, each library and each thread that asks.
// Where dbus-launch is not installed those attempts cannot succeed, yet every fork of a process with the window's
// threads and memory costs all of its threads copy-on-write faults, at start-up while the first window is built.
namespace SessionBus {

// Why no session bus can be reached on this system at all, or an empty string when one might be. Always empty on
// systems that reach their services without D-Bus.
QString unreachableReason();

// Where no session bus can be reached, tells the D-Bus libraries of this process (and of the programs it starts)
// that there is none, with the address "disabled:", so that they fail at once instead of forking for dbus-launch.
// Call first thing in main(), before any thread exists: it changes the environment.
void stopHopelessAutolaunch();

} // namespace SessionBus
