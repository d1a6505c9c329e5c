// RPDOR1: the entry of GRK4T, the four-stage Rosenbrock method of order 4 with an
// embedded order-3 estimate of Kaps and Rentrop (gamma = 0.231), in the form
// that needs no products of the Jacobian with vectors. It checks the inputs,
// starts the integration (RPDOR2, grk4t_integrate.cpp) and copies the statistics.
// Input errors leave INFO(1) as it is. A continuation whose kept words are not
// ones the method leaves (counts, direction, step, saved time) is refused with
// message 28, as one that was never started.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "integrators/common/finite.h"
#include "integrators/common/lengths.h"
#include "integrators/grk4t/grk4t.h"
#include "integrators/grk4t/grk4t_internal.h"
#include "integrators/integrator_env.h"

namespace env = integrator_env;
using namespace grk4t;

WorkLengths grk4tWorkLengths(const MethodSizes &z) {
  return {requiredReals(z.nx), requiredIntegers(z.nx)};
}

int grk4tHistoryMisfit(const fint *idum, fint lidum, const double *dum, fint ldum, double t) {
  if (lidum < kFixedIntegers) return 33;
  if (ldum < kMatrices - 1) return 32;
  const Vec1<const fint> IDUM{idum};
  const Vec1<const double> DUM{dum};
  if (IDUM(kStarted) != 1) return 28;
  for (int slot : {kAttempts, kEvaluations, kJacobians, kFactorizations, kRejections, kCutSteps})
    if (IDUM(slot) < 0) return 28;
  if (IDUM(kRejections) > IDUM(kAttempts)) return 28;
  const double direction = DUM(kDirection), step = DUM(kStep), saved = DUM(kSavedTime);
  const bool fit = (direction == 1.0 || direction == -1.0) && std::isfinite(step) &&
                   step * direction >= 0.0 &&
                   (IDUM(kSaved) != 1 || (std::isfinite(saved) && (t - saved) * direction >= 0.0));
  return fit ? 0 : 28;
}

int RPDOR1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info, double *rtol,
           double *atol, double *rinfo, fint *iinfo, fint *idid, double *dum, fint *ldum,
           fint *idum, fint *lidum, double *rpar, fint *ipar, OdeJacobianFn jac) {
  Vec1<fint> INFO{info}, IINFO{iinfo};
  Vec1<double> RINFO{rinfo};
  auto refuse = [](int number, double r1 = 0.0, double r2 = 0.0, int64_t i1 = 0,
                   int64_t i2 = 0) {
    env::inputError(number, r1, r2, common::clampLength(i1), common::clampLength(i2));
    env::trace("RPDOR1");
    return kEntryFatal;
  };

  if (INFO(kInfoStart) == -1) return refuse(21, *t);
  for (int slot : {kInfoStart, kInfoVectorTol, kInfoOneStep, kInfoTstop, kInfoAnalyticJac,
                   kInfoHmax, kInfoH0, kInfoStepEvents})
    if (INFO(slot) != 0 && INFO(slot) != 1) return refuse(1);
  const fint n = *neq;
  if (n < 1) return refuse(2, 0.0, 0.0, n);
  if (*ldum < requiredReals(n)) return refuse(4, 0.0, 0.0, requiredReals(n), *ldum);
  if (*lidum < requiredIntegers(n)) return refuse(5, 0.0, 0.0, requiredIntegers(n), *lidum);
  const fint tolerances = INFO(kInfoVectorTol) == 1 ? n : 1;
  for (fint i = 0; i < tolerances; ++i) {
    if (rtol[i] < 0.0) return refuse(6);
    if (atol[i] < 0.0) return refuse(7);
    if (rtol[i] == 0.0 && atol[i] == 0.0) return refuse(13);
  }
  Vec1<double> DUM{dum};
  Vec1<fint> IDUM{idum};
  const bool first = INFO(kInfoStart) == 0;
  if (!first && grk4tHistoryMisfit(idum, *lidum, dum, *ldum, *t) != 0) return refuse(28);
  const double tstop = RINFO(kRinfoTstop);
  if (INFO(kInfoTstop) == 1 && (tstop - *tout) * (*tout - *t) < 0.0)
    return refuse(9, tstop, *tout);
  if (INFO(kInfoHmax) == 1 && RINFO(kRinfoHmax) == 0.0) return refuse(10, RINFO(kRinfoHmax));
  if (first && INFO(kInfoH0) == 1 && RINFO(kRinfoH0) == 0.0) return refuse(12);
  const double direction = first ? *tout - *t : DUM(kDirection);
  if (INFO(kInfoTstop) == 1 && (tstop - *t) * direction < 0.0) return refuse(15, tstop, *t);
  if (!first && (*tout - *t) * DUM(kDirection) < 0.0) return refuse(27, *tout);

  if (first) IDUM(kStarted) = 1;
  Call c{f, jac, n, t, x, tout, INFO, rtol, atol, RINFO, IINFO, idid, DUM, IDUM, rpar, ipar};
  if (RPDOR2(c) != kEntryReadIdid) {
    env::trace("RPDOR1");
    return kEntryFatal;
  }
  // A success whose state is not finite ends as a weight that is zero does.
  if (!common::finiteSuccess(*idid, n, x)) *idid = kIdidBadWeight;
  INFO(kInfoStart) = *idid > 0 ? 1 : -1;
  IINFO(kIinfoEvaluations) = IDUM(kEvaluations);
  IINFO(kIinfoJacobians) = IDUM(kJacobians);
  IINFO(kIinfoFactorizations) = IDUM(kFactorizations);
  IINFO(kIinfoSteps) = IDUM(kAttempts) - IDUM(kRejections);
  IINFO(kIinfoErrorFails) = IDUM(kRejections);
  return kEntryReadIdid;
}
