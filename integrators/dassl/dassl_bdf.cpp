// The published parts of one DASSL step (Petzold's DDASTP): the coefficients of
// the fixed-leading-coefficient BDF formulas in divided-difference form, the
// prediction, the error estimates with the order selection, the history update
// of an accepted step and its restoring after a failed one. DASSL, IDASSL and
// ODASSL take their steps with these and their own correctors.
// Far from t = 0 the step of an attempt is the distance TN moves
// (common/covered_step.h).
#include <algorithm>
#include <cmath>
#include <limits>

#include "integrators/common/covered_step.h"
#include "integrators/common/finite.h"
#include "integrators/dassl/dassl_internal.h"

namespace dassl {

void beginIntegration(Call &c, double h) {
  c.idum(kErrorFails) = 0;
  c.idum(kConvFails) = 0;
  c.idum(kOrder) = 1;
  c.idum(kOrderOld) = 0;
  c.idum(kNs) = 0;
  c.dum(kHold) = 0.0;
  c.dum(kPsi) = h;
  c.info[kInfoStart - 1] = 1;
}

namespace {

Attempt attemptWithStep(Call &c, double &tn, double h) {
  const fint neq = c.neq;
  Vec1<double> alpha{c.dum.at(kAlpha)}, beta{c.dum.at(kBeta)}, gamma{c.dum.at(kGamma)},
      psi{c.dum.at(kPsi)}, sigma{c.dum.at(kSigma)};
  const fint k = c.idum(kOrder), kold = c.idum(kOrderOld);
  fint &ns = c.idum(kNs);
  Attempt a{};
  a.told = tn;
  a.k = k;
  a.kp1 = k + 1;
  a.kp2 = k + 2;
  a.km1 = k - 1;
  if (h != c.dum(kHold) || k != kold) ns = 0;
  ns = std::min(ns + 1, kold + 2);
  if (a.kp1 >= ns) {
    beta(1) = 1.0;
    alpha(1) = 1.0;
    double temp1 = h;
    gamma(1) = 0.0;
    sigma(1) = 1.0;
    for (fint i = 2; i <= a.kp1; ++i) {
      const double temp2 = psi(i - 1);
      psi(i - 1) = temp1;
      beta(i) = beta(i - 1) * psi(i - 1) / temp2;
      temp1 = temp2 + h;
      alpha(i) = h / temp1;
      sigma(i) = (i - 1) * sigma(i - 1) * alpha(i);
      gamma(i) = gamma(i - 1) + alpha(i - 1) / h;
    }
    psi(a.kp1) = temp1;
  }
  double alpha0 = 0.0;
  a.alphas = 0.0;
  for (fint i = 1; i <= k; ++i) {
    a.alphas -= 1.0 / i;
    alpha0 -= alpha(i);
  }
  a.cj = -a.alphas / h;
  a.ck = std::max(std::fabs(alpha(a.kp1) + a.alphas - alpha0), alpha(a.kp1));
  if (a.kp1 >= ns + 1)
    for (fint j = ns + 1; j <= a.kp1; ++j) {
      double *column = c.phiColumn(j);
      for (fint i = 0; i < neq; ++i) column[i] *= beta(j);
    }
  tn += h;
  return a;
}

}  // namespace

Attempt beginAttempt(Call &c, double &tn, double &h) {
  // The step is the distance TN moves; the slope is the history's first
  // difference over the last step, the state its first column.
  h = common::coveredStep(
      tn, h, c.hmax, c.relativeTolerance, c.shiftAllowance,
      [&c] { return norm(c.neq, c.phiColumn(2), c.wt) / std::fabs(c.dum(kPsi)); },
      [&c] { return norm(c.neq, c.phiColumn(1), c.wt); });
  return attemptWithStep(c, tn, h);
}

namespace {

// d := a + b over n elements, and whether an element of x is not finite (not 0).
uint64_t sumAndTest(fint n, double *__restrict d, const double *__restrict a,
                    const double *__restrict b, const double *__restrict x) {
  uint64_t nonFinite = 0;
  for (fint i = 0; i < n; ++i) {
    d[i] = a[i] + b[i];
    nonFinite |= common::nonFiniteBits(x[i]);
  }
  return nonFinite;
}

// x += c, xd += g c over n elements: one column of the prediction.
void addColumn(fint n, double *__restrict x, double *__restrict xd, double g,
               const double *__restrict column) {
  for (fint i = 0; i < n; ++i) {
    x[i] += column[i];
    xd[i] += g * column[i];
  }
}

// d += a over n elements.
void add(fint n, double *__restrict d, const double *__restrict a) {
  for (fint i = 0; i < n; ++i) d[i] += a[i];
}

}  // namespace

void predict(const Call &c, fint kp1, double *x, double *xd) {
  const fint neq = c.neq;
  Vec1<double> gamma{c.dum.at(kGamma)};
  const double *phi1 = c.phiColumn(1);
  for (fint i = 0; i < neq; ++i) {
    x[i] = phi1[i];
    xd[i] = 0.0;
  }
  for (fint j = 2; j <= kp1; ++j) addColumn(neq, x, xd, gamma(j), c.phiColumn(j));
}

Estimate estimate(Call &c, fint n, const Attempt &a, const double *x) {
  const fint neq = c.neq;
  Vec1<double> sigma{c.dum.at(kSigma)};
  const fint k = a.k;
  Estimate e{};
  e.enorm = norm(n, c.e, c.wt);
  const double erk = sigma(a.kp1) * e.enorm;
  e.terk = a.kp1 * erk;
  e.est = erk;
  e.knew = k;
  // The test of x rides on the first pass over the vectors below; order 1 has
  // none and passes over x alone.
  uint64_t nonFinite = 0;
  if (k == 1) nonFinite = common::allFinite(neq, x) ? 0 : 1;
  if (k > 1) {
    const double *phik1 = c.phiColumn(a.kp1);
    nonFinite = sumAndTest(neq, c.delta, phik1, c.e, x);
    e.erkm1 = sigma(k) * norm(n, c.delta, c.wt);
    e.terkm1 = k * e.erkm1;
    if (k == 2) {
      if (e.terkm1 <= 0.5 * e.terk) {
        e.knew = a.km1;
        e.est = e.erkm1;
      }
    } else {
      const double *phik = c.phiColumn(k);
      add(neq, c.delta, phik);
      const double erkm2 = sigma(a.km1) * norm(n, c.delta, c.wt);
      const double terkm2 = a.km1 * erkm2;
      if (std::max(e.terkm1, terkm2) <= e.terk) {
        e.knew = a.km1;
        e.est = e.erkm1;
      }
    }
  }
  e.err = nonFinite == 0 ? a.ck * e.enorm : std::numeric_limits<double>::infinity();
  return e;
}

bool acceptStep(Call &c, const Attempt &a, Estimate e, fint n, fint &phase, double &h,
                bool slowOrderOne) {
  const fint neq = c.neq, maxord = c.idum(kMaxord);
  fint &k = c.idum(kOrder);
  fint &kold = c.idum(kOrderOld);
  const fint ns = c.idum(kNs);
  common::stepTaken(c.shiftAllowance);
  countOn(c.idum(kSteps));
  const fint kdiff = k - kold;
  kold = k;
  c.dum(kHold) = h;
  bool chooseStep = true, raisedToThree = false;
  if (e.knew == a.km1 || k == maxord) phase = 1;
  if (phase == 0) {
    // Initial phase: raise the order and double the step.
    k = a.kp1;
    h *= 2.0;
    chooseStep = false;
  } else if (e.knew == a.km1) {
    k = a.km1;
    e.est = e.erkm1;
  } else if (k != maxord && a.kp1 < ns && kdiff != 1) {
    const double *phik2 = c.phiColumn(a.kp2);
    for (fint i = 0; i < neq; ++i) c.delta[i] = c.e[i] - phik2[i];
    const double erkp1 = norm(n, c.delta, c.wt) / a.kp2;
    const double terkp1 = a.kp2 * erkp1;
    bool raise = false;
    if (k == 1) {
      raise = terkp1 < 0.5 * e.terk;
    } else if (e.terkm1 <= std::min(e.terk, terkp1)) {
      k = a.km1;
      e.est = e.erkm1;
    } else {
      raise = terkp1 < e.terk && k < maxord;
    }
    if (raise) {
      k = a.kp1;
      e.est = erkp1;
      raisedToThree = k >= 3;
    }
  }
  if (chooseStep) {
    const double q = (k == 1 && slowOrderOne) ? 20.0 : k + 1.0;
    const double r = std::pow(2.0 * e.est + 0.0001, -1.0 / q);
    if (r >= 2.0)
      h *= 2.0;
    else if (r <= 1.0)
      h *= std::max(0.5, std::min(0.9, r));
  }
  // Update the differences for the next step.
  if (kold < maxord) {
    double *phik2 = c.phiColumn(a.kp2);
    for (fint i = 0; i < neq; ++i) phik2[i] = c.e[i];
  }
  double *phik1 = c.phiColumn(a.kp1);
  for (fint i = 0; i < neq; ++i) phik1[i] += c.e[i];
  for (fint j = a.kp1 - 1; j >= 1; --j) {
    double *column = c.phiColumn(j);
    const double *next = c.phiColumn(j + 1);
    for (fint i = 0; i < neq; ++i) column[i] += next[i];
  }
  return raisedToThree;
}

void restoreHistory(Call &c, double &tn, double h, const Attempt &a) {
  Vec1<double> beta{c.dum.at(kBeta)}, psi{c.dum.at(kPsi)};
  const fint ns = c.idum(kNs);
  tn = a.told;
  for (fint j = ns + 1; j <= a.kp1; ++j) {
    double *column = c.phiColumn(j);
    for (fint i = 0; i < c.neq; ++i) column[i] /= beta(j);
  }
  for (fint i = 2; i <= a.kp1; ++i) psi(i - 1) = psi(i) - h;
}

bool afterErrorTestFailure(Call &c, int &nef, const Estimate &e, double &h, double hmin,
                           fint &idid) {
  countOn(c.idum(kErrorFails));
  ++nef;
  fint &k = c.idum(kOrder);
  if (nef == 1) {
    k = e.knew;
    const double r = 0.9 * std::pow(2.0 * e.est + 0.0001, -1.0 / (k + 1));
    h *= std::max(0.25, std::min(0.9, r));
  } else if (nef == 2) {
    k = e.knew;
    h *= 0.25;
  } else {
    k = 1;
    h *= 0.25;
  }
  if (std::fabs(h) >= hmin) return true;
  idid = kIdidErrorTest;
  return false;
}

bool afterCorrectorFailure(Call &c, bool singular, fint ires, int &nsf, int &ncf, int nef,
                           double &h, double hmin, bool minimumCode, fint &idid) {
  countOn(c.idum(kConvFails));
  if (singular) {
    ++nsf;
    h *= 0.25;
    if (nsf < 3 && std::fabs(h) >= hmin) return true;
    idid = kIdidSingular;
    return false;
  }
  if (ires <= -2) {
    idid = kIdidResidualFatal;
    return false;
  }
  ++ncf;
  h *= 0.25;
  if (ncf < 10 && std::fabs(h) >= hmin) return true;
  idid = kIdidConvergence;
  if (ires < 0)
    idid = minimumCode && std::fabs(h) < hmin ? kIdidResidualFailsHmin : kIdidResidualFails;
  if (nef >= 3) idid = kIdidConvAfterErr;
  return false;
}

bool nonnegativeProjection(Call &c, const double *x) {
  for (fint i = 0; i < c.neq; ++i) c.delta[i] = std::min(x[i], 0.0);
  if (norm(c.neq, c.delta, c.wt) > 0.33) return false;
  for (fint i = 0; i < c.neq; ++i) c.e[i] -= c.delta[i];
  return true;
}

}  // namespace dassl
