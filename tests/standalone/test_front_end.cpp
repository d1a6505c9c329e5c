// The program's entry called in-process with a model interface of the test's own:
// what only a model with other options than the tarvane model's shows.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "model/model_interface.h"
#include "model/model_data.h"
#include "platform/interruptible_io.h"
#include "simulator/interrupt_check.h"
#include "standalone/front_end.h"
#include "support/file_bytes.h"
#include "support/scoped_temp_dir.h"

namespace {

// The tarvane model with an embedded maximum run time of a nanosecond.
double optionWithMaximumRunTime(int32_t key) { return key == 4 ? 1e-9 : modelRealOption(key); }

int runProgram(std::vector<std::string> arguments, const ModelInterface *model) {
  arguments.insert(arguments.begin(), "velkrun");
  std::vector<char *> argv;
  for (std::string &a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int code = dsMainWithInterface(static_cast<int>(arguments.size()), argv.data(), model);
  // The program's handlers and hooks stay with the program.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  dsSetInterruptHooks(nullptr);
  ioSetWaitHook(nullptr);
  return code;
}

TEST(VelkrunEntry, EmbeddedMaximumRunTimeStopsTheRun) {
  ScopedTempDir dir;
  ModelInterface model = *modelInterfaceGet();
  ASSERT_EQ(runProgram({"-i", "-w", "nolog"}, &model), 0);
  model.realOption = optionWithMaximumRunTime;
  EXPECT_EQ(runProgram({}, &model), 2);
  const std::string log = readBytes(dir.file("dslog.txt"));
  EXPECT_NE(log.find("Stopping simulation after reaching the embedded\nmax run time (1e-09 "
                     "seconds) for this simulator."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("The simulation was stopped after reaching max run time\n"), std::string::npos)
      << log;
}

}  // namespace
