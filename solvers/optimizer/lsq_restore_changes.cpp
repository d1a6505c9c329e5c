// RPLLSQ's solve again as given: the multipliers at a refined result, how far
// below 0 rounding leaves them, and the row that goes out where one goes in.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "solvers/optimizer/ldp_internal.h"
#include "solvers/optimizer/lsq_restore.h"

namespace optimizer {

// The multipliers at x: the active constraints' as refined, the active
// bounds' from what those leave of the gradient Rᵀ(R x + b) on their
// components. Into lambda (constraints, lower, upper bounds). step_ keeps,
// for spread(), Σ_l |R_il| |x_l| over the free components.
void LsqRestore::multipliers() {
  objectiveResidual();
  for (int i = 0; i < nv_; ++i) {
    step_[i] = 0;
    for (int k = 0; k < nf_; ++k) {
      if (free_[k] >= i) step_[i] += std::fabs(Rm(i, free_[k])) * std::fabs(x_[free_[k]]);
    }
  }
  for (int i = 0; i < nv_; ++i) {
    const bool lower = mult_[p_.m + i] > 0, upper = mult_[p_.m + nv_ + i] > 0;
    if (!lower && !upper) continue;
    // The bound's row in y is scale_[i] e_i.
    const double rest = remaining(i) / scale_[i];
    // Equal bounds take it on the side its sign gives.
    if (lower && (!upper || rest >= 0)) {
      lambda_[p_.m + i] = rest;
    } else {
      lambda_[p_.m + nv_ + i] = -rest;
    }
  }
}

// What rounding can leave of component k of the gradient less the
// constraints' multipliers' share: that of the free components of x as
// doubles, and that of twice the precision.
double LsqRestore::spread(int k) const {
  double sum = 0;
  for (int i = 0; i < rank_; ++i) {
    sum += DBL_EPSILON * std::fabs(lambda_[pivots_[i]]) * std::fabs(weight(pivots_[i], k));
  }
  for (int i = 0; i <= k; ++i) {
    sum += std::fabs(Rm(i, k)) * (step_[i] + DBL_EPSILON * std::fabs(hi_[i]));
  }
  return sum;
}

// The constraints' share of tolerance() into u_: the spread over the free
// components through the triangle, c_i = (|e| + Σ_{k>i} |L_ki| c_k) / |L_ii|.
void LsqRestore::constraintTolerances() {
  double length = 0;
  for (int k = 0; k < nf_; ++k) length = std::hypot(length, spread(free_[k]));
  for (int i = rank_ - 1; i >= 0; --i) {
    double sum = length;
    for (int k = i + 1; k < rank_; ++k) sum += std::fabs(F(k, i)) * u_[k];
    u_[i] = sum / std::fabs(F(i, i));
  }
}

// How far below 0 the multiplier of active row j may lie in rounding: 16 ε
// of the spread of its component for a bound, of the constraints' share for
// a constraint (0 for one that made no reflection). A multiplier of -25
// beside one of 9e17 is no rounding where both are formed in twice the
// precision.
double LsqRestore::tolerance(int j) const {
  if (j < p_.m) {
    for (int i = 0; i < rank_; ++i) {
      if (pivots_[i] == j) return 16 * DBL_EPSILON * u_[i];
    }
    return 0;
  }
  const int i = (j - p_.m) % nv_;
  return 16 * DBL_EPSILON * spread(i) / scale_[i];
}

// The active inequality row whose multiplier is the most below zero beyond
// its tolerance (-1: none); the multipliers of the others as active rows
// keep them (at least DBL_MIN), those of the rows not active 0. `rounding`:
// every multiplier lies above -2^-26 of the largest one, as the dual's do.
int LsqRestore::dropped(bool &rounding) {
  double largest = 0;
  for (int j = 0; j < p_.count(); ++j) largest = std::max(largest, std::fabs(lambda_[j]));
  constraintTolerances();
  int most = -1;
  rounding = true;
  for (int j = p_.meq; j < p_.count(); ++j) {
    if (!active(j) || !(lambda_[j] < 0)) continue;
    rounding = rounding && !(lambda_[j] < -kDualRounding * largest);
    if (lambda_[j] < -tolerance(j) && (most < 0 || lambda_[j] < lambda_[most])) most = j;
  }
  for (int j = p_.meq; j < p_.count(); ++j) {
    if (mult_[j] < 0) continue;  // a bound the active rows imply
    mult_[j] = active(j) ? std::max(lambda_[j], DBL_MIN) : 0.0;
  }
  if (most >= 0) mult_[most] = 0;
  return most;
}

// The result as a success (x as given): multipliers below 0 within their
// rounding are 0.
void LsqRestore::keep(double *x, double *multipliers) {
  for (int k = 0; k < nv_; ++k) x[k] = x_[k] * scale_[k];
  for (int j = 0; j < p_.count(); ++j) {
    multipliers[j] = j < p_.meq ? lambda_[j] : std::max(lambda_[j], 0.0);
  }
}

// Where row j lies in the span of the active rows (the constraints' frame
// on the free components, the bounds on the fixed ones), taking it in
// moves nothing: one of them goes out, the first whose multiplier reaches 0
// as row j's grows (g_j = Σ c_i g_i), as in a dual active-set step. The row
// that goes out; kIndependent where row j lies beyond the span, kNone where
// none can go. side -1: row j goes in as -g_j x >= -h_j.
int LsqRestore::leaving(int j, double side) {
  double whole = 0;
  for (int k = 0; k < nv_; ++k) whole = std::hypot(whole, weight(j, k));
  for (int k = 0; k < nf_; ++k) u_[k] = weight(j, free_[k]);
  toFrame(u_);
  if (rowNorm(u_ + rank_, 1, nf_ - rank_, 0) > Reflections::kDependent * whole) return kIndependent;
  solveTransposed(u_);
  int out = kNone;
  double step = HUGE_VAL;
  auto consider = [&](int row, double coefficient) {
    coefficient *= side;
    if (!(coefficient > 0)) return;
    const double t = std::max(lambda_[row], 0.0) / coefficient;
    if (t < step) {
      step = t;
      out = row;
    }
  };
  for (int i = 0; i < rank_; ++i) {
    if (pivots_[i] >= p_.meq) consider(pivots_[i], u_[i]);
  }
  for (int i = 0; i < nv_; ++i) {
    const bool lower = mult_[p_.m + i] > 0, upper = mult_[p_.m + nv_ + i] > 0;
    if ((!lower && !upper) || p_.lo[i] == p_.up[i]) continue;
    // The bound's row in y is scale_[i] e_i: its coefficient is the rest of
    // row j's component over that.
    double rest = weight(j, i);
    for (int k = 0; k < rank_; ++k) rest -= u_[k] * weight(pivots_[k], i);
    rest /= scale_[i];
    consider(lower ? p_.m + i : p_.m + nv_ + i, lower ? rest : -rest);
  }
  return out;
}

}  // namespace optimizer
