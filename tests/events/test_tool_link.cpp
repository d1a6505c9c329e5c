// The tool-link file protocol: a standalone instance exchanges files in the
// working directory; an FMU instance (embedded) never creates or consumes one.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/realtime_stubs.h"
#include "driver/tool_link.h"
#include "platform/interruptible_io.h"
#include "event_fixture.h"
#include "runtime/declaration_store.h"
#include "runtime/dsuse_state.h"
#include "support/file_bytes.h"
#include "support/scoped_temp_dir.h"

using namespace events_test;

namespace {

bool exists(const std::string &name) { return std::filesystem::exists(name); }

class ToolLink : public EventFixture {
 protected:
  void SetUp() override {
    EventFixture::SetUp();
    instance()->embedded = 0;  // the standalone program
    instance()->toolLink.reportAlways = 1;
  }
  ScopedTempDir dir;
  const double t = 1.5;
};

TEST_F(ToolLink, ARequestFileWithStopStopsTheRunAndIsConsumed) {
  writeBytes("request", "set 1 nothing 0\nStop\n");
  EXPECT_EQ(dsToolPoll(&t, 0), 1);
  EXPECT_FALSE(exists("request"));
  EXPECT_FALSE(exists("requestbak"));
  EXPECT_EQ(instance()->toolLink.stopRequested, 1);
  // Windows line ends count the same.
  instance()->toolLink.stopRequested = 0;
  writeBytes("request", "Stop\r\n");
  EXPECT_EQ(dsToolPollRequest(&t, nullptr, nullptr, nullptr), 1);
  // Other lines do not stop.
  instance()->toolLink.stopRequested = 0;
  writeBytes("request", "Stopping\n");
  EXPECT_EQ(dsToolPoll(&t, 0), 0);
}

TEST_F(ToolLink, AStopFileStopsAndMaxTimeIsReportedOnce) {
  writeBytes("stop", "StopMaxTime reached\nsecond line\n");
  EXPECT_EQ(dsToolPoll(&t, 1), 1);
  EXPECT_FALSE(exists("stop"));
  EXPECT_FALSE(exists("stopbak"));
  EXPECT_EQ(instance()->simulation.maxRunTimeFlag, 1);
  writeBytes("stop", "StopMaxTime\n");
  EXPECT_EQ(dsToolPoll(&t, 1), 1);
  const std::string all = MessageCapture::all();
  size_t first = all.find("Stopping simulation after reaching max run time.\n(Stop requested by Qorvex.)");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(all.find("Stopping simulation", first + 1), std::string::npos);
  EXPECT_EQ(dsToolPoll(&t, 1), 0);  // no stop file
}

TEST_F(ToolLink, ProgressGoesToTheStatusFileWhenItIsSwitchedOn) {
  dsToolPoll(&t, 0);
  EXPECT_FALSE(exists("status"));
  instance()->toolLink.statusFileEnabled = 1;
  dsToolPoll(&t, 0);
  EXPECT_EQ(readBytes("status"), "Simulating: Time= 1.5       \n\n");
  instance()->toolLink.runNumber = 3;
  dsToolPoll(&t, 0);
  EXPECT_EQ(readBytes("status"), "3l Simulating: Time= 1.5       \n\n");
  dsToolPoll(&t, 1);  // integrator polls write no progress
  EXPECT_EQ(readBytes("status"), "3l Simulating: Time= 1.5       \n\n");
}

struct ThrottleCase {
  int64_t now, last;
  bool first;
  int32_t calls;
  bool due;
};

TEST_F(ToolLink, ReportsWithinFourSecondsAreThrottledUnlessBusy) {
  const ThrottleCase cases[] = {
      {1000, 0, false, 20, true},    // 2 x 500 ms passed and ten calls came
      {999, 0, false, 20, false},    // not yet twice the interval
      {1000, 0, false, 9, false},    // fewer than ten calls
      {4000, 0, false, 0, true},     // four seconds passed
      {3999, 0, false, 0, false},    // not quite
      {10, 0, true, 0, true},        // the first integrator call reports
      {-1, 0, false, 0, true},       // no clock
      {5, 100, false, 0, true},      // the clock went back
  };
  for (const ThrottleCase &c : cases)
    EXPECT_EQ(toolReportDue(c.now, c.last, c.first, c.calls, 500), c.due) << c.now << " " << c.calls;
  // A disabled tool link neither reports nor polls.
  instance()->toolLink.reportAlways = 0;
  instance()->toolLink.disabled = 1;
  writeBytes("stop", "Stop\n");
  EXPECT_EQ(dsToolPoll(&t, 0), 0);
  EXPECT_TRUE(exists("stop"));
}

TEST_F(ToolLink, FinalStatusFilesOfSingleAndMultipleRuns) {
  int32_t success = 1;
  dsToolFinalStatus(&success, -1, -1, nullptr, -1, -1, 0);
  EXPECT_EQ(readBytes("success"), "Finished\n\n");
  EXPECT_EQ(readBytes("status"), "Finished\n\n");
  int32_t failed = 0;
  dsToolFail(&failed);
  EXPECT_EQ(readBytes("failure"), "Failed\n\n");
  EXPECT_EQ(readBytes("status"), "Failed\n\n");

  // Three runs from index 0: results success, 0, other.
  int32_t results[3] = {0, 0, 0};
  int32_t status = 1;
  dsToolFinalStatus(&status, 0, 3, results, 7, 0, 0);
  EXPECT_FALSE(exists("status7"));
  status = 0;
  dsToolFinalStatus(&status, 1, 3, results, 7, 0, 0);
  status = 5;
  dsToolFinalStatus(&status, 2, 3, results, 7, 0, 0);
  EXPECT_EQ(readBytes("status7"), "1\n0\n3\n1\n2\n3\n");
}

// A status file the write guard refuses is refused once: the open is not tried
// again (each refusal is a warning of the guard's), and nothing is written.
TEST_F(ToolLink, AStatusFileTheWriteGuardRefusesIsAskedForOnce) {
  static int asked;
  asked = 0;
  ioSetWriteGuard([](const char *) -> int32_t {
    ++asked;
    return 0;
  });
  EXPECT_EQ(dsWriteLineFile("status", "Running"), 0);
  EXPECT_EQ(asked, 1);
  int32_t results[1] = {0};
  int32_t status = 1;
  // status3, then the markers success and status.
  dsToolFinalStatus(&status, 0, 1, results, 3, 0, 0);
  EXPECT_EQ(asked, 4);
  ioSetWriteGuard(nullptr);
  for (const char *name : {"status", "status3", "success"}) EXPECT_FALSE(exists(name)) << name;
}

TEST_F(ToolLink, PokeSetsStatesParametersAndAuxiliariesByName) {
  declareCountsSet(1, 0, 0, 0);
  const int32_t counts[7] = {1, 0, 0, 0, 1, 1, 1};
  int32_t ierr = 0;
  declareSignalsInit(1 + 4, counts, &ierr);
  aadcs_s__("x", "", 1, 0, &ierr);
  aadcs_s__("w", "", 5, 0, &ierr);
  aadcs_s__("der(x)", "", 6, 0, &ierr);
  declareParameter("k", "", kParameterDouble, &ierr);
  declareAliasByName("minusK", "", "k", -1, &ierr);
  ASSERT_EQ(ierr, 0);
  double x[1] = {0}, p[1] = {0}, w[1] = {0};
  Poke("set 1 x 2.5;set 2l w -1;tscale_=3", 1, x, p, w);
  EXPECT_EQ(x[0], 2.5);
  EXPECT_EQ(w[0], -1.0);
  EXPECT_EQ(settings.changeCounter, 1);
  EXPECT_EQ(instance()->toolLink.resultRowMarker, -1);
  EXPECT_EQ(instance()->toolLink.reportAlways, 1);
  Poke("set 3 minusK 4", 1, x, p, w);  // an alias applies its sign
  EXPECT_EQ(p[0], -4.0);
  Poke("set 4 unknown 1", 1, x, p, w);
  EXPECT_NE(all().find("Unknown parameter unknown"), std::string::npos);
  // A name longer than any buffer is refused, not copied.
  Poke(("set 5 " + std::string(5000, 'n') + " 1").c_str(), 1, x, p, w);
  EXPECT_EQ(settings.changeCounter, 2);
  Poke("set 1 x 9", 0, x, p, w);
  EXPECT_EQ(x[0], 2.5);
  EXPECT_NE(all().find("Ignoring message set 1 x 9 since no vectors"), std::string::npos);
  declareSignalsFree();
}

TEST_F(ToolLink, AnEmbeddedInstanceNeverTouchesAFile) {
  instance()->embedded = 1;
  instance()->toolLink.statusFileEnabled = 1;
  writeBytes("request", "Stop\n");
  writeBytes("stop", "Stop\n");
  int32_t success = 1;
  int32_t results[1] = {0};
  EXPECT_EQ(dsToolPoll(&t, 0), 0);
  EXPECT_EQ(dsToolPoll(&t, 1), 0);
  EXPECT_EQ(dsToolProgress(&t, 3, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(dsToolPollRequest(&t, nullptr, nullptr, nullptr), 0);
  dsToolFinalStatus(&success, 0, 1, results, 1, 0, 1);
  dsToolFail(&success);
  EXPECT_EQ(dsWriteLineFile("status", "x"), 0);
  std::filesystem::remove("request");
  std::filesystem::remove("stop");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(instance()->toolLink.stopRequested, 0);
}

TEST_F(ToolLink, TheRealtimeInterfaceIsNotAvailable) {
  EXPECT_EQ(realtimeUnavailable(), 1);
  EXPECT_NE(all().find("The realtime-part of velkrun is not available for the machine\nwhere "
                            "velkrun is running (i.e., grid=5 is not possible).\n"),
            std::string::npos);
  EXPECT_EQ(realtimeRowExchange(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(realtimeRowPoll(nullptr), 1);
}

}  // namespace
