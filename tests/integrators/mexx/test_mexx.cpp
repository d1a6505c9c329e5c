// MEXX (RPDAM1): its checks, the first order and the columns of its table, the
// tolerance set-up, TOUT reached by the last step, the step limit and its
// failures, and its accuracy on a decay and on the constrained pendulum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/kept_word_sweep.h"
#include "mexx_fixture.h"
#include "runtime/instance.h"
#include "support/integrator_harness.h"
#include "support/message_capture.h"
#include "support/problems/non_finite.h"
#include "support/problems/pendulum.h"
#include "support/problems/problem.h"

using namespace mexx_test;

namespace {

TEST(MexxConformance, StopsAtTout) { harness::stopsAtTstop(kMexx); }
TEST(MexxConformance, ShortWorkArrays) { harness::refusesShortWorkArrays(kMexx); }
TEST(MexxConformance, FollowsItsTimeFarFromZero) { harness::followsItsTimeFarFromZero(kMexx); }
TEST(MexxConformance, InterleavedInstancesMatchRunsAlone) {
  EXPECT_GT(harness::interleavedInstancesMatchRunsAlone(kMexx, pendulumProblem()), 1.0);
}
TEST(MexxConformance, SnapshotMidRunContinuesAlike) {
  harness::continuesFromASnapshotAlike(kMexx, pendulumProblem());
}
// The statistics MEXX keeps in the instance counted with a plain add: near
// INT32_MAX they overflowed, and the steps since the start at INT32_MAX - 1 took
// the limit of 500 steps per call with them. They stop at INT32_MAX, and a call
// still ends at its 500th step.
TEST(MexxConformance, CountersStopAtTheLargestCountAndTheCallStillEndsAtItsLimit) {
  harness::countersStopAtTheLargestCount(
      kMexx,
      {{false, 0, [](dsInstance &i) -> int32_t & { return i.integrator.mexx.evaluations; }},
       {false, 0, [](dsInstance &i) -> int32_t & { return i.integrator.mexx.jacobians; }},
       {false, 0, [](dsInstance &i) -> int32_t & { return i.integrator.mexx.steps; }},
       {false, 0, [](dsInstance &i) -> int32_t & { return i.integrator.mexx.rejected; }},
       {false, 0, [](dsInstance &i) -> int32_t & { return i.integrator.mexx.failedSubsteps; }}},
      true);
}

MexxState &state() { return dsCurrentRecord()->integrator.mexx; }

TEST(MexxEntry, InputErrorsReportTheirMessageAndLeaveInfo1) {
  struct Case {
    const char *text;
    double tout;
    std::function<void(Solver &)> spoil;
  };
  const Case cases[] = {
      {"Some element of INFO vector is not zero or one", 1.0,
       [](Solver &s) { s.info[kInfoOneStep - 1] = 2; }},
      {"Some element of INFO vector is not zero or one", 1.0,
       [](Solver &s) { s.info[kInfoStart - 1] = -1; }},
      {"Number of equations NEQ (=0) <= 0", 1.0, [](Solver &s) { s.neq = 0; }},
      {"Length needed for double precision work array DUM is 31,\nexceeds actual length = 30",
       1.0, [](Solver &s) { s.ldum = 30; }},
      {"Length needed for integer work array IDUM is 1,\nexceeds actual length = 0", 1.0,
       [](Solver &s) { s.lidum = 0; }},
      {"relative tolerance vector RTOL is < 0", 1.0, [](Solver &s) { s.rtol[0] = -1.0; }},
      {"absolute tolerance vector ATOL is < 0", 1.0, [](Solver &s) { s.atol[0] = -1.0; }},
      {"RTOL and ATOL are zero", 1.0, [](Solver &s) { s.rtol[0] = s.atol[0] = 0.0; }},
      {"Maximum step size HMAX (=-1.000000e+00) < 0.0", 1.0,
       [](Solver &s) {
         s.info[kInfoHmax - 1] = 1;
         s.rinfo[kRinfoHmax - 1] = -1.0;
       }},
      // A zero bound would allow no step at all.
      {"Maximum step size HMAX (=0.000000e+00) < 0.0", 1.0,
       [](Solver &s) { s.info[kInfoHmax - 1] = 1; }},
      {"Next output time TOUT (=0.000000e+00) before last", 0.0, [](Solver &) {}},
      {"Next output time TOUT (=-1.000000e+00) before last", -1.0, [](Solver &) {}},
      {"INFO(8)=1 and required initial stepsize H0=0.0", 1.0,
       [](Solver &s) { s.info[kInfoH0 - 1] = 1; }},
      // A continuation of an integration this instance never started.
      {"INFO(1) = 1, but integrator was not initialized", 1.0,
       [](Solver &s) { s.info[kInfoStart - 1] = 1; }},
  };
  for (const Case &c : cases) {
    TestInstance instance(0);
    Solver s(problems::decay(), 1e-6, 1e-6);
    c.spoil(s);
    const fint start = s.info[kInfoStart - 1];
    EXPECT_EQ(s.call(c.tout), kEntryFatal) << c.text;
    EXPECT_EQ(s.info[kInfoStart - 1], start) << c.text;
    EXPECT_NE(MessageCapture::all().find(c.text), std::string::npos)
        << c.text << "\n got: " << MessageCapture::all();
  }
}

// A continuation solves the substeps of its next step with the factors of the
// multiplier matrix the last projection kept. The check a state restore applies
// for MEXX refuses pivots past the multipliers' rows (the continuation does too,
// see the kept-word sweep); the method's own continuation passes it and goes on.
TEST(MexxEntry, AStateWithKeptPivotsPastTheMultipliersIsRefused) {
  TestInstance instance;
  Solver s(pendulumProblem(), 1e-6, 1e-6);
  ASSERT_EQ(s.call(0.5), kEntryReadIdid);
  ASSERT_EQ(state().projected, 1);
  ASSERT_GT(state().nl, 0);
  auto misfit = [&] {
    return mexxHistoryMisfit(state(), 4, 1, 1, s.idum.data(), s.lidum, s.ldum);
  };
  EXPECT_EQ(misfit(), 0);
  const std::vector<fint> own = s.idum;
  s.idum[0] = 1 << 28;
  EXPECT_EQ(misfit(), 28);
  s.idum = own;
  EXPECT_EQ(s.call(1.0), kEntryReadIdid);
  EXPECT_EQ(s.t, 1.0);
}

TEST(MexxEntry, FirstOrderFromTheTolerance) {
  // TOL = min(ATOL(i) + RTOL(i)); an ATOL of 0 passes the checks and ends the
  // start with -3, its set-up done.
  const struct {
    double tol;
    fint kopt;
  } cases[] = {{1e-4, 3}, {1e-8, 6}, {1e-10, 7}};
  for (const auto &c : cases) {
    TestInstance instance(0);
    Solver s(problems::decay(), c.tol, 0.0);
    ASSERT_EQ(s.call(1.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidBadWeight);
    EXPECT_EQ(s.info[kInfoStart - 1], 1);
    EXPECT_EQ(s.t, 0.0);
    EXPECT_EQ(state().kopt, c.kopt) << c.tol;
    EXPECT_EQ(state().tol, c.tol);
  }
}

TEST(MexxEntry, TooSmallRelativeToleranceIsRaisedAndTheRunGoesOn) {
  // The driver gives a state with a negative scale RTOL 0.
  for (double tiny : {0.0, 1e-13}) {
    TestInstance instance;
    Solver s(pendulumProblem(), 1e-6, 1e-6);
    s.rtol[1] = tiny;
    ASSERT_EQ(s.call(1.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidTolTooSmall);
    EXPECT_GT(s.rtol[1], 1e-12);
    EXPECT_EQ(s.rtol[0], 1e-6);
    EXPECT_EQ(s.info[kInfoStart - 1], 1);
    EXPECT_GE(state().kopt, 3);
    ASSERT_EQ(s.call(1.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidTstop);
    EXPECT_EQ(s.t, 1.0);
    EXPECT_NEAR(problems::Pendulum::angle(s.x.data()), problems::pendulum().referenceAngle(1.0),
                1e-5);
  }
}

TEST(MexxEntry, AtLeastFourColumnsForSmallOrders) {
  // IINFO(3) 4, 6, 8 ask for 2, 3, 4 columns; a step plans at least 3 and tries
  // one more, so the table holds 4. Nothing is written past the work array.
  for (fint maxord : {4, 6, 8}) {
    SCOPED_TRACE(maxord);
    TestInstance instance;
    const problems::Problem p = pendulumProblem();
    Solver s(p, 1e-6, 1e-6);
    s.info[kInfoMaxord - 1] = 1;
    s.iinfo[kIinfoMaxord - 1] = maxord;
    s.resize();
    const fint ldum = s.ldum;
    EXPECT_EQ(ldum, mexxRealWorkLength(4, 1, 1, 4));
    s.dum.resize(ldum + 8, 12345.0);
    ASSERT_EQ(s.call(1.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidTstop);
    EXPECT_LE(s.iinfo[kIinfoNextOrder - 1], 2 * 3);
    EXPECT_NEAR(problems::Pendulum::angle(s.x.data()), problems::pendulum().referenceAngle(1.0),
                1e-4);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(s.dum[ldum + k], 12345.0);
  }
  // Work arrays for 2 columns are refused with the length 4 columns need.
  TestInstance instance;
  Solver s(pendulumProblem(), 1e-6, 1e-6);
  s.info[kInfoMaxord - 1] = 1;
  s.iinfo[kIinfoMaxord - 1] = 4;
  s.ldum = mexxRealWorkLength(4, 1, 1, 2);
  EXPECT_EQ(s.call(1.0), kEntryFatal);
  char text[200];
  std::snprintf(text, sizeof text, "DUM is %d,\nexceeds actual length = %d",
                mexxRealWorkLength(4, 1, 1, 4), s.ldum);
  EXPECT_NE(MessageCapture::all().find(text), std::string::npos) << MessageCapture::all();
  // What the driver allocates for an order of 2 or less is enough.
  MethodSizes z{};
  z.nx = 5;
  z.nf[0] = 4;
  z.nf[3] = 1;
  z.nf[4] = 1;
  for (int64_t ordmax : {0, 1, 2, 3, 24}) {
    z.ordmax = ordmax;
    const fint given = ordmax > 0 ? 1 : 0;
    const fint order = static_cast<fint>(std::max<int64_t>(ordmax, 2));
    EXPECT_GE(mexxWorkLengths(z).real, mexxRealWorkLength(4, 1, 1, mexxColumns(given, order)))
        << ordmax;
    EXPECT_EQ(mexxWorkLengths(z).integer, 6);
  }
}

TEST(MexxEntry, ToutIsReachedByTheLastStep) {
  for (bool oneStep : {false, true}) {
    TestInstance instance(0);
    Solver s(problems::decay(), 1e-7, 1e-7);
    s.info[kInfoOneStep - 1] = oneStep ? 1 : 0;
    s.info[kInfoHmax - 1] = 1;
    s.rinfo[kRinfoHmax - 1] = 0.07;
    int calls = 0;
    do {
      ASSERT_EQ(s.call(0.3), kEntryReadIdid);
      ++calls;
      EXPECT_TRUE(s.idid == kIdidStep || s.idid == kIdidTstop) << s.idid;
      EXPECT_LE(s.t, 0.3);
      EXPECT_EQ(s.info[kInfoStart - 1], 1);
    } while (s.idid == kIdidStep);
    EXPECT_EQ(s.t, 0.3) << "exactly TOUT";
    EXPECT_EQ(calls > 1, oneStep);
    EXPECT_EQ(oneStep ? calls : s.iinfo[kIinfoSteps - 1], s.iinfo[kIinfoSteps - 1]);
    EXPECT_NEAR(s.x[0], std::exp(-0.3), 1e-6);
    EXPECT_NEAR(s.xd[0], -std::exp(-0.3), 1e-6);
    EXPECT_EQ(s.rinfo[kRinfoTimeReached - 1], 0.0) << "no time beyond T to report";
  }
}

// A step that would end short of TOUT by less than the least step MEXX takes
// from there, 1e-14 |TOUT|, goes to TOUT: HMAX leaves that rest beyond the first
// step (from 1000 between 18 and 70 spacings of doubles, from 1.7e9 between 14
// and 57). Stepped on its own, such a sliver once planned the next call's step
// below that least step. One step reaches TOUT.
TEST(MexxEntry, AStepShortOfToutByLessThanItsLeastStepGoesToTout) {
  constexpr double kHmax = 0.07;
  for (double t0 : {1000.0, 1.7e9}) {
    for (double rest : {2e-15, 8e-15}) {  // of |TOUT|
      SCOPED_TRACE(testing::Message() << "from " << t0 << ", the rest " << rest << " |TOUT|");
      TestInstance instance(0);
      Solver s(problems::decay(), 1e-7, 1e-7);
      s.t = t0;
      s.info[kInfoHmax - 1] = 1;
      s.rinfo[kRinfoHmax - 1] = kHmax;
      const double tout = t0 + kHmax + rest * (t0 + kHmax);
      ASSERT_EQ(s.call(tout), kEntryReadIdid) << MessageCapture::all();
      EXPECT_EQ(s.idid, kIdidTstop);
      EXPECT_EQ(s.t, tout);
      EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 1);
      EXPECT_NEAR(s.x[0], std::exp(t0 - tout), 1e-6);
    }
  }
}

TEST(MexxAccuracy, UnconstrainedDecay) {
  // NL = NI = 0: the extrapolated explicit midpoint rule, no projection.
  double previous = 1.0;
  for (double tol : {1e-4, 1e-6, 1e-8}) {
    TestInstance instance(0);
    Solver s(problems::decay(), tol, tol);
    double worst = 0.0;
    for (double t : {1.0, 2.0, 5.0}) {
      ASSERT_EQ(s.call(t), kEntryReadIdid);
      ASSERT_EQ(s.idid, kIdidTstop);
      worst = std::max(worst, std::fabs(s.x[0] - std::exp(-t)));
    }
    EXPECT_LT(worst, 100 * tol) << tol;
    EXPECT_LT(worst, previous) << tol;
    previous = worst;
    EXPECT_EQ(s.iinfo[kIinfoJacobians - 1], 0);
    EXPECT_GT(s.iinfo[kIinfoEvaluations - 1], 5 * s.iinfo[kIinfoSteps - 1]);
  }
}

TEST(MexxPendulum, OnTheCircleAfterEveryStepAndTheAngleToTheTolerance) {
  const problems::Pendulum p = problems::pendulum();
  double previous = 1.0;
  for (double tol : {1e-4, 1e-6, 1e-8}) {
    TestInstance instance;
    Solver s(pendulumProblem(), tol, tol);
    s.info[kInfoOneStep - 1] = 1;
    double worstConstraint = 0.0, worstAngle = 0.0;
    for (double tout : {1.0, 2.5}) {
      do {
        ASSERT_EQ(s.call(tout), kEntryReadIdid);
        ASSERT_GT(s.idid, 0);
        worstConstraint =
            std::max(worstConstraint, std::fabs(problems::Pendulum::constraint(s.x.data())));
      } while (s.idid == kIdidStep);
      worstAngle = std::max(
          worstAngle, std::fabs(problems::Pendulum::angle(s.x.data()) - p.referenceAngle(tout)));
    }
    EXPECT_LT(worstConstraint, tol) << tol;
    EXPECT_LT(worstAngle, 10 * tol) << tol;
    EXPECT_LT(worstAngle, previous) << tol;
    previous = worstAngle;
    EXPECT_GT(s.iinfo[kIinfoJacobians - 1], s.iinfo[kIinfoSteps - 1] / 2);
  }
}

// The pendulum whose velocity constraint does not depend on the states: the
// multiplier matrix GCON4 FLAM is zero.
int flatConstraint(fint *control, fint *job, double *t, double *x, double *out, double *rpar,
                   fint *ipar) {
  const int r = problems::pendulum().hdae(control, job, t, x, out, rpar, ipar);
  if (job[1] != 0) out[4] = 0.0;
  return r;
}

TEST(MexxEntry, SingularProjectionIsAReportedFailure) {
  TestInstance instance;
  problems::Problem p = pendulumProblem();
  model().f = flatConstraint;
  Solver s(p, 1e-6, 1e-6);
  ASSERT_EQ(s.call(1.0), kEntryReadIdid);
  EXPECT_EQ(s.idid, kIdidSingular);
  EXPECT_EQ(s.info[kInfoStart - 1], 1);
  EXPECT_EQ(s.t, 0.0);
}

TEST(MexxEntry, StepLimitCountsTheStepsOfEachCall) {
  // HMAX 0.0015 over [0, 1]: some 670 steps, about half of them to 0.5. Calls to
  // 0.5 and on to 1 stay below the limit each; one call over [0, 1] is stopped
  // at its 500th step, and its continuation has 500 of its own.
  {
    TestInstance instance(0);
    Solver s(problems::decay(), 1e-6, 1e-6);
    s.info[kInfoHmax - 1] = 1;
    s.rinfo[kRinfoHmax - 1] = 0.0015;
    ASSERT_EQ(s.call(0.5), kEntryReadIdid);
    ASSERT_EQ(s.idid, kIdidTstop);
    EXPECT_LT(s.iinfo[kIinfoSteps - 1], 500);
    ASSERT_EQ(s.call(1.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidTstop);
    EXPECT_EQ(s.t, 1.0);
    EXPECT_GT(s.iinfo[kIinfoSteps - 1], 500) << "the steps since the start";
  }
  TestInstance instance(0);
  Solver s(problems::decay(), 1e-6, 1e-6);
  s.info[kInfoHmax - 1] = 1;
  s.rinfo[kRinfoHmax - 1] = 0.0015;
  ASSERT_EQ(s.call(1.0), kEntryReadIdid);
  EXPECT_EQ(s.idid, kIdidTooMuchWork);
  EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 500);
  EXPECT_LT(s.t, 1.0);
  EXPECT_GT(s.t, 0.5);
  EXPECT_EQ(s.info[kInfoStart - 1], 1) << "continued as it is";
  EXPECT_NEAR(s.x[0], std::exp(-s.t), 1e-6);
  ASSERT_EQ(s.call(1.0), kEntryReadIdid);
  EXPECT_EQ(s.idid, kIdidTstop);
  EXPECT_EQ(s.t, 1.0);
}

// A solution that blows up, or a model that answers NaN, once drove the step
// below the roundoff of T: steps that no longer moved T were accepted without
// end. Each call now ends, with IDID -6 where no step can move T (at the
// singularity, or where the model stops giving numbers), with finite states; a
// continuation ends again. The call ends at the first step of at most the unit
// roundoff 1e-14 of |T|, not where T + H = T.
TEST(MexxEntry, ACallEndsWhereNoStepMovesT) {
  for (const problems::Problem &p : {problems::blowUp(), problems::notANumberFromTheStart(),
                                     problems::turnsNotANumber()}) {
    SCOPED_TRACE(p.name);
    TestInstance instance(0);
    Solver s(p, 1e-6, 1e-6);
    ASSERT_EQ(s.call(2.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidErrorTest);
    EXPECT_LT(s.t, 1.001) << "at the singularity";
    EXPECT_TRUE(std::isfinite(s.x[0]) && std::isfinite(s.x[1]));
    if (s.t != 0.0) {
      // The floor is the unit roundoff of T, two decades above the step that
      // would just fail to move T.
      EXPECT_LE(state().h, 1e-14 * std::fabs(s.t));
      EXPECT_GE(state().h, 1e-15 * std::fabs(s.t));
    }
    ASSERT_EQ(s.call(2.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidErrorTest);
  }
}

// HIRES (Schafer's plant-physiology problem, eight stiff rate equations, from
// the published test set of stiff ODEs) on [0, 321.8122].
int hires(fint *, double *, double *y, double *f, double *, fint *) {
  f[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
  f[1] = 1.71 * y[0] - 8.75 * y[1];
  f[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
  f[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
  f[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
  f[5] = -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
  f[6] = 280.0 * y[5] * y[7] - 1.81 * y[6];
  f[7] = -f[6];
  return 0;
}

// An explicit base method on a stiff problem at a loose tolerance once shrank
// its step below the roundoff of T without end inside one call. Every call to
// the end of the interval now returns within its 500 steps, with finite states,
// and the run ends there or with IDID -6.
TEST(MexxEntry, EveryCallOnHiresAtALooseToleranceReturns) {
  TestInstance instance(0);
  problems::Problem p;
  p.name = "HIRES";
  p.n = 8;
  p.x0 = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0057};
  p.xd0.assign(8, 0.0);
  p.rhs = hires;
  Solver s(p, 1e-2, 1e-2);
  const double tEnd = 321.8122;
  for (int calls = 0; calls < 2000 && s.t < tEnd; ++calls) {
    const fint before = s.iinfo[kIinfoSteps - 1];
    ASSERT_EQ(s.call(tEnd), kEntryReadIdid);
    EXPECT_LE(s.iinfo[kIinfoSteps - 1] - before, 501);
    for (double v : s.x) ASSERT_TRUE(std::isfinite(v)) << "IDID " << s.idid << " at " << s.t;
    if (s.idid != kIdidTooMuchWork) break;
  }
  EXPECT_TRUE(s.t == tEnd || s.idid == kIdidErrorTest) << "IDID " << s.idid << " at " << s.t;
}

int stiffDecay(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = -1e8 * x[0];
  return 0;
}

TEST(MexxEntry, TwentyRejectionsInARowEndTheRun) {
  // An explicit base method on a stiff decay: the columns diverge until the
  // step is 2^-21 of the interval, too many halvings in a row.
  TestInstance instance(0);
  problems::Problem p = problems::decay();
  p.rhs = stiffDecay;
  Solver s(p, 1e-6, 1e-6);
  ASSERT_EQ(s.call(1.0), kEntryReadIdid);
  EXPECT_EQ(s.idid, kIdidErrorTest);
  EXPECT_EQ(state().rejectionsInRow, 21);
  EXPECT_EQ(s.t, 0.0);
  EXPECT_EQ(s.info[kInfoStart - 1], 1);
}

int failingRhs(fint *, double *t, double *x, double *f, double *, fint *) {
  f[0] = -x[0];
  return *t > 0.2 ? 1 : 0;
}

TEST(MexxEntry, StepEventsAndModelFailures) {
  {
    // The model keeps asking for a step event (control word 3 stays 1).
    TestInstance instance(0);
    Solver s(problems::decay(), 1e-6, 1e-6);
    s.info[kInfoStepEvents - 1] = 1;
    s.info[kInfoHmax - 1] = 1;
    s.rinfo[kRinfoHmax - 1] = 0.1;
    ASSERT_EQ(s.call(1.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidStepEvent);
    EXPECT_GT(s.t, 0.0);
    EXPECT_LT(s.t, 1.0);
    EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 1);
  }
  {
    // A failed evaluation is fatal: result 1, the statistics stored.
    TestInstance instance(0);
    problems::Problem p = problems::decay();
    p.rhs = failingRhs;
    Solver s(p, 1e-6, 1e-6);
    EXPECT_EQ(s.call(1.0), kEntryFatal);
    EXPECT_EQ(s.idid, kIdidResidualFatal);
    EXPECT_EQ(s.info[kInfoStart - 1], 1);
    EXPECT_GT(s.iinfo[kIinfoEvaluations - 1], 0);
  }
}

TEST(MexxEntry, Statistics) {
  TestInstance instance;
  Solver s(pendulumProblem(), 1e-6, 1e-6);
  ASSERT_EQ(s.call(2.5), kEntryReadIdid);
  const MexxState &st = state();
  EXPECT_EQ(s.iinfo[kIinfoEvaluations - 1], st.evaluations);
  EXPECT_EQ(s.iinfo[kIinfoJacobians - 1], st.jacobians);
  EXPECT_EQ(s.iinfo[kIinfoSteps - 1], st.steps);
  EXPECT_EQ(s.iinfo[kIinfoErrorFails - 1], st.rejected);
  EXPECT_EQ(s.iinfo[kIinfoConvFails - 1], st.failedSubsteps);
  EXPECT_GT(s.rinfo[kRinfoLastStep - 1], 0.0);
  EXPECT_EQ(s.rinfo[kRinfoNextStep - 1], st.h);
  EXPECT_EQ(s.iinfo[kIinfoNextOrder - 1], 2 * st.kopt);
  EXPECT_GE(s.iinfo[kIinfoOrder - 1], 4);
  EXPECT_LE(s.iinfo[kIinfoOrder - 1], 24);
  EXPECT_EQ(s.iinfo[kIinfoOrder - 1] % 2, 0);
}

// The pivots of the multiplier matrix the last projection left (IDUM(1..NL),
// pivot k a row k..NL): the ranges a continuation holds them to.
std::vector<harness::KeptRange> pivotRanges(const harness::IntegratorCall &) {
  std::vector<harness::KeptRange> r;
  const fint nl = state().nl;
  if (state().projected == 0) return r;
  for (fint k = 1; k <= nl; ++k)
    r.push_back({true, k, {static_cast<double>(k), static_cast<double>(nl)}, {k - 1.0, nl + 1.0}});
  return r;
}

// A continuation with any one word of DUM or IDUM changed is refused or ends
// soundly: among them the pivots of the multiplier matrix the next step's
// substeps solve with (two multipliers: their pivots are read), which once read
// and wrote past the right-hand side; they continue at the ends of their rows
// and are refused beyond them.
TEST(MexxEntry, EveryKeptWordOutOfItsRangeIsRefusedOrHarmless) {
  harness::KeptWordSweep o;
  o.ranges = pivotRanges;
  harness::keptWordsAreRefusedOrBounded(kMexx, problems::oscillator(), o);
  harness::keptWordsAreRefusedOrBounded(kMexx, pendulumProblem(), o);
  harness::keptWordsAreRefusedOrBounded(kMexx, twinPendulumsProblem(), o);
}

}  // namespace
