#include "integrators/common/time_rounding.h"

#include <cfloat>
#include <cmath>

namespace common {

[[gnu::noinline]] bool withinStepRounding(double from, double to, double h, double share) {
  const double larger = std::fmax(std::fabs(from), std::fabs(to));
  return std::fabs(to - from) <= share * std::fabs(h) + 2.0 * DBL_EPSILON * larger;
}

}  // namespace common
