// Communication steps, input and output derivatives and terminate of a real
// tarvane instance through the co-simulation interface.
#include <filesystem>
#include <string>

#include "driver/driver_setup.h"
#include "fmi/communication_steps.h"
#include "fmi/cosim_internal.h"
#include "runtime/error_recovery.h"
#include "runtime/typed_storage.h"
#include "support/cosim_instance.h"

namespace {

class Steps : public CosimInstance {
 protected:
  void SetUp() override {
    CosimInstance::SetUp();
    ASSERT_EQ(set(kGainK, 3.0), kFmuCallOk);
    ASSERT_EQ(set(kU, 2.0), kFmuCallOk);
    ASSERT_EQ(initialize(), 1) << MessageCapture::take();
    MessageCapture::take();
  }
  const DriverState &driver() { return instance->driver; }
};

TEST_F(Steps, PlainStepsReachTheirEndOrTheStopTime) {
  EXPECT_EQ(fmuDoStep(instance, 0.0), kFmuStepFinished) << "a zero-length step is an event update";
  EXPECT_EQ(driver().T, 0.0);
  EXPECT_EQ(fmuDoStep(instance, 0.25), kFmuStepEndReached);
  EXPECT_DOUBLE_EQ(get(kTime), 0.25);
  EXPECT_EQ(get(kGainY), 6.0);
  EXPECT_EQ(fmuDoStepTo(instance, 0.5), kFmuStepEndReached);
  EXPECT_DOUBLE_EQ(get(kTime), 0.5);
  EXPECT_EQ(driver().runEndTime, 1.0) << "between steps the run ends at the stop time";
  EXPECT_EQ(driver().endGuard, 1.0 - 1.0 * 10 * 1e-14);
  EXPECT_EQ(fmuDoStep(instance, 0.75), kFmuStepEndReached) << "the stop time ends the step";
  EXPECT_DOUBLE_EQ(get(kTime), 1.0);
  EXPECT_EQ(fmuDoStep(instance, 0.5), kFmuStepFinished) << "the run is over";
  EXPECT_DOUBLE_EQ(get(kTime), 1.0);
  EXPECT_EQ(currentInstance, nullptr);
  EXPECT_EQ(fmuDoStepTo(nullptr, 1.0), kFmuStepEarlyOrUnwound);
  EXPECT_EQ(fmuDoStep(nullptr, 1.0), kFmuStepError);
}

TEST_F(CosimInstance, WithoutEnforcedStopTimeTheStepsPassTheExperimentsEnd) {
  // As the FMI 3.0 binding sets up an experiment without a stop time.
  ExperimentRecord e;
  fmuGetExperiment(&e, instance);
  e.StopTime = 1e30;
  fmuSetExperiment(instance, &e);
  MethodRecord m;
  fmuGetMethod(&m, instance);
  m.grid |= 8;
  fmuSetMethod(instance, &m);
  ASSERT_EQ(fmuInitialize(instance), 1);
  EXPECT_EQ(fmuDoStep(instance, 1.5), kFmuStepEndReached);
  EXPECT_DOUBLE_EQ(get(kTime), 1.5);
  EXPECT_EQ(fmuDoStep(instance, 1e6), kFmuStepEndReached);
  EXPECT_DOUBLE_EQ(get(kTime), 1e6 + 1.5);
}

// The event-aware step reports, and may return early at, an event strictly inside
// the step only: the output points of the experiment's grid (every 0.01 s) and the
// restart an input change asks for at the step's start are no events.
TEST_F(Steps, EventAwareStepReportsOnlyEventsInsideTheStep) {
  double target = 0.05;
  int32_t eventFlag = 0;
  EXPECT_EQ(fmuDoStepEvents(instance, &target, 0.0, &eventFlag, 1), kFmuStepEndReached);
  EXPECT_EQ(eventFlag, 0) << "output points are no events";
  EXPECT_DOUBLE_EQ(driver().T, 0.05);
  EXPECT_EQ(target, 0.05);
  ASSERT_EQ(set(kU, 4.0), kFmuCallOk);
  target = 0.1;
  EXPECT_EQ(fmuDoStepEvents(instance, &target, 0.0, &eventFlag, 1), kFmuStepEndReached);
  EXPECT_EQ(eventFlag, 0) << "the input change is handled at the step's start";
  EXPECT_DOUBLE_EQ(get(kGainY), 12.0);

  // A time event at 0.15, inside the next step.
  for (int32_t earlyReturn : {1, 0}) {
    SCOPED_TRACE(earlyReturn);
    DriverState &d = instance->driver;
    const double from = d.T;
    d.TEVENT[0] = d.TEVENT[1] = from + 0.05;
    d.timeEventPending = 1;
    d.stopKind = 2;
    currentInstance = instance;
    aadsNextEvent();
    currentInstance = nullptr;
    target = from + 0.1;
    eventFlag = 0;
    EXPECT_EQ(fmuDoStepEvents(instance, &target, 0.0, &eventFlag, earlyReturn),
              earlyReturn ? kFmuStepEarlyOrUnwound : kFmuStepEndReached);
    EXPECT_EQ(eventFlag, 1);
    EXPECT_NEAR(target, earlyReturn ? from + 0.05 : from + 0.1, 1e-12) << "the time reached";
    EXPECT_EQ(target, driver().T);
    EXPECT_EQ(driver().runEndTime, 1.0);
  }
  EXPECT_EQ(fmuDoStepEvents(instance, nullptr, 0.0, nullptr, 0), kFmuStepError);
}

// A sample clock of period 0.05 from 0 ticks for the seventh time at 7 * 0.05 =
// 0.35000000000000003, a spacing of doubles past a StopTime of 0.35, where the
// driver takes the tick and the end as one time. The step to the StopTime once
// failed on it ("TSTOP ... before TOUT"); it ends at the StopTime with the tick
// handled there, once.
TEST_F(CosimInstance, ATickJustPastTheStopTimeIsHandledAtTheStopTime) {
  ExperimentRecord e;
  fmuGetExperiment(&e, instance);
  e.StartTime = 0.0;
  e.StopTime = 0.35;
  fmuSetExperiment(instance, &e);
  ASSERT_EQ(set(kU, 2.0), kFmuCallOk);
  ASSERT_EQ(fmuInitialize(instance), 1) << MessageCapture::all();
  DriverState &d = instance->driver;
  const double tick = 7 * 0.05;
  ASSERT_GT(tick, 0.35);
  d.TEVENT[0] = d.TEVENT[1] = tick;
  d.timeEventPending = 1;
  d.stopKind = 2;
  currentInstance = instance;
  aadsNextEvent();
  currentInstance = nullptr;
  EXPECT_EQ(fmuDoStepTo(instance, 0.35), kFmuStepEndReached) << MessageCapture::all();
  EXPECT_EQ(get(kTime), 0.35);
  EXPECT_EQ(d.timeEventCount, 1);
  EXPECT_EQ(get(kGainY), 4.0);
  EXPECT_EQ(fmuDoStep(instance, 0.05), kFmuStepFinished) << "the run is over";
  EXPECT_EQ(d.timeEventCount, 1);
}

// RKFIX4 with the fixed step 0.1 steps on its own grid k·0.1 and ends a step at
// the first grid point at or past the step's end: a step that is not a whole
// number of fixed steps is reported (the event-aware step the first time only)
// and ends past its target. The plain step keeps the importer's own times: its
// next step ends at the sum of the steps, back on the importer's grid.
class FixedSteps : public CosimInstance {
 protected:
  void SetUp() override {
    CosimInstance::SetUp();
    ExperimentRecord e;
    fmuGetExperiment(&e, instance);
    e.StartTime = 0.0;
    e.StopTime = 1.0;
    e.Algorithm = 14;
    e.MaxFixedStep = 0.1;
    fmuSetExperiment(instance, &e);
    ASSERT_EQ(fmuInitialize(instance), 1) << MessageCapture::all();
    MessageCapture::take();
  }
  int32_t stepTo(double target) {
    int32_t eventFlag = 0;
    const int32_t result = fmuDoStepEvents(instance, &target, 0.0, &eventFlag, 1);
    EXPECT_EQ(eventFlag, 0);
    return result;
  }
  struct Case {
    double to;          // the step's length (plain) or target (event-aware)
    double reached;     // T afterwards
    const char *said;   // the message, or "" for none
  };
  void check(const Case &c, int32_t result) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(result, kFmuStepEndReached);
    EXPECT_NEAR(instance->driver.T, c.reached, 1e-12);
    const std::string said = MessageCapture::take();
    EXPECT_EQ(said.find("not an exact multiple") != std::string::npos, *c.said != '\0') << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
};

TEST_F(FixedSteps, PlainStepsOffTheGridAreReportedOnceAndKeepTheImportersTimes) {
  const Case cases[] = {
      {0.25, 0.3,
       "Error: Communication step-size 0.25 is not an exact multiple of fixed step-size 0.1"},
      {0.25, 0.5, ""},  // to 0.25 + 0.25, not 0.3 + 0.25
      {0.25, 0.8, ""},  // the grid point past 0.75
      {0.25, 1.0, ""},  // to the stop time
  };
  for (const Case &c : cases) check(c, fmuDoStep(instance, c.to));
}

TEST_F(FixedSteps, EventAwareStepOffTheGridEndsPastItsTargetAndSaysSoOnce) {
  const Case cases[] = {
      {0.2, 0.2, ""},
      {0.5, 0.5, ""},  // 0.3 / 0.1 is not exactly 3 in floating point
      {0.75, 0.8,
       "Error: Communication step-size 0.25 is not an exact multiple of fixed step-size 0.1 "
       "(not repeating)"},
      {0.95, 1.0, ""},
  };
  for (const Case &c : cases) check(c, stepTo(c.to));
}

TEST_F(FixedSteps, AStepShorterThanTheFixedStepBecomesTheFixedStep) {
  const Case cases[] = {{0.05, 0.05, ""}, {0.05, 0.1, ""}};
  for (const Case &c : cases) check(c, fmuDoStep(instance, c.to));
}

TEST_F(FixedSteps, AShorterStepAfterGridStepsGoesForward) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(fmuDoStep(instance, 0.1), kFmuStepEndReached);
  ASSERT_NEAR(instance->driver.T, 0.5, 1e-12);
  // 0.06 becomes the fixed step; the method's grid k·0.06 has no point at 0.5:
  // the step goes to 0.54 and 0.6, not back to 0.36 first.
  const int32_t steps = instance->driver.IINFO[kIinfoSteps - 1];
  check({0.06, 0.6, ""}, fmuDoStep(instance, 0.06));
  EXPECT_EQ(instance->driver.IINFO[kIinfoSteps - 1] - steps, 2);
}

TEST_F(FixedSteps, ALongerStepAfterShorterOnesKeepsToItsOwnGrid) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(fmuDoStep(instance, 0.1), kFmuStepEndReached);
  check({0.03, 0.54, ""}, fmuDoStep(instance, 0.03));
  // Counted on the grid k·0.03, the next point on the grid k·0.06 would be 1.14:
  // one step ten times the fixed step. The first point after 0.54 is 0.6.
  const int32_t steps = instance->driver.IINFO[kIinfoSteps - 1];
  check({0.06, 0.6, ""}, fmuDoStep(instance, 0.06));
  EXPECT_EQ(instance->driver.IINFO[kIinfoSteps - 1] - steps, 1);
}

// The importer's intermediate update that fails the step from inside the model's
// input evaluation, as a fatal error would.
void fatalInsideTheStep(void *, double, bool, bool, bool, bool, bool *, double *) {
  unwindToInnermostJumpPoint(5);
}

TEST_F(Steps, FatalErrorInsideAStepLeavesTheRunsEndTime) {
  ASSERT_EQ(fmuDoStep(instance, 0.1), kFmuStepEndReached);
  instance->cosim.intermediateUpdate = &fatalInsideTheStep;
  instance->cosim.requiredIntermediateInputs = 1;
  EXPECT_EQ(fmuDoStep(instance, 0.1), kFmuStepEarlyOrUnwound);
  EXPECT_EQ(currentInstance, nullptr);
  EXPECT_EQ(driver().runEndTime, 1.0);
  instance->cosim.requiredIntermediateInputs = 0;
  EXPECT_NE(fmuDoStep(instance, 0.2), kFmuStepError);
  EXPECT_GT(driver().T, 0.25) << "later steps still advance";
}

// A model whose evaluation fails fatally, past its own recovery point.
int fatalEvaluation(int32_t *, int32_t *, const ModelEvaluationArgs *, int32_t *) {
  unwindToInnermostJumpPoint(5);
}

TEST_F(Steps, FatalErrorInTheEventUpdateOfARefreshFailsTheRead) {
  ASSERT_EQ(fmuDoStep(instance, 0.1), kFmuStepEndReached);
  ASSERT_EQ(set(kU, 5.0), kFmuCallOk);  // the next read runs the event update first
  const ModelEvaluateEntry model = instance->model.evaluate;
  instance->model.evaluate = fatalEvaluation;
  const uint32_t reference = kGainY;
  double y = -1.0;
  EXPECT_EQ(fmuGetReals(instance, &reference, 1, &y), kFmuCallInternalError);
  EXPECT_EQ(y, -1.0) << "nothing read";
  EXPECT_EQ(currentInstance, nullptr);
  instance->model.evaluate = model;
}

TEST_F(Steps, InputDerivativesMakeTheInputATaylorPolynomialOfTheStep) {
  // Orders and variables the model does not declare: the whole call is refused,
  // its declared entries too.
  const uint32_t refused[] = {kU, kU, kU, kU, kGainK, kU + 1};
  const int32_t refusedOrders[] = {1, 2, 0, 13, 1, 1};
  const double refusedValues[] = {9.0, 9.0, 9.0, 9.0, 9.0, 9.0};
  EXPECT_EQ(SetRealInputDerivatives(instance, refused, 6, refusedOrders, refusedValues), 0);
  const std::string said = MessageCapture::take();
  for (const char *text :
       {"order of #r83886080# is 0 which is less than 1",
        "max order is 12 order of #r83886080# is 13 which is more than this",
        "variable #r16777216# is not an input", "valuereference #r83886081# is not valid"}) {
    EXPECT_NE(said.find(text), std::string::npos) << said;
  }
  EXPECT_EQ(instance->cosim.inputDerivativeOrder, 0) << "nothing stored";

  const uint32_t references[] = {kU, kU};
  const int32_t orders[] = {1, 2};
  const double values[] = {2.0, 8.0};
  EXPECT_EQ(SetRealInputDerivatives(instance, references, 2, orders, values), 1);
  EXPECT_EQ(instance->cosim.inputDerivativeOrder, 2);
  ASSERT_EQ(fmuDoStep(instance, 0.5), kFmuStepEndReached);
  // u(0.5) = 2 + 0.5 * 2 + 0.25 / 2 * 8
  EXPECT_DOUBLE_EQ(get(kU), 4.0);
  EXPECT_DOUBLE_EQ(get(kGainY), 12.0);
  EXPECT_EQ(instance->cosim.inputDerivatives[0], 2.0) << "row 0: the inputs at the step start";
}

TEST_F(Steps, InputDerivativeStoreKeepsOrdersOneToTwelve) {
  struct Case {
    int32_t order, index, result;
  };
  for (const Case &c : {Case{12, 0, 0}, Case{1, 0, 0}, Case{0, 0, -1}, Case{13, 0, -1},
                        Case{-1, 0, -1}, Case{1, 1, -1}, Case{1, -1, -1}}) {
    SCOPED_TRACE(c.order);
    EXPECT_EQ(inputDerivativeStore(instance, c.order, c.index, 7.0), c.result);
  }
  EXPECT_EQ(instance->cosim.inputDerivatives[12], 7.0);
  EXPECT_EQ(instance->cosim.inputDerivativeOrder, 12);
}

TEST_F(Steps, OutputDerivativesAreBackwardDifferencesOfTheLastStep) {
  ASSERT_EQ(fmuDoStep(instance, 0.1), kFmuStepEndReached);
  CosimState &c = instance->cosim;
  const double *y = cosim::realIn(instance, driver().vec.y);
  c.savedOutputTime = driver().T - 0.5;
  c.savedOutputs[1] = y[1] - 1.0;
  const int32_t first = 1;
  double value = -1.0;
  EXPECT_EQ(GetRealOutputDerivatives(instance, &kEventCounter, 1, &first, &value), 1);
  EXPECT_DOUBLE_EQ(value, 2.0);
  // Orders and variables the model does not declare: refused, nothing written, not
  // even the declared entry beside them.
  struct Case {
    uint32_t reference;
    int32_t order;
    const char *said;
  };
  for (const Case &refused : {Case{kEventCounter, 2, "Only Order 1 is supported"},
                              Case{kU, 1, "variable #r83886080# is not an output"},
                              Case{0x04000005, 1,
                                   "GetRealOtuputDerivatives: valuereference #r67108869# is "
                                   "not valid"}}) {
    const uint32_t references[] = {kEventCounter, refused.reference};
    const int32_t orders[] = {1, refused.order};
    double values[] = {-1, -1};
    EXPECT_EQ(GetRealOutputDerivatives(instance, references, 2, orders, values), 0);
    EXPECT_EQ(values[0], -1) << refused.said;
    EXPECT_EQ(values[1], -1) << refused.said;
    EXPECT_NE(MessageCapture::take().find(refused.said), std::string::npos) << refused.said;
  }
  c.savedOutputTime = driver().T;
  EXPECT_EQ(GetRealOutputDerivatives(instance, &kEventCounter, 1, &first, &value), 1);
  EXPECT_EQ(value, 0.0) << "no time since the saved outputs";
}

TEST_F(Steps, TerminateWritesTheFileAtEveryCallAndReportsAMissedSteadyState) {
  ASSERT_EQ(fmuDoStep(instance, 0.1), kFmuStepEndReached);
  const std::string path = directory.file("dsfinal.txt");
  EXPECT_EQ(fmuTerminate(instance), 0);
  EXPECT_TRUE(std::filesystem::remove(path));
  EXPECT_EQ(fmuTerminate(instance), 0);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(currentInstance, nullptr);
  instance->settings.gridBitFlags[0] = 1;  // stop at a steady state was asked for
  EXPECT_EQ(fmuTerminate(instance), 3);
  instance->settings.gridBitFlags[0] = 0;
  EXPECT_EQ(fmuTerminate(nullptr), 3);
}

}  // namespace
