// A time event close before an output point restarts the method there, and the
// rest of the run must not cost more the closer the two lie. MEXX, whose steps
// are bounded by TOUT - T at its start where the run gives no HMAX, took the
// distance from the event to the point as that bound for the rest of the run:
// through the driver from T0 = 0 at tolerance 1e-8 with output points every 0.1,
// 183 model evaluations without the event, 653 with it 1e-2 before T0 + 0.3,
// 56,000,093 with it 1e-7 before; from 1e4 with it 100 spacings of doubles
// before, no end in sight. Bounded by the output interval instead, its step
// after the short one to the point was planned five times as long, below its
// least step (1e-14 |T|) for an event 5 to 20 spacings before the point from 1e4
// or 1.7e9, and the run ended with "repeated error test failures".
//
// The family: each variable-step method (DEABM, LSODE1, LSODE2, LSODAR, DOPRI5,
// DOPRI8, GRK4T, DASSL, ODASSL, MEXX and IDASSL) from T0 = 0, 1e4 and 1.7e9, in
// an FMU and as velkrun runs it, on x1' = x1, x2' = x1 from (1, 1) over [T0, T0
// + 1] at tolerance 1e-8, a time event d before an output point: fixed
// distances before T0 + 0.3 (1e-2, 1e-4, 1e-7, 100 and 3 spacings of doubles at
// the point) and seeded draws of the point and of d, log-uniform from 3
// spacings to 1e-2. Each run ends at T0 + 1 with the event handled once, at
// most four times the model evaluations of the same run without the event, and
// x1 = x2 = e within ten times that run's error or 50 times the tolerance. The
// model asks to terminate past those evaluations, so a run grown costly ends at
// once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/dsblock.h"
#include "support/driver_fixture.h"
#include "support/problems/problem.h"

namespace {

constexpr double kTolerance = 1e-8;
const int32_t kMethods[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15};
constexpr int32_t kCostFactor = 4;
constexpr int32_t kBaseLimit = 10000;  // evaluations of a run without the event

struct Outcome {
  fint result;
  int32_t evaluations, timeEvents;
  double t, x1, x2;
};

// The run with a time event at `event` (kNoNextTimeEvent: none); past `limit`
// model evaluations the model asks to terminate.
Outcome run(int32_t method, double t0, double event, bool embedded, int32_t limit) {
  DriverFixture f;
  FixtureModel &m = FixtureModel::current();
  m.followProblem(problems::growth());
  m.evaluate = [equations = m.evaluate, event, limit](int32_t request, int32_t *icall,
                                                      const ModelEvaluationArgs &a,
                                                      int32_t *ierr) {
    equations(request, icall, a, ierr);
    if (*a.time < event && a.timeRecord != nullptr) a.timeRecord->nextTimeEvent = event;
    if (FixtureModel::current().evaluations > limit) *ierr = -888;
  };
  EXPECT_EQ(f.init(), 0) << DriverFixture::all();
  f.record().embedded = embedded ? 1 : 0;
  f.driver().TEVENT[0] = event;
  startFixtureRun(f, t0, t0 + 1, 0.1, kTolerance, method);
  const DriverState &d = f.driver();
  fint result = kDriverContinue;
  for (int calls = 0; calls < 100 && result == kDriverContinue; ++calls) result = driverCall();
  const double *x = f.real(d.vec.x);
  return {result, FixtureModel::current().evaluations, d.timeEventCount, d.T, x[0], x[1]};
}

// An event `before` ahead of the output point T0 + point / 10.
struct Place {
  int32_t point;
  double before;
};

// The fixed distances before T0 + 0.3 that lie 3 spacings of doubles or more
// apart from it (1e-7 at 1.7e9 does not), and 12 draws.
std::vector<Place> places(double t0, std::mt19937_64 &draw) {
  const auto spacing = [t0](int32_t point) {
    const double p = point * 0.1 + t0;
    return std::nextafter(p, HUGE_VAL) - p;
  };
  std::vector<Place> all;
  for (double before : {1e-2, 1e-4, 1e-7, 100 * spacing(3), 8 * spacing(3), 3 * spacing(3)}) {
    if (before >= 3 * spacing(3)) all.push_back({3, before});
  }
  std::uniform_int_distribution<int32_t> points(1, 9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int k = 0; k < 12; ++k) {
    const int32_t point = points(draw);
    const double low = std::log(3 * spacing(point)), high = std::log(1e-2);
    all.push_back({point, std::exp(low + (high - low) * unit(draw))});
  }
  return all;
}

TEST(EventRestarts, AnEventCloseBeforeAnOutputPointCostsAtMostFourTimesTheRunWithout) {
  std::mt19937_64 draw(20250611);
  const double e = std::exp(1.0);
  for (int32_t method : kMethods) {
    for (double t0 : {0.0, 1e4, 1.7e9}) {
      const std::vector<Place> family = places(t0, draw);
      for (bool embedded : {false, true}) {
        SCOPED_TRACE(testing::Message() << "method " << method << " from T0 = " << t0
                                        << (embedded ? ", embedded" : ""));
        const Outcome base = run(method, t0, kNoNextTimeEvent, embedded, kBaseLimit);
        ASSERT_EQ(base.result, kDriverFinished) << DriverFixture::take();
        const double allowed =
            std::max({10 * std::fabs(base.x1 - e), 10 * std::fabs(base.x2 - e),
                      50 * (kTolerance * e + kTolerance)});
        for (const Place &place : family) {
          SCOPED_TRACE(testing::Message() << "event " << place.before << " before T0 + "
                                          << place.point * 0.1);
          const double event = place.point * 0.1 + t0 - place.before;
          const Outcome o = run(method, t0, event, embedded, kCostFactor * base.evaluations);
          EXPECT_EQ(o.result, kDriverFinished) << DriverFixture::all();
          EXPECT_LE(o.evaluations, kCostFactor * base.evaluations)
              << "without the event " << base.evaluations;
          EXPECT_EQ(o.timeEvents, 1);
          EXPECT_EQ(o.t, t0 + 1);
          EXPECT_NEAR(o.x1, e, allowed);
          EXPECT_NEAR(o.x2, e, allowed);
          MessageCapture::calls().clear();
        }
      }
    }
  }
}

}  // namespace
