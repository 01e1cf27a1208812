#pragma once

// Process-wide protections for a program that holds phrases and passwords in memory. Called first thing in main()
// by both the desktop app and the command-line tool.
namespace ProcessHardening {

// Turns core dumps off: the core size limit goes to 0 and, on Linux, the process is marked not dumpable (which also
// keeps other processes of the same user from attaching to it or reading its memory through /proc). Gives whether
// every step succeeded; a step that fails leaves the process running as before.
bool disableCoreDumps();

} // namespace ProcessHardening
