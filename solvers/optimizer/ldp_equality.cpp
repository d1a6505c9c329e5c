// Least-distance problems with equality constraints: RPLDPC removes C x = d
// by Householder reflections from the right, which turn C into a lower
// triangle and so fix the leading transformed variables; RPLDPI solves for the
// rest.
// Deviations, for data near the ends of the doubles: equality rows far from
// unit size, (d, h) where they would overflow, and an x far from unit size
// before the reflections back are divided by powers of two, and x and the
// multipliers scaled back.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "solvers/optimizer/ldp_internal.h"
#include "solvers/optimizer/least_squares.h"
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

int64_t ldpcWorkLength(int n, int meq, int mg) {
  return 2 * static_cast<int64_t>(std::max(meq, 0)) + std::max(n, 0) +
         ldpiWorkLength(std::max(n - std::max(meq, 0), 0), mg);
}

namespace {

// What reflections leave, in rounding, of a part of a row that is zero in
// exact arithmetic: a few ε of the row's length (up to about 5 ε measured in
// rows of up to 40 elements); a part within 16 ε of it counts as zero. Rows
// nearly dependent but not dependent (condition up to 1e14, 45 ε) keep theirs.
constexpr double kRowRounding = 16 * DBL_EPSILON;

// Whether elements from..to (from 1) of a row (stride ld) are within
// kRowRounding of the length of its elements 1..to; false where one is not
// finite. A part's length lies between its largest magnitude and √count times
// that: the norms are formed only where those bounds leave it open, which an
// ordinary row never does.
bool negligibleByNorms(const double *row, int ld, int from, int to) {
  const double *first = row + static_cast<long>(from - 1) * ld;
  return rowNorm(first, ld, to - from + 1, 0) <= kRowRounding * rowNorm(row, ld, to, 0);
}
inline bool negligiblePart(const double *row, int ld, int from, int to) {
  double part = 0, whole = 0;
  for (int k = 1; k <= to; ++k) {
    const double a = std::fabs(row[static_cast<long>(k - 1) * ld]);
    whole = std::max(whole, a);
    if (k >= from) part = std::max(part, a);
  }
  // An infinity; a NaN makes the norms NaN.
  if (!(whole <= DBL_MAX)) return false;
  if (from > to) return true;
  return !(part > kRowRounding * std::sqrt(static_cast<double>(to)) * whole) &&
         negligibleByNorms(row, ld, from, to);
}

// A reflection made from equality row i and applied to row k forms products
// of the size |c_i| |c_k| (|c_i| |g_k| for an inequality row) and quotients of
// the size |c_k| / |c_i|. Where one leaves [2^-900, 2^900] it can underflow,
// so that the reflection is skipped or loses its digits, or overflow: the rows
// are then too far from unit size to be reflected as they stand. Sizes are
// taken as the largest element's binary exponent e (within a factor of 2√n of
// the norm); the rows are far when |e_i| + |e_k| > 900 for such a pair.
struct RowSizes {
  int equality = -1, inequality = -1;  // the largest |e| of each kind (-1: none)
  int largestInequality = INT_MIN;     // the largest e of an inequality row
  bool far() const {
    constexpr int kLimit = 900;
    return equality >= 0 && equality + std::max(equality, inequality) > kLimit;
  }
};

RowSizes rowSizes(const double *C, int ldc, int meq, const double *G, int ldg, int mg, int n) {
  RowSizes sizes;
  for (int i = 0; i < meq; ++i) {
    const int e = largestExponent(C + i, n, ldc);  // a zero row: singular, found later
    if (e != INT_MIN) sizes.equality = std::max(sizes.equality, std::abs(e));
  }
  for (int k = 0; k < mg; ++k) {
    const int e = largestExponent(G + k, n, ldg);
    if (e != INT_MIN) sizes.inequality = std::max(sizes.inequality, std::abs(e));
    sizes.largestInequality = std::max(sizes.largestInequality, e);
  }
  return sizes;
}

}  // namespace

int RPLDPC(double *C, int ldc, int meq, double *G, int ldg, int mg, int n, const double *d,
           double *h, double *x, double &xnorm, double *w, int *jw) {
  return leastDistanceWithEqualities(C, ldc, meq, G, ldg, mg, n, d, h, x, xnorm, w, jw, 0);
}

int leastDistanceWithEqualities(double *C, int ldc, int meq, double *G, int ldg, int mg, int n,
                                const double *d, double *h, double *x, double &xnorm, double *w,
                                int *jw, double dataLength) {
  for (int j = 0; j < n; ++j) x[j] = 0;
  xnorm = 0;
  if (meq <= 0) {
    if (mg <= 0) return 0;
    return leastDistance(G, ldg, mg, n, h, x, xnorm, w, jw, false, false, 0, dataLength);
  }
  // After an error the multipliers are 0, as x is.
  auto refuse = [&](int number) {
    for (int i = 0; i < meq + std::max(mg, 0); ++i) w[i] = 0;
    return reportError(number, "RPLDPC");
  };
  if (meq > n) return refuse(kErrorSingular);
  // Non-finite equality data, or a fixed part that overflows below, has no
  // least-distance answer: refused as the dual problem refuses it when
  // inequality rows follow, and the same without them.
  for (int i = 0; i < meq; ++i) {
    bool finite = std::isfinite(d[i]);
    for (int j = 0; j < n && finite; ++j) finite = std::isfinite(C[i + static_cast<long>(j) * ldc]);
    if (!finite) return refuse(kErrorNonFinite);
  }
  // w: equality multipliers (meq; until the end the binary exponents by which
  // the rows are scaled), RPLDPI's work (its first mg entries the inequality
  // multipliers), the reflections' up values (meq), a vector (n).
  double *lambda = w;
  double *ldpiWork = w + meq;
  double *ups = ldpiWork + ldpiWorkLength(n - meq, mg);
  double *v = ups + meq;
  double *mu = ldpiWork;
  auto Cm = [&](int i, int j) -> double & { return C[(i - 1) + static_cast<long>(j - 1) * ldc]; };
  auto Gm = [&](int i, int j) -> double & { return G[(i - 1) + static_cast<long>(j - 1) * ldg]; };
  auto fail = [&](int number) {
    for (int j = 0; j < n; ++j) x[j] = 0;
    xnorm = 0;
    return refuse(number);
  };

  // Rows far from unit size are solved as (c_i, d_i) / 2^e_i, with 2^e_i their
  // largest element's binary size: exact, it moves no constraint, and the
  // multiplier of the row as given is that of the scaled one over 2^e_i.
  const RowSizes sizes = rowSizes(C, ldc, meq, G, ldg, mg, n);
  const bool rowScaled = sizes.far();
  for (int i = 1; i <= meq; ++i) {
    const int e = rowScaled ? largestExponent(&Cm(i, 1), n, ldc) : 0;
    lambda[i - 1] = e == INT_MIN ? 0 : e;
    if (lambda[i - 1] != 0) {
      for (int j = 1; j <= n; ++j) Cm(i, j) = times2(Cm(i, j), -e);
    }
  }
  auto rowExponent = [&](int i) { return static_cast<int>(lambda[i - 1]); };

  // Row i of C becomes (C_i1 .. C_ii, 0 ..) by a reflection of columns i..n,
  // applied to the later equality rows and to every row of G.
  for (int i = 1; i <= meq; ++i) {
    householder(1, i, i + 1, n, &Cm(i, 1), ldc, ups[i - 1], i < meq ? &Cm(i + 1, 1) : nullptr,
                ldc, 1, meq - i);
    householder(2, i, i + 1, n, &Cm(i, 1), ldc, ups[i - 1], G, ldg, 1, mg);
  }
  // Of a row that depends on those before it the reflections leave, beyond
  // them, only their rounding: a diagonal element within that of the row's
  // length is no pivot (a zero row has none at all), and dividing by it would
  // give x and the multipliers the size of its reciprocal.
  for (int j = 1; j <= meq; ++j) {
    if (negligiblePart(&Cm(j, 1), ldc, j, j)) return fail(kErrorSingular);
  }
  // vector := a with Lᵀa the vector as given, L the triangle: the combination
  // of the transformed equality rows that makes that vector.
  auto solveTransposed = [&](double *vector) {
    for (int j = meq; j >= 1; --j) {
      double sum = vector[j - 1];
      for (int k = j + 1; k <= meq; ++k) sum -= Cm(k, j) * vector[k - 1];
      vector[j - 1] = sum / Cm(j, j);
    }
  };
  // The problem is positively homogeneous in (d, h): solved for both divided by
  // 2^shift, x and the multipliers are 2^shift times the results. The leading
  // transformed variables by forward substitution; false where one overflows.
  auto fixedPart = [&](int shift) {
    for (int j = 1; j <= meq; ++j) {
      double sum = times2(d[j - 1], -(rowExponent(j) + shift));
      for (int k = 1; k < j; ++k) sum -= Cm(j, k) * x[k - 1];
      x[j - 1] = sum / Cm(j, j);
      if (!std::isfinite(x[j - 1])) return false;
    }
    return true;
  };
  // What remains of G x >= h for the other variables: h / 2^shift - G1 x1.
  auto remainder = [&](int i, int shift) {
    double sum = 0;
    for (int k = 1; k <= meq; ++k) sum += Gm(i, k) * x[k - 1];
    return times2(h[i - 1], -shift) - sum;
  };
  // |G1 x1| <= |g_i| |x1| < 2^(e_i + 1) √n |x1|: where that and h stay below
  // 2^1020 the remainder cannot overflow; otherwise each one is tried.
  auto remainderFinite = [&](int shift) {
    if (mg <= 0) return true;
    const int xSize = largestExponent(x, meq, 1), hSize = largestExponent(h, mg, 1);
    if (xSize == INT_MIN || xSize + sizes.inequality + 1 + n <= 1020) {
      if (hSize <= 1020) return true;  // INT_MIN too: h is 0
    }
    for (int i = 1; i <= mg; ++i) {
      if (!std::isfinite(remainder(i, shift))) return false;
    }
    return true;
  };
  // As given, unless the rows are scaled or that overflows: then on the scale
  // of x's lower bound, the largest distance a row that x = 0 misses sets
  // (|d_i| / |c_i|, and h_i / |g_i| where h_i > 0), which keeps the values of
  // every row x can reach near that row's own size (G is as transformed, which
  // keeps the sizes of its rows). A row that 0 meets lies any distance off: on
  // that scale its h may pass the doubles below, and it is then met by every x
  // whose product with it stays finite.
  int shift = 0;
  if (rowScaled || !fixedPart(0) || !remainderFinite(0)) {
    int largest = INT_MIN;
    for (int i = 1; i <= meq; ++i) {
      if (d[i - 1] == 0) continue;
      largest = std::max(largest, binaryExponent(d[i - 1]) - rowExponent(i) -
                                      largestExponent(&Cm(i, 1), n, ldc));
    }
    for (int i = 1; i <= mg; ++i) {
      const int row = largestExponent(&Gm(i, 1), n, ldg);
      if (!(h[i - 1] > 0) || h[i - 1] > DBL_MAX || row == INT_MIN) continue;
      largest = std::max(largest, binaryExponent(h[i - 1]) - row);
    }
    shift = largest == INT_MIN ? 0 : largest;
    if (!fixedPart(shift)) return fail(kErrorNonFinite);
  }
  if (mg > 0) {
    // A remainder that is not finite even so (non-finite G or h) is refused by
    // RPLDPI's dual problem; one beyond the doubles below, from finite data, is
    // a row met as above. With rows far from unit size, RPLDPI first tries its
    // rows divided by their norms: a first attempt as they stand can hold to
    // its allowance and still lose digits the scaled one keeps.
    // A row whose part beyond the equality rows is only the reflections'
    // rounding (it repeats an equality row or a combination of them, or all
    // of x is fixed) leaves the dual nothing to move, only rounding noise to
    // divide by: the fixed part alone meets it or not. Met to the rounding of
    // the row's data, it is set aside (multiplier 0); missed beyond that, no x
    // meets it. The row is a combination a of the triangle's rows l_k, and its
    // product with x1 rounds as theirs do, each to a few ε of |l_k| |x1|: the
    // size of its data is |h_i| + Σ |a_k| |l_k| |x1| (|x1|, or the caller's
    // data length where larger).
    auto combinedSize = [&](int i) {
      const double length = std::max(norm(meq, x), dataLength);
      for (int k = 1; k <= meq; ++k) v[k - 1] = Gm(i, k);
      solveTransposed(v);
      double size = 0;
      for (int k = 1; k <= meq; ++k) size += std::fabs(v[k - 1]) * rowNorm(C, ldc, k, k - 1);
      return size * length;
    };
    // Each row's length is below √n 2^e, e its largest element's exponent as
    // given, which the reflections keep: one element of the part beyond the
    // equality rows above kRowRounding times twice that bound, for the
    // largest e, shows most rows to be no repeats at a glance (where that is
    // a normal double).
    const int top = sizes.largestInequality;
    const double clearlyKept =
        top > DBL_MIN_EXP + 64 && top < DBL_MAX_EXP - 64
            ? kRowRounding * std::sqrt(static_cast<double>(n)) * std::ldexp(2.0, top)
            : HUGE_VAL;
    for (int i = 1; i <= mg; ++i) {
      double value = remainder(i, shift);
      if (value == -HUGE_VAL) {
        bool finite = std::isfinite(h[i - 1]);
        for (int j = 1; j <= n; ++j) finite = finite && std::isfinite(Gm(i, j));
        if (!finite) value = NAN;
      }
      if (std::isfinite(value) && !(meq < n && std::fabs(Gm(i, meq + 1)) > clearlyKept) &&
          negligiblePart(&Gm(i, 1), ldg, meq + 1, n)) {
        if (value > 0 &&
            value > kRowRounding * (std::fabs(times2(h[i - 1], -shift)) + combinedSize(i))) {
          return fail(kErrorIncompatible);
        }
        for (int j = meq + 1; j <= n; ++j) Gm(i, j) = 0;
        value = 0;
      }
      h[i - 1] = value;
    }
    // Where the dual finds the rows incompatible, it tries them once more
    // lowered by the rounding of their whole rows, the fixed part's columns
    // included, at a length |x| reaches (|x1| at least).
    double rest = 0;
    if (leastDistance(&Gm(1, meq + 1), ldg, mg, n - meq, h, x + meq, rest, ldpiWork, jw, rowScaled,
                      true, meq, dataLength) != 0) {
      for (int j = 0; j < n; ++j) x[j] = 0;
      for (int i = 0; i < meq; ++i) lambda[i] = 0;
      return 1;
    }
  }
  // An x far out (RPLDPI's part can reach the largest doubles) would overflow
  // in the reflections back, and a tiny one underflow in their products with
  // the rows: scaled first, exactly, with the multipliers.
  const int xExponent = largestExponent(x, n, 1);
  if (xExponent != INT_MIN && std::abs(xExponent) > 500) {
    for (int j = 0; j < n; ++j) x[j] = std::ldexp(x[j], -xExponent);
    for (int i = 0; i < mg; ++i) mu[i] = std::ldexp(mu[i], -xExponent);
    shift += xExponent;
  }
  // At the solution the transformed x is [Lᵀ λ; 0] + G̃ᵀ μ: the equality
  // multipliers by back substitution through the triangle (in v).
  for (int k = 1; k <= meq; ++k) {
    double sum = x[k - 1];
    for (int i = 1; i <= mg; ++i) sum -= Gm(i, k) * mu[i - 1];
    v[k - 1] = sum;
  }
  solveTransposed(v);
  for (int i = meq; i >= 1; --i) householder(2, i, i + 1, n, &Cm(i, 1), ldc, ups[i - 1], x, 1, 1, 1);
  // Back to the problem as given. A part of x, its length or a multiplier
  // beyond the doubles (an equality row far smaller than the x it fixes) has
  // no answer to give.
  bool finite = true;
  for (int i = 1; i <= meq; ++i) {
    lambda[i - 1] = times2(v[i - 1], shift - rowExponent(i));
    finite = finite && std::isfinite(lambda[i - 1]);
  }
  if (shift != 0) {
    for (int j = 0; j < n; ++j) x[j] = std::ldexp(x[j], shift);
    for (int i = 0; i < mg; ++i) mu[i] = std::ldexp(mu[i], shift);
  }
  xnorm = norm(n, x);
  if (!finite || !std::isfinite(xnorm)) return fail(kErrorNonFinite);
  // An inequality multiplier beyond them is refused as RPLDPI refuses it.
  for (int i = 0; i < mg; ++i) {
    if (!std::isfinite(mu[i])) return fail(kErrorIncompatible);
  }
  return 0;
}

}  // namespace optimizer
