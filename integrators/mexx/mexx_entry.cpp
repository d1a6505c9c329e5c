// RPDAM1: the entry of MEXX (after the extrapolation code MEXX of Lubich et al.
// for constrained mechanical systems): the counts of the dimension record, the
// input checks, the partition of DUM and the statistics; RPDAM2 (mexx_step.cpp)
// integrates. Deviations from the published code: at least 4 extrapolation
// columns, so that the order control never leaves the table; a zero HMAX is
// refused like a negative one; a relative tolerance too small for the unit
// roundoff is raised before IDID -2 is returned, with the set-up complete; an
// ATOL of 0 returns -3 before any -2; a singular projection matrix returns IDID
// -8 (reported by the driver) instead of ending silently.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "integrators/common/finite.h"
#include "integrators/common/lengths.h"
#include "integrators/integrator_env.h"
#include "integrators/mexx/mexx.h"
#include "integrators/mexx/mexx_internal.h"
#include "solvers/linear/linpack.h"

namespace env = integrator_env;
using common::clampLength;

namespace {

int64_t realWork(int64_t np, int64_t nl, int64_t ni, int64_t km) {
  const int64_t ntot = np + nl + ni;
  return km * (nl + 2 * np) + ntot * ntot + (nl + ni) * np + nl * nl + np + 4 * ntot + 1;
}

// The layout a continuation of these dimensions runs on: the one of its start.
bool layoutKnown(const MexxState &st, fint np, fint nl, fint ni) {
  return st.np == np && st.nl == nl && st.ni == ni && st.km >= 4 && st.km <= kMexxMaxColumns &&
         st.kopt >= 2 && st.kopt < st.km;
}

}  // namespace

fint mexxColumns(fint maxordGiven, fint maxord) {
  const fint km = maxordGiven == 1 ? std::min<fint>(12, std::max<fint>(2, maxord / 2)) : 12;
  return std::max<fint>(4, km);
}

fint mexxRealWorkLength(fint np, fint nl, fint ni, fint km) {
  return clampLength(realWork(np, nl, ni, km));
}

// The next step's substeps solve with the factors of the multiplier matrix that
// the last projection left, unless the step projects first.
int mexxHistoryMisfit(const MexxState &st, fint np, fint nl, fint ni, const fint *idum,
                      fint lidum, fint ldum) {
  if (!(np >= 1 && nl >= 0 && ni >= 0 && layoutKnown(st, np, nl, ni))) return 28;
  if (static_cast<int64_t>(np) + nl + ni > lidum) return 33;
  if (realWork(np, nl, ni, st.km) > ldum) return 32;
  if (st.projected != 0 && nl > 0 && !pivotsInRange(idum, nl)) return 28;
  return 0;
}

WorkLengths mexxWorkLengths(const MethodSizes &z) {
  const int64_t np = z.nf[0], nl = z.nf[3], ni = z.nf[4];
  const int64_t n = np + nl + ni;
  int64_t k = 24;
  if (z.ordmax != 0) k = std::max<int64_t>(std::min<int64_t>(z.ordmax, 24), 2);
  const int64_t formula = nl * nl + (nl + ni) * np + n * (n + k + 5) + 1;
  // The order the driver passes for MEXX: the experiment's, raised to 2.
  const fint given = z.ordmax > 0 ? 1 : 0;
  const fint maxord = static_cast<fint>(std::min<int64_t>(std::max<int64_t>(z.ordmax, 2), 24));
  const int64_t needed = realWork(np, nl, ni, mexxColumns(given, maxord));
  return {std::max(formula, needed), n};
}

int RPDAM1(HdaeRhsFn f, fint *dims, double *t, double *x, double *xd, double *tout, fint *info,
           double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid, double *dum,
           fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar, OdeJacobianFn jac) {
  MexxState &st = env::state().mexx;
  *idid = 0;
  auto refuse = [](int number, double r1 = 0.0, double r2 = 0.0, fint i1 = 0, fint i2 = 0) {
    env::inputError(number, r1, r2, i1, i2);
    return kEntryFatal;
  };
  for (int k = 1; k <= 20; ++k)
    if (info[k - 1] != 0 && info[k - 1] != 1) return refuse(1);
  const fint np = dims[0], nl = dims[1], ni = dims[2];
  if (np < 1) return refuse(2, 0.0, 0.0, np);
  if (nl < 0 || ni < 0) return refuse(2, 0.0, 0.0, std::min(nl, ni));
  const bool start = info[kInfoStart - 1] == 0;
  fint km = mexxColumns(info[kInfoMaxord - 1], iinfo[kIinfoMaxord - 1]);
  if (!start) {
    // A continuation runs on the layout of its start; work arrays too short for
    // it are refused below, and so are kept pivots out of their rows.
    if (!layoutKnown(st, np, nl, ni)) return refuse(28);
    km = st.km;
  }
  const int64_t needed = realWork(np, nl, ni, km);
  if (needed > *ldum) return refuse(4, 0.0, 0.0, clampLength(needed), *ldum);
  const int64_t ntot = static_cast<int64_t>(np) + nl + ni;
  if (ntot > *lidum) return refuse(5, 0.0, 0.0, clampLength(ntot), *lidum);
  // The next step's substeps solve with the factors of the multiplier matrix the
  // last projection left in IDUM: pivots past its rows would be read and written
  // past the right-hand side.
  if (!start && st.projected != 0 && nl > 0 && !pivotsInRange(idum, nl)) return refuse(28);
  bool positive = false;
  for (fint i = 0; i < np; ++i) {
    if (rtol[i] < 0.0) return refuse(6);
    if (atol[i] < 0.0) return refuse(7);
    positive = positive || rtol[i] > 0.0 || atol[i] > 0.0;
  }
  if (!positive) return refuse(8);
  if (info[kInfoHmax - 1] == 1 && !(rinfo[kRinfoHmax - 1] > 0.0))
    return refuse(10, rinfo[kRinfoHmax - 1]);
  if (!(*t < *tout)) return refuse(11, *tout, *t);
  if (info[kInfoH0 - 1] == 1 && !(rinfo[kRinfoH0 - 1] > 0.0))
    return refuse(12, rinfo[kRinfoH0 - 1]);

  if (start) {
    st.np = np;
    st.nl = nl;
    st.ni = ni;
    st.km = km;
  }
  fint control[kControlWords] = {0, 0, 0};
  mexx::Mexx m{f, jac, control, rpar, ipar, info, rtol, atol, np, nl, ni,
               static_cast<fint>(ntot), np + nl, km, nullptr, nullptr, nullptr, nullptr,
               nullptr, {}, idum, st};
  double *p = dum;
  m.table = p;
  p += static_cast<long>(km) * m.rowLength();
  m.hjac = p;
  p += static_cast<long>(ntot) * ntot;
  m.gcon = p;
  p += static_cast<long>(nl + ni) * np;
  m.lammat = p;
  p += static_cast<long>(nl) * nl;
  m.scal = p;
  p += np;
  for (double *&w : m.work) {
    w = p;
    p += ntot;
  }
  const int result = mexx::integrate(m, t, x, xd, *tout, rinfo, iinfo, info, *idid);
  // A success whose state is not finite ends as a tolerance that is not
  // positive does (IDID -3).
  if (result == kEntryReadIdid && !common::finiteSuccess(*idid, np, x)) *idid = kIdidBadWeight;
  iinfo[kIinfoEvaluations - 1] = st.evaluations;
  iinfo[kIinfoJacobians - 1] = st.jacobians;
  iinfo[kIinfoSteps - 1] = st.steps;
  iinfo[kIinfoErrorFails - 1] = st.rejected;
  iinfo[kIinfoConvFails - 1] = st.failedSubsteps;
  return result;
}
