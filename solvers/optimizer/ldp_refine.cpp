// The frame of the rows active at an answer of RPLDPI's attempts, and the
// iterative refinement of such an answer on those rows: residuals formed with
// compensated products and sums, the correction of least length solved
// through the rows' reflections, as RPLDPC solves for its equality rows.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "solvers/optimizer/compensated_sum.h"
#include "solvers/optimizer/ldp_internal.h"

namespace optimizer {

namespace {

// The rounding, in ε of |x|, that reflecting x into the frame leaves of a
// part beyond the active rows that is zero.
constexpr double kStrayPart = 1024;

// h - Σ_k g_k x_k (g with stride) as if formed in twice the precision and
// rounded once.
double accurateResidual(double h, const double *g, long stride, const double *x, int n) {
  CompensatedSum sum(h);
  for (int k = 0; k < n; ++k) sum.addProduct(-g[k * stride], x[k]);
  return sum.value();
}

}  // namespace

bool Reflections::append(int n, int length, double whole) {
  if (!(whole > 0)) return false;
  double *row = rows + count;
  for (int i = 1; i <= count; ++i) {
    householder(2, i, i + 1, n, rows + (i - 1), ld, ups[i - 1], row, ld, 1, 1);
  }
  const double beyond = rowNorm(row + static_cast<long>(count) * ld, ld, length - count, 0);
  if (!(beyond > kDependent * whole)) return false;
  ups[count] = 0;
  householder(1, count + 1, count + 2, n, row, ld, ups[count], nullptr, 1, 1, 0);
  ++count;
  return true;
}

void Reflections::solveTransposed(double *v) const {
  for (int i = count - 1; i >= 0; --i) {
    double sum = v[i];
    for (int k = i + 1; k < count; ++k) sum -= rows[k + static_cast<long>(i) * ld] * v[k];
    v[i] = sum / rows[i + static_cast<long>(i) * ld];
  }
}

void ActiveFrame::build(const double *multipliers, const double *x, Order order) {
  int count = 0;
  for (int j = 0; j < mg_; ++j) {
    if (multipliers[j] > 0) ++count;
  }
  ld_ = std::max(std::min(count, n_), 1);
  rows_ = scratch_;
  ups_ = rows_ + static_cast<long>(ld_) * n_;
  solution_ = ups_ + ld_;
  point_ = solution_ + ld_;
  row_ = point_ + n_;
  Reflections made{rows_, ld_, ups_, 0};
  auto carried = [&](int j) {
    return order == Order::kByPart ? multipliers[j] * rowNorm(G_, ldg_, n_, j) : 0.0;
  };
  double lastPart = HUGE_VAL;
  int last = -1;
  for (int taken = 0; taken < count && made.count < n_; ++taken) {
    int j = -1;
    double part = 0;
    for (int k = 0; k < mg_; ++k) {
      if (!(multipliers[k] > 0)) continue;
      const double v = carried(k);
      const bool after = v < lastPart || (v == lastPart && k > last);
      if (after && (j < 0 || v > part)) {
        j = k;
        part = v;
      }
    }
    if (j < 0) break;
    lastPart = part;
    last = j;
    // Row j in the next free row of T.
    for (int k = 0; k < n_; ++k) T(made.count, k) = G_[j + static_cast<long>(k) * ldg_];
    if (made.append(n_, n_, rowNorm(G_, ldg_, n_, j))) rowNumbers_[made.count - 1] = j;
  }
  rank_ = made.count;
  std::copy(x, x + n_, point_);
  toFrame(point_);
  built_ = true;
}

double ActiveFrame::products(int j) const {
  for (int k = 0; k < n_; ++k) row_[k] = G_[j + static_cast<long>(k) * ldg_];
  toFrame(row_);
  double sum = 0;
  for (int k = 0; k < n_; ++k) sum += std::fabs(row_[k]) * std::fabs(point_[k]);
  return sum;
}

int ActiveFrame::refine(const double *h, const Relaxation *lowered, double *x,
                        double *multipliers, int passes) {
  if (rank_ == 0) {
    // No row active: the answer is 0.
    std::fill(x, x + n_, 0.0);
    std::fill(multipliers, multipliers + mg_, 0.0);
    std::fill(point_, point_ + n_, 0.0);
    return kRefined;
  }
  // L, the triangle: T(i, 0..i) of each row that made a reflection.
  for (int pass = 0; pass < passes; ++pass) {
    // A residual within the rounding of x itself (half a unit in the last
    // place of each x_k, times the row's weight) is none that x could mend.
    for (int i = 0; i < rank_; ++i) {
      const int j = rowNumbers_[i];
      const double target =
          lowered != nullptr ? h[j] - lowered->lowering(G_, ldg_, n_, h, j) : h[j];
      const double residual = accurateResidual(target, G_ + j, ldg_, x, n_);
      if (!std::isfinite(residual)) return kNotRefined;
      double products = 0;
      for (int k = 0; k < n_; ++k) {
        products += std::fabs(G_[j + static_cast<long>(k) * ldg_]) * std::fabs(x[k]);
      }
      solution_[i] = std::fabs(residual) <= DBL_EPSILON * products ? 0.0 : residual;
    }
    // L y = r, then the correction Qᵀ (y, 0).
    for (int i = 0; i < rank_; ++i) {
      double sum = solution_[i];
      for (int k = 0; k < i; ++k) sum -= T(i, k) * solution_[k];
      solution_[i] = sum / T(i, i);
    }
    // A part of x beyond the active rows' span larger than the rounding of
    // reaching the frame is not the answer's (x = Gᵀμ there): the result of
    // multipliers that cancel. It goes with the correction.
    std::copy(x, x + n_, row_);
    toFrame(row_);
    const bool project =
        norm(n_ - rank_, row_ + rank_) > kStrayPart * DBL_EPSILON * norm(n_, x);
    for (int k = 0; k < n_; ++k) row_[k] = k < rank_ ? solution_[k] : project ? -row_[k] : 0.0;
    fromFrame(row_);
    bool moved = false;
    for (int k = 0; k < n_; ++k) {
      const double next = x[k] + row_[k];
      if (!std::isfinite(next)) return kNotRefined;
      moved = moved || next != x[k];
      x[k] = next;
    }
    if (!moved) break;
  }
  // A row on one component alone fixes it exactly, where the reflections'
  // rounding of the other components' parts leaves it dust (x1 >= 0 and x1
  // <= 0 beside rows of 1e83 and 5e98 that weight x1 too): x_k = h_j / g_jk,
  // which moves the others' rows by no more than that dust.
  for (int i = 0; i < rank_; ++i) {
    const int j = rowNumbers_[i];
    int only = -1;
    for (int k = 0; k < n_ && only != -2; ++k) {
      if (G_[j + static_cast<long>(k) * ldg_] != 0) only = only == -1 ? k : -2;
    }
    if (only < 0) continue;
    const double target =
        lowered != nullptr ? h[j] - lowered->lowering(G_, ldg_, n_, h, j) : h[j];
    const double xk = target / G_[j + static_cast<long>(only) * ldg_];
    if (std::isfinite(xk)) x[only] = xk;
  }
  // x = Gᵀμ on the active rows: Lᵀμ = the leading part of x in the frame.
  std::copy(x, x + n_, point_);
  toFrame(point_);
  std::copy(point_, point_ + rank_, solution_);
  frame().solveTransposed(solution_);
  // A multiplier below zero says that its row is not active at the answer:
  // the most negative one is named.
  int most = -1;
  for (int i = 0; i < rank_; ++i) {
    if (!std::isfinite(solution_[i])) return kNotRefined;
    if (most < 0 || solution_[i] < solution_[most]) most = i;
  }
  std::fill(multipliers, multipliers + mg_, 0.0);
  for (int i = 0; i < rank_; ++i) multipliers[rowNumbers_[i]] = std::max(solution_[i], 0.0);
  return solution_[most] < 0 ? rowNumbers_[most] : kRefined;
}

double ActiveFrame::reachingRounding(const double *h, const FixedPart &fixed, const double *x,
                                     int e, const double *c) const {
  double sum = 0;
  for (int i = 0; i < rank_; ++i) {
    if (c[i] == 0) continue;
    const int j = rowNumbers_[i];
    CompensatedSum residual(times2(h[j], -e));
    for (int k = 0; k < n_; ++k) {
      residual.addProduct(-G_[j + static_cast<long>(k) * ldg_], times2(x[k], -e));
    }
    const RowSize size = rowSize(G_, ldg_, n_, times2(h[j], -e), j, fixed, x, e, true);
    const double mendable = DBL_EPSILON * size.own + DBL_EPSILON * size.reach;
    sum += std::fabs(c[i]) * (std::min(std::fabs(residual.value()), mendable) +
                              fixedPartRounding(fixed, ldg_, j, e));
  }
  return sum;
}

const double *ActiveFrame::combination(int j) const {
  for (int k = 0; k < n_; ++k) row_[k] = G_[j + static_cast<long>(k) * ldg_];
  toFrame(row_);
  const double beyond = rank_ < n_ ? rowNorm(row_ + rank_, 1, n_ - rank_, 0) : 0.0;
  if (beyond > Reflections::kDependent * rowNorm(G_, ldg_, n_, j)) return nullptr;
  // Lᵀc = the leading part of the row in the frame.
  frame().solveTransposed(row_);
  return row_;
}

}  // namespace optimizer
