// Per-step diagnostics, their per-component counters and summary, the step
// monitor's near misses and the corrector-failure report.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "driver/method_table.h"
#include "files/diagnostics.h"
#include "support/file_bytes.h"
#include "support/integrator_harness.h"
#include "support/scoped_temp_dir.h"


namespace {

class StepDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    instance.settings.flags = 0x8000;
    dsDiagInit(2);
  }
  void TearDown() override { dsDiagClose(); }
  std::string diagnostics() {
    std::fflush(instance.record().results.diagnosticsFile);
    return readBytes(dir.file("diagnostics.txt"));
  }
  const int32_t *counters(int i) { return instance.record().results.componentCounters[i]; }
  ScopedTempDir dir;
  harness::IntegratorInstance instance{kMethodDassl};
};

const std::string kHeader =
    "Time;Step size;Order;Rejected;Error;Component;Number;% of error;Limits stepsize\n\n";

TEST_F(StepDiagnostics, ComponentsRankedByTheirShareOfTheError) {
  // Contributions |e/w| factor: 0.5 and 2.0, error norm 2.06.
  const double w[2] = {1.0, 1.0}, e[2] = {0.5, 2.0};
  dsStepDiagnostics(0.5, 0.01, 2, 1, 2, w, e, 2.06, 1.0, 1);
  EXPECT_EQ(diagnostics(), kHeader +
                               "0.5;0.01;2;1;2.06;\"Iteration variable\";2;97.08737864077669;1\n"
                               ";;;;;\"Iteration variable\";1;24.2718;0\n\n");
  EXPECT_EQ(counters(1)[0], 1);  // limits the step size
  EXPECT_EQ(counters(1)[1], 1);  // dominates the error
  EXPECT_EQ(counters(1)[2], 1);  // exceeds 10 % of the error
  EXPECT_EQ(counters(0)[0], 0);
  EXPECT_EQ(counters(0)[1], 0);
  EXPECT_EQ(counters(0)[2], 1);
}

TEST_F(StepDiagnostics, TenPercentOfTheErrorIsTheLimitOfTheList) {
  // Contributions 0.09 and 0.11 of an error norm of 1: the first is below 10 % and
  // neither listed nor counted; neither limits the step size (above 1). Then 1.5
  // and 19 of 20: the first limits the step size, so it is listed, but it does not
  // exceed 10 % of the error.
  const double w[2] = {1.0, 1.0}, small[2] = {0.09, 0.11}, large[2] = {1.5, 19};
  dsStepDiagnostics(1.5, 0.02, 3, 0, 2, w, small, 1.0, 1.0, 1);
  dsStepDiagnostics(2.0, 0.02, 3, 0, 2, w, large, 20.0, 1.0, 1);
  EXPECT_EQ(diagnostics(), kHeader + "1.5;0.02;3;0;1;\"Iteration variable\";2;11;0\n\n"
                                     "2;0.02;3;0;20;\"Iteration variable\";2;95;1\n"
                                     ";;;;;\"Iteration variable\";1;7.5;1\n\n");
  const int32_t expected[2][3] = {{1, 0, 0}, {1, 2, 2}};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(counters(i)[k], expected[i][k]) << i << " " << k;
}

TEST_F(StepDiagnostics, ShortRows) {
  const double w[2] = {1.0, 1.0}, e[2] = {0.0, 0.0};
  dsStepDiagnostics(1.0, 0.5, 3, 2, 2, w, e, 0.0, 0.0, 1);  // a failed corrector
  dsStepDiagnostics(1.0, 0.5, 3, 0, 2, w, e, 0.0, 1.0, 1);  // nothing above the limits
  // A component above 1 while the error norm is 0: counted, short row.
  const double big[2] = {0.0, 3.0};
  dsStepDiagnostics(2.0, 0.25, 1, 0, 2, w, big, 0.0, 1.0, 1);
  EXPECT_EQ(diagnostics(), kHeader + "1;0.5;3;2\n\n1;0.5;3;0;0\n\n2;0.25;1;0;0\n\n");
  EXPECT_EQ(counters(1)[1], 1);
  // More components than counters: no row, no counting.
  const double w3[3] = {1, 1, 1}, e3[3] = {5, 5, 5};
  dsStepDiagnostics(3.0, 0.25, 1, 0, 3, w3, e3, 5.0, 1.0, 1);
  EXPECT_EQ(diagnostics().find("3;0.25"), std::string::npos);
}

TEST_F(StepDiagnostics, SummaryFileAndDominanceLog) {
  const double w[2] = {1.0, 1.0}, e[2] = {0.0, 4.0};
  dsStepDiagnostics(0.5, 0.01, 2, 0, 2, w, e, 4.0, 1.0, 1);
  dsDiagSummaryWrite(1, 5.0, 0.0);
  EXPECT_EQ(readBytes(dir.file("diagnostics_summary.txt")),
            "Component;Number;Limit stepsize;Dominate error;Exceeds 10% of error;"
            "Simulation time;Simulation terminated;Start time\n"
            "\"Iteration variable\";2;1;1;1\n"
            ";;;;;5;1;0\n");
  MessageCapture::calls().clear();
  dsDominanceLog(6.0, 0);
  EXPECT_EQ(MessageCapture::all(),
            "  Limit stepsize, Dominate error, Exceeds 10% of error, Component (#number)\n"
            "  1 1 1 Iteration variable (#  2) \n");
  EXPECT_NE(readBytes(dir.file("diagnostics_summary.txt")).find(";;;;;6;1;0\n"), std::string::npos);
  dsDominanceReset();
  EXPECT_EQ(counters(1)[0], 0);
}

TEST_F(StepDiagnostics, NoFilesWhenSwitchedOff) {
  instance.settings.flags = 0;
  const double w[2] = {1.0, 1.0}, e[2] = {0.0, 4.0};
  dsStepDiagnostics(0.5, 0.01, 2, 0, 2, w, e, 4.0, 1.0, 1);
  dsDiagSummaryWrite(1, 5.0, 0.0);
  dsDominanceLog(5.0, 0);
  EXPECT_FALSE(std::ifstream(dir.file("diagnostics.txt")).good());
  EXPECT_FALSE(std::ifstream(dir.file("diagnostics_summary.txt")).good());
  EXPECT_EQ(counters(1)[0], 0);
}

class StepMonitor : public ::testing::Test {
 protected:
  void SetUp() override { dsDiagInit(1); }
  void TearDown() override { dsDiagClose(); }
  harness::IntegratorInstance instance{kMethodDassl};
};

TEST_F(StepMonitor, FlagsFunctionsApproachingZeroWithinTheHorizon) {
  // Stored 1.0 at time 0 (scale 1), then 0.05 at t = 1 and 0.04 at t = 1.1:
  // the secant meets zero at 1 + 0.05/0.95 < 1.1 + 0.5.
  const fint n = 3;
  const double start[3] = {1.0, 1.0, 1.0};
  ASSERT_EQ(dsStepMonInit(&n, start, 0.0), 1);
  EXPECT_EQ(dsStepMonInit(&n, start, 0.0), 0) << "starts once";
  DiagState *d = dsDiagState();
  for (int i = 0; i < 3; ++i) d->scale[i] = 1.0;
  d->horizon = 0.5;
  const double x[3] = {0.05, 0.05, 0.05};
  const double p[3] = {0.04, 0.06, 0.04};  // the second one turns away again
  const fint mask[3] = {0, 0, 1};          // the third one crossed
  EXPECT_EQ(dsStepMonCheck(&n, x, p, 1.0, 1.1, mask, nullptr), 1);
  EXPECT_EQ(d->flags[0], 1);
  EXPECT_EQ(d->monitorValues[0], 0.04);
  EXPECT_EQ(d->flags[1], 0);
  EXPECT_EQ(d->flags[2], -1);
  // A sample is the running mean of the magnitudes.
  dsStepMonUpdate(&n, x, 1.0);
  EXPECT_DOUBLE_EQ(d->scale[0], (1.0 + 0.05) / 2);
  EXPECT_EQ(d->storedTime, 1.0);
}

TEST_F(StepMonitor, DistantCrossingIsNoNearMiss) {
  const fint n = 1;
  const double start[1] = {1.0};
  ASSERT_EQ(dsStepMonInit(&n, start, 0.0), 1);
  // Falling slowly from 0.1 at time 0 to 0.09 at t = 1: zero only near t = 10.
  DiagState *d = dsDiagState();
  d->stored[0] = 0.1;
  d->horizon = 0.5;
  const double x[1] = {0.09}, p[1] = {0.089};
  const fint mask[1] = {0};
  EXPECT_EQ(dsStepMonCheck(&n, x, p, 1.0, 1.1, mask, nullptr), 0);
  EXPECT_EQ(d->flags[0], 0);
}

TEST_F(StepMonitor, TimeEventsWithinTheHorizon) {
  dsStepMonLimits(0.0, 0.0, 10.0, 0.0, 0);  // horizon 0.025 of the span: 0.25
  const double event = 2.1;
  EXPECT_EQ(dsStepMonHorizon(2.0, &event), 1);
  DiagState *d = dsDiagState();
  EXPECT_DOUBLE_EQ(d->horizon, 0.25);
  EXPECT_NEAR(d->timeEventDistance, 0.1, 1e-15);
  EXPECT_EQ(dsStepMonHorizon(2.0, nullptr), 0) << "limits without an event time";
  EXPECT_NEAR(d->timeEventDistance, 0.1, 1e-15) << "nothing changes";
}

class CorrectorReport : public ::testing::Test {
 protected:
  void SetUp() override {
    dsDiagInit(4);
    const char *names[] = {"i1", "i2"};
    dsIterVarNamesSet(2, 2, 2, 2, names, nullptr);  // components 2 and 3 are iteration variables
    MessageCapture::calls().clear();
  }
  void TearDown() override { dsDiagClose(); }
  harness::IntegratorInstance instance{kMethodDassl};
};

TEST_F(CorrectorReport, NamesTheGroupThatChangedMost) {
  const double w[4] = {1, 1, 1, 1};
  const double e[4] = {1e-6, 1e-5, 10.0, 2.0};
  dsDaeCorrectorReport(3.5, 4, w, e, 1.0, 1);
  EXPECT_EQ(MessageCapture::all(),
            "\nDAE solver error message: Corrector could not converge at time = 3.5. There is a "
            "group\nof iteration variables that changed substantially during the corrector "
            "iteration:\ni1\ni2\nThe convergence problems may be caused by discontinuities in "
            "these iteration variables.\n\n");
}

TEST_F(CorrectorReport, SilentWhenTheGroupIsUnclear) {
  const double w[4] = {1, 1, 1, 1};
  // 0.01 lies between 1/10000 and 1/100 of the largest change.
  const double unclear[4] = {1e-6, 1e-5, 10.0, 0.01};
  dsDaeCorrectorReport(3.5, 4, w, unclear, 1.0, 1);
  // The states changed as much as the iteration variables.
  const double states[4] = {5.0, 1e-5, 10.0, 2.0};
  dsDaeCorrectorReport(3.5, 4, w, states, 1.0, 1);
  EXPECT_EQ(MessageCapture::all(), "");
}

}  // namespace
