// DEABM through its entry: known answers, the coefficient bookkeeping against
// its definition, the interpolation, the work and stiffness limits, step events,
// the guard against repeated calls, the input errors and where it keeps its
// memory.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "deabm_method.h"
#include "integrators/deabm/deabm.h"
#include "integrators/deabm/deabm_internal.h"
#include "runtime/numbered_messages.h"
#include "support/integrator_harness.h"
#include "support/kept_word_sweep.h"
#include "support/method_memory.h"
#include "support/problems/problem.h"
#include "support/scalar_model.h"

namespace deabm_test {
namespace {

using harness::IntegratorCall;
using harness::IntegratorInstance;
using namespace deabm;

using Scripted = ScalarModel;
IntegratorCall scriptedCall(Scripted &model, double tol = 1e-6, double y0 = 1.0) {
  return model.call(kDeabm, tol, y0);
}

Layout layoutOf(IntegratorCall &c) { return Layout{Vec1<double>{c.dum.data()}, c.neq}; }

double maxError(const std::vector<double> &x, const std::vector<double> &want) {
  double e = 0.0;
  for (size_t i = 0; i < x.size(); ++i) e = std::max(e, std::fabs(x[i] - want[i]));
  return e;
}

TEST(DeabmConformance, ContinuesBackward) { harness::continuesBackward(kDeabm); }

TEST(DeabmRuns, DecayStaysWithinTheToleranceAndShrinksWithIt) {
  double previous = HUGE_VAL;
  for (double tol : {1e-4, 1e-7, 1e-10}) {
    SCOPED_TRACE(tol);
    IntegratorInstance instance(1, 0);
    IntegratorCall c(kDeabm, problems::decay(), tol, tol);
    double worst = 0.0;
    for (int k = 1; k <= 50; ++k) {
      ASSERT_EQ(c.advance(0.1 * k), 0) << MessageCapture::all();
      ASSERT_EQ(c.t, 0.1 * k);
      worst = std::max(worst, std::fabs(c.x[0] - std::exp(-c.t)));
      c.info[kInfoStart - 1] = 1;
    }
    EXPECT_LT(worst, 10 * tol);
    EXPECT_LT(worst, previous / 10);
    previous = worst;
  }
}

TEST(DeabmRuns, TheArenstorfOrbitMeetsTheReferencesAndCloses) {
  // The orbit amplifies local errors about 1e4-fold by the end of the period
  // (scipy's RK45 at rtol = atol = 1e-10 misses the start by 3.3e-6).
  const problems::Problem p = problems::arenstorf();
  double closing[2];
  for (int k = 0; k < 2; ++k) {
    const double tol = k == 0 ? 1e-10 : 1e-12;
    SCOPED_TRACE(tol);
    IntegratorInstance instance(1, 0);
    IntegratorCall c(kDeabm, p, tol, tol);
    for (const problems::Reference &r : p.references) {
      ASSERT_EQ(c.advance(r.t), 0);
      EXPECT_LT(maxError(c.x, r.x), 3e3 * tol);
      c.info[kInfoStart - 1] = 1;
    }
    ASSERT_EQ(c.advance(problems::kArenstorfPeriod), 0);
    closing[k] = maxError(c.x, p.x0);
    EXPECT_LT(closing[k], 1e5 * tol);
  }
  EXPECT_LT(closing[1], closing[0] / 10);
}

TEST(DeabmRuns, StopsAtAFarTstopByStepping) { harness::stopsAtAFarTstop(kDeabm); }
TEST(DeabmRuns, FollowsItsTimeFarFromZero) { harness::followsItsTimeFarFromZero(kDeabm); }

// Van der Pol (mu = 10) from T0 = 1e14 to TSTOP = TOUT = T0 + 20, rtol = atol =
// 1e-6, continued after every -1, -2 and -4 as a caller may: the steps there, a
// few spacings of doubles wide, carried the state to (-4.8e123, NaN), and call
// 645 returned IDID 2 with it. A success's state is finite; else the call fails
// (-3) and the run ends. At most 1000 calls.
TEST(DeabmRuns, ContinuedFarFromZeroItNeverSucceedsWithAStateThatIsNotFinite) {
  const problems::Problem p = problems::usualVanDerPol();
  IntegratorInstance instance(kDeabm.number, 0);
  IntegratorCall s(kDeabm, p, 1e-6, 1e-6);
  s.t = 1e14;
  const double end = s.t + 20.0;
  s.info[kInfoTstop - 1] = 1;
  s.rinfo[kRinfoTstop - 1] = end;
  int calls = 0;
  for (; calls < 1000; ++calls) {
    ASSERT_EQ(s.call(end), kEntryReadIdid) << MessageCapture::all();
    if (s.idid > 0) {
      EXPECT_TRUE(std::isfinite(s.x[0]) && std::isfinite(s.x[1]))
          << "IDID " << s.idid << " with (" << s.x[0] << ", " << s.x[1] << ") after "
          << calls + 1 << " calls";
    }
    if (s.idid != kIdidTooMuchWork && s.idid != kIdidTolTooSmall && s.idid != kIdidStiff) break;
    s.info[kInfoStart - 1] = 1;
  }
  ASSERT_LT(calls, 1000) << "IDID " << s.idid << " at T0 + " << s.t - 1e14;
  EXPECT_TRUE(s.idid == kIdidBadWeight || (s.idid > 0 && s.t == end)) << "IDID " << s.idid;
}

TEST(DeabmSteps, TheCoefficientBookkeepingMatchesItsDefinitionAtEveryStep) {
  // After each step of order K with step h, G(1..K+1) are the integration
  // coefficients g_i = c(i, 1) of c(1, q) = 1/q, c(i+1, q) = c(i, q) - alpha_i c(i, q+1),
  // alpha_i = h / psi_i. The runs change order and step size in every way, the
  // order also down and up again while the step size stays.
  int lowered = 0, checked = 0;
  for (double tol : {1e-5, 1e-9, 1e-12}) {
    IntegratorInstance instance(1, 0);
    IntegratorCall c(kDeabm, problems::arenstorf(), tol, tol);
    c.info[kInfoOneStep - 1] = 1;
    const Layout L = layoutOf(c);
    for (int step = 0; step < 400; ++step) {
      ASSERT_EQ(c.call(problems::kArenstorfPeriod), 0);
      c.info[kInfoStart - 1] = 1;
      if (c.t == problems::kArenstorfPeriod) break;
      if (c.idid != kIdidStep) continue;
      const int K = c.idum[kKold - 1];
      if (c.idum[kIvc - 1] > 0) ++lowered;
      Vec1<double> ALPHA = L.alpha(), PSI = L.psi(), G = L.g();
      std::vector<double> row(K + 2);
      for (int q = 1; q <= K + 1; ++q) row[q] = 1.0 / q;
      for (int i = 1; i <= K + 1; ++i) {
        ASSERT_NEAR(G(i), row[1], 1e-13) << "step " << step << " K " << K << " i " << i;
        if (i <= K) {
          EXPECT_NEAR(ALPHA(i) * PSI(i), L.hold(), 1e-12 * std::fabs(L.hold()));
          for (int q = 1; q <= K + 1 - i; ++q) row[q] -= ALPHA(i) * row[q + 1];
        }
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 600);
  EXPECT_GT(lowered, 0) << "the positions kept for a raise were used";
}

TEST(DeabmSteps, TheInterpolantMeetsBothEndsOfTheStepAndChangesNothing) {
  IntegratorInstance instance(1, 0);
  IntegratorCall c(kDeabm, problems::oscillator(), 1e-8, 1e-8);
  ASSERT_EQ(c.call(2.05), 0);
  ASSERT_EQ(c.idid, kIdidTout);
  const Layout L = layoutOf(c);
  const std::vector<double> dum = c.dum;
  const double ti = L.DUM(kTi), xold = L.xold();
  ASSERT_LT(xold, 2.05);
  ASSERT_GT(ti, 2.05);
  double x[2], xp[2];
  deabmInterpolate(L, Vec1<fint>{c.idum.data()}, ti, x, xp);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(x[i], L.yy()[i], 1e-15);
    EXPECT_NEAR(xp[i], L.yp()[i], 1e-12);
  }
  deabmInterpolate(L, Vec1<fint>{c.idum.data()}, xold, x, xp);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(x[i], L.p()[i], 1e-15) << "the start of the step";
  // Inside the step it is the solution, and it reads nothing it wrote.
  double again[2];
  deabmInterpolate(L, Vec1<fint>{c.idum.data()}, 2.05, again, xp);
  EXPECT_EQ(again[0], c.x[0]);
  EXPECT_EQ(again[1], c.x[1]);
  EXPECT_NEAR(c.x[0], std::cos(2.05), 1e-7);
  EXPECT_NEAR(c.x[1], -std::sin(2.05), 1e-7);
  EXPECT_NEAR(c.dum[kYpout - 1], -std::sin(2.05), 1e-6) << "YPOUT";
  EXPECT_TRUE(dum == c.dum);
}

TEST(DeabmSteps, TheFirstTrialStepIsSizedByTheTolerance) {
  // A model that fails beyond t = 1: the first step towards TOUT = 100 must not
  // try the whole interval (its failure would end the integration).
  IntegratorInstance instance(1, 0);
  Scripted model;
  model.failBeyond = 1.0;
  IntegratorCall c = scriptedCall(model, 1e-6);
  c.info[kInfoOneStep - 1] = 1;
  ASSERT_EQ(c.call(100.0), 0) << MessageCapture::all();
  EXPECT_EQ(c.idid, kIdidStep);
  EXPECT_LT(c.t, 0.1);
  EXPECT_NEAR(c.x[0], std::exp(-c.t), 1e-8);
}

TEST(DeabmModes, WorkAndStiffnessLimitsCountAcrossCalls) {
  {
    // Every call reaches its TOUT until the 501st attempted step since the start.
    IntegratorInstance instance(1, 0);
    IntegratorCall c(kDeabm, problems::fastWave(), 1e-10, 1e-10);
    int calls = 0;
    for (int k = 1; k <= 10000; ++k, ++calls) {
      ASSERT_EQ(c.call(0.002 * k), 0);
      if (c.idid != kIdidTout) break;
      c.info[kInfoStart - 1] = 1;
    }
    EXPECT_EQ(c.idid, kIdidTooMuchWork);
    EXPECT_GT(calls, 1);
    EXPECT_EQ(c.info[kInfoStart - 1], -1);
    EXPECT_EQ(c.iinfo[kIinfoSteps - 1], 0) << "counted anew";
    EXPECT_EQ(c.t, c.rinfo[kRinfoTimeReached - 1]) << "at the last step end";
    EXPECT_NEAR(c.x[0], std::sin(50.0 * c.t) / 50.0, 1e-8);
    c.info[kInfoStart - 1] = 1;
    ASSERT_EQ(c.call(c.t + 0.01), 0);
    EXPECT_EQ(c.idid, kIdidTout);
  }
  {
    // x' = -1000 (x - cos t): the Adams steps stay at the stability limit at low
    // order, which the driver reports as stiffness.
    IntegratorInstance instance(1, 0);
    Scripted model;
    model.slope = [](double t, double y) { return -1000.0 * (y - std::cos(t)); };
    IntegratorCall c = scriptedCall(model, 1e-6);
    ASSERT_EQ(c.call(50.0), 0);
    EXPECT_EQ(c.idid, kIdidStiff);
    EXPECT_LT(c.t, 50.0);
    // Near the slow solution (1e6 cos t + 1e3 sin t) / (1e6 + 1).
    EXPECT_NEAR(c.x[0], (1e6 * std::cos(c.t) + 1e3 * std::sin(c.t)) / (1e6 + 1), 1e-5);
    c.info[kInfoStart - 1] = 1;
    ASSERT_EQ(c.call(50.0), 0);
    EXPECT_EQ(c.idid, kIdidStiff) << "again after another 500 attempts";
  }
}

TEST(DeabmModes, EveryStepEndIsOfferedToTheModelOnce) {
  IntegratorInstance instance(1, 0);
  Scripted model;
  IntegratorCall c = scriptedCall(model, 1e-6);
  c.info[kInfoStepEvents - 1] = 1;
  std::vector<double> stepEnds;
  c.info[kInfoOneStep - 1] = 1;
  for (int k = 0; k < 30; ++k) {
    ASSERT_EQ(c.call(10.0), 0);
    c.info[kInfoStart - 1] = 1;
    ASSERT_EQ(c.idid, kIdidStep);
    stepEnds.push_back(c.t);
  }
  EXPECT_EQ(model.queries, stepEnds) << "one-step mode asks at each return";

  // Interval mode: a step that passes TOUT is reported at TOUT first, and its end
  // is offered before the next step.
  model.eventAfter = 0.0;
  c.info[kInfoOneStep - 1] = 0;
  const double t0 = c.t, ti = c.rinfo[kRinfoTimeReached - 1];
  model.queries.clear();
  ASSERT_EQ(c.call(10.0), 0);
  ASSERT_EQ(model.queries.size(), 1u);
  EXPECT_EQ(c.idid, kIdidStepEvent);
  EXPECT_GT(c.t, t0);
  EXPECT_GT(ti, 0.0);
  const double end = c.t;
  c.info[kInfoStart - 1] = 1;
  const double tout = 0.5 * (end + end + c.rinfo[kRinfoNextStep - 1]);
  ASSERT_EQ(c.call(tout), 0);
  EXPECT_EQ(c.idid, kIdidTout) << "the next step passes TOUT";
  const double stepEnd = c.rinfo[kRinfoTimeReached - 1];
  ASSERT_GT(stepEnd, tout);
  c.info[kInfoStart - 1] = 1;
  model.queries.clear();
  ASSERT_EQ(c.call(tout + 1.0), 0);
  EXPECT_EQ(c.idid, kIdidStepEvent);
  EXPECT_EQ(c.t, stepEnd) << "before any further step";
  EXPECT_EQ(model.queries, std::vector<double>{stepEnd});
}

TEST(DeabmModes, TinyAndZeroTolerancesAreRaisedAndTheIntegrationGoesOn) {
  {
    IntegratorInstance instance(1, 0);
    Scripted model;
    IntegratorCall c = scriptedCall(model, 0.0);
    ASSERT_EQ(c.call(1.0), 0);
    EXPECT_EQ(c.idid, kIdidTolTooSmall);
    EXPECT_EQ(c.rtol[0], 4e-14);
    EXPECT_EQ(c.info[kInfoStart - 1], -1);
    EXPECT_EQ(model.evaluations, 0);
    EXPECT_EQ(c.t, 0.0);
  }
  {
    IntegratorInstance instance(1, 0);
    IntegratorCall c(kDeabm, problems::decay(), 1e-16, 1e-16);
    ASSERT_EQ(c.call(1.0), 0);
    EXPECT_EQ(c.idid, kIdidTolTooSmall);
    EXPECT_GT(c.rtol[0], 1e-14);
    EXPECT_EQ(c.rtol[0], c.atol[0]);
    EXPECT_EQ(c.rinfo[6 - 1], c.rtol[0] / 1e-16) << "RINFO(6): the factor";
    c.info[kInfoStart - 1] = 1;
    ASSERT_EQ(c.advance(1.0), 0);
    EXPECT_EQ(c.idid, kIdidTout);
    EXPECT_NEAR(c.x[0], std::exp(-1.0), 1e-12);
  }
}

TEST(DeabmModes, AFirstCallAtToutEvaluatesOnceAndTheNextOneStarts) {
  IntegratorInstance instance(1, 0);
  Scripted model;
  IntegratorCall c = scriptedCall(model, 1e-6, 2.0);
  c.t = 1.0;
  ASSERT_EQ(c.call(1.0), 0);
  EXPECT_EQ(c.idid, kIdidTstop);
  EXPECT_EQ(model.evaluations, 1);
  EXPECT_EQ(c.dum[kYpout - 1], -2.0) << "YPOUT = YP";
  EXPECT_EQ(c.idum[kInit - 1], 1);
  c.info[kInfoStart - 1] = 1;
  ASSERT_EQ(c.call(2.0), 0);
  EXPECT_EQ(c.idid, kIdidTout);
  EXPECT_NEAR(c.x[0], 2.0 * std::exp(-1.0), 1e-5);
}

TEST(DeabmModes, TheStopTimeIsNeverPassed) {
  IntegratorInstance instance(1, 0);
  Scripted model;
  model.failBeyond = 0.7;
  IntegratorCall c = scriptedCall(model, 1e-6);
  c.info[kInfoTstop - 1] = 1;
  c.rinfo[kRinfoTstop - 1] = 0.7;
  for (double tout : {0.3, 0.7}) {
    ASSERT_EQ(c.call(tout), 0) << MessageCapture::all();
    EXPECT_TRUE(c.idid == kIdidTout || c.idid == kIdidTstop) << c.idid;
    EXPECT_EQ(c.t, tout);
    EXPECT_LE(c.rinfo[kRinfoTimeReached - 1], 0.7);
    EXPECT_NEAR(c.x[0], std::exp(-tout), 1e-6);
    c.info[kInfoStart - 1] = 1;
  }
}

TEST(DeabmModes, AStepEndingWithinRoundingOfTheStopTimeReturnsThere) {
  // The last step is cut to end at TSTOP = TOUT, but from some starts its end
  // rounds a little short of it: the call still returns at TOUT, never past TSTOP,
  // with the state there. Among these runs some do end short.
  int endedShort = 0;
  for (double t0 : {1.0 / 3.0, 0.7, 3.3, 1000.1}) {
    for (int k = 1; k <= 40; ++k) {
      const double stop = t0 + k * 1e-3;
      SCOPED_TRACE(testing::Message() << "from " << t0 << " to " << stop);
      IntegratorInstance instance(1, 0);
      Scripted model;
      IntegratorCall c = scriptedCall(model, 1e-6);
      c.t = t0;
      c.info[kInfoTstop - 1] = 1;
      c.rinfo[kRinfoTstop - 1] = stop;
      ASSERT_EQ(c.call(stop), 0) << MessageCapture::all();
      const double reached = c.rinfo[kRinfoTimeReached - 1];
      if (reached < stop) ++endedShort;
      EXPECT_TRUE(c.idid == kIdidTout || c.idid == kIdidTstop) << c.idid;
      EXPECT_EQ(c.t, stop);
      EXPECT_LE(reached, stop);
      EXPECT_NEAR(c.x[0], std::exp(t0 - stop), 1e-6);
    }
  }
  EXPECT_GT(endedShort, 0) << "no run met the rounding";
}

// A call to TOUT = TSTOP closer to T than DEABM's smallest step (4 unit roundoffs
// of |T|) extrapolates the rest with the derivative there (IDID 3), wherever that
// moves y by no more than its error weight: y' = -y at rtol = atol = 1e-6, on a
// first call and on one after a first call to T itself, whose step is FOURU |T|.
// Refused at every rest above a few units in the last place, these once ended
// with IDID -6 at ordinary times.
TEST(DeabmModes, AStopCloserThanTheSmallestStepIsReachedByExtrapolation) {
  const struct {
    double t, rest;
    bool firstCallToT;
  } rows[] = {{100.5, 1e-12, false}, {1000.5, 1e-12, false}, {1000.5, 5e-12, false},
              {1000.5, 2e-11, false}, {100.0, 3e-12, true},   {1000.0, 1e-11, true}};
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << "from " << row.t << " by " << row.rest
                                    << (row.firstCallToT ? " after a call to T" : ""));
    IntegratorInstance instance(1, 0);
    Scripted model;
    model.evaluationLimit = 4;
    IntegratorCall c = scriptedCall(model, 1e-6);
    c.t = row.t;
    c.info[kInfoTstop - 1] = 1;
    if (row.firstCallToT) {
      c.rinfo[kRinfoTstop - 1] = row.t;
      ASSERT_EQ(c.call(row.t), 0) << MessageCapture::all();
      ASSERT_EQ(c.idid, kIdidTstop);
      c.info[kInfoStart - 1] = 1;
    }
    const double tout = row.t + row.rest;
    c.rinfo[kRinfoTstop - 1] = tout;
    ASSERT_EQ(c.call(tout), 0) << MessageCapture::all();
    EXPECT_EQ(c.idid, kIdidTout);
    EXPECT_EQ(c.t, tout);
    EXPECT_NEAR(c.x[0], std::exp(row.t - tout), 1e-15);
  }
}

// Far from t = 0 the smallest step spans a piece of the solution: from T0 = 1e12
// (doubles 1.2e-4 apart, the smallest step 0.04), y' = -y to T0 + 1 with TSTOP,
// then on to TOUT = TSTOP = T0 + 1.01. The extrapolation over the rest would move
// y by 1e-2 of itself, more than its weight even with the tolerances DEABM raised
// there (1e-3): the call fails as a step too small (IDID -6), T and y kept, where
// it once returned IDID 3 with the Euler step's y. Where a weight RTOL |y| + ATOL
// is not positive (y = 0 and ATOL set to 0 for that call), the call fails as a
// step from there fails, with IDID -3 (it once gave -6). Neither check writes the
// error weights: they stay those of the last step.
TEST(DeabmModes, AFarStopCloserThanTheSmallestStepFailsWhereExtrapolationWouldNotHold) {
  const struct {
    double y0;
    bool zeroAtol;  // for the second call
    fint idid;
  } rows[] = {{1.0, false, kIdidErrorTest}, {0.0, true, kIdidBadWeight}};
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << "y0 " << row.y0 << (row.zeroAtol ? ", ATOL 0" : ""));
    IntegratorInstance instance(1, 0);
    Scripted model;
    model.evaluationLimit = 2000;
    IntegratorCall c = scriptedCall(model, 1e-6, row.y0);
    const double t0 = 1e12;
    c.t = t0;
    c.info[kInfoTstop - 1] = 1;
    c.rinfo[kRinfoTstop - 1] = t0 + 1.0;
    ASSERT_EQ(c.advance(t0 + 1.0), 0) << MessageCapture::all();
    ASSERT_EQ(c.t, t0 + 1.0);
    ASSERT_GT(c.idid, 0);
    const double y = c.x[0];
    const double weight = layoutOf(c).wt()[0];
    c.info[kInfoStart - 1] = 1;
    if (row.zeroAtol) c.atol[0] = 0.0;
    c.rinfo[kRinfoTstop - 1] = t0 + 1.01;
    ASSERT_EQ(c.call(t0 + 1.01), 0) << MessageCapture::all();
    EXPECT_EQ(c.idid, row.idid) << "y " << c.x[0];
    EXPECT_EQ(c.info[kInfoStart - 1], -1);
    EXPECT_EQ(c.t, t0 + 1.0);
    EXPECT_EQ(c.x[0], y);
    EXPECT_EQ(layoutOf(c).wt()[0], weight) << "the error weight of the last step";
  }
}

TEST(DeabmInput, RepeatedCallsAtOneTimeAreStoppedAfterFive) {
  IntegratorInstance instance(1, 0);
  Scripted model;
  IntegratorCall c = scriptedCall(model, 1e-6);
  auto atTout = [&] {
    c.info[kInfoStart - 1] = 0;  // a start at T = TOUT does not move T
    return c.call(c.t);
  };
  for (int k = 0; k < 4; ++k) ASSERT_EQ(atTout(), 0);
  c.info[kInfoStart - 1] = 1;
  ASSERT_EQ(c.call(1.0), 0) << "moving T counts anew";
  for (int k = 0; k < 4; ++k) ASSERT_EQ(atTout(), 0) << k;
  // A call that raises tolerances is not counted.
  c.rtol[0] = c.atol[0] = 0.0;
  c.info[kInfoStart - 1] = 0;
  ASSERT_EQ(c.call(2.0), 0);
  EXPECT_EQ(c.idid, kIdidTolTooSmall);
  c.rtol[0] = c.atol[0] = 1e-6;
  ASSERT_EQ(atTout(), 0) << "the fifth";
  MessageCapture::calls().clear();
  EXPECT_EQ(atTout(), kEntryFatal);
  EXPECT_EQ(c.info[kInfoStart - 1], -1);
  EXPECT_NE(MessageCapture::all().find("An apparent infinite loop"), std::string::npos)
      << MessageCapture::all();
}

TEST(DeabmInput, ErrorsAreReportedAndNothingIsIntegrated) {
  struct Case {
    const char *what;
    void (*spoil)(IntegratorCall &);
    int number;
    double tout = 1.0;
  };
  const Case cases[] = {
      {"INFO(1) = -1", [](IntegratorCall &c) { c.info[kInfoStart - 1] = -1; }, 21},
      {"INFO(18) = 2", [](IntegratorCall &c) { c.info[kInfoStepEvents - 1] = 2; }, 1},
      {"no states", [](IntegratorCall &c) { c.neq = 0; }, 2},
      {"negative RTOL", [](IntegratorCall &c) { c.rtol[0] = -1.0; }, 6},
      {"negative ATOL", [](IntegratorCall &c) { c.atol[0] = -1.0; }, 7},
      {"both negative",
       [](IntegratorCall &c) {
         c.rtol[0] = -1.0;
         c.atol[0] = -1.0;
       },
       8},
      {"TSTOP before TOUT",
       [](IntegratorCall &c) {
         c.info[kInfoTstop - 1] = 1;
         c.rinfo[kRinfoTstop - 1] = 0.5;
       },
       9},
      {"TSTOP behind T",
       [](IntegratorCall &c) {
         c.info[kInfoTstop - 1] = 1;
         c.rinfo[kRinfoTstop - 1] = -0.5;
       },
       15},
      {"a continuation at TOUT",
       [](IntegratorCall &c) {
         c.call(1.0);
         c.info[kInfoStart - 1] = 1;
       },
       25},
      {"T changed",
       [](IntegratorCall &c) {
         c.call(0.5);
         c.info[kInfoStart - 1] = 1;
         c.t = 0.6;
       },
       26},
      {"the direction reversed",
       [](IntegratorCall &c) {
         c.call(0.5);
         c.info[kInfoStart - 1] = 1;
       },
       27, 0.2},
      // A NaN step once never returned (84 million evaluations in one call).
      {"the kept step H not a number",
       [](IntegratorCall &c) {
         c.call(0.5);
         c.info[kInfoStart - 1] = 1;
         c.dum[kH - 1] = std::nan("");
       },
       28},
      {"the kept step H infinite",
       [](IntegratorCall &c) {
         c.call(0.5);
         c.info[kInfoStart - 1] = 1;
         c.dum[kH - 1] = -HUGE_VAL;
       },
       28},
      {"short DUM", [](IntegratorCall &c) { c.ldum -= 1; }, 4},
      {"short IDUM", [](IntegratorCall &c) { c.lidum -= 1; }, 5},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    IntegratorInstance instance(1, 0);
    Scripted model;
    IntegratorCall c = scriptedCall(model);
    k.spoil(c);
    model.expectRefused(c, k.tout, k.number, -1);
  }
  harness::refusesShortWorkArrays(kDeabm);
}

// A continuation takes its orders and coefficient positions from IDUM: an order
// of 5000 sent the interpolation past its coefficient buffers. Only a restored
// state can bring such words; its check (the one the state restore applies for
// DEABM) refuses each, and passes what the method wrote itself.
TEST(DeabmInput, AStateWithWordsOutOfTheirRangeIsRefused) {
  const struct {
    const char *what;
    void (*spoil)(IntegratorCall &);
  } cases[] = {
      {"the last order past the largest", [](IntegratorCall &c) { c.idum[kKold - 1] = 5000; }},
      {"no order after the first step", [](IntegratorCall &c) { c.idum[kKord - 1] = 0; }},
      {"a kept position past the coefficient row",
       [](IntegratorCall &c) {
         c.idum[kIvc - 1] = 1;
         c.idum[kIv - 1] = kMaxOrder + 1;
       }},
      {"negative evaluations", [](IntegratorCall &c) { c.idum[kEvaluations - 1] = -1; }},
      {"negative steps", [](IntegratorCall &c) { c.idum[kKsteps - 1] = INT32_MIN; }},
      {"a negative run of low orders", [](IntegratorCall &c) { c.idum[kKle4 - 1] = -1; }},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    IntegratorInstance instance(1, 0);
    Scripted model;
    IntegratorCall c = scriptedCall(model);
    ASSERT_EQ(c.call(0.5), kEntryReadIdid);
    c.info[kInfoStart - 1] = 1;
    auto misfit = [&] {
      return deabmHistoryMisfit(c.neq, c.idum.data(), c.lidum, c.dum.data(), c.ldum, c.t);
    };
    EXPECT_EQ(misfit(), 0);
    k.spoil(c);
    EXPECT_EQ(misfit(), 28);
  }
}

// The evaluations once overflowed a signed count; they stop at INT32_MAX, and the
// 500 steps still end the call.
TEST(DeabmInput, CountersStopAtTheLargestCountAndTheCallStillEndsAtItsLimit) {
  harness::countersStopAtTheLargestCount(kDeabm, {{false, kEvaluations}}, true);
}

TEST(DeabmInput, AModelFailureEndsTheCallAndTerminationRequestsDoNot) {
  onlyAModelFailureEndsTheCall(kDeabm, -1);
}

// The ranges a DEABM continuation holds its kept words to, from what the first
// call left (n = 2, a forward run that stepped past T): the orders, NS, the
// coefficient positions and their entries, the counters, INIT, the unit
// roundoffs and H; and every known value of the flags, which no range holds.
std::vector<harness::KeptRange> deabmRanges(const IntegratorCall &c) {
  constexpr double kSmallest = std::numeric_limits<double>::denorm_min();
  const fint n = c.neq;
  const fint ivc = c.idum[kIvc - 1];
  const double h = c.dum[kH - 1];
  EXPECT_GT(h, 0.0);
  EXPECT_NE(c.t, c.dum[kTi - 1]) << "the last step passed T";
  const std::vector<double> counts = {0.0, INT32_MAX};
  std::vector<harness::KeptRange> r = {
      {true, kKord, {1.0, 12.0}, {0.0, 13.0}},
      // KOLD is that of the last step, which T lies inside.
      {true, kKold, {1.0, 12.0}, {0.0, 13.0}},
      {true, kNs, {0.0, 13.0}, {-1.0, 14.0}},
      {true, kKprev, {0.0, 12.0}, {-1.0, 13.0}},
      {true, kIvc, {0.0, static_cast<double>(ivc)}, {-1.0, 11.0}},
      {true, kKgi, {0.0, 11.0}, {-1.0, 12.0}},
      {true, kInit, {0.0, 1.0, 2.0}, {-1.0, 3.0}},
      {true, kEvaluations, counts, {-1.0}},
      {true, kKsteps, counts, {-1.0}},
      {true, kKle4, counts, {-1.0}},
      {false, 21 * n + 123, {2e-14}, {std::nextafter(2e-14, 0.0), std::nextafter(2e-14, 1.0)}},
      {false, 21 * n + 124, {4e-14}, {std::nextafter(4e-14, 0.0), std::nextafter(4e-14, 1.0)}},
      {false, kH, {kSmallest, h}, {0.0, -0.0, -kSmallest, -h}},
  };
  for (fint k = 1; k <= ivc; ++k) r.push_back({true, kIv + k - 1, {1.0, 12.0}, {0.0, 13.0}});
  for (int flag = kStart; flag <= kIntout; ++flag) r.push_back({true, flag, {1.0, -1.0}, {}});
  return r;
}

// A continuation with any one kept word changed (a kept order, NS or TI out of
// range once crashed, wrote past IDUM or returned NaN) is refused or ends
// soundly; each word with a range continues at its ends and is refused just
// beyond them (an H of 0, a bound of NS of 14 and an INIT of 3 once passed).
TEST(DeabmInput, EveryKeptWordOutOfItsRangeIsRefusedOrHarmless) {
  harness::KeptWordSweep stepping;
  stepping.ranges = deabmRanges;
  harness::keptWordsAreRefusedOrBounded(kDeabm, problems::oscillator(), stepping);
  // TOUT inside the last step: the continuation only interpolates.
  harness::KeptWordSweep interpolating = stepping;
  interpolating.tout = 1.0 + 1e-9;
  harness::keptWordsAreRefusedOrBounded(kDeabm, problems::oscillator(), interpolating);
}

TEST(DeabmState, InterleavedInstancesAndAMidRunSnapshotRepeatBitForBit) {
  EXPECT_GT(harness::interleavedInstancesMatchRunsAlone(kDeabm, problems::arenstorf()), 1.0);
  method_memory::interleavedInstancesMatchRunsAlone(1);
  method_memory::midRunSnapshotRepeatsTheRun(1);
}

}  // namespace
}  // namespace deabm_test
