// How far a method may move T without a step. The methods' stop and output tests
// count a time within a multiple of the unit roundoff 1e-14 of |T| as reached.
// Near t = 0 that window is far below any step; far from it the window spans
// whole steps (a time unit at T = 1e12 for 1e-12 |T|), and the jump leaves a
// state that belongs to another time. A jump counts as rounding only
// within what the step itself rounds: a share of the step size, plus the spacing
// of doubles at the time, which no step can resolve.
#pragma once
#include <cfloat>
#include <cmath>

#include "runtime/ds_types.h"

namespace common {

// The share of an Euler extrapolation: the root of the unit roundoff 1e-14.
constexpr double kEulerShare = 1e-7;

// The rounding of times near `at` alone, with no share of any span: `spacings`
// DBL_EPSILON of |at| (each one to two spacings of doubles there), 2 by default:
// the resolution of the time, which no step resolves.
inline double timeRounding(double at, double spacings = 2.0) {
  return spacings * DBL_EPSILON * std::fabs(at);
}

// The rounding of a run at the time `at` over a span h (a step, or the time
// covered since the run's origin): `share` of |h|, plus timeRounding(at,
// spacings). This is the one rule for the rounding of a run; each use names its
// share beside it, and a use with no share names timeRounding instead. The share
// is the test's own multiple of the unit roundoff where the state is held or
// interpolated; an Euler extrapolation, whose error grows with the square of the
// jump, takes the root of the unit roundoff. A window share·|T| that this narrows
// keeps its width wherever |h| reaches |T|.
inline double stepRounding(double at, double h, double share, double spacings = 2.0) {
  return share * std::fabs(h) + timeRounding(at, spacings);
}

// Whether moving the time from `from` to `to` without a step stays within the
// rounding of a step of size h, taken at the larger of the two times. Called where
// such a test has fired, or once in a call: kept out of line (link-time
// optimization included), off the steps' path.
[[gnu::noinline]] bool withinStepRounding(double from, double to, double h, double share);

// Whether moving the time by `delta` moves the state, at the rate `derivative`,
// by no more than its error weights: |delta d_k| <= w_k for each of the n
// components. Such a jump stays within the tolerance the steps are held to,
// however far T lies from 0, so a window of a multiple of |T| keeps it wherever
// it is wider than the step's rounding. Asked only where such a test has fired
// and the rounding has not: out of line, off the steps' path.
[[gnu::noinline]] bool incrementWithinWeights(fint n, double delta, const double *derivative,
                                              const double *weights);

}  // namespace common
