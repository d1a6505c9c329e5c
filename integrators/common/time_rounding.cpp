#include "integrators/common/time_rounding.h"

#include <cmath>

namespace common {

[[gnu::noinline]] bool withinStepRounding(double from, double to, double h, double share) {
  const double larger = std::fmax(std::fabs(from), std::fabs(to));
  return std::fabs(to - from) <= stepRounding(larger, h, share);
}

[[gnu::noinline]] bool incrementWithinWeights(fint n, double delta, const double *derivative,
                                              const double *weights) {
  for (fint k = 0; k < n; ++k) {
    if (!(std::fabs(delta * derivative[k]) <= weights[k])) return false;
  }
  return true;
}

}  // namespace common
