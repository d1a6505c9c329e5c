// RPDAB2: the root check of DASSL with crossing functions (the root check of
// Petzold's DDASRT; its Illinois-modified secant locator is common/root_locator), with crossing
// directions, a search that survives crossing functions that cannot be
// evaluated, the post-output model hooks around the search, the step monitor
// of the event log, and a root resolution held far from t = 0 to the time
// covered since the run's origin (common::rootResolution).
#include <algorithm>
#include <cmath>

#include "files/diagnostics.h"
#include "integrators/common/root_locator.h"
#include "integrators/dassl/dassl_internal.h"
#include "integrators/integrator_env.h"

namespace dassl {

namespace env = integrator_env;
using common::RootLocator;
using common::kAllGood;
using common::kGoodAfterFailure;

namespace {

// Crossing functions at t with the current X; result 0 ok, 1 failed, -888 stop.
int evaluate(Call &c, const Roots &r, double t, double *x, double *g) {
  countOn(c.idum(kCrossingEvals));
  return r.g(c.control, &t, x, g, c.rpar, c.ipar);
}

bool anyZero(const double *g, fint ng) {
  for (fint i = 0; i < ng; ++i)
    if (g[i] == 0.0) return true;
  return false;
}

}  // namespace

int RPDAB2(Call &c, const Roots &r, int job, double tn, double tout, double *x, double *xd,
           fint oneStep, fint &irt) {
  const fint ng = r.ng, neq = c.neq;
  std::fill(r.jroot, r.jroot + ng, 0);
  irt = 0;
  const double psi1 = c.dum(kPsi);
  const double *psi = c.dum.at(kPsi);
  const fint kold = c.idum(kOrderOld);
  const double uround = c.dum(kUround);
  const double hming = common::rootResolution(tn, psi1, uround, env::runOrigin());
  const double tol6 = 6.0 * 1e-14 * std::max(std::fabs(tn), std::fabs(tout));
  double &t0 = c.dum(kRootT0);
  auto fatal = [&] {
    env::trace("RPDAB2");
    return 1;
  };
  // A small advance of X from t0 along the first difference.
  auto nudge = [&]() {
    const double step = std::copysign(hming, psi1);
    t0 += step;
    const double *phi2 = c.phiColumn(2);
    for (fint i = 0; i < neq; ++i) x[i] += (step / psi1) * phi2[i];
  };

  if (job == 1) {
    interpolate(tn, t0, x, xd, neq, kold, c.phi, psi);
    c.idum(kCrossingEvals) = 0;
    if (evaluate(c, r, t0, x, r.g0) != 0) return fatal();
    if (!anyZero(r.g0, ng)) return 0;
    nudge();
    if (evaluate(c, r, t0, x, r.g0) != 0) return fatal();
    if (anyZero(r.g0, ng)) irt = -1;
    return 0;
  }

  if (job == 2) {
    if (c.idum(r.rootLastSlot) == 1) {
      interpolate(tn, t0, x, xd, neq, kold, c.phi, psi);
      if (evaluate(c, r, t0, x, r.g0) != 0) return fatal();
      if (anyZero(r.g0, ng)) {
        const double step = std::copysign(hming, psi1);
        if ((t0 + step - tn) * psi1 < 0.0) {
          t0 += step;
          interpolate(tn, t0, x, xd, neq, kold, c.phi, psi);
        } else {
          nudge();
        }
        if (evaluate(c, r, t0, x, r.g0) != 0) return fatal();
        for (fint i = 0; i < ng; ++i)
          if (r.g0[i] == 0.0) {
            r.jroot[i] = 1;
            irt = 1;
          }
        if (irt == 1) return 0;
      }
    }
    if (tn == c.dum(kRootTlast)) return 0;
  }

  // Job 3: search the interval from t0 to the step end (or TOUT) for a root.
  const bool eventLog = (env::settingsWord(env::kSettingsFlags) & env::kFlagEventLog) != 0;
  const int kind = env::modelKind();
  const bool dassl = env::methodNumber() == 8;
  fint ngArg = ng;
  if (eventLog) dsStepMonInit(&ngArg, r.g0, t0);
  if (kind != 0) env::setSettingsWord(env::kSettingsIndicatorMode, 0);

  double t1;
  if ((oneStep == 1 && !env::eventIterationRunning()) || (tout - tn) * psi1 >= 0.0) {
    t1 = tn;
    const double *phi1 = c.phiColumn(1);
    std::copy(phi1, phi1 + neq, x);
  } else {
    t1 = tout;
    if ((t1 - t0) * psi1 <= 0.0) return 0;
    interpolate(tn, t1, x, xd, neq, kold, c.phi, psi);
  }
  int fail = kAllGood;
  auto evaluateTracked = [&](double t, double *g) {
    const int result = evaluate(c, r, t, x, g);
    if (result == -888) return false;
    fail = common::afterEvaluation(fail, result);
    return true;
  };
  if (!evaluateTracked(t1, r.g1)) return fatal();
  double lastEvaluation = t1;

  RootLocator loc{ng,          hming,       tol6,          tout,          r.jcross,
              r.jroot,     r.g0,        r.g1,          r.gx,          t0,
              c.dum(kRootAlpha), c.dum(kRootX2), c.idum(kStepAccepted), c.idum(kRootImax)};
  loc.x1 = t1;
  int jflag = loc.step(0, fail);
  bool firstRequest = true, interiorTrial = false;
  while (jflag == 1) {
    if (kind != 0 && fail == kAllGood && dassl) {
      env::setSettingsWord(env::kSettingsHookMode, lastEvaluation >= loc.x ? 15 : 7);
      env::postOutputHook(false, lastEvaluation);
      env::setSettingsWord(env::kSettingsHookMode, 0);
      lastEvaluation = loc.x;
    }
    if (kind != 0 && firstRequest) {
      // Implicit models: look at the right end once more in the alternative
      // indicator mode before searching.
      firstRequest = false;
      env::setSettingsWord(env::kSettingsIndicatorMode, 1);
      if (!evaluateTracked(t1, r.g1)) return fatal();
      lastEvaluation = t1;
      loc.x1 = t1;
      jflag = loc.step(0, fail);
      continue;
    }
    interpolate(tn, loc.x, x, xd, neq, kold, c.phi, psi);
    if (!evaluateTracked(loc.x, r.gx)) return fatal();
    interiorTrial = true;
    jflag = loc.step(1, fail);
  }
  if (kind != 0 && !interiorTrial) env::setSettingsWord(env::kSettingsIndicatorMode, 0);

  if (eventLog) {
    double e1 = 0.0, e2 = 0.0;
    const int stopKind = env::driverStopKind(e1, e2);
    const double reach = t1 * 1.0000000000000222;
    if (jflag == 2 || jflag == 3 ||
        ((stopKind == 2 || stopKind == 3) && (reach >= e1 || reach >= e2))) {
      double t1Arg = t1;
      dsStepMonCheck(&ngArg, r.g0, r.g1, t0, t1Arg, r.jroot, nullptr);
    }
    dsStepMonUpdate(&ngArg, r.g0, t0);
  }
  t0 = loc.x;
  for (fint i = 0; i < ng; ++i) r.g0[i] = r.gx[i];

  if (jflag == 4) {
    if (fail == kAllGood && dassl) {
      env::setSettingsWord(env::kSettingsHookMode, 1);
      env::postOutputHook(false, loc.x);
      env::setSettingsWord(env::kSettingsHookMode, 0);
      env::setHookMarker(loc.x);
    }
    return 0;
  }
  interpolate(tn, loc.x, x, xd, neq, kold, c.phi, psi);
  irt = 1;
  if (fail == kGoodAfterFailure) {
    irt = 14;
    return 0;
  }
  if (fail == kAllGood && dassl) {
    env::setSettingsWord(env::kSettingsHookMode, kind != 0 ? -2 : 1);
    env::postOutputHook(false, loc.x);
    env::setSettingsWord(env::kSettingsHookMode, 0);
    env::setHookMarker(loc.x);
  }
  return 0;
}

}  // namespace dassl
