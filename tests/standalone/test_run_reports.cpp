// What a run tells its user, and whether its exit code agrees: the prefixed
// log, the statistics of the end message, errors that end a run and
// warnings that do not, input values the run cannot hold, several actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velkrun_process.h"

namespace {

using standalone_test::contains;
using standalone_test::Outcome;
using standalone_test::VelkrunFolder;

// With -p every line after the first two goes to the log alone, with the
// program's name before it; the console keeps those two and nothing else.
TEST(VelkrunReports, PrefixedLinesGoToTheLogAlone) {
  VelkrunFolder folder;
  ASSERT_TRUE(folder.makeInput({{"StopTime", "1"}}));
  const std::string start = "velkrun started\n... \"tarvane\" simulating\n";
  const Outcome out = folder.run({"-p"});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(out.output, start);
  for (const char *line : {"velkrun | ... \"dsin.txt\" loading (velkrun input file)\n",
                           "velkrun | Integration terminated successfully at T = 1\n",
                           "velkrun | SUCCESSFUL simulation of tarvane\n"}) {
    EXPECT_TRUE(contains(folder.read("dslog.txt"), line)) << line << "\n" << folder.read("dslog.txt");
  }
  // Failures too.
  folder.setEntry("dsin.txt", "Algorithm", "99");
  const Outcome failed = folder.run({"-p"});
  EXPECT_EQ(failed.exitCode, 2);
  EXPECT_EQ(failed.output, start);
  EXPECT_TRUE(contains(folder.read("dslog.txt"), "velkrun | ERROR: The simulation of tarvane FAILED\n"))
      << folder.read("dslog.txt");
}

// The grid points are those of the run's grid, whichever way it is given; the
// result points are the rows written.
TEST(VelkrunReports, StatisticsCountTheRunsGridAndRows) {
  struct Case {
    std::vector<VelkrunFolder::Setting> entries;
    const char *resultPoints, *gridPoints;
  } cases[] = {
      {{{"StopTime", "1"}, {"Increment", "1e-3"}, {"nInterval", "0"}}, "1001", "1001"},
      {{{"StopTime", "1"}, {"Increment", "0"}, {"nInterval", "4"}}, "5", "5"},
      {{}, "1", "1"},  // as -i writes it: from 0 to 0
  };
  for (const Case &c : cases) {
    VelkrunFolder folder;
    ASSERT_TRUE(folder.makeInput({}));
    for (const VelkrunFolder::Setting &e : c.entries) folder.setEntry("dsin.txt", e.key, e.value);
    const Outcome out = folder.run({});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_TRUE(contains(out.output, std::string("   Number of result points                 : ") +
                                         c.resultPoints + "\n"))
        << out.output;
    EXPECT_TRUE(contains(out.output, std::string("   Number of grid points                   : ") +
                                         c.gridPoints + "\n"))
        << out.output;
  }
}

// The input file that -r writes asks for the realtime grid, which this program
// does not have: that is an error and the run fails, even one without a span.
TEST(VelkrunReports, RealtimeGridFailsTheRun) {
  for (const char *stop : {"0", "1"}) {
    VelkrunFolder folder;
    ASSERT_EQ(folder.run({"-r", "-i"}).exitCode, 0);
    folder.setEntry("dsin.txt", "StopTime", stop);
    const Outcome out = folder.run({});
    EXPECT_EQ(out.exitCode, 2) << stop << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, "The realtime-part of velkrun is not available"));
    EXPECT_TRUE(contains(out.output, "ERROR: The simulation of tarvane FAILED")) << out.output;
    EXPECT_TRUE(folder.exists("failure"));
  }
}

// A final-state file run again whose state lies outside its range: the range is
// ignored for a continued run, which goes on and succeeds; the range and that it
// is ignored are both reported as errors.
TEST(VelkrunReports, ContinuedStateOutsideItsRangeRunsOn) {
  VelkrunFolder folder;
  ASSERT_TRUE(folder.makeInput({{"StopTime", "1"}}));
  ASSERT_EQ(folder.run({}).exitCode, 0);
  folder.setInitialRange("dsfinal.txt", "_dummy", "5", "6");
  const Outcome out = folder.run({"dsfinal.txt", "again.mat"});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_TRUE(contains(out.output,
                       "\n... Error message from velkrun\nInitial value _dummy = 1.000000e+00 is "
                       "not in the\ndefined range 5.000000e+00 ... 6.000000e+00\n\n"
                       "\n... Error message from velkrun\nIgnoring the range for continue "
                       "simulation.\n\n"))
      << out.output;
  EXPECT_TRUE(contains(out.output, "SUCCESSFUL simulation of tarvane")) << out.output;
  // A fixed row outside its range ends the calculation and fails the run.
  folder.setInitialRange("dsin.txt", "gain.k", "5", "6");
  const Outcome fixed = folder.run({});
  EXPECT_EQ(fixed.exitCode, 2) << fixed.output;
  EXPECT_TRUE(contains(fixed.output, "\n... Error message from velkrun\nInitial value gain.k = "))
      << fixed.output;
  EXPECT_FALSE(contains(fixed.output, "Moving into range") ||
               contains(fixed.output, "Ignoring the range"))
      << fixed.output;
  EXPECT_TRUE(contains(fixed.output, "ERROR: The simulation of tarvane FAILED")) << fixed.output;
}

// An input file that names a variable in more than one row of initialValue: the
// last row holds, and when the problem cannot be solved the message names each
// such variable once, however often it was given.
TEST(VelkrunReports, RepeatedInitialRowsAreNamedOnce) {
  VelkrunFolder folder;
  ASSERT_TRUE(folder.makeInput({}));
  folder.write("repeated.txt",
               "#1\nchar Aclass(3,24)\nAvelkrun\n1.4\nrepeated rows\n\n"
               "char initialName(6,6)\ngain.y\ngain.u\ngain.y\ngain.k\ngain.u\ngain.y\n\n"
               "double initialValue(6,6)\n  0 0 0 0 6 256\n  0 0 0 0 6 256\n -1 0 0 0 6 256\n"
               " -1 2 0 0 1 280\n  0 0 0 0 6 256\n -1 0 0 0 6 256\n");
  const Outcome out = folder.run({"repeated.txt", "repeated.mat"});
  EXPECT_EQ(out.exitCode, 2) << out.output;
  EXPECT_TRUE(contains(out.output, "       outputs and auxiliary variables   = 1 (nResidue)\n"))
      << out.output;
  EXPECT_TRUE(contains(out.output, "the problem is overconstrained.\nMore than one row of "
                                   "initialValue is given for \"gain.u\", \"gain.y\".\n"))
      << out.output;
}

// Integer-coded method values arrive as reals; one that its field cannot hold is
// refused by name, as experiment values that are not finite are. Values the
// field holds reach the driver (and its arithmetic) as they are.
TEST(VelkrunReports, MethodValuesTheirIntegerFieldsCannotHoldAreRefused) {
  struct Case {
    std::vector<VelkrunFolder::Setting> entries;
    int exitCode;
    const char *text;
  } cases[] = {
      {{{"grid", "-inf"}, {"debug", "inf"}},
       2,
       "Matrix \"method\" on file \"dsin.txt\"\nhas values that its integer fields cannot hold: "
       "grid = -inf, debug = inf.\n"},
      {{{"nt", "nan"}}, 2, "cannot hold: nt = nan.\n"},
      // Each value as it stands, not rounded to one the field holds.
      {{{"memkey", "2147483648"}}, 2, "cannot hold: memkey = 2147483648.\n"},
      {{{"fmax", "-2147483649"}}, 2, "cannot hold: fmax = -2147483649.\n"},
      {{{"grid", "-2147483649"}, {"evgrid", "2147483648.5"}, {"debug", "1e300"}},
       2,
       "cannot hold: grid = -2147483649, evgrid = 2147483648.5, debug = 1e+300.\n"},
      // The edges of the range are held; the grid check refuses the grid.
      {{{"grid", "-2147483648"}}, 2, "Type of communication grid \"Grid = -2147483648\""},
      {{{"debug", "2147483647"}, {"pdebug", "100"}}, 0, "SUCCESSFUL simulation"},
      {{{"memkey", "-2147483648.5"}}, 0, "SUCCESSFUL simulation"},
  };
  for (const Case &c : cases) {
    VelkrunFolder folder;
    ASSERT_TRUE(folder.makeInput({{"StopTime", "1"}}));
    for (const VelkrunFolder::Setting &e : c.entries) folder.setEntry("dsin.txt", e.key, e.value);
    const Outcome out = folder.run({});
    EXPECT_EQ(out.exitCode, c.exitCode) << c.entries[0].key << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, c.text)) << c.entries[0].key << "\n" << out.output;
  }
}

// A multi-simulation header that cannot be read is reported with its file and line.
TEST(VelkrunReports, UnreadableOutputHeaderNamesItsFileAndLine) {
  struct Case {
    std::string header;
    int exitCode;
    const char *text;
  } cases[] = {
      {"time;\n\n\"gain.y;terminal\n", 2,
       "Unterminated quoted text in line 3 of \"head.csv\" (a quote ends on its line)\n"},
      {"time\n" + std::string(1200, 'y') + "\n", 1,
       "Too long variable name for multi-simulation in line 2 of \"head.csv\"\n(at most 997 "
       "characters)\n"},
  };
  for (const Case &c : cases) {
    VelkrunFolder folder;
    ASSERT_TRUE(folder.makeInput({{"StopTime", "1"}}));
    folder.write("multIn.csv", "gain.k\n3\n");
    folder.write("head.csv", c.header);
    const Outcome out = folder.run({"-m", "-2", "head.csv"});
    EXPECT_EQ(out.exitCode, c.exitCode) << out.output;
    EXPECT_TRUE(contains(out.output, c.text)) << out.output;
  }
}

// Every action letter counts as one action, in a group of its own or with others.
TEST(VelkrunReports, TwoActionsAreRefusedWhicheverTheyAre) {
  const std::vector<std::vector<std::string>> cases = {
      {"-t", "-s"}, {"-l", "-s"}, {"-e", "-t"}, {"-h", "-l"},
      {"-i", "-M"}, {"-s", "-m"}, {"-st"},      {"-b", "-t", "-v", "-l"},
  };
  for (const std::vector<std::string> &arguments : cases) {
    VelkrunFolder folder;
    const Outcome out = folder.run(arguments);
    EXPECT_EQ(out.exitCode, 2) << arguments[0] << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, "only ONE of the action options \"ehilst\" is allowed.\n"))
        << arguments[0] << "\n" << out.output;
    EXPECT_FALSE(folder.exists("dsin.txt") || folder.exists("dsres.mat"));
  }
}

}  // namespace
