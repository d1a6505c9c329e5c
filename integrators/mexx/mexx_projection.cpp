// MEXX's projection onto the constraints and what it needs: the Jacobian blocks
// (from the model, or by difference quotients), the multiplier matrix GCON4 FLAM
// whose factors the next step's substeps use, and the simplified Newton
// iteration that moves the states back onto the F4 equations, or onto the F4 and
// F5 equations together by the minimum-norm correction of the augmented system.
#include <algorithm>
#include <cmath>

#include "integrators/integrator_env.h"
#include "integrators/mexx/mexx_internal.h"
#include "solvers/linear/linpack.h"

namespace mexx {

namespace env = integrator_env;

int evaluate(Mexx &m, fint job1, fint job2, fint job3, double t, double *x, double *out,
             bool counted) {
  fint job[3] = {job1, job2, job3};
  if (counted) countOn(m.st.evaluations);
  return m.f(m.control, job, &t, x, out, m.rpar, m.ipar) != 0 ? 1 : 0;
}

double scaledTerm(const Mexx &m, fint i, double v) {
  const double r = std::min(std::fabs(v) / (m.scal[i] * m.rtolAt(i) + m.atolAt(i)), 1e20);
  return r * r;
}

double scaledNorm(const Mexx &m, const double *v) {
  double sum = 0.0;
  for (fint i = 0; i < m.np; ++i) sum += scaledTerm(m, i, v[i]);
  return std::sqrt(sum / m.np);
}

int contraction(double dyno, int k, int n, double bound, double &dynold, double &fac) {
  if (!std::isfinite(dyno)) return kDiverging;
  if (k > 1) {
    const double theta = dyno / dynold;
    if (theta >= 1.0) return kDiverging;
    if (std::pow(theta, n) / (1.0 - theta) * dyno > bound) return kDiverging;
    fac = theta / (1.0 - theta);
  }
  if (dyno * fac <= bound) return kContracted;
  if (k >= 50) return kDiverging;  // no end in sight
  dynold = std::max(dyno, 1e-14);
  return kGoingOn;
}

namespace {

// FLAM (the right-hand side's derivatives by the multipliers) and GCON (the F4
// and F5 residuals' derivatives by the states) by differences at (t, y). None of
// these evaluations is counted. Result 1: the model failed.
int differenceJacobian(Mexx &m, double t, double *y) {
  const fint np = m.np, nl = m.nl, ntot = m.ntot;
  double *base = m.work[2], *perturbed = m.work[3];
  if (evaluate(m, 1, 1, 1, t, y, base, false) != 0) return 1;
  env::EvaluationModeScope mode;
  auto increment = [](double v) { return std::sqrt(std::max(1e-5, std::fabs(v)) * 1e-14); };
  for (fint k = np + 1; k <= np + nl; ++k) {
    const double saved = y[k - 1];
    double del = increment(saved);
    for (int attempt = 1;; ++attempt) {
      y[k - 1] = saved + del;
      del = y[k - 1] - saved;
      const int failed = evaluate(m, 2, 0, 0, t, y, perturbed, false);
      y[k - 1] = saved;
      if (failed == 0) break;
      env::logText("Failed to evaluate model for ODE-Jacobian");
      if (attempt >= 4) return 1;
      del = -del / 5.0;
    }
    for (fint i = 1; i <= np; ++i) *m.hjacAt(i, k) = (perturbed[i - 1] - base[i - 1]) / del;
  }
  for (fint k = 1; k <= np; ++k) {
    const double saved = y[k - 1];
    const double del = increment(saved);
    y[k - 1] = saved + del;
    const int failed = evaluate(m, 0, 1, 1, t, y, perturbed, false);
    y[k - 1] = saved;
    if (failed != 0) return 1;
    for (fint i = np + 1; i <= ntot; ++i) *m.hjacAt(i, k) = (perturbed[i - 1] - base[i - 1]) / del;
  }
  return 0;
}

int jacobianBlocks(Mexx &m, double t, double *y) {
  countOn(m.st.jacobians);
  if (m.info[kInfoAnalyticJac - 1] != 1) return differenceJacobian(m, t, y);
  fint ld = m.ntot;
  m.control[kControlStatus] = 7;
  const int result = m.jac(m.control, &t, y, m.hjac, &ld, m.rpar, m.ipar);
  m.control[kControlStatus] = 0;
  return result != 0 ? 1 : 0;
}

// Simplified Newton on the constraints with the factored matrix: F4 alone through
// LAMMAT and FLAM, or F4 and F5 through the augmented matrix in HJAC.
int iterate(Mexx &m, double t, double *y) {
  const fint np = m.np, nl = m.nl, ni = m.ni, ntot = m.ntot;
  double *residual = m.work[2], *correction = m.work[3];
  double fac = 100000.0, dynold = 0.0;
  for (int n = 14, k = 1;; --n, ++k) {
    if (evaluate(m, 0, 1, ni > 0 ? 1 : 0, t, y, residual) != 0) return kModelFailed;
    fint job = 0;
    if (ni == 0) {
      fint order = nl;
      double *w = residual + np;
      dgesl(m.lammat, &order, &order, m.pivots, w, &job);
      for (fint i = 1; i <= np; ++i) {
        double sum = 0.0;
        for (fint l = 1; l <= nl; ++l) sum += *m.hjacAt(i, np + l) * w[l - 1];
        correction[i - 1] = sum;
      }
    } else {
      std::fill(correction, correction + np, 0.0);
      std::copy(residual + np, residual + ntot, correction + np);
      fint order = ntot;
      dgesl(m.hjac, &order, &order, m.pivots, correction, &job);
    }
    for (fint i = 0; i < np; ++i) y[i] -= correction[i];
    const int test = contraction(scaledNorm(m, correction), k, n, 0.1, dynold, fac);
    if (test != kGoingOn) return test == kContracted ? kProjected : kNoConvergence;
  }
}

bool factor(double *a, fint n, fint *pivots) {
  fint order = n, info = 0;
  dgefa(a, &order, &order, pivots, &info);
  return info == 0;
}

}  // namespace

int projection(Mexx &m, double t, double *y) {
  const fint np = m.np, nl = m.nl, ni = m.ni, ntot = m.ntot;
  if (nl + ni == 0) return kProjected;  // nothing to hold: the identity
  if (jacobianBlocks(m, t, y) != 0) return kModelFailed;
  for (fint i = 1; i <= nl; ++i)
    for (fint k = 1; k <= nl; ++k) {
      double sum = 0.0;
      for (fint j = 1; j <= np; ++j) sum += *m.hjacAt(np + i, j) * *m.hjacAt(j, np + k);
      m.lammat[static_cast<long>(k - 1) * nl + (i - 1)] = sum;
    }
  if (ni == 0) {
    if (!factor(m.lammat, nl, m.pivots)) return kSingular;
    return iterate(m, t, y);
  }
  // [I, GCON^T; GCON, 0]: its solutions are the minimum-norm corrections.
  const fint nc = nl + ni;
  for (fint j = 1; j <= np; ++j)
    for (fint i = 1; i <= nc; ++i)
      m.gcon[static_cast<long>(j - 1) * nc + (i - 1)] = *m.hjacAt(np + i, j);
  std::fill(m.hjac, m.hjac + static_cast<long>(ntot) * ntot, 0.0);
  for (fint j = 1; j <= np; ++j) {
    *m.hjacAt(j, j) = 1.0;
    for (fint i = 1; i <= nc; ++i) {
      const double g = m.gcon[static_cast<long>(j - 1) * nc + (i - 1)];
      *m.hjacAt(np + i, j) = g;
      *m.hjacAt(j, np + i) = g;
    }
  }
  if (!factor(m.hjac, ntot, m.pivots)) return kSingular;
  const int result = iterate(m, t, y);
  if (result != kProjected) return result;
  if (nl > 0 && !factor(m.lammat, nl, m.pivots)) return kSingular;
  return kProjected;
}

}  // namespace mexx
