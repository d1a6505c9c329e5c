// The step capabilities tarvane_3.fmu declares, exercised through the loaded
// library: early return, intermediate updates of inputs, output derivatives and
// variable communication step sizes.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fmi3_library.h"
#include "support/scoped_temp_dir.h"

using namespace integration_test;

namespace {

constexpr fmi3ValueReference kU = 83886080, kGainY = 100663297, kTime = 268435455;

struct Environment : RecordingLogger {
  fmi3Instance instance = nullptr;
  decltype(&fmi3SetFloat64) setFloat64 = nullptr;
  std::vector<double> updateTimes;
  int setRequests = 0;
  static void intermediateUpdate(fmi3InstanceEnvironment environment, fmi3Float64 time,
                                 fmi3Boolean setRequested, fmi3Boolean, fmi3Boolean,
                                 fmi3Boolean, fmi3Boolean *earlyReturnRequested,
                                 fmi3Float64 *earlyReturnTime) {
    auto *self = static_cast<Environment *>(static_cast<RecordingLogger *>(environment));
    self->updateTimes.push_back(time);
    if (earlyReturnRequested != nullptr) *earlyReturnRequested = false;
    if (earlyReturnTime != nullptr) *earlyReturnTime = 0.0;
    if (setRequested && self->instance != nullptr) {
      ++self->setRequests;
      const double u = 10.0 * time;  // the importer's input signal u(t) = 10 t
      self->setFloat64(self->instance, &kU, 1, &u, 1);
    }
  }
};

class Fmi3StepCapabilities : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.loaded()) << dlerror(); }
  void TearDown() override {
    if (instance != nullptr) FMI3_FUNCTION(lib, fmi3FreeInstance)(instance);
  }
  void start(bool earlyReturnAllowed, const std::vector<fmi3ValueReference> &required,
             double stopTime = 1.0) {
    env.setFloat64 = FMI3_FUNCTION(lib, fmi3SetFloat64);
    instance = FMI3_FUNCTION(lib, fmi3InstantiateCoSimulation)(
        "tarvane", "{ignored}", nullptr, false, false, false, earlyReturnAllowed,
        required.empty() ? nullptr : required.data(), required.size(),
        static_cast<RecordingLogger *>(&env), RecordingLogger::log,
        required.empty() ? nullptr : Environment::intermediateUpdate);
    ASSERT_NE(instance, nullptr);
    env.instance = instance;
    ASSERT_EQ(
        FMI3_FUNCTION(lib, fmi3EnterInitializationMode)(instance, false, 0.0, 0.0, true, stopTime),
        fmi3OK);
    ASSERT_EQ(FMI3_FUNCTION(lib, fmi3ExitInitializationMode)(instance), fmi3OK);
  }
  double get(fmi3ValueReference vr) { return getFloat64(lib, instance, vr); }
  fmi3Status step(double point, double size, bool *earlyReturn, double *reached) {
    fmi3Boolean event = false, terminate = false;
    return FMI3_FUNCTION(lib, fmi3DoStep)(instance, point, size, true, &event, &terminate,
                                          earlyReturn, reached);
  }

  ScopedTempDir directory;
  Fmi3Library lib{TARVANE3_SO};
  Environment env;
  fmi3Instance instance = nullptr;
};

TEST_F(Fmi3StepCapabilities, EarlyReturnsStillReachTheStepEnd) {
  start(true, {});
  double t = 0.0;
  int calls = 0;
  while (t < 0.5 && calls < 1000) {
    bool early = false;
    double reached = -1.0;
    ASSERT_EQ(step(t, 0.5 - t, &early, &reached), fmi3OK);
    ASSERT_GE(reached, t) << "time never goes back";
    if (!early) {
      EXPECT_NEAR(reached, 0.5, 1e-12);
    }
    t = reached;
    ++calls;
  }
  EXPECT_NEAR(get(kTime), 0.5, 1e-12);
  EXPECT_LT(calls, 1000) << "an importer repeating early-returned steps must get to the end";
}

TEST_F(Fmi3StepCapabilities, IntermediateUpdatesLetTheImporterSetInputsDuringAStep) {
  start(false, {kU});
  bool early = false;
  double reached = -1.0;
  ASSERT_EQ(step(0.0, 0.2, &early, &reached), fmi3OK);
  EXPECT_NEAR(reached, 0.2, 1e-12);
  ASSERT_FALSE(env.updateTimes.empty());
  EXPECT_GT(env.setRequests, 0);
  // The gain follows the input the importer set during the step: u(0.2) = 2.
  EXPECT_NEAR(get(kGainY), 2.0 * 2.0, 1e-9);
}

// The integrator's internal steps pass the communication point and its output
// points go back behind them; the importer is still asked only for times inside
// the step, in order, and last for the step's end (or the stop time that cuts it).
TEST_F(Fmi3StepCapabilities, IntermediateUpdateTimesStayInsideTheStepInOrder) {
  for (const bool earlyReturnAllowed : {false, true}) {
    SCOPED_TRACE(earlyReturnAllowed ? "event-aware step" : "plain step");
    start(earlyReturnAllowed, {kU}, 2.5);
    struct Step {
      double point, size, end;
      fmi3Status status;
    };
    for (const Step s : {Step{0.0, 1.0, 1.0, fmi3OK}, Step{1.0, 1.0, 2.0, fmi3OK},
                         Step{2.0, 1.0, 2.5, fmi3Discard}}) {
      SCOPED_TRACE(s.point);
      env.updateTimes.clear();
      bool early = false;
      double reached = -1.0;
      ASSERT_EQ(step(s.point, s.size, &early, &reached), s.status);
      ASSERT_FALSE(env.updateTimes.empty());
      double previous = s.point;
      for (double time : env.updateTimes) {
        EXPECT_GE(time, previous);
        EXPECT_LE(time, s.end);
        previous = time;
      }
      EXPECT_EQ(env.updateTimes.back(), s.end);
      EXPECT_NEAR(get(kGainY), 2.0 * 10.0 * s.end, 1e-9) << "the input at the step's end";
    }
    FMI3_FUNCTION(lib, fmi3FreeInstance)(instance);
    instance = nullptr;
  }
}

TEST_F(Fmi3StepCapabilities, OutputDerivativesOfFirstOrder) {
  start(false, {});
  const fmi3ValueReference cpu = 67108864;
  const fmi3Int32 order = 1;
  double derivative = NAN;
  bool early = false;
  double reached = 0.0;
  ASSERT_EQ(step(0.0, 0.1, &early, &reached), fmi3OK);
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3GetOutputDerivatives)(instance, &cpu, 1, &order, &derivative, 1),
            fmi3OK);
  EXPECT_TRUE(std::isfinite(derivative));
}

// An array of values shorter than the references is refused before anything is
// written: neither its elements nor the memory after it change. Each call is made
// once into an array followed by a sentinel element, and once into a heap block of
// exactly nValues elements, where a write past it is an AddressSanitizer report.
TEST_F(Fmi3StepCapabilities, OutputDerivativesRefuseAnArrayShorterThanTheReferences) {
  start(false, {});
  bool early = false;
  double reached = 0.0;
  ASSERT_EQ(step(0.0, 0.1, &early, &reached), fmi3OK);
  // Two outputs (CPUtime, EventCounter) whose derivatives are written when asked for.
  const fmi3ValueReference outputs[] = {67108864, 67108865};
  const fmi3Int32 orders[] = {1, 1};
  constexpr double kUntouched = -12345.0;
  struct Case {
    size_t nReferences, nValues;
    fmi3Status status;
  };
  const Case cases[] = {{2, 1, fmi3Error}, {2, 0, fmi3Error}, {1, 0, fmi3Error},
                        {2, 2, fmi3OK},    {2, 3, fmi3OK},    {1, 1, fmi3OK}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.nReferences) + " references, nValues = " +
                 std::to_string(c.nValues));
    const bool refused = c.status != fmi3OK;
    std::vector<double> guarded(c.nValues + 1, kUntouched);
    env.take();
    EXPECT_EQ(FMI3_FUNCTION(lib, fmi3GetOutputDerivatives)(instance, outputs, c.nReferences,
                                                           orders, guarded.data(), c.nValues),
              c.status);
    for (size_t i = 0; i < c.nValues; ++i) {
      // A refused call writes nothing; an accepted one writes every asked element.
      EXPECT_EQ(guarded[i] == kUntouched, refused || i >= c.nReferences) << i;
    }
    EXPECT_EQ(guarded[c.nValues], kUntouched) << "the element after the array";
    const std::vector<std::string> texts = env.take();
    if (refused) {
      EXPECT_EQ(texts, (std::vector<std::string>{
                           "fmi3GetOutputDerivatives: nValues = " + std::to_string(c.nValues) +
                           " is below nValueReferences = " + std::to_string(c.nReferences)}));
    } else {
      EXPECT_TRUE(texts.empty());
    }
    const std::unique_ptr<double[]> exact(new double[c.nValues]);
    std::fill(exact.get(), exact.get() + c.nValues, kUntouched);
    EXPECT_EQ(FMI3_FUNCTION(lib, fmi3GetOutputDerivatives)(instance, outputs, c.nReferences,
                                                           orders, exact.get(), c.nValues),
              c.status);
  }
}

TEST_F(Fmi3StepCapabilities, StepSizesMayChangeFromStepToStep) {
  start(false, {});
  double t = 0.0;
  for (double h : {0.001, 0.25, 0.01, 0.3}) {
    bool early = false;
    double reached = -1.0;
    ASSERT_EQ(step(t, h, &early, &reached), fmi3OK);
    t += h;
    EXPECT_NEAR(reached, t, 1e-12);
  }
  EXPECT_NEAR(get(kTime), t, 1e-12);
}

}  // namespace
