// What a simulation of the program writes, read back by scipy.io.loadmat: the
// model's output at every stored point, inputs from a trajectory file, every
// integration method, and a run without integration; and a result file that the
// disk cannot hold, read back by our reader (and scipy).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "files/trajectories/atraj.h"
#include "support/scipy_reference.h"
#include "velkrun_process.h"

namespace {

using standalone_test::contains;
using standalone_test::Outcome;
using standalone_test::VelkrunFolder;

// A result file's rows (time, u, gain.y) and gain.k.
struct ResultRows {
  std::vector<double> time, u, y;
  double k = 0;
};

// The names of a result file are stored one per column of its character matrix;
// dataInfo says per name which matrix (0: the abscissa of data_2) and which
// (signed) row of it holds the values.
bool loadResult(const std::string &python, const std::string &path, ResultRows *rows,
                std::string *text) {
  const std::string script = R"(
import scipy.io
m = scipy.io.loadmat(')" + path + R"(')
chars = m['name']
names = [''.join(s[i] for s in chars).strip() for i in range(len(chars[0]))]
info = m['dataInfo']
def series(name):
    i = names.index(name)
    matrix, column = int(info[0][i]), int(info[1][i])
    data = m['data_%d' % (matrix if matrix > 0 else 2)]
    return (1 if column > 0 else -1) * data[abs(column) - 1, :]
t, u, y = series('Time'), series('u'), series('gain.y')
print(len(t))
for row in zip(t, u, y):
    print(' '.join('%.17g' % v for v in row))
print('%.17g' % series('gain.k')[0])
)";
  std::vector<double> numbers;
  if (!runScipy(python, script, &numbers, text) || numbers.empty()) return false;
  const size_t n = static_cast<size_t>(numbers[0]);
  if (numbers.size() != 2 + 3 * n) return false;
  for (size_t i = 0; i < n; ++i) {
    rows->time.push_back(numbers[1 + 3 * i]);
    rows->u.push_back(numbers[2 + 3 * i]);
    rows->y.push_back(numbers[3 + 3 * i]);
  }
  rows->k = numbers.back();
  return true;
}

// An input file the program wrote, edited: gain.k = 3, u = 2, one second with
// DASSL, results in double precision.
struct EditedInput : VelkrunFolder {
  EditedInput() {
    makeInput({{"StopTime", "1"}, {"Algorithm", "8"}, {"lprec", "1"}}, {{"gain.k", "3"}, {"u", "2"}});
  }
};

class VelkrunResults : public ::testing::Test {
 protected:
  void SetUp() override {
    python = pythonWithScipy();
    if (python.empty()) GTEST_SKIP() << "no Python with scipy";
  }
  std::string python;
};

TEST_F(VelkrunResults, OutputIsGainTimesInputAtEveryRow) {
  EditedInput folder;
  const Outcome out = folder.run({});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  ResultRows rows;
  std::string text;
  ASSERT_TRUE(loadResult(python, folder.file("dsres.mat"), &rows, &text)) << text;
  EXPECT_EQ(rows.k, 3.0);
  ASSERT_GE(rows.time.size(), 101u) << "the 100 intervals of the input file and their ends";
  EXPECT_EQ(rows.time.front(), 0.0);
  EXPECT_EQ(rows.time.back(), 1.0);
  for (size_t i = 0; i < rows.time.size(); ++i) {
    EXPECT_EQ(rows.u[i], 2.0) << rows.time[i];
    EXPECT_EQ(rows.y[i], 6.0) << rows.time[i];
  }
}

TEST_F(VelkrunResults, InputFollowsTheTrajectoryFile) {
  EditedInput folder;
  folder.setEntry("dsin.txt", "StopTime", "2");
  folder.setEntry("dsin.txt", "nInterval", "20");
  // u through (0, 0), (1, 2), (2, 6), linear in between.
  folder.write("dsu.txt",
               "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\ninputs\n\n"
               "char name(2,4)\nTime\nu\n\nchar description(0,0)\n\n"
               "int dataInfo(2,4)\n 0 1 0 -1\n 1 2 0 0\n\n"
               "double data_1(3,2)\n 0 0\n 1 2\n 2 6\n");
  const Outcome out = folder.run({});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  EXPECT_TRUE(contains(out.output, "... \"dsu.txt\" loading (input signals u)\n"));
  ResultRows rows;
  std::string text;
  ASSERT_TRUE(loadResult(python, folder.file("dsres.mat"), &rows, &text)) << text;
  ASSERT_GE(rows.time.size(), 21u);
  EXPECT_EQ(rows.time.back(), 2.0);
  for (size_t i = 0; i < rows.time.size(); ++i) {
    const double t = rows.time[i];
    const double u = t <= 1 ? 2 * t : 2 + 4 * (t - 1);
    EXPECT_NEAR(rows.u[i], u, 1e-12) << t;
    EXPECT_NEAR(rows.y[i], 3 * u, 3e-12) << t;
  }

  // The same trajectory under a name of its own (-u).
  std::rename(folder.file("dsu.txt").c_str(), folder.file("ramp.txt").c_str());
  const Outcome named = folder.run({"-u", "ramp.txt"});
  ASSERT_EQ(named.exitCode, 0) << named.output;
  ResultRows again;
  ASSERT_TRUE(loadResult(python, folder.file("dsres.mat"), &again, &text)) << text;
  EXPECT_EQ(again.u, rows.u);
}

// Every method simulates the model, except IDASSL, which integrates only models
// translated for inline integration and refuses this one.
TEST_F(VelkrunResults, EveryMethodRunsTheModel) {
  EditedInput folder;
  for (int method = 1; method <= 15; ++method) {
    folder.setEntry("dsin.txt", "Algorithm", std::to_string(method));
    const Outcome out = folder.run({});
    if (method == 15) {
      EXPECT_EQ(out.exitCode, 2) << out.output;
      EXPECT_TRUE(contains(out.output, "IDASSL is only allowed for an inline DAE model\n"))
          << out.output;
      continue;
    }
    ASSERT_EQ(out.exitCode, 0) << "method " << method << "\n" << out.output;
    ResultRows rows;
    std::string text;
    ASSERT_TRUE(loadResult(python, folder.file("dsres.mat"), &rows, &text)) << text;
    ASSERT_GE(rows.time.size(), 101u) << method;
    EXPECT_EQ(rows.time.back(), 1.0) << method;
    for (size_t i = 0; i < rows.time.size(); ++i) {
      EXPECT_EQ(rows.y[i], 6.0) << "method " << method << " at " << rows.time[i];
    }
  }
}

// MEXX from ordinary start times: its last step to an output point once ended a
// few units in the last place of T short of it where those exceed 1e-14 (from
// |T| = 64 on), and the next call refused the step planned from that sliver
// ("repeated error test failures" at T = 1000.1, and from 1e12 at 1e12 + 7.3).
TEST_F(VelkrunResults, MexxRunsTheModelFarFromTheTimeOrigin) {
  EditedInput folder;
  folder.setEntry("dsin.txt", "Algorithm", "10");
  const struct {
    const char *start, *stop;
    double last;
  } spans[] = {{"1000", "1010", 1010.0}, {"1000000000000", "1000000000010", 1e12 + 10}};
  for (const auto &span : spans) {
    folder.setEntry("dsin.txt", "StartTime", span.start);
    folder.setEntry("dsin.txt", "StopTime", span.stop);
    const Outcome out = folder.run({});
    ASSERT_EQ(out.exitCode, 0) << "from " << span.start << "\n" << out.output;
    ResultRows rows;
    std::string text;
    ASSERT_TRUE(loadResult(python, folder.file("dsres.mat"), &rows, &text)) << text;
    ASSERT_GE(rows.time.size(), 101u) << span.start;
    EXPECT_EQ(rows.time.back(), span.last);
    for (size_t i = 0; i < rows.time.size(); ++i) EXPECT_EQ(rows.y[i], 6.0) << rows.time[i];
  }
}

TEST_F(VelkrunResults, StopTimeAtStartTimeWritesOneRowWithoutIntegration) {
  EditedInput folder;
  folder.setEntry("dsin.txt", "StopTime", "0");
  const Outcome out = folder.run({});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  EXPECT_TRUE(contains(out.output, "   Number of accepted steps                : 0\n")) << out.output;
  ResultRows rows;
  std::string text;
  ASSERT_TRUE(loadResult(python, folder.file("dsres.mat"), &rows, &text)) << text;
  ASSERT_EQ(rows.time.size(), 1u) << text;
  EXPECT_EQ(rows.time[0], 0.0);
  EXPECT_EQ(rows.y[0], 6.0);
}

// The linearization at the initial values: no states (the dummy state is left
// out), the input u and the outputs CPUtime and EventCounter; the event counter
// does not depend on u.
TEST_F(VelkrunResults, LinearizationAtTheInitialValues) {
  EditedInput folder;
  const Outcome out = folder.run({"-l"});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  EXPECT_TRUE(contains(out.output, "... \"dslin.mat\" creating (result of linearization)\n"));
  std::vector<double> numbers;
  std::string text;
  ASSERT_TRUE(runScipy(python,
                       "import scipy.io\n"
                       "m = scipy.io.loadmat('" + folder.file("dslin.mat") + "')\n"
                       "assert m['Aclass'][0].strip() == 'AlinearSystem', m['Aclass']\n"
                       "assert [n.strip() for n in m['xuyName']] == ['u', 'CPUtime', 'EventCounter']\n"
                       "print(m['nx'][0][0], m['ABCD'].shape[0], m['ABCD'].shape[1], m['ABCD'][1][0])\n",
                       &numbers, &text))
      << text;
  EXPECT_EQ(numbers, (std::vector<double>{0, 2, 1, 0})) << text;

  folder.setEntry("dsin.txt", "lform", "0");
  const Outcome named = folder.run({"-l", "dsin.txt", "linear.txt"});
  ASSERT_EQ(named.exitCode, 0) << named.output;
  EXPECT_TRUE(contains(folder.read("linear.txt"), "AlinearSystem"));
  EXPECT_FALSE(folder.exists("dslin.txt"));
}

// A run that meets a full disk (a limit on the size of the files it writes)
// ends with a message and exit code 2, and leaves a result file that every
// reader reads up to its last complete row: the header says how many there are.
// The disk fills during the run (at a row), or only when the file is finished:
// the limit lies past the data written during the run, and the rows still
// buffered at the end are lost all the same.
TEST(VelkrunFullDisk, ResultFileKeepsEveryCompleteRow) {
  struct Case {
    const char *lform;
    const char *seconds;  // StopTime and nInterval: one row per second
    rlim_t limit;
    bool atClose;
  };
  const Case cases[] = {
      {"1", "100000", 64 * 1024, false},
      {"0", "100000", 64 * 1024, false},
      {"1", "2000", 64000, true},  // the finished file has 64930 bytes
      {"0", "2000", 252000, true},  // 254111 bytes
  };
  for (const Case &c : cases) {
    const std::string label = std::string(c.lform) + ", " + c.seconds + " s";
    VelkrunFolder folder;
    folder.makeInput({{"StopTime", c.seconds},
                      {"nInterval", c.seconds},
                      {"Algorithm", "11"},
                      {"lprec", "0"},
                      {"lform", c.lform}});
    folder.limitFileSize(c.limit);
    const Outcome out = folder.run({});
    EXPECT_EQ(out.exitCode, 2) << label << "\n" << out.output;
    EXPECT_EQ(contains(out.output, "Error when writing row "), !c.atClose) << label << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, "ERROR: The simulation of tarvane FAILED")) << label;
    EXPECT_TRUE(folder.exists("failure") && !folder.exists("success")) << label;
    const std::string name = c.lform[0] == '1' ? "dsres.mat" : "dsres.txt";
    Trajectory *t = atrajReadFile(folder.file(name).c_str(), kTrajectoryDouble);
    ASSERT_NE(t, nullptr) << label << ": " << amatGetMessage();
    const int32_t rows = atrajRowCount(t);
    EXPECT_GT(rows, 100) << label << ": 64 KiB of rows";
    EXPECT_LT(rows, std::stoi(c.seconds) + 1) << label;
    EXPECT_TRUE(contains(out.output, "The file \"" + name + "\" was cut after its last complete row: "
                                     "matrix \"data_2\" keeps " + std::to_string(rows) + " rows"))
        << label << "\n" << out.output;
    // One row per simulated second, the last one complete.
    EXPECT_EQ(atrajGetElement(t, 1, rows - 1, 0), rows - 1) << label;
    EXPECT_EQ(atrajGetElement(t, 1, rows - 1, 1), 1.0) << label << ": the dummy state";
    atrajFree(t);
    const std::string python = pythonWithScipy();
    if (c.lform[0] == '0' || python.empty()) continue;
    std::vector<double> numbers;
    std::string text;
    ASSERT_TRUE(runScipy(python,
                         "import scipy.io\n"
                         "d = scipy.io.loadmat('" + folder.file(name) + "')['data_2']\n"
                         "print(d.shape[1], d[0, -1])\n",
                         &numbers, &text))
        << text;
    EXPECT_EQ(numbers, (std::vector<double>{double(rows), double(rows - 1)})) << text;
  }
}

}  // namespace
