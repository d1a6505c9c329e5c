// The process CPU clock in milliseconds (the run-time's clock "ticks").
#pragma once
#include <cstdint>

// Processor time used by the process, in milliseconds, as a double.
double cpuClock();
// The same as an integer; -1 when the clock is not available.
int64_t cpuClockTicks();
