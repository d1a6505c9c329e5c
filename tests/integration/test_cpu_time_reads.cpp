// CPUtime through tarvane_3.so as importers read it: the timer (an importer's
// host timer here, so that its calls can be counted; the process clock is read at
// the same places) is read when CPUtime is read, a state taken, or its derivative
// asked for, and never by steps whose CPUtime nobody reads; a value read stays
// until the next step; a restored state brings back the value it was taken with.
#include <ctime>

#include "fmi3_library.h"
#include "support/scoped_temp_dir.h"

using namespace integration_test;

namespace {

constexpr fmi3ValueReference kU = 0x05000000, kGainY = 0x06000001;
constexpr fmi3ValueReference kCPUtime = 0x04000000, kEventCounter = 0x04000001;

typedef double (*HostTimer)(double *, int32_t);
typedef void SetTimer(HostTimer);

// The host timer: its value is the number of its calls.
int timerCalls = 0;
double countingTimer(double *, int32_t) { return ++timerCalls; }

class CpuTimeReads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.loaded()) << dlerror(); }
  void TearDown() override {
    if (instance != nullptr) FMI3_FUNCTION(lib, fmi3FreeInstance)(instance);
    if (lib.loaded()) lib.get<SetTimer>("setTimerCounterCB")(nullptr);
  }

  void start(HostTimer timer) {
    lib.get<SetTimer>("setTimerCounterCB")(timer);
    instance = FMI3_FUNCTION(lib, fmi3InstantiateCoSimulation)(
        "tarvane", "{ignored}", nullptr, false, false, false, false, nullptr, 0, &logger,
        RecordingLogger::log, nullptr);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(FMI3_FUNCTION(lib, fmi3EnterInitializationMode)(instance, false, 0.0, 0.0, false, 0.0),
              fmi3OK);
    ASSERT_EQ(FMI3_FUNCTION(lib, fmi3ExitInitializationMode)(instance), fmi3OK);
  }
  // A step of 0.1 with u = `input` set before it.
  void step(double input) {
    set(kU, input);
    bool event = false, terminate = false, early = false;
    double reached = 0.0;
    ASSERT_EQ(FMI3_FUNCTION(lib, fmi3DoStep)(instance, now, 0.1, true, &event, &terminate, &early,
                                            &reached),
              fmi3OK);
    now += 0.1;
  }
  void set(fmi3ValueReference vr, double value) { setFloat64(lib, instance, vr, value); }
  double get(fmi3ValueReference vr) { return getFloat64(lib, instance, vr); }

  ScopedTempDir directory;
  Fmi3Library lib{TARVANE3_SO};
  RecordingLogger logger;
  fmi3Instance instance = nullptr;
  double now = 0.0;
};

}  // namespace

TEST_F(CpuTimeReads, TheTimerIsReadWhenCpuTimeIsObservedAndOnlyThen) {
  start(countingTimer);
  const int calls = timerCalls;
  // Steps with and without input changes (events) whose outputs are read, but not CPUtime.
  for (int k = 0; k < 40; ++k) {
    step(k % 2 == 0 ? 1.0 + k : 1.0);
    EXPECT_EQ(get(kGainY), 2.0 * (k % 2 == 0 ? 1.0 + k : 1.0));
    get(kEventCounter);
  }
  EXPECT_EQ(timerCalls, calls) << "no step read the timer";

  EXPECT_EQ(get(kCPUtime), calls + 1) << "read when read";
  EXPECT_EQ(get(kCPUtime), calls + 1) << "the same value until the next step";
  const fmi3ValueReference both[2] = {kEventCounter, kCPUtime};
  double values[2] = {};
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3GetFloat64)(instance, both, 2, values, 2), fmi3OK);
  EXPECT_EQ(values[1], calls + 1);
  EXPECT_EQ(timerCalls, calls + 1);

  step(2.0);
  const fmi3Int32 order = 1;
  double derivative = 0.0;
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3GetOutputDerivatives)(instance, &kCPUtime, 1, &order,
                                                         &derivative, 1),
            fmi3OK);
  EXPECT_EQ(timerCalls, calls + 2) << "an output derivative reads the output";
  EXPECT_EQ(get(kCPUtime), calls + 2);

  // A state taken after a step holds the reading of the moment it was taken.
  step(3.0);
  fmi3FMUState state = nullptr;
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3GetFMUState)(instance, &state), fmi3OK);
  EXPECT_EQ(timerCalls, calls + 3);
  step(4.0);
  EXPECT_EQ(get(kCPUtime), calls + 4);
  step(5.0);
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3SetFMUState)(instance, state), fmi3OK);
  EXPECT_EQ(get(kCPUtime), calls + 3) << "the restored value, not a new reading";
  EXPECT_EQ(get(kGainY), 6.0);
  EXPECT_EQ(timerCalls, calls + 4);
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3FreeFMUState)(instance, &state), fmi3OK);
}

TEST_F(CpuTimeReads, TheProcessClockCountsTheTimeUpToTheRead) {
  start(nullptr);
  step(1.0);
  const double before = get(kCPUtime);
  EXPECT_GE(before, 0.0);
  step(1.0);
  // CPU time spent after the step, before the read, is in the value read.
  volatile double sink = 0.0;
  const clock_t until = clock() + CLOCKS_PER_SEC / 20;
  while (clock() < until) sink = sink + 1.0;
  const double after = get(kCPUtime);
  EXPECT_GE(after - before, 0.04);
  EXPECT_LT(after - before, 5.0) << "seconds, not clock ticks";
  EXPECT_EQ(get(kCPUtime), after);
}
