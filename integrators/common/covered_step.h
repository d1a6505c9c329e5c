// The step a method takes is the distance T moves. Away from t = 0, T + H rounds
// to a double up to half a spacing of doubles away from the exact sum, so that
// (T + H) - T differs from H (at T = 1e12 by up to 6e-5); a state advanced by H
// while T moved by the rounded distance drifts from its time, step after step,
// and no error estimate sees it (the oscillator x'' = -x from 1e12 ended 5e-3
// off). Where that rounding moves the state by more than a share of the
// tolerance, the step becomes (T + H) - T before it is formed, so that the state
// and T move together.
//
// A rounding of at most that share of the relative tolerance times the step is
// kept without the test: however many steps add it up, the run's time then
// drifts from its state's by at most 0.01 RTOL of the span it covers, a relative
// error the tolerance allows. Every larger rounding is put to the test. From
// t = 0 almost every step differs from the distance it covers by a unit in the
// last place of T (0.3 + 0.1 - 0.3 = 0.10000000000000003), within the share
// wherever the step exceeds about 1e-14 |T| / RTOL; shorter steps (a stiff
// transient at a tight tolerance) are tested. A share fixed apart from the
// tolerance (1e-7 of the step once) let through roundings that added up, at
// tolerance 1e-10 from 5e7 to 1e9, to a hundred times the run's error from 0.
#pragma once
#include <cfloat>
#include <cmath>

#include "runtime/ds_types.h"

namespace common {

// The share of the tolerance (1 in each method's weighted norm, RTOL of the
// step's length in time) that the rounding may take in one step.
constexpr double kCoveredToleranceShare = 0.01;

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

// The step to take from t in place of h, where (t + h) - t differs from h by
// more than the share of the relative tolerance: the distance T moves, where the
// rounding also moves the state by more than the share of the tolerance, else h.
// A step too small to move T at all becomes the least distance it can move, and
// one beyond `hmax` (a bound the caller keeps; infinite without one) a spacing
// of doubles less; where that leaves no distance, the step stays h, and each
// method meets a step below T's resolution in its own written way.
// `weightedSlope()` gives the size of the derivative in the method's weighted
// norm (the tolerance at 1).
template <class WeightedSlope>
[[gnu::noinline]] double coveredStepBeyondShare(double t, double h, double hmax,
                                                WeightedSlope weightedSlope) {
  const double end = t + h;
  if (!(std::fabs(end) <= DBL_MAX)) return h;
  double covered = end - t;
  if (covered == 0.0) covered = std::nextafter(t, h > 0.0 ? HUGE_VAL : -HUGE_VAL) - t;
  if (std::fabs(covered) > hmax) covered = std::nextafter(t + covered, t) - t;
  if (covered == 0.0) return h;
  return std::fabs(covered - h) * weightedSlope() > kCoveredToleranceShare ? covered : h;
}

// The step to take from t in place of h (see above), `relativeTolerance` from
// smallestRelativeTolerance. Every step takes the first test, a few
// instructions; from t = 0 on the benchmarks' non-stiff problems no step gets
// past it, so that the norm is formed only where a rounding could matter.
template <class WeightedSlope>
inline double coveredStep(double t, double h, double hmax, double relativeTolerance,
                          WeightedSlope weightedSlope) {
  const double rounding = std::fabs(((t + h) - t) - h);
  if (!(rounding > kCoveredToleranceShare * relativeTolerance * std::fabs(h))) return h;
  return coveredStepBeyondShare(t, h, hmax, weightedSlope);
}

}  // namespace common
