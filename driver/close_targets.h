// A TOUT that the method, starting at T, cannot integrate towards: far from t = 0
// the least distance over which a method starts (4 u max(|T|, |TOUT|), u the unit
// of methodStartUnit: 6.8e-5 at 1.7e9 for DASSL) spans hundreds of spacings of
// doubles, and an event at T can leave the next output point or the next event
// closer ahead than that. Such a TOUT is reached past it: the method integrates
// from T to the first time it can start towards (finding any crossing on the way),
// the state at TOUT is interpolated between the two ends, and the method starts
// anew there, as it does after an event.
//
// Only times the run did not set itself apart are reached so: T an event's time
// or a time the method was taken back to so, or TOUT an event. Two points of the
// output grid closer than that are the grid's own (a run that asks for them is
// refused as before), and so is the end of an FMU's communication step, the
// importer's point, or a time past the experiment's StopTime, which an FMU never
// integrates beyond.
#pragma once
#include "driver/driver_internal.h"

namespace driver {

// Whether d.TOUT is such a target, for a method at its start.
bool closeTargetFromStart(const DriverState &d);
// Asked before each call of the method: only a method at its start (INFO(1) 0:
// after an event, or at the run's start) is asked further.
inline bool closeTargetAhead(const DriverState &d) {
  return d.INFO[kInfoStart - 1] == 0 && closeTargetFromStart(d);
}

// Calls the method towards the first time past TOUT that it can start towards,
// and where it ended past TOUT (no crossing before it), takes T, the states and
// their slopes back to TOUT (cubic Hermite interpolation between the two ends)
// and restarts the method there: IDID then reports TOUT reached. A crossing
// before TOUT, a failure or a warning is returned as the method returned it, with
// TOUT as it was. Returns what the method's entry returned.
int integratePastCloseTarget();

// In an FMU, after an event that restarted the method: whether TOUT, an output
// point of the grid alone, lies closer ahead than the method can start towards,
// and the step's end closer after it than that. Taken back there the method
// could not go on to the end (nor past it, the importer's point), though it
// starts from T towards the end or a later point: such a point is passed over,
// as the FMU passes over the other points of its grid that close.
bool closePointStrandsTheMethod(const DriverState &d);
// Asked after each choice of TOUT: only after an event, with TOUT before the end
// of the step, is it asked further.
inline bool closePointStrandsAhead(const DriverState &d) {
  return d.eventPending == 1 && d.TOUT < d.runEndTime && closePointStrandsTheMethod(d);
}

}  // namespace driver
