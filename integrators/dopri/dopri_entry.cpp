// RPDOL1/RPDOL2 (DOPRI5) and RPDOM1/RPDOM2 (DOPRI8): the interval/one-step
// protocol of Shampine and Watts' RKF45 (the mode word IFLAG 1..7, its checks of
// the continuation possibilities, the look-ahead to TOUT, the error relative to
// the mean of the old and new magnitudes, at most a tenfold reduction on a
// rejection, the count of calls with output points much closer than the step),
// driving the Dormand-Prince stages instead of Fehlberg's. Additions to the
// published driver: a predictive step rule on accepted steps, a work limit
// counted in steps, step-event queries, input errors through rpderr_ and a kept
// step that does not move T (zero, below T's precision or not finite) refused on
// a continuation (message 28).
// Deliberate deviations: the lengths of DUM and IDUM are checked (messages 4 and
// 5), so an entry called directly with short arrays is refused; an error measure
// that is not a number, or a new state or error that is not finite, rejects
// the step (the model returned NaN or infinity) instead of passing the test; the target of the predictive rule, -log10(RTOL(1))/10, is
// 0.1 where it would not be positive (an RTOL(1) of 1 or above), so that the
// rule stays defined; a TOUT within 2.6e-13 |T| is reached by the Euler
// extrapolation only within the step's own rounding (common/time_rounding.h),
// else by a step; a TOUT within the rounding of T itself that the extrapolation
// would not reach within the tolerance ends the run with an error that names how
// far TOUT lies and how far T resolves (far from t = 0 a fine output grid made
// every call such an extrapolation, a chain of Euler steps).
// Far from t = 0 a step is the distance T moves (common/covered_step.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "integrators/common/covered_step.h"
#include "integrators/common/finite.h"
#include "integrators/common/lengths.h"
#include "integrators/common/one_based.h"
#include "integrators/common/time_rounding.h"
#include "integrators/dopri/dopri.h"
#include "integrators/dopri/dopri_internal.h"
#include "integrators/integrator_env.h"

namespace env = integrator_env;
using common::Vec1;

namespace dopri {
namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// What tells the twins apart.
struct Twin {
  const char *entryName;
  const char *driverName;
  int stageArrays;
  int evaluationsPerAttempt;
  double q;               // order of the step rules
  double bound;           // floor of the error measure in the step rules
  double rejectionLimit;  // above it a rejected step shrinks by 1/10
  double firstGrowth;     // growth of the first accepted step of a call
  bool endDerivative;     // the stages leave the derivative at the new solution
  int solutionArray, errorArray, derivativeArray;
  int (*stages)(StageCall &);
  int (*init)();
  int32_t DopriState::*firstCall;
};

constexpr Twin kDopri5Twin = {
    "RPDOL1", "RPDOL2",
    5, 6,                         // stage arrays, evaluations per attempt
    5.0, 0.0001889568, 59049.0,   // q, B = (0.9/5)^5, 9^5
    1000.0, true,                 // first-step growth; k7 is the next YP
    5, 4, 2,                      // arrays of the solution, the error, k7
    dopri5Stages, dopri5StagesInit, &DopriState::dopri5FirstCall};
constexpr Twin kDopri8Twin = {
    "RPDOM1", "RPDOM2",
    7, 12,
    8.0, 4.3046721e-9, 43046721.0,  // q, B = (0.9/10)^8, 9^8
    10.0, false,
    4, 7, 0,
    dopri8Stages, dopri8StagesInit, &DopriState::dopri8FirstCall};

constexpr double kRtolFloor = 3e-14;
constexpr double kU26 = 2.6e-13;  // 26 unit roundoffs
constexpr int kMaxSteps = 500;
constexpr int kMaxCloseOutputs = 100;

int64_t requiredReals(const Twin &w, int64_t n) { return (w.stageArrays + 1) * n + 4; }

struct Args {
  OdeRhsFn f;
  fint *neq;
  double *t, *x, *tout;
  fint *info;
  double *rtol, *atol, *rinfo;
  fint *iinfo, *idid;
  double *dum;
  fint *ldum;
  fint *idum;
  fint *lidum;
  double *rpar;
  fint *ipar;
};

// One call of the driver (RPDOL2/RPDOM2) with the split work arrays.
class Driver {
 public:
  Driver(const Twin &w, const Args &a, fint &iflag)
      : w_(w), a_(a), n_(*a.neq), INFO{a.info}, IINFO{a.iinfo}, IDUM{a.idum}, iflag_(iflag),
        yp_(a.dum), h_(a.dum[n_]), hold_(a.dum[n_ + 1]),
        savre_(a.dum[static_cast<long>(w.stageArrays + 1) * n_ + 2]),
        savae_(a.dum[static_cast<long>(w.stageArrays + 1) * n_ + 3]) {}
  int run();

 private:
  int fatal() {
    env::trace(w_.driverName);
    return kEntryFatal;
  }
  int inputError(int number, double r1 = 0.0) {
    env::inputError(number, r1);
    INFO(kInfoStart) = -1;
    return fatal();
  }
  // f(t, x) into yp; false when the model ends the call.
  bool evaluate(double t) {
    return a_.f(control_, &t, a_.x, yp_, a_.rpar, a_.ipar) != 1;
  }
  int condition(int code) {
    iflag_ = code;
    IDUM(kKflag) = code;
    return kEntryReadIdid;
  }
  int integrate(bool firstStep);
  // Whether the Euler extrapolation over dt to TOUT, which the output test's
  // window takes, is kept: where dt is within the share of rounding of the step H, or
  // of the step the tolerance allows at the first order (the starting step's
  // rule, |YP(k)| h^q <= RTOL(1) |X(k)| + ATOL(1), which a first call's H may
  // not have reached), or where it moves X by no more than that tolerance. Asked
  // where the window holds, off the steps' path.
  [[gnu::noinline]] bool extrapolationHeld(double dt) const {
    const double rest = std::fabs(dt);
    if (rest <= common::kEulerShare * std::fabs(h_)) return true;
    const double moved = std::min(rest, std::pow(rest / common::kEulerShare, w_.q));
    const double rtol = a_.rtol[0], atol = a_.atol[0];
    for (fint k = 0; k < n_; ++k) {
      if (!(std::fabs(yp_[k]) * moved <= rtol * std::fabs(a_.x[k]) + atol)) return false;
    }
    return true;
  }
  // TOUT lies within the rounding of T and no extrapolation reaches it within
  // the tolerance: output points this close are not times T can tell apart, and
  // a chain of such calls would be a chain of Euler steps. The run ends.
  [[gnu::cold, gnu::noinline]] int outputTooClose() {
    env::outputCloserThanTime(*a_.t, *a_.tout, common::timeRounding(*a_.t));
    INFO(kInfoStart) = -1;
    return fatal();
  }

  const Twin &w_;
  const Args &a_;
  const fint n_;  // at least 1 (checked by the entry)
  Vec1<fint> INFO, IINFO, IDUM;
  fint &iflag_;
  double *yp_;
  double &h_, &hold_, &savre_, &savae_;
  fint control_[kControlWords] = {0, 0, 0};
  // Steps since this call began or its count was reset, apart from IINFO(11): that
  // count stops at INT32_MAX, and the work limit must still end a call.
  int stepsSinceStart_ = 0;
};

int Driver::run() {
  *a_.idid = 0;
  stepsSinceStart_ = 0;
  const double rtol = a_.rtol[0], atol = a_.atol[0];
  if (rtol < 0.0) return inputError(6);
  if (atol < 0.0) return inputError(7);

  int64_t mflag = std::abs(int64_t{iflag_});  // INT_MIN has no 32-bit magnitude
  if (mflag != 1) {
    fint &kflag = IDUM(kKflag);
    if (*a_.t == *a_.tout && kflag != 3) return inputError(25, *a_.t);
    bool reset = false, resume = false;
    if (mflag == 2) {
      if (kflag == 3 || IDUM(kInit) == 0) {
        resume = true;
      } else if (kflag == 4) {
        reset = true;
      } else if ((kflag == 5 && atol == 0.0) ||
                 (kflag == 6 && rtol <= savre_ && atol <= savae_)) {
        return inputError(21, *a_.t);
      }
    } else if (iflag_ == 3 || (iflag_ == 5 && atol > 0.0)) {
      resume = true;
    } else if (iflag_ == 4) {
      reset = true;
      resume = true;
    } else {
      return inputError(21, *a_.t);
    }
    if (reset) {
      IDUM(kNfe) = 0;
      stepsSinceStart_ = 0;
    }
    if (resume) {
      iflag_ = IDUM(kJflag);
      if (kflag == 3) mflag = std::abs(int64_t{iflag_});
    }
  }

  // A continuation that goes on stepping starts from the kept step H (once a
  // starting step was chosen), taken the way of TOUT: one that does not move T
  // (zero, too small for T's precision, or not a finite number) never reaches
  // TOUT, and the next step's growth over it overflows. Its counts count on
  // from 0.
  if (mflag != 1 &&
      dopriHistoryMisfit(IDUM.at(1), kIntegerSlots, *a_.t,
                         std::copysign(h_, *a_.tout - *a_.t)) != 0)
    return inputError(28);

  IDUM(kJflag) = iflag_;
  IDUM(kKflag) = 0;
  savre_ = rtol;
  savae_ = atol;
  if (rtol < kRtolFloor) {
    a_.rtol[0] = kRtolFloor;
    return condition(3);
  }

  const double dt = *a_.tout - *a_.t;
  if (mflag == 1) {
    int32_t &firstCall = env::state().dopri.*(w_.firstCall);
    if (firstCall == 1) {
      if (w_.init() != 0) return fatal();
      firstCall = 0;
    }
    IDUM(kInit) = 0;
    IDUM(kKop) = 0;
    if (!evaluate(*a_.t)) return fatal();
    IDUM(kNfe) = 1;
    stepsSinceStart_ = 0;
    if (*a_.t == *a_.tout) {
      iflag_ = 2;
      return kEntryReadIdid;
    }
  }
  if (IDUM(kInit) == 0) {
    // Starting step: the largest step whose first-order term stays within the
    // tolerance in every component.
    IDUM(kInit) = 1;
    double h = std::fabs(dt);
    bool anyTolerance = false;
    for (fint k = 0; k < n_; ++k) {
      const double tol = rtol * std::fabs(a_.x[k]) + atol;
      if (tol <= 0.0) continue;
      anyTolerance = true;
      const double ypk = std::fabs(yp_[k]);
      if (ypk * std::pow(h, w_.q) > tol) h = std::pow(tol / ypk, 1.0 / w_.q);
    }
    if (!anyTolerance) h = 0.0;
    h_ = std::max(h, kU26 * std::max(std::fabs(*a_.t), std::fabs(dt)));
    IDUM(kJflag) = iflag_ < 0 ? -2 : 2;
  }

  h_ = std::copysign(std::fabs(h_), dt);
  if (std::fabs(h_) >= 2.0 * std::fabs(dt)) countOn(IDUM(kKop));
  if (IDUM(kKop) == kMaxCloseOutputs) {
    iflag_ = 7;
    return kEntryReadIdid;
  }
  if (std::fabs(dt) <= kU26 * std::fabs(*a_.t) &&
      common::withinStepRounding(*a_.t, *a_.tout, h_, common::kEulerShare)) {
    // TOUT within 26 unit roundoffs of |T| and within the rounding of the step
    // H: one Euler extrapolation where it keeps to the tolerance, else the run
    // ends (outputTooClose). Far from t = 0 that multiple of |T| spans steps
    // (0.26 at 1e12): a TOUT in it beyond the step's rounding is reached by
    // stepping, which fails where a rejected step falls to its least size.
    if (!extrapolationHeld(dt)) return outputTooClose();
    for (fint k = 0; k < n_; ++k) a_.x[k] += dt * yp_[k];
    if (!evaluate(*a_.tout)) return fatal();
    *a_.t = *a_.tout;
    countOn(IDUM(kNfe));
    return kEntryReadIdid;
  }
  return integrate(true);
}

// Steps until TOUT, one step in one-step mode, a step event or a condition.
int Driver::integrate(bool firstStep) {
  double *x = a_.x;
  double &t = *a_.t;
  const double tout = *a_.tout;
  const double rtol = a_.rtol[0];
  const double scale = 2.0 / rtol, ae = scale * a_.atol[0];
  double logtol = -0.1 * std::log10(rtol);
  if (!(logtol > 0.0)) logtol = 0.1;  // RTOL(1) >= 1 leaves no positive target
  const double inverseQ = 1.0 / w_.q;
  StageCall stage{a_.f, control_, n_, x, 0.0, 0.0, yp_, yp_ + n_ + 2, a_.rpar, a_.ipar};
  const double *solution = stage.array(w_.solutionArray);
  const double *error = stage.array(w_.errorArray);
  double eold = 0.0;
  common::ShiftAllowance shiftAllowance = common::shiftAllowance(
      t, tout, INFO(kInfoOneStep) == 1, env::runOrigin(), INFO(kInfoStepEvents) != 1);
  // The size of v in the norm of the rounding test: its largest element against
  // RTOL |X| + ATOL.
  const auto weighted = [&](const double *v) {
    double largest = 0.0;
    for (fint k = 0; k < n_; ++k)
      largest = std::max(largest, std::fabs(v[k]) / (rtol * std::fabs(x[k]) + a_.atol[0]));
    return largest;
  };
  for (;;) {
    bool failed = false, output = false;
    const double hmin = kU26 * std::fabs(t);
    const double dt = tout - t;
    if (std::fabs(dt) < 2.0 * std::fabs(h_)) {
      if (std::fabs(dt) <= std::fabs(h_) / 0.9) {
        output = true;
        h_ = dt;
      } else {
        h_ = 0.5 * dt;
      }
    }
    double esttol;
    for (;;) {
      if (stepsSinceStart_ > kMaxSteps) return condition(4);
      // The step is the distance T moves (a step to TOUT already is); YP holds
      // the derivative at T, X the state. RTOL is a scalar here, positive
      // (raised to its floor above).
      h_ = common::coveredStep(
          t, h_, HUGE_VAL, rtol, shiftAllowance, [&] { return weighted(yp_); },
          [&] { return weighted(x); });
      stage.t = t;
      stage.h = h_;
      if (w_.stages(stage) != 0) return fatal();
      countOn(IDUM(kNfe), w_.evaluationsPerAttempt);
      double eeoet = 0.0;
      bool finite = true;
      for (fint k = 0; k < n_; ++k) {
        const double et = std::fabs(x[k]) + std::fabs(solution[k]) + ae;
        if (et <= 0.0) return condition(5);
        const double ratio = std::fabs(error[k]) / et;
        if (ratio > eeoet) eeoet = ratio;
        // A new state or an error that is not a number or infinite fails the
        // step, whatever the components after it hold.
        if (!(et <= kLargest && ratio <= kLargest)) finite = false;
      }
      esttol = finite ? std::fabs(h_) * eeoet * scale : kNotANumber;
      if (esttol <= 1.0) break;
      failed = true;
      output = false;
      const double s = esttol < w_.rejectionLimit ? 0.9 / std::pow(esttol, inverseQ) : 0.1;
      h_ *= s;
      if (std::fabs(h_) <= hmin) return condition(6);
    }

    t += h_;
    common::stepTaken(shiftAllowance);
    std::copy(solution, solution + n_, x);
    if (w_.endDerivative) {
      const double *derivative = stage.array(w_.derivativeArray);
      std::copy(derivative, derivative + n_, yp_);
    } else {
      if (!evaluate(t)) return fatal();
      countOn(IDUM(kNfe));
    }
    double s, e;
    if (firstStep) {
      s = esttol > w_.bound ? 0.9 / std::pow(esttol, inverseQ) : w_.firstGrowth;
      e = esttol;
      firstStep = false;
    } else {
      e = std::max(esttol, w_.bound);
      s = std::min(std::pow((logtol / e) * (eold / e), inverseQ) * (h_ / hold_), 10.0);
    }
    if (failed) s = std::min(s, 1.0);
    hold_ = h_;
    eold = e;
    h_ = std::copysign(std::max(std::fabs(h_) * s, hmin), h_);
    countOn(IINFO(kIinfoSteps));
    ++stepsSinceStart_;

    if (INFO(kInfoStepEvents) == 1) {
      control_[kControlStepQuery] = 1;
      if (!evaluate(t)) return fatal();
      if (control_[kControlStepQuery] == 1) {
        *a_.idid = kIdidStepEvent;
        if (iflag_ <= 0) {
          iflag_ = -2;
        } else {
          iflag_ = 2;
          if (output) t = tout;
        }
        return kEntryReadIdid;
      }
    }
    control_[kControlModelWord] = 0;
    control_[kControlStepQuery] = 0;
    if (output) {
      t = tout;
      iflag_ = 2;
      return kEntryReadIdid;
    }
    if (iflag_ <= 0) {
      iflag_ = -2;
      return kEntryReadIdid;
    }
  }
}

// The entry (RPDOL1/RPDOM1).
int entry(const Twin &w, const Args &a) {
  Vec1<fint> INFO{a.info}, IINFO{a.iinfo}, IDUM{a.idum};
  Vec1<double> RINFO{a.rinfo};
  auto refuse = [&](int number, double r1 = 0.0, fint i1 = 0, fint i2 = 0) {
    env::inputError(number, r1, 0.0, i1, i2);
    env::trace(w.entryName);
    INFO(kInfoStart) = -1;
    return kEntryFatal;
  };
  if (INFO(kInfoStart) == -1) return refuse(21, *a.t);
  for (int slot : {kInfoStart, kInfoOneStep, kInfoStepEvents})
    if (INFO(slot) != 0 && INFO(slot) != 1) return refuse(1);
  const fint n = *a.neq;
  if (n < 1) return refuse(2, 0.0, n);
  const int64_t reals = requiredReals(w, n);
  if (*a.ldum < reals) return refuse(4, 0.0, common::clampLength(reals), *a.ldum);
  if (*a.lidum < kIntegerSlots) return refuse(5, 0.0, kIntegerSlots, *a.lidum);

  const bool oneStep = INFO(kInfoOneStep) == 1;
  fint iflag;
  if (INFO(kInfoStart) == 0) {
    IINFO(kIinfoSteps) = 0;
    iflag = oneStep ? -1 : 1;
  } else {
    const fint last = IDUM(kIflag);
    if (oneStep) {
      iflag = (last == 2 || last == 6 || last == 7) ? -2 : last;
    } else {
      iflag = (last == 6 || last == 7) ? 2 : last;
    }
  }

  Driver driver(w, a, iflag);
  if (driver.run() != kEntryReadIdid) {
    env::trace(w.entryName);
    INFO(kInfoStart) = -1;
    return kEntryFatal;
  }

  IINFO(kIinfoEvaluations) = IDUM(kNfe);
  RINFO(kRinfoLastStep) = a.dum[n + 1];
  RINFO(kRinfoNextStep) = a.dum[n];
  IDUM(kIflag) = iflag;
  if (IDUM(kInit) == 1) INFO(kInfoStart) = 1;
  fint &idid = *a.idid;
  switch (iflag) {
    case 2:
      if (idid != kIdidStepEvent) idid = kIdidTstop;
      break;
    case -2:
      if (idid != kIdidStepEvent) idid = kIdidStep;
      break;
    case 3: idid = kIdidTolTooSmall; break;
    case 4: idid = kIdidTooMuchWork; break;
    case 5: idid = kIdidBadWeight; break;
    case 6: idid = kIdidErrorTest; break;
    case 7: idid = kIdidTooManyOutputs; break;
    default: break;
  }
  // A success whose state is not finite ends as an error normalization that is
  // not positive does.
  if (!common::finiteSuccess(idid, n, a.x)) idid = kIdidBadWeight;
  if (idid < 0) INFO(kInfoStart) = -1;
  return kEntryReadIdid;
}

}  // namespace
}  // namespace dopri

WorkLengths dopri5WorkLengths(const MethodSizes &z) { return {12 * z.nx + 3, 6}; }

int dopriHistoryMisfit(const fint *idum, fint lidum, double t, double h) {
  using namespace dopri;
  if (lidum < kIntegerSlots) return 33;
  const bool stepMovesT = std::fabs(h) <= kLargest && t + h != t;
  return idum[kNfe - 1] >= 0 && idum[kKop - 1] >= 0 && (idum[kInit - 1] == 0 || stepMovesT)
             ? 0
             : 28;
}
WorkLengths dopri8WorkLengths(const MethodSizes &z) { return {12 * z.nx + 3, 6}; }
WorkLengths dopri5RequiredLengths(int64_t n) {
  return {dopri::requiredReals(dopri::kDopri5Twin, n), dopri::kIntegerSlots};
}
WorkLengths dopri8RequiredLengths(int64_t n) {
  return {dopri::requiredReals(dopri::kDopri8Twin, n), dopri::kIntegerSlots};
}

int RPDOL1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info, double *rtol,
           double *atol, double *rinfo, fint *iinfo, fint *idid, double *dum, fint *ldum,
           fint *idum, fint *lidum, double *rpar, fint *ipar) {
  const dopri::Args a{f,    neq,  t,    x,    tout,  info, rtol, atol,
                      rinfo, iinfo, idid, dum, ldum, idum, lidum, rpar, ipar};
  return dopri::entry(dopri::kDopri5Twin, a);
}

int RPDOM1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info, double *rtol,
           double *atol, double *rinfo, fint *iinfo, fint *idid, double *dum, fint *ldum,
           fint *idum, fint *lidum, double *rpar, fint *ipar) {
  const dopri::Args a{f,    neq,  t,    x,    tout,  info, rtol, atol,
                      rinfo, iinfo, idid, dum, ldum, idum, lidum, rpar, ipar};
  return dopri::entry(dopri::kDopri8Twin, a);
}
