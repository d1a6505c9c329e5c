// The step-size, order and corrector control of DASSL, ODASSL and IDASSL: the
// steps, residual evaluations, iteration matrices and failures each takes on
// standard problems at fixed tolerances. A change of the control (a step factor,
// a convergence bound) changes these figures; a deliberate one updates them here.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dassl_fixture.h"

using namespace dassl_test;

namespace {

// Robertson with y2's absolute tolerance below its size; van der Pol with
// difference quotients; the stiff van der Pol across its first jump.
std::vector<harness::PinnedRun> runs(const harness::RunCounts (&c)[4]) {
  return {{problems::robertson, 1e-6, 1e-10, 40.0, true, c[0], 1e-6},
          {problems::robertson, 1e-4, 1e-8, 40.0, false, c[1], 1e-4},
          {problems::vanDerPol, 1e-6, 1e-6, 20.0, false, c[2], 1e-2},
          {problems::stiffVanDerPol, 1e-6, 1e-6, 1000.0, true, c[3], 1e-3}};
}

TEST(DasslStepControl, CountsOnStandardProblems) {
  harness::matchesPinnedRuns(kDassl, runs({{176, 349, 31, 4, 0},
                                           {95, 247, 22, 0, 0},
                                           {2295, 4925, 126, 31, 0},
                                           {499, 1043, 77, 20, 0}}));
}

TEST(DasslStepControl, OdasslCountsOnStandardProblems) {
  harness::matchesPinnedRuns(kOdassl, runs({{176, 349, 31, 4, 0},
                                            {95, 181, 22, 0, 0},
                                            {2295, 4673, 126, 31, 0},
                                            {499, 1043, 77, 20, 0}}));
}

TEST(DasslStepControl, IdasslCountsOnStandardProblems) {
  harness::matchesPinnedRuns(kIdassl, runs({{249, 390, 33, 4, 0},
                                            {103, 199, 21, 2, 0},
                                            {2438, 3714, 134, 44, 0},
                                            {487, 807, 73, 25, 0}}));
}

// Van der Pol (mu = 10) with TSTOP at each of 400 output points over [0, 20], as a
// driver that stops at every output point calls: residual calls counted by the
// callback, at most 10000 before it ends the run. A step that ends a few units in
// the last place short of TSTOP reaches it by the stop test's window, as it always
// did from t = 0; refused (at t = 17.35 DASSL's TN lay 2^-44 short), the next call
// started with a step of 5.7e-14 and climbed back through the orders: 2758 calls
// for DASSL, 2829 for ODASSL, 5879 for IDASSL.
int residualCalls = 0;
int countedVanDerPol(fint *control, double *t, double *x, double *xd, double *delta, fint *ires,
                     double *rpar, fint *ipar) {
  if (++residualCalls > 10000) return 1;
  return problems::usualVanDerPol().residual(control, t, x, xd, delta, ires, rpar, ipar);
}

TEST(DasslStepControl, AStopAtEveryOutputPointCostsWhatItCostsFromTheStart) {
  const struct {
    const harness::Method *method;
    double tolerance;
    int calls;
  } rows[] = {{&kDassl, 1e-7, 2560}, {&kOdassl, 1e-7, 2671}, {&kIdassl, 1e-10, 5603}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.method->name);
    const problems::Problem p = problems::usualVanDerPol();
    harness::IntegratorInstance instance(row.method->number, p.modelKind);
    harness::IntegratorCall c(*row.method, p, row.tolerance, row.tolerance);
    c.res = countedVanDerPol;
    c.info[kInfoTstop - 1] = 1;
    residualCalls = 0;
    for (int k = 1; k <= 400; ++k) {
      const double out = 20.0 * k / 400;
      c.rinfo[kRinfoTstop - 1] = out;
      ASSERT_EQ(c.advance(out), kEntryReadIdid) << "at t = " << c.t;
      ASSERT_GT(c.idid, 0) << "at t = " << c.t;
      ASSERT_EQ(c.t, out);
      c.info[kInfoStart - 1] = 1;
    }
    EXPECT_EQ(residualCalls, row.calls);
    EXPECT_LT(problems::largestError(p, 20.0, c.x.data()), 1e-5);
  }
}

// x' = -1 from x = 1: the solution crosses zero at t = 1.
int falling(fint *, double *, double *, double *xd, double *delta, fint *, double *, fint *) {
  delta[0] = xd[0] + 1.0;
  return 0;
}

// With INFO(10) the corrector fails when the negative part of its solution has a
// weighted norm above 0.33; below, that part leaves the error estimate. Past
// t = 1 every step that lands deeper fails and is cut, so no step ends below
// -0.33 of its weight (1e-4 at x = 0), and the run creeps on along zero, one
// failed corrector for every second step. Without it the solution goes on to
// -0.1.
TEST(DasslStepControl, NonnegativeSolutionsHoldTheProjectionLimit) {
  for (int nonnegative : {1, 0}) {
    SCOPED_TRACE(nonnegative);
    TestInstance instance;
    Solver s(1, 1e-4, 1e-4);
    s.res = falling;
    s.x[0] = 1.0;
    s.xd[0] = -1.0;
    s.info[kInfoNonnegative - 1] = nonnegative;
    s.info[kInfoOneStep - 1] = 1;
    double lowest = 1.0;
    for (int calls = 0; calls < 10000 && s.t < 1.1; ++calls) {
      ASSERT_EQ(s.call(1.1), kEntryReadIdid);
      ASSERT_GT(s.idid, 0) << "at t = " << s.t;
      lowest = std::min(lowest, s.x[0]);
      s.info[kInfoStart - 1] = 1;
    }
    ASSERT_EQ(s.t, 1.1);
    if (nonnegative == 0) {
      EXPECT_NEAR(s.x[0], -0.1, 1e-9);
      continue;
    }
    EXPECT_LT(lowest, 0.0);
    EXPECT_GE(lowest, -0.33 * 1e-4 * (1.0 + 1e-4));
    EXPECT_NEAR(s.x[0], 0.0, 1e-4);
    EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 5355);
    EXPECT_EQ(s.iinfo[kIinfoConvFails - 1], 2678);
    EXPECT_EQ(s.iinfo[kIinfoErrorFails - 1], 0);
  }
}

}  // namespace
