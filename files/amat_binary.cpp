// The MATLAB version 4 binary format (little endian): a 20-byte header, the name
// and the elements in column order. A file whose class matrix says "binTrans"
// stores every matrix transposed, so that each logical row is one block and a
// result matrix can grow at the end of the file.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/amat_internal.h"
#include "runtime/c_locale.h"

// Headers and element blocks are copied byte for byte between memory and file, so the build fails
// on a big-endian host instead of writing files in the wrong byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "binary matrices are read and written as little-endian memory images");

namespace amat_internal {
namespace {

// Converting reads and strided writes go through a stack buffer of 20 elements of at most 8 bytes,
// so memory use stays fixed however long the matrix is.
constexpr int kChunk = 20;  // elements converted per block read or write
constexpr size_t kHeaderBytes = 20;
// When a name is requested, only the first 100 bytes of the file's name are read and compared, and
// the rest of the name is skipped.
constexpr size_t kNameBuffer = 100;  // a requested name is compared within this

int32_t readInt32(const unsigned char *p) {
  int32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Skips n bytes of the stream; seeks where possible.
bool skipBytes(FILE *stream, int64_t n) {
  if (n <= 0) return true;
  if (fseeko(stream, static_cast<off_t>(n), SEEK_CUR) == 0) return true;
  char discard[256];
  while (n > 0) {
    size_t want = n < static_cast<int64_t>(sizeof discard) ? static_cast<size_t>(n) : sizeof discard;
    if (fread(discard, 1, want, stream) != want) return false;
    n -= static_cast<int64_t>(want);
  }
  return true;
}

// The element type that stores values of precision P without conversion.
int32_t typeOfPrecision(int32_t precision) {
  // The argument is the tens digit of the header type. Precision 5 (bytes) and unknown digits give
  // voidMatrix, which binaryReadHeader rejects for numeric matrices.
  switch (precision) {
    case 0: return doubleMatrix;
    case 1: return realMatrix;
    case 2: return integerMatrix;
    default: return voidMatrix;
  }
}

// The flat type of a row type; flat types map to themselves.
int32_t flatType(int32_t type) {
  if (type == realRowMatrix) return realMatrix;
  if (type == doubleRowMatrix) return doubleMatrix;
  return type;
}

// The default of 1 covers charMatrix and voidMatrix.
size_t sizeOfType(int32_t type) {
  switch (type) {
    case integerMatrix: return sizeof(int32_t);
    case realMatrix: case realRowMatrix: return sizeof(float);
    case doubleMatrix: case doubleRowMatrix: return sizeof(double);
    default: return 1;
  }
}

// Decodes one raw file element as a double. Precision 5 and any other digit are read as one
// unsigned byte.
double fileValue(const unsigned char *p, int32_t precision) {
  switch (precision) {
    case 0: { double v; memcpy(&v, p, sizeof v); return v; }
    case 1: { float v; memcpy(&v, p, sizeof v); return v; }
    case 2: return readInt32(p);
    default: return *p;  // P = 5: unsigned 8-bit
  }
}

// An integer destination gets truncInt(v) and a float destination gets toFloat(v). Double,
// double-row and any other type store the double unchanged.
void storeValue(void *dest, int64_t index, int32_t type, double v) {
  switch (type) {
    case integerMatrix: static_cast<int32_t *>(dest)[index] = truncInt(v); break;
    case realMatrix: case realRowMatrix: static_cast<float *>(dest)[index] = toFloat(v); break;
    default: static_cast<double *>(dest)[index] = v; break;
  }
}

// Reads n elements of precision P into dest[k * stride], converted to destType.
// Matching precision into contiguous storage is one block read.
bool readValues(FILE *stream, int32_t precision, int64_t n, void *dest, int32_t destType,
                int64_t stride) {
  // A plain block read works when the stored type already matches the destination. For example,
  // precision 1 into a realRowMatrix row: flatType gives realMatrix, which is typeOfPrecision(1).
  if (typeOfPrecision(precision) == flatType(destType) && stride == 1) {
    return fread(dest, sizeOfType(destType), static_cast<size_t>(n), stream) ==
           static_cast<size_t>(n);
  }
  // The buffer of 160 bytes holds 20 elements of any precision, since the largest element size is
  // 8.
  size_t elementSize = static_cast<size_t>(binaryElementSize(precision));
  unsigned char buffer[kChunk * sizeof(double)];
  for (int64_t done = 0; done < n;) {
    int64_t count = n - done < kChunk ? n - done : kChunk;
    if (fread(buffer, elementSize, static_cast<size_t>(count), stream) != static_cast<size_t>(count))
      return false;
    for (int64_t k = 0; k < count; ++k)
      storeValue(dest, (done + k) * stride, destType, fileValue(buffer + k * elementSize, precision));
    done += count;
  }
  return true;
}

// There are four layouts: row storage or flat column-major memory, each read from a transposed
// file or a normal file. A failed read sets a message and returns 4.
int readNumbers(amatGetFile *file, DataRequest &r) {
  FILE *stream = file->stream;
  const int64_t nrow = r.nrow, ncol = r.ncol;
  const bool rowType = r.resultType == realRowMatrix || r.resultType == doubleRowMatrix;
  bool ok = true;
  if (nrow * ncol == 0) {
    // Nothing on the file; a count of billions must not cost a loop over it.
  } else if (rowType) {
    void **rows = static_cast<void **>(r.data);
    // In a transposed file each logical row is one contiguous block. Reading starts at r.rowsRead,
    // so a growing matrix that is read again fetches only the rows added since the last read.
    if (file->binTrans) {
      for (int64_t i = r.rowsRead; ok && i < nrow; ++i)
        ok = readValues(stream, r.precision, ncol, rows[i], r.resultType, 1);
    } else {
      // A normal file is column-major, so each element goes into its row's buffer separately:
      // column j for every row, then column j+1.
      for (int64_t j = 0; ok && j < ncol; ++j)
        for (int64_t i = 0; ok && i < nrow; ++i)
          ok = readValues(stream, r.precision, 1, static_cast<char *>(rows[i]) + j * sizeOfType(r.resultType),
                          r.resultType, 1);
    }
  } else if (file->binTrans) {
    // File row i holds ncol values that land at i, i+nrow, i+2*nrow, and so on. For example, with
    // nrow 3 and ncol 2, row 1 fills indices 1 and 4.
    for (int64_t i = 0; ok && i < nrow; ++i)
      ok = readValues(stream, r.precision, ncol, static_cast<char *>(r.data) + i * sizeOfType(r.resultType),
                      r.resultType, nrow);
  } else {
    ok = readValues(stream, r.precision, nrow * ncol, r.data, r.resultType, 1);
  }
  if (!ok) {
    // The end-of-file flag tells a truncated file apart from an I/O error in the message.
    if (feof(stream)) {
      amatSetMessage(AMAT_SLOT_13 "because values are missing: the file ends inside the data.\n",
                     r.name, r.nrow, r.ncol, file->path);
    } else {
      amatSetMessage(AMAT_SLOT_13, r.name, r.nrow, r.ncol, file->path);
    }
    return 4;
  }
  // This records that every row is filled, so a later continued read begins after them.
  if (rowType) r.rowsRead = r.nrow;
  return 0;
}

// Reads n characters stored with precision P (bytes, or doubles truncated).
bool readCharacters(FILE *stream, int32_t precision, int64_t n, char *dest) {
  // Precision 0 stores each character as a double. Its truncated value keeps only the low 8 bits.
  if (precision == 5) return fread(dest, 1, static_cast<size_t>(n), stream) == static_cast<size_t>(n);
  double values[kChunk];
  for (int64_t done = 0; done < n;) {
    int64_t count = n - done < kChunk ? n - done : kChunk;
    if (fread(values, sizeof(double), static_cast<size_t>(count), stream) != static_cast<size_t>(count))
      return false;
    for (int64_t k = 0; k < count; ++k)
      dest[done + k] = static_cast<char>(static_cast<unsigned char>(truncInt(values[k]) & 0xFF));
    done += count;
  }
  return true;
}

// Trims a row and stores a heap copy (or null for an empty row) in *row.
bool keepRow(const char *text, int64_t length, int trimBlanks, char **row, int32_t *longest) {
  int64_t n = 0;
  while (n < length && text[n] != '\0') ++n;
  if (trimBlanks)
    while (n > 0 && locIsSpace(static_cast<unsigned char>(text[n - 1]))) --n;
  if (n == 0) return true;
  char *copy = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
  if (copy == nullptr) return false;
  memcpy(copy, text, static_cast<size_t>(n));
  copy[n] = '\0';
  *row = copy;
  if (n > *longest) *longest = static_cast<int32_t>(n);
  return true;
}

int readCharacterMatrix(amatGetFile *file, DataRequest &r) {
  // Only bytes (5) and doubles (0) can hold characters; any other precision is an error.
  if (r.precision != 0 && r.precision != 5) {
    amatSetMessage(AMAT_SLOT_15, r.precision, r.name, r.nrow, r.ncol, file->path);
    return 4;
  }
  char **rows = static_cast<char **>(r.data);
  // Rows are nulled first so that freeRows on failure releases only the copies that were made.
  for (int32_t i = 0; i < r.nrow; ++i) rows[i] = nullptr;
  const int64_t nrow = r.nrow, ncol = r.ncol;
  int32_t longest = 0;
  // With no rows or no columns there is nothing to read, and the width reported is 0.
  if (nrow == 0 || ncol == 0) {
    r.ncol = 0;
    return 0;
  }
  // A normal file holds all nrow*ncol characters column by column, so the whole block must be read
  // before one row is complete. A transposed file reads one row of ncol characters straight into
  // the buffer, which row then aliases.
  const bool normal = !file->binTrans;
  // Normal order needs every element before a row is complete.
  int64_t bufferSize = normal ? nrow * ncol : ncol;
  char *buffer = static_cast<char *>(malloc(static_cast<size_t>(bufferSize) + 1));
  char *row = normal ? static_cast<char *>(malloc(static_cast<size_t>(ncol) + 1)) : buffer;
  if (buffer == nullptr || row == nullptr) {
    free(buffer);
    if (normal) free(row);
    amatSetMessage(AMAT_SLOT_20, r.name, r.nrow, r.ncol, file->path, truncInt(double(bufferSize)));
    return 4;
  }
  int result = 0;
  if (normal && !readCharacters(file->stream, r.precision, bufferSize, buffer)) result = 21;
  for (int64_t i = 0; result == 0 && i < nrow; ++i) {
    if (normal) {
      // Gathers row i from the column-major buffer. With nrow 2, character k of row 1 is buffer[1
      // + 2k].
      for (int64_t k = 0; k < ncol; ++k) row[k] = buffer[i + k * nrow];
    } else if (!readCharacters(file->stream, r.precision, ncol, row)) {
      result = 21;
      break;
    }
    // When an allocation fails, result becomes 20 and the loop ends before the next row.
    if (!keepRow(row, ncol, r.trimBlanks, &rows[i], &longest)) {
      amatSetMessage(AMAT_SLOT_20, r.name, r.nrow, r.ncol, file->path, truncInt(double(ncol + 1)));
      result = 20;
    }
  }
  if (result == 21)
    amatSetMessage(AMAT_SLOT_21, r.name, r.nrow, r.ncol, file->path,
                   streamErrorText(file->stream, errno));
  free(buffer);
  if (normal) free(row);
  if (result != 0) {
    // On any failure no partial rows are left behind. The caller sees null rows and result 4.
    freeRows(rows, 0, r.nrow);
    return 4;
  }
  // The reported width is the longest kept row after trimming, which can be less than the stored
  // width.
  r.ncol = longest;
  return 0;
}

bool writeAll(FILE *stream, const void *data, size_t size, int64_t n) {
  return fwrite(data, size, static_cast<size_t>(n), stream) == static_cast<size_t>(n);
}

// Writes n elements of type `type` taken from source[k * stride] as one block
// when they are contiguous, else in chunks.
bool writeValues(FILE *stream, const void *source, int32_t type, int64_t n, int64_t stride) {
  size_t size = sizeOfType(type);
  if (stride == 1) return writeAll(stream, source, size, n);
  unsigned char buffer[kChunk * sizeof(double)];
  const unsigned char *bytes = static_cast<const unsigned char *>(source);
  for (int64_t done = 0; done < n;) {
    int64_t count = n - done < kChunk ? n - done : kChunk;
    for (int64_t k = 0; k < count; ++k)
      memcpy(buffer + k * size, bytes + (done + k) * stride * static_cast<int64_t>(size), size);
    if (!writeAll(stream, buffer, size, count)) return false;
    done += count;
  }
  return true;
}

// The name length in header[4] includes the terminating NUL, so the NUL is written too.
bool writeHeader(FILE *stream, const int32_t header[5], const char *name) {
  unsigned char raw[kHeaderBytes];
  memcpy(raw, header, kHeaderBytes);
  return writeAll(stream, raw, 1, kHeaderBytes) &&
         writeAll(stream, name, 1, static_cast<int64_t>(header[4]));
}

// The code is 10 times the precision digit plus a text flag. 20 is int32, 10 is float, 51 is text
// stored as bytes, and 0 is double. binaryReadHeader decodes these digits back.
int32_t typeCode(int32_t type) {
  switch (type) {
    case integerMatrix: return 20;
    case realMatrix: case realRowMatrix: return 10;
    case charMatrix: return 51;
    default: return 0;
  }
}

// A null row counts as length 0. The result is the stored width of a character matrix.
int64_t longestRow(const amatMatrix &m) {
  int64_t longest = 0;
  const char *const *rows = static_cast<const char *const *>(m.data);
  for (int32_t i = 0; i < m.nrow; ++i) {
    int64_t n = rows[i] != nullptr ? static_cast<int64_t>(strlen(rows[i])) : 0;
    if (n > longest) longest = n;
  }
  return longest;
}

// Each row is padded with pad up to length. A transposed file gets row after row. A normal file
// gets character p of every row before character p+1. Row lengths are computed once, not per
// character.
bool writeCharacterData(FILE *stream, const amatMatrix &m, int64_t length, bool transposed,
                        char pad) {
  const char *const *rows = static_cast<const char *const *>(m.data);
  auto at = [&](int32_t i, int64_t p, int64_t rowLength) { return p < rowLength ? rows[i][p] : pad; };
  int64_t *lengths = static_cast<int64_t *>(malloc(sizeof(int64_t) * (m.nrow > 0 ? m.nrow : 1)));
  if (lengths == nullptr) return false;
  for (int32_t i = 0; i < m.nrow; ++i)
    lengths[i] = rows[i] != nullptr ? static_cast<int64_t>(strlen(rows[i])) : 0;
  bool ok = true;
  if (transposed) {
    for (int32_t i = 0; ok && i < m.nrow; ++i)
      for (int64_t p = 0; ok && p < length; ++p) ok = putc(at(i, p, lengths[i]), stream) != EOF;
  } else {
    for (int64_t p = 0; ok && p < length; ++p)
      for (int32_t i = 0; ok && i < m.nrow; ++i) ok = putc(at(i, p, lengths[i]), stream) != EOF;
  }
  free(lengths);
  return ok;
}

// The 2-row matrix whose element (2,1) a caller will overwrite at the end.
void capturePatchPosition(amatPutFile *file, const amatMatrix &m, int64_t dataStart) {
  if (file->patchState != 1 || m.nrow != 2 || m.ncol < 1 ||
      (m.type != doubleMatrix && m.type != realMatrix))
    return;
  int64_t size = static_cast<int64_t>(sizeOfType(m.type));
  if (dataStart < 0) {
    file->patchPosition = 0;
    return;
  }
  file->patchPosition = dataStart + (file->binTrans ? m.ncol : 1) * size;
  file->patchKind = m.type == doubleMatrix ? 6 : 5;
  file->patchState = 2;
}

// The imaginary block that follows the real one would be read as the next
// header: a complex matrix ends the reading of the file.
int refuseComplex(const amatGetFile *file, const char *name, int32_t imagf) {
  amatSetMessage(AMAT_SLOT_19, name, file->path, imagf);
  return 4;
}

}  // namespace

// An unknown precision gives 0.
int binaryElementSize(int32_t precision) {
  switch (precision) {
    case 0: return 8;
    case 1: case 2: return 4;
    case 5: return 1;
    default: return 0;
  }
}

// Zero bytes at end of file is the normal end between matrices and gives 3. A partial header is an
// error and gives 4. The result is 2 when a requested name differs; the stream then stands after
// the name and the header is unchanged.
int binaryReadHeader(amatGetFile *file, amatMatrix *header, int32_t *precision) {
  FILE *stream = file->stream;
  unsigned char raw[kHeaderBytes];
  size_t got = fread(raw, 1, kHeaderBytes, stream);
  if (got == 0 && feof(stream)) {
    amatSetMessage(AMAT_SLOT_7, file->path, kEndOfFile);
    return 3;
  }
  if (got < kHeaderBytes) {
    amatSetMessage(AMAT_SLOT_7, file->path, streamErrorText(stream, errno));
    return 4;
  }
  const int32_t type = readInt32(raw), mrows = readInt32(raw + 4), ncols = readInt32(raw + 8);
  const int32_t imagf = readInt32(raw + 12), namlen = readInt32(raw + 16);
  // The type must be 0 to 999. Its units and tens digits are decoded below.
  if (type < 0 || type / 1000 != 0) {
    amatSetMessage(AMAT_SLOT_27, file->path);
    return 4;
  }
  if (namlen < 0) {
    amatSetMessage(AMAT_SLOT_7, file->path, "Negative length of the matrix name.");
    return 4;
  }
  char *allocated = nullptr;
  const char *name;
  char found[kNameBuffer + 1];
  if (header->name != nullptr) {
    // Compare within a fixed buffer; a longer name on the file is skipped.
    int64_t keep = namlen < static_cast<int32_t>(kNameBuffer) ? namlen : static_cast<int64_t>(kNameBuffer);
    if (fread(found, 1, static_cast<size_t>(keep), stream) != static_cast<size_t>(keep) ||
        !skipBytes(stream, namlen - keep)) {
      amatSetMessage(AMAT_SLOT_7, file->path, streamErrorText(stream, errno));
      return 4;
    }
    found[keep] = '\0';
    // A complex matrix is refused before the names are compared, so the message still names it.
    if (imagf != 0) return refuseComplex(file, found, imagf);
    if (strcmp(found, header->name) != 0) {
      amatSetMessage(AMAT_SLOT_38, found, file->path, header->name);
      return 2;
    }
    name = header->name;
  } else {
    // The name length is checked against bytesLeft before allocation. An oversized length then
    // fails as end of file rather than as an allocation.
    if (namlen > bytesLeft(stream)) {
      amatSetMessage(AMAT_SLOT_7, file->path, kEndOfFile);
      return 4;
    }
    allocated = static_cast<char *>(malloc(static_cast<size_t>(namlen) + 1));
    if (allocated == nullptr) {
      amatSetMessage(AMAT_SLOT_25, file->path, namlen, errorText(errno));
      return 4;
    }
    if (fread(allocated, 1, static_cast<size_t>(namlen), stream) != static_cast<size_t>(namlen)) {
      amatSetMessage(AMAT_SLOT_7, file->path, streamErrorText(stream, errno));
      free(allocated);
      return 4;
    }
    allocated[namlen] = '\0';
    if (imagf != 0) {
      const int result = refuseComplex(file, allocated, imagf);
      free(allocated);
      return result;
    }
    name = allocated;
  }
  // For example, 51 gives t 1 (text) and p 5, and 10 gives t 0 (numeric) and p 1 (float).
  const int32_t t = type % 10, p = (type / 10) % 10;
  int32_t fileType = voidMatrix;
  if (t == 1) {
    fileType = charMatrix;
  } else if (t == 0) {
    fileType = typeOfPrecision(p);
    if (fileType == voidMatrix) {
      amatSetMessage(AMAT_SLOT_10, p, name, file->path);
      free(allocated);
      return 4;
    }
  } else {
    amatSetMessage(AMAT_SLOT_11, t, name, file->path);
    free(allocated);
    return 4;
  }
  // The heap copy of the name now belongs to the header record.
  if (allocated != nullptr) header->name = allocated;
  header->type = fileType;
  // A transposed file stores the transpose, so the dimensions are swapped back to logical rows and
  // columns.
  header->nrow = file->binTrans ? ncols : mrows;
  header->ncol = file->binTrans ? mrows : ncols;
  *precision = p;
  return 0;
}

int binaryReadData(amatGetFile *file, DataRequest &request) {
  if (request.fileType == charMatrix) return readCharacterMatrix(file, request);
  return readNumbers(file, request);
}

// The header dimensions are swapped for a transposed file. A character matrix is as wide as its
// longest row, and the imaginary flag is always 0.
int binaryWriteMatrix(amatPutFile *file, const amatMatrix &m, char padChar) {
  FILE *stream = file->stream;
  const bool transposed = file->binTrans != 0;
  int64_t nrow = m.nrow, ncol = m.type == charMatrix ? longestRow(m) : m.ncol;
  size_t namlen = strlen(m.name) + 1;
  int32_t header[5] = {typeCode(m.type), static_cast<int32_t>(transposed ? ncol : nrow),
                       static_cast<int32_t>(transposed ? nrow : ncol), 0,
                       static_cast<int32_t>(namlen)};
  bool ok = writeHeader(stream, header, m.name);
  if (ok && m.type == charMatrix) {
    ok = writeCharacterData(stream, m, ncol, transposed, padChar);
  } else if (ok && (m.type == realRowMatrix || m.type == doubleRowMatrix)) {
    const void *const *rows = static_cast<const void *const *>(m.data);
    size_t size = sizeOfType(m.type);
    if (transposed) {
      for (int64_t i = 0; ok && i < nrow; ++i) ok = writeAll(stream, rows[i], size, ncol);
    } else {
      for (int64_t j = 0; ok && j < ncol; ++j)
        for (int64_t i = 0; ok && i < nrow; ++i)
          ok = writeAll(stream, static_cast<const char *>(rows[i]) + j * size, size, 1);
    }
  } else if (ok) {
    // The first data byte is recorded for a later patch, only for flat numeric matrices.
    capturePatchPosition(file, m, ftello(stream));
    size_t size = sizeOfType(m.type);
    if (transposed) {
      for (int64_t i = 0; ok && i < nrow; ++i)
        ok = writeValues(stream, static_cast<const char *>(m.data) + i * size, m.type, ncol, nrow);
    } else {
      ok = writeAll(stream, m.data, size, nrow * ncol);
    }
  }
  if (!ok) {
    amatSetMessage(AMAT_SLOT_56, m.name, m.nrow, m.ncol, file->path, streamErrorText(stream, errno));
    return 1;
  }
  return 0;
}

// The row-wise matrix is always stored transposed: mrows is the column count and ncols is the row
// count, starting at 0. headerPosition lets binaryRewriteRowHeader put in the final count later.
int binaryWriteRowHeader(amatPutFile *file) {
  int32_t *header = file->binaryHeader;
  header[0] = file->rowType == doubleMatrix ? 0 : 10;
  header[1] = file->rowColumns;
  header[2] = 0;  // rows so far
  header[3] = 0;
  header[4] = static_cast<int32_t>(strlen(file->rowName) + 1);
  file->headerPosition = ftello(file->stream);
  if (file->headerPosition < 0 || !writeHeader(file->stream, header, file->rowName)) {
    amatSetMessage(AMAT_SLOT_61, file->rowName, file->path, streamErrorText(file->stream, errno));
    return 1;
  }
  return 0;
}

// The row count grows only after a complete write, so binaryHeader[2] counts complete rows. The
// message uses the number of the row that failed.
int binaryWriteRow(amatPutFile *file, const void *row, size_t elementSize) {
  if (!writeAll(file->stream, row, elementSize, file->rowColumns)) {
    amatSetMessage(AMAT_SLOT_63, file->binaryHeader[2] + 1, file->rowName, file->path,
                   streamErrorText(file->stream, errno));
    return 1;
  }
  ++file->binaryHeader[2];
  return 0;
}

// A requested patch (state 3) is written first and resets the state to 0. The header is then
// rewritten with the current row count, and the stream returns to its end so rows can continue.
// Any failed step gives 1.
int binaryRewriteRowHeader(amatPutFile *file) {
  FILE *stream = file->stream;
  off_t here = ftello(stream);
  bool ok = here >= 0;
  if (ok && file->patchState == 3) {
    ok = fseeko(stream, static_cast<off_t>(file->patchPosition), SEEK_SET) == 0;
    if (ok && file->patchKind == 6) {
      ok = writeAll(stream, &file->patchValue, sizeof(double), 1);
    } else if (ok) {
      float value = toFloat(file->patchValue);
      ok = writeAll(stream, &value, sizeof(float), 1);
    }
    if (ok) file->patchState = 0;
  }
  unsigned char raw[kHeaderBytes];
  memcpy(raw, file->binaryHeader, kHeaderBytes);
  ok = ok && fseeko(stream, static_cast<off_t>(file->headerPosition), SEEK_SET) == 0 &&
       writeAll(stream, raw, 1, kHeaderBytes) && fseeko(stream, here, SEEK_SET) == 0;
  if (!ok) {
    amatSetMessage(AMAT_SLOT_61, file->rowName != nullptr ? file->rowName : "", file->path,
                   streamErrorText(stream, errno));
    return 1;
  }
  return 0;
}

// After a failed write, this finds how many whole rows fit between the name and fileSize, capped
// at the rows counted, and sets *end after the last of them. For example, header at 0 with name
// length 2 gives start 22. With 3 doubles per row (24 bytes) and fileSize 80, that is 2 rows and
// end 70. The result is 1 when the header position is unknown or the file ends before the data.
int binaryCompleteRows(amatPutFile *file, int64_t fileSize, int64_t *end) {
  const int64_t start = file->headerPosition + static_cast<int64_t>(kHeaderBytes) +
                        file->binaryHeader[4];
  const int64_t rowBytes = int64_t(file->rowColumns) * (file->rowType == doubleMatrix ? 8 : 4);
  if (file->headerPosition < 0 || fileSize < start) return 1;
  if (rowBytes > 0) {
    const int64_t rows = std::min<int64_t>((fileSize - start) / rowBytes, file->binaryHeader[2]);
    file->binaryHeader[2] = static_cast<int32_t>(rows);
  }
  *end = start + file->binaryHeader[2] * rowBytes;
  return 0;
}

}  // namespace amat_internal
