// GRK4T through its entry: the order of the method, known answers of stiff
// problems, the look-ahead past TOUT, the conditions it reports, the input errors
// and where it keeps its memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/kept_word_sweep.h"
#include "grk4t_method.h"
#include "integrators/grk4t/grk4t.h"
#include "integrators/grk4t/grk4t_internal.h"
#include "runtime/numbered_messages.h"
#include "support/integrator_harness.h"
#include "support/method_memory.h"
#include "support/problems/problem.h"
#include "support/scalar_model.h"

namespace grk4t_test {
namespace {

using harness::IntegratorCall;
using harness::IntegratorInstance;
using namespace grk4t;

using Scripted = ScalarModel;
IntegratorCall scriptedCall(Scripted &model, double tol = 1e-6, double y0 = 1.0) {
  return model.call(kGrk4t, tol, y0);
}

// Integrates to tout as the driver does: continues after -1, -2 and -5, and from
// a look-ahead return.
int advance(IntegratorCall &c, double tout) {
  for (int calls = 0; calls < 100000; ++calls) {
    const int r = c.call(tout);
    if (r != 0) return r;
    if (c.idid < 0 && c.idid != kIdidTooMuchWork && c.idid != kIdidTolTooSmall &&
        c.idid != kIdidTooManyOutputs)
      return r;
    c.info[kInfoStart - 1] = 1;
    if (c.idid > 0 && c.t == tout) return r;
  }
  return -1;
}

double maxError(const std::vector<double> &x, const std::vector<double> &want) {
  double e = 0.0;
  for (size_t i = 0; i < x.size(); ++i) e = std::max(e, std::fabs(x[i] - want[i]));
  return e;
}

TEST(Grk4tOrder, FixedStepsConvergeAtOrderFour) {
  // y' = 1 - y^2 + 0.5 cos t has no closed form; compare against a run with half
  // the step. HMAX fixes the step, a tolerance of 1 accepts every attempt.
  auto run = [](double h) {
    IntegratorInstance instance(7, 0);
    Scripted model;
    model.slope = [](double t, double y) { return 1.0 - y * y + 0.5 * std::cos(t); };
    model.derivative = [](double, double y) { return -2.0 * y; };
    IntegratorCall c = scriptedCall(model, 1.0, 0.0);
    c.info[kInfoHmax - 1] = 1;
    c.rinfo[kRinfoHmax - 1] = h;
    c.info[kInfoH0 - 1] = 1;
    c.rinfo[kRinfoH0 - 1] = h;
    EXPECT_EQ(advance(c, 2.0), 0);
    EXPECT_EQ(c.iinfo[kIinfoErrorFails - 1], 0);
    return c.x[0];
  };
  const double y1 = run(0.2), y2 = run(0.1), y3 = run(0.05), y4 = run(0.025);
  const double r1 = (y1 - y2) / (y2 - y3), r2 = (y2 - y3) / (y3 - y4);
  EXPECT_NEAR(r1, 16.0, 2.5);
  EXPECT_NEAR(r2, 16.0, 1.5);
}

TEST(Grk4tRuns, DecayStaysWithinTheToleranceAndShrinksWithIt) {
  double previous = HUGE_VAL;
  for (double tol : {1e-4, 1e-6, 1e-8}) {
    SCOPED_TRACE(tol);
    IntegratorInstance instance(7, 0);
    IntegratorCall c(kGrk4t, problems::decay(), tol, tol);
    double worst = 0.0;
    for (double tout : {0.5, 1.0, 2.0, 5.0}) {
      ASSERT_EQ(advance(c, tout), 0) << MessageCapture::all();
      ASSERT_EQ(c.t, tout);
      worst = std::max(worst, std::fabs(c.x[0] - std::exp(-tout)) / tol);
    }
    EXPECT_LT(worst, 100.0);
    const double error = std::fabs(c.x[0] - std::exp(-5.0));
    EXPECT_LT(error, previous / 10);
    previous = error;
  }
}

TEST(Grk4tRuns, StiffProblemsFollowTheirSlowSolutionsInFewSteps) {
  {
    // Prothero-Robinson: x = cos t under a decay of rate 1000.
    const problems::Problem p = problems::protheroRobinson();
    double previous = HUGE_VAL;
    for (double tol : {1e-4, 1e-6}) {
      SCOPED_TRACE(tol);
      IntegratorInstance instance(7, 0);
      IntegratorCall c(kGrk4t, p, tol, tol);
      double worst = 0.0;
      for (int k = 1; k <= 10; ++k) {
        ASSERT_EQ(advance(c, k), 0);
        worst = std::max(worst, std::fabs(c.x[0] - std::cos(k)));
      }
      EXPECT_LT(worst, 100 * tol);
      EXPECT_LT(worst, previous);
      previous = worst;
      // An explicit method would need more than 3500 steps to stay stable; the
      // Rosenbrock stages converge at order 2 only on this problem (order
      // reduction), so tight tolerances still cost steps.
      if (tol > 1e-5) {
        EXPECT_LT(c.iinfo[kIinfoSteps - 1], 500) << "not the fast scale";
      }
    }
  }
  {
    // Van der Pol with mu = 1000 over two jumps against scipy's Radau.
    const problems::Problem p = problems::stiffVanDerPol();
    double previous = HUGE_VAL;
    for (double tol : {1e-5, 1e-7}) {
      SCOPED_TRACE(tol);
      IntegratorInstance instance(7, 0);
      IntegratorCall c(kGrk4t, p, tol, tol);
      double worst = 0.0;
      for (const problems::Reference &r : p.references) {
        ASSERT_EQ(advance(c, r.t), 0);
        worst = std::max(worst, maxError(c.x, r.x) / (1e-3 + std::fabs(r.x[0])));
      }
      EXPECT_LT(worst, 300 * tol);
      EXPECT_LT(worst, previous);
      previous = worst;
    }
  }
}

TEST(Grk4tRuns, TheModelsJacobianAndDifferenceQuotientsAgree) {
  std::vector<double> x[2];
  int jacobians[2];
  for (int analytic = 0; analytic < 2; ++analytic) {
    IntegratorInstance instance(7, 0);
    Scripted model;
    model.slope = [](double t, double y) { return -1000.0 * (y - std::cos(t)); };
    model.derivative = [](double, double) { return -1000.0; };
    IntegratorCall c = scriptedCall(model, 1e-6, 0.0);
    c.info[kInfoAnalyticJac - 1] = analytic;
    ASSERT_EQ(advance(c, 3.0), 0);
    x[analytic] = c.x;
    jacobians[analytic] = model.jacobians;
    EXPECT_EQ(c.iinfo[kIinfoEvaluations - 1], model.evaluations);
    EXPECT_GT(c.iinfo[kIinfoJacobians - 1], 0);
  }
  EXPECT_EQ(jacobians[0], 0);
  EXPECT_GT(jacobians[1], 0);
  EXPECT_NEAR(x[0][0], x[1][0], 1e-7);
}

TEST(Grk4tRuns, StopsAtAFarTstopByStepping) { harness::stopsAtAFarTstop(kGrk4t); }
TEST(Grk4tRuns, FollowsItsTimeFarFromZero) { harness::followsItsTimeFarFromZero(kGrk4t); }

TEST(Grk4tLookAhead, AStepCutShortByToutIsTakenAgainFromTheStateBeforeIt) {
  // A loose tolerance makes the planned steps long, so that an output point close
  // after a step cuts the next one to a fraction.
  IntegratorInstance instance(7, 0);
  Scripted model;
  IntegratorCall c = scriptedCall(model, 1e-3);
  ASSERT_EQ(advance(c, 1.0), 0);
  const double planned = c.dum[kStep - 1];
  const double before = c.t, xBefore = c.x[0];
  ASSERT_GT(planned, 0.05);
  const double tout = before + 0.1 * planned;
  ASSERT_EQ(c.call(tout), 0);
  EXPECT_EQ(c.idid, kIdidTout) << "the state at TOUT, the true one saved";
  EXPECT_EQ(c.t, tout);
  EXPECT_NEAR(c.x[0], std::exp(-tout), 1e-4);
  EXPECT_EQ(c.idum[kSaved - 1], 1);
  EXPECT_EQ(c.dum[kSavedTime - 1], before);
  EXPECT_EQ(c.dum[kMatrices - 1 + 1], xBefore) << "the saved state, after FJAC (1 x 1)";
  c.info[kInfoStart - 1] = 1;
  c.info[kInfoStepEvents - 1] = 1;
  ASSERT_EQ(c.call(before + 2.0 * planned), 0);
  ASSERT_FALSE(model.queries.empty());
  EXPECT_GT(model.queries[0] - before, 0.5 * planned) << "the planned step, from before";
  EXPECT_NEAR(c.x[0], std::exp(-c.t), 1e-3);
}

TEST(Grk4tLookAhead, AToutWithinRoundoffIsAnEulerStepAndTheTrueStateIsKept) {
  IntegratorInstance instance(7, 0);
  Scripted model;
  IntegratorCall c = scriptedCall(model, 1e-6);
  ASSERT_EQ(advance(c, 1.0), 0);
  const double x = c.x[0];
  c.info[kInfoStart - 1] = 1;
  ASSERT_EQ(c.call(1.0 + 5e-13), 0);
  EXPECT_EQ(c.idid, kIdidTout);
  EXPECT_EQ(c.t, 1.0 + 5e-13);
  EXPECT_EQ(c.x[0], x + ((1.0 + 5e-13) - 1.0) * -x);
  EXPECT_EQ(c.rinfo[kRinfoLastStep - 1], 0.0);
  EXPECT_EQ(c.idum[kSaved - 1], 1);
  // The next call starts from the true state at 1.
  c.info[kInfoStart - 1] = 1;
  c.info[kInfoOneStep - 1] = 1;
  c.info[kInfoStepEvents - 1] = 1;
  ASSERT_EQ(c.call(2.0), 0);
  ASSERT_EQ(model.queries.size(), 1u);
  EXPECT_EQ(c.t, 1.0 + c.rinfo[kRinfoLastStep - 1]);
  EXPECT_NEAR(c.x[0], std::exp(-c.t), 1e-6);
}

// Far from t = 0 the window of TOUTs "within roundoff" (1e-12 |T|, 100 at 1e14)
// spans steps; an Euler jump there was held to the step's rounding plus two
// DBL_EPSILON of T, which at 1e14 lets it jump one or two spacings of doubles
// (1/64 each): y' = -y from 1 then ended 4.2e-5 and 1.7e-4 off its solution.
// A TOUT that T tells apart from itself is reached by a step, accurate as any.
TEST(Grk4tLookAhead, AToutSpacingsOfDoublesAheadFarFromZeroIsReachedByAStep) {
  constexpr double t0 = 1e14, spacing = 1.0 / 64;
  ASSERT_EQ(std::nextafter(t0 + 1.0, HUGE_VAL) - (t0 + 1.0), spacing);
  for (int spacings : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << spacings << " spacings of doubles ahead");
    IntegratorInstance instance(7, 0);
    Scripted model;
    IntegratorCall c = scriptedCall(model, 1e-6);
    c.t = t0;
    c.info[kInfoOneStep - 1] = 1;
    // Steps until one ends past t0 + 1 without a saved state to go back to.
    for (int calls = 0; calls < 1000 && c.t < t0 + 1.0; ++calls) {
      ASSERT_EQ(c.call(t0 + 20.0), 0);
      ASSERT_EQ(c.idid, kIdidStep);
      c.info[kInfoStart - 1] = 1;
    }
    ASSERT_EQ(c.idum[kSaved - 1], 0);
    const double tout = c.t + spacings * spacing;
    c.info[kInfoOneStep - 1] = 0;
    ASSERT_EQ(c.call(tout), 0);
    EXPECT_GT(c.idid, 0);
    EXPECT_EQ(c.t, tout);
    EXPECT_GT(c.rinfo[kRinfoLastStep - 1], 0.0) << "a step";
    EXPECT_NEAR(c.x[0], std::exp(-(tout - t0)), 1e-6 * std::exp(-(tout - t0)));
  }
}

TEST(Grk4tLookAhead, ACallAtToutChangesNothingAndKeepsTheState) {
  IntegratorInstance instance(7, 0);
  Scripted model;
  IntegratorCall c = scriptedCall(model, 1e-6);
  c.t = 0.25;
  ASSERT_EQ(c.call(0.25), 0);
  EXPECT_EQ(c.idid, kIdidTout);
  EXPECT_EQ(c.t, 0.25);
  EXPECT_EQ(c.x[0], 1.0);
  EXPECT_EQ(c.idum[kSaved - 1], 1);
  EXPECT_EQ(c.info[kInfoStart - 1], 1);
  EXPECT_EQ(model.evaluations, 1) << "F0 only";
}

TEST(Grk4tModes, OutputPointsThatCutMostStepsAreReported) {
  IntegratorInstance instance(7, 0);
  Scripted model;
  IntegratorCall c = scriptedCall(model, 1e-3);
  int reported = 0;
  for (int k = 1; k <= 200 && reported == 0; ++k) {
    ASSERT_EQ(c.call(0.01 * k), 0);
    c.info[kInfoStart - 1] = 1;
    if (c.idid == kIdidTooManyOutputs) reported = k;
  }
  EXPECT_GT(reported, 10);
  EXPECT_GT(c.idum[kCutSteps - 1], 10);
  EXPECT_GT(c.idum[kCutSteps - 1], 0.9 * c.idum[kAttempts - 1]);
  ASSERT_EQ(advance(c, 3.0), 0) << "the driver goes on";
  EXPECT_NEAR(c.x[0], std::exp(-3.0), 1e-3);
}

// With the attempts and the cut steps stopped at INT32_MAX, the test "cut steps
// > 0.9 x attempts" held for good and every call returned -5 after one step. Once
// a counter has stopped the test takes the call's own counts: output points every
// 0.5 over [0, 20] take as many calls as with counts from 0 (fewer: no -5).
TEST(Grk4tModes, OutputPointsAreReportedByTheCallsOwnCountsOnceTheCountersStop) {
  auto calls = [](bool stopped) {
    IntegratorInstance instance(7, 0);
    Scripted model;
    IntegratorCall c = scriptedCall(model, 1e-8);
    EXPECT_EQ(c.call(0.5), 0);
    c.info[kInfoStart - 1] = 1;
    if (stopped) c.idum[kAttempts - 1] = c.idum[kCutSteps - 1] = INT32_MAX;
    int count = 1;
    for (int k = 2; k <= 40; ++k) {
      for (int r = 0; r < 10000; ++r) {
        ++count;
        EXPECT_EQ(c.call(0.5 * k), 0);
        c.info[kInfoStart - 1] = 1;
        if (c.idid != kIdidTooManyOutputs) break;
      }
      EXPECT_EQ(c.t, 0.5 * k);
    }
    EXPECT_NEAR(c.x[0], std::exp(-20.0), 1e-9);
    return count;
  };
  const int fromZero = calls(false);
  EXPECT_LE(calls(true), fromZero);
  EXPECT_LT(fromZero, 100);
}

TEST(Grk4tModes, OneStepModeStopTimeMaximumStepAndStepEvents) {
  IntegratorInstance instance(7, 0);
  Scripted model;
  model.eventAfter = 0.6;
  IntegratorCall c = scriptedCall(model, 1e-6);
  c.info[kInfoOneStep - 1] = 1;
  c.info[kInfoHmax - 1] = 1;
  c.rinfo[kRinfoHmax - 1] = 0.1;
  c.info[kInfoTstop - 1] = 1;
  c.rinfo[kRinfoTstop - 1] = 0.65;
  c.info[kInfoStepEvents - 1] = 1;
  double last = 0.0;
  int steps = 0;
  for (;;) {
    ASSERT_EQ(c.call(0.65), 0) << MessageCapture::all();
    c.info[kInfoStart - 1] = 1;
    if (c.idid != kIdidStep) break;
    ++steps;
    EXPECT_LE(c.t - last, 0.1 * (1 + 1e-12));
    EXPECT_EQ(c.t, c.rinfo[kRinfoTimeReached - 1]);
    last = c.t;
  }
  EXPECT_EQ(c.idid, kIdidStepEvent);
  EXPECT_GE(c.t, 0.6);
  EXPECT_LE(c.t, 0.65);
  EXPECT_GT(steps, 5);
  EXPECT_NEAR(c.x[0], std::exp(-c.t), 1e-6);
}

TEST(Grk4tModes, TheConditionsItReports) {
  {
    SCOPED_TRACE("too many attempts in a call");
    IntegratorInstance instance(7, 0);
    IntegratorCall c(kGrk4t, problems::fastWave(), 1e-10, 1e-10);
    ASSERT_EQ(c.call(100.0), 0);
    EXPECT_EQ(c.idid, kIdidTooMuchWork);
    EXPECT_EQ(c.info[kInfoStart - 1], -1);
    EXPECT_NEAR(c.x[0], std::sin(50.0 * c.t) / 50.0, 1e-7);
    c.info[kInfoStart - 1] = 1;
    const double reached = c.t;
    ASSERT_EQ(c.call(100.0), 0);
    EXPECT_GT(c.t, reached);
  }
  {
    SCOPED_TRACE("tolerances below the floor");
    IntegratorInstance instance(7, 0);
    IntegratorCall c(kGrk4t, problems::decay(), 1e-14, 1e-14);
    ASSERT_EQ(c.call(1.0), 0);
    EXPECT_EQ(c.idid, kIdidTolTooSmall);
    const double factor = c.rinfo[kRinfoToleranceFactor - 1];
    EXPECT_NEAR(factor, 3.1622776601683794e-11 / 2e-14, 1e-3 * factor);
    EXPECT_NEAR(c.rtol[0], 1e-14 * factor, 1e-25);
    EXPECT_EQ(c.t, 0.0);
    c.info[kInfoStart - 1] = 1;
    ASSERT_EQ(advance(c, 1.0), 0);
    EXPECT_NEAR(c.x[0], std::exp(-1.0), 1e-9);
  }
  {
    SCOPED_TRACE("an error scale of zero");
    IntegratorInstance instance(7, 0);
    Scripted model;
    IntegratorCall c = scriptedCall(model, 1e-6, 0.0);
    c.atol[0] = 0.0;
    ASSERT_EQ(c.call(1.0), 0);
    EXPECT_EQ(c.idid, kIdidBadWeight);
    EXPECT_EQ(c.iinfo[kIinfoLargestError - 1], 1);
    EXPECT_EQ(c.info[kInfoStart - 1], -1);
  }
  {
    // Rosenbrock stages stop short of the step end: one step passes t = 0.5, the
    // next starts from NaN and fails down to a step lost in T.
    SCOPED_TRACE("NaN from the model");
    IntegratorInstance instance(7, 0);
    Scripted model;
    model.slope = [](double t, double y) { return t < 0.5 ? -y : NAN; };
    IntegratorCall c = scriptedCall(model, 1e-6);
    ASSERT_EQ(c.call(1.0), 0);
    EXPECT_EQ(c.idid, kIdidErrorTest);
    EXPECT_LT(c.t, 1.0);
    EXPECT_NEAR(c.x[0], std::exp(-c.t), 1e-5);
  }
}

TEST(Grk4tModes, ASingularIterationMatrixRepeatsTheAttemptWithAShorterStep) {
  // The first step is H0 and the Jacobian 1 / (gamma H0): I / (gamma h) - J is zero.
  IntegratorInstance instance(7, 0);
  Scripted model;
  model.slope = [](double, double y) { return y / (0.231 * 0.01); };
  model.derivative = [](double, double) { return 1.0 / (0.231 * 0.01); };
  IntegratorCall c = scriptedCall(model, 1e-6);
  c.info[kInfoAnalyticJac - 1] = 1;
  c.info[kInfoH0 - 1] = 1;
  c.rinfo[kRinfoH0 - 1] = 0.01;
  c.info[kInfoOneStep - 1] = 1;
  ASSERT_EQ(c.call(1.0), 0);
  EXPECT_EQ(c.idid, kIdidStep);
  EXPECT_GE(c.iinfo[kIinfoFactorizations - 1], 2);
  EXPECT_LE(c.t, 0.0075 * (1 + 1e-12));
  EXPECT_NEAR(c.x[0], std::exp(c.t / 0.00231), 1e-4 * std::exp(c.t / 0.00231));
}

TEST(Grk4tInput, ErrorsAreReportedAndLeaveINFO1) {
  struct Case {
    const char *what;
    void (*spoil)(IntegratorCall &);
    int number;
    double tout = 1.0;
  };
  const Case cases[] = {
      {"INFO(1) = -1", [](IntegratorCall &c) { c.info[kInfoStart - 1] = -1; }, 21},
      {"short DUM", [](IntegratorCall &c) { c.ldum -= 1; }, 4},
      {"short IDUM", [](IntegratorCall &c) { c.lidum -= 1; }, 5},
      {"INFO(5) = 2", [](IntegratorCall &c) { c.info[kInfoAnalyticJac - 1] = 2; }, 1},
      {"INFO(8) = 3", [](IntegratorCall &c) { c.info[kInfoH0 - 1] = 3; }, 1},
      {"no states", [](IntegratorCall &c) { c.neq = 0; }, 2},
      {"negative RTOL", [](IntegratorCall &c) { c.rtol[0] = -1.0; }, 6},
      {"negative ATOL", [](IntegratorCall &c) { c.atol[0] = -1.0; }, 7},
      {"zero tolerances",
       [](IntegratorCall &c) {
         c.rtol[0] = 0.0;
         c.atol[0] = 0.0;
       },
       13},
      {"a continuation without a start", [](IntegratorCall &c) { c.info[kInfoStart - 1] = 1; },
       28},
      {"TSTOP before TOUT",
       [](IntegratorCall &c) {
         c.info[kInfoTstop - 1] = 1;
         c.rinfo[kRinfoTstop - 1] = 0.5;
       },
       9},
      {"HMAX zero", [](IntegratorCall &c) { c.info[kInfoHmax - 1] = 1; }, 10},
      {"H0 zero", [](IntegratorCall &c) { c.info[kInfoH0 - 1] = 1; }, 12},
      {"TSTOP behind T",
       [](IntegratorCall &c) {
         c.call(0.5);
         c.info[kInfoStart - 1] = 1;
         c.info[kInfoTstop - 1] = 1;
         c.rinfo[kRinfoTstop - 1] = 0.1;
       },
       15, 0.2},
      {"the direction reversed",
       [](IntegratorCall &c) {
         c.call(0.5);
         c.info[kInfoStart - 1] = 1;
       },
       27, 0.2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    IntegratorInstance instance(7, 0);
    Scripted model;
    IntegratorCall c = scriptedCall(model);
    k.spoil(c);
    model.expectRefused(c, k.tout, k.number, c.info[kInfoStart - 1]);
  }
}

// Attempts, evaluations, Jacobians and factorizations once overflowed a signed
// count; they stop at INT32_MAX, and the 500 attempts per call still end the call.
// A restored state holds each counter from 0, the rejections not above the attempts.
TEST(Grk4tInput, CountersStopAtTheLargestCountAndAStateHoldsThemFromZero) {
  harness::countersStopAtTheLargestCount(
      kGrk4t,
      {{false, kAttempts}, {false, kEvaluations}, {false, kJacobians}, {false, kFactorizations}},
      true);
  IntegratorInstance instance(kGrk4t.number, 0);
  IntegratorCall c(kGrk4t, problems::decay(), 1e-6, 1e-6);
  ASSERT_EQ(c.call(0.5), 0);
  auto misfit = [&] {
    return grk4tHistoryMisfit(c.idum.data(), c.lidum, c.dum.data(), c.ldum, c.t);
  };
  ASSERT_EQ(misfit(), 0);
  for (int slot : {kAttempts, kEvaluations, kJacobians, kFactorizations, kRejections, kCutSteps}) {
    const fint kept = c.idum[slot - 1];
    c.idum[slot - 1] = -1;
    EXPECT_EQ(misfit(), 28) << "IDUM(" << slot << ")";
    c.idum[slot - 1] = kept;
  }
  c.idum[kRejections - 1] = c.idum[kAttempts - 1] + 1;
  EXPECT_EQ(misfit(), 28) << "more rejections than attempts";
}

TEST(Grk4tInput, AModelFailureEndsTheCallAndLeavesINFO1) {
  onlyAModelFailureEndsTheCall(kGrk4t, 0);
}

TEST(Grk4tState, InterleavedInstancesAndAMidRunSnapshotRepeatBitForBit) {
  EXPECT_GT(harness::interleavedInstancesMatchRunsAlone(kGrk4t, problems::stiffVanDerPol()),
            1e-3);
  method_memory::interleavedInstancesMatchRunsAlone(7);
  method_memory::midRunSnapshotRepeatsTheRun(7);
}

}  // namespace
// The ranges a GRK4T continuation holds its kept words to, from what the first
// call left (a forward run): the start mark, the counts from 0 (the rejections
// some of the attempts), the direction, the proposed step finite and on the
// side of the direction; and the known values of the mode words, which no range
// holds.
std::vector<harness::KeptRange> grk4tRanges(const harness::IntegratorCall &c) {
  using namespace grk4t;
  const double step = c.dum[kStep - 1];
  const double attempts = c.idum[kAttempts - 1];
  EXPECT_GT(step, 0.0);
  EXPECT_EQ(c.dum[kDirection - 1], 1.0);
  const std::vector<double> counts = {0.0, INT32_MAX};
  return {
      {true, kStarted, {1.0}, {0.0, 2.0}},
      {true, kAttempts, {attempts, INT32_MAX}, {-1.0}},
      {true, kEvaluations, counts, {-1.0}},
      {true, kJacobians, counts, {-1.0}},
      {true, kFactorizations, counts, {-1.0}},
      {true, kCutSteps, counts, {-1.0}},
      {true, kRejections, {0.0, attempts}, {-1.0, attempts + 1.0}},
      {false, kDirection, {1.0}, {-1.0, 0.0, std::nextafter(1.0, 2.0)}},
      {false, kStep, {0.0, step, std::numeric_limits<double>::max()},
       {-std::numeric_limits<double>::denorm_min(), -step}},
      {true, kLastRejected, {0.0, 1.0}, {}},
      {true, kSaved, {0.0}, {}},
      {true, kValid, {0.0, 1.0, 2.0, 3.0}, {}},
  };
}

// y' = -y to -1 and on to -2 (IDID 2, y = e^2): every other GRK4T test runs
// forward, so a continuation check that took only direction +1 passed them all.
TEST(Grk4tConformance, ContinuesBackward) { harness::continuesBackward(kGrk4t); }

// A continuation with any one kept word changed is refused or ends soundly; each
// word with a range continues at its ends and is refused just beyond them.
TEST(Grk4tInput, EveryKeptWordOutOfItsRangeIsRefusedOrHarmless) {
  harness::KeptWordSweep o;
  o.ranges = grk4tRanges;
  harness::keptWordsAreRefusedOrBounded(kGrk4t, problems::oscillator(), o);
}

}  // namespace grk4t_test
