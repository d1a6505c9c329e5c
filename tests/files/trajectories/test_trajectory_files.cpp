// Trajectory files: what the reader accepts and the fault it names otherwise,
// writing whole and with an open data matrix, following a growing file, and row
// access.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/trajectories/atraj.h"
#include "support/file_bytes.h"
#include "support/scoped_temp_dir.h"
#include "trajectory_fixture.h"

namespace {

using trajectory_test::TrajectoryPtr;

// The class matrix of a version 1.1 trajectory file: three rows, 11 characters wide, with "hand
// made" as the class description.
const std::string kClass11 = "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nhand made\n\n";

// A version 1.1 file with the signals Time, x, y in one data matrix.
std::string current(const std::string &names, const std::string &info, const std::string &data,
                    const std::string &description = "char description(0,0)\n\n") {
  // Joined in the order the reader expects: class, names, description, dataInfo, then the data
  // matrices; the default description is an empty 0x0 char matrix.
  return kClass11 + names + description + info + data;
}
// Three signals, so dataInfo and data_1 each need three rows or columns to match.
const std::string kNames = "char name(3,4)\nTime\nx\ny\n\n";
// One row per signal: data matrix number, column, interpolation method, extrapolation method (the
// fault messages below name the last two). Time alone has data matrix 0.
const std::string kInfo = "int dataInfo(3,4)\n 0 1 0 -1\n 1 2 0 -1\n 1 3 0 -1\n\n";
// Three rows whose times are 0, 1, 1: the repeated abscissa of the first case, which the reader
// accepts.
const std::string kData = "double data_1(3,3)\n 0 1 2\n 1 2 3\n 1 3 4\n";

// Keeps Time's row and replaces those of x and y, so each fault case changes one element.
std::string infoWith(const std::string &row2, const std::string &row3) {
  return "int dataInfo(3,4)\n 0 1 0 -1\n" + row2 + "\n" + row3 + "\n\n";
}

struct ReadCase {
  const char *what;
  std::string content;
  // A substring of the expected message, searched for anywhere in the text, because the fixed
  // opening names the file path.
  const char *message;  // null: the file reads
};

TEST(TrajectoryFiles, ReaderAcceptsValidFilesAndNamesEveryFault) {
  ScopedTempDir dir;
  const std::string path = dir.file("traj.txt");
  // Each case changes one part of a valid file; the message fragments show the reader naming the
  // matrix and element at fault.
  const ReadCase cases[] = {
      {"version 1.1 with repeated abscissa", current(kNames, kInfo, kData), nullptr},
      {"version 1.0", "#1\nchar Aclass(3,11)\nAtrajectory\n1.0\nold\n\nchar names(2,1)\nt\nx\n\n"
                      "double data(2,2)\n 0 1\n 1 2\n",
       nullptr},
      {"other version", "#1\nchar Aclass(3,11)\nAtrajectory\n1.2\nd\n\n",
       "because the version number (= 1.2) is not 1.0 or 1.1.\n"},
      {"one name", current("char name(1,4)\nTime\n\n", kInfo, kData),
       "because matrix \"name\" does not have at least 2 rows.\n"},
      {"description rows", current(kNames, kInfo, kData, "char description(2,1)\na\nb\n\n"),
       "Error when reading matrix \"description(2,1)\" from file"},
      {"dataInfo rows", current(kNames, "int dataInfo(2,4)\n 0 1 0 -1\n 1 2 0 -1\n\n", kData),
       "Error when reading matrix \"dataInfo(2,4)\" from file"},
      {"data matrix 0 below row 1", current(kNames, infoWith(" 0 2 0 -1", " 1 3 0 -1"), kData),
       "because element (2,1) = 0, is not valid.\n"},
      {"interpolation 5", current(kNames, infoWith(" 1 2 5 -1", " 1 3 0 -1"), kData),
       "because element dataInfo(2,3) = 5 (= interpolation method)\nmust be in the range 0..4.\n"},
      {"extrapolation 2", current(kNames, infoWith(" 1 2 0 -1", " 1 3 0 2"), kData),
       "because element dataInfo(3,4) = 2 (= extrapolation method)\nhas to be in the range -1..1.\n"},
      {"column outside", current(kNames, infoWith(" 1 2 0 -1", " 1 -4 0 -1"), kData),
       "because element (3,1:2) = [1, 4] references a column of\nmatrix \"data_1(3,3)\""},
      {"absurd data matrix count", current(kNames, infoWith(" 1 2 0 -1", " 1000000 3 0 -1"), kData),
       "refers to 1000000 data matrices, more than the file holds"},
      {"last data matrix empty", current(kNames, kInfo, "double data_1(0,3)\n"),
       "because matrix \"data_1\" has no rows.\n"},
      {"plain file without rows", "#1\ndouble m(0,300000)\n",
       "because the matrix for a trajectory object has no rows.\n"},
      {"plain file of one column", "#1\ndouble m(3,1)\n 1\n 2\n 3\n",
       "because the matrix for a trajectory object must have at least\n2 columns.\n"},
      {"another class", "#1\nchar Aclass(3,8)\nAvelkrun\n1.4\nd\n\n",
       "Not possible to read matrices from file"},
  };
  for (const ReadCase &c : cases) {
    writeBytes(path, c.content);
    TrajectoryPtr t(atrajReadFile(path.c_str(), kTrajectoryDouble));
    if (c.message == nullptr) {
      ASSERT_NE(nullptr, t) << c.what << ": " << amatGetMessage();
      // Every accepted file, version 1.0 included, ends up with exactly one data matrix.
      EXPECT_EQ(1, t->nData) << c.what;
    } else {
      EXPECT_EQ(nullptr, t) << c.what;
      EXPECT_NE(nullptr, strstr(amatGetMessage(), c.message)) << c.what << ": " << amatGetMessage();
    }
  }
  // A missing file also returns null; the 25 characters compared are exactly "Not possible to open
  // file".
  EXPECT_EQ(nullptr, atrajReadFile(dir.file("missing.txt").c_str(), kTrajectoryDouble));
  EXPECT_EQ(0, strncmp(amatGetMessage(), "Not possible to open file", 25));
}

// An abscissa that decreases, or is not a number in any row, is refused in every
// precision; the message counts rows as the file does and shows the values with
// the digits that tell them apart in the data's precision.
TEST(TrajectoryFiles, AbscissaeThatDecreaseOrAreNotNumbersAreRefused) {
  ScopedTempDir dir;
  const std::string path = dir.file("traj.txt");
  const struct {
    std::vector<const char *> times;
    // Exact text of the relation within the message; the single-precision column differs where
    // rounding to float changes a value.
    const char *relation;        // in double precision
    const char *singleRelation;  // in single precision; null: the file reads
  } cases[] = {
      {{"0", "0.8", "0.5"}, "((2,1) = 0.8 > (3,1) = 0.5)", "((2,1) = 0.8 > (3,1) = 0.5)"},
      {{"1e300", "0", "1"}, "((1,1) = 1e+300 > (2,1) = 0)", "((1,1) = inf > (2,1) = 0)"},
      {{"0.1", "0.30000000000000004", "0.3"}, "((2,1) = 0.30000000000000004 > (3,1) = 0.3)", nullptr},
      {{"0", "nan", "-5"}, "((2,1) = nan)", "((2,1) = nan)"},
      {{"nan", "1", "2"}, "((1,1) = nan)", "((1,1) = nan)"},
      {{"0", "1", "-nan"}, "((3,1) = nan)", "((3,1) = nan)"},
      {{"nan"}, "((1,1) = nan)", "((1,1) = nan)"},
  };
  for (const auto &c : cases) {
    // The row count goes into both the matrix header and the expected message.
    const std::string rows = std::to_string(c.times.size());
    std::string data = "double data_1(" + rows + ",3)\n";
    // Each row is time, x = 1, y = 2, so only the abscissa can be at fault.
    for (const char *time : c.times) data += std::string(" ") + time + " 1 2\n";
    writeBytes(path, current(kNames, kInfo, data));
    for (int32_t code : {kTrajectoryFloat, kTrajectoryDouble, kTrajectoryFloatRows, kTrajectoryDoubleRows}) {
      const bool single = code == kTrajectoryFloat || code == kTrajectoryFloatRows;
      const char *relation = single ? c.singleRelation : c.relation;
      TrajectoryPtr t(atrajReadFile(path.c_str(), code));
      if (relation == nullptr) {
        EXPECT_NE(nullptr, t) << data << "code " << code << ": " << amatGetMessage();
        continue;
      }
      EXPECT_EQ(nullptr, t) << data << "code " << code;
      // The whole message is compared; rows are counted from 1, as in the file, and the relation
      // names the first pair found.
      EXPECT_EQ("Error when reading matrix \"data_1 (" + rows + ",3)\" from file \"" + path +
                    "\",\nbecause abscissa values are not strict monotonically increasing\n" + relation + ".\n",
                amatGetMessage())
          << "code " << code;
    }
  }
}

TEST(TrajectoryFiles, PlainAndOldFilesGetDefaultNamesAndDataInfo) {
  ScopedTempDir dir;
  const std::string plain = dir.file("plain.txt"), old = dir.file("old.txt");
  // A file holding one matrix and no class is read as a trajectory in which every column is a
  // signal.
  writeBytes(plain, "#1\ndouble m(1,3)\n 1 2 3\n");
  writeBytes(old, "#1\nchar Aclass(3,11)\nAtrajectory\n1.0\nold\n\nchar names(2,1)\nt\nx\n\n"
                  "double data(2,2)\n 0 1\n 1 2\n");
  TrajectoryPtr t(atrajReadFile(plain.c_str(), kTrajectoryDouble));
  ASSERT_NE(nullptr, t) << amatGetMessage();
  // The matrix name "m" becomes the class description, and the data matrix is renamed data_1.
  EXPECT_STREQ("m", t->classDescription);
  ASSERT_EQ(1, t->nData);
  EXPECT_STREQ("data_1", t->data[0].name);
  ASSERT_EQ(3, atrajSignalCount(t.get()));
  // dataInfo is stored column by column with 3 rows, so info[i + 3k] is field k of signal i: data
  // matrix 1, column i+1, interpolation 0, extrapolation -1.
  const int32_t *info = static_cast<const int32_t *>(t->info.data);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ("col_" + std::to_string(i + 1), atrajGetName(t.get(), i));
    EXPECT_EQ(1, info[i]);
    EXPECT_EQ(i + 1, info[i + 3]);
    EXPECT_EQ(0, info[i + 6]);
    EXPECT_EQ(-1, info[i + 9]);
  }
  // Indices here are zero-based: data matrix 0, row 0, column 2 holds the stored 3.
  EXPECT_DOUBLE_EQ(3.0, atrajGetElement(t.get(), 0, 0, 2));

  TrajectoryPtr o(atrajReadFile(old.c_str(), kTrajectoryDouble));
  ASSERT_NE(nullptr, o) << amatGetMessage();
  // A version 1.0 file keeps its class description, takes its signal names from "names", and has
  // its "data" matrix renamed data_1.
  EXPECT_STREQ("old", o->classDescription);
  EXPECT_STREQ("x", atrajGetName(o.get(), 1));
  EXPECT_STREQ("data_1", o->data[0].name);
  EXPECT_DOUBLE_EQ(2.0, atrajGetElement(o.get(), 0, 1, 1));
}

// Two data matrices as result files have them: a constant p in data_1 (two rows)
// and x, -y over the time in data_2.
TrajectoryPtr twoMatrices() {
  // A record with two data matrices, filled by hand; the 4x0 char matrices hold one heap string
  // per signal, so the record owns every name and description.
  TrajectoryPtr t(atrajNew(2, kTrajectoryDouble));
  const char *names[] = {"Time", "p", "x", "y"};
  const char *descriptions[] = {"time", "parameter", "", "negated"};
  char **n = static_cast<char **>(calloc(4, sizeof(char *)));
  char **d = static_cast<char **>(calloc(4, sizeof(char *)));
  for (int i = 0; i < 4; ++i) {
    n[i] = strdup(names[i]);
    d[i] = strdup(descriptions[i]);
  }
  amatSetMatrix("name", 4, 0, charMatrix, n, &t->name);
  amatSetMatrix("description", 4, 0, charMatrix, d, &t->description);
  // 4x4, column by column: Time in matrix 0 column 1; p in matrix 1 column 2; x in matrix 2 column
  // 2; y in matrix 2 column -3 (negated, shown as -6 for 6), with interpolation 1 and
  // extrapolation 1.
  const int32_t info[16] = {0, 1, 2, 2, 1, 2, 2, -3, 0, 0, 0, 1, -1, 0, -1, 1};
  t->info.data = malloc(sizeof info);
  memcpy(t->info.data, info, sizeof info);
  t->info.nrow = 4;
  // Column-major: times 0 and 0.5, then p = 4 in both rows.
  const double constants[4] = {0, 0.5, 4, 4};  // 2 x 2
  // Column-major: times 0, 1, 2, then x = 10, 11, 12 and y = 5, 6, 7.
  const double rows[9] = {0, 1, 2, 10, 11, 12, 5, 6, 7};  // 3 x 3
  t->data[0].data = malloc(sizeof constants);
  memcpy(t->data[0].data, constants, sizeof constants);
  t->data[0].nrow = 2;
  t->data[0].ncol = 2;
  t->data[1].data = malloc(sizeof rows);
  memcpy(t->data[1].data, rows, sizeof rows);
  t->data[1].nrow = 3;
  t->data[1].ncol = 3;
  t->classDescription = strdup("written by a test");
  return t;
}

// An empty row reads back as no text.
std::string textOf(const char *row) { return row != nullptr ? row : ""; }

TEST(TrajectoryFiles, WholeFilesReadBackUnchangedInBothFormats) {
  ScopedTempDir dir;
  TrajectoryPtr t = twoMatrices();
  for (int format : {0, 1}) {
    const std::string path = dir.file(format ? "whole.mat" : "whole.txt");
    ASSERT_EQ(0, atrajWriteAll(path.c_str(), t.get(), format)) << amatGetMessage();
    TrajectoryPtr r(atrajReadFile(path.c_str(), kTrajectoryDouble));
    ASSERT_NE(nullptr, r) << amatGetMessage();
    EXPECT_STREQ("written by a test", r->classDescription);
    ASSERT_EQ(2, r->nData);
    ASSERT_EQ(4, atrajSignalCount(r.get()));
    for (int i = 0; i < 4; ++i) {
      EXPECT_STREQ(atrajGetName(t.get(), i), atrajGetName(r.get(), i));
      EXPECT_EQ(textOf(atrajGetDescription(t.get(), i)), textOf(atrajGetDescription(r.get(), i)));
    }
    // dataInfo is compared as raw bytes, all 16 values.
    EXPECT_EQ(0, memcmp(t->info.data, r->info.data, 16 * sizeof(int32_t)));
    for (int d = 0; d < 2; ++d)
      for (int i = 0; i < t->data[d].nrow; ++i)
        for (int j = 0; j < t->data[d].ncol; ++j)
          EXPECT_EQ(atrajGetElement(t.get(), d, i, j), atrajGetElement(r.get(), d, i, j));
    // The row count and start time come from data_2, whose three times start at 0, but the end
    // time read back is 0.5, the last time of data_1.
    EXPECT_EQ(3, atrajRowCount(r.get()));
    EXPECT_EQ(0.0, atrajStartTime(r.get()));
    EXPECT_EQ(0.5, atrajEndTime(r.get()));
    // Row 1: the time of data_2, p from data_1's first row, x and the negated y.
    double row[4];
    ASSERT_EQ(0, atrajGetRowD(r.get(), 1, row)) << amatGetMessage();
    // For row 1: time 1, p = 4 from data_1, x = 11, and y = 6 negated by its column -3.
    EXPECT_EQ((std::vector<double>{1, 4, 11, -6}), std::vector<double>(row, row + 4));
  }
  // The text form carries the dataInfo comment block with the names as row comments.
  const std::string text = readBytes(dir.file("whole.txt"));
  EXPECT_NE(std::string::npos, text.find("# dataInfo(i,4)=   -1: name i is not defined outside"));
  // y's row of dataInfo in the text form, with its name as the row comment.
  EXPECT_NE(std::string::npos, text.find("  2 -3  1  1   # y\n"));
}

TEST(TrajectoryFiles, OpenDataMatrixTakesRowsAndBinaryFilesTakeTheFinalTime) {
  ScopedTempDir dir;
  for (int format : {0, 1}) {
    TrajectoryPtr t = twoMatrices();
    const std::string path = dir.file(format ? "rows.mat" : "rows.txt");
    amatPutFile file;
    // Writes everything up to data_2 and leaves it open for rows; each row has data_2's three
    // columns.
    ASSERT_EQ(0, atrajWrite(path.c_str(), t.get(), 1, format, &file)) << amatGetMessage();
    for (double time : {0.0, 0.25, 0.5}) {
      // Row values: time, x = 2*time, y = 3*time, so the last row's y is 1.5.
      const double row[3] = {time, 2 * time, 3 * time};
      ASSERT_EQ(0, atrajPutRowD(&file, row));
    }
    // Only the binary format records where data_1's final time lies; patchState 2 means that
    // position is known.
    ASSERT_EQ(format == 1 ? 2 : 1, file.patchState);  // only a binary file knows the position
    if (file.patchState == 2) {
      // Setting the value and state 3 asks atrajWriteRest to overwrite that final time with 7.5;
      // the text file keeps 0.5.
      file.patchValue = 7.5;
      file.patchState = 3;
    }
    ASSERT_EQ(0, atrajWriteRest(&file, t.get(), 1)) << amatGetMessage();
    // atrajWriteRest frees data_1's data, so the record cannot be written whole again.
    EXPECT_EQ(nullptr, t->data[0].data);  // released after writing
    TrajectoryPtr r(atrajReadFile(path.c_str(), kTrajectoryDouble));
    ASSERT_NE(nullptr, r) << amatGetMessage();
    EXPECT_EQ(format == 1 ? 7.5 : 0.5, atrajGetElement(r.get(), 0, 1, 0));
    ASSERT_EQ(3, atrajRowCount(r.get()));
    EXPECT_EQ(1.5, atrajGetElement(r.get(), 1, 2, 2));
  }
}

TEST(TrajectoryFiles, FollowingReadsOnlyTheRowsAppendedSince) {
  ScopedTempDir dir;
  for (int format : {0, 1}) {
    TrajectoryPtr t = twoMatrices();
    const std::string path = dir.file(format ? "follow.mat" : "follow.txt");
    amatPutFile file;
    ASSERT_EQ(0, atrajWrite(path.c_str(), t.get(), 1, format, &file));
    auto put = [&](double time) {
      const double row[3] = {time, time + 100, time + 200};
      ASSERT_EQ(0, atrajPutRowD(&file, row));
    };
    put(0);
    put(1);
    TrajectoryFollow follow;
    // Read while the writer still has the file open: two rows so far, and follow keeps its own
    // stream for the rows yet to come.
    TrajectoryPtr r(atrajRead(path.c_str(), kTrajectoryDoubleRows, &follow));
    ASSERT_NE(nullptr, r) << amatGetMessage();
    ASSERT_NE(nullptr, follow.file.stream);
    EXPECT_EQ(2, r->data[1].nrow);
    // atrajFollow returns how many rows it appended: 0 while nothing new was written, 3 after
    // three puts, 1 after one more.
    EXPECT_EQ(0, atrajFollow(&follow));
    for (double time : {2.0, 3.0, 4.0}) put(time);
    EXPECT_EQ(3, atrajFollow(&follow)) << format << amatGetMessage();
    ASSERT_EQ(5, r->data[1].nrow);
    for (int i = 0; i < 5; ++i) {
      // The rows read before and after following line up: time i and y = i + 200.
      EXPECT_EQ(i, atrajGetElement(r.get(), 1, i, 0));
      EXPECT_EQ(i + 200, atrajGetElement(r.get(), 1, i, 2));
    }
    put(5);
    EXPECT_EQ(1, atrajFollow(&follow));
    atrajFollowClose(&follow);
    // After atrajFollowClose it returns 0 and no longer reads.
    EXPECT_EQ(0, atrajFollow(&follow));
    // Only now is the written file finished.
    ASSERT_EQ(0, atrajWriteRest(&file, t.get(), 1));
  }
}

TEST(TrajectoryFiles, RowAccessChecksItsRangesAndResizeOnlyFillsAnEmptyTrajectory) {
  TrajectoryPtr t = twoMatrices();
  double out[5] = {9, 9, 9, 9, 9};
  // The range 2..2 is empty, so the call succeeds and writes nothing to out.
  EXPECT_EQ(0, atrajGetRowDsub(t.get(), 0, out, 2, 2));
  EXPECT_EQ(9, out[0]);
  struct Bad {
    int32_t row, first, end;
    const char *message;
  };
  // The column range may reach 4, the signal count, and must not decrease; the row must lie in
  // 0..2 for three rows. Messages are compared exactly as written.
  const Bad bad[] = {
      {0, 0, 5, "Index to atrajGetRowDsub 0..5 is not in range 0..4.\n"},
      {0, 3, 1, "Index to atrajGetRowDsub 3..1 is must be increasing.\n"},
      {3, 0, 4, "irow=3 of atrajGetRow is not in range 0..2.\n"},
  };
  for (const Bad &b : bad) {
    EXPECT_EQ(1, atrajGetRowDsub(t.get(), b.row, out, b.first, b.end));
    EXPECT_STREQ(b.message, amatGetMessage());
  }
  float single[4];
  // The float row reader refuses a trajectory that holds double data.
  EXPECT_EQ(1, atrajGetRowRsub(t.get(), 0, single, 0, 4));  // double data
  // Resizing to 3 is refused while the record has data matrices; a count of 0 returns 0 and leaves
  // both matrices in place.
  EXPECT_EQ(1, atrajResize(t.get(), 3, kTrajectoryDouble));
  EXPECT_STREQ("traj->nData (=2) of function atrajResize must be zero.\n", amatGetMessage());
  EXPECT_EQ(0, atrajResize(t.get(), 0, kTrajectoryDouble));
  EXPECT_EQ(2, t->nData);
  // A null trajectory gives -1 and writes nothing.
  EXPECT_EQ(-1, atrajGetRowD(nullptr, 0, out));
  // A negative count still returns a record, with no data matrices, and leaves its complaint as
  // the message.
  TrajectoryPtr empty(atrajNew(-1, kTrajectoryDouble));  // the record, without data matrices
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0, empty->nData);
  EXPECT_STREQ("Input argument nData=-1 of function atrajInit must be >= 0.\n", amatGetMessage());
}

}  // namespace
