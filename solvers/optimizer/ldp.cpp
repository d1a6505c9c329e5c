// Least-distance problems with inequality constraints: RPLDPI (Lawson and
// Hanson's LDP) solves min |x| subject to G x >= h through the non-negative
// least-squares problem of its dual.
// Deviations, for data near the ends of the doubles and far parts of x: a
// result that misses its constraints is tried again with h, then its rows,
// scaled, then refined on its active rows (ldp_bound.cpp, ldp_refine.cpp).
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
// A relaxed attempt first lowers each h_j (relaxation).
struct Scaling {
  double divisor;
  bool rowScaled;
  bool farRowsMet;
  const Relaxation *relaxation = nullptr;
  double row(const double *G, int ldg, int n, int j) const {
    if (!rowScaled) return 1;
    const double s = rowNorm(G, ldg, n, j);
    return s > 0 && std::isfinite(s) ? s : 1;
  }
  double rhs(const double *G, int ldg, int n, const double *h, int j) const {
    if (relaxation == nullptr) return h[j];
    return h[j] - relaxation->lowering(G, ldg, n, h, j);
  }
};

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
                  const FixedPart &fixed) {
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
  // What the solved dual leaves free: the frame of the active rows.
  double *scratch = w + mg;
  auto holdsAs = [&](double ownMultiple, bool viewOfRest) {
    return holds(G, ldg, mg, n, h, fixed, x, w, ownMultiple, viewOfRest, scratch, jw);
  };
  // A result that misses the bound is refined on its active rows, and held
  // to the bound again.
  auto refined = [&](bool viewOfRest, const Relaxation *lowered) {
    return refineResult(G, ldg, mg, n, h, lowered, fixed, x, w, viewOfRest, scratch, jw);
  };
  auto solved = [&](const Scaling &scaling, int &nnlsError, bool refine) {
    dual = solveDual(G, ldg, mg, n, h, scaling, x, w, jw, nnlsError);
    if (dual != Dual::kSolved) return false;
    return holdsAs(kOwnMultiple, true) || (refine && refined(true, nullptr));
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
  // Attempts whose dual solved (bit k for attempt k): only those are tried
  // again to refine their results.
  unsigned solvedAttempts = 0;
  auto attempt = [&](int k, double divisor, bool rowScaled, int &nnlsError, bool refine) {
    if (!(divisor > 0 && divisor <= DBL_MAX)) return false;
    if (refine && (solvedAttempts & (1u << k)) == 0) return false;
    const bool holding = solved({divisor, rowScaled, farRowsMet}, nnlsError, refine);
    if (dual == Dual::kSolved) solvedAttempts |= 1u << k;
    if (!holding) return false;
    xnorm = norm(n, x);
    return true;
  };
  if (rowsFirst) {
    measure();
    if (attempt(0, largestDistance.missed, true, unused, false)) return 0;
  }
  int firstError = 0;
  if (attempt(1, 1, false, firstError, false)) return 0;
  // Non-finite data stays so however it is scaled.
  if (firstError == kErrorNonFinite) return refuse(firstError, "RPNNLS");
  if (!rowsFirst) measure();
  // Rows that meet in one point, more of them than x has components (a vertex
  // with weakly active rows), or rows the elimination of equality rows has
  // left a rounding apart, can be incompatible by no more than the rounding of
  // their data. They are tried last with each h_j lowered by a share of its
  // size (Relaxation): first with the products taken as |g_j| times a length
  // |x| reaches (the distance of every row that x = 0 misses, the caller's
  // fixed part and formed vector), which gives a point near the answer, then
  // at that point. Where the dual proves the rows incompatible, u >= 0 with
  // Gᵀu = 0 and hᵀu = 1: lowering each h_j by ρ_j lowers hᵀu by Σ u_j ρ_j, so
  // that u still proves it while that stays below 1/2 (proof: Σ u_j ρ_j of the
  // first lowering; -1: no proof). Gᵀu is 0 only to the accuracy of the dual,
  // whose columns carry h: an x of the length rows reach meets uᵀG x = xᵀGᵀu
  // up to |x| |Gᵀu|, which counts against the proof too.
  const double length =
      std::max({largestDistance.missed, norm(fixed.count, fixed.x),
                fixed.formed != nullptr ? norm(fixed.count + n, fixed.formed) : 0.0});
  const Relaxation byLength{&fixed, nullptr, length};
  double proof = -1;
  if (dual == Dual::kIncompatible) {
    proof = 0;
    for (int j = 0; j < mg; ++j) {
      if (w[j] > 0) proof += w[j] * byLength.lowering(G, ldg, n, h, j);
    }
    double residual = 0;
    for (int i = 0; i < n; ++i) {
      double sum = 0;
      for (int j = 0; j < mg; ++j) sum += G[j + static_cast<long>(i) * ldg] * w[j];
      residual = std::hypot(residual, sum);
    }
    proof += residual * length;
  }
  const bool badlyScaled = rowMax > 0 && (rowMin < 0.5 || rowMax > 2);
  auto scaledAttempts = [&](bool refine) {
    return (largestH.all != 1 && attempt(2, largestH.all, false, unused, refine)) ||
           (!rowsFirst && badlyScaled && attempt(3, largestDistance.all, true, unused, refine)) ||
           (largestH.missed != largestH.all && largestH.missed != 1 &&
            attempt(4, largestH.missed, false, unused, refine)) ||
           (!rowsFirst && badlyScaled && largestDistance.missed != largestDistance.all &&
            attempt(5, largestDistance.missed, true, unused, refine));
  };
  if (scaledAttempts(false)) return 0;
  // The attempts whose dual solved once more, each result that misses the
  // bound refined: after all of them, so that a result that holds as it is
  // keeps its bits. Also where the first dual proves the rows incompatible
  // beyond the first lowering: what a refined result meets is the bound.
  if ((rowsFirst && attempt(0, largestDistance.missed, true, unused, true)) ||
      attempt(1, 1, false, unused, true) || scaledAttempts(true)) {
    return 0;
  }
  // The first lowering only finds a point for the second, whose results are
  // held to the rows as given: the last point the dual solved, left in x. A
  // result held to neither is refined on the rows as given, then held to the
  // bound.
  auto relaxed = [&](const Relaxation &relaxation, bool accept, bool refine, bool &point) {
    for (int k = 0; k < (largestH.all != 1 ? 2 : 1); ++k) {
      const double divisor = k == 0 ? 1 : largestH.all;
      if (!(divisor > 0 && divisor <= DBL_MAX)) continue;
      dual = solveDual(G, ldg, mg, n, h, {divisor, false, farRowsMet, &relaxation}, x, w, jw,
                       unused);
      if (dual != Dual::kSolved || !std::isfinite(norm(n, x))) continue;
      point = true;
      if (accept &&
          (holdsAs(Relaxation::kHeld, false) || (refine && refined(false, &relaxation)))) {
        xnorm = norm(n, x);
        return true;
      }
    }
    return false;
  };
  const bool proven = proof >= 0 && proof < 0.5;
  if (firstError == 0 && length > 0 && length <= DBL_MAX && !proven) {
    bool point = false;
    relaxed(byLength, false, false, point);
    const Relaxation atPoint{&fixed, x, 0};
    if (point && (relaxed(atPoint, true, false, point) || relaxed(atPoint, true, true, point))) {
      return 0;
    }
    // Rows meeting beyond the dimension at a vertex of nearly parallel rows
    // pass the rounding of the caller's data (what remains of far rows for
    // RPLDPI, with their share's rounding) on multiplied by the vertex's
    // condition: the last result refined on the rows lowered by half the
    // bound itself, which any x meeting them all to the bound meets (rows
    // orthogonal to a far part of 1e6 to 1e15 that equality rows fix in part,
    // half of them met exactly at one point: without it 16 on 5 to 33 % of
    // them).
    const Relaxation halfBound{&fixed, x, 0, kOwnMultiple / 2, kShareMultiple / 2, true};
    if (point && refined(false, &halfBound)) {
      xnorm = norm(n, x);
      return 0;
    }
  }
  // NNLS's own failure on the problem as posed stands; otherwise no attempt
  // found a result that holds.
  if (firstError != 0) return refuse(firstError, "RPNNLS");
  return refuse(kErrorIncompatible, "RPLDPI");
}

int RPLDPI(const double *G, int ldg, int mg, int n, const double *h, double *x, double &xnorm,
           double *w, int *jw) {
  return leastDistance(G, ldg, mg, n, h, x, xnorm, w, jw, false, false, FixedPart{});
}

}  // namespace optimizer
