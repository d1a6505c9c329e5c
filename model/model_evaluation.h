// The single evaluation entry of a generated model, the same text for every model:
// re-entrance protection, recovery from fatal model errors, the set-up of an
// initial evaluation, the event iteration that repeats the equations until the
// discrete state is consistent, the global homotopy method for initialization and
// the crossing-sign check.
//
// A model supplies a traits type:
//   using Data = ...;                                  // its ModelDataLayout record
//   static void equations(Data &, const ModelEvaluationArgs &, int32_t *ierr);
//   static int dimensions(int32_t *values);            // 11 values, the ninth nrel
//   static void predictCrossing(Data &, double t, const ModelEvaluationArgs &,
//                               const int32_t *dims);  // fixed-step predictor
//   static void eventHook(Data &);                     // at every event start
#pragma once
#include <cstdint>

#include "driver/delays.h"
#include "files/diagnostics.h"
#include "model/model_interface.h"
#include "runtime/block_records.h"
#include "runtime/dsuse.h"
#include "runtime/error_recovery.h"
#include "runtime/model_errors.h"


namespace model_evaluation {

constexpr double kNextEventAtStart = 1e100;
constexpr int32_t kDefaultMaxEventIterations = 25;
constexpr double kDefaultEventTolerance = 1e-10;
constexpr double kHomotopyFirstStep = 0.1;

// Where the equations loop (re)starts.
enum class Resume { EventStart, IterationStart, Equations };

// Hands back the busy word found at entry on every exit, so a nested initial
// evaluation leaves its caller marked busy.
class BusyRestore {
 public:
  BusyRestore(int32_t *busy) : busy_(busy), saved_(*busy) {}
  ~BusyRestore() { *busy_ = saved_; }
  BusyRestore(const BusyRestore &) = delete;
  BusyRestore &operator=(const BusyRestore &) = delete;

 private:
  int32_t *busy_;
  int32_t saved_;
};

inline bool eventLogging(const SettingsRecord &s, int32_t request) {
  return (s.flags & (request == kRequestInitial ? kSettingsEventLogInit : kSettingsEventLog)) != 0;
}

// Starts the global homotopy path at lambda 0 (the simplified problem).
template <class Data>
void startHomotopy(Data &d, const SettingsRecord &s) {
  d.lastHomotopyInit = d.initCount;
  if ((s.flags & kSettingsQuiet) == 0)
    modelLogText("Trying to solve non-linear system using global homotopy-method.");
  d.homotopyActive = 1;
}

template <class Data>
void restartHomotopyPath(Data &d) {
  d.lambda = 0.0;
  d.lambdaPrevious = 0.0;
  if (!(d.lambdaStep > 0.0)) d.lambdaStep = kHomotopyFirstStep;
  emptyModelHook();
  d.status = 0;
}

// The failure path of the homotopy: true when the equations are to be evaluated
// again, false when the path gives up (*ierr stays).
template <class Data>
bool homotopyFailure(Data &d, const SettingsRecord &s, int32_t *ierr, bool afterFatalError) {
  if (afterFatalError && d.homotopyActive == 0 && d.initCount != d.lastHomotopyInit) {
    startHomotopy(d, s);
    restartHomotopyPath(d);
    *ierr = 0;
    return true;
  }
  if (d.lambda > 0.0 && d.lambdaStep > 1e-4) {
    d.status = 0;
    *ierr = 0;
    d.lambda -= d.lambdaStep;
    d.lambdaStep *= 0.5;
    d.lambdaPrevious = d.lambda;
    d.lambda += d.lambdaStep;
    modelLogText("Error: reducing step size for homotopy.");
    d.homotopyStepChanged = 1;
    emptyModelHook();
    return true;
  }
  if (d.lambda > 0.0) {
    modelLogText(d.lambdaPrevious <= 0.0
                     ? "Error: adaptive homotopy method could not start using actual - check that "
                       "actual and simplified arguments are similar."
                     : "Error: adaptive homotopy method got stuck after starting. Can set scripting "
                       "flag Advanced.DebugHomotopy=true; simulate again, and open continuation.csv "
                       "to investigate");
  } else {
    modelLogText("Error: could not solve simplified initialization for homotopy method.");
  }
  return false;
}

// Steps 4 to 14 of one evaluation; `resume` Equations re-enters at the equations
// (after a homotopy restart that followed a fatal error).
template <class Model>
void evaluationBody(typename Model::Data &d, int32_t *request, int32_t *icall,
                    const ModelEvaluationArgs &a, int32_t *ierr, SettingsRecord &s, TimeRecord &tr,
                    Resume resume) {
  const double T = *a.time;
  // The request in a register: the many stores into the records below could
  // otherwise alias it. Written back where the algorithm rewrites it.
  int32_t req = *request;
  int32_t dims[11] = {};
  Model::dimensions(dims);
  const int32_t nrel = dims[8];
  if (resume != Resume::Equations) {
    // 4-6: the kind of evaluation.
    d.time = T;
    d.lastRequest = req;
    d.initial = req == kRequestInitial;
    d.eventActive = 0;
    d.runStatusWord = 0;
    if (d.phase == 0 || d.phase == 2) {
      d.discreteChanged = 0;
      d.discreteChanged2 = 0;
      d.discreteChanged3 = 0;
      if (d.initial) {
        d.lastSettingsCount = 0;
        ++s.changeCounter;
      }
    }
    d.settingsChanged = d.lastSettingsCount != s.changeCounter;
    if (d.settingsChanged) *icall = 0;
    d.lastSettingsCount = s.changeCounter;
    if (d.initial && s.raiseAtInitial != 0) ++s.changeCounter;
    d.event = d.initial || req == kRequestEvent || req == kRequestTerminal ||
              d.settingsChanged;
    s.eventFlag = d.event;
    if (d.initial) ++d.initCount;
    d.status = 0;
    s.clearedWord12 = 0;
    // 7: set-up of an initial evaluation.
    if (d.initial) {
      for (ModelOwnRecord &r : d.records) {
        r.text = "";
        r.word = 0;
      }
      for (int32_t &w : d.pendingEvents) w = 0;
      s.snapshotRequest = 0;
      d.unsetMarkers[0] = d.unsetMarkers[1] = kModelUnset;
      for (double &m : d.eventTimeMarkers) m = kModelUnset;
      d.initialTime = T;
      d.initialPending = 1;
      s.flags = 0;
      d.maxEventIterations = kDefaultMaxEventIterations;
      d.eventTolerance = kDefaultEventTolerance;
      int32_t type = 2;
      int32_t err = 0;
      BLO3SII(&type, &s.flags, &err);
      type = 3;
      BLO3SII(&type, &d.maxEventIterations, &err);
      type = 4;
      BLO3SID(&type, &d.eventTolerance, &err);
      type = 5;
      BLO3SID(&type, &d.optionReal5, &err);
      emptyModelHook();  // linear-equation hook
      if (Model::Data::sizes::delays > 0 && d.delays[0].times == nullptr &&
          delayAlloc(d.delays.data(), Model::Data::sizes::delays, Model::Data::sizes::delayEntries) != 0) {
        *ierr = -500;
        return;
      }
      for (auto &counters : d.nonlinearCounters) counters.fill(0);
      d.objects.fill(nullptr);
    }
    // 8.
    if (d.event && d.crossingCheck == 0) s.stopWord = 0;
    if (d.initial) {
      d.savedCrossings.fill(1.0);
      for (int32_t k = 0; k < 2 * nrel; ++k) a.crossings[k] = 1.0;
    }
    if (s.relationStateOp != 0) {
      for (int32_t &state : d.relationState) {
        if (s.relationStateOp == 1 && (state & 0x80) != 0) state |= 0x100;
        if (s.relationStateOp == 2) state &= 0x7F;
      }
      s.relationStateOp = 0;
    }
    if (d.phase < 3) d.eventIteration = 0;
    // 9: an early time event becomes a crossing evaluation.
    if (d.crossingCheck != 0 && req == kRequestEvent && T < tr.nextTimeEvent &&
        s.stopWord == 0) {
      d.event = 0;
      *request = req = kRequestCrossings;
      d.eventIteration = 1;
    }
    resume = d.phase == 5 ? Resume::Equations : Resume::EventStart;
  }

  for (;;) {
    if (resume == Resume::EventStart) {
      // 10a.
      if (d.event) {
        tr.nextTimeEvent = kNextEventAtStart;
        d.eventActive = 1;
      }
      if (req == kRequestCrossings || (d.event && d.phase != 3 && d.phase != 4))
        d.relationFired.fill(0);
      if (d.event) Model::eventHook(d);
      resume = Resume::IterationStart;
    }
    if (resume == Resume::IterationStart) {
      // 10b.
      d.homotopyStepChanged = 0;
      if (d.event) ++d.eventCount;
      if (d.eventIteration % 11 == 10) d.relationFired.fill(0);
      d.forceIteration = 0;
      ++d.eventIteration;
      if (eventLogging(s, req)) {
        int32_t iteration = d.eventIteration;
        if (req == kRequestInitial && !d.initial) ++iteration;
        dsEventLog(iteration, T, 0.0, nullptr, 0, 0);
      }
      d.crossingChanged = 0;
      d.changedAux = 0;
    }
    // 10c.
    Model::equations(d, a, ierr);

    // 11: homotopy hand-over.
    if (*ierr >= 1 && *ierr <= 4 && T <= d.initialTime && d.eventIteration < 2 &&
        d.homotopyEnabled != 0 && d.homotopyActive == 0 && d.initCount != d.lastHomotopyInit) {
      startHomotopy(d, s);
      *ierr = -997;
    }
    if (*ierr == -997 && d.homotopyActive != 0) {
      restartHomotopyPath(d);
      *ierr = 0;
      resume = Resume::Equations;
      continue;
    }
    if (*ierr == -996 && d.homotopyActive != 0) {
      d.status = 0;
      *ierr = 0;
      if (d.lambda >= 1.0) {
        d.homotopyActive = 0;
      } else {
        if (!(d.lambdaStep > 0.0)) d.lambdaStep = kHomotopyFirstStep;
        if (d.lambdaStep < 0.08 && d.lambda > d.lambdaPrevious + 6 * d.lambdaStep)
          d.lambdaStep *= 2;
        d.lambda += d.lambdaStep;
        if (d.lambda > 0.999999999) d.lambda = 1.0;
        d.homotopyStepChanged = 0;
        emptyModelHook();
        resume = Resume::Equations;
        continue;
      }
    } else if (*ierr != 0 && d.homotopyActive != 0) {
      if (homotopyFailure(d, s, ierr, false)) {
        resume = Resume::Equations;
        continue;
      }
    }

    // 13: convergence test.
    if (d.forceIteration != 0) {
      resume = Resume::IterationStart;
      continue;
    }
    if (d.phase == -1) d.phase = 0;
    if (d.crossingCheck != 0 && req == kRequestCrossings && d.eventIteration == 2) {
      for (int32_t k = 0; k < 2 * nrel; ++k)
        if (d.savedCrossings[k] * a.crossings[k] < 0.0) d.crossingChanged = 1;
      if (d.crossingChanged) {
        *request = req = kRequestEvent;
        d.event = 1;
        d.eventIteration = 0;
        resume = Resume::EventStart;
        continue;
      }
    }
    if (d.crossingChanged) d.eventActive = 1;
    bool exceeded = d.eventIteration > d.maxEventIterations;
    bool converged = d.restartRequest == 0 && (!d.initial || nrel < 1) && !d.crossingChanged;
    const bool logging = eventLogging(s, req);
    if (exceeded) {
      modelLogText("");
      modelLogReal("ERROR: Finding consistent restart conditions failed at time: ", T);
      modelLogText("");
      if (logging)
        dsEventLog(-5, T,
                   req == kRequestInitial ? 1.0 : req == kRequestTerminal ? 2.0 : 0.0,
                   nullptr, 0, 0);
      *ierr = 1;
      d.status = 1;
      break;
    }
    if (converged) {
      d.phase = 0;
      d.initial = d.initialPending;
      d.initialPending = 0;
      if (((d.initial && nrel > 0) || d.crossingChanged || d.eventIteration > 1) && logging)
        modelLogReal("      during event at Time : ", T);
      if (req == kRequestInitial && (s.flags & (kSettingsEventLog | kSettingsEventLogInit)))
        dsEventLog(-3, T, 0.0, nullptr, (s.flags & kSettingsEventLogInit) != 0, 0);
      if (req == kRequestTerminal && (s.flags & kSettingsEventLog))
        dsEventLog(-4, T, 0.0, nullptr, 0, 0);
      if (*ierr == 0 && !d.initial && d.event && d.discreteChanged == 0 &&
          d.discreteChanged2 == 0 &&
          (req == kRequestEvent || req == kRequestTerminal)) {
        if (d.discreteChanged3 != 0) {
          *ierr = -994;
        } else {
          *ierr = -995;
          dsEventLog(-6, T, 0.0, nullptr, 0, 0);
          if (req == kRequestEvent && d.pendingEvents[0] != 0) {
            d.eventTimeMarkers[0] = d.eventTimeMarkers[2];
            d.eventTimeMarkers[1] = d.eventTimeMarkers[3];
          }
        }
      }
      if (req != kRequestAuxiliaries && req != kRequestCrossings) d.pendingEvents[0] = 0;
      if (s.fixedStepMode != 0) Model::predictCrossing(d, T, a, dims);
      if (d.event) {
        for (int32_t k = 0; k < nrel; ++k) {
          if (d.relationFired[k] == 0) {
            if ((d.relationState[k] & 0x4) != 0 || a.crossings[2 * k + 1] == 0.0)
              a.crossings[2 * k] = a.crossings[2 * k + 1] = 0.1;
            d.relationState[k] &= ~0x7E;
          } else {
            d.relationState[k] &= ~0x7C;
          }
        }
        if (d.crossingCheck != 0)
          for (int32_t k = 0; k < 2 * nrel; ++k) d.savedCrossings[k] = a.crossings[k];
      }
      *icall = req;
      break;
    }
    if (d.status != 0 || *ierr != 0) break;
    // Another iteration.
    if (logging) {
      if (d.phase == 0 || d.phase == 4) modelLogText("Iterating to find consistent restart conditions.");
    } else if (d.eventIteration == d.maxEventIterations && (s.flags & kSettingsQuiet) == 0) {
      modelLogText("");
      modelLogText("On the final iteration for restart conditions we get:");
      s.flags |= kSettingsEventLog;
    }
    if (d.restartRequest == 1) {
      d.restartRequest = 2;
    } else {
      if (d.initial) d.eventIteration = 0;
      d.initial = 0;
      d.restartRequest = 0;
    }
    d.settingsChanged = d.settingsChanged && d.changedAux;
    d.event = 1;
    *icall = 0;
    if (d.phase == 4) d.phase = 0;
    if (d.phase == 0) {
      resume = Resume::IterationStart;
      continue;
    }
    d.phase = 3;
    break;
  }
  // 14.
  if (d.status != 0 && *ierr == 0) *ierr = d.status;
}

}  // namespace model_evaluation

// The evaluation entry of a generated model on its record `d`. Returns 0; the
// result is in *ierr (a DsblockStatus).
template <class Model>
int modelEvaluateGeneric(typename Model::Data *d, int32_t *request, int32_t *icall,
                         const ModelEvaluationArgs *args, int32_t *ierr) {
  using namespace model_evaluation;
  evaluationEntryHook(d);
  // A nested call during an evaluation: an auxiliary request returns silently,
  // others fail; a nested initial evaluation runs normally.
  if (d->busy != 0 && *request != kRequestInitial) {
    if (*request != kRequestAuxiliaries) *ierr = 1;
    return 0;
  }
  BusyRestore busy(&d->busy);
  d->busy = 1;
  // Blank records stand in for missing ones (cleared only then: every evaluation
  // passes here).
  SettingsRecord localSettings;
  TimeRecord localTime;
  SettingsRecord *settings = args->settings;
  if (settings == nullptr) {
    localSettings = SettingsRecord{};
    settings = &localSettings;
  }
  TimeRecord *timeRecord = args->timeRecord;
  if (timeRecord == nullptr) {
    localTime = TimeRecord{};
    timeRecord = &localTime;
  }
  SettingsRecord &s = *settings;
  TimeRecord &tr = *timeRecord;
  Resume resume = Resume::EventStart;
  for (;;) {
    int32_t jump = runInEvaluationContext(
        [&] { evaluationBody<Model>(*d, request, icall, *args, ierr, s, tr, resume); });
    if (jump == 0) break;
    *ierr = 1;
    if (!(*args->time <= d->initialTime && d->eventIteration < 2 && d->homotopyEnabled != 0)) break;
    if (!homotopyFailure(*d, s, ierr, true)) break;
    resume = Resume::Equations;
  }
  return 0;
}
