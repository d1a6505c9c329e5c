// GRK4T as the integrator harness drives it (support/integrator_harness.h): its
// entry RPDOR1 called with a call record's arguments.
#pragma once
#include "integrators/grk4t/grk4t.h"
#include "support/integrator_harness.h"

namespace grk4t_test {

inline int callGrk4t(harness::IntegratorCall &c, double *tout) {
  return RPDOR1(c.f, &c.neq, &c.t, c.x.data(), tout, c.info, c.rtol.data(), c.atol.data(),
                c.rinfo, c.iinfo, &c.idid, c.dum.data(), &c.ldum, c.idum.data(), &c.lidum,
                c.rpar, &c.ipar, c.odeJac);
}
// Input errors leave INFO(1) as it is.
inline const harness::Method kGrk4t = {"GRK4T", 7,         false, callGrk4t, grk4tWorkLengths,
                                       false,   kIdidTout, false};

}  // namespace grk4t_test
