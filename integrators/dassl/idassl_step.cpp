// RPDAI5: one IDASSL step, the published DASSL step (DDASTP) for a state vector
// split in two: the first NW components are iterated through their derivatives
// (the Newton unknown is XD(i), X(i) follows from the BDF formula), the others
// through their states. In inline mode (INFO(20)) the corrector is the model's
// inline code: the step hands it the prediction, 1/CJ and the weights in the
// exchange area W and the InlineStepRecord, and takes back the corrected values,
// the corrections and a status. DUM(5) and DUM(6) hold 1/CJ and its value at the
// last iteration matrix. Deviations from the published step: none but the split,
// the inline corrector and the step diagnostics.
#include <algorithm>
#include <cmath>

#include "files/diagnostics.h"
#include "integrators/dassl/dassl_internal.h"
#include "integrators/integrator_env.h"

namespace dassl {

namespace env = integrator_env;

namespace {

enum class Outcome { Converged, Failed, Singular, RetryWithNewMatrix };

constexpr int kMaxit = 4;

bool inlineMode(const Call &c) { return c.info[kInfoInline - 1] == 1 && c.inl != nullptr; }

class Step {
 public:
  Step(Call &c, double &tn, double *x, double *xd)
      : c_(c), tn_(tn), x_(x), xd_(xd), rec_(env::state().dassl.inlineStep) {}
  // The corrector of one prediction; fatal (callback result 1) returns true.
  bool correct(const Attempt &a, double h, Outcome &outcome, fint &ires);

 private:
  bool inlineCorrector(const Attempt &a, double h, Outcome &outcome, fint &ires);
  bool newtonCorrector(const Attempt &a, double h, Outcome &outcome, fint &ires);
  void fillRecord(const Attempt &a, double h);
  Outcome failedWithPresentMatrix(const Attempt &a, double h);

  Call &c_;
  double &tn_;
  double *x_, *xd_;
  InlineStepRecord &rec_;
};

// W's blocks, 1-based.
fint blockA() { return 1; }
fint blockH(fint nw) { return nw + 1; }
fint blockWeights(fint nw) { return nw + 2; }
fint blockCorrections(fint nw, fint neq) { return nw + neq + 2; }

void Step::fillRecord(const Attempt &a, double h) {
  const fint neq = c_.neq, nw = c_.nw;
  rec_.oldH = c_.dum(kCjold);
  rec_.s = c_.dum(kS);
  rec_.h = h;
  rec_.alphas = a.alphas;
  rec_.jcalc = c_.idum(kJcalc);
  rec_.status = -1;
  Vec1<double> w{c_.w};
  const double hcj = c_.dum(kCj);
  for (fint i = 1; i <= nw; ++i) w(blockA() + i - 1) = x_[i - 1] - xd_[i - 1] * hcj;
  w(blockH(nw)) = hcj;
  for (fint i = 1; i <= neq; ++i) {
    w(blockWeights(nw) + i - 1) = c_.wt[i - 1];
    w(blockCorrections(nw, neq) + i - 1) = 0.0;
  }
}

bool Step::inlineCorrector(const Attempt &a, double h, Outcome &outcome, fint &ires) {
  const fint neq = c_.neq, nw = c_.nw;
  fillRecord(a, h);
  std::copy(x_, x_ + neq, c_.e);  // the prediction, until the corrections replace it
  fint lw = 5 * neq + 1;
  ires = 0;
  if (c_.inl(c_.control, &tn_, x_, xd_, c_.w, &lw, &ires, c_.rpar, c_.ipar) != 0) return true;
  if (ires < 0) {
    outcome = Outcome::Failed;
    return false;
  }
  c_.dum(kCjold) = rec_.oldH;
  c_.dum(kS) = rec_.s;
  fint &jcalc = c_.idum(kJcalc);
  jcalc = rec_.jcalc;
  const double *corrections = c_.w + (blockCorrections(nw, neq) - 1);
  for (fint i = 0; i < neq; ++i) {
    const double predicted = c_.e[i];
    if (corrections[i] != 0.0) {
      // The inline code reports the change; the states follow it.
      c_.e[i] = corrections[i];
      x_[i] = predicted + corrections[i];
    } else {
      c_.e[i] = x_[i] - predicted;
    }
  }
  const int32_t status = rec_.status;
  if (status < 1) {
    outcome = Outcome::Converged;
  } else if (status == 1) {
    outcome = failedWithPresentMatrix(a, h);
  } else {
    outcome = status == 2 ? Outcome::Singular : Outcome::Failed;
  }
  return false;
}

bool Step::newtonCorrector(const Attempt &a, double h, Outcome &outcome, fint &ires) {
  const fint neq = c_.neq, nw = c_.nw;
  const double uround = c_.dum(kUround);
  fint &jcalc = c_.idum(kJcalc);
  double &hcjold = c_.dum(kCjold);
  double &s = c_.dum(kS);
  const double hcj = c_.dum(kCj), cj = a.cj;
  const double pnorm = norm(neq, x_, c_.wt);
  if (residual(c_, tn_, x_, xd_, c_.delta, ires) != 0) return true;
  if (ires < 0) {
    outcome = Outcome::Failed;
    return false;
  }
  if (jcalc == -1) {
    countOn(c_.idum(kJacobians));
    jcalc = 0;
    fint ier = 0;
    if (RPDAI8(c_, tn_, x_, xd_, hcj, h, nw, ier, ires) != 0) return true;
    hcjold = hcj;
    s = 100.0;
    if (ires < 0) {
      outcome = Outcome::Failed;
      return false;
    }
    if (ier != 0) {
      outcome = Outcome::Singular;
      return false;
    }
    rec_.nsf = 0;
  }
  std::fill(c_.e, c_.e + neq, 0.0);
  double oldnrm = 0.0;
  for (int m = 0;;) {
    // The published damping times CJ: the iteration matrix is CJ times the
    // Jacobian in the derivative-iterated columns.
    const double scale = 2.0 * cj / (1.0 + hcjold / hcj);
    for (fint i = 0; i < neq; ++i) c_.delta[i] *= scale;
    solve(c_, c_.delta);
    for (fint i = 0; i < neq; ++i) {
      if (i < nw) {
        xd_[i] -= c_.delta[i];
        c_.delta[i] /= cj;
      } else {
        // The derivative moves with the state as the BDF formula ties them, or
        // the residual would be driven to zero at the predicted derivative.
        xd_[i] -= cj * c_.delta[i];
      }
      x_[i] -= c_.delta[i];
      c_.e[i] -= c_.delta[i];
    }
    const double delnrm = norm(neq, c_.delta, c_.wt);
    bool converged = delnrm <= 100.0 * uround * pnorm, slow = false;
    if (!converged) {
      if (m == 0) {
        oldnrm = delnrm;
      } else {
        const double rate = std::pow(delnrm / oldnrm, 1.0 / m);
        slow = !(rate <= 0.9);
        if (!slow) s = rate / (1.0 - rate);
      }
      converged = !slow && s * delnrm <= 0.33;
    }
    if (converged) {
      outcome = Outcome::Converged;
      return false;
    }
    if (!slow && ++m < kMaxit) {
      if (residual(c_, tn_, x_, xd_, c_.delta, ires) != 0) return true;
      if (ires < 0) {
        outcome = Outcome::Failed;
        return false;
      }
      continue;
    }
    break;
  }
  outcome = failedWithPresentMatrix(a, h);
  return false;
}

// No convergence with the present matrix: a fresh one may help, unless it was
// formed in this attempt.
Outcome Step::failedWithPresentMatrix(const Attempt &a, double h) {
  fint &jcalc = c_.idum(kJcalc);
  if (jcalc == 0) return Outcome::Failed;
  dsStepDiagnostics(a.told, h, a.k, 2, c_.neq, c_.wt, c_.e, 0.0, 0.0, 1);
  jcalc = -1;
  return Outcome::RetryWithNewMatrix;
}

bool Step::correct(const Attempt &a, double h, Outcome &outcome, fint &ires) {
  for (;;) {
    predict(c_, a.kp1, x_, xd_);
    const bool fatal = inlineMode(c_) ? inlineCorrector(a, h, outcome, ires)
                                      : newtonCorrector(a, h, outcome, ires);
    if (fatal || outcome != Outcome::RetryWithNewMatrix) return fatal;
  }
}

}  // namespace

int RPDAI5(Call &c, double &tn, double *x, double *xd, double &h, double &hused, double hmin,
           fint &idid) {
  const fint neq = c.neq, nw = c.nw;
  double &hcj = c.dum(kCj);
  double &hcjold = c.dum(kCjold);
  double &s = c.dum(kS);
  fint &iphase = c.idum(kPhase);
  fint &jcalc = c.idum(kJcalc);
  const bool nonnegative = c.info[kInfoNonnegative - 1] != 0;
  InlineStepRecord &rec = env::state().dassl.inlineStep;
  auto fatal = [] {
    env::trace("RPDAZ5");
    return 1;
  };

  idid = 1;
  int ncf = 0, nef = 0;
  rec.nsf = 0;
  if (c.info[kInfoStart - 1] == 0) {
    beginIntegration(c, h);
    hcjold = hcj = h;
    s = 100.0;
    jcalc = -1;
    iphase = 0;
  }
  Step step(c, tn, x, xd);

  for (;;) {  // step attempt
    const Attempt a = beginAttempt(c, tn, h);
    const double newHcj = 1.0 / a.cj;
    if (newHcj != hcj) s = 100.0;
    hcj = newHcj;
    const double ratio = hcjold / hcj;  // CJ / CJOLD
    if (ratio < 0.6 || ratio > 1.6666666666666667) jcalc = -1;
    if (inlineMode(c)) {
      rec.uround = c.dum(kUround);
      rec.neq = neq;
      rec.nw = nw;
      rec.maxit = kMaxit;
      rec.matrixSize = c.matrixSize + 1;
      rec.aIndex = 1;
      rec.hIndex = nw + 1;
      rec.weightsIndex = nw + 2;
      rec.correctionsIndex = nw + neq + 2;
      rec.weightCopyIndex = nw + 2 * neq + 2;
      rec.residualSaveIndex = nw + 3 * neq + 2;
    }

    Outcome outcome = Outcome::Failed;
    fint ires = 0;
    if (step.correct(a, h, outcome, ires)) return fatal();
    if (outcome == Outcome::Converged && nonnegative && !nonnegativeProjection(c, x))
      outcome = Outcome::Failed;
    jcalc = 1;

    Estimate e{};
    if (outcome == Outcome::Converged) {
      // The derivatives of the state-iterated components: the predicted ones
      // moved by CJ times the correction, as the BDF formula ties them.
      Vec1<double> gamma{c.dum.at(kGamma)};
      for (fint i = nw; i < neq; ++i) {
        double predicted = 0.0;
        for (fint j = 2; j <= a.kp1; ++j) predicted += gamma(j) * c.phiColumn(j)[i];
        xd[i] = predicted + a.cj * c.e[i];
      }
      e = estimate(c, neq, a, x);
      dsStepDiagnostics(a.told, h, a.k, e.err > 1.0 ? 1 : 0, neq, c.wt, c.e, e.err,
                        a.ck * std::sqrt(1.0 / neq), 1);
      if (e.err <= 1.0) {
        idid = 1;
        hused = h;
        acceptStep(c, a, e, neq, iphase, h, false);
        return 0;
      }
    } else {
      dsStepDiagnostics(a.told, h, a.k, 2, neq, c.wt, c.e, 0.0, 0.0, 1);
    }

    // The attempt failed: restore the history and try again with a smaller step.
    iphase = 1;
    restoreHistory(c, tn, h, a);
    bool retry;
    if (outcome != Outcome::Converged) {
      int nsf = rec.nsf;
      retry = afterCorrectorFailure(c, outcome == Outcome::Singular, ires, nsf, ncf, nef, h, hmin,
                                    false, idid);
      rec.nsf = nsf;
    } else {
      retry = afterErrorTestFailure(c, nef, e, h, hmin, idid);
    }
    if (retry) continue;
    interpolate(tn, tn, x, xd, neq, c.idum(kOrderOld), c.phi, c.dum.at(kPsi));
    return 0;
  }
}

}  // namespace dassl
