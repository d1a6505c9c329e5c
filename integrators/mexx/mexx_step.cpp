// MEXX's integration over one call (RPDAM2): the tolerances and the first order
// at the start, then extrapolation steps with the order and step-size control of
// the published extrapolation codes (work per unit step over the columns, the
// convergence monitor of the columns KOPT - 1, KOPT, KOPT + 1), the projection
// of every accepted solution onto the constraints and its test, and the
// step-event query. TOUT is reached by a step that ends there; no interpolation.
// Deliberate deviations: the 500-step limit counts the steps of each call, not
// those since the start, so that no call runs without end; a step that would
// not move T (below its roundoff) ends the call with IDID -6, unless it was
// planned after the first step (whose length the error did not set): that one
// is raised to the least step T allows; a new solution that is not finite is
// rejected as a diverged step; a step that would end short of TOUT by less than
// 1e-14 |TOUT| goes to TOUT (an absolute 1e-14 alone left slivers far from
// t = 0); a step is the distance T moves (common/covered_step.h).
#include <algorithm>
#include <cmath>
#include <limits>

#include "integrators/common/covered_step.h"
#include "integrators/integrator_env.h"
#include "integrators/mexx/mexx_internal.h"

namespace mexx {

namespace env = integrator_env;

namespace {

constexpr double kTimeResolution = 1e-14;
constexpr int kStepLimit = 500;
constexpr int kRejectionLimit = 20;
constexpr double kLargest = std::numeric_limits<double>::max();

class Integration {
 public:
  Integration(Mexx &m, double *t, double *x, double *xd, double tout, double *rinfo,
              fint *iinfo, fint *info, fint &idid)
      : m_(m), st_(m.st), t_(t), x_(x), xd_(xd), tout_(tout), rinfo_(rinfo), iinfo_(iinfo),
        info_(info), idid_(idid) {}
  // Result 0 (read IDID) or 1 (a model evaluation failed).
  int run();

 private:
  enum class Pass { Accept, Reject, Restart, Stop, Fatal };
  bool start();
  Pass columns(int first, int last, bool acceptEarly, int &computed);
  Pass step();
  Pass reject(int computed);
  Pass projectionFailure(int result);
  Pass accept(int kc);
  void chooseOrder(int kc);
  Pass diverged();
  bool raiseToLeastStep();

  Mexx &m_;
  MexxState &st_;
  int stepsThisCall_ = 0;  // step passes of this call (the count since the start stops)
  double *t_, *x_, *xd_;
  double tout_;
  double *rinfo_;
  fint *iinfo_, *info_;
  fint &idid_;
  bool fatal_ = false;
};

// Set-up of a start, complete before any return: a -2 is continued from it.
bool Integration::start() {
  info_[kInfoStart - 1] = 1;
  st_.evaluations = st_.jacobians = st_.steps = st_.rejected = st_.failedSubsteps = 0;
  st_.rejectionsInRow = 0;
  st_.uround = kUnitRoundoff;
  st_.colwork[0] = 6;
  for (int j = 2; j <= kMexxMaxColumns; ++j)
    st_.colwork[j - 1] = st_.colwork[j - 2] + stepNumber(j);
  st_.hmax = info_[kInfoHmax - 1] == 1 ? rinfo_[kRinfoHmax - 1] : tout_ - *t_;
  st_.h = info_[kInfoH0 - 1] == 1 ? rinfo_[kRinfoH0 - 1] : std::min(st_.hmax, tout_ - *t_);
  const fint count = info_[kInfoVectorTol - 1] == 1 ? m_.np : 1;
  // A relative tolerance the unit roundoff cannot resolve (RTOL 0 among them) is
  // raised, so that the scale ATOL/RTOL and the run after -2 stay defined.
  bool tooSmall = false, badAtol = false;
  for (fint i = 0; i < count; ++i) {
    badAtol = badAtol || !(m_.atol[i] > 0.0);
    if (!(m_.rtol[i] > 100.0 * kUnitRoundoff)) {
      tooSmall = true;
      m_.rtol[i] = 1e-11;
    }
  }
  double tol = 1.0;
  for (fint i = 0; i < count; ++i) tol = std::min(tol, m_.atol[i] + m_.rtol[i]);
  st_.tol = count == 1 ? m_.atol[0] + m_.rtol[0] : tol;
  const double order = std::trunc(1.5 - 0.6 * std::log10(st_.tol));
  const int planned = std::isfinite(order) ? static_cast<int>(std::min(order, 12.0)) : 3;
  st_.kopt = std::max(3, std::min(st_.km - 2, planned));
  st_.err = 0.0;
  st_.errold = 0.0;
  std::fill(st_.hopt, st_.hopt + kMexxMaxColumns, 0.0);
  std::fill(st_.wrate, st_.wrate + kMexxMaxColumns, 0.0);
  for (fint i = 0; i < m_.np; ++i)
    m_.scal[i] = std::max(std::fabs(x_[i]), m_.atolAt(i) / m_.rtolAt(i));
  st_.firstStep = 1;
  st_.projected = 0;
  st_.lastStep = 0;
  st_.rejectedStep = 0;
  st_.divergence = 0;
  if (badAtol) {
    idid_ = kIdidBadWeight;
    return false;
  }
  if (tooSmall) {
    idid_ = kIdidTolTooSmall;
    return false;
  }
  return true;
}

Integration::Pass Integration::diverged() {
  st_.rejectedStep = 1;
  countOn(st_.rejectionsInRow);
  st_.h *= 0.5;
  if (st_.rejectionsInRow > kRejectionLimit) {
    idid_ = kIdidErrorTest;
    return Pass::Stop;
  }
  return Pass::Restart;
}

// Columns first..last; with `acceptEarly` Accept as soon as one from the second
// on meets the tolerance, else Reject (`computed` the last one computed).
Integration::Pass Integration::columns(int first, int last, bool acceptEarly, int &computed) {
  for (int j = first; j <= last; ++j) {
    if (column(m_, j, *t_, st_.h, x_) != 0) {
      idid_ = kIdidResidualFatal;
      fatal_ = true;
      return Pass::Fatal;
    }
    if (st_.divergence != 0) return diverged();
    computed = j;
    if (acceptEarly && j > 1 && st_.err <= 1.0) return Pass::Accept;
  }
  return Pass::Reject;
}

Integration::Pass Integration::reject(int computed) {
  st_.kopt = std::min(st_.kopt, computed);
  if (st_.kopt > 2 && 0.9 * st_.wrate[st_.kopt - 1] > st_.wrate[st_.kopt - 2]) st_.kopt -= 1;
  countOn(st_.rejected);
  countOn(st_.rejectionsInRow);
  if (st_.rejectionsInRow > kRejectionLimit) {
    idid_ = kIdidErrorTest;
    return Pass::Stop;
  }
  st_.h = st_.hopt[st_.kopt - 1];
  st_.lastStep = 0;
  st_.rejectedStep = 1;
  return Pass::Reject;
}

// One pass: the columns of a step and the acceptance test of the last one.
Integration::Pass Integration::step() {
  const int kopt = st_.kopt;
  int computed = 0;
  countOn(st_.steps);
  stepsThisCall_ += 1;
  if (st_.firstStep != 0 || st_.lastStep != 0) {
    const Pass p = columns(1, kopt, true, computed);
    if (p != Pass::Reject) return p == Pass::Accept ? accept(computed) : p;
  } else {
    if (stepsThisCall_ >= kStepLimit) {
      idid_ = kIdidTooMuchWork;
      return Pass::Stop;
    }
    Pass p = columns(1, kopt - 1, false, computed);
    if (p == Pass::Fatal || p == Pass::Restart || p == Pass::Stop) return p;
    const double nk = stepNumber(kopt), nk1 = stepNumber(kopt + 1);
    if (kopt != 2 && st_.rejectedStep == 0) {
      if (st_.err <= 1.0) return accept(computed);
      if (st_.err > (nk * nk1) * (nk * nk1)) return reject(computed);
    }
    p = columns(kopt, kopt, true, computed);
    if (p != Pass::Reject) return p == Pass::Accept ? accept(computed) : p;
  }
  // The convergence monitor: one more column when it can still succeed.
  const double nk1 = stepNumber(kopt + 1);
  if (st_.err > nk1 * nk1) return reject(computed);
  const Pass p = columns(kopt + 1, kopt + 1, true, computed);
  if (p != Pass::Reject) return p == Pass::Accept ? accept(computed) : p;
  return reject(computed);
}

Integration::Pass Integration::projectionFailure(int result) {
  if (result == kModelFailed) {
    idid_ = kIdidResidualFatal;
    fatal_ = true;
    return Pass::Fatal;
  }
  // A singular matrix ends the run as a reported failure (the driver prints it).
  idid_ = result == kSingular ? kIdidSingular : kIdidConvergence;
  return Pass::Stop;
}

Integration::Pass Integration::accept(int kc) {
  const fint np = m_.np, npl = m_.npl;
  const double *best = m_.row(1);
  // States, multipliers and derivatives: a value that is not finite (a solution
  // that blew up, a model that returned NaN) is no solution.
  for (fint i = 0; i < npl + np; ++i)
    if (!(std::fabs(best[i]) <= kLargest)) return diverged();
  double *y = m_.work[0];
  std::copy(best, best + npl, y);
  const int result = projection(m_, *t_ + st_.h, y);
  if (result != kProjected) return projectionFailure(result);
  double sum = 0.0;
  for (fint i = 0; i < np; ++i) {
    const double r = (y[i] - best[i]) / (m_.rtolAt(i) * m_.scal[i] + m_.atolAt(i));
    sum += r * r;
  }
  const double w = std::sqrt(sum / np);
  if (!(w <= 10.0)) {
    countOn(st_.rejected);
    st_.rejectedStep = 1;
    st_.h *= std::isfinite(w) ? std::max(0.45, 0.9 / w) : 0.45;
    return Pass::Reject;
  }
  st_.rejectionsInRow = 0;
  rinfo_[kRinfoLastStep - 1] = st_.h;
  iinfo_[kIinfoOrder - 1] = 2 * kc;
  *t_ = st_.lastStep != 0 ? tout_ : *t_ + st_.h;
  std::copy(y, y + np, x_);
  std::copy(best + np, best + npl, x_ + np);
  std::copy(best + npl, best + npl + np, xd_);
  st_.firstStep = 0;
  chooseOrder(kc);
  rinfo_[kRinfoNextStep - 1] = st_.h;
  iinfo_[kIinfoNextOrder - 1] = 2 * st_.kopt;
  return Pass::Accept;
}

// The order and step of the next step from the work per unit step of the
// columns used (kc of them).
void Integration::chooseOrder(int kc) {
  const double *wrate = st_.wrate - 1, *hopt = st_.hopt - 1;  // 1-based
  const int *colwork = st_.colwork - 1;
  int next;
  if (kc == 2) {
    next = st_.rejectedStep != 0 ? 2 : 3;
  } else if (st_.kopt < kc) {
    next = kc - 1;
    if (kc > 3 && 0.9 * wrate[kc - 1] > wrate[kc - 2]) next = kc - 2;
    if (wrate[next] > wrate[kc]) next = std::min(st_.km - 1, kc);
  } else {
    next = 0.9 * wrate[kc] > wrate[kc - 1] ? kc - 1 : kc;
    if (wrate[kc - 1] > wrate[kc]) next = std::min(st_.km - 1, kc + 1);
  }
  if (st_.rejectedStep != 0) {
    st_.kopt = std::min(kc, next);
    st_.h = std::min(st_.h, hopt[st_.kopt]);
    st_.rejectedStep = 0;
  } else {
    st_.h = next > kc ? colwork[kc + 1] * hopt[kc] / colwork[kc] : hopt[next];
    st_.kopt = next;
  }
}

// The step planned after the first of an integration, whose length TOUT - T,
// HMAX or H0 set, not the error, is raised to the least step T allows where it
// lies within the roundoff of T and HMAX admits it. Its growth over that step
// is limited: started at an event close before an output point, MEXX took one
// step of that distance and planned the next five times as long, below 1e-14
// |T| for an event 5 to 14 spacings of doubles before the point (from 1e4 or
// 1.7e9), and the run ended with "repeated error test failures" at a state the
// tolerance let it pass in far longer steps. A step planned after any other
// (the error's choice) still ends the call there.
bool Integration::raiseToLeastStep() {
  if (!(st_.steps == 1 && st_.firstStep == 0)) return false;  // one pass, accepted
  const double t = std::fabs(*t_);
  const double least = kUnitRoundoff * t + 2 * (std::nextafter(t, HUGE_VAL) - t);
  if (!(least <= st_.hmax)) return false;
  st_.h = least;
  return true;
}

int Integration::run() {
  if (info_[kInfoStart - 1] == 0 && !start()) return 0;
  const double relativeTolerance =
      common::smallestRelativeTolerance(m_.np, info_[kInfoVectorTol - 1] == 1, m_.rtol);
  common::ShiftAllowance shiftAllowance =
      common::shiftAllowance(*t_, tout_, info_[kInfoOneStep - 1] == 1, env::runOrigin(),
                             info_[kInfoStepEvents - 1] != 1);
  // The size of v in the norm of the rounding test: against the tolerance at the
  // scale the state has at T (SCAL may still hold a rejected column's).
  const auto weighted = [&](const double *v) {
    double sum = 0.0;
    for (fint i = 0; i < m_.np; ++i) {
      const double rtol = m_.rtolAt(i), atol = m_.atolAt(i);
      const double r = v[i] / (rtol * std::max(std::fabs(x_[i]), atol / rtol) + atol);
      sum += r * r;
    }
    return std::sqrt(sum / m_.np);
  };
  // The step of the next pass, from the one planned; whether it moves T.
  const auto nextStep = [&] {
    st_.h = std::min({st_.h, tout_ - *t_, st_.hmax});
    st_.lastStep = st_.h >= tout_ - *t_ - kTimeResolution ? 1 : 0;
    // A step that would end short of TOUT by less than the least step T allows
    // (1e-14 |T|, which the absolute 1e-14 above stays below from |T| = 1 on)
    // goes to TOUT, beyond HMAX by at most that much: the sliver left would be
    // stepped, and the step planned from it refused as too small for T (from
    // T0 = 1000 the next call after an output point).
    if (st_.lastStep == 0 && st_.h >= tout_ - *t_ - kUnitRoundoff * std::fabs(tout_)) {
      st_.h = tout_ - *t_;
      st_.lastStep = 1;
    }
    // The step is the distance T moves (a last step ends at TOUT). XD holds the
    // derivatives at T once a step has ended there; before the first step it is
    // the caller's, and the rate at T counts as unknown.
    if (st_.lastStep == 0)
      st_.h = common::coveredStep(
          *t_, st_.h, st_.hmax, relativeTolerance, shiftAllowance,
          [&] { return st_.firstStep != 0 ? HUGE_VAL : weighted(xd_); },
          [&] { return weighted(x_); });
    // A step within the roundoff of T would be accepted without moving it; a
    // last step always moves it (it ends at TOUT).
    return st_.lastStep != 0 || (st_.h > kUnitRoundoff * std::fabs(*t_) && *t_ + st_.h != *t_);
  };
  while (tout_ - *t_ > kTimeResolution) {
    st_.divergence = 0;
    if (!nextStep() && !(raiseToLeastStep() && nextStep())) {
      idid_ = kIdidErrorTest;
      return 0;
    }
    if (st_.projected == 0) {
      double *y = m_.work[0];
      std::copy(x_, x_ + m_.npl, y);
      const int result = projection(m_, *t_, y);
      if (result != kProjected) {
        projectionFailure(result);
        return fatal_ ? 1 : 0;
      }
      std::copy(y, y + m_.np, x_);
      st_.projected = 1;
    }
    const Pass p = step();
    if (p == Pass::Fatal) return 1;
    if (p == Pass::Stop) return 0;
    if (p != Pass::Accept) continue;
    if (st_.lastStep == 0) common::stepTaken(shiftAllowance);
    if (info_[kInfoStepEvents - 1] == 1) {
      m_.control[kControlStepQuery] = 1;
      const int failed = evaluate(m_, 1, 1, 1, *t_, x_, m_.work[3], false);
      const bool wanted = m_.control[kControlStepQuery] == 1;
      m_.control[kControlModelWord] = 0;
      m_.control[kControlStepQuery] = 0;
      if (failed != 0) {
        idid_ = kIdidResidualFatal;
        return 1;
      }
      if (wanted) {
        idid_ = kIdidStepEvent;
        return 0;
      }
    }
    if (info_[kInfoOneStep - 1] == 1) break;
  }
  idid_ = *t_ >= tout_ - kTimeResolution ? kIdidTstop : kIdidStep;
  return 0;
}

}  // namespace

int integrate(Mexx &m, double *t, double *x, double *xd, double tout, double *rinfo, fint *iinfo,
              fint *info, fint &idid) {
  return Integration(m, t, x, xd, tout, rinfo, iinfo, info, idid).run();
}

}  // namespace mexx
