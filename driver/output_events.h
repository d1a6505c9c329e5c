// Output points, events and the terminal section of the integration driver.
//
// Both routines below share their out-arguments with the driver: `result` and
// `pending` are the driver's result and DriverState::pendingStatus, and an output
// point made inside an event writes the event's result.
#pragma once
#include <cstdint>

#include "runtime/ds_types.h"

// Elements of DriverState::eventFlags.
enum : int { kEventFlagTime = 0, kEventFlagState = 1, kEventFlagStep = 2, kEventFlagInput = 3 };

// Modes of aadsOutputPoint.
enum : int32_t {
  kOutputConsistent = 1,   // the derivatives are consistent already (start, after an event)
  kOutputIntegrating = 2,  // during integration: derivatives come from the integrator
};

// Results of aadsOutputPoint: 0 done, 1 skipped (SettingsRecord word 4), 2 failed.
enum : fint { kOutputDone = 0, kOutputSkipped = 1, kOutputFailed = 2 };

// Produces an output point at T: outputs (dsblockG), auxiliaries and the current
// result row (dsblockK). *pending := 2 when the failure is to be reported by the
// next call of the driver.
void aadsOutputPoint(int32_t mode, fint *result, fint *pending);

// Bits of the `kind` of aadsEvent: what the integrator reported.
constexpr int32_t kEventKindRestartRoot = 1;  // IDID 14
constexpr int32_t kEventKindRoot = 2;         // IDID 3 or 24

// Results of aadsEvent besides those of aadsbs.
constexpr fint kEventGoOn = -1;  // integrate on at once

// Handles the event at T: pre-event output point, input discontinuity, the model's
// event iteration (dsblockV), dimension changes, restart of the integrator and the
// post-event output point. *result: -1 go on integrating, 0 return to the caller,
// 1 stop (standalone only), 2 error, 3 terminate requested; *pending as for
// aadsOutputPoint, or 1 to stop at the next call.
void aadsEvent(fint *result, fint *pending, int32_t kind, int32_t embedded);

// Runs the model's terminal section (dsblockT) into the output vector y; releases
// the method's work storage when the run has ended, unless the instance is
// embedded (an FMU instance keeps it until it is freed or initialized anew). 1
// when the section succeeded.
int32_t aadsTerminal(double *y);
