// The examples the user's guide shows, run as a user runs them: the program
// simulates with the example input-signal file, and the example reader prints
// the signals of the result file it wrote. The guide shows both files as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/scipy_reference.h"
#include "velkrun_process.h"

namespace {

using standalone_test::Outcome;
using standalone_test::VelkrunFolder;

const std::string kExamples = std::string(TARVANE_SOURCE_DIR) + "/docs/examples/";

// The example reader's output: its header line, then one row of numbers per
// stored point.
struct Printed {
  std::string header;
  std::vector<std::vector<double>> rows;
};

bool readWithExample(const std::string &python, const std::string &resultFile,
                     const std::string &signals, Printed *printed, std::string *text) {
  ScopedTempDir scratch;
  const std::string command = python + " " + kExamples + "read_dsres.py " + resultFile + " " +
                              signals + " >" + scratch.file("out.txt") + " 2>&1";
  const int status = std::system(command.c_str());
  *text = readBytes(scratch.file("out.txt"));
  if (status != 0) return false;
  std::istringstream in(*text);
  std::getline(in, printed->header);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v = 0; fields >> v;) row.push_back(v);
    printed->rows.push_back(row);
  }
  return true;
}

class UserGuideExamples : public ::testing::Test {
 protected:
  void SetUp() override {
    python = pythonWithScipy();
    if (python.empty()) GTEST_SKIP() << "no Python with scipy";
    // The guide's run: the input file the program writes, simulated for a second,
    // u from the example trajectory (0 to 2 over the second), gain.k at its 2.
    ASSERT_TRUE(folder.makeInput({{"StopTime", "1"}}));
    folder.write("dsu.txt", readBytes(kExamples + "dsu.txt"));
    const Outcome out = folder.run({});
    ASSERT_EQ(out.exitCode, 0) << out.output;
  }
  // gain.y = 2 u at every printed point; 100 intervals give the 101 grid points
  // and the row after the terminal section, at the stop time again.
  void expectGainTimesRamp(const Printed &printed) {
    EXPECT_EQ(printed.header, "Time u gain.k gain.y");
    ASSERT_EQ(printed.rows.size(), 102u);
    for (size_t i = 0; i < printed.rows.size(); ++i) {
      const std::vector<double> &row = printed.rows[i];
      ASSERT_EQ(row.size(), 4u) << i;
      const double t = i <= 100 ? i / 100.0 : 1.0;
      EXPECT_NEAR(row[0], t, 1e-7) << i;  // single precision, the default
      EXPECT_NEAR(row[1], 2 * t, 1e-6) << i;
      EXPECT_EQ(row[2], 2.0) << i;
      EXPECT_EQ(row[3], 2 * row[1]) << i;
    }
  }
  VelkrunFolder folder;
  std::string python;
};

TEST_F(UserGuideExamples, ReaderPrintsGainTimesTheInputAtEveryStoredPoint) {
  Printed printed;
  std::string text;
  ASSERT_TRUE(readWithExample(python, folder.file("dsres.mat"), "Time u gain.k gain.y", &printed,
                              &text))
      << text;
  expectGainTimesRamp(printed);
}

// A signal stored with the opposite sign (as an alias of a negated variable is)
// reads with its own sign: the same file with gain.y's row negated and its
// dataInfo row number negative.
TEST_F(UserGuideExamples, ReaderRestoresTheSignOfANegatedSignal) {
  std::string text;
  std::vector<double> numbers;
  ASSERT_TRUE(runScipy(python,
                       "import scipy.io\n"
                       "m = scipy.io.loadmat('" + folder.file("dsres.mat") + "')\n"
                       "names = [''.join(r[j] for r in m['name']).rstrip()"
                       " for j in range(len(m['name'][0]))]\n"
                       "j = names.index('gain.y')\n"
                       "row = m['dataInfo'][1, j]\n"
                       "m['data_2'][row - 1, :] *= -1\n"
                       "m['dataInfo'][1, j] = -row\n"
                       "scipy.io.savemat('" + folder.file("negated.mat") + "', {k: m[k] for k in"
                       " ('Aclass', 'name', 'description', 'dataInfo', 'data_1', 'data_2')},"
                       " format='4')\n"
                       "print(row)\n",
                       &numbers, &text))
      << text;
  ASSERT_EQ(numbers.size(), 1u) << text;
  ASSERT_GT(numbers[0], 0) << "gain.y is stored with its own sign in the program's file";
  Printed printed;
  ASSERT_TRUE(readWithExample(python, folder.file("negated.mat"), "Time u gain.k gain.y",
                              &printed, &text))
      << text;
  expectGainTimesRamp(printed);
}

// The guide (README.md) shows each example file whole, as it is in docs/examples.
TEST(UserGuide, ShowsEachExampleFileAsItIs) {
  const std::string guide = readBytes(std::string(TARVANE_SOURCE_DIR) + "/README.md");
  struct Example {
    const char *name;
    const char *fence;
  };
  const Example examples[] = {{"read_dsres.py", "```python\n"}, {"dsu.txt", "```text\n"}};
  for (const Example &e : examples) {
    const std::string example = readBytes(kExamples + e.name);
    ASSERT_FALSE(example.empty()) << e.name;
    EXPECT_NE(guide.find(e.fence + example + "```\n"), std::string::npos)
        << "README.md does not show docs/examples/" << e.name << " as it is";
  }
}

}  // namespace
