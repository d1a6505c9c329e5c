// The text matrix format: a first line "#1", then per matrix a declaration line
// "type name(nrow,ncol)" and the elements row by row, with '#' comments allowed
// between numbers; character matrices have one line per row.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "files/amat_internal.h"
#include "runtime/c_locale.h"

namespace amat_internal {
namespace {

constexpr int kDeclarationLine = 200;  // 199 characters and the NUL
constexpr int kTypeWordWidth = 10;

// Writes text and numbers, remembering whether every write succeeded.
class TextOut {
 public:
  explicit TextOut(FILE *stream) : stream_(stream) {}
  bool ok() const { return ok_; }
  void put(const char *text) {
    if (ok_ && fputs(text, stream_) == EOF) ok_ = false;
  }
  void put(char c) {
    if (ok_ && putc(c, stream_) == EOF) ok_ = false;
  }
  void blanks(int n) {
    for (int i = 0; i < n; ++i) put(' ');
  }
  // Returns the characters written.
  __attribute__((format(printf, 2, 3))) int print(const char *format, ...) {
    if (!ok_) return 0;
    va_list arguments;
    va_start(arguments, format);
    int n = locVfprintf(stream_, format, arguments);
    va_end(arguments);
    if (n < 0) {
      ok_ = false;
      return 0;
    }
    return n;
  }
  // A row of a character matrix or a comment: a newline becomes "\n" and a
  // backslash "\\", so that the text stays on one line.
  void escaped(const char *text) {
    if (strpbrk(text, "\\\n") == nullptr) {
      put(text);
      return;
    }
    for (const char *p = text; *p != '\0'; ++p) {
      if (*p == '\n') put("\\n");
      else if (*p == '\\') put("\\\\");
      else put(*p);
    }
  }

 private:
  FILE *stream_;
  bool ok_ = true;
};

// Skips white space and '#' comments up to the next character of data.
int skip(amatGetFile *file) {
  FILE *stream = file->stream;
  for (;;) {
    int c = getc(stream);
    if (c == EOF) {
      if (ferror(stream)) {
        amatSetMessage(AMAT_SLOT_7, file->path, errorText(errno));
        return 4;
      }
      amatSetMessage(AMAT_SLOT_7, file->path, "End-of-File reached");
      return 3;
    }
    if (locIsSpace(c)) continue;
    if (c == '#') {
      while ((c = getc(stream)) != EOF && c != '\n') {
      }
      continue;
    }
    ungetc(c, stream);
    return 0;
  }
}

// A line made on Windows ends in "\r\n": drop the '\r' as well.
size_t stripLineEnd(char *line, size_t length, bool *hadNewline) {
  *hadNewline = length > 0 && line[length - 1] == '\n';
  if (*hadNewline) line[--length] = '\0';
  if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
  return length;
}

// A dimension of a declaration as "%d" reads it (blanks, a sign, digits), but only
// within the range of int32_t: a larger count once wrapped (4294967297 read as 1).
bool scanDimension(const char **text, int32_t *value) {
  const char *p = *text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > int64_t{INT32_MAX} + 1) return false;
  }
  const int64_t v = negative ? -magnitude : magnitude;
  if (v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  *text = p;
  return true;
}

int32_t declaredType(const char *word) {
  if (strcmp(word, "int") == 0) return integerMatrix;
  if (strcmp(word, "float") == 0) return realMatrix;
  if (strcmp(word, "double") == 0) return doubleMatrix;
  if (strcmp(word, "char") == 0) return charMatrix;
  return voidMatrix;
}

void storeNumber(DataRequest &r, int64_t i, int64_t j, double v) {
  switch (r.resultType) {
    case integerMatrix: static_cast<int32_t *>(r.data)[i + j * r.nrow] = truncInt(v); break;
    case doubleMatrix: static_cast<double *>(r.data)[i + j * r.nrow] = v; break;
    case realRowMatrix: static_cast<float **>(r.data)[i][j] = toFloat(v); break;
    default: static_cast<double **>(r.data)[i][j] = v; break;
  }
}

int readNumbers(amatGetFile *file, DataRequest &r) {
  const bool rowType = r.resultType == realRowMatrix || r.resultType == doubleRowMatrix;
  // Without columns there is nothing to read, however many rows are declared.
  for (int64_t i = rowType ? r.rowsRead : 0; r.ncol > 0 && i < r.nrow; ++i) {
    for (int64_t j = 0; j < r.ncol; ++j) {
      const int skipped = skip(file);
      if (skipped == 3) {
        // The file ends inside the data: say how much of it is there.
        amatSetMessage(AMAT_SLOT_13 "because values are missing: the file ends after %lld of its "
                                    "%lld values.\n",
                       r.name, r.nrow, r.ncol, file->path, static_cast<long long>(i * r.ncol + j),
                       static_cast<long long>(r.nrow * r.ncol));
        return 4;
      }
      if (skipped != 0) return 4;
      // The characters taken for a number that is none ("1e", "0x") start the text
      // of the message; the rest of it follows up to the next blank.
      char text[24];
      double v = 0;
      const bool single = r.resultType == realMatrix;
      if (locFscanfNumber(file->stream, single, &v, text, sizeof text) == 1) {
        if (single) static_cast<float *>(r.data)[i + j * r.nrow] = static_cast<float>(v);
        else storeNumber(r, i, j, v);
        continue;
      }
      const bool atEnd = feof(file->stream) != 0;
      size_t n = strlen(text);
      for (int c = getc(file->stream); c != EOF && !locIsSpace(c) && n + 1 < sizeof text;
           c = getc(file->stream)) {
        text[n++] = static_cast<char>(c);
      }
      text[n] = '\0';
      amatSetMessage(AMAT_SLOT_13 "at row %lld, column %lld: \"%s\" is not a number.\n", r.name,
                     r.nrow, r.ncol, file->path, static_cast<long long>(i + 1),
                     static_cast<long long>(j + 1), text);
      return atEnd ? 3 : 4;
    }
  }
  if (rowType) r.rowsRead = r.nrow;
  return 0;
}

// Undoes the writer's escapes in place: "\n" is a newline, "\\" a backslash; any
// other backslash stays.
void unescape(char *text) {
  char *out = text;
  for (const char *p = text; *p != '\0'; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      ++p;
    } else if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      ++p;
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
}

int readCharacterRows(amatGetFile *file, DataRequest &r) {
  FILE *stream = file->stream;
  char **rows = static_cast<char **>(r.data);
  for (int32_t i = 0; i < r.nrow; ++i) rows[i] = nullptr;
  // Room for a fully escaped row and its newline; no line can be longer than what
  // is left of the file, so the buffer never needs to be larger.
  int64_t size = 2 * static_cast<int64_t>(r.ncol) + 2;
  int64_t left = bytesLeft(stream);
  if (left < INT_MAX - 2 && size > left + 2) size = left + 2;
  if (size > INT_MAX) size = INT_MAX;
  char *line = static_cast<char *>(malloc(static_cast<size_t>(size)));
  if (line == nullptr) {
    amatSetMessage(AMAT_SLOT_20, r.name, r.nrow, r.ncol, file->path, truncInt(double(size)));
    return 4;
  }
  int32_t longest = 0;
  for (int32_t i = 0; i < r.nrow; ++i) {
    if (fgets(line, static_cast<int>(size), stream) == nullptr) {
      amatSetMessage(AMAT_SLOT_21, r.name, r.nrow, r.ncol, file->path,
                     ferror(stream) ? errorText(errno) : kEndOfFile);
      freeRows(rows, 0, r.nrow);
      free(line);
      return 4;
    }
    size_t length = strlen(line);
    bool filled = length + 1 == static_cast<size_t>(size);
    bool hadNewline;
    stripLineEnd(line, length, &hadNewline);
    if (!hadNewline && filled) {
      int c;
      while ((c = getc(stream)) != EOF && c != '\n') {
      }
    }
    unescape(line);
    rows[i] = copyText(line);
    if (rows[i] == nullptr) {
      amatSetMessage(AMAT_SLOT_20, r.name, r.nrow, r.ncol, file->path,
                     static_cast<int>(strlen(line) + 1));
      freeRows(rows, 0, r.nrow);
      free(line);
      return 4;
    }
    int32_t n = static_cast<int32_t>(strlen(rows[i]));
    if (n > longest) longest = n;
  }
  free(line);
  r.ncol = longest;
  return 0;
}

void rowComment(TextOut &out, const char *const *rowComments, int64_t i, int commentColumn) {
  if (rowComments != nullptr && rowComments[i] != nullptr) {
    if (commentColumn > 0) {
      out.blanks(commentColumn - 1);
      out.put("# ");
      out.escaped(rowComments[i]);
    } else {
      out.put(rowComments[i]);
    }
  }
  out.put('\n');
}

// Element (i, j) of a flat or row-type matrix.
template <typename T>
T element(const amatMatrix &m, int64_t i, int64_t j) {
  if (m.type == realRowMatrix || m.type == doubleRowMatrix)
    return static_cast<const T *const *>(m.data)[i][j];
  return static_cast<const T *>(m.data)[i + j * m.nrow];
}

bool writeDoubles(TextOut &out, const amatMatrix &m, const char *const *rowComments,
                  int commentColumn) {
  // Columns of small integers get a common narrow width.
  int *widths = static_cast<int *>(malloc(sizeof(int) * (m.ncol > 0 ? m.ncol : 1)));
  if (widths == nullptr) return false;
  for (int64_t j = 0; j < m.ncol; ++j) {
    double largest = 0;
    bool narrow = true;
    for (int64_t i = 0; narrow && i < m.nrow; ++i) {
      double v = element<double>(m, i, j);
      narrow = v == std::trunc(v) && std::fabs(v) < 1e7;
      if (narrow && std::fabs(v) > largest) largest = std::fabs(v);
    }
    widths[j] = narrow ? decimalDigits(static_cast<int64_t>(largest)) : 0;
  }
  for (int64_t i = 0; i < m.nrow; ++i) {
    int count = 0;
    for (int64_t j = 0; j < m.ncol; ++j) {
      double v = element<double>(m, i, j);
      if (v > DBL_MAX) v = DBL_MAX;
      if (v < -DBL_MAX) v = -DBL_MAX;
      if (widths[j] > 0) {
        out.print(" %*d", widths[j] + 1, static_cast<int>(v));
        count += widths[j] + 2;
      } else {
        if (v == std::trunc(v) && v >= -100000 && v <= 100000) {
          out.print(" %7d", static_cast<int>(v));
          out.blanks(16);
        } else {
          out.print(" %23.16E", v);
        }
        count += 24;
      }
      if (count > 70 && j + 1 < m.ncol) {
        out.put('\n');
        count = 0;
      }
    }
    rowComment(out, rowComments, i, commentColumn);
  }
  free(widths);
  return true;
}

void writeFloats(TextOut &out, const amatMatrix &m, const char *const *rowComments,
                 int commentColumn) {
  for (int64_t i = 0; i < m.nrow; ++i) {
    for (int64_t j = 0; j < m.ncol; ++j) {
      float v = element<float>(m, i, j);
      if (v > FLT_MAX) v = FLT_MAX;
      if (v < -FLT_MAX) v = -FLT_MAX;
      if (v == std::trunc(v) && v >= -100000.0f && v <= 100000.0f) {
        out.print(" %7d", static_cast<int>(v));
        out.blanks(7);
      } else {
        out.print(" %14.7E", static_cast<double>(v));
      }
      if ((j + 1) % 5 == 0 && j + 1 < m.ncol) out.put("\n    ");
    }
    rowComment(out, rowComments, i, commentColumn);
  }
}

void writeInts(TextOut &out, const amatMatrix &m, const char *const *rowComments,
               int commentColumn) {
  const int32_t *data = static_cast<const int32_t *>(m.data);
  const int64_t n = static_cast<int64_t>(m.nrow) * m.ncol;
  int64_t largest = 0;
  bool negative = false;
  for (int64_t k = 0; k < n; ++k) {
    int64_t v = data[k];
    if (v < 0) negative = true;
    if (std::llabs(v) > largest) largest = std::llabs(v);
  }
  const int width = decimalDigits(largest) + (negative ? 1 : 0);
  for (int64_t i = 0; i < m.nrow; ++i) {
    for (int64_t j = 0; j < m.ncol; ++j) {
      out.print(" %*d", width, data[i + j * m.nrow]);
      if ((j + 1) % 7 == 0 && j + 1 < m.ncol) out.put("\n    ");
    }
    rowComment(out, rowComments, i, commentColumn);
  }
}

void writeCharacters(TextOut &out, const amatMatrix &m) {
  const char *const *rows = static_cast<const char *const *>(m.data);
  for (int32_t i = 0; i < m.nrow; ++i) {
    if (rows[i] != nullptr) out.escaped(rows[i]);
    out.put('\n');
  }
}

const char *declarationWord(int32_t type) {
  switch (type) {
    case integerMatrix: return "int";
    case realMatrix: case realRowMatrix: return "float";
    case charMatrix: return "char";
    default: return "double";
  }
}

}  // namespace

int textReadDeclaration(amatGetFile *file, amatMatrix *header) {
  int result = skip(file);
  if (result != 0) return result;
  char line[kDeclarationLine];
  if (fgets(line, sizeof line, file->stream) == nullptr) {
    if (ferror(file->stream)) {
      amatSetMessage(AMAT_SLOT_7, file->path, errorText(errno));
      return 4;
    }
    amatSetMessage(AMAT_SLOT_7, file->path, kEndOfFile);
    return 3;
  }
  bool hadNewline;
  size_t length = stripLineEnd(line, strlen(line), &hadNewline);
  if (hadNewline) line[length] = '\n', line[length + 1] = '\0';

  char format[40];
  locSprintf(format, "%%%ds %%%d[^( \t]%%n", kTypeWordWidth, kMatrixNameLimit);
  char word[kTypeWordWidth + 1] = "";
  char name[kMatrixNameLimit + 1] = "";
  int consumed = 0;
  int32_t nrow = 0, ncol = 0;
  int32_t type = voidMatrix;
  const char *dimensions = line;
  if (locSscanf3(line, format, word, name, &consumed) < 2 ||
      (dimensions = line + consumed, *dimensions++ != '(') ||
      !scanDimension(&dimensions, &nrow) || *dimensions++ != ',' ||
      !scanDimension(&dimensions, &ncol) || (type = declaredType(word)) == voidMatrix) {
    amatSetMessage(AMAT_SLOT_29, file->path, line);
    return 4;
  }
  if (header->name != nullptr) {
    if (strcmp(name, header->name) != 0) {
      amatSetMessage(AMAT_SLOT_31, file->path, line, header->name);
      return 2;
    }
  } else {
    header->name = copyText(name);
    if (header->name == nullptr) {
      amatSetMessage(AMAT_SLOT_25, file->path, static_cast<int>(strlen(name) + 1),
                     errorText(errno));
      return 4;
    }
  }
  header->type = type;
  header->nrow = nrow;
  header->ncol = ncol;
  return 0;
}

int textReadData(amatGetFile *file, DataRequest &request) {
  if (request.fileType == charMatrix) return readCharacterRows(file, request);
  return readNumbers(file, request);
}

int textWriteMatrix(amatPutFile *file, const amatMatrix &m, const char *headerComment,
                    const char *const *rowComments, int commentColumn) {
  TextOut out(file->stream);
  if (headerComment != nullptr && headerComment[0] != '\0') {
    out.put(headerComment);
    out.put('\n');
  }
  int32_t ncol = m.ncol;
  if (m.type == charMatrix && (m.nrow == 0 || m.ncol == 0)) {
    ncol = 0;
    const char *const *rows = static_cast<const char *const *>(m.data);
    for (int32_t i = 0; i < m.nrow; ++i) {
      int32_t n = rows[i] != nullptr ? static_cast<int32_t>(strlen(rows[i])) : 0;
      if (n > ncol) ncol = n;
    }
  }
  out.print("%s %s(%d,%d)\n", declarationWord(m.type), m.name, m.nrow, ncol);
  bool memory = true;
  switch (m.type) {
    case integerMatrix: writeInts(out, m, rowComments, commentColumn); break;
    case realMatrix: case realRowMatrix: writeFloats(out, m, rowComments, commentColumn); break;
    case charMatrix: writeCharacters(out, m); break;
    default: memory = writeDoubles(out, m, rowComments, commentColumn); break;
  }
  out.put('\n');
  if (!memory) {
    amatSetMessage(AMAT_SLOT_56, m.name, m.nrow, m.ncol, file->path, "not enough memory\n");
    return 1;
  }
  if (!out.ok()) {
    amatSetMessage(AMAT_SLOT_56, m.name, m.nrow, m.ncol, file->path, errorText(errno));
    return 1;
  }
  return 0;
}

int textWriteRowHeader(amatPutFile *file) {
  TextOut out(file->stream);
  out.print("%s %s", file->rowType == doubleMatrix ? "double" : "float", file->rowName);
  file->headerPosition = out.ok() ? ftello(file->stream) : -1;
  out.print(" (0,%d)", file->rowColumns);
  // Room for the counts to grow when the dimension text is rewritten.
  out.blanks(29);
  out.put('\n');
  if (!out.ok() || file->headerPosition < 0) {
    amatSetMessage(AMAT_SLOT_61, file->rowName, file->path, errorText(errno));
    return 1;
  }
  return 0;
}

namespace {

// Doubles three and floats five to a line.
constexpr int perLine(bool doubles) { return doubles ? 3 : 5; }

template <typename T>
int writeRow(amatPutFile *file, const T *row) {
  constexpr bool kDoubles = sizeof(T) == sizeof(double);
  constexpr int kPerLine = perLine(kDoubles);
  TextOut out(file->stream);
  for (int32_t j = 0; j < file->rowColumns; ++j) {
    if (kDoubles) out.print(" %23.16E", static_cast<double>(row[j]));
    else out.print(" %14.7E", static_cast<double>(row[j]));
    if ((j + 1) % kPerLine == 0 && j + 1 < file->rowColumns) out.put("\n    ");
  }
  out.put('\n');
  if (!out.ok()) {
    amatSetMessage(AMAT_SLOT_63, file->rowsWritten + 1, file->rowName, file->path,
                   errorText(errno));
    return 1;
  }
  ++file->rowsWritten;
  return 0;
}

}  // namespace

int textWriteRowDoubles(amatPutFile *file, const double *row) { return writeRow(file, row); }
int textWriteRowFloats(amatPutFile *file, const float *row) { return writeRow(file, row); }

int textRewriteRowHeader(amatPutFile *file) {
  FILE *stream = file->stream;
  off_t here = ftello(stream);
  bool ok = here >= 0 && fseeko(stream, static_cast<off_t>(file->headerPosition), SEEK_SET) == 0;
  ok = ok && locFprintf(stream, "(%d,%d) ", file->rowsWritten, file->rowColumns) >= 0;
  ok = ok && fseeko(stream, here, SEEK_SET) == 0;
  if (!ok) {
    amatSetMessage(AMAT_SLOT_61, file->rowName != nullptr ? file->rowName : "", file->path,
                   errorText(errno));
    return 1;
  }
  return 0;
}

int textCompleteRows(amatPutFile *file, int64_t fileSize, int64_t *end) {
  if (file->headerPosition < 0 || file->rowColumns <= 0 || file->path == nullptr) return 1;
  const int fd = open(file->path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  const int per = perLine(file->rowType == doubleMatrix);
  const int64_t linesPerRow = (file->rowColumns + per - 1) / per;
  // The declaration line ends the header; then every row ends a line, and the
  // first empty line ends the rows.
  bool inData = false, lineEmpty = true;
  int64_t lines = 0, rows = 0, after = -1;
  char block[4096];
  for (int64_t at = file->headerPosition; at < fileSize;) {
    const ssize_t n = pread(fd, block, sizeof block, static_cast<off_t>(at));
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i, ++at) {
      if (block[i] != '\n') {
        lineEmpty = false;
        continue;
      }
      if (!inData) {
        inData = true;
        after = at + 1;
      } else if (lineEmpty || rows == file->rowsWritten) {
        at = fileSize;
        break;
      } else if (++lines % linesPerRow == 0) {
        ++rows;
        after = at + 1;
      }
      lineEmpty = true;
    }
  }
  close(fd);
  if (after < 0) return 1;
  file->rowsWritten = static_cast<int32_t>(rows);
  *end = after;
  return 0;
}

}  // namespace amat_internal
