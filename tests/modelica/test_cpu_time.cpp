#include <gtest/gtest.h>

#include <ctime>

#include "model/model_data.h"
#include "modelica/cpu_time.h"
#include "platform/cpu_clock.h"

namespace {

double hostSeconds(double *, int32_t started) { return started ? 7.5 : 1.25; }

TEST(CpuTime, FirstReadingIsZeroThenTheHostTimerRules) {
  EXPECT_EQ(modelCPUtime(), 0.0) << "the first call records the start";
  // Burn a little CPU: later readings are seconds since the first one.
  volatile double sink = 0;
  clock_t until = clock() + CLOCKS_PER_SEC / 50;
  while (clock() < until) sink = sink + 1;
  double elapsed = modelCPUtime();
  EXPECT_GT(elapsed, 0.0);
  EXPECT_LT(elapsed, 5.0) << "seconds, not clock ticks";

  setTimerCounterCB(&hostSeconds);
  EXPECT_EQ(modelCPUtime(), 7.5) << "started: the host's value";
  setTimerCounterCB(nullptr);
  EXPECT_GT(modelCPUtime(), 0.0);
}

TEST(CpuTime, ClockCountsMilliseconds) {
  double ms = cpuClock();
  int64_t ticks = cpuClockTicks();
  double fromClock = static_cast<double>(clock()) / CLOCKS_PER_SEC * 1000.0;
  EXPECT_GE(ticks, 0);
  EXPECT_LE(ms, fromClock + 1e-9);
  EXPECT_NEAR(ms, fromClock, 1000.0);
  EXPECT_NEAR(static_cast<double>(ticks), ms, 1.0);
}

}  // namespace
