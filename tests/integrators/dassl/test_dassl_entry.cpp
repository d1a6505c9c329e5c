// The DASSL entries as the driver sees them: input checks and their numbered
// messages, TOUT/TSTOP handling, one-step mode, the step-event query, the step
// limit per call, statistics, failure codes and their continuation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "dassl_fixture.h"
#include "integrators/dassl/dassl_internal.h"
#include "support/integrator_harness.h"
#include "support/message_capture.h"
#include "support/problems/problem.h"

using namespace dassl_test;

namespace {

int constantIndicator(fint *, double *, double *, double *g, double *, fint *) {
  g[0] = 1.0;
  return 0;
}

int zeroIndicator(fint *, double *, double *, double *g, double *, fint *) {
  g[0] = 0.0;
  return 0;
}

Solver decaySolver(fint crossings = 0) {
  Solver s(problems::decay(), 1e-6, 1e-6, crossings);
  if (crossings > 0) s.g = constantIndicator;
  return s;
}

TEST(DasslEntry, InputErrorsReportTheirMessageAndEndTheCall) {
  struct Case {
    const char *text;  // part of the message that must be printed
    double tout;
    std::function<void(Solver &)> spoil;
  };
  const Case cases[] = {
      {"Some element of INFO vector is not zero or one", 1.0,
       [](Solver &s) { s.info[kInfoStart - 1] = 2; }},
      {"Some element of INFO vector is not zero or one", 1.0,
       [](Solver &s) { s.info[kInfoOneStep - 1] = 2; }},
      {"Some element of INFO vector is not zero or one", 1.0,
       [](Solver &s) { s.info[kInfoStepEvents - 1] = -1; }},
      {"Number of equations NEQ (=0) <= 0", 1.0, [](Solver &s) { s.neq = 0; }},
      {"Maximum order MAXORD (=6) out of range", 1.0,
       [](Solver &s) {
         s.info[kInfoMaxord - 1] = 1;
         s.iinfo[kIinfoMaxord - 1] = 6;
       }},
      {"relative tolerance vector RTOL is < 0", 1.0, [](Solver &s) { s.rtol[0] = -1e-6; }},
      {"absolute tolerance vector ATOL is < 0", 1.0, [](Solver &s) { s.atol[0] = -1e-6; }},
      {"RTOL and ATOL are zero", 1.0,
       [](Solver &s) { s.rtol[0] = s.atol[0] = 0.0; }},
      {"INFO(4) = 1 and TSTOP (=5.000000e-01) before TOUT (=1.000000e+00)", 1.0,
       [](Solver &s) {
         s.info[kInfoTstop - 1] = 1;
         s.rinfo[kRinfoTstop - 1] = 0.5;
       }},
      // Near the bottom of the range the product of the distance and the step
      // underflowed to zero and let TOUT pass TSTOP.
      {"INFO(4) = 1 and TSTOP (=1.300000e-226) before TOUT (=2.000000e-226)", 2e-226,
       [](Solver &s) {
         s.t = 1e-226;
         s.info[kInfoTstop - 1] = 1;
         s.rinfo[kRinfoTstop - 1] = 1.3e-226;
       }},
      {"Maximum step size HMAX (=0.000000e+00) < 0.0", 1.0,
       [](Solver &s) { s.info[kInfoHmax - 1] = 1; }},
      {"Next output time TOUT (=1.000000e+00) before last", 1.0,
       [](Solver &s) {
         s.info[kInfoH0 - 1] = 1;
         s.rinfo[kRinfoH0 - 1] = -0.1;
       }},
      {"INFO(8)=1 and required initial stepsize H0=0.0", 1.0,
       [](Solver &s) { s.info[kInfoH0 - 1] = 1; }},
      {"Some element of error weight vector WT is <= 0.0", 1.0,
       [](Solver &s) {
         s.atol[0] = 0.0;
         s.x[0] = 0.0;
       }},
      {"too close to\ninitial/event time T", 1e6 * (1.0 + 1e-14), [](Solver &s) { s.t = 1e6; }},
      {"TOUT (=4.940656e-324) too close to\ninitial/event time T (=0.000000e+00)", 5e-324,
       [](Solver &) {}},
      {"INFO(4)=1 and TSTOP (=-1.000000e+00) before actual", 1.0,
       [](Solver &s) {
         s.info[kInfoTstop - 1] = 1;
         s.rinfo[kRinfoTstop - 1] = -1.0;
       }},
      {"Lower band width ML (=1) of Jacobian out of range", 1.0,
       [](Solver &s) {
         s.info[kInfoBanded - 1] = 1;
         s.iinfo[kIinfoMl - 1] = 1;
       }},
      {"Upper band width MU (=-1) of Jacobian out of range", 1.0,
       [](Solver &s) {
         s.info[kInfoBanded - 1] = 1;
         s.iinfo[kIinfoMu - 1] = -1;
       }},
      {"Output time TOUT is equal to starting time T (=0.000000e+00)", 0.0, [](Solver &) {}},
      {"Number of root equations NG (=-1) < 0", 1.0,
       [](Solver &s) {
         s.g = constantIndicator;
         s.ng = -1;
       }},
      {"A root too near to initial point detected", 1.0,
       [](Solver &s) {
         s.ng = 1;
         s.resize();
         s.g = zeroIndicator;
       }},
      {"INFO(1) = -1. May have one of the following reasons", 1.0,
       [](Solver &s) { s.info[kInfoStart - 1] = -1; }},
      {"Some element of crossing type vector JCROSS is not -1, 0 or 1\n(JCROSS(1) = "
       "2.000000e+00)",
       1.0,
       [](Solver &s) {
         s.ng = 1;
         s.resize();
         s.g = constantIndicator;
         s.jcross[0] = 2;
       }},
  };
  for (const Case &c : cases) {
    TestInstance instance;
    Solver s = decaySolver();
    c.spoil(s);
    EXPECT_EQ(s.call(c.tout), kEntryFatal) << c.text;
    EXPECT_EQ(s.info[kInfoStart - 1], -1) << c.text;
    EXPECT_NE(MessageCapture::all().find(c.text), std::string::npos)
        << c.text << "\n got: " << MessageCapture::all();
    EXPECT_NE(MessageCapture::all().find("Error message"), std::string::npos) << c.text;
  }
}

TEST(DasslEntry, ShortWorkArraysAreRefused) { harness::refusesShortWorkArrays(kDassl); }

TEST(DasslEntry, CallAfterAFailureIsRefused) { harness::refusesACallAfterAFailure(kDassl); }

// A continuation takes its order, history and layout from DUM and IDUM: an
// order read from a record that is no history once sent the interpolation past
// the end of its arrays, a pivot the solve. Words out of their range can only
// come with a restored state: its check (the one the state restore applies for
// DASSL) refuses them and passes what the method wrote itself. Work arrays the
// caller no longer passes whole (released, shortened) are refused by the entry
// before anything is read through them.
TEST(DasslEntry, ContinuationWithoutItsHistoryIsRefused) {
  struct Case {
    const char *text;  // the entry's message, or null: the state check refuses
    bool roots;
    std::function<void(Solver &)> spoil;
  };
  const Case cases[] = {
      // The upper half of 1.0 read as an order.
      {nullptr, false, [](Solver &s) { s.idum[dassl::kOrderOld - 1] = 1072693248; }},
      {nullptr, true, [](Solver &s) { s.idum[dassl::kOrderOld - 1] = 1072693248; }},
      {nullptr, false, [](Solver &s) { s.idum[dassl::kOrder - 1] = 6; }},
      {nullptr, false, [](Solver &s) { s.idum[dassl::kNs - 1] = -4; }},
      {nullptr, false, [](Solver &s) { s.idum[dassl::kMaxord - 1] = 0; }},
      {nullptr, false, [](Solver &s) { s.idum[dassl::kMatrixType - 1] = 3; }},
      {nullptr, false, [](Solver &s) { s.idum[dassl::kPlainMatrixSize - 1] = 1 << 20; }},
      // The solve with the kept factors would exchange with a row past the last.
      {nullptr, false, [](Solver &s) { s.idum[dassl::kPivots - 1] = 2; }},
      // Released work arrays: the driver hands over a spare slot of length 0.
      {"length LDUM (=0) of work array DUM too small", false, [](Solver &s) { s.ldum = 0; }},
      {"length LDUM (=49) of work array DUM too small", true, [](Solver &s) { s.ldum = 49; }},
      {"length LIDUM (=20) of work array IDUM too small", false, [](Solver &s) { s.lidum = 20; }},
  };
  int row = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(row++);
    TestInstance instance;
    Solver s = decaySolver(c.roots ? 1 : 0);
    ASSERT_EQ(s.call(0.5), kEntryReadIdid);
    ASSERT_EQ(s.idid, kIdidTout);
    auto misfit = [&] { return historyMisfit(s); };
    EXPECT_EQ(misfit(), 0) << "the method's own words";
    const double x = s.x[0];
    c.spoil(s);
    if (c.text == nullptr) {
      EXPECT_EQ(misfit(), 28);
      continue;
    }
    s.info[kInfoStart - 1] = 1;
    EXPECT_EQ(s.call(1.0), kEntryFatal);
    EXPECT_EQ(s.info[kInfoStart - 1], -1);
    EXPECT_EQ(s.t, 0.5);
    EXPECT_EQ(s.x[0], x);
    EXPECT_NE(MessageCapture::all().find(c.text), std::string::npos)
        << c.text << "\n got: " << MessageCapture::all();
  }
}

TEST(DasslEntry, FirstStepRespectsH0AndHmax) {
  TestInstance instance;
  Solver s = decaySolver();
  s.info[kInfoH0 - 1] = 1;
  s.rinfo[kRinfoH0 - 1] = 1e-3;
  s.info[kInfoOneStep - 1] = 1;
  ASSERT_EQ(s.call(1.0), 0);
  EXPECT_EQ(s.idid, kIdidStep);
  EXPECT_EQ(s.t, 1e-3);
  EXPECT_EQ(s.rinfo[kRinfoLastStep - 1], 1e-3);

  // HMAX bounds every step; steps of the last call only go into RINFO(9/10).
  Solver m = decaySolver();
  m.info[kInfoHmax - 1] = 1;
  m.rinfo[kRinfoHmax - 1] = 0.01;
  ASSERT_EQ(m.call(0.5), 0);
  EXPECT_EQ(m.idid, kIdidTout);
  EXPECT_LE(m.rinfo[kRinfoMaxStep - 1], 0.01);
  EXPECT_GT(m.rinfo[kRinfoMinStep - 1], 0.0);
  EXPECT_LE(m.rinfo[kRinfoMinStep - 1], m.rinfo[kRinfoMaxStep - 1]);
  EXPECT_GE(m.iinfo[kIinfoSteps - 1], 50);
  const double minStep = m.rinfo[kRinfoMinStep - 1];
  m.info[kInfoStart - 1] = 1;
  ASSERT_EQ(m.call(0.5 + 1e-9), 0);  // TOUT already passed: no step
  EXPECT_EQ(m.rinfo[kRinfoMinStep - 1], minStep);
}

TEST(DasslEntry, OneStepModeWithTstopReportsToutAsTwo) {
  // With INFO(3) = INFO(4) = 1 a step ending beyond TOUT returns T = TOUT with
  // IDID 2; the next call (TN still beyond the new TOUT) does the same.
  TestInstance instance;
  Solver s = decaySolver();
  s.info[kInfoOneStep - 1] = 1;
  s.info[kInfoTstop - 1] = 1;
  s.rinfo[kRinfoTstop - 1] = 10.0;
  double tout = 0.0;
  for (int calls = 0; calls < 100; ++calls) {
    tout = s.t + 0.5 * (s.rinfo[kRinfoTimeReached - 1] - s.t) + 1e-3;
    ASSERT_EQ(s.call(tout), 0);
    s.info[kInfoStart - 1] = 1;
    if (s.idid != kIdidStep) break;
  }
  ASSERT_EQ(s.idid, kIdidTstop);
  EXPECT_EQ(s.t, tout);
  EXPECT_GT(s.rinfo[kRinfoTimeReached - 1], tout);
  EXPECT_NEAR(s.x[0], std::exp(-tout), 1e-5);
  const double tn = s.rinfo[kRinfoTimeReached - 1];
  const double inside = tout + 0.5 * (tn - tout);
  ASSERT_EQ(s.call(inside), 0);
  EXPECT_EQ(s.idid, kIdidTstop);
  EXPECT_EQ(s.t, inside);
}

TEST(DasslEntry, StopsExactlyAtTstop) { harness::stopsAtTstop(kDassl); }
TEST(DasslEntry, StopsAtAFarTstopByStepping) { harness::stopsAtAFarTstop(kDassl); }
TEST(DasslEntry, FollowsItsTimeFarFromZero) { harness::followsItsTimeFarFromZero(kDassl); }
TEST(DasslEntry, ContinuesBackward) { harness::continuesBackward(kDassl); }

TEST(DasslEntry, ReturnsAfterEveryStepInOneStepMode) {
  harness::returnsAfterEveryStepInOneStepMode(kDassl);
}

// A residual that asks for a step event at every query and counts the queries.
struct Queries {
  double rpar = 0.0;  // first member: handed to the entry as the pass-through real
  int count = 0;
  bool answer = true;
};
int decayWithStepEvents(fint *control, double *, double *x, double *xd, double *delta, fint *,
                        double *rpar, fint *) {
  Queries &q = *reinterpret_cast<Queries *>(rpar);
  if (control[kControlStepQuery] == 1) {
    ++q.count;
    if (!q.answer) control[kControlStepQuery] = 0;
  }
  delta[0] = xd[0] + x[0];
  return 0;
}

TEST(DasslEntry, StepEventQueryAfterEachStep) {
  for (fint enabled : {0, 1}) {
    TestInstance instance;
    Queries q;
    Solver s = decaySolver();
    s.res = decayWithStepEvents;
    s.rpar = &q.rpar;
    s.info[kInfoStepEvents - 1] = enabled;
    if (!enabled) {
      ASSERT_EQ(s.call(1.0), 0);
      EXPECT_EQ(s.idid, kIdidTout);
      EXPECT_EQ(q.count, 0) << "no query evaluation without INFO(18)";
      continue;
    }
    double lastT = 0.0;
    for (int k = 0; k < 5; ++k) {
      ASSERT_EQ(s.call(1.0), 0);
      // The step event lies at the end of each accepted step.
      EXPECT_EQ(s.idid, kIdidStepEvent);
      EXPECT_EQ(s.t, s.rinfo[kRinfoTimeReached - 1]);
      EXPECT_GT(s.t, lastT);
      EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 1);
      lastT = s.t;
      s.info[kInfoStart - 1] = 0;  // the driver restarts after every event
    }
    EXPECT_EQ(q.count, 5);
  }
}

TEST(DasslEntry, StepEventQueryThatDeclinesLetsTheCallFinish) {
  TestInstance instance;
  Queries q;
  q.answer = false;
  Solver s = decaySolver();
  s.res = decayWithStepEvents;
  s.rpar = &q.rpar;
  s.info[kInfoStepEvents - 1] = 1;
  ASSERT_EQ(s.call(1.0), 0);
  EXPECT_EQ(s.idid, kIdidTout);
  // One query before every step after the first, and one at the returned T.
  EXPECT_EQ(q.count, s.iinfo[kIinfoSteps - 1]);
}

TEST(DasslEntry, FiveHundredStepsPerCallThenContinue) { harness::continuesAfterTooMuchWork(kDassl); }

// Steps, residuals and matrices (IDUM(11..13)) once overflowed a signed count; they
// stop at INT32_MAX, and the 500 steps per call still end the call.
TEST(DasslEntry, CountersStopAtTheLargestCountAndTheCallStillEndsAtItsLimit) {
  harness::countersStopAtTheLargestCount(
      kDassl, {{false, dassl::kSteps}, {false, dassl::kResiduals}, {false, dassl::kJacobians}},
      true);
}

// Residuals that fail softly (IRES = -1) beyond a given time, and beyond a later
// one jump by 1e6, so that every attempt that ends there fails its error test.
struct Failing {
  double rpar = 0.0;
  double from = 0.0;
  double jump = HUGE_VAL;
};
int failingDecay(fint *, double *t, double *x, double *xd, double *delta, fint *ires,
                 double *rpar, fint *) {
  const Failing &f = *reinterpret_cast<Failing *>(rpar);
  if (*t > f.from && *t <= f.jump) {
    *ires = -1;
    return 0;
  }
  delta[0] = xd[0] + x[0] - (*t > f.jump ? 1e6 : 0.0);
  return 0;
}

TEST(DasslEntry, ModelFailuresGiveTheirCodes) {
  // Failing everywhere: ten reductions by 4 leave the first step above HMIN: -10.
  // With a far TOUT the minimum step (4e-14 max(|T|, |TOUT|)) is large, and the
  // steps that fail beyond 0.5 fall below it: -110.
  // From a first step of 0.1 the attempts end at 0.1, 0.025, 0.00625, ... (the
  // error-test failures cut by 4 as the corrector failures do): with the jump
  // beyond 0.01 two error-test failures come before the corrector failures, and
  // the code stays -10; beyond 0.003 three do, and it is -9.
  const struct {
    double from, jump, h0, tout;
    int idid;
    fint errorFails;
  } cases[] = {{0.0, HUGE_VAL, 0.0, 1.0, kIdidResidualFails, 0},
               {0.5, HUGE_VAL, 0.0, 1e12, kIdidResidualFailsHmin, 0},
               {0.0, 0.01, 0.1, 1.0, kIdidResidualFails, 2},
               {0.0, 0.003, 0.1, 1.0, kIdidConvAfterErr, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << ", jump beyond " << c.jump);
    TestInstance instance;
    Failing f;
    f.from = c.from;
    f.jump = c.jump;
    Solver s = decaySolver();
    s.res = failingDecay;
    s.rpar = &f.rpar;
    if (c.h0 > 0.0) {
      s.info[kInfoH0 - 1] = 1;
      s.rinfo[kRinfoH0 - 1] = c.h0;
    }
    ASSERT_EQ(s.advance(c.tout), 0);
    EXPECT_EQ(s.idid, c.idid);
    EXPECT_EQ(s.info[kInfoStart - 1], -1);
    EXPECT_LE(s.t, c.from);
    EXPECT_GE(s.iinfo[kIinfoConvFails - 1], c.from == 0.0 ? 10 : 1);
    EXPECT_EQ(s.iinfo[kIinfoErrorFails - 1], c.errorFails);
    if (c.from > 0.0) {
      EXPECT_NEAR(s.x[0], std::exp(-s.t), 1e-5);
    }
  }
}

int terminating(fint *, double *, double *, double *, double *, fint *ires, double *, fint *) {
  *ires = -888;
  return 1;
}

TEST(DasslEntry, TerminationRequestEndsTheCallAtOnce) {
  TestInstance instance;
  Solver s = decaySolver();
  s.res = terminating;
  EXPECT_EQ(s.call(1.0), kEntryFatal);
  EXPECT_EQ(s.info[kInfoStart - 1], -1);
  EXPECT_TRUE(MessageCapture::all().empty()) << MessageCapture::all();
}

TEST(DasslEntry, TinyTolerancesAreRaisedAndTheCallContinues) {
  harness::continuesAfterRaisingTinyTolerances(kDassl);
}

}  // namespace

// Decoupled x_i' = -x_i with an iteration matrix scaled so that the corrector
// converges linearly at the rate 0.85: slow enough to need many iterations.
int slowDecay(fint *, double *, double *x, double *xd, double *delta, fint *, double *,
              fint *ipar) {
  for (fint i = 0; i < *ipar; ++i) delta[i] = -x[i] - xd[i];
  return 0;
}
int slowJacobian(fint *, double *, double *, double *, double *pd, fint *ld, double *cj,
                 double *, fint *ipar) {
  for (fint i = 0; i < *ipar; ++i) pd[i * *ld + i] = (-1.0 - *cj) / (1.0 - 0.85);
  return 0;
}

TEST(DasslCorrector, IterationLimitsOfTheModelKinds) {
  struct Run {
    fint evaluations, convergenceFailures;
  };
  auto run = [](int kind, fint n) {
    TestInstance instance(kind);
    Solver s(n, 1e-6, 1e-6);
    s.res = slowDecay;
    s.jac = slowJacobian;
    s.ipar = n;
    s.info[kInfoAnalyticJac - 1] = 1;
    s.info[kInfoOneStep - 1] = 1;
    s.info[kInfoH0 - 1] = 1;
    s.rinfo[kRinfoH0 - 1] = 0.1;
    s.resize();
    for (fint i = 0; i < n; ++i) s.x[i] = 1.0;  // XD = 0: a large first correction
    EXPECT_EQ(s.call(1.0), 0);
    EXPECT_EQ(s.idid, kIdidStep);
    return Run{s.iinfo[kIinfoEvaluations - 1], s.iinfo[kIinfoConvFails - 1]};
  };
  const Run explicitModel = run(0, 10);  // 4 iterations
  const Run small = run(1, 10);          // 25 iterations for NEQ <= 25
  const Run medium = run(1, 30);         // NEQ iterations up to 100
  const Run large = run(1, 200);         // 100 iterations
  EXPECT_GT(explicitModel.convergenceFailures, small.convergenceFailures);
  EXPECT_GT(small.convergenceFailures, 0);
  // The same attempts fail, each after its iteration limit plus the first residual.
  EXPECT_EQ(medium.convergenceFailures, small.convergenceFailures);
  EXPECT_EQ(medium.evaluations - small.evaluations, small.convergenceFailures * (30 - 25));
  EXPECT_EQ(large.convergenceFailures, 0);
}

// The iteration matrix of x' = -x divided by 1 + r: every correction overshoots and
// the corrector converges linearly at the rate r (*rpar), oscillating.
int overshootingJacobian(fint *, double *, double *, double *, double *pd, fint *, double *cj,
                         double *rpar, fint *) {
  pd[0] = (-1.0 - *cj) / (1.0 + *rpar);
  return 0;
}

TEST(DasslCorrector, ARateAboveNineTenthsFailsTheCorrector) {
  // Only the first correction of an attempt can be accepted at the rate 0.93, so the
  // steps stay tiny until ten failures in a row end the run near 0.0076; at 0.85 the
  // corrector converges and the run reaches TOUT. The same for the implicit residual
  // of model kind 1, which allows more iterations but gives up after ten slow ones.
  const struct {
    int kind;
    double rate;
  } cases[] = {{0, 0.85}, {0, 0.93}, {1, 0.85}, {1, 0.93}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", rate " << c.rate);
    TestInstance instance(c.kind);
    Solver s(1, 1e-4, 1e-4);
    double rate = c.rate;
    s.res = slowDecay;
    s.jac = overshootingJacobian;
    s.rpar = &rate;
    s.ipar = 1;
    s.info[kInfoAnalyticJac - 1] = 1;
    s.resize();
    s.x[0] = 1.0;
    s.xd[0] = -1.0;
    ASSERT_EQ(s.advance(4.0), 0);
    if (c.rate < 0.9) {
      EXPECT_EQ(s.idid, kIdidTout);
      EXPECT_EQ(s.t, 4.0);
      EXPECT_NEAR(s.x[0], std::exp(-4.0), 1e-3);
      continue;
    }
    EXPECT_EQ(s.idid, kIdidConvergence);
    EXPECT_EQ(s.info[kInfoStart - 1], -1);
    EXPECT_NEAR(s.t, 0.0076, 1e-4);
    EXPECT_NEAR(s.x[0], std::exp(-s.t), 1e-6) << "the state at the time reached";
    EXPECT_GE(s.iinfo[kIinfoConvFails - 1], 10);
  }
}
