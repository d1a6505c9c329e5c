// The MATLAB version 4 binary format at the byte level: headers, both storage
// orders, character matrices, conversions, growing matrices with the header
// rewrite, the patch of one value, and malformed files.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

#include "files/amat.h"
#include "matrix_file_support.h"
#include "support/scoped_temp_dir.h"

using namespace files_test;

namespace {

// Writes matrices without class matrix into a binary file and returns its bytes.
std::string writeBinary(const std::string &path, std::initializer_list<amatMatrix> matrices,
                        int binTrans = 0, char pad = ' ') {
  amatPutFile file;
  // The 1 selects the binary format and binTrans the storage order. The empty class strings give a
  // file without a class matrix, so the bytes start at the first matrix header.
  EXPECT_EQ(0, amatPutOpen(path.c_str(), 1, binTrans, "", "", "", &file));
  // Each write is checked on its own and reports the library message, so a failing matrix still
  // lets the later writes and the close run.
  for (amatMatrix m : matrices) EXPECT_EQ(0, amatPutPadded(&file, m, pad)) << amatGetMessage();
  EXPECT_EQ(0, amatPutClose(&file));
  // The bytes are read only after amatPutClose, so the comparison sees the finished file.
  return readBytes(path);
}

TEST(BinaryFormat, HeaderAndDataInBothStorageOrders) {
  ScopedTempDir dir;
  double a[] = {1, 2, 3, 4, 5, 6};  // 3 x 2, column-major
  amatMatrix m;
  amatSetMatrix("A", 3, 2, doubleMatrix, a, &m);

  std::string normal = writeBinary(dir.file("n.mat"), {m});
  // In normal order the header lists 3 rows and 2 columns. The six doubles follow column by
  // column, exactly as they sit in the array.
  EXPECT_EQ(v4Header(0, 3, 2, "A") + rawValues<double>({1, 2, 3, 4, 5, 6}), normal);

  // With binTrans 1 the header swaps the dimensions to 2 x 3 and the data run row by row: 1,4 then
  // 2,5 then 3,6.
  std::string transposed = writeBinary(dir.file("t.mat"), {m}, 1);
  EXPECT_EQ(v4Header(0, 2, 3, "A") + rawValues<double>({1, 4, 2, 5, 3, 6}), transposed);

  int32_t ints[] = {7, -8};
  float floats[] = {1.5f, -2.5f};
  amatMatrix mi, mf;
  amatSetMatrix("I", 1, 2, integerMatrix, ints, &mi);
  amatSetMatrix("F", 2, 1, realMatrix, floats, &mf);
  // Two matrices follow each other with no gap. Flag 20 goes with 32-bit integer data and flag 10
  // with float data, and each data block uses that element size.
  EXPECT_EQ(v4Header(20, 1, 2, "I") + rawValues<int32_t>({7, -8}) + v4Header(10, 2, 1, "F") +
                rawValues<float>({1.5f, -2.5f}),
            writeBinary(dir.file("if.mat"), {mi, mf}));

  // Row types are stored like the flat matrix they hold.
  double r0[] = {1, 4}, r1[] = {2, 5}, r2[] = {3, 6};
  double *rows[] = {r0, r1, r2};
  // Row data is an array of row pointers, here three rows of two values. It must give exactly the
  // bytes of the flat column-major array in both orders.
  amatSetMatrix("A", 3, 2, doubleRowMatrix, rows, &m);
  EXPECT_EQ(normal, writeBinary(dir.file("rn.mat"), {m}));
  EXPECT_EQ(transposed, writeBinary(dir.file("rt.mat"), {m}, 1));
}

TEST(BinaryFormat, CharacterMatricesArePaddedAndTrimmed) {
  ScopedTempDir dir;
  const char *rows[] = {"ab", "abcd"};
  amatMatrix m;
  amatSetMatrix("names", 2, 1, charMatrix, rows, &m);  // ncol is ignored: the longest row counts
  const std::string path = dir.file("c.mat");
  // Rows "ab" and "abcd" become a 2 x 4 block padded with blanks and written column by column: a
  // a, b b, blank c, blank d. That gives "aabb c d".
  EXPECT_EQ(v4Header(51, 2, 4, "names") + "aabb c d", writeBinary(path, {m}));

  // Each case reads the same file once. ncol stays 4, the padded width, whether or not blanks are
  // trimmed.
  struct {
    int trimBlanks;
    const char *first;
    int32_t ncol;
  } reads[] = {{1, "ab", 4}, {0, "ab  ", 4}};
  for (const auto &r : reads) {
    amatGetFile file;
    ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file));
    amatMatrix c;
    amatInit(&c);
    // The last argument turns trailing-blank trimming on or off. Row 1 comes back as "ab" or "ab
    // ", and row 2 has no padding to lose.
    ASSERT_EQ(0, amatGetMatrix(&file, &c, 0, nullptr, r.trimBlanks));
    EXPECT_STREQ(r.first, static_cast<char **>(c.data)[0]);
    EXPECT_STREQ("abcd", static_cast<char **>(c.data)[1]);
    EXPECT_EQ(r.ncol, c.ncol);
    // Each read allocates its row strings, so they are released before the file is closed and the
    // next case reads.
    amatFree(&c);
    amatGetClose(&file);
  }

  // NUL padding (string data of the built-ins) disappears even without trimming;
  // rows that end up empty are null.
  const char *withEmpty[] = {"xy", "", nullptr, "z"};
  // ncol 0 again leaves the width to the longest row, here 2. The null row is written like the
  // empty one.
  amatSetMatrix("s", 4, 0, charMatrix, withEmpty, &m);
  // Transposed with NUL as pad, the header lists the width 2 as rows and the 4 strings as columns.
  // Each string fills one two-byte column: "xy", two NULs, two NULs, then "z" and a NUL.
  const std::string padded = writeBinary(dir.file("p.mat"), {m}, 1, '\0');
  EXPECT_EQ(v4Header(51, 2, 4, "s") + std::string("xy\0\0\0\0z\0", 8), padded);
  amatGetFile file;
  ASSERT_EQ(0, amatGetOpen(dir.file("p.mat").c_str(), "NoClass", nullptr, &file));
  file.binTrans = 1;  // as its class matrix would say
  amatMatrix c;
  amatInit(&c);
  ASSERT_EQ(0, amatGetMatrix(&file, &c, 0, nullptr, 0));
  char **got = static_cast<char **>(c.data);
  EXPECT_STREQ("xy", got[0]);
  EXPECT_EQ(nullptr, got[1]);
  EXPECT_EQ(nullptr, got[2]);
  EXPECT_STREQ("z", got[3]);
  // The width read back is the file's 2, even though two rows came back null.
  EXPECT_EQ(2, c.ncol);
  amatFree(&c);
  amatGetClose(&file);
}

TEST(BinaryFormat, CharactersStoredAsDoublesAreRead) {
  ScopedTempDir dir;
  const std::string path = dir.file("d.mat");
  // The text is stored as doubles holding character codes. Column-major 2 x 2 puts 'o','h' in
  // column 1 and 'k','i' in column 2, so the rows read "ok" and "hi".
  writeBytes(path, v4Header(1, 2, 2, "t") + rawValues<double>({'o', 'h', 'k', 'i'}));
  amatMatrix m;
  amatInit(&m);
  // m starts empty from amatInit, so the header's text type decides the result, which comes back
  // as char row pointers.
  ASSERT_EQ(0, amatReadSingle(path.c_str(), &m)) << amatGetMessage();
  EXPECT_STREQ("ok", static_cast<char **>(m.data)[0]);
  EXPECT_STREQ("hi", static_cast<char **>(m.data)[1]);
  amatFree(&m);
}

// Reads the only matrix of a file with the given request.
int readRequested(const std::string &path, amatMatrix *m, int binTrans = 0) {
  amatGetFile file;
  // -1 keeps a failed open apart from the read results, which the tests compare with 0.
  if (amatGetOpen(path.c_str(), "NoClass", nullptr, &file) != 0) return -1;
  // These files carry no class matrix to set the order, so the caller passes the order the data
  // were written in.
  file.binTrans = binTrans;
  // amatGetNext takes the type already in m as the requested type, and the conversion tests rely
  // on that.
  int result = amatGetNext(&file, m);
  amatGetClose(&file);
  return result;
}

TEST(BinaryFormat, ConversionsToTheRequestedType) {
  ScopedTempDir dir;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string doubles = dir.file("d.mat"), floats = dir.file("f.mat"), ints = dir.file("i.mat");
  writeBytes(doubles, v4Header(0, 1, 5, "x") + rawValues<double>({-2.7, 2.7, nan, 1e20, 1e300}));
  writeBytes(floats, v4Header(10, 1, 2, "x") + rawValues<float>({0.1f, -3.5f}));
  writeBytes(ints, v4Header(20, 1, 2, "x") + rawValues<int32_t>({INT_MIN, 9}));

  amatMatrix m;
  // A null name, zero sizes and null data leave only the type as the request, here 32-bit
  // integers.
  amatSetMatrix(nullptr, 0, 0, integerMatrix, nullptr, &m);
  ASSERT_EQ(0, readRequested(doubles, &m));
  // The doubles are cut toward zero (-2.7 to -2, 2.7 to 2). NaN becomes 0, and 1e20 and 1e300,
  // both outside the int32 range, both become INT_MAX.
  EXPECT_EQ((std::vector<int32_t>{-2, 2, 0, INT_MAX, INT_MAX}),
            std::vector<int32_t>(static_cast<int32_t *>(m.data), static_cast<int32_t *>(m.data) + 5));
  amatFree(&m);

  amatSetMatrix(nullptr, 0, 0, realMatrix, nullptr, &m);
  ASSERT_EQ(0, readRequested(doubles, &m));
  EXPECT_EQ(-2.7f, static_cast<float *>(m.data)[0]);
  // 1e300 exceeds the float range, and the expected result is infinity, not a failed read.
  EXPECT_EQ(std::numeric_limits<float>::infinity(), static_cast<float *>(m.data)[4]);
  amatFree(&m);

  // A request for doubles keeps single-precision data in single precision.
  amatSetMatrix(nullptr, 0, 0, doubleMatrix, nullptr, &m);
  ASSERT_EQ(0, readRequested(floats, &m));
  EXPECT_EQ(realMatrix, m.type);
  EXPECT_EQ(0.1f, static_cast<float *>(m.data)[0]);
  amatFree(&m);

  // An open request keeps the file's type unless a numeric type is asked for.
  amatGetFile file;
  ASSERT_EQ(0, amatGetOpen(floats.c_str(), "NoClass", nullptr, &file));
  // With mode 3 of amatGetNextTyped, the same float file yields doubles, each the exact widening
  // of its stored float.
  ASSERT_EQ(0, amatGetNextTyped(&file, &m, 3));
  EXPECT_EQ(doubleMatrix, m.type);
  EXPECT_EQ(double(0.1f), static_cast<double *>(m.data)[0]);
  amatFree(&m);
  amatGetClose(&file);

  amatSetMatrix(nullptr, 0, 0, doubleMatrix, nullptr, &m);
  // 32-bit integers widen to doubles without loss, INT_MIN included.
  ASSERT_EQ(0, readRequested(ints, &m));
  EXPECT_EQ(doubleMatrix, m.type);
  EXPECT_EQ(double(INT_MIN), static_cast<double *>(m.data)[0]);
  amatFree(&m);
}

// Transposed data crossing the 20-element chunks of converted reads.
TEST(BinaryFormat, TransposedConvertedReadAcrossChunks) {
  ScopedTempDir dir;
  // 3 x 45 gives 135 values, which is six full 20-value chunks and a partial one of 15.
  const int nrow = 3, ncol = 45;
  std::vector<float> columnMajor(nrow * ncol);
  // Each value k + 0.25 is distinct, so a value taken from the wrong position fails the
  // comparison.
  for (int k = 0; k < nrow * ncol; ++k) columnMajor[k] = float(k) + 0.25f;
  amatMatrix m;
  amatSetMatrix("x", nrow, ncol, realMatrix, columnMajor.data(), &m);
  const std::string path = dir.file("t.mat");
  // Written transposed, the file holds rows of 45 values, so the 20-value chunks end in the middle
  // of rows.
  writeBinary(path, {m}, 1);

  for (int32_t requested : {doubleMatrix, integerMatrix, doubleRowMatrix}) {
    amatMatrix r;
    // The double case asks through a void request, so mode 3 itself has to choose doubles for
    // float data. The other two cases ask for their type directly.
    amatSetMatrix(nullptr, 0, 0, requested == doubleMatrix ? voidMatrix : requested, nullptr, &r);
    amatGetFile file;
    ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file));
    // No class matrix gives the order, so it is set to match the writer.
    file.binTrans = 1;
    ASSERT_EQ(0, amatGetNextTyped(&file, &r, 3)) << amatGetMessage();
    amatGetClose(&file);
    ASSERT_EQ(nrow, r.nrow);
    ASSERT_EQ(ncol, r.ncol);
    for (int i = 0; i < nrow; ++i)
      for (int j = 0; j < ncol; ++j) {
        // Row i, column j sits at i + j * nrow in the column-major source. The flat results are
        // checked at the same index.
        double want = columnMajor[i + j * nrow];
        if (requested == doubleMatrix) {
          EXPECT_EQ(want, static_cast<double *>(r.data)[i + j * nrow]);
        } else if (requested == integerMatrix) {
          EXPECT_EQ(int(want), static_cast<int32_t *>(r.data)[i + j * nrow]);
        } else {
          // The row request gives float rows, one pointer per row, so single-precision data stay
          // single here too.
          EXPECT_EQ(float(want), static_cast<float **>(r.data)[i][j]);
        }
      }
    amatFree(&r);
  }
}

// One file per case: its label, its full contents, the requested name (null for any), the expected
// return value and the start of the expected message.
struct MalformedCase {
  const char *what;
  std::string bytes;
  const char *requestedName;
  int result;
  const char *messageStart;
};

// A header whose imaginary part flag is set.
std::string complexHeader(int32_t type, int32_t mrows, int32_t ncols, const std::string &name) {
  // The header is five 32-bit values. Offset 12 is the fourth one, the imaginary part flag; it is
  // set to 1 while the rest stays as v4Header wrote it.
  std::string bytes = v4Header(type, mrows, ncols, name);
  const int32_t imagf = 1;
  bytes.replace(12, sizeof imagf, reinterpret_cast<const char *>(&imagf), sizeof imagf);
  return bytes;
}

TEST(BinaryFormat, MalformedFilesGiveResultAndMessage) {
  ScopedTempDir dir;
  const std::string name150(150, 'n');
  // Both complex cases share this message start; the rest of their text is not checked.
  const std::string complexMessage = "Matrix \"z\" on file ";
  // Every unreadable file expects 4, and the two name mismatches expect 2. The huge cases multiply
  // to 4e18 elements against a file of a few bytes, so they must end as read errors.
  const MalformedCase cases[] = {
      {"big-endian type", v4Header(1000, 1, 1, "a") + rawValues<double>({1}), nullptr, 4,
       "Cannot read matrix from file"},
      {"16-bit integers", v4Header(30, 1, 1, "a") + rawValues<double>({1}), nullptr, 4,
       "Wrong precision flag (= 3) of numeric matrix \"a\""},
      {"sparse type", v4Header(2, 1, 1, "a") + rawValues<double>({1}), nullptr, 4,
       "Wrong type flag (= 2) of matrix \"a\""},
      {"characters as floats", v4Header(11, 1, 1, "a") + rawValues<float>({1}), nullptr, 4,
       "Wrong precision flag (= 1) of character matrix \"a(1,1)\""},
      {"truncated header", std::string("\x00\x00\x00\x00\x01\x00\x00\x00\x01", 9), nullptr, 4,
       "Error reading matrix header from file"},
      {"negative rows", v4Header(0, -1, 1, "a"), nullptr, 4, "Wrong row dimension (= -1)"},
      {"negative columns", v4Header(0, 1, -5, "a"), nullptr, 4, "Wrong column dimension (= -5)"},
      {"huge sizes", v4Header(0, 2000000000, 2000000000, "a") + rawValues<double>({1}), nullptr, 4,
       "Error when reading numeric data of matrix \"a(2000000000,2000000000)\""},
      {"huge text", v4Header(51, 2000000000, 2000000000, "a") + "xy", nullptr, 4,
       "Error reading data of text matrix \"a(2000000000,2000000000)\""},
      {"rows of nothing", v4Header(51, 2000000000, 0, "a"), nullptr, 4,
       "Error when reading numeric matrix \"a(2000000000,0)\""},
      {"short data", v4Header(0, 2, 2, "a") + rawValues<double>({1, 2, 3}), nullptr, 4,
       "Error when reading numeric data of matrix \"a(2,2)\""},
      // A corrupt name is shown escaped, never as raw control codes.
      {"control characters in the name", v4Header(30, 1, 1, "a\x1b[2J\tb") + rawValues<double>({1}),
       nullptr, 4, "Wrong precision flag (= 3) of numeric matrix \"a\\x1b[2J\\x09b\""},
      {"short text", v4Header(51, 2, 2, "a") + "abc", nullptr, 4,
       "Error reading data of text matrix \"a(2,2)\""},
      {"negative name length", v4Header(0, 1, 1, "a", -3), nullptr, 4,
       "Error reading matrix header from file"},
      {"negative name length, requested", v4Header(0, 1, 1, "a", -3), "a", 4,
       "Error reading matrix header from file"},
      {"name longer than the file", v4Header(0, 1, 1, "a", INT32_MAX), nullptr, 4,
       "Error reading matrix header from file"},
      {"other name", v4Header(0, 1, 1, "b") + rawValues<double>({1}), "a", 2,
       "Error when reading matrix \"b\" from file"},
      // The imaginary block would be read as the next header.
      {"complex", complexHeader(0, 1, 2, "z") + rawValues<double>({1, 2, 3, 4}), nullptr, 4,
       complexMessage.c_str()},
      {"complex, requested", complexHeader(10, 1, 1, "z") + rawValues<float>({1, 2}), "z", 4,
       complexMessage.c_str()},
      {"long name compared within 100 characters", v4Header(0, 1, 1, name150) + rawValues<double>({1}),
       name150.c_str(), 2, "Error when reading matrix \"nnnnnnnnnn"},
  };
  for (const MalformedCase &c : cases) {
    const std::string path = dir.file("bad.mat");
    // All cases reuse one path, and each writeBytes replaces the previous case's file.
    writeBytes(path, c.bytes);
    amatGetFile file;
    // Opening must succeed every time, because the faults lie in the matrix and only the read
    // finds them.
    ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file)) << c.what;
    amatMatrix m;
    // The requested name pointer goes into m so that the check below can see it left in place.
    amatSetMatrix(c.requestedName, 0, 0, voidMatrix, nullptr, &m);
    EXPECT_EQ(c.result, amatGetNext(&file, &m)) << c.what;
    // Only the message start is compared, so the file path and any trailing text may vary.
    EXPECT_EQ(0, strncmp(c.messageStart, amatGetMessage(), strlen(c.messageStart)))
        << c.what << ": " << amatGetMessage();
    // This compares pointers: after a failure m must still hold the caller's name, and its data
    // must stay null, leaving nothing to free.
    EXPECT_EQ(c.requestedName, m.name) << c.what;
    EXPECT_EQ(nullptr, m.data) << c.what;
    // Even with dimensions of 2000000000 or a 150-character name, the message must stay under 1504
    // characters.
    EXPECT_LT(strlen(amatGetMessage()), 1504u);
    amatGetClose(&file);
  }
}

TEST(BinaryFormat, NamesAreBoundedAndTerminated) {
  ScopedTempDir dir;
  const std::string path = dir.file("names.mat");
  const std::string name150(150, 'n');
  // A name without its NUL, and a long name that a request compares by its first
  // 100 characters; the data after each is read from the right place.
  std::string bytes;
  // Type 0, one row, one column, no imaginary part, and a name length of 3. Exactly "abc" follows,
  // with no terminating NUL.
  int32_t header[5] = {0, 1, 1, 0, 3};
  bytes.append(reinterpret_cast<const char *>(header), sizeof header);
  bytes += "abc" + rawValues<double>({4.5});
  // A second matrix with a 150-character name and the value 6.5 follows the first.
  bytes += v4Header(0, 1, 1, name150) + rawValues<double>({6.5});
  writeBytes(path, bytes);

  amatGetFile file;
  ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file));
  amatMatrix m;
  amatInit(&m);
  ASSERT_EQ(0, amatGetNext(&file, &m));
  // The reader ends the three name bytes itself and still finds 4.5 right after them.
  EXPECT_STREQ("abc", m.name);
  EXPECT_EQ(4.5, static_cast<double *>(m.data)[0]);
  amatFree(&m);
  const std::string first100 = name150.substr(0, 100);
  double value = 0;
  // One-by-one caller-owned storage receives the value directly. value turning into 6.5 shows that
  // the 100-character request matched the 150-character name.
  amatSetMatrix(first100.c_str(), 1, 1, doubleMatrix, &value, &m);
  ASSERT_EQ(0, amatGetNext(&file, &m)) << amatGetMessage();
  EXPECT_EQ(6.5, value);
  amatGetClose(&file);
}

TEST(BinaryFormat, GrowingMatrixHeaderAndAppendReading) {
  ScopedTempDir dir;
  const std::string path = dir.file("res.mat");
  amatPutFile out;
  // Binary format, binTrans 1, with a class matrix. classEnd is where the first data header will
  // start.
  ASSERT_EQ(0, amatPutOpen(path.c_str(), 1, 1, "Atrajectory", "1.1", "", &out));
  const int64_t classEnd = ftello(out.stream);
  // A matrix of 3 columns whose row count grows. headerPosition records where its header lies, so
  // it can be rewritten as rows arrive.
  ASSERT_EQ(0, amatPutRinit(&out, "data_2", 3, doubleRowMatrix));
  EXPECT_EQ(classEnd, out.headerPosition);
  for (int i = 0; i < 5; ++i) {
    double row[3] = {double(i), 10.0 + i, 20.0 + i};
    // After each flushed row the file is expected to show the current row count in the header.
    ASSERT_EQ(0, amatPutRdoubleFlush(&out, row));
  }
  std::string bytes = readBytes(path);
  // 20 header bytes plus "data_2" and its NUL make 27 bytes. Stored transposed, five rows of three
  // read as 3 rows by 5 columns.
  EXPECT_EQ(v4Header(0, 3, 5, "data_2"), bytes.substr(classEnd, 27));

  // A second reader sees a 5 x 3 matrix; it keeps the rows and where they end.
  amatGetFile in;
  ASSERT_EQ(0, amatGetOpen(path.c_str(), "Atrajectory", "1.1", &in));
  // The class matrix sets the reader's order, so binTrans is 1 without being set by hand.
  EXPECT_EQ(1, in.binTrans);
  amatMatrix m;
  amatSetMatrix(nullptr, 0, 0, doubleRowMatrix, nullptr, &m);
  ASSERT_EQ(0, amatGetNext(&in, &m)) << amatGetMessage();
  EXPECT_EQ(5, m.nrow);
  EXPECT_EQ(3, m.ncol);
  EXPECT_EQ(5, m.rowsRead);
  // The capacity of 10 exceeds the 5 rows read, and the continued read below starts from this
  // state.
  EXPECT_EQ(10, m.rowCapacity);
  EXPECT_EQ(24.0, static_cast<double **>(m.data)[4][2]);
  // The stream position after the read marks the end of the rows read so far.
  const int64_t dataEnd = ftello(in.stream);
  amatGetClose(&in);

  // Eight more rows: the reader continues where it stopped and grows its rows.
  for (int i = 5; i < 13; ++i) {
    double row[3] = {double(i), 10.0 + i, 20.0 + i};
    // Only the last call, for i == 12, passes 1 as its third argument, the flushing one; rows 5 to
    // 11 pass 0.
    ASSERT_EQ(0, amatPutRdouble(&out, row, i == 12));
  }
  ASSERT_EQ(0, amatGetOpen(path.c_str(), "Atrajectory", "1.1", &in));
  // m still holds the five rows. Reading from dataEnd adds the eight new ones, and 13 rows need
  // more than the 10 slots, so the capacity becomes 20.
  ASSERT_EQ(0, amatGetMatrixAt(&in, &m, 0, &dataEnd)) << amatGetMessage();
  amatGetClose(&in);
  EXPECT_EQ(13, m.nrow);
  EXPECT_EQ(13, m.rowsRead);
  EXPECT_EQ(20, m.rowCapacity);
  double **rows = static_cast<double **>(m.data);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(20.0 + i, rows[i][2]) << i;
  amatFree(&m);

  // The growing matrix is closed before the file is.
  ASSERT_EQ(0, amatPutRclose(&out));
  ASSERT_EQ(0, amatPutClose(&out));
}

TEST(BinaryFormat, PatchReplacesElementTwoOne) {
  ScopedTempDir dir;
  for (int binTrans : {0, 1}) {
    for (int ncol : {1, 3}) {
      const std::string path = dir.file("patch.mat");
      amatPutFile out;
      ASSERT_EQ(0, amatPutOpen(path.c_str(), 1, 1, "Atrajectory", "1.1", "", &out));
      out.binTrans = binTrans;  // the patch works in either order
      std::vector<double> data(2 * ncol);
      for (int k = 0; k < 2 * ncol; ++k) data[k] = k + 1;
      amatMatrix m;
      amatSetMatrix("data_1", 2, ncol, doubleMatrix, data.data(), &m);
      // patchState 1 asks amatPut to remember this matrix; after the write the state is expected
      // to be 2.
      out.patchState = 1;
      ASSERT_EQ(0, amatPut(&out, m));
      ASSERT_EQ(2, out.patchState);
      // The growing matrix is always written transposed, whatever order data_1 was stored in.
      out.binTrans = 1;
      ASSERT_EQ(0, amatPutRinit(&out, "data_2", 1, doubleMatrix));
      double row = 0;
      ASSERT_EQ(0, amatPutRdouble(&out, &row, 0));
      // State 3 with patchValue asks the closing of the growing matrix to overwrite element (2,1)
      // of data_1 with 7.5. The state then returns to 0.
      out.patchValue = 7.5;
      out.patchState = 3;
      ASSERT_EQ(0, amatPutRclose(&out));
      EXPECT_EQ(0, out.patchState);
      ASSERT_EQ(0, amatPutClose(&out));

      amatGetFile in;
      ASSERT_EQ(0, amatGetOpen(path.c_str(), "Atrajectory", nullptr, &in));
      // The class sets binTrans to 1, so it is reset here to the order data_1 was actually written
      // in.
      in.binTrans = binTrans;
      amatMatrix r;
      amatInit(&r);
      ASSERT_EQ(0, amatGetNext(&in, &r));
      amatGetClose(&in);
      // Column-major index 1 is row 2, column 1, for either storage order and for 1 or 3 columns.
      // Every other value must stay as written.
      std::vector<double> expected = data;
      expected[1] = 7.5;  // element (2,1)
      EXPECT_EQ(expected, std::vector<double>(static_cast<double *>(r.data), static_cast<double *>(r.data) + 2 * ncol))
          << "binTrans " << binTrans << ", ncol " << ncol;
      amatFree(&r);
    }
  }
}

}  // namespace
