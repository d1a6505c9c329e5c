// The integration driver: advances the model of the current instance from one
// output point or event to the next.
//
// aadsbs is re-entrant. Each call does one portion of work and returns; what to do
// on the next call is kept in the instance (DriverState::ACTION), never in the
// call's frame, so a snapshot of the instance taken between calls resumes exactly.
//
// Contract for callers (communication steps, simulation start and end):
//   - call aadsbs in a loop; result 0 means an output point or an event was
//     produced at DriverState::T and the caller may look at the values;
//   - 1: the run is finished (T reached the end guard), 2: an error that has been
//     reported already (the caller runs the terminal section), 3: the model asked
//     to terminate at an event, 4: ACTION was invalid (reported, nothing changed);
//   - a caller that wants the next call to handle an event at the current time
//     (zero-length step, changed inputs) sets eventPending := 1 and ACTION := 5;
//     changed inputs or states between calls additionally set pendingStatus := 1
//     unless ACTION is 2 (see inputChangeRestart), and a caller that finds
//     pendingStatus 1 with ACTION >= 3 sets ACTION := 5 before it calls again;
//   - runEndTime and endGuard may be replaced for the duration of a step and are
//     restored afterwards.
#pragma once
#include <cstdint>

#include "runtime/ds_types.h"

// Results of aadsbs.
enum : fint {
  kDriverContinue = 0,
  kDriverFinished = 1,
  kDriverError = 2,
  kDriverTerminate = 3,
  kDriverBadAction = 4,
};

// Values of DriverState::ACTION.
enum : int32_t {
  kActionStart = 1,
  kActionAfterStart = 2,
  kActionAfterOutput = 3,
  kActionAfterEvent = 4,
  kActionIntegrate = 5,
};

// Values of DriverState::pendingStatus.
enum : int32_t {
  kPendingNone = 0,
  kPendingStop = 1,   // stop, or an event requested between calls
  kPendingError = 2,  // a failure that the next call reports
};

// One portion of work on the current instance; *result as above (never -1).
void aadsbs(fint *result);
