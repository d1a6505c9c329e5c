// RPDAC2 and RPDAC3: one ODASSL step (Führer's ODASSL over Petzold's DDASTP), the
// published BDF step over the NEQ unknowns whose Newton corrector solves the
// overdetermined residual through a saddle-point elimination: each correction
// satisfies the linearized constraints exactly and the square part up to a term
// in the span of the constraint gradients. The entry with crossing functions
// calls the same routines with its own slots and counter (its twin RPDAR2).
// Deviations from the published DASSL step: a residual failure ends the step at
// once (-11), and a singular matrix counts towards -8 across step attempts.
#include <algorithm>
#include <cmath>

#include "files/diagnostics.h"
#include "integrators/dassl/odassl_internal.h"
#include "integrators/integrator_env.h"
#include "solvers/linear/linpack.h"

namespace dassl {

namespace env = integrator_env;

namespace {

constexpr int kMaxit = 4;

int fatal(const char *routine) {
  env::trace(routine);
  return 1;
}

}  // namespace

void saddleSolve(OdasslCall &o) {
  SaddleMatrix &m = o.m;
  fint neq = m.neq, ldc = m.ldc, ncon = m.ncon, job = 0;
  double *d1 = o.c.delta, *d2 = o.c.delta + neq;
  std::copy(d1, d1 + neq, m.scratch);
  dgesl(m.g1, &neq, &neq, m.pivG1, m.scratch, &job);  // z
  if (ncon > 0) {
    for (fint j = 0; j < neq; ++j)
      for (fint l = 0; l < ncon; ++l) d2[l] -= m.a2[static_cast<long>(j) * ldc + l] * m.scratch[j];
    dgesl(m.schur, &ldc, &ncon, m.pivSchur, d2, &job);  // lambda
    for (fint j = 0; j < neq; ++j)
      for (fint l = 0; l < ncon; ++l) d1[j] += m.a2[static_cast<long>(j) * ldc + l] * d2[l];
  }
  dgesl(m.g1, &neq, &neq, m.pivG1, d1, &job);
}

int RPDAC3(OdasslCall &o, double tn, double *x, double *xd, double h, double cj, int &kind,
           fint &ires) {
  Call &c = o.c;
  const fint neq = c.neq, neqt = o.neqt;
  double &cjold = c.dum(kCjold);
  fint &jcalc = o.jcalc();
  const double uround = c.dum(kUround);
  std::fill(c.e, c.e + neq, 0.0);
  kind = 0;
  ires = 0;
  const double ynorm = norm(neq, x, c.wt);
  double s = 100.0, first = 0.0;
  for (int m = 0;;) {
    if (residual(c, tn, x, xd, c.delta, ires) != 0) return fatal("RPDAC3");
    if (ires != 0) return 0;
    if (jcalc == -1) {
      jcalc = 0;
      countOn(c.idum(kJacobians));
      bool singular = false;
      if (RPDAC4(o, tn, x, xd, cj, h, ires, singular) != 0) return fatal("RPDAC3");
      cjold = cj;
      if (singular) {
        countOn(*o.singularInRow);
        kind = *o.singularInRow > 2 ? 3 : 2;
        return 0;
      }
      *o.singularInRow = 0;
      if (ires != 0) return 0;
    }
    if (cj != cjold) {
      const double scale = 2.0 / (1.0 + cj / cjold);
      for (fint i = 0; i < neqt; ++i) c.delta[i] *= scale;
    }
    if (o.rowScaling)
      for (fint i = c.idum(kOdasslFirstScaledRow); i <= c.idum(kOdasslLastScaledRow); ++i)
        c.delta[i - 1] /= o.m.rowScale[i - 1];
    saddleSolve(o);
    for (fint i = 0; i < neq; ++i) {
      x[i] -= c.delta[i];
      c.e[i] -= c.delta[i];
      xd[i] -= cj * c.delta[i];
    }
    const double delnrm = norm(neq, c.delta, c.wt);
    bool converged = delnrm <= 100.0 * uround * ynorm, failed = false;
    if (!converged) {
      if (m > 0) {
        const double rate = std::pow(delnrm / first, 1.0 / m);
        failed = !(rate <= 0.9);
        if (!failed) s = rate / (1.0 - rate);
      } else {
        first = delnrm;
      }
      converged = !failed && s * delnrm <= 0.33;
      if (!converged && !failed) failed = ++m >= kMaxit;
    }
    if (converged) {
      jcalc = 1;
      return 0;
    }
    if (!failed) continue;
    if (jcalc == 0) {
      kind = 1;
      return 0;
    }
    // An older matrix: back to the prediction with a new one.
    jcalc = -1;
    for (fint i = 0; i < neq; ++i) {
      x[i] -= c.e[i];
      xd[i] -= cj * c.e[i];
      c.e[i] = 0.0;
    }
    s = 100.0;
    m = 0;
  }
}

int RPDAC2(OdasslCall &o, double &tn, double *x, double *xd, double &h, double hmin,
           fint &idid) {
  Call &c = o.c;
  const fint neq = c.neq;
  double &cj = c.dum(kCj);
  idid = 1;
  int ncf = 0, nef = 0;
  if (c.info[kInfoStart - 1] == 0) {
    beginIntegration(c, h);
    cj = c.dum(kCjold) = 1.0 / h;
    o.jcalc() = -1;
    o.phase() = 0;
  }
  for (;;) {
    const double cjLast = cj;
    const Attempt a = beginAttempt(c, tn, h);
    cj = a.cj;
    const double ratio = cj / c.dum(kCjold);
    if (ratio < 0.6 || ratio > 1.6666666666666667) o.jcalc() = -1;
    if (cj != cjLast) c.dum(kS) = 100.0;
    predict(c, a.kp1, x, xd);

    int kind = 0;
    fint ires = 0;
    if (RPDAC3(o, tn, x, xd, h, cj, kind, ires) != 0) return fatal("RPDAC2");
    Estimate e{};
    bool errorTest = false;
    if (kind == 0 && ires == 0) {
      e = estimate(c, neq, a, x);
      dsStepDiagnostics(a.told, h, a.k, e.err > 1.0 ? 1 : 0, neq, c.wt, c.e, e.err,
                        std::sqrt(1.0 / neq) * a.ck, 1);
      if (e.err <= 1.0) {
        acceptStep(c, a, e, neq, o.phase(), h, false);
        return 0;
      }
      errorTest = true;
    } else {
      dsStepDiagnostics(a.told, h, a.k, 2, neq, c.wt, c.e, 0.0, 0.0, 1);
    }

    // The attempt failed: back to its start, and a smaller step or the end.
    o.phase() = 1;
    restoreHistory(c, tn, h, a);
    if (errorTest) {
      afterErrorTestFailure(c, nef, e, h, hmin, idid);
    } else {
      countOn(c.idum(kConvFails));
      if (kind == 2 || kind == 3) {
        h *= 0.25;
        if (kind == 3 || std::fabs(h) < hmin) idid = kIdidSingular;
      } else if (ires != 0) {
        idid = kIdidResidualFatal;
      } else {
        ++ncf;
        h *= 0.25;
        if (ncf >= 10 || std::fabs(h) < hmin) idid = nef > 2 ? kIdidConvAfterErr : kIdidConvergence;
      }
    }
    if (idid < 0) {
      interpolate(tn, tn, x, xd, neq, c.idum(kOrderOld), c.phi, c.dum.at(kPsi));
      return 0;
    }
  }
}

}  // namespace dassl
