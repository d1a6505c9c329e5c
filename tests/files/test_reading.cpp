// Reading matrix files: format sniffing and class checks at open, requests of name,
// type and counts, peeking, and whole files read against a list of matrices.
#include <gtest/gtest.h>

#include "files/amat.h"
#include "matrix_file_support.h"
#include "support/scoped_temp_dir.h"

using namespace files_test;

namespace {

bool startsWith(const char *text, const char *start) { return strncmp(text, start, strlen(start)) == 0; }

struct OpenCase {
  const char *what;
  std::string content;
  const char *className;
  const char *version;
  int result;
  int format;
  const char *messageStart;  // null: not checked
};

TEST(Reading, OpenSniffsFormatAndChecksTheClass) {
  ScopedTempDir dir;
  const std::string data = "double a(1,1)\n 1\n";
  const std::string aclass = "#1\nchar Aclass(3,8)\nTest\n1.0\nsomething\n\n";
  const OpenCase cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF#1\n" + data, "NoClass", "9.9", 0, 0, nullptr},
      {"0xEF without the mark", "\xEF" "abc" + std::string(20, '\0'), "NoClass", nullptr, 0, 1, nullptr},
      {"empty file", "", "NoClass", nullptr, 5, -1, "Error reading first character from file"},
      {"wrong version line", "#2\n", "NoClass", nullptr, 5, -1,
       "Error reading format and version information in first line of \nfile"},
      {"ends in the first line", "#", "NoClass", nullptr, 4, -1, "Error reading matrix header"},
      {"class matrix", aclass + data, "Test", "1.0", 0, 0, nullptr},
      {"version not compared", aclass, "Test", nullptr, 0, 0, nullptr},
      {"named class", "#1\nchar class(3,4)\nTest\n1.0\nd\n", "Test", "1.0", 0, 0, nullptr},
      {"two rows", "#1\nchar Aclass(2,4)\nTest\n1.0\n", "Test", "1.0", 5, -1,
       "Not possible to read matrices from file"},
      {"other first name", "#1\nchar other(3,4)\nTest\n1.0\nd\n", "Test", "1.0", 2, -1,
       "Not possible to read matrices from file"},
      {"other class", aclass, "Best", "1.0", 2, -1, "Not possible to read matrices from file"},
      {"other version", aclass, "Test", "1.1", 3, -1, "Not possible to read matrices from file"},
      {"numeric first matrix", "#1\n" + data, "Test", nullptr, 1, -1,
       "Error when reading matrix \"a(1,1)\" from file"},
      {"nothing after the first line", "#1\n", "Test", nullptr, 4, -1, "Error reading matrix header"},
      {"class matrix cut short", "#1\nchar Aclass(3,4)\nTest\n", "Test", nullptr, 5, -1,
       "Error reading data of text matrix \"Aclass(3,4)\""},
  };
  for (const OpenCase &c : cases) {
    const std::string path = dir.file("open.txt");
    writeBytes(path, c.content);
    amatGetFile file;
    EXPECT_EQ(c.result, amatGetOpen(path.c_str(), c.className, c.version, &file)) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(c.format, file.format) << c.what;
      amatGetClose(&file);
    } else {
      EXPECT_EQ(nullptr, file.stream) << c.what;
      EXPECT_EQ(nullptr, file.path) << c.what;
    }
    if (c.messageStart != nullptr) {
      EXPECT_TRUE(startsWith(amatGetMessage(), c.messageStart)) << c.what << ": " << amatGetMessage();
    }
  }
  amatGetFile file;
  EXPECT_EQ(5, amatGetOpen(dir.file("missing").c_str(), "NoClass", nullptr, &file));
  EXPECT_TRUE(startsWith(amatGetMessage(), "Not possible to open file"));
}

TEST(Reading, ClassRowsAreHandedOver) {
  ScopedTempDir dir;
  const std::string path = dir.file("c.txt");
  writeBytes(path, "#1\nchar Aclass(3,8)\nTest\n1.0\nsomething\n");
  amatGetFile file;
  ASSERT_EQ(0, amatGetOpen(path.c_str(), "Test", "1.0", &file));
  char *description = amatGetClassDescription(&file);
  EXPECT_STREQ("something", description);
  EXPECT_EQ(nullptr, amatGetClassDescription(&file));
  char *name = amatGetClassName(&file);
  EXPECT_STREQ("Test", name);
  free(description);
  free(name);
  amatMatrix m;
  amatInit(&m);
  EXPECT_EQ(3, amatGetNext(&file, &m));
  amatGetClose(&file);
  EXPECT_EQ(nullptr, file.stream);
  // Success leaves the text of the last failure alone.
  const std::string afterFailure = amatGetMessage();
  EXPECT_TRUE(startsWith(afterFailure.c_str(), "Error reading matrix header from file"));
  writeBytes(path, "#1\ndouble a(1,1)\n 1\n");
  ASSERT_EQ(0, amatReadSingle(path.c_str(), &m));
  amatFree(&m);
  EXPECT_EQ(afterFailure, amatGetMessage());
}

struct RequestCase {
  const char *what;
  int32_t type, nrow, ncol;
  int result;
  const char *messageStart;
};

TEST(Reading, RequestsOfTypeAndCounts) {
  ScopedTempDir dir;
  const std::string path = dir.file("r.txt");
  writeBytes(path, "#1\ndouble m(8,2)\n 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n");
  const RequestCase cases[] = {
      {"any", voidMatrix, 0, 0, 0, nullptr},
      {"exact", doubleMatrix, 8, 2, 0, nullptr},
      {"within bounds", doubleMatrix, -8, -3, 0, nullptr},
      {"seven rows", doubleMatrix, 7, 0, 2, "Error when reading matrix \"m(8,2)\" from file"},
      {"at most seven rows", doubleMatrix, -7, 0, 2, "Error when reading matrix \"m(8,2)\" from file"},
      {"three columns", voidMatrix, 0, 3, 2, "Error when reading matrix \"m(8,2)\""},
      {"at most one column", voidMatrix, 0, -1, 2, "Error when reading matrix \"m(8,2)\""},
      {"characters", charMatrix, 0, 0, 2, "Error when reading matrix \"m(8,2)\""},
      {"unknown type", 9, 0, 0, 4, "Error should never occur when reading matrix \"m(8,2)\""},
  };
  const char *expectedTail[] = {nullptr, nullptr, nullptr, "row dimension = 7 required.\n",
                                "row dimension <= 7 required.\n", "column dimension = 3 required.\n",
                                "column dimension <= 1 required.\n", "should be of type \"char\" and not of type \"double\".\n",
                                "(matrix->type = 9)\n"};
  int k = 0;
  for (const RequestCase &c : cases) {
    amatMatrix m;
    amatSetMatrix(nullptr, c.nrow, c.ncol, c.type, nullptr, &m);
    amatGetFile file;
    ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file));
    EXPECT_EQ(c.result, amatGetNext(&file, &m)) << c.what;
    amatGetClose(&file);
    if (c.result == 0) {
      EXPECT_EQ(8, m.nrow);
      EXPECT_EQ(16.0, static_cast<double *>(m.data)[15]) << c.what;
    } else {
      EXPECT_TRUE(startsWith(amatGetMessage(), c.messageStart)) << c.what << ": " << amatGetMessage();
      std::string message = amatGetMessage(), tail = expectedTail[k];
      EXPECT_EQ(tail, message.substr(message.size() - std::min(message.size(), tail.size()))) << c.what;
      EXPECT_EQ(nullptr, m.data);
    }
    amatFree(&m);
    ++k;
  }
}

TEST(Reading, EmptyMatrixAndSuppliedStorage) {
  ScopedTempDir dir;
  const std::string path = dir.file("e.txt");
  writeBytes(path, "#1\ndouble e(0,5)\n\ndouble v(3,1)\n 4 5 6\n");
  amatGetFile file;
  ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file));
  amatMatrix m;
  amatInit(&m);
  ASSERT_EQ(0, amatGetNext(&file, &m));
  EXPECT_EQ(0, m.nrow);
  EXPECT_EQ(5, m.ncol);
  EXPECT_NE(nullptr, m.data);
  EXPECT_TRUE(startsWith(amatGetMessage(), "Error when reading matrix \"e(0,5)\"")) << amatGetMessage();
  amatFree(&m);

  // Storage without stated counts would be written past its end: refused.
  double storage[4] = {0, 0, 0, -1};
  amatSetMatrix("v", 0, 0, doubleMatrix, storage, &m);
  EXPECT_EQ(4, amatGetNext(&file, &m));
  EXPECT_TRUE(startsWith(amatGetMessage(), "Programming error when reading matrix \"v(3,1)\""));
  EXPECT_EQ(0.0, storage[0]);
  amatGetClose(&file);
  // With a bound it reads.
  ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file));
  amatInit(&m);
  ASSERT_EQ(0, amatGetNext(&file, &m));
  amatFree(&m);
  amatSetMatrix("v", -3, 1, doubleMatrix, storage, &m);
  ASSERT_EQ(0, amatGetNext(&file, &m)) << amatGetMessage();
  EXPECT_EQ((std::vector<double>{4, 5, 6, -1}), std::vector<double>(storage, storage + 4));
  EXPECT_EQ(3, m.nrow);
  amatGetClose(&file);
}

TEST(Reading, PeekedHeaderIsReadWithoutNameComparison) {
  ScopedTempDir dir;
  const std::string path = dir.file("p.txt");
  writeBytes(path, "#1\nint first(1,1)\n 3\nchar second(1,2)\nhi\n");
  amatGetFile file;
  ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file));
  int atEnd = -1;
  char *name = amatGetPeekName(&file, &atEnd);
  ASSERT_STREQ("first", name);
  free(name);
  int32_t value = 0;
  amatMatrix m;
  amatSetMatrix("something else", 1, 1, integerMatrix, &value, &m);
  ASSERT_EQ(0, amatGetNext(&file, &m));
  EXPECT_EQ(3, value);
  name = amatGetPeekName(&file, &atEnd);
  EXPECT_STREQ("second", name);
  free(name);
  amatGetClose(&file);  // releases the peeked header
  ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file));
  amatInit(&m);
  ASSERT_EQ(0, amatGetNext(&file, &m));
  amatFree(&m);
  ASSERT_EQ(0, amatGetNext(&file, &m));
  amatFree(&m);
  EXPECT_EQ(nullptr, amatGetPeekName(&file, &atEnd));
  EXPECT_EQ(1, atEnd);
  amatGetClose(&file);
}

// The matrices a velkrun-like reader expects: names, and values tied to them.
struct ListFixture {
  amatMatrix names, values, scale;
  amatReadAllItem items[3];
  ListFixture() {
    amatSetMatrix(copyName("names"), 0, 0, charMatrix, nullptr, &names);
    amatSetMatrix(copyName("values"), 0, 2, doubleMatrix, nullptr, &values);
    amatSetMatrix(copyName("scale"), 0, 0, voidMatrix, nullptr, &scale);
    items[0] = {&names, 1, 0, 0, 0, 0, 0};
    items[1] = {&values, 1, 1, 0, 0, 0, 0};  // as many rows as names
    items[2] = {&scale, 0, 0, 2, 0, 1, 0};   // as many columns as values has
  }
  ~ListFixture() {
    amatFree(&names);
    amatFree(&values);
    amatFree(&scale);
  }
  static char *copyName(const char *name) { return strdup(name); }
};

struct ListCase {
  const char *what;
  std::string content;
  int result;
  const char *messageStart;
};

TEST(Reading, WholeFileAgainstAList) {
  ScopedTempDir dir;
  const std::string header = "#1\nchar Aclass(3,4)\nList\n1.0\nd\n";
  const std::string names = "char names(2,1)\na\nb\n";
  const ListCase cases[] = {
      {"complete", header + names + "double values(2,2)\n 1 2 3 4\ndouble scale(1,2)\n 5 6\n", 0, nullptr},
      {"optional missing", header + "double values(2,2)\n 1 2 3 4\n" + names, 0, nullptr},
      {"name twice", header + names + names + "double values(2,2)\n 1 2 3 4\n", 0, nullptr},
      {"not in the list", header + names + "double other(1,1)\n 1\n", 5,
       "Matrix \"other\" is not expected on file"},
      {"required missing", header + names, 5, "Matrix \"values\" has to be present on file"},
      {"rows differ", header + names + "double values(3,2)\n 1 2 3 4 5 6\n", 5,
       "Error when reading matrix \"values(3,2)\" from file"},
      {"columns differ", header + names + "double values(2,2)\n 1 2 3 4\ndouble scale(1,3)\n 5 6 7\n", 5,
       "Error when reading matrix \"scale(1,3)\" from file"},
      {"wrong stated count", header + names + "double values(2,3)\n 1 2 3 4 5 6\n", 5,
       "Error when reading matrix \"values(2,3)\" from file"},
      {"second copy differs", header + names + "char names(3,1)\na\nb\nc\n", 5,
       "Error when reading matrix \"names(3,1)\" from file"},
      {"data cut short", header + names + "double values(2,2)\n 1 2", 5,
       "Error when reading numeric data of matrix \"values(2,2)\""},
      {"garbage declaration", header + names + "double values(2,2)\n 1 2 3 4\ngarbage here\n", 4,
       "Error scanning the following declaration"},
  };
  for (const ListCase &c : cases) {
    const std::string path = dir.file("list.txt");
    writeBytes(path, c.content);
    ListFixture f;
    EXPECT_EQ(c.result, amatReadAllFile(path.c_str(), "List", "1.0", f.items, 3)) << c.what;
    if (c.messageStart != nullptr) {
      EXPECT_TRUE(startsWith(amatGetMessage(), c.messageStart)) << c.what << ": " << amatGetMessage();
    }
    if (c.result == 0) {
      EXPECT_EQ(1, f.items[0].found);
      EXPECT_EQ(1, f.items[1].found);
      EXPECT_STREQ("b", static_cast<char **>(f.names.data)[1]);
      EXPECT_EQ(4.0, static_cast<double *>(f.values.data)[3]);
    }
  }
  // The dimension texts of the tie message.
  writeBytes(dir.file("list.txt"), cases[5].content);
  ListFixture f;
  amatReadAllFile(dir.file("list.txt").c_str(), "List", "1.0", f.items, 3);
  EXPECT_NE(nullptr, strstr(amatGetMessage(), "because row dimension does not agree with row dimension of\nmatrix \"names(2,1)\""))
      << amatGetMessage();
}

TEST(Reading, ListRulesAreCheckedBeforeReading) {
  ScopedTempDir dir;
  const std::string path = dir.file("l.txt");
  const std::string content = "#1\nchar Aclass(3,4)\nList\n1.0\nd\nchar names(2,1)\na\nb\n";
  char *storage[2] = {nullptr, nullptr};
  struct {
    const char *what;
    int32_t nrow, ncol, rowDim, rowIndex;
    void *data;
    const char *expected;
  } cases[] = {
      {"counts without storage", 2, 1, 0, 0, nullptr, "without providing storage for\narray \"names\""},
      {"counts with a tie", 2, 0, 1, 0, storage, "m[0].matrix.nrow = 2 (!= 0),\nalthough m[0].rowDim > 0"},
      {"tie out of range", 0, 0, 1, 5, nullptr, "Index rowIndex/colIndex (= 5) stored in 0-th matrix \"names\""},
  };
  for (const auto &c : cases) {
    writeBytes(path, content);
    amatMatrix names;
    amatSetMatrix("names", c.nrow, c.ncol, charMatrix, c.data, &names);
    amatReadAllItem item = {&names, 1, c.rowDim, 0, c.rowIndex, 0, 0};
    amatGetFile file;
    ASSERT_EQ(0, amatGetOpen(path.c_str(), "List", nullptr, &file));
    EXPECT_EQ(5, amatReadAll(&file, &item, 1)) << c.what;
    EXPECT_EQ(nullptr, file.stream) << c.what;
    EXPECT_NE(nullptr, strstr(amatGetMessage(), c.expected)) << c.what << ": " << amatGetMessage();
    if (names.data != c.data) amatTextFree(static_cast<char **>(names.data), names.nrow);
  }
}

}  // namespace
