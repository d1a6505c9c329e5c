// The single-matrix writer: a new file, or the matrix added to an existing one by
// replacing the whole file at once where it can.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/whole_file.h"
#include "modelica/arrays/array_interchange.h"
#include "modelica/arrays/array_stacks.h"
#include "modelica/matrix_files/matrix_writers.h"
#include "runtime/model_errors.h"

namespace {

// Matrices read from a file, released with the list.
struct MatrixList {
  MatrixList() = default;
  ~MatrixList() {
    for (amatMatrix &m : items) amatFree(&m);
  }
  MatrixList(const MatrixList &) = delete;
  MatrixList &operator=(const MatrixList &) = delete;

  std::vector<amatMatrix> items;
};

// The file a name stands for: the target of a symbolic link, so the link stays.
std::string fileBehind(const char *name) {
  char *resolved = realpath(name, nullptr);
  if (resolved == nullptr) return name;
  std::string path = resolved;
  free(resolved);
  return path;
}

// Every matrix of the file but the one called `skip`, in order. False when the
// file cannot be read to its end: rewriting it would lose what follows.
bool readAllBut(const std::string &path, const char *skip, MatrixList *kept) {
  amatGetFile in;
  if (amatGetOpen(path.c_str(), "NoClass", "0.0", &in) != 0) return false;
  int ret;
  for (;;) {
    amatMatrix m{};
    // Untrimmed texts: they are written back as they were.
    ret = amatGetMatrix(&in, &m, 0, nullptr, 0);
    if (ret != 0) break;
    if (strcmp(m.name, skip) == 0) amatFree(&m);
    else kept->items.push_back(m);
  }
  amatGetClose(&in);
  return ret == 3;
}

// The kept matrices and then `added` as the new contents of `path`: replaced whole
// where it can be, else written in place (writeFileWhole).
bool replaceFile(const std::string &path, const MatrixList &kept, const amatMatrix &added) {
  return writeFileWhole(path.c_str(), [&](FILE *stream, const char *name) {
           amatPutFile out;
           if (amatPutStream(stream, name, &out) != 0) return 1;
           out.format = 1;  // binary, without class matrix
           bool ok = true;
           for (const amatMatrix &m : kept.items) ok = ok && amatPutPadded(&out, m, '\0') == 0;
           ok = ok && amatPut(&out, added) == 0;
           ok = amatPutClose(&out) == 0 && ok;
           return ok ? 0 : 1;
         }) == 0;
}

bool appendMatrix(const char *fileName, const amatMatrix &added) {
  if (fileName == nullptr || fileName[0] == '\0') return false;
  const std::string path = fileBehind(fileName);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return false;
    return replaceFile(path, MatrixList(), added);
  }
  if (!S_ISREG(info.st_mode)) return false;
  MatrixList kept;
  if (info.st_size > 0 && !readAllBut(path, added.name, &kept)) return false;
  return replaceFile(path, kept, added);
}

}  // namespace

int32_t WriteRealMatrixFile(const char *fileName, const char *matrixName, RealArray matrix, int32_t append) {
  modelAssert(matrix.ndims == 2, "mat.ndims==2", "Only writing of matrices");
  const ArrayMark mark = TakeMark();
  // Column by column, as the file stores a matrix.
  const RealArray columnMajor = RealReverseDims(matrix);
  amatMatrix m;
  amatSetMatrix(matrixName != nullptr ? matrixName : "", matrix.dims[0], matrix.dims[1], doubleMatrix,
                columnMajor.data, &m);
  const bool written = append != 0 ? appendMatrix(fileName, m) : amatWriteMatrixFile(fileName, 1, m) == 0;
  RestoreMark(mark);
  return written ? 1 : 0;
}
