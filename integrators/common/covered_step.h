// The step a method takes is the distance T moves. Far from t = 0, T + H rounds
// to a double up to half a spacing of doubles away from the exact sum, so that
// (T + H) - T differs from H (at T = 1e12 by up to 6e-5); a state advanced by H
// while T moved by the rounded distance drifts from its time, step after step,
// and no error estimate sees it (the oscillator x'' = -x from 1e12 ended 5e-3
// off). Where that rounding exceeds both shares below, the step becomes
// (T + H) - T before it is formed, so that the state and T move together.
//
// Below them the step stays H. From t = 0 almost every step differs from the
// distance it covers by a unit in the last place of T (0.3 + 0.1 - 0.3 =
// 0.10000000000000003), a part of the step that reaches 1e-7 only where the step
// is below 1e-9 |T|; such a rounding shifts the run's time by at most 1e-7 of
// its span, however many steps add it up.
#pragma once
#include <cfloat>
#include <cmath>

namespace common {

// The share of the step that its rounding may take: the root of the unit
// roundoff 1e-14.
constexpr double kCoveredStepShare = 1e-7;
// The share of the tolerance (1 in each method's weighted norm) that the
// rounding may move the state in one step.
constexpr double kCoveredToleranceShare = 0.01;

// The step to take from t in place of h, where (t + h) - t differs from h by
// more than the share of the step: the distance T moves, where the rounding also
// moves the state by more than the share of the tolerance, else h. A step too
// small to move T at all becomes the least distance it can move, and one beyond
// `hmax` (a bound the caller keeps; infinite without one) a spacing of doubles
// less; where that leaves no distance, the step stays h, and each method meets a
// step below T's resolution in its own written way. `weightedSlope()` gives the
// size of the derivative in the method's weighted norm (the tolerance at 1).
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

// The step to take from t in place of h (see above). Every step takes the first
// test, a few instructions; from t = 0 on the benchmarks' problems no step gets
// past it.
template <class WeightedSlope>
inline double coveredStep(double t, double h, double hmax, WeightedSlope weightedSlope) {
  const double rounding = std::fabs(((t + h) - t) - h);
  if (!(rounding > kCoveredStepShare * std::fabs(h))) return h;
  return coveredStepBeyondShare(t, h, hmax, weightedSlope);
}

}  // namespace common
