// Writing matrix files: opening with the class matrix, whole matrices, matrices
// that grow row by row with their header kept current on disk, and the patch of one
// value of a binary file.
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/amat_internal.h"
#include "platform/interruptible_io.h"

using namespace amat_internal;

namespace {

bool validOpenFile(const amatPutFile *file) { return file != nullptr && file->stream != nullptr; }

// A matrix the writers can walk: a name, and data wherever there are elements.
bool writable(const amatMatrix *m) {
  if (m == nullptr || m->name == nullptr) return false;
  bool hasElements = m->type == charMatrix ? m->nrow > 0 : int64_t(m->nrow) * m->ncol > 0;
  return m->data != nullptr || !hasElements;
}

// The start of every written file: "#1" for text, then the class matrix unless
// `className` is empty. False with errno on a failed write.
bool putClassMatrix(amatPutFile *file, int binTrans, const char *className, const char *version,
                    const char *description) {
  bool ok = file->format != 0 || fputs("#1\n", file->stream) != EOF;
  if (ok && className[0] != '\0') {
    const char *rows[4] = {className, version != nullptr ? version : " ",
                           description != nullptr ? description : " ",
                           binTrans ? "binTrans" : "binNormal"};
    amatMatrix classMatrix;
    amatSetMatrix("Aclass", file->format == 0 ? 3 : 4, 0, charMatrix, rows, &classMatrix);
    ok = amatPutMatrix(file, &classMatrix, nullptr, nullptr, 0, ' ') == 0;
  }
  // Only now: the class matrix itself is always in normal order.
  file->binTrans = binTrans != 0;
  return ok;
}

}  // namespace

int amatPutOpen(const char *path, int format, int binTrans, const char *className,
                const char *version, const char *description, amatPutFile *file) {
  if (file == nullptr) {
    nullPointerMessage();
    return 4;
  }
  *file = amatPutFile{};
  if (className == nullptr) className = "";
  if (path == nullptr || path[0] == '\0') {
    amatSetMessage(AMAT_SLOT_54, className, "?missing", errorText(ENOENT));
    return 1;
  }
  FILE *stream = ioOpen(path, format == 0 ? "w" : "wb");
  if (stream == nullptr) {
    amatSetMessage(AMAT_SLOT_53, path, errorText(errno));
    return 1;
  }
  file->stream = stream;
  file->format = format;
  file->isFile = 1;
  file->path = copyText(path);
  if (file->path == nullptr) {
    amatSetMessage(AMAT_SLOT_58, path, errorText(errno));
    fclose(stream);
    *file = amatPutFile{};
    return 1;
  }
  if (!putClassMatrix(file, binTrans, className, version, description)) {
    amatSetMessage(AMAT_SLOT_54, className, path, errorText(errno));
    fclose(stream);
    free(file->path);
    *file = amatPutFile{};
    return 1;
  }
  return 0;
}

int amatPutOpenStream(FILE *stream, const char *name, int format, int binTrans,
                      const char *className, const char *version, const char *description,
                      amatPutFile *file) {
  const int attached = amatPutStream(stream, name, file);
  if (attached != 0) return attached;
  if (className == nullptr) className = "";
  file->format = format;
  if (!putClassMatrix(file, binTrans, className, version, description)) {
    amatSetMessage(AMAT_SLOT_54, className, file->path, errorText(errno));
    *file = amatPutFile{};
    return 1;
  }
  return 0;
}

int amatPutStream(FILE *stream, const char *name, amatPutFile *file) {
  if (file == nullptr || stream == nullptr) {
    nullPointerMessage();
    return 4;
  }
  *file = amatPutFile{};
  file->path = const_cast<char *>(name != nullptr ? name : "");
  file->stream = stream;
  return 0;
}

int amatPutMatrix(amatPutFile *file, const amatMatrix *m, const char *headerComment,
                  const char *const *rowComments, int commentColumn, char padChar) {
  if (!validOpenFile(file) || !writable(m)) {
    nullPointerMessage();
    return 4;
  }
  if (m->type == voidMatrix) {
    amatSetMessage(AMAT_SLOT_64, m->name, m->nrow, m->ncol, file->path);
    return 1;
  }
  if (m->type < integerMatrix || m->type > doubleRowMatrix) {
    amatSetMessage(AMAT_SLOT_55, m->name, m->nrow, m->ncol, file->path, m->type);
    return 1;
  }
  if (m->nrow < 0 || m->ncol < 0) {
    amatSetMessage(AMAT_SLOT_56, m->name, m->nrow, m->ncol, file->path, "negative dimension");
    return 1;
  }
  if (!readableMatrixName(m->name, file->format)) {
    unreadableNameMessage(m->name, file);
    return 1;
  }
  if (file->format == 0) return textWriteMatrix(file, *m, headerComment, rowComments, commentColumn);
  if (file->format == 1) return binaryWriteMatrix(file, *m, padChar);
  amatSetMessage(AMAT_SLOT_57, m->name, file->path, file->format);
  return 1;
}

int amatPut(amatPutFile *file, amatMatrix m) {
  return amatPutMatrix(file, &m, nullptr, nullptr, 0, ' ');
}

int amatPutCommented(amatPutFile *file, amatMatrix m, const char *headerComment,
                     const char *const *rowComments, int commentColumn) {
  return amatPutMatrix(file, &m, headerComment, rowComments, commentColumn, ' ');
}

int amatPutPadded(amatPutFile *file, amatMatrix m, char padChar) {
  return amatPutMatrix(file, &m, nullptr, nullptr, 0, padChar);
}

int amatPutRinit(amatPutFile *file, const char *name, int ncol, int type) {
  if (!validOpenFile(file) || name == nullptr) {
    nullPointerMessage();
    return 4;
  }
  if (!file->isFile) {
    amatSetMessage(AMAT_SLOT_65, name);
    return 1;
  }
  if (type == realRowMatrix) type = realMatrix;
  if (type == doubleRowMatrix) type = doubleMatrix;
  if (type != realMatrix && type != doubleMatrix) {
    amatSetMessage(AMAT_SLOT_60, type, name, file->path);
    return 1;
  }
  if (!file->binTrans) {
    amatSetMessage(AMAT_SLOT_62, name, file->path);
    return 1;
  }
  if (file->format != 0 && file->format != 1) {
    amatSetMessage(AMAT_SLOT_57, name, file->path, file->format);
    return 1;
  }
  if (!readableMatrixName(name, file->format)) {
    unreadableNameMessage(name, file);
    return 1;
  }
  free(file->rowName);
  file->rowName = copyText(name);
  if (file->rowName == nullptr) {
    amatSetMessage(AMAT_SLOT_59, file->path, name, errorText(errno));
    return 1;
  }
  file->rowType = type;
  file->rowColumns = ncol > 0 ? ncol : 0;
  file->rowsWritten = 0;
  return file->format == 0 ? textWriteRowHeader(file) : binaryWriteRowHeader(file);
}

namespace {

// Appends one row; with flush the header is brought up to date and the stream
// flushed, so that another reader sees a complete matrix.
int putRow(amatPutFile *file, const void *row, size_t elementSize, int flush) {
  if (!validOpenFile(file) || file->rowName == nullptr || (row == nullptr && file->rowColumns > 0)) {
    nullPointerMessage();
    return 4;
  }
  int result;
  if (file->format == 0) {
    result = elementSize == sizeof(double) ? textWriteRowDoubles(file, static_cast<const double *>(row))
                                           : textWriteRowFloats(file, static_cast<const float *>(row));
  } else {
    result = binaryWriteRow(file, row, elementSize);
  }
  if (result != 0 || !flush) return result;
  result = file->format == 0 ? textRewriteRowHeader(file) : binaryRewriteRowHeader(file);
  if (result == 0 && fflush(file->stream) != 0) {
    int32_t rows = file->format == 0 ? file->rowsWritten : file->binaryHeader[2];
    amatSetMessage(AMAT_SLOT_63, rows, file->rowName, file->path, errorText(errno));
    return 1;
  }
  return result;
}

}  // namespace

int amatPutRdouble(amatPutFile *file, const double *row, int flush) {
  return putRow(file, row, sizeof(double), flush);
}

int amatPutRfloat(amatPutFile *file, const float *row, int flush) {
  return putRow(file, row, sizeof(float), flush);
}

int amatPutRdoubleFlush(amatPutFile *file, const double *row) { return amatPutRdouble(file, row, 1); }

int amatPutRfloatFlush(amatPutFile *file, const float *row) { return amatPutRfloat(file, row, 1); }

namespace {

// After a failed write the stream holds rows that never reached the file, and the
// file may end inside a row. What the file holds up to its last complete row
// becomes the matrix: the rest is dropped, the header says how many rows there
// are. Overwriting the header and truncating need no room on a full disk.
// 0 the matrix is complete again, 1 not (the earlier message stays).
int recoverRows(amatPutFile *file) {
  FILE *stream = file->stream;
  __fpurge(stream);
  clearerr(stream);
  const int fd = fileno(stream);
  struct stat status {};
  int64_t end = 0;
  if (fd < 0 || fstat(fd, &status) != 0) return 1;
  const int failed = file->format == 0 ? textCompleteRows(file, status.st_size, &end)
                                       : binaryCompleteRows(file, status.st_size, &end);
  if (failed != 0 || ftruncate(fd, static_cast<off_t>(end)) != 0 ||
      fseeko(stream, static_cast<off_t>(end), SEEK_SET) != 0) {
    return 1;
  }
  const int result = file->format == 0 ? textRewriteRowHeader(file) : binaryRewriteRowHeader(file);
  return result == 0 && fflush(stream) == 0 ? 0 : 1;
}

// How many rows a recovered matrix keeps, after `reason` (the failure's text).
void cutRowsMessage(const amatPutFile *file, const char *reason) {
  const int32_t rows = file->format == 0 ? file->rowsWritten : file->binaryHeader[2];
  amatSetMessage(AMAT_SLOT_66, reason, file->path, file->rowName, rows);
}

}  // namespace

int amatPutRclose(amatPutFile *file) {
  if (!validOpenFile(file) || file->rowName == nullptr) return 0;
  int result;
  if (file->isFile && (file->format == 0 || file->format == 1) && ferror(file->stream)) {
    // A row failed earlier and was reported then; the file is still short of rows.
    if (recoverRows(file) == 0) cutRowsMessage(file, "");
    result = 1;
  } else if (file->format == 0) {
    result = fputs("\n", file->stream) == EOF ? 1 : 0;
    if (result != 0) amatSetMessage(AMAT_SLOT_61, file->rowName, file->path, errorText(errno));
    if (result == 0) result = textRewriteRowHeader(file);
  } else if (file->format == 1) {
    result = binaryRewriteRowHeader(file);
  } else {
    amatSetMessage(AMAT_SLOT_57, file->rowName, file->path, file->format);
    result = 1;
  }
  // Finishing may be what meets the full disk: the rows still buffered are lost
  // even when the file is readable again.
  if (result != 0 && file->isFile && ferror(file->stream)) {
    char reason[kMessageSize];
    snprintf(reason, sizeof reason, "%s", amatGetMessage());
    if (recoverRows(file) == 0) cutRowsMessage(file, reason);
  }
  free(file->rowName);
  file->rowName = nullptr;
  return result;
}

namespace {

// Closes (or, for an attached stream, flushes) and releases; reports a failure in
// the message buffer only when asked, so that an earlier message can stay.
int finishPutFile(amatPutFile *file, bool report) {
  int result = 0;
  if (file->stream != nullptr) {
    int failed = file->isFile ? fclose(file->stream) : fflush(file->stream);
    if (failed != 0) {
      if (report)
        amatSetMessage(AMAT_SLOT_51, file->path != nullptr ? file->path : "", errorText(errno));
      result = 1;
    }
  }
  if (file->isFile) free(file->path);
  free(file->rowName);
  *file = amatPutFile{};
  return result;
}

}  // namespace

int amatPutClose(amatPutFile *file) {
  if (file == nullptr) return 0;
  return finishPutFile(file, true);
}

int amatWriteMatrixFile(const char *path, int format, amatMatrix m) {
  amatPutFile file;
  if (amatPutOpen(path, format, 0, "", "", "", &file) != 0) return 1;
  int result = amatPut(&file, m) != 0 ? 1 : 0;
  if (finishPutFile(&file, result == 0) != 0) result = 1;
  return result;
}

namespace {

// The items into the opened `file`, which is then closed (an attached stream
// flushed).
int putItems(amatPutFile *file, const amatWriteFileItem *items, int count) {
  int result = 0;
  if (items == nullptr && count > 0) {
    nullPointerMessage();
    result = 1;
  }
  for (int i = 0; result == 0 && i < count; ++i) {
    const amatWriteFileItem &item = items[i];
    if (amatPutMatrix(file, item.matrix, item.headerComment, item.rowComments,
                      item.commentColumn, ' ') != 0)
      result = 1;
  }
  // The last buffered data reaches the disk only here: a full disk shows now.
  if (finishPutFile(file, result == 0) != 0) result = 1;
  return result;
}

}  // namespace

int amatWriteFile(const char *path, int format, const char *className, const char *version,
                  const char *description, const amatWriteFileItem *items, int count) {
  amatPutFile file;
  if (amatPutOpen(path, format, 0, className, version, description, &file) != 0) return 1;
  return putItems(&file, items, count);
}

int amatWriteStream(FILE *stream, const char *name, int format, const char *className,
                    const char *version, const char *description, const amatWriteFileItem *items,
                    int count) {
  amatPutFile file;
  if (amatPutOpenStream(stream, name, format, 0, className, version, description, &file) != 0)
    return 1;
  return putItems(&file, items, count);
}
