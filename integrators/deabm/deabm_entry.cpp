// RPDOA1 and its driver RPDOA2: DEABM, the Adams-Bashforth-Moulton PECE method of
// Shampine and Gordon as in the published DEABM code. The driver returns at TOUT
// by interpolation, at TSTOP by a short extrapolation, after every step in
// one-step mode, after 500 attempted steps (reporting stiffness when most of
// them were of low order), and offers the end of each accepted step to the model
// once as a step-event query. Its additions to the published driver: input
// errors through rpderr_, the evaluation count, the guard against repeated calls
// at one T kept in the instance, the unit roundoff 1e-14 and the statistics.
// Deliberate deviations: the starting step routine gets the square root of the
// largest double as its overflow guard, as published; the lengths of the work
// arrays are checked before the first use of either; a step event at the end of
// the last step sets TOLD to the T it returns, as every other return does; the
// extrapolation at TSTOP moves T only within the step's own rounding, or where
// it moves the state by no more than its error weights (common/time_rounding.h;
// far from t = 0 its window spans steps): a step that would end closer to TSTOP
// than the smallest step, and farther than rounding, goes on to TSTOP, and a rest
// no step can take fails with IDID -6.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "integrators/common/covered_step.h"
#include "integrators/common/finite.h"
#include "integrators/common/lengths.h"
#include "integrators/common/time_rounding.h"
#include "integrators/deabm/deabm.h"
#include "integrators/deabm/deabm_internal.h"
#include "integrators/integrator_env.h"

namespace env = integrator_env;
using namespace deabm;

namespace {

constexpr int kRinfoEps = 6;  // out: the tolerance factor of the step routine
constexpr int kMaxSteps = 500;
constexpr int kLowOrderRun = 50;  // accepted steps of order 4 or less that suggest stiffness

struct Flags {
  bool start, phase1, nornd, stiff, intout;
};

struct Args {
  OdeRhsFn f;
  fint n;
  double *t, *x, *tout;
  Vec1<fint> INFO;
  double *rtol, *atol;
  fint *idid;
  const Layout &L;
  Vec1<fint> IDUM;
  Flags &flags;
  double *rpar;
  fint *ipar;
};

// The words of IDUM the step and the interpolation index with: the orders K and
// KOLD (1..12 once a step was taken, and K is set at the first step), the count
// NS of constant steps (up to KOLD + 1), KPREV, and the positions in the
// coefficient rows: IVC entries of IV (each a column of V) and KGI (GI has 11);
// and the counters, which count on from 0 (and stop at INT32_MAX).
bool keptIntegersFit(Vec1<const fint> IDUM) {
  // Each range as one unsigned comparison of the distance from its lowest value,
  // the words all tested at once (every continuation passes here).
  auto within = [](fint v, fint low, fint high) {
    return static_cast<uint32_t>(v) - static_cast<uint32_t>(low) <=
           static_cast<uint32_t>(high - low);
  };
  const fint lowestK = IDUM(kStart) != -1 ? 0 : 1;
  const fint ivc = IDUM(kIvc);
  bool fit = within(IDUM(kKord), lowestK, kMaxOrder) & within(IDUM(kKold), 0, kMaxOrder) &
             within(IDUM(kNs), 0, kMaxOrder + 1) & within(IDUM(kKprev), 0, kMaxOrder) &
             within(ivc, 0, 10) & within(IDUM(kKgi), 0, kMaxOrder - 1) &
             ((IDUM(kEvaluations) | IDUM(kKsteps) | IDUM(kKle4)) >= 0);
  for (fint k = 1; fit && k <= ivc; ++k) fit = within(IDUM(kIv + k - 1), 1, kMaxOrder);
  return fit;
}

// The times and steps a continuation goes on from, as the method leaves them:
// the unit roundoffs it set; the step H finite, not 0 and pointing the way of
// the integration; TI finite; and, where T is not TI (a return inside the last
// step, or a short extrapolation to TSTOP), T within the last step [XOLD, TI],
// whose length HOLD is, with the order KOLD of that step set. Out of range, TI
// or H send the interpolation and every result to NaN or never reach TOUT, and
// XOLD = TI divides by zero. (The coefficient rows are values, taken as they
// are like the stored solution: a NaN there reaches X as one in Y would.)
bool keptRealsFit(const Layout &L, Vec1<const fint> IDUM, double t) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  const double ti = L.DUM(kTi), h = L.DUM(kH), fouru = L.fouru();
  if (!(L.twou() == 2e-14 && fouru == 4e-14 && std::fabs(ti) <= kLargest &&
        std::fabs(h) <= kLargest && h * L.delsgn() > 0.0))
    return false;
  if (t == ti) return true;
  const double step = ti - L.xold(), slack = fouru * std::fabs(ti);
  return IDUM(kKold) >= 1 && std::fabs(step) <= kLargest && step != 0.0 &&
         std::fabs(ti - t) <= std::fabs(step) + slack && std::fabs(step - L.hold()) <= slack;
}

// INIT (0 the derivative not evaluated, 1 the direction not set, 2 started),
// the integer words, and once started the times and steps. Past INIT 0, T is
// where the last call returned it (TOLD), as the continuation's check of T
// (message 26) holds it before this.
bool keptWordsFit(const Layout &L, Vec1<const fint> IDUM, double t) {
  const fint init = IDUM(kInit);
  return static_cast<uint32_t>(init) <= 2u && keptIntegersFit(IDUM) &&
         (init == 0 || t == L.told()) && (init != 2 || keptRealsFit(L, IDUM, t));
}

// RPDOA2: one call of the driver. Result 0 (read IDID) or 1 (reported, traced).
class Driver {
 public:
  explicit Driver(Args &a) : a_(a), L(a.L), IDUM(a.IDUM), INFO(a.INFO) {}
  int run();

 private:
  int inputError(int number, double r1 = 0.0, double r2 = 0.0, fint i1 = 0) {
    env::inputError(number, r1, r2, i1);
    return fatal();
  }
  int fatal() {
    env::trace("RPDOA2");
    return kEntryFatal;
  }
  // A step-event query at (t, X) into YPOUT; false when the model ends the call.
  bool query(double t, bool &event) {
    control_[kControlStepQuery] = 1;
    if (a_.f(control_, &t, a_.x, L.ypout(), a_.rpar, a_.ipar) == 1) return false;
    event = control_[kControlStepQuery] == 1;
    control_[kControlStepQuery] = 0;
    return true;
  }
  // The query before a return at t: IDID 5 when the model wants a step event
  // there; the pending query is done either way. False when the model ends the call.
  bool offer(double t, fint &idid) {
    bool event = false;
    if (!query(t, event)) return false;
    if (event) idid = kIdidStepEvent;
    IDUM(kQueryPending) = 0;
    return true;
  }
  // The error weight of component k from YY: RTOL(k) |YY(k)| + ATOL(k) (element
  // 1 of each where `vector`, INFO(2), is not set).
  double weightFromYy(fint k, bool vector, const double *yy) const {
    const fint j = vector ? k : 0;
    return a_.rtol[j] * std::fabs(yy[k]) + a_.atol[j];
  }
  // WT from YY as before each step; false at the first weight <= 0.
  bool weightsFromYy() {
    const bool vector = INFO(kInfoVectorTol) == 1;
    double *wt = L.wt();
    const double *yy = L.yy();
    for (fint k = 0; k < a_.n; ++k) {
      wt[k] = weightFromYy(k, vector, yy);
      if (wt[k] <= 0.0) return false;
    }
    return true;
  }
  enum class Rest { kHeld, kBeyondWeights, kWeightNotPositive };
  // Whether the extrapolation from TI to TOUT, at TSTOP, is kept. Far from t = 0
  // the stop test's window (4 unit roundoffs of |TI|) spans steps: it holds where
  // the rest is within the step's own rounding, or moves YY, at the rate YP, by
  // no more than the weights a step would take from YY; a weight <= 0 fails as
  // it fails a step. Reads the work arrays only (WT stays the last step's).
  // Asked where the window holds, off the steps' path.
  [[gnu::noinline]] Rest extrapolationRest(double tout, double h) const {
    const double ti = L.DUM(kTi);
    if (common::withinStepRounding(ti, tout, h, common::kEulerShare)) return Rest::kHeld;
    const bool vector = INFO(kInfoVectorTol) == 1;
    const double *yy = L.yy(), *yp = L.yp();
    for (fint k = 0; k < a_.n; ++k)
      if (weightFromYy(k, vector, yy) <= 0.0) return Rest::kWeightNotPositive;
    for (fint k = 0; k < a_.n; ++k) {
      if (!(std::fabs((tout - ti) * yp[k]) <= weightFromYy(k, vector, yy)))
        return Rest::kBeyondWeights;
    }
    return Rest::kHeld;
  }
  // Returns at the end of the last step: X, YPOUT and T from TI.
  void atStepEnd() {
    std::copy(L.yy(), L.yy() + a_.n, a_.x);
    std::copy(L.yp(), L.yp() + a_.n, L.ypout());
    *a_.t = L.told() = L.DUM(kTi);
    a_.flags.intout = false;
  }
  int checks();

  Args &a_;
  const Layout &L;
  Vec1<fint> IDUM, INFO;
  fint control_[kControlWords] = {0, 0, 0};
};

int Driver::checks() {
  const fint n = a_.n;
  if (INFO(kInfoStart) == -1) return inputError(21, *a_.t);
  for (int slot : {kInfoStart, kInfoVectorTol, kInfoOneStep, kInfoTstop, kInfoStepEvents})
    if (INFO(slot) != 0 && INFO(slot) != 1) return inputError(1);
  if (n < 1) return inputError(2, 0.0, 0.0, n);
  const fint examined = INFO(kInfoVectorTol) == 1 ? n : 1;
  bool negativeRtol = false, negativeAtol = false;
  for (fint k = 0; k < examined && !(negativeRtol && negativeAtol); ++k) {
    negativeRtol = negativeRtol || a_.rtol[k] < 0.0;
    negativeAtol = negativeAtol || a_.atol[k] < 0.0;
  }
  if (negativeRtol || negativeAtol) return inputError(negativeRtol ? (negativeAtol ? 8 : 6) : 7);
  const double t = *a_.t, tout = *a_.tout, tstop = L.DUM(kTstop);
  // Each way TSTOP can conflict with TOUT gets the message that names it.
  if (INFO(kInfoTstop) == 1) {
    if ((tout - t) * (tstop - t) < 0.0) return inputError(15, tstop, t);
    if (std::fabs(tstop - t) < std::fabs(tout - t)) return inputError(9, tstop, tout);
  }
  const fint init = IDUM(kInit);
  if (init != 0) {
    if (t == tout) return inputError(25, t);
    if (t != L.told()) return inputError(26, L.told(), t);
    if (init == 2 && L.delsgn() * (tout - t) < 0.0) return inputError(27, tout);
    // The words a continuation goes on from: out of their ranges they index past
    // the coefficient rows or never reach TOUT.
    if (!keptWordsFit(L, Vec1<const fint>{IDUM.at(1)}, t)) return inputError(28);
  }
  return kEntryReadIdid;
}

int Driver::run() {
  Flags &flags = a_.flags;
  const fint n = a_.n;
  double &t = *a_.t;
  const double tout = *a_.tout;
  double *x = a_.x;
  fint &idid = *a_.idid;
  double &ti = L.DUM(kTi), &h = L.DUM(kH), &eps = L.DUM(kEps);

  if (INFO(kInfoStart) == 0) {
    L.twou() = 2e-14;
    L.fouru() = 4e-14;
    IDUM(kInit) = 0;
    IDUM(kEvaluations) = 0;
    IDUM(kKsteps) = 0;
    IDUM(kKle4) = 0;
    IDUM(kQueryPending) = 0;
    flags.intout = false;
    flags.stiff = false;
    flags.start = flags.phase1 = flags.nornd = true;
    IDUM(kTermination) = 0;
    INFO(kInfoStart) = 1;
  }
  if (checks() != kEntryReadIdid) return kEntryFatal;

  // Tolerances that are both zero become 4 unit roundoffs relative.
  const fint examined = INFO(kInfoVectorTol) == 1 ? n : 1;
  bool raised = false;
  for (fint k = 0; k < examined; ++k) {
    if (a_.rtol[k] + a_.atol[k] > 0.0) continue;
    a_.rtol[k] = L.fouru();
    raised = true;
  }
  if (raised) {
    idid = kIdidTolTooSmall;
    INFO(kInfoStart) = -1;
    return kEntryReadIdid;
  }

  if (IDUM(kInit) == 0) {
    IDUM(kInit) = 1;
    if (a_.f(control_, &t, x, L.yp(), a_.rpar, a_.ipar) == 1) return fatal();
    countOn(IDUM(kEvaluations));
    if (t == tout) {
      idid = kIdidTstop;
      std::copy(L.yp(), L.yp() + n, L.ypout());
      L.told() = t;
      return kEntryReadIdid;
    }
  }
  if (IDUM(kInit) == 1) {
    IDUM(kInit) = 2;
    ti = t;
    std::copy(x, x + n, L.yy());
    L.delsgn() = tout - t >= 0.0 ? 1.0 : -1.0;
    h = std::copysign(std::max(L.fouru() * std::fabs(ti), std::fabs(tout - ti)), tout - ti);
  }

  const bool queries = INFO(kInfoStepEvents) == 1;
  const double tstop = L.DUM(kTstop);
  const double relativeTolerance =
      common::smallestRelativeTolerance(n, INFO(kInfoVectorTol) == 1, a_.rtol);
  common::ShiftAllowance shiftAllowance =
      common::shiftAllowance(ti, tout, INFO(kInfoOneStep) == 1, env::runOrigin(), !queries);
  for (;;) {
    // TOUT passed: interpolate.
    if (std::fabs(ti - t) >= std::fabs(tout - t)) {
      deabmInterpolate(L, IDUM, tout, x, L.ypout());
      idid = kIdidTout;
      t = L.told() = tout;
      IDUM(kQueryPending) = 1;
      if (ti == tout) {
        idid = kIdidTstop;
        flags.intout = false;
        if (queries && !offer(tout, idid)) return fatal();
      }
      return kEntryReadIdid;
    }
    // TSTOP reached: extrapolate the short rest to TOUT. Far from t = 0 the
    // stop test's window spans steps while no step below it is taken: a rest
    // beyond the step's own rounding that moves the state by more than its
    // weights fails as a step too small.
    if (INFO(kInfoTstop) == 1 && std::fabs(tstop - ti) < L.fouru() * std::fabs(ti)) {
      const Rest rest = extrapolationRest(tout, h);
      if (rest != Rest::kHeld) {
        idid = rest == Rest::kWeightNotPositive ? kIdidBadWeight : kIdidErrorTest;
        atStepEnd();
        INFO(kInfoStart) = -1;
        return kEntryReadIdid;
      }
      for (fint k = 0; k < n; ++k) x[k] = L.yy()[k] + (tout - ti) * L.yp()[k];
      double tt = tout;
      if (a_.f(control_, &tt, x, L.ypout(), a_.rpar, a_.ipar) == 1) return fatal();
      countOn(IDUM(kEvaluations));
      idid = kIdidTout;
      t = L.told() = tout;
      if (queries && !offer(tout, idid)) return fatal();
      return kEntryReadIdid;
    }
    // One-step mode: the step just taken.
    if (INFO(kInfoOneStep) == 1 && flags.intout) {
      idid = kIdidStep;
      atStepEnd();
      if (queries && !offer(t, idid)) return fatal();
      return kEntryReadIdid;
    }
    // Too much work since the start or the last such return.
    if (IDUM(kKsteps) > kMaxSteps) {
      idid = kIdidTooMuchWork;
      IDUM(kKsteps) = 0;
      if (flags.stiff) {
        idid = kIdidStiff;
        flags.stiff = false;
        IDUM(kKle4) = 0;
      }
      atStepEnd();
      INFO(kInfoStart) = -1;
      return kEntryReadIdid;
    }
    // The end of the last step not yet offered to the model.
    if (IDUM(kQueryPending) == 1 && queries) {
      std::copy(L.yy(), L.yy() + n, x);
      std::copy(L.yp(), L.yp() + n, L.ypout());
      bool event = false;
      if (!query(ti, event)) return fatal();
      if (event) {
        idid = kIdidStepEvent;
        t = L.told() = ti;
        flags.intout = false;
        IDUM(kQueryPending) = 0;
        return kEntryReadIdid;
      }
    }
    control_[kControlModelWord] = 0;
    control_[kControlStepQuery] = 0;

    // The next step. One that would end short of TSTOP by less than the smallest
    // step, and by more than rounding, goes on to TSTOP: far from t = 0 no step
    // could cover that rest.
    if (INFO(kInfoTstop) == 1) {
      const double toTstop = std::fabs(tstop - ti);
      if (std::fabs(h) >= toTstop) {
        h = std::copysign(toTstop, h);
      } else if (toTstop - std::fabs(h) < L.fouru() * std::fabs(ti + h) &&
                 !common::withinStepRounding(ti + h, tstop, h, common::kEulerShare)) {
        h = tstop - ti;
      }
    }
    eps = 1.0;
    const bool vector = INFO(kInfoVectorTol) == 1;
    if (!weightsFromYy()) {
      idid = kIdidBadWeight;
      atStepEnd();
      INFO(kInfoStart) = -1;
      return kEntryReadIdid;
    }
    Step step{a_.f,    control_, n, L, IDUM, flags.start, flags.phase1, flags.nornd, false,
              a_.rpar, a_.ipar,  relativeTolerance, shiftAllowance};
    if (RPDOA4(step) != kEntryReadIdid) return fatal();
    if (step.crash) {
      idid = kIdidTolTooSmall;
      for (fint k = 0; k < (vector ? n : 1); ++k) {
        a_.rtol[k] *= eps;
        a_.atol[k] *= eps;
      }
      atStepEnd();
      INFO(kInfoStart) = -1;
      return kEntryReadIdid;
    }
    // Stiffness: a long run of low orders.
    countOn(IDUM(kKle4));
    if (IDUM(kKold) > 4) {
      IDUM(kKle4) = 0;
    } else if (IDUM(kKle4) >= kLowOrderRun) {
      flags.stiff = true;
    }
    flags.intout = true;
    IDUM(kQueryPending) = 1;
  }
}

}  // namespace

int deabmHistoryMisfit(fint neq, const fint *idum, fint lidum, const double *dum, fint ldum,
                       double t) {
  if (lidum < kIntegerSlots) return 33;
  if (neq < 1) return 28;
  if (ldum < requiredReals(neq)) return 32;
  // Read only: the layout's view takes the words as the driver's loop writes them.
  const Layout L{Vec1<double>{const_cast<double *>(dum)}, neq};
  return keptWordsFit(L, Vec1<const fint>{idum}, t) ? 0 : 28;
}

WorkLengths deabmWorkLengths(const MethodSizes &z) {
  return {requiredReals(z.nx), kIntegerSlots};
}

int RPDOA1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info, double *rtol,
           double *atol, double *rinfo, fint *iinfo, fint *idid, double *dum, fint *ldum,
           fint *idum, fint *lidum, double *rpar, fint *ipar) {
  Vec1<fint> INFO{info}, IINFO{iinfo}, IDUM{idum};
  Vec1<double> RINFO{rinfo};
  const fint n = *neq;
  auto fatal = [&] {
    env::trace("RPDOA1");
    INFO(kInfoStart) = -1;
    return kEntryFatal;
  };
  *idid = 0;
  const int64_t reals = requiredReals(n);
  if (*ldum < reals) {
    env::inputError(4, 0.0, 0.0, common::clampLength(reals), *ldum);
    return fatal();
  }
  if (*lidum < kIntegerSlots) {
    env::inputError(5, 0.0, 0.0, kIntegerSlots, *lidum);
    return fatal();
  }
  const Layout L{Vec1<double>{dum}, n > 0 ? n : 0};
  L.DUM(kTstop) = RINFO(kRinfoTstop);
  int32_t &repeats = env::state().deabm.repeatCount;
  if (repeats >= 5 && *t == L.tStart()) {
    env::inputError(24, *t);
    return fatal();
  }
  L.tStart() = *t;

  Flags flags{};
  if (INFO(kInfoStart) != 0) {
    flags = {IDUM(kStart) != -1, IDUM(kPhase1) != -1, IDUM(kNornd) != -1, IDUM(kStiff) != -1,
             IDUM(kIntout) != -1};
  }
  Args args{f, n, t, x, tout, INFO, rtol, atol, idid, L, IDUM, flags, rpar, ipar};
  Driver driver(args);
  if (driver.run() != kEntryReadIdid) return fatal();
  // A success whose state is not finite ends as an error weight that is not
  // positive does (IDID -3); continued after -2 far from t = 0 the steps can
  // carry a state to NaN.
  if (!common::finiteSuccess(*idid, n, x)) {
    *idid = kIdidBadWeight;
    INFO(kInfoStart) = -1;
  }

  const bool words[5] = {flags.start, flags.phase1, flags.nornd, flags.stiff, flags.intout};
  for (int k = 0; k < 5; ++k) IDUM(kStart + k) = words[k] ? 1 : -1;
  if (*idid != kIdidTolTooSmall) countOn(repeats);
  if (*t != L.tStart()) repeats = 0;
  IINFO(kIinfoOrder) = IDUM(kKold);
  IINFO(kIinfoNextOrder) = IDUM(kKord);
  IINFO(kIinfoEvaluations) = IDUM(kEvaluations);
  IINFO(kIinfoSteps) = IDUM(kKsteps);
  RINFO(kRinfoLastStep) = L.hold();
  RINFO(kRinfoNextStep) = L.DUM(kH);
  RINFO(kRinfoEps) = L.DUM(kEps);
  RINFO(kRinfoTimeReached) = L.DUM(kTi);
  return kEntryReadIdid;
}
