// The readers by name: whole matrices in storage order, with size companions.
#include <cstring>

#include "modelica/arrays/array_alloc.h"
#include "modelica/arrays/array_shape.h"
#include "modelica/arrays/array_stacks.h"
#include "modelica/matrix_files/matrix_files_internal.h"
#include "modelica/matrix_files/matrix_readers.h"
#include "modelica/strings/simple_strings.h"
#include "runtime/model_errors.h"

using matrix_files::Matrix;
using matrix_files::ReadFile;

namespace {

const char *safe(const char *text) { return text != nullptr ? text : ""; }

// The dimension vector being read: every extent 1 until the file says otherwise.
struct Dimensions {
  // A matrix named like the companion with one row per dimension sets them all
  // (one without columns holds no extents and is passed over).
  bool takeCompanion(const amatMatrix &m, const char *typeCondition) {
    if (!usesCompanion || m.nrow != count || m.ncol < 1 || strcmp(m.name, companion) != 0) return false;
    modelAssert(m.type == integerMatrix, typeCondition, "Integer matrix required");
    const int32_t *values = static_cast<const int32_t *>(m.data);
    for (int32_t k = 0; k < count; ++k) dims[k] = values[k];
    fromCompanion = true;
    return true;
  }

  // The data matrix's element count must be what the companion's extents promise,
  // or the array would claim elements that were never read.
  void checkCompanion(int64_t elements) const {
    if (!fromCompanion) return;
    int64_t product = 1;
    bool fits = true;
    for (int32_t k = 0; k < count && fits; ++k) {
      fits = dims[k] >= 0 && (dims[k] == 0 || product <= elements / dims[k]);
      product *= dims[k];
    }
    modelAssert(fits && product == elements, "nrElements==amatrix.nrow*amatrix.ncol", "Matrix dimension incorrect");
  }

  int32_t count = 0;
  int32_t *dims = nullptr;
  bool usesCompanion = false;
  bool fromCompanion = false;
  char companion[matrix_files::kCompanionNameSize] = "";
};

// From companionFrom + 1 dimensions on, the extents come from the companion.
Dimensions dimensionsFor(const char *name, int32_t ndims, int32_t companionFrom) {
  modelAssert(ndims >= 1, "(ndims >= 1)", "Current version can only read scalars, vectors, and matrices");
  Dimensions d;
  d.count = ndims;
  d.dims = SizeAlloc(ndims);
  for (int32_t k = 0; k < ndims; ++k) d.dims[k] = 1;
  if (ndims > companionFrom) {
    d.usesCompanion = true;
    matrix_files::companionName(name, d.companion);
  }
  return d;
}

int64_t elementsOf(const amatMatrix &m) { return int64_t{m.nrow} * m.ncol; }

template <class T>
void copyConverted(const amatMatrix &m, T *out) {
  const int64_t n = elementsOf(m);
  for (int64_t k = 0; k < n; ++k) {
    switch (m.type) {
      case integerMatrix: out[k] = static_cast<T>(static_cast<const int32_t *>(m.data)[k]); break;
      case realMatrix: out[k] = static_cast<T>(static_cast<const float *>(m.data)[k]); break;
      default: out[k] = static_cast<T>(static_cast<const double *>(m.data)[k]); break;
    }
  }
}

// Rows and (from two dimensions on) columns, unless the companion set them.
void plainDimensions(Dimensions &d, const amatMatrix &m, bool withColumns) {
  if (d.fromCompanion) {
    d.checkCompanion(withColumns ? elementsOf(m) : m.nrow);
    return;
  }
  d.dims[0] = m.nrow;
  if (withColumns && d.count >= 2) d.dims[1] = m.ncol;
}

// How a reader treats the matrices before the one it looks for.
enum class Unreadable { Fails, EndsTheSearch };
enum class Texts { Trimmed, AsWritten };

// Reads the file's matrices in order up to the one called `name`, taking the size
// companion on the way, and hands that one to `take`. False when the file does not
// open or (Unreadable::EndsTheSearch) a matrix cannot be read before it; with
// Unreadable::Fails such a matrix, the end of the file included, fails "ret<=1".
template <class Take>
bool readByName(const char *fileName, const char *name, Dimensions &d, Unreadable unreadable, Texts texts,
                Take &&take) {
  ReadFile file;
  if (!file.open(fileName)) return false;
  for (;;) {
    Matrix m;
    const int ret = amatGetMatrix(&file.file, &m.record, 0, nullptr, texts == Texts::Trimmed ? 1 : 0);
    if (unreadable == Unreadable::EndsTheSearch && ret != 0) return false;
    modelAssert(ret <= 1, "ret<=1", amatGetMessage());
    if (strcmp(m.record.name, name) == 0) {
      take(m.record);
      return true;
    }
    d.takeCompanion(m.record, "amatrix.type == integerMatrix");
  }
}

}  // namespace

RealArray ReadRealMatrixByName(const char *fileName, const char *matrixName, int32_t ndims) {
  const char *name = safe(matrixName);
  Dimensions d = dimensionsFor(name, ndims, 2);
  RealArray result{ndims, d.dims, nullptr};
  const bool found = readByName(fileName, name, d, Unreadable::Fails, Texts::Trimmed, [&](const amatMatrix &m) {
    modelAssert(matrix_files::numericMatrix(m),
                "amatrix.type==doubleMatrix || amatrix.type==realMatrix || amatrix.type==integerMatrix",
                "No string matrices allowed");
    plainDimensions(d, m, true);
    result.data = RealAlloc(elementsOf(m));
    copyConverted(m, result.data);
  });
  modelAssert(found, "found", "Read of matrix failed");
  return ndims == 1 ? RealVector(result) : result;
}

double ReadRealScalarByName(const char *fileName, const char *matrixName) {
  return RealScalar(ReadRealMatrixByName(fileName, matrixName, 2));
}

IntegerArray ReadIntegerMatrixByName(const char *fileName, const char *matrixName, int32_t ndims) {
  const char *name = safe(matrixName);
  Dimensions d = dimensionsFor(name, ndims, 2);
  IntegerArray result{ndims, d.dims, nullptr};
  const bool found =
      readByName(fileName, name, d, Unreadable::EndsTheSearch, Texts::Trimmed, [&](const amatMatrix &m) {
        modelAssert(m.type == integerMatrix, "amatrix.type==integerMatrix", "Integer matrix required");
        plainDimensions(d, m, true);
        result.data = IntegerAlloc(elementsOf(m));
        copyConverted(m, result.data);
      });
  modelAssert(found, "found", "Read of matrix failed");
  return ndims == 1 ? IntegerVector(result) : result;
}

int32_t ReadIntegerScalarByName(const char *fileName, const char *matrixName) {
  return IntegerScalar(ReadIntegerMatrixByName(fileName, matrixName, 2));
}

StringArray ReadStringMatrixByName(const char *fileName, const char *matrixName, int32_t ndims) {
  const char *name = safe(matrixName);
  Dimensions d = dimensionsFor(name, ndims, 1);
  StringArray result{ndims, d.dims, nullptr};
  // Untrimmed: a text's own trailing blanks are part of it.
  const bool found = readByName(fileName, name, d, Unreadable::Fails, Texts::AsWritten, [&](const amatMatrix &m) {
    modelAssert(m.type == charMatrix, "amatrix.type == charMatrix", "Only string matrices allowed");
    plainDimensions(d, m, false);
    result.data = StringAlloc(m.nrow);
    // Released with the evaluation, like every other text handed to generated
    // code, however much text the file holds.
    const char *const *rows = static_cast<const char *const *>(m.data);
    for (int32_t i = 0; i < m.nrow; ++i) {
      const char *row = rows[i] != nullptr ? rows[i] : "";
      const size_t length = strlen(row);
      char *text = AllocateEvaluationString(length);
      memcpy(text, row, length + 1);
      result.data[i] = text;
    }
  });
  modelAssert(found, "found", "Read of matrix failed");
  return ndims == 1 ? StringVector(result) : result;
}

const char *ReadStringScalarByName(const char *fileName, const char *matrixName) {
  return StringScalar(ReadStringMatrixByName(fileName, matrixName, 1));
}
