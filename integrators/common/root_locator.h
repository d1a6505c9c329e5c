// The root locator of the root-finding integrators: the Illinois-modified secant
// search of the published ROOTS (DDASRT, LSODAR) on the crossing function with the
// largest relative change, with this run-time's additions: crossing directions,
// a search that survives crossing functions that cannot be evaluated (a root at
// the boundary of the failing region), a minimum advance of half the root
// resolution and a trial point snapped onto TOUT. Its memory between calls (left
// end, Illinois weight, trial point, side flag, leading function) is held by
// reference in the caller's work arrays or instance fields.
#pragma once
#include <algorithm>
#include <cmath>

#include "integrators/common/time_rounding.h"
#include "runtime/ds_types.h"

namespace common {

// Evaluation state of one search.
enum Fail : int { kAllGood = 0, kLastFailed = 1, kGoodAfterFailure = 2 };

// The state after one more indicator evaluation with the given result (0 ok,
// other failed): a success after any failure stays marked.
inline int afterEvaluation(int fail, int result) {
  if (result != 0) return kLastFailed;
  return fail != kAllGood ? kGoodAfterFailure : kAllGood;
}

// Spacings of doubles the root resolution adds at tn (common::stepRounding),
// twice the rounding of T: the search's least advance, half the resolution, then
// moves a trial point off its end even where the end lies in the binade above tn
// (twice its spacing), so the interval always narrows.
constexpr double kRootSpacings = 4.0;

// The root resolution of a search at tn after a step of size h (a search ends
// when its interval is no wider; the root is reported at the interval's far
// end): 100 unit roundoffs of |tn| + |h|, held to the rounding of the run: the
// same 100 unit roundoffs of the time covered since the run's origin (and of h),
// plus kRootSpacings. Far from t = 0 the resolution of |tn| spans a good share
// of a step (a tenth of a time unit at 1e11), and the search would report a root
// where the crossing function is far from 0; so a root is found as closely as
// from the origin, plus the rounding of T. A run from origin 0 keeps the
// resolution of |tn| + |h| bit for bit (the bound is the same product plus a
// term >= 0).
inline double rootResolution(double tn, double h, double uround, double origin) {
  const double ofTime = (std::fabs(tn) + std::fabs(h)) * uround * 100.0;
  const double coveredRoundoff = (std::fabs(tn - origin) + std::fabs(h)) * uround;
  return std::min(ofTime, stepRounding(tn, coveredRoundoff, 100.0, kRootSpacings));
}

struct RootLocator {
  fint ng;
  double hming, tol, tout;  // root resolution, snap distance to tout, tout
  const fint *jcross;
  fint *jroot;
  double *g0, *g1, *gx;
  double &x0;     // left end of the interval still to be searched
  double &alpha;  // Illinois weight
  double &x2;     // trial point
  fint &last;     // 1 when the right end was replaced last
  fint &imax;     // leading function (1-based), 0 for none
  double x1 = 0.0;
  double x = 0.0;  // out: trial point or root

  // One call; jflag in: 0 new search (G0 at x0, G1 at x1), 1 GX known at the
  // trial point. Returns 1 (evaluate at x into GX and call again), 2 (root at
  // x), 3 (zero at the right end without a sign change) or 4 (no root, x = x1).
  // `fail` is the evaluation state of the search, updated as the search moves.
  int step(int jflag, int &fail);

 private:
  fint leading(const double *a, const double *b) const;
  int rootAt();
  int nextTrial(fint previousLast, int fail);
  void copy(const double *from, double *to) const;
};

}  // namespace common
