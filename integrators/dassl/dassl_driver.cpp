// The outer driver of the DASSL family (Petzold's DDASSL): the frame of one entry
// call and the checks and rules of the published driver its entries share.
#include "integrators/dassl/dassl_driver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "integrators/common/error_weights.h"
#include "integrators/common/finite.h"
#include "integrators/common/time_rounding.h"
#include "integrators/integrator_env.h"

namespace dassl {

namespace env = integrator_env;

InputError toleranceError(fint neq, const fint *info, const double *rtol, const double *atol) {
  InputError e;
  bool positive = false;
  for (fint i = 1; i <= neq; ++i) {
    const fint k = info[kInfoVectorTol - 1] == 1 ? i : 1;
    if (rtol[k - 1] < 0.0) {
      e.number = 6;
      return e;
    }
    if (atol[k - 1] < 0.0) {
      e.number = 7;
      return e;
    }
    if (rtol[k - 1] > 0.0 || atol[k - 1] > 0.0) positive = true;
  }
  if (!positive) e.number = 8;
  return e;
}

InputError firstStep(const fint *info, double t, double tout, double h0Given, double hmax,
                     double tstop, fint neq, const double *xd, const double *wt, double &h0) {
  InputError e;
  auto fail = [&](int number, double r1 = 0.0, double r2 = 0.0) {
    e.number = number;
    e.r1 = r1;
    e.r2 = r2;
    return e;
  };
  if (info[kInfoH0 - 1] == 1) {
    h0 = h0Given;
    if (productSign(tout - t, h0) < 0) return fail(11, tout, t);
    if (h0 == 0.0) return fail(12);
  } else {
    h0 = 0.001 * std::fabs(tout - t);
    const double xdnorm = norm(neq, xd, wt);
    if (xdnorm > 0.5 / h0) h0 = 0.5 / xdnorm;
    h0 = std::copysign(h0, tout - t);
    // An interval of a few denormals gives no step at all: a zero step would pass
    // every later sign test and advance nothing.
    if (h0 == 0.0) return fail(14, tout, t);
  }
  if (info[kInfoHmax - 1] == 1 && std::fabs(h0) / hmax > 1.0) h0 /= std::fabs(h0) / hmax;
  if (info[kInfoTstop - 1] == 1) {
    if (productSign(tstop - t, h0) < 0) return fail(15, tstop, t);
    if (productSign(t + h0 - tstop, h0) > 0) h0 = tstop - t;
    if (productSign(tstop - tout, h0) < 0) return fail(9, tstop, tout);
  }
  return e;
}

bool raiseTinyTolerances(fint neq, const fint *info, double *rtol, double *atol,
                         const double *phi1, const double *wt, double uround) {
  const double r = norm(neq, phi1, wt) * 100.0 * uround;
  if (!(r > 1.0)) return false;
  const fint count = info[kInfoVectorTol - 1] == 1 ? neq : 1;
  for (fint i = 0; i < count; ++i) {
    rtol[i] *= r;
    atol[i] *= r;
  }
  return true;
}

EntryFrame::Exit EntryFrame::inputError(int number, double r1, double r2, fint i1, fint i2) {
  env::inputError(number, r1, r2, i1, i2);
  return Exit::Fatal;
}

void EntryFrame::bindCall(Call &c) {
  c.res = a_.res;
  c.control = control_;
  c.rpar = a_.rpar;
  c.ipar = a_.ipar;
  c.neq = neq_;
  c.info = a_.info;
  c.dum = DUM;
  c.idum = IDUM;
}

EntryFrame::Exit EntryFrame::firstCallOptions(int lastSlot) {
  for (int i = 1; i <= 3; ++i) IDUM(i) = IINFO(i);
  DUM(kHmax) = RINFO(kRinfoHmax);
  DUM(kH) = RINFO(kRinfoH0);
  for (int i = 2; i <= lastSlot; ++i)
    if (INFO(i) != 0 && INFO(i) != 1) return inputError(1);
  if (INFO(kInfoStepEvents) != 0 && INFO(kInfoStepEvents) != 1) return inputError(1);
  return Exit::Proceed;
}

EntryFrame::Exit EntryFrame::maxordInRange() {
  const fint maxord = IDUM(kMaxord);
  return maxord >= 1 && maxord <= 5 ? Exit::Proceed : inputError(3, 0.0, 0.0, maxord);
}

EntryFrame::Exit EntryFrame::maxordOption() {
  if (INFO(kInfoMaxord) == 1) return maxordInRange();
  IDUM(kMaxord) = 5;
  return Exit::Proceed;
}

EntryFrame::Exit EntryFrame::startChecks(double &h0) {
  const double t = *a_.t, tout = *a_.tout;
  tn_ = t;
  *a_.idid = 1;
  IDUM(kStepAccepted) = 0;
  common::errorWeights(neq_, INFO(kInfoVectorTol), a_.rtol, a_.atol, a_.x, wt_);
  for (fint i = 0; i < neq_; ++i)
    if (!(wt_[i] > 0.0)) return inputError(13);
  DUM(kUround) = kUnitRoundoff;
  hmin_ = 4.0 * kUnitRoundoff * std::max(std::fabs(t), std::fabs(tout));
  if (hmin_ > std::fabs(tout - t)) return inputError(14, tout, t);
  const InputError e =
      firstStep(a_.info, t, tout, DUM(kH), DUM(kHmax), DUM(kTstop), neq_, a_.xd, wt_, h0);
  return e.number != 0 ? inputError(e) : Exit::Proceed;
}

void EntryFrame::startHistory() {
  double *phi2 = phi_ + neq_;
  for (fint i = 0; i < neq_; ++i) {
    phi_[i] = a_.x[i];
    phi2[i] = h_ * a_.xd[i];
  }
}

EntryFrame::Exit EntryFrame::queryAfterStep() {
  if (IDUM(kStepAccepted) != 1 || INFO(kInfoStepEvents) != 1) return Exit::Proceed;
  IDUM(kStepAccepted) = 0;
  if (!stepEventQuery(tn_)) return Exit::Fatal;
  const bool wanted = control_[kControlStepQuery] == 1;
  control_[kControlModelWord] = 0;
  control_[kControlStepQuery] = 0;
  if (!wanted) return Exit::Proceed;
  *a_.idid = kIdidStepEvent;
  *a_.t = tn_;
  return Exit::Normal;
}

EntryFrame::Exit EntryFrame::weightsAndTolerances() {
  common::errorWeights(neq_, INFO(kInfoVectorTol), a_.rtol, a_.atol, phi_, wt_);
  for (fint i = 0; i < neq_; ++i)
    if (!(wt_[i] > 0.0)) {
      *a_.idid = kIdidBadWeight;
      return Exit::Failure;
    }
  const double uround = DUM(kUround);
  if (raiseTinyTolerances(neq_, a_.info, a_.rtol, a_.atol, phi_, wt_, uround)) {
    *a_.idid = kIdidTolTooSmall;
    return Exit::Failure;
  }
  hmin_ = 4.0 * uround * std::max(std::fabs(tn_), std::fabs(*a_.tout));
  return Exit::Proceed;
}

[[gnu::noinline]] bool EntryFrame::tstopWithinReach(double tstop) const {
  const double share = 100.0 * DUM(kUround);
  if (common::withinStepRounding(tn_, tstop, h_, share)) return true;
  // The weights hold the state, not the time: the return at TSTOP does not pass
  // a TOUT before it (an FMU's step end before its stop time) by more than the
  // step's rounding.
  const double tout = *a_.tout;
  return common::incrementWithinWeights(neq_, tstop - tn_, a_.xd, wt_) &&
         (std::copysign(1.0, h_) * (tstop - tout) <= 0.0 ||
          common::withinStepRounding(tout, tstop, h_, share));
}

EntryFrame::Exit EntryFrame::returnAt(double when, int idid) {
  // Coefficients that are not finite come of kept step sums or a kept TN out of
  // their range.
  if (!interpolate(tn_, when, a_.x, a_.xd, neq_, IDUM(kOrderOld), phi_, DUM.at(kPsi)))
    return inputError(28);
  *a_.t = when;
  *a_.idid = idid;
  return Exit::Normal;
}

bool EntryFrame::stepEventQuery(double t) {
  fint ires = 0;
  control_[kControlStepQuery] = 1;
  return a_.res(control_, &t, a_.x, a_.xd, delta_, &ires, a_.rpar, a_.ipar) == 0;
}

void EntryFrame::statistics() {
  IINFO(kIinfoOrder) = IDUM(kOrderOld);
  IINFO(kIinfoNextOrder) = IDUM(kOrder);
  IINFO(kIinfoEvaluations) = IDUM(kResiduals);
  IINFO(kIinfoJacobians) = IDUM(kJacobians);
  IINFO(kIinfoSteps) = IDUM(kSteps);
  IINFO(kIinfoErrorFails) = IDUM(kErrorFails);
  IINFO(kIinfoConvFails) = IDUM(kConvFails);
  if (crossingStatistics_) IINFO(kIinfoCrossingEvals) = IDUM(kCrossingEvals);
  RINFO(kRinfoLastStep) = DUM(kHold);
  RINFO(kRinfoNextStep) = DUM(kH);
  RINFO(kRinfoTimeReached) = DUM(kTn);
}

int EntryFrame::run() {
  *a_.idid = 0;
  DUM(kTstop) = RINFO(kRinfoTstop);
  readDimensions();
  Exit e;
  const fint start = INFO(kInfoStart);
  if (start == 1) {
    e = historyChecks();
    if (e == Exit::Proceed) IDUM(kStepsAtCall) = IDUM(kSteps);
  } else if (start == -1) {
    e = inputError(21, *a_.t);
  } else if (start != 0) {
    e = inputError(1);
  } else {
    // A start begins by forgetting the last one: refused, it leaves nothing to
    // continue.
    firstCall_ = true;
    if (*a_.ldum >= kStarted) DUM(kStarted) = 0.0;
    e = firstCallChecks();
  }
  if (e == Exit::Proceed) e = everyCallChecks();
  if (e == Exit::Proceed) {
    layout();
    if (!firstCall_) {
      e = continuation();
    } else {
      e = firstCall();
      // Started: a history laid out, and TN and H written at the exit whatever the
      // steps give (after -1 and -2 the integration goes on); a fatal end below
      // takes it back. Set here, the continuations pay nothing for it.
      if (e == Exit::Proceed || e == Exit::Normal) DUM(kStarted) = 1.0;
    }
  }
  if (e == Exit::Proceed) e = stepLoop();

  // A success whose state is not finite ends as an error weight that is not
  // positive does (IDID -3): nothing can go on from it.
  if (e == Exit::Normal && !common::finiteSuccess(*a_.idid, neq_, a_.x, a_.xd)) {
    *a_.idid = kIdidBadWeight;
    e = Exit::Failure;
  }
  if (e == Exit::Normal) {
    DUM(kTn) = tn_;
    DUM(kH) = h_;
    if (roots_) DUM(kRootTlast) = *a_.t;
    if (*a_.idid <= kIdidTout && INFO(kInfoStepEvents) == 1) {
      IDUM(kStepAccepted) = 0;
      if (!stepEventQuery(*a_.t)) {
        e = Exit::Fatal;
      } else if (control_[kControlStepQuery] == 1) {
        *a_.idid = kIdidStepEvent;
      }
    }
  } else if (e == Exit::Failure) {
    INFO(kInfoStart) = -1;
    *a_.t = tn_;
    DUM(kTn) = tn_;
    DUM(kH) = h_;
  }
  if (e == Exit::Fatal) {
    // A first call that ends here leaves nothing to continue.
    if (firstCall_ && *a_.ldum >= kStarted) DUM(kStarted) = 0.0;
    env::trace(name_);
    INFO(kInfoStart) = -1;
    return kEntryFatal;
  }
  statistics();
  return kEntryReadIdid;
}

}  // namespace dassl
