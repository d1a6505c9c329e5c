// RPLLSQ's rows as given, and where a result meets them: to their own bound
// as given, or in z = R x + b to the bound of the problem solved there.
#include <cfloat>
#include <cmath>

#include "runtime/blas_lapack.h"
#include "solvers/optimizer/compensated_sum.h"
#include "solvers/optimizer/ldp_internal.h"
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

double LsqRows::weight(int j, int k) const {
  if (j < m) {
    if (k < n) return A[j + static_cast<long>(k) * lda];
    return (j < meq || c[j] < 0) ? -c[j] : 0.0;
  }
  const int i = j - m;
  return i < nv ? (k == i ? 1.0 : 0.0) : (k == i - nv ? -1.0 : 0.0);
}

double LsqRows::rhs(int j) const {
  if (j < m) return -c[j];
  const int i = j - m;
  return i < nv ? lo[i] : -up[i - nv];
}

namespace {

// LsqRows::worstRow for x as given (Scaled false) or as y times scale, and
// for the constraints alone (Bounds false).
template <bool Scaled, bool Bounds>
int worstRowOf(const LsqRows &p, const double *y, const double *multipliers, double &worst,
               const double *scale) {
  worst = 0;
  int row = -1;
  auto X = [&](int k) { return Scaled ? y[k] * scale[k] : y[k]; };
  // excess = h - g x; a row with a positive multiplier is met as an equality.
  auto both = [&](int j) { return j < p.meq || (multipliers != nullptr && multipliers[j] > 0); };
  auto consider = [&](int j, double excess, double bound) {
    excess = both(j) ? std::fabs(excess) : std::max(excess, 0.0);
    if (!(excess > 0)) {
      if (excess <= 0) return;
      excess = HUGE_VAL;  // NaN
    }
    const double ratio = excess / bound;
    if (!(ratio <= 1) && !(ratio <= worst)) {
      worst = ratio;
      row = j;
    }
  };
  for (int j = 0; j < p.m; ++j) {
    // The residual in working precision first: its rounding, a few ε of the
    // products, decides nothing below half the bound.
    const double h = -p.c[j];
    double sum = h, products = 0;
    for (int k = 0; k < p.nv; ++k) {
      const double g = k < p.n ? p.A[j + static_cast<long>(k) * p.lda] : p.weight(j, k);
      const double xk = X(k);
      sum -= g * xk;
      products += std::fabs(g) * std::fabs(xk);
    }
    // Two products, so that data near the largest double does not overflow.
    const double bound = kOwnShare * std::fabs(h) + kOwnShare * products;
    if ((both(j) ? std::fabs(sum) : sum) <= bound / 2) continue;
    CompensatedSum residual(h);
    for (int k = 0; k < p.nv; ++k) residual.addProduct(-p.weight(j, k), X(k));
    consider(j, residual.value(), bound);
  }
  for (int i = 0; i < p.nv && Bounds; ++i) {
    const double xi = X(i);
    for (int side = 0; side < 2; ++side) {
      const int j = p.m + side * p.nv + i;
      const double h = side == 0 ? p.lo[i] : -p.up[i], excess = h - (side == 0 ? xi : -xi);
      // Most bounds hold with room: nothing to form for them.
      if (excess <= 0 && !both(j)) continue;
      consider(j, excess, kOwnShare * std::fabs(h) + kOwnShare * std::fabs(xi));
    }
  }
  return row;
}

}  // namespace

int LsqRows::worstRow(const double *y, const double *multipliers, double &worst,
                      const double *scale) const {
  return scale != nullptr ? worstRowOf<true, true>(*this, y, multipliers, worst, scale)
                          : worstRowOf<false, true>(*this, y, multipliers, worst, nullptr);
}

int LsqRows::worstConstraint(const double *x, double &worst) const {
  return worstRowOf<false, false>(*this, x, nullptr, worst, nullptr);
}

void LsqRows::formZ(const double *R, int ldr, const double *b, const double *x,
                    double *z) const {
  for (int i = 0; i < nv; ++i) {
    CompensatedSum zi(b[i]);
    for (int k = i; k < nv; ++k) zi.addProduct(R[i + static_cast<long>(k) * ldr], x[k]);
    z[i] = zi.value();
  }
}

bool LsqRows::rowMetInZ(int j, double excess, const double *R, int ldr, const double *b,
                        const double *z, double *row) const {
  const int32_t order = nv, inc = 1;
  // The row in z, g R^-1, and its right-hand side h + g R^-1 b.
  for (int k = 0; k < nv; ++k) row[k] = weight(j, k);
  dtrsv_("U", "T", "N", &order, R, &ldr, row, &inc, 1, 1, 1);
  double h = rhs(j), products = 0, formedSize = 0;
  for (int k = 0; k < nv; ++k) {
    h += row[k] * b[k];
    products += std::fabs(row[k]) * std::fabs(z[k]);
    formedSize += std::fabs(row[k]) * std::fabs(b[k]);
  }
  const double bound = kOwnShare * std::fabs(h) + kOwnShare * products +
                       8 * DBL_EPSILON * (products + formedSize);
  return excess <= bound;
}

bool LsqRows::metInZ(const double *R, int ldr, const double *b, const double *x,
                     double *work) const {
  double *z = work, *row = work + nv;
  bool formed = false;
  for (int j = 0; j < count(); ++j) {
    double sum = rhs(j), given = 0;
    for (int k = 0; k < nv; ++k) {
      sum -= weight(j, k) * x[k];
      given += std::fabs(weight(j, k)) * std::fabs(x[k]);
    }
    const double own = kOwnShare * std::fabs(rhs(j)) + kOwnShare * given;
    // The residual's rounding, a few ε of the products, decides nothing
    // below half the bound.
    if ((j < meq ? std::fabs(sum) : sum) <= own / 2) continue;
    CompensatedSum residual(rhs(j));
    for (int k = 0; k < nv; ++k) residual.addProduct(-weight(j, k), x[k]);
    const double excess = j < meq ? std::fabs(residual.value()) : residual.value();
    if (excess <= own) continue;
    if (!formed) formZ(R, ldr, b, x, z);
    formed = true;
    if (!rowMetInZ(j, excess, R, ldr, b, z, row)) return false;
  }
  return true;
}

}  // namespace optimizer
