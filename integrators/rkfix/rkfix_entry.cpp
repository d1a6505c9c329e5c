// RPDOF1: the fixed-step methods of orders 1 to 4 (methods 11 to 14): explicit
// Euler, the explicit midpoint rule, Kutta's third-order rule and the classical
// fourth-order Runge-Kutta rule, stepping on the grid t0 + k·RINFO(2) (or straight
// to TOUT without a grid), with no error control. A call ends at TOUT, at the first
// grid point at or past the next time event, at a step event, or when a crossing
// function changed sign over a step (located only to the step end).
// Deliberate deviations: a TOUT before T is an input error (message 11) instead of
// a step backwards reported as success; a step whose stage derivatives or new
// state are not all finite numbers is not taken, and the call ends at its start
// with IDID -3 (the solution became infinite), where the published rule would
// return success with a state of NaN; grid points at or behind T (the fixed step
// was shortened since the last call) are skipped instead of stepped back to; a
// continuation on the grid from a grid point the method never leaves (negative,
// or INT32_MAX, which no next point fits) is refused with message 28. The window
// within which a grid point or time event counts as TOUT, 1e-9 of the larger of
// the call's span and |TOUT|, is kept only where it stays short of the next grid
// point; beyond that (a billion steps from the grid's origin) it is held to the
// rounding of the grid from its origin and to a thousandth of the step (from 1e11
// it spanned many steps, and one step went to TOUT in their place; from 1e7 with
// a step of 0.01 the last step of every call spanned two grid intervals); a fixed
// step that the spacing of doubles at T swallows ends the run with an error
// instead of stepping by other amounts than asked; a grid point whose number
// INFO(21) cannot hold (more than INT32_MAX - 1 steps from the origin) is found
// from the time, where it once ended the call with one step over its rest.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "files/diagnostics.h"
#include "integrators/common/finite.h"
#include "integrators/common/one_based.h"
#include "integrators/common/time_rounding.h"
#include "integrators/integrator_env.h"
#include "integrators/rkfix/rkfix.h"

namespace env = integrator_env;
using common::Vec1;

namespace rkfix {
namespace {

// INFO(21): the number of the last grid point reached, counted from the origin.
constexpr int kInfoGridPoint = 21;
constexpr int kPollEvery = 10;
// Where the window of 1e-9 max(span, |TOUT|) would reach past the next grid
// point, a TOUT or time event that lies past a grid point by at most this share
// of the step (plus the rounding of the time there) is taken for it: the step to
// it is longer by that share, which the method's accuracy does not notice, and no
// sliver of a step is left behind.
constexpr double kGridPointShare = 1e-3;

struct Call {
  OdeRhsFn f;
  fint n;
  double *rpar;
  fint *ipar;
  fint control[kControlWords];
  double *dum;
  double *rhs(int stage) const { return dum + static_cast<long>(2 * (stage - 1)) * n; }
  double *state(int stage) const { return dum + static_cast<long>(2 * stage - 3) * n; }

  // f(t, x) into out; false when the model ends the call.
  bool eval(double t, double *x, double *out) {
    return f(control, &t, x, out, rpar, ipar) == 0;
  }
};

// x + a·k into out.
void axpy(fint n, const double *x, double a, const double *k, double *out) {
  for (fint i = 0; i < n; ++i) out[i] = x[i] + a * k[i];
}

// The grid counter counts in the fixed step it was set with; a step changed between
// calls (a communication step shorter than it) leaves the counter's next point behind
// the current time or more than one step ahead of it. It is moved to the first grid
// point after `time`: never back onto the old grid, never one long step past the end.
// The point's number is counted in a double; INFO(21), an int word, holds it where
// it fits and stays at INT32_MAX - 1 past that (0 before the origin), so that every
// later point is found from the time in the same way. False where doubles place
// no point of the grid within a step after `time` (an origin so far from it that
// origin + k·hmax rounds by more than a step there).
bool firstGridPointAfter(fint &k, double &t1, double time, double origin, double hmax) {
  double next = std::floor((time - origin) / hmax) + 1.0;
  if (origin + next * hmax <= time) next += 1.0;
  t1 = origin + next * hmax;
  if (!(t1 > time && t1 - time <= 2.0 * hmax)) return false;
  k = next < 0.0 ? 0 : next < INT32_MAX - 1.0 ? static_cast<fint>(next) : INT32_MAX - 1;
  return true;
}

// The window within which TOUT, or a time event before it, past a grid point
// counts as that point (the call ends there), for a call from `from` to `to` on
// the grid of h from `origin`: 1e-9 of the larger of the call's span and |TOUT|,
// wherever that stays short of the next grid point, which lies a step on, less
// the rounding of the two points (each rounds twice: k·h, then the origin added)
// and of the window's end. Beyond that (a billion steps from the origin) it
// would pass over grid points, and is held to the rounding of the grid from its
// origin and to kGridPointShare of the step.
double gridPointWindow(double from, double to, double origin, double h) {
  const double span = std::fabs(to - from);
  const double window = 1e-9 * std::max(span, std::fabs(to));
  const double reach = std::fmax(std::fabs(origin), std::fabs(to - origin) + h);
  if (window < h - common::timeRounding(reach, 6.0)) return window;
  return std::min({window, common::stepRounding(to, std::max(span, std::fabs(to - origin)), 1e-9),
                   common::stepRounding(to, h, kGridPointShare)});
}

// Whether steps of h move the time by h within rounding all the way from `from`
// to `to`; otherwise (reported) the spacing of doubles at the larger of the two
// swallows them, and the grid's points round to other steps or to none.
bool stepMovesTime(double from, double to, double h) {
  const double far = std::fabs(from) > std::fabs(to) ? from : to;
  const double moved = (far + h) - far;
  const double resolution = common::timeRounding(std::fmax(std::fabs(far), std::fabs(far + h)));
  // An infinite step moves it too (and fails as a step whose state is not finite).
  if (!(std::fabs(moved) <= resolution) || std::isinf(h)) return true;
  env::fixedStepTooSmall(far, h, moved, resolution);
  env::trace("RPDOF1");
  return false;
}

enum class StepResult { Done, ModelStopped, NotFinite };

// The new state, computed into `scratch` (a block of the work array that the step no
// longer reads) and copied to x only when every component is finite. A non-finite stage
// derivative with a non-zero weight makes its component non-finite too, so this one test
// covers them: without error control nothing else stops an unstable step, and the last
// finite state stays in place. `alsoFinite`, when given, is an n-vector held to the same
// test in the same pass.
template <class NewState>
StepResult commit(fint n, double *x, double *scratch, NewState newState,
                  const double *alsoFinite = nullptr) {
  uint64_t nonFinite = 0;
  if (alsoFinite == nullptr) {
    for (fint i = 0; i < n; ++i) {
      scratch[i] = newState(i);
      nonFinite |= common::nonFiniteBits(scratch[i]);
    }
  } else {
    for (fint i = 0; i < n; ++i) {
      scratch[i] = newState(i);
      nonFinite |= common::nonFiniteBits(scratch[i]) | common::nonFiniteBits(alsoFinite[i]);
    }
  }
  if (nonFinite != 0) return StepResult::NotFinite;
  std::copy(scratch, scratch + n, x);
  return StepResult::Done;
}

// One step of order p from (t, x) to t + h.
StepResult step(Call &c, int p, double t, double h, double t1, double *x) {
  const fint n = c.n;
  double *k1 = c.rhs(1);
  if (!c.eval(t, x, k1)) return StepResult::ModelStopped;
  if (p == 1) {
    double hh = h;
    const double factor = env::modelStepFactor();
    if (env::settingsWord(env::kSettingsFixedStepMode) == 2 && factor != 0.0) hh = h * factor;
    return commit(n, x, k1, [&](fint i) { return x[i] + hh * k1[i]; });
  }
  double *s2 = c.state(2), *k2 = c.rhs(2);
  axpy(n, x, h / 2, k1, s2);
  if (!c.eval(t + h / 2, s2, k2)) return StepResult::ModelStopped;
  if (p == 2) {
    // The midpoint rule weighs k1 only through k2: its own finiteness is checked too.
    return commit(n, x, s2, [&](fint i) { return x[i] + h * k2[i]; }, k1);
  }
  double *s3 = c.state(3), *k3 = c.rhs(3);
  if (p == 3) {
    for (fint i = 0; i < n; ++i) s3[i] = x[i] + h * (2.0 * k2[i] - k1[i]);
    if (!c.eval(t1, s3, k3)) return StepResult::ModelStopped;
    return commit(n, x, s2, [&](fint i) { return x[i] + (h / 6.0) * (k1[i] + 4.0 * k2[i] + k3[i]); });
  }
  axpy(n, x, h / 2, k2, s3);
  if (!c.eval(t + h / 2, s3, k3)) return StepResult::ModelStopped;
  double *s4 = c.state(4), *k4 = c.rhs(4);
  axpy(n, x, h, k3, s4);
  if (!c.eval(t1, s4, k4)) return StepResult::ModelStopped;
  return commit(n, x, s2, [&](fint i) {
    return x[i] + (h / 6.0) * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
  });
}

}  // namespace
}  // namespace rkfix

WorkLengths eulerWorkLengths(const MethodSizes &z) { return {z.nx, 0}; }
WorkLengths rkfix2WorkLengths(const MethodSizes &z) { return {3 * z.nx, 0}; }
WorkLengths rkfix3WorkLengths(const MethodSizes &z) { return {5 * z.nx, 0}; }
WorkLengths rkfix4WorkLengths(const MethodSizes &z) { return {7 * z.nx, 0}; }

int RPDOF1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info, double *rinfo,
           fint *iinfo, fint *idid, double *dum, fint *ldum, double *rpar, fint *ipar,
           double *g, double *g0, fint *ng, fint *evaluations, double *gridOrigin) {
  using namespace rkfix;
  Vec1<fint> INFO{info}, IINFO{iinfo};
  Vec1<double> RINFO{rinfo};
  const fint n = *neq;
  auto inputError = [&](int number, double r1 = 0.0, double r2 = 0.0, fint i1 = 0, fint i2 = 0) {
    env::inputError(number, r1, r2, i1, i2);
    env::trace("RPDOF1");
    INFO(kInfoStart) = -1;
    return kEntryFatal;
  };

  int p = 0;
  // The stages of order p take 2p - 1 vectors of n in DUM.
  auto needed = [&] { return (2 * int64_t{p} - 1) * n; };
  auto shortWork = [&] {
    return inputError(4, 0.0, 0.0, static_cast<fint>(std::min<int64_t>(needed(), INT32_MAX)),
                      *ldum);
  };
  if (INFO(kInfoStart) == 0) {
    for (int slot : {kInfoHmax, kInfoMaxord, kInfoStepEvents})
      if (INFO(slot) != 0 && INFO(slot) != 1) return inputError(1);
    if (n < 1) return inputError(2, 0.0, 0.0, n);
    if (INFO(kInfoMaxord) == 1 && IINFO(kIinfoMaxord) < 1)
      return inputError(3, 0.0, 0.0, IINFO(kIinfoMaxord));
    p = INFO(kInfoMaxord) == 1 ? std::min<fint>(IINFO(kIinfoMaxord), 4) : 4;
    if (needed() > *ldum) return shortWork();
    RINFO(kRinfoLastStep) = 0.0;
    IINFO(kIinfoOrder) = p;
    IINFO(kIinfoEvaluations) = 0;
    IINFO(kIinfoSteps) = 0;
    if (*t == *tout) {
      INFO(kInfoStart) = 1;
      return kEntryReadIdid;
    }
  } else if (INFO(kInfoStart) == 1) {
    p = IINFO(kIinfoOrder);
    if (p < 1 || p > 4) return inputError(3, 0.0, 0.0, p);
    // The order a continuation reads back must still find its stages in DUM.
    if (needed() > *ldum) return shortWork();
  } else if (INFO(kInfoStart) == -1) {
    return inputError(21, *t);
  } else {
    return inputError(1);
  }
  if (*tout < *t) return inputError(11, *tout, *t);

  Call c{f, n, rpar, ipar, {0, 0, 0}, dum};
  const double tStart = *t, tEnd = *tout;
  const bool grid = INFO(kInfoHmax) == 1 && RINFO(kRinfoHmax) > 0.0;
  // A continuation on the grid counts on from the grid point it reached: a
  // number from 0 that a next point still fits (the method never leaves another).
  const fint reached = INFO(kInfoGridPoint);
  if (INFO(kInfoStart) == 1 && grid && (reached < 0 || reached == INT32_MAX))
    return inputError(28);
  // Only the grid's steps ask for a window (without one, a call is one step to TOUT).
  const double tol = grid ? gridPointWindow(tStart, tEnd, *gridOrigin, RINFO(kRinfoHmax)) : 0.0;
  if (grid && !stepMovesTime(tStart, tEnd, RINFO(kRinfoHmax))) {
    INFO(kInfoStart) = -1;
    return kEntryFatal;
  }
  const bool monitor = (env::settingsWord(env::kSettingsFlags) & env::kFlagEventLog) != 0;
  const bool inlineModel = env::settingsWord(env::kSettingsInline) != 0;
  fint &queryFlag = env::state().rkfix.queryFlag;
  int polls = 0;
  double time = tStart, t1 = tStart, h = 0.0;
  auto fatal = [&] {
    *t = t1;
    env::trace("RPDOF1");
    INFO(kInfoStart) = -1;
    return kEntryFatal;
  };

  for (bool last = false; !last;) {
    const double tE = env::modelNextTimeEvent();
    if (!grid) {
      t1 = tEnd;
      last = true;
    } else {
      const int64_t next = int64_t{INFO(kInfoGridPoint)} + 1;
      t1 = *gridOrigin + static_cast<double>(next) * RINFO(kRinfoHmax);
      const bool offTheGrid =
          next >= INT32_MAX || t1 <= time || t1 - time > RINFO(kRinfoHmax) + tol;
      if (!offTheGrid) {
        INFO(kInfoGridPoint) = static_cast<fint>(next);
      } else if (!firstGridPointAfter(INFO(kInfoGridPoint), t1, time, *gridOrigin,
                                      RINFO(kRinfoHmax))) {
        // Never one step over the rest of the call in place of the grid's.
        // Each point rounds twice: k·H, then the origin added.
        const double rounding =
            common::timeRounding(std::fmax(std::fabs(*gridOrigin), std::fabs(time - *gridOrigin)));
        env::fixedStepGridWithoutNextPoint(time, RINFO(kRinfoHmax), *gridOrigin, rounding);
        t1 = time;
        return fatal();
      }
      if (t1 < tE && tE < t1 + tol && tE < tEnd) t1 = tE;
      if (t1 >= tEnd) {
        last = true;
      } else if (tEnd <= t1 + tol) {
        t1 = tEnd;
        last = true;
      }
    }
    h = t1 - time;

    if (last && dsStepOutputsWanted()) {
      double ts = time;
      if (queryFlag == 0 && time != 0.0) {
        if (p == 1) ts = time - h;
        if (p == 2) ts = time - h / 2;
      }
      dsSaveStepOutputs(ts);
    }
    queryFlag = 0;
    std::fill(c.control, c.control + kControlWords, 0);

    const StepResult stepped = step(c, p, time, h, t1, x);
    if (stepped == StepResult::ModelStopped) return fatal();
    if (stepped == StepResult::NotFinite) {
      // Without error control nothing else stops an unstable step: the call ends
      // at the step's start, with the last finite state.
      *t = time;
      INFO(kInfoStart) = -1;
      *idid = kIdidBadWeight;
      return kEntryReadIdid;
    }
    countOn(IINFO(kIinfoEvaluations), p);
    countOn(IINFO(kIinfoSteps));
    *idid = kIdidTstop;

    if (INFO(kInfoStepEvents) == 1) {
      c.control[kControlStepQuery] = 1;
      queryFlag = 1;
      if (!c.eval(t1, x, c.rhs(1))) return fatal();
      if (c.control[kControlStepQuery] == 1) {
        *idid = kIdidStepEvent;
        last = true;
      }
      c.control[kControlStepQuery] = 0;
    }

    if (t1 >= tE) last = true;
    if ((t1 < tE || monitor) && (*ng > 0 || inlineModel)) {
      env::setSettingsWord(env::kSettingsCrossingPhase, 1);
      c.control[kControlModelWord] = 0;
      if (env::crossingFunctions(c.control, t1, x, g, rpar, ipar) != 0) return fatal();
      countOn(*evaluations);
      if (monitor) {
        dsStepMonInit(ng, g0, time);
        dsStepMonMask(-1, *ng);
      }
      bool crossed = false;
      for (fint i = 0; i < *ng; ++i) {
        if (g0[i] * g[i] > 0.0) continue;
        *idid = kIdidRoot;
        last = true;
        crossed = true;
        if (!monitor) break;
        dsStepMonMask(static_cast<int>(i), *ng);
      }
      env::setSettingsWord(env::kSettingsCrossingPhase, 2);
      if (monitor) {
        double e1 = 0.0, e2 = 0.0;
        const int stopKind = env::driverStopKind(e1, e2);
        const double reach = t1 * 1.0000000000000222;
        if (crossed || ((stopKind == 2 || stopKind == 3) && (reach >= e1 || reach >= e2)))
          dsStepMonCheck(ng, g0, g, time, t1, nullptr, nullptr);
        dsStepMonUpdate(ng, g0, time);
      }
    }

    if (!env::embedded() && ++polls >= kPollEvery) {
      polls = 0;
      if (env::toolPoll(t1) != 0) return fatal();
    }
    time = t1;
  }
  *t = t1;
  INFO(kInfoStart) = 1;
  RINFO(kRinfoLastStep) = h;
  return kEntryReadIdid;
}
