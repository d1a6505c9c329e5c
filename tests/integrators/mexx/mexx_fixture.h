// MEXX through the integrator harness (support/integrator_harness.h): its
// description and the adapter of RPDAM1. The model is an HDAE right-hand side
// with its counts, or, when none is set, the record's ODE right-hand side as an
// unconstrained HDAE (NL = NI = 0).
#pragma once
#include <algorithm>
#include <vector>

#include "driver/method_table.h"
#include "integrators/integrator_api.h"
#include "integrators/mexx/mexx.h"
#include "support/integrator_harness.h"
#include "support/problems/pendulum.h"
#include "support/problems/problem.h"
#include "support/reset_each_test.h"

namespace mexx_test {

// One model per test process (callbacks know no context), none before each test.
struct HdaeModel {
  HdaeRhsFn f = nullptr;
  fint np = 0, nl = 0, ni = 0;
  OdeRhsFn ode = nullptr;
};
inline HdaeModel &model() {
  static HdaeModel m;
  return m;
}
inline const bool kModelReset = resetBeforeEachTest([] { model() = HdaeModel{}; });

inline int odeAsHdae(fint *control, fint *job, double *t, double *x, double *out, double *rpar,
                     fint *ipar) {
  if (job[0] == 0) return 0;
  return model().ode(control, t, x, out, rpar, ipar) == 0 ? 0 : 1;
}

inline fint statesOf(fint n) { return model().f != nullptr ? model().np : n; }

inline int callMexx(harness::IntegratorCall &s, double *tout) {
  HdaeModel &m = model();
  fint dims[3] = {statesOf(s.neq), m.nl, m.ni};
  HdaeRhsFn f = m.f;
  if (f == nullptr) {
    m.ode = s.f;
    f = odeAsHdae;
  }
  return RPDAM1(f, dims, &s.t, s.x.data(), s.xd.data(), tout, s.info, s.rtol.data(),
                s.atol.data(), s.rinfo, s.iinfo, &s.idid, s.dum.data(), &s.ldum, s.idum.data(),
                &s.lidum, s.rpar, &s.ipar, s.odeJac);
}

// The entry's own minimum for the record's options.
inline WorkLengths mexxLengths(const MethodSizes &z) {
  const HdaeModel &m = model();
  const fint np = statesOf(static_cast<fint>(z.nx));
  const fint km = mexxColumns(z.ordmax > 0 ? 1 : 0, static_cast<fint>(z.ordmax));
  return {mexxRealWorkLength(np, m.nl, m.ni, km), np + m.nl + m.ni};
}

// TOUT (and a TSTOP equal to it) is reached as IDID 2; failures leave INFO(1).
inline const harness::Method kMexx = {"MEXX", kMethodMexx, false, callMexx, mexxLengths,
                                      false, kIdidTstop, false};

// The pendulum's MEXX form as the harness takes a problem: the states and the
// multiplier, with the model set to its right-hand side.
inline problems::Problem pendulumProblem() {
  const problems::Pendulum p = problems::pendulum();
  model() = HdaeModel{p.hdae, 4, 1, 1, nullptr};
  problems::Problem q = p.ode;
  q.n = 5;
  q.x0 = p.hdaeStart;
  q.xd0.push_back(0.0);
  q.rhs = nullptr;
  q.residual = nullptr;
  q.modelKind = 2;
  return q;
}

// Two pendulums side by side, the second released from the other side: NP 8, NL 2,
// NI 2, so that the multiplier matrix has pivots that are read. States (s1, s2),
// multipliers (l1, l2); each group of the output in the same order.
inline int twinPendulums(fint *control, fint *job, double *t, double *x, double *out,
                         double *rpar, fint *ipar) {
  const HdaeRhsFn one = problems::pendulum().hdae;
  for (int k = 0; k < 2; ++k) {
    double s[5] = {x[4 * k], x[4 * k + 1], x[4 * k + 2], x[4 * k + 3], x[8 + k]};
    double o[6] = {};
    if (one(control, job, t, s, o, rpar, ipar) != 0) return 1;
    if (job[0] != 0) std::copy(o, o + 4, out + 4 * k);
    if (job[1] != 0) out[8 + k] = o[4];
    if (job[2] != 0) out[10 + k] = o[5];
  }
  return 0;
}
inline problems::Problem twinPendulumsProblem() {
  const problems::Pendulum p = problems::pendulum();
  model() = HdaeModel{twinPendulums, 8, 2, 2, nullptr};
  problems::Problem q = p.ode;
  const std::vector<double> &a = p.hdaeStart;
  q.n = 10;
  q.x0 = {a[0], a[1], a[2], a[3], -a[0], a[1], -a[2], a[3], a[4], a[4]};
  q.xd0.assign(10, 0.0);
  q.rhs = nullptr;
  q.residual = nullptr;
  q.modelKind = 2;
  return q;
}

// A fresh instance for MEXX, with no HDAE model set.
struct TestInstance : harness::IntegratorInstance {
  explicit TestInstance(int modelKind = 2) : IntegratorInstance(kMethodMexx, modelKind) {
    model() = HdaeModel{};
  }
};

struct Solver : harness::IntegratorCall {
  Solver(const problems::Problem &p, double rtol, double atol)
      : IntegratorCall(kMexx, p, rtol, atol) {}
};

}  // namespace mexx_test
