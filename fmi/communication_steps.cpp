#include "fmi/communication_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "driver/input_signals.h"
#include "driver/integration_driver.h"
#include "driver/method_table.h"
#include "driver/output_events.h"
#include "driver/output_grid.h"
#include "files/results/result_rows.h"
#include "fmi/cosim_interface.h"
#include "fmi/cosim_internal.h"
#include "fmi/fmi_entry_table.h"
#include "integrators/common/time_rounding.h"
#include "modelica/cpu_time.h"
#include "runtime/block_records.h"
#include "runtime/c_locale.h"
#include "runtime/declaration_store.h"
#include "runtime/error_recovery.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "runtime/model_errors.h"
#include "runtime/typed_storage.h"
#include "simulator/simulation_start.h"

namespace {

// Fixed step sizes closer than this to a whole multiple count as a multiple.
constexpr double kMultipleTolerance = 1e-6;
// The share of its length by which a step may end short of its end and still count
// as having reached it.
constexpr double kStepEndShare = 1e-9;

// The run end time and the end guard hold a step's values only during the step;
// they are restored on every way out of it.
class StepEnd {
 public:
  explicit StepEnd(DriverState &d) : d_(d), runEndTime_(d.runEndTime), endGuard_(d.endGuard) {}
  ~StepEnd() {
    d_.runEndTime = runEndTime_;
    d_.endGuard = endGuard_;
  }
  StepEnd(const StepEnd &) = delete;
  StepEnd &operator=(const StepEnd &) = delete;
  double savedRunEndTime() const { return runEndTime_; }

 private:
  DriverState &d_;
  double runEndTime_;
  double endGuard_;
};

// While a step runs, the importer's intermediate updates are asked for times
// inside it only, from `start` to `end`; between steps none is open. Steps do not
// nest (the bindings refuse a call back into a running one), so there is no outer
// window to keep: leaving the step, also by an unwind, closes it.
class IntermediateStep {
 public:
  IntermediateStep(CosimState &c, double start, double end) : c_(c) {
    c.intermediateStepOpen = 1;
    c.intermediateLastTime = start;
    c.intermediateStepEnd = end > start ? end : start;
  }
  ~IntermediateStep() { c_.intermediateStepOpen = 0; }
  IntermediateStep(const IntermediateStep &) = delete;
  IntermediateStep &operator=(const IntermediateStep &) = delete;

 private:
  CosimState &c_;
};

// Row 0 of the input derivatives: the inputs at the start of this step.
void storeInputRow(dsInstance &r) {
  CosimState &c = r.cosim;
  if (c.inputDerivativeOrder < 1 || c.inputDerivatives == nullptr) return;
  const DriverState &d = r.driver;
  const double *u = d.vec.u != 0 ? dsRealStorage(d.vec.u) : nullptr;
  const int64_t width = c.inputDerivativeCount < d.size.NU ? c.inputDerivativeCount : d.size.NU;
  for (int64_t i = 0; u != nullptr && i < width; ++i) c.inputDerivatives[i] = u[i];
  c.inputDerivativeTime = d.T;
  dsuTaylorInvalidate();
}

// A return of the driver counts for the end test only once the first-return flag
// is nonzero: the start output point of the first step does not end it.
int32_t firstReturnFlag(DriverState &d) {
  int32_t flag = 1;
  if (d.pendingStatus == kPendingStop && d.ACTION >= kActionAfterOutput) d.ACTION = kActionIntegrate;
  if (d.ACTION == kActionStart) flag = 0;
  return flag;
}

// Result rows are written unless the model's own result spacing covers T.
bool resultSpacingCovers(dsInstance &r) {
  const TimeRecord *time = dsTimeRecord();
  return r.embedded != 0 && time != nullptr && time->outputInterval > 0 &&
         dsResultCovered(time->outputInterval) == 1;
}

// How the driver loop of a step ended.
struct StepLoop {
  fint status;       // the last driver result, or 1 at the step end, 2 for a failed row
  bool endReached;   // T reached the end guard
  bool stoppedEarly;  // `returnEarly` ended the step before its end
};

// Calls the driver until the step end, an error, or `returnEarly` (asked after each
// return inside the step) says to stop. Each return writes its result row, unless
// the model's result spacing covers T: that row is written only when the step goes
// on past it.
template <class ReturnEarly>
StepLoop runStepLoop(dsInstance &r, ReturnEarly &&returnEarly) {
  DriverState &d = r.driver;
  int32_t first = firstReturnFlag(d);
  StepLoop loop{kDriverContinue, false, false};
  for (;;) {
    aadsbs(&loop.status);
    if (loop.status != kDriverContinue) return loop;
    const bool rowDue = resultSpacingCovers(r);
    if (!rowDue && dsResultWriteRow() != 0) {
      loop.status = kDriverError;
      return loop;
    }
    if (d.T >= d.endGuard && first != 0) {
      loop.status = kDriverFinished;
      loop.endReached = true;
      return loop;
    }
    if (returnEarly()) {
      loop.status = kDriverFinished;
      loop.stoppedEarly = true;
      return loop;
    }
    if (rowDue && dsResultWriteRow() != 0) {
      loop.status = kDriverError;
      return loop;
    }
    ++first;
  }
}

// A step ended in an error: where DASSL refused to start towards a TOUT closer
// to T than its smallest step (its message 14, which far from t = 0 prints both
// times as one number), say which interval that was and how fine time is at T.
void explainRefusedStart(const DriverState &d) {
  if (d.property[kPropDasslFamily] != 1 || !(d.TOUT > d.T) || startableFrom(d.T, d.TOUT, d.eps))
    return;
  char line[300];
  locSprintf(line,
             "The interval from T = %.17g to TOUT = %.17g (%g) is shorter than the time "
             "resolution at T, %g (4e-14 max(|T|, |TOUT|)): no integration can start within it.",
             d.T, d.TOUT, d.TOUT - d.T, 4 * d.eps * std::max(std::fabs(d.T), std::fabs(d.TOUT)));
  dsMessage(kMessageError, line);
}

// The step is not a whole number of fixed steps: said through the model's log;
// the event-aware step says it once only.
void notMultipleMessage(double h, double hfix, bool notRepeating) {
  char line[200];
  if (notRepeating) {
    locSprintf(line,
               "Error: Communication step-size %g is not an exact multiple of fixed step-size "
               "%g (not repeating)",
               h, hfix);
  } else {
    locSprintf(line,
               "Error: Communication step-size %g is not an exact multiple of fixed step-size %g",
               h, hfix);
  }
  modelLogText(line);
}

bool isMultiple(double h, double hfix) {
  const double ratio = h / hfix;
  const double k = std::trunc(ratio + 0.5);
  return std::fabs(ratio - k) <= kMultipleTolerance;
}

// The plain step on the current instance (inside its recovery point).
int32_t plainStep(dsInstance &r, double h) {
  DriverState &d = r.driver;
  CosimState &c = r.cosim;
  if (simInitialize() == 0) return kFmuStepError;
  cosim::jacobianInvalidate(&r);
  storeInputRow(r);

  fint status = 0;
  if (h == 0) {
    // Event update at the current time.
    IntermediateStep window(c, d.T, d.T);
    d.ACTION = kActionIntegrate;
    d.eventPending = 1;
    aadsbs(&status);
    if (status == kDriverContinue) {
      return d.pendingStatus == kPendingError ? kFmuStepError : kFmuStepFinished;
    }
  } else {
    double end = d.T + h;
    const double hfix = r.settings.maxFixedStep;
    if (methodIsFixedStep(r.settings.algorithm) && h > 0 && hfix > 0) {
      if (hfix > h) {
        d.RINFO[kRinfoHmax - 1] = h;
      } else if (c.stepState != 1 && !isMultiple(h, hfix)) {
        notMultipleMessage(h, hfix, false);
      }
      if (c.stepState != 1) {
        c.communicationTimeSum = d.T;
        c.stepState = 1;
      }
      end = c.communicationTimeSum + h;
      c.communicationTimeSum = end;
    }
    StepEnd restore(d);
    if (c.stopTimeNotEnforced == 0 && end > restore.savedRunEndTime()) {
      end = restore.savedRunEndTime();
    }
    d.runEndTime = end;
    // The guard lies a little before the end actually stepped to: a step cut short
    // by the stop time must still go there, however large h was.
    d.endGuard = end - std::max(std::min(h, end - d.T), 0.0) * kStepEndShare;

    IntermediateStep window(c, d.T, end);
    const StepLoop loop = runStepLoop(r, [] { return false; });
    status = loop.status;
    if (status == kDriverError) explainRefusedStart(d);
    if (status == kDriverFinished) {
      if (d.pendingStatus == kPendingError) return kFmuStepError;
      return loop.endReached ? kFmuStepEndReached : kFmuStepFinished;
    }
  }
  if (status == kDriverTerminate) {
    return r.simulation.maxRunTimeFlag != 0 ? kFmuStepError : kFmuStepTerminated;
  }
  if (status == kDriverFinished) {
    return d.pendingStatus == kPendingError ? kFmuStepError : kFmuStepFinished;
  }
  return kFmuStepError;
}

// The driver returned at an event inside the step: a time, state or step event
// handled strictly after the step's start. Output points are not events, nor is
// the restart at the start that an input change of the importer asks for.
bool eventInsideStep(const DriverState &d, double start) {
  return d.ACTION == kActionAfterEvent && d.T > start &&
         (d.eventFlags[kEventFlagTime] != 0 || d.eventFlags[kEventFlagState] != 0 ||
          d.eventFlags[kEventFlagStep] != 0);
}

// The event-aware step on the current instance.
int32_t eventStep(dsInstance &r, double *time, int32_t *eventFlag, int32_t earlyReturn) {
  DriverState &d = r.driver;
  CosimState &c = r.cosim;
  if (simInitialize() == 0) return kFmuStepError;
  const double start = d.T;
  cosim::jacobianInvalidate(&r);
  StepEnd restore(d);
  const double target = *time;
  d.runEndTime = c.stopTimeNotEnforced != 0 || target < restore.savedRunEndTime()
                     ? target
                     : restore.savedRunEndTime();
  // 10 eps |target| below the target, but no farther than the step's own rounding:
  // far from t = 0 that window reaches back over the whole step (0.1 time units at
  // 1e12), and a step would end where it started and count as done.
  d.endGuard = target - std::min(std::fabs(target) * 10 * d.eps,
                                 common::stepRounding(target, target - start, kStepEndShare));
  storeInputRow(r);

  if (methodIsFixedStep(r.settings.algorithm)) {
    const double span = target - d.T;
    const double hfix = r.settings.maxFixedStep;
    const bool reported = c.stepState == 2 || c.stepState == 3;
    if (span <= 0) {
      if (!reported) c.stepState = 0;
    } else if (hfix <= 0) {
      c.stepState = 0;
    } else if (hfix > span && !reported) {
      d.RINFO[kRinfoHmax - 1] = span;
      c.stepState = 0;
    } else if (!isMultiple(span, hfix)) {
      if (c.stepState != 3) {
        notMultipleMessage(span, hfix, true);
        c.stepState = 3;
      }
    } else if (c.stepState != 3) {
      c.stepState = 2;
    }
  }

  IntermediateStep window(c, start, d.runEndTime);
  const StepLoop loop = runStepLoop(r, [&] {
    if (!eventInsideStep(d, start)) return false;
    if (eventFlag != nullptr) *eventFlag = 1;
    if (earlyReturn == 0) return false;
    *time = d.T;
    return true;
  });
  if (loop.status == kDriverError) explainRefusedStart(d);
  if (loop.status == kDriverTerminate) return kFmuStepTerminated;
  if (loop.stoppedEarly) return kFmuStepEarlyOrUnwound;
  if (loop.status == kDriverFinished) {
    return loop.endReached ? kFmuStepEndReached : kFmuStepFinished;
  }
  return kFmuStepError;
}

}  // namespace

int32_t fmuDoStep(dsInstance *instance, double stepSize) {
  if (instance == nullptr) return kFmuStepError;
  cosim::CurrentInstanceScope current(instance);
  instance->cosim.valuesChanged = 0;
  int32_t result = kFmuStepError;
  // Whatever unwinds past the step's recovery point ends here as well.
  const int32_t unwound = catchAtBorder(int32_t{1}, [&] {
    return runGuarded([&] { result = plainStep(*instance, stepSize); });
  });
  return unwound != 0 ? static_cast<int32_t>(kFmuStepEarlyOrUnwound) : result;
}

int32_t fmuDoStepTo(dsInstance *instance, double targetTime) {
  if (instance == nullptr) return kFmuStepEarlyOrUnwound;
  return fmuDoStep(instance, targetTime - instance->driver.T);
}

int32_t fmuDoStepEvents(dsInstance *instance, double *time, double /*stepSize*/,
                        int32_t *eventFlag, int32_t earlyReturn) {
  if (instance == nullptr || time == nullptr) return kFmuStepError;
  cosim::CurrentInstanceScope current(instance);
  // The step sees every value set before it, as the plain step does: no event
  // update is left for the next read.
  instance->cosim.valuesChanged = 0;
  // No recovery point of its own: a fatal error that reaches this far fails the step.
  return catchAtBorder(static_cast<int32_t>(kFmuStepError),
                       [&] { return eventStep(*instance, time, eventFlag, earlyReturn); });
}

int32_t inputDerivativeStore(dsInstance *instance, int32_t order, int32_t index, double value) {
  if (instance == nullptr) return -1;
  CosimState &c = instance->cosim;
  const int64_t nu = instance->input.nu;
  if (order < 1 || order > kMaxInputDerivativeOrder || index < 0 || index >= nu) return -1;
  if (c.inputDerivatives == nullptr) {
    void *buffer = std::calloc(static_cast<size_t>(kInputDerivativeRows * nu), sizeof(double));
    if (buffer == nullptr) return -1;
    c.inputDerivatives = static_cast<double *>(buffer);
    c.inputDerivativeCount = nu;
  }
  if (index >= c.inputDerivativeCount) return -1;
  if (order > c.inputDerivativeOrder) c.inputDerivativeOrder = order;
  c.inputDerivatives[order * c.inputDerivativeCount + index] = value;
  dsuTaylorInvalidate();
  return 0;
}

namespace {

using DerivativeRefusal = char[300];

// Asks `why` about every entry (it writes the reason when the model does not
// declare the derivative the entry names) and reports each refused entry as an
// error: true when none is. Nothing is stored or written before all are checked.
template <class Why>
bool allDeclared(size_t n, Why &&why) {
  bool declared = true;
  DerivativeRefusal line;
  for (size_t i = 0; i < n; ++i) {
    line[0] = '\0';
    why(i, line);
    if (line[0] != '\0') {
      dsMessage(kMessageError, line);
      declared = false;
    }
  }
  return declared;
}

}  // namespace

int32_t SetRealInputDerivatives(dsInstance *instance, const uint32_t *references, size_t n,
                                const int32_t *orders, const double *values) {
  if (instance == nullptr) return 0;
  if (n > 0 && (references == nullptr || orders == nullptr || values == nullptr)) return 0;
  cosim::CurrentInstanceScope current(instance);
  // The inputs take derivatives of orders 1 to 12.
  const bool declared = allDeclared(n, [&](size_t i, DerivativeRefusal &line) {
    const int reference = static_cast<int>(static_cast<int32_t>(references[i]));
    const int32_t order = orders[i];
    if (order <= 0) {
      locSprintf(line,
                 "SetRealInputDerivatives: order of #r%d# is %d which is less than 1, no input "
                 "derivative will be set for this variable",
                 reference, static_cast<int>(order));
    } else if (order > kMaxInputDerivativeOrder) {
      locSprintf(line,
                 "SetRealInputDerivatives: max order is %d order of #r%d# is %d which is more "
                 "than this, no input derivative will be set for this variable",
                 static_cast<int>(kMaxInputDerivativeOrder), reference, static_cast<int>(order));
    } else if (valueReferenceCategory(references[i]) != kCategoryInput) {
      locSprintf(line,
                 "SetRealInputDerivatives: variable #r%d# is not an input, no input derivative "
                 "will be set for this variable",
                 reference);
    } else if (valueReferenceIndex(references[i]) >= instance->input.nu) {
      locSprintf(line,
                 "SetRealInputDerivatives: valuereference #r%d# is not valid, no input "
                 "derivative will be set for this variable",
                 reference);
    }
  });
  if (!declared) return 0;
  for (size_t i = 0; i < n; ++i) {
    if (inputDerivativeStore(instance, orders[i], valueReferenceIndex(references[i]),
                             values[i]) != 0) {
      return 0;
    }
  }
  return 1;
}

int32_t GetRealOutputDerivatives(dsInstance *instance, const uint32_t *references, size_t n,
                                 const int32_t *orders, double *values) {
  if (instance == nullptr) return 0;
  if (n > 0 && (references == nullptr || orders == nullptr || values == nullptr)) return 0;
  cosim::CurrentInstanceScope current(instance);
  const DriverState &d = instance->driver;
  const CosimState &c = instance->cosim;
  const double dt = d.T - c.savedOutputTime;
  const double *y = d.vec.y != 0 ? dsRealStorage(d.vec.y) : nullptr;
  int64_t ny = c.savedOutputs != nullptr && y != nullptr ? c.savedOutputCount : 0;
  if (ny > d.size.NY) ny = d.size.NY;
  // The outputs have derivatives of order 1.
  const bool declared = allDeclared(n, [&](size_t i, DerivativeRefusal &line) {
    const int reference = static_cast<int>(static_cast<int32_t>(references[i]));
    if (orders[i] != 1) {
      locSprintf(line,
                 "GetRealOutputDerivatives: order of #r%d# is %d. Only Order 1 is supported for "
                 "output derivatives, no output derivative will be set for this variable",
                 reference, static_cast<int>(orders[i]));
    } else if (valueReferenceCategory(references[i]) != kCategoryOutput) {
      locSprintf(line,
                 "GetRealOutputDerivatives: variable #r%d# is not an output, no output "
                 "derivative will be set for this variable",
                 reference);
    } else if (valueReferenceIndex(references[i]) >= ny) {
      locSprintf(line, "GetRealOtuputDerivatives: valuereference #r%d# is not valid. Ignoring",
                 reference);
    }
  });
  if (!declared) return 0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t index = valueReferenceIndex(references[i]);
    cpuTimeOutputObserveOutputs(instance, index, 1);
    if (std::fabs(dt) < 2.220446049250313e-16) {
      values[i] = 0.0;
    } else {
      values[i] = (y[index] - c.savedOutputs[index]) / dt;
    }
  }
  return 1;
}
