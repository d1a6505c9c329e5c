// Whether RPLLSQ's x is the answer of its problem as given. The rows solved
// in z = R x + b hold x to a bound that grows with b, and x = R^-1 (z - b)
// carries b's rounding: with b1 = -1e20, min 1/2 |x + b|^2 over [-1, 1]^2
// beside an inactive row came back as x1 = 16384, and the optimizer's step
// in a component that its gradient of 1e30 pushes onto a bound 1.3 away as
// 0, since no row check asks about a component that no row holds. So x
// itself is checked against its bounds, its active rows and the gradient of
// 1/2 |R x + b|^2 as given. O(nv (nv + m)).
#include <cfloat>
#include <cmath>

#include "solvers/optimizer/compensated_sum.h"
#include "solvers/optimizer/ldp_internal.h"
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

namespace {

// What a success may leave of a row, a bound or the gradient, as a share of
// what forms it: the bound of least_squares.h.
constexpr double kRounding = kOwnShare;
// How far the answer in z may leave x from an active row or bound, as a
// share of its data as given. Near the answer z = R x + b is about b and
// the step the difference of the two: with a gradient of 1 the step's
// digits end about 1e-16 from 0, and a step of 1e-10 meets its active rows
// to about 1e-6 of their size. A row or bound missed by a share of its
// whole data is no rounding: x = 0 left a unit of slack under a multiplier
// of 1.3e20 where b was 4e20, and a step of 0 a bound 1.3 off under a
// gradient of 1e30. Beyond this share x is solved again as given.
constexpr double kResolved = 0x1p-10;

}  // namespace

bool LsqRows::isAnswer(const double *R, int ldr, const double *b, double *x, double *multipliers,
                       bool &moved, double *work) const {
  auto Rm = [&](int i, int k) { return R[i + static_cast<long>(k) * ldr]; };
  auto g = [&](int j, int k) {
    return k < n ? A[j + static_cast<long>(k) * lda] : (j < meq || c[j] < 0) ? -c[j] : 0.0;
  };

  // A component beyond a bound goes onto it (a bound is exact data). x is
  // held to the rounding of its largest component: a component that active
  // rows or bounds leave near 0 is known to that, not to its own size.
  moved = false;
  double largest = 0;
  for (int k = 0; k < nv; ++k) {
    if (!std::isfinite(x[k])) return false;
    if (x[k] < lo[k]) {
      x[k] = lo[k];
      moved = true;
    } else if (x[k] > up[k]) {
      x[k] = up[k];
      moved = true;
    }
    const double size = std::fabs(x[k]);
    if (size > largest) largest = size;
  }
  auto within = [&](double distance, double bound, double share) {
    return distance <= share * std::fabs(bound) + share * largest;
  };

  // Each pass checks x; one that moves a component onto a bound checks it again.
  // A component between two bounds close together could be sent from one to
  // the other and back: more passes than components is no answer.
  for (int pass = 0, snapped = 1; snapped != 0; ++pass) {
    if (pass > nv) return false;
    snapped = 0;
    double worst = 0;
    if (worstConstraint(x, worst) >= 0 && !metInZ(R, ldr, b, x, work)) return false;

    // A constraint with a positive multiplier is active: met both ways, as
    // given to the rounding of its data, or in z as RPLLSQ's rows are and
    // as given to kResolved of its data. Else the multiplier stands in for
    // a gradient that x does not answer.
    bool formed = false;
    for (int j = meq; j < m; ++j) {
      const double lambda = multipliers[j];
      if (!(lambda >= 0)) return false;
      if (lambda == 0) continue;
      double sum = -c[j], weights = 0;
      for (int k = 0; k < nv; ++k) {
        sum -= g(j, k) * x[k];
        weights += std::fabs(g(j, k));
      }
      const double data = std::fabs(c[j]) + weights * largest;
      // The residual's rounding, a few ε of the products, decides nothing
      // below half the bound.
      if (std::fabs(sum) <= kRounding / 2 * data) continue;
      CompensatedSum accurate(-c[j]);
      for (int k = 0; k < nv; ++k) accurate.addProduct(-g(j, k), x[k]);
      const double slack = std::fabs(accurate.value());
      if (slack <= kRounding * data) continue;
      if (!(slack <= kResolved * data)) return false;
      if (!formed) formZ(R, ldr, b, x, work);
      formed = true;
      if (!rowMetInZ(j, slack, R, ldr, b, work, work + nv)) return false;
    }

    // A component that no active constraint weights is stationary: r_k,
    // component k of the gradient Rᵀz (z = R x + b), is 0 inside its
    // bounds; on one it is that bound's multiplier, non-negative (where the
    // dual gave the bound none, it takes r_k). One the answer in z left
    // near a bound that r_k pushes it onto goes onto it.
    double *z = work, *size = work + nv;
    bool gradient = false;
    for (int k = 0; k < nv && !snapped; ++k) {
      bool held = false;
      for (int j = 0; j < m && !held; ++j) held = (j < meq || multipliers[j] > 0) && g(j, k) != 0;
      if (held) continue;
      const double below = x[k] - lo[k], above = up[k] - x[k];
      const bool atLower = within(below, lo[k], kRounding);
      const bool atUpper = within(above, up[k], kRounding);
      if (atLower && atUpper) continue;
      if (!gradient) {
        // z and the size of what forms each element.
        for (int i = 0; i < nv; ++i) {
          double zi = b[i], row = 0;
          for (int l = i; l < nv; ++l) {
            zi += Rm(i, l) * x[l];
            row += std::fabs(Rm(i, l));
          }
          z[i] = zi;
          size[i] = std::fabs(b[i]) + row * largest;
        }
        gradient = true;
      }
      double r = 0, products = 0;
      for (int i = 0; i <= k; ++i) {
        r += Rm(i, k) * z[i];
        products += std::fabs(Rm(i, k)) * size[i];
      }
      const double bound = kRounding * products;
      auto stationary = [&](double value, double share) {
        const double allowed = share * products;
        return atLower ? value >= -allowed
                       : atUpper ? value <= allowed : std::fabs(value) <= allowed;
      };
      // The first sums' rounding, a few ε of the products, decides nothing
      // below half the bound; in doubt r_k is formed in twice the precision.
      if (!stationary(r, kRounding / 2)) {
        CompensatedSum sum;
        for (int i = 0; i <= k; ++i) {
          CompensatedSum zi(b[i]);
          for (int l = i; l < nv; ++l) zi.addProduct(Rm(i, l), x[l]);
          double high = 0, low = 0;
          zi.split(high, low);
          sum.addProduct(Rm(i, k), high);
          sum.addProduct(Rm(i, k), low);
        }
        r = sum.value();
      }
      if (!stationary(r, kRounding)) {
        // Off the other bound, which then holds nothing.
        if (r > bound && below > 0 && within(below, lo[k], kResolved)) {
          x[k] = lo[k];
          multipliers[m + nv + k] = 0;
        } else if (r < -bound && above > 0 && within(above, up[k], kResolved)) {
          x[k] = up[k];
          multipliers[m + k] = 0;
        } else {
          return false;
        }
        moved = true;
        snapped = 1;
        continue;
      }
      double &lower = multipliers[m + k], &upper = multipliers[m + nv + k];
      if (atLower && lower == 0 && r > bound) lower = r;
      if (atUpper && upper == 0 && -r > bound) upper = -r;
    }
  }
  return true;
}

}  // namespace optimizer
