/*
 * Handles output points and events for the integration driver, working on one set of pointers into
 * the driver's real vectors (`Views`). `aadsEvent` makes the pre-event output point, ends a
 * standalone run at its end, and evaluates crossing functions. It then saves pre-event values and
 * hands over to `eventBody`, which covers the input event, the model's event iteration
 * (`dsblockV`), dimension changes, the restart and the post-event point. `eventBody` also settles,
 * through `resultRowMode` and `outputPointCount`, which rows stay stored. A failed event puts the
 * saved row back. `aadsTerminal` runs the terminal section and may release method storage.
 */
#include "driver/output_events.h"

#include <algorithm>
#include <iterator>
#include <cmath>

#include "driver/callbacks.h"
#include "driver/driver_internal.h"
#include "driver/driver_restart.h"
#include "driver/driver_setup.h"
#include "driver/input_signals.h"
#include "driver/integration_driver.h"
#include "driver/method_table.h"
#include "files/diagnostics.h"
#include "files/results/result_rows.h"
#include "modelica/cpu_time.h"
#include "runtime/block_records.h"
#include "runtime/dsblock.h"
#include "runtime/messages.h"

using driver::cfg;
using driver::driverMessage;
using driver::rec;
using driver::realVector;
using driver::st;

namespace {

// A model status that `outputPoint` always reports as failed, even when the settings ask for
// failed points to be skipped.
constexpr fint kStopRequested = -888;

// What the pre-event output point was (it decides how the points are stored).
enum Marker : int32_t {
  kNoPointGrid3 = -1,  // grid 3 without evgrid: no pre-event point
  kNoPoint = 0,        // no point stored for this event
  kEvgridPoint = 1,    // evgrid: a pre-event point although no output was due
  kDuePoint = 2,       // an output point was due at T
  kWithdrawn = 3,      // due point withdrawn: the event iteration continues
  kDueAfterIteration = 4,
};

// Pointers stay valid only while the driver's vectors are not reallocated; `aadsEvent` looks them
// up once per event.
struct Views {
  double *x, *xd, *u, *y, *w, *z;
  double *xPre, *xdPre, *uPre, *yPre, *wPre;
  double *scale, *Y, *YP;
};

Views views() {
  dsInstance &r = rec();
  const DriverVectors &v = r.driver.vec;
  auto at = [&r](dsIndex index) { return driver::realVectorOf(r, index); };
  // The initializers follow the field order of `Views`, so the two must be changed together.
  return {at(v.x),    at(v.xd),   at(v.u),    at(v.y),    at(v.w),     at(v.z),     at(v.xPre),
          at(v.xdPre), at(v.uPre), at(v.yPre), at(v.wPre), at(v.scale), at(v.Y),     at(v.YP)};
}

// First auxiliary that belongs to the pre-event comparison (0-based): the block's
// reserved auxiliaries come before it.
int auxiliaryOffset() {
  // A reserved count outside 1..NW compares all auxiliaries: NW = 10 and k = 3 compares w[3..9],
  // while k = 12 gives offset 0.
  const int32_t k = rec().dsuse.links.reservedAuxiliaries;
  return k >= 1 && k <= st().size.NW ? k : 0;
}

// Copies only the vectors the result switches store, over the same ranges that
// `changedSincePreEvent` later compares.
void copyPreEvent(const Views &v) {
  const DriverState &d = st();
  const ResultSwitches &out = cfg().out;
  const int nx = d.size.NX;
  if (out.lx != 0) std::copy(v.x, v.x + nx, v.xPre);
  if (out.lxd != 0) std::copy(v.xd, v.xd + nx, v.xdPre);
  if (out.ly != 0) {
    std::copy(v.y, v.y + d.size.NY, v.yPre);
    cpuTimeOutputRowCopy(&rec(), kCpuTimeInCurrentRow, kCpuTimeInSavedRow);
  }
  if (out.lw != 0) std::copy(v.w + auxiliaryOffset(), v.w + d.size.NW, v.wPre + auxiliaryOffset());
}

bool differs(const double *a, const double *b, int from, int to) {
  for (int i = from; i < to; ++i) {
    // Exact comparison: a NaN never equals itself, so it always counts as changed.
    if (a[i] != b[i]) return true;
  }
  return false;
}

bool changedSincePreEvent(const Views &v) {
  const DriverState &d = st();
  const ResultSwitches &out = cfg().out;
  const int nx = d.size.NX;
  return (out.lx != 0 && differs(v.x, v.xPre, 0, nx)) ||
         (out.lxd != 0 && differs(v.xd, v.xdPre, 0, nx)) ||
         (out.ly != 0 && differs(v.y, v.yPre, 0, d.size.NY)) ||
         (out.lw != 0 && differs(v.w, v.wPre, auxiliaryOffset(), d.size.NW));
}

// After a failed event the current row is the saved (pre-event) row again; with
// most auxiliaries reserved, the reserved ones keep their current values.
void restoreCurrentRow() {
  const DriverState &d = st();
  double *current = realVector(d.vec.currentRow);
  const double *saved = realVector(d.vec.savedRow);
  // Either row index 0 leaves the rows as they are. Element 0, the time, is never restored because
  // the loop starts at 1.
  if (d.vec.currentRow == 0 || d.vec.savedRow == 0) return;
  const int k = auxiliaryOffset();
  // With NW = 10, k = 6 keeps w[0..5] at their current values; k = 5 restores every element. Only
  // row elements whose addresses fall in the first k entries of w are skipped.
  const bool keepReserved = 2 * k > d.size.NW;
  const double *w = realVector(d.vec.w);
  for (int32_t i = 1; i < d.size.rowLength; ++i) {
    const double *element = current + i;
    if (keepReserved && element >= w && element < w + k) continue;
    current[i] = saved[i];
  }
  cpuTimeOutputRowCopy(&rec(), kCpuTimeInSavedRow, kCpuTimeInCurrentRow);
}

// Y := x / s (and Y' := xd / s for the DAE methods).
void scaleStates(const Views &v) {
  const DriverState &d = st();
  const bool daeMethod = d.property[kPropKind] == 1;
  for (int i = 0; i < d.size.NX; ++i) {
    v.Y[i] = v.x[i] / v.scale[i];
    // Only kind 1 (DAE) gets Y'; the other kinds leave YP untouched. The states are divided by
    // scale, the inverse of `outputPoint`'s xd = scaled · scale.
    if (daeMethod) v.YP[i] = v.xd[i] / v.scale[i];
  }
}

// Input discontinuity at T. False on error (reported).
bool inputEvent(const Views &v, int32_t *inputChanged, int32_t *unchanged) {
  DriverState &d = st();
  const SettingsRecord *settings = dsSettingsRecord();
  if (settings != nullptr && (settings->flags & kSettingsEventLog) != 0) {
    dsEventLog(-1, d.T, 2, nullptr, 0, 0.0);
  }
  dsuUpdateNextEvent();
  dsuNextEvent(&d.nextInputTime, &d.inputEventPending);
  // A pending input event not strictly after T is an error, since the driver could not move past
  // it.
  if (d.inputEventPending != 0 && d.nextInputTime <= d.T) {
    driverMessage(kMessageError, 61, {d.nextInputTime, d.T});
    return false;
  }
  dsuEvalInputs(d.T, v.u);
  if (differs(v.u, v.uPre, 0, d.size.NU)) {
    *inputChanged = 1;
    // `unchanged` starts at 1, so with evgrid it drops to 0 only when lu is 1, marking the
    // post-event row as different.
    if (cfg().method.evgrid != 0) *unchanged = cfg().out.lu != 1 ? 1 : 0;
  }
  d.IPRIOR = 100;
  d.lastInputTime = d.T;
  return true;
}

// Dimension changes and the time event that dsblockV announced. False on error.
bool takeOverEventResults(const Views &v, const fint dimnew[2], fint *info, int32_t *unchanged) {
  DriverState &d = st();
  DriverSizes &z = d.size;
  if (dimnew[0] < 0 || dimnew[0] > z.NXMAX) {
    driverMessage(kMessageError, 63, {d.T}, {dimnew[0], z.NXMAX});
    return false;
  }
  // Only the first dimension change of an event warns. It also sets info to 1, which requests a
  // restart.
  if (dimnew[0] != z.NX && *info == 0) {
    driverMessage(kMessageWarning, 64, {d.T}, {z.NX, dimnew[0]});
    *info = 1;
  }
  if (dimnew[1] < 0 || dimnew[1] > z.NZMAX) {
    driverMessage(kMessageError, 65, {d.T}, {dimnew[1], z.NZMAX});
    return false;
  }
  if (dimnew[1] != z.NZ && *info == 0) {
    driverMessage(kMessageWarning, 66, {d.T}, {z.NZ, dimnew[1]});
    *info = 1;
  }
  // A priority outside 1..100 is replaced by 50 after a warning.
  if (d.IPRIOR < 1 || d.IPRIOR > 100) {
    driverMessage(kMessageWarning, 68, {d.T}, {d.IPRIOR});
    d.IPRIOR = 50;
  }
  // `eventBody` set both TEVENT to T before calling `dsblockV`, so a time event is pending only if
  // the model announced a later one. Otherwise the pending flag is cleared only for a time event.
  if (d.TEVENT[0] > d.T) {
    d.timeEventPending = 1;
  } else if (d.eventFlags[kEventFlagTime] != 0) {
    d.timeEventPending = 0;
  }
  if (dimnew[0] != z.NX) {
    z.NX = dimnew[0];
    if (cfg().out.lx == 1) *unchanged = 0;
  }
  // NZ is taken over at once, and the states are rescaled over the new NX.
  z.NZ = dimnew[1];
  scaleStates(v);
  return true;
}

// Declared ahead because `eventBody` makes the post-event point.
void outputPoint(const Views &v, int32_t mode, fint *result, fint *pending);

// The event iteration and what follows it (steps 6 to 14). False on error.
bool eventBody(const Views &v, fint *result, fint *pending, int32_t kind, int32_t embedded,
               int32_t *marker, bool gridCounted, bool atEnd) {
  DriverState &d = st();
  const DriverSettings &c = cfg();
  const bool outputMade = *marker > 0;

  fint info = 0;
  int32_t unchanged = 1;
  int32_t inputChanged = 0;
  // Inputs are saved before `inputEvent` evaluates the new ones, so its comparison is against the
  // pre-event values.
  if (d.eventFlags[kEventFlagInput] != 0 || outputMade) std::copy(v.u, v.u + d.size.NU, v.uPre);

  bool iterate = true;
  if (d.eventFlags[kEventFlagInput] != 0) {
    if (!inputEvent(v, &inputChanged, &unchanged)) return false;
    // An input-only event whose inputs did not change skips the event iteration.
    iterate = d.eventFlags[kEventFlagTime] != 0 || d.eventFlags[kEventFlagState] != 0 ||
              d.eventFlags[kEventFlagStep] != 0 || inputChanged != 0;
  }
  if (iterate) {
    d.TEVENT[0] = d.TEVENT[1] = d.T;
    fint dimnew[2] = {d.size.NX, d.size.NZ};
    d.IPRIOR = 50;
    dsblockV(&d.blockNumber, &d.callbackControl[0], d.eventFlags, &d.T, v.x, v.xd, v.u, v.z,
             driver::intVector(d.vec.JROOT), d.TEVENT, dimnew, &d.IPRIOR,
             driver::intVector(d.vec.JCROSS), &info);
    // info from `dsblockV`: 0 no restart, 1 restart, 2 error, 3 terminate. Any other value is
    // reported as error 62.
    switch (info) {
      case 0:
        // A root that already forced a restart always restarts. On grid 3 without evgrid, the
        // output index counted in `aadsEvent` is withdrawn.
        if ((kind & kEventKindRestartRoot) != 0) {
          info = 1;
        } else if (gridCounted && (kind & kEventKindRoot) == 0 &&
                   rec().dsuse.links.eventIterationFlag != 0 && c.method.evgrid == 0 &&
                   c.method.grid == 3) {
          --d.outputIndex;
          d.resultRowMode = 0;
          *marker = kNoPoint;
        }
        break;
      case 1:
        break;
      case 2:
        return false;
      case 3:
        *result = kDriverTerminate;
        scaleStates(v);
        if (c.method.evgrid == 1) dsResultWriteRow();
        *pending = 2;
        return true;
      default:
        driverMessage(kMessageError, 62, {d.T}, {info});
        return false;
    }
    if (!takeOverEventResults(v, dimnew, &info, &unchanged)) return false;
  }

  // A changed input forces a restart even when `dsblockV` asked for none.
  info = std::max(info, static_cast<fint>(inputChanged));
  aadsNextEvent();
  if (info == 1 && !driverRestartWithDerivatives()) return false;

  if (*marker == kNoPoint) {
    d.resultRowMode = 0;
    *result = c.out.levent == 1 ? 0 : kEventGoOn;
    *pending = 0;
    return true;
  }
  // With no restart and the iteration flag set, a due point becomes 4 if T has reached the next
  // output time, else 3 (withdrawn).
  if (*marker == kDuePoint && info == 0 && rec().dsuse.links.eventIterationFlag == 1) {
    *marker = d.T >= d.nextOutputTime ? kDueAfterIteration : kWithdrawn;
  }
  outputPoint(v, kOutputConsistent, result, pending);
  if (*result != 0) return false;

  // At a standalone run's end, the comparison with the pre-event values is skipped.
  if (unchanged == 1 && c.method.evgrid == 1 && (!atEnd || embedded != 0) &&
      changedSincePreEvent(v)) {
    unchanged = 0;
  }
  // Withdrawn takes back both counted points, pre- and post-event. Kinds 1, 2 and 4 with unchanged
  // values, no evgrid, or kind 4 take back one. Mode 2 keeps both rows.
  if (*marker == kWithdrawn) {
    d.outputPointCount -= 2;
    d.resultRowMode = 1;
    d.outputDue = 0;
    *result = kEventGoOn;
  } else if (*marker == kNoPointGrid3) {
    d.resultRowMode = 1;
  } else if (unchanged == 1 || c.method.evgrid == 0 || *marker == kDueAfterIteration) {
    d.outputPointCount -= 1;
    d.resultRowMode = 1;
  } else {
    d.resultRowMode = 2;
  }
  return true;
}

// Starts by stamping T into row element 0; result done and pending 0 unless a step below fails.
void outputPoint(const Views &v, int32_t mode, fint *result, fint *pending) {
  DriverState &d = st();
  const ResultSwitches &out = cfg().out;
  *result = kOutputDone;
  *pending = 0;
  realVector(d.vec.currentRow)[0] = d.T;

  fint status = 0;
  const bool needDerivatives =
      (out.lxd == 1 && d.size.NXMAX > 0) || d.outputsNeedDerivatives != 0 ||
      (out.ly == 1 && d.size.NY > 0 && d.auxiliariesNeedDerivatives != 0);
  // Only while integrating are the derivatives fetched from the method. In consistent mode xd is
  // used as it stands.
  if (mode == kOutputIntegrating && needDerivatives) {
    dsIndex index = 0;
    aadsMethodDerivative(&index, &status);
    if (status == 0) {
      const double *scaled = realVector(index);
      // Undoes the scaling of `scaleStates`: xd = Y' · scale.
      for (int i = 0; i < d.size.NX; ++i) v.xd[i] = scaled[i] * v.scale[i];
    }
  }
  if (status == 0 && out.ly == 1 && d.size.NY > 0) {
    dsblockG(&d.blockNumber, &d.callbackControl[0], &d.T, v.x, v.xd, v.u, v.y, &status);
  }
  if (status != 0) {
    SettingsRecord *settings = dsSettingsRecord();
    // With the skip word set, a failed evaluation skips the point, except for status -888.
    // Otherwise the failure is reported at the next call.
    if (settings != nullptr && settings->outputPointSkip != 0 && status != kStopRequested) {
      if ((settings->flags & kSettingsQuiet) == 0) {
        dsOutput(kMessageInfo, "Skipping output point due to failure to evaluate model.\n");
      }
      *result = kOutputSkipped;
    } else {
      *result = kOutputFailed;
      *pending = 2;
    }
    return;
  }

  // Tells `dsblockK` whether auxiliaries are wanted.
  d.callbackControl[1] = out.lw != 0 ? 1 : 0;
  fint auxiliaryStatus = 0;
  dsblockK(&d.blockNumber, &d.callbackControl[0], &d.T, v.x, v.xd, v.u, v.w, &auxiliaryStatus);
  if (cfg().algorithm == kMethodDassl) {
    DasslState &dassl = rec().integrator.dassl;
    // The hook runs once per time: a marker left by the root check at this same T suppresses it
    // and is cleared.
    if (dassl.hookMarkerSet != 0 && dassl.hookMarkerTime == d.T) {
      dassl.hookMarkerSet = 0;  // the root check ran the hook at this time already
    } else {
      SettingsRecord *settings = dsSettingsRecord();
      if (settings != nullptr) settings->clearedWord12 = 1;
      double t = d.T;
      if (d.modelKind == 1) {
        aadsDasslHook2(&t);
      } else {
        aadsDasslHook(&t);
      }
      settings = dsSettingsRecord();
      if (settings != nullptr) settings->clearedWord12 = 0;
    }
  }
  if (out.lperf == 1) aadsMethodStatistics();
  countOn(d.outputPointCount);
  d.resultRowMode = 1;
  // A failed auxiliary evaluation still completes the point but flags the failure for the next
  // call.
  if (auxiliaryStatus != 0) *pending = 2;
}

}  // namespace

void aadsOutputPoint(int32_t mode, fint *result, fint *pending) {
  outputPoint(views(), mode, result, pending);
}

void aadsEvent(fint *result, fint *pending, int32_t kind, int32_t embedded) {
  DriverState &d = st();
  const DriverSettings &c = cfg();
  const int32_t grid = c.method.grid;
  // Only grids 1 to 4 can reach the run's end here.
  const bool atEnd = d.T >= d.runEndTime && grid <= 4;
  *result = kEventGoOn;
  *pending = 0;
  d.IPRIOR = 1;
  d.resultRowMode = 1;

  // The driver's vectors stay where they are for the whole event: looked up once.
  const Views v = views();

  // Pre-event output point.
  int32_t marker = kNoPoint;
  bool gridCounted = false;
  bool pointMade = false;
  if (d.outputDue == 1) {
    outputPoint(v, kOutputIntegrating, result, pending);
    marker = kDuePoint;
    pointMade = true;
  } else {
    // Grid 3 counts the output index even without a point; `eventBody` may take it back.
    if (grid == 3) {
      countOn(d.outputIndex);
      gridCounted = true;
    }
    if (c.method.evgrid != 0) {
      outputPoint(v, kOutputIntegrating, result, pending);
      marker = kEvgridPoint;
      pointMade = true;
    } else if (grid != 3) {
      d.resultRowMode = 0;
      // Without crossing functions a point is still made, but the marker stays kNoPoint, so
      // nothing is saved as pre-event.
      if (d.size.NZMAX == 0) {
        outputPoint(v, kOutputIntegrating, result, pending);
        pointMade = true;
      }
      marker = kNoPoint;
    } else {
      d.resultRowMode = 1;
      marker = kNoPointGrid3;
    }
  }
  // A failed pre-event point ends the event before the iteration.
  if (pointMade && (*result != 0 || *pending == 2)) {
    *pending = 2;
    return;
  }

  // A standalone run at its end finishes without the event iteration unless model option 18 is
  // set.
  if (embedded == 0 && atEnd && driver::modelIntegerOptionOf(18) == 0) {
    *result = kDriverFinished;
    *pending = 1;
    return;
  }

  // Crossing functions are evaluated again unless they were already evaluated at this T.
  if (d.eventFlags[kEventFlagState] != 0 && d.lastIndicatorTime != d.T) {
    d.callbackControl[2] = 0;
    fint status = 0;
    dsblockH(&d.blockNumber, &d.callbackControl[0], &d.T, v.x, driver::derivativeInputOf(rec()),
             v.u, v.z, &status);
    if (status != 0) {
      if (*result == kEventGoOn) *result = kDriverError;
      *pending = 2;
      return;
    }
  }
  if (marker > 0) copyPreEvent(v);

  // Any failure in the body returns 0 with the failure pending and the saved row restored.
  if (!eventBody(v, result, pending, kind, embedded, &marker, gridCounted, atEnd)) {
    *result = 0;
    *pending = 2;
    restoreCurrentRow();
    return;
  }
  // A standalone run that completed its final event stops at the next call; mode -1 marks that
  // row.
  if (atEnd && embedded == 0 && *pending == 0) {
    *pending = 1;
    d.resultRowMode = -1;
  }
}

int32_t aadsTerminal(double *y) {
  DriverState &d = st();
  const Views v = views();
  fint status = 0;
  dsblockT(&d.blockNumber, &d.terminationKind, &d.T, v.x, v.xd, v.u, y, &status);
  // The run has ended: its method storage goes. An embedded instance stays
  // initialized after its terminal section (an FMU's Terminate), and a state its
  // importer takes then holds that storage as every state of a run does.
  if (d.terminationKind != 0 && rec().embedded == 0) aadsMethodFree();
  // Statuses -990 to -995 and -999 also count as success.
  const bool soft = status >= -995 && status <= -990;
  return status == 0 || status == -999 || soft ? 1 : 0;
}
