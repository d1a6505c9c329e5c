// LSODAR's root finding on the crossing functions: roots located against closed
// forms, crossing directions, continuation after a root, crossing functions that
// cannot be evaluated everywhere, and the codes of roots in one-step mode.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "odepack_fixture.h"
#include "support/problems/problem.h"

using namespace odepack_test;

namespace {

double rootTime = 0.5;
int pastRootTime(fint *, double *t, double *, double *g, double *, fint *) {
  g[0] = *t - rootTime;
  return 0;
}

TEST(LsodarRoots, ALinearIndicatorIsLocatedToRoundoff) {
  for (double tol : {1e-4, 1e-8}) {
    TestInstance instance;
    Solver s(kLsodar, problems::decay(), tol, tol, 1);
    s.g = pastRootTime;
    rootTime = 0.5;
    ASSERT_EQ(s.advance(2.0), 0);
    EXPECT_EQ(s.idid, kIdidRoot);
    EXPECT_EQ(s.jroot[0], 1);
    EXPECT_NEAR(s.t, 0.5, 1e-12) << "tol " << tol;
    EXPECT_NEAR(s.x[0], std::exp(-0.5), 100 * tol);
    EXPECT_GT(s.iinfo[kIinfoCrossingEvals - 1], s.iinfo[kIinfoSteps - 1]) << "IINFO(8)";
  }
}

TEST(LsodarRoots, BouncingBallImpactTimes) { harness::locatesBouncingBallImpacts(kLsodar, 10.0); }
TEST(LsodarRoots, LocatesRootsInTheirDirection) { harness::locatesRootsInTheirDirection(kLsodar); }
TEST(LsodarRoots, FarFromZeroARootIsFoundAsFromZero) {
  harness::locatesRootsFarFromZero(kLsodar, 0.26236425510528782);
}

// Indicators that cannot be evaluated beyond t = 0.3 and do not change sign.
int failingBeyond(fint *, double *t, double *, double *g, double *, fint *) {
  if (*t > 0.3) return 1;
  g[0] = 1.0;
  return 0;
}

TEST(LsodarRoots, TheEdgeOfARegionWhereIndicatorsFailIsARoot) {
  TestInstance instance;
  Solver s(kLsodar, problems::decay(), 1e-6, 1e-6, 1);
  s.g = failingBeyond;
  ASSERT_EQ(s.advance(1.0), 0) << MessageCapture::all();
  EXPECT_EQ(s.idid, kIdidRootRestart);
  EXPECT_LE(s.t, 0.3);
  EXPECT_GT(s.t, 0.0);
  EXPECT_EQ(s.jroot[0], 0) << "no indicator has a root there";
  EXPECT_NEAR(s.x[0], std::exp(-s.t), 1e-5);
}

TEST(LsodarRoots, OneStepModeReportsTheCutStepAndARootAtTheStepEnd) {
  // Where does the first step end? The same run again finds it, as the
  // indicator's root, exactly at the end of the step: IDID 4 (24 when a stop time
  // is given).
  double firstStep = 0.0;
  {
    TestInstance instance;
    Solver s(kLsodar, problems::decay(), 1e-6, 1e-6);
    s.info[kInfoOneStep - 1] = 1;
    ASSERT_EQ(s.call(1.0), 0);
    firstStep = s.t;
  }
  for (fint tstop : {0, 1}) {
    TestInstance instance;
    Solver s(kLsodar, problems::decay(), 1e-6, 1e-6, 1);
    s.info[kInfoOneStep - 1] = 1;
    s.info[kInfoTstop - 1] = tstop;
    s.rinfo[kRinfoTstop - 1] = 2.0;
    s.g = pastRootTime;
    rootTime = firstStep;
    ASSERT_EQ(s.call(1.0), 0);
    EXPECT_EQ(s.idid, tstop ? kIdidRootAtStep : kIdidRoot);
    EXPECT_EQ(s.t, firstStep);
    EXPECT_EQ(s.jroot[0], 1);
  }
  // A root inside a step: the next one-step call reports that step's end first.
  TestInstance instance;
  Solver s(kLsodar, problems::decay(), 1e-6, 1e-6, 1);
  s.info[kInfoOneStep - 1] = 1;
  s.g = pastRootTime;
  rootTime = 0.5 * firstStep;
  ASSERT_EQ(s.call(1.0), 0);
  ASSERT_EQ(s.idid, kIdidRoot);
  EXPECT_NEAR(s.t, rootTime, 1e-12);
  s.info[kInfoStart - 1] = 1;
  ASSERT_EQ(s.call(1.0), 0);
  EXPECT_EQ(s.idid, kIdidStep);
  EXPECT_EQ(s.t, firstStep);
  EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 1) << "no step taken for it";
}

}  // namespace
