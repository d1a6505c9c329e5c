// RPDOC4: the root check of LSODAR (the published RCHEK; its Illinois-modified
// secant locator ROOTS is common/root_locator, shared with DASSL bit for bit).
// Additions: crossing directions, indicators whose evaluation fails steer the
// search and can end it at the edge of the failing region (IRT 14), TOUT as the
// right end of the search during event iterations in one-step mode, the step
// monitor of the event log, and a root resolution held far from t = 0 to the
// time covered since the run's origin (common::rootResolution).
#include <algorithm>
#include <cmath>

#include "files/diagnostics.h"
#include "integrators/common/root_locator.h"
#include "integrators/integrator_env.h"
#include "integrators/odepack/odepack.h"
#include "integrators/odepack/odepack_internal.h"

namespace odepack {

namespace env = integrator_env;
using common::kAllGood;
using common::kGoodAfterFailure;

namespace {

bool anyZero(const double *g, fint ng) {
  return std::any_of(g, g + ng, [](double v) { return v == 0.0; });
}

}  // namespace

int RPDOC4(int job, Call &c, const Roots &r, LsodarRootCommon &rc, fint &irt) {
  LsodeCommon &s = c.ls;
  const fint ng = r.ng, n = s.N;
  double *g0 = c.dum.at(rc.LG0), *g1 = c.dum.at(rc.LG1), *gx = c.dum.at(rc.LGX);
  double *y = c.y;
  std::fill(r.jroot, r.jroot + ng, 0);
  irt = 0;
  const double hming = common::rootResolution(s.TN, s.H, s.UROUND, env::runOrigin());
  const double tolt = 3.0 * s.UROUND * std::max(std::fabs(s.TN), std::fabs(rc.TOUTC));
  auto fatal = [] {
    env::trace("RPDOC4");
    return 1;
  };
  // Indicators at t with the current Y; the callback's result.
  auto evaluate = [&](double t, double *g) {
    countOn(rc.NGE);
    return r.g(c.control, &t, y, g, c.rpar, c.ipar);
  };
  auto interpolate = [&](double t) { return RPDOZ3(t, 0, c.yh(1), s.NYH, y) == 0; };
  // T0 moved by the root resolution, Y along the first derivative.
  auto nudge = [&] {
    const double step = std::copysign(hming, s.H);
    rc.T0 += step;
    const double *yh2 = c.yh(2);
    for (fint i = 0; i < n; ++i) y[i] += (step / s.H) * yh2[i];
  };

  if (job == 1) {
    rc.T0 = s.TN;
    rc.NGE = 0;
    if (evaluate(rc.T0, g0) != 0) return fatal();
    if (!anyZero(g0, ng)) return 0;
    nudge();
    if (evaluate(rc.T0, g0) != 0) return fatal();
    if (anyZero(g0, ng)) irt = -1;
    return 0;
  }

  if (job == 2) {
    if (rc.IRFND == 1) {
      // The last call ended at a root at T0: look just beyond it.
      if (!interpolate(rc.T0)) return fatal();
      if (evaluate(rc.T0, g0) != 0) return fatal();
      if (anyZero(g0, ng)) {
        const double step = std::copysign(hming, s.H);
        if ((rc.T0 + step - s.TN) * s.H < 0.0) {
          rc.T0 += step;
          if (!interpolate(rc.T0)) return fatal();
        } else {
          nudge();
        }
        if (evaluate(rc.T0, g0) != 0) return fatal();
        for (fint i = 0; i < ng; ++i)
          if (g0[i] == 0.0) {
            r.jroot[i] = 1;
            irt = 1;
          }
        if (irt == 1) return 0;
      }
    }
    if (s.TN == rc.TLAST) return 0;
  }

  // Job 3: search from T0 to the step end (or TOUT) for the first root.
  const bool eventLog = (env::settingsWord(env::kSettingsFlags) & env::kFlagEventLog) != 0;
  fint ngArg = ng;
  if (eventLog) dsStepMonInit(&ngArg, g0, rc.T0);
  const int task = rc.ITASKC;
  double t1;
  if (task == 2 || task == 3 || (task == 5 && !env::eventIterationRunning()) ||
      (rc.TOUTC - s.TN) * s.H >= 0.0) {
    t1 = s.TN;
    std::copy(c.yh(1), c.yh(1) + n, y);
  } else {
    t1 = rc.TOUTC;
    if ((t1 - rc.T0) * s.H <= 0.0) return 0;
    if (!interpolate(t1)) return fatal();
  }
  int fail = kAllGood;
  // An evaluation that fails steers the search; a termination request is fatal.
  auto tracked = [&](double t, double *g) {
    const int result = evaluate(t, g);
    if (result == -888) return false;
    fail = common::afterEvaluation(fail, result);
    return true;
  };
  if (!tracked(t1, g1)) return fatal();
  common::RootLocator loc{ng,    hming,    tolt,     rc.TOUTC, r.jcross, r.jroot, g0,
                          g1,    gx,       rc.T0,    rc.ALPHA, rc.X2,    rc.LAST, rc.IMAX};
  loc.x1 = t1;
  int jflag = loc.step(0, fail);
  while (jflag == 1) {
    if (!interpolate(loc.x)) return fatal();
    if (!tracked(loc.x, gx)) return fatal();
    jflag = loc.step(1, fail);
  }
  if (eventLog) {
    double e1 = 0.0, e2 = 0.0;
    const int stopKind = env::driverStopKind(e1, e2);
    const double reach = loc.x1 * 1.0000000000000222;
    if (jflag == 2 || jflag == 3 ||
        ((stopKind == 2 || stopKind == 3) && (reach >= e1 || reach >= e2)))
      dsStepMonCheck(&ngArg, g0, g1, rc.T0, loc.x1, r.jroot, nullptr);
    dsStepMonUpdate(&ngArg, g0, rc.T0);
  }
  rc.T0 = loc.x;
  std::copy(gx, gx + ng, g0);
  if (jflag == 4) return 0;
  if (!interpolate(loc.x)) return fatal();
  irt = fail == kGoodAfterFailure ? 14 : 1;
  return 0;
}

}  // namespace odepack

void lsodarMarkRoot(bool withTime, double t) {
  LsodarRootCommon &rc = integrator_env::state().odepack.root;
  if (rc.IRFND == 0) rc.IRFND = 1;
  if (withTime) rc.T0 = t;
}
