// The text matrix format: the number forms and wrapping the writer chooses, the
// reader's handling of comments, declarations and Windows line ends, row-wise
// matrices, and files checked by a parser that does not share the library's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "files/amat.h"
#include "matrix_file_support.h"
#include "support/scoped_temp_dir.h"

using namespace files_test;

namespace {

std::string writeOne(const std::string &path, amatMatrix m, const char *const *rowComments = nullptr,
                     int commentColumn = 0) {
  amatPutFile file;
  EXPECT_EQ(0, amatPutOpen(path.c_str(), 0, 0, "", "", "", &file));
  EXPECT_EQ(0, amatPutCommented(&file, m, nullptr, rowComments, commentColumn)) << amatGetMessage();
  EXPECT_EQ(0, amatPutClose(&file));
  return readBytes(path);
}

struct NumberFormCase {
  const char *what;
  int32_t type, nrow, ncol;
  std::vector<double> columnMajor;
  std::vector<std::string> expectedLines;  // the lines after the declaration
};

// Whether the matrix of the file at path holds `written` bit for bit (as its
// type stores them; a double beyond the largest comes back as the largest).
::testing::AssertionResult readsBack(const std::string &path, int32_t type,
                                     const std::vector<double> &written) {
  amatMatrix m;
  amatInit(&m);
  if (amatReadSingle(path.c_str(), &m) != 0) return ::testing::AssertionFailure() << amatGetMessage();
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  if (m.type != type || int64_t(m.nrow) * m.ncol != int64_t(written.size())) {
    result = ::testing::AssertionFailure() << "type " << m.type << ", " << m.nrow << " x " << m.ncol;
  }
  for (size_t k = 0; result && k < written.size(); ++k) {
    const double w = std::max(-DBL_MAX, std::min(DBL_MAX, written[k]));
    bool same = false;
    if (type == integerMatrix) {
      same = static_cast<int32_t *>(m.data)[k] == static_cast<int32_t>(w);
    } else if (type == realMatrix) {
      const float f = static_cast<float>(w), got = static_cast<float *>(m.data)[k];
      same = memcmp(&f, &got, sizeof f) == 0;
    } else {
      same = memcmp(&w, static_cast<double *>(m.data) + k, sizeof w) == 0;
    }
    if (!same) result = ::testing::AssertionFailure() << "element " << k << " of " << w;
  }
  amatFree(&m);
  return result;
}

// Each case is written, compared line by line, and read back bit for bit.
TEST(TextFormat, NumberFormsAndWrapping) {
  ScopedTempDir dir;
  const double inf = std::numeric_limits<double>::infinity();
  const std::string b16(16, ' '), b7(7, ' ');
  const NumberFormCase cases[] = {
      {"small integral column gets its own width", doubleMatrix, 3, 1, {0, 1, 500},
       {"    0", "    1", "  500"}},
      {"mixed column", doubleMatrix, 2, 1, {0.5, 3},
       {"  5.0000000000000000E-01", "       3" + b16}},
      {"fourth value wraps", doubleMatrix, 1, 4, {0.5, 1.5, 2.5, 3.5},
       {"  5.0000000000000000E-01  1.5000000000000000E+00  2.5000000000000000E+00",
        "  3.5000000000000000E+00"}},
      {"infinity is the largest double", doubleMatrix, 1, 1, {inf}, {" 1.7976931348623157E+308"}},
      {"large integral value", doubleMatrix, 2, 1, {1e7, 0.25},
       {"  1.0000000000000000E+07", "  2.5000000000000000E-01"}},
      // Integral values at the edges of the narrow column (below 1e7), of an int
      // and of the integers a double holds: never through an int of their own.
      {"2^31 - 1 and 2^31 of either sign", doubleMatrix, 4, 1,
       {2147483647, -2147483647, 2147483648, -2147483648},
       {"  2.1474836470000000E+09", " -2.1474836470000000E+09", "  2.1474836480000000E+09",
        " -2.1474836480000000E+09"}},
      {"1e7 of either sign", doubleMatrix, 2, 1, {1e7, -1e7},
       {"  1.0000000000000000E+07", " -1.0000000000000000E+07"}},
      {"below 1e7 the column is narrow", doubleMatrix, 2, 1, {9999999, -9999999},
       {"  9999999", " -9999999"}},
      {"2^53", doubleMatrix, 1, 1, {9007199254740992}, {"  9.0071992547409920E+15"}},
      {"a mixed column writes integers up to 1e5 alone", doubleMatrix, 6, 1,
       {0.5, 100000, -100000, 9999999, -2147483648, 9007199254740992},
       {"  5.0000000000000000E-01", "  100000" + b16, " -100000" + b16,
        "  9.9999990000000000E+06", " -2.1474836480000000E+09", "  9.0071992547409920E+15"}},
      {"int width with sign", integerMatrix, 3, 1, {0, 7, -12}, {"   0", "   7", " -12"}},
      {"int seven to a line", integerMatrix, 1, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9},
       {" 1 2 3 4 5 6 7", "     8 9"}},
      {"float five to a line", realMatrix, 1, 6, {1, 2.5, -3, 4, 5, 6},
       {"       1" + b7 + "  2.5000000E+00      -3" + b7 + "       4" + b7 + "       5" + b7,
        "           6" + b7}},
  };
  for (const NumberFormCase &c : cases) {
    std::vector<int32_t> ints(c.columnMajor.begin(), c.columnMajor.end());
    std::vector<float> floats(c.columnMajor.begin(), c.columnMajor.end());
    std::vector<double> doubles = c.columnMajor;
    void *data = c.type == integerMatrix ? static_cast<void *>(ints.data())
                 : c.type == realMatrix  ? static_cast<void *>(floats.data())
                                         : static_cast<void *>(doubles.data());
    amatMatrix m;
    amatSetMatrix("m", c.nrow, c.ncol, c.type, data, &m);
    const std::string path = dir.file("forms.txt");
    std::vector<std::string> lines = linesOf(writeOne(path, m));
    ASSERT_GE(lines.size(), 2u + c.expectedLines.size()) << c.what;
    std::vector<std::string> values(lines.begin() + 2, lines.begin() + 2 + c.expectedLines.size());
    EXPECT_EQ(c.expectedLines, values) << c.what;
    EXPECT_TRUE(readsBack(path, c.type, c.columnMajor)) << c.what;
  }
}

TEST(TextFormat, CharacterRowsAndCommentsAreEscaped) {
  ScopedTempDir dir;
  const char *rows[] = {"ab", "", nullptr, "a\\b", "two\nlines"};
  amatMatrix m;
  amatSetMatrix("names", 5, 0, charMatrix, rows, &m);
  std::vector<std::string> lines = linesOf(writeOne(dir.file("c.txt"), m));
  const std::vector<std::string> expected = {"#1", "char names(5,9)", "ab", "", "",
                                             "a\\\\b", "two\\nlines", ""};
  EXPECT_EQ(expected, lines);

  double values[] = {1, 2};
  const char *comments[] = {"x\\y", "plain"};
  amatSetMatrix("v", 2, 1, doubleMatrix, values, &m);
  lines = linesOf(writeOne(dir.file("v.txt"), m, comments, 4));
  EXPECT_EQ("  1   # x\\\\y", lines[2]);
  EXPECT_EQ("  2   # plain", lines[3]);
}

// Every kind of matrix written, then read back by the library and by the
// independent parser.
TEST(TextFormat, WrittenFileReadsBackAndParsesIndependently) {
  ScopedTempDir dir;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int32_t ints[] = {1, -2, 30, 4, 5, 600};  // 2 x 3
  float floats[] = {1.5f, -2.25f, 3e-7f, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 6
  double doubles[] = {0.1, 2, -3.5e200, 4, nan, 6, 7, 8, 9, 1e-300, 11, 12};  // 3 x 4
  const char *text[] = {"alpha", " padded ", "back\\slash", "new\nline"};
  double row0[] = {1, 2, 3}, row1[] = {4.5, 5.5, 6.5};
  double *doubleRows[] = {row0, row1};
  float frow0[] = {1, 2}, frow1[] = {3, 4}, frow2[] = {5.5f, 6.5f};
  float *floatRows[] = {frow0, frow1, frow2};

  amatMatrix m[6];
  amatSetMatrix("ints", 2, 3, integerMatrix, ints, &m[0]);
  amatSetMatrix("floats", 2, 6, realMatrix, floats, &m[1]);
  amatSetMatrix("doubles", 3, 4, doubleMatrix, doubles, &m[2]);
  amatSetMatrix("text", 4, 0, charMatrix, text, &m[3]);
  amatSetMatrix("drows", 2, 3, doubleRowMatrix, doubleRows, &m[4]);
  amatSetMatrix("frows", 3, 2, realRowMatrix, floatRows, &m[5]);
  const char *intComments[] = {"   # first", "   # second"};
  amatWriteFileItem items[6] = {{&m[0], 0, intComments, "\n#    Integers"},
                                {&m[1], 0, nullptr, nullptr},
                                {&m[2], 0, nullptr, "\n# doubles"},
                                {&m[3], 0, nullptr, nullptr},
                                {&m[4], 0, nullptr, nullptr},
                                {&m[5], 0, nullptr, nullptr}};
  const std::string path = dir.file("all.txt");
  ASSERT_EQ(0, amatWriteFile(path.c_str(), 0, "Test", "1.0", "all kinds", items, 6)) << amatGetMessage();

  std::vector<ParsedMatrix> parsed;
  ASSERT_TRUE(parseTextMatrices(readBytes(path), &parsed));
  ASSERT_EQ(7u, parsed.size());
  EXPECT_EQ("Aclass", parsed[0].name);
  EXPECT_EQ((std::vector<std::string>{"Test", "1.0", "all kinds"}), parsed[0].lines);
  const char *types[] = {"int", "float", "double", "char", "double", "float"};
  for (int k = 0; k < 6; ++k) {
    const ParsedMatrix &p = parsed[k + 1];
    EXPECT_EQ(types[k], p.type);
    EXPECT_EQ(m[k].name, p.name);
    EXPECT_EQ(m[k].nrow, p.rows);
  }
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(ints[i + 2 * j], parsed[1].values[i * 3 + j]);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_FLOAT_EQ(floats[i + 2 * j], float(parsed[2].values[i * 6 + j]));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) {
      double want = doubles[i + 3 * j], got = parsed[3].values[i * 4 + j];
      if (std::isnan(want)) EXPECT_TRUE(std::isnan(got));
      else EXPECT_EQ(want, got);  // 17 significant digits survive exactly
    }
  EXPECT_EQ((std::vector<std::string>{"alpha", " padded ", "back\\slash", "new\nline"}), parsed[4].lines);
  EXPECT_EQ(10, parsed[4].cols);
  EXPECT_EQ((std::vector<double>{1, 2, 3, 4.5, 5.5, 6.5}), parsed[5].values);
  EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5.5, 6.5}), parsed[6].values);

  // The library reads back what it wrote, row types as flat matrices.
  amatGetFile file;
  ASSERT_EQ(0, amatGetOpen(path.c_str(), "Test", "1.0", &file)) << amatGetMessage();
  amatMatrix r;
  amatInit(&r);
  ASSERT_EQ(0, amatGetNext(&file, &r));
  EXPECT_EQ(integerMatrix, r.type);
  EXPECT_EQ(0, memcmp(ints, r.data, sizeof ints));
  amatFree(&r);
  ASSERT_EQ(0, amatGetNext(&file, &r));
  ASSERT_EQ(realMatrix, r.type);
  for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(floats[k], static_cast<float *>(r.data)[k]);
  amatFree(&r);
  ASSERT_EQ(0, amatGetNext(&file, &r));
  ASSERT_EQ(doubleMatrix, r.type);
  for (int k = 0; k < 12; ++k) {
    double got = static_cast<double *>(r.data)[k];
    if (std::isnan(doubles[k])) EXPECT_TRUE(std::isnan(got));
    else EXPECT_EQ(doubles[k], got);
  }
  amatFree(&r);
  ASSERT_EQ(0, amatGetNext(&file, &r));
  ASSERT_EQ(charMatrix, r.type);
  EXPECT_EQ(10, r.ncol);
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(text[i], static_cast<char **>(r.data)[i]);
  amatFree(&r);
  r.type = doubleRowMatrix;
  ASSERT_EQ(0, amatGetNext(&file, &r));
  EXPECT_EQ(doubleRowMatrix, r.type);
  EXPECT_EQ(2, r.rowsRead);
  EXPECT_EQ(6.5, static_cast<double **>(r.data)[1][2]);
  amatFree(&r);
  ASSERT_EQ(0, amatGetNext(&file, &r));
  EXPECT_EQ(realMatrix, r.type);
  amatFree(&r);
  EXPECT_EQ(3, amatGetNext(&file, &r));
  amatGetClose(&file);
}

TEST(TextFormat, CommentsBlankSpaceAndWindowsLineEnds) {
  ScopedTempDir dir;
  const std::string path = dir.file("in.txt");
  writeBytes(path, "#1   \n# a comment\n\n# another\ndouble a(1,1)\n 2.5\n"
                   "double b(2,2)\n 1   # first row\n 2\n# between\n 3 4\n"
                   "char c(2,3)\r\nab\r\nx\\\\y\r\n\r\nint d(1,2)\r\n 5 6\r\n");
  amatGetFile file;
  ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file));
  amatMatrix m;
  amatInit(&m);
  ASSERT_EQ(0, amatGetNext(&file, &m));
  EXPECT_STREQ("a", m.name);
  EXPECT_EQ(2.5, static_cast<double *>(m.data)[0]);
  amatFree(&m);
  ASSERT_EQ(0, amatGetNext(&file, &m));
  EXPECT_EQ((std::vector<double>{1, 3, 2, 4}),
            std::vector<double>(static_cast<double *>(m.data), static_cast<double *>(m.data) + 4));
  amatFree(&m);
  ASSERT_EQ(0, amatGetNext(&file, &m)) << amatGetMessage();
  EXPECT_STREQ("ab", static_cast<char **>(m.data)[0]);
  EXPECT_STREQ("x\\y", static_cast<char **>(m.data)[1]);
  EXPECT_EQ(3, m.ncol);
  amatFree(&m);
  ASSERT_EQ(0, amatGetNext(&file, &m)) << amatGetMessage();
  EXPECT_EQ(6, static_cast<int32_t *>(m.data)[1]);
  amatFree(&m);
  amatGetClose(&file);
}

TEST(TextFormat, LongDeclarationIsReadInParts) {
  ScopedTempDir dir;
  const std::string path = dir.file("long.txt");
  writeBytes(path, "#1\ndouble a(1,1)" + std::string(250, ' ') + "\n 5\n");
  amatMatrix m;
  amatInit(&m);
  ASSERT_EQ(0, amatReadSingle(path.c_str(), &m)) << amatGetMessage();
  EXPECT_EQ(5.0, static_cast<double *>(m.data)[0]);
  amatFree(&m);
}

struct BadTextCase {
  const char *content;
  int result;
  const char *messageStart;
};

TEST(TextFormat, MalformedTextGivesResultAndMessage) {
  ScopedTempDir dir;
  const BadTextCase cases[] = {
      {"#1\ndouble a (1,1)\n 1\n", 4, "Error scanning the following declaration"},
      {"#1\ninteger a(1,1)\n 1\n", 4, "Error scanning the following declaration"},
      {"#1\nreal a(1,1)\n 1\n", 4, "Error scanning the following declaration"},
      {"#1\ndouble a(1)\n 1\n", 4, "Error scanning the following declaration"},
      {"#1\ndouble a(1,1)\n xyz\n", 4, "Error when reading numeric data of matrix \"a(1,1)\""},
      {"#1\ndouble a(2,1)\n 1\n", 4, "Error when reading numeric data of matrix \"a(2,1)\""},
      {"#1\ndouble a(2,2)\n 1 2\n 3 x\n", 4, "Error when reading numeric data of matrix \"a(2,2)\""},
      {"#1\nchar c(3,2)\nab\n", 4, "Error reading data of text matrix \"c(3,2)\""},
      {"#1\ndouble a(-1,2)\n", 4, "Wrong row dimension (= -1) of matrix \"a\""},
      // Counts beyond int32_t once wrapped: 4294967297 was read as 1.
      {"#1\ndouble a(4294967297,1)\n 1\n", 4, "Error scanning the following declaration"},
      {"#1\ndouble a(1,2147483648)\n 1\n", 4, "Error scanning the following declaration"},
      {"#1\nint a(-2147483649,1)\n 1\n", 4, "Error scanning the following declaration"},
      {"#1\nint a(99999999999999999999,1)\n 1\n", 4, "Error scanning the following declaration"},
      {"#1\ndouble a(2000000000,2000000000)\n 1\n", 3, "Error when reading numeric data"},
      {"#1\nchar c(2000000000,2000000000)\nab\n", 4, "Error reading data of text matrix"},
      {"#1\n# only a comment", 3, "Error reading matrix header from file"},
  };
  for (const BadTextCase &c : cases) {
    const std::string path = dir.file("bad.txt");
    writeBytes(path, c.content);
    amatGetFile file;
    ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file)) << c.content;
    amatMatrix m;
    amatInit(&m);
    EXPECT_EQ(c.result, amatGetNext(&file, &m)) << c.content;
    EXPECT_EQ(0, strncmp(c.messageStart, amatGetMessage(), strlen(c.messageStart)))
        << c.content << "\n" << amatGetMessage();
    EXPECT_EQ(nullptr, m.name);
    EXPECT_EQ(nullptr, m.data);
    amatGetClose(&file);
  }
}

// A data block that cannot be read says where: the value that is not a number,
// or how many values the file still owed.
TEST(TextFormat, NumericDataMessagesSayWhereAndWhatIsMissing) {
  ScopedTempDir dir;
  const std::string path = dir.file("data.txt");
  const struct {
    const char *content, *detail;
  } cases[] = {
      {"#1\ndouble a(2,3)\n 1 2 3\n 4 x 6\n", "at row 2, column 2: \"x\" is not a number.\n"},
      // What only begins a number is none, and shows the characters taken for it.
      {"#1\ndouble a(2,3)\n 1 2 3\n 4 1e 6\n", "at row 2, column 2: \"1e\" is not a number.\n"},
      {"#1\ndouble a(2,3)\n 1 2 3\n 4 1E+ 6\n", "at row 2, column 2: \"1E+\" is not a number.\n"},
      {"#1\ndouble a(2,3)\n 1 2 3\n 4 5 1e-x\n", "at row 2, column 3: \"1e-x\" is not a number.\n"},
      {"#1\ndouble a(2,3)\n 1 0x 3\n 4 5 6\n", "at row 1, column 2: \"0x\" is not a number.\n"},
      {"#1\ndouble a(2,3)\n 1 2 0x1p\n 4 5 6\n",
       "at row 1, column 3: \"0x1p\" is not a number.\n"},
      {"#1\ndouble a(2,3)\n 0x.p1 2 3\n 4 5 6\n",
       "at row 1, column 1: \"0x.p1\" is not a number.\n"},
      {"#1\ndouble a(2,3)\n 1 2 3\n 4 infin 6\n",
       "at row 2, column 2: \"infin\" is not a number.\n"},
      {"#1\ndouble a(2,3)\n 1 2 3\n nan(a b) 5 6\n",
       "at row 2, column 1: \"nan(a\" is not a number.\n"},
      {"#1\ndouble a(2,3)\n 1 2 3\n 4 5 -.e1\n", "at row 2, column 3: \"-.e1\" is not a number.\n"},
      {"#1\nfloat a(2,3)\n 1 2 3\n 4 1e 6\n", "at row 2, column 2: \"1e\" is not a number.\n"},
      {"#1\ndouble a(2,3)\n 1 2 3\n 4 5\n",
       "because values are missing: the file ends after 5 of its 6 values.\n"},
      {"#1\ndouble a(2,3)\n 1 2\n", "because values are missing: the file is too short for its 6 "
                                     "values.\n"},
  };
  for (const auto &c : cases) {
    writeBytes(path, c.content);
    amatGetFile file;
    ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file));
    amatMatrix m;
    amatInit(&m);
    EXPECT_NE(0, amatGetNext(&file, &m));
    EXPECT_EQ(std::string(amatGetMessage()),
              "Error when reading numeric data of matrix \"a(2,3)\" from file\n\"" + path + "\"\n" +
                  c.detail)
        << c.content;
    amatGetClose(&file);
  }
}

// Every form a number of the C rule takes is read, the writer's "-NAN" and
// "nan(...)" included; a number right after "nan(...)" is read as well.
TEST(TextFormat, NumbersInEveryFormTheCRuleReads) {
  ScopedTempDir dir;
  const std::string path = dir.file("forms.txt");
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const struct {
    const char *text;
    double value;
  } forms[] = {
      {"0x1p3", 8},      {"-0X1.8P+1", -3}, {"0x.8", 0.5},   {"0x10", 16},
      {"inf", inf},      {"-Infinity", -inf}, {"+INF", inf}, {"nan", nan},
      {"-NAN", nan},     {"nan(abc_1)", nan}, {".5", 0.5},   {"5.", 5},
      {"1E+05", 1e5},    {"1e400", inf},    {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"007", 7},
  };
  const size_t n = sizeof forms / sizeof forms[0];
  std::string content = "#1\ndouble a(1," + std::to_string(n) + ")\n";
  for (const auto &f : forms) content += std::string(" ") + f.text;
  writeBytes(path, content + "\n");
  amatMatrix m;
  amatInit(&m);
  ASSERT_EQ(0, amatReadSingle(path.c_str(), &m)) << amatGetMessage();
  for (size_t k = 0; k < n; ++k) {
    const double got = static_cast<double *>(m.data)[k];
    if (std::isnan(forms[k].value)) EXPECT_TRUE(std::isnan(got)) << forms[k].text;
    else EXPECT_EQ(0, memcmp(&got, &forms[k].value, sizeof got)) << forms[k].text << ": " << got;
  }
  amatFree(&m);
  // A float matrix rounds once, to the nearest float.
  writeBytes(path, "#1\nfloat f(1,3)\n 0x1p-149 16777217 0.1\n");
  ASSERT_EQ(0, amatReadSingle(path.c_str(), &m)) << amatGetMessage();
  const float *f = static_cast<float *>(m.data);
  EXPECT_EQ(f[0], 0x1p-149f);
  EXPECT_EQ(f[1], 16777216.0f);
  EXPECT_EQ(f[2], 0.1f);
  amatFree(&m);
}

TEST(TextFormat, RowWiseMatrixIsReadableAfterEachFlush) {
  ScopedTempDir dir;
  const std::string path = dir.file("rows.txt");
  amatPutFile out;
  ASSERT_EQ(0, amatPutOpen(path.c_str(), 0, 1, "", "", "", &out));
  ASSERT_EQ(0, amatPutRinit(&out, "res", 5, doubleMatrix));
  ASSERT_EQ(0, amatPutRdoubleFlush(&out, std::vector<double>{1, 2, 3, 4, 5}.data()));
  ASSERT_EQ(0, amatPutRdouble(&out, std::vector<double>{6, 7, 8, 9, 10}.data(), 0));
  ASSERT_EQ(0, amatPutRdoubleFlush(&out, std::vector<double>{11, 12, 13, 14, 15.5}.data()));

  std::vector<std::string> lines = linesOf(readBytes(path));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("double res(3,5) ", lines[1].substr(0, 16));
  EXPECT_EQ("  1.0000000000000000E+00  2.0000000000000000E+00  3.0000000000000000E+00", lines[2]);
  EXPECT_EQ("      4.0000000000000000E+00  5.0000000000000000E+00", lines[3]);

  amatMatrix m;
  amatInit(&m);
  ASSERT_EQ(0, amatReadSingle(path.c_str(), &m)) << amatGetMessage();
  EXPECT_EQ(3, m.nrow);
  EXPECT_EQ(5, m.ncol);
  EXPECT_EQ(15.5, static_cast<double *>(m.data)[14]);
  amatFree(&m);

  ASSERT_EQ(0, amatPutRclose(&out));
  ASSERT_EQ(0, amatPutClose(&out));
  amatInit(&m);
  ASSERT_EQ(0, amatReadSingle(path.c_str(), &m));
  EXPECT_EQ(3, m.nrow);
  amatFree(&m);
}

}  // namespace
