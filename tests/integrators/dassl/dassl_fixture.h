// The DASSL family through the integrator harness (support/integrator_harness.h):
// each method's description, an instance set up for it, and the argument record
// of its entries: DASSL's RPDAA1, or RPDAB1 when a crossing callback is given;
// ODASSL's RPDAC1 or RPDAR1 (its equation count from the record, NEQ unless set);
// IDASSL's RPDAI1 (NW from the record, NEQ unless set).
#pragma once
#include "driver/method_table.h"
#include "integrators/dassl/dassl.h"
#include "integrators/integrator_api.h"
#include "integrators/integrator_env.h"
#include "support/integrator_harness.h"
#include "support/problems/problem.h"
#include "support/reset_each_test.h"

namespace dassl_test {

inline int callDassl(harness::IntegratorCall &s, double *tout) {
  fint n = s.neq, ng = s.ng;
  if (s.g != nullptr)
    return RPDAB1(s.res, &n, &s.t, s.x.data(), s.xd.data(), tout, s.info, s.rtol.data(),
                  s.atol.data(), s.rinfo, s.iinfo, &s.idid, s.dum.data(), &s.ldum, s.idum.data(),
                  &s.lidum, s.rpar, &s.ipar, s.jac, s.g, &ng, s.jcross.data(), s.jroot.data());
  return RPDAA1(s.res, &n, &s.t, s.x.data(), s.xd.data(), tout, s.info, s.rtol.data(),
                s.atol.data(), s.rinfo, s.iinfo, &s.idid, s.dum.data(), &s.ldum, s.idum.data(),
                &s.lidum, s.rpar, &s.ipar, s.jac);
}

inline const harness::Method kDassl = {"DASSL", kMethodDassl, true, callDassl,
                                       dasslWorkLengths, true, kIdidTout};

// The split and the equation count the family's other entries take besides NEQ:
// one per test process, as the callbacks know no context, back to NEQ before each
// test. Negative: NEQ.
struct Dimensions {
  fint equations = -1;  // ODASSL's NEQT
  fint nw = -1;         // IDASSL's NW
  bool roots = false;   // ODASSL: RPDAR1 even without crossing functions
  InlineResidualFn inl = nullptr;
};
inline Dimensions &dimensions() {
  static Dimensions d;
  return d;
}
inline const bool kDimensionsReset = resetBeforeEachTest([] { dimensions() = Dimensions{}; });
inline fint equationsOf(const harness::IntegratorCall &s) {
  return dimensions().equations >= 0 ? dimensions().equations : s.neq;
}

inline int callOdassl(harness::IntegratorCall &s, double *tout) {
  fint neqt = equationsOf(s), neq = s.neq, ng = s.ng;
  if (s.g != nullptr || dimensions().roots)
    return RPDAR1(s.res, &neqt, &neq, &s.t, s.x.data(), s.xd.data(), tout, s.info,
                  s.rtol.data(), s.atol.data(), s.rinfo, s.iinfo, &s.idid, s.dum.data(), &s.ldum,
                  s.idum.data(), &s.lidum, s.rpar, &s.ipar, s.jac, s.g, &ng, s.jcross.data(),
                  s.jroot.data());
  return RPDAC1(s.res, &neqt, &neq, &s.t, s.x.data(), s.xd.data(), tout, s.info, s.rtol.data(),
                s.atol.data(), s.rinfo, s.iinfo, &s.idid, s.dum.data(), &s.ldum, s.idum.data(),
                &s.lidum, s.rpar, &s.ipar, s.jac);
}

inline int callIdassl(harness::IntegratorCall &s, double *tout) {
  fint dims[2] = {s.neq, dimensions().nw >= 0 ? dimensions().nw : s.neq};
  return RPDAI1(s.res, dimensions().inl, dims, &s.t, s.x.data(), s.xd.data(), tout, s.info,
                s.rtol.data(), s.atol.data(), s.rinfo, s.iinfo, &s.idid, s.dum.data(), &s.ldum,
                s.idum.data(), &s.lidum, s.rpar, &s.ipar, s.jac);
}

// ODASSL's lengths for the record's equation count (the harness asks with NEQ).
inline WorkLengths odasslLengths(const MethodSizes &z) {
  MethodSizes sizes = z;
  if (dimensions().equations >= 0) sizes.neq = dimensions().equations;
  if (dimensions().roots && sizes.nzmax == 0) sizes.nzmax = 1;
  return odasslWorkLengths(sizes);
}
// The entry's own minimum (the driver gives NEQ more).
inline WorkLengths idasslLengths(const MethodSizes &z) {
  const fint maxord = z.ordmax >= 1 && z.ordmax <= 5 ? static_cast<fint>(z.ordmax) : 5;
  const fint n = static_cast<fint>(z.nx);
  return {idasslRealWorkLength(n, maxord, false, 0, 0, true), dasslIntWorkLength(n)};
}

// The record's next continuation as the checks of a restored state see it
// (dasslHistoryMisfit, odasslHistoryMisfit): its entry, layout and arguments,
// RPDAC1's HMAX from the instance.
inline DasslContinuation continuationOf(const harness::IntegratorCall &s) {
  DasslContinuation c;
  const bool odassl = s.method->number == kMethodOdassl;
  c.idassl = s.method->number == kMethodIdassl;
  c.neq = s.neq;
  c.neqt = equationsOf(s);
  c.ng = s.ng;
  c.roots = s.g != nullptr || (odassl && dimensions().roots);
  c.inlineCorrector = c.idassl && s.info[kInfoInline - 1] == 1 && dimensions().inl != nullptr;
  c.jacobian = s.jac != nullptr;
  c.hmax = integrator_env::state().dassl.odassl.hmax;
  c.info = s.info;
  c.t = s.t;
  c.dum = s.dum.data();
  c.ldum = s.ldum;
  c.idum = s.idum.data();
  c.lidum = s.lidum;
  return c;
}
inline int historyMisfit(const harness::IntegratorCall &s) {
  const DasslContinuation c = continuationOf(s);
  return s.method->number == kMethodOdassl ? odasslHistoryMisfit(c) : dasslHistoryMisfit(c);
}

// RPDAC1 stops just short of TSTOP and reports 2; RPDAR1 lands on it.
inline const harness::Method kOdassl = {"ODASSL", kMethodOdassl, true, callOdassl,
                                        odasslLengths, false, kIdidTstop};
inline const harness::Method kIdassl = {"IDASSL", kMethodIdassl, true, callIdassl,
                                        idasslLengths, false, kIdidTout};

// A fresh instance for DASSL of the given model kind, and the family's
// dimensions back to NEQ.
struct TestInstance : harness::IntegratorInstance {
  explicit TestInstance(int modelKind = 1, int32_t method = kMethodDassl)
      : IntegratorInstance(method, modelKind) {
    dimensions() = Dimensions{};
  }
};

// The arguments of one entry call (MAXORD 5 unless INFO(9)).
struct Solver : harness::IntegratorCall {
  Solver(fint n, double rtol, double atol, fint crossings = 0,
         const harness::Method &m = kDassl)
      : IntegratorCall(m, n, rtol, atol, crossings) {}
  Solver(const problems::Problem &p, double rtol, double atol, fint crossings = 0,
         const harness::Method &m = kDassl)
      : IntegratorCall(m, p, rtol, atol, crossings) {}
};

}  // namespace dassl_test
