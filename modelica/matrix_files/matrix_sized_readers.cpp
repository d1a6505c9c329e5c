// The readers into arrays of a known size, and the list of a file's matrices.
#include <cstring>

#include "modelica/arrays/array_alloc.h"
#include "modelica/arrays/array_shape.h"
#include "modelica/matrix_files/matrix_files_internal.h"
#include "modelica/matrix_files/matrix_readers.h"
#include "modelica/strings/simple_strings.h"
#include "runtime/model_errors.h"

using matrix_files::Matrix;
using matrix_files::ReadFile;

namespace {

const char *safe(const char *text) { return text != nullptr ? text : ""; }

// Opens the file ("ret==0") and reads up to the named matrix into m; a matrix
// that cannot be read, and the end of the file before the name, fail "ret<=1".
void findMatrix(ReadFile &file, const char *fileName, const char *name, Matrix &m) {
  modelAssert(file.open(fileName), "ret==0", amatGetMessage());
  for (;;) {
    amatFree(&m.record);
    const int ret = amatGetNext(&file.file, &m.record);
    modelAssert(ret <= 1, "ret<=1", amatGetMessage());
    if (strcmp(m.record.name, name) == 0) return;
  }
}

double elementAsReal(const amatMatrix &m, int64_t k) {
  switch (m.type) {
    case integerMatrix: return static_cast<const int32_t *>(m.data)[k];
    case realMatrix: return static_cast<const float *>(m.data)[k];
    default: return static_cast<const double *>(m.data)[k];
  }
}

const char *typeWord(int32_t type) {
  if (type == integerMatrix) return "Integer";
  if (type == realMatrix || type == doubleMatrix) return "Real";
  return "Unknown";
}

}  // namespace

RealArray ReadRealMatrixSized(RealArray result, const char *fileName, const char *matrixName, int32_t rows,
                              int32_t columns) {
  ReadFile file;
  Matrix m;
  findMatrix(file, fileName, safe(matrixName), m);
  const amatMatrix &a = m.record;
  modelAssert(rows == a.nrow && columns == a.ncol, "rows==amatrix.nrow && cols==amatrix.ncol",
              "Matrix dimension incorrect");
  modelAssert(matrix_files::numericMatrix(a),
              "amatrix.type==doubleMatrix || amatrix.type==realMatrix || amatrix.type==integerMatrix",
              "No string matrices allowed");
  // An empty matrix may still have 2^31 - 1 rows: walk nothing then.
  if (int64_t{rows} * columns == 0) return result;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j)
      result.data[int64_t{i} * columns + j] = elementAsReal(a, i + int64_t{j} * rows);
  return result;
}

IntegerArray ReadMatrixSizeOf(IntegerArray result, const char *fileName, const char *matrixName) {
  ReadFile file;
  Matrix m;
  findMatrix(file, fileName, safe(matrixName), m);
  result.data[0] = m.record.nrow;
  result.data[1] = m.record.ncol;
  return result;
}

StringArray MatrixFileContents(const char *fileName) {
  int32_t count = 0;
  {
    ReadFile file;
    modelAssert(file.open(fileName), "ret==0", amatGetMessage());
    for (Matrix m; amatGetNext(&file.file, &m.record) == 0; amatFree(&m.record)) ++count;
  }
  StringArray contents = StringMatrixAlloc(count, 2);
  StringFillInto(contents, "");
  ReadFile file;
  if (!file.open(fileName)) return contents;
  // The file may have grown since it was counted: only the rows allocated are filled.
  for (int32_t k = 0; k < count; ++k) {
    Matrix m;
    if (amatGetNext(&file.file, &m.record) != 0) break;
    const size_t length = strlen(m.record.name);
    char *name = AllocateEvaluationString(length);
    memcpy(name, m.record.name, length + 1);
    contents.data[2 * k] = name;
    contents.data[2 * k + 1] = typeWord(m.record.type);
  }
  return contents;
}
