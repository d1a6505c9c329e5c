// The step a method takes is the distance T moves. Away from t = 0, T + H rounds
// to a double up to half a spacing of doubles away from the exact sum, so that
// (T + H) - T differs from H (at T = 1e12 by up to 6e-5); a state advanced by H
// while T moved by the rounded distance drifts from its time, step after step,
// and no error estimate sees it (the oscillator x'' = -x from 1e12 ended 5e-3
// off). Where that rounding could reach the state, the step becomes (T + H) - T
// before it is formed, so that the state and T move together.
//
// A run from t = 0 rounds too: almost every step differs from the distance it
// covers by a unit in the last place of T (0.3 + 0.1 - 0.3 =
// 0.10000000000000003). A rounding no larger than the same step has in a run
// from the run's origin (a spacing of doubles at |T - origin| + |H|) is what any
// run has; of those, one of at most a share of the smallest relative tolerance
// times the step is kept without a test: however many steps add it up, the
// run's time then drifts from its state's by at most 0.01 RTOL of the span it
// covers (a component's ATOL only widens what it allows relative to its size,
// so the smallest RTOL bounds them all; a component held by ATOL alone leaves no
// such bound, and every rounding is tested), within the share wherever the step
// exceeds about 1e-14 |T| / RTOL; shorter steps (a stiff transient, the first
// steps, or any at a tight tolerance) are tested.
//
// A rounding the test keeps shifts the state's time against T for the rest of
// the run: later it reaches each component at the rate that component has then,
// not at its present one. So the test keeps a rounding only where it moves the
// state by at most 0.01 of the tolerance at the present rate, and where the
// shifts the call has kept, weighed by the size of the state against the
// tolerance, stay within the span the call covers: the state's time then stays
// within about the relative tolerance of that span off T. The first condition
// alone kept roundings wherever the tightly held components stood at a turning
// point and only loosely held ones moved: GRK4T on the oscillator with ATOL
// (1e-10, 1e-4) kept a shift of 5e-8 in its first step from 1e9 and ended
// 4.4e-8 off (1.6e-9 from 0).
//
// Far from the origin, where T + H rounds beyond that, a method is rarely held
// as loosely as its tolerance: its error is often orders below it. Roundings
// kept there by the tolerance (a share of RTOL, then 0.01 of the tolerance at
// the present rate) drifted the state's time from T by whole spacings: DOPRI8
// from 1e10 ended a state of 1e9 with 136 times its error from 0, MEXX on van
// der Pol's oscillator from 3e8 with 66 times. So there the step is the
// distance T moves wherever that changes it by at most a share (1/8): that
// costs the error estimate nothing, and the state's time stays T exactly.
//
// A step too short for that (a first step planned from a tight tolerance:
// LSODAR's 8.6e-12 from 3e8, where doubles lie 6e-8 apart) is taken as planned
// instead: made a spacing long (7,000 times LSODAR's), it started the method
// another way than from 0, and LSODE1 ended 35 times, LSODAR 145 times less
// accurate. Its rounding is carried as a lag of the state's time against T,
// held within the resolution of the time (two spacings), and each later step
// takes in up to half a spacing of it, where that changes the step by at most
// 1/32 (T then moves to the double nearest the state's time). A call carries a
// lag only where no root, single step or query for a step event can end it
// before TOUT, and while it still spans 1024 spacings, room for steps that take
// the lag in: a return at a root left the lag behind, the state's time off T for
// the rest of the run (DASSL from 1e11 after a time event, 1e-5 off). In one-step
// mode such steps are tested as near the origin. The DASSL family carries none:
// there a first step taken as planned grew for longer below its least step
// (4e-14 |T|), where one error test failure ends the run.
#pragma once
#include <cfloat>
#include <cmath>

#include "runtime/ds_types.h"

namespace common {

// The share of the tolerance (1 in each method's weighted norm, RTOL of the
// step's length in time) that a rounding may take at the present rate.
constexpr double kCoveredToleranceShare = 0.01;
// The share of a step by which, far from the run's origin, the distance T moves
// may change it.
constexpr double kCoveredStepShare = 0.125;

// The smallest relative tolerance of n components (element 1 alone where not
// `vector`), the bound of the rounding kept untested; 0, so that every rounded
// step is tested, where one is not a positive number. Once per call.
inline double smallestRelativeTolerance(fint n, bool vector, const double *rtol) {
  double least = rtol[0];
  for (fint k = 1; vector && k < n; ++k) {
    if (!(rtol[k] >= least)) least = rtol[k];
  }
  return least > 0.0 ? least : 0.0;
}

// The shifts a call has kept (signed: how far the state's time is ahead of T),
// held to the span from where its steps start to TOUT and to the step at hand;
// in one-step mode to the step alone (each call takes one step, and the span to
// TOUT says nothing of its length). An attempt's shift counts once the method
// has moved on from the attempt's start: one taken again from there was
// rejected. Per call; methods keep it with their other per-call values.
//
// Far from the origin it carries the lag instead: how far the state's time is
// ahead of T (behind, where negative), and the lag the attempt at hand leaves,
// which the method takes on with the step (stepTaken).
struct ShiftAllowance {
  double span;     // from the first step's start to TOUT, 0 in one-step mode
  double shift;    // kept by the steps taken
  double pending;  // kept by the last attempt, which started at `from`
  double from;
  double origin;   // the run's (integrator_env::runOrigin, 0 without a run)
  double carryEnd; // TOUT where the call may carry a lag, else NaN
  double lag;
  double lagAfter;
};

// A call from t to TOUT (one step where `oneStep`) in a run from `origin`. Only
// a call that no root and no query for a step event can end before TOUT
// (`carries`: without crossing functions, without such queries, and not in
// one-step mode) takes a step whole and carries its lag.
inline ShiftAllowance shiftAllowance(double t, double tout, bool oneStep, double origin = 0.0,
                                     bool carries = false) {
  const double span = std::fabs(tout - t);
  return {oneStep || !(span <= DBL_MAX) ? 0.0 : span, 0.0, 0.0, t, origin,
          carries && !oneStep ? tout : NAN, 0.0, 0.0};
}

// The step just formed is taken: its lag becomes the call's. Each method calls
// it where it takes a step; a rejected attempt leaves the lag as it was.
inline void stepTaken(ShiftAllowance &allowance) { allowance.lag = allowance.lagAfter; }

// The largest rounding of T + H, and of the difference that gives the distance
// T moves, in a run from 0: a spacing of doubles at |T - origin| + |H|.
inline double roundingFromOrigin(double t, double h, double origin) {
  return DBL_EPSILON * (std::fabs(t - origin) + std::fabs(h));
}

// The step to take from t in place of h far from the origin, outside one-step
// mode (see above), and the lag it leaves; `hmax` as below.
[[gnu::noinline]] double coveredStepFarFromOrigin(double t, double h, double hmax,
                                                  ShiftAllowance &allowance);

// The pending shift counts where the method has moved on from its start.
[[gnu::noinline]] inline void settleShift(ShiftAllowance &allowance, double t) {
  if (t != allowance.from) allowance.shift += allowance.pending;
  allowance.pending = 0.0;
}

// The step to take from t in place of h, where (t + h) - t differs from h by
// more than the share of the relative tolerance, or by more than a run from the
// origin rounds (not `nearOrigin`): there the distance T moves where that
// changes the step by at most its share, else as near the origin. Near the
// origin, h where the test above keeps the rounding, else the distance T moves.
// A step too small to move T at all becomes the least distance it can move, and
// one beyond `hmax` (a bound the caller keeps; infinite without one) a spacing
// of doubles less; where that leaves no distance, the step stays h, and each
// method meets a step below T's resolution in its own written way.
// `weightedSlope()` gives the size of the derivative at t in the method's
// weighted norm (the tolerance at 1; infinite where the method does not know
// it), `weightedSize()` that of the state.
template <class WeightedSlope, class WeightedSize>
[[gnu::noinline]] double coveredStepBeyondShare(double t, double h, double hmax,
                                                ShiftAllowance &allowance, bool nearOrigin,
                                                WeightedSlope weightedSlope,
                                                WeightedSize weightedSize) {
  if (!nearOrigin && allowance.span > 0.0) return coveredStepFarFromOrigin(t, h, hmax, allowance);
  const double end = t + h;
  if (!(std::fabs(end) <= DBL_MAX)) return h;
  double covered = end - t;
  if (covered == 0.0) covered = std::nextafter(t, h > 0.0 ? HUGE_VAL : -HUGE_VAL) - t;
  if (std::fabs(covered) > hmax) covered = std::nextafter(t + covered, t) - t;
  if (covered == 0.0) return h;
  const double rounding = std::fabs(covered - h);
  if (!nearOrigin && rounding <= kCoveredStepShare * std::fabs(h)) return covered;
  if (!(rounding * weightedSlope() <= kCoveredToleranceShare)) return covered;
  const double shift = allowance.shift + (h - covered);
  if (!(std::fabs(shift) * weightedSize() <= allowance.span + std::fabs(h))) return covered;
  allowance.pending = h - covered;
  allowance.from = t;
  return h;
}

// The step to take from t in place of h (see above), `relativeTolerance` from
// smallestRelativeTolerance, `allowance` the call's. Every step takes the first
// tests, a few instructions; from t = 0 on the benchmarks' non-stiff problems no
// step gets past them, so that the norms are formed only where a rounding could
// matter.
template <class WeightedSlope, class WeightedSize>
inline double coveredStep(double t, double h, double hmax, double relativeTolerance,
                          ShiftAllowance &allowance, WeightedSlope weightedSlope,
                          WeightedSize weightedSize) {
  if (allowance.pending != 0.0) settleShift(allowance, t);
  const double rounding = std::fabs(((t + h) - t) - h);
  const bool nearOrigin = (allowance.lag == 0.0) & (allowance.lagAfter == 0.0) &
                          !(rounding > roundingFromOrigin(t, h, allowance.origin));
  if (nearOrigin && !(rounding > kCoveredToleranceShare * relativeTolerance * std::fabs(h)))
    return h;
  return coveredStepBeyondShare(t, h, hmax, allowance, nearOrigin, weightedSlope, weightedSize);
}

}  // namespace common
