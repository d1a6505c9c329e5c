// RPSLS1 and the SQP iteration (Kraft's SLSQP): each iteration solves the
// least-squares subproblem on the factored quasi-Newton matrix for a step,
// searches along it on the L1 merit function, and updates the factors by a
// damped BFGS formula from the change of the Lagrangian gradient. The iteration
// runs by reverse communication: it leaves asking for function values at a trial
// point (state 1) or for gradients at the accepted one (state -1).
//
// Deliberate deviations: the step test of the convergence check after a line
// search compares the length of the step, |x - x0| < acc |x|, not the difference
// of the two lengths, which holds for any step along a sphere around the origin;
// a quasi-Newton matrix whose sᵀBs or sᵀy overflows is reset to the identity
// instead of being updated into NaN; and a trial point x0 + α s that rounding
// leaves beyond a bound is moved onto it (a step onto its bound under a
// gradient of 7e11 landed a unit in the last place past it, and the step
// back was an ascent: error 10 at the answer).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/blas_lapack.h"
#include "solvers/optimizer/least_squares.h"
#include "solvers/optimizer/optimizer.h"
#include "solvers/optimizer/sqp_internal.h"
#include "solvers/optimizer/sqp_state.h"

namespace optimizer {

namespace {

// Weight of the auxiliary variable in a fresh quasi-Newton matrix.
constexpr double kAuxiliaryWeight = 1000;
// A directional derivative of the merit function at or above this is no descent.
constexpr double kAscent = 1e-6;
// Armijo fraction, smallest step factor, trial points per line search.
constexpr double kArmijo = 0.1;
constexpr double kLeastFactor = 0.1;
constexpr int kTrialPoints = 6;
// Powell's damping: sᵀy is kept at least this fraction of sᵀBs.
constexpr double kDamping = 0.2;

enum : int { kStateConverged = 0, kStateValues = 1, kStateGradients = -1, kStateAscent = 6,
             kStateUpdate = 7, kStateFailed = 8 };

// One call of the iteration: the caller's vectors, the partition and the save area.
class Iteration {
 public:
  Iteration(int m, int meq, int la, int n, double *x, const double *xl, const double *xu,
            double f, const double *c, const double *g, const double *a, double acc, fint &iter,
            fint &state, const SqpPartition &p, int *iwork)
      : m_(m), meq_(meq), la_(la), n_(n), t_(n + 1), x_(x), xl_(xl), xu_(xu), f_(f), c_(c),
        g_(g), a_(a), acc_(acc), iter_(iter), state_(state), p_(p), iwork_(iwork),
        save_(sqpSaveArea()) {}

  int run() {
    switch (state_) {
      case 0:
        save_.iterationLimit = iter_;
        iter_ = 0;
        save_.resets = 0;
        std::fill(p_.weights, p_.weights + m_, 0.0);
        resetFactors();
        return newIteration();
      case kStateValues:
        return lineSearch();
      case kStateGradients:
        if (update() != 0) return 1;
        return newIteration();
      default:
        return 0;
    }
  }

 private:
  double violation(int j) const { return j < meq_ ? std::fabs(c_[j]) : std::max(-c_[j], 0.0); }
  double penalty() const {
    double sum = 0;
    for (int j = 0; j < m_; ++j) sum += p_.weights[j] * violation(j);
    return sum;
  }
  double &L(int i, int j) const { return p_.factor[(i - 1) + static_cast<long>(j - 1) * t_]; }
  // The multipliers of the last subproblem: constraints, then lower and upper bounds.
  const double *multipliers() const { return p_.subproblem; }

  void resetFactors() {
    std::fill(p_.factor, p_.factor + static_cast<long>(t_) * t_, 0.0);
    std::fill(p_.diagonal, p_.diagonal + n_, 1.0);
    p_.diagonal[n_] = kAuxiliaryWeight;
  }

  int newIteration() {
    ++iter_;
    if (iter_ > save_.iterationLimit) {
      state_ = kStateFailed;
      return reportError(kErrorIterations, "RPSLS1");
    }
    for (;;) {
      int nv = 0;
      if (solveSubproblem(nv) != 0) {
        state_ = kStateFailed;
        return 1;
      }
      for (int i = 0; i < n_; ++i) p_.step[i] = std::clamp(p_.step[i], p_.lower[i], p_.upper[i]);

      // Lagrangian gradient at the iterate (kept for the update) and the
      // optimality measures.
      const double *r = multipliers();
      std::copy(g_, g_ + n_, p_.gradient);
      if (m_ > 0) {
        const double minusOne = -1, one = 1;
        const int32_t inc = 1;
        dgemv_("T", &m_, &n_, &minusOne, a_, &la_, r, &inc, &one, p_.gradient, &inc, 1);
      }
      save_.objective0 = f_;
      std::copy(x_, x_ + n_, p_.previous);
      double gs = 0, lowerTerm = 0, upperTerm = 0;
      for (int i = 0; i < n_; ++i) {
        gs += g_[i] * p_.step[i];
        lowerTerm += p_.lower[i] * r[m_ + i];
        upperTerm += p_.upper[i] * r[m_ + nv + i];
      }
      double h1 = std::fabs(gs) + std::fabs(lowerTerm) + std::fabs(upperTerm);
      double h2 = 0;
      for (int j = 0; j < m_; ++j) {
        const double rj = std::fabs(r[j]);
        h2 += violation(j);
        p_.weights[j] = std::max(rj, (p_.weights[j] + rj) * 0.5);
        h1 += rj * std::fabs(c_[j]);
      }
      if (acc_ > h1 && acc_ > h2) {
        state_ = kStateConverged;
        return 0;
      }
      const double pen = penalty();
      save_.merit0 = f_ + pen;
      const double slope = gs - pen * save_.auxiliaryWeight;
      if (slope < kAscent) {
        save_.slope = slope;
        break;
      }
      if (save_.resets > 0) {
        state_ = kStateAscent;
        return reportError(kErrorAscent, "RPSLS1");
      }
      ++save_.resets;
      resetFactors();
    }
    save_.alpha = 1;
    save_.lineTrials = 0;
    return trialPoint();
  }

  // The step in n variables, or with the auxiliary variable when the
  // linearized constraints are inconsistent; nv tells which.
  int solveSubproblem(int &nv) {
    // R = D^1/2 Lᵀ above the diagonal of the factor, b = R^-ᵀ g.
    for (int i = 1; i <= t_; ++i) {
      const double root = std::sqrt(p_.diagonal[i - 1]);
      L(i, i) = root;
      for (int j = i + 1; j <= t_; ++j) L(i, j) = root * L(j, i);
    }
    std::copy(g_, g_ + n_, p_.gradient);
    p_.gradient[n_] = 0;
    const int32_t inc = 1;
    dtrsv_("U", "T", "N", &t_, p_.factor, &t_, p_.gradient, &inc, 1, 1, 1);
    for (int i = 0; i < n_; ++i) {
      p_.lower[i] = xl_[i] - x_[i];
      p_.upper[i] = xu_[i] - x_[i];
    }
    p_.lower[n_] = 0;
    p_.upper[n_] = 1;

    const int32_t before = lastError();
    double znorm = 0;
    nv = n_;
    save_.auxiliaryWeight = 1;
    if (RPLLSQ(m_, meq_, n_, n_, p_.factor, t_, p_.gradient, a_, la_, c_, p_.lower, p_.upper,
               p_.step, znorm, p_.subproblem, iwork_) == 0) {
      return 0;
    }
    nv = t_;
    p_.step[n_] = 1;
    if (RPLLSQ(m_, meq_, n_, t_, p_.factor, t_, p_.gradient, a_, la_, c_, p_.lower, p_.upper,
               p_.step, znorm, p_.subproblem, iwork_) != 0) {
      return 1;
    }
    // The relaxed problem answered: the first failure was no error of the run.
    setLastError(before);
    save_.auxiliaryWeight = 1 - p_.step[n_];
    return 0;
  }

  int trialPoint() {
    ++save_.lineTrials;
    save_.slope *= save_.alpha;
    for (int i = 0; i < n_; ++i) p_.step[i] *= save_.alpha;
    sqpAxpy(n_, 1.0, p_.step, 1, p_.previous, 1, x_, 1);
    // x0 + s for a step onto a bound can round past it; the next subproblem
    // would step back against a far gradient, which reads as ascent. (A
    // subproblem with crossed bounds has no answer: none comes here.)
    for (int i = 0; i < n_; ++i) x_[i] = std::min(std::max(x_[i], xl_[i]), xu_[i]);
    state_ = kStateValues;
    return 0;
  }

  int lineSearch() {
    const double change = f_ + penalty() - save_.merit0;
    if (change > kArmijo * save_.slope && save_.lineTrials < kTrialPoints) {
      const double denominator = 2 * (save_.slope - change);
      save_.alpha = denominator < 0 ? std::max(kLeastFactor, save_.slope / denominator) : kLeastFactor;
      return trialPoint();
    }
    double infeasibility = 0;
    for (int j = 0; j < m_; ++j) infeasibility += violation(j);
    double stepLength = 0, length = 0;
    for (int i = 0; i < n_; ++i) {
      stepLength += p_.step[i] * p_.step[i];
      length += x_[i] * x_[i];
    }
    if (infeasibility < acc_ && (std::fabs(f_ - save_.objective0) < acc_ * std::fabs(f_) ||
                                 std::sqrt(stepLength) < acc_ * std::sqrt(length))) {
      ++iter_;
      state_ = kStateConverged;
      return 0;
    }
    state_ = kStateGradients;
    return 0;
  }

  // Damped BFGS on the factors with y, the change of the Lagrangian gradient.
  int update() {
    const double *r = multipliers();
    double *y = p_.lower;   // free until the next subproblem
    double *bs = p_.upper;
    std::copy(g_, g_ + n_, y);
    if (m_ > 0) {
      const double minusOne = -1, one = 1;
      const int32_t inc = 1;
      dgemv_("T", &m_, &n_, &minusOne, a_, &la_, r, &inc, &one, y, &inc, 1);
    }
    for (int i = 0; i < n_; ++i) y[i] -= p_.gradient[i];
    // B s = L D Lᵀ s.
    for (int i = 1; i <= n_; ++i) {
      double sum = p_.step[i - 1];
      for (int k = i + 1; k <= n_; ++k) sum += L(k, i) * p_.step[k - 1];
      bs[i - 1] = sum * p_.diagonal[i - 1];
    }
    for (int i = n_; i >= 1; --i) {
      double sum = bs[i - 1];
      for (int k = 1; k < i; ++k) sum += L(i, k) * bs[k - 1];
      bs[i - 1] = sum;
    }
    double sBs = 0, sy = 0;
    for (int i = 0; i < n_; ++i) {
      sBs += p_.step[i] * bs[i];
      sy += p_.step[i] * y[i];
    }
    if (sBs == 0) {
      state_ = kStateUpdate;
      return reportError(kErrorUpdate, "RPSLS1");
    }
    // A matrix grown past the range of doubles (damped updates on a problem
    // without a feasible point multiply it along the same directions, iteration
    // after iteration) would turn NaN: it starts again from the identity.
    if (!std::isfinite(sBs) || !std::isfinite(sy)) {
      resetFactors();
      return 0;
    }
    if (sy < kDamping * sBs) {
      const double theta = (sBs - kDamping * sBs) / (sBs - sy);
      for (int i = 0; i < n_; ++i) y[i] = theta * y[i] + (1 - theta) * bs[i];
      sy = kDamping * sBs;
    }
    const double ys = 1 / std::sqrt(sy), bss = 1 / std::sqrt(sBs);
    for (int i = 0; i < n_; ++i) {
      y[i] *= ys;
      bs[i] *= bss;
    }
    sqpLdlUpdate(n_, t_, p_.factor, p_.diagonal, y, bs);
    return 0;
  }

  int m_, meq_, la_, n_, t_;
  double *x_;
  const double *xl_, *xu_;
  double f_;
  const double *c_, *g_, *a_;
  double acc_;
  fint &iter_;
  fint &state_;
  const SqpPartition &p_;
  int *iwork_;
  SqpSaveArea &save_;
};

int64_t t2(int n) { return static_cast<int64_t>(n + 1) * (n + 1); }

}  // namespace

SqpPartition sqpPartition(double *work, int m, int n) {
  const int t = n + 1;
  SqpPartition p{};
  p.factor = work;
  p.diagonal = p.factor + t2(n);
  p.weights = p.diagonal + t;
  p.step = p.weights + m;
  p.gradient = p.step + t;
  p.lower = p.gradient + t;
  p.upper = p.lower + t;
  p.previous = p.upper + t;
  p.subproblem = p.previous + n + 1;
  return p;
}

int64_t sqpRequiredWork(int m, int meq, int n) {
  const int64_t t = n + 1, u = static_cast<int64_t>(m) + 2 * n + 2, d = u - meq;
  return 2 * d + (n + 2) * (d + 2) + t * t + 5 * t + m + n + 1 + u * (n + 2) +
         std::max(t, t * meq);
}

int64_t sqpUsedWork(int m, int meq, int n) {
  const int t = n + 1;
  return t2(n) + 5 * t + m + n + 1 + std::max(lsqWorkLength(m, meq, n), lsqWorkLength(m, meq, t));
}

int sqpIterate(int m, int meq, int la, int n, double *x, const double *xl, const double *xu,
               double f, const double *c, const double *g, const double *a, double acc,
               fint &iter, fint &state, const SqpPartition &p, int *iwork) {
  return Iteration(m, meq, la, n, x, xl, xu, f, c, g, a, acc, iter, state, p, iwork).run();
}

bool sqpMoveOntoBounds(double *x, int n, const double *xl, const double *xu) {
  bool moved = false;
  for (int i = 0; i < n; ++i) {
    const double upper = std::max(xl[i], xu[i]);
    if (x[i] < xl[i] || x[i] > upper) {
      x[i] = std::clamp(x[i], xl[i], upper);
      moved = true;
    }
  }
  return moved;
}

}  // namespace optimizer

int RPSLS1(const fint *m, const fint *meq, const fint *la, const fint *n, double *x,
           const double *xl, const double *xu, const double *f, const double *c, const double *g,
           const double *a, const double *acc, fint *iter, fint *state, double *work,
           const fint *workSize, fint *iwork) {
  using namespace optimizer;
  if (*state == 0) {
    const int64_t required = sqpRequiredWork(*m, *meq, *n);
    if (*workSize < required) {
      *state = static_cast<fint>(std::min<int64_t>(std::max<int64_t>(required, 9), INT32_MAX));
      return reportError(kErrorWorkSpace, "RPSLS1");
    }
    std::fill(work, work + required, 0.0);
    sqpMoveOntoBounds(x, *n, xl, xu);
  }
  return sqpIterate(*m, *meq, *la, *n, x, xl, xu, *f, c, g, a, *acc, *iter, *state,
                    sqpPartition(work, *m, *n), iwork);
}
