// The input files a user writes or edits by hand, run as a user runs them: an
// input file whose matrices are declared in another type, one in the old format,
// experiment values no run can use, and trajectory files that are there but
// cannot give the inputs their values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
