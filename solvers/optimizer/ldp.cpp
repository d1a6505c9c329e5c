// Least-distance problems with inequality constraints: RPLDPI (Lawson and
// Hanson's LDP) solves min |x| subject to G x >= h through the non-negative
// least-squares problem of its dual.
// Deviation, for data near the ends of the doubles: a result that misses its
// constraints is tried again with h, then its rows, scaled.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

#include "runtime/blas_lapack.h"
#include "solvers/optimizer/ldp_internal.h"
#include "solvers/optimizer/least_squares.h"
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

namespace {

// How an attempt poses the problem: each row (g_j, h_j) divided by |g_j| when
// rowScaled, then h by divisor. Both leave x's direction as it is; the
// scale factors are taken from G again where needed, so that no work beyond
// the dual's own is used. A row whose h so divided lies beyond the doubles
// below is met by every x whose products with it stay finite: it is set aside
// (multiplier 0), and the check of the result sees it kept. -inf given as h
// counts so only where the caller made it from finite data (farRowsMet).
// Where relax > 0 each h_j is first lowered by relax |g_j|, |g_j| the norm of
// the caller's whole row: G's row with the `leading` columns before it (those
// of the equality rows the caller has eliminated).
struct Scaling {
  double divisor;
  bool rowScaled;
  bool farRowsMet;
  double relax = 0;
  int leading = 0;
  double row(const double *G, int ldg, int n, int j) const {
    if (!rowScaled) return 1;
    const double s = rowNorm(G, ldg, n, j);
    return s > 0 && std::isfinite(s) ? s : 1;
  }
  double rhs(const double *G, int ldg, int n, const double *h, int j) const {
    if (!(relax > 0)) return h[j];
    return h[j] - relax * wholeRowNorm(G, ldg, n, leading, j);
  }
  // The norm of the caller's row j: G's row j with `leading` columns before it.
  static double wholeRowNorm(const double *G, int ldg, int n, int leading, int j) {
    return rowNorm(G - static_cast<long>(leading) * ldg, ldg, n + leading, j);
  }
};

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
// The relaxation of rows incompatible within rounding (see leastDistance):
// 2^8 ε, 1/16384 of the allowance; 2^6 ε solved each of some 19,000 random
// problems of ordinary size with rows meeting beyond the dimension, 2^4 ε
// left three of them incompatible.
constexpr double kRelaxation = 256 * 2.220446049250313e-16;

bool holds(const double *G, int ldg, int mg, int n, const double *h, const Scaling &scaling,
           const double *x, const double *multipliers) {
  const double xnorm = norm(n, x);
  if (!std::isfinite(xnorm)) return false;
  for (int j = 0; j < mg; ++j) {
    double gx = 0;
    for (int i = 0; i < n; ++i) gx += G[j + static_cast<long>(i) * ldg] * x[i];
    double hj = scaling.rhs(G, ldg, n, h, j), size = xnorm;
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

// kIncompatible: the dual reaches (0, 1), and its u proves that no x meets
// the rows; kCancelled: 1 - hᵀu is lost against 1.
enum class Dual { kSolved, kFailed, kIncompatible, kCancelled };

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
    column[n] = scaling.rhs(G, ldg, n, h, j) / s / scaling.divisor;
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
    if (u[j] != 0) {
      fac -= scaling.rhs(G, ldg, n, h, j) / scaling.row(G, ldg, n, j) / scaling.divisor * u[j];
    }
  }
  const volatile double onePlus = 1 + fac;  // relative test: fac lost against 1
  if (onePlus - 1 <= 0) return Dual::kCancelled;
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

int leastDistance(const double *G, int ldg, int mg, int n, const double *h, double *x,
                  double &xnorm, double *w, int *jw, bool rowsFirst, bool farRowsMet,
                  int leading, double dataLength) {
  // After an error x and the multipliers are 0.
  auto refuse = [&](int number, const char *routine) {
    for (int j = 0; j < n; ++j) x[j] = 0;
    for (int j = 0; j < mg; ++j) w[j] = 0;
    return reportError(number, routine);
  };
  if (n < 0) return refuse(kErrorLdpDimension, "RPLDPI");
  for (int j = 0; j < n; ++j) x[j] = 0;
  xnorm = 0;
  if (mg <= 0) return 0;

  Dual dual = Dual::kFailed;
  auto solved = [&](const Scaling &scaling, int &nnlsError) {
    dual = solveDual(G, ldg, mg, n, h, scaling, x, w, jw, nnlsError);
    return dual == Dual::kSolved && holds(G, ldg, mg, n, h, scaling, x, w);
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
  auto attempt = [&](double divisor, bool rowScaled, int &nnlsError, double relax = 0) {
    if (!(divisor > 0 && divisor <= DBL_MAX)) return false;
    if (!solved({divisor, rowScaled, farRowsMet, relax, leading}, nnlsError)) return false;
    xnorm = norm(n, x);
    return true;
  };
  if (rowsFirst) {
    measure();
    if (attempt(largestDistance.missed, true, unused)) return 0;
  }
  int firstError = 0;
  if (attempt(1, false, firstError)) return 0;
  // Where the dual proves the rows incompatible, u >= 0 with Gᵀu = 0 and
  // hᵀu = 1: lowering each h_j by ρ_j lowers hᵀu by Σ u_j ρ_j, so that u still
  // proves it while that stays below 1/2. proof: Σ u_j |g_j| (-1: no proof).
  double proof = -1;
  if (dual == Dual::kIncompatible) {
    proof = 0;
    for (int j = 0; j < mg; ++j) {
      if (w[j] > 0) proof += w[j] * Scaling::wholeRowNorm(G, ldg, n, leading, j);
    }
  }
  // Non-finite data stays so however it is scaled.
  if (firstError == kErrorNonFinite) return refuse(firstError, "RPNNLS");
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
  // Rows that meet in one point, more of them than x has components (a vertex
  // with weakly active rows), or rows the elimination of equality rows has
  // left a rounding apart, can be incompatible by no more than the rounding of
  // their data, |g_j| |x| ε times a few: each h_j lowered by kRelaxation |g_j|
  // times a length that |x| reaches (so that the result meets the rows as given
  // to far within the allowance of the check) is tried once more as given and
  // with h scaled. A problem incompatible beyond that stays so. |x| reaches the
  // distance of every row that x = 0 misses and the length of the caller's
  // fixed part; the caller's rounding counts on its own scale.
  if (firstError == 0) {
    const double fixedLength = norm(leading, x - leading);
    const double length = std::max({largestDistance.missed, fixedLength, dataLength});
    const double relax = kRelaxation * length;
    if (relax > 0 && relax <= DBL_MAX && !(proof >= 0 && relax * proof < 0.5)) {
      if (attempt(1, false, unused, relax)) return 0;
      if (largestH.all != 1 && attempt(largestH.all, false, unused, relax)) return 0;
    }
  }
  // NNLS's own failure on the problem as posed stands; otherwise no attempt
  // found a result that holds.
  if (firstError != 0) return refuse(firstError, "RPNNLS");
  return refuse(kErrorIncompatible, "RPLDPI");
}

int RPLDPI(const double *G, int ldg, int mg, int n, const double *h, double *x, double &xnorm,
           double *w, int *jw) {
  return leastDistance(G, ldg, mg, n, h, x, xnorm, w, jw, false, false, 0, 0);
}

}  // namespace optimizer
