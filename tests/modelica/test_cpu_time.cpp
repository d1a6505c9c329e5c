#include <gtest/gtest.h>

#include <ctime>

#include "fmi/cosim_internal.h"
#include "model/model_data.h"
#include "modelica/cpu_time.h"
#include "platform/cpu_clock.h"
#include "runtime/dsblock.h"
#include "runtime/typed_storage.h"
#include "support/cosim_instance.h"
#include "support/fresh_process.h"

namespace {

double hostSeconds(double *, int32_t started) { return started ? 7.5 : 1.25; }

// The clock starts at the first reading of the process: in a process of its own.
TEST(CpuTime, FirstReadingIsZeroThenTheHostTimerRules) {
  inFreshProcess([] {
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
  });
}

TEST(CpuTime, ClockCountsMilliseconds) {
  // The integer reading is taken between two double readings, so that the CPU
  // time the calls themselves use (more than a millisecond under a sanitizer on
  // a busy machine) cannot move it out of its bounds.
  double ms = cpuClock();
  int64_t ticks = cpuClockTicks();
  double after = cpuClock();
  double fromClock = static_cast<double>(clock()) / CLOCKS_PER_SEC * 1000.0;
  EXPECT_GE(ticks, 0);
  EXPECT_LE(ms, fromClock + 1e-9);
  EXPECT_NEAR(ms, fromClock, 1000.0);
  EXPECT_GE(static_cast<double>(ticks), ms - 1.0);
  EXPECT_LE(static_cast<double>(ticks), after + 1.0);
}

// The CPU-time output of a real instance, stepped and then read by a vector other
// than the driver's outputs (as a Jacobian by differences reads them): that reader
// gets a reading of its own, which the getter then returns as well.
int timerCalls = 0;
double countingTimer(double *, int32_t) { return ++timerCalls; }

class CpuTimeOutput : public CosimInstance {
 protected:
  void TearDown() override {
    setTimerCounterCB(nullptr);
    CosimInstance::TearDown();
  }
};

TEST_F(CpuTimeOutput, AnyOtherReaderOfTheOutputsGetsAReading) {
  setTimerCounterCB(countingTimer);
  ASSERT_EQ(initialize(), 1);
  ASSERT_EQ(fmuDoStepTo(instance, 0.1), kFmuStepEndReached);
  const int calls = timerCalls;
  double outputs[2] = {-1.0, -1.0};
  {
    cosim::CurrentInstanceScope current(instance);
    DriverState &d = instance->driver;
    fint icall = 0, ierr = 0;
    dsblockG(&d.blockNumber, &icall, &d.T, dsRealStorage(d.vec.x), dsRealStorage(d.vec.xd),
             dsRealStorage(d.vec.u), outputs, &ierr);
    ASSERT_EQ(ierr, 0);
  }
  EXPECT_EQ(outputs[0], calls + 1);
  EXPECT_EQ(get(kCPUtime), calls + 1);
  EXPECT_EQ(timerCalls, calls + 1);

  // Assigned into a vector that is not the instance's output section, the value
  // is read at once.
  double elsewhere[1] = {-1.0};
  modelCPUtimeOutput(elsewhere, 0);
  EXPECT_EQ(elsewhere[0], calls + 2);
}

}  // namespace
