#include "modelica/cpu_time.h"

#include "platform/cpu_clock.h"
#include "runtime/error_recovery.h"

namespace {
double cpuStart = 0.0;
int32_t cpuStarted = 0;
}  // namespace

double CPUtimeElapsed(double *start, int32_t started) {
  HostTimerCallback timer = globalModelExternals.hostTimer;
  // The importer's callback is C code: nothing may unwind through it, nor out of it.
  if (timer != nullptr) return timer(start, started);
  double reading = cpuClock();
  if (started == 0) {
    if (start != nullptr) *start = reading;
    return 0.0;
  }
  return 0.001 * (reading - (start != nullptr ? *start : 0.0));
}

double modelCPUtime() {
  double value = CPUtimeElapsed(&cpuStart, cpuStarted);
  cpuStarted = 1;
  return value;
}

void setTimerCounterCB(HostTimerCallback callback) {
  catchAtBorder([&] { globalModelExternals.hostTimer = callback; });
}
