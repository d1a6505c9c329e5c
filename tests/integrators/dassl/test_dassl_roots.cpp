// DASSL with crossing functions: roots located against closed forms, crossing
// directions, continuation after a root, and crossing functions that cannot be
// evaluated everywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dassl_fixture.h"
#include "support/problems/problem.h"

using namespace dassl_test;

namespace {

TEST(DasslRoots, BouncingBallImpactTimes) {
  const problems::Problem ball = problems::fallingBall();
  const double e = 0.8;
  const std::vector<double> exact = problems::impactTimes(ball.x0[0], e, 6);
  for (double tol : {1e-4, 1e-8}) {
    TestInstance instance;
    Solver s(ball, tol, tol, 1);
    s.g = ball.crossing;
    s.jcross[0] = -1;  // impacts only: the ball leaves the floor upwards
    for (size_t k = 0; k < exact.size(); ++k) {
      ASSERT_EQ(s.advance(10.0), 0);
      ASSERT_EQ(s.idid, kIdidRoot) << "impact " << k;
      EXPECT_EQ(s.jroot[0], 1);
      EXPECT_NEAR(s.t, exact[k], 100 * tol * exact[k]) << "impact " << k << " tol " << tol;
      EXPECT_NEAR(s.x[0], 0.0, 100 * tol);
      // The event: the ball bounces back from the floor, and the method restarts.
      s.x[0] = 0.0;
      s.x[1] = -e * s.x[1];
      s.xd = {s.x[1], -problems::kGravity};
      s.info[kInfoStart - 1] = 0;
    }
  }
}

TEST(DasslRoots, FarFromZeroARootIsFoundAsFromZero) {
  harness::locatesRootsFarFromZero(kDassl, 0.26236422297848017);
}

// The oscillator x1 = cos t with x1 as crossing function: it falls through zero
// at pi/2 and rises through zero at 3 pi/2.
Solver oscillatorWithRoot(fint jcross) {
  const problems::Problem p = problems::oscillator();
  Solver s(p, 1e-8, 1e-8, 1);
  s.g = p.crossing;
  s.jcross[0] = jcross;
  return s;
}

TEST(DasslRoots, CrossingDirectionSelectsTheRoot) {
  const struct {
    fint jcross;
    double root;
  } cases[] = {{0, M_PI / 2}, {-1, M_PI / 2}, {1, 3 * M_PI / 2}};
  for (const auto &c : cases) {
    TestInstance instance;
    Solver s = oscillatorWithRoot(c.jcross);
    ASSERT_EQ(s.advance(6.0), 0);
    EXPECT_EQ(s.idid, kIdidRoot) << "jcross " << c.jcross;
    EXPECT_NEAR(s.t, c.root, 1e-6) << "jcross " << c.jcross;
  }
}

TEST(DasslRoots, ContinuationAfterARootFindsTheNextOne) {
  TestInstance instance;
  Solver s = oscillatorWithRoot(0);
  ASSERT_EQ(s.advance(6.0), 0);
  ASSERT_EQ(s.idid, kIdidRoot);
  EXPECT_NEAR(s.t, M_PI / 2, 1e-6);
  // Without a restart the same root is not reported again.
  s.info[kInfoStart - 1] = 1;
  ASSERT_EQ(s.advance(6.0), 0);
  ASSERT_EQ(s.idid, kIdidRoot);
  EXPECT_NEAR(s.t, 3 * M_PI / 2, 1e-6);
  s.info[kInfoStart - 1] = 1;
  ASSERT_EQ(s.advance(6.0), 0);
  EXPECT_EQ(s.idid, kIdidTout);
  EXPECT_EQ(s.t, 6.0);
}

// g = 0.3 - t until it reaches zero, then stays there: a zero at the step end
// without a sign change.
int reachesZero(fint *, double *t, double *, double *g, double *, fint *) {
  g[0] = std::max(0.3 - *t, 0.0);
  return 0;
}

TEST(DasslRoots, ZeroAtTheStepEndIsARootThere) {
  for (fint oneStep : {0, 1}) {
    TestInstance instance;
    Solver s = oscillatorWithRoot(0);
    s.g = reachesZero;
    s.info[kInfoOneStep - 1] = oneStep;
    for (int calls = 0; calls < 100; ++calls) {
      ASSERT_EQ(s.advance(1.0), 0);
      if (s.idid != kIdidStep) break;
      s.info[kInfoStart - 1] = 1;
    }
    EXPECT_EQ(s.idid, oneStep ? kIdidRootAtStep : kIdidRoot);
    EXPECT_GE(s.t, 0.3);
    EXPECT_EQ(s.t, s.rinfo[kRinfoTimeReached - 1]) << "the root is the step end";
  }
}

// A constant indicator that cannot be evaluated beyond t = 0.5.
int failsLate(fint *, double *t, double *, double *g, double *, fint *) {
  g[0] = 1.0;
  return *t > 0.5 ? 1 : 0;
}

TEST(DasslRoots, UnevaluableIndicatorsStopAtTheBoundary) {
  TestInstance instance;
  Solver s = oscillatorWithRoot(0);
  s.g = failsLate;
  s.info[kInfoOneStep - 1] = 1;
  double stepStart = 0.0;
  for (int calls = 0; calls < 1000 && s.idid != kIdidRootRestart; ++calls) {
    stepStart = s.t;
    ASSERT_EQ(s.advance(2.0), 0);
    ASSERT_TRUE(s.idid == kIdidStep || s.idid == kIdidRootRestart) << s.idid;
    s.info[kInfoStart - 1] = 1;
  }
  ASSERT_EQ(s.idid, kIdidRootRestart);
  const double stepEnd = s.rinfo[kRinfoTimeReached - 1];
  EXPECT_GT(stepEnd, 0.5);
  // Bisection from the step start: the first point that could be evaluated.
  EXPECT_LE(s.t, 0.5);
  EXPECT_GT(s.t, stepStart);
  double trial = stepEnd;
  while (trial > 0.5) trial = 0.5 * (stepStart + trial);
  EXPECT_EQ(s.t, trial);
}

}  // namespace

namespace {

int crossesAtOne(fint *, double *t, double *, double *g, double *, fint *) {
  g[0] = 3.0 * (*t - 1.0);
  return 0;
}

TEST(DasslRoots, RootAtToutIsReportedExactlyThere) {
  // A root on a communication point: reported at that very time as a root, not
  // as the output point (TOUT) and not a hair before it.
  TestInstance instance;
  Solver s = oscillatorWithRoot(0);
  s.g = crossesAtOne;
  s.info[kInfoTstop - 1] = 1;
  s.rinfo[kRinfoTstop - 1] = 2.0;
  ASSERT_EQ(s.advance(0.7), 0);
  ASSERT_EQ(s.idid, kIdidTout);
  s.info[kInfoStart - 1] = 1;
  ASSERT_EQ(s.advance(1.0), 0);
  EXPECT_EQ(s.idid, kIdidRoot);
  EXPECT_EQ(s.t, 1.0);
}

}  // namespace
