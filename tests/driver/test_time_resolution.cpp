// Output grids near the resolution of the time: whole driver runs of the
// fixture model following a problem of support/problems, as in the standalone
// program (TSTOP at each output point), at rtol = atol = 1e-6.
//
// Far from t = 0 doubles lie 1.2e-4 apart at 1e12 and 0.0156 at 1e14: output
// points every 2e-4 or every 0.01 there lie within the rounding of the time.
// DOPRI5 and DOPRI8 reach a TOUT that close by one Euler extrapolation, so such a
// run was a chain of Euler steps with the output interval as its step, ended as a
// success (van der Pol from 1e14: y1 = -1.256 against 1.939, with 998 of 2001
// rows). Each such run now fails with a message that names how far TOUT lay and
// how far the time resolves; from t = 0 the same grids run to the end.
//
// The fixed-step methods built the next output point with a window of 2 teps T
// of the signed T, negative before a negative start: from -1e11 and -1e12 the
// point just reached counted as still ahead and every run stopped after three
// rows (message 11). From -T0 they now run as from T0.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "runtime/instance.h"
#include "support/driver_fixture.h"
#include "support/problems/problem.h"

namespace {

constexpr double kTolerance = 1e-6;

struct End {
  bool failed;
  double t, y1, y2;
  int32_t points;
};

// The run of `method` on p from t0 to t0 + span with output points every dT
// (fixed-step methods: steps of 0.01, no time events), at most 200000 driver
// calls; a run that fails says why at level 2.
End run(const problems::Problem &p, int32_t method, double t0, double span, double dT) {
  DriverFixture f;
  FixtureModel::current().followProblem(p);
  EXPECT_EQ(f.init(), 0) << DriverFixture::all();
  const bool fixedStep = methodIsFixedStep(method);
  if (fixedStep) f.settings().maxFixedStep = 0.01;
  f.record().embedded = 0;
  startFixtureRun(f, t0, t0 + span, dT, kTolerance, method);
  if (fixedStep) dsTimeRecord()->nextTimeEvent = 1e37;
  fint result = kDriverContinue;
  for (int calls = 0; calls < 200000 && result == kDriverContinue; ++calls) result = driverCall();
  EXPECT_TRUE(result == kDriverFinished || result == kDriverError) << "driver result " << result;
  const double *y = f.real(f.driver().vec.Y);
  return {result != kDriverFinished, f.driver().T, y[0], y[1], f.driver().outputPointCount};
}

int32_t pointsOf(double span, double dT) { return static_cast<int32_t>(std::lround(span / dT)) + 1; }

TEST(TimeResolution, DopriFailsWhereOutputPointsLieWithinTheTimesRounding) {
  const struct {
    double t0, dT, span;
  } grids[] = {{1e14, 0.01, 20.0}, {-1e14, 0.01, 20.0}, {1e12, 2e-4, 2.0}};
  for (const problems::Problem &p : {problems::usualVanDerPol(), problems::oscillator()}) {
    for (int32_t method : {kMethodDopri5, kMethodDopri8}) {
      for (const auto &g : grids) {
        SCOPED_TRACE(testing::Message() << p.name << ", method " << method << " from "
                                        << g.t0 << " every " << g.dT);
        MessageCapture::calls().clear();
        const End far = run(p, method, g.t0, g.span, g.dT);
        EXPECT_TRUE(far.failed) << "ended at y1 = " << far.y1 << " after " << far.points
                                << " of " << pointsOf(g.span, g.dT) << " rows";
        EXPECT_NE(DriverFixture::all().find("within the resolution of the time"),
                  std::string::npos)
            << DriverFixture::all();
        // The resolution it names: 2 DBL_EPSILON |T|.
        char resolution[32];
        std::snprintf(resolution, sizeof resolution, "(%e)", 2 * DBL_EPSILON * std::fabs(g.t0));
        EXPECT_NE(DriverFixture::all().find(resolution), std::string::npos)
            << DriverFixture::all();
        MessageCapture::calls().clear();
        const End near = run(p, method, 0.0, g.span, g.dT);
        ASSERT_FALSE(near.failed) << DriverFixture::all();
        EXPECT_EQ(near.t, g.span);
        EXPECT_EQ(near.points, pointsOf(g.span, g.dT));
        const double y[] = {near.y1, near.y2};
        if (p.exact != nullptr || problems::referenceAt(p, g.span) != nullptr) {
          EXPECT_LT(problems::largestError(p, g.span, y), 1e-4);
        }
      }
    }
  }
}

TEST(TimeResolution, AFixedStepRunFromANegativeStartGoesAsFromAPositiveOne) {
  const problems::Problem p = problems::usualVanDerPol();
  for (int32_t method = 11; method <= 14; ++method) {
    for (double t0 : {1e11, 1e12}) {
      SCOPED_TRACE(testing::Message() << "method " << method << " from -" << t0);
      const End forward = run(p, method, t0, 20.0, 0.1);
      ASSERT_FALSE(forward.failed) << DriverFixture::all();
      MessageCapture::calls().clear();
      const End mirrored = run(p, method, -t0, 20.0, 0.1);
      ASSERT_FALSE(mirrored.failed) << DriverFixture::all();
      EXPECT_EQ(mirrored.t, -t0 + 20.0);
      EXPECT_EQ(mirrored.points, forward.points);
      EXPECT_EQ(mirrored.points, 201);
      EXPECT_EQ(mirrored.y1, forward.y1);
      EXPECT_EQ(mirrored.y2, forward.y2);
      MessageCapture::calls().clear();
    }
  }
}

}  // namespace
