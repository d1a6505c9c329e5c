// LSODE and LSODAR through the integrator harness (support/integrator_harness.h):
// the three methods' descriptions, an instance set up for them, and the argument
// record of their entries, RPDOB1 (INFO(16) = 1 for LSODE2) and RPDOC1.
#pragma once
#include "driver/method_table.h"
#include "integrators/integrator_api.h"
#include "integrators/odepack/odepack.h"
#include "support/integrator_harness.h"
#include "support/problems/problem.h"

namespace odepack_test {

inline int callLsode(harness::IntegratorCall &s, double *tout) {
  fint n = s.neq;
  return RPDOB1(s.f, &n, &s.t, s.x.data(), tout, s.info, s.rtol.data(), s.atol.data(), s.rinfo,
                s.iinfo, &s.idid, s.dum.data(), &s.ldum, s.idum.data(), &s.lidum, s.rpar, &s.ipar,
                s.odeJac);
}

// The driver sets INFO(16) for method 3.
inline int callLsode2(harness::IntegratorCall &s, double *tout) {
  s.info[kInfoBdf - 1] = 1;
  return callLsode(s, tout);
}

inline int callLsodar(harness::IntegratorCall &s, double *tout) {
  fint n = s.neq, ng = s.ng;
  return RPDOC1(s.f, &n, &s.t, s.x.data(), tout, s.info, s.rtol.data(), s.atol.data(), s.rinfo,
                s.iinfo, &s.idid, s.dum.data(), &s.ldum, s.idum.data(), &s.lidum, s.rpar, &s.ipar,
                s.odeJac, s.g, &ng, s.jcross.data(), s.jroot.data());
}

inline const harness::Method kLsode1 = {"LSODE1", kMethodLsode1, false, callLsode,
                                        lsode1WorkLengths, false, kIdidTstop};
inline const harness::Method kLsode2 = {"LSODE2", kMethodLsode2, false, callLsode2,
                                        lsode2WorkLengths, false, kIdidTstop};
inline const harness::Method kLsodar = {"LSODAR", kMethodLsodar, false, callLsodar,
                                        lsodarWorkLengths, true, kIdidTstop};

// A fresh instance for one of the methods (an ODE model).
struct TestInstance : harness::IntegratorInstance {
  explicit TestInstance(const harness::Method &m = kLsodar) : IntegratorInstance(m.number, 0) {}
};

// The arguments of one entry call.
struct Solver : harness::IntegratorCall {
  Solver(const harness::Method &m, fint n, double rtol, double atol, fint crossings = 0)
      : IntegratorCall(m, n, rtol, atol, crossings) {}
  Solver(const harness::Method &m, const problems::Problem &p, double rtol, double atol,
         fint crossings = 0)
      : IntegratorCall(m, p, rtol, atol, crossings) {}
};

}  // namespace odepack_test
