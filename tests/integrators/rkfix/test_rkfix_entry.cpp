// The fixed-step methods: the order-p rules pinned by their stability polynomials
// and convergence rates, the grid and its snapping rules, the input errors, and
// whole runs through the driver with crossing functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <string>
#include <utility>
#include <vector>

#include "integrators/integrator_api.h"
#include "driver/integrator_dispatch.h"
#include "files/diagnostics.h"
#include "integrators/rkfix/rkfix.h"
#include "support/driver_fixture.h"
#include "support/message_capture.h"
#include "support/method_memory.h"
#include "support/problems/problem.h"
#include "support/scoped_temp_dir.h"

namespace rkfix_test {
namespace {

// y' = lambda y, or with `oscillator` the pair x1' = x2, x2' = -x1, with the
// evaluations counted; it never asks for a step event, and it ends the call past
// `evaluationLimit` evaluations, so that a call that would step on for hours ends
// at once.
struct Linear {
  double lambda = -2.0;
  bool oscillator = false;
  int evaluations = 0;
  int evaluationLimit = INT_MAX;
};
int linear(fint *control, double *, double *x, double *f, double *rpar, fint *) {
  Linear &l = *reinterpret_cast<Linear *>(rpar);
  if (control[kControlStepQuery] == 1) {
    control[kControlStepQuery] = 0;
    return 0;
  }
  if (++l.evaluations > l.evaluationLimit) return 1;
  if (l.oscillator) {
    f[0] = x[1];
    f[1] = -x[0];
  } else {
    f[0] = l.lambda * x[0];
  }
  return 0;
}

// One entry call in the shape the driver makes it: y' = lambda y unless another
// right-hand side and start are given.
struct Call {
  BlockRecordCapture capture;
  Linear model;
  OdeRhsFn f = linear;
  std::vector<double> x;
  fint neq, idid = 0, ldum, ng = 0, evaluations = 0;
  fint info[kInfoSlots] = {};
  double rinfo[kRinfoSlots] = {};
  fint iinfo[kIinfoSlots] = {};
  double t = 0.0, tout = 1.0, origin = 0.0;
  std::vector<double> dum;
  double g[1] = {}, g0[1] = {};
  fint ipar = 0;

  explicit Call(int order, double grid = 0.0, std::vector<double> start = {1.0})
      : x(std::move(start)), neq(static_cast<fint>(x.size())), ldum(7 * neq), dum(7 * x.size()) {
    capture.timeRecord.nextTimeEvent = 1e37;
    capture.timeRecord.stepFactor = 1.0;
    info[kInfoMaxord - 1] = 1;
    iinfo[kIinfoMaxord - 1] = order;
    if (grid > 0.0) {
      info[kInfoHmax - 1] = 1;
      rinfo[kRinfoHmax - 1] = grid;
    }
  }
  int run() {
    return RPDOF1(f, &neq, &t, x.data(), &tout, info, rinfo, iinfo, &idid, dum.data(), &ldum,
                  reinterpret_cast<double *>(&model), &ipar, g, g0, &ng, &evaluations, &origin);
  }
};

// The stability polynomials: the Taylor polynomial of e^z of degree p.
double stability(int p, double z) {
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= p; ++k) {
    term *= z / k;
    sum += term;
  }
  return sum;
}

TEST(RkfixSteps, EachOrderFollowsItsStabilityPolynomialAndConvergesAtItsRate) {
  for (int p = 1; p <= 4; ++p) {
    SCOPED_TRACE(p);
    Call c(p, 0.1);
    c.tout = 1.0;
    ASSERT_EQ(c.run(), kEntryReadIdid) << MessageCapture::all();
    EXPECT_EQ(c.idid, kIdidTstop);
    EXPECT_NEAR(c.t, 1.0, 1e-15);
    EXPECT_NEAR(c.x[0], std::pow(stability(p, -0.2), 10), 1e-15);
    EXPECT_EQ(c.iinfo[kIinfoSteps - 1], 10);
    EXPECT_EQ(c.iinfo[kIinfoEvaluations - 1], 10 * p) << "p evaluations per step";
    EXPECT_EQ(c.model.evaluations, 10 * p);

    double errors[2];
    for (int halving = 0; halving < 2; ++halving) {
      Call r(p, 0.05 / (1 << halving));
      r.run();
      errors[halving] = std::fabs(r.x[0] - std::exp(-2.0));
    }
    EXPECT_NEAR(errors[0] / errors[1], std::pow(2.0, p), 0.15 * std::pow(2.0, p));
  }
}

TEST(RkfixSteps, TheGridEndsACallAtTheFirstPointAtOrPastTout) {
  Call c(4, 0.1);
  c.tout = 0.25;
  ASSERT_EQ(c.run(), kEntryReadIdid);
  EXPECT_NEAR(c.t, 0.3, 1e-15) << "0.1, 0.2, 0.3";
  EXPECT_EQ(c.info[20], 3) << "INFO(21) counts the grid points";
  EXPECT_NEAR(c.rinfo[kRinfoLastStep - 1], 0.1, 1e-15);
  EXPECT_EQ(c.info[kInfoStart - 1], 1);

  // Without a grid, one step straight to TOUT.
  Call one(2);
  one.tout = 0.3;
  ASSERT_EQ(one.run(), kEntryReadIdid);
  EXPECT_EQ(one.t, 0.3);
  EXPECT_EQ(one.iinfo[kIinfoSteps - 1], 1);
  EXPECT_DOUBLE_EQ(one.x[0], stability(2, -0.6));
}

// The evaluations and steps (IINFO(7), IINFO(11)) once overflowed a signed count
// in a continuation; they stop at INT32_MAX, and the steps are those of a run
// whose counts were small.
TEST(RkfixSteps, CountersStopAtTheLargestCount) {
  for (int order = 1; order <= 4; ++order) {
    SCOPED_TRACE(order);
    Call small(order, 0.1), large(order, 0.1);
    for (Call *c : {&small, &large}) {
      c->tout = 0.5;
      ASSERT_EQ(c->run(), kEntryReadIdid);
      c->tout = 1.0;
    }
    large.iinfo[kIinfoEvaluations - 1] = INT32_MAX - 1;
    large.iinfo[kIinfoSteps - 1] = INT32_MAX - 1;
    ASSERT_EQ(small.run(), kEntryReadIdid);
    ASSERT_EQ(large.run(), kEntryReadIdid);
    EXPECT_EQ(large.iinfo[kIinfoEvaluations - 1], INT32_MAX);
    EXPECT_EQ(large.iinfo[kIinfoSteps - 1], INT32_MAX);
    EXPECT_EQ(small.iinfo[kIinfoSteps - 1], 10);
    EXPECT_EQ(large.t, small.t);
    EXPECT_EQ(large.x, small.x);
  }
}

TEST(RkfixSteps, GridPointsSnapOntoToutAndOntoANearbyTimeEvent) {
  Call near(1, 0.1);
  near.tout = 0.3 + 1e-12;
  near.run();
  EXPECT_EQ(near.t, near.tout) << "a grid point 1e-12 before TOUT becomes TOUT";

  Call event(1, 0.1);
  event.tout = 1.0;
  event.capture.timeRecord.nextTimeEvent = 0.2 + 1e-12;
  event.run();
  EXPECT_EQ(event.t, 0.2 + 1e-12) << "the grid point moves onto the event and the call ends";

  Call between(1, 0.1);
  between.tout = 1.0;
  between.capture.timeRecord.nextTimeEvent = 0.25;
  between.run();
  EXPECT_NEAR(between.t, 0.3, 1e-15) << "the first grid point past the event";
}

// A TOUT (or time event) past a grid point by at most 1e-9 max(|TOUT - T|, |TOUT|)
// ends the call there, wherever that window stays short of the next grid point.
// Where it would reach past it (a billion steps from the origin: 0.01 at 1e7), it
// is a thousandth of the step plus the rounding of the time at TOUT, and the
// last grid point before TOUT keeps its step. That thousandth once held every
// window, and the rounding of the grid from its origin every window with the
// origin away from 0: EULER from 0 with H = 1e-7 to 0.5 + 4e-10 took 5,000,001
// steps, from the origin 100 to 101 + 5e-8 101 steps. A share of 0.1 would take
// 1e7 + 0.5 + 2e-5 for the grid point before it, one of 1e-4 would step past
// 1e7 + 0.5 + 5e-6, and a window held to half a step would step past 9.9e6 +
// 0.1098.
TEST(RkfixSteps, AToutWithinItsWindowOfAGridPointEndsTheCallWhereNoGridPointIsPassed) {
  struct Row {
    const char *what;
    double origin, h;
    int64_t from;  // the grid point the call starts at
    double tout, event;
    bool atTarget;  // ends at TOUT or the event, else at the grid point after it
    int64_t steps;
  };
  const Row rows[] = {
      {"from 0 to 0.5 + 4e-10", 0.0, 1e-7, 0, 0.5 + 4e-10, 1e37, true, 5000000},
      {"an event at 0.5 + 4e-10", 0.0, 1e-7, 4999990, 1.0, 0.5 + 4e-10, true, 10},
      {"from the origin 100 to 101 + 5e-8", 100.0, 0.01, 0, 101.0 + 5e-8, 1e37, true, 100},
      {"0.98 H past 9.9e6 + 0.1, a window just short of a step", 0.0, 0.01, 990000000,
       9.9e6 + 0.1098, 1e37, true, 10},
      {"2e-3 H past 1e7 + 0.5, a window past a step", 0.0, 0.01, 1000000040, 1e7 + 0.50002,
       1e37, false, 11},
      {"5e-4 H past 1e7 + 0.5, a window past a step", 0.0, 0.01, 1000000040, 1e7 + 0.500005,
       1e37, true, 10},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Call c(1, row.h);
    c.origin = row.origin;
    c.t = row.origin + static_cast<double>(row.from) * row.h;
    c.tout = row.tout;
    c.capture.timeRecord.nextTimeEvent = row.event;
    c.model.evaluationLimit = static_cast<int>(row.steps) + 2;
    ASSERT_EQ(c.run(), kEntryReadIdid) << MessageCapture::all();
    EXPECT_EQ(c.idid, kIdidTstop);
    const double target = std::min(row.tout, row.event);
    const double next = row.origin + static_cast<double>(row.from + row.steps) * row.h;
    EXPECT_EQ(c.t, row.atTarget ? target : next) << std::setprecision(17) << c.t;
    EXPECT_EQ(c.iinfo[kIinfoSteps - 1], row.steps);
  }
}

// Far from t = 0 the grid steps by the fixed step up to TOUT: 1e-9 |TOUT|, the
// window within which a grid point snapped onto TOUT, once made one Euler step of
// the whole call (100 time units wide at 1e11). Where doubles lie farther apart
// than a step can tell (0.0156 at 1e14, against a step of 0.01) the call fails
// with a message and leaves T and X alone; a step of 0.1 there still steps, by six
// or seven spacings of doubles. y' = -2 y by Euler: y = prod(1 - 2 h_k), against
// n even steps over the span the call covers.
TEST(RkfixSteps, FarFromZeroTheGridStepsAsAskedOrTheCallFails) {
  struct Case {
    double t0, step, span;
    bool steps;
    double relativeError;  // of y: the steps that the spacing of doubles makes uneven
  };
  const Case cases[] = {{1e11, 0.01, 0.1, true, 1e-6},
                        {1e13, 0.01, 0.1, true, 1e-3},
                        {1e14, 0.1, 1.0, true, 1e-2},
                        {1e14, 0.01, 0.1, false, 0.0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "a step of " << k.step << " from " << k.t0);
    Call c(1, k.step);
    c.t = c.origin = k.t0;
    c.tout = k.t0 + k.span;
    MessageCapture::calls().clear();
    if (!k.steps) {
      EXPECT_EQ(c.run(), kEntryFatal);
      EXPECT_EQ(c.t, k.t0);
      EXPECT_EQ(c.x[0], 1.0);
      EXPECT_EQ(c.model.evaluations, 0);
      EXPECT_EQ(c.info[kInfoStart - 1], -1);
      // The message names the step and the resolution of the time, 2 DBL_EPSILON |T|.
      for (const char *part : {"H = 1.000000e-02 cannot advance", "(4.440892e-02)"})
        EXPECT_NE(MessageCapture::all().find(part), std::string::npos) << MessageCapture::all();
      continue;
    }
    ASSERT_EQ(c.run(), kEntryReadIdid) << MessageCapture::all();
    EXPECT_EQ(c.t, c.tout);
    const int n = static_cast<int>(std::lround(k.span / k.step));
    EXPECT_EQ(c.iinfo[kIinfoSteps - 1], n);
    const double y = std::pow(1 - 2 * (c.tout - k.t0) / n, n);
    EXPECT_NEAR(c.x[0], y, k.relativeError * y);
  }
}

// INFO(21) counts the grid points from the origin in an int word. y' = -y with
// steps of 0.01 from the origin 0 to T + 20: from T = 2.1e7 the points number
// about 2.1e9, from 2.2e7 more than the word holds, and the call once took one
// step over the whole span there (EULER: IDID 2 after one evaluation, y = -19).
// Each run steps the grid to T + 20 (a few steps fewer where T's rounding makes a
// grid point TOUT); a run that crosses the word's last number goes on past it,
// the word staying at INT32_MAX - 1, and so does its continuation.
TEST(RkfixSteps, AGridPointPastTheCountersRangeIsSteppedToAsAnyOther) {
  const double h = 0.01;
  const double crossing = (INT32_MAX - 11) * h;
  const struct {
    double t0;
    bool pastTheWord;  // INFO(21) ends at INT32_MAX - 1
  } rows[] = {{2.1e7, false}, {2.2e7, true}, {crossing, true}};
  for (int order = 1; order <= 4; ++order) {
    for (const auto &row : rows) {
      SCOPED_TRACE(testing::Message() << "order " << order << " from " << row.t0);
      Call c(order, h);
      c.model.lambda = -1.0;
      c.t = row.t0;
      for (double span : {10.0, 20.0}) {
        c.tout = row.t0 + span;
        c.model.evaluationLimit = c.model.evaluations + 4 * 1000;
        const fint stepsBefore = c.iinfo[kIinfoSteps - 1];
        ASSERT_EQ(c.run(), kEntryReadIdid) << MessageCapture::all();
        EXPECT_EQ(c.t, c.tout);
        EXPECT_GE(c.iinfo[kIinfoSteps - 1] - stepsBefore, 995);
        EXPECT_NEAR(c.x[0], std::exp(-span), 0.15 * std::exp(-span));  // EULER's error
        if (row.pastTheWord) {
          EXPECT_EQ(c.info[20], INT32_MAX - 1);
        } else {
          EXPECT_NEAR(c.info[20], c.t / h, 3.0);
        }
        c.info[kInfoStart - 1] = 1;
      }
    }
  }
  // Where doubles place no grid point within a step after T (an origin 1e20
  // before it, where origin + k·h rounds by 16384), the call ends with an error
  // rather than one step over its span.
  Call c(1, h);
  c.origin = -1e20;
  c.model.evaluationLimit = 0;
  MessageCapture::calls().clear();
  EXPECT_EQ(c.run(), kEntryFatal);
  EXPECT_EQ(c.t, 0.0);
  EXPECT_EQ(c.x[0], 1.0);
  EXPECT_EQ(c.info[kInfoStart - 1], -1);
  for (const char *part : {"has no point after T", "round by up to 4.440892e+04"})
    EXPECT_NE(MessageCapture::all().find(part), std::string::npos) << MessageCapture::all();
}

// The grid t0 + k·H from the origin 0, started far from it: every grid point
// between T and TOUT gets its step, however many calls the span takes, and the run
// ends as the same calls from 0 do. The window within which a grid point counts as
// TOUT, 1e-9 |TOUT|, once reached a step from 1e7 with H = 0.01 (each call's last
// step spanned two grid intervals: EULER 1960 steps in 40 calls) and the whole span
// from about 1e9 (one step over 20 time units from 1e11, y = -19 for EULER). The
// solutions are x' = -x from 1 and the oscillator from (1, 0), shifted to start at
// T0.
TEST(RkfixSteps, FarFromItsOriginTheGridIsSteppedPointByPoint) {
  struct Row {
    double t0, step;
    std::vector<int> orders;
    bool oscillator;
    int calls;  // of equal length, together T0 to T0 + 20
  };
  const Row rows[] = {
      {1.7e9, 0.01, {4}, true, 40},        {1.7e9, 0.01, {1, 4}, true, 1},
      {1e9, 0.01, {1, 4}, true, 1},        {1e7, 0.01, {1}, true, 40},
      {1e11, 0.1, {1, 2, 3, 4}, false, 1}, {1e11, 0.1, {1, 2, 3, 4}, true, 1},
      {2147483640.0, 1.0, {1}, true, 1},
  };
  const double span = 20.0;
  for (const Row &row : rows) {
    const int grid = static_cast<int>(std::lround(span / row.step));
    for (int order : row.orders) {
      SCOPED_TRACE(testing::Message()
                   << "order " << order << " from " << row.t0 << " with H = " << row.step << ", "
                   << (row.oscillator ? "oscillator" : "x' = -x") << ", " << row.calls << " calls");
      // The largest error against the solution at the end, and the steps taken.
      auto run = [&](double t0, fint &stepsTaken) {
        const std::vector<double> start =
            row.oscillator ? std::vector<double>{1.0, 0.0} : std::vector<double>{1.0};
        Call c(order, row.step, start);
        c.model.lambda = -1.0;
        c.model.oscillator = row.oscillator;
        c.t = t0;
        c.model.evaluationLimit = 4 * (grid + 2);
        for (int call = 1; call <= row.calls; ++call) {
          c.tout = t0 + span * call / row.calls;
          EXPECT_EQ(c.run(), kEntryReadIdid) << MessageCapture::all();
          EXPECT_EQ(c.idid, kIdidTstop);
          EXPECT_NEAR(c.t, c.tout, 2 * DBL_EPSILON * c.tout) << "TOUT, or a grid point on it";
        }
        stepsTaken = c.iinfo[kIinfoSteps - 1];
        const double s = c.t - t0;  // exact: the two lie within a factor 2
        if (!row.oscillator) return std::fabs(c.x[0] - std::exp(-s));
        return std::max(std::fabs(c.x[0] - std::cos(s)), std::fabs(c.x[1] + std::sin(s)));
      };
      fint fromZero = 0, far = 0;
      const double errorFromZero = run(0.0, fromZero);
      const double error = run(row.t0, far);
      EXPECT_EQ(fromZero, grid);
      EXPECT_EQ(far, fromZero);
      EXPECT_LE(error, 1.01 * errorFromZero + 1e-12) << "from 0: " << errorFromZero;
    }
  }
}

TEST(RkfixSteps, AShortenedFixedStepNeverStepsBackOntoTheOldGrid) {
  Call c(1, 0.1);
  c.tout = 0.5;
  ASSERT_EQ(c.run(), kEntryReadIdid);
  ASSERT_NEAR(c.t, 0.5, 1e-15);
  ASSERT_EQ(c.info[20], 5);
  // The counter's next point on the grid k·0.06 would be 0.36: behind T.
  c.rinfo[kRinfoHmax - 1] = 0.06;
  c.tout = 0.56;
  ASSERT_EQ(c.run(), kEntryReadIdid) << MessageCapture::all();
  EXPECT_EQ(c.idid, kIdidTstop);
  EXPECT_NEAR(c.t, 0.6, 1e-15) << "0.54, then the first grid point at or past TOUT";
  EXPECT_EQ(c.info[20], 10);
  EXPECT_EQ(c.iinfo[kIinfoSteps - 1], 7);
  EXPECT_NEAR(c.x[0], std::pow(0.8, 5) * (1 - 2 * 0.04) * (1 - 2 * 0.06), 1e-15);
}

TEST(RkfixSteps, AGridTooFineForItsCounterStillEndsAtTout) {
  // After 0.5 on the grid of 0.1, the first point past T of a grid of 1e-10 would be
  // number 5e9 + 1, which the grid counter cannot hold: the call still ends at TOUT,
  // at most one step past it, stepping that grid (the points found from the time).
  // A counter that wrapped would step on for hours; the model's evaluation limit
  // ends such a call as a failure instead.
  for (int p = 1; p <= 4; ++p) {
    SCOPED_TRACE(p);
    Call c(p, 0.1);
    c.tout = 0.5;
    ASSERT_EQ(c.run(), kEntryReadIdid);
    ASSERT_EQ(c.t, 0.5);
    const double x = c.x[0];
    c.rinfo[kRinfoHmax - 1] = 1e-10;
    c.tout = 0.5 + 3e-10;
    c.model.evaluationLimit = c.model.evaluations + 1000;
    ASSERT_EQ(c.run(), kEntryReadIdid) << MessageCapture::all();
    EXPECT_EQ(c.idid, kIdidTstop);
    EXPECT_GE(c.t, c.tout);
    EXPECT_LE(c.t, c.tout + 1e-10);
    EXPECT_EQ(c.info[kInfoStart - 1], 1);
    EXPECT_NEAR(c.x[0], x * std::exp(-2.0 * (c.t - 0.5)), 1e-15);
  }
}

TEST(RkfixSteps, AFirstCallAtToutTakesNoStep) {
  Call c(4, 0.1);
  c.tout = 0.0;
  ASSERT_EQ(c.run(), kEntryReadIdid);
  EXPECT_EQ(c.info[kInfoStart - 1], 1);
  EXPECT_EQ(c.model.evaluations, 0);
  EXPECT_EQ(c.idid, 0);
}

void continueFromGridPoint(Call &c, fint k) {
  c.info[kInfoStart - 1] = 1;
  c.iinfo[kIinfoOrder - 1] = 4;
  c.info[20] = k;
}

TEST(RkfixSteps, InputErrorsAreReportedAndLeaveTheStateAlone) {
  struct Case {
    const char *what;
    void (*spoil)(Call &);
    const char *text;
  };
  const Case cases[] = {
      {"TOUT before T", [](Call &c) { c.tout = -1.0; }, "TOUT"},
      {"a previous failure", [](Call &c) { c.info[kInfoStart - 1] = -1; }, ""},
      {"a short work array", [](Call &c) { c.ldum = 6; }, ""},
      {"order 0", [](Call &c) { c.iinfo[kIinfoMaxord - 1] = 0; }, ""},
      {"no states", [](Call &c) { c.neq = 0; }, ""},
      {"INFO(7) = 2", [](Call &c) { c.info[kInfoHmax - 1] = 2; }, ""},
      {"a continuation whose order outgrew DUM",
       [](Call &c) {
         c.info[kInfoStart - 1] = 1;
         c.iinfo[kIinfoOrder - 1] = 4;
         c.ldum = 1;
       },
       ""},
      // The grid point a continuation counts on from: from 0, with room for the
      // next one (INT32_MAX once overflowed, a negative one stepped back in time).
      {"a continuation from grid point -1", [](Call &c) { continueFromGridPoint(c, -1); },
       "not initialized"},
      {"a continuation from grid point -7", [](Call &c) { continueFromGridPoint(c, -7); },
       "not initialized"},
      {"a continuation from grid point INT32_MIN",
       [](Call &c) { continueFromGridPoint(c, INT32_MIN); }, "not initialized"},
      {"a continuation from grid point INT32_MAX",
       [](Call &c) { continueFromGridPoint(c, INT32_MAX); }, "not initialized"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Call c(4, 0.1);
    k.spoil(c);
    MessageCapture::calls().clear();
    EXPECT_EQ(c.run(), kEntryFatal);
    EXPECT_EQ(c.info[kInfoStart - 1], -1);
    EXPECT_EQ(c.x[0], 1.0);
    EXPECT_EQ(c.model.evaluations, 0);
    EXPECT_NE(MessageCapture::all().find(k.text), std::string::npos) << MessageCapture::all();
    EXPECT_FALSE(MessageCapture::calls().empty());
  }
}

TEST(RkfixSteps, AnUnstableStepEndsTheCallWithTheLastFiniteState) {
  // Van der Pol with mu = 10 and the step 0.08: on the slow branches h lambda
  // reaches about -2.4, outside the stability intervals of orders 1 to 3
  // (-2, -2, -2.51...) and inside that of order 4 (-2.78...).
  const problems::Problem vdp = problems::vanDerPol();
  for (int p = 1; p <= 4; ++p) {
    SCOPED_TRACE(p);
    Call c(p, 0.08, vdp.x0);
    c.f = vdp.rhs;
    c.tout = 20.0;
    ASSERT_EQ(c.run(), kEntryReadIdid) << MessageCapture::all();
    EXPECT_TRUE(std::isfinite(c.x[0]) && std::isfinite(c.x[1])) << c.x[0] << " " << c.x[1];
    if (p == 4) {
      EXPECT_EQ(c.idid, kIdidTstop);
      EXPECT_EQ(c.t, 20.0);
      continue;
    }
    EXPECT_EQ(c.idid, kIdidBadWeight);
    EXPECT_EQ(c.info[kInfoStart - 1], -1);
    EXPECT_LT(c.t, 20.0);
    // The state is the one the grid reached at T: the same steps to T alone.
    Call again(p, 0.08, vdp.x0);
    again.f = vdp.rhs;
    again.tout = c.t;
    ASSERT_EQ(again.run(), kEntryReadIdid);
    EXPECT_EQ(again.idid, kIdidTstop);
    EXPECT_EQ(again.t, c.t);
    EXPECT_EQ(again.x, c.x);
  }
  // A finite derivative whose step overflows the state stops the call too.
  Call overflow(1, 0.0, {1e308});
  overflow.model.lambda = 1.0;
  ASSERT_EQ(overflow.run(), kEntryReadIdid);
  EXPECT_EQ(overflow.idid, kIdidBadWeight);
  EXPECT_EQ(overflow.t, 0.0);
  EXPECT_EQ(overflow.x[0], 1e308);
}

// Right-hand sides that are not finite at t = 0 only, whatever the state: the first
// stage of the first step meets them, no later stage does.
int inverseSquareRoot(fint *, double *t, double *, double *f, double *, fint *) {
  f[0] = 1.0 / std::sqrt(*t);  // +inf at 0
  return 0;
}
int sinc(fint *, double *t, double *, double *f, double *, fint *) {
  f[0] = std::sin(*t) / *t;  // NaN at 0
  return 0;
}

TEST(RkfixSteps, ANonFiniteFirstStageStopsTheCallAtItsStart) {
  // The midpoint rule weighs the first stage only through the second, whose state it
  // makes infinite or NaN but whose derivative here ignores the state: without a
  // check of its own the step would go on with a finite result.
  const std::pair<const char *, OdeRhsFn> models[] = {{"1/sqrt(t)", inverseSquareRoot},
                                                      {"sin(t)/t", sinc}};
  for (const auto &model : models) {
    for (int p = 1; p <= 4; ++p) {
      SCOPED_TRACE(testing::Message() << model.first << ", order " << p);
      Call c(p, 0.1, {0.0});
      c.f = model.second;
      ASSERT_EQ(c.run(), kEntryReadIdid) << MessageCapture::all();
      EXPECT_EQ(c.idid, kIdidBadWeight);
      EXPECT_EQ(c.t, 0.0);
      EXPECT_EQ(c.x[0], 0.0) << "the state at the start is kept";
      EXPECT_EQ(c.info[kInfoStart - 1], -1);
      EXPECT_EQ(c.iinfo[kIinfoSteps - 1], 0);
    }
  }
}

TEST(RkfixSteps, SavedOutputsCarryTheTimeOfTheLastModelEvaluation) {
  // Before the last step of a call, at t = 0.2 after steps of 0.1: Euler last
  // evaluated at 0.1, the midpoint rule at 0.15, the others at 0.2; after a
  // step-event query, at the step end; at t = 0, at 0.
  struct Case {
    int order;
    bool queries;
    double from, to, saved;
  };
  const Case cases[] = {{1, false, 0.1, 0.3, 0.1}, {2, false, 0.1, 0.3, 0.15},
                        {3, false, 0.1, 0.3, 0.2}, {4, false, 0.1, 0.3, 0.2},
                        {1, true, 0.1, 0.3, 0.2},  {2, true, 0.1, 0.3, 0.2},
                        {1, false, 0.0, 0.1, 0.0}, {2, false, 0.0, 0.1, 0.0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "order " << k.order << " queries " << k.queries
                                    << " from " << k.from);
    Call c(k.order, 0.1);
    c.capture.record().driver.size.NY = 1;
    c.info[kInfoStepEvents - 1] = k.queries ? 1 : 0;
    if (k.from > 0.0) {
      c.tout = k.from;
      ASSERT_EQ(c.run(), kEntryReadIdid);
    }
    c.capture.record().cosim.savedOutputTime = -1.0;
    c.tout = k.to;
    ASSERT_EQ(c.run(), kEntryReadIdid);
    EXPECT_NEAR(c.capture.record().cosim.savedOutputTime, k.saved, 1e-15);
  }
}

TEST(RkfixSteps, EulerScalesItsStepByTheStepFactorOfInlineIntegration) {
  // Ten Euler steps of 0.1 on y' = -2 y multiply y by 1 - 0.2 f each, with f the
  // step factor when the settings ask for Euler's inline mode (word 0 = 2) and
  // the factor is not 0, else f = 1; the other orders never scale.
  struct Case {
    int order;
    int32_t mode;
    double factor, effective;
  };
  const Case cases[] = {{1, 2, 0.5, 0.5}, {1, 2, 0.0, 1.0}, {1, 0, 0.5, 1.0}, {2, 2, 0.5, 1.0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "order " << k.order << " mode " << k.mode << " factor "
                                    << k.factor);
    Call c(k.order, 0.1);
    c.capture.settings.fixedStepMode = k.mode;
    c.capture.timeRecord.stepFactor = k.factor;
    ASSERT_EQ(c.run(), kEntryReadIdid);
    EXPECT_EQ(c.t, 1.0);
    EXPECT_NEAR(c.x[0], std::pow(stability(k.order, -0.2 * k.effective), 10), 1e-15);
  }
}

TEST(RkfixToolLink, TheStandaloneProgramPollsEveryTenthStepAndAStopEndsTheCall) {
  for (int32_t embedded : {0, 1}) {
    SCOPED_TRACE(embedded);
    ScopedTempDir dir;
    Call c(1, 0.1);
    c.capture.record().embedded = embedded;
    c.capture.record().toolLink.reportAlways = 1;
    std::ofstream(dir.file("stop")) << "Stop\n";
    c.tout = 2.0;
    if (embedded != 0) {
      ASSERT_EQ(c.run(), kEntryReadIdid) << "an FMU instance never polls";
      EXPECT_EQ(c.t, 2.0);
      EXPECT_TRUE(std::ifstream(dir.file("stop")).good());
      continue;
    }
    EXPECT_EQ(c.run(), kEntryFatal);
    EXPECT_EQ(c.iinfo[kIinfoSteps - 1], 10) << "the poll after the tenth step stopped it";
    EXPECT_NEAR(c.t, 1.0, 1e-15);
    EXPECT_EQ(c.info[kInfoStart - 1], -1);
    EXPECT_FALSE(std::ifstream(dir.file("stop")).good()) << "the request was taken";
  }
}

// Whole runs of the two-state fixture model through the driver.
TEST(RkfixRuns, EveryFixedStepMethodIntegratesTheFixtureModel) {
  for (int32_t method = kMethodEuler; method <= kMethodEuler + 3; ++method) {
    SCOPED_TRACE(method);
    const int p = method - 10;
    DriverFixture f;
    ASSERT_EQ(f.init(), 0);
    f.settings().maxFixedStep = 0.01;
    startFixtureRun(f, 0.0, 1.0, 0.1, 1e-8, method);
    dsTimeRecord()->nextTimeEvent = 1e37;  // as a model without time events posts it
    f.real(f.driver().vec.u)[0] = 0;
    fint result = 0;
    while ((result = driverCall()) == 0) {
    }
    ASSERT_EQ(result, 1) << DriverFixture::all();
    const double x1 = f.real(f.driver().vec.x)[0];
    EXPECT_NEAR(x1, std::exp(-2.0), 3.0 * std::pow(0.02, p)) << "global error O(h^p)";
  }
}

// The fixture model with `relations` crossing pairs, their values set by
// `crossings` at each evaluation (null: the fixture's own), prepared for fixed
// steps of `step` from 0 to 1 and no time event unless one is given; call() is
// one call of the method towards TOUT = 1.
using Crossings = void (*)(double t, double *g);
struct OneMethodCall {
  OneMethodCall(int32_t relations, Crossings crossings, double step, int32_t method,
                double timeEvent = 1e37)
      : f(withRelations(relations)) {
    EXPECT_EQ(f.init(), 0);
    if (crossings != nullptr) {
      FixtureModel &m = FixtureModel::current();
      auto equations = m.evaluate;
      m.evaluate = [equations, crossings](int32_t request, int32_t *icall,
                                          const ModelEvaluationArgs &a, int32_t *ierr) {
        equations(request, icall, a, ierr);
        crossings(*a.time, a.crossings);
      };
    }
    f.settings().maxFixedStep = step;
    startFixtureRun(f, 0.0, 1.0, 1.0, 1e-8, method);
    dsTimeRecord()->nextTimeEvent = timeEvent;
  }
  int call() {
    DriverState &d = f.driver();
    d.TOUT = 1.0;
    d.RINFO[kRinfoTstop - 1] = 1.0;
    return aadsCallIntegrator();
  }
  static FixtureConfig withRelations(int32_t relations) {
    FixtureConfig config;
    config.relations = relations;
    return config;
  }
  DriverFixture f;
};

TEST(RkfixRuns, AnIndicatorExactlyZeroAtAStepEndIsASignChange) {
  // The crossing pair follows t - 0.5, which a grid of 0.25 meets exactly.
  OneMethodCall c(
      1,
      [](double t, double *g) {
        g[0] = t - 0.5;
        g[1] = 0.5 - t;
      },
      0.25, kMethodEuler + 3);
  ASSERT_EQ(c.call(), kEntryReadIdid) << DriverFixture::all();
  EXPECT_EQ(c.f.driver().IDID, kIdidRoot);
  EXPECT_EQ(c.f.driver().T, 0.5);
}

TEST(RkfixRuns, AnUnstableRunFailsWithAMessageNamingTheTime) {
  // The fixture's two states as van der Pol's oscillator with mu = 10 (from
  // x = (1, 2)), stepped by 0.08: unstable for orders 1 to 3.
  for (int32_t method = kMethodEuler; method < kMethodEuler + 3; ++method) {
    SCOPED_TRACE(method);
    DriverFixture f;
    ASSERT_EQ(f.init(), 0);
    FixtureModel::current().evaluate = [](int32_t request, int32_t *icall,
                                          const ModelEvaluationArgs &a, int32_t *ierr) {
      if (*icall < request) *icall = request;
      a.derivatives[0] = a.x[1];
      a.derivatives[1] = 10.0 * ((1.0 - a.x[0] * a.x[0]) * a.x[1] - a.x[0]);
      a.outputs[0] = a.x[0];
      *ierr = 0;
    };
    f.settings().maxFixedStep = 0.08;
    startFixtureRun(f, 0.0, 20.0, 1.0, 1e-8, method);
    dsTimeRecord()->nextTimeEvent = 1e37;
    fint result = 0;
    while ((result = driverCall()) == kDriverContinue) {
    }
    EXPECT_EQ(result, kDriverError);
    const DriverState &d = f.driver();
    EXPECT_LT(d.T, 20.0);
    EXPECT_EQ(DriverFixture::levelOf(50), 2) << DriverFixture::all();
    const double *x = f.real(d.vec.x);
    EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]));
  }
}

TEST(RkfixRuns, TheStepMonitorExcludesEveryCrossedFunctionFromItsCheck) {
  // Four crossing functions: t - 0.3 and 0.3 - t cross in the second step of
  // 0.25, the other two never. With event logging on, the scan marks both crossed
  // ones (without it, it stops at the first), the check excludes them, and every
  // step adds a sample of the values at the start of the call.
  OneMethodCall c(
      2,
      [](double t, double *g) {
        g[0] = t - 0.3;
        g[1] = 1.0;
        g[2] = 0.3 - t;
        g[3] = 1.0 + t;
      },
      0.25, kMethodEuler + 3);
  c.f.record().settingsRecord->flags |= kSettingsEventLog;
  ASSERT_EQ(c.call(), kEntryReadIdid) << DriverFixture::all();
  EXPECT_EQ(c.f.driver().IDID, kIdidRoot);
  EXPECT_EQ(c.f.driver().T, 0.5);
  const DiagState *monitor = dsDiagState();
  ASSERT_EQ(monitor->monitorCount, 4);
  const int32_t flags[4] = {-1, 0, -1, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(monitor->flags[i], flags[i]) << i;
  EXPECT_EQ(monitor->updates, 3) << "the start and one sample per step";
  EXPECT_EQ(monitor->storedTime, 0.25);
  EXPECT_EQ(monitor->stored[0], -0.3) << "the values at the start of the call";
}

TEST(RkfixRuns, WhichStepEndsEvaluateTheCrossingFunctions) {
  // Steps of 0.25 towards TOUT = 1: a step end before the next time event
  // evaluates the crossing functions when there are any or the model is
  // integrated inline; the step that passes the event (at 0.1, ending the call at
  // 0.25) only when the step monitor watches them.
  struct Case {
    int32_t relations, flags, inlineIntegration;
    double timeEvent;
    int evaluations;
  };
  const Case cases[] = {{1, 0, 0, 1e37, 4},  {0, 0, 1, 1e37, 4},  {0, 0, 0, 1e37, 0},
                        {1, 0, 0, 0.1, 0},   {1, kSettingsEventLog, 0, 0.1, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "relations " << k.relations << " flags " << k.flags
                                    << " inline " << k.inlineIntegration << " event "
                                    << k.timeEvent);
    const Crossings never = [](double, double *g) { g[0] = g[1] = 1.0; };
    OneMethodCall c(k.relations, k.relations > 0 ? never : nullptr, 0.25, kMethodEuler,
                    k.timeEvent);
    SettingsRecord &settings = *c.f.record().settingsRecord;
    settings.flags |= k.flags;
    settings.inlineIntegration = k.inlineIntegration;
    DriverState &d = c.f.driver();
    const int32_t before = d.evaluationTotal;
    ASSERT_EQ(c.call(), kEntryReadIdid) << DriverFixture::all();
    EXPECT_EQ(d.T, k.timeEvent < 1.0 ? 0.25 : 1.0);
    EXPECT_EQ(d.evaluationTotal - before, 1 + k.evaluations) << "one before the first call";
  }
}

TEST(RkfixState, InterleavedInstancesAndAMidRunSnapshotRepeatBitForBit) {
  for (int32_t method = kMethodEuler; method <= kMethodEuler + 3; ++method) {
    method_memory::interleavedInstancesMatchRunsAlone(method);
    method_memory::midRunSnapshotRepeatsTheRun(method);
  }
}

}  // namespace
}  // namespace rkfix_test
