// Inputs at evaluation times: the importer's intermediate update, the Taylor
// polynomial of the input derivatives, zeros in realtime mode, and the input file
// of the standalone program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/input_signals.h"
#include "support/driver_fixture.h"
#include "support/scoped_temp_dir.h"

namespace {

// 13 rows of n inputs, as the communication steps keep them.
struct DerivativeBuffer {
  DerivativeBuffer(dsInstance &r, int64_t n) : record(r), rows(13 * n, 0.0) {
    r.cosim.inputDerivatives = rows.data();
    r.cosim.inputDerivativeCount = n;
  }
  ~DerivativeBuffer() {
    record.cosim.inputDerivatives = nullptr;
    record.cosim.inputDerivativeCount = 0;
    record.cosim.inputDerivativeOrder = 0;
  }
  double &at(int64_t row, int64_t i) { return rows[row * record.cosim.inputDerivativeCount + i]; }
  dsInstance &record;
  std::vector<double> rows;
};

struct Update {
  double time;
  bool setRequested, getAllowed, stepFinished, canReturnEarly;
  int32_t busy;
};

std::vector<Update> &updates() {
  static std::vector<Update> all;
  return all;
}

void intermediateUpdate(void *environment, double time, bool setRequested, bool getAllowed,
                        bool stepFinished, bool canReturnEarly, bool *earlyReturn, double *) {
  dsInstance *r = static_cast<dsInstance *>(environment);
  updates().push_back(
      {time, setRequested, getAllowed, stepFinished, canReturnEarly, r->cosim.intermediateUpdateBusy});
  *earlyReturn = true;  // ignored by the run-time
  // The importer sets the input as it would through the value setters.
  dsRealStorage(r->driver.vec.u)[0] = 10 * time;
}

TEST(TaylorInputs, PolynomialAroundTheTimeOfRowZero) {
  DriverFixture f;
  ASSERT_EQ(f.init(), 0);
  double *u = f.real(f.driver().vec.u);
  DerivativeBuffer b(f.record(), 1);
  b.at(0, 0) = 1;
  b.at(1, 0) = 2;
  b.at(2, 0) = 4;
  f.record().cosim.inputDerivativeOrder = 2;
  f.record().cosim.inputDerivativeTime = 1;
  dsuEvalInputs(1.5, u);
  EXPECT_DOUBLE_EQ(u[0], 2.5) << "1 + 0.5*2 + 0.25*4/2";

  // At or before row 0 the importer's values stand.
  u[0] = -7;
  dsuEvalInputs(1.0, u);
  EXPECT_EQ(u[0], -7);
  dsuEvalInputs(0.5, u);
  EXPECT_EQ(u[0], -7);

  // Twelve derivatives of exp(t) around 0 reproduce exp(1) to the truncation error.
  for (int j = 0; j <= 12; ++j) b.at(j, 0) = 1;
  f.record().cosim.inputDerivativeOrder = 12;
  f.record().cosim.inputDerivativeTime = 0;
  dsuTaylorInvalidate();
  dsuEvalInputs(1.0, u);
  EXPECT_NEAR(u[0], 2.718281828459045, 2.2e-9);
}

// One input u = 1 + 2 t from its first derivative at 0, evaluated into the driver's
// vector at 0.5.
class LinearTaylorInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(f.init(), 0);
    u = f.real(f.driver().vec.u);
    b.at(0, 0) = 1;
    b.at(1, 0) = 2;
    f.record().cosim.inputDerivativeOrder = 1;
    f.record().cosim.inputDerivativeTime = 0;
    dsuEvalInputs(0.5, u);
    ASSERT_EQ(u[0], 2);
  }
  DriverFixture f;
  DerivativeBuffer b{f.record(), 1};
  double *u = nullptr;
};

TEST_F(LinearTaylorInput, ANewBufferOrRestoredStateIsNeverServedFromTheCache) {
  // The same time again is the cached result, even when u was overwritten meanwhile.
  u[0] = 0;
  dsuEvalInputs(0.5, u);
  EXPECT_EQ(u[0], 0);

  // The importer sets another derivative (or a state is restored) at the same row
  // time: the next evaluation at that time computes afresh.
  b.at(1, 0) = 4;
  dsuTaylorInvalidate();
  dsuEvalInputs(0.5, u);
  EXPECT_EQ(u[0], 3);

  // A new row 0 or a higher order is a new polynomial without being told.
  f.record().cosim.inputDerivativeTime = 0.25;
  dsuEvalInputs(0.5, u);
  EXPECT_EQ(u[0], 2);
  b.at(2, 0) = 8;
  f.record().cosim.inputDerivativeOrder = 2;
  dsuEvalInputs(0.5, u);
  EXPECT_EQ(u[0], 2.25);
}

// The inputs at a time into a vector of the caller's: computed for it whatever the
// driver's vector holds, and the driver's vector is not taken to hold it.
TEST_F(LinearTaylorInput, AnotherVectorIsFilledAndTheDriversIsNotTakenToHoldItsResult) {
  double other[1] = {-1};
  modelInputsAt(other, 0.5);
  EXPECT_EQ(other[0], 2) << "the driver's result at this time is no answer for another vector";
  modelInputsAt(other, 0.25);
  EXPECT_EQ(other[0], 1.5);
  u[0] = 0;
  dsuEvalInputs(0.25, u);
  EXPECT_EQ(u[0], 1.5) << "the driver's vector never received the result at 0.25";
}

TEST(IntermediateUpdate, TheImportersCallbackIsTheOnlySourceWhenRequired) {
  DriverFixture f;
  ASSERT_EQ(f.init(), 0);
  dsInstance &r = f.record();
  double *u = f.real(f.driver().vec.u);
  DerivativeBuffer b(r, 1);
  b.at(0, 0) = 1;
  b.at(1, 0) = 1;
  r.cosim.inputDerivativeOrder = 1;
  r.cosim.intermediateUpdate = &intermediateUpdate;
  r.cosim.intermediateEnvironment = &r;
  r.cosim.requiredIntermediateInputs = 1;
  updates().clear();
  dsuEvalInputs(0.75, u);
  ASSERT_EQ(updates().size(), 1u);
  const Update &call = updates()[0];
  EXPECT_EQ(call.time, 0.75);
  EXPECT_TRUE(call.setRequested);
  EXPECT_FALSE(call.getAllowed);
  EXPECT_FALSE(call.stepFinished);
  EXPECT_FALSE(call.canReturnEarly);
  EXPECT_EQ(call.busy, 1) << "the setters see the busy flag";
  EXPECT_EQ(r.cosim.intermediateUpdateBusy, 0);
  EXPECT_EQ(u[0], 7.5) << "the importer's value, not the Taylor polynomial";

  // Required inputs without a callback: u is left alone.
  r.cosim.intermediateUpdate = nullptr;
  u[0] = -1;
  dsuEvalInputs(2, u);
  EXPECT_EQ(u[0], -1);
}

TEST(RealtimeInputs, ZerosInGridFiveWithATrajectory) {
  FixtureConfig config;
  config.inputs = 3;
  DriverFixture f(config);
  ASSERT_EQ(f.init(), 0);
  double *u = f.real(f.driver().vec.u);
  for (int i = 0; i < 3; ++i) u[i] = 5;
  f.settings().method.grid = 5;
  dsuEvalInputs(1, u);
  EXPECT_EQ(u[2], 5) << "no trajectory: the values stand";
  f.record().inputs.noTrajectory = 0;
  dsuEvalInputs(1, u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(u[i], 0);
  f.record().inputs.noTrajectory = 1;
}

TEST(InputFile, MissingOrUnusableFilesLeaveTheStartValues) {
  ScopedTempDir dir;
  FixtureConfig config;
  config.inputs = 2;
  DriverFixture f(config);
  ASSERT_EQ(f.init(), 0);
  int32_t status = 7, index = 7;
  EXPECT_EQ(dsuLoad(nullptr, 0, &status, 1, &index), 0);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(f.record().inputs.noTrajectory, 1);
  const std::string missing = DriverFixture::all();
  EXPECT_NE(missing.find("... \"dsu.txt\" loading (input signals u)\n"), std::string::npos);
  EXPECT_NE(missing.find("The following model input signals are assumed to be at their "
                         "start-value during\nsimulation, since file \"dsu.txt\" could not be "
                         "opened\n(No such file or directory):\n"
                         "   input_signal_number_001\n   input_signal_number_002\n"),
            std::string::npos)
      << missing;

  // A file that is there but no trajectory: the reader's reason as a warning, then
  // the inputs that keep their start values (the list only when asked); nothing
  // is loaded and the run goes on.
  std::FILE *file = std::fopen("inputs.txt", "w");
  ASSERT_NE(file, nullptr);
  std::fputs("#1\n", file);
  std::fclose(file);
  for (int32_t printMissing : {1, 0}) {
    DriverFixture::calls().clear();
    EXPECT_EQ(dsuLoad("inputs.txt", 0, &status, printMissing, &index), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(f.record().inputs.noTrajectory, 1);
    const std::string unreadable = DriverFixture::all();
    EXPECT_EQ(unreadable.find("Error message from"), std::string::npos) << unreadable;
    const size_t reason = unreadable.find("Error reading matrix header from file \"inputs.txt\"");
    EXPECT_NE(reason, std::string::npos) << unreadable;
    const size_t list = unreadable.find(
        "The following model input signals are assumed to be at their start-value during\n"
        "simulation, since file \"inputs.txt\" could not be read:\n"
        "   input_signal_number_001\n   input_signal_number_002\n");
    if (printMissing != 0) {
      EXPECT_LT(reason, list) << unreadable;
    } else {
      EXPECT_EQ(list, std::string::npos) << "the list is printed only when asked";
    }
  }

  EXPECT_EQ(dsuLoad(nullptr, 0, nullptr, 1, &index), 1);
  EXPECT_EQ(dsuLoad(nullptr, 0, &status, 1, nullptr), 1);
}

// An input file of the standalone program: u1 steps from 0 to 1 at t = 1 (a
// repeated abscissa). The driver takes the step as an input event, and the states
// follow der(x1) = -2 x1 + u1 with x1(0) = 1 on both sides of it.
TEST(InputFile, TrajectoryDrivesTheInputsAndItsStepIsAnEvent) {
  ScopedTempDir dir;
  std::FILE *file = std::fopen("dsu.txt", "w");
  ASSERT_NE(file, nullptr);
  std::fputs("#1\nchar Aclass(3,11)\nAtrajectory\n1.1\ninputs\n\n"
             "char name(3,23)\nTime\ninput_signal_number_001\nunused\n\n"
             "char description(0,0)\n\nint dataInfo(3,4)\n 0 1 0 -1\n 1 2 0 0\n 1 3 0 0\n\n"
             "double data_1(4,3)\n 0 0 5\n 1 0 5\n 1 1 5\n 3 1 5\n",
             file);
  std::fclose(file);
  FixtureConfig config;
  config.inputs = 2;  // the second one is not in the file
  DriverFixture f(config);
  ASSERT_EQ(f.init(), 0);
  int32_t status = 7, index = 7;
  ASSERT_EQ(dsuLoad(nullptr, 0, &status, 1, &index), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(f.record().inputs.noTrajectory, 0);
  EXPECT_NE(DriverFixture::all().find(
                "The following model input signals are not defined by the trajectory on\nfile "
                "\"dsu.txt\" and are assumed to be at their start-value during simulation:\n"
                "   input_signal_number_002\n"),
            std::string::npos)
      << DriverFixture::all();
  // As the standalone program's start does: the first discontinuity for the driver.
  DriverState &d = f.driver();
  dsuNextEvent(&d.nextInputTime, &d.inputEventPending);
  EXPECT_EQ(d.nextInputTime, 1.0);
  EXPECT_EQ(d.inputEventPending, 1);

  startFixtureRun(f, 0, 2, 0.5);
  double *u = f.real(f.driver().vec.u);
  while (driverCall() == kDriverContinue) {
  }
  const double e2 = std::exp(-2.0);
  EXPECT_NEAR(f.real(d.vec.x)[0], 0.5 + (e2 - 0.5) * e2, 1e-6);
  EXPECT_EQ(d.inputEventCount, 1);
  EXPECT_EQ(d.inputEventPending, 0);
  EXPECT_EQ(u[0], 1.0);
  dsuFree();
  EXPECT_EQ(f.record().inputs.trajectory, nullptr);
}

// u1 steps at t = 1 and again at t = 1.5, and the driver was not told of the
// first (no dsuNextEvent before the start). An input event at the output point
// 1.5 moves the trajectory past its step at 1 onto the one at 1.5, pending at T
// itself: message 61 with both times, and the run ends with an error.
TEST(InputFile, ADiscontinuityPendingAtTheEventsTimeEndsTheRun) {
  ScopedTempDir dir;
  std::FILE *file = std::fopen("dsu.txt", "w");
  ASSERT_NE(file, nullptr);
  std::fputs("#1\nchar Aclass(3,11)\nAtrajectory\n1.1\ninputs\n\n"
             "char name(2,23)\nTime\ninput_signal_number_001\n\n"
             "char description(0,0)\n\nint dataInfo(2,4)\n 0 1 0 -1\n 1 2 0 0\n\n"
             "double data_1(6,2)\n 0 0\n 1 0\n 1 1\n 1.5 1\n 1.5 2\n 3 2\n",
             file);
  std::fclose(file);
  FixtureConfig config;
  config.inputs = 1;
  DriverFixture f(config);
  ASSERT_EQ(f.init(), 0);
  int32_t status = 7, index = 7;
  ASSERT_EQ(dsuLoad(nullptr, 0, &status, 1, &index), 0);
  ASSERT_EQ(status, 0);
  startFixtureRun(f, 0, 2, 0.5);
  DriverState &d = f.driver();
  for (int calls = 0; calls < 20 && d.T < 1.5; ++calls) ASSERT_EQ(driverCall(), kDriverContinue);
  ASSERT_EQ(d.T, 1.5);
  ASSERT_EQ(d.inputEventPending, 0);
  d.eventFlags[3] = 1;  // the input event
  d.eventPending = 1;
  d.ACTION = kActionIntegrate;
  DriverFixture::calls().clear();
  fint result = kDriverContinue;
  for (int calls = 0; calls < 5 && result == kDriverContinue; ++calls) result = driverCall();
  EXPECT_EQ(result, kDriverError);
  EXPECT_EQ(d.terminationKind, 2);
  EXPECT_EQ(d.T, 1.5);
  EXPECT_EQ(DriverFixture::levelOf(61), 2) << DriverFixture::all();
  EXPECT_NE(DriverFixture::all().find("input signals (= 1.500000e+00)\nis located before the "
                                      "current time instant (= 1.500000e+00)"),
            std::string::npos)
      << DriverFixture::all();
  dsuFree();
}

TEST(InputFile, LongPathsAndManyInputsStayBounded) {
  ScopedTempDir dir;
  FixtureConfig config;
  config.inputs = 100;  // 100 lines of 27 characters would be 2700
  DriverFixture f(config);
  ASSERT_EQ(f.init(), 0);
  const std::string path(2000, 'p');
  int32_t status = 0, index = 0;
  dsuLoad(path.c_str(), 0, &status, 1, &index);
  EXPECT_EQ(status, -1);
  const std::vector<MessageCapture::Call> &log = DriverFixture::calls();
  std::string list;
  for (const MessageCapture::Call &m : log) {
    if (m.text.find("The following model input signals") == 0) list = m.text;
  }
  ASSERT_FALSE(list.empty()) << DriverFixture::all();
  EXPECT_NE(list.find(std::string(300, 'p') + "\" could not be opened"), std::string::npos)
      << "the path is cut to 300 characters";
  EXPECT_LT(list.size(), 1500u);
  EXPECT_GT(list.size(), 1500u - 27);
  const size_t lastLine = list.rfind('\n', list.size() - 2) + 1;
  EXPECT_EQ(list.substr(lastLine, 23), "   input_signal_number_")
      << "the list ends with the last name that fits";
  EXPECT_EQ(list.size() - lastLine, 27u);
}

TEST(InputFile, RealtimeGridAndModelsWithoutInputsLoadNothing) {
  DriverFixture f;
  ASSERT_EQ(f.init(), 0);
  f.settings().method.grid = 5;
  int32_t status = 9, index = 9;
  EXPECT_EQ(dsuLoad("dsu.txt", 0, &status, 1, &index), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(DriverFixture::all(), "");

  FixtureConfig none;
  none.inputs = 0;
  DriverFixture g(none);
  ASSERT_EQ(g.init(), 0) << DriverFixture::all();
  EXPECT_EQ(dsuLoad("dsu.txt", 0, &status, 1, &index), 0);
  EXPECT_EQ(status, 0);
}

}  // namespace
