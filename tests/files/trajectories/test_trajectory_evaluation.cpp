// Trajectory evaluation: discontinuities as events, extrapolation, missing names,
// the convex Hermite spline (known values and the geometry it promises), the
// failure texts, and resampling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "files/trajectories/atraj.h"
#include "trajectory_fixture.h"

namespace {

using trajectory_test::build;
using trajectory_test::Signal;
using trajectory_test::TrajectoryPtr;

// The evaluator for the data type, with double outputs.
int evaluate(Trajectory *t, int32_t code, double time, double *out) {
  switch (code) {
    case kTrajectoryFloat: return atrajEvalFloatData(t, time, out);
    case kTrajectoryFloatRows: return atrajEvalFloatRows(t, time, out);
    case kTrajectoryDoubleRows: return atrajEvalDoubleRows(t, time, out);
    default: return atrajEval(t, time, out);
  }
}

const int32_t kCodes[] = {kTrajectoryFloat, kTrajectoryDouble, kTrajectoryFloatRows,
                          kTrajectoryDoubleRows};

TEST(TrajectoryEvaluation, RepeatedAbscissaIsAnEventPassedOnlyWhenTold) {
  for (int32_t code : kCodes) {
    TrajectoryPtr t = build({{"Time", {0, 1, 1, 2}}, {"u", {0, 0, 1, 1}, 0, 0}}, code);
    const char *names[] = {"u"};
    ASSERT_EQ(0, atrajEvalInit(t.get(), names, 1, 0.0)) << amatGetMessage();
    int32_t pending = 0;
    EXPECT_EQ(1.0, atrajNextEvent(t.get(), &pending)) << code;
    EXPECT_EQ(1, pending);
    double u = -1;
    ASSERT_EQ(0, evaluate(t.get(), code, 1.5, &u));
    EXPECT_EQ(0.0, u) << "before the event the piece ends at the jump; code " << code;
    atrajUpdateNextEvent(t.get());
    ASSERT_EQ(0, evaluate(t.get(), code, 1.5, &u));
    EXPECT_EQ(1.0, u) << code;
    EXPECT_EQ(2.0, atrajNextEvent(t.get(), &pending));
    EXPECT_EQ(0, pending);

    // Bound at the repeated value itself, the evaluation starts after the jump.
    ASSERT_EQ(0, atrajEvalInit(t.get(), names, 1, 1.0));
    ASSERT_EQ(0, evaluate(t.get(), code, 1.0, &u));
    EXPECT_EQ(1.0, u) << code;
    EXPECT_EQ(2.0, atrajNextEvent(t.get(), &pending));
    EXPECT_EQ(0, pending);
  }
}

// Two abscissa values count as one time (a jump between them) within the
// rounding of a run from the binding time: far from t = 0 samples that lie apart
// stay points of their own and are never merged one after the other, and distinct
// values closer than that are the two sides of a jump only as two rows alone.
// From t = 0 the window is the published one, 100 units in the last place.
TEST(TrajectoryEvaluation, TimesCountAsOneOnlyWithinTheRunsRounding) {
  const double T = 1e12, ulp = std::nextafter(T + 0.01, 2e12) - (T + 0.01);
  struct Case {
    const char *what;
    double origin;
    std::vector<double> times, values;
    int check;         // atrajCheckTimeResolution
    double nextEvent;  // with an event pending; NAN: none
    double at, value;  // an evaluation before any event is passed
  } cases[] = {
      {"0.01 apart from 1e12", T, {T, T + 0.01, T + 0.02, T + 0.03}, {0, 1, 2, 3}, 0, NAN,
       T + 0.015, 1.5},
      {"a repeated time at 1e12", T, {T, T + 0.01, T + 0.01, T + 0.02}, {0, 0, 1, 1}, 0, T + 0.01,
       T + 0.015, 0},
      {"a jump one unit in the last place wide", T, {T, T + 0.01, T + 0.01 + ulp, T + 0.02},
       {0, 0, 1, 1}, 0, T + 0.01, T + 0.015, 0},
      {"three rows one unit apart", T, {T, T + 0.01, T + 0.01 + ulp, T + 0.01 + 2 * ulp, T + 0.02},
       {0, 0, 1, 2, 2}, 1, T + 0.01, T + 0.015, 0},
      {"a repeated time and a row one unit on", T, {T, T + 0.01, T + 0.01, T + 0.01 + ulp, T + 0.02},
       {0, 0, 1, 2, 2}, 1, T + 0.01, T + 0.015, 0},
      {"three equal rows", T, {T, T + 0.01, T + 0.01, T + 0.01, T + 0.02}, {0, 0, 1, 2, 2}, 0,
       T + 0.01, T + 0.015, 0},
      {"1e-14 after 1 from 0", 0, {0, 1, 1 + 1e-14, 2}, {0, 0, 1, 1}, 0, 1, 1.5, 0},
      {"5e-14 after 1 from 0", 0, {0, 1, 1 + 5e-14, 2}, {0, 0, 1, 1}, 0, NAN, 1.5, 1},
      {"1e-14 apart next to 0", -1, {-1, 0, 1e-14, 2e-14, 1}, {0, 0, 1, 2, 2}, 1, 0, -0.5, 0},
      // Next to 0 the window ends at the time 4.44e-14, whatever t is.
      {"1e-14 and 5e-14", -1, {-1, 1e-14, 5e-14, 1}, {0, 0, 1, 1}, 0, NAN, -0.5, 0},
      {"-2e-14 and 3e-14", -1, {-1, -2e-14, 3e-14, 1}, {0, 0, 1, 1}, 0, -2e-14, -0.5, 0},
  };
  for (const Case &c : cases) {
    TrajectoryPtr t = build({{"Time", c.times}, {"u", c.values, 0, 0}});
    const char *names[] = {"u"};
    ASSERT_EQ(0, atrajEvalInit(t.get(), names, 1, c.origin)) << c.what << ": " << amatGetMessage();
    EXPECT_EQ(c.check, atrajCheckTimeResolution(t.get())) << c.what;
    if (c.check != 0) {
      EXPECT_NE(std::string(amatGetMessage()).find("The times of rows 2 to 4 of matrix \"data_1\""),
                std::string::npos)
          << c.what << ": " << amatGetMessage();
    }
    int32_t pending = 0;
    const double next = atrajNextEvent(t.get(), &pending);
    EXPECT_EQ(std::isnan(c.nextEvent) ? 0 : 1, pending) << c.what;
    if (!std::isnan(c.nextEvent)) {
      EXPECT_EQ(c.nextEvent, next) << c.what;
    }
    double u = -1;
    ASSERT_EQ(0, atrajEval(t.get(), c.at, &u));
    EXPECT_NEAR(c.value, u, 1e-3) << c.what;
  }
}

TEST(TrajectoryEvaluation, ExtrapolationFollowsDataInfo) {
  struct Case {
    int extrapolation;
    double before, after;  // values at t = -1 and t = 2 of the line 0 -> 0, 1 -> 2
  };
  const Case cases[] = {{-1, 0, 2}, {0, 0, 2}, {1, -2, 4}};
  for (const Case &c : cases) {
    for (int32_t code : kCodes) {
      TrajectoryPtr t = build({{"Time", {0, 1}}, {"y", {0, 2}, 0, c.extrapolation}}, code);
      const char *names[] = {"y"};
      ASSERT_EQ(0, atrajEvalInit(t.get(), names, 1, -1.0));
      double y = 0;
      ASSERT_EQ(0, evaluate(t.get(), code, -1.0, &y));
      EXPECT_EQ(c.before, y) << c.extrapolation << " code " << code;
      ASSERT_EQ(0, evaluate(t.get(), code, 0.25, &y));
      EXPECT_EQ(0.5, y);
      ASSERT_EQ(0, evaluate(t.get(), code, 2.0, &y));
      EXPECT_EQ(c.after, y) << c.extrapolation << " code " << code;
    }
  }
}

TEST(TrajectoryEvaluation, MissingNamesAreListedAndTheirOutputsKept) {
  TrajectoryPtr t = build({{"Time", {0, 1}}, {"x", {3, 5}}, {"y", {0, -1}, 0, -1, -1}});
  const char *names[] = {"y", "nope", "x", "gone"};
  EXPECT_EQ(1, atrajEvalInit(t.get(), names, 4, 0.0));
  EXPECT_STREQ("   nope\n   gone\n", amatGetMessage());
  double out[4] = {9, 42, 9, 43};
  ASSERT_EQ(0, atrajEval(t.get(), 0.5, out));
  EXPECT_EQ(0.5, out[0]);  // the stored -1 negated by the negative column
  EXPECT_EQ(42, out[1]);
  EXPECT_EQ(4, out[2]);
  EXPECT_EQ(43, out[3]);
}

TEST(TrajectoryEvaluation, SplineThroughACornerHasTheKnownValues) {
  struct Case {
    int order;
    double x, value;
  };
  // The arc from (0,0) to (2,0) around the corner (1,1): u_a(0) at the corner.
  const Case cases[] = {{1, 1.0, 0.5}, {4, 1.0, 0.7265625}, {1, 0.5, 0.375}, {1, 0.0, 0.0},
                        {4, 0.0, 0.0}, {2, 1.0, 0.625},     {3, 1.0, 0.6875}};
  for (const Case &c : cases) {
    for (int32_t code : {kTrajectoryDouble, kTrajectoryFloat}) {
      TrajectoryPtr t = build({{"Time", {0, 1, 2}}, {"y", {0, 1, 0}, c.order, 0}}, code);
      ASSERT_EQ(0, atrajEvalInit(t.get(), nullptr, 0, 0.0)) << amatGetMessage();
      double out[2] = {0, 0};
      ASSERT_EQ(0, evaluate(t.get(), code, c.x, out));
      const double tolerance = code == kTrajectoryFloat ? 1e-6 : 1e-15;
      EXPECT_NEAR(c.value, out[1], tolerance) << "order " << c.order << " at " << c.x;
      EXPECT_NEAR(c.x, out[0], tolerance);  // the abscissa evaluates to the time
    }
    float y[2];
    TrajectoryPtr t = build({{"Time", {0, 1, 2}}, {"y", {0, 1, 0}, c.order, 0}}, kTrajectoryFloat);
    ASSERT_EQ(0, atrajEvalInit(t.get(), nullptr, 0, 0.0));
    ASSERT_EQ(0, atrajEvalFloat(t.get(), float(c.x), y));
    EXPECT_NEAR(c.value, y[1], 1e-6);
  }
}

// The polygon defines the spline: it touches the polygon at the segment midpoints
// with the segment's slope, and between them stays inside the convex envelope
// (between the chord of the arc and the polygon).
TEST(TrajectoryEvaluation, SplineTouchesThePolygonAtMidpointsAndStaysInsideIt) {
  const std::vector<double> X = {0, 1, 3, 4, 6}, Y = {0, 2, 1, 4, 0};
  for (int order = 1; order <= 4; ++order) {
    TrajectoryPtr t = build({{"Time", X}, {"y", Y, order, 0}});
    const char *names[] = {"y"};
    ASSERT_EQ(0, atrajEvalInit(t.get(), names, 1, 0.0));
    auto f = [&](double x) {
      double y = 0;
      EXPECT_EQ(0, atrajEval(t.get(), x, &y));
      return y;
    };
    std::vector<double> arcEnds = {X[0]};
    for (size_t s = 1; s + 2 < X.size(); ++s) {
      const double xm = (X[s] + X[s + 1]) / 2, ym = (Y[s] + Y[s + 1]) / 2;
      const double slope = (Y[s + 1] - Y[s]) / (X[s + 1] - X[s]), d = 1e-6;
      EXPECT_NEAR(ym, f(xm), 1e-12) << "order " << order << " midpoint " << s;
      EXPECT_NEAR(slope, (f(xm + d) - f(xm - d)) / (2 * d), 1e-5) << "order " << order;
      arcEnds.push_back(xm);
    }
    arcEnds.push_back(X.back());
    EXPECT_NEAR(Y.front(), f(X.front()), 1e-12);
    EXPECT_NEAR(Y.back(), f(X.back()), 1e-12);
    auto polygon = [&](double x) {
      size_t s = 0;
      while (s + 2 < X.size() && x > X[s + 1]) ++s;
      return Y[s] + (x - X[s]) * (Y[s + 1] - Y[s]) / (X[s + 1] - X[s]);
    };
    for (size_t a = 0; a + 1 < arcEnds.size(); ++a) {
      const double x0 = arcEnds[a], x1 = arcEnds[a + 1];
      const double y0 = polygon(x0), y1 = polygon(x1);
      for (int k = 1; k < 10; ++k) {
        const double x = x0 + (x1 - x0) * k / 10;
        const double chord = y0 + (x - x0) * (y1 - y0) / (x1 - x0), edge = polygon(x), y = f(x);
        EXPECT_LE(std::min(chord, edge) - 1e-12, y) << "order " << order << " x " << x;
        EXPECT_GE(std::max(chord, edge) + 1e-12, y) << "order " << order << " x " << x;
      }
    }
  }
}

TEST(TrajectoryEvaluation, FailuresZeroTheOutputsAndNameTheSignal) {
  TrajectoryPtr t = build({{"Time", {0, 1, 2}}, {"x", {0, 1, 0}}});
  ASSERT_EQ(0, atrajEvalInit(t.get(), nullptr, 0, 0.0));
  static_cast<int32_t *>(t->info.data)[1 + 2 * 2] = 7;  // an interpolation type no file passes
  ASSERT_EQ(0, atrajEvalInit(t.get(), nullptr, 0, 0.0));
  double out[2] = {5, 5};
  EXPECT_EQ(1, atrajEval(t.get(), 0.5, out));
  EXPECT_STREQ("Interpolation type = 7 of signal \"x\" is unknown.\n", amatGetMessage());
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(0, out[1]);
  out[0] = out[1] = 5;
  EXPECT_EQ(1, atrajEvalDoubleRows(t.get(), 0.5, out));
  EXPECT_STREQ("Signal \"Time\" has not type \"doubleRowMatrix\".\n", amatGetMessage());
  EXPECT_EQ(0, out[1]);
  float single[2];
  EXPECT_EQ(1, atrajEvalFloat(t.get(), 0.5f, single));
  EXPECT_STREQ("Signal \"Time\" has not type \"realMatrix\".\n", amatGetMessage());

  const char *names[] = {"x"};
  EXPECT_EQ(2, atrajEvalInit(nullptr, names, 1, 0.0));
  EXPECT_STREQ("Argument traj=Null of function atrajEvalInit.\n", amatGetMessage());
  EXPECT_EQ(2, atrajEvalInit(t.get(), names, 0, 0.0));
  EXPECT_STREQ("Argument nname=0 is wrong.\n", amatGetMessage());
  static_cast<int32_t *>(t->info.data)[1 + 2] = 3;  // column 3 of a 2-column matrix
  EXPECT_EQ(2, atrajEvalInit(t.get(), names, 1, 0.0));
  EXPECT_STREQ("Wrong argument traj->info of function atrajEvalInit\n(column (= 3) is out of range 1..2).\n",
               amatGetMessage());
  out[0] = 5;
  EXPECT_EQ(0, atrajEval(t.get(), 0.5, out));  // nothing bound: nothing changes
  EXPECT_EQ(5, out[0]);
}

TEST(TrajectoryEvaluation, ResamplingReturnsStoredColumnsOrSamplesBothSidesOfAJump) {
  TrajectoryPtr t = build({{"Time", {0, 1, 1, 2}}, {"lin", {0, 1, 3, 4}}, {"neg", {0, 1, 3, 4}, 0, -1, -1},
                           {"spl", {0, 1, 3, 4}, 1, -1}});
  int32_t n = 0;
  double *x = nullptr, *y = nullptr;
  ASSERT_EQ(0, atrajGetSignal(t.get(), "lin", &n, &x, &y));
  ASSERT_EQ(4, n);
  const double *data = static_cast<const double *>(t->data[0].data);
  EXPECT_EQ(data, x);
  EXPECT_EQ(data + 4, y);

  ASSERT_EQ(1, atrajGetSignal(t.get(), "neg", &n, &x, &y));
  EXPECT_EQ((std::vector<double>{0, -1, -3, -4}), std::vector<double>(y, y + n));
  free(x);
  free(y);

  atrajSetPoints(t.get(), 5);  // grid 0, 0.5, 1, 1.5, 2
  ASSERT_EQ(1, atrajGetSignal(t.get(), "spl", &n, &x, &y));
  EXPECT_EQ((std::vector<double>{0, 0.5, 1, 1, 1.5, 2}), std::vector<double>(x, x + n));
  ASSERT_EQ(6, n);
  EXPECT_EQ(1.0, y[2]);  // before the jump
  EXPECT_EQ(3.0, y[3]);  // after it
  EXPECT_EQ(4.0, y[5]);
  free(x);
  free(y);

  EXPECT_EQ(2, atrajGetXY(t.get(), "Time", "nothing", &n, &x, &y));
  EXPECT_STREQ("Signal \"nothing\" is not contained in trajectory.\n", amatGetMessage());
}

}  // namespace
