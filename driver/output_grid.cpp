#include "driver/output_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "integrators/common/time_rounding.h"
#include "runtime/numeric_conversions.h"

int32_t outputIntervalsOf(double span, double dT) { return std::max(1, nearestInt(span / dT)); }

bool outputGridFollowsIncrement(double span, double dT, int32_t nCom) { return span / nCom > dT; }

double settledOutputIncrement(double span, double dT, int32_t nCom) {
  if (dT > 0 && nCom > 0) {
    const int32_t n = outputGridFollowsIncrement(span, dT, nCom) ? outputIntervalsOf(span, dT) : nCom;
    return span / n;
  }
  if (dT > 0) return dT;
  return nCom > 0 ? span / nCom : 0.0;
}

[[gnu::noinline]] bool sameRunTime(double a, double b, double multiple, double origin) {
  const double covered = std::max(std::fabs(a - origin), std::fabs(b - origin));
  return common::withinStepRounding(a, b, covered, multiple);
}

double outputEndGuard(double origin, double end, double eps) {
  // 10 eps |end|, held to the same 10 eps of the time covered since the origin.
  return end - std::min(std::fabs(end) * 10 * eps, common::stepRounding(end, end - origin, 10 * eps));
}

double startablePointFrom(int32_t *k, double increment, double origin, double t, double limit,
                          double eps) {
  // The index estimated from the time resolution at t, then settled on the
  // points' own arithmetic.
  const double ahead = t + 4 * eps * std::fabs(t);
  if (!(ahead < limit) || !(increment > 0)) return limit;
  const double estimate = std::ceil((ahead - origin) / increment);
  if (!(estimate < INT32_MAX - 1)) return limit;
  int32_t index = std::max(*k, static_cast<int32_t>(std::max(estimate - 1, 0.0)));
  double point = outputPointTime(index, increment, origin);
  while (!startableFrom(t, point, eps) && point < limit && index < INT32_MAX - 1)
    point = outputPointTime(++index, increment, origin);
  if (!(point < limit)) return limit;
  *k = index;
  return point;
}

int64_t outputPointCount(double start, double end, double increment, double eps) {
  if (!(end > start)) return 1;
  if (!(increment > 0) || !std::isfinite(end - start)) return 0;
  const double guard = std::min(end, outputEndGuard(start, end, eps));
  // The last k whose point lies before the guard, estimated, then settled on the
  // points' own arithmetic (k as the driver counts it, an int32_t).
  const double estimate = std::floor((guard - start) / increment);
  if (!(estimate < INT32_MAX - 1)) return 0;
  int32_t k = std::max(0, static_cast<int32_t>(estimate));
  while (k < INT32_MAX - 1 && outputPointTime(k + 1, increment, start) < guard) ++k;
  while (k > 0 && !(outputPointTime(k, increment, start) < guard)) --k;
  return int64_t{k} + 2;
}
