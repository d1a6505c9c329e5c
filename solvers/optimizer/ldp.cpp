// Least-distance problems. RPLDPI (Lawson and Hanson's LDP) solves
// min |x| subject to G x >= h through the non-negative least-squares problem of
// its dual; RPLDPC first removes equality constraints C x = d: Householder
// reflections from the right turn C into a lower triangle, which fixes the
// leading transformed variables, and RPLDPI solves for the rest.
// Deviations, both for data near the ends of the doubles: RPLDPI retries a
// result that misses its constraints with h, then its rows, scaled; RPLDPC
// divides equality rows far from unit size, (d, h) where they would overflow,
// and an x far from unit size before the reflections back, by powers of two,
// and scales x and the multipliers back.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "runtime/blas_lapack.h"
#include "solvers/optimizer/least_squares.h"
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

namespace {

// The binary exponent e of a finite nonzero a, 2^(e-1) <= |a| < 2^e.
int binaryExponent(double a) {
  int e = 0;
  std::frexp(a, &e);
  return e;
}

// a 2^e; exact unless it overflows or underflows.
double times2(double a, int e) { return e == 0 ? a : std::ldexp(a, e); }

// The binary exponent of the largest magnitude among n elements (stride inc);
// INT_MIN when all are zero (NaNs are passed over).
int largestExponent(const double *v, int n, long inc) {
  double largest = 0;
  for (int j = 0; j < n; ++j) {
    const double a = std::fabs(v[j * inc]);
    if (a > largest) largest = a;
  }
  return largest > 0 && largest <= DBL_MAX ? binaryExponent(largest) : INT_MIN;
}

double norm(int n, const double *x) {
  if (n <= 0) return 0;
  const int32_t one = 1;
  return dnrm2_(&n, x, &one);
}

double rowNorm(const double *G, int ldg, int n, int j) {
  return n > 0 ? dnrm2_(&n, G + j, &ldg) : 0;
}

// A result holds when its x and multipliers are finite and no row misses its
// constraint (g_i x >= h_i), nor a row with a positive multiplier its equality
// (g_i x = h_i), by more than c·ε·(|h_i| + |g_i| |x|), c = 2^22 (about 9.3e-10
// of the row's data). A multiplier beyond the doubles (a row of tiny norm
// holding x far out) is no answer the SQP can weigh its constraint with. The
// dual's orthogonal transformations leave up to about 1.2e6 ε of it in the
// ill-conditioned subproblems of an SQP run; a result spoiled by the
// cancellation of 1 - hᵀu far from the origin misses by far more, in x's
// direction (feasibility) or its length (complementarity).
constexpr double kAllowance = 4194304 * 2.220446049250313e-16;

bool holds(const double *G, int ldg, int mg, int n, const double *h, const double *x,
           const double *multipliers) {
  const double xnorm = norm(n, x);
  if (!std::isfinite(xnorm)) return false;
  for (int j = 0; j < mg; ++j) {
    double gx = 0;
    for (int i = 0; i < n; ++i) gx += G[j + static_cast<long>(i) * ldg] * x[i];
    double hj = h[j], size = xnorm;
    const int e = std::isfinite(gx) ? INT_MIN : largestExponent(x, n, 1);
    if (e != INT_MIN) {
      // g x rounds beyond the doubles: the row compared with both sides
      // divided by x's binary size, exactly (non-finite data stays so).
      gx = 0;
      for (int i = 0; i < n; ++i) gx += G[j + static_cast<long>(i) * ldg] * times2(x[i], -e);
      hj = times2(hj, -e);
      size = times2(xnorm, -e);
    }
    // Two products, so that data near the largest double does not overflow it.
    const double allowed = kAllowance * std::fabs(hj) + kAllowance * rowNorm(G, ldg, n, j) * size;
    const double excess = hj - gx;
    if (!std::isfinite(multipliers[j]) || !(excess <= allowed)) return false;
    if (multipliers[j] > 0 && !(-excess <= allowed)) return false;
  }
  return true;
}

enum class Dual { kSolved, kFailed, kIncompatible };

// How an attempt poses the problem: each row (g_j, h_j) divided by |g_j| when
// rowScaled, then h by divisor. Both leave x's direction as it is; the
// scale factors are taken from G again where needed, so that no work beyond
// the dual's own is used. A row whose h so divided lies beyond the doubles
// below is met by every x whose products with it stay finite: it is set aside
// (multiplier 0), and the check of the result sees it kept. -inf given as h
// counts so only where the caller made it from finite data (farRowsMet).
struct Scaling {
  double divisor;
  bool rowScaled;
  bool farRowsMet;
  double row(const double *G, int ldg, int n, int j) const {
    if (!rowScaled) return 1;
    const double s = rowNorm(G, ldg, n, j);
    return s > 0 && std::isfinite(s) ? s : 1;
  }
};

// LDP through its dual for the scaled problem: the NNLS problem whose columns
// are (row j of G, h_j) as scaled, with right-hand side (0, ..., 0, 1).
// kSolved leaves x and the multipliers (the first mg reals of w) of the
// caller's problem; kFailed leaves NNLS's error number in nnlsError.
Dual solveDual(const double *G, int ldg, int mg, int n, const double *h, const Scaling &scaling,
               double *x, double *w, int *jw, int &nnlsError) {
  // w: the dual solution u (mg, later the multipliers), E ((n+1) by mg), its
  // right-hand side f (n+1), NNLS's work z (n+1) and dual values (mg).
  const int rows = n + 1;
  double *u = w;
  double *E = u + mg;
  double *f = E + static_cast<long>(rows) * mg;
  double *z = f + rows;
  double *dual = z + rows;
  for (int j = 0; j < mg; ++j) {
    double *column = E + static_cast<long>(j) * rows;
    const double s = scaling.row(G, ldg, n, j);
    for (int i = 0; i < n; ++i) column[i] = G[j + static_cast<long>(i) * ldg] / s;
    column[n] = h[j] / s / scaling.divisor;
    // A zero column never enters the dual's positive set.
    if (column[n] == -HUGE_VAL && (std::isfinite(h[j]) || scaling.farRowsMet) &&
        std::all_of(column, column + n, [](double g) { return std::isfinite(g); })) {
      std::fill(column, column + rows, 0.0);
    }
  }
  for (int i = 0; i < n; ++i) f[i] = 0;
  f[n] = 1;
  double rnorm = 0;
  nnlsError = nnlsQuiet(E, rows, rows, mg, f, u, rnorm, dual, z, jw);
  if (nnlsError != 0) return Dual::kFailed;
  // A zero residual means the dual reaches (0, 1): no x satisfies G x >= h.
  if (rnorm <= 0) return Dual::kIncompatible;
  double fac = 1;
  for (int j = 0; j < mg; ++j) {
    if (u[j] != 0) fac -= h[j] / scaling.row(G, ldg, n, j) / scaling.divisor * u[j];
  }
  const volatile double onePlus = 1 + fac;  // relative test: fac lost against 1
  if (onePlus - 1 <= 0) return Dual::kIncompatible;
  fac = 1 / fac;
  for (int j = 0; j < mg; ++j) u[j] /= scaling.row(G, ldg, n, j);
  for (int i = 0; i < n; ++i) {
    double sum = 0;
    for (int j = 0; j < mg; ++j) sum += G[j + static_cast<long>(i) * ldg] * u[j];
    x[i] = sum * fac;
  }
  for (int j = 0; j < mg; ++j) u[j] *= fac;
  if (scaling.divisor != 1) {
    for (int i = 0; i < n; ++i) x[i] *= scaling.divisor;
    for (int j = 0; j < mg; ++j) u[j] *= scaling.divisor;
  }
  return Dual::kSolved;
}

}  // namespace

int64_t ldpiWorkLength(int n, int mg) {
  return static_cast<int64_t>(std::max(n, 0) + 1) * (std::max(mg, 0) + 2) + 2 * std::max(mg, 0);
}

namespace {

// RPLDPI's attempts, with rows far from unit size first divided by their
// norms where the caller knows them to be so (rowsFirst). farRowsMet: see
// Scaling.
int leastDistance(const double *G, int ldg, int mg, int n, const double *h, double *x,
                  double &xnorm, double *w, int *jw, bool rowsFirst, bool farRowsMet) {
  if (n < 0) return reportError(kErrorLdpDimension, "RPLDPI");
  for (int j = 0; j < n; ++j) x[j] = 0;
  xnorm = 0;
  if (mg <= 0) return 0;

  auto solved = [&](const Scaling &scaling, int &nnlsError) {
    return solveDual(G, ldg, mg, n, h, scaling, x, w, jw, nnlsError) == Dual::kSolved &&
           holds(G, ldg, mg, n, h, x, w);
  };
  // Far from the origin 1 - hᵀu = 1 / (1 + |x|²) cancels to rounding. The
  // solution is positively homogeneous in h: solve once more with h scaled to a
  // largest element of 1 and scale x and the multipliers back. Rows of G far
  // from unit size (and so the distance of x, which is |h_j| / |g_j| on the
  // scale of one row) are first divided by their norms, which moves no
  // constraint. The dual gives x to rounding of that scale, so it must not
  // pass |x| by far: the rows that x = 0 misses (h_j > 0) set a lower bound on
  // |x|, but a row that 0 meets may lie any distance off. So the largest of
  // all rows is tried, then, where that differs, the largest of those 0
  // misses; where the rows are far from unit size, that one first.
  struct Largest {
    double all = 0, missed = 0;
    void add(double v, bool missedAtZero) {
      all = std::max(all, v);
      if (missedAtZero) missed = std::max(missed, v);
    }
  };
  Largest largestH, largestDistance;
  double rowMin = HUGE_VAL, rowMax = 0;
  auto measure = [&] {
    for (int j = 0; j < mg; ++j) {
      const double s = rowNorm(G, ldg, n, j);
      if (s > 0) {
        rowMin = std::min(rowMin, s);
        rowMax = std::max(rowMax, s);
      }
      largestH.add(std::fabs(h[j]), h[j] > 0);
      largestDistance.add(s > 0 ? std::fabs(h[j]) / s : std::fabs(h[j]), h[j] > 0);
    }
  };
  int unused = 0;
  auto attempt = [&](double divisor, bool rowScaled, int &nnlsError) {
    if (!(divisor > 0 && divisor <= DBL_MAX)) return false;
    if (!solved({divisor, rowScaled, farRowsMet}, nnlsError)) return false;
    xnorm = norm(n, x);
    return true;
  };
  if (rowsFirst) {
    measure();
    if (attempt(largestDistance.missed, true, unused)) return 0;
  }
  int firstError = 0;
  if (attempt(1, false, firstError)) return 0;
  // Non-finite data stays so however it is scaled.
  if (firstError == kErrorNonFinite) return reportError(firstError, "RPNNLS");
  if (!rowsFirst) measure();
  if (largestH.all != 1 && attempt(largestH.all, false, unused)) return 0;
  const bool badlyScaled = rowMax > 0 && (rowMin < 0.5 || rowMax > 2);
  if (!rowsFirst && badlyScaled && attempt(largestDistance.all, true, unused)) return 0;
  if (largestH.missed != largestH.all && largestH.missed != 1 &&
      attempt(largestH.missed, false, unused)) {
    return 0;
  }
  if (!rowsFirst && badlyScaled && largestDistance.missed != largestDistance.all &&
      attempt(largestDistance.missed, true, unused)) {
    return 0;
  }
  for (int j = 0; j < n; ++j) x[j] = 0;
  // NNLS's own failure on the problem as posed stands; otherwise no attempt
  // found a result that holds.
  if (firstError != 0) return reportError(firstError, "RPNNLS");
  return reportError(kErrorIncompatible, "RPLDPI");
}

}  // namespace

int RPLDPI(const double *G, int ldg, int mg, int n, const double *h, double *x, double &xnorm,
           double *w, int *jw) {
  return leastDistance(G, ldg, mg, n, h, x, xnorm, w, jw, false, false);
}

int64_t ldpcWorkLength(int n, int meq, int mg) {
  return 2 * static_cast<int64_t>(std::max(meq, 0)) + std::max(n, 0) +
         ldpiWorkLength(std::max(n - std::max(meq, 0), 0), mg);
}

namespace {

// A reflection made from equality row i and applied to row k forms products
// of the size |c_i| |c_k| (|c_i| |g_k| for an inequality row) and quotients of
// the size |c_k| / |c_i|. Where one leaves [2^-900, 2^900] it can underflow,
// so that the reflection is skipped or loses its digits, or overflow: the rows
// are then too far from unit size to be reflected as they stand. Sizes are
// taken as the largest element's binary exponent e (within a factor of 2√n of
// the norm); the rows are far when |e_i| + |e_k| > 900 for such a pair.
struct RowSizes {
  int equality = -1, inequality = -1;  // the largest |e| of each kind (-1: none)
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
  }
  return sizes;
}

}  // namespace

int RPLDPC(double *C, int ldc, int meq, double *G, int ldg, int mg, int n, const double *d,
           double *h, double *x, double &xnorm, double *w, int *jw) {
  for (int j = 0; j < n; ++j) x[j] = 0;
  xnorm = 0;
  if (meq <= 0) {
    if (mg <= 0) return 0;
    return RPLDPI(G, ldg, mg, n, h, x, xnorm, w, jw);
  }
  if (meq > n) return reportError(kErrorSingular, "RPLDPC");
  // Non-finite equality data, or a fixed part that overflows below, has no
  // least-distance answer: refused as the dual problem refuses it when
  // inequality rows follow, and the same without them.
  for (int i = 0; i < meq; ++i) {
    bool finite = std::isfinite(d[i]);
    for (int j = 0; j < n && finite; ++j) finite = std::isfinite(C[i + static_cast<long>(j) * ldc]);
    if (!finite) return reportError(kErrorNonFinite, "RPLDPC");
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
    return reportError(number, "RPLDPC");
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
  for (int j = 1; j <= meq; ++j) {
    if (Cm(j, j) == 0) return fail(kErrorSingular);
  }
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
    for (int i = 1; i <= mg; ++i) {
      double value = remainder(i, shift);
      if (value == -HUGE_VAL) {
        bool finite = std::isfinite(h[i - 1]);
        for (int j = 1; j <= n; ++j) finite = finite && std::isfinite(Gm(i, j));
        if (!finite) value = NAN;
      }
      h[i - 1] = value;
    }
    double rest = 0;
    if (leastDistance(&Gm(1, meq + 1), ldg, mg, n - meq, h, x + meq, rest, ldpiWork, jw, rowScaled,
                      true) != 0) {
      for (int j = 0; j < n; ++j) x[j] = 0;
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
  for (int j = meq; j >= 1; --j) {
    double sum = v[j - 1];
    for (int k = j + 1; k <= meq; ++k) sum -= Cm(k, j) * v[k - 1];
    v[j - 1] = sum / Cm(j, j);
  }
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
