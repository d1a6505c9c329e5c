#include "fmi/binding_steps.h"

#include <algorithm>
#include <cmath>

#include "integrators/common/time_rounding.h"

namespace {

// Times that differ by less than this (relative to their size, at least to 1) are
// one time: the importer's sum of its step sizes against the FMU's own.
constexpr double kSameTime = 1e-12;

bool sameTime(double a, double b) {
  return std::fabs(a - b) <= kSameTime * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// How far short of its end (or past it) a step may end and count as having reached
// it: the plain step counts its end reached a little before it (h·1e-9), the
// event-aware step 1e-13 of the time, within the step's own rounding.
double stepEndSlack(double target, double h) {
  return std::max(h * 1e-9,
                  std::min(std::fabs(target) * 1e-13, common::stepRounding(target, h, 1e-9)));
}

// An importer that keeps its time as the sum of its steps from the start time
// (t += h) has that sum off by up to half a spacing of doubles for every step
// taken, and its last step may ask to go past the stop time by as much: it meant
// the stop time. Within (steps + 1) DBL_EPSILON |t| (twice the worst rounding,
// the steps counted as from the start time to the stop time in steps of h) that
// step counts as ending there; never beyond a thousandth of the step, so a step
// that asks past the stop time by a share of the step that matters (0.05 with h
// = 0.1) still ended short, also far from t = 0, where the rounding of a long
// sum reaches whole steps.
constexpr double kSummedEndShare = 1e-3;

double summedStepsRounding(double start, double stop, double h) {
  const double steps = (stop - start) / h;
  // No share of the span (a sum rounds only where it adds): steps + 1 DBL_EPSILON
  // of the larger time.
  const double larger = std::max(std::fabs(start), std::fabs(stop));
  return std::min(kSummedEndShare * h, common::timeRounding(larger, steps + 1.0));
}

// Whether a step that ended at `reached`, before its end `target`, was cut at the
// stop time where the importer's sum of steps meant the stop time.
bool endsAtTheSummedStopTime(FmiBindingState &b, dsInstance *instance, double target, double h,
                             double reached) {
  if (b.table.getExperiment == nullptr || !(h > 0.0)) return false;
  ExperimentRecord experiment;
  b.table.getExperiment(&experiment, instance);
  const double start = experiment.StartTime, stop = experiment.StopTime;
  return reached == stop && target - stop <= summedStepsRounding(start, stop, h);
}

}  // namespace

double fmiTimeReached(FmiBindingState &b, dsInstance *instance, double otherwise) {
  if (b.table.lastSuccessfulTime == nullptr) return otherwise;
  fmiRunTimeEnter(b);
  const double time = b.table.lastSuccessfulTime(instance);
  fmiRunTimeLeave(b);
  return time;
}

bool fmiStepUsable(FmiBindingState &b, FmuMessageFunction log, const char *name,
                   dsInstance *instance, double point, double h, double *now) {
  *now = fmiTimeReached(b, instance, point);
  if (std::isnan(h)) {
    fmiLogFormat(log, 3, "%s: the communication step size is not a number", name);
    return false;
  }
  if (h < 0.0) {
    fmiLogFormat(log, 3, "%s: the communication step size must not be negative", name);
    return false;
  }
  const double end = point + h;
  if (!std::isfinite(point) || !std::isfinite(end)) {
    fmiLogFormat(log, 3, "%s: a step of %g from %g does not end at a finite time", name, h,
                 point);
    return false;
  }
  if (!sameTime(point, *now)) {
    fmiLogFormat(log, 3,
                 "%s: currentCommunicationPoint = %.17g is not the FMU's time %.17g; a step "
                 "starts where the last one ended",
                 name, point, *now);
    return false;
  }
  // Without a stop time the run still cannot pass the experiment's end (1e30). (The
  // method record is read only for a step past the stop time.)
  if (b.table.getExperiment != nullptr && b.table.getMethod != nullptr) {
    ExperimentRecord experiment;
    b.table.getExperiment(&experiment, instance);
    MethodRecord method{};
    if (end > experiment.StopTime) b.table.getMethod(&method, instance);
    if ((method.grid & 8) != 0 && end > experiment.StopTime) {
      fmiLogFormat(log, 3, "%s: a step to %g goes beyond %g, the largest time this run reaches",
                   name, end, experiment.StopTime);
      return false;
    }
  }
  return true;
}

int32_t fmiBindingStepTo(FmiBindingState &b, dsInstance *instance, double targetTime) {
  fmiRunTimeEnter(b);
  int32_t result = b.table.doStepTo(instance, targetTime);
  fmiRunTimeLeave(b);
  return result;
}

FmiStatusCode fmiStepStatus(FmiBindingState &b, FmuMessageFunction log, const char *name,
                            dsInstance *instance, int32_t stepResult, bool earlyReturnAllowed,
                            double target, double h, double reached) {
  FmiStatusCode status;
  switch (stepResult) {
    case kFmuStepFinished:
    case kFmuStepEndReached: {
      const double slack = reached == target ? 0.0 : stepEndSlack(target, h);
      status = reached < target - slack &&
                       !endsAtTheSummedStopTime(b, instance, target, h, reached)
                   ? kFmiDiscard
                   : kFmiOK;
      // A run that went past the step's end is no step the importer asked for.
      if (!(reached <= target + slack)) {
        fmiLogFormat(log, 3, "%s: the step ended at %.17g, past its end %.17g", name, reached,
                     target);
        status = kFmiError;
      }
      break;
    }
    case kFmuStepEarlyOrUnwound:
      status = earlyReturnAllowed ? kFmiOK : kFmiFatal;
      break;
    case kFmuStepTerminated:
      b.terminatedFlag = 1;
      status = kFmiDiscard;
      break;
    default:
      status = kFmiError;
      break;
  }
  b.lastStepFlags = status == kFmiOK || status == kFmiWarning || status == kFmiDiscard ? 1 : 0;
  return status;
}
