// RPDAZ5: one step of DASSL, the fixed-leading-coefficient BDF method of orders
// 1 to 5 in divided-difference form (Petzold's DDASTP), with this run-time's
// additions: a slow-convergence mode, a tolerant corrector for models that
// evaluate their own implicit residual (model kind 1), the rate coefficient
// reset on every attempt, the failure code -110, and the step diagnostics.
#include <algorithm>
#include <cmath>

#include "files/diagnostics.h"
#include "integrators/dassl/dassl_internal.h"
#include "integrators/integrator_env.h"

namespace dassl {

namespace env = integrator_env;

namespace {

enum class Outcome { Converged, Failed };

}  // namespace

int RPDAZ5(Call &c, double &tn, double *x, double *xd, double &h, double &hused, double hmin,
           fint &idid) {
  const fint neq = c.neq;
  double &cj = c.dum(kCj);
  double &cjold = c.dum(kCjold);
  double &s = c.dum(kS);
  const double uround = c.dum(kUround);
  fint &iphase = c.idum(kPhase);
  fint &jcalc = c.idum(kJcalc);
  fint &k = c.idum(kOrder);
  const bool nonnegative = c.info[kInfoNonnegative - 1] != 0;
  DasslState &st = env::state().dassl;
  auto fatal = [] {
    env::trace("RPDAZ5");
    return 1;
  };

  // Set-up.
  idid = 1;
  int ncf = 0, nsf = 0, nef = 0;
  const int kind = env::modelKind();
  const bool implicitModel = kind == 1;
  int maxit = 4;
  fint n = neq;  // error-test length
  if (implicitModel) {
    maxit = neq <= 25 ? 25 : (neq <= 100 ? neq : 100);
    if (env::modelIntegerOption(2) == 0) {
      const int dim = env::errorTestDimension();
      if (dim >= 1 && dim <= neq) n = dim;  // a dimension outside 1..NEQ tests all
    }
  }
  if (c.info[kInfoStart - 1] == 0) {
    beginIntegration(c, h);
    cjold = cj = 1.0 / h;
    s = 100.0;
    jcalc = -1;
    iphase = 0;
  }
  // Norm of the previous rated iteration of this call; not positive: no
  // comparison yet.
  double previousNorm = 0.0;

  for (;;) {  // step attempt
    const Attempt a = beginAttempt(c, tn, h);
    cj = a.cj;
    if (cj / cjold < 0.6 || cj / cjold > 1.6666666666666667) jcalc = -1;
    s = 100.0;

    // Prediction and corrector; repeated with a fresh matrix when an old one fails.
    Outcome outcome;
    fint ier = 0, ires = 0;
    for (;;) {
      predict(c, a.kp1, x, xd);
      const double pnorm = norm(neq, x, c.wt);
      ier = 0;
      int m = 0;
      if (residual(c, tn, x, xd, c.delta, ires) != 0) return fatal();
      if (ires < 0) {
        outcome = Outcome::Failed;
        break;
      }
      if (jcalc == -1) {
        countOn(c.idum(kJacobians));
        jcalc = 0;
        if (RPDAZ8(c, tn, x, xd, cj, h, ier, ires) != 0) return fatal();
        cjold = cj;
        s = 100.0;
        if (ires < 0 || ier != 0) {
          outcome = Outcome::Failed;
          break;
        }
        nsf = 0;
      }
      std::fill(c.e, c.e + neq, 0.0);
      int slowIterations = 0, growth = 0;
      double oldnrm = 0.0;
      bool retryWithNewMatrix = false;
      for (;;) {  // corrector iteration
        const double scale = 2.0 / (1.0 + cj / cjold);
        for (fint i = 0; i < neq; ++i) c.delta[i] *= scale;
        solve(c, c.delta);
        for (fint i = 0; i < neq; ++i) {
          x[i] -= c.delta[i];
          c.e[i] -= c.delta[i];
          xd[i] -= cj * c.delta[i];
        }
        const double delnrm = norm(neq, c.delta, c.wt);
        bool converged = false, giveUp = false;
        if (delnrm <= 100.0 * uround * pnorm) {
          converged = true;
        } else if (m == 0) {
          oldnrm = delnrm;
          converged = !(st.slowConvergence != 0) && s * delnrm <= 0.33;
        } else {
          if (implicitModel) {
            growth = (previousNorm > 0.0 && delnrm > previousNorm) ? growth + 1 : 0;
            previousNorm = delnrm;
          }
          const double rate = std::pow(delnrm / oldnrm, 1.0 / m);
          if (rate > 0.9) {
            if (m == 1 && k == 1) countOn(st.slowRateCount);
            if (oldnrm <= 0.01 && st.slowConvergence != 0) {
              converged = m > 1 && oldnrm <= 0.0001 && rate < 1.1;
            } else if (!implicitModel) {
              giveUp = true;
            } else {
              ++slowIterations;
              giveUp = slowIterations >= 10 || growth >= 3;
            }
          } else {
            s = rate / (1.0 - rate);
            converged = s * delnrm <= 0.33;
          }
        }
        if (converged) {
          outcome = Outcome::Converged;
          break;
        }
        if (!giveUp) {
          ++m;
          if (m < maxit) {
            if (residual(c, tn, x, xd, c.delta, ires) != 0) return fatal();
            if (ires < 0) {
              outcome = Outcome::Failed;
              break;
            }
            continue;
          }
        }
        // No convergence with the present matrix: a fresh one may help, unless
        // it was formed in this attempt.
        if (jcalc == 0) {
          outcome = Outcome::Failed;
        } else {
          dsStepDiagnostics(a.told, h, k, 2, neq, c.wt, c.e, 0.0, 0.0, 1);
          jcalc = -1;
          retryWithNewMatrix = true;
        }
        break;
      }
      if (retryWithNewMatrix) continue;
      if (outcome == Outcome::Converged && nonnegative && !nonnegativeProjection(c, x))
        outcome = Outcome::Failed;
      break;
    }
    jcalc = 1;

    Estimate e{};
    bool errorTestFailed = false;
    if (outcome == Outcome::Converged) {
      // Local error estimate and the case for a lower order.
      e = estimate(c, n, a, x);
      // An error estimate that is not a number fails the test.
      errorTestFailed = !(e.err <= 1.0);
      dsStepDiagnostics(a.told, h, k, errorTestFailed ? 1 : 0, n, c.wt, c.e, e.err,
                        a.ck * std::sqrt(1.0 / neq), 1);
      if (k == 1) countOn(st.orderOneCount);
      st.slowConvergence =
          (st.orderOneCount > 3 && 4 * int64_t{st.slowRateCount} >= st.orderOneCount) ? 1 : 0;
    }

    if (outcome == Outcome::Converged && !errorTestFailed) {
      // The step is accepted.
      env::postOutputHook(implicitModel, tn);
      idid = 1;
      hused = h;
      if (acceptStep(c, a, e, n, iphase, h, st.slowConvergence != 0)) {
        st.slowRateCount = 0;
        st.orderOneCount = 0;
        st.slowConvergence = 0;
      }
      return 0;
    }

    // The attempt failed: restore the history and try again with a smaller step.
    if (outcome == Outcome::Failed) {
      dsStepDiagnostics(a.told, h, k, 2, neq, c.wt, c.e, 0.0, 0.0, 1);
    }
    iphase = 1;
    restoreHistory(c, tn, h, a);

    bool retry;
    if (outcome == Outcome::Failed) {
      retry = afterCorrectorFailure(c, ier != 0, ires, nsf, ncf, nef, h, hmin, true, idid);
    } else {
      retry = afterErrorTestFailure(c, nef, e, h, hmin, idid);
    }
    if (retry) continue;

    // Give up: report, and leave X and XD at TN.
    if (implicitModel &&
        (idid == kIdidErrorTest || idid == kIdidConvergence || idid == kIdidConvAfterErr ||
         idid == kIdidResidualFails || idid == kIdidResidualFailsHmin))
      dsDaeCorrectorReport(tn, neq, c.wt, c.e, norm(neq, c.e, c.wt), 1);
    interpolate(tn, tn, x, xd, neq, c.idum(kOrderOld), c.phi, c.dum.at(kPsi));
    return 0;
  }
}

}  // namespace dassl
