// States near the largest double. A prediction that overflows while the solution
// stays finite is a corrector failure, retried with a smaller step; a corrected
// state that overflows ends the call with the last finite state in X.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "odepack_fixture.h"

using namespace odepack_test;

namespace {

// y' = y, up to an evaluation limit: a run that no longer ends is stopped by the
// model (-888) instead of hanging.
int evaluations = 0;
constexpr int kEvaluationLimit = 200000;
int growth(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = x[0];
  return ++evaluations > kEvaluationLimit ? -888 : 0;
}

// x' = 1e306 t: from DBL_MAX, f(0) = 0 keeps the prediction at DBL_MAX while
// every correction pushes past it.
int ramp(fint *, double *t, double *, double *f, double *, fint *) {
  f[0] = 1e306 * *t;
  return 0;
}

const harness::Method *const kMethods[] = {&kLsode1, &kLsode2, &kLsodar};

// From 1e300 over 19 time units the solution reaches 1.78e308, below DBL_MAX,
// while a prediction on the way overshoots it. At 1e-5 every method stopped short
// of the end before the retry (with -6 where a prediction overflowed). Far from t = 0 a retry once ended with -7 while
// the step was still far above what T resolves (from 1e11 for LSODE1); the run
// from 1e12 reaches its end as the run from 0 does. There and beyond, steps that
// moved the state by H and T by (T + H) - T once left the end 0.4 % off from
// 1e12 and 4 % off from 1e13 (LSODAR, a success); a run from 1e13 or 1e14 now
// ends as accurately as from 0, or fails.
TEST(OdepackOverflow, APredictionBeyondTheLargestDoubleIsRetriedWithASmallerStep) {
  for (const harness::Method *m : kMethods) {
    for (double t0 : {0.0, 1e12, 1e13, 1e14}) {
      SCOPED_TRACE(std::string(m->name) + " from " + std::to_string(t0));
      TestInstance instance(*m);
      Solver s(*m, 1, 1e-5, 1e-5);
      s.f = growth;
      s.t = t0;
      s.x[0] = 1e300;
      evaluations = 0;
      ASSERT_EQ(s.advance(t0 + 19.0), 0);
      if (t0 > 1e12 && s.idid < 0) continue;
      EXPECT_GT(s.idid, 0) << "stopped at T - T0 = " << s.t - t0;
      EXPECT_EQ(s.t, t0 + 19.0);
      EXPECT_NEAR(s.x[0] / (1e300 * std::exp(19.0)), 1.0, 1e-3);
    }
  }
}

// Past t = 19.0068 the solution overflows: smaller steps only creep up to the
// largest double. One call ends with -7 where the quarter step of a retry no
// longer moves T by more than a unit in its last place, X the last finite state;
// so it does with TSTOP = TOUT, and from T0 = 1e13, where TSTOP once counted as
// reached from 100 time units away (IDID 2 at T0 + 25, X still finite). There T
// is resolved to 0.002, and the rounding of T in each step adds up to 0.05 over
// the run: T - T0 within 0.1 of the overflow, X within 1 % of the largest double.
TEST(OdepackOverflow, ASolutionThatOverflowsEndsTheCallWithMinus7) {
  struct Case {
    double t0;
    bool tstop;
    double timeError;  // of T - T0 against the time of the overflow
    double share;      // of the largest double that X reaches at least
  };
  for (const harness::Method *m : kMethods) {
    for (const Case &k : {Case{0.0, false, 1e-3, 0.999}, Case{0.0, true, 1e-3, 0.999},
                          Case{1e13, true, 0.1, 0.99}}) {
      SCOPED_TRACE(testing::Message() << m->name << " from " << k.t0 << (k.tstop ? ", TSTOP" : ""));
      TestInstance instance(*m);
      Solver s(*m, 1, 1e-5, 1e-5);
      s.f = growth;
      s.t = k.t0;
      s.x[0] = 1e300;
      s.info[kInfoTstop - 1] = k.tstop ? 1 : 0;
      s.rinfo[kRinfoTstop - 1] = k.t0 + 25.0;
      evaluations = 0;
      ASSERT_EQ(s.call(k.t0 + 25.0), 0);
      EXPECT_EQ(s.idid, kIdidConvergence) << "at T - T0 = " << s.t - k.t0;
      EXPECT_TRUE(std::isfinite(s.x[0]));
      EXPECT_GT(s.x[0], k.share * DBL_MAX);
      EXPECT_NEAR(s.t - k.t0, std::log(DBL_MAX / 1e300), k.timeError);
    }
  }
}

TEST(OdepackOverflow, ACorrectedStateBeyondTheLargestDoubleLeavesXFinite) {
  for (const harness::Method *m : kMethods) {
    SCOPED_TRACE(m->name);
    TestInstance instance(*m);
    Solver s(*m, 1, 1e-6, 1e-6);
    s.f = ramp;
    s.x[0] = DBL_MAX;
    for (int call = 0; call < 5; ++call) {
      const int r = s.call(1.0);
      EXPECT_TRUE(std::isfinite(s.x[0])) << "IDID " << s.idid << " at T = " << s.t;
      if (r != 0 || s.idid > 0 || s.idid == kIdidErrorTest || s.idid == kIdidConvergence) break;
      s.info[kInfoStart - 1] = 1;
    }
    EXPECT_FALSE(s.idid > 0 && s.t > 0.0) << "success at T = " << s.t;
  }
}

}  // namespace
