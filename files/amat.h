// amat: files of named matrices, in the MATLAB version 4 binary format (little
// endian, optionally stored transposed so that a result matrix can grow row by row)
// or in the text format that starts with the line "#1".
//
// The library prints nothing. Every failing operation leaves its text in the one
// process-wide message buffer (amatGetMessage) and returns a small integer; the
// caller decides whether to show it. Successful operations leave the buffer alone.
#pragma once
#include <cstdint>
#include <cstdio>

// Element types; the numbers are stored in records and passed by callers.
enum amatMatrixType : int32_t {
  voidMatrix = 0,      // no data; as a request: any type
  integerMatrix = 1,   // nrow x ncol int32_t, column-major
  realMatrix = 2,      // nrow x ncol float, column-major
  doubleMatrix = 3,    // nrow x ncol double, column-major
  charMatrix = 4,      // nrow char* rows, NUL-terminated or null
  realRowMatrix = 5,   // rowCapacity float* rows, the first nrow of ncol floats
  doubleRowMatrix = 6  // rowCapacity double* rows, the first nrow of ncol doubles
};

struct amatMatrix {
  char *name;           // NUL-terminated; a requested name before a read
  int32_t nrow;         // before a read: > 0 exact, < 0 upper bound (-n), 0 any
  int32_t ncol;         // charMatrix: the longest row; before a read as nrow
  int32_t type;         // amatMatrixType; before a read the requested type
  void *data;           // layout by type
  int32_t rowCapacity;  // row types: row pointers allocated in data
  int32_t rowsRead;     // row types: rows read so far; charMatrix: last row found
};

// Read-file record, owned by the caller, filled by amatGetOpen.
struct amatGetFile {
  char *path;
  FILE *stream;
  int32_t format;           // 0 text, 1 binary
  int32_t binTrans;         // 1: binary matrices are stored transposed
  amatMatrix classMatrix;   // charMatrix "Aclass" or "class" (constant name)
  int32_t peeked;           // 1: header holds the next matrix's header
  int32_t peekedPrecision;  // binary precision digit of the peeked header
  amatMatrix header;        // header of the matrix being read
};

// Write-file record, owned by the caller, filled by amatPutOpen, amatPutStream or
// amatPutOpenStream.
struct amatPutFile {
  char *path;                // an attached stream's: the caller's name, not owned
  FILE *stream;
  int32_t format;            // 0 text, 1 binary
  int32_t binTrans;          // 1: binary matrices are written transposed
  int32_t isFile;            // 1: opened from a path by amatPutOpen
  int32_t binaryHeader[5];   // header of the binary matrix being written
  char *rowName;             // name of the matrix written row by row
  int64_t headerPosition;    // stream offset of its header / dimension text
  int32_t rowType;           // realMatrix or doubleMatrix
  int32_t rowColumns;
  int32_t rowsWritten;       // text format
  int32_t patchState;        // 0 idle, 1 armed, 2 position captured, 3 value requested
  int64_t patchPosition;     // stream offset of element (2,1) of the patched matrix
  double patchValue;
  int32_t patchKind;         // 5 float, 6 double
};

// One entry of the list given to amatReadAll.
struct amatReadAllItem {
  amatMatrix *matrix;  // name required; requested type, counts, optional storage
  int32_t required;    // nonzero: the matrix must be on the file
  int32_t rowDim;      // 0 free; 1 nrow == nrow of item rowIndex; 2 nrow == its ncol
  int32_t colDim;      // 0 free; 1 ncol == nrow of item colIndex; 2 ncol == its ncol
  int32_t rowIndex;
  int32_t colIndex;
  int32_t found;       // output: read with at least one row and one column
};

// One entry of the list given to amatWriteFile.
struct amatWriteFileItem {
  const amatMatrix *matrix;
  int32_t commentColumn;            // text files: > 0 comments start in this column
  const char *const *rowComments;   // one per row, or null
  const char *headerComment;        // written before the declaration, or null
};

// Matrix records.
amatMatrix *amatNew();
void amatInit(amatMatrix *m);
// The name is stored as given; a record holding a constant name is never amatFree'd.
void amatSetMatrix(const char *name, int32_t nrow, int32_t ncol, int32_t type, void *data,
                   amatMatrix *m);
void amatFree(amatMatrix *m);

// The message buffer ("No message." until the first failure).
char *amatGetMessage();
// Formats a message into the buffer (cut at its size). For the readers and writers
// built on amat that report through the same buffer.
void amatSetMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Reading. Results: see each function.
// 0 ok; 1 first matrix not char; 2 wrong class matrix name or class; 3 wrong version;
// 4 end of file inside the class matrix or a null argument; 5 cannot open or read.
// className "NoClass" skips the class matrix; a null version is not compared.
int amatGetOpen(const char *path, const char *className, const char *version,
                amatGetFile *file);
// 0 read; 2 name, type or counts differ from the request; 3 end of file; 4 error.
// dataPosition: null, or the offset at which a growing row-type matrix continues.
int amatGetMatrix(amatGetFile *file, amatMatrix *m, int requestedNumericType,
                  const int64_t *dataPosition, int trimBlanks);
int amatGetNext(amatGetFile *file, amatMatrix *m);
int amatGetNextTyped(amatGetFile *file, amatMatrix *m, int requestedNumericType);
int amatGetMatrixAt(amatGetFile *file, amatMatrix *m, int requestedNumericType,
                    const int64_t *dataPosition);
// Heap copy of the next matrix's name (the caller frees it); null with *atEnd 1 at
// the end of the file, 0 after another failure.
char *amatGetPeekName(amatGetFile *file, int *atEnd);
void amatGetClose(amatGetFile *file);
// Rows 0, 1, 2 of the class matrix; the caller takes ownership.
char *amatGetClassName(amatGetFile *file);
char *amatGetClassVersion(amatGetFile *file);
char *amatGetClassDescription(amatGetFile *file);
// Reads every matrix of the open file into its item and closes the file.
// 0 ok; 4 header or read error; 5 a rule of the list is broken.
int amatReadAll(amatGetFile *file, amatReadAllItem *items, int count);
int amatReadAllFile(const char *path, const char *className, const char *version,
                    amatReadAllItem *items, int count);
// The first matrix of a file without class check. 0 ok, 1 not opened, 2 not read.
int amatReadSingle(const char *path, amatMatrix *m);

// Writing. 0 success, 1 failure, 4 null argument.
int amatPutOpen(const char *path, int format, int binTrans, const char *className,
                const char *version, const char *description, amatPutFile *file);
int amatPutStream(FILE *stream, const char *name, amatPutFile *file);
// amatPutOpen on a stream the caller opened and closes (amatPutClose only flushes
// it): `name` stands for the file in messages.
int amatPutOpenStream(FILE *stream, const char *name, int format, int binTrans,
                      const char *className, const char *version, const char *description,
                      amatPutFile *file);
int amatPutMatrix(amatPutFile *file, const amatMatrix *m, const char *headerComment,
                  const char *const *rowComments, int commentColumn, char padChar);
int amatPut(amatPutFile *file, amatMatrix m);
int amatPutCommented(amatPutFile *file, amatMatrix m, const char *headerComment,
                     const char *const *rowComments, int commentColumn);
int amatPutPadded(amatPutFile *file, amatMatrix m, char padChar);
int amatPutRinit(amatPutFile *file, const char *name, int ncol, int type);
int amatPutRdouble(amatPutFile *file, const double *row, int flush);
int amatPutRfloat(amatPutFile *file, const float *row, int flush);
int amatPutRdoubleFlush(amatPutFile *file, const double *row);
int amatPutRfloatFlush(amatPutFile *file, const float *row);
// Finishes the row-wise matrix: its header gets the row count. After a write that
// failed (a full disk), now or at an earlier row, the file is cut after its last
// complete row and stays readable, but the result is 1: rows were lost (the
// message says how many rows the file keeps).
int amatPutRclose(amatPutFile *file);
// Closes a file opened by amatPutOpen (an attached stream is only flushed) and
// releases the names. 0, or 1 when buffered data could not be written.
int amatPutClose(amatPutFile *file);
int amatWriteMatrixFile(const char *path, int format, amatMatrix m);
int amatWriteFile(const char *path, int format, const char *className, const char *version,
                  const char *description, const amatWriteFileItem *items, int count);
// amatWriteFile to a stream as amatPutOpenStream takes it; flushed, not closed.
int amatWriteStream(FILE *stream, const char *name, int format, const char *className,
                    const char *version, const char *description, const amatWriteFileItem *items,
                    int count);

// Name lists: arrays of char* rows (a charMatrix's data).
void amatTextFree(char **rows, int n);
int amatTextFindRow(amatMatrix *m, const char *text);
char **amatTextDefault(const char *prefix, int n);
char **amatTextGenElem(char **rows, const char *prefix, int from, int to);
int *amatTextIndex(const amatMatrix *m, const amatMatrix *names, int required);
char **amatTextResize(char **rows, int oldCount, int newCount, const char *prefix);
