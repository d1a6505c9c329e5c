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
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

namespace {

// A part of a row beyond the reflections of those before it within this share
// of its length depends on them (as for RPLDPC's equality rows).
constexpr double kDependent = 16 * DBL_EPSILON;
// The dual's rounding of a multiplier, as a share of the largest one.
constexpr double kDualRounding = 0x1p-26;
// Passes of the refinement on one set of active rows: each gains about as
// many digits as the condition of the free directions leaves (squared, for
// the seminormal equations).
constexpr int kPasses = 16;
// Scales beyond this binary exponent are not applied (x or a bound could
// leave the doubles).
constexpr int kScaleLimit = 900;

class Restore {
 public:
  Restore(const LsqRows &rows, const double *R, int ldr, const double *b, double *x,
          double *multipliers, double *work, int *iwork)
      : p_(rows), R_(R), ldr_(ldr), b_(b), x_(x), mult_(multipliers), nv_(rows.nv) {
    block_ = work;
    ups_ = block_ + static_cast<long>(nv_) * nv_;
    scale_ = ups_ + nv_;
    hi_ = scale_ + nv_;
    lo_ = hi_ + nv_;
    u_ = lo_ + nv_;
    step_ = u_ + nv_;
    savedX_ = step_ + nv_;
    lambdaLow_ = savedX_ + nv_;
    lambda_ = lambdaLow_ + nv_;
    savedMultipliers_ = lambda_ + rows.count();
    free_ = iwork;
    pivots_ = iwork + nv_;
  }

  bool run();

 private:
  // R and the rows with each column k times scale_[k]; x_ holds y, each
  // component x_k / scale_[k], inside run().
  double Rm(int i, int k) const { return R_[i + static_cast<long>(k) * ldr_] * scale_[k]; }
  double weight(int j, int k) const { return p_.weight(j, k) * scale_[k]; }
  void chooseScales();
  // The frame's rows (ld_ apart) and, after them, S_2 = the columns of R_F Q
  // beyond the rows' span (nv by nf - rank), whose leading triangle is T.
  double &F(int i, int k) { return block_[i + static_cast<long>(k) * ld_]; }
  double &T(int i, int l) {
    return block_[static_cast<long>(rank_) * nf_ + i + static_cast<long>(l) * nv_];
  }
  bool active(int j) const { return j < p_.meq || mult_[j] > 0; }
  void implied();
  void fixComponents();
  bool buildFrame();
  void toFrame(double *v) {
    for (int i = 1; i <= rank_; ++i) {
      householder(2, i, i + 1, nc_, &F(i - 1, 0), ld_, ups_[i - 1], v, 1, 1, 1);
    }
  }
  void fromFrame(double *v) {
    for (int i = rank_; i >= 1; --i) {
      householder(2, i, i + 1, nc_, &F(i - 1, 0), ld_, ups_[i - 1], v, 1, 1, 1);
    }
  }
  void solveTransposed(double *v);
  bool move(double *v);
  void objectiveResidual();
  double remaining(int k) const;
  bool refine();
  void multipliers();
  double spread(int k) const;
  void constraintTolerances();
  double tolerance(int j) const;
  int dropped(bool &rounding);
  void keep(double *x, double *multipliers);
  static constexpr int kIndependent = -1, kNone = -2;
  int leaving(int j, double side);

  const LsqRows &p_;
  const double *R_;
  int ldr_;
  const double *b_;
  double *x_, *mult_;
  int nv_;
  double *block_, *ups_, *scale_, *hi_, *lo_, *u_, *step_, *savedX_, *lambdaLow_, *lambda_,
      *savedMultipliers_;
  int *free_, *pivots_;
  // Free components, the first nc_ of them weighted by an active constraint:
  // the reflections act on those alone, so that a far step along the others
  // leaves them none of its rounding.
  int nf_ = 0, nc_ = 0, rank_ = 0, ld_ = 1;
};

// scale_[k]: the power of two of the largest element of column k of R, where
// x, the finite bounds and that column stay inside the doubles so divided.
void Restore::chooseScales() {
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
void Restore::fixComponents() {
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
bool Restore::buildFrame() {
  // Room for as many rows as can make reflections, then packed to those that did.
  int capacity = 0;
  for (int j = 0; j < p_.m; ++j) capacity += active(j) ? 1 : 0;
  ld_ = std::max(std::min(capacity, nf_), 1);
  rank_ = 0;
  for (int j = 0; j < p_.m && rank_ < nc_; ++j) {
    if (!active(j)) continue;
    for (int k = 0; k < nf_; ++k) F(rank_, k) = weight(j, free_[k]);
    const double whole = rowNorm(&F(rank_, 0), ld_, nf_, 0);
    if (!(whole > 0)) continue;
    for (int i = 1; i <= rank_; ++i) {
      householder(2, i, i + 1, nc_, &F(i - 1, 0), ld_, ups_[i - 1], &F(rank_, 0), ld_, 1, 1);
    }
    if (!(rowNorm(&F(rank_, rank_), ld_, nf_ - rank_, 0) > kDependent * whole)) continue;
    ups_[rank_] = 0;
    householder(1, rank_ + 1, rank_ + 2, nc_, &F(rank_, 0), ld_, ups_[rank_], nullptr, 1, 1, 0);
    pivots_[rank_++] = j;
  }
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
void Restore::implied() {
  for (int i = 0; i < nv_; ++i) {
    if (mult_[p_.m + i] < 0) x_[i] = std::max(x_[i], p_.lo[i] / scale_[i]);
    if (mult_[p_.m + nv_ + i] < 0) x_[i] = std::min(x_[i], p_.up[i] / scale_[i]);
  }
}

// v := c with Lᵀc = v's leading part: the combination of the active
// constraints (in the frame's order) that makes it.
void Restore::solveTransposed(double *v) {
  for (int i = rank_ - 1; i >= 0; --i) {
    double sum = v[i];
    for (int k = i + 1; k < rank_; ++k) sum -= F(k, i) * v[k];
    v[i] = sum / F(i, i);
  }
}

// The free components += v, given in the frame; whether one changed.
bool Restore::move(double *v) {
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
void Restore::objectiveResidual() {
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
double Restore::remaining(int k) const {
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
bool Restore::refine() {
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

// The multipliers at x: the active constraints' as refined, the active
// bounds' from what those leave of the gradient Rᵀ(R x + b) on their
// components. Into lambda (constraints, lower, upper bounds). step_ keeps,
// for spread(), Σ_l |R_il| |x_l| over the free components.
void Restore::multipliers() {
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
double Restore::spread(int k) const {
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
void Restore::constraintTolerances() {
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
double Restore::tolerance(int j) const {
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
int Restore::dropped(bool &rounding) {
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
void Restore::keep(double *x, double *multipliers) {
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
int Restore::leaving(int j, double side) {
  double whole = 0;
  for (int k = 0; k < nv_; ++k) whole = std::hypot(whole, weight(j, k));
  for (int k = 0; k < nf_; ++k) u_[k] = weight(j, free_[k]);
  toFrame(u_);
  if (rowNorm(u_ + rank_, 1, nf_ - rank_, 0) > kDependent * whole) return kIndependent;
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

bool Restore::run() {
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

}  // namespace

int64_t lsqRestoreWorkLength(int m, int nv) {
  const int64_t rows = m + 2 * static_cast<int64_t>(nv);
  return static_cast<int64_t>(nv) * nv + 8 * static_cast<int64_t>(nv) + 2 * rows;
}

bool lsqRestore(const LsqRows &rows, const double *R, int ldr, const double *b, double *x,
                double *multipliers, double *work, int *iwork) {
  return Restore(rows, R, ldr, b, x, multipliers, work, iwork).run();
}

}  // namespace optimizer
