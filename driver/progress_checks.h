// Guards that keep the driver's loops finite: the times an integration works with
// must be numbers it can reach, the method's work arrays must still exist, and a
// loop that leaves T where it was is ended after a bounded number of rounds. Each
// refusal prints its reason as an error message; the caller then fails the run.
#pragma once
#include <cmath>

#include "driver/driver_internal.h"

namespace driver {

// Calls of the integration method in a row that leave T where it was (the
// continuations after warnings), and passes of the integration loop that end at
// the time they started, before the driver gives up.
constexpr int kCallsWithoutProgress = 5;
constexpr int kPassesWithoutProgress = 1000;

// Counts the rounds of a loop that leave T where it was.
class ProgressCheck {
 public:
  ProgressCheck(double t, int limit) : last_(t), limit_(limit) {}
  // False once `limit` rounds in a row ended at the same T.
  bool advanced(double t) {
    if (t != last_) {
      last_ = t;
      stalled_ = 0;
      return true;
    }
    return ++stalled_ < limit_;
  }

 private:
  double last_;
  int limit_;
  int stalled_ = 0;
};

// Where the run ends for the driver's loops: the end guard, or the run's end time
// when a caller put the guard beyond it (a step cut short by the stop time). Past
// the end time no output point is due and nothing is integrated.
double runEndLimit();
// Whether T reached runEndLimit().
bool runEndReached();

// Reports that `rounds` rounds of `what` ended at the current T.
void reportNoProgress(int rounds, const char *what);
// Reports why the times cannot be integrated towards; false.
bool reportTimesUnusable();
// T and TOUT finite, TSTOP, the end of the run and its guard numbers: a NaN is
// never reached and an infinite TOUT never ends. False (reported) otherwise.
// Inline: it runs at every communication step, and its report is kept apart.
inline bool timesUsable() {
  const DriverState &d = st();
  if (std::isfinite(d.T) && std::isfinite(d.TOUT) && !std::isnan(d.TSTOP) &&
      !std::isnan(d.runEndTime) && !std::isnan(d.endGuard)) {
    return true;
  }
  return reportTimesUnusable();
}
// The method's work arrays exist for a block with states (they are released when
// the simulation ends). False (reported) otherwise.
bool methodAvailable();

}  // namespace driver
