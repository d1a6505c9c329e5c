#include "driver/progress_checks.h"

#include <cmath>

#include "driver/driver_internal.h"
#include "runtime/c_locale.h"
#include "runtime/messages.h"

namespace driver {

double runEndLimit() {
  const DriverState &d = st();
  return d.runEndTime < d.endGuard ? d.runEndTime : d.endGuard;
}

bool runEndReached() { return st().T >= runEndLimit(); }

void reportNoProgress(int rounds, const char *what) {
  char line[200];
  locSprintf(line,
             "No progress in time at T = %.15g after %d %s.\n"
             "Integration will be terminated.\n",
             st().T, rounds, what);
  dsMessage(kMessageError, line);
}

bool reportTimesUnusable() {
  const DriverState &d = st();
  char line[300];
  locSprintf(line,
             "The integration cannot go on: T = %g, TOUT = %g, TSTOP = %g and the end of the "
             "run %g must be numbers, T and TOUT finite ones.\n"
             "Integration will be terminated.\n",
             d.T, d.TOUT, d.TSTOP, d.runEndTime);
  dsMessage(kMessageError, line);
  return false;
}

bool methodAvailable() {
  const DriverState &d = st();
  if (d.size.NX == 0 || (d.vec.DUM != 0 && d.LDUM >= 1)) return true;
  char line[200];
  locSprintf(line,
             "The integration method was released when the simulation ended; it cannot "
             "continue from T = %g.\nIntegration will be terminated.\n",
             d.T);
  dsMessage(kMessageError, line);
  return false;
}

}  // namespace driver
