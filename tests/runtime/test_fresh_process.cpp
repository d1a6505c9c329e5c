// The helper that runs a test's body in a process of its own: when the body
// fails there, the failure the parent reports carries the body's messages, also
// when the child dies after them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fresh_process.h"
#include "support/scoped_temp_dir.h"

extern char **environ;

namespace {

// Set in the run of this program that the test below starts: there the test is
// the one whose body fails in its fresh process ("fails"), or fails and then
// dies ("dies").
constexpr const char *kFailingRun = "TARVANE_FRESH_PROCESS_FAILS";

struct ChildRun {
  int status = -1;
  std::string output;
};

// This program run for one test, with `variable` added to its environment; its
// standard output and error together.
ChildRun runSelf(const std::string &filter, std::string variable, const std::string &outputFile) {
  ChildRun run;
  char self[PATH_MAX] = "";
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return run;
  std::vector<char *> environment{variable.data()};
  for (char **e = environ; *e != nullptr; ++e) environment.push_back(*e);
  environment.push_back(nullptr);
  std::string filterArgument = "--gtest_filter=" + filter;
  char *arguments[] = {self, filterArgument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = 0;
  const bool spawned =
      posix_spawn(&child, self, &actions, nullptr, arguments, environment.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned || waitpid(child, &run.status, 0) != child) return run;
  std::ifstream in(outputFile);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

TEST(FreshProcess, TheParentsFailureCarriesTheChildsMessages) {
  if (const char *how = std::getenv(kFailingRun)) {
    inFreshProcess([how] {
      ADD_FAILURE() << "first message of the child";
      EXPECT_EQ(std::string("child"), "parent") << "second message of the child";
      if (std::strcmp(how, "dies") == 0) raise(SIGKILL);
    });
    return;
  }
  ScopedTempDir directory;
  for (const char *how : {"fails", "dies"}) {
    const ChildRun run =
        runSelf("FreshProcess.TheParentsFailureCarriesTheChildsMessages",
                std::string(kFailingRun) + "=" + how, directory.file("output"));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << how << ": " << run.status;
    for (const char *message : {"first message of the child", "second message of the child",
                                "Which is: \"child\"", "test_fresh_process.cpp:"}) {
      EXPECT_NE(run.output.find(message), std::string::npos) << how << ": " << message << "\n"
                                                             << run.output;
    }
  }
}

}  // namespace
