// tarvane_3.so stepped and terminated as an importer does it: values through
// communication steps and event updates, the stop time, event mode, and the
// final-state file that every terminate call writes.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fmi3_library.h"
#include "support/file_bytes.h"
#include "support/scoped_temp_dir.h"

using namespace integration_test;

namespace {

constexpr fmi3ValueReference kGainK = 16777216, kU = 83886080, kGainY = 100663297;
constexpr fmi3ValueReference kTime = 268435455, kEventCounter = 0x04000001;

// The ways an importer may step: plainly, with event mode, with early return.
struct Way {
  const char *name;
  bool eventMode, earlyReturn;
};
constexpr Way kWays[] = {{"plain", false, false},
                         {"event mode used", true, false},
                         {"early return allowed", false, true}};

class Fmi3Steps : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.loaded()) << dlerror(); }
  void TearDown() override {
    if (instance != nullptr) FMI3_FUNCTION(lib, fmi3FreeInstance)(instance);
  }

  void instantiate(bool eventMode = false, bool earlyReturn = false) {
    instance = FMI3_FUNCTION(lib, fmi3InstantiateCoSimulation)(
        "tarvane", "{ignored}", nullptr, false, true, eventMode, earlyReturn, nullptr, 0, &logger,
        RecordingLogger::log, nullptr);
    ASSERT_NE(instance, nullptr);
  }
  // Instantiated and initialized with gain.k = 3 and u = 2 set before.
  void initialize(bool stopTimeDefined, double stopTime, bool eventMode = false) {
    instantiate(eventMode);
    set(kGainK, 3.0);
    set(kU, 2.0);
    ASSERT_EQ(FMI3_FUNCTION(lib, fmi3EnterInitializationMode)(instance, false, 0.0, 0.0,
                                                              stopTimeDefined, stopTime),
              fmi3OK);
    ASSERT_EQ(FMI3_FUNCTION(lib, fmi3ExitInitializationMode)(instance), fmi3OK);
    logger.take();
  }
  // Instantiated for `way`, initialized with the start and stop times and in step
  // mode.
  void startStepping(const Way &way, double stopTime, double startTime = 0.0) {
    instantiate(way.eventMode, way.earlyReturn);
    ASSERT_EQ(FMI3_FUNCTION(lib, fmi3EnterInitializationMode)(instance, false, 0.0, startTime,
                                                              true, stopTime),
              fmi3OK);
    ASSERT_EQ(FMI3_FUNCTION(lib, fmi3ExitInitializationMode)(instance), fmi3OK);
    if (way.eventMode) {
      ASSERT_EQ(FMI3_FUNCTION(lib, fmi3EnterStepMode)(instance), fmi3OK);
    }
  }
  void set(fmi3ValueReference vr, double value) { setFloat64(lib, instance, vr, value); }
  double get(fmi3ValueReference vr) { return getFloat64(lib, instance, vr); }
  struct Step {
    fmi3Status status;
    bool eventHandlingNeeded, terminateSimulation, earlyReturn;
    double lastSuccessfulTime;
  };
  Step step(double point, double size) {
    // Uninitialized outputs as an importer might pass them.
    Step s{fmi3Fatal, true, true, true, -1.0};
    s.status = FMI3_FUNCTION(lib, fmi3DoStep)(instance, point, size, false, &s.eventHandlingNeeded,
                                              &s.terminateSimulation, &s.earlyReturn,
                                              &s.lastSuccessfulTime);
    return s;
  }
  fmi3Status terminate() { return FMI3_FUNCTION(lib, fmi3Terminate)(instance); }

  ScopedTempDir directory;
  Fmi3Library lib{TARVANE3_SO};
  RecordingLogger logger;
  fmi3Instance instance = nullptr;
};

TEST_F(Fmi3Steps, OutputsFollowStepsAndInputChanges) {
  initialize(true, 1.0);
  const Step s = step(0.0, 0.1);
  EXPECT_EQ(s.status, fmi3OK);
  EXPECT_FALSE(s.eventHandlingNeeded || s.terminateSimulation || s.earlyReturn);
  EXPECT_DOUBLE_EQ(s.lastSuccessfulTime, 0.1);
  EXPECT_EQ(get(kGainY), 6.0);
  EXPECT_DOUBLE_EQ(get(kTime), 0.1);
  set(kU, 5.0);
  EXPECT_EQ(get(kGainY), 15.0) << "an event update, no step";
  EXPECT_DOUBLE_EQ(get(kTime), 0.1);
  EXPECT_EQ(step(0.1, 0.1).status, fmi3OK);
  EXPECT_DOUBLE_EQ(get(kTime), 0.2);
  EXPECT_EQ(get(kGainY), 15.0);
  EXPECT_TRUE(logger.take().empty());
}

// A step that can go only part of its way (to the stop time) says how far it got,
// with Discard; however large it is.
TEST_F(Fmi3Steps, StepPastTheStopTimeEndsThereWithDiscardAndTheTimeReached) {
  initialize(true, 0.25);
  EXPECT_EQ(step(0.0, 0.1).status, fmi3OK);
  EXPECT_EQ(step(0.1, 0.1).status, fmi3OK);
  for (double h : {0.1, 1e20}) {
    const Step s = step(get(kTime), h);
    EXPECT_EQ(s.status, fmi3Discard) << h;
    EXPECT_DOUBLE_EQ(s.lastSuccessfulTime, 0.25) << h;
    EXPECT_FALSE(s.earlyReturn || s.terminateSimulation) << h;
    EXPECT_DOUBLE_EQ(get(kTime), 0.25);
  }
  EXPECT_EQ(get(kGainY), 6.0);
}

// At the stop time an importer may still change an input and read the outputs:
// neither changes what a step past the stop time answers, in any way of stepping.
// (An input changed and read there once left the driver after an event at the
// stop time, and the next step asked the integrator for a zero-length interval.)
TEST_F(Fmi3Steps, StepPastTheStopTimeIsDiscardWhateverWasSetOrReadAtIt) {
  for (const Way &way : kWays) {
    for (const bool changeInput : {false, true}) {
      for (const bool readOutput : {false, true}) {
        SCOPED_TRACE(std::string(way.name) + (changeInput ? ", input changed" : "") +
                     (readOutput ? ", output read" : ""));
        ASSERT_NO_FATAL_FAILURE(startStepping(way, 1.0));
        set(kU, 2.0);
        ASSERT_EQ(step(0.0, 1.0).status, fmi3OK);
        logger.take();
        const double u = changeInput ? 5.0 : 2.0;
        if (changeInput) set(kU, u);
        if (readOutput) {
          EXPECT_EQ(get(kGainY), 2.0 * u);
        }
        for (int repeat = 0; repeat < 2; ++repeat) {
          const Step s = step(1.0, 0.25);
          EXPECT_EQ(s.status, fmi3Discard) << repeat;
          EXPECT_DOUBLE_EQ(s.lastSuccessfulTime, 1.0) << repeat;
          EXPECT_FALSE(s.earlyReturn || s.terminateSimulation || s.eventHandlingNeeded) << repeat;
          EXPECT_TRUE(logger.take().empty()) << repeat;
        }
        EXPECT_DOUBLE_EQ(get(kTime), 1.0);
        EXPECT_EQ(get(kGainY), 2.0 * u);
        EXPECT_EQ(terminate(), fmi3OK);
        FMI3_FUNCTION(lib, fmi3FreeInstance)(instance);
        instance = nullptr;
      }
    }
  }
}

// Far from t = 0 (a time axis in milliseconds since 1970 is near 1e12) each step
// of 0.1 goes the whole way, in every way of stepping, and one that the stop time
// cuts short says so. The event-aware step once counted its end reached 1e-13 of
// the time before it, a whole step at 1e12: it ended where it started, with OK;
// and a step that ended 0.05 short at the stop time was OK too. (The run's own
// output grid, 500 intervals of the experiment, stays coarser than DASSL's 2e-14
// |T|, below which it refuses a TOUT as too close.)
TEST_F(Fmi3Steps, StepsFarFromZeroGoTheWholeWayOrSayHowFar) {
  for (const Way &way : kWays) {
    for (const double t0 : {0.0, 1e11, 1e12}) {
      SCOPED_TRACE(testing::Message() << way.name << " from " << t0);
      const double stop = t0 + 19.95;
      ASSERT_NO_FATAL_FAILURE(startStepping(way, stop, t0));
      double t = t0;
      for (int k = 0; k < 199; ++k) {
        const Step s = step(t, 0.1);
        ASSERT_EQ(s.status, fmi3OK) << k;
        EXPECT_EQ(s.lastSuccessfulTime, t + 0.1) << k;
        EXPECT_EQ(get(kTime), t + 0.1) << k;
        t = s.lastSuccessfulTime;
      }
      const Step s = step(t, 0.1);
      EXPECT_EQ(s.status, fmi3Discard);
      EXPECT_EQ(s.lastSuccessfulTime, stop);
      EXPECT_EQ(get(kTime), stop);
      FMI3_FUNCTION(lib, fmi3FreeInstance)(instance);
      instance = nullptr;
    }
  }
}

TEST_F(Fmi3Steps, WithoutStopTimeTheStepsGoOn) {
  initialize(false, 0.0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(step(k * 0.5, 0.5).status, fmi3OK);
  EXPECT_DOUBLE_EQ(get(kTime), 1.5);
}

TEST_F(Fmi3Steps, NegativeStepIsRefused) {
  initialize(true, 1.0);
  EXPECT_EQ(step(0.0, 0.1).status, fmi3OK);
  const Step s = step(0.1, -0.05);
  EXPECT_EQ(s.status, fmi3Error);
  EXPECT_DOUBLE_EQ(s.lastSuccessfulTime, 0.1);
  EXPECT_DOUBLE_EQ(get(kTime), 0.1);
}

TEST_F(Fmi3Steps, EventModeUpdatesAndSteps) {
  initialize(true, 1.0, true);
  bool flags[5] = {true, true, true, true, true};
  double next = -1.0;
  set(kU, 4.0);
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3UpdateDiscreteStates)(instance, &flags[0], &flags[1],
                                                         &flags[2], &flags[3], &flags[4], &next),
            fmi3OK);
  for (bool flag : flags) EXPECT_FALSE(flag);
  EXPECT_EQ(get(kGainY), 12.0);
  EXPECT_EQ(step(0.0, 0.1).status, fmi3Error) << "still in event mode";
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3EnterStepMode)(instance), fmi3OK);
  const Step s = step(0.0, 0.1);
  EXPECT_EQ(s.status, fmi3OK);
  EXPECT_FALSE(s.earlyReturn || s.terminateSimulation);
  EXPECT_DOUBLE_EQ(s.lastSuccessfulTime, 0.1);
  EXPECT_DOUBLE_EQ(get(kTime), 0.1);
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3EnterEventMode)(instance), fmi3OK);
}

// The same run with and without event mode and early return: an input change of
// the importer and the output points inside a step are no events the importer has
// to handle, so no step reports one or returns early, and the gain follows alike.
// An importer that is told of an event handles it in event mode, as importers do.
TEST_F(Fmi3Steps, EventModeAndEarlyReturnChangeNoResult) {
  std::vector<double> reference;
  for (const bool eventMode : {false, true}) {
    for (const bool earlyReturn : {false, true}) {
      SCOPED_TRACE(std::to_string(eventMode) + "/" + std::to_string(earlyReturn));
      instantiate(eventMode, earlyReturn);
      ASSERT_EQ(FMI3_FUNCTION(lib, fmi3EnterInitializationMode)(instance, false, 0.0, 0.0, true, 2.0),
                fmi3OK);
      ASSERT_EQ(FMI3_FUNCTION(lib, fmi3ExitInitializationMode)(instance), fmi3OK);
      if (eventMode) {
        ASSERT_EQ(FMI3_FUNCTION(lib, fmi3EnterStepMode)(instance), fmi3OK);
      }
      std::vector<double> gains;
      double t = 0.0;
      for (int k = 0; k < 8; ++k) {
        set(kU, 1.0 + k % 3);
        const Step s = step(t, 0.1);
        ASSERT_EQ(s.status, fmi3OK);
        EXPECT_FALSE(s.eventHandlingNeeded) << k;
        EXPECT_FALSE(s.earlyReturn) << k;
        EXPECT_DOUBLE_EQ(s.lastSuccessfulTime, t + 0.1);
        t = s.lastSuccessfulTime;
        if (s.eventHandlingNeeded) {
          bool flags[5];
          double next = 0.0;
          FMI3_FUNCTION(lib, fmi3EnterEventMode)(instance);
          FMI3_FUNCTION(lib, fmi3UpdateDiscreteStates)(instance, &flags[0], &flags[1], &flags[2],
                                                       &flags[3], &flags[4], &next);
          FMI3_FUNCTION(lib, fmi3EnterStepMode)(instance);
        }
        gains.push_back(get(kGainY));
        gains.push_back(get(kTime));
      }
      if (reference.empty()) reference = gains;
      EXPECT_EQ(gains, reference);
      FMI3_FUNCTION(lib, fmi3FreeInstance)(instance);
      instance = nullptr;
    }
  }
  ASSERT_EQ(reference.size(), 16u);
  EXPECT_EQ(reference[0], 2.0) << "gain.k 2 times u 1";
  EXPECT_EQ(reference[2], 4.0) << "u 2";
}

// The event counter counts the model's events only: the same inputs give the same
// count whether the importer steps plainly, with event mode or with early return,
// and whether it reads the outputs after every step or only at the end.
TEST_F(Fmi3Steps, EventCounterFollowsTheInputsNotTheWayOfStepping) {
  std::vector<double> reference;
  for (const Way &way : kWays) {
    SCOPED_TRACE(way.name);
    std::vector<double> counts;
    for (const bool readEveryStep : {false, true}) {
      ASSERT_NO_FATAL_FAILURE(startStepping(way, 2.0));
      double t = 0.0;
      for (int k = 0; k < 10; ++k) {
        set(kU, 1.0 + k);
        const Step s = step(t, 0.1);
        ASSERT_EQ(s.status, fmi3OK) << k;
        t = s.lastSuccessfulTime;
        if (readEveryStep) counts.push_back(get(kEventCounter));
      }
      counts.push_back(get(kEventCounter));
      EXPECT_EQ(get(kGainY), 2.0 * 10.0);
      FMI3_FUNCTION(lib, fmi3FreeInstance)(instance);
      instance = nullptr;
    }
    if (reference.empty()) reference = counts;
    EXPECT_EQ(counts, reference);
  }
  ASSERT_EQ(reference.size(), 12u);
  EXPECT_EQ(reference.front(), reference.back()) << "reading the outputs adds no event";
}

TEST_F(Fmi3Steps, EveryTerminateWritesTheFinalStatesWithTheStartValues) {
  initialize(true, 1.0);
  EXPECT_EQ(step(0.0, 0.1).status, fmi3OK);
  set(kU, 5.0);
  const std::string path = directory.file("dsfinal.txt");
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    std::filesystem::remove(path);
    EXPECT_EQ(terminate(), fmi3OK);
    EXPECT_EQ(logger.take(),
              (std::vector<std::string>{"Calling terminal section\n",
                                        "... \"dsfinal.txt\" creating (final states)\n"}));
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string text = readBytes(path);
    EXPECT_NE(text.find("Final state generated by Velkrun"), std::string::npos);
    // The rows keep the values set before initialization, not those reached.
    EXPECT_NE(text.find("gain.k"), std::string::npos);
    std::istringstream lines(text);
    std::string line;
    bool sawGain = false, sawInput = false;
    while (std::getline(lines, line)) {
      std::istringstream values(line);
      double kind = 0, value = 0;
      if (!(values >> kind >> value)) continue;
      if (line.find("# gain.k") != std::string::npos) sawGain = value == 3.0;
      if (line.find("# u") != std::string::npos) sawInput = value == 2.0;
    }
    EXPECT_TRUE(sawGain) << text;
    EXPECT_TRUE(sawInput) << text;
  }
  EXPECT_DOUBLE_EQ(get(kTime), 0.1) << "the instance is still usable";
}

TEST_F(Fmi3Steps, UnwritableFinalStateFileIsAWarningOnly) {
  initialize(true, 1.0);
  // A directory of that name: no process can open it for writing.
  std::filesystem::create_directory(directory.file("dsfinal.txt"));
  logger.messages.clear();
  EXPECT_EQ(terminate(), fmi3OK);
  bool warned = false;
  for (const RecordedMessage &m : logger.messages) warned = warned || m.status == fmi3Warning;
  EXPECT_TRUE(warned) << "the writer's reason reaches the importer";
}

}  // namespace
