// Reading matrix files: opening with format detection and class checks, reading one
// matrix against a request of name, type and counts, peeking at the next name,
// continuing a growing matrix, and reading a whole file against a list.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "files/amat_internal.h"
#include "platform/interruptible_io.h"

using namespace amat_internal;

namespace {

const char *typeName(int32_t type) {
  static const char *const kNames[] = {"voidMatrix",    "integerMatrix", "realMatrix",
                                       "doubleMatrix",  "charMatrix",    "realRowMatrix",
                                       "doubleRowMatrix"};
  return type >= voidMatrix && type <= doubleRowMatrix ? kNames[type] : "unknown";
}

bool isRowType(int32_t type) { return type == realRowMatrix || type == doubleRowMatrix; }

bool isNumericType(int32_t type) {
  return type == integerMatrix || type == realMatrix || type == doubleMatrix || isRowType(type);
}

size_t resultElementSize(int32_t type) {
  switch (type) {
    case integerMatrix: return sizeof(int32_t);
    case realMatrix: case realRowMatrix: return sizeof(float);
    case charMatrix: return sizeof(char *);
    default: return sizeof(double);
  }
}

const char *nameOrUnknown(const char *name) { return name != nullptr ? name : "????"; }

// Can the file hold the data that a header announces? Checked before anything is
// allocated for it, so that a corrupt or hostile header cannot ask for gigabytes.
// Gives 0 or the result to return (the message is set).
int checkDataOnFile(const amatGetFile *file, const DataRequest &r, int64_t left, int64_t rows) {
  const int64_t count = rows * r.ncol;
  const bool pointerRows = r.fileType == charMatrix || isRowType(r.resultType);
  if (count == 0 && pointerRows && !(file->format == 0 && r.fileType == charMatrix)) {
    if (rows > kMaxRowsWithoutData) {
      amatSetMessage(AMAT_SLOT_12, r.name, r.nrow, r.ncol, file->path, truncInt(double(rows)));
      return 4;
    }
    return 0;
  }
  // The fewest bytes the data can occupy, compared without forming a product that
  // could overflow.
  int64_t elements = file->format == 0 && r.fileType == charMatrix ? rows : count;
  int64_t bytesPerElement = file->format == 0 ? 1 : binaryElementSize(r.precision);
  if (bytesPerElement < 1) bytesPerElement = 1;
  if (elements <= left / bytesPerElement) return 0;
  if (r.fileType == charMatrix) {
    amatSetMessage(AMAT_SLOT_21, r.name, r.nrow, r.ncol, file->path, kEndOfFile);
    return 4;
  }
  amatSetMessage(AMAT_SLOT_13 "because values are missing: the file is too short for its %lld "
                              "values.\n",
                 r.name, r.nrow, r.ncol, file->path, static_cast<long long>(count));
  return file->format == 0 ? 3 : 4;
}

// Storage for a matrix of the result type; null after setting slot 12.
void *allocateStorage(const DataRequest &r, const char *path, int32_t *rowCapacity) {
  const int64_t nrow = r.nrow, ncol = r.ncol;
  const int64_t reported = (nrow > 0 ? nrow : 1) * ncol;
  void *data = nullptr;
  if (r.resultType == charMatrix) {
    data = calloc(static_cast<size_t>(nrow > 0 ? nrow : 1), sizeof(char *));
  } else if (isRowType(r.resultType)) {
    int64_t capacity = nrow > 10 ? nrow : 10;
    void **rows = static_cast<void **>(calloc(static_cast<size_t>(capacity), sizeof(void *)));
    bool ok = rows != nullptr;
    for (int64_t i = 0; ok && i < nrow; ++i) {
      rows[i] = calloc(static_cast<size_t>(ncol > 0 ? ncol : 1), resultElementSize(r.resultType));
      ok = rows[i] != nullptr;
    }
    if (!ok && rows != nullptr) {
      freeRows(rows, 0, nrow);
      free(rows);
      rows = nullptr;
    }
    if (rows != nullptr) *rowCapacity = static_cast<int32_t>(capacity);
    data = rows;
  } else {
    // An empty matrix gets one element, so that the data pointer is never null.
    int64_t count = nrow * ncol;
    data = calloc(static_cast<size_t>(count > 0 ? count : 1), resultElementSize(r.resultType));
  }
  if (data == nullptr)
    amatSetMessage(AMAT_SLOT_12, r.name, r.nrow, r.ncol, path, truncInt(double(reported)));
  return data;
}

void releaseStorage(void *data, int32_t type, int64_t nrow) {
  if (data == nullptr) return;
  if (type == charMatrix || isRowType(type)) freeRows(static_cast<void **>(data), 0, nrow);
  free(data);
}

// The element type a request yields for the type the file holds; voidMatrix for a
// request type that does not exist.
int32_t resultingType(int32_t requested, int32_t fileType, int requestedNumericType) {
  switch (requested) {
    case voidMatrix:
      if (fileType == realMatrix || fileType == doubleMatrix) {
        if (requestedNumericType == 2) return realMatrix;
        if (requestedNumericType == 3) return doubleMatrix;
      }
      return fileType;
    case integerMatrix: case realMatrix: case charMatrix: case realRowMatrix:
      return requested;
    case doubleMatrix: return fileType == realMatrix ? realMatrix : doubleMatrix;
    case doubleRowMatrix: return fileType == realMatrix ? realRowMatrix : doubleRowMatrix;
    default: return voidMatrix;
  }
}

// The checks of a header against the request: 0, or the result to return.
int checkRequest(const amatGetFile *file, const amatMatrix *m, const amatMatrix &h,
                 const char *name, bool append) {
  if (isNumericType(m->type) && h.type == charMatrix) {
    amatSetMessage(AMAT_SLOT_32, name, h.nrow, h.ncol, file->path, "char");
    return 2;
  }
  if (m->type == charMatrix && h.type != charMatrix) {
    amatSetMessage(AMAT_SLOT_33, name, h.nrow, h.ncol, file->path, typeWord(h.type));
    return 2;
  }
  if (h.nrow < 0) {
    amatSetMessage(AMAT_SLOT_8, h.nrow, name, file->path);
    return 4;
  }
  if (h.ncol < 0) {
    amatSetMessage(AMAT_SLOT_9, h.ncol, name, file->path);
    return 4;
  }
  if (append) return 0;
  if (int64_t(h.nrow) * h.ncol == 0) {
    amatSetMessage(AMAT_SLOT_36, name, h.nrow, h.ncol, file->path);
    return 0;
  }
  if (m->nrow >= 1 && m->nrow != h.nrow) {
    amatSetMessage(AMAT_SLOT_34, name, h.nrow, h.ncol, file->path, m->nrow);
    return 2;
  }
  if (m->ncol >= 1 && m->ncol != h.ncol) {
    amatSetMessage(AMAT_SLOT_35, name, h.nrow, h.ncol, file->path, m->ncol);
    return 2;
  }
  if (m->nrow < 0 && int64_t(h.nrow) > -int64_t(m->nrow)) {
    amatSetMessage(AMAT_SLOT_46, name, h.nrow, h.ncol, file->path, -m->nrow);
    return 2;
  }
  if (m->ncol < 0 && int64_t(h.ncol) > -int64_t(m->ncol)) {
    amatSetMessage(AMAT_SLOT_47, name, h.nrow, h.ncol, file->path, -m->ncol);
    return 2;
  }
  return 0;
}

// Storage supplied by the caller is trusted to hold the counts it states: a read
// into it needs stated counts and a type, and admits no larger matrix.
int checkSuppliedStorage(const amatGetFile *file, const amatMatrix *m, const amatMatrix &h,
                         const char *name) {
  if (m->type == voidMatrix || m->nrow == 0 || (m->ncol == 0 && m->type != charMatrix)) {
    amatSetMessage(AMAT_SLOT_39, name, h.nrow, h.ncol, file->path, m->nrow, m->ncol,
                   typeName(m->type));
    return 4;
  }
  if (int64_t(h.nrow) > std::llabs(int64_t(m->nrow))) {
    amatSetMessage(AMAT_SLOT_46, name, h.nrow, h.ncol, file->path, std::abs(m->nrow));
    return 2;
  }
  if (m->type != charMatrix && int64_t(h.ncol) > std::llabs(int64_t(m->ncol))) {
    amatSetMessage(AMAT_SLOT_47, name, h.nrow, h.ncol, file->path, std::abs(m->ncol));
    return 2;
  }
  return 0;
}

// Append mode for a growing row-type matrix: grows the caller's row array to the
// file's row count and moves to where the new rows start. Sets *newRowsFrom to the
// first row allocated here. 0 or the result to return.
int prepareAppend(amatGetFile *file, amatMatrix *m, const DataRequest &r,
                  int64_t dataPosition, int64_t *newRowsFrom) {
  *newRowsFrom = m->nrow;
  if (r.ncol != m->ncol) {
    amatSetMessage(AMAT_SLOT_35, r.name, r.nrow, r.ncol, file->path, m->ncol);
    return 2;
  }
  const int64_t fileRows = r.nrow, first = m->rowsRead < 0 ? 0 : m->rowsRead;
  int64_t pending = fileRows > first ? fileRows - first : 0;
  int result = checkDataOnFile(file, r, bytesAfter(file->stream, dataPosition), pending);
  if (result != 0) return result;
  if (m->rowCapacity < fileRows) {
    int64_t capacity = 2 * int64_t(m->rowCapacity);
    if (capacity < fileRows) capacity = fileRows;
    void **rows = static_cast<void **>(realloc(m->data, static_cast<size_t>(capacity) * sizeof(void *)));
    if (rows == nullptr) {
      amatSetMessage(AMAT_SLOT_12, r.name, r.nrow, r.ncol, file->path,
                     truncInt(double(fileRows * r.ncol)));
      return 4;
    }
    for (int64_t i = m->rowCapacity; i < capacity; ++i) rows[i] = nullptr;
    m->data = rows;
    m->rowCapacity = static_cast<int32_t>(capacity);
  }
  void **rows = static_cast<void **>(m->data);
  for (int64_t i = m->nrow; i < fileRows; ++i) {
    rows[i] = calloc(static_cast<size_t>(r.ncol > 0 ? r.ncol : 1), resultElementSize(r.resultType));
    if (rows[i] == nullptr) {
      freeRows(rows, m->nrow, i);
      amatSetMessage(AMAT_SLOT_12, r.name, r.nrow, r.ncol, file->path,
                     truncInt(double(fileRows * r.ncol)));
      return 4;
    }
  }
  if (fseeko(file->stream, static_cast<off_t>(dataPosition), SEEK_SET) != 0) {
    freeRows(rows, m->nrow, fileRows);
    amatSetMessage(AMAT_SLOT_12, r.name, r.nrow, r.ncol, file->path,
                   truncInt(double(fileRows * r.ncol)));
    return 4;
  }
  return 0;
}

int readHeader(amatGetFile *file, amatMatrix *header, int32_t *precision) {
  return file->format == 0 ? textReadDeclaration(file, header)
                           : binaryReadHeader(file, header, precision);
}

void releaseClassMatrix(amatGetFile *file) {
  amatMatrix &c = file->classMatrix;
  if (c.data != nullptr) freeRows(static_cast<void **>(c.data), 0, c.nrow);
  free(c.data);
  c = amatMatrix{};
}

char *takeClassRow(amatGetFile *file, int32_t row) {
  if (file == nullptr) return nullptr;
  amatMatrix &c = file->classMatrix;
  if (c.data == nullptr || row >= c.nrow) return nullptr;
  char **rows = static_cast<char **>(c.data);
  char *text = rows[row];
  rows[row] = nullptr;
  return text;
}

const char *classRow(const amatGetFile *file, int32_t row) {
  const char *text = static_cast<char **>(file->classMatrix.data)[row];
  return text != nullptr ? text : "";
}

// Closes after a failure of amatGetOpen and gives its result.
int failOpen(amatGetFile *file, int result) {
  amatGetClose(file);
  return result;
}

}  // namespace

int amatGetMatrix(amatGetFile *file, amatMatrix *m, int requestedNumericType,
                  const int64_t *dataPosition, int trimBlanks) {
  if (file == nullptr || file->stream == nullptr || m == nullptr) {
    nullPointerMessage();
    return 4;
  }
  amatMatrix &h = file->header;
  int32_t precision = 0;
  char *nameRead = nullptr;  // owned by this call until it succeeds
  if (file->peeked) {
    file->peeked = 0;
    precision = file->peekedPrecision;
    if (m->name != nullptr) free(h.name);
    else nameRead = h.name;
  } else {
    h = amatMatrix{};
    h.name = m->name;
    int result = readHeader(file, &h, &precision);
    if (result != 0) {
      h = amatMatrix{};
      return result;
    }
    if (m->name == nullptr) nameRead = h.name;
  }
  h.name = nullptr;
  const char *name = m->name != nullptr ? m->name : nameRead;
  const bool append = m->data != nullptr && dataPosition != nullptr;
  auto fail = [&](int result) {
    free(nameRead);
    h = amatMatrix{};
    return result;
  };

  int result = checkRequest(file, m, h, name, append);
  if (result != 0) return fail(result);
  DataRequest r{name, h.nrow, h.ncol, h.type, precision,
                resultingType(m->type, h.type, requestedNumericType), m->data, 0, trimBlanks};
  if (r.resultType == voidMatrix) {
    amatSetMessage(AMAT_SLOT_37, name, h.nrow, h.ncol, file->path, m->type);
    return fail(4);
  }
  if (file->format == 1 && r.fileType == charMatrix && binaryElementSize(r.precision) == 0) {
    amatSetMessage(AMAT_SLOT_15, r.precision, name, h.nrow, h.ncol, file->path);
    return fail(4);
  }

  void *allocated = nullptr;
  int32_t rowCapacity = m->rowCapacity;
  int64_t newRowsFrom = -1;  // append mode: rows allocated by this call start here
  if (m->data == nullptr) {
    result = checkDataOnFile(file, r, bytesLeft(file->stream), r.nrow);
    if (result != 0) return fail(result);
    allocated = allocateStorage(r, file->path, &rowCapacity);
    if (allocated == nullptr) return fail(4);
    r.data = allocated;
  } else if (append && isRowType(m->type) && m->type == r.resultType) {
    result = prepareAppend(file, m, r, *dataPosition, &newRowsFrom);
    if (result != 0) return fail(result);
    r.data = m->data;
    r.rowsRead = m->rowsRead < 0 ? 0 : m->rowsRead;
    rowCapacity = m->rowCapacity;
  } else {
    result = checkSuppliedStorage(file, m, h, name);
    if (result == 0) result = checkDataOnFile(file, r, bytesLeft(file->stream), r.nrow);
    if (result != 0) return fail(result);
  }

  result = file->format == 0 ? textReadData(file, r) : binaryReadData(file, r);
  if (result != 0) {
    if (allocated != nullptr) releaseStorage(allocated, r.resultType, r.nrow);
    if (newRowsFrom >= 0 && newRowsFrom < r.nrow)
      freeRows(static_cast<void **>(m->data), newRowsFrom, r.nrow);
    return fail(result);
  }
  // A growing matrix that is shorter on the file than in memory: drop the surplus.
  if (newRowsFrom > r.nrow) freeRows(static_cast<void **>(m->data), r.nrow, newRowsFrom);

  if (m->name == nullptr) m->name = nameRead;
  if (m->data == nullptr) m->data = allocated;
  m->nrow = r.nrow;
  m->ncol = r.ncol;
  m->type = r.resultType;
  m->rowCapacity = isRowType(r.resultType) ? rowCapacity : 0;
  m->rowsRead = isRowType(r.resultType) ? r.rowsRead : 0;
  h = amatMatrix{};
  return 0;
}

int amatGetNext(amatGetFile *file, amatMatrix *m) { return amatGetMatrix(file, m, 0, nullptr, 1); }

int amatGetNextTyped(amatGetFile *file, amatMatrix *m, int requestedNumericType) {
  return amatGetMatrix(file, m, requestedNumericType, nullptr, 1);
}

int amatGetMatrixAt(amatGetFile *file, amatMatrix *m, int requestedNumericType,
                    const int64_t *dataPosition) {
  return amatGetMatrix(file, m, requestedNumericType, dataPosition, 1);
}

char *amatGetPeekName(amatGetFile *file, int *atEnd) {
  int ignored;
  if (atEnd == nullptr) atEnd = &ignored;
  *atEnd = 0;
  if (file == nullptr || file->stream == nullptr) {
    nullPointerMessage();
    return nullptr;
  }
  if (!file->peeked) {
    file->header = amatMatrix{};
    int32_t precision = 0;
    int result = readHeader(file, &file->header, &precision);
    if (result != 0) {
      file->header = amatMatrix{};
      *atEnd = result == 3;
      return nullptr;
    }
    file->peeked = 1;
    file->peekedPrecision = precision;
  }
  char *copy = copyText(file->header.name);
  if (copy == nullptr)
    amatSetMessage(AMAT_SLOT_25, file->path, static_cast<int>(strlen(file->header.name) + 1),
                   errorText(errno));
  return copy;
}

int amatGetOpen(const char *path, const char *className, const char *version,
                amatGetFile *file) {
  if (file == nullptr || path == nullptr) {
    nullPointerMessage();
    return 4;
  }
  *file = amatGetFile{};
  FILE *stream = ioOpen(path, "r");
  if (stream == nullptr) {
    amatSetMessage(AMAT_SLOT_14, path, errorText(errno));
    return 5;
  }
  file->stream = stream;
  auto firstCharacter = [&]() {
    int c = getc(file->stream);
    if (c == EOF)
      amatSetMessage(AMAT_SLOT_16, path, ferror(file->stream) ? errorText(errno) : kEndOfFile);
    return c;
  };
  int c = firstCharacter();
  if (c == EOF) return failOpen(file, 5);
  if (c == 0xEF) {
    int b1 = getc(stream), b2 = b1 == 0xBB ? getc(stream) : EOF;
    if (b1 == 0xBB && b2 == 0xBF) {
      c = firstCharacter();
      if (c == EOF) return failOpen(file, 5);
    } else {
      // No byte-order mark: start again from the first byte.
      fclose(stream);
      file->stream = stream = ioOpen(path, "r");
      if (stream == nullptr) {
        amatSetMessage(AMAT_SLOT_14, path, errorText(errno));
        return failOpen(file, 5);
      }
      c = firstCharacter();
      if (c == EOF) return failOpen(file, 5);
    }
  }
  if (c == '#') {
    file->format = 0;
    int d = getc(stream);
    if (d == EOF) {
      if (ferror(stream)) {
        amatSetMessage(AMAT_SLOT_7, path, errorText(errno));
        return failOpen(file, 5);
      }
      amatSetMessage(AMAT_SLOT_7, path, kEndOfFile);
      return failOpen(file, 4);
    }
    if (d != '1') {
      amatSetMessage(AMAT_SLOT_28, path, "1", d);
      return failOpen(file, 5);
    }
  } else {
    file->format = 1;
    fclose(stream);
    file->stream = stream = ioOpen(path, "rb");
    if (stream == nullptr) {
      amatSetMessage(AMAT_SLOT_14, path, errorText(errno));
      return failOpen(file, 5);
    }
  }
  file->path = copyText(path);
  if (file->path == nullptr) {
    amatSetMessage(AMAT_SLOT_22, path, errorText(errno));
    return failOpen(file, 5);
  }
  if (className != nullptr && strcmp(className, "NoClass") == 0) return 0;

  amatMatrix &classMatrix = file->classMatrix;
  amatSetMatrix(nullptr, 0, 0, charMatrix, nullptr, &classMatrix);
  int result = amatGetMatrix(file, &classMatrix, 0, nullptr, 1);
  if (result != 0) {
    classMatrix = amatMatrix{};
    return failOpen(file, result == 2 ? 1 : result == 3 ? 4 : 5);
  }
  // The name read is replaced by the matching constant.
  char *nameRead = classMatrix.name;
  if (strcmp(nameRead, "Aclass") == 0) classMatrix.name = const_cast<char *>("Aclass");
  else if (strcmp(nameRead, "class") == 0) classMatrix.name = const_cast<char *>("class");
  if (classMatrix.name == nameRead) {
    amatSetMessage(AMAT_SLOT_50, path, nameRead);
    free(nameRead);
    classMatrix.name = nullptr;
    return failOpen(file, 2);
  }
  free(nameRead);
  if (classMatrix.nrow < 3) {
    amatSetMessage(AMAT_SLOT_24, path);
    return failOpen(file, 5);
  }
  const char *wanted = className != nullptr ? className : "";
  if (strcmp(classRow(file, 0), wanted) != 0) {
    amatSetMessage(AMAT_SLOT_26, path, classRow(file, 0), wanted);
    return failOpen(file, 2);
  }
  if (version != nullptr && strcmp(classRow(file, 1), version) != 0) {
    amatSetMessage(AMAT_SLOT_23, path, classRow(file, 1), version);
    return failOpen(file, 3);
  }
  if (classMatrix.nrow > 3 && strcmp(classRow(file, 3), "binTrans") == 0) file->binTrans = 1;
  return 0;
}

void amatGetClose(amatGetFile *file) {
  if (file == nullptr || file->stream == nullptr) return;
  fclose(file->stream);
  free(file->path);
  releaseClassMatrix(file);
  if (file->peeked) free(file->header.name);
  *file = amatGetFile{};
}

char *amatGetClassName(amatGetFile *file) { return takeClassRow(file, 0); }
char *amatGetClassVersion(amatGetFile *file) { return takeClassRow(file, 1); }
char *amatGetClassDescription(amatGetFile *file) { return takeClassRow(file, 2); }

namespace {

// Checks the list before reading; 0 or the result to return.
int checkItems(const amatGetFile *file, amatReadAllItem *items, int count) {
  for (int i = 0; i < count; ++i) {
    const amatMatrix *m = items[i].matrix;
    if (m == nullptr) {
      nullPointerMessage();
      return 4;
    }
    int64_t elements = std::llabs(int64_t(m->nrow)) * std::llabs(int64_t(m->ncol));
    if (elements > 0 && m->data == nullptr) {
      amatSetMessage(AMAT_SLOT_40, file->path, nameOrUnknown(m->name), truncInt(double(elements)));
      return 5;
    }
    if (items[i].rowDim >= 1 && m->nrow != 0) {
      amatSetMessage(AMAT_SLOT_42, file->path, i, m->nrow, i);
      return 5;
    }
    if (items[i].colDim >= 1 && m->ncol != 0) {
      amatSetMessage(AMAT_SLOT_43, file->path, i, m->ncol, i);
      return 5;
    }
    items[i].found = 0;
  }
  return 0;
}

// The dimension ties between the items after the whole file was read.
int checkTie(const amatGetFile *file, const amatReadAllItem *items, int count, int i,
             int32_t dim, int32_t index, bool columns) {
  const amatMatrix *m = items[i].matrix;
  if (index < 0 || index >= count) {
    amatSetMessage(AMAT_SLOT_49, file->path, index, i, nameOrUnknown(m->name), count);
    return 5;
  }
  const amatMatrix *other = items[index].matrix;
  if (!items[index].found) {
    amatSetMessage(AMAT_SLOT_44, nameOrUnknown(m->name), m->nrow, m->ncol, file->path,
                   nameOrUnknown(other->name));
    return 5;
  }
  int32_t own = columns ? m->ncol : m->nrow;
  int32_t theirs = dim == 1 ? other->nrow : other->ncol;
  if (own != theirs) {
    amatSetMessage(AMAT_SLOT_45, nameOrUnknown(m->name), m->nrow, m->ncol, file->path,
                   columns ? "column" : "row", dim == 1 ? "row" : "column",
                   nameOrUnknown(other->name), other->nrow, other->ncol);
    return 5;
  }
  return 0;
}

int readAllMatrices(amatGetFile *file, amatReadAllItem *items, int count) {
  int result = checkItems(file, items, count);
  if (result != 0) return result;
  for (;;) {
    int atEnd = 0;
    char *name = amatGetPeekName(file, &atEnd);
    if (name == nullptr) {
      if (atEnd) break;
      return 4;
    }
    int found = -1;
    for (int i = 0; found < 0 && i < count; ++i)
      if (items[i].matrix->name != nullptr && strcmp(items[i].matrix->name, name) == 0) found = i;
    if (found < 0) {
      amatSetMessage(AMAT_SLOT_41, name, file->path);
      free(name);
      return 5;
    }
    free(name);
    amatMatrix *m = items[found].matrix;
    // A name that comes again is read into the same storage; its rows of text are
    // replaced, not leaked.
    if (items[found].found && m->type == charMatrix && m->data != nullptr)
      freeRows(static_cast<void **>(m->data), 0, m->nrow);
    result = amatGetMatrix(file, m, 0, nullptr, 1);
    if (result == 3) return 4;
    if (result > 1) return 5;
    items[found].found = 1;
  }
  for (int i = 0; i < count; ++i) {
    const amatMatrix *m = items[i].matrix;
    if (m->nrow == 0 || m->ncol == 0) items[i].found = 0;
  }
  for (int i = 0; i < count; ++i) {
    const amatReadAllItem &item = items[i];
    if (item.found && item.rowDim >= 1) {
      result = checkTie(file, items, count, i, item.rowDim, item.rowIndex, false);
      if (result != 0) return result;
    }
    if (item.found && item.colDim >= 1) {
      result = checkTie(file, items, count, i, item.colDim, item.colIndex, true);
      if (result != 0) return result;
    }
    if (!item.found && item.required) {
      amatSetMessage(AMAT_SLOT_48, nameOrUnknown(item.matrix->name), file->path);
      return 5;
    }
  }
  return 0;
}

}  // namespace

int amatReadAll(amatGetFile *file, amatReadAllItem *items, int count) {
  if (file == nullptr || file->stream == nullptr || (items == nullptr && count > 0)) {
    nullPointerMessage();
    amatGetClose(file);
    return 4;
  }
  int result = readAllMatrices(file, items, count);
  amatGetClose(file);
  return result;
}

int amatReadAllFile(const char *path, const char *className, const char *version,
                    amatReadAllItem *items, int count) {
  amatGetFile file;
  int result = amatGetOpen(path, className, version, &file);
  if (result != 0) return result;
  return amatReadAll(&file, items, count);
}

int amatReadSingle(const char *path, amatMatrix *m) {
  amatGetFile file;
  if (amatGetOpen(path, "NoClass", "0.0", &file) != 0) return 1;
  int result = amatGetMatrix(&file, m, 0, nullptr, 1);
  amatGetClose(&file);
  return result != 0 ? 2 : 0;
}
