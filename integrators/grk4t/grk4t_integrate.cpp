// RPDOR2: GRK4T's integration over one call. Each step forms the Jacobian (from
// the model or by difference quotients) and the time derivative of the right-hand
// side, factors I/(gamma h) - J once and solves for the four stages of the
// transformed Kaps-Rentrop method; the order-3 solution embedded in it estimates
// the error. There is no dense output: the last step before TOUT is shortened,
// and one cut to a fifth of its plan or less is taken again by the next call from
// the state saved before it (the look-ahead).
// Deliberate deviations: a singular iteration matrix shrinks the step and takes
// the attempt again with the tests of the attempt count and of a step lost in T
// (so a matrix that stays singular ends with IDID -6 instead of looping); an error
// that is not a number fails the error test; the evaluation count counts the two
// stage evaluations of a step as two; a TOUT within 1e-12 max(|T|, |TOUT|) is
// reached by the Euler extrapolation only within a share of the step (the root
// of the unit roundoff, common/time_rounding.h), else by a step.
// Far from t = 0 a step is the distance T moves (common/covered_step.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "integrators/common/covered_step.h"
#include "integrators/common/time_rounding.h"
#include "integrators/grk4t/grk4t_internal.h"
#include "integrators/integrator_env.h"
#include "solvers/linear/linpack.h"

namespace env = integrator_env;

namespace grk4t {
namespace {

// The transformed coefficients (gamma = 0.231).
constexpr double kGamma = 0.231;
constexpr double kC2 = 0.462, kC3 = 0.8802083333333334;
constexpr double kA31 = 1.0452075959031895, kA32 = 0.9617751501660563;
constexpr double kC21 = 5.071675338776316, kD2 = 0.17155700325732898;
constexpr double kC31 = 6.020152728650809, kC32 = 0.15975068467270248;
constexpr double kD3 = 2.3843244137615325;
constexpr double kC41 = 1.8563436186860984, kC42 = 8.505380858179802;
constexpr double kC43 = -2.084075136023188, kD4 = 0.23961465182046704;
constexpr double kB[4] = {0.9141833654740184, 1.0683501417119239, 0.14263724795512756,
                          0.2962835903571477};
constexpr double kE[4] = {-0.5317978980775235, -0.7100095661256977, 0.20172786521684036,
                          0.2962835903571477};

constexpr double kDifferenceFloor = 9.99999977648258e-10;
constexpr double kScaleFloor = 3.1622776601683794e-11;  // sqrt(1e-7) 1e-7
constexpr int kMaxAttempts = 500;

class Integration {
 public:
  explicit Integration(Call &c)
      : c_(c),
        n_(c.n),
        DUM(c.DUM),
        IDUM(c.IDUM),
        control_(c.IDUM.at(kControl)),
        relativeTolerance_(
            common::smallestRelativeTolerance(n_, c.INFO(kInfoVectorTol) == 1, c.rtol)) {
    const long nn = static_cast<long>(n_) * n_;
    fjac_ = DUM.at(kMatrices);
    eiter_ = fjac_ + nn;
    f0_ = eiter_ + nn;
    ft_ = f0_ + n_;
    for (int k = 0; k < 4; ++k) u_[k] = ft_ + (k + 1) * static_cast<long>(n_);
  }
  int run();

 private:
  enum class Next { kReturn, kFatal, kStep, kAttempt };

  // f(t, x) into out; false when the model ends the call.
  bool evaluate(double t, double *x, double *out) {
    return c_.f(control_, &t, x, out, c_.rpar, c_.ipar) != 1;
  }
  int fatal() {
    env::trace("RPDOR2");
    return kEntryFatal;
  }
  // The step-event query at (T, X); false when the model ends the call.
  bool query(bool &event) {
    event = false;
    if (c_.INFO(kInfoStepEvents) != 1) return true;
    control_[kControlStepQuery] = 1;
    if (!evaluate(*c_.t, c_.x, u_[0])) return false;
    event = control_[kControlStepQuery] == 1;
    control_[kControlStepQuery] = 0;
    return true;
  }
  // The scale of component i: RTOL |X(i)| + ATOL (element 1 of each where
  // `vector`, INFO(2), is not set).
  double weight(fint i, bool vector, const double *x) const {
    const fint k = vector ? i : 0;
    return c_.rtol[k] * std::fabs(x[i]) + c_.atol[k];
  }
  void saveState() {
    DUM(kSavedTime) = *c_.t;
    std::copy(c_.x, c_.x + n_, eiter_);
    IDUM(kSaved) = 1;
  }
  int extrapolateToTout();
  bool jacobian();
  double initialStep() const;
  void solve(double *b) {
    fint ld = n_, n = n_, job = 0;
    dgesl(eiter_, &ld, &n, IDUM.at(kPivots), b, &job);
  }
  Next attempt(double &h, int &steps);
  // More than 10 steps cut by TOUT, and more than 0.9 of the attempts: counted
  // since the start while both count; once one has stopped at INT32_MAX the test
  // would hold for good, so it takes this call's own counts instead (the cut
  // steps since the start, at least the call's, are tested above 10 first).
  bool cutMostSteps(int steps) const {
    const fint cut = IDUM(kCutSteps), attempts = IDUM(kAttempts);
    if (cut < INT32_MAX && attempts < INT32_MAX) return cut > 0.9 * attempts;
    return cutThisCall_ > 10 && cutThisCall_ > 0.9 * steps;
  }

  Call &c_;
  const fint n_;
  Vec1<double> DUM;
  Vec1<fint> IDUM;
  fint *control_;
  double *fjac_, *eiter_, *f0_, *ft_, *u_[4];
  int cutThisCall_ = 0;  // steps of this call cut by TOUT below 0.8 of their plan
  const double relativeTolerance_;  // the smallest RTOL (common/covered_step.h)
  common::ShiftAllowance shiftAllowance_{};  // of this call (common/covered_step.h)
};

// TOUT within roundoff: one Euler step with F0 there, the true state kept for the
// next call.
int Integration::extrapolateToTout() {
  double &t = *c_.t;
  const double tout = *c_.tout;
  saveState();
  for (fint i = 0; i < n_; ++i) c_.x[i] += (tout - t) * f0_[i];
  t = tout;
  c_.RINFO(kRinfoLastStep) = 0.0;
  c_.RINFO(kRinfoNextStep) = DUM(kStep);
  c_.RINFO(kRinfoTimeReached) = tout;
  bool event = false;
  if (!query(event)) return fatal();
  *c_.idid = event ? kIdidStepEvent : kIdidTout;
  return kEntryReadIdid;
}

bool Integration::jacobian() {
  double *x = c_.x;
  if (c_.INFO(kInfoAnalyticJac) == 1 && c_.jac != nullptr) {
    std::fill(fjac_, fjac_ + static_cast<long>(n_) * n_, 0.0);
    std::copy(x, x + n_, u_[0]);
    fint ld = n_;
    if (c_.jac(control_, c_.t, u_[0], fjac_, &ld, c_.rpar, c_.ipar) == 1) return false;
  } else {
    for (fint j = 0; j < n_; ++j) {
      const double xj = x[j];
      const double del = std::copysign(std::max(std::fabs(1e-7 * xj), kDifferenceFloor), xj);
      x[j] = xj + del;
      const bool ok = evaluate(*c_.t, x, u_[0]);
      x[j] = xj;
      if (!ok) return false;
      double *column = fjac_ + static_cast<long>(j) * n_;
      for (fint i = 0; i < n_; ++i) column[i] = (u_[0][i] - f0_[i]) / del;
    }
    countOn(IDUM(kEvaluations), n_);
  }
  countOn(IDUM(kJacobians));
  IDUM(kValid) = 2;
  return true;
}

// From the largest column and row sums of |FJAC|, a step the Jacobian allows.
double Integration::initialStep() const {
  const double span = std::max(std::fabs(*c_.t), std::fabs(*c_.tout));
  double h;
  if (c_.INFO(kInfoH0) == 1) {
    h = std::fabs(c_.RINFO(kRinfoH0));
  } else {
    double cs = 0.0, rs = 0.0;
    for (fint j = 0; j < n_; ++j) {
      double s = 0.0;
      for (fint i = 0; i < n_; ++i) s += std::fabs(fjac_[static_cast<long>(j) * n_ + i]);
      cs = std::max(cs, s);
    }
    for (fint i = 0; i < n_; ++i) {
      double s = 0.0;
      for (fint j = 0; j < n_; ++j) s += std::fabs(fjac_[static_cast<long>(j) * n_ + i]);
      rs = std::max(rs, s);
    }
    const double s = std::max(std::sqrt(cs * rs), 100.0 / span);
    h = std::max(1e-11 * span, 1.0 / s);
  }
  return h * DUM(kDirection);
}

int Integration::run() {
  double &t = *c_.t;
  double *x = c_.x;
  const double tout = *c_.tout;
  std::fill(control_, control_ + kControlWords, 0);
  if (c_.INFO(kInfoStart) == 0) {
    DUM(kDirection) = tout - t >= 0.0 ? 1.0 : -1.0;
    DUM(kStep) = 0.0;
    for (int k = 1; k <= kValid; ++k) IDUM(k) = 0;
  }
  const double eps = 1e-12 * std::max(std::fabs(t), std::fabs(tout));
  if (IDUM(kSaved) == 1) {
    t = DUM(kSavedTime);
    std::copy(eiter_, eiter_ + n_, x);
    IDUM(kSaved) = 0;
  }
  shiftAllowance_ = common::shiftAllowance(t, tout, c_.INFO(kInfoOneStep) == 1, env::runOrigin(),
                                           c_.INFO(kInfoStepEvents) != 1);
  int steps = 0;
  double h = 0.0;
  bool haveStep = false;
  for (;;) {
    if (IDUM(kValid) < 1) {
      if (!evaluate(t, x, f0_)) return fatal();
      countOn(IDUM(kEvaluations));
      IDUM(kValid) = 1;
    }
    // TOUT within roundoff: an Euler extrapolation, held to the share of the
    // step (its error grows with the square of the jump). Far from t = 0 the
    // window spans steps (a time unit at 1e12), and a jump of even a spacing of
    // doubles there is no rounding (0.03 at 1e14 put the oscillator 2e-4 off):
    // any TOUT that T tells apart from itself is reached by the last step, which
    // may be as short as that.
    if (std::fabs(tout - t) <= eps &&
        std::fabs(tout - t) <= common::kEulerShare * std::fabs(DUM(kStep)))
      return extrapolateToTout();
    if (IDUM(kValid) < 2 && !jacobian()) return fatal();
    if (!haveStep) {
      h = DUM(kStep) == 0.0 ? initialStep() : DUM(kStep);
      haveStep = true;
    }
    Next next;
    do {
      next = attempt(h, steps);
    } while (next == Next::kAttempt);
    if (next == Next::kFatal) return fatal();
    if (next == Next::kReturn) return kEntryReadIdid;
  }
}

// One attempt from step a: returns to take the next step, to attempt again, or
// to return.
Integration::Next Integration::attempt(double &h, int &steps) {
  double &t = *c_.t;
  double *x = c_.x;
  const double tout = *c_.tout;
  const double direction = DUM(kDirection);
  fint &idid = *c_.idid;
  if (steps > kMaxAttempts) {
    idid = kIdidTooMuchWork;
    return Next::kReturn;
  }
  if (t + 0.1 * h == t) {
    idid = kIdidErrorTest;
    return Next::kReturn;
  }
  const double hmax = c_.INFO(kInfoHmax) == 1 ? std::fabs(c_.RINFO(kRinfoHmax)) : HUGE_VAL;
  if (std::fabs(h) > hmax) h = std::copysign(hmax, h);
  if (c_.INFO(kInfoTstop) == 1) {
    const double tstop = c_.RINFO(kRinfoTstop);
    if ((t + h - tstop) * direction > 0.0) {
      h = tstop - t;
    } else if ((t + 2.0 * h - tstop) * direction > 0.0) {
      h = 0.5 * (tstop - t);
    }
  }
  // The step is the distance T moves (a step to TSTOP already is); F0 holds the
  // derivative at T, X the state, weighed as the error is.
  const bool vector = c_.INFO(kInfoVectorTol) == 1;
  const auto weighted = [&](const double *v) {
    double sum = 0.0;
    for (fint i = 0; i < n_; ++i) {
      const double r = v[i] / weight(i, vector, x);
      sum += r * r;
    }
    return std::sqrt(sum / n_);
  };
  h = common::coveredStep(t, h, hmax, relativeTolerance_, shiftAllowance_,
                          [&] { return weighted(f0_); }, [&] { return weighted(x); });
  const double hs = std::fabs(h) > std::fabs(tout - t) ? tout - t : h;

  // The iteration matrix I/(gamma hs) - FJAC and its factors.
  const long nn = static_cast<long>(n_) * n_;
  for (long k = 0; k < nn; ++k) eiter_[k] = -fjac_[k];
  for (fint i = 0; i < n_; ++i) eiter_[static_cast<long>(i) * n_ + i] += 1.0 / (kGamma * hs);
  fint ld = n_, n = n_, info = 0;
  dgefa(eiter_, &ld, &n, IDUM.at(kPivots), &info);
  countOn(IDUM(kFactorizations));
  if (info != 0) {
    h = 0.75 * hs;
    return Next::kAttempt;
  }

  // hs times the time derivative of f.
  if (IDUM(kValid) == 3) {
    for (fint i = 0; i < n_; ++i) ft_[i] *= hs;
    IDUM(kValid) = 2;
  } else {
    const double dt = std::max(1e-7, std::fabs(kDifferenceFloor / hs)) * direction;
    if (!evaluate(t + dt * hs, x, ft_)) return Next::kFatal;
    for (fint i = 0; i < n_; ++i) ft_[i] = (ft_[i] - f0_[i]) / dt;
    countOn(IDUM(kEvaluations));
  }

  // The stages: u1 and u2 at (T, X) and its first stage point, u3 and u4 from
  // one evaluation at the second.
  double *u1 = u_[0], *u2 = u_[1], *u3 = u_[2], *u4 = u_[3];
  for (fint i = 0; i < n_; ++i) u1[i] = f0_[i] / kGamma + ft_[i];
  solve(u1);
  for (fint i = 0; i < n_; ++i) u3[i] = x[i] + kC2 * u1[i];
  if (!evaluate(t + kC2 * hs, u3, u2)) return Next::kFatal;
  for (fint i = 0; i < n_; ++i) u2[i] = u2[i] / kGamma - kC21 * u1[i] / hs - kD2 * ft_[i];
  solve(u2);
  for (fint i = 0; i < n_; ++i) u3[i] = x[i] + kA31 * u1[i] + kA32 * u2[i];
  if (!evaluate(t + kC3 * hs, u3, u4)) return Next::kFatal;
  countOn(IDUM(kEvaluations), 2);
  for (fint i = 0; i < n_; ++i)
    u3[i] = u4[i] / kGamma + (kC31 * u1[i] + kC32 * u2[i]) / hs + kD3 * ft_[i];
  solve(u3);
  for (fint i = 0; i < n_; ++i)
    u4[i] = u4[i] / kGamma + (kC43 * u3[i] - kC42 * u2[i] - kC41 * u1[i]) / hs - kD4 * ft_[i];
  solve(u4);

  // The error relative to RTOL |X| + ATOL, as a root mean square.
  double emax = 0.0, skmax = 0.0;
  fint worst = 1;
  for (fint i = 0; i < n_; ++i) {
    const double sk = weight(i, vector, x);
    if (sk == 0.0) {
      c_.IINFO(kIinfoLargestError) = i + 1;
      IDUM(kValid) = 0;
      idid = kIdidBadWeight;
      return Next::kReturn;
    }
    skmax = std::max(skmax, sk);
    const double e =
        std::fabs(kE[0] * u1[i] + kE[1] * u2[i] + kE[2] * u3[i] + kE[3] * u4[i]) / sk;
    if (!(e <= emax)) {
      emax = e;
      worst = i + 1;
    }
  }
  c_.IINFO(kIinfoLargestError) = worst;
  double err = emax == 0.0 ? 0.0 : HUGE_VAL;  // a NaN or infinite error fails the test
  if (emax > 0.0 && emax <= std::numeric_limits<double>::max()) {
    double sum = 0.0;
    for (fint i = 0; i < n_; ++i) {
      const double e =
          (kE[0] * u1[i] + kE[1] * u2[i] + kE[2] * u3[i] + kE[3] * u4[i]) / weight(i, vector, x);
      sum += (e / emax) * (e / emax);
    }
    err = emax * std::sqrt(sum / n_);
  }

  if (skmax < kScaleFloor) {
    // Tolerances too small for the unit roundoff: raise them and return.
    const double factor = kScaleFloor / skmax;
    for (fint i = 0; i < (vector ? n_ : 1); ++i) {
      c_.rtol[i] *= factor;
      c_.atol[i] *= factor;
    }
    c_.RINFO(kRinfoToleranceFactor) = factor;
    idid = kIdidTolTooSmall;
    return Next::kReturn;
  }

  double fac = std::pow(err, 0.25) / 0.9;
  if (hs == h || err > 1.0) {
    fac = std::min(2.5, std::max(0.4, fac));
    if (IDUM(kLastRejected) == 1) fac = std::max(fac, 1.0);
  }
  if (err <= 1.0 || DUM(kStep) != 0.0) {
    countOn(IDUM(kAttempts));
    steps += 1;
  }
  if (err > 1.0) {
    if (DUM(kStep) != 0.0) countOn(IDUM(kRejections));
    IDUM(kLastRejected) = 1;
    for (fint i = 0; i < n_; ++i) ft_[i] /= hs;
    IDUM(kValid) = 3;
    h = hs / fac;
    return Next::kAttempt;
  }

  // Accepted.
  c_.RINFO(kRinfoLastStep) = hs;
  c_.RINFO(kRinfoTimeReached) = t + hs;
  const bool lookahead = std::fabs(hs) <= 0.2 * std::fabs(h);
  if (lookahead) {
    saveState();
    for (fint i = 0; i < n_; ++i) ft_[i] /= hs;
    IDUM(kValid) = 3;
    idid = kIdidTout;
  } else {
    IDUM(kLastRejected) = 0;
    idid = kIdidTstop;
  }
  if (hs == h) {
    t += hs;
    common::stepTaken(shiftAllowance_);
    h = hs / fac;
    DUM(kStep) = h;
  } else {
    t = tout;
    DUM(kStep) = std::fabs(hs) < std::fabs(h) * fac
                     ? std::copysign(std::max(std::fabs(hs) / fac, std::fabs(h) / 2.5), direction)
                     : h;
    if (std::fabs(hs) < 0.8 * std::fabs(h)) {
      countOn(IDUM(kCutSteps));
      cutThisCall_ += 1;
    }
  }
  c_.RINFO(kRinfoNextStep) = DUM(kStep);
  for (fint i = 0; i < n_; ++i)
    x[i] += kB[0] * u1[i] + kB[1] * u2[i] + kB[2] * u3[i] + kB[3] * u4[i];
  if (!lookahead) IDUM(kValid) = 0;

  bool event = false;
  if (!query(event)) return Next::kFatal;
  if (event) {
    idid = kIdidStepEvent;
    return Next::kReturn;
  }
  if (IDUM(kCutSteps) > 10 && cutMostSteps(steps)) {
    idid = kIdidTooManyOutputs;
    return Next::kReturn;
  }
  if ((t - tout) * direction + 1e-14 > 0.0) return Next::kReturn;
  if (c_.INFO(kInfoOneStep) == 1) {
    idid = kIdidStep;
    return Next::kReturn;
  }
  return Next::kStep;
}

}  // namespace

int RPDOR2(Call &c) {
  Integration integration(c);
  return integration.run();
}

}  // namespace grk4t
