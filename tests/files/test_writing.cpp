// Writing matrix files: the class matrix, refusals of row-wise writing, attached
// streams, and failures of the disk (a full disk must not pass for success).
#include <gtest/gtest.h>

#include "files/amat.h"
#include "matrix_file_support.h"
#include "support/full_disk.h"
#include "support/scoped_temp_dir.h"

using namespace files_test;

namespace {

// True when text begins with every character of start; whatever follows in text is not compared,
// so a test can check the fixed opening of a message whose tail names a path or other detail.
bool startsWith(const char *text, const char *start) { return strncmp(text, start, strlen(start)) == 0; }

// Checks what the writers put on the file for the class: the class matrix is always stored in
// normal order, even when row-wise writing is asked for, and it is absent when no class name is
// given.
TEST(Writing, ClassMatrixIsAlwaysInNormalOrder) {
  ScopedTempDir dir;
  const std::string path = dir.file("c.mat");
  amatPutFile file;
  // Binary format with row-wise writing requested (the two 1s); the expected bytes show the class
  // matrix still stored column-wise and a null version written as one blank.
  ASSERT_EQ(0, amatPutOpen(path.c_str(), 1, 1, "Ab", nullptr, "xyz", &file));
  ASSERT_EQ(0, amatPutClose(&file));
  // Rows "Ab", " ", "xyz", "binTrans" as 4 x 8 characters, column by column.
  EXPECT_EQ(v4Header(51, 4, 8, "Aclass") + "A xbb yi  zn   T   r   a   n   s", readBytes(path));

  // Text format with row-wise writing off: only three rows, no row naming the write mode, and a
  // null description written as a blank row; the width 3 comes from the longest row "1.0".
  ASSERT_EQ(0, amatPutOpen(path.c_str(), 0, 1, "Ab", "1.0", nullptr, &file));
  ASSERT_EQ(0, amatPutClose(&file));
  EXPECT_EQ("#1\nchar Aclass(3,3)\nAb\n1.0\n \n\n", readBytes(path));

  // No class name: no class matrix.
  double x = 2;
  amatMatrix m;
  amatSetMatrix("x", 1, 1, doubleMatrix, &x, &m);
  // A single 1x1 double matrix written alone; the value 2 comes out as the short form "  2".
  ASSERT_EQ(0, amatWriteMatrixFile(path.c_str(), 0, m));
  EXPECT_EQ("#1\ndouble x(1,1)\n  2\n\n", readBytes(path));
}

TEST(Writing, RefusalsAndTheirMessages) {
  ScopedTempDir dir;
  amatPutFile file;
  // A path through directories that do not exist fails at open with return 1.
  EXPECT_EQ(1, amatPutOpen((dir.path() + "/no/such/dir/f.txt").c_str(), 0, 0, "C", "1", "", &file));
  EXPECT_TRUE(startsWith(amatGetMessage(), "Error opening file \"")) << amatGetMessage();
  // An empty path fails while the class description is written, and the message shows "?missing"
  // where the file name would be.
  EXPECT_EQ(1, amatPutOpen("", 0, 0, "C", "1", "", &file));
  EXPECT_TRUE(startsWith(amatGetMessage(), "Error writing class description of class \"C\" to\nfile \"?missing\""));
  // A null output record gives return 4, a code separate from the 1 of the file errors above.
  EXPECT_EQ(4, amatPutOpen("x", 0, 0, "C", "1", "", nullptr));
  EXPECT_STREQ("Unexpected null-pointer", amatGetMessage());

  // The three ways amatPutRinit refuses to start row-wise writing: on an attached stream, on a
  // file opened without row-wise writing, and for integer rows.
  struct {
    const char *what;
    int binTrans, type, attached;
    const char *messageStart;
  } cases[] = {
      {"attached stream", 1, doubleMatrix, 1, "Not possible to use functions amatPutRxxx"},
      {"normal order", 0, doubleMatrix, 0, "In order to write matrix \"r\" row-wise"},
      {"integer rows", 1, integerMatrix, 0, "Wrong argument \"type\" (= 1) in function amatPutRinit"},
  };
  for (const auto &c : cases) {
    FILE *stream = nullptr;
    if (c.attached) {
      // The test owns this stream: amatPutClose leaves an attached stream open, so it is closed by
      // hand below.
      stream = tmpfile();
      ASSERT_EQ(0, amatPutStream(stream, "????", &file));
    } else {
      // Binary format, with row-wise writing set per case.
      ASSERT_EQ(0, amatPutOpen(dir.file("r.mat").c_str(), 1, c.binTrans, "", "", "", &file));
    }
    EXPECT_EQ(1, amatPutRinit(&file, "r", 3, c.type)) << c.what;
    EXPECT_TRUE(startsWith(amatGetMessage(), c.messageStart)) << c.what << ": " << amatGetMessage();
    // After a refused amatPutRinit the record still closes with 0.
    EXPECT_EQ(0, amatPutClose(&file));
    if (stream != nullptr) fclose(stream);
  }

  ASSERT_EQ(0, amatPutOpen(dir.file("t.txt").c_str(), 0, 0, "", "", "", &file));
  amatMatrix m;
  amatSetMatrix("v", 0, 0, voidMatrix, nullptr, &m);
  // A 0x0 void matrix is refused with return 1.
  EXPECT_EQ(1, amatPut(&file, m));
  EXPECT_TRUE(startsWith(amatGetMessage(), "Error when writing matrix \"v(0,0)\""));
  // Type 17 is no matrix type the writer knows, so the matrix falls through to the message that
  // should never occur.
  amatSetMatrix("b", 0, 0, 17, nullptr, &m);
  EXPECT_EQ(1, amatPut(&file, m));
  EXPECT_TRUE(startsWith(amatGetMessage(), "Error should never occur when writing matrix \"b(0,0)\""));
  amatSetMatrix("n", 2, 2, doubleMatrix, nullptr, &m);
  // Double data given as a null pointer gives return 4, the null-pointer code, not 1.
  EXPECT_EQ(4, amatPut(&file, m));
  EXPECT_EQ(0, amatPutClose(&file));
}

TEST(Writing, AMatrixWithANegativeDimensionIsRefusedAndLeavesNothingOnTheFile) {
  ScopedTempDir dir;
  const std::string path = dir.file("n.mat"), empty = dir.file("empty.mat");
  double values[4] = {1, 2, 3, 4};
  struct Case {
    int32_t nrow, ncol, type;
    const char *message;
  };
  const Case cases[] = {
      {2, -1, doubleMatrix, "Error when writing matrix \"x(2,-1)\""},
      {2, -1, integerMatrix, "Error when writing matrix \"x(2,-1)\""},
      {-1, 2, doubleMatrix, "Error when writing matrix \"x(-1,2)\""},
  };
  for (int format : {0, 1}) {
    amatPutFile file;
    // A file with only the empty class header is written first, in this format, as the reference
    // for what a refused matrix must leave behind.
    ASSERT_EQ(0, amatPutOpen(empty.c_str(), format, 1, "", "", "", &file));
    ASSERT_EQ(0, amatPutClose(&file));
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", " << c.message);
      ASSERT_EQ(0, amatPutOpen(path.c_str(), format, 1, "", "", "", &file));
      amatMatrix m;
      amatSetMatrix("x", c.nrow, c.ncol, c.type, values, &m);
      // Both types and both places of the negative dimension are refused; the message repeats the
      // dimensions exactly as given.
      EXPECT_EQ(1, amatPut(&file, m));
      EXPECT_TRUE(startsWith(amatGetMessage(), c.message)) << amatGetMessage();
      EXPECT_NE(nullptr, strstr(amatGetMessage(), "negative dimension")) << amatGetMessage();
      ASSERT_EQ(0, amatPutClose(&file));
      // Byte-for-byte equal to the reference: the refused matrix left nothing on the file.
      EXPECT_EQ(readBytes(empty), readBytes(path));
    }
  }
}

// Names the reader cannot read back are refused, by both writers, and leave
// nothing on the file: in the text format any name that would end the declaration
// early, in the binary format only one beyond the length within which the reader
// compares a requested name. Every accepted name reads back, found by name.
TEST(Writing, MatrixNamesThatCannotBeReadBackAreRefused) {
  ScopedTempDir dir;
  const struct {
    std::string name;
    bool binary;  // written in the binary format (the text format refuses all but the first)
  } names[] = {{std::string(100, 'n'), true}, {std::string(101, 'n'), false}, {"der(x) y", true},
               {"a(b", true}, {"a\tb", true}, {"a\nb", true}, {"a\rb", true}, {"", true}};
  for (int format : {0, 1}) {
    const std::string path = dir.file(format == 0 ? "names.txt" : "names.mat");
    amatPutFile file;
    ASSERT_EQ(0, amatPutOpen(path.c_str(), format, 1, "", "", "", &file));
    std::vector<std::string> written;
    double value = 0;
    for (const auto &n : names) {
      // Format 0 accepts only names[0], the 100-character name; format 1 follows the flag, so only
      // the 101-character name is refused there.
      const bool accepted = format == 0 ? &n == &names[0] : n.binary;
      amatMatrix m;
      value += 1;
      amatSetMatrix(n.name.c_str(), 1, 1, doubleMatrix, &value, &m);
      if (!accepted) {
        EXPECT_EQ(1, amatPut(&file, m)) << format << " '" << n.name << "'";
        // Control characters of the name are shown escaped (line ends stay).
        std::string shown;
        for (char c : n.name) {
          shown += c == '\t' ? std::string("\\x09") : c == '\r' ? std::string("\\x0d") : std::string(1, c);
        }
        EXPECT_TRUE(startsWith(amatGetMessage(), ("Matrix name \"" + shown + "\"").c_str()))
            << amatGetMessage();
        // amatPutRinit applies the same name check as amatPut.
        EXPECT_EQ(1, amatPutRinit(&file, n.name.c_str(), 1, doubleMatrix)) << format << " " << n.name;
        continue;
      }
      ASSERT_EQ(0, amatPut(&file, m)) << format << " '" << n.name << "': " << amatGetMessage();
      // Only accepted names are kept, to be looked up by name after closing.
      written.push_back(n.name);
    }
    ASSERT_EQ(0, amatPutClose(&file));

    amatGetFile in;
    ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &in)) << amatGetMessage();
    for (const std::string &name : written) {
      amatMatrix back;
      amatSetMatrix(nullptr, 0, 0, doubleMatrix, nullptr, &back);
      // The name is handed over as a heap copy, and the matrix is released with amatFree after
      // each lookup.
      back.name = strdup(name.c_str());
      ASSERT_EQ(0, amatGetMatrix(&in, &back, 0, nullptr, 0)) << format << " '" << name << "': " << amatGetMessage();
      amatFree(&back);
    }
    amatMatrix next;
    amatInit(&next);
    // Return 3 from amatGetNext once every accepted matrix has been found: the refused names left
    // no matrix behind.
    EXPECT_EQ(3, amatGetNext(&in, &next)) << "nothing else on the file";
    amatFree(&next);
    amatGetClose(&in);
  }
}

TEST(Writing, AttachedStreamIsFlushedNotClosed) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&buffer, &size);
  ASSERT_NE(nullptr, stream);
  // A writable buffer, so the check after closing shows the writer left the caller's name
  // unchanged.
  char name[] = "????";
  amatPutFile file;
  ASSERT_EQ(0, amatPutStream(stream, name, &file));
  double values[] = {1.5, 2};
  const char *comments[] = {"first", "second"};
  amatMatrix m;
  amatSetMatrix("x0", 2, 1, doubleMatrix, values, &m);
  // The expected text shows no "#1" header on an attached stream, and the value 2 written short
  // and padded with 16 blanks so both "#" comments line up in one column.
  ASSERT_EQ(0, amatPutCommented(&file, m, nullptr, comments, 4));
  ASSERT_EQ(0, amatPutClose(&file));
  EXPECT_STREQ("????", name);
  // fputs succeeds after amatPutClose, so the stream is still open.
  EXPECT_EQ(0, fputs("after", stream) == EOF);  // still open
  fclose(stream);
  // "after" follows the matrix text directly, so the close flushed everything it had written
  // before the test wrote again.
  EXPECT_EQ("double x0(2,1)\n  1.5000000000000000E+00   # first\n       2" + std::string(16, ' ') +
                "   # second\n\nafter",
            std::string(buffer, size));
  free(buffer);
}

// A full disk accepts the open and refuses every byte that reaches it: the full
// device where there is one, and a file-size limit in any case.
TEST(Writing, FullDiskIsAFailure) {
  for (bool device : {true, false}) {
    ScopedTempDir dir;
    FullDisk full(dir.path(), device);
    // Skipped when neither kind of full disk can be set up here.
    if (!full.usable()) GTEST_SKIP() << "neither /dev/full nor a file-size limit";
    SCOPED_TRACE(full.path());
    // full owns the string, so this pointer stays valid for the rest of the loop body.
    const char *path = full.path().c_str();
    double small = 1;
    amatMatrix m;
    amatSetMatrix("s", 1, 1, doubleMatrix, &small, &m);
    const amatWriteFileItem smallItem = {&m, 0, nullptr, nullptr};
    for (int format : {0, 1}) {
      // A 1x1 matrix is still buffered when it is written, so the refusal first shows up at close,
      // and the close failure must turn the result into 1.
      EXPECT_EQ(1, amatWriteFile(path, format, "C", "1", "d", &smallItem, 1)) << format;
      const std::string closing = "Error when closing file \"" + full.path() + "\"";
      EXPECT_TRUE(startsWith(amatGetMessage(), closing.c_str()))
          << amatGetMessage();
    }
    // 100000 doubles are more than the buffers hold, so the failure now shows up while the matrix
    // itself is written, and the message names it.
    std::vector<double> big(100000, 0.5);
    amatMatrix b;
    amatSetMatrix("big", 100000, 1, doubleMatrix, big.data(), &b);
    const amatWriteFileItem bigItem = {&b, 0, nullptr, nullptr};
    for (int format : {0, 1}) {
      EXPECT_EQ(1, amatWriteFile(path, format, "C", "1", "d", &bigItem, 1)) << format;
      EXPECT_TRUE(startsWith(amatGetMessage(), "Error when writing matrix \"big(100000,1)\""))
          << amatGetMessage();
    }
    // The single-matrix writer reports the full disk as well.
    EXPECT_EQ(1, amatWriteMatrixFile(path, 0, m));

    amatPutFile file;
    // Open and amatPutRinit still succeed; the failure must come from amatPutRdoubleFlush pushing
    // the row out.
    ASSERT_EQ(0, amatPutOpen(path, 1, 1, "", "", "", &file));
    ASSERT_EQ(0, amatPutRinit(&file, "r", 1, doubleMatrix));
    EXPECT_EQ(1, amatPutRdoubleFlush(&file, &small));
    // The close result is not checked, since closing a full disk may fail as well.
    amatPutClose(&file);
  }
}

}  // namespace
