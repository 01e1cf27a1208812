#pragma once

#include <QtGlobal>

// A monotonic clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME on Linux). Inactivity is measured
// on it, because the interface timers follow a clock that stops during a suspend: a time-out that ran out while the
// lid was closed would otherwise be found only after the full time-out again. Tests set it instead of sleeping.
namespace BootClock {

// Milliseconds since an arbitrary start (the boot), including suspended time.
qint64 nowMs();

// Freezes the clock at the given reading. For tests.
void setFixedMs(qint64 ms);

// Moves a frozen clock forward, as a sleep of that length would. For tests.
void advanceMs(qint64 ms);

// Goes back to the system's clock.
void useSystemClock();

} // namespace BootClock
