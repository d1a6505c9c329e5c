// Output points, events and the terminal section over the fixture model: failed
// points, how many points an event stores, failed and terminating event
// iterations, and the terminal section's result.
#include <gtest/gtest.h>

#include <string>

#include "driver/output_events.h"
#include "support/driver_fixture.h"

namespace {

// Input value handed out by the importer's intermediate-update callback.
double &importerInput() {
  static double value = 0;
  return value;
}

void importerUpdate(void *, double, bool, bool, bool, bool, bool *, double *) {
  double *u = dsRealStorage(dsCurrentRecord()->driver.vec.u);
  u[0] = importerInput();
}

// The fixture run from 0 to 1 with DASSL, stopped at its output point 0.25.
struct AtOutputPoint {
  explicit AtOutputPoint(const FixtureConfig &config = FixtureConfig{}) : f(config) {
    EXPECT_EQ(f.init(), 0) << DriverFixture::all();
    startFixtureRun(f, 0, 1, 0.25);
    EXPECT_EQ(call(), kDriverContinue);
    EXPECT_EQ(call(), kDriverContinue);
  }
  fint call() { return driverCall(); }
  // Makes the next call handle an event at the current time.
  void requestEvent(int flag) {
    DriverState &d = f.driver();
    d.eventFlags[flag] = 1;
    d.eventPending = 1;
    d.ACTION = kActionIntegrate;
  }
  DriverFixture f;
};

TEST(OutputPoint, FailedEvaluationIsSkippedOnlyWhenTheModelAsksForIt) {
  struct Case {
    int32_t skip;
    int32_t quiet;
    int32_t status;
    fint result;
    fint pending;
    bool text;
  };
  const Case cases[] = {
      {0, 0, 7, kOutputFailed, 2, false},
      {1, 0, 7, kOutputSkipped, 0, true},
      {1, kSettingsQuiet, 7, kOutputSkipped, 0, false},
      {1, 0, -888, kOutputFailed, 2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    AtOutputPoint a;
    SettingsRecord *settings = a.f.record().settingsRecord;
    settings->outputPointSkip = c.skip;
    settings->flags |= c.quiet;
    const int32_t points = a.f.driver().outputPointCount;
    FixtureModel::current().status = c.status;
    DriverFixture::calls().clear();
    a.f.driver().callbackControl[0] = 0;
    fint result = -1, pending = -1;
    aadsOutputPoint(kOutputConsistent, &result, &pending);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(pending, c.pending);
    EXPECT_EQ(DriverFixture::all().find("Skipping output point") != std::string::npos, c.text)
        << DriverFixture::all();
    EXPECT_EQ(a.f.driver().outputPointCount, points) << "no point was stored";
  }
}

TEST(Event, StoresTwoPointsOnlyWhenTheEventChangedTheResults) {
  struct Case {
    double input;
    int32_t resultRowMode;
    int32_t newPoints;
    int32_t restarts;  // a changed input restarts the method, an unchanged one does not
  };
  const Case cases[] = {{0.0, 1, 1, 0}, {5.0, 2, 2, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    AtOutputPoint a;
    DriverState &d = a.f.driver();
    dsInstance &r = a.f.record();
    r.cosim.intermediateUpdate = &importerUpdate;
    r.cosim.requiredIntermediateInputs = 1;
    importerInput() = c.input;
    d.lastInputTime = d.T;  // the importer's value arrives with the input event
    const int32_t points = d.outputPointCount;
    const int32_t restarts = d.restartTotal;
    const double before = a.f.real(d.vec.y)[0];
    a.requestEvent(3);
    ASSERT_EQ(a.call(), kDriverContinue) << DriverFixture::all();
    EXPECT_EQ(d.ACTION, kActionAfterEvent);
    EXPECT_EQ(d.inputEventCount, 1);
    EXPECT_EQ(d.resultRowMode, c.resultRowMode);
    EXPECT_EQ(d.outputPointCount, points + c.newPoints);
    EXPECT_EQ(d.restartTotal, restarts + c.restarts);
    EXPECT_EQ(a.f.real(d.vec.yPre)[0], before) << "the saved row keeps the pre-event outputs";
    EXPECT_EQ(a.f.real(d.vec.y)[0], before + c.input);
    r.cosim.requiredIntermediateInputs = 0;
  }
}

// An event without a pre-event point (no output due, no evgrid, crossing
// functions present) whose iteration ends with the model status given.
struct IterationOnly : AtOutputPoint {
  IterationOnly() : AtOutputPoint(withRelation()) {
    f.settings().method.evgrid = 0;
    f.driver().outputDue = 0;
  }
  static FixtureConfig withRelation() {
    FixtureConfig c;
    c.relations = 1;
    return c;
  }
};

TEST(Event, TerminateRequestedByTheModelEndsTheRunWithResultThree) {
  IterationOnly a;
  DriverState &d = a.f.driver();
  a.requestEvent(2);
  FixtureModel::current().status = -999;
  EXPECT_EQ(a.call(), kDriverTerminate) << DriverFixture::all();
  EXPECT_EQ(d.pendingStatus, kPendingError);
  EXPECT_EQ(d.ACTION, kActionAfterEvent);
  EXPECT_EQ(d.stepEventCount, 1);
}

TEST(Event, FailedIterationRestoresTheRowAndReportsAtTheNextCall) {
  IterationOnly a;
  DriverState &d = a.f.driver();
  const double t = d.T;
  a.f.real(d.vec.xPre)[0] = 42;  // the saved row
  a.f.real(d.vec.uPre)[0] = 43;
  a.requestEvent(2);
  FixtureModel::current().status = 7;
  EXPECT_EQ(a.call(), kDriverContinue) << DriverFixture::all();
  EXPECT_EQ(d.pendingStatus, kPendingError);
  EXPECT_EQ(a.f.real(d.vec.x)[0], 42) << "the current row is the saved row again";
  EXPECT_EQ(a.f.real(d.vec.u)[0], 43);
  EXPECT_EQ(a.f.real(d.vec.currentRow)[0], t) << "but keeps its time";
  FixtureModel::current().status = 0;
  EXPECT_EQ(a.call(), kDriverError);
  EXPECT_EQ(d.terminationKind, 2);
}

// The terminal section of a run that has ended: the standalone program's run
// releases the method's work storage; an embedded instance (an FMU's Terminate)
// stays initialized and keeps it, for the states its importer still takes.
TEST(TerminalSection, SoftResultsCountAsSuccessAndTheEndedStandaloneRunReleasesItsMethod) {
  struct Case {
    int32_t status;
    int32_t success;
  };
  const Case cases[] = {{0, 1}, {-999, 1}, {-995, 1}, {-990, 1}, {7, 0}, {-998, 0}, {-888, 0}};
  for (const Case &c : cases) {
    for (const int32_t embedded : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.status << (embedded != 0 ? ", embedded" : ""));
      AtOutputPoint a;
      DriverState &d = a.f.driver();
      ASSERT_NE(d.vec.DUM, 0);
      const int32_t fixtureEmbedded = a.f.record().embedded;
      a.f.record().embedded = embedded;
      d.terminationKind = 1;
      FixtureModel::current().status = c.status;
      EXPECT_EQ(aadsTerminal(a.f.real(d.vec.y)), c.success);
      EXPECT_EQ(d.vec.DUM == 0, embedded == 0) << "the method's work storage is released";
      EXPECT_EQ(d.LDUM == 0, embedded == 0);
      FixtureModel::current().status = 0;
      a.f.record().embedded = fixtureEmbedded;
    }
  }
}

TEST(TerminalSection, RunningInstanceKeepsItsMethod) {
  AtOutputPoint a;
  DriverState &d = a.f.driver();
  EXPECT_EQ(aadsTerminal(a.f.real(d.vec.y)), 1);
  EXPECT_NE(d.vec.DUM, 0);
}

}  // namespace
