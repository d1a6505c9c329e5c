// RPLLSQ's answer solved again in the coordinates as given. x = R^-1 (z - b)
// carries the rounding of z, which is that of b and of R's condition: with b
// far out, components that bounds hold to a few units came back off by 1e9
// times their bound in z. x is solved on the rows active there, as a primal
// active-set method does: the active bounds fix their components exactly,
// the active constraints are met by the correction of least length through
// their reflections from the right, and along the directions they leave
// free x minimizes |R x + b| by the seminormal equations, refined with
// residuals and multipliers in twice the precision (Björck's corrected
// seminormal equations). A row missed beyond its bound goes in (where it
// lies in the span of the active rows, one of them goes out as in a dual
// active-set step), a row whose multiplier comes out below zero goes out.
// Each component is solved divided by the power of two of its column of R,
// exactly: the dependence test and the reflections then see the rows as the
// problem in z weights them.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "solvers/optimizer/compensated_sum.h"
#include "solvers/optimizer/ldp_internal.h"
#include "solvers/optimizer/lsq_restore.h"

namespace optimizer {

// scale_[k]: the power of two of the largest element of column k of R, where
// x, the finite bounds and that column stay inside the doubles so divided.
void LsqRestore::chooseScales() {
  for (int k = 0; k < nv_; ++k) {
    const int e = largestExponent(R_ + static_cast<long>(k) * ldr_, k + 1, 1);
    int reach = largestExponent(x_ + k, 1, 1);
    for (double v : {p_.lo[k], p_.up[k]}) {
      if (std::isfinite(v) && v != 0) reach = std::max(reach, binaryExponent(v));
    }
    const bool kept = e != INT_MIN && std::abs(e) < kScaleLimit &&
                      (reach == INT_MIN || std::abs(reach) + std::abs(e) < kScaleLimit);
    scale_[k] = kept ? times2(1.0, -e) : 1.0;
  }
}

// Each component an active bound holds is that bound, exactly. Of two active
// bounds of one component the one with the larger multiplier stays, where
// they differ; equal bounds fix it whichever side its multiplier takes. The
// free components start from 0: corrections from an x of the rounding of b
// (a component of 1 came out 4e37 after 16 passes from 1e282) gain only the
// digits each pass leaves.
void LsqRestore::fixComponents() {
  nf_ = 0;
  for (int i = 0; i < nv_; ++i) {
    double &lower = mult_[p_.m + i], &upper = mult_[p_.m + nv_ + i];
    if (lower > 0 && upper > 0 && p_.lo[i] != p_.up[i]) (lower >= upper ? upper : lower) = 0;
    if (lower > 0) {
      x_[i] = p_.lo[i] / scale_[i];
    } else if (upper > 0) {
      x_[i] = p_.up[i] / scale_[i];
    } else {
      x_[i] = 0;
      free_[nf_++] = i;
    }
  }
  nc_ = 0;
  for (int k = 0; k < nf_; ++k) {
    bool weighted = false;
    for (int j = 0; j < p_.m && !weighted; ++j) weighted = active(j) && weight(j, free_[k]) != 0;
    if (weighted) std::swap(free_[k], free_[nc_++]);
  }
}

// The active constraints on the free components, reflected from the right
// (rows depending on those before them make none), and S = R_F Q with the
// triangle T of its columns beyond the rows' span: min |R x + b| along the
// free directions is min |S_2 w + t|. False where T is singular (R is not).
bool LsqRestore::buildFrame() {
  // Room for as many rows as can make reflections, then packed to those that did.
  int capacity = 0;
  for (int j = 0; j < p_.m; ++j) capacity += active(j) ? 1 : 0;
  ld_ = std::max(std::min(capacity, nf_), 1);
  Reflections made{block_, ld_, ups_, 0};
  for (int j = 0; j < p_.m && made.count < nc_; ++j) {
    if (!active(j)) continue;
    for (int k = 0; k < nf_; ++k) F(made.count, k) = weight(j, free_[k]);
    // The reflections act on the components the active rows weight.
    if (made.append(nc_, nf_, rowNorm(&F(made.count, 0), ld_, nf_, 0))) {
      pivots_[made.count - 1] = j;
    }
  }
  rank_ = made.count;
  if (rank_ > 0 && rank_ < ld_) {
    // Each element moves to a place no later than its own.
    for (int k = 0; k < nf_; ++k) {
      for (int i = 0; i < rank_; ++i) block_[i + static_cast<long>(k) * rank_] = F(i, k);
    }
  }
  ld_ = std::max(rank_, 1);
  // S_2: each row of R_F reflected from the right, its part beyond the rank;
  // then T by reflections from the left (their vectors are not kept: the
  // seminormal equations need T alone; step_ is free until refine()).
  const int q = nf_ - rank_;
  for (int i = 0; i < nv_; ++i) {
    for (int k = 0; k < nf_; ++k) u_[k] = i <= free_[k] ? Rm(i, free_[k]) : 0.0;
    toFrame(u_);
    for (int l = 0; l < q; ++l) T(i, l) = u_[rank_ + l];
  }
  for (int l = 1; l <= q; ++l) {
    step_[l - 1] = 0;
    householder(1, l, l + 1, nv_, &T(0, l - 1), 1, step_[l - 1], l < q ? &T(0, l) : nullptr, 1,
                nv_, q - l);
  }
  for (int l = 0; l < q; ++l) {
    if (!(T(l, l) != 0 && std::isfinite(T(l, l)))) return false;
  }
  return true;
}

// Components onto the bounds the active rows imply (marked -1 among the
// multipliers), where the refinement left them beyond.
void LsqRestore::implied() {
  for (int i = 0; i < nv_; ++i) {
    if (mult_[p_.m + i] < 0) x_[i] = std::max(x_[i], p_.lo[i] / scale_[i]);
    if (mult_[p_.m + nv_ + i] < 0) x_[i] = std::min(x_[i], p_.up[i] / scale_[i]);
  }
}

// The free components += v, given in the frame; whether one changed.
bool LsqRestore::move(double *v) {
  fromFrame(v);
  bool moved = false;
  for (int k = 0; k < nf_; ++k) {
    double &xk = x_[free_[k]];
    const double next = xk + v[k];
    moved = moved || next != xk;
    xk = next;
  }
  return moved;
}

// t = R x + b in twice the precision, as hi + lo.
void LsqRestore::objectiveResidual() {
  for (int i = 0; i < nv_; ++i) {
    CompensatedSum sum(b_[i]);
    for (int k = i; k < nv_; ++k) sum.addProduct(Rm(i, k), x_[k]);
    sum.split(hi_[i], lo_[i]);
  }
}

// Component k of Rᵀ t - Σ λ_j g_j over the active constraints that made the
// frame: what the multipliers so far leave of the objective's gradient. The
// multipliers in twice the precision (lambdaLow_ their low parts): a far
// one's rounding would leave the others' signs undecided.
double LsqRestore::remaining(int k) const {
  CompensatedSum sum;
  for (int i = 0; i <= k; ++i) {
    sum.addProduct(Rm(i, k), hi_[i]);
    sum.addProduct(Rm(i, k), lo_[i]);
  }
  for (int i = 0; i < rank_; ++i) {
    const double g = weight(pivots_[i], k);
    sum.addProduct(-lambda_[pivots_[i]], g);
    sum.addProduct(-lambdaLow_[i], g);
  }
  return sum.value();
}

// Iterative refinement on the active rows as equalities, with the
// multipliers of the active constraints: onto the rows by the correction of
// least length; then, from what the multipliers leave of the gradient, the
// step along the directions the rows leave free by the seminormal equations
// TᵀT w = -S_2ᵀr and the multipliers' correction through the triangle.
// The multipliers are carried, not formed anew each pass: a far part of the
// gradient that active constraints hold leaves r small, and the frame's
// rounding then acts on r only (taken from the gradient itself, a component
// of 5 came out 1e14 beside multipliers of 1.7e29). Each residual is taken
// as it is, even within the rounding of x's products: rows that share a far
// component leave, between them, what the others' rounding is (x2 = -1.75
// of two rows with x1 = -1e20 came out 4096 where each residual was taken as
// rounding). Until neither moves.
bool LsqRestore::refine() {
  const int q = nf_ - rank_;
  std::fill(lambda_, lambda_ + p_.count(), 0.0);
  std::fill(lambdaLow_, lambdaLow_ + nv_, 0.0);
  auto meetRows = [&] {
    if (rank_ == 0) return false;
    for (int i = 0; i < rank_; ++i) {
      const int j = pivots_[i];
      CompensatedSum residual(p_.rhs(j));
      for (int k = 0; k < nv_; ++k) residual.addProduct(-weight(j, k), x_[k]);
      double sum = residual.value();
      for (int k = 0; k < i; ++k) sum -= F(i, k) * step_[k];
      step_[i] = sum / F(i, i);
    }
    std::fill(step_ + rank_, step_ + nf_, 0.0);
    return move(step_);
  };
  int pass = 0;
  for (; pass < kPasses; ++pass) {
    bool moved = meetRows();
    if (nf_ > 0) {
      objectiveResidual();
      for (int k = 0; k < nf_; ++k) u_[k] = remaining(free_[k]);
      toFrame(u_);
      double *w = u_ + rank_;
      for (int l = 0; l < q; ++l) {
        double sum = -w[l];
        for (int k = 0; k < l; ++k) sum -= T(k, l) * w[k];
        w[l] = sum / T(l, l);
      }
      for (int l = q - 1; l >= 0; --l) {
        double sum = w[l];
        for (int k = l + 1; k < q; ++k) sum -= T(l, k) * step_[rank_ + k];
        step_[rank_ + l] = sum / T(l, l);
      }
      std::fill(step_, step_ + rank_, 0.0);
      if (q > 0) moved = move(step_) || moved;
      solveTransposed(u_);
      for (int i = 0; i < rank_; ++i) {
        double &high = lambda_[pivots_[i]], &low = lambdaLow_[i];
        CompensatedSum sum(high);
        sum.add(low);
        sum.add(u_[i]);
        double nextHigh = 0, nextLow = 0;
        sum.split(nextHigh, nextLow);
        moved = moved || nextHigh != high || nextLow != low;
        high = nextHigh;
        low = nextLow;
      }
    }
    if (!moved) break;
  }
  // Where the steps along the free directions still move x (a far part of
  // b leaves them its rounding, which reaches the rows' components through
  // the frame's), the rows are met once more: that step is on their scale.
  if (pass == kPasses) meetRows();
  for (int i = 0; i < nv_; ++i) {
    if (!std::isfinite(x_[i])) return false;
  }
  return true;
}

bool LsqRestore::run() {
  chooseScales();
  // A result that meets every row and whose multipliers lie below 0 only
  // within the dual's rounding, kept while rows go out beyond that of its
  // own: where the changes find nothing better, it is the answer.
  bool saved = false;
  // Each change takes one row in or out; a few more than the rows settle
  // what the dual's rows left undecided.
  const int changes = p_.count() + 2;
  for (int change = 0; change < changes; ++change) {
    fixComponents();
    if (!buildFrame() || !refine()) break;
    implied();
    multipliers();
    // Rows with positive multipliers are held both ways, as the result's are.
    double worst = 0;
    const int row = p_.worstRow(x_, lambda_, worst, scale_);
    bool rounding = false;
    if (dropped(rounding) >= 0) {
      if (row < 0 && rounding) {
        keep(savedX_, savedMultipliers_);
        saved = true;
      }
      continue;
    }
    if (row < 0) {
      keep(x_, mult_);
      return true;
    }
    // Where no row can go, the active rows imply row j, and the rounding of
    // meeting them decides it only to their own size (a component bounded
    // at 0 came out 4e-16 off its bound), which the bound, exact, does not
    // have: a bound is then met by its component moved onto it after each
    // refinement (taken in, it took a multiplier that the active rows
    // carry, and went out again), a constraint goes in.
    // An equality row passed on its upper side is taken in as -g x >= -h.
    CompensatedSum excess(p_.rhs(row));
    for (int k = 0; k < nv_; ++k) excess.addProduct(-weight(row, k), x_[k]);
    const int out = leaving(row, excess.value() < 0 ? -1.0 : 1.0);
    if (out == kNone && row >= p_.m) {
      mult_[row] = -1;
      continue;
    }
    if (out >= 0) mult_[out] = 0;
    mult_[row] = DBL_MIN;
  }
  if (!saved) return false;
  std::copy(savedX_, savedX_ + nv_, x_);
  std::copy(savedMultipliers_, savedMultipliers_ + p_.count(), mult_);
  return true;
}

int64_t lsqRestoreWorkLength(int m, int nv) {
  const int64_t rows = m + 2 * static_cast<int64_t>(nv);
  return static_cast<int64_t>(nv) * nv + 8 * static_cast<int64_t>(nv) + 2 * rows;
}

bool lsqRestore(const LsqRows &rows, const double *R, int ldr, const double *b, double *x,
                double *multipliers, double *work, int *iwork) {
  return LsqRestore(rows, R, ldr, b, x, multipliers, work, iwork).run();
}

}  // namespace optimizer
