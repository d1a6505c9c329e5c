// States near the largest double. A prediction that overflows while the solution
// stays finite is a corrector failure, retried with a smaller step; a corrected
// state that overflows ends the call with the last finite state in X.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "odepack_fixture.h"

using namespace odepack_test;

namespace {

// y' = y.
int growth(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = x[0];
  return 0;
}

// x' = 1e306 t: from DBL_MAX, f(0) = 0 keeps the prediction at DBL_MAX while
// every correction pushes past it.
int ramp(fint *, double *t, double *, double *f, double *, fint *) {
  f[0] = 1e306 * *t;
  return 0;
}

const harness::Method *const kMethods[] = {&kLsode1, &kLsode2, &kLsodar};

// From 1e300 to t = 19 the solution reaches 1.78e308, below DBL_MAX, while a
// prediction on the way overshoots it.
TEST(OdepackOverflow, APredictionBeyondTheLargestDoubleIsRetriedWithASmallerStep) {
  for (const harness::Method *m : kMethods) {
    SCOPED_TRACE(m->name);
    TestInstance instance(*m);
    Solver s(*m, 1, 1e-8, 1e-8);
    s.f = growth;
    s.x[0] = 1e300;
    ASSERT_EQ(s.advance(19.0), 0);
    EXPECT_GT(s.idid, 0) << "stopped at T = " << s.t;
    EXPECT_EQ(s.t, 19.0);
    EXPECT_NEAR(s.x[0] / (1e300 * std::exp(19.0)), 1.0, 1e-5);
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
