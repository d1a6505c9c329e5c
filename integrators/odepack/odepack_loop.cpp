// The step loop of LSODE and LSODAR and what a call hands back: the pending
// step-event query, the step limit, the weights and the tolerance test before
// each step, the T + H = T warnings, the step itself, what an accepted step means
// for the task (and for LSODAR its roots, the tool link's stop request and a
// switch of the family), and the three ways a call returns.
#include <algorithm>
#include <cmath>

#include "integrators/common/covered_step.h"
#include "integrators/common/finite.h"
#include "integrators/integrator_env.h"
#include "integrators/odepack/odepack_entry_internal.h"

namespace odepack {

namespace env = integrator_env;

bool EntryDriver::query(double t, bool &wanted) {
  control_[kControlStepQuery] = 1;
  bool ok = true;
  if (a_.lsodar) {
    env::askForStepEvent(control_);
  } else {
    // The derivative goes to SAVF, which the next step computes anew.
    ok = a_.f(control_, &t, a_.x, call().savf(), a_.rpar, a_.ipar) != 1;
  }
  wanted = control_[kControlStepQuery] == 1;
  control_[kControlModelWord] = 0;
  control_[kControlStepQuery] = 0;
  return ok;
}

// The pending query at the end of the last accepted step, with X its solution: a
// yes returns IDID 5 there.
EntryDriver::Exit EntryDriver::queryAtTn() {
  IDUM(kQueryPending) = 0;
  if (INFO(kInfoStepEvents) != 1) return Exit::Proceed;
  Call c = call();
  std::copy(c.yh(1), c.yh(1) + n_, a_.x);
  bool wanted = false;
  if (!query(s_.TN, wanted)) return Exit::Fatal;
  if (!wanted) return Exit::Proceed;
  *a_.t = s_.TN;
  outcome_ = Outcome::StepEvent;
  return Exit::Success;
}

EntryDriver::Exit EntryDriver::weights() {
  // Row 1 of the history and the weights, without the view of a whole call: this
  // runs before every step.
  double *ewt = DUM.at(s_.LEWT);
  odepackErrorWeights(n_, o_.tolKind, a_.rtol, a_.atol, DUM.at(s_.LYH), ewt);
  for (fint i = 0; i < n_; ++i) {
    if (ewt[i] <= 0.0) {
      const double reals[2] = {s_.TN, ewt[i]};
      const fint ints[1] = {i + 1};
      env::numberedMessage(34, reals, ints);
      return Exit::Fatal;
    }
    ewt[i] = 1.0 / ewt[i];
  }
  return Exit::Proceed;
}

// Tolerances below what the arithmetic resolves are raised by the reported
// factor before IDID -2, so that the driver's continuation gets on.
EntryDriver::Exit EntryDriver::toleranceTest() {
  const double *yh1 = DUM.at(s_.LYH), *ewt = DUM.at(s_.LEWT);
  const double tolsf = s_.UROUND * (a_.lsodar ? odepackMaxNorm(n_, yh1, ewt)
                                              : odepackRmsNorm(n_, yh1, ewt));
  if (tolsf <= (a_.lsodar ? 0.01 : 1.0)) return Exit::Proceed;
  const double factor = (a_.lsodar ? 200.0 : 2.0) * tolsf;
  DUM(kTolScale) = factor;
  const fint count = o_.tolKind == 4 ? n_ : 1;
  for (fint i = 0; i < count; ++i) {
    a_.rtol[i] *= factor;
    a_.atol[i] *= factor;
  }
  // The history is ready to continue from, even before a first step.
  s_.INIT = 1;
  *a_.idid = kIdidTolTooSmall;
  return Exit::Failure;
}

// The index of the state with the largest weighted correction, for the report.
void EntryDriver::largestError() {
  Call c = call();
  const double *acor = c.acor(), *ewt = c.ewt();
  double big = 0.0;
  fint imxer = 1;
  for (fint i = 0; i < n_; ++i) {
    const double size = std::fabs(acor[i] * ewt[i]);
    if (size > big) {
      big = size;
      imxer = i + 1;
    }
  }
  IDUM(kLargestError) = imxer;
}

EntryDriver::Exit EntryDriver::loop(bool fromToleranceTest) {
  Call c = call();
  c.relativeTolerance = common::smallestRelativeTolerance(n_, o_.tolKind == 4, a_.rtol);
  c.shiftAllowance =
      common::shiftAllowance(s_.TN, *a_.tout, o_.task == 2 || o_.task == 5, env::runOrigin(),
                             ng() == 0 && INFO(kInfoStepEvents) != 1);
  int steps = 0;  // accepted in this call (the count since the start stops at INT32_MAX)
  for (bool top = !fromToleranceTest;; top = true) {
    if (top) {
      if (IDUM(kQueryPending) == 1) {
        const Exit e = queryAtTn();
        if (e != Exit::Proceed) return e;
      }
      if (a_.lsodar && dsStepOutputsWanted()) dsSaveStepOutputs(s_.TN);
      if (steps >= s_.MXSTEP) {
        *a_.idid = kIdidTooMuchWork;
        return Exit::Failure;
      }
      const Exit e = weights();
      if (e != Exit::Proceed) return e;
    }
    Exit e = toleranceTest();
    if (e != Exit::Proceed) return e;
    if (s_.TN + s_.H == s_.TN) {
      countOn(s_.NHNIL);
      if (s_.NHNIL <= s_.MXHNIL) {
        const double reals[2] = {a_.lsodar ? s_.TN : *a_.t, s_.H};
        env::numberedMessage(36, reals, nullptr);
        if (s_.NHNIL == s_.MXHNIL) env::inputError(50, 0.0, 0.0, s_.MXHNIL);
      }
    }
    if ((a_.lsodar ? lsodarStep(c) : lsodeStep(c)) != 0) return Exit::Fatal;
    IDUM(kQueryPending) = 1;
    if (s_.KFLAG < 0) {
      *a_.idid = s_.KFLAG == -1 ? kIdidErrorTest : kIdidConvergence;
      largestError();
      return Exit::Failure;
    }
    steps += 1;
    common::stepTaken(c.shiftAllowance);
    e = afterStep();
    if (e != Exit::Proceed) return e;
  }
}

// An accepted step: roots, then what the task asks for.
EntryDriver::Exit EntryDriver::afterStep() {
  int task = o_.task;
  if (a_.lsodar) {
    if (!env::embedded() && env::toolPoll(s_.TN) != 0) {
      *a_.idid = kIdidToolStop;
      largestError();
      return Exit::Failure;
    }
  }
  s_.INIT = 1;
  if (a_.lsodar) {
    if (s_.METH != sw_.MUSED) {
      // The step routine switched the family: its order limit and matrix.
      sw_.TSW = s_.TN;
      s_.MAXORD = s_.METH == 2 ? sw_.MXORDS : sw_.MXORDN;
      if (s_.METH == 2) DUM(s_.LWM) = std::sqrt(s_.UROUND);
      sw_.INSUFR = std::min(sw_.INSUFR, 1);
      sw_.INSUFI = std::min(sw_.INSUFI, 1);
      s_.JSTART = -1;
    }
    if (ng() > 0) {
      Call c = call();
      fint irt = 0;
      env::setSettingsWord(env::kSettingsCrossingPhase, 1);
      const int result = RPDOC4(3, c, roots(), rc_, irt);
      env::setSettingsWord(env::kSettingsCrossingPhase, 2);
      if (result != 0) return Exit::Fatal;
      if (irt == 1 || irt == 14) return returnAtRoot(irt);
    }
    if (task == 5 && toutReached()) {
      oneStepCode_ = s_.TN == *a_.tout ? kIdidTout : kIdidTstop;
      task = 4;
    }
  }
  switch (task) {
    case 1:
      return toutReached() ? returnAtTout() : Exit::Proceed;
    case 2:
      return returnAtTn();
    case 4: {
      if (toutReached()) return returnAtTout();
      if (stopHit()) {
        hitTstop_ = 1;
        return returnAtTn();
      }
      const Exit e = queryAtTn();
      if (e != Exit::Proceed) return e;
      cutAtTstop();
      return Exit::Proceed;
    }
    default:  // 5
      if (stopHit()) hitTstop_ = 1;
      return returnAtTn();
  }
}

EntryDriver::Exit EntryDriver::returnAtTn() {
  Call c = call();
  std::copy(c.yh(1), c.yh(1) + n_, a_.x);
  *a_.t = hitTstop_ != 0 ? o_.tstop : s_.TN;
  outcome_ = Outcome::AtTn;
  return Exit::Success;
}

EntryDriver::Exit EntryDriver::returnAtTout() {
  Call c = call();
  if (RPDOZ3(*a_.tout, 0, c.yh(1), s_.NYH, a_.x) != 0) return Exit::Fatal;
  *a_.t = *a_.tout;
  interpolated_ = s_.TN != *a_.tout ? 1 : 0;
  outcome_ = Outcome::AtTout;
  return Exit::Success;
}

EntryDriver::Exit EntryDriver::returnAtRoot(fint irt) {
  rc_.IRFND = 1;
  *a_.t = rc_.T0;
  irt_ = irt;
  outcome_ = Outcome::Root;
  return Exit::Success;
}

void EntryDriver::statistics() {
  DUM(kLastStep) = s_.HU;
  DUM(kNextStep) = s_.H;
  DUM(kTimeReached) = s_.TN;
  IDUM(kSteps) = s_.NST;
  IDUM(kEvaluations) = s_.NFE;
  IDUM(kMatrices) = s_.NJE;
  IDUM(kLastOrder) = s_.NQU;
  IDUM(kNextOrder) = s_.NQ;
  RINFO(kRinfoLastStep) = DUM(kLastStep);
  RINFO(kRinfoNextStep) = DUM(kNextStep);
  RINFO(6) = DUM(kTolScale);
  RINFO(kRinfoTimeReached) = DUM(kTimeReached);
  IINFO(kIinfoOrder) = IDUM(kLastOrder);
  IINFO(kIinfoNextOrder) = IDUM(kNextOrder);
  IINFO(kIinfoEvaluations) = IDUM(kEvaluations);
  IINFO(kIinfoJacobians) = IDUM(kMatrices);
  IINFO(kIinfoSteps) = IDUM(kSteps);
  IINFO(12) = IDUM(kLargestError);
  if (a_.lsodar) {
    DUM(kSwitchTime) = sw_.TSW;
    IDUM(kCrossingEvals) = rc_.NGE;
    IDUM(kLastFamily) = sw_.MUSED;
    IDUM(kNextFamily) = s_.METH;
    RINFO(8) = DUM(kSwitchTime);
    IINFO(kIinfoCrossingEvals) = IDUM(kCrossingEvals);
    IINFO(15) = IDUM(kLastFamily);
    IINFO(16) = IDUM(kNextFamily);
  }
}

int EntryDriver::finish(Exit e) {
  if (e == Exit::Fatal) {
    env::trace(a_.name);
    INFO(kInfoStart) = -1;
    return kEntryFatal;
  }
  s_.ILLIN = 0;
  // A success whose state is not finite ends as the steps end where a new state
  // overflows (IDID -7), at TN with the state there.
  if (e == Exit::Success && !common::allFinite(n_, a_.x)) {
    *a_.idid = kIdidConvergence;
    e = Exit::Failure;
  }
  if (e == Exit::Failure) {
    Call c = call();
    std::copy(c.yh(1), c.yh(1) + n_, a_.x);
    *a_.t = s_.TN;
    statistics();
    if (a_.lsodar) rc_.TLAST = *a_.t;
    INFO(kInfoStart) = -1;
    return kEntryReadIdid;
  }
  statistics();
  if (a_.lsodar) rc_.TLAST = *a_.t;
  if (outcome_ == Outcome::StepEvent) {
    *a_.idid = kIdidStepEvent;
    INFO(kInfoStart) = 1;
    return kEntryReadIdid;
  }
  // The end of the last accepted step is offered now, unless the call returns
  // at TOUT behind it while integrating to TOUT: then it is offered at the start
  // of the next call, at the step's end.
  if (outcome_ == Outcome::AtTout && interpolated_ != 0 && o_.task == 1) {
    IDUM(kQueryPending) = 0;
  }
  if (IDUM(kQueryPending) == 1 && INFO(kInfoStepEvents) == 1) {
    IDUM(kQueryPending) = 0;
    bool wanted = false;
    if (!query(*a_.t, wanted)) {
      env::trace(a_.name);
      INFO(kInfoStart) = -1;
      return kEntryFatal;
    }
    if (wanted) {
      *a_.idid = kIdidStepEvent;
      return kEntryReadIdid;
    }
  }
  if (interpolated_ != 0) IDUM(kQueryPending) = 1;
  if (outcome_ == Outcome::Root) {
    if (irt_ == 14)
      *a_.idid = kIdidRootRestart;
    else if (o_.task == 5 && rc_.T0 == s_.TN)
      *a_.idid = kIdidRootAtStep;
    else
      *a_.idid = kIdidRoot;
  } else if (hitTstop_ != 0) {
    *a_.idid = kIdidTstop;
  } else if (a_.lsodar && o_.task == 2) {
    *a_.idid = kIdidStep;
  } else if (a_.lsodar && o_.task == 5) {
    *a_.idid = oneStepCode_ != 0 ? oneStepCode_ : kIdidStep;
  } else {
    *a_.idid = kIdidTout;
  }
  INFO(kInfoStart) = 1;
  return kEntryReadIdid;
}

}  // namespace odepack
