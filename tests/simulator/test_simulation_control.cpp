// Simulation start and end of a real instance: the copies of the experiment input,
// the solver notes, the terminal section, and the texts and statistics of the end
// message.
#include <cstring>
#include <string>
#include <vector>

#include "driver/integration_driver.h"
#include "files/amat.h"
#include "fmi/cosim_internal.h"
#include "fmi/fmu_state.h"
#include "simulator/simulation_end.h"
#include "simulator/simulation_start.h"
#include "support/cosim_instance.h"

namespace {

// Runs body with the instance current, as the co-simulation entries do.
template <class Body>
void withCurrent(dsInstance *instance, Body body) {
  cosim::CurrentInstanceScope current(instance);
  body();
}

int32_t optionWithSparseSystems(int32_t key) { return key == 23 ? 1 : modelIntegerOption(key); }

int failingEvaluation(int32_t *, int32_t *, const ModelEvaluationArgs *, int32_t *ierr) {
  *ierr = 1;
  return 0;
}

}  // namespace

TEST_F(CosimInstance, NegativeGridAndNominalsReachTheDriver) {
  InitialRow *state = row(kCategoryState);
  ASSERT_NE(state, nullptr);
  withCurrent(instance, [&] {
    VelkrunInput record = instance->input;
    record.method.grid = -17;  // sign and bit 4 are flags for the driver
    state->nominal = 0.0;
    velkrunInputApply(&record);
    const DriverSettings &s = instance->settings;
    EXPECT_EQ(s.method.grid, 1);
    EXPECT_EQ(s.gridSignFlags[0] + s.gridSignFlags[1] + s.gridSignFlags[2], 3);
    EXPECT_EQ(s.gridBitFlags[0], 1);  // stop at a steady state
    double *scale = cosim::realIn(instance, instance->driver.vec.scale);
    EXPECT_EQ(scale[0], 1.0);

    state->nominal = -2.0;
    velkrunInputApply(&record);
    EXPECT_EQ(scale[0], 2.0);
    stateScaleSigns(&record);
    EXPECT_EQ(scale[0], -2.0);
  });
}

// A record with more rows of a category than the model's vector of it holds (an
// old-format file once turned the dummy state into a parameter) is refused before
// anything reaches the instance.
TEST_F(CosimInstance, RecordThatDoesNotFitTheModelIsRefusedWhole) {
  struct Case {
    uint8_t from, to;
    const char *message;
  } cases[] = {
      {kCategoryState, kCategoryParameter,
       "The experiment input does not fit the model:\n"
       "2 of its initial rows are parameters, but the model has 1.\n"},
      {kCategoryDerivative, kCategoryState,
       "The experiment input does not fit the model:\n"
       "2 of its initial rows are states, but the model has 1.\n"},
  };
  for (const Case &c : cases) {
    withCurrent(instance, [&] {
      VelkrunInput record = instance->input;
      std::vector<InitialRow> rows(record.rows, record.rows + record.ni);
      for (InitialRow &r : rows) {
        if (r.category == c.from) r.category = c.to;
      }
      record.rows = rows.data();
      record.experiment.StopTime = 99;
      MessageCapture::take();
      EXPECT_EQ(velkrunInputApply(&record), 1);
      EXPECT_EQ(MessageCapture::take(), std::string("\n... Error message from tarvane\n") + c.message + "\n");
      EXPECT_NE(instance->settings.stopTime, 99.0) << "nothing copied";
      EXPECT_EQ(velkrunInputApply(&instance->input), 0);
    });
  }
}

TEST_F(CosimInstance, SparseSystemNoteWithoutSparseSolver) {
  instance->model.integerOption = optionWithSparseSystems;
  withCurrent(instance, [&] { EXPECT_EQ(solverSelection(&instance->input), 0); });
  EXPECT_EQ(MessageCapture::take(), "\nUsing SuperLU sparse solver for 1 system of equations.\n");
  EXPECT_EQ(instance->simulation.daeWords, 0);
}

// The start still due after initialization runs once; without it nothing runs.
TEST_F(CosimInstance, PendingStartRunsOnlyWhenDueAndReportsItsFailure) {
  ASSERT_EQ(initialize(), 1);
  DriverState &d = instance->driver;
  ASSERT_EQ(d.ACTION, kActionStart);
  withCurrent(instance, [&] {
    EXPECT_EQ(pendingInitCheck(), 0);
    const int32_t after = d.ACTION;
    EXPECT_NE(after, kActionStart) << "the start output was produced";
    const DriverState before = d;
    EXPECT_EQ(pendingInitCheck(), 0);
    EXPECT_EQ(d.ACTION, after);
    EXPECT_EQ(d.T, before.T);
    EXPECT_EQ(d.IDID, before.IDID);

    // A start whose model evaluation fails: the driver reports the error.
    d.ACTION = kActionStart;
    const ModelEvaluateEntry evaluate = instance->model.evaluate;
    instance->model.evaluate = failingEvaluation;
    EXPECT_EQ(pendingInitCheck(), 1) << MessageCapture::all();
    instance->model.evaluate = evaluate;
  });
}

// An FMU's run that a step past its stop time ended, whose terminal section then
// fails: Terminate reports the failure, and the instance keeps its method's work
// arrays as after any Terminate (the standalone program's run releases them), so
// a state taken then is one of its run and comes back.
TEST_F(CosimInstance, AFailedTerminalSectionOfAnEmbeddedRunKeepsItsMethod) {
  ASSERT_EQ(initialize(), 1);
  ASSERT_EQ(fmuDoStepTo(instance, 1.0), kFmuStepEndReached) << MessageCapture::all();
  ASSERT_EQ(fmuDoStepTo(instance, 1.5), kFmuStepFinished) << MessageCapture::all();
  const DriverState &d = instance->driver;
  ASSERT_NE(d.terminationKind, 0) << "the run has ended";
  const ModelEvaluateEntry evaluate = instance->model.evaluate;
  instance->model.evaluate = failingEvaluation;
  EXPECT_EQ(fmuTerminate(instance), 1);
  instance->model.evaluate = evaluate;
  EXPECT_NE(d.vec.DUM, 0);
  EXPECT_NE(d.LDUM, 0);
  void *state = nullptr;
  ASSERT_EQ(fmuGetState(instance, &state, kFmuStepMode | kFmuModeTerminated), 0);
  uint32_t mode = 0;
  EXPECT_EQ(fmuSetState(instance, state, &mode), 0) << MessageCapture::all();
  EXPECT_EQ(static_cast<FmuStateSnapshot *>(state)->lengths[fmuStateVectorGroup(10)],
            static_cast<uint64_t>(d.LDUM));
  EXPECT_EQ(fmuFreeState(instance, &state), 0);
}

TEST_F(CosimInstance, EndMessageWarnsOfManyStateEventsAndCountsGridPoints) {
  ASSERT_EQ(initialize(), 1);
  MessageCapture::take();
  DriverState &d = instance->driver;
  // An equidistant grid of ten intervals.
  instance->settings.method.grid = 1;
  d.gridOrigin = 0;
  d.runEndTime = 1;
  d.outputIncrement = 0.1;
  d.stateEventCount = 3;
  for (int32_t steps : {21, 20}) {
    d.stepTotal = steps;
    d.IINFO[10] = 0;
    withCurrent(instance, [] {
      int32_t kind = kIntegrationEnd;
      integrationMessage(&kind);
    });
    std::string text = MessageCapture::take();
    EXPECT_NE(text.find("\nIntegration terminated successfully at T = 0\n"), std::string::npos);
    EXPECT_EQ(
        text.find(
            "  WARNING: You have many state events. It might be due to chattering.\n"
            "  Enable logging of event in Simulation/Setup/Debug/Events during simulation\n") !=
            std::string::npos,
        steps == 21)
        << text;
    EXPECT_NE(text.find("   Number of grid points                   : 11\n"), std::string::npos);
    EXPECT_NE(text.find("   CPU-time for integration                : "), std::string::npos);
    EXPECT_EQ(text.find(" on node"), std::string::npos);  // block "++++" names no node
    EXPECT_NE(text.find("   Number of f-evaluations (dynamics)      : "), std::string::npos);
    EXPECT_EQ(text.find("crossing function"), std::string::npos);  // no crossing functions
    EXPECT_EQ(d.terminationKind, 1);
  }
  // The largest grid an int counts has one point more than an int holds.
  d.outputIncrement = 1e-10;
  instance->settings.nCom = INT32_MAX;
  withCurrent(instance, [] {
    int32_t kind = kIntegrationEnd;
    integrationMessage(&kind);
  });
  const std::string text = MessageCapture::take();
  EXPECT_NE(text.find("   Number of grid points                   : 2147483648\n"), std::string::npos)
      << text;
  // A time grid (grid 2) has the points of its vector, not those of an increment.
  d.outputIncrement = 0.1;
  instance->settings.method.grid = 2;
  instance->settings.ntgrid = 7;
  withCurrent(instance, [] {
    int32_t kind = kIntegrationEnd;
    integrationMessage(&kind);
  });
  const std::string tgrid = MessageCapture::take();
  EXPECT_NE(tgrid.find("   Number of grid points                   : 7\n"), std::string::npos)
      << tgrid;
  instance->settings.ntgrid = 0;
}

TEST(SimulationHelpers, FieldFormattersStayInsideTheirBuffers) {
  char buffer[40];
  formatRealField(1.5, nullptr, 3, buffer, 12);
  EXPECT_STREQ(buffer, "1.500e+00   ");
  formatIntField(-42, buffer, 6);
  EXPECT_STREQ(buffer, "-42   ");
  // A value wider than its field is cut there: the buffer holds width + 1 bytes.
  std::memset(buffer, '#', sizeof buffer);
  formatRealField(-1.5e100, nullptr, 6, buffer, 8);
  EXPECT_STREQ(buffer, "-1.50000");
  EXPECT_EQ(buffer[9], '#');
  std::memset(buffer, '#', sizeof buffer);
  formatIntField(-2147483647, buffer, 4);
  EXPECT_STREQ(buffer, "-214");
  EXPECT_EQ(buffer[5], '#');
  double start = 0.0;
  EXPECT_EQ(cpuLap(0, &start), 0.0);
  EXPECT_GE(cpuLap(1, &start), 0.0);
  EXPECT_EQ(cpuLap(1, nullptr), 0.0);
}

TEST(SimulationHelpers, OptimizerErrorsGoToTheMatrixFileMessage) {
  const int32_t number = 7;
  EXPECT_EQ(RPERRT(&number, "bad bounds and more", 10), 1);
  EXPECT_STREQ(amatGetMessage(), "\nRPERRT ERROR 7: bad bounds\n");
  EXPECT_EQ(dsCurrentRecord()->simulation.lastRperrt, 7);
}
