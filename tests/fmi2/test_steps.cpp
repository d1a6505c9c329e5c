// fmi2DoStep, the status queries, the FMU-state and derivative exports over fakes.
#include <cmath>

#include "binding_fixture.h"
#include "support/refused_step_sizes.h"

using namespace fmi2_test;

TEST_F(Fmi2Layer, StepResultsMapToStatusesAndTheTerminatedStatus) {
  const double kAtTarget = std::nan("");
  struct Case {
    int32_t result;
    double endsAt;  // where the step leaves the FMU's time
    fmi2Status status;
    int32_t lastStepFlags;
    fmi2Boolean terminated;
  };
  const Case cases[] = {
      {kFmuStepError, 1.0, fmi2Error, 0, 0},
      {kFmuStepFinished, kAtTarget, fmi2OK, 1, 0},
      {kFmuStepEndReached, kAtTarget, fmi2OK, 1, 0},
      // Ended before the step end (the stop time): Discard.
      {kFmuStepFinished, 1.3, fmi2Discard, 1, 0},
      {kFmuStepEarlyOrUnwound, 1.0, fmi2Fatal, 0, 0},
      {kFmuStepTerminated, 1.2, fmi2Discard, 1, 1},
  };
  for (const Case &test : cases) {
    SetUp();
    fmi2Binding.FmuMode = kFmuStepMode;
    fake.stepResult = test.result;
    fake.lastSuccessfulTime = 1.0;
    fake.stepEndsAt = test.endsAt;
    EXPECT_EQ(fmi2DoStep(c, 1.0, 0.5, fmi2True), test.status) << test.result;
    EXPECT_EQ(fake.stepTarget, 1.5);
    EXPECT_EQ(fmi2Binding.lastStepFlags, test.lastStepFlags) << test.result;
    fmi2Boolean terminated = -1;
    EXPECT_EQ(fmi2GetBooleanStatus(c, fmi2Terminated, &terminated), fmi2OK);
    EXPECT_EQ(terminated, test.terminated) << test.result;
    EXPECT_EQ(fmi2Binding.FmuMode, kFmuStepMode);
    EXPECT_TRUE(texts().empty());
  }
  // Once terminated, a later good step does not clear it.
  fake.stepResult = kFmuStepEndReached;
  fake.stepEndsAt = kAtTarget;
  EXPECT_EQ(fmi2DoStep(c, 1.2, 0.5, fmi2False), fmi2OK);
  EXPECT_EQ(fmi2Binding.terminatedFlag, 1);
}

// A run that went past the step's end (a forged state's step size, say) is no
// step the importer asked for: Error with the time reached, never OK; the end
// itself and the step's rounding are still OK.
TEST_F(Fmi2Layer, AStepThatEndsPastItsEndIsAnError) {
  const struct {
    double endsAt;
    fmi2Status status;
  } cases[] = {{100.0, fmi2Error}, {1.5 + 1e-6, fmi2Error}, {1.5 + 1e-12, fmi2OK}, {1.5, fmi2OK}};
  for (const auto &test : cases) {
    SetUp();
    fmi2Binding.FmuMode = kFmuStepMode;
    fake.stepResult = kFmuStepEndReached;
    fake.lastSuccessfulTime = 1.0;
    fake.stepEndsAt = test.endsAt;
    EXPECT_EQ(fmi2DoStep(c, 1.0, 0.5, fmi2True), test.status) << test.endsAt;
    double reached = 0.0;
    EXPECT_EQ(fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &reached), fmi2OK);
    EXPECT_EQ(reached, test.endsAt);
    EXPECT_EQ(texts().empty(), test.status == fmi2OK) << test.endsAt;
  }
}

TEST_F(Fmi2Layer, NegativeStepSizeIsRefusedAndChangesNothing) {
  fmi2Binding.FmuMode = kFmuStepMode;
  fmi2Binding.lastStepFlags = 1;
  fake.stepTarget = -7.0;
  fake.lastSuccessfulTime = 2.0;
  for (const auto &[h, message] : refusedStepSizes("fmi2DoStep")) {
    EXPECT_EQ(fmi2DoStep(c, 2.0, h, fmi2False), fmi2Error) << h;
    EXPECT_EQ(texts(), Strings{message}) << h;
  }
  EXPECT_EQ(fake.stepTarget, -7.0) << "no step was made";
  EXPECT_EQ(fmi2Binding.lastStepFlags, 1);
  EXPECT_EQ(fmi2DoStep(c, 2.0, 0.0, fmi2False), fmi2OK);  // an event update at the same time
  EXPECT_EQ(fake.stepTarget, 2.0);
}

TEST_F(Fmi2Layer, RealStatusGivesTheLastSuccessfulTime) {
  fake.lastSuccessfulTime = 2.25;
  fmi2Real time = 0.0;
  EXPECT_EQ(fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &time), fmi2OK);
  EXPECT_EQ(time, 2.25);
  EXPECT_EQ(fmi2GetRealStatus(c, fmi2LastSuccessfulTime, nullptr), fmi2Error);
  EXPECT_EQ(fmi2GetBooleanStatus(c, fmi2Terminated, nullptr), fmi2Error);
  EXPECT_EQ(texts(), (Strings{"fmi2GetRealStatus: value == NULL", "fmi2GetBooleanStatus: value == NULL"}));
}

TEST_F(Fmi2Layer, StateSerializationAndDerivativeResultsMap) {
  const std::pair<int32_t, fmi2Status> serialize[] = {{0, fmi2OK}, {1, fmi2Error}, {3, fmi2Fatal}};
  fmi2FMUstate state = nullptr;
  size_t size = 0;
  fmi2Byte bytes[8] = {};
  for (auto [result, status] : serialize) {
    fake.serializeResult = result;
    EXPECT_EQ(fmi2SerializedFMUstateSize(c, state, &size), status) << result;
    EXPECT_EQ(fmi2SerializeFMUstate(c, state, bytes, sizeof bytes), status) << result;
    EXPECT_EQ(fmi2DeSerializeFMUstate(c, bytes, sizeof bytes, &state), status) << result;
  }
  fmi2ValueReference vr = 0x04000000;
  fmi2Integer order = 1;
  fmi2Real value = 0.0;
  const std::pair<int32_t, fmi2Status> derivatives[] = {{1, fmi2OK}, {7, fmi2OK}, {0, fmi2Error}};
  for (auto [result, status] : derivatives) {
    fake.derivativesResult = result;
    EXPECT_EQ(fmi2SetRealInputDerivatives(c, &vr, 1, &order, &value), status) << result;
    EXPECT_EQ(fmi2GetRealOutputDerivatives(c, &vr, 1, &order, &value), status) << result;
  }
  EXPECT_TRUE(texts().empty());
}
