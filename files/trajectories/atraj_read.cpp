// Reading trajectory files: class "Atrajectory" versions 1.1 and 1.0 and plain
// matrix files, with every dataInfo entry and abscissa checked before the
// trajectory is handed out; following a file whose last data matrix grows.
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/amat_internal.h"
#include "files/trajectories/atraj_internal.h"
#include "runtime/c_locale.h"
#include "runtime/numeric_conversions.h"

using namespace atraj_internal;

namespace {

int64_t magnitude(int32_t v) { return v < 0 ? -int64_t(v) : v; }

// Reads the next matrix, which must carry this name and type (0 any numeric type
// when the request is a data type). 0 or nonzero with the message set.
int readNamed(amatGetFile &file, amatMatrix &m, const char *name, int32_t type, int32_t ncol) {
  amatMatrix request;
  amatSetMatrix(name, 0, ncol, type, nullptr, &request);
  int result = amatGetNext(&file, &request);
  if (result != 0) return result;
  // The name stays the constant the caller passed; the data is taken over.
  m.nrow = request.nrow;
  m.ncol = request.ncol;
  m.type = request.type;
  m.data = request.data;
  m.rowCapacity = request.rowCapacity;
  m.rowsRead = request.rowsRead;
  return 0;
}

bool checkDataInfoRows(const Trajectory &t, const char *path) {
  const int32_t rows = t.info.nrow, cols = t.info.ncol;
  for (int32_t i = 0; i < rows; ++i) {
    const int32_t j = infoAt(t, i, 0), interpolation = infoAt(t, i, 2),
                  extrapolation = infoAt(t, i, 3);
    if (j < (i == 0 ? 0 : 1)) {
      amatSetMessage("Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\n"
                     "because element (%d,1) = %d, is not valid.\n",
                     rows, cols, path, i + 1, j);
      return false;
    }
    if (interpolation < 0 || interpolation > kTrajectoryMaxSplineOrder) {
      amatSetMessage("Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\n"
                     "because element dataInfo(%d,3) = %d (= interpolation method)\n"
                     "must be in the range 0..%d.\n",
                     rows, cols, path, i + 1, interpolation, kTrajectoryMaxSplineOrder);
      return false;
    }
    if (extrapolation < -1 || extrapolation > 1) {
      amatSetMessage("Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\n"
                     "because element dataInfo(%d,4) = %d (= extrapolation method)\n"
                     "has to be in the range -1..%d.\n",
                     rows, cols, path, i + 1, extrapolation, 1);
      return false;
    }
  }
  return true;
}

bool checkDataInfoColumns(const Trajectory &t, const char *path) {
  for (int32_t i = 1; i < t.info.nrow; ++i) {
    const int32_t j = infoAt(t, i, 0), k = infoAt(t, i, 1);
    const amatMatrix &m = t.data[j - 1];
    if (magnitude(k) < 1 || magnitude(k) > m.ncol) {
      amatSetMessage("Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\n"
                     "because element (%d,1:2) = [%d, %d] references a column of\n"
                     "matrix \"data_%d(%d,%d)\" which is outside of the\nmatrix column range\n",
                     t.info.nrow, t.info.ncol, path, i + 1, j, truncInt(double(magnitude(k))), j,
                     m.nrow, m.ncol);
      return false;
    }
  }
  return true;
}

// The abscissa of every data matrix is a number in every row and never decreases
// (compared in the data's own precision, which the stored values already are).
bool checkAbscissae(const Trajectory &t, const char *path) {
  for (int32_t d = 0; d < t.nData; ++d) {
    const amatMatrix &m = t.data[d];
    if (m.ncol < 1) continue;
    const bool single = isSinglePrecision(m.type);
    for (int64_t i = 0; i < m.nrow; ++i) {
      const double now = valueAt(m, i, 0), before = i > 0 ? valueAt(m, i - 1, 0) : now;
      if (!std::isnan(now) && !(now < before)) continue;
      // Rows as the file counts them (from 1), values with their digits.
      char earlier[32], later[32], relation[96];
      amat_internal::shortestText(before, single, earlier);
      amat_internal::shortestText(now, single, later);
      if (std::isnan(now)) {
        locSprintf(relation, "(%d,1) = %s", static_cast<int32_t>(i + 1), later);
      } else {
        locSprintf(relation, "(%d,1) = %s > (%d,1) = %s", static_cast<int32_t>(i), earlier,
                   static_cast<int32_t>(i + 1), later);
      }
      amatSetMessage("Error when reading matrix \"data_%d (%d,%d)\" from file \"%.400s\",\n"
                     "because abscissa values are not strict monotonically increasing\n"
                     "(%s).\n",
                     d + 1, m.nrow, m.ncol, path, relation);
      return false;
    }
  }
  return true;
}

bool tooFewColumns(const amatMatrix &m, const char *name, const char *path) {
  if (m.ncol >= 2) return false;
  amatSetMessage("Error when reading numeric matrix \"%.400s(%d,%d)\" from file \"%.400s\",\n"
                 "because the matrix for a trajectory object must have at least\n2 columns.\n",
                 name, m.nrow, m.ncol, path);
  return true;
}

// dataInfo of a trajectory with one data matrix: row i = (1, i, 0, -1).
bool defaultInfo(Trajectory &t, int32_t signals) {
  auto *info = static_cast<int32_t *>(calloc(static_cast<size_t>(signals) * 4, sizeof(int32_t)));
  if (info == nullptr) {
    noStorageMessage();
    return false;
  }
  for (int32_t i = 0; i < signals; ++i) {
    info[i] = 1;
    info[i + signals] = i + 1;
    info[i + 3 * signals] = -1;
  }
  t.info.data = info;
  t.info.nrow = signals;
  t.info.ncol = 4;
  return true;
}

// A data matrix read under another name becomes data_1 of a one-matrix trajectory.
bool adoptAsData1(Trajectory &t, amatMatrix &m, int32_t dataCode) {
  if (atrajResize(&t, 1, dataCode) != 0) return false;
  char *name = t.data[0].name;
  t.data[0] = m;
  t.data[0].name = name;
  m.data = nullptr;
  return true;
}

// Version 1.1: name, description, dataInfo and data_1 ... data_n.
bool readCurrent(amatGetFile &file, Trajectory &t, int32_t dataCode, TrajectoryFollow *follow) {
  const char *path = file.path;
  if (readNamed(file, t.name, "name", charMatrix, 0) != 0) return false;
  if (t.name.nrow < 2) {
    amatSetMessage("Error when reading a trajectory object from file \"%.400s\",\n"
                   "because matrix \"name\" does not have at least 2 rows.\n",
                   path);
    return false;
  }
  if (readNamed(file, t.description, "description", charMatrix, 0) != 0) return false;
  if (t.description.nrow != t.name.nrow && t.description.nrow != 0) {
    amatSetMessage("Error when reading matrix \"description(%d,%d)\" from file \"%.400s\",\n"
                   "because the number of rows is different to matrix \"name\" (= %d rows).\n",
                   t.description.nrow, t.description.ncol, path, t.name.nrow);
    return false;
  }
  if (readNamed(file, t.info, "dataInfo", integerMatrix, 4) != 0) return false;
  if (t.info.nrow != t.name.nrow) {
    amatSetMessage("Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\n"
                   "because the number of rows is different to matrix \"name\" (= %d rows).\n",
                   t.info.nrow, t.info.ncol, path, t.name.nrow);
    return false;
  }
  if (!checkDataInfoRows(t, path)) return false;
  int32_t nData = 0;
  for (int32_t i = 0; i < t.info.nrow; ++i) nData = std::max(nData, infoAt(t, i, 0));
  // Every data matrix needs at least a header on the file: a count beyond what the
  // rest of the file can hold is refused before anything is allocated for it.
  if (int64_t(nData) > amat_internal::bytesLeft(file.stream) / 8 + 1) {
    amatSetMessage("Error when reading a trajectory object from file \"%.400s\",\n"
                   "because matrix \"dataInfo\" refers to %d data matrices, more than the "
                   "file holds.\n",
                   path, nData);
    return false;
  }
  if (atrajResize(&t, nData, dataCode) != 0) return false;
  const bool following = follow != nullptr && isRowType(typeOfCode(dataCode));
  for (int32_t d = 0; d < nData; ++d) {
    amatMatrix &m = t.data[d];
    const bool last = d == nData - 1;
    if (last && following) follow->before = static_cast<int64_t>(ftello(file.stream));
    if (amatGetNext(&file, &m) != 0) return false;
    if (last && following) follow->after = static_cast<int64_t>(ftello(file.stream));
    if (last && m.nrow < 1) {
      amatSetMessage("Error when reading a trajectory object from file \"%.400s\",\n"
                     "because matrix \"%.40s\" has no rows.\n",
                     path, m.name);
      return false;
    }
  }
  return checkDataInfoColumns(t, path);
}

// Version 1.0: a name list "names" and one matrix "data" with a column per name.
bool readOld(amatGetFile &file, Trajectory &t, int32_t dataCode) {
  if (readNamed(file, t.name, "names", charMatrix, 0) != 0) return false;
  amatMatrix m;
  amatSetMatrix("data", 0, t.name.nrow, typeOfCode(dataCode), nullptr, &m);
  if (amatGetNext(&file, &m) != 0) return false;
  if (m.ncol != t.name.nrow) {
    amatSetMessage(AMAT_SLOT_35, "data", m.nrow, m.ncol, file.path, t.name.nrow);
    releaseData(m);
    return false;
  }
  if (tooFewColumns(m, "data", file.path)) {
    releaseData(m);
    return false;
  }
  if (!adoptAsData1(t, m, dataCode)) {
    releaseData(m);
    return false;
  }
  return defaultInfo(t, t.name.nrow);
}

// A plain matrix file: its first matrix, whatever its name, with default names.
bool readPlain(amatGetFile &file, Trajectory &t, int32_t dataCode) {
  amatMatrix m;
  amatSetMatrix(nullptr, 0, 0, typeOfCode(dataCode), nullptr, &m);
  if (amatGetNext(&file, &m) != 0) return false;
  if (tooFewColumns(m, m.name, file.path)) {
    amatFree(&m);
    return false;
  }
  // Without rows nothing on the file bounds the columns that would get names.
  if (m.nrow < 1) {
    amatSetMessage("Error when reading numeric matrix \"%.400s(%d,%d)\" from file \"%.400s\",\n"
                   "because the matrix for a trajectory object has no rows.\n",
                   m.name, m.nrow, m.ncol, file.path);
    amatFree(&m);
    return false;
  }
  t.classDescription = m.name;
  m.name = nullptr;
  char **names = amatTextDefault("col_", m.ncol);
  if (names == nullptr || !adoptAsData1(t, m, dataCode)) {
    amatTextFree(names, names != nullptr ? m.ncol : 0);
    releaseData(m);
    return false;
  }
  t.name.data = names;
  t.name.nrow = m.ncol;
  int32_t longest = 0;
  for (int32_t i = 0; i < m.ncol; ++i) longest = std::max(longest, int32_t(strlen(names[i])));
  t.name.ncol = longest;
  return defaultInfo(t, m.ncol);
}

Trajectory *failRead(Trajectory *t, amatGetFile *file) {
  amatGetClose(file);
  atrajFree(t);
  return nullptr;
}

}  // namespace

Trajectory *atrajRead(const char *path, int32_t dataCode, TrajectoryFollow *follow) {
  if (path == nullptr) {
    amat_internal::nullPointerMessage();
    return nullptr;
  }
  if (typeOfCode(dataCode) == voidMatrix) {
    amatSetMessage("Input argument %.400s=%d of function %.400s must be in 0..3.\n", "dataCode",
                   dataCode, "atrajRead");
    return nullptr;
  }
  if (follow != nullptr) *follow = TrajectoryFollow{};
  Trajectory *t = atrajNew(0, dataCode);
  if (t == nullptr) return nullptr;
  amatGetFile file;
  int opened = amatGetOpen(path, "Atrajectory", nullptr, &file);
  bool ok;
  if (opened == 1) {
    if (amatGetOpen(path, "NoClass", "", &file) != 0) return failRead(t, &file);
    ok = readPlain(file, *t, dataCode);
  } else if (opened != 0) {
    return failRead(t, &file);
  } else {
    char *version = amatGetClassVersion(&file);
    t->classDescription = amatGetClassDescription(&file);
    const bool current = version != nullptr && strcmp(version, "1.1") == 0;
    const bool old = version != nullptr && strcmp(version, "1.0") == 0;
    if (!current && !old) {
      amatSetMessage("Error when reading a trajectory object from file \"%.400s\",\n"
                     "because the version number (= %.400s) is not 1.0 or 1.1.\n",
                     path, version != nullptr ? version : "");
    }
    free(version);
    if (!current && !old) return failRead(t, &file);
    ok = current ? readCurrent(file, *t, dataCode, follow) : readOld(file, *t, dataCode);
  }
  if (!ok || !checkAbscissae(*t, path)) return failRead(t, &file);
  if (follow != nullptr && isRowType(typeOfCode(dataCode)) && t->nData > 0) {
    if (opened != 0 || follow->after <= 0) {
      // Only a current file's last data matrix is positioned for following.
      follow->before = follow->after = 0;
      amatGetClose(&file);
      return t;
    }
    follow->file = file;
    follow->trajectory = t;
    return t;
  }
  amatGetClose(&file);
  return t;
}

Trajectory *atrajReadFile(const char *path, int32_t dataCode) {
  return atrajRead(path, dataCode, nullptr);
}

void atrajFollowClose(TrajectoryFollow *follow) {
  if (follow == nullptr) return;
  amatGetClose(&follow->file);
  follow->file = amatGetFile{};
  follow->trajectory = nullptr;
}

int32_t atrajFollow(TrajectoryFollow *follow) {
  if (follow == nullptr || follow->file.stream == nullptr || follow->trajectory == nullptr ||
      follow->trajectory->nData < 1)
    return 0;
  Trajectory &t = *follow->trajectory;
  amatMatrix &m = t.data[t.nData - 1];
  const int32_t before = m.rowsRead > 0 ? m.rowsRead : m.nrow;
  FILE *stream = follow->file.stream;
  // The writer changed the file behind the stream: drop what it buffered (a seek
  // alone may keep a buffer that covers the target) and go back to the header.
  if (fflush(stream) != 0 || fseeko(stream, static_cast<off_t>(follow->before), SEEK_SET) != 0)
    return 0;
  follow->file.peeked = 0;
  const int result = amatGetMatrixAt(&follow->file, &m, 0, &follow->after);
  if (result != 0) {
    if (result >= 4) atrajFollowClose(follow);
    return 0;
  }
  const off_t after = ftello(stream);
  if (after < 0) {
    atrajFollowClose(follow);
  } else {
    follow->after = static_cast<int64_t>(after);
  }
  const int32_t now = m.rowsRead > 0 ? m.rowsRead : m.nrow;
  return now > before ? now - before : 0;
}
