#include "driver/integration_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "driver/close_targets.h"
#include "driver/driver_internal.h"
#include "driver/driver_restart.h"
#include "driver/driver_setup.h"
#include "driver/input_signals.h"
#include "driver/integration_returns.h"
#include "driver/method_table.h"
#include "driver/output_events.h"
#include "driver/output_grid.h"
#include "driver/progress_checks.h"
#include "driver/realtime_stubs.h"
#include "driver/steady_state.h"
#include "files/diagnostics.h"
#include "integrators/common/time_rounding.h"
#include "integrators/integrator_api.h"
#include "runtime/block_records.h"
#include "runtime/dsblock.h"
#include "runtime/dsuse.h"
#include "runtime/messages.h"

using driver::cfg;
using driver::driverMessage;
using driver::fixedStepMethod;
using driver::method;
using driver::ProgressCheck;
using driver::rec;
using driver::realVector;
using driver::st;
using driver::teps;

namespace {

// Where the integration loop of state 5 is entered.
enum class Entry { Inputs, FmaxTest, NextOutput };

int32_t grid() { return cfg().method.grid; }

bool near(double a, double b, double bound) { return std::fabs(a - b) <= bound; }

fint finish() {
  st().terminationKind = 1;
  return kDriverFinished;
}

fint fail() {
  st().terminationKind = 2;
  return kDriverError;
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


// The unit of the least distance from T towards an output point at
// which the run's method can start (startableFrom), a fact of the method.
double startUnit() { return methodStartUnit(method(), st().eps); }

// The grid point the next output is taken at where `candidate`, the next one,
// lies closer to T than DASSL's smallest step: in an FMU, where the run's method
// cannot start towards it (its own least distance), the next point that it can
// (or the end of the step), else `candidate` itself.
[[gnu::cold, gnu::noinline]] double startableOutputPoint(DriverState &d, double candidate) {
  if (rec().embedded == 0) return candidate;
  const double unit = startUnit();
  if (startableFrom(d.T, candidate, unit)) return candidate;
  return startablePointFrom(&d.outputIndex, d.outputIncrement, d.gridOrigin, d.T,
                            driver::runEndLimit(), unit);
}

// The output point after an event that closePointStrandsTheMethod passes over: the
// next one that the method starts towards from T, or the end of the step.
[[gnu::cold, gnu::noinline]] void passOverOutputPoint(DriverState &d) {
  const double next = startablePointFrom(&d.outputIndex, d.outputIncrement, d.gridOrigin, d.T,
                                         driver::runEndLimit(), startUnit());
  d.nextOutputTime = next >= driver::runEndLimit() ? d.runEndTime : next;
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
      // 2 teps |T|: of the signed T the window turns negative before a negative
      // start, and far from 0 the point just reached counted as still ahead. Held
      // to the same 2 teps of the time covered since the grid's origin (the
      // rounding of the run), which from an origin at 0 leaves it as it is.
      const double window =
          std::min(2 * teps() * std::fabs(d.T),
                   common::stepRounding(d.T, d.T - d.gridOrigin, 2 * teps()));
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
      // An FMU's grid (the experiment's intervals) lies between the importer's
      // communication points, which never see it. Far from t = 0 in a short
      // experiment its points lie closer than DASSL's smallest step, towards
      // which a start at T is refused, and a step the method could take fails:
      // such a point is no stopping point for a method that refuses it, the next
      // one that is not so close (or the step's end) is. DASSL's distance is the
      // largest a method has: a point beyond it is no question.
      if (!startableFrom(d.T, candidate, d.eps)) candidate = startableOutputPoint(d, candidate);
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

// Step 7: TOUT and TSTOP from the next output point and the next event. Inlined
// into the loop at every step; the second call, after an output point is passed
// over, is rare.
[[gnu::always_inline]] inline void selectTout() {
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
      // An FMU is never integrated past its StopTime (TSTOP below): an event the
      // driver takes as the StopTime's own but a few spacings of doubles past it
      // (a sample clock's tick at 7 * 0.05 against 0.35) is handled there.
      if (rec().embedded != 0) d.TOUT = std::min(d.TOUT, rec().input.experiment.StopTime);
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
  // 100 eps |TSTOP|, held to the rounding of the run (the same 100 eps of the time
  // covered since the grid's origin): far from t = 0 that would let it step past
  // a time event into the model's next phase (0.1 time units at 1e11).
  if (rec().embedded != 0) {
    d.TSTOP = rec().input.experiment.StopTime;
  } else {
    d.TSTOP += std::min(std::fabs(d.TSTOP) * 100 * d.eps,
                        common::stepRounding(d.TSTOP, d.TSTOP - d.gridOrigin, 100 * d.eps));
  }
}

// Step 2: the event at T. Returns true when aadsbs returns `*result`, the event's.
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
// continues at the fmax test. Inlined into the loop, where it runs at every output
// point.
[[gnu::always_inline]] inline bool handleOutput(fint *result) {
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
    if (choose) {
      selectTout();
      if (driver::closePointStrandsAhead(d)) {
        passOverOutputPoint(d);
        selectTout();
      }
    }
    if (!driver::integrate()) return fail();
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
