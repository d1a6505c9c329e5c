// The input files a user writes or edits by hand, run as a user runs them: an
// input file whose matrices are declared in another type, one in the old format,
// experiment values no run can use (also times too far apart), trajectory files
// that are there but cannot give the inputs their values, and trajectories far
// from t = 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "files/trajectories/atraj.h"
#include "velkrun_process.h"

namespace {

using standalone_test::contains;
using standalone_test::Outcome;
using standalone_test::VelkrunFolder;

// A folder with the input file the program wrote, edited to run one second.
struct OneSecond : VelkrunFolder {
  OneSecond() { makeInput({{"StopTime", "1"}}); }
  // The first line of `name` that is exactly `from` becomes `to`.
  void replaceLine(const std::string &name, const std::string &from, const std::string &to) {
    std::string text = read(name);
    const size_t at = text.find("\n" + from + "\n");
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at + 1, from.size(), to);
    write(name, text);
  }
};

// A matrix declared in single precision is read as such and widened, in the
// input file and in the old format the program writes itself; the values arrive
// as written.
TEST(VelkrunInputFiles, MatricesOfAnyDeclaredTypeAndTheOldFormatReadAsWritten) {
  {
    OneSecond folder;
    folder.setInitialValue("dsin.txt", "gain.k", "3");
    folder.replaceLine("dsin.txt", "double initialValue(8,6)", "float initialValue(8,6)");
    const Outcome out = folder.run({});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(folder.initialRow("dsfinal.txt", "gain.k"), (std::vector<double>{-1, 3, 0, 0, 1, 280}));
  }
  {
    // Trimmed only: the values written back come from the record the run used.
    OneSecond folder;
    folder.setEntry("dsin.txt", "Increment", "0.25");
    folder.setEntry("dsin.txt", "nInterval", "4");
    folder.setEntry("dsin.txt", "Algorithm", "8");
    folder.replaceLine("dsin.txt", "double experiment(7,1)", "float experiment(7,1)");
    const Outcome out = folder.run({"-t", "-v"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    const std::string verified = folder.read("dsinver.txt");
    for (const char *line : {"       1                   # StopTime",
                             "  2.5000000000000000E-01   # Increment",
                             "       4                   # nInterval",
                             "       8                   # Algorithm"}) {
      EXPECT_TRUE(contains(verified, line)) << line << "\n" << verified;
    }
  }
  {
    // Written, then run as written.
    VelkrunFolder folder;
    const Outcome written = folder.run({"-io"});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const Outcome unedited = folder.run({});
    EXPECT_EQ(unedited.exitCode, 0) << unedited.output;
    const std::string old = folder.read("dsin.txt");
    EXPECT_TRUE(contains(old, "int dim(4,1)\n 1  ")) << "one real parameter\n" << old;
    EXPECT_TRUE(contains(old, "char param_names(1,6)\ngain.k\n")) << old;
    EXPECT_TRUE(contains(old, "char x_names(1,6)\n_dummy\n")) << old;
    folder.setEntry("dsin.txt", "gain.k", "3");
    folder.setEntry("dsin.txt", "StopTime", "1");
    const Outcome out = folder.run({});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(folder.initialRow("dsfinal.txt", "gain.k"), (std::vector<double>{-1, 3, 0, 0, 1, 280}));
  }
}

// A StopTime of NaN once simulated "successfully"; the grids below once ran for
// hours (those cases only trim, which reads the same input file).
TEST(VelkrunInputFiles, ExperimentValuesNoRunCanUseEndItWithTheirNames) {
  struct Case {
    std::vector<VelkrunFolder::Setting> entries;
    std::vector<std::string> arguments;
    const char *message;
  } cases[] = {
      {{{"StopTime", "nan"}}, {}, "has values that are not finite numbers: StopTime = nan.\n"},
      {{{"StopTime", "inf"}}, {}, "has values that are not finite numbers: StopTime = inf.\n"},
      {{{"StartTime", "nan"}, {"Tolerance", "-inf"}}, {},
       "has values that are not finite numbers: StartTime = nan, Tolerance = -inf.\n"},
      {{{"nInterval", "2147483647"}}, {"-t"},
       "asks for 2147483647 communication intervals (nInterval), more than a simulation\n"
       "can hold (at most 2147483646).\n"},
      {{{"nInterval", "1e30"}}, {"-t"}, "asks for 1e+30 communication intervals (nInterval)"},
      {{{"Increment", "1e-12"}}, {"-t"},
       "asks for 1000000000000 communication intervals ((StopTime - StartTime)/Increment)"},
  };
  for (const Case &c : cases) {
    OneSecond folder;
    for (const VelkrunFolder::Setting &e : c.entries) folder.setEntry("dsin.txt", e.key, e.value);
    const Outcome out = folder.run(c.arguments);
    EXPECT_EQ(out.exitCode, 2) << c.message << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, "... Error message from velkrun\nMatrix \"experiment\" on "
                                     "file \"dsin.txt\"\n" + std::string(c.message)))
        << out.output;
    EXPECT_FALSE(contains(out.output, "Integration started")) << out.output;
    EXPECT_FALSE(folder.exists("dsres.txt")) << "nothing trimmed";
  }
}

// Finite times so far apart that StopTime - StartTime is not a finite number once
// ran into an integrator message and "terminated" at T = 1e100: the run is
// refused as it starts, with exit code 2, the message and no result.
TEST(VelkrunInputFiles, ARunWhoseLengthIsNotAFiniteNumberIsRefused) {
  OneSecond folder;
  folder.setEntry("dsin.txt", "StartTime", "-9e307");
  folder.setEntry("dsin.txt", "StopTime", "9e307");
  const Outcome out = folder.run({});
  EXPECT_EQ(out.exitCode, 2) << out.output;
  EXPECT_TRUE(contains(out.output, "... Error message from velkrun\nFinal simulation time tEnd "
                                   "(=9.000000e+307) lies too far from initial\ntime t0 "
                                   "(=-9.000000e+307): tEnd - t0 is not a finite number.\n"))
      << out.output;
  EXPECT_FALSE(contains(out.output, "Integration started")) << out.output;
  EXPECT_FALSE(folder.exists("dsres.mat"));
}

// The head of a trajectory file for the input u, up to its data matrix.
const char *const kTrajectoryHead =
    "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\ninputs\n\nchar name(2,4)\nTime\nu\n\n"
    "char description(0,0)\n\nint dataInfo(2,4)\n 0 1 0 -1\n 1 2 0 0\n\n";

// A trajectory of a single row is used: it holds u at its value for the whole
// run (gain.k 2, so gain.y 10).
TEST(VelkrunInputFiles, TrajectoryOfOneRowGivesTheInputItsValue) {
  OneSecond folder;
  folder.write("dsu.txt", std::string(kTrajectoryHead) + "double data_1(1,2)\n 0 5\n");
  const Outcome out = folder.run({});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_FALSE(contains(out.output, "Warning message")) << out.output;
  EXPECT_EQ(folder.initialRow("dsfinal.txt", "u").at(1), 5) << out.output;
  EXPECT_EQ(folder.initialRow("dsfinal.txt", "gain.y").at(1), 10) << out.output;
}

// The input file, the defaults file (-d) and the input signals (-u, or dsu.txt by
// default) may come from a pipe ("/dev/fd/3", as a shell's "<(...)" gives it) or
// a FIFO: each is read as a file of its bytes. Here the input file gives gain.k
// 3 to the final state, the defaults file to the input file -i writes, and the
// signals hold u at 5.
TEST(VelkrunInputFiles, InputsComeFromAPipeOrAFifoAsFromAFile) {
  OneSecond made;
  made.setInitialValue("dsin.txt", "gain.k", "3");
  const std::string input = made.read("dsin.txt");
  const std::string signals = std::string(kTrajectoryHead) + "double data_1(1,2)\n 0 5\n";
  struct Case {
    const char *what;
    std::vector<std::string> arguments;  // "@" for the pipe's or FIFO's name
    const char *name;                    // the name that leads to it
    const char *file, *variable;         // where the value is seen
    double value;
  } cases[] = {
      {"the input file", {"@"}, "in.fifo", "dsfinal.txt", "gain.k", 3},
      {"the defaults file", {"-i", "-d", "@", "new.txt"}, "defs.fifo", "new.txt", "gain.k", 3},
      {"the input signals", {"-u", "@"}, "u.fifo", "dsfinal.txt", "u", 5},
      {"dsu.txt", {}, "dsu.txt", "dsfinal.txt", "u", 5},
  };
  for (const Case &c : cases) {
    for (const bool fifo : {true, false}) {
      const std::string what = std::string(c.what) + (fifo ? " from a FIFO" : " from a pipe");
      OneSecond folder;
      const std::string name = folder.file(c.name);
      ASSERT_EQ(fifo ? mkfifo(name.c_str(), 0644) : symlink("/dev/fd/3", name.c_str()), 0) << what;
      const std::string bytes = std::string(c.variable) == "u" ? signals : input;
      standalone_test::StreamFeed feed(fifo ? name : "", bytes);
      std::vector<std::string> arguments = c.arguments;
      for (std::string &a : arguments) {
        if (a == "@") a = c.name;
      }
      standalone_test::RunningProgram program = folder.start(arguments, feed.reader(), 3);
      feed.closeReader();
      const Outcome out = program.finish(60);
      EXPECT_EQ(out.exitCode, 0) << what << "\n" << out.output;
      const std::vector<double> row = folder.initialRow(c.file, c.variable);
      EXPECT_TRUE(row.size() > 1 && row[1] == c.value) << what << "\n" << out.output;
    }
  }
}

// A trajectory file that cannot be used is no error: the reader's reason and the
// inputs that keep their start values are warnings, and the run goes on with u
// at its start value (as does the writing of an input file, which evaluates the
// inputs too). A file that defines none of the inputs still loads, with the
// inputs it lacks listed.
TEST(VelkrunInputFiles, TrajectoryFileThatCannotBeUsedOnlyWarns) {
  const std::string header = kTrajectoryHead;
  const std::string warning = "... Warning message from velkrun\n";
  const std::string heldBecauseUnreadable =
      warning +
      "The following model input signals are assumed to be at their start-value during\n"
      "simulation, since file \"dsu.txt\" could not be read:\n   u\n";
  struct Case {
    const char *what;
    std::string content;
    const char *reason;  // null: the file loads
    std::string held;
  } cases[] = {
      {"syntax error", header + "double data_1(3,2)\n 0 0\n 1 2 x\n 2 6\n",
       "Error when reading numeric data of matrix \"data_1(3,2)\" from file\n\"dsu.txt\"",
       heldBecauseUnreadable},
      {"binary garbage", std::string("\x01\x02\x03garbage\xff\xfe", 12),
       "Error reading matrix header from file \"dsu.txt\"", heldBecauseUnreadable},
      {"version 1.7", "#1\nchar Aclass(3,11)\nAtrajectory\n1.7\ninputs\n\n",
       "because the version number (= 1.7) is not 1.0 or 1.1.\n", heldBecauseUnreadable},
      {"one column", "#1\ndouble data(3,1)\n0\n1\n2\n",
       "because the matrix for a trajectory object must have at least\n2 columns.\n",
       heldBecauseUnreadable},
      {"times decreasing", header + "double data_1(3,2)\n 0 0\n 2 2\n 1 6\n",
       "because abscissa values are not strict monotonically increasing\n", heldBecauseUnreadable},
      {"time NaN", header + "double data_1(3,2)\n 0 0\n nan 2\n 2 6\n", "((2,1) = nan).\n",
       heldBecauseUnreadable},
      {"no rows", "#1\nchar Aclass(3,11)\nAtrajectory\n1.0\ninputs\n\nchar names(2,4)\nTime\nu\n\n"
                  "double data(0,2)\n",
       "Matrix \"data_1\" of the trajectory on file \"dsu.txt\" has no rows.\n",
       heldBecauseUnreadable},
      {"no input named", "#1\ndouble data(3,2)\n0 1\n1 2\n2 3\n", nullptr,
       warning + "The following model input signals are not defined by the trajectory on\n"
                 "file \"dsu.txt\" and are assumed to be at their start-value during "
                 "simulation:\n   u\n"},
  };
  for (const Case &c : cases) {
    OneSecond folder;
    folder.setInitialValue("dsin.txt", "u", "2");
    folder.write("dsu.txt", c.content);
    const Outcome out = folder.run({});
    EXPECT_EQ(out.exitCode, 0) << c.what << "\n" << out.output;
    EXPECT_FALSE(contains(out.output, "Error message")) << c.what << "\n" << out.output;
    const size_t held = out.output.find(c.held);
    EXPECT_NE(held, std::string::npos) << c.what << "\n" << out.output;
    if (c.reason != nullptr) {
      // The reason in a warning of its own, just before the list.
      const size_t reason = out.output.find(c.reason);
      EXPECT_LT(reason, held) << c.what << "\n" << out.output;
      EXPECT_EQ(out.output.rfind(warning, reason), out.output.rfind(warning, held - 1))
          << c.what << "\n" << out.output;
    }
    EXPECT_LT(held, out.output.find("Integration started")) << c.what << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, "SUCCESSFUL simulation of tarvane")) << c.what;
    EXPECT_EQ(folder.initialRow("dsfinal.txt", "u").at(1), 2) << c.what << ": u at its start value";
    const Outcome written = folder.run({"-i", "again.txt"});
    EXPECT_EQ(written.exitCode, 0) << c.what << "\n" << written.output;
    EXPECT_TRUE(contains(written.output, c.held)) << c.what << "\n" << written.output;
    EXPECT_EQ(folder.initialRow("again.txt", "u").size(), 6u) << c.what << ": written";
  }
  OneSecond folder;
  const Outcome out = folder.run({});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_TRUE(contains(out.output,
                       "... Warning message from velkrun\nThe following model input signals are "
                       "assumed to be at their start-value during\nsimulation, since file "
                       "\"dsu.txt\" could not be opened\n(No such file or directory):\n   u\n"))
      << out.output;
}

// A trajectory's samples are points of their own wherever the run can tell
// their times apart (more than 2 DBL_EPSILON |t|, and from t = 0 as before):
// every stored row holds the linear interpolation of the file, also where it
// lies far from t = 0. A jump stays a jump, written as a repeated time or as two
// times closer than that. Samples closer than that which are not the two sides
// of one jump end the run with a message naming their times (exit code 2).
TEST(VelkrunInputFiles, EveryRowFollowsTheTrajectoryFileOrTheRunFails) {
  struct Sample {
    double time, u;
  };
  // 201 samples of u = t - T0 from T0 on, `spacing` apart.
  auto ramp = [](double t0, double spacing) {
    std::vector<Sample> samples;
    for (int k = 0; k <= 200; ++k) {
      const double t = t0 + k * spacing;
      samples.push_back({t, t - t0});
    }
    return samples;
  };
  // u steps from 0 to 1 between rows (at T0 + 10.5 of 200 units), over a
  // repeated time or over two times one unit in the last place apart.
  auto step = [](double t0, bool repeated) {
    const double at = t0 + 10.5;
    const double after = repeated ? at : std::nextafter(at, 2 * at + 1);
    return std::vector<Sample>{{t0, 0}, {at, 0}, {after, 1}, {t0 + 200, 1}};
  };
  struct Case {
    const char *what;
    double t0;
    std::vector<Sample> samples;
    const char *method;
    bool runs;
  } cases[] = {
      {"from 0, 1e-5 apart", 0, ramp(0, 1e-5), "5", true},
      {"from 0, 1e-14 apart", 0, ramp(0, 1e-14), "5", false},
      {"from 1.7e9, 1e-5 apart", 1.7e9, ramp(1.7e9, 1e-5), "5", true},
      {"from 1.7e9, 1e-6 apart", 1.7e9, ramp(1.7e9, 1e-6), "5", true},
      {"from 1.7e9, 5e-7 apart", 1.7e9, ramp(1.7e9, 5e-7), "5", false},
      {"from 1e12, 0.01 apart", 1e12, ramp(1e12, 0.01), "5", true},
      {"from 1e12, 0.001 apart", 1e12, ramp(1e12, 0.001), "5", true},
      {"from 1e12, 3e-4 apart", 1e12, ramp(1e12, 3e-4), "5", false},
      {"from 1e14, 1 apart", 1e14, ramp(1e14, 1), "5", true},
      {"from 1e14, 0.05 apart", 1e14, ramp(1e14, 0.05), "5", true},
      {"from 1e14, 0.03 apart", 1e14, ramp(1e14, 0.03), "5", false},
      {"from 1e14, a repeated time", 1e14, step(1e14, true), "5", true},
      {"from 1e14, a jump one unit in the last place wide", 1e14, step(1e14, false), "5", true},
      {"from 1e12, a jump one unit in the last place wide", 1e12, step(1e12, false), "5", true},
      // Three rows of two times: the repeated second time must not hide the first.
      {"from 0, a jump one unit in the last place wide, its second time repeated", 0,
       {{0, 0}, {0.5, 1}, {0.5000000000000001, 2}, {0.5000000000000001, 3}, {1, 4}}, "5", false},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // A ramp of two samples half a time unit apart, with the methods that lost it.
  for (const char *method : {"5", "6", "7", "11", "12", "13", "14"}) {
    all.push_back({"from 1e14, two samples 0.5 apart", 1e14,
                   {{1e14, 0}, {1e14 + 0.5, 2}, {1e14 + 200, 2}}, method, true});
  }
  for (const Case &c : all) {
    const std::string what = std::string(c.what) + ", method " + c.method;
    const double end = c.samples.back().time;
    VelkrunFolder folder;
    char number[40];
    std::snprintf(number, sizeof number, "%.17g", c.t0);
    const std::string start = number;
    std::snprintf(number, sizeof number, "%.17g", end);
    folder.makeInput({{"StartTime", start},
                      {"StopTime", number},
                      {"nInterval", "20"},
                      {"Algorithm", c.method},
                      {"lprec", "1"}});
    std::string data;
    for (const Sample &s : c.samples) {
      std::snprintf(number, sizeof number, " %.17g", s.time);
      data += number;
      std::snprintf(number, sizeof number, " %.17g\n", s.u);
      data += number;
    }
    folder.write("dsu.txt", std::string(kTrajectoryHead) + "double data_1(" +
                                std::to_string(c.samples.size()) + ",2)\n" + data);
    const Outcome out = folder.run({});
    if (!c.runs) {
      EXPECT_EQ(out.exitCode, 2) << what << "\n" << out.output;
      EXPECT_TRUE(contains(out.output,
                           "... Error message from velkrun\nThe trajectory on file \"dsu.txt\" "
                           "cannot be used:\nThe times of rows "))
          << what << "\n" << out.output;
      EXPECT_TRUE(contains(out.output, "follow each other closer than the time resolution there"))
          << what << "\n" << out.output;
      continue;
    }
    ASSERT_EQ(out.exitCode, 0) << what << "\n" << out.output;
    Trajectory *result = atrajReadFile(folder.file("dsres.mat").c_str(), kTrajectoryDouble);
    ASSERT_NE(result, nullptr) << what << ": " << amatGetMessage();
    int32_t time = -1, u = -1;
    for (int32_t i = 0; i < atrajSignalCount(result); ++i) {
      const std::string name = atrajGetName(result, i);
      if (name == "Time") time = i;
      if (name == "u") u = i;
    }
    const int32_t rows = atrajRowCount(result);
    EXPECT_GE(rows, 21) << what;
    for (int32_t r = 0; r < rows && time >= 0 && u >= 0; ++r) {
      double t = 0, value = 0;
      ASSERT_EQ(atrajGetRowDsub(result, r, &t, time, time + 1), 0);
      ASSERT_EQ(atrajGetRowDsub(result, r, &value, u, u + 1), 0);
      // What the file gives at t: the line of the segment that holds it, the
      // sample at its time, and either side of a jump at it (as wide as a few
      // units in the last place at most).
      std::vector<double> given;
      for (size_t k = 1; k < c.samples.size(); ++k) {
        const Sample &a = c.samples[k - 1], &b = c.samples[k];
        const bool jump = b.time - a.time <= 4 * (std::nextafter(a.time, 2 * a.time + 1) - a.time);
        if (a.time < t && t < b.time) given.push_back(a.u + (t - a.time) * (b.u - a.u) / (b.time - a.time));
        if (t == a.time || (jump && t == b.time)) given.push_back(a.u);
        if (t == b.time || (jump && t == a.time)) given.push_back(b.u);
      }
      bool found = false;
      for (double g : given) found = found || std::fabs(value - g) <= 1e-9 * (1 + std::fabs(g));
      EXPECT_TRUE(found) << what << ", row " << r << " at " << t - c.t0 << " after T0: " << value
                         << " where the file gives " << (given.empty() ? NAN : given[0]);
    }
    atrajFree(result);
  }
}

}  // namespace
