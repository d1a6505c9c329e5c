#include "driver/integration_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "driver/callbacks.h"
#include "driver/driver_internal.h"
#include "driver/driver_restart.h"
#include "driver/driver_setup.h"
#include "driver/input_signals.h"
#include "driver/integrator_dispatch.h"
#include "driver/method_table.h"
#include "driver/output_events.h"
#include "driver/output_grid.h"
#include "driver/progress_checks.h"
#include "driver/realtime_stubs.h"
#include "driver/steady_state.h"
#include "files/diagnostics.h"
#include "integrators/common/finite.h"
#include "integrators/common/time_rounding.h"
#include "integrators/integrator_api.h"
#include "integrators/odepack/odepack.h"
#include "runtime/block_records.h"
#include "runtime/c_locale.h"
#include "runtime/dsblock.h"
#include "runtime/dsuse.h"
#include "runtime/dsuse_text.h"
#include "runtime/messages.h"

using driver::cfg;
using driver::driverMessage;
using driver::ProgressCheck;
using driver::rec;
using driver::realVector;
using driver::st;

namespace {

// Where the integration loop of state 5 is entered.
enum class Entry { Inputs, FmaxTest, NextOutput };

int32_t method() { return cfg().algorithm; }
bool fixedStepMethod() { return methodIsFixedStep(method()); }
int32_t grid() { return cfg().method.grid; }
double teps() { return cfg().method.teps; }

bool near(double a, double b, double bound) { return std::fabs(a - b) <= bound; }

fint finish() {
  st().terminationKind = 1;
  return kDriverFinished;
}

fint fail() {
  st().terminationKind = 2;
  return kDriverError;
}

// x := Y * s (and xd := Y' * s for the DAE methods): the model units of what the
// integrator reached. Whether every Y was finite.
bool copyStatesBack() {
  DriverState &d = st();
  double *x = realVector(d.vec.x);
  double *xd = realVector(d.vec.xd);
  const double *y = realVector(d.vec.Y);
  const double *yp = realVector(d.vec.YP);
  const double *s = realVector(d.vec.scale);
  const bool daeMethod = d.property[kPropKind] == 1;
  uint64_t nonFinite = 0;
  for (int i = 0; i < d.size.NX; ++i) {
    nonFinite |= common::nonFiniteBits(y[i]);
    x[i] = y[i] * s[i];
    if (daeMethod) xd[i] = yp[i] * s[i];
  }
  return nonFinite == 0;
}

// State 1: the output point at the start time.
fint startPoint() {
  DriverState &d = st();
  const DriverSettings &c = cfg();
  const bool hasStates = d.size.NX > 0;
  bool evaluated = false;
  if (c.method.xd0c == 0 && d.property[kPropDasslFamily] == 1 && hasStates) {
    evaluated = true;
    if (driverConsistentDerivatives() != 0) {
      aadsMethodFree();
      return kDriverError;
    }
  }
  d.callbackControl[2] = 0;
  if (hasStates && !evaluated && c.out.lxd == 1 && driverConsistentDerivatives() != 0) {
    aadsMethodFree();
    return kDriverError;
  }
  const int32_t remembered = d.pendingStatus;
  fint result = 0;
  aadsOutputPoint(kOutputConsistent, &result, &d.pendingStatus);
  d.ACTION = remembered == kPendingStop ? kActionIntegrate : kActionAfterStart;
  return result;
}

// Root finder marks (step 12): the next DASSL call treats T as a handled root.
void markRootFinder(bool withTime) {
  DriverState &d = st();
  if (driver::modelIntegerOptionOf(24) != 0) return;
  if (method() == kMethodDassl && d.size.NZMAX > 0 && d.vec.IDUM != 0 && d.vec.DUM != 0) {
    int32_t *idum = driver::intVector(d.vec.IDUM);
    double *dum = realVector(d.vec.DUM);
    if (d.LIDUM >= kDasslIdumRootFound && idum[kDasslIdumRootFound - 1] == 0) {
      idum[kDasslIdumRootFound - 1] = 1;
    }
    if (withTime && d.LDUM >= kDasslDumRootTime) dum[kDasslDumRootTime - 1] = d.T;
  }
  // LSODAR keeps the same marks in its saved state.
  if (method() == kMethodLsodar) lsodarMarkRoot(withTime, d.T);
}

// Time and input flags from the schedule (step 13).
void flagsFromSchedule() {
  DriverState &d = st();
  d.eventFlags[kEventFlagTime] = d.timeEventPending == 1 && d.eventOrder != 1 ? 1 : 0;
  d.eventFlags[kEventFlagInput] = d.inputEventPending == 1 && d.eventOrder != 3 ? 1 : 0;
}

void clearTimeAndInputFlags() {
  DriverState &d = st();
  d.eventFlags[kEventFlagTime] = 0;
  d.eventFlags[kEventFlagInput] = 0;
}

// An output point is due at T when the next output time was passed or is equal.
int32_t outputPassed() {
  DriverState &d = st();
  const double gap = d.nextOutputTime - d.T;
  return gap < 0 || (std::fabs(gap) < 2 * teps() * std::fabs(d.T) &&
                     sameRunTime(d.T, d.nextOutputTime, 2 * teps(), d.gridOrigin))
             ? 1
             : 0;
}

// TOUT was reached (IDID 2/3, or a warning at TOUT): what it stood for decides.
void toutReached(bool afterWarning) {
  DriverState &d = st();
  d.eventFlags[kEventFlagState] = 0;
  d.eventFlags[kEventFlagStep] = 0;
  switch (d.stopKind) {
    case 2:
    case 3:
      if (d.stopKind == 3) {
        d.outputDue = 1;
      } else {
        d.outputDue = afterWarning ? 0 : outputPassed();
      }
      markRootFinder(true);
      d.eventPending = 1;
      flagsFromSchedule();
      break;
    default:
      d.outputDue = 1;
      clearTimeAndInputFlags();
      if (afterWarning) d.eventPending = 0;
      break;
  }
}

// A root or a step event at T that may coincide with the scheduled event.
void rootAtScheduledEvent() {
  DriverState &d = st();
  if (d.stopKind != 0 && std::fabs(d.T - d.nextEventTime) <= teps() * std::fabs(d.T) &&
      sameRunTime(d.T, d.nextEventTime, teps(), d.gridOrigin)) {
    markRootFinder(false);
    d.nextEventTime = d.T;
    flagsFromSchedule();
  } else {
    clearTimeAndInputFlags();
  }
}

// Step 10: what a successful integrator return (IDID >= 0) means, the states
// copied back. False on error.
bool interpretSuccess() {
  DriverState &d = st();
  d.maxOrderUsed = std::max(d.maxOrderUsed, d.IINFO[kIinfoOrder - 1]);
  if (method() == kMethodDassl || method() == kMethodIdassl) {
    d.minStepUsed = std::min(d.minStepUsed, d.RINFO[kRinfoMinStep - 1]);
    d.maxStepUsed = std::max(d.maxStepUsed, d.RINFO[kRinfoMaxStep - 1]);
  } else {
    const double last = d.RINFO[kRinfoLastStep - 1];
    if (last < d.minStepUsed) {
      d.minStepUsed = last;
    } else if (last > d.maxStepUsed) {
      d.maxStepUsed = last;
    }
  }
  if (method() == kMethodDassl) aadsSteadyState(0);
  d.eventPending = 0;
  switch (d.IDID) {
    case kIdidStep:
      std::fill(std::begin(d.eventFlags), std::end(d.eventFlags), 0);
      d.outputDue = 1;
      break;
    case kIdidRoot:
    case kIdidRootRestart:
    case kIdidRootAtStep: {
      d.eventFlags[kEventFlagState] = 1;
      d.eventPending = 1;
      d.outputDue = outputPassed();
      rootAtScheduledEvent();
      d.eventFlags[kEventFlagStep] = 0;
      if (d.stepEvents != 0) {
        // Ask the model whether it also wants a step event here.
        std::vector<double> f(static_cast<size_t>(std::max(d.size.NX, 1)));
        d.callbackControl[2] = 1;
        double t = d.T;
        if (aadsff(d.callbackControl, &t, realVector(d.vec.Y), f.data(), &d.realScratch,
                   &d.intScratch) == 1) {
          return false;
        }
        if (d.callbackControl[2] == 1) d.eventFlags[kEventFlagStep] = 1;
      }
      break;
    }
    case kIdidStepEvent:
      d.eventFlags[kEventFlagStep] = 1;
      d.eventPending = 1;
      d.eventFlags[kEventFlagState] = 0;
      if (std::fabs(d.T - d.nextOutputTime) <= teps() * std::fabs(d.T) &&
          sameRunTime(d.T, d.nextOutputTime, teps(), d.gridOrigin)) {
        d.nextOutputTime = d.T;
        d.outputDue = 1;
      } else {
        d.outputDue = 0;
      }
      rootAtScheduledEvent();
      break;
    default:
      toutReached(false);
      break;
  }
  return true;
}

// The printed name of the current method (8 characters, blank-padded).
const char *methodName() { return st().methodName; }

// Warning level by the method parameter `error`: 0 and 1 warn, 2 reports an error.
int32_t warningLevel() { return std::max(cfg().method.error - 1, 0) + 1; }

// IDID -2: the first tolerance element that the integrator changed.
void reportTolerancesRaised(int32_t level) {
  DriverState &d = st();
  const double tolerance = cfg().tolerance;
  const double *rtol = realVector(d.vec.RTOL);
  const double *atol = realVector(d.vec.ATOL);
  for (const auto &[name, values] : {std::pair<const char *, const double *>{"TolRel", rtol},
                                     std::pair<const char *, const double *>{"TolAbs", atol}}) {
    for (int i = 0; i < d.size.NX; ++i) {
      if (values[i] != tolerance) {
        driverMessage(level, 49, {d.T, values[i]}, {i + 1}, name, 0);
        return;
      }
    }
  }
  driverMessage(level, 49, {d.T, 0.0}, {0}, "TOLABS/TOLREL NOT MODIFIED", 0);
}

// Step 11 for the negative IDID values after which the integration goes on; a
// value no method returns is reported as -1.
void reportWarning(int32_t idid) {
  DriverState &d = st();
  const int32_t level = warningLevel();
  switch (idid) {
    case -2:
      reportTolerancesRaised(level);
      break;
    case -4:
      driverMessage(level, 51, {d.T, d.lastTOUT, d.TOUT}, {}, methodName(), kMethodNameLength);
      break;
    case -5: {
      char name[kMethodNameLength + 1];
      dsuse_text::fieldText(name, sizeof name, methodName(), kMethodNameLength);
      char line[200];
      locSprintf(line,
                 "A too small choice of the output interval causes subroutine %s to work "
                 "inefficiently.\n",
                 name);
      dsMessage(level, line);
      break;
    }
    default:
      dsDominanceLog(d.T, fixedStepMethod() ? -1 : 0);
      driverMessage(level, 48, {d.T, d.lastTOUT, d.TOUT});
      break;
  }
}

// After a warning, TOUT counts as reached within teps |T| only where that is no
// farther than the rounding of the method's step h: far from t = 0 the window
// spans whole output intervals, which the run would pass without integrating them.
// Out of line: it runs only after warnings.
[[gnu::noinline]] bool toutReachedAfterWarning(double h) {
  const DriverState &d = st();
  return std::fabs(d.TOUT - d.T) <= teps() * std::fabs(d.T) &&
         common::withinStepRounding(d.T, d.TOUT, h, teps());
}

// Step 11: a negative IDID. Returns true when the integration goes on (warning).
bool handleFailure(bool *callAgain) {
  DriverState &d = st();
  const int32_t idid = d.IDID;
  copyStatesBack();
  *callAgain = false;
  const double h = d.RINFO[kRinfoNextStep - 1];
  // IDIDcount holds -1 ... -12 (and -110 in element 10); other values are not counted.
  int64_t counted = -static_cast<int64_t>(idid);
  if (idid == kIdidResidualFailsHmin) counted = 10;
  const bool hasCount = counted >= 1 && counted <= kIdidCountSize;
  if (hasCount) countOn(d.IDIDcount[counted - 1]);

  switch (idid) {
    case -3: driverMessage(kMessageError, 50, {d.T}); break;
    case -6: driverMessage(kMessageError, 59, {d.T, h}); break;
    case -7: driverMessage(kMessageError, 53, {d.T, h}); break;
    case -8: driverMessage(kMessageError, 54, {d.T, h}); break;
    case -9: driverMessage(kMessageError, 55, {d.T}); break;
    case -10: driverMessage(kMessageError, 56, {d.T, h}); break;
    case -11: driverMessage(kMessageError, 57, {d.T, h}); break;
    case -12: driverMessage(kMessageError, 58, {d.T, h}); break;
    case kIdidToolStop: break;  // the tool link asked to stop; nothing to say
    case kIdidResidualFailsHmin: driverMessage(kMessageError, 80, {d.T, h}); break;
    default: {
      // -1, -2, -4, -5, and any value no method returns, warned as -1 every time
      // (it has no count); the caller's progress check ends a retry that does not
      // move.
      if (cfg().method.error != 0 || !hasCount || d.IDIDcount[counted - 1] <= 1)
        reportWarning(idid);
      d.INFO[kInfoStart - 1] = 1;
      if (toutReachedAfterWarning(h)) {
        toutReached(true);
      } else {
        *callAgain = true;
      }
      return true;
    }
  }
  return false;
}

// Steps 8 to 11: integrate up to TOUT (repeated after warnings). False on error.
bool integrate() {
  DriverState &d = st();
  if (!driver::timesUsable() || !driver::methodAvailable()) return false;
  ProgressCheck progress(d.T, driver::kCallsWithoutProgress);
  for (;;) {
    if (d.size.NX == 0) {
      d.IDID = kIdidTout;
      d.T = d.TOUT;
    } else {
      d.RINFO[kRinfoTstop - 1] = d.TSTOP;
      if (aadsCallIntegrator() == kEntryFatal) {
        copyStatesBack();
        return false;
      }
    }
    if (d.IDID >= 0) {
      if (copyStatesBack()) return interpretSuccess();
      // A success whose state is not finite ends the run as an infinite solution does.
      d.IDID = kIdidBadWeight;
    }
    bool callAgain = false;
    if (!handleFailure(&callAgain)) return false;
    if (!callAgain) return true;
    if (!progress.advanced(d.T)) {
      driver::reportNoProgress(driver::kCallsWithoutProgress, "calls of the integration method");
      return false;
    }
  }
}

// Step 6: the next output point.
void nextOutputPoint() {
  DriverState &d = st();
  const DriverSettings &c = cfg();
  countOn(d.outputIndex);
  d.lastTOUT = d.TOUT;
  if (c.method.dense == 1 || d.realtimeRestart == 1) driverRestartMethod();
  const bool fixedStep = fixedStepMethod();
  auto equidistant = [&] {
    const double fixed = c.maxFixedStep;
    double candidate;
    if (fixedStep && d.stepsPerOutput > 0 && fixed > 0) {
      const double window = runTimeWindow(2 * teps() * d.T, 2 * teps(), d.T, d.gridOrigin);
      if (d.nextOutputTime > d.T + window + fixed / 2) --d.outputIndex;
      candidate = d.outputIndex * static_cast<double>(d.stepsPerOutput) * fixed + d.gridOrigin;
      if (std::fabs(d.T - candidate) < window) {
        countOn(d.outputIndex);
        candidate += d.stepsPerOutput * fixed;
      }
    } else {
      candidate = outputPointTime(d.outputIndex, d.outputIncrement, d.gridOrigin);
      // A grid point within 2 teps T of T (the signed T) is T itself.
      if (std::fabs(d.T - candidate) < 2 * teps() * d.T &&
          sameRunTime(d.T, candidate, 2 * teps(), d.gridOrigin)) {
        countOn(d.outputIndex);
        candidate += d.outputIncrement;
      }
    }
    d.nextOutputTime = candidate >= driver::runEndLimit() ? d.runEndTime : candidate;
  };
  switch (c.method.grid) {
    case 2: {
      // The run ends at the last element; never read past it.
      const dsIndex last = c.tgridIndex + c.ntgrid - 1;
      if (d.tgridCursor < last) ++d.tgridCursor;
      d.nextOutputTime = c.ntgrid > 0 ? *realVector(d.tgridCursor) : d.runEndTime;
      break;
    }
    case 3:
      d.nextOutputTime = d.runEndTime;
      break;
    case 4: {
      d.lastIncrement = d.outputIncrement;
      fint set = 0;
      double increment = 0;
      dsuseGetFlaggedReal(&set, &increment);
      if (increment <= 0) {
        d.outputIncrement = d.lastIncrement;
        equidistant();
        break;
      }
      d.outputIncrement = increment;
      if (increment != d.lastIncrement) {
        d.incrementOrigin = d.T;
        d.incrementCount = 1;
      } else {
        countOn(d.incrementCount);
      }
      double step = increment;
      double count = d.incrementCount;
      if (fixedStep && c.maxFixedStep != 0) {
        count *= truncInt(increment / c.maxFixedStep + 0.5);
        step = c.maxFixedStep;
      }
      const double candidate = count * step + d.incrementOrigin;
      d.nextOutputTime = candidate >= driver::runEndLimit() ? d.runEndTime : candidate;
      break;
    }
    case 5:
      d.nextOutputTime = d.realtimeNextTime;
      break;
    default:
      equidistant();
      break;
  }
}

// Step 7: TOUT and TSTOP from the next output point and the next event.
void selectTout() {
  DriverState &d = st();
  const DriverSettings &c = cfg();
  const bool iterating = rec().dsuse.links.eventIterationFlag != 0;
  const bool fixedStep = fixedStepMethod();
  d.TSTOP = c.method.dense < 3 ? d.nextOutputTime : d.runEndTime;
  if (d.stopKind == 0) {
    d.TOUT = d.nextOutputTime;
  } else {
    const double o = d.nextOutputTime;
    const double e = d.nextEventTime;
    const bool coincide = near(o, e, 2 * teps() * std::fabs(std::min(o, e))) &&
                          sameRunTime(o, e, 2 * teps(), d.gridOrigin);
    if (coincide || (e < o && fixedStep && c.method.evgrid != 0)) {
      d.stopKind = 3;
      d.TOUT = std::max(o, e);
      if (e < d.eventBound && d.eventBound < o) d.eventBound = o;
      d.nextEventTime = d.TOUT;
      if (c.method.dense >= 3 && !iterating && d.TOUT <= d.eventBound) {
        d.TSTOP = std::min(d.TSTOP, d.eventBound);
      }
      if (fixedStep && c.method.evgrid == 0) d.stopKind = 2;
    } else if (e < o) {
      d.stopKind = 2;
      d.TOUT = e;
      if (!iterating) d.TSTOP = std::min(d.TSTOP, d.eventBound);
    } else {
      d.stopKind = 1;
      d.TOUT = o;
      if (c.method.dense >= 3 && !iterating) d.TSTOP = std::min(d.TSTOP, d.eventBound);
    }
  }
  // An FMU never lets the integrator pass the experiment's stop time, but lets it
  // step beyond communication points. Elsewhere the integrator may pass TSTOP by
  // 100 eps |TSTOP|, held to the rounding of the run: far from t = 0 that would let
  // it step past a time event into the model's next phase (0.1 time units at 1e11).
  if (rec().embedded != 0) {
    d.TSTOP = rec().input.experiment.StopTime;
  } else {
    d.TSTOP += runTimeWindow(std::fabs(d.TSTOP) * 100 * d.eps, 100 * d.eps, d.TSTOP, d.gridOrigin);
  }
}

// Step 2: the event at T. Returns true when aadsbs returns `*result`.
bool handleEvent(fint *result) {
  DriverState &d = st();
  SettingsRecord *settings = dsSettingsRecord();
  const int32_t logBits = kSettingsEventLog | kSettingsEventLogInit;
  const bool logging = settings != nullptr && (settings->flags & kSettingsEventLog) != 0;
  if (logging && d.size.NZMAX == 0) dsStepMonHorizon(d.T, nullptr);

  // Only the event kinds that model option 6 selects are logged.
  int32_t savedFlags = 0;
  bool restricted = false;
  if (settings != nullptr) {
    const int32_t selected = driver::modelIntegerOptionOf(6);
    const int32_t bits[4] = {1, 4, 8, 2};  // time, state, step, input
    bool any = false;
    for (int k = 0; k < 4; ++k) any = any || (d.eventFlags[k] != 0 && (selected & bits[k]) != 0);
    if (!any) {
      restricted = true;
      savedFlags = settings->flags & logBits;
      settings->flags &= ~logBits;
    }
  }
  int32_t kind = 0;
  if (d.IDID == kIdidTout || d.IDID == kIdidRootAtStep) {
    kind = kEventKindRoot;
  } else if (d.IDID == kIdidRootRestart) {
    kind = kEventKindRestartRoot;
  }
  aadsEvent(result, &d.pendingStatus, kind, rec().embedded);
  settings = dsSettingsRecord();
  if (restricted && settings != nullptr) settings->flags |= savedFlags;

  // Each kind of event that took part is counted and has its bit in the summary.
  // Written out: a table of the four kinds is laid out anew at every event.
  int32_t summary = 0;
  if (d.eventFlags[kEventFlagTime] != 0) {
    countOn(d.timeEventCount);
    summary |= 1;
  }
  if (d.eventFlags[kEventFlagInput] != 0) {
    countOn(d.inputEventCount);
    summary |= 2;
  }
  if (d.eventFlags[kEventFlagState] != 0) {
    countOn(d.stateEventCount);
    summary |= 4;
  }
  if (d.eventFlags[kEventFlagStep] != 0) {
    countOn(d.stepEventCount);
    summary |= 8;
  }
  if (cfg().out.levent == 1) countOn(d.eventRowCount);
  if (settings != nullptr && (settings->flags & kSettingsEventLog) != 0) {
    dsEventLog(-2, d.T, summary, nullptr, 0, 0.0);
  }
  if (*result == kEventGoOn) return false;
  if (method() != kMethodDassl) aadsSteadyState(0);
  d.ACTION = kActionAfterEvent;
  return true;
}

// Step 3: an output point. Returns true when aadsbs returns `*result`; false
// continues at the fmax test.
bool handleOutput(fint *result) {
  DriverState &d = st();
  aadsOutputPoint(kOutputIntegrating, result, &d.pendingStatus);
  if (*result == kOutputSkipped) {
    if (driver::runEndReached() && grid() <= 4) {
      *result = finish();
      return true;
    }
    return false;
  }
  if (fixedStepMethod() && rec().dsuse.links.eventIterationFlag == 1 &&
      driver::runEndReached()) {
    d.outputDue = 0;
    d.resultRowMode = 0;
    --d.outputPointCount;
  }
  if (method() != kMethodDassl) aadsSteadyState(0);
  d.ACTION = kActionAfterOutput;
  return true;
}

// State 5: integrate until the next output point or event.
fint integrationLoop(Entry entry) {
  DriverState &d = st();
  d.IDID = 0;
  ProgressCheck progress(d.T, driver::kPassesWithoutProgress);
  for (;;) {
    if (entry == Entry::Inputs) {
      if (d.T != d.lastInputTime) {
        d.callbackControl[0] = 0;
        d.lastInputTime = d.T;
        d.crossingUpToDate = 0;
        dsuEvalInputs(d.T, realVector(d.vec.u));
      }
      fint result = 0;
      if (d.eventPending == 1) {
        if (handleEvent(&result)) return result;
      } else if (grid() != 3 || cfg().method.nt <= 0 || d.outputIndex % cfg().method.nt == 0 ||
                 driver::runEndReached()) {
        if (handleOutput(&result)) return result;
      }
      entry = Entry::FmaxTest;
    }
    bool choose = true;
    if (entry == Entry::FmaxTest) {
      if (d.evaluationLimit >= 1 && d.evaluationCount >= d.evaluationLimit) {
        const int32_t fmax = cfg().method.fmax;
        driverMessage(kMessageError, 47, {d.T}, {d.evaluationLimit, d.evaluationCount, fmax});
        d.evaluationLimit += fmax;
        return fail();
      }
      if (d.outputDue != 1) {
        choose = d.eventPending != 0 || d.eventFlags[kEventFlagTime] != 0 ||
                 d.eventFlags[kEventFlagInput] != 0;
        entry = Entry::Inputs;  // no new output point
      } else {
        if (grid() == 5) {
          const int32_t status = realtimeRowExchange(realVector(d.vec.currentRow),
                                                     &d.realtimeNextTime, &d.realtimeRestart);
          if (status != 0 || d.realtimeRestart > 1) return fail();
        }
        entry = Entry::NextOutput;
      }
    }
    if (entry == Entry::NextOutput) nextOutputPoint();
    if (choose) selectTout();
    if (!integrate()) return fail();
    if (!progress.advanced(d.T)) {
      driver::reportNoProgress(driver::kPassesWithoutProgress, "integration intervals");
      return fail();
    }
    entry = Entry::Inputs;
  }
}

}  // namespace

void aadsbs(fint *result) {
  DriverState &d = st();
  switch (d.ACTION) {
    case kActionStart:
      *result = startPoint();
      return;
    case kActionAfterStart:
      *result = d.pendingStatus;
      if (*result != 0) return;
      if (grid() == 5) {
        if (realtimeRowPoll(realVector(d.vec.currentRow)) != 0) {
          aadsMethodFree();
          *result = kDriverError;
          return;
        }
        if (d.realtimeNextTime <= d.gridOrigin) {
          *result = finish();
          return;
        }
      }
      d.realtimeRestart = 0;
      if (grid() <= 4 && d.gridOrigin >= d.runEndTime) {
        *result = finish();
        return;
      }
      d.incrementOrigin = d.gridOrigin;
      d.incrementCount = d.outputIndex;
      *result = integrationLoop(Entry::NextOutput);
      return;
    case kActionAfterOutput:
      if (d.pendingStatus == kPendingStop) {
        *result = finish();
      } else if (d.pendingStatus == kPendingError) {
        *result = fail();
      } else if (driver::runEndReached() && grid() <= 4) {
        *result = finish();
      } else {
        *result = integrationLoop(Entry::FmaxTest);
      }
      return;
    case kActionAfterEvent:
      if (d.pendingStatus == kPendingStop) {
        *result = finish();
      } else if (d.pendingStatus != kPendingNone) {
        *result = fail();
      } else if (d.T >= d.runEndTime && grid() <= 4) {
        // An event at the run's end: a standalone run was told to stop by the event
        // itself; an embedded one learns only now whether its end has moved on (a
        // communication step past the stop time has not), and there is nothing left
        // to integrate.
        *result = finish();
      } else {
        *result = integrationLoop(Entry::FmaxTest);
      }
      return;
    case kActionIntegrate:
      *result = integrationLoop(Entry::Inputs);
      return;
    default:
      driverMessage(kMessageError, 46, {}, {d.ACTION});
      *result = kDriverBadAction;
      return;
  }
}
