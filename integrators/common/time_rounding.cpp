#include "integrators/common/time_rounding.h"

#include <cmath>

namespace common {

[[gnu::noinline]] bool withinStepRounding(double from, double to, double h, double share) {
  const double larger = std::fmax(std::fabs(from), std::fabs(to));
  return std::fabs(to - from) <= stepRounding(larger, h, share);
}

}  // namespace common
