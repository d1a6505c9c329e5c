// Signals sent to the running program: ctrl-c presses and the command prompt on a
// pseudo-terminal, SIGTERM during a run and while the prompt waits; and the
// handlers' bookkeeping and the logging commands on their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/diagnostics.h"
#include "platform/interruptible_io.h"
#include "runtime/block_records.h"
#include "simulator/interrupt_check.h"
#include "standalone/signals.h"
#include "support/message_capture.h"
#include "support/scipy_reference.h"
#include "velkrun_process.h"

namespace {

using standalone_test::contains;
using standalone_test::Outcome;
using standalone_test::RunningProgram;
using standalone_test::StreamFeed;
using standalone_test::VelkrunFolder;

constexpr size_t kNone = std::string::npos;
const char *const kPromptEnd =
    "Logging command syntax: log event true, log norm false, and log norm reset\n";
// The hint after a single press names the program as it was called.
const char *const kPressTwice = "Press CTRL-C twice to interrupt velkrun\n\n";

off_t fileSize(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// The number after `label` in text (from `from` on), or -1 when it is not there.
double numberAfter(const std::string &text, const std::string &label, size_t from = 0) {
  const size_t at = text.find(label, from);
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + label.size());
}

// A run far longer than any test: EULER with a small fixed step, gain.k = 3 and
// u = 2, a result row every simulated second.
struct LongRun : VelkrunFolder {
  LongRun() {
    makeInput({{"StopTime", "1e4"},
               {"nInterval", "10000"},
               {"Algorithm", "11"},
               {"MaxFixedStep", "1e-4"},
               {"lprec", "1"}},
              {{"gain.k", "3"}, {"u", "2"}});
  }
};

// Presses ctrl-c until the prompt is open: a single press only reports; one that
// follows the previous press within 2 s of the program's CPU time opens it. A
// press that no text answers came while a prompt still ignored ctrl-c: once more.
// Returns the position after the prompt, or kNone.
size_t openPrompt(RunningProgram &program, size_t from) {
  for (int press = 0; press < 10; ++press) {
    program.signal(SIGINT);
    size_t end = kNone;
    const int which = program.waitForAny(
        {kPressTwice, kPromptEnd}, from, &end, 2);
    if (which == 1) return end;
    if (which == 0) from = end;
  }
  return kNone;
}

// A run just started on the terminal, its prompt opened.
size_t promptOfNewRun(RunningProgram &program) {
  const size_t started = program.waitFor("Integration started at T = 0");
  return started != kNone ? openPrompt(program, started) : kNone;
}

TEST(VelkrunSignals, PromptCommandsContinueLogAndTerminate) {
  LongRun folder;
  RunningProgram program = folder.startOnTerminal({});
  size_t at = program.waitFor("Integration started at T = 0");
  ASSERT_NE(at, kNone) << program.output();

  // One press: the status line with the statistics so far and the hint; the run
  // goes on. The press waits until the run has written rows after its first: the
  // first row may still be unwritten when the start line shows, so the file has
  // to grow twice.
  for (int growth = 0; growth < 2; ++growth) {
    const off_t before = fileSize(folder.file("dsres.mat"));
    for (int poll = 0; poll < 3000 && fileSize(folder.file("dsres.mat")) <= before; ++poll) {
      usleep(20000);
    }
  }
  program.signal(SIGINT);
  const size_t probe = program.waitFor("Integration status probed at T = ", at);
  at = program.waitFor(kPressTwice, at);
  ASSERT_NE(at, kNone) << program.output();
  ASSERT_NE(probe, kNone) << program.output();
  const std::string report = program.output().substr(probe, at - probe);
  const double T = std::atof(report.c_str());
  ASSERT_GT(T, 0) << report;
  EXPECT_GT(numberAfter(report, "Number of accepted steps                : "), 0) << report;
  // The CPU time per grid interval is that of the intervals done (one per second).
  const double cpu = numberAfter(report, "CPU-time for integration                : ");
  const double perInterval = numberAfter(report, "CPU-time for one grid interval          : ");
  if (T >= 1) {
    EXPECT_NEAR(perInterval * std::floor(T), 1000 * cpu, 0.015 * 1000 * cpu) << report;
  } else {
    EXPECT_EQ(perInterval, -1) << "no interval done yet\n" << report;
  }

  at = openPrompt(program, at);
  ASSERT_NE(at, kNone) << program.output();
  EXPECT_TRUE(contains(program.output(),
                       "Enter command: continue(c), quit(q), terminate current simulation(t),\n"
                       " log event(le), log norm(ln), log singular(ls)=log & allow singular "
                       "systems\n"));
  struct Command {
    const char *line;
    const char *answer;
  } commands[] = {
      {"log event true\n", "Write event status =  true\n"},
      {"le 0\n", "Write event status = false\n"},
      {"ln reset\n", "Write dominating component in norm was reset\n"},
      {"log singular = t\n", "Allow inconsistent singular systems =  true\n"},
      {"lx\n", "How to use: log event true, log norm false, and log norm reset\n"},
      {"whatever\n", "Unknown command \"whatever\".\nEnter command: continue(c)"},
  };
  for (const Command &c : commands) {
    program.type(c.line);
    at = program.waitFor(c.answer, at);
    ASSERT_NE(at, kNone) << c.line << program.output();
    at = program.waitFor(kPromptEnd, at);
    ASSERT_NE(at, kNone) << c.line << program.output();
  }
  program.type("c\n");
  at = openPrompt(program, at);
  ASSERT_NE(at, kNone) << "after continue\n" << program.output();
  // The run ends before its stop time (the driver takes the stop request of the
  // evaluation as an error of the run); the program ends by itself.
  program.type("t\n");
  const Outcome end = program.finish();
  EXPECT_EQ(end.exitCode, 2) << end.output;
  EXPECT_TRUE(contains(end.output, "\nIntegration terminated before reaching \"StopTime\" at T = "))
      << end.output;
  EXPECT_FALSE(contains(end.output, "terminated since signal")) << end.output;
  EXPECT_TRUE(folder.exists("dsfinal.txt"));
}

TEST(VelkrunSignals, QuitAndFiveEmptyLinesEndTheProcessOnSigint) {
  for (const char *typed : {"q\n", "s\n", "\n\n\n\n\n"}) {
    LongRun folder;
    RunningProgram program = folder.startOnTerminal({});
    ASSERT_NE(promptOfNewRun(program), kNone) << program.output();
    program.type(typed);
    const Outcome end = program.finish();
    EXPECT_EQ(end.exitCode, 2) << typed << end.output;
    const char *text = "\nvelkrun terminated since signal 2 raised (= SIGINT; <CTRL> C).\n";
    EXPECT_TRUE(contains(end.output, text)) << typed << end.output;
    EXPECT_TRUE(contains(folder.read("dslog.txt"), text)) << "the log is closed after the text";
    EXPECT_TRUE(contains(end.output, "Integration terminated before reaching \"StopTime\""));
    EXPECT_TRUE(folder.exists("failure"));
  }
}

TEST(VelkrunSignals, SigtermWhileThePromptWaitsEndsRightAfterTheWait) {
  LongRun folder;
  RunningProgram program = folder.startOnTerminal({});
  ASSERT_NE(promptOfNewRun(program), kNone) << program.output();
  program.signal(SIGTERM);
  const Outcome end = program.finish();
  EXPECT_EQ(end.exitCode, 2) << end.output;
  EXPECT_TRUE(contains(end.output,
                       "\nvelkrun terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n"))
      << end.output;
}

// The complete rows of a result file of doubles (lprec 1) that are on the disk
// while the run writes it: the bytes after the name of its matrix data_2 over
// the bytes of one row (the matrix's first dimension, a point being a column of
// the transposed matrix); 0 while there are none.
size_t resultRowsOnDisk(const std::string &path) {
  const std::string bytes = readBytes(path);
  const std::string name("data_2", 7);  // with its NUL
  const size_t at = bytes.find(name);
  int32_t values = 0;
  if (at == std::string::npos || at < 16) return 0;
  std::memcpy(&values, bytes.data() + at - 16, sizeof values);
  return values > 0 ? (bytes.size() - at - name.size()) / (8 * static_cast<size_t>(values)) : 0;
}

// The end on SIGTERM closes the result file and the log: both are complete.
TEST(VelkrunSignals, SigtermDuringARunClosesResultAndLog) {
  LongRun folder;
  RunningProgram program = folder.startOnTerminal({});
  ASSERT_NE(program.waitFor("Integration started at T = 0"), kNone) << program.output();
  // Signalled once two result rows have reached the disk (at most a minute, a
  // bound against hangs only).
  const std::string result = folder.file("dsres.mat");
  for (int look = 0; look < 3000 && resultRowsOnDisk(result) < 2; ++look) usleep(20000);
  ASSERT_GE(resultRowsOnDisk(result), 2u) << program.output();
  program.signal(SIGTERM);
  const Outcome end = program.finish();
  EXPECT_EQ(end.exitCode, 2) << end.output;
  const char *text = "\nvelkrun terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n";
  EXPECT_TRUE(contains(end.output, text)) << end.output;
  const std::string log = folder.read("dslog.txt");
  EXPECT_EQ(log.size() - log.rfind(text), std::string(text).size()) << "the last text of the log";
  EXPECT_TRUE(folder.exists("failure"));
  EXPECT_FALSE(folder.exists("success"));

  const std::string python = pythonWithScipy();
  if (python.empty()) GTEST_SKIP() << "no Python with scipy to read the result file";
  std::vector<double> numbers;
  std::string output;
  ASSERT_TRUE(runScipy(python,
                       "import scipy.io\n"
                       "m = scipy.io.loadmat('" + folder.file("dsres.mat") + "')\n"
                       "d = m['data_2']\n"
                       "print(d.shape[1], d[5, :].min(), d[5, :].max())\n",
                       &numbers, &output))
      << output;
  ASSERT_EQ(numbers.size(), 3u) << output;
  EXPECT_GE(numbers[0], 2) << "rows written before the signal";
  EXPECT_EQ(numbers[1], 6.0) << "gain.y in every row";
  EXPECT_EQ(numbers[2], 6.0);
}

const char *const kSigtermText =
    "\nvelkrun terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n";
const char *const kSigintText =
    "\nvelkrun terminated since signal 2 raised (= SIGINT; <CTRL> C).\n";

// A run of one second with DASSL and 20001 output points: as a multi-simulation
// with results at each output time (-mR) its table fills a pipe.
struct PipeRun : VelkrunFolder {
  PipeRun() {
    makeInput({{"StopTime", "1"}, {"Algorithm", "8"}, {"nInterval", "20000"}});
    write("multIn.csv", "gain.k\n2\n");
    write("multOutHeader.csv", "time;gain.y\n");
  }
};

// A FIFO `name` in the folder (and the link `link` to it, unless null), opened by
// the test to read (without waiting for a writer) when `reader`; the descriptor,
// or -1 without a reader.
int makeFifo(const VelkrunFolder &folder, const char *name, const char *link, bool reader) {
  EXPECT_EQ(mkfifo(folder.file(name).c_str(), 0644), 0) << name;
  if (link != nullptr) {
    EXPECT_EQ(symlink(name, folder.file(link).c_str()), 0) << link;
  }
  return reader ? open(folder.file(name).c_str(), O_RDONLY | O_NONBLOCK) : -1;
}

// A run that waits for another process (in the open of a FIFO nobody reads or
// nobody writes, in a write to a pipe nobody empties) ends on SIGTERM as on any
// other: exit code 2 and the signal's text. The file that waited keeps its own
// rule (a log that cannot be opened leaves the console, a result file fails the
// run, an input file that cannot be read too).
TEST(VelkrunSignals, SigtermEndsARunThatWaitsForAnotherProcess) {
  struct Case {
    const char *fifo;  // the FIFO, named so or behind the link `link`
    const char *link;
    std::vector<std::string> arguments;
    bool reader;  // the test opens the FIFO and never reads it: a full pipe
  } cases[] = {
      {"dslog.txt", nullptr, {}, false},
      {"status", nullptr, {}, false},
      {"success", nullptr, {}, false},
      {"dsfinal.txt", nullptr, {}, false},
      {"pipe", "out.mat", {"dsin.txt", "out.mat"}, false},
      {"pipe", "out.csv", {"-mR", "-3", "out.csv"}, true},
      // Files read: the input file, the defaults file, the input signals.
      {"in.fifo", nullptr, {"in.fifo"}, false},
      {"defs.fifo", nullptr, {"-d", "defs.fifo"}, false},
      {"dsu.txt", nullptr, {}, false},
  };
  for (const Case &c : cases) {
    const std::string what = std::string(c.fifo) + (c.reader ? " (full)" : "");
    PipeRun folder;
    const int reader = makeFifo(folder, c.fifo, c.link, c.reader);
    RunningProgram program = folder.start(c.arguments);
    ASSERT_TRUE(program.waitsInACall()) << what << "\n" << program.output();
    program.signal(SIGTERM);
    const Outcome end = program.finish(60);
    if (reader >= 0) close(reader);
    EXPECT_EQ(end.exitCode, 2) << what << "\n" << end.output;
    EXPECT_TRUE(contains(end.output, kSigtermText)) << what << "\n" << end.output;
  }
}

// A SIGTERM after the end markers were written (here during the command after
// the end) still ends the run on the signal: exit code 2, and the markers say
// so ("failure" and "status" read "Failed", "success" goes).
TEST(VelkrunSignals, SigtermAfterTheEndMarkersMarksTheRunFailed) {
  // The command tells that it runs, then waits until the test lets it end.
  const std::string command = "touch commanded; while [ ! -e go ]; do sleep 0.05; done";
  const std::vector<std::vector<std::string>> runs = {{"-c", command},
                                                      {"-m", "-c", command}};
  for (const std::vector<std::string> &arguments : runs) {
    const std::string what = arguments[0];
    VelkrunFolder folder;
    ASSERT_TRUE(folder.makeInput({{"StopTime", "1"}, {"Algorithm", "8"}}));
    folder.write("multIn.csv", "gain.k\n2\n");
    folder.write("multOutHeader.csv", "time;gain.y\n");
    RunningProgram program = folder.start(arguments);
    for (int look = 0; look < 3000 && !folder.exists("commanded"); ++look) usleep(20000);
    ASSERT_TRUE(folder.exists("commanded")) << what << "\n" << program.output();
    EXPECT_EQ(folder.read("success").rfind("Finished\n", 0), 0u)
        << what << ": the markers came first";
    program.signal(SIGTERM);
    folder.write("go", "");
    const Outcome end = program.finish(60);
    EXPECT_EQ(end.exitCode, 2) << what << "\n" << end.output;
    EXPECT_TRUE(contains(end.output, kSigtermText)) << what << "\n" << end.output;
    EXPECT_FALSE(folder.exists("success")) << what;
    EXPECT_EQ(folder.exists("failure") ? folder.read("failure") : "(none)", "Failed\n\n") << what;
    EXPECT_EQ(folder.read("status"), "Failed\n\n") << what;
  }
}

// A console that takes nothing more (a pipe nobody empties) keeps no end waiting:
// the log holds the end.
TEST(VelkrunSignals, SigtermEndsARunWhoseConsoleTakesNothing) {
  LongRun folder;
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  fcntl(console[1], F_SETPIPE_SZ, 4096);
  fcntl(console[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, '.');
  while (write(console[1], block.data(), block.size()) > 0) {
  }
  fcntl(console[1], F_SETFL, 0);  // the program's writes wait, as on any full pipe
  RunningProgram program = folder.startOnConsole({}, console[1]);
  close(console[1]);
  // Signalled once the run writes its result rows.
  for (int look = 0; look < 3000 && fileSize(folder.file("dsres.mat")) < 10000; ++look) {
    usleep(20000);
  }
  program.signal(SIGTERM);
  const Outcome end = program.finish(60);
  close(console[0]);
  EXPECT_EQ(end.exitCode, 2) << end.output;
  const std::string log = folder.read("dslog.txt");
  EXPECT_EQ(log.size() - log.rfind(kSigtermText), std::string(kSigtermText).size()) << log;
}

// Ctrl-c reaches the prompt while the program waits for another process: in the
// open of its log (a FIFO nobody reads yet: the prompt is on the console alone)
// and in a write of its table to a full pipe (with the status so far). "c" waits
// on, "q" ends the run.
TEST(VelkrunSignals, CtrlCReachesThePromptWhileTheProgramWaits) {
  struct Case {
    const char *fifo;
    const char *link;
    std::vector<std::string> arguments;
    bool reader;
    const char *typed;
    int exitCode;
  } cases[] = {
      {"dslog.txt", nullptr, {}, false, "c\n", 0},
      {"dslog.txt", nullptr, {}, false, "q\n", 2},
      {"pipe", "out.csv", {"-mR", "-3", "out.csv"}, true, "q\n", 2},
  };
  for (const Case &c : cases) {
    const std::string what = std::string(c.fifo) + " " + c.typed;
    PipeRun folder;
    const int reader = makeFifo(folder, c.fifo, c.link, c.reader);
    RunningProgram program = folder.startOnTerminal(c.arguments);
    ASSERT_TRUE(program.waitsInACall()) << what << "\n" << program.output();
    const size_t prompt = openPrompt(program, 0);
    ASSERT_NE(prompt, kNone) << what << "\n" << program.output();
    EXPECT_EQ(contains(program.output(), "Integration status probed at T = "), c.reader)
        << what << ": the status of a run under way\n"
        << program.output();
    program.type(c.typed);
    // The log's reader comes once the run has been told to go on.
    const int log = c.exitCode == 0 ? open(folder.file(c.fifo).c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const Outcome end = program.finish(60);
    if (reader >= 0) close(reader);
    EXPECT_EQ(end.exitCode, c.exitCode) << what << "\n" << end.output;
    if (c.exitCode == 2) {
      EXPECT_TRUE(contains(end.output, kSigintText)) << what << "\n" << end.output;
    } else {
      std::string text;
      char block[4096];
      for (ssize_t n = 0; (n = read(log, block, sizeof block)) > 0;) text.append(block, n);
      close(log);
      EXPECT_TRUE(contains(text, "SUCCESSFUL simulation of tarvane")) << what << "\n" << text;
    }
  }
}

// A multi-simulation table that never ends (a FIFO whose writer keeps feeding
// it) is read as a run goes: SIGTERM ends the program, and so does "q" at the
// prompt of a double press, with exit code 2 and the signal's text. The bound on
// the end only keeps a regression from hanging.
TEST(VelkrunSignals, ATableThatNeverEndsEndsOnSigtermOrAtThePrompt) {
  struct Case {
    const char *option;  // the table the FIFO is
    bool prompt;         // "q" at the prompt instead of SIGTERM
  } cases[] = {{"-1", false}, {"-2", false}, {"-1", true}};
  for (const Case &c : cases) {
    const std::string what = std::string(c.option) + (c.prompt ? " q" : " SIGTERM");
    VelkrunFolder folder;
    ASSERT_TRUE(folder.makeInput({{"StopTime", "1"}, {"Algorithm", "8"}}));
    folder.write("multIn.csv", "gain.k\n2\n");
    folder.write("multOutHeader.csv", "time;gain.y\n");
    const bool table = std::string(c.option) == "-1";
    ASSERT_EQ(mkfifo(folder.file("endless").c_str(), 0644), 0);
    StreamFeed feed(folder.file("endless"), table ? "gain.k\n" : "", table ? "2\n" : "gain.y;");
    const std::vector<std::string> arguments = {"-m", c.option, "endless"};
    RunningProgram program = c.prompt ? folder.startOnTerminal(arguments) : folder.start(arguments);
    for (int look = 0; look < 3000 && feed.written() < 65536; ++look) usleep(20000);
    ASSERT_GE(feed.written(), 65536u) << what << "\n" << program.output();
    if (c.prompt) {
      ASSERT_NE(openPrompt(program, 0), kNone) << what << "\n" << program.output();
      program.type("q\n");
    } else {
      program.signal(SIGTERM);
    }
    const Outcome end = program.finish(20);
    EXPECT_EQ(end.exitCode, 2) << what << "\n" << end.output;
    EXPECT_TRUE(contains(end.output, c.prompt ? kSigintText : kSigtermText))
        << what << "\n" << end.output;
  }
}

// The handlers only count: five pending presses ask for the end on SIGINT, and a
// press right after another is a double press.
TEST(SignalHandlers, PressesAreCountedAndTheFifthAsksForTheEnd) {
  signalsReset();
  dsOnInterrupt(SIGINT);
  InterruptState s = signalsState();
  EXPECT_EQ(s.pendingPresses, 1);
  EXPECT_EQ(s.doublePress, 0) << "the first press is no double press";
  for (int press = 2; press <= 4; ++press) dsOnInterrupt(SIGINT);
  s = signalsState();
  EXPECT_EQ(s.pendingPresses, 4);
  EXPECT_EQ(s.doublePress, 1);
  EXPECT_EQ(s.endSignal, 0);
  EXPECT_EQ(signalsPending(), 1);
  dsOnInterrupt(SIGINT);
  EXPECT_EQ(signalsState().endSignal, SIGINT);
  dsOnSignal(SIGTERM);
  EXPECT_EQ(signalsState().endSignal, SIGINT) << "the first end asked for holds";
  signalsReset();
  EXPECT_EQ(signalsPending(), 0);
  dsOnSignal(SIGTERM);
  EXPECT_EQ(signalsState().endSignal, SIGTERM);
  signalsReset();
}

TEST(SignalHandlers, LoggingCommandValuesSetClearOrResetTheirBit) {
  MessageCapture capture;
  struct Case {
    const char *text;
    int32_t before, after, result;
    const char *printed;
  } cases[] = {
      {"event true", 0, 2, 0, "Write =  true\n"}, {"e=1", 0, 2, 0, "Write =  true\n"},
      {"e false", 3, 1, 0, "Write = false\n"},   {"event = 0", 2, 0, 0, "Write = false\n"},
      {"e", 2, 2, 0, "Write =  true\n"},          {"e maybe", 0, 0, 0, "Write = false\n"},
      {"n reset", 2, 2, 1, "Write was reset\n"},
  };
  for (const Case &c : cases) {
    MessageCapture::calls().clear();
    int32_t word = c.before;
    EXPECT_EQ(dsSettingsFlag(c.text, &word, 2, "Write"), c.result) << c.text;
    EXPECT_EQ(word, c.after) << c.text;
    EXPECT_EQ(MessageCapture::all(), c.printed) << c.text;
  }
}

// Inside a nonlinear solve the prompt says so and "s" stops the solve.
TEST(SignalHandlers, PromptInsideANonlinearSolveStopsTheSolve) {
  BlockRecordCapture capture;
  capture.instance()->interactive = 1;
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  const int savedInput = dup(STDIN_FILENO);
  dup2(console[0], STDIN_FILENO);
  ASSERT_EQ(write(console[1], "s\n", 2), 2);
  signalsReset();
  signalsInstall();
  dsOnInterrupt(SIGINT);
  dsOnInterrupt(SIGINT);
  const double values[2] = {1.5, -2.0};
  const char *const names[2] = {"a.x", "b.y"};
  EXPECT_EQ(dsCheckInterruptNonlin(7, 2, values, names, 0.5), kInterruptStopNonlinear);
  dup2(savedInput, STDIN_FILENO);
  close(savedInput);
  close(console[0]);
  close(console[1]);
  const std::string text = MessageCapture::all();
  EXPECT_TRUE(contains(text, "In non-linear solver after 7 function evaluations:\n")) << text;
  EXPECT_TRUE(contains(text, "a.x")) << text;
  EXPECT_TRUE(contains(text, "stop non-linear with diagnostics(s),\n")) << text;
  EXPECT_EQ(signalsPending(), 0);
  EXPECT_EQ(dsCheckInterruptNonlin(8, 2, values, names, 0.5), kInterruptContinue)
      << "nothing pending";
  dsSetInterruptHooks(nullptr);
  ioSetWaitHook(nullptr);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signalsReset();
  dsDiagClose();  // the timer report's record
}

}  // namespace
