// RPDOA4: one step of the variable-order, variable-step Adams PECE method of
// Shampine and Gordon (their STEP, orders 1 to 12, modified divided differences,
// local extrapolation), with the coefficient bookkeeping of the published DEABM:
// V holds the integration coefficients of the rows that stay valid while the step
// size does not change, so that a constant step recomputes only one row, and the
// positions IV remember where the entries of a later raised order are kept.
// Deliberate deviation: a step that is lost in TI also counts as too small, so
// that repeated failures at TI = 0 end instead of halving the step for ever.
// Far from t = 0 a step is the distance T moves (common/covered_step.h).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

#include "integrators/common/covered_step.h"
#include "integrators/common/finite.h"
#include "integrators/deabm/deabm_internal.h"
#include "integrators/integrator_env.h"

namespace env = integrator_env;

namespace deabm {
namespace {

constexpr double kTwo[13] = {2.0,   4.0,   8.0,    16.0,   32.0,   64.0,  128.0,
                             256.0, 512.0, 1024.0, 2048.0, 4096.0, 8192.0};
constexpr double kGstr[13] = {0.5,    0.0833, 0.0417,  0.0264,  0.0188,  0.0143, 0.0114,
                              0.00936, 0.00789, 0.00679, 0.00592, 0.00524, 0.00468};
double TWO(int i) { return kTwo[i - 1]; }
double GSTR(int i) { return kGstr[i - 1]; }

constexpr double kSmall = 1e-14;  // the unit roundoff

// f(t, y) into out, counted; false when the model ends the step.
bool evaluate(Step &s, double t, double *y, double *out) {
  if (s.f(s.control, &t, y, out, s.rpar, s.ipar) == 1) return false;
  countOn(s.IDUM(kEvaluations));
  return true;
}

// Block 1: the coefficients of the step about to be attempted with order K.
void coefficients(Step &s, double h) {
  const Layout &L = s.L;
  Vec1<double> ALPHA = L.alpha(), BETA = L.beta(), PSI = L.psi(), V = L.v(), W = L.w();
  Vec1<double> SIG = L.sig(), G = L.g(), GI = L.gi();
  Vec1<fint> IV{s.IDUM.at(kIv)};
  const fint K = s.IDUM(kKord), KOLD = s.IDUM(kKold);
  fint &NS = s.IDUM(kNs), &KPREV = s.IDUM(kKprev), &IVC = s.IDUM(kIvc), &KGI = s.IDUM(kKgi);
  if (h != L.hold()) NS = 0;
  if (NS <= KOLD) NS += 1;
  if (K < NS) return;  // every coefficient in use is one of a constant step

  BETA(NS) = 1.0;
  ALPHA(NS) = 1.0 / NS;
  double temp1 = h * NS;
  SIG(NS + 1) = 1.0;
  for (int i = NS + 1; i <= K; ++i) {
    const double temp2 = PSI(i - 1);
    PSI(i - 1) = temp1;
    BETA(i) = BETA(i - 1) * PSI(i - 1) / temp2;
    temp1 = temp2 + h;
    ALPHA(i) = h / temp1;
    SIG(i + 1) = i * ALPHA(i) * SIG(i);
  }
  PSI(K) = temp1;

  if (NS == 1) {
    // A new step size: V and W start again from the second row.
    for (int iq = 1; iq <= K; ++iq) {
      V(iq) = 1.0 / (iq * (iq + 1.0));
      W(iq) = V(iq);
    }
    IVC = 0;
    KGI = 0;
    if (K > 1) {
      KGI = 1;
      GI(1) = W(2);
    }
  } else {
    if (K > KPREV) {
      // The order was raised: extend the diagonal of V for the new order, from
      // its second row or from the entry kept when the order was last lowered.
      int first;
      if (IVC == 0) {
        V(K) = 1.0 / (K * (K + 1.0));
        first = 2;
      } else {
        first = K + 2 - IV(IVC);
        IVC -= 1;
      }
      for (int i = first + 1; i <= NS; ++i) V(K + 2 - i) -= ALPHA(i - 1) * V(K + 3 - i);
    }
    // The next row of the constant-step coefficients.
    const int last = K + 1 - NS;
    for (int iq = 1; iq <= last; ++iq) V(iq) -= ALPHA(NS) * V(iq + 1);
    for (int iq = 1; iq <= kMaxOrder; ++iq) W(iq) = V(iq);
    G(NS + 1) = W(1);
    if (last > 1) {
      GI(NS) = W(2);
      KGI = NS;
    }
    if (K < KOLD && IVC < 10) {
      // Lowered: where the entry of the previous order stays for a later raise
      // (at most six lowerings fit in one run of constant steps).
      IVC += 1;
      IV(IVC) = K + 3 - NS;
    }
  }
  KPREV = K;
  for (int i = NS + 2; i <= K + 1; ++i) {
    for (int iq = 1; iq <= K + 2 - i; ++iq) W(iq) -= ALPHA(i - 1) * W(iq + 1);
    G(i) = W(1);
  }
}

// One column of block 2's prediction: p += g column, column += next (vectors
// that never overlap).
void predictColumn(fint n, double *__restrict p, double *__restrict column, double g,
                   const double *__restrict next) {
  for (fint l = 0; l < n; ++l) {
    p[l] += g * column[l];
    column[l] += next[l];
  }
}

// sqrt(sum_l (v_l / wt_l)^2).
double weighted(fint n, const double *v, const double *wt) {
  double sum = 0.0;
  for (fint l = 0; l < n; ++l) sum += (v[l] / wt[l]) * (v[l] / wt[l]);
  return std::sqrt(sum);
}

// Block 4's correction, Y = P + gamma (YP - PHI(1)) (less PHI(16) under the
// rounding control, whose PHI(15) takes what the sum rounded off), with P taking
// the old Y. False, with Y and P as they were, when the new state is not finite: a
// state that overflows while f stays finite leaves every difference, and so every
// error estimate, finite. The test rides on the correction's own pass; under the
// rounding control, which overwrites PHI(15) as it goes, a pass of its own comes
// first.
bool correct(const Step &s, double gamma) {
  const Layout &L = s.L;
  const fint n = s.neq;
  double *yy = L.yy(), *p = L.p();
  const double *yp = L.yp(), *phi1 = L.phi(1);
  if (s.nornd) {
    uint64_t nonFinite = 0;
    for (fint l = 0; l < n; ++l) {
      const double previous = yy[l];
      yy[l] = p[l] + gamma * (yp[l] - phi1[l]);
      nonFinite |= common::nonFiniteBits(yy[l]);
      p[l] = previous;
    }
    if (nonFinite == 0) return true;
    for (fint l = 0; l < n; ++l) std::swap(yy[l], p[l]);
    return false;
  }
  double *phi15 = L.phi(15);
  const double *phi16 = L.phi(16);
  uint64_t nonFinite = 0;
  for (fint l = 0; l < n; ++l)
    nonFinite |= common::nonFiniteBits(p[l] + (gamma * (yp[l] - phi1[l]) - phi16[l]));
  if (nonFinite != 0) return false;
  for (fint l = 0; l < n; ++l) {
    const double previous = yy[l];
    const double rho = gamma * (yp[l] - phi1[l]) - phi16[l];
    yy[l] = p[l] + rho;
    phi15[l] = (yy[l] - p[l]) - rho;
    p[l] = previous;
  }
  return true;
}

}  // namespace

int RPDOA4(Step &s) {
  const Layout &L = s.L;
  const fint n = s.neq;
  double &x = L.DUM(kTi), &h = L.DUM(kH), &eps = L.DUM(kEps);
  double &xold = L.xold(), &hold = L.hold();
  const double twou = L.twou(), fouru = L.fouru();
  Vec1<double> PSI = L.psi(), BETA = L.beta(), SIG = L.sig(), G = L.g();
  fint &K = s.IDUM(kKord), &KOLD = s.IDUM(kKold), &NS = s.IDUM(kNs);
  double *yy = L.yy(), *yp = L.yp(), *wt = L.wt(), *p = L.p();
  auto fatal = [] {
    env::trace("RPDOA4");
    return kEntryFatal;
  };

  // Block 0: is the step, or the tolerance, too small for the unit roundoff?
  s.crash = true;
  if (std::fabs(h) < fouru * std::fabs(x)) {
    h = std::copysign(fouru * std::fabs(x), h);
    return kEntryReadIdid;
  }
  const double p5eps = 0.5 * eps;
  const double round = twou * weighted(n, yy, wt);
  if (p5eps < round) {
    eps = 2.0 * round * (1.0 + fouru);
    return kEntryReadIdid;
  }
  s.crash = false;
  G(1) = 1.0;
  G(2) = 0.5;
  SIG(1) = 1.0;
  if (s.start) {
    // The first step: order 1 from the derivative, its size from HSTART.
    double *phi1 = L.phi(1), *phi2 = L.phi(2);
    for (fint l = 0; l < n; ++l) {
      phi1[l] = yp[l];
      phi2[l] = 0.0;
    }
    double h0 = 0.0;
    if (RPDOA5(s.control, s.f, n, x, x + h, yy, yp, wt, 1, s.IDUM(kEvaluations), kSmall,
               std::sqrt(DBL_MAX), L.phi(3), L.phi(4), L.phi(5), L.phi(6), s.rpar, s.ipar,
               h0) != 0)
      return fatal();
    h = h0;
    hold = 0.0;
    K = 1;
    KOLD = 0;
    s.IDUM(kKprev) = 0;
    s.start = false;
    s.phase1 = true;
    s.nornd = true;
    if (p5eps <= 100.0 * round) {
      s.nornd = false;
      double *phi15 = L.phi(15);
      for (fint l = 0; l < n; ++l) phi15[l] = 0.0;
    }
  }

  int ifail = 0;
  double erk, erkm1 = 0.0, erkm2 = 0.0;
  int knew;
  for (;;) {
    // The step is the distance X moves; PHI(1) holds the derivative at X, YY
    // the state, and the error test weighs with WT against EPS.
    h = common::coveredStep(
        x, h, HUGE_VAL, s.relativeTolerance, s.shiftAllowance,
        [&] { return weighted(n, L.phi(1), wt) / eps; }, [&] { return weighted(n, yy, wt) / eps; });
    coefficients(s, h);

    // Block 2: predict, evaluate, estimate the errors of orders K-2 .. K.
    countOn(s.IDUM(kKsteps));
    for (int i = NS + 1; i <= K; ++i) {
      double *column = L.phi(i);
      const double b = BETA(i);
      for (fint l = 0; l < n; ++l) column[l] *= b;
    }
    {
      double *column1 = L.phi(K + 1), *column2 = L.phi(K + 2);
      for (fint l = 0; l < n; ++l) {
        column2[l] = column1[l];
        column1[l] = 0.0;
        p[l] = 0.0;
      }
    }
    for (int j = 1; j <= K; ++j) {
      const int i = K + 1 - j;
      double *column = L.phi(i);
      const double *next = L.phi(i + 1);
      predictColumn(n, p, column, G(i), next);
    }
    if (s.nornd) {
      for (fint l = 0; l < n; ++l) p[l] = yy[l] + h * p[l];
    } else {
      double *phi15 = L.phi(15), *phi16 = L.phi(16);
      for (fint l = 0; l < n; ++l) {
        const double tau = h * p[l] - phi15[l];
        p[l] = yy[l] + tau;
        phi16[l] = (p[l] - yy[l]) - tau;
      }
    }
    xold = x;
    x += h;
    const double absh = std::fabs(h);
    if (!evaluate(s, x, p, yp)) return fatal();

    double sumK = 0.0, sumKm1 = 0.0, sumKm2 = 0.0;
    {
      const double *phi1 = L.phi(1);
      const double *phiK = L.phi(K);
      const double *phiKm1 = K >= 2 ? L.phi(K - 1) : nullptr;
      for (fint l = 0; l < n; ++l) {
        const double d = (yp[l] - phi1[l]) / wt[l];
        sumK += d * d;
        if (K >= 2) {
          const double a = phiK[l] / wt[l] + d;
          sumKm1 += a * a;
        }
        if (K >= 3) {
          const double a = phiKm1[l] / wt[l] + d;
          sumKm2 += a * a;
        }
      }
    }
    if (K >= 3) erkm2 = absh * SIG(K - 1) * GSTR(K - 2) * std::sqrt(sumKm2);
    if (K >= 2) erkm1 = absh * SIG(K) * GSTR(K - 1) * std::sqrt(sumKm1);
    const double err = absh * std::sqrt(sumK) * (G(K) - G(K + 1));
    erk = absh * std::sqrt(sumK) * SIG(K + 1) * GSTR(K);
    knew = K;
    if (K >= 3 && std::fmax(erkm1, erkm2) <= erk) knew = K - 1;
    if (K == 2 && erkm1 <= 0.5 * erk) knew = K - 1;

    if (err <= eps && correct(s, h * G(K + 1))) break;

    // Block 3: the step failed. Restore X, PHI and PSI and try a smaller one.
    s.phase1 = false;
    x = xold;
    for (int i = 1; i <= K; ++i) {
      double *column = L.phi(i);
      const double *next = L.phi(i + 1);
      const double b = 1.0 / BETA(i);
      for (fint l = 0; l < n; ++l) column[l] = b * (column[l] - next[l]);
    }
    for (int i = 2; i <= K; ++i) PSI(i - 1) = PSI(i) - h;
    ifail += 1;
    double factor = 0.5;
    if (ifail >= 3) {
      if (ifail > 3 && p5eps < 0.25 * erk) factor = std::sqrt(p5eps / erk);
      knew = 1;
    }
    h *= factor;
    K = knew;
    NS = 0;
    if (std::fabs(h) < fouru * std::fabs(x) || x + h == x) {  // the latter at TI = 0
      s.crash = true;
      h = std::copysign(fouru * std::fabs(x), h);
      eps += eps;
      return kEntryReadIdid;
    }
  }

  // Block 4: the step is accepted and corrected. Evaluate, update the differences.
  common::stepTaken(s.shiftAllowance);
  KOLD = K;
  hold = h;
  if (!evaluate(s, x, yy, yp)) return fatal();
  {
    double *phiK1 = L.phi(K + 1), *phiK2 = L.phi(K + 2);
    const double *phi1 = L.phi(1);
    for (fint l = 0; l < n; ++l) {
      phiK1[l] = yp[l] - phi1[l];
      phiK2[l] = phiK1[l] - phiK2[l];
    }
    for (int i = 1; i <= K; ++i) {
      double *column = L.phi(i);
      for (fint l = 0; l < n; ++l) column[l] += phiK1[l];
    }
  }

  // The order of the next step: lower it when the lower-order estimates are
  // smaller, raise it while the differences keep falling (or in the start phase).
  double erkp1 = 0.0;
  const double absh = std::fabs(h);
  if (knew == K - 1 || K == kMaxOrder) s.phase1 = false;
  enum { kKeep, kRaise, kLower } change = kKeep;
  if (s.phase1) {
    change = kRaise;
  } else if (knew == K - 1) {
    change = kLower;
  } else if (K + 1 <= NS) {
    erkp1 = absh * GSTR(K + 1) * weighted(n, L.phi(K + 2), wt);
    if (K == 1) {
      if (erkp1 < 0.5 * erk) change = kRaise;
    } else if (erkm1 <= std::fmin(erk, erkp1)) {
      change = kLower;
    } else if (erkp1 < erk && K != kMaxOrder) {
      change = kRaise;
    }
  }
  if (change == kRaise) {
    K += 1;
    erk = erkp1;
  } else if (change == kLower) {
    K -= 1;
    erk = erkm1;
  }

  // The step size of the next step: doubled while the error allows it, else kept
  // or reduced by at most a half.
  double hnew = h + h;
  if (!s.phase1 && p5eps < erk * TWO(K + 1)) {
    hnew = h;
    if (p5eps < erk) {
      const double r = std::pow(p5eps / erk, 1.0 / (K + 1));
      hnew = absh * std::fmax(0.5, std::fmin(0.9, r));
      hnew = std::copysign(std::fmax(hnew, fouru * std::fabs(x)), h);
    }
  }
  h = hnew;
  return kEntryReadIdid;
}

}  // namespace deabm
