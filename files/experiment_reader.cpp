// The experiment input reader. Which matrices and rows a file uses depends on its
// version (row 2 of the class matrix): 1.0 and 1.1 list parameters and states,
// 1.2 and later the initial-value rows of every variable; the experiment,
// method and settings matrices grew a few rows over the versions.
#include "files/experiment_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "files/amat.h"
#include "files/amat_internal.h"
#include "files/velkrun_layout.h"
#include "runtime/c_locale.h"
#include "runtime/messages.h"
#include "runtime/numeric_conversions.h"

namespace {

constexpr double kZeroWeight = 2.220446049250313e-14;

enum Item {
  kExperiment, kMethod, kSettings, kDim, kParamNames, kParam, kXNames, kX0, kXd0, kXscale,
  kTgrid, kInitialName, kInitialValue, kInitialDescription, kItemCount
};

constexpr const char *kItemNames[kItemCount] = {
    "experiment", "method", "settings", "dim", "param_names", "param", "x_names", "x0",
    "xd0", "xscale", "tgrid", "initialName", "initialValue", "initialDescription"};

void noStorage() {
  amatSetMessage("Not possible to allocate enough storage for velkrun input:\n%.400s\n",
                 strerror(errno != 0 ? errno : ENOMEM));
}

// Settings rows of each version, by field.
int32_t *settingsRow(VelkrunInput &r, int version, int row) {
  int32_t *common[7] = {&r.lprec, &r.lx, &r.lxd, &r.lu, &r.ly, &r.lz, &r.lw};
  if (row < 7) return common[row];
  if (version == 4) {
    int32_t *rest[6] = {&r.la, &r.lperf, &r.levent, &r.lres, &r.lshare, &r.lform};
    return row < 13 ? rest[row - 7] : nullptr;
  }
  if (version >= 1) {
    int32_t *rest[5] = {&r.lperf, &r.levent, &r.lres, &r.lshare, &r.lform};
    return row < 12 ? rest[row - 7] : nullptr;
  }
  int32_t *rest[3] = {&r.lperf, &r.levent, &r.lform};
  return row < 10 ? rest[row - 7] : nullptr;
}

// The matrices of one read, with the storage of the three fixed-size ones filled
// beforehand from the record: rows a file does not hold keep the record's values.
struct ReadItems {
  double experiment[7];
  double method[27];
  int32_t settings[13];
  int32_t dim[4];
  amatMatrix m[kItemCount];
  amatReadAllItem items[kItemCount];

  ReadItems(VelkrunInput &r, int version) {
    experimentValues(r.experiment, experiment, version >= 3);
    if (version < 3) experiment[6] = 0.0;
    methodValues(r.method, method);
    for (int row = 0; row < 13; ++row) {
      const int32_t *field = settingsRow(r, version, row);
      settings[row] = field != nullptr ? *field : 0;
    }
    memset(dim, 0, sizeof dim);
    for (int i = 0; i < kItemCount; ++i) {
      amatSetMatrix(kItemNames[i], 0, 0, voidMatrix, nullptr, &m[i]);
      items[i] = amatReadAllItem{&m[i], 0, 0, 0, 0, 0, 0};
    }
    setFixed(kExperiment, -7, doubleMatrix, experiment);
    setFixed(kMethod, -27, doubleMatrix, method);
    setFixed(kSettings, -13, integerMatrix, settings);
    setFixed(kDim, 4, integerMatrix, dim);
    for (Item i : {kParamNames, kXNames, kInitialName, kInitialDescription}) m[i].type = charMatrix;
    for (Item i : {kParam, kX0, kXd0, kXscale, kTgrid}) {
      m[i].type = doubleMatrix;
      m[i].ncol = 1;
    }
    m[kInitialValue].type = doubleMatrix;
    m[kInitialValue].ncol = 6;
    tie(kParam, kParamNames);
    for (Item i : {kX0, kXd0, kXscale}) tie(i, kXNames);
    tie(kInitialValue, kInitialName);
    tie(kInitialDescription, kInitialName);
  }
  ~ReadItems() {
    for (int i = 0; i < kItemCount; ++i) {
      if (i == kExperiment || i == kMethod || i == kSettings || i == kDim) continue;
      release(Item(i));
    }
  }
  ReadItems(const ReadItems &) = delete;
  ReadItems &operator=(const ReadItems &) = delete;

  bool found(Item i) const { return items[i].found != 0; }
  int32_t rows(Item i) const { return found(i) ? m[i].nrow : 0; }
  const double *doubles(Item i) const { return static_cast<const double *>(m[i].data); }
  char **texts(Item i) const { return static_cast<char **>(m[i].data); }
  // Takes over the rows of a character matrix (the caller frees them).
  char **take(Item i) {
    char **rows = found(i) ? texts(i) : nullptr;
    if (rows != nullptr) m[i].data = nullptr;
    return rows;
  }
  void release(Item i) {
    if (m[i].type == charMatrix) amatTextFree(texts(i), m[i].nrow);
    else free(m[i].data);
    m[i].data = nullptr;
  }
  // A file may declare a numeric matrix in single precision, which the matrix
  // reader keeps as floats; the record wants doubles. False when out of memory.
  bool widenFloats() {
    for (Item i : {kExperiment, kMethod, kParam, kX0, kXd0, kXscale, kTgrid, kInitialValue}) {
      amatMatrix &matrix = m[i];
      if (matrix.type != realMatrix || matrix.data == nullptr) continue;
      const int64_t n = int64_t(matrix.nrow) * matrix.ncol;
      const float *floats = static_cast<const float *>(matrix.data);
      if (i == kExperiment || i == kMethod) {
        // The floats lie at the start of the storage of doubles that holds them.
        float copy[27];
        memcpy(copy, floats, sizeof(float) * static_cast<size_t>(n));
        double *doubles = static_cast<double *>(matrix.data);
        for (int64_t k = 0; k < n; ++k) doubles[k] = copy[k];
      } else {
        double *doubles = static_cast<double *>(malloc(sizeof(double) * static_cast<size_t>(n > 0 ? n : 1)));
        if (doubles == nullptr) {
          noStorage();
          return false;
        }
        for (int64_t k = 0; k < n; ++k) doubles[k] = floats[k];
        free(matrix.data);
        matrix.data = doubles;
      }
      matrix.type = doubleMatrix;
    }
    return true;
  }

 private:
  void setFixed(Item i, int32_t nrow, int32_t type, void *data) {
    m[i].nrow = nrow;
    m[i].ncol = 1;
    m[i].type = type;
    m[i].data = data;
  }
  void tie(Item i, Item rowsOf) {
    items[i].rowDim = 1;
    items[i].rowIndex = rowsOf;
  }
};

void applyExperiment(VelkrunInput &r, const ReadItems &in, int version) {
  const double *v = in.experiment;
  ExperimentRecord &e = r.experiment;
  e.StartTime = v[0];
  e.StopTime = v[1];
  e.Increment = v[2];
  e.nInterval = truncInt(v[3]);
  e.Tolerance = v[4];
  if (version >= 3) {
    e.MaxFixedStep = v[5];
    e.Algorithm = truncInt(v[6]);
  } else {
    e.Algorithm = truncInt(v[5]);
  }
}

void applyMethod(VelkrunInput &r, const ReadItems &in, int version) {
  const double *v = in.method;
  MethodRecord &d = r.method;
  int32_t *integers[16] = {&d.grid, &d.nt,  &d.dense, &d.evgrid, &d.evu,   &d.evuord,
                           &d.error, &d.jac, &d.xd0c,  &d.f3,     &d.f4,    &d.f5,
                           &d.debug, &d.pdebug, &d.fmax, &d.ordmax};
  for (int k = 0; k < 16; ++k) *integers[k] = truncInt(v[k]);
  d.hmax = v[16];
  d.hmin = v[17];
  d.h0 = v[18];
  d.teps = v[19];
  d.eveps = v[20];
  d.eviter = truncInt(v[21]);
  d.delaym = v[22];
  if (version >= 1) {
    d.fexcep = truncInt(v[23]);
    d.tscale = v[24];
    d.shared = truncInt(v[25]);
    d.memkey = truncInt(v[26]);
  }
}

void applySettings(VelkrunInput &r, const ReadItems &in, int version) {
  // lshare first: the rule below overrides the file's row.
  for (int row = 0; row < 13; ++row) {
    int32_t *field = settingsRow(r, version, row);
    if (field != nullptr) *field = in.settings[row];
  }
  if (version >= 1 && r.method.grid == 5 && r.method.shared == 2) r.lshare = 1;
}

// Experiment values a run cannot use: a value that is not a finite number (each
// named), or a grid of more intervals than a run can count. v holds the rows as
// read, nInterval still a real.
bool experimentUsable(const double *v, int version, const char *path) {
  const char *const withMaxFixedStep[7] = {"StartTime", "StopTime",     "Increment", "nInterval",
                                           "Tolerance", "MaxFixedStep", "Algorithm"};
  const char *const without[6] = {"StartTime", "StopTime", "Increment",
                                  "nInterval", "Tolerance", "Algorithm"};
  const char *const *names = version >= 3 ? withMaxFixedStep : without;
  const int count = version >= 3 ? 7 : 6;
  char list[400] = "";
  size_t used = 0;
  for (int k = 0; k < count; ++k) {
    if (std::isfinite(v[k]) || used >= sizeof list) continue;
    // A NaN is named without the sign the reader may have given it.
    used += size_t(locSnprintf(list + used, sizeof list - used, "%s%s = %g", used > 0 ? ", " : "",
                               names[k], std::isnan(v[k]) ? std::fabs(v[k]) : v[k]));
  }
  if (used > 0) {
    amatSetMessage("Matrix \"experiment\" on file \"%.400s\"\nhas values that are not finite "
                   "numbers: %s.\n",
                   path, list);
    return false;
  }
  const double span = v[1] - v[0], increment = v[2], intervals = v[3];
  const double fromIncrement = increment > 0 && span > 0 ? std::round(span / increment) : 0.0;
  if (intervals > kMaxIntervals || fromIncrement > kMaxIntervals) {
    const bool byCount = intervals > kMaxIntervals;
    amatSetMessage("Matrix \"experiment\" on file \"%.400s\"\nasks for %.15g communication "
                   "intervals (%s), more than a simulation\ncan hold (at most %.0f).\n",
                   path, byCount ? intervals : fromIncrement,
                   byCount ? "nInterval" : "(StopTime - StartTime)/Increment", kMaxIntervals);
    return false;
  }
  return true;
}

// Method values that their integer fields cannot hold: NaN, an infinity, or a
// value whose integer part lies outside the int32 range (each named). v holds the
// rows as read.
bool methodUsable(const double *v, int version, const char *path) {
  struct Field {
    int row;
    const char *name;
  };
  static const Field kIntegerFields[] = {
      {0, "grid"},   {1, "nt"},     {2, "dense"},  {3, "evgrid"}, {4, "evu"},     {5, "evuord"},
      {6, "error"},  {7, "jac"},    {8, "xd0c"},   {9, "f3"},     {10, "f4"},     {11, "f5"},
      {12, "debug"}, {13, "pdebug"}, {14, "fmax"}, {15, "ordmax"}, {21, "eviter"}, {23, "fexcep"},
      {25, "shared"}, {26, "memkey"}};
  // Each value as it reads back exactly: "%g" would show -2147483649 as
  // -2.14748e+09, a value the field holds. Room for every field at full length
  // (", ", a name, " = " and at most 24 characters of value).
  char list[std::size(kIntegerFields) * 40] = "";
  size_t used = 0;
  for (const Field &f : kIntegerFields) {
    if (f.row > 22 && version < 1) continue;  // rows the file's version does not have
    const double x = v[f.row];
    if (x > -2147483649.0 && x < 2147483648.0) continue;
    char value[32];
    amat_internal::shortestText(x, false, value);
    const int n = locSnprintf(list + used, sizeof list - used, "%s%s = %s", used > 0 ? ", " : "",
                              f.name, value);
    if (n < 0) break;
    used += static_cast<size_t>(n);
  }
  if (used == 0) return true;
  amatSetMessage("Matrix \"method\" on file \"%.400s\"\nhas values that its integer fields "
                 "cannot hold: %s.\n",
                 path, list);
  return false;
}

// Kind and weight of an initial-value row from column 1 of the file.
void decodeKind(double c1, InitialRow &row) {
  row.weight = 0;
  if (c1 > kZeroWeight) {
    row.kind = kInitialDesired;
    row.weight = c1;
  } else if (c1 >= -kZeroWeight) {
    row.kind = kInitialFree;
  } else if (c1 < -1.5) {
    row.kind = kInitialContinue;
  } else {
    row.kind = kInitialFixed;
  }
}

// Column c (0-based) of row j of initialValue; 0 when the matrix is absent.
double initialValue(const ReadItems &in, int32_t j, int c) {
  if (!in.found(kInitialValue)) return 0.0;
  return in.doubles(kInitialValue)[j + int64_t(c) * in.m[kInitialValue].nrow];
}

// The record's names as a name list for amatTextIndex (none without rows).
amatMatrix namesOf(const VelkrunInput &r) {
  amatMatrix m;
  const bool rows = r.names != nullptr && r.rows != nullptr;
  amatSetMatrix("names", rows ? r.ni : 0, 0, charMatrix, rows ? r.names : nullptr, &m);
  return m;
}

// Element j of a one-column matrix; 0 when the file does not hold it.
double valueOf(const ReadItems &in, Item i, int64_t j) { return in.found(i) ? in.doubles(i)[j] : 0.0; }

bool reportUnmatched(const char *kind, const char *name, const char *path) {
  char line[1000];
  locSnprintf(line, sizeof line, "... %s \"%.400s\" in file \"%.400s\" ignored (not in model).\n",
              kind, name != nullptr ? name : "", path);
  dsMessage(kMessageInfo, line);
  return true;
}

// Versions 1.0 and 1.1, new record: parameters, states and free derivatives.
bool newFromOldLayout(VelkrunInput &r, ReadItems &in) {
  const int64_t np = in.rows(kParamNames), nx = in.rows(kXNames);
  const int64_t ni = np + 2 * nx;
  if (ni > INT32_MAX) {
    noStorage();
    return false;
  }
  const size_t count = static_cast<size_t>(ni > 0 ? ni : 1);
  r.names = static_cast<char **>(calloc(count, sizeof(char *)));
  r.rows = static_cast<InitialRow *>(calloc(count, sizeof(InitialRow)));
  if (r.names == nullptr || r.rows == nullptr) {
    noStorage();
    return false;
  }
  r.ni = int32_t(ni);
  r.np = r.ndp = int32_t(np);
  r.nx = int32_t(nx);
  char **params = in.texts(kParamNames), **states = in.texts(kXNames);
  for (int64_t j = 0; j < ni; ++j) {
    InitialRow &row = r.rows[j];
    row = InitialRow{};
    char **from = nullptr;
    if (j < np) {
      from = &params[j];
      row.value = valueOf(in, kParam, j);
      row.category = 1;
    } else if (j < np + nx) {
      from = &states[j - np];
      row.value = valueOf(in, kX0, j - np);
      row.category = 2;
    } else {
      row.kind = kInitialFree;
      row.category = 3;
    }
    if (from != nullptr && *from != nullptr) {
      r.names[j] = *from;  // taken over
      *from = nullptr;
    } else {
      r.names[j] = amat_internal::copyText("");
      if (r.names[j] == nullptr) {
        noStorage();
        return false;
      }
    }
  }
  return true;
}

// Versions 1.0 and 1.1 merged into a record: parameter and state values by name.
bool mergeOldLayout(VelkrunInput &r, ReadItems &in, const char *path) {
  const amatMatrix names = namesOf(r);
  struct Group {
    Item names, values;
    const char *kind;
  };
  for (const Group &g : {Group{kParamNames, kParam, "parameter"}, Group{kXNames, kX0, "state"}}) {
    if (!in.found(g.names)) continue;
    int *index = amatTextIndex(&names, &in.m[g.names], 0);
    if (index == nullptr) return false;
    for (int32_t j = 0; j < in.rows(g.names); ++j) {
      if (index[j] < 0) {
        reportUnmatched(g.kind, in.texts(g.names)[j], path);
        continue;
      }
      // Category, base type and nominal stay the model's: a name the file lists
      // among the parameters may be a state of the model, and the rows of each
      // category fill the model's vectors of that category.
      InitialRow &row = r.rows[index[j]];
      if (in.found(g.values)) row.value = in.doubles(g.values)[j];
      row.kind = kInitialFixed;
      row.weight = row.min = row.max = 0;
    }
    free(index);
  }
  return true;
}

// Versions 1.2 and later, new record: every row from initialName/initialValue.
bool newFromInitialRows(VelkrunInput &r, ReadItems &in, const char *path) {
  const int32_t ni = in.rows(kInitialName);
  r.rows = static_cast<InitialRow *>(calloc(static_cast<size_t>(ni > 0 ? ni : 1), sizeof(InitialRow)));
  if (r.rows == nullptr) {
    noStorage();
    return false;
  }
  r.ni = ni;
  r.names = in.take(kInitialName);
  r.descriptions = in.take(kInitialDescription);
  int64_t perCategory[9] = {0};
  for (int32_t j = 0; j < ni; ++j) {
    InitialRow &row = r.rows[j];
    decodeKind(initialValue(in, j, 0), row);
    row.value = initialValue(in, j, 1);
    row.min = initialValue(in, j, 2);
    row.max = initialValue(in, j, 3);
    const int32_t category = nearestInt(initialValue(in, j, 4));
    if (category < 1 || category > 8 || category == 7) {
      amatSetMessage("Matrix \"initial\" on file \"%.400s\"\nhas wrong variable type (= %d) in row %d.\n",
                     path, category, j + 1);
      return false;
    }
    const int32_t baseType = nearestInt(initialValue(in, j, 5));
    if (baseType < 0) {
      amatSetMessage("Matrix \"initial\" on file \"%.400s\"\nhas wrong variable base type (= %d) in "
                     "row %d (must be >=0).\n",
                     path, baseType, j + 1);
      return false;
    }
    row.category = uint8_t(category);
    row.attribute = uint16_t(baseType & 0xFFFF);
    ++perCategory[category];
  }
  const int64_t states = perCategory[2];
  if (states != perCategory[3]) {
    amatSetMessage("Matrix \"initial\" on file \"%.400s\" is wrong.\nnumber of states (=%d) is not "
                   "equal to number of state derivatives (=%d).\n",
                   path, int32_t(states), int32_t(perCategory[3]));
    return false;
  }
  const int64_t sum = perCategory[8] + 2 * states + perCategory[6] + perCategory[5] +
                      perCategory[4] + perCategory[1];
  if (sum != ni) {
    amatSetMessage("Matrix \"initial\" on file \"%.400s\" is wrong.\n(unexpected error; ni=%d, "
                   "ni_varType=%d).\n",
                   path, ni, int32_t(sum));
    return false;
  }
  r.ndp = r.np = int32_t(perCategory[1]);
  r.nip = r.nlp = 0;
  r.nx = int32_t(states);
  r.nu = int32_t(perCategory[5]);
  r.ny = int32_t(perCategory[4]);
  r.nw = int32_t(perCategory[6]);
  return true;
}

// Versions 1.2 and later merged into a record by name.
bool mergeInitialRows(VelkrunInput &r, ReadItems &in, const char *path) {
  if (!in.found(kInitialName) || !in.found(kInitialValue)) return true;
  const amatMatrix names = namesOf(r);
  int *index = amatTextIndex(&names, &in.m[kInitialName], 0);
  if (index == nullptr) return false;
  // Record rows the file has named so far.
  uint8_t *named = static_cast<uint8_t *>(calloc(static_cast<size_t>(r.ni > 0 ? r.ni : 1), 1));
  if (named == nullptr) {
    free(index);
    noStorage();
    return false;
  }
  char **descriptions = in.found(kInitialDescription) ? in.texts(kInitialDescription) : nullptr;
  bool ok = true;
  for (int32_t j = 0; ok && j < in.rows(kInitialName); ++j) {
    const int32_t n = index[j];
    if (n < 0) {
      reportUnmatched("initial variable", in.texts(kInitialName)[j], path);
      continue;
    }
    InitialRow &row = r.rows[n];
    // The last row of a name holds; that there were more is kept for the
    // initial-value problem's messages.
    if (named[n] != 0) row.repeated = 1;
    named[n] = 1;
    row.value = initialValue(in, j, 1);
    if (row.category == 8 && descriptions != nullptr) {
      if (r.descriptions == nullptr)
        r.descriptions = static_cast<char **>(calloc(static_cast<size_t>(r.ni), sizeof(char *)));
      char *text = descriptions[j] != nullptr ? amat_internal::copyText(descriptions[j]) : nullptr;
      if (r.descriptions == nullptr || (descriptions[j] != nullptr && text == nullptr)) {
        noStorage();
        ok = false;
        break;
      }
      // The text replaced is not released: a model's record shows its own texts.
      r.descriptions[n] = text;
    }
    decodeKind(initialValue(in, j, 0), row);
    row.min = initialValue(in, j, 2);
    row.max = initialValue(in, j, 3);
  }
  free(named);
  free(index);
  return ok;
}

int versionIndex(const char *version) {
  static const char *const kVersions[5] = {"1.0", "1.1", "1.2", "1.3", "1.4"};
  for (int i = 0; version != nullptr && i < 5; ++i)
    if (strcmp(version, kVersions[i]) == 0) return i;
  return -1;
}

bool negativeCount(const VelkrunInput &r, const char *path) {
  const struct {
    const char *name;
    int32_t value;
  } counts[] = {{"np", r.np}, {"nx", r.nx}, {"ny", r.ny}, {"nu", r.nu},
                {"nw", r.nw}, {"ni", r.ni}, {"ntgrid", r.ntgrid}};
  for (const auto &c : counts) {
    if (c.value >= 0) continue;
    amatSetMessage("Programming error detected when reading velkrun input file \"%.400s\":\n"
                   "Function avelkrunRead is called with wrong value of variable\n\"%.400s\" (must "
                   "be >= 0).\n",
                   path, c.name);
    return true;
  }
  return false;
}

// Steps 3 onwards on an open file; false with the message set.
bool readInto(VelkrunInput &r, amatGetFile &file, int version, bool merge, const char *path) {
  ReadItems in(r, version);
  if (amatReadAll(&file, in.items, kItemCount) != 0 || !in.widenFloats()) return false;
  if (in.found(kExperiment)) {
    if (version < 3 && in.m[kExperiment].nrow != 6) {
      amatSetMessage("Matrix \"experiment\" on file \"%.400s\"\nhas %d instead of 6 rows (file "
                     "version number < 1.3).\n",
                     path, in.m[kExperiment].nrow);
      return false;
    }
    if (!experimentUsable(in.experiment, version, path)) return false;
    applyExperiment(r, in, version);
  }
  if (in.found(kMethod)) {
    if (!methodUsable(in.method, version, path)) return false;
    applyMethod(r, in, version);
  }
  if (in.found(kSettings)) applySettings(r, in, version);
  if (version <= 1) {
    if (!(merge ? mergeOldLayout(r, in, path) : newFromOldLayout(r, in))) return false;
  }
  if (in.found(kTgrid)) {
    if (r.ntgrid > 0) free(r.tgrid);
    r.tgrid = static_cast<double *>(in.m[kTgrid].data);
    r.ntgrid = in.m[kTgrid].nrow;
    in.m[kTgrid].data = nullptr;
  }
  if (version >= 2) {
    if (merge) return mergeInitialRows(r, in, path);
    return newFromInitialRows(r, in, path);
  }
  return true;
}

}  // namespace

VelkrunInput *avelkrunRead(const char *path, VelkrunInput *record) {
  if (path == nullptr) {
    amat_internal::nullPointerMessage();
    return nullptr;
  }
  const bool merge = record != nullptr;
  if (merge && negativeCount(*record, path)) return nullptr;
  VelkrunInput *r = merge ? record : avelkrunNew();
  if (r == nullptr) return nullptr;
  auto fail = [&]() -> VelkrunInput * {
    if (!merge) {
      avelkrunDestroy(r);
      free(r);
    }
    return nullptr;
  };
  amatGetFile file;
  if (amatGetOpen(path, "Avelkrun", nullptr, &file) != 0) return fail();
  char *version = amatGetClassVersion(&file);
  const int index = versionIndex(version);
  if (index < 0) {
    amatSetMessage("Not possible to read velkrun input file \"%.400s\",\nbecause its version "
                   "number (= \"%.400s\") is not one of 1.0, 1.1, 1.2, 1.3 and 1.4.\n",
                   path, version != nullptr ? version : "");
    free(version);
    amatGetClose(&file);
    return fail();
  }
  free(version);
  if (!readInto(*r, file, index, merge, path)) return fail();
  return r;
}
