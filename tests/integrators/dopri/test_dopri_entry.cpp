// DOPRI5 and DOPRI8 through their entries: known answers, the mode protocol and
// its edge cases, the input errors, and where each keeps its memory.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "dopri_methods.h"
#include "integrators/dopri/dopri_internal.h"
#include "runtime/numbered_messages.h"
#include "support/kept_word_sweep.h"
#include "support/method_memory.h"
#include "support/problems/problem.h"
#include "support/scalar_model.h"
#include "support/scipy_reference.h"

namespace dopri_test {
namespace {

using harness::IntegratorCall;
using harness::IntegratorInstance;
using harness::Method;

const Method *const kBoth[] = {&kDopri5, &kDopri8};

using Scripted = ScalarModel;
IntegratorCall scriptedCall(const Method &m, Scripted &model, double tol = 1e-6,
                            double y0 = 1.0) {
  return model.call(m, tol, y0);
}

double maxError(const std::vector<double> &x, const std::vector<double> &want) {
  double e = 0.0;
  for (size_t i = 0; i < x.size(); ++i) e = std::max(e, std::fabs(x[i] - want[i]));
  return e;
}

TEST(DopriConformance, FollowsItsTimeFarFromZero) {
  harness::followsItsTimeFarFromZero(kDopri5);
  harness::followsItsTimeFarFromZero(kDopri8);
}
TEST(DopriConformance, ContinuesBackward) {
  harness::continuesBackward(kDopri5);
  harness::continuesBackward(kDopri8);
}

TEST(DopriRuns, DecayStaysWithinTheToleranceAndShrinksWithIt) {
  for (const Method *m : kBoth) {
    double previous = HUGE_VAL;
    for (double tol : {1e-4, 1e-7, 1e-10}) {
      SCOPED_TRACE(testing::Message() << m->name << " tol " << tol);
      IntegratorInstance instance(m->number, 0);
      IntegratorCall c(*m, problems::decay(), tol, tol);
      for (double tout : {0.5, 1.0, 2.0, 5.0}) {
        ASSERT_EQ(c.advance(tout), 0) << MessageCapture::all();
        ASSERT_EQ(c.idid, kIdidTstop);
        ASSERT_EQ(c.t, tout);
        EXPECT_LT(std::fabs(c.x[0] - std::exp(-tout)), 10 * tol);
        c.info[kInfoStart - 1] = 1;
      }
      const double error = std::fabs(c.x[0] - std::exp(-5.0));
      EXPECT_LT(error, previous / 10);
      previous = error;
    }
  }
}

TEST(DopriRuns, TheArenstorfOrbitMeetsTheReferencesAndCloses) {
  // The orbit amplifies local errors about 1e4-fold by the end of the period;
  // scipy's RK45 and DOP853 at rtol = atol = 1e-10 miss the start by 3.3e-6 and
  // 1.3e-6.
  const problems::Problem p = problems::arenstorf();
  for (const Method *m : kBoth) {
    double closing[2];
    for (int k = 0; k < 2; ++k) {
      const double tol = k == 0 ? 1e-10 : 1e-12;
      SCOPED_TRACE(testing::Message() << m->name << " tol " << tol);
      IntegratorInstance instance(m->number, 0);
      IntegratorCall c(*m, p, tol, tol);
      for (const problems::Reference &r : p.references) {
        ASSERT_EQ(c.advance(r.t), 0);
        EXPECT_LT(maxError(c.x, r.x), 3e3 * tol);
        c.info[kInfoStart - 1] = 1;
      }
      ASSERT_EQ(c.advance(problems::kArenstorfPeriod), 0);
      closing[k] = maxError(c.x, p.x0);
      EXPECT_LT(closing[k], 1e5 * tol);
    }
    EXPECT_LT(closing[1], closing[0] / 30) << m->name;
  }
}

TEST(DopriModes, AFirstCallAtToutEvaluatesOnceAndLeavesTheStartPending) {
  for (const Method *m : kBoth) {
    IntegratorInstance instance(m->number, 0);
    Scripted model;
    IntegratorCall c = scriptedCall(*m, model);
    c.t = 2.0;
    ASSERT_EQ(c.call(2.0), 0);
    EXPECT_EQ(c.idid, kIdidTstop);
    EXPECT_EQ(model.evaluations, 1);
    EXPECT_EQ(c.info[kInfoStart - 1], 0) << "the next call starts again";
    EXPECT_EQ(c.dum[0], -1.0) << "YP";
  }
}

TEST(DopriModes, AToutWithinRoundoffIsReachedByOneEulerExtrapolation) {
  for (const Method *m : kBoth) {
    SCOPED_TRACE(m->name);
    IntegratorInstance instance(m->number, 0);
    Scripted model;
    IntegratorCall c = scriptedCall(*m, model);
    ASSERT_EQ(c.call(1.0), 0);
    c.info[kInfoStart - 1] = 1;
    const double x = c.x[0];
    const int steps = c.iinfo[kIinfoSteps - 1], evaluations = model.evaluations;
    c.info[kInfoStepEvents - 1] = 1;
    ASSERT_EQ(c.call(1.0 + 2e-13), 0);
    EXPECT_EQ(c.idid, kIdidTstop);
    EXPECT_EQ(c.t, 1.0 + 2e-13);
    EXPECT_EQ(c.x[0], x + ((1.0 + 2e-13) - 1.0) * -x) << "X + DT YP";
    EXPECT_EQ(c.iinfo[kIinfoSteps - 1], steps);
    EXPECT_EQ(model.evaluations, evaluations + 1);
    EXPECT_TRUE(model.queries.empty());
  }
}

TEST(DopriModes, ANearbyToutIsReachedInOneStepOrInTwoHalves) {
  // The step H proposed is set by hand: a distance up to H / 0.9 is one step that
  // ends exactly at TOUT, a distance below 2 H two equal halves.
  for (const Method *m : kBoth) {
    for (double factor : {1.1, 1.5}) {
      SCOPED_TRACE(testing::Message() << m->name << " " << factor);
      IntegratorInstance instance(m->number, 0);
      Scripted model;
      IntegratorCall c = scriptedCall(*m, model, 1e-3);
      ASSERT_EQ(c.call(1.0), 0);
      c.info[kInfoStart - 1] = 1;
      c.info[kInfoStepEvents - 1] = 1;
      c.dum[1] = 0.01;  // H
      ASSERT_EQ(c.call(1.0 + 0.01 * factor), 0);
      EXPECT_EQ(c.t, 1.0 + 0.01 * factor);
      if (factor < 1.0 / 0.9) {
        ASSERT_EQ(model.queries.size(), 1u);
        EXPECT_EQ(model.queries[0], c.t) << "the step ends exactly at TOUT";
      } else {
        ASSERT_EQ(model.queries.size(), 2u);
        EXPECT_DOUBLE_EQ(model.queries[0], 1.0 + 0.005 * factor);
      }
      EXPECT_NEAR(c.x[0], std::exp(-c.t), 1e-3);
    }
  }
}

TEST(DopriModes, StepsGrowTenfoldAtMostExceptAfterTheFirstOfACall) {
  // The step ends are the times of the step-event queries.
  for (const Method *m : kBoth) {
    SCOPED_TRACE(m->name);
    IntegratorInstance instance(m->number, 0);
    Scripted model;
    model.slope = [](double t, double) { return std::cos(t); };
    IntegratorCall c = scriptedCall(*m, model, 1e-8, 0.0);
    c.info[kInfoStepEvents - 1] = 1;
    ASSERT_EQ(c.call(30.0), 0);
    EXPECT_NEAR(c.x[0], std::sin(30.0), 1e-6);
    std::vector<double> ends = model.queries;
    ends.insert(ends.begin(), 0.0);
    ASSERT_GT(ends.size(), 10u);
    double largest = 0.0;
    for (size_t k = 2; k < ends.size(); ++k) {
      const double growth = (ends[k] - ends[k - 1]) / (ends[k - 1] - ends[k - 2]);
      EXPECT_LE(growth, (k == 2 ? (m == &kDopri5 ? 1000.0 : 10.0) : 10.0) * (1 + 1e-12)) << k;
      if (k > 2) largest = std::max(largest, growth);
    }
    EXPECT_GT(largest, 1.0);
  }
}

TEST(DopriModes, AnExactFirstStepGrowsByTheWholeFirstStepLimit) {
  // y' = 1 is integrated exactly: the error measure of the first step is zero,
  // so the next step is the first one times the limit (1000 for DOPRI5, 10 for
  // DOPRI8), far from TOUT.
  struct Case {
    const Method *method;
    double growth;
  };
  for (const Case &k : {Case{&kDopri5, 1000.0}, Case{&kDopri8, 10.0}}) {
    SCOPED_TRACE(k.method->name);
    IntegratorInstance instance(k.method->number, 0);
    Scripted model;
    model.slope = [](double, double) { return 1.0; };
    IntegratorCall c = scriptedCall(*k.method, model, 1e-6, 0.0);
    c.info[kInfoStepEvents - 1] = 1;
    ASSERT_EQ(c.call(1e6), 0);
    ASSERT_GE(model.queries.size(), 2u);
    const double first = model.queries[0], second = model.queries[1] - model.queries[0];
    EXPECT_NEAR(second / first, k.growth, 1e-9 * k.growth);
  }
}

TEST(DopriModes, TheStepRuleSettlesWhereTheErrorMeasureMeetsItsTarget) {
  // y' = -y with ATOL(1) = 0: the error measure of a step h depends on z = -h
  // alone, e(z) = |z| |sum e_i k_i(z)| (2 / RTOL) / (1 + |R(z)|) with the stages
  // of the Dormand-Prince pair. The predictive rule keeps the step where e meets
  // the target -log10(RTOL(1))/10, or 0.1 where that is not positive. scipy's
  // RK45 tableau gives the step where e equals the target.
  const std::string python = pythonWithScipy("scipy.integrate");
  if (python.empty()) GTEST_SKIP() << "no Python with scipy";
  struct Case {
    double rtol, target;
  };
  const Case cases[] = {{1e-3, 0.3}, {0.5, -0.1 * std::log10(0.5)}, {2.0, 0.1}};
  std::ostringstream script;
  script.precision(17);
  script << "from scipy.integrate._ivp.rk import RK45\n"
            "from scipy.optimize import brentq\n"
            "A, B, E = RK45.A, RK45.B, RK45.E\n"
            "def measure(z, rtol):\n"
            "    k = []\n"
            "    for i in range(6):\n"
            "        k.append(1 + z * sum(A[i][j] * k[j] for j in range(i)))\n"
            "    y = 1 + z * sum(B[j] * k[j] for j in range(6))\n"
            "    k.append(y)\n"
            "    error = sum(E[j] * k[j] for j in range(7))\n"
            "    return abs(z) * abs(error) * (2 / rtol) / (1 + abs(y))\n";
  for (const Case &k : cases)
    script << "print(repr(brentq(lambda h: measure(-h, " << k.rtol << ") - " << k.target
           << ", 0.01, 3.0, xtol=1e-15)))\n";
  std::vector<double> steps;
  std::string output;
  ASSERT_TRUE(runScipy(python, script.str(), &steps, &output)) << output;
  ASSERT_EQ(steps.size(), std::size(cases)) << output;
  for (size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(testing::Message() << "RTOL " << cases[n].rtol);
    IntegratorInstance instance(kDopri5.number, 0);
    Scripted model;
    IntegratorCall c = scriptedCall(kDopri5, model, cases[n].rtol);
    c.atol[0] = 0.0;
    c.info[kInfoStepEvents - 1] = 1;
    ASSERT_EQ(c.call(1000.0), 0);
    ASSERT_GE(model.queries.size(), 41u);
    for (size_t k = 36; k <= 40; ++k)
      EXPECT_NEAR(model.queries[k] - model.queries[k - 1], steps[n], 1e-9) << k;
  }
}

TEST(DopriModes, OneStepModeReturnsEveryStepAndAStepEventWins) {
  for (const Method *m : kBoth) {
    SCOPED_TRACE(m->name);
    IntegratorInstance instance(m->number, 0);
    Scripted model;
    model.eventAfter = 0.5;
    IntegratorCall c = scriptedCall(*m, model, 1e-6);
    c.info[kInfoOneStep - 1] = 1;
    c.info[kInfoStepEvents - 1] = 1;
    int steps = 0;
    double last = 0.0;
    for (;;) {
      ASSERT_EQ(c.call(10.0), 0);
      c.info[kInfoStart - 1] = 1;
      if (c.idid != kIdidStep) break;
      ++steps;
      EXPECT_GT(c.t, last);
      EXPECT_EQ(c.iinfo[kIinfoSteps - 1], steps);
      EXPECT_EQ(c.t, model.queries.back());
      last = c.t;
    }
    EXPECT_EQ(c.idid, kIdidStepEvent);
    EXPECT_GE(c.t, 0.5);
    EXPECT_EQ(c.t, model.queries.back());
    EXPECT_NEAR(c.x[0], std::exp(-c.t), 1e-6);
    // Continued, the steps go on to TOUT, asking after each one.
    model.eventAfter = 1e300;
    for (int calls = 0; calls < 1000 && c.idid != kIdidTstop; ++calls) ASSERT_EQ(c.call(10.0), 0);
    EXPECT_EQ(c.idid, kIdidTstop);
    EXPECT_EQ(c.t, 10.0);
  }
}

TEST(DopriModes, TinyRelativeToleranceIsRaisedBeforeAnythingIsIntegrated) {
  for (const Method *m : kBoth) {
    SCOPED_TRACE(m->name);
    IntegratorInstance instance(m->number, 0);
    Scripted model;
    IntegratorCall c = scriptedCall(*m, model, 1e-15);
    ASSERT_EQ(c.call(1.0), 0);
    EXPECT_EQ(c.idid, kIdidTolTooSmall);
    EXPECT_EQ(c.rtol[0], 3e-14);
    EXPECT_EQ(c.atol[0], 1e-15) << "ATOL(1) stays";
    EXPECT_EQ(c.info[kInfoStart - 1], -1);
    EXPECT_EQ(c.t, 0.0);
    EXPECT_EQ(model.evaluations, 0);
    c.info[kInfoStart - 1] = 1;  // the driver goes on
    ASSERT_EQ(c.advance(1.0), 0);
    EXPECT_EQ(c.idid, kIdidTstop);
    EXPECT_NEAR(c.x[0], std::exp(-1.0), 1e-12);
  }
}

TEST(DopriModes, TooManyStepsInACallAreReportedAndTheContinuationCountsAnew) {
  for (const Method *m : kBoth) {
    SCOPED_TRACE(m->name);
    IntegratorInstance instance(m->number, 0);
    IntegratorCall c(*m, problems::fastWave(), 1e-10, 1e-10);
    ASSERT_EQ(c.call(200.0), 0);
    ASSERT_EQ(c.idid, kIdidTooMuchWork);
    EXPECT_EQ(c.iinfo[kIinfoSteps - 1], 501) << "the check precedes each attempt";
    const int evaluations = c.iinfo[kIinfoEvaluations - 1];
    EXPECT_EQ(c.info[kInfoStart - 1], -1);
    EXPECT_NEAR(c.x[0], std::sin(50.0 * c.t) / 50.0, 1e-8);
    const double reached = c.t;
    c.info[kInfoStart - 1] = 1;
    ASSERT_EQ(c.call(200.0), 0);
    EXPECT_EQ(c.idid, kIdidTooMuchWork);
    EXPECT_EQ(c.iinfo[kIinfoSteps - 1], 1002);
    EXPECT_LT(c.iinfo[kIinfoEvaluations - 1], 1.5 * evaluations) << "counted since the continuation";
    EXPECT_GT(c.t, reached);
  }
}

// The steps (IINFO(11)) once overflowed a signed count; they stop at INT32_MAX,
// and the steps per call still end the call (the evaluations, IDUM(1), count anew
// after it). A restored state holds the evaluations and the close outputs from 0.
TEST(DopriModes, CountersStopAtTheLargestCountAndTheCallStillEndsAtItsLimit) {
  for (const Method *m : kBoth) {
    harness::countersStopAtTheLargestCount(*m, {{true, kIinfoSteps}}, true);
    IntegratorInstance instance(m->number, 0);
    IntegratorCall c(*m, problems::fastWave(), 1e-6, 1e-6);
    ASSERT_EQ(c.call(0.5), 0);
    auto misfit = [&] { return dopriHistoryMisfit(c.idum.data(), c.lidum, c.t, c.dum[c.neq]); };
    EXPECT_EQ(misfit(), 0);
    for (int slot : {dopri::kNfe, dopri::kKop}) {
      const fint kept = c.idum[slot - 1];
      c.idum[slot - 1] = -1;
      EXPECT_EQ(misfit(), 28) << "IDUM(" << slot << ")";
      c.idum[slot - 1] = kept;
    }
  }
}

TEST(DopriModes, OutputPointsMuchCloserThanTheStepAreReportedOnce) {
  for (const Method *m : kBoth) {
    SCOPED_TRACE(m->name);
    IntegratorInstance instance(m->number, 0);
    Scripted model;
    IntegratorCall c = scriptedCall(*m, model, 1e-4);
    int reports = 0, firstReport = 0;
    for (int k = 1; k <= 300; ++k) {
      ASSERT_EQ(c.call(1e-4 * k), 0);
      c.info[kInfoStart - 1] = 1;
      if (c.idid == kIdidTooManyOutputs) {
        ++reports;
        if (firstReport == 0) firstReport = k;
        EXPECT_EQ(c.call(1e-4 * k), 0) << "the driver goes on at once";
        c.info[kInfoStart - 1] = 1;
      }
      ASSERT_EQ(c.idid, kIdidTstop) << k;
    }
    EXPECT_EQ(reports, 1);
    EXPECT_GT(firstReport, 99);
    EXPECT_NEAR(c.x[0], std::exp(-0.03), 1e-6);
  }
}

TEST(DopriModes, AModelThatTurnsToNaNEndsAtTheMinimumStep) {
  // Every step that reaches t = 0.5 meets NaN and is rejected, down to the
  // smallest step at T: the error test fails there (IDID -6).
  for (const Method *m : kBoth) {
    SCOPED_TRACE(m->name);
    IntegratorInstance instance(m->number, 0);
    Scripted model;
    model.slope = [](double t, double y) { return t < 0.5 ? -y : NAN; };
    IntegratorCall c = scriptedCall(*m, model, 1e-6);
    ASSERT_EQ(c.call(1.0), 0);
    EXPECT_EQ(c.idid, kIdidErrorTest);
    EXPECT_EQ(c.info[kInfoStart - 1], -1);
    EXPECT_LT(c.t, 0.5);
    EXPECT_GT(c.t, 0.5 - 1e-9);
    EXPECT_NEAR(c.x[0], std::exp(-c.t), 1e-5) << "the last accepted step";
    EXPECT_LE(std::fabs(c.rinfo[kRinfoNextStep - 1]), 2.6e-13 * 0.5);
  }
}

TEST(DopriModes, AZeroErrorNormalizationStopsAndOnlyAPositiveAtolContinues) {
  for (const Method *m : kBoth) {
    SCOPED_TRACE(m->name);
    IntegratorInstance instance(m->number, 0);
    Scripted model;
    model.slope = [](double, double) { return 0.0; };
    IntegratorCall c = scriptedCall(*m, model, 1e-6, 0.0);
    c.atol[0] = 0.0;
    ASSERT_EQ(c.call(1.0), 0);
    EXPECT_EQ(c.idid, kIdidBadWeight);
    EXPECT_EQ(c.t, 0.0);
    c.info[kInfoStart - 1] = 1;
    MessageCapture::calls().clear();
    EXPECT_EQ(c.call(1.0), kEntryFatal) << "still ATOL(1) = 0";
    EXPECT_NE(MessageCapture::all().find(kRpderrTexts[21]), std::string::npos);
    c.info[kInfoStart - 1] = 1;
    c.atol[0] = 1e-8;
    ASSERT_EQ(c.call(1.0), 0);
    EXPECT_EQ(c.idid, kIdidTstop);
    EXPECT_EQ(c.t, 1.0);
  }
}

TEST(DopriInput, ErrorsAreReportedAndNothingIsIntegrated) {
  struct Case {
    const char *what;
    void (*spoil)(IntegratorCall &);
    int number;
  };
  const Case cases[] = {
      {"INFO(1) = -1", [](IntegratorCall &c) { c.info[kInfoStart - 1] = -1; }, 21},
      {"INFO(3) = 2", [](IntegratorCall &c) { c.info[kInfoOneStep - 1] = 2; }, 1},
      {"INFO(18) = -1", [](IntegratorCall &c) { c.info[kInfoStepEvents - 1] = -1; }, 1},
      {"no states", [](IntegratorCall &c) { c.neq = 0; }, 2},
      {"negative RTOL", [](IntegratorCall &c) { c.rtol[0] = -1e-6; }, 6},
      {"negative ATOL", [](IntegratorCall &c) { c.atol[0] = -1e-6; }, 7},
      {"a continuation at TOUT",
       [](IntegratorCall &c) {
         c.call(0.5);
         c.info[kInfoStart - 1] = 1;
       },
       25},
  };
  for (const Method *m : kBoth) {
    for (const Case &k : cases) {
      SCOPED_TRACE(testing::Message() << m->name << ": " << k.what);
      IntegratorInstance instance(m->number, 0);
      Scripted model;
      IntegratorCall c = scriptedCall(*m, model);
      k.spoil(c);
      model.expectRefused(c, 0.5, k.number, -1);
    }
  }
}

TEST(DopriInput, ShortWorkArraysAreRefused) {
  harness::refusesShortWorkArrays(kDopri5);
  harness::refusesShortWorkArrays(kDopri8);
}

TEST(DopriInput, AModelFailureEndsTheCallAndTerminationRequestsDoNot) {
  onlyAModelFailureEndsTheCall(kDopri5, -1);
  onlyAModelFailureEndsTheCall(kDopri8, -1);
}

// The ranges a DOPRI continuation holds its kept words to, from what the first
// call left (n = 2, T = 1): the counts from 0, and the kept step H (DUM(3),
// taken the way of TOUT) finite and moving T: the smallest that does is an ulp
// of T, half of it does not. A kept H of 1e-321 once ran without end (the
// growth of the next step over it overflowed to NaN, and a NaN step is never
// small enough to give up). The known values of the start flag and the mode.
std::vector<harness::KeptRange> dopriRanges(const IntegratorCall &c) {
  const double h = c.dum[c.neq], t = c.t;
  const double ulp = std::nextafter(t, 2.0 * t) - t;
  EXPECT_EQ(t, 1.0);
  EXPECT_GT(h, 0.0);
  const std::vector<double> counts = {0.0, INT32_MAX};
  return {
      {false, c.neq + 1, {h, -h, ulp, -ulp, std::numeric_limits<double>::max()},
       {0.0, -0.0, 0.5 * ulp, -0.5 * ulp, 1e-321, -1e-321,
        std::numeric_limits<double>::denorm_min()}},
      {true, dopri::kNfe, counts, {-1.0}},
      {true, dopri::kKop, counts, {-1.0}},
      {true, dopri::kInit, {0.0, 1.0}, {}},
      {true, dopri::kIflag, {1.0, 2.0, -2.0, 3.0, 4.0, 5.0}, {}},
  };
}

// A continuation with any one kept word changed (a kept step of 0 or NaN once
// never returned) is refused or ends soundly; each word with a range continues
// at its ends and is refused just beyond them (a KOP below 0 once passed).
TEST(DopriInput, EveryKeptWordOutOfItsRangeIsRefusedOrHarmless) {
  harness::KeptWordSweep o;
  o.ranges = dopriRanges;
  harness::keptWordsAreRefusedOrBounded(kDopri5, problems::oscillator(), o);
  harness::keptWordsAreRefusedOrBounded(kDopri8, problems::oscillator(), o);
}

TEST(DopriState, TheFirstStartOfEachMethodClearsItsOwnFlag) {
  IntegratorInstance instance(5, 0);
  const DopriState &flags = instance.record().integrator.dopri;
  EXPECT_EQ(flags.dopri5FirstCall, 1);
  EXPECT_EQ(flags.dopri8FirstCall, 1);
  Scripted model;
  IntegratorCall five = scriptedCall(kDopri5, model);
  ASSERT_EQ(five.call(0.1), 0);
  EXPECT_EQ(flags.dopri5FirstCall, 0);
  EXPECT_EQ(flags.dopri8FirstCall, 1);
  IntegratorCall eight = scriptedCall(kDopri8, model);
  ASSERT_EQ(eight.call(0.1), 0);
  EXPECT_EQ(flags.dopri8FirstCall, 0);
}

TEST(DopriState, InterleavedInstancesMatchRunsAlone) {
  EXPECT_GT(harness::interleavedInstancesMatchRunsAlone(kDopri5, problems::arenstorf()), 1.0);
  EXPECT_GT(harness::interleavedInstancesMatchRunsAlone(kDopri8, problems::arenstorf()), 1.0);
  method_memory::interleavedInstancesMatchRunsAlone(5);
  method_memory::interleavedInstancesMatchRunsAlone(6);
}

TEST(DopriState, AMidRunSnapshotRepeatsTheRunBitForBit) {
  method_memory::midRunSnapshotRepeatsTheRun(5);
  method_memory::midRunSnapshotRepeatsTheRun(6);
}

}  // namespace
}  // namespace dopri_test
