// The routines around DEABM's step: the interpolation between the ends of the
// last step (the published INTRP in the form that meets the solution at both
// ends), the starting step (the published HSTART) and its maximum norm.
#include <algorithm>
#include <cmath>

#include "integrators/deabm/deabm_internal.h"
#include "integrators/integrator_env.h"

namespace env = integrator_env;

namespace deabm {

double deabmMaxNorm(const double *v, fint neq) {
  double norm = 0.0;
  for (fint k = 0; k < neq; ++k) norm = std::max(norm, std::fabs(v[k]));
  return norm;
}

void deabmInterpolate(const Layout &L, Vec1<fint> IDUM, double tout, double *x,
                      double *ypout) {
  const long n = L.n;
  const int K = IDUM(kKold), KGI = IDUM(kKgi), IVC = IDUM(kIvc);
  Vec1<fint> IV{IDUM.at(kIv)};
  Vec1<double> ALPHA = L.alpha(), OG = L.g(), OW = L.w(), GI = L.gi();
  const double xold = L.xold();
  const double h = L.DUM(kTi) - xold;
  const double xi = (tout - xold) / h, xim1 = xi - 1.0;

  // w(q): the q-fold integrals of the second row at xi; gdi: the step's
  // coefficient of the row K + 1 at q = 2, which normalizes the blend.
  double wBuffer[kMaxOrder + 2];
  Vec1<double> w{wBuffer};
  double xiq = xi;
  for (int q = 1; q <= K + 1; ++q) {
    xiq *= xi;
    w(q) = xiq / (q * (q + 1.0));
  }
  // GI(K) where the step kept it: a positive coefficient. A kept KGI that names
  // one the steps never wrote (0) is formed from W instead, as past KGI.
  double gdi;
  if (K <= KGI && GI(K) > 0.0 && GI(K) <= 1.0) {
    gdi = GI(K);
  } else {
    int m;
    if (IVC == 0) {
      gdi = 1.0 / ((K + 1.0) * (K + 2.0));
      m = 2;
    } else {
      gdi = OW(IV(IVC));
      m = K - IV(IVC) + 3;
    }
    for (int i = m; i <= K; ++i) gdi = OW(K + 2 - i) - ALPHA(i) * gdi;
  }

  // g(i): the integration coefficients at xi; c(i): those of the derivative.
  double gBuffer[kMaxOrder + 2], cBuffer[kMaxOrder + 2];
  Vec1<double> g{gBuffer}, c{cBuffer};
  g(1) = xi;
  g(2) = 0.5 * xi * xi;
  c(1) = 1.0;
  c(2) = xi;
  for (int i = 2; i <= K; ++i) {
    const double gamma = 1.0 + xim1 * ALPHA(i);
    for (int q = 1; q <= K + 2 - i; ++q) w(q) = gamma * w(q) - ALPHA(i) * w(q + 1);
    g(i + 1) = w(1);
    c(i + 1) = gamma * c(i);
  }
  // sigma blends the start value P and the end value YY: 0 at xi = 0, 1 at xi = 1.
  const double sigma = (w(2) - xim1 * w(1)) / gdi;
  const double mu = xim1 * c(K + 1) / gdi;

  const double *p = L.p(), *yy = L.yy();
  for (long l = 0; l < n; ++l) {
    x[l] = 0.0;
    ypout[l] = 0.0;
  }
  for (int j = 1; j <= K; ++j) {
    const int i = K + 2 - j;
    const double gdif = OG(i) - OG(i - 1);
    const double a = (g(i) - g(i - 1)) - sigma * gdif;
    const double b = (c(i) - c(i - 1)) + mu * gdif;
    const double *column = L.phi(i);
    for (long l = 0; l < n; ++l) {
      x[l] += a * column[l];
      ypout[l] += b * column[l];
    }
  }
  const double *phi1 = L.phi(1);
  const double a1 = g(1) - sigma * OG(1), b1 = c(1) + mu * OG(1);
  for (long l = 0; l < n; ++l) {
    x[l] = ((1.0 - sigma) * p[l] + sigma * yy[l]) + h * (x[l] + a1 * phi1[l]);
    ypout[l] = (mu / h) * (p[l] - yy[l]) + (ypout[l] + b1 * phi1[l]);
  }
}

int RPDOA5(fint *control, OdeRhsFn f, fint neq, double a, double b, const double *y,
           const double *yprime, const double *etol, int order, fint &evaluations,
           double small, double big, double *spy, double *pv, double *yp, double *sf,
           double *rpar, fint *ipar, double &h) {
  auto evaluate = [&](double t, double *state, double *out) {
    if (f(control, &t, state, out, rpar, ipar) == 1) return false;
    evaluations += 1;
    return true;
  };
  auto fatal = [] {
    env::trace("RPDOA5");
    return kEntryFatal;
  };
  const double dx = b - a, absdx = std::fabs(dx);
  const double relper = std::pow(small, 0.375);

  // A bound of the derivative with respect to t, from one difference in t.
  double da = std::copysign(
      std::max(std::min(relper * std::fabs(a), absdx), 100.0 * small * std::fabs(a)), dx);
  if (da == 0.0) da = relper * dx;
  if (!evaluate(a + da, const_cast<double *>(y), sf)) return fatal();
  for (fint j = 0; j < neq; ++j) yp[j] = sf[j] - yprime[j];
  double delf = deabmMaxNorm(yp, neq);
  double dfdxb = big;
  if (delf < big * std::fabs(da)) dfdxb = delf / std::fabs(da);
  double fbnd = deabmMaxNorm(sf, neq);

  // A bound of the Lipschitz constant, from up to three differences in y.
  double dely = relper * deabmMaxNorm(y, neq);
  if (dely == 0.0) dely = relper;
  dely = std::copysign(dely, dx);
  delf = deabmMaxNorm(yprime, neq);
  fbnd = std::max(fbnd, delf);
  if (delf == 0.0) {
    for (fint j = 0; j < neq; ++j) {
      spy[j] = 0.0;
      yp[j] = 1.0;
    }
    delf = deabmMaxNorm(yp, neq);
  } else {
    for (fint j = 0; j < neq; ++j) spy[j] = yp[j] = yprime[j];
  }
  double dfdub = 0.0;
  const int passes = std::min<fint>(neq + 1, 3);
  for (int k = 1; k <= passes; ++k) {
    for (fint j = 0; j < neq; ++j) pv[j] = y[j] + dely * (yp[j] / delf);
    const double *base = k == 2 ? sf : yprime;
    if (!evaluate(k == 2 ? a + da : a, pv, yp)) return fatal();
    for (fint j = 0; j < neq; ++j) pv[j] = yp[j] - base[j];
    fbnd = std::max(fbnd, deabmMaxNorm(yp, neq));
    delf = deabmMaxNorm(pv, neq);
    if (delf >= big * std::fabs(dely)) {
      dfdub = big;
      break;
    }
    dfdub = std::max(dfdub, delf / std::fabs(dely));
    if (k == passes) break;
    // The next perturbation: the differences, then the solution itself, with
    // the signs of the first slopes that were not zero.
    if (delf == 0.0) delf = 1.0;
    for (fint j = 0; j < neq; ++j) {
      double dy;
      if (k == 2) {
        dy = y[j];
        if (dy == 0.0) dy = dely / relper;
      } else {
        dy = std::fabs(pv[j]);
        if (dy == 0.0) dy = delf;
      }
      if (spy[j] == 0.0) spy[j] = yp[j];
      if (spy[j] != 0.0) dy = std::copysign(dy, spy[j]);
      yp[j] = dy;
    }
    delf = deabmMaxNorm(yp, neq);
  }

  // The second derivative bound and the tolerance give the step.
  const double ydpb = dfdxb + dfdub * fbnd;
  double tolmin = big, tolsum = 0.0;
  for (fint j = 0; j < neq; ++j) {
    const double tolexp = std::log10(etol[j]);
    tolmin = std::min(tolmin, tolexp);
    tolsum += tolexp;
  }
  const double tolp = std::pow(10.0, 0.5 * (tolsum / neq + tolmin) / (order + 1));
  h = absdx;
  if (ydpb == 0.0 && fbnd == 0.0) {
    if (tolp < 1.0) h = absdx * tolp;
  } else if (ydpb == 0.0) {
    if (tolp < fbnd * absdx) h = tolp / fbnd;
  } else {
    const double srydpb = std::sqrt(0.5 * ydpb);
    if (tolp < srydpb * absdx) h = tolp / srydpb;
  }
  if (h * dfdub > 1.0) h = 1.0 / dfdub;
  h = std::max(h, 100.0 * small * std::fabs(a));
  if (h == 0.0) h = small * absdx;
  h = std::copysign(h, dx);
  return kEntryReadIdid;
}

}  // namespace deabm
