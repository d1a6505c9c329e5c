// What the two least-distance units share: exact scaling by powers of two,
// the norms of vectors and of rows, and RPLDPI's attempts, which RPLDPC
// calls for what remains after its equality rows.
#pragma once
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

#include "runtime/blas_lapack.h"
#include "solvers/optimizer/least_squares.h"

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

// Reflections a caller applied to its rows from the right (RPLDPC's, made
// from its equality rows): reflection i (from 1) made from row i of `rows`
// (leading dimension ld) with up value ups[i - 1], as householder mode 1
// left them. back() turns n elements in the reflected coordinates into those
// as given.
struct Reflections {
  double *rows = nullptr;
  int ld = 0;
  double *ups = nullptr;
  int count = 0;
  void back(int n, double *v) const {
    for (int i = count; i >= 1; --i) {
      householder(2, i, i + 1, n, rows + (i - 1), ld, ups[i - 1], v, 1, 1, 1);
    }
  }
};

// What a caller has fixed before it hands rows to RPLDPI's attempts. Its
// whole row j is (row j of `columns`, row j of G), x's first `count`
// elements fixed to `x`, and RPLDPI's h_j what remains of the row's
// right-hand side: h_j = b_j - columns_j x, b_j the right-hand side as the
// caller scaled it. Where the caller reflected its rows (`reflections`), the
// rows and x as given are found through `scratch` (2 (count + n) reals).
// `formed` (null: none) is a vector of count + n elements in the coordinates
// as given with which the caller formed b (RPLLSQ's R^-T g): b_j carries the
// rounding of the row's products with it, 2^formedExponent times those on
// b's scale.
struct FixedPart {
  const double *columns = nullptr;  // count columns, with G's leading dimension
  const double *x = nullptr;
  int count = 0;
  Reflections reflections;
  double *scratch = nullptr;
  const double *formed = nullptr;
  int formedExponent = 0;
};

// What row j can round to at a point, the point being x (RPLDPI's part; null:
// 0) and the fixed part of `fixed`, both and hj scaled by 2^-e:
//   rest   |h_j| + Σ_k |g_jk| |x_k|, the row as RPLDPI sees it;
//   given  |b_j|;
//   own    the row's products with the point in the coordinates as given
//          (Σ_k |g_jk| |x_k| over the caller's whole row and x);
//   share  its products in the caller's coordinates (after its reflections;
//          0 without them), those with the fixed part included;
//   formed its products with the formed vector, on b's scale.
// Without asGiven, `own` and `formed` are 0: what the caller's coordinates
// show alone.
struct RowSize {
  double rest, given, own, share, formed;
};
RowSize rowSize(const double *G, int ldg, int n, double hj, int j, const FixedPart &fixed,
                const double *x, int e, bool asGiven);

// Where a success meets a row: g x >= h - bound with
//   bound = kOwnMultiple ε (given + own) + kShareMultiple ε (share + formed):
// the row's own data and products at 2^22 ε, and at a small multiple only the
// rounding that the caller's reflections carry over from a far part of x into
// a row that does not weight it, and that of the caller's forming b. With
// `rest` below given + own, the first term takes it instead (viewOfRest):
// the attempts on the rows as given hold their results to the accuracy of the
// dual on what remains of each row, and try again where they fall short.
// 8 ε: a contradiction of 1e-5 between rows x2 >= 1 and x2 <= 0.99999 beside
// x1 + 1e-3 x2 = 1e12 is 22 ε of their share, and a result between them misses
// one by 11 ε at least; the reflections and a well-conditioned dual leave a
// few ε of it.
constexpr double kOwnMultiple = 4194304;  // 2^22
constexpr double kShareMultiple = 8;
inline double rowBound(const RowSize &size, double ownMultiple, double shareMultiple,
                       bool viewOfRest) {
  // Separate products, so that data near the largest double does not overflow.
  const double own = ownMultiple * DBL_EPSILON, share = shareMultiple * DBL_EPSILON;
  const double ownPart = own * size.given + own * size.own;
  return (viewOfRest ? std::min(own * size.rest, ownPart) : ownPart) + share * size.share +
         share * size.formed;
}

// RPLDPI's attempts, with rows far from unit size first divided by their
// norms where the caller knows them to be so (rowsFirst). farRowsMet: a row
// whose h is -inf, made by the caller from finite data, is met by every x
// whose products with it stay finite.
int leastDistance(const double *G, int ldg, int mg, int n, const double *h, double *x,
                  double &xnorm, double *w, int *jw, bool rowsFirst, bool farRowsMet,
                  const FixedPart &fixed);

}  // namespace optimizer
