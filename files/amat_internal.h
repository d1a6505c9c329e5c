// Internals shared by the parts of the matrix-file library: the format readers and
// writers, conversions and the limits that file-supplied sizes must meet.
#pragma once
#include "runtime/numeric_conversions.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "files/amat.h"
#include "files/amat_messages.h"

namespace amat_internal {

constexpr size_t kMessageSize = 1504;
constexpr const char *kEndOfFile = "End-Of-File reached.";

// "Unexpected null-pointer" into the message buffer.
void nullPointerMessage();
// The text for a failed stream operation: "End-Of-File reached." at the end of the
// stream, otherwise the system's text for the error number.
const char *streamErrorText(FILE *stream, int error);
const char *errorText(int error);
// malloc'ed copy of a text; null when out of memory.
char *copyText(const char *text);
// Releases the rows [from, to) of a row-pointer array (character and row-type
// matrices, name lists) and nulls them; the array itself stays.
template <class Row>
void freeRows(Row **rows, int64_t from, int64_t to) {
  for (int64_t i = from; i < to; ++i) {
    free(rows[i]);
    rows[i] = nullptr;
  }
}
// Longest matrix name the readers take (the text declaration scans this many
// characters, the binary reader compares a requested name within them).
constexpr int kMatrixNameLimit = 100;
// Whether our reader reads a matrix of this name back from a file of this format.
// Binary (format 1): at most kMatrixNameLimit characters, the length within which
// a requested name is compared; the format holds any other name. Text: 1 to
// kMatrixNameLimit characters, none of them blank, '(' or a control character (the
// declaration ends the name at a blank, a tab or '(', and a line break splits it).
bool readableMatrixName(const char *name, int format);
// The refusal of a name that readableMatrixName rejects, for the messages.
void unreadableNameMessage(const char *name, const amatPutFile *file);

// Digits of a non-negative number in decimal (1 for 0).
int decimalDigits(int64_t magnitude);
// "integer", "real", "double" or "char" for a file's element type 1-4.
const char *typeWord(int32_t fileType);

// Double to float defined for every input: a double beyond the float range becomes
// an infinity. (Double to int32: truncInt of runtime/numeric_conversions.h.)
float toFloat(double value);
// The shortest text ("%g" with the fewest digits) that reads back as the value in
// double precision, or with single in float precision; "nan" for every NaN.
void shortestText(double value, bool single, char (&text)[32]);

// Bytes between the current position and the end of a regular file; INT64_MAX for a
// stream whose size is unknown. Sizes read from a file are checked against it before
// anything is allocated for them.
int64_t bytesLeft(FILE *stream);
// The same after a given offset (a growing matrix continues there).
int64_t bytesAfter(FILE *stream, int64_t offset);
// Rows of a row-pointer matrix (charMatrix, row types) whose row length is zero, so
// that the file's size bounds nothing: a sane cap, not a format limit.
constexpr int64_t kMaxRowsWithoutData = int64_t(1) << 20;

// Everything a data reader needs of the header and the request.
struct DataRequest {
  const char *name;    // for messages
  int32_t nrow;
  int32_t ncol;        // charMatrix: set to the longest row on success
  int32_t fileType;    // 1 int32, 2 float, 3 double, 4 characters
  int32_t precision;   // binary files: the P digit of the type code
  int32_t resultType;  // element type to store
  void *data;
  int32_t rowsRead;    // row types: first row to read; set to nrow on success
  int trimBlanks;
};

// Binary (MATLAB version 4) format.
int binaryReadHeader(amatGetFile *file, amatMatrix *header, int32_t *precision);
int binaryReadData(amatGetFile *file, DataRequest &request);
int binaryWriteMatrix(amatPutFile *file, const amatMatrix &m, char padChar);
int binaryWriteRowHeader(amatPutFile *file);
int binaryWriteRow(amatPutFile *file, const void *row, size_t elementSize);
int binaryRewriteRowHeader(amatPutFile *file);
// After a failed write: the rows of the row-wise matrix that are complete in the
// file of fileSize bytes become its row count; *end receives the offset after the
// last of them. 0, or 1 when nothing can be said.
int binaryCompleteRows(amatPutFile *file, int64_t fileSize, int64_t *end);
// Bytes of one element of a binary numeric or character matrix by its P digit; 0 for
// a digit the format does not have.
int binaryElementSize(int32_t precision);

// Text format.
int textReadDeclaration(amatGetFile *file, amatMatrix *header);
int textReadData(amatGetFile *file, DataRequest &request);
int textWriteMatrix(amatPutFile *file, const amatMatrix &m, const char *headerComment,
                    const char *const *rowComments, int commentColumn);
int textWriteRowHeader(amatPutFile *file);
int textWriteRowDoubles(amatPutFile *file, const double *row);
int textWriteRowFloats(amatPutFile *file, const float *row);
int textRewriteRowHeader(amatPutFile *file);
// As binaryCompleteRows; the file is read again through its path.
int textCompleteRows(amatPutFile *file, int64_t fileSize, int64_t *end);

}  // namespace amat_internal
