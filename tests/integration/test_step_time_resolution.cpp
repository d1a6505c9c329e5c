// Steps whose ends lie within the rounding of the time, through both libraries as
// importers make them: the last step of an importer that keeps its time as the
// sum of its steps, and short runs far from t = 0.
#include <cmath>
#include <iomanip>
#include <memory>
#include <string>
#include <vector>

#include "library_exports.h"
#include "support/scoped_temp_dir.h"

using namespace integration_test;

namespace {

class StepTimeResolution : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fmu = loadExports(GetParam());
    ASSERT_TRUE(fmu->loaded()) << dlerror();
  }
  void TearDown() override {
    if (c != nullptr) fmu->freeInstance(c);
  }
  // A new instance in step mode for a run from `start` to `stop`.
  void startRun(double start, double stop) {
    if (c != nullptr) fmu->freeInstance(c);
    c = fmu->instantiate();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(fmu->setup(c, start, true, stop), kOK) << fmu->said();
    ASSERT_EQ(fmu->exitInitialization(c), kOK) << fmu->said();
  }

  ScopedTempDir directory;
  std::unique_ptr<Exports> fmu;
  void *c = nullptr;
};

// An importer that keeps its time as t += h from the start time and steps while
// t < stop - h/2 ends its last step past the stop time by the sum's rounding
// (20.00000000000146 for stop 20, h = 0.001), or short of the stop time. Every
// step is OK: the last one ends at the stop time where its target lay past it
// within that rounding (that step was Discard), at its target otherwise. Runs of
// more than 20000 steps take all but their last 1000 in one step, which the
// importer's sum ends where it would. (The rounding counts at most 1e-3 h: each
// step rounds by up to 6e-8 at 1e9, 6e-5 of h = 0.001, so 1e9 + 1 in steps of
// 0.001 ends 4.7e-5 past and is no row here.)
TEST_P(StepTimeResolution, TheLastStepOfASumOfStepsEndsAtTheStopTime) {
  const struct {
    double start, stop, h;
    bool past;  // the sum ends past the stop time
  } rows[] = {
      {0, 20, 0.001, true},          {0, 100, 0.01, true},          {0, 100, 0.001, true},
      {0, 1000, 0.1, true},          {0, 5000, 0.01, true},         {0, 5000, 0.001, true},
      {0, 5000, 0.1, true},          {1000, 1010, 0.1, true},       {1000, 1100, 0.001, false},
      {1000, 2000, 0.01, false},     {1e9, 1e9 + 10, 0.1, true},    {1e9, 1e9 + 100, 0.01, false},
      {1e9, 1e9 + 20, 0.05, false},
      // 5.8e-9 past the stop time, where the sum may round by (n + 1) 2^-52 |stop| =
      // 1.9e-8: more than a quarter of that, and more than any step's end slack.
      {86400, 86500, 0.1, true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << "from " << row.start << " to "
                                    << row.stop << " in steps of " << row.h);
    ASSERT_NO_FATAL_FAILURE(startRun(row.start, row.stop));
    // The importer's times, as it sums them: n steps.
    auto more = [&](double t) { return t < row.stop - row.h / 2; };
    long n = 0;
    for (double t = row.start; more(t); t += row.h) ++n;
    double t = row.start;
    long k = 0;
    if (n > 20000) {
      for (; k < n - 1000; ++k) t += row.h;
      double reached = 0;
      ASSERT_EQ(fmu->step(c, row.start, t - row.start, &reached), kOK) << fmu->said();
      ASSERT_EQ(reached, t);
    }
    for (; more(t); ++k) {
      double reached = 0;
      ASSERT_EQ(fmu->step(c, t, row.h, &reached), kOK) << "step " << k << fmu->said();
      t += row.h;
      ASSERT_EQ(reached, std::min(t, row.stop)) << "step " << k;
    }
    ASSERT_EQ(k, n);
    double time = 0;
    ASSERT_EQ(fmu->get(c, 0x0FFFFFFF, &time), kOK);
    EXPECT_EQ(time, std::min(t, row.stop));
    EXPECT_EQ(t > row.stop, row.past);
    EXPECT_EQ(fmu->take(), std::vector<std::string>{});
  }
}

// A step that asks past the stop time by more than the rounding of a sum of
// steps that led there is Discard and ends at the stop time: 0.05 past with h =
// 0.1 (the stop time half a step after a communication point), near 0 and at
// 1e12; and 2e-3 of h past, from 1000, and from 1e9 after 100 time units in
// steps of about 0.1, whose sum may round by 2.2e-4 there, more than the 1e-3 h
// a step counts at most.
TEST_P(StepTimeResolution, AStepPastTheStopTimeBeyondTheSumsRoundingIsDiscard) {
  const struct {
    double start, length, point, h;  // the stop time and the point after the start
  } rows[] = {
      {0, 19.95, 19.9, 0.1},
      {1e12, 19.95, 19.9, 0.1},
      {1000, 10, 9.9, 0.1 * (1 + 2e-3)},
      {1e9, 100, 99.9, 0.1 * (1 + 2e-3)},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << "from " << row.start << ", "
                                    << row.h << " from " << row.point << " after it");
    const double stop = row.start + row.length, point = row.start + row.point;
    ASSERT_NO_FATAL_FAILURE(startRun(row.start, stop));
    double reached = 0;
    ASSERT_EQ(fmu->step(c, row.start, point - row.start, &reached), kOK) << fmu->said();
    ASSERT_EQ(reached, point);
    EXPECT_EQ(fmu->step(c, point, row.h, &reached), kDiscard);
    EXPECT_EQ(reached, stop);
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, StepTimeResolution, ::testing::Values(3, 2), versionName);

constexpr uint32_t kU = 0x05000000, kGainY = 0x06000001;

// Far from t = 0 a short experiment's own output grid (100 intervals: 0.02 apart
// for a run of 2) lies closer together than DASSL's smallest step, 4e-14 |T|
// (0.04 at 1e12, 0.02 at 5e11), and its first point was refused as too close to
// the start: the first step of 0.1 returned Error ("Next output point TOUT
// (=1.000000e+12) too close to initial/event time T (=1.000000e+12) to start
// integration") in every way of stepping. Such a point is no stopping point of a
// step now: an importer's steps of 0.1 (its time summed) go the whole way, with
// an input changed before every step (an event at its start) or not, and the one
// the stop time cuts says so.
TEST(ShortRunsFarFromZero, StepTheWholeWayInEveryWayOfStepping) {
  ScopedTempDir directory;
  for (const ImporterWay &way : kImporterWays) {
    std::unique_ptr<Exports> fmu = exportsFor(way);
    ASSERT_TRUE(fmu->loaded()) << dlerror();
    for (const double start : {1e12, 5e11}) {
      for (const double length : {2.0, 1.95}) {
        for (const bool changeInput : {false, true}) {
          SCOPED_TRACE(testing::Message() << way.name << " from " << start << " to + " << length
                                          << (changeInput ? ", u changed at every step" : ""));
          const double stop = start + length, h = 0.1;
          void *c = fmu->instantiate();
          ASSERT_NE(c, nullptr);
          ASSERT_EQ(fmu->setup(c, start, true, stop), kOK) << fmu->said();
          ASSERT_EQ(fmu->exitInitialization(c), kOK) << fmu->said();
          double t = start, u = 0;  // u's start value
          for (int k = 0; t < stop - h / 2; ++k) {
            if (changeInput) {
              ASSERT_EQ(fmu->set(c, kU, u = k + 1), kOK);
            }
            double reached = 0;
            const int status = fmu->step(c, t, h, &reached);
            t += h;
            ASSERT_EQ(status, t > stop + 0.01 ? kDiscard : kOK) << "step " << k << fmu->said();
            ASSERT_EQ(reached, std::min(t, stop)) << "step " << k;
          }
          double y = 0;
          EXPECT_EQ(fmu->get(c, kGainY, &y), kOK);
          EXPECT_EQ(y, 2 * u);
          EXPECT_EQ(fmu->said(), "");
          fmu->freeInstance(c);
        }
      }
    }
  }
}

// A step shorter than DASSL's smallest step at its start is refused as before,
// with DASSL's message as it stands (which shows both times as one number) and a
// line that says which interval and how fine time is there. A longer step after
// it fails otherwise (DASSL goes on from no failed call), without that line.
TEST(ShortRunsFarFromZero, AStepShorterThanTheTimeResolutionSaysWhy) {
  ScopedTempDir directory;
  for (const ImporterWay &way : kImporterWays) {
    SCOPED_TRACE(way.name);
    std::unique_ptr<Exports> fmu = exportsFor(way);
    ASSERT_TRUE(fmu->loaded()) << dlerror();
    void *c = fmu->instantiate();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(fmu->setup(c, 1e12, true, 1e12 + 2), kOK) << fmu->said();
    ASSERT_EQ(fmu->exitInitialization(c), kOK) << fmu->said();
    fmu->take();
    double reached = 0;
    EXPECT_EQ(fmu->step(c, 1e12, 0.02, &reached), kError);
    const std::string said = fmu->said();
    EXPECT_NE(said.find("Next output point TOUT (=1.000000e+12) too close to\ninitial/event time "
                        "T (=1.000000e+12) to start integration."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("The interval from T = 1000000000000 to TOUT = 1000000000000.02 "
                        "(0.0200195) is shorter than the time resolution at T, 0.04 (4e-14 "
                        "max(|T|, |TOUT|)): no integration can start within it."),
              std::string::npos)
        << said;
    EXPECT_EQ(fmu->step(c, 1e12, 0.1, &reached), kError);
    const std::string retried = fmu->said();
    EXPECT_NE(retried.find("INFO(1) = -1."), std::string::npos) << retried;
    EXPECT_EQ(retried.find("time resolution"), std::string::npos) << retried;
    fmu->freeInstance(c);
  }
}

}  // namespace
