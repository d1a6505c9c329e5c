// What the two least-distance units share: exact scaling by powers of two,
// the norms of vectors and of rows, and RPLDPI's attempts, which RPLDPC
// calls for what remains after its equality rows.
#pragma once
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

#include "runtime/blas_lapack.h"

namespace optimizer {

// The binary exponent e of a finite nonzero a, 2^(e-1) <= |a| < 2^e.
inline int binaryExponent(double a) {
  int e = 0;
  std::frexp(a, &e);
  return e;
}

// a 2^e; exact unless it overflows or underflows.
inline double times2(double a, int e) { return e == 0 ? a : std::ldexp(a, e); }

// The binary exponent of the largest magnitude among n elements (stride inc);
// INT_MIN when all are zero (NaNs are passed over).
inline int largestExponent(const double *v, int n, long inc) {
  double largest = 0;
  for (int j = 0; j < n; ++j) {
    const double a = std::fabs(v[j * inc]);
    if (a > largest) largest = a;
  }
  return largest > 0 && largest <= DBL_MAX ? binaryExponent(largest) : INT_MIN;
}

// The norm of the n elements of x.
inline double norm(int n, const double *x) {
  if (n <= 0) return 0;
  const int32_t one = 1;
  return dnrm2_(&n, x, &one);
}

// The norm of row j (from 0) of the n columns of G.
inline double rowNorm(const double *G, int ldg, int n, int j) {
  return n > 0 ? dnrm2_(&n, G + j, &ldg) : 0;
}

// RPLDPI's attempts, with rows far from unit size first divided by their
// norms where the caller knows them to be so (rowsFirst). farRowsMet: a row
// whose h is -inf, made by the caller from finite data, is met by every x
// whose products with it stay finite. Where no attempt holds, rows
// incompatible only within the rounding of their data are tried relaxed by
// it, on the scale of a length that |x| reaches: the caller's whole rows are
// G's with `leading` columns before it and its whole x has `leading` elements
// before x (the equality rows it has eliminated and the part of x they fix);
// dataLength is the length at which the caller's own transformation rounded
// the rows (0: none).
int leastDistance(const double *G, int ldg, int mg, int n, const double *h, double *x,
                  double &xnorm, double *w, int *jw, bool rowsFirst, bool farRowsMet,
                  int leading, double dataLength);

}  // namespace optimizer
