// Multi-simulation as a user runs it: one run per row of "multIn.csv", outputs
// into "multOut.csv"; malformed input tables end with a message and a non-zero
// exit code. And the token reader on its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "files/amat.h"
#include "files/trajectories/atraj.h"
#include "standalone/multi_simulation.h"
#include "support/full_disk.h"
#include "support/message_capture.h"
#include "velkrun_process.h"

namespace {

using standalone_test::contains;
using standalone_test::Outcome;
using standalone_test::VelkrunFolder;

// An input file for one second with DASSL and four output intervals, and the
// output header "time;"gain.y";terminal;mystery".
struct MultiFolder : VelkrunFolder {
  MultiFolder() {
    makeInput({{"StopTime", "1"}, {"Algorithm", "8"}, {"nInterval", "4"}});
    write("multOutHeader.csv", "time;\"gain.y\";terminal;mystery\n");
  }
};

// The table as a spreadsheet saves it: a byte-order mark before the first name,
// Windows line ends, a blank line.
TEST(VelkrunMulti, OneRowPerRunAndUnknownNamesSkipped) {
  MultiFolder folder;
  folder.write("multIn.csv", "\xEF\xBB\xBFgain.k,nosuch , u\r\n1, 5, 2\r\n\r\n3 5 4.5\r\n");
  const Outcome out = folder.run({"-m", "-N", "4"});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  for (const char *text :
       {"Files opened\n",
        "Ignoring unknown parameter for multi-simulation: \"nosuch\" in column 2 of "
        "\"multIn.csv\"\n",
        "Ignoring unknown output for multi-simulation: \"mystery\" in column 4 of "
        "\"multOutHeader.csv\"\n",
        "Completed one simulation.\n"}) {
    EXPECT_TRUE(contains(out.output, text)) << text;
  }
  EXPECT_EQ(folder.read("multOut.csv"), "time;\"gain.y\";terminal;mystery\n1;2;1;0\n1;13.5;1;0\n");
  EXPECT_TRUE(folder.exists("dsres5.mat") && folder.exists("dsres6.mat"))
      << "numbered from the -N value plus one";
  Trajectory *result = atrajReadFile(folder.file("dsres5.mat").c_str(), kTrajectoryDouble);
  EXPECT_EQ(atrajRowCount(result), 6) << "the grid's 5 points and one after the terminal section";
  atrajFree(result);
  EXPECT_FALSE(folder.exists("dsres4.mat") || folder.exists("dsres7.mat"));
  EXPECT_EQ(folder.read("status0"), "1\n0\n2\n1\n1\n") << "both runs done, both successful";
}

TEST(VelkrunMulti, ResultsAtEachOutputTimeAndFilesByDescriptor) {
  MultiFolder folder;
  folder.write("in7.csv", "gain.k;u\n0.1;1\n0.2;1\n");
  const int descriptor = open(folder.file("in7.csv").c_str(), O_RDONLY);
  ASSERT_GE(descriptor, 0);
  standalone_test::RunningProgram program =
      folder.start({"-mR", "-1", "#5", "-3", "out.csv", "-2", "multOutHeader.csv"}, descriptor, 5);
  close(descriptor);
  const Outcome out = program.finish();
  ASSERT_EQ(out.exitCode, 0) << out.output;
  // Each run's last row carries its terminal value, as the one row of -m does.
  EXPECT_EQ(folder.read("out.csv"),
            "time;\"gain.y\";terminal;mystery\n"
            "0;0.10000000000000001;0;0\n0.25;0.10000000000000001;0;0\n"
            "0.5;0.10000000000000001;0;0\n0.75;0.10000000000000001;0;0\n"
            "1;0.10000000000000001;1;0\n"
            "0;0.20000000000000001;0;0\n0.25;0.20000000000000001;0;0\n"
            "0.5;0.20000000000000001;0;0\n0.75;0.20000000000000001;0;0\n"
            "1;0.20000000000000001;1;0\n");
  EXPECT_TRUE(folder.exists("status5")) << "the run number: the first digits of the input's name";
  Trajectory *result = atrajReadFile(folder.file("dsres1.mat").c_str(), kTrajectoryDouble);
  EXPECT_EQ(atrajRowCount(result), 5) << "the 5 grid points alone";
  atrajFree(result);
}

// The runs' result files are numbered on from the largest first number -N takes;
// a negative one counts as 0.
TEST(VelkrunMulti, ResultFileNumbersFollowAnyFirstNumber) {
  struct Case {
    const char *first;
    std::vector<std::string> files;
  } cases[] = {
      {"2147483647", {"dsres2147483648.mat", "dsres2147483649.mat"}},
      {"-5", {"dsres1.mat", "dsres2.mat"}},
  };
  for (const Case &c : cases) {
    MultiFolder folder;
    folder.write("multIn.csv", "gain.k;u\n1;2\n3;4\n");
    const Outcome out = folder.run({"-m", "-N", c.first});
    ASSERT_EQ(out.exitCode, 0) << c.first << "\n" << out.output;
    for (const std::string &name : c.files) EXPECT_TRUE(folder.exists(name)) << c.first << ": " << name;
  }
}

// What a result file holds: gain.k and the number of stored points (-1 when the
// file cannot be read, with the reader's message).
struct StoredRun {
  double k;
  int32_t points;
  std::string message;
};

StoredRun storedRun(const VelkrunFolder &folder, const std::string &name) {
  Trajectory *t = atrajReadFile(folder.file(name).c_str(), kTrajectoryDouble);
  if (t == nullptr) return {NAN, -1, amatGetMessage()};
  int32_t n = 0;
  double *x = nullptr, *y = nullptr;
  const int got = atrajGetSignal(t, "gain.k", &n, &x, &y);
  const StoredRun run{got != 2 && n > 0 ? y[0] : NAN, atrajRowCount(t), ""};
  if (got == 1) {
    std::free(x);
    std::free(y);
  }
  atrajFree(t);
  return run;
}

// Row k's files carry the -N value plus k, whatever became of the rows before
// it, as the status file and the output rows count them: here row 2 fails its
// linearization (its file is a folder, or the parameter table itself) and row 3
// its initial values (gain.k outside its range), and neither simulates. A row
// whose initial values fail writes its start point (debug flag 0x10000) under its
// own number, not over the result of a row before it.
TEST(VelkrunMulti, ResultFilesAreNumberedByRowWhateverTheRowsBeforeDid) {
  struct Case {
    std::vector<std::string> arguments;
    const char *table;   // where the parameter table is written
    bool linFolder;      // dslin7.mat is a folder
    const char *status;  // the status file
  } cases[] = {
      {{"-m", "-N", "10"}, "multIn.csv", true, "status0"},
      {{"-m", "-N", "10", "-1", "dslin7.mat"}, "dslin7.mat", false, "status7"},
  };
  for (const Case &c : cases) {
    const std::string label = c.table;
    MultiFolder folder;
    folder.setEntry("dsin.txt", "debug", "65536");
    folder.setInitialRange("dsin.txt", "gain.k", "0", "5");
    folder.write(c.table, "linearize:;gain.k;u\n1;1.5;2\n7;2.5;2\n3;9;2\n4;3.5;2\n");
    if (c.linFolder) {
      ASSERT_EQ(mkdir(folder.file("dslin7.mat").c_str(), 0755), 0);
    }
    const Outcome out = folder.run(c.arguments);
    ASSERT_EQ(out.exitCode, 0) << label << "\n" << out.output;
    EXPECT_EQ(folder.read(c.status), "1\n0\n4\n1\n2\n2\n1\n") << label << ": rows 2 and 3 failed";
    EXPECT_TRUE(folder.exists("dslin1.mat") && folder.exists("dslin4.mat")) << label;
    EXPECT_FALSE(folder.exists("dslin3.mat")) << label;
    // A run stores its 5 output points and one after the terminal section; a
    // start-point result its start point.
    const struct {
      const char *name;
      double k;
      int32_t points;
    } results[] = {{"dsres11.mat", 1.5, 6}, {"dsres13.mat", 9, 1}, {"dsres14.mat", 3.5, 6}};
    for (const auto &r : results) {
      const StoredRun stored = storedRun(folder, r.name);
      EXPECT_EQ(stored.k, r.k) << label << ": " << r.name << " " << stored.message;
      EXPECT_EQ(stored.points, r.points) << label << ": " << r.name;
    }
    EXPECT_FALSE(folder.exists("dsres12.mat") || folder.exists("dsres15.mat")) << label;
  }
}

// A row's numbered file that would go over a file the run reads refuses that
// row's run alone, and the message says so: the row, the file, and that the
// other runs go on. The file read keeps its bytes; the multi-simulation exits
// with 0, the row marked failed in the status file.
TEST(VelkrunMulti, RefusedRowIsNamedAndTheOtherRunsGoOn) {
  const std::string signals =
      "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\ninputs\n\nchar name(2,4)\nTime\nu\n\n"
      "char description(0,0)\n\nint dataInfo(2,4)\n 0 1 0 -1\n 1 2 0 0\n\n"
      "double data_1(2,2)\n 0 2\n 1 2\n";
  struct Case {
    std::vector<std::string> arguments;
    const char *read;  // the file read: the parameter table, or with -u the input signals
    std::string bytes;
    const char *refusal;
    const char *statusFile, *status;
    const char *written;  // the file of a run that went on
  } cases[] = {
      {{"-m", "-1", "dsres2.mat"}, "dsres2.mat", "gain.k;u\n1;2\n3;4\n5;6\n",
       "The multi-simulation input is read from file \"dsres2.mat\", which is also the result "
       "file\n\"dsres2.mat\" of row 2 of the multi-simulation: that row's run is refused so as "
       "not to\noverwrite it; the other runs go on.\n",
       "status2", "1\n0\n3\n1\n2\n1\n", "dsres3.mat"},
      {{"-m", "-u", "dsres1.mat"}, "dsres1.mat", signals,
       "The input signals are read from file \"dsres1.mat\", which is also the result file\n"
       "\"dsres1.mat\" of row 1 of the multi-simulation: that row's run is refused so as not "
       "to\noverwrite it; the other runs go on.\n",
       "status0", "1\n0\n2\n2\n1\n", "dsres2.mat"},
      {{"-m", "-1", "dslin7.mat"}, "dslin7.mat", "linearize:;gain.k\n7;2\n8;3\n",
       "The multi-simulation input is read from file \"dslin7.mat\", which is also the "
       "linearization result file\n\"dslin7.mat\" of row 1 of the multi-simulation: that row's "
       "run is refused so as not to\noverwrite it; the other runs go on.\n",
       "status7", "1\n0\n2\n2\n1\n", "dslin8.mat"},
  };
  for (const Case &c : cases) {
    const std::string label = c.arguments.back();
    MultiFolder folder;
    folder.write("multIn.csv", "gain.k;u\n1;2\n3;4\n");
    folder.write(c.read, c.bytes);
    const Outcome out = folder.run(c.arguments);
    EXPECT_EQ(out.exitCode, 0) << label << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, c.refusal)) << label << "\n" << out.output;
    EXPECT_FALSE(contains(out.output, "the run is refused")) << label;
    EXPECT_EQ(folder.read(c.read), c.bytes) << label;
    EXPECT_EQ(folder.read(c.statusFile), c.status) << label;
    EXPECT_TRUE(folder.exists(c.written)) << label;
  }
}

// A "linearize:" column linearizes each run into "dslin<number>" before it
// simulates; -M sends the console to nowhere, the log keeps everything.
TEST(VelkrunMulti, LinearizeColumnAndQuietConsole) {
  MultiFolder folder;
  folder.write("multIn.csv", "linearize:;gain.k\n3;2\n41;5\n");
  const Outcome out = folder.run({"-MC"});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  // Silent once the input file is read.
  EXPECT_EQ(out.output,
            "velkrun started\n... \"tarvane\" simulating\n... \"dsin.txt\" loading (velkrun input "
            "file)\n");
  for (const char *name : {"dslin3.mat", "dslin41.mat", "dsres1.mat", "dsres2.mat"}) {
    EXPECT_TRUE(folder.exists(name)) << name;
  }
  EXPECT_FALSE(contains(out.output, "Completed one simulation.")) << out.output;
  const std::string log = folder.read("dslog.txt");
  EXPECT_TRUE(contains(log, "... \"dslin41.mat\" creating (result of linearization)\n")) << log;
  EXPECT_TRUE(contains(log, "Completed one simulation.\n")) << log;
  EXPECT_EQ(folder.read("multOut.csv"), "time;\"gain.y\";terminal;mystery\n1;0;1;0\n1;0;1;0\n");
}

// A failed run is marked in its rows (terminal 0, the values as they stand; with
// -R the run is padded to as many rows as a finished one has) and in
// "status0"; the markers say "failure" alone. The multi-simulation itself
// finished: exit code 0.
TEST(VelkrunMulti, FailedRunsAreMarkedInTheirRowsAndStatus) {
  struct Case {
    const char *option;
    const char *table;
  } cases[] = {
      {"-m", "time;\"gain.y\";terminal;mystery\n0;0;0;0\n0;0;0;0\n"},
      {"-mR", "time;\"gain.y\";terminal;mystery\n"
              "0;0;0;0\n0;0;0;0\n0;0;0;0\n0;0;0;0\n0;0;0;0\n"
              "0;0;0;0\n0;0;0;0\n0;0;0;0\n0;0;0;0\n0;0;0;0\n"},
  };
  for (const Case &c : cases) {
    MultiFolder folder;
    folder.setEntry("dsin.txt", "Algorithm", "99");
    folder.write("multIn.csv", "gain.k;u\n1;2\n3;4\n");
    folder.write("success", "Finished\n\n");
    const Outcome out = folder.run({c.option});
    EXPECT_EQ(out.exitCode, 0) << c.option << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, "ERROR: The simulation of tarvane FAILED")) << out.output;
    EXPECT_EQ(folder.read("multOut.csv"), c.table) << c.option;
    EXPECT_EQ(folder.read("status0"), "1\n0\n2\n2\n2\n") << c.option;
    EXPECT_TRUE(folder.exists("failure")) << c.option;
    EXPECT_FALSE(folder.exists("success")) << c.option;
  }
}

// With -R a failed run is padded to as many rows as a finished run of the same
// experiment writes: one per output point of the grid the run settles on (an
// increment that does not divide the span ends on the stop time; a grid given by
// nInterval and a longer Increment follows nInterval; a shorter nInterval grid
// follows Increment).
TEST(VelkrunMulti, PaddedFailedRunHasAsManyRowsAsAFinishedOne) {
  struct Case {
    const char *stopTime, *increment, *intervals;
    size_t rows;
  } cases[] = {
      {"0.3", "0.1", "0", 4},  // 3 * 0.1 lies a rounding error past 0.3
      {"2", "0.7", "0", 4},    // 0, 0.7, 1.4, 2
      {"10", "5", "10", 11},   // 10 intervals of 1
      {"1", "0.3", "2", 4},    // 3 intervals of 1/3
      {"1", "0", "4", 5},
  };
  auto lines = [](const std::string &text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  for (const Case &c : cases) {
    const std::string label = std::string(c.stopTime) + ", " + c.increment + ", " + c.intervals;
    MultiFolder folder;
    folder.setEntry("dsin.txt", "StopTime", c.stopTime);
    folder.setEntry("dsin.txt", "Increment", c.increment);
    folder.setEntry("dsin.txt", "nInterval", c.intervals);
    folder.write("multIn.csv", "gain.k;u\n1;2\n");
    const Outcome finished = folder.run({"-mR"});
    ASSERT_EQ(finished.exitCode, 0) << label << "\n" << finished.output;
    EXPECT_EQ(lines(folder.read("multOut.csv")), c.rows + 1) << label << ": header and rows";
    folder.setEntry("dsin.txt", "Algorithm", "99");
    const Outcome failed = folder.run({"-mR"});
    ASSERT_EQ(failed.exitCode, 0) << label << "\n" << failed.output;
    ASSERT_TRUE(contains(failed.output, "ERROR: The simulation of tarvane FAILED")) << label;
    EXPECT_EQ(lines(folder.read("multOut.csv")), c.rows + 1) << label << ": padded";
  }
}

// A run whose result file could not be written completely (the disk took
// nothing of it: the file is finished only at the end of the run) has failed:
// terminal 0 in its row, which keeps the values the run reached, and 2 in
// "status0". The multi-simulation went through: exit code 0.
TEST(VelkrunMulti, RunWhoseResultFileIsLostHasFailed) {
  MultiFolder folder;
  folder.write("multIn.csv", "gain.k;u\n1;2\n3;4.5\n");
  folder.limitFileSize(1000);  // a result file needs more; the table and status less
  const Outcome out = folder.run({"-m", "-w", "nolog"});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  // The first run's file fails when it is finished, before its row is written.
  const size_t error = out.output.find("... Error message from velkrun\n");
  EXPECT_LT(out.output.find("to file \"dsres1.mat\"", error),
            out.output.find("Completed one simulation.\n"))
      << out.output;
  EXPECT_EQ(folder.read("multOut.csv"), "time;\"gain.y\";terminal;mystery\n1;2;0;0\n1;13.5;0;0\n");
  EXPECT_EQ(folder.read("status0"), "1\n0\n2\n2\n2\n");
  EXPECT_TRUE(folder.exists("failure") && !folder.exists("success"));
}

// The output table that cannot be written completely (a full disk: a limit on
// the size of the files the program writes; a full device) ends the
// multi-simulation with a message naming it and exit code 2, where it once
// said SUCCESSFUL with rows missing.
TEST(VelkrunMulti, OutputTableThatCannotBeWrittenEndsWith2) {
  struct Case {
    const char *output;
    rlim_t limit;
    const char *reason;
  } cases[] = {
      {"multOut.csv", 2048, "File too large"},
      {"/dev/full", 0, "No space left on device"},
  };
  std::string rows = "gain.k;u\n";
  for (int i = 0; i < 500; ++i) rows += std::to_string(i) + ";2\n";
  for (const Case &c : cases) {
    if (c.limit == 0 && !haveDevFull()) continue;
    MultiFolder folder;
    folder.setEntry("dsin.txt", "lres", "0");
    folder.write("multIn.csv", rows);
    if (c.limit > 0) folder.limitFileSize(c.limit);
    const Outcome out = folder.run({"-m", "-w", "nolog", "-3", c.output});
    EXPECT_EQ(out.exitCode, 2) << c.output << "\n" << out.output.substr(out.output.size() - 600);
    EXPECT_TRUE(contains(out.output, "... Error message from velkrun\nError when writing the "
                                     "multi-simulation output \"" + std::string(c.output) +
                                     "\":\n" + c.reason + "\n"))
        << c.output << "\n" << out.output.substr(out.output.size() - 600);
    EXPECT_FALSE(contains(out.output, "SUCCESSFUL")) << c.output;
    EXPECT_TRUE(folder.exists("failure") && !folder.exists("success")) << c.output;
  }
}

// A multi-simulation's log is a file its user asked for: one that cannot be
// written (a full device) fails the program, exit code 2, after all its runs.
// It writes no final-state file, so a name no file can have does not matter.
TEST(VelkrunMulti, ALogThatCannotBeWrittenFailsAndNoFinalStateIsWritten) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char *message;
  } cases[] = {
      {{"-m", "-w", "/dev/full"}, 2,
       "Error when writing the log file \"/dev/full\": No space left on device\n"},
      {{"-m", "-f", "nodir/fin.txt"}, 0, "SUCCESSFUL simulation of tarvane\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments[2]);
    if (c.arguments[2] == "/dev/full" && !haveDevFull()) continue;
    VelkrunFolder folder;
    ASSERT_TRUE(folder.makeInput({}));
    folder.write("multIn.csv", "gain.k\n1\n2\n");
    folder.write("multOutHeader.csv", "time;gain.y\n");
    const Outcome out = folder.run(c.arguments);
    EXPECT_EQ(out.exitCode, c.exitCode) << out.output;
    EXPECT_TRUE(contains(out.output, c.message)) << out.output;
    EXPECT_EQ(folder.read("status0"), "1\n0\n2\n1\n1\n") << "both runs done, both successful";
    EXPECT_EQ(folder.exists("failure"), c.exitCode != 0);
    EXPECT_EQ(folder.exists("success"), c.exitCode == 0);
  }
}

// A separator at the end of a line, as spreadsheets save their lines, ends the
// line: on the header and on the rows, with padding after it or none.
TEST(VelkrunMulti, SeparatorAtTheEndOfALineEndsIt) {
  for (const char *input : {"gain.k;u;\n1;2;\n3;4.5;\n", "gain.k,u, \r\n1,2 ,\t\r\n3 4.5;",
                            "gain.k;u;\n1;2\n3;4.5\n"}) {
    MultiFolder folder;
    folder.write("multIn.csv", input);
    const Outcome out = folder.run({"-m"});
    ASSERT_EQ(out.exitCode, 0) << input << "\n" << out.output;
    EXPECT_EQ(folder.read("multOut.csv"), "time;\"gain.y\";terminal;mystery\n1;2;1;0\n1;13.5;1;0\n")
        << input;
  }
}

TEST(VelkrunMulti, MalformedInputTablesEndWithAMessageAndAnExitCode) {
  struct Case {
    const char *input;  // null: no input file
    const char *message;
    int exitCode;
  } cases[] = {
      {"gain.k;u\n1\n",
       "Line 2 of the multi-simulation input has 1 values, its header names 2 columns\n", 2},
      {"gain.k;u\n1;2\n\n3 4 5\n", "Line 4 of the multi-simulation input has 3 values", 2},
      {"gain.k;u;linearize:\n1;;2;5\n",
       "Empty value in line 2, column 2 of the multi-simulation input\n", 2},
      {"gain.k;u\n;1;2\n", "Empty value in line 2, column 1", 2},
      {"gain.k;u\n1;2\n3;\n", "Line 3 of the multi-simulation input has 1 values", 2},
      {"gain.k;u\n1;2;;\n", "Empty value in line 2, column 3", 2},
      {"gain.k;u\n1 , ,2\n", "Empty value in line 2, column 2", 2},
      {"gain.k;;u\n1;2\n", "Empty name in line 1, column 2 of the multi-simulation input\n", 2},
      {"gain.k;u\n1;nan\n", "Value \"nan\" in line 2, column 2 of the multi-simulation input "
                            "is not a finite number\n", 2},
      {"gain.k;u\n1;1e999\n", "Value \"1e999\"", 2},
      {"gain.k;u\n1;2x\n", "Value \"2x\"", 2},
      {"linearize:;u\n1e12;2\n", "Linearization number \"1e12\" in line 2", 2},
      {"\"gain.k;u\n1;2\n",
       "Unterminated quoted text in line 1 of \"multIn.csv\" (a quote ends on its line)\n", 2},
      {"gain.k;u\n\n1;\"2\n", "Unterminated quoted text in line 3 of \"multIn.csv\"", 2},
      {nullptr, "Cannot open \"multIn.csv\" for multi-simulation", 2},
  };
  for (const Case &c : cases) {
    MultiFolder folder;
    if (c.input != nullptr) folder.write("multIn.csv", c.input);
    const Outcome out = folder.run({"-m"});
    EXPECT_EQ(out.exitCode, c.exitCode) << (c.input ? c.input : "(none)") << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, c.message)) << c.message << "\n" << out.output;
  }
  // A name longer than the reader's room: the text and exit code 1.
  MultiFolder folder;
  folder.write("multIn.csv", std::string(2000, 'n') + ";u\n1;2\n");
  const Outcome out = folder.run({"-m"});
  EXPECT_EQ(out.exitCode, 1) << out.output;
  EXPECT_TRUE(contains(out.output,
                       "Too long variable name for multi-simulation in line 1 of \"multIn.csv\"\n"
                       "(at most 997 characters)\n"))
      << out.output;
}

// A table read from a device or a FIFO is held to what a regular file of its
// bytes gives: endless zeros hold a name longer than the reader's room (exit
// code 1), whether they are the parameter table or the header, and tables from
// FIFOs that end are read as the same files on the disk.
TEST(VelkrunMulti, TablesFromDevicesAndFifosAreReadAsFilesOfTheirBytes) {
  for (const char *option : {"-1", "-2"}) {
    const std::string device = std::string(option) == "-1" ? "/dev/zero" : "/dev/full";
    MultiFolder folder;
    folder.write("multIn.csv", "gain.k;u\n1;2\n");
    const Outcome out = folder.start({"-m", option, device}).finish(20);
    EXPECT_EQ(out.exitCode, 1) << device << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, "Too long variable name for multi-simulation in line 1 of \"" +
                                         device + "\"\n"))
        << out.output;
  }
  MultiFolder folder;
  for (const char *fifo : {"table", "header"}) {
    ASSERT_EQ(mkfifo(folder.file(fifo).c_str(), 0644), 0) << fifo;
  }
  // One after the other, as the program opens them.
  const std::vector<std::pair<std::string, std::string>> feeds = {
      {folder.file("table"), "gain.k;u\n1;2\n3;4.5\n"},
      {folder.file("header"), folder.read("multOutHeader.csv")}};
  const pid_t writer = fork();
  if (writer == 0) {
    for (const auto &feed : feeds) {
      const int fd = open(feed.first.c_str(), O_WRONLY);
      if (fd < 0 || write(fd, feed.second.data(), feed.second.size()) < 0) _exit(1);
      close(fd);
    }
    _exit(0);
  }
  const Outcome out = folder.start({"-m", "-1", "table", "-2", "header"}).finish(60);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  ASSERT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(folder.read("multOut.csv"), "time;\"gain.y\";terminal;mystery\n1;2;1;0\n1;13.5;1;0\n");
}

// Tokens of a CSV text in order: the result of each read and the token.
std::vector<std::string> tokens(const std::string &text, int32_t capacity = 16) {
  std::FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  std::vector<std::string> read;
  std::vector<char> buffer(static_cast<size_t>(capacity), 'x');
  for (int guard = 0; guard < 50; ++guard) {
    int32_t quoted = -1;
    const int32_t r = multiReadToken(stream, buffer.data(), capacity, &quoted);
    read.push_back(std::to_string(r) + (quoted == 1 ? "q" : "") + ":" + buffer.data());
    if (r <= 0) break;
  }
  std::fclose(stream);
  return read;
}

TEST(MultiReadToken, SeparatorsQuotesLineEndsAndBounds) {
  MessageCapture capture;
  struct Case {
    const char *text;
    std::vector<std::string> read;
  } cases[] = {
      {"a;b,c\td e\n", {"1:a", "1:b", "1:c", "1:d", "2:e", "0:"}},
      {"\n\r\n  a ;; ,\r\nb", {"2:a", "2:b", "0:"}},
      {"\"x y;z\" , w\n", {"1q:x y;z", "2:w", "0:"}},
      {"a;\n;b\n", {"2:a", "1:", "2:b", "0:"}},
      {"", {"0:"}},
      {"\"open\nnext", {"-2q:"}},
      {"1234567890123\n", {"2:1234567890123", "0:"}},
      {"12345678901234\n", {"-1:"}},
      {"\"12345678901234\"", {"-1q:"}},
  };
  for (const Case &c : cases) EXPECT_EQ(tokens(c.text), c.read) << c.text;
  char small[2] = {'x', 'y'};
  int32_t quoted = 0;
  std::FILE *stream = fmemopen(const_cast<char *>("abc"), 3, "r");
  EXPECT_EQ(multiReadToken(stream, small, 2, &quoted), kTokenNone) << "no room: nothing read";
  EXPECT_EQ(small[0], 'x');
  EXPECT_EQ(std::fgetc(stream), 'a');
  std::fclose(stream);
}

// The status file's number: the first digits of the table's name, as a whole
// number up to INT_MAX; digits that would take it further are left out.
TEST(MultiRunNumber, FirstDigitsUpToIntMax) {
  struct Case {
    const char *name;
    int32_t number;
  } cases[] = {
      {"multIn.csv", 0},          {"007x.csv", 7},           {"a12b34.csv", 12},
      {"dsres2147483645.mat", 2147483645}, {"t2147483647", 2147483647},
      {"t2147483648", 214748364}, {"t99999999999", 999999999}, {"#5", 5},
  };
  for (const Case &c : cases) EXPECT_EQ(multiRunNumber(c.name), c.number) << c.name;
}

}  // namespace
