// Where a result of RPLDPI's attempts meets its rows: each row's size at the
// result (its own data, its products as given, in the caller's coordinates
// and in the frame of the active rows), the check of a result against the
// bound, and the refinement of a result that misses it, with the active rows
// changed as a dual active-set method changes them where the first ones do
// not hold.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "solvers/optimizer/ldp_internal.h"

namespace optimizer {

namespace {

// Passes of the refinement on one set of active rows: each gains about as
// many digits as the rows' condition leaves, so that unit rows beside rows
// that fix a far part of x (1.3e37), whose parts of x the dual leaves at the
// rounding of the far ones, are settled in eight (in one: 16 on 30 in 60,000
// such problems, 2 with eight).
constexpr int kPasses = 8;

// How far g x >= h, missed by excess > 0, lies beyond rowBound (x and hj
// scaled by 2^-e), as a multiple of it: at most 1 where it is met. First on
// what the caller's coordinates show alone, which settles it for nearly every
// row, then with the row and x as given, and where the frame decides it, in
// the frame (`active`, built when first needed from the multipliers at x),
// each frame with the rounding of reaching the point that the rows fixing
// the row leave in it. A row found beyond a larger bound before its frame is
// formed gives its multiple of that one.
double beyondBound(const double *G, int ldg, int n, const double *h, double hj,
                   const FixedPart &fixed, const double *x, int j, int e, double excess,
                   double ownMultiple, bool viewOfRest, ActiveFrame &active,
                   const double *multipliers) {
  auto share = [&](const RowSize &size) {
    return excess / rowBound(size, ownMultiple, kShareMultiple, viewOfRest);
  };
  RowSize size = rowSize(G, ldg, n, hj, j, fixed, x, e, false);
  if (share(size) <= 1) return 0;
  if (viewOfRest && fixed.formed == nullptr) {
    // At most the bound with RPLDPI's view alone.
    size.given = HUGE_VAL;
    if (!(share(size) <= 1)) return share(size);
  }
  size = rowSize(G, ldg, n, hj, j, fixed, x, e, true);
  // Beyond the bound without the frame, or within it at the frame's least.
  if (!(share(size) <= 1)) return share(size);
  size.frame = size.fixedShare;
  size.reached = fixedPartRounding(fixed, ldg, j, e);
  if (share(size) <= 1) return 0;
  if (!active.built()) active.build(multipliers, x, ActiveFrame::Order::kByPart);
  size.frame = size.fixedShare + std::min(size.products, times2(active.products(j), -e));
  if (share(size) <= 1) return 0;
  // A row whose rest the active rows fix misses by what meeting them left,
  // carried through.
  const double *c = active.combination(j);
  if (c == nullptr) return share(size);
  size.reached += active.reachingRounding(h, fixed, x, e, c);
  return share(size) <= 1 ? 0 : share(size);
}

// The row that misses its bound by the largest multiple of it at x (with the
// frame `active`), -1 where every row is met; HUGE_VAL in `worst` for a
// result that is no answer at all (not finite, or a row with a positive
// multiplier that x does not meet as an equality).
int worstRow(const double *G, int ldg, int mg, int n, const double *h, const FixedPart &fixed,
             const double *x, const double *multipliers, double ownMultiple, bool viewOfRest,
             ActiveFrame &active, bool first, double &worst) {
  worst = 0;
  int row = -1;
  const double xnorm = norm(n, x);
  if (!std::isfinite(xnorm)) {
    worst = HUGE_VAL;
    return -1;
  }
  for (int j = 0; j < mg; ++j) {
    if (!std::isfinite(multipliers[j])) {
      worst = HUGE_VAL;
      return -1;
    }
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
    if (!(excess <= 0)) {
      const double beyond = beyondBound(G, ldg, n, h, hj, fixed, x, j, e == INT_MIN ? 0 : e,
                                        excess, ownMultiple, viewOfRest, active, multipliers);
      if (!(beyond <= worst)) {
        worst = beyond;
        row = j;
        if (first) return row;
      }
    }
    if (multipliers[j] > 0 && excess < 0) {
      // No row with a positive multiplier may miss its equality (g_j x = h_j)
      // by more than the success bound's own part, 2^22 ε (|h_j| + |g_j| |x|).
      // The dual's orthogonal transformations leave up to about 1.2e6 ε of a
      // row's data in the ill-conditioned subproblems of an SQP run; a result
      // spoiled by the cancellation of 1 - hᵀu far from the origin misses by
      // far more, in x's direction (feasibility) or its length
      // (complementarity). Two products, so that data near the largest double
      // does not overflow it.
      constexpr double allowance = kOwnShare;
      const double allowed =
          allowance * std::fabs(hj) + allowance * rowNorm(G, ldg, n, j) * size;
      if (!(-excess <= allowed)) {
        worst = HUGE_VAL;
        return -1;
      }
    }
  }
  return row;
}

}  // namespace

RowSize rowSize(const double *G, int ldg, int n, double hj, int j, const FixedPart &fixed,
                const double *x, int e, bool asGiven, bool inFrame, const ActiveFrame *active) {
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
  RowSize size{std::fabs(hj) + products,
               std::fabs(b),
               0,
               reflected ? fixedShare + products : 0,
               0,
               fixedShare,
               products};
  if (!asGiven) return size;
  if (inFrame) {
    const double rest = active != nullptr && active->built() && x != nullptr
                            ? std::min(products, times2(active->products(j), -e))
                            : products;
    size.frame = fixedShare + rest;
  }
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
    for (int k = 0; k < fixed.count; ++k) {
      size.reach += std::fabs(row[k]) * std::fabs(times2(fixed.x[k], -e));
    }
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

double fixedPartRounding(const FixedPart &fixed, int ldg, int j, int e) {
  const int count = fixed.count;
  if (count == 0 || fixed.reflections.count == 0) return 0;
  const double *L = fixed.reflections.rows;
  const int ld = fixed.reflections.ld;
  auto Lm = [&](int k, int i) { return L[k + static_cast<long>(i) * ld]; };
  // Lᵀa = the row's leading part.
  double *a = fixed.scratch;
  for (int k = count - 1; k >= 0; --k) {
    double sum = fixed.columns[j + static_cast<long>(k) * ldg];
    for (int i = k + 1; i < count; ++i) sum -= Lm(i, k) * a[i];
    a[k] = sum / Lm(k, k);
  }
  const double length = times2(norm(count, fixed.x), -e);
  double sum = 0;
  for (int k = 0; k < count; ++k) {
    if (a[k] == 0) continue;
    double product = 0;
    for (int i = 0; i <= k; ++i) product += Lm(k, i) * times2(fixed.x[i], -e);
    const double data = std::fabs(product) + rowNorm(L, ld, k + 1, k) * length;
    sum += std::fabs(a[k]) * (DBL_EPSILON * data);
  }
  return std::isfinite(sum) ? sum : 0;
}

bool holds(const double *G, int ldg, int mg, int n, const double *h, const FixedPart &fixed,
           const double *x, const double *multipliers, double ownMultiple, bool viewOfRest,
           double *scratch, int *rowNumbers) {
  ActiveFrame active(G, ldg, mg, n, scratch, rowNumbers);
  double worst = 0;
  return worstRow(G, ldg, mg, n, h, fixed, x, multipliers, ownMultiple, viewOfRest, active, true,
                  worst) < 0 &&
         worst <= 1;
}

bool refineResult(const double *G, int ldg, int mg, int n, const double *h,
                  const Relaxation *lowered, const FixedPart &fixed, double *x,
                  double *multipliers, bool viewOfRest, double *scratch, int *rowNumbers) {
  ActiveFrame active(G, ldg, mg, n, scratch, rowNumbers);
  // Each change takes one row in or out; a few more than the rows and
  // components settle what the dual's rows left undecided.
  const int changes = mg + n + 2;
  for (int change = 0; change < changes; ++change) {
    active.build(multipliers, x, ActiveFrame::Order::kByNumber);
    const int refined = active.refine(h, lowered, x, multipliers, kPasses);
    if (refined == ActiveFrame::kNotRefined) return false;
    if (refined >= 0) continue;  // its row has multiplier 0 now: out
    // The rows are held in the frame of the refined result's own multipliers.
    active.build(multipliers, x, ActiveFrame::Order::kByPart);
    double worst = 0;
    const int row = worstRow(G, ldg, mg, n, h, fixed, x, multipliers, kOwnMultiple, viewOfRest,
                             active, false, worst);
    if (row < 0) return worst <= 1;
    // The row missed most goes in. Where it lies in the span of the active
    // rows, one of them goes out: the first whose multiplier reaches 0 as
    // the new row's grows (g_row = Σ c_i g_i), as in a dual active-set step;
    // none: no x meets them all.
    const double *c = active.combination(row);
    if (c != nullptr) {
      int out = -1;
      double step = HUGE_VAL;
      for (int i = 0; i < active.rank(); ++i) {
        if (!(c[i] > 0)) continue;
        const double t = multipliers[active.pivotRow(i)] / c[i];
        if (t < step) {
          step = t;
          out = active.pivotRow(i);
        }
      }
      if (out < 0) return false;
      multipliers[out] = 0;
    }
    multipliers[row] = DBL_MIN;
  }
  return false;
}

}  // namespace optimizer
