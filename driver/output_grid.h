// The equidistant output grid of a run (method grid 1): the increment that the
// experiment's Increment (dT) and nInterval (nCom) settle on, the times of its
// points and how many points a run has. The driver's parameter checks, its start
// and its step to the next output point use these; so does the standalone
// program, which must know a run's number of output points before the run (a
// run that ends early is padded to as many rows).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

// Intervals of about dT in span: the nearest whole number, at least 1.
int32_t outputIntervalsOf(double span, double dT);
// Whether a grid given both ways follows dT: its nCom intervals would be longer
// than dT.
bool outputGridFollowsIncrement(double span, double dT, int32_t nCom);
// The output increment a run over span > 0 settles on, after the parameter
// checks: with dT and nCom both positive span / n, n the intervals of about dT
// when the grid follows dT, else nCom; with dT alone dT; with nCom alone
// span / nCom; 0 when neither is positive.
double settledOutputIncrement(double span, double dT, int32_t nCom);
// Output point k of the grid (not yet held against the end of the run).
inline double outputPointTime(int32_t k, double increment, double origin) {
  return k * increment + origin;
}
// The driver counts two times of a run as one within a window of a multiple of
// |T|: of its time tolerance teps (100 eps), 2 teps |T| between grid points,
// output points and events, teps |T| where T has reached an output point, an
// event, TOUT or the stop time it hands to the methods; of its unit roundoff eps,
// 10 eps |end| for the run's end. Far from t = 0 such a window spans output
// intervals (0.2 time units for 2 teps at T = 1e11) and merges points and events
// that lie apart. It is held to the rounding the run itself can have made: the
// same multiple of the time covered since the run's origin, plus the spacing of
// doubles at the times (common::stepRounding, the multiple named at each use).
// From an origin at t = 0 a window keeps its width, bit for bit; with a signed T,
// a window below 0 is kept as it is.

// Whether a and b, which a window of multiple·|T| counts as one time, are one
// within the rounding of the run from `origin`. Asked only where that window
// holds: out of line, off the run's path.
bool sameRunTime(double a, double b, double multiple, double origin);
// The time from which on the next output point is the end of the run itself, so
// that no point falls a rounding error short of it: 10 eps |end| (eps: the unit
// roundoff) held to the same 10 eps of the time covered since `origin`.
double outputEndGuard(double origin, double end, double eps);
// Whether an integrator can start from t towards an output point at `point`: it
// lies at least 4 eps max(|t|, |point|) ahead, eps the unit of the method's own
// least distance (methodStartUnit): with the driver's unit roundoff
// DASSL's smallest step, below which its first call refuses the point as too
// close (its message 14). In a run from t = 0 every point the driver does not
// take as t itself (within 2 teps |t|) is.
inline bool startableFrom(double t, double point, double eps) {
  return point - t >= 4 * eps * std::max(std::fabs(t), std::fabs(point));
}
// The first output point of the grid, from index *k on, that startableFrom(t)
// holds for, *k raised to its index; or `limit` (*k unchanged) when none lies
// before it.
double startablePointFrom(int32_t *k, double increment, double origin, double t, double limit,
                          double eps);
// Output points of a run from start to end on the grid of `increment`: the
// start, every outputPointTime(k) (k >= 1) before the end guard, and the end; 1
// when end does not lie after start; else 0 when the grid has no positive
// increment or more points than the driver counts (int32_t).
int64_t outputPointCount(double start, double end, double increment, double eps);
