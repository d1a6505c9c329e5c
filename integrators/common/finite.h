// Whether a vector holds only finite numbers. The step routines reject a new
// state that overflowed even where the error estimate, formed from differences of
// finite derivatives, saw nothing.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/ds_types.h"

namespace common {

// 0 for a finite v, not 0 otherwise: v - v is +0 or NaN. OR-ed over a vector
// inside a loop the step runs anyway, the test costs a subtraction and an OR per
// element, both of which vectorize (a comparison with a branch does not).
inline uint64_t nonFiniteBits(double v) {
  const double zeroOrNan = v - v;
  uint64_t bits;
  std::memcpy(&bits, &zeroOrNan, sizeof bits);
  return bits;
}

// The n elements of v are finite (n < 1: true).
inline bool allFinite(fint n, const double *v) {
  uint64_t bits = 0;
  for (fint i = 0; i < n; ++i) bits |= nonFiniteBits(v[i]);
  return bits == 0;
}

// Whether an entry's success may stand: its state X (and XD where the method
// returns one) finite. A success that does not pass is no success; each entry
// asks once, at its return (off the steps' path), and answers with its own
// failure code. (A NaN in a stored solution or a model value that overflows
// reaches a return where no step rejected it: an interpolation inside the last
// step, or a step whose error estimate compared false against NaN.)
inline bool finiteSuccess(fint idid, fint n, const double *x, const double *xd = nullptr) {
  if (idid <= 0) return true;
  if (xd == nullptr) return allFinite(n, x);
  uint64_t bits = 0;
  for (fint i = 0; i < n; ++i) bits |= nonFiniteBits(x[i]) | nonFiniteBits(xd[i]);
  return bits == 0;
}

}  // namespace common
