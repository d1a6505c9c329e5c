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

constexpr double kEpsilon = 2.220446049250313e-16;

// A relaxed attempt (see leastDistance) lowers each h_j by a share of the
// row's size, 2^11 ε of it, 1/2048 of what a success allows its own part.
// The first lowering, which only looks for a point near the answer, takes
// |g_j| times a length `length` that |x| reaches for the size (|g_j| the
// caller's whole row); the second rowBound's measure at that point, with 2 ε
// for the row's share in the caller's coordinates (1/4 of the bound's). Rows
// meeting at one point beyond the dimension pass the rounding of the rows
// with the most data on to those with little: of random subproblems with
// fixed variables and weakly active rows, 2^8 ε left 3 in 20,000 incompatible
// (23 in 100,000), 2^9 ε 9 in 100,000, 2^11 ε 2 (2^8 ε of |g_j| and a length
// alone, once, left 3), and 2^12 ε moved a result of rows meeting beyond the
// dimension off its answer.
struct Relaxation {
  static constexpr double kOwn = 2048, kShare = 2;
  // A result is held to the rows as given within 16 times its own lowering
  // (and the share's bound): one that misses by more met no lowered problem.
  static constexpr double kHeld = 16 * kOwn;
  const FixedPart *fixed;
  const double *point;  // RPLDPI's part of it; null: the first lowering
  double length;
  double lowering(const double *G, int ldg, int n, const double *h, int j) const {
    if (point == nullptr) {
      const double whole = std::hypot(rowNorm(fixed->columns, ldg, fixed->count, j),
                                      rowNorm(G, ldg, n, j));
      return kOwn * kEpsilon * length * whole;
    }
    return rowBound(rowSize(G, ldg, n, h[j], j, *fixed, point, 0, true), kOwn, kShare, false);
  }
};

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

// A result holds when its x and multipliers are finite, every row meets its
// constraint g_i x >= h_i to rowBound's measure (with ownMultiple for the own
// part: kOwnMultiple, or Relaxation::kHeld for a relaxed result; viewOfRest
// for the attempts on the rows as given), and no row with a positive
// multiplier misses its equality (g_i x = h_i) by more than 2^22 ε (|h_i| +
// |g_i| |x|). The rows are those given, also for a relaxed attempt. A
// multiplier beyond the doubles (a row of tiny norm holding x far out) is no
// answer the SQP can weigh its constraint with. The dual's orthogonal
// transformations leave up to about 1.2e6 ε of a row's data in the
// ill-conditioned subproblems of an SQP run; a result spoiled by the
// cancellation of 1 - hᵀu far from the origin misses by far more, in x's
// direction (feasibility) or its length (complementarity).
constexpr double kAllowance = kOwnMultiple * kEpsilon;

// Whether g x >= h missed by excess > 0 is met within rowBound (x and hj
// scaled by 2^-e): first on what the caller's coordinates show alone, which
// settles it for nearly every row, then with the row and x as given.
bool metWithinBound(const double *G, int ldg, int n, double hj, const FixedPart &fixed,
                    const double *x, int j, int e, double excess, double ownMultiple,
                    bool viewOfRest) {
  RowSize size = rowSize(G, ldg, n, hj, j, fixed, x, e, false);
  if (excess <= rowBound(size, ownMultiple, kShareMultiple, viewOfRest)) return true;
  if (viewOfRest && fixed.formed == nullptr) {
    // At most the bound with RPLDPI's view alone.
    size.given = HUGE_VAL;
    if (!(excess <= rowBound(size, ownMultiple, kShareMultiple, true))) return false;
  }
  return excess <= rowBound(rowSize(G, ldg, n, hj, j, fixed, x, e, true), ownMultiple,
                            kShareMultiple, viewOfRest);
}

bool holds(const double *G, int ldg, int mg, int n, const double *h, const FixedPart &fixed,
           const double *x, const double *multipliers, double ownMultiple, bool viewOfRest) {
  const double xnorm = norm(n, x);
  if (!std::isfinite(xnorm)) return false;
  for (int j = 0; j < mg; ++j) {
    if (!std::isfinite(multipliers[j])) return false;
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
    const double excess = hj - gx;
    if (!(excess <= 0) &&
        !metWithinBound(G, ldg, n, hj, fixed, x, j, e == INT_MIN ? 0 : e, excess, ownMultiple,
                        viewOfRest)) {
      return false;
    }
    if (multipliers[j] > 0 && excess < 0) {
      // Two products, so that data near the largest double does not overflow it.
      const double allowed =
          kAllowance * std::fabs(hj) + kAllowance * rowNorm(G, ldg, n, j) * size;
      if (!(-excess <= allowed)) return false;
    }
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

RowSize rowSize(const double *G, int ldg, int n, double hj, int j, const FixedPart &fixed,
                const double *x, int e, bool asGiven) {
  double b = hj, fixedShare = 0, products = 0;
  for (int k = 0; k < fixed.count; ++k) {
    const double c = fixed.columns[j + static_cast<long>(k) * ldg];
    const double xk = times2(fixed.x[k], -e);
    b += c * xk;
    fixedShare += std::fabs(c) * std::fabs(xk);
  }
  if (x != nullptr) {
    for (int i = 0; i < n; ++i) {
      products += std::fabs(G[j + static_cast<long>(i) * ldg]) * std::fabs(times2(x[i], -e));
    }
  }
  const bool reflected = fixed.reflections.count > 0;
  RowSize size{std::fabs(hj) + products, std::fabs(b), 0, reflected ? fixedShare + products : 0, 0};
  if (!asGiven) return size;
  // The row and the point in the coordinates as given.
  const int whole = fixed.count + n;
  double *row = fixed.scratch, *point = fixed.scratch + whole;
  auto element = [&](int k) {
    return k < fixed.count ? fixed.columns[j + static_cast<long>(k) * ldg]
                           : G[j + static_cast<long>(k - fixed.count) * ldg];
  };
  if (reflected) {
    for (int k = 0; k < whole; ++k) {
      row[k] = element(k);
      point[k] = times2(k < fixed.count ? fixed.x[k]
                                        : x != nullptr ? x[k - fixed.count] : 0.0, -e);
    }
    fixed.reflections.back(whole, row);
    fixed.reflections.back(whole, point);
    for (int k = 0; k < whole; ++k) size.own += std::fabs(row[k]) * std::fabs(point[k]);
  } else {
    size.own = fixedShare + products;
  }
  if (fixed.formed != nullptr) {
    double formed = 0;
    for (int k = 0; k < whole; ++k) {
      formed += std::fabs(reflected ? row[k] : element(k)) * std::fabs(fixed.formed[k]);
    }
    size.formed = times2(formed, fixed.formedExponent - e);
  }
  return size;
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
  auto solved = [&](const Scaling &scaling, int &nnlsError) {
    dual = solveDual(G, ldg, mg, n, h, scaling, x, w, jw, nnlsError);
    return dual == Dual::kSolved && holds(G, ldg, mg, n, h, fixed, x, w, kOwnMultiple, true);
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
  // first lowering; -1: no proof).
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
  }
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
  // The first lowering only finds a point for the second, whose results are
  // held to the rows as given: the last point the dual solved, left in x.
  auto relaxed = [&](const Relaxation &relaxation, bool accept, bool &point) {
    for (int k = 0; k < (largestH.all != 1 ? 2 : 1); ++k) {
      const double divisor = k == 0 ? 1 : largestH.all;
      if (!(divisor > 0 && divisor <= DBL_MAX)) continue;
      dual = solveDual(G, ldg, mg, n, h, {divisor, false, farRowsMet, &relaxation}, x, w, jw,
                       unused);
      if (dual != Dual::kSolved || !std::isfinite(norm(n, x))) continue;
      point = true;
      if (accept && holds(G, ldg, mg, n, h, fixed, x, w, Relaxation::kHeld, false)) {
        xnorm = norm(n, x);
        return true;
      }
    }
    return false;
  };
  if (firstError == 0 && length > 0 && length <= DBL_MAX && !(proof >= 0 && proof < 0.5)) {
    bool point = false;
    relaxed(byLength, false, point);
    const Relaxation atPoint{&fixed, x, 0};
    if (point && relaxed(atPoint, true, point)) return 0;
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
