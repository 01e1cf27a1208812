#pragma once

#include <QDateTime>
#include <QtGlobal>

// The one clock that guards, lockouts, time stamps and file names read. Tests set it instead of sleeping.
namespace Clock {

// Microseconds since the Unix epoch.
qint64 nowMicros();

// Milliseconds since the Unix epoch.
qint64 nowMs();

// The current time as a UTC date-time (millisecond precision).
QDateTime nowUtc();

// Freezes the clock at the given time (microseconds since the epoch). For tests.
void setFixedMicros(qint64 micros);

// Freezes the clock at the given time (milliseconds since the epoch). For tests.
void setFixedMs(qint64 ms);

// Moves a frozen clock forward. For tests.
void advanceMs(qint64 ms);

// Goes back to the system clock.
void useSystemClock();

} // namespace Clock
