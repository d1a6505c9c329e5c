// What LSODE and LSODAR share beside the step: the interpolation of the Nordsieck
// history (the published INTDY), the corrector coefficients of both families (the
// published CFODE), the corrector solve, the error weights and the norms (VNORM,
// VMNORM, FNORM, BNORM of ODEPACK).
#include <algorithm>
#include <cmath>

#include "integrators/common/error_weights.h"
#include "integrators/integrator_env.h"
#include "integrators/odepack/odepack_internal.h"
#include "solvers/linear/linpack.h"
#include "solvers/linear/sparse_adapter.h"

namespace odepack {

namespace env = integrator_env;

int RPDOZ3(double T, int K, const double *YH, fint NYH, double *DKY) {
  const LsodeCommon &s = env::state().odepack.lsode;
  if (K < 0 || K > s.NQ) {
    const fint ints[1] = {K};
    env::numberedMessage(48, nullptr, ints);
    env::trace("RPDOZ3");
    return 1;
  }
  const double tfuzz = 100.0 * s.UROUND * (std::fabs(s.TN) + std::fabs(s.HU));
  const double tp = s.TN - s.HU - tfuzz, tn1 = s.TN + tfuzz;
  if ((T - tn1) * (T - tp) > 0.0) {
    const double reals[3] = {T, tp, s.TN};
    env::numberedMessage(49, reals, nullptr);
    env::trace("RPDOZ3");
    return 1;
  }
  const double sr = (T - s.TN) / s.H;
  // The falling product j (j - 1) ... (j - K + 1): the K-th derivative of x^j / j!
  // scaled back to x^(j-K) / (j-K)!.
  auto falling = [K](int j) {
    double c = 1.0;
    for (int m = j - K + 1; m <= j; ++m) c *= m;
    return c;
  };
  const fint n = s.N;
  const double *row = YH + static_cast<long>(s.L - 1) * NYH;
  double c = falling(s.NQ);
  for (fint i = 0; i < n; ++i) DKY[i] = c * row[i];
  for (int j = s.NQ - 1; j >= K; --j) {
    row = YH + static_cast<long>(j) * NYH;
    c = falling(j);
    for (fint i = 0; i < n; ++i) DKY[i] = c * row[i] + sr * DKY[i];
  }
  if (K > 0) {
    const double r = std::pow(s.H, -K);
    for (fint i = 0; i < n; ++i) DKY[i] *= r;
  }
  return 0;
}

void odepackCoefficients(int METH, double ELCO[12][13], double TESCO[12][3]) {
  // pc holds the coefficients of the polynomial product the formulas come from,
  // lowest power first.
  double pc[13] = {};
  auto el = [&](int i, int q) -> double & { return ELCO[q - 1][i - 1]; };
  auto tesco = [&](int k, int q) -> double & { return TESCO[q - 1][k - 1]; };
  if (METH == 1) {
    // Implicit Adams: p(x) = (x + 1)(x + 2)...(x + q - 1); the corrector's
    // coefficients come from the integral of p over [-1, 0], the error constant
    // from that of x p(x).
    el(1, 1) = 1.0;
    el(2, 1) = 1.0;
    tesco(1, 1) = 0.0;
    tesco(2, 1) = 2.0;
    tesco(1, 2) = 1.0;
    tesco(3, 12) = 0.0;
    pc[0] = 1.0;
    double rqfac = 1.0;
    for (int nq = 2; nq <= 12; ++nq) {
      const double rq1fac = rqfac;
      rqfac /= nq;
      const double fnqm1 = nq - 1;
      // p(x) := p(x) (x + nq - 1).
      pc[nq - 1] = 0.0;
      for (int i = nq; i >= 2; --i) pc[i - 1] = pc[i - 2] + fnqm1 * pc[i - 1];
      pc[0] *= fnqm1;
      double pint = pc[0], xpin = pc[0] / 2.0, tsign = 1.0;
      for (int i = 2; i <= nq; ++i) {
        tsign = -tsign;
        pint += tsign * pc[i - 1] / i;
        xpin += tsign * pc[i - 1] / (i + 1);
      }
      el(1, nq) = pint * rq1fac;
      el(2, nq) = 1.0;
      for (int i = 2; i <= nq; ++i) el(i + 1, nq) = rq1fac * pc[i - 1] / i;
      const double ragq = 1.0 / (rqfac * xpin);
      tesco(2, nq) = ragq;
      if (nq < 12) tesco(1, nq + 1) = ragq * rqfac / (nq + 1);
      tesco(3, nq - 1) = ragq;
    }
    return;
  }
  // BDF: p(x) = (x + 1)(x + 2)...(x + q), normalized so that EL(2) = 1.
  pc[0] = 1.0;
  double rq1fac = 1.0;
  for (int nq = 1; nq <= 5; ++nq) {
    const double fnq = nq;
    pc[nq] = 0.0;
    for (int i = nq + 1; i >= 2; --i) pc[i - 1] = pc[i - 2] + fnq * pc[i - 1];
    pc[0] *= fnq;
    for (int i = 1; i <= nq + 1; ++i) el(i, nq) = pc[i - 1] / pc[1];
    el(2, nq) = 1.0;
    tesco(1, nq) = rq1fac;
    tesco(2, nq) = (nq + 1) / el(1, nq);
    tesco(3, nq) = (nq + 2) / el(1, nq);
    rq1fac /= fnq;
  }
}

int odepackSolve(Call &c, double *x) {
  LsodeCommon &s = c.ls;
  s.IERSL = 0;
  fint n = s.N, job = 0;
  double *factors = c.wm() + 2;
  if (c.sparse != nullptr && (s.MITER == 1 || s.MITER == 2)) {
    c.sparse->solve(c.sparse->handle, x, 0, env::servedInstance());
  } else if (s.MITER == 4 || s.MITER == 5) {
    fint ml = c.idum(kMl), mu = c.idum(kMu), lda = 2 * ml + mu + 1;
    dgbsl(factors, &lda, &n, &ml, &mu, c.pivots(), x, &job);
  } else {
    dgesl(factors, &n, &n, c.pivots(), x, &job);
  }
  return 0;
}

int odepackErrorWeights(fint N, int kind, const double *RTOL, const double *ATOL,
                        const double *YCUR, double *EWT) {
  if (kind == 1 || kind == 4) {
    common::errorWeights(N, kind == 4 ? 1 : 0, RTOL, ATOL, YCUR, EWT);
    return 0;
  }
  for (fint i = 0; i < N; ++i) {
    const double r = kind == 3 ? RTOL[i] : RTOL[0];
    const double a = kind == 2 ? ATOL[i] : ATOL[0];
    EWT[i] = r * std::fabs(YCUR[i]) + a;
  }
  return 0;
}

double odepackRmsNorm(fint N, const double *V, const double *W) {
  double sum = 0.0;
  for (fint i = 0; i < N; ++i) sum += (V[i] * W[i]) * (V[i] * W[i]);
  return std::sqrt(sum / N);
}

double odepackMaxNorm(fint N, const double *V, const double *W) {
  // A term that is not a number makes the norm one, wherever it stands: the
  // corrector and error tests then fail instead of passing over it.
  double v = 0.0;
  for (fint i = 0; i < N; ++i) {
    const double term = std::fabs(V[i]) * W[i];
    if (!(term <= v)) {
      if (std::isnan(term)) return term;
      v = term;
    }
  }
  return v;
}

double odepackFullMatrixNorm(fint N, const double *A, const double *W) {
  double an = 0.0;
  for (fint i = 0; i < N; ++i) {
    double sum = 0.0;
    for (fint j = 0; j < N; ++j) sum += std::fabs(A[static_cast<long>(j) * N + i]) / W[j];
    an = std::max(an, sum * W[i]);
  }
  return an;
}

double odepackBandMatrixNorm(fint N, const double *A, fint NRA, fint ML, fint MU,
                             const double *W) {
  // Row i of the matrix has a(i, j) at band row i - j + MU + 1 of column j.
  double an = 0.0;
  for (fint i = 1; i <= N; ++i) {
    double sum = 0.0;
    for (fint j = std::max(1, i - ML); j <= std::min(N, i + MU); ++j)
      sum += std::fabs(A[static_cast<long>(j - 1) * NRA + (i - j + MU)]) / W[j - 1];
    an = std::max(an, sum * W[i - 1]);
  }
  return an;
}

}  // namespace odepack
