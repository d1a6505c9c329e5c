// DEABM as the integrator harness drives it (support/integrator_harness.h): its
// entry RPDOA1 called with a call record's arguments.
#pragma once
#include "integrators/deabm/deabm.h"
#include "support/integrator_harness.h"

namespace deabm_test {

inline int callDeabm(harness::IntegratorCall &c, double *tout) {
  return RPDOA1(c.f, &c.neq, &c.t, c.x.data(), tout, c.info, c.rtol.data(), c.atol.data(),
                c.rinfo, c.iinfo, &c.idid, c.dum.data(), &c.ldum, c.idum.data(), &c.lidum,
                c.rpar, &c.ipar);
}
inline const harness::Method kDeabm = {"DEABM", 1, false, callDeabm, deabmWorkLengths, false,
                                       kIdidTout};

}  // namespace deabm_test
