// Whether a vector holds only finite numbers. The step routines reject a new
// state that overflowed even where the error estimate, formed from differences of
// finite derivatives, saw nothing.
#pragma once
#include <cmath>

#include "runtime/ds_types.h"

namespace common {

// The n elements of v are finite (n < 1: true).
inline bool allFinite(fint n, const double *v) {
  bool finite = true;
  for (fint i = 0; i < n; ++i) finite &= std::isfinite(v[i]);
  return finite;
}

}  // namespace common
