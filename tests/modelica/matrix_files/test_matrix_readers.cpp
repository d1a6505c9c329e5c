// The readers of named matrices: element order, dimensions and size companions,
// texts, the list of a file's matrices, and the failures with their assertions.
#include <filesystem>
#include <functional>

#include "matrix_files_fixture.h"
#include "modelica/arrays/array_alloc.h"
#include "modelica/arrays/array_interchange.h"
#include "modelica/matrix_files/matrix_readers.h"
#include "modelica/strings/simple_strings.h"
#include "support/heap_counter.h"

namespace matrix_files_test {
namespace {

using Reals = std::vector<double>;
using Ints = std::vector<int32_t>;
using Texts = std::vector<std::string>;

const char *kNumbers =
    "#1\n"
    "double a(2,3)\n 1 2 3\n 4 5 6\n"
    "int n(1,5)\n 1 2 3 4 5\n"
    "float f(5,1)\n 0.5\n 1.5\n 2.5\n 3.5\n 4.5\n"
    "double one(1,1)\n 7.25\n"
    "char s(1,3)\nabc\n";

TEST_F(MatrixFiles, ByNameReadersCopyInStorageOrderAndSizedReadersElementByElement) {
  writeBytes("numbers.txt", kNumbers);
  RealArray a{}, n{}, f{}, sized{};
  IntegerArray ints{}, size{};
  double one = 0;
  ASSERT_EQ(fatalErrorOf([&] {
              a = ReadRealMatrixByName("numbers.txt", "a", 2);
              n = ReadRealMatrixByName("numbers.txt", "n", 1);
              f = ReadRealMatrixByName("numbers.txt", "f", 1);
              ints = ReadIntegerMatrixByName("numbers.txt", "n", 2);
              one = ReadRealScalarByName("numbers.txt", "one");
              sized = RealMatrixFromFile("numbers.txt", "a", 2, 3);
              size = IntegerSizeFromFile("numbers.txt", "f");
            }),
            "");
  EXPECT_EQ(dimsOf(a), Ints({2, 3}));
  EXPECT_EQ(valuesOf(a), Reals({1, 4, 2, 5, 3, 6})) << "the file's column-major data, element by element";
  EXPECT_EQ(valuesOf(sized), Reals({1, 2, 3, 4, 5, 6})) << "element (i, j) of the matrix";
  EXPECT_EQ(dimsOf(n), Ints({1})) << "a vector of the row count";
  EXPECT_EQ(valuesOf(f), Reals({0.5, 1.5, 2.5, 3.5, 4.5}));
  EXPECT_EQ(dimsOf(ints), Ints({1, 5}));
  EXPECT_EQ(valuesOf(ints), Ints({1, 2, 3, 4, 5}));
  EXPECT_EQ(one, 7.25);
  EXPECT_EQ(valuesOf(size), Ints({5, 1}));
}

TEST_F(MatrixFiles, SizeCompanionBeforeTheDataGivesTheDimensions) {
  std::string data;
  for (int k = 1; k <= 24; ++k) data += " " + std::to_string(k) + "\n";
  writeBytes("cube.txt", "#1\nint c.size(3,1)\n 2\n 3\n 4\ndouble c(24,1)\n" + data + "int k.size(3,1)\n 2\n 3\n 4\n" +
                             "int k(24,1)\n" + data + "int late(24,1)\n" + data + "int late.size(3,1)\n 2\n 3\n 4\n" +
                             "int e.size(3,0)\ndouble e(24,1)\n" + data);
  RealArray cube{}, flat{}, empty{};
  IntegerArray k{}, late{};
  ASSERT_EQ(fatalErrorOf([&] {
              cube = ReadRealMatrixByName("cube.txt", "c", 3);
              flat = ReadRealMatrixByName("cube.txt", "c", 2);
              k = ReadIntegerMatrixByName("cube.txt", "k", 3);
              late = ReadIntegerMatrixByName("cube.txt", "late", 3);
              empty = ReadRealMatrixByName("cube.txt", "e", 3);
            }),
            "");
  EXPECT_EQ(dimsOf(cube), Ints({2, 3, 4}));
  EXPECT_EQ(valuesOf(cube)[23], 24);
  EXPECT_EQ(dimsOf(flat), Ints({24, 1})) << "two dimensions need no companion";
  EXPECT_EQ(dimsOf(k), Ints({2, 3, 4}));
  EXPECT_EQ(dimsOf(late), Ints({24, 1, 1})) << "a companion after its data is not seen";
  EXPECT_EQ(valuesOf(late).size(), 24u);
  EXPECT_EQ(dimsOf(empty), Ints({24, 1, 1})) << "a companion without columns holds no extents";
}

TEST_F(MatrixFiles, TextsKeepTheirBlanksAndLiveOnTheEvaluationsStringStack) {
  const char *rows[] = {"ab  ", "c", nullptr};
  const char *word[] = {"word"};
  amatMatrix texts, single;
  amatSetMatrix("t", 3, 4, charMatrix, rows, &texts);
  amatSetMatrix("w", 1, 4, charMatrix, word, &single);
  writeBinary("texts.mat", {texts, single});
  StringArray t{};
  const char *w = nullptr;
  ASSERT_EQ(fatalErrorOf([&] {
              t = ReadStringMatrixByName("texts.mat", "t", 1);
              w = ReadStringScalarByName("texts.mat", "w");
            }),
            "");
  EXPECT_EQ(valuesOf(t), Texts({"ab  ", "c", ""}));
  EXPECT_STREQ(w, "word");
  // Released with the evaluation, never left on the heap.
  for (const char *text : {t.data[0], t.data[1], t.data[2], w}) EXPECT_TRUE(onSimpleStringStack(text));
}

// 4000 names of 26 characters are more text than the simple-string stack holds:
// the rest goes where the next reset of the evaluation releases it, and the
// contents list of a file with as many matrices is read the same way.
TEST_F(MatrixFiles, TextsBeyondTheStringStackAreReadAndReleasedWithTheEvaluation) {
  constexpr int kCount = 4000;
  std::vector<std::string> names;
  for (int k = 0; k < kCount; ++k) {
    char name[32];
    snprintf(name, sizeof name, "signal_%019d", k);
    names.push_back(name);
  }
  ASSERT_EQ(names[0].size(), 26u);
  std::vector<const char *> rows;
  for (const std::string &n : names) rows.push_back(n.c_str());
  amatMatrix all;
  amatSetMatrix("names", kCount, 26, charMatrix, rows.data(), &all);
  writeBinary("names.mat", {all});
  std::vector<amatMatrix> many(kCount);
  double one = 1;
  for (int k = 0; k < kCount; ++k) amatSetMatrix(rows[k], 1, 1, doubleMatrix, &one, &many[k]);
  writeBinary("many.mat", many);

  StringArray warmUp{};
  ASSERT_EQ(fatalErrorOf([&] { warmUp = ReadStringMatrixByName("names.mat", "names", 1); }), "");
  ResetAllMarks();
  const HeapCalls before = heapCalls();
  StringArray read{}, contents{};
  ASSERT_EQ(fatalErrorOf([&] { read = ReadStringMatrixByName("names.mat", "names", 1); }), "");
  EXPECT_EQ(valuesOf(read), names);
  EXPECT_TRUE(onSimpleStringStack(read.data[0]));
  EXPECT_FALSE(onSimpleStringStack(read.data[kCount - 1]));
  ResetAllMarks();
  ASSERT_EQ(fatalErrorOf([&] { contents = MatrixFileContents("many.mat"); }), "");
  ASSERT_EQ(dimsOf(contents), Ints({kCount, 2}));
  for (int k = 0; k < kCount; ++k) ASSERT_EQ(std::string(contents.data[2 * k]), names[k]) << k;
  ResetAllMarks();
  const HeapCalls after = heapCalls();
  EXPECT_EQ(after.allocations - before.allocations, after.releases - before.releases)
      << "everything the reads took is released by the reset";
}

TEST_F(MatrixFiles, ContentsListTheMatricesUpToTheFirstUnreadableOne) {
  double values[100] = {1};
  int32_t counts[2] = {3, 4};
  const char *names[] = {"x"};
  amatMatrix real, integer, text, big;
  amatSetMatrix("r", 1, 1, doubleMatrix, values, &real);
  amatSetMatrix("i", 1, 2, integerMatrix, counts, &integer);
  amatSetMatrix("t", 1, 1, charMatrix, names, &text);
  amatSetMatrix("big", 10, 10, doubleMatrix, values, &big);
  writeBinary("three.mat", {real, integer, text});
  writeBinary("cut.mat", {real, integer, big});
  std::filesystem::resize_file("cut.mat", std::filesystem::file_size("cut.mat") - 8);
  StringArray all{}, cut{};
  ASSERT_EQ(fatalErrorOf([&] {
              all = MatrixFileContents("three.mat");
              cut = MatrixFileContents("cut.mat");
            }),
            "");
  EXPECT_EQ(dimsOf(all), Ints({3, 2}));
  EXPECT_EQ(valuesOf(all), Texts({"r", "Real", "i", "Integer", "t", "Unknown"}));
  EXPECT_EQ(valuesOf(cut), Texts({"r", "Real", "i", "Integer"}));
  EXPECT_TRUE(onSimpleStringStack(all.data[0]));
}

TEST_F(MatrixFiles, FailuresRaiseTheirAssertions) {
  writeBytes("numbers.txt", kNumbers);
  const std::string row24 = [] {
    std::string r;
    for (int k = 0; k < 24; ++k) r += " 1";
    return r + "\n";
  }();
  writeBytes("companions.txt", "#1\nint m.size(3,1)\n 2\n 3\n 5\ndouble m(1,24)\n" + row24 +
                                   "int neg.size(3,1)\n -2\n -3\n 4\ndouble neg(1,24)\n" + row24 +
                                   "double d.size(3,1)\n 2\n 3\n 4\ndouble d(1,24)\n" + row24);
  const std::string longName(195, 'x'), longestName(194, 'x');
  const std::string found = assertionText("Read of matrix failed", "found");
  const std::string opened = "Failed condition: ret==0";
  const std::string readable = "Failed condition: ret<=1";
  const std::string numeric = assertionText(
      "No string matrices allowed",
      "amatrix.type==doubleMatrix || amatrix.type==realMatrix || amatrix.type==integerMatrix");
  const std::string dimension = "  Matrix dimension incorrect\n  Failed condition: ";
  struct Case {
    const char *what;
    std::function<void()> read;
    std::string report;
  } cases[] = {
      {"missing Real", [] { ReadRealMatrixByName("numbers.txt", "zz", 2); }, readable},
      {"missing Integer", [] { ReadIntegerMatrixByName("numbers.txt", "zz", 2); }, found},
      {"missing String", [] { ReadStringMatrixByName("numbers.txt", "zz", 1); }, readable},
      {"missing sized", [] { RealMatrixFromFile("numbers.txt", "zz", 1, 1); }, readable},
      {"missing size", [] { IntegerSizeFromFile("numbers.txt", "zz"); }, readable},
      {"no file, Real", [] { ReadRealMatrixByName("none.mat", "a", 2); }, found},
      {"no file, Integer", [] { ReadIntegerMatrixByName("none.mat", "a", 2); }, found},
      {"no file, String", [] { ReadStringMatrixByName("none.mat", "a", 1); }, found},
      {"no file, sized", [] { RealMatrixFromFile("none.mat", "a", 1, 1); }, opened},
      {"no file, size", [] { IntegerSizeFromFile("none.mat", "a"); }, opened},
      {"no file, contents", [] { MatrixFileContents("none.mat"); }, opened},
      {"no dimensions",
       [] { ReadRealMatrixByName("numbers.txt", "a", 0); },
       assertionText("Current version can only read scalars, vectors, and matrices", "(ndims >= 1)")},
      {"text as Real", [] { ReadRealMatrixByName("numbers.txt", "s", 2); }, numeric},
      {"text as sized Real", [] { RealMatrixFromFile("numbers.txt", "s", 1, 3); }, numeric},
      {"double as Integer",
       [] { ReadIntegerMatrixByName("numbers.txt", "a", 2); },
       assertionText("Integer matrix required", "amatrix.type==integerMatrix")},
      {"number as String",
       [] { ReadStringMatrixByName("numbers.txt", "a", 1); },
       assertionText("Only string matrices allowed", "amatrix.type == charMatrix")},
      {"wrong size",
       [] { RealMatrixFromFile("numbers.txt", "a", 3, 2); },
       assertionText("Matrix dimension incorrect", "rows==amatrix.nrow && cols==amatrix.ncol")},
      {"several elements as a scalar", [] { ReadRealScalarByName("numbers.txt", "a"); }, "Failed condition: "},
      // A companion that promises other extents than the data has, or negative
      // ones, would make the array claim elements that were never read.
      {"companion of 30 for 24", [] { ReadRealMatrixByName("companions.txt", "m", 3); }, dimension},
      {"negative companion", [] { ReadRealMatrixByName("companions.txt", "neg", 3); }, dimension},
      {"companion not integer",
       [] { ReadRealMatrixByName("companions.txt", "d", 3); },
       assertionText("Integer matrix required", "amatrix.type == integerMatrix")},
      {"name too long for its companion",
       [&] { ReadRealMatrixByName("numbers.txt", longName.c_str(), 3); },
       "Failed condition: strlen(name)<=194"},
      {"longest name for a companion", [&] { ReadRealMatrixByName("numbers.txt", longestName.c_str(), 3); },
       readable},
  };
  for (const Case &c : cases) {
    const std::string report = fatalErrorOf(c.read);
    EXPECT_NE(report.find(c.report), std::string::npos) << c.what << ":\n" << report;
  }
}

}  // namespace
}  // namespace matrix_files_test
