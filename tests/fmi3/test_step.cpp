// fmi3DoStep over fakes: which step entry runs, how its result maps to a status,
// and which outputs the importer receives.
#include <cmath>

#include "fake_runtime.h"
#include "support/refused_step_sizes.h"

using namespace fmi3_test;

TEST_F(ExportLayer, StepResultsMapToStatusesAndFlags) {
  const double kAtTarget = std::nan("");
  struct Case {
    int32_t result;
    int32_t earlyReturnAllowed;
    double endsAt;  // where the step leaves the FMU's time
    fmi3Status status;
    bool terminate;
    bool early;
    int32_t lastStepFlags;
    double lastSuccessfulTime;
  };
  const Case cases[] = {
      {kFmuStepError, 0, 1.0, fmi3Error, false, false, 0, 1.0},
      {kFmuStepFinished, 0, kAtTarget, fmi3OK, false, false, 1, 1.5},
      {kFmuStepEndReached, 0, kAtTarget, fmi3OK, false, false, 1, 1.5},
      // Ended before the step end (the stop time): the time reached, and Discard.
      {kFmuStepFinished, 0, 1.3, fmi3Discard, false, false, 1, 1.3},
      {kFmuStepEndReached, 1, 1.3, fmi3Discard, false, false, 1, 1.3},
      {kFmuStepEarlyOrUnwound, 0, 1.4, fmi3Fatal, false, false, 0, 1.4},
      {kFmuStepEarlyOrUnwound, 1, kAtTarget, fmi3OK, false, true, 1, 1.25},
      // Terminated by the model: the time it reached, not the step end.
      {kFmuStepTerminated, 0, 1.2, fmi3Discard, true, false, 1, 1.2},
      {kFmuStepTerminated, 1, 1.2, fmi3Discard, true, false, 1, 1.2},
  };
  for (const Case &c : cases) {
    SetUp();
    enterMode(kFmuStepMode);
    fmi3Binding.earlyReturnAllowed = c.earlyReturnAllowed;
    fake.stepResult = c.result;
    fake.lastSuccessfulTime = 1.0;
    fake.stepEndsAt = c.endsAt;
    // Importers may hand in flags that were never initialized.
    bool event = true, terminate = true, early = true;
    double last = -1.0;
    EXPECT_EQ(fmi3DoStep(instance, 1.0, 0.5, false, &event, &terminate, &early, &last), c.status)
        << c.result << "/" << c.earlyReturnAllowed;
    EXPECT_EQ(terminate, c.terminate);
    EXPECT_EQ(early, c.early);
    EXPECT_FALSE(event);
    EXPECT_EQ(last, c.lastSuccessfulTime);
    EXPECT_EQ(fake.stepTarget, 1.5);
    EXPECT_EQ(fmi3Binding.lastStepFlags, c.lastStepFlags);
    EXPECT_EQ(fmi3Binding.terminatedFlag, c.terminate ? 1 : 0);
    EXPECT_TRUE(texts().empty());
  }
}

TEST_F(ExportLayer, EventModeStepsReportEventsAndAcceptNullOutputs) {
  fmi3Binding.eventModeUsed = 1;
  enterMode(kFmuStepMode);
  fake.stepEventFlagOut = 1;
  bool event = false;
  double last = 0.0;
  EXPECT_EQ(fmi3DoStep(instance, 0.0, 0.1, false, &event, nullptr, nullptr, &last), fmi3OK);
  EXPECT_TRUE(event);
  EXPECT_EQ(fake.stepLength, -1.0);  // the plain step did not run
  EXPECT_EQ(fmi3DoStep(instance, 0.1, 0.1, false, nullptr, nullptr, nullptr, nullptr), fmi3OK);
  EXPECT_DOUBLE_EQ(fake.stepTarget, 0.2);
  // Without event mode (early return alone) the importer is never told of events.
  fmi3Binding.eventModeUsed = 0;
  fmi3Binding.earlyReturnAllowed = 1;
  event = true;
  EXPECT_EQ(fmi3DoStep(instance, 0.2, 0.1, false, &event, nullptr, nullptr, &last), fmi3OK);
  EXPECT_FALSE(event);
}

TEST_F(ExportLayer, AStepStartsAtTheFmusTimeAndEndsAtAFiniteOne) {
  enterMode(kFmuStepMode);
  const double inf = HUGE_VAL, nan = std::nan("");
  struct Case {
    double point, h;
    const char *said;
  };
  const Case cases[] = {
      {5.0, 0.1, "fmi3DoStep: currentCommunicationPoint = 5 is not the FMU's time 2"},
      {-1.0, 0.1, "fmi3DoStep: currentCommunicationPoint = -1 is not the FMU's time 2"},
      {nan, 0.1, "fmi3DoStep: a step of 0.1 from nan does not end at a finite time"},
      {-inf, 1.0, "fmi3DoStep: a step of 1 from -inf does not end at a finite time"},
      {2.0, inf, "fmi3DoStep: a step of inf from 2 does not end at a finite time"},
  };
  for (const Case &c : cases) {
    fake.lastSuccessfulTime = 2.0;
    fake.stepTarget = -7.0;
    bool event = true;
    double last = -1.0;
    EXPECT_EQ(fmi3DoStep(instance, c.point, c.h, false, &event, nullptr, nullptr, &last), fmi3Error);
    EXPECT_EQ(fake.stepTarget, -7.0) << "no step was made";
    EXPECT_EQ(last, 2.0) << "the FMU's time";
    const std::vector<std::string> said = texts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind(c.said, 0), 0u) << said[0];
  }
  // Rounding of the importer's sum of step sizes is no other point.
  fake.lastSuccessfulTime = 0.1 + 0.2;
  EXPECT_EQ(fmi3DoStep(instance, 0.3, 0.1, false, nullptr, nullptr, nullptr, nullptr), fmi3OK);
  // Without a stop time the run cannot pass the experiment's end (1e30).
  fake.method.grid = 8;
  fake.experiment.StopTime = 1e30;
  fake.lastSuccessfulTime = 1.0;
  EXPECT_EQ(fmi3DoStep(instance, 1.0, 1e300, false, nullptr, nullptr, nullptr, nullptr), fmi3Error);
  EXPECT_EQ(texts(), std::vector<std::string>{
                         "fmi3DoStep: a step to 1e+300 goes beyond 1e+30, the largest time this "
                         "run reaches"});
}

// A run that went past the step's end is no step the importer asked for: Error
// with the time reached, never OK; the end itself and the step's rounding are OK.
TEST_F(ExportLayer, AStepThatEndsPastItsEndIsAnError) {
  const struct {
    double endsAt;
    fmi3Status status;
  } cases[] = {{100.0, fmi3Error}, {1.5 + 1e-6, fmi3Error}, {1.5 + 1e-12, fmi3OK}, {1.5, fmi3OK}};
  for (const auto &c : cases) {
    SetUp();
    enterMode(kFmuStepMode);
    fake.stepResult = kFmuStepEndReached;
    fake.lastSuccessfulTime = 1.0;
    fake.stepEndsAt = c.endsAt;
    bool event = false, terminate = false, early = false;
    double last = -1.0;
    EXPECT_EQ(fmi3DoStep(instance, 1.0, 0.5, false, &event, &terminate, &early, &last), c.status)
        << c.endsAt;
    EXPECT_EQ(last, c.endsAt);
    EXPECT_EQ(texts().empty(), c.status == fmi3OK) << c.endsAt;
  }
}

// A step size that is negative, or not a number, is refused with what is wrong
// with it.
TEST_F(ExportLayer, NegativeStepSizeIsRefusedAndChangesNothing) {
  enterMode(kFmuStepMode);
  for (const auto &[h, message] : refusedStepSizes("fmi3DoStep")) {
    bool event = true, terminate = true, early = true;
    double last = -1.0;
    fake.stepTarget = -7.0;
    fake.lastSuccessfulTime = 2.0;
    EXPECT_EQ(fmi3DoStep(instance, 2.0, h, false, &event, &terminate, &early, &last), fmi3Error);
    EXPECT_EQ(fake.stepTarget, -7.0) << "no step was made";
    EXPECT_FALSE(event || terminate || early);
    EXPECT_EQ(last, 2.0);
    EXPECT_EQ(texts(), std::vector<std::string>{message}) << h;
  }
}

TEST_F(ExportLayer, StateResultsMapAndTheModeTravelsWithTheState) {
  enterMode(kFmuStepMode);
  fmi3FMUState state = nullptr;
  ASSERT_EQ(fmi3GetFMUState(instance, &state), fmi3OK);
  EXPECT_NE(state, nullptr);
  EXPECT_EQ(fake.stateMode, kFmuStepMode);
  enterMode(kFmuEventMode);
  EXPECT_EQ(fmi3SetFMUState(instance, state), fmi3OK);
  EXPECT_EQ(fmi3Binding.FmuMode, kFmuStepMode);
  EXPECT_EQ(fmi3FreeFMUState(instance, &state), fmi3OK);
  EXPECT_EQ(state, nullptr);
  // Every failure of the run-time is Fatal, releasing one included, but for a
  // state that set-state refused before it applied anything of it (it does not
  // fit, or the run cannot be initialized for it) and one get-state did not hand
  // out because set-state would refuse it (2): Error, and the mode stays.
  ASSERT_EQ(fmi3GetFMUState(instance, &state), fmi3OK);
  enterMode(kFmuEventMode);
  for (int32_t result : {1, 2, 3, 99}) {
    fake.stateResult = result;
    EXPECT_EQ(fmi3GetFMUState(instance, &state), result == 2 ? fmi3Error : fmi3Fatal) << result;
    EXPECT_EQ(fmi3SetFMUState(instance, state), result == 2 || result == 3 ? fmi3Error : fmi3Fatal)
        << result;
    EXPECT_EQ(fmi3Binding.FmuMode, kFmuEventMode) << result;
    EXPECT_EQ(fmi3FreeFMUState(instance, &state), fmi3Fatal) << result;
  }
  fake.stateResult = 0;
  EXPECT_EQ(fmi3FreeFMUState(instance, &state), fmi3OK);
  EXPECT_TRUE(texts().empty());
}
