// libFuzzer target over the write-then-read round trip of the matrix files: the
// input describes matrices of every type (names valid or not, values with NaN,
// infinities and denormals, character rows with escapes and line ends), the class
// rows, a matrix written row by row, an experiment record for the final-state
// writer and name lists; they are written in the text or the binary format and
// read back. What a writer accepts must read back as it was, up to the losses the
// formats keep by design (README): floats in the text format to 8 significant
// digits, a row's final '\r' in the text format, an empty character row read as
// none in the binary format, trailing blanks when the reader trims them. A name
// the reader cannot read back from the file's format must be refused. Built and
// run by scripts/fuzz-amat.sh.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/amat.h"
#include "files/experiment_reader.h"
#include "files/velkrun_input.h"
#include "fuzz_input.h"
#include "fuzz_input_file.h"

namespace {

using fuzz_input::Input;

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "round trip: %s\nmessage: %s\n", what.c_str(), amatGetMessage());
  std::abort();
}

const std::string &filePath() {
  static const std::string path = fuzzInputPath("amat-roundtrip");
  return path;
}

// The binary format holds any name its reader compares in full (100 characters);
// a text declaration also ends a name at a blank, '(' or a control character.
bool readableName(const std::string &name, int format) {
  if (name.size() > 100) return false;
  if (format == 1) return true;
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= ' ' || c == 0x7f || c == '(') return false;
  return true;
}

// A character row as the reader gives it back (null and "" alike).
std::string expectedRow(const char *row, bool text, bool trimmed) {
  std::string r = row != nullptr ? row : "";
  if (text && !r.empty() && r.back() == '\r') r.pop_back();
  if (trimmed)
    while (!r.empty() && (r.back() == ' ' || (r.back() >= '\t' && r.back() <= '\r'))) r.pop_back();
  return r;
}

// Double to float without the undefined conversion of a value beyond the range.
float toFloat(double v) {
  if (std::isnan(v)) return static_cast<float>(v);
  if (v > FLT_MAX) return HUGE_VALF;
  if (v < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(v);
}

std::string both(double want, double got) {
  char text[80];
  std::snprintf(text, sizeof text, ": %.17g for %.17g", got, want);
  return text;
}

bool sameReal(double want, double got) {
  if (std::isnan(want)) return std::isnan(got);
  return want == got && std::signbit(want) == std::signbit(got);
}

// A value as the text format gives it back. A whole matrix clamps infinities to the
// largest finite value and writes integral values as integers (a zero loses its
// sign); a float keeps 8 significant digits. Rows written one by one are printed
// as they are.
double textValue(double v, bool single, bool rowWise) {
  if (std::isnan(v)) return v;
  const double largest = single ? FLT_MAX : DBL_MAX;
  if (!rowWise) v = std::fmax(-largest, std::fmin(largest, v));
  if (!rowWise && v == std::trunc(v) && std::fabs(v) <= (single ? 100000.0 : 1e7)) return v + 0.0;
  if (!single || !std::isfinite(v)) return v;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.7E", v);
  return std::strtof(buffer, nullptr);
}

struct Written {
  bool rowWise = false;  // written by amatPutRinit and its rows
  std::string name;
  int32_t type;  // as read back: row types come back flat
  int32_t nrow, ncol;
  std::vector<double> values;     // column-major, numeric types
  std::vector<std::string> rows;  // charMatrix
  std::vector<bool> nullRows;
};

struct RoundTrip {
  Input &in;
  int format;
  int binTrans;
  char padChar;
  std::vector<Written> written;

  explicit RoundTrip(Input &input) : in(input) {
    const uint8_t how = in.byte();
    format = how & 1;
    binTrans = (how >> 1) & 1;
    padChar = how & 4 ? ' ' : '\0';
  }

  std::string name() {
    static const char *const kNames[] = {"a", "data_1", "Aclass", "x.y[2]", "ünï", "n)"};
    const uint8_t b = in.byte();
    if (b < 200) return kNames[b % 6] + std::to_string(written.size());
    return in.text(110);
  }

  double element(int32_t type) {
    if (type == integerMatrix) return static_cast<double>(static_cast<int32_t>(in.word()));
    const double v = in.real();
    return type == realMatrix || type == realRowMatrix ? static_cast<double>(toFloat(v)) : v;
  }

  void putMatrix(amatPutFile &file) {
    Written w;
    const int32_t type = in.byte() % 6 + 1;
    w.name = name();
    w.nrow = in.byte() % 6;
    w.ncol = type == charMatrix ? 0 : in.byte() % 6;
    w.type = type == realRowMatrix ? realMatrix : type == doubleRowMatrix ? doubleMatrix : type;
    std::vector<int32_t> ints;
    std::vector<float> floats, floatRows;
    std::vector<double> doubles, doubleRows;
    std::vector<std::string> texts;
    std::vector<const char *> rows;
    std::vector<void *> rowPointers;
    void *data = nullptr;
    if (type == charMatrix) {
      for (int32_t i = 0; i < w.nrow; ++i) texts.push_back(in.text(40));
      for (int32_t i = 0; i < w.nrow; ++i) {
        const bool none = in.byte() == 0;
        rows.push_back(none ? nullptr : texts[i].c_str());
        w.rows.push_back(none ? "" : texts[i]);
        w.nullRows.push_back(none);
      }
      data = rows.data();
    } else {
      const size_t n = static_cast<size_t>(w.nrow) * static_cast<size_t>(w.ncol);
      for (size_t k = 0; k < n; ++k) w.values.push_back(element(type));
      for (double v : w.values) {
        ints.push_back(type == integerMatrix ? static_cast<int32_t>(v) : 0);
        floats.push_back(toFloat(v));
        doubles.push_back(v);
      }
      if (type == integerMatrix) data = ints.data();
      if (type == realMatrix) data = floats.data();
      if (type == doubleMatrix) data = doubles.data();
      if (type == realRowMatrix || type == doubleRowMatrix) {
        // Row i holds the elements (i, 0 ... ncol - 1).
        floatRows.resize(n);
        doubleRows.resize(n);
        for (int32_t i = 0; i < w.nrow; ++i)
          for (int32_t j = 0; j < w.ncol; ++j) {
            floatRows[i * w.ncol + j] = floats[i + j * w.nrow];
            doubleRows[i * w.ncol + j] = doubles[i + j * w.nrow];
          }
        for (int32_t i = 0; i < w.nrow; ++i)
          rowPointers.push_back(type == realRowMatrix
                                    ? static_cast<void *>(floatRows.data() + i * w.ncol)
                                    : static_cast<void *>(doubleRows.data() + i * w.ncol));
        data = rowPointers.data();
      }
    }
    amatMatrix m;
    amatSetMatrix(w.name.c_str(), w.nrow, w.ncol, type, data, &m);
    if (type == realRowMatrix || type == doubleRowMatrix) m.rowCapacity = w.nrow;
    std::vector<std::string> comments;
    std::vector<const char *> commentRows;
    const bool commented = format == 0 && type != charMatrix && in.flag();
    if (commented) {
      for (int32_t i = 0; i < w.nrow; ++i) comments.push_back(in.text(30));
      for (const std::string &c : comments) commentRows.push_back(c.c_str());
    }
    const int result = amatPutMatrix(&file, &m, nullptr, commented ? commentRows.data() : nullptr,
                                     commented ? 1 + in.byte() % 40 : 0, padChar);
    if (readableName(w.name, format) != (result == 0))
      fail("matrix \"" + w.name + "\": written " + std::to_string(result == 0));
    if (result == 0) written.push_back(w);
  }

  void putRows(amatPutFile &file) {
    Written w;
    const bool doubles = in.flag();
    w.name = name();
    w.rowWise = true;
    w.type = doubles ? doubleMatrix : realMatrix;
    w.ncol = in.byte() % 5;
    const int result = amatPutRinit(&file, w.name.c_str(), w.ncol, w.type);
    if (!binTrans || format > 1) return;
    if (readableName(w.name, format) != (result == 0))
      fail("rows \"" + w.name + "\": written " + std::to_string(result == 0));
    if (result != 0) return;
    std::vector<std::vector<double>> rows(in.byte() % 5);
    for (std::vector<double> &row : rows) {
      row.resize(static_cast<size_t>(w.ncol));
      for (double &v : row) v = doubles ? in.real() : static_cast<double>(toFloat(in.real()));
      std::vector<float> f;
      for (double v : row) f.push_back(toFloat(v));
      const int flush = in.flag();
      const int r = doubles ? amatPutRdouble(&file, row.data(), flush)
                            : amatPutRfloat(&file, f.data(), flush);
      if (r != 0) fail("a row of \"" + w.name + "\"");
    }
    if (amatPutRclose(&file) != 0) fail("closing the rows of \"" + w.name + "\"");
    w.nrow = static_cast<int32_t>(rows.size());
    for (int32_t j = 0; j < w.ncol; ++j)
      for (const std::vector<double> &row : rows) w.values.push_back(row[static_cast<size_t>(j)]);
    written.push_back(w);
  }

  void check(const Written &w, const amatMatrix &r, bool trimmed) {
    const std::string what = "matrix \"" + w.name + "\"";
    if (r.name == nullptr || w.name != r.name) fail(what + ": another name");
    if (r.type != w.type) fail(what + ": type " + std::to_string(r.type));
    if (r.nrow != w.nrow) fail(what + ": rows " + std::to_string(r.nrow));
    if (w.type == charMatrix) {
      const char *const *rows = static_cast<const char *const *>(r.data);
      for (int32_t i = 0; i < w.nrow; ++i) {
        const std::string want =
            expectedRow(w.nullRows[i] ? nullptr : w.rows[i].c_str(), format == 0, trimmed);
        if (expectedRow(rows[i], false, false) != want)
          fail(what + ": row " + std::to_string(i) + " \"" + (rows[i] ? rows[i] : "(null)") +
               "\" for \"" + want + "\"");
      }
      return;
    }
    const bool empty = int64_t{w.nrow} * w.ncol == 0;
    if (!empty && r.ncol != w.ncol) fail(what + ": columns " + std::to_string(r.ncol));
    for (size_t k = 0; !empty && k < w.values.size(); ++k) {
      const bool single = w.type == realMatrix;
      double want = single ? toFloat(w.values[k]) : w.values[k], got;
      if (format == 0 && w.type != integerMatrix) want = textValue(want, single, w.rowWise);
      if (w.type == integerMatrix) {
        got = static_cast<const int32_t *>(r.data)[k];
      } else if (single) {
        got = static_cast<const float *>(r.data)[k];
      } else {
        got = static_cast<const double *>(r.data)[k];
      }
      if (!sameReal(want, got)) fail(what + ": element " + std::to_string(k) + both(want, got));
    }
  }

  void go() {
    const std::string className = in.flag() ? "NoClass" : "Test";
    const std::string description = in.text(60);
    amatPutFile file;
    if (amatPutOpen(filePath().c_str(), format, binTrans, className == "Test" ? "Test" : "", "1.0",
                    description.c_str(), &file) != 0)
      fail("open for writing");
    const int matrices = in.byte() % 6;
    for (int k = 0; k < matrices; ++k) putMatrix(file);
    if (in.flag()) putRows(file);
    if (amatPutClose(&file) != 0) fail("close");
    // A binary file without class and matrices is empty: no format to tell.
    if (format == 1 && className != "Test" && written.empty()) return;

    amatGetFile back;
    if (amatGetOpen(filePath().c_str(), className.c_str(), className == "Test" ? "1.0" : nullptr,
                    &back) != 0)
      fail("open for reading");
    // Without a class matrix nothing on the file tells the storage order: the
    // reader is told, as a program that wrote the file knows it.
    if (className != "Test") back.binTrans = binTrans;
    if (className == "Test") {
      char *d = amatGetClassDescription(&back);
      if (expectedRow(d, false, false) !=
          expectedRow(description.c_str(), format == 0, format == 1))
        fail("class description \"" + std::string(d ? d : "(null)") + "\"");
      free(d);
    }
    const bool trimmed = padChar == ' ';
    for (const Written &w : written) {
      amatMatrix r;
      amatInit(&r);
      if (amatGetMatrix(&back, &r, 0, nullptr, trimmed) != 0) fail("reading \"" + w.name + "\"");
      check(w, r, trimmed && format == 1);
      amatFree(&r);
    }
    amatMatrix end;
    amatInit(&end);
    if (amatGetNext(&back, &end) != 3) fail("more on the file than was written");
    amatFree(&end);
    amatGetClose(&back);
  }
};

// The final-state writer: what it writes reads back as the record held it.
void finalStates(Input &in) {
  VelkrunInput r;
  avelkrunInit(&r);
  ExperimentRecord &e = r.experiment;
  e.StartTime = in.real();
  e.StopTime = in.real();
  e.Increment = in.real();
  e.nInterval = static_cast<int32_t>(in.word());
  e.Tolerance = in.real();
  e.MaxFixedStep = in.real();
  e.Algorithm = in.byte();
  r.method.hmax = in.real();
  r.method.fmax = static_cast<int32_t>(in.word());
  r.lx = in.byte();
  r.ni = in.byte() % 6;
  const bool described = in.flag();
  r.names = static_cast<char **>(calloc(static_cast<size_t>(r.ni) + 1, sizeof(char *)));
  r.descriptions = described
                       ? static_cast<char **>(calloc(static_cast<size_t>(r.ni) + 1, sizeof(char *)))
                       : nullptr;
  r.rows = static_cast<InitialRow *>(calloc(static_cast<size_t>(r.ni) + 1, sizeof(InitialRow)));
  for (int32_t j = 0; j < r.ni; ++j) {
    // Variable names start with a letter; an empty one leaves its row out.
    r.names[j] = strdup(in.byte() < 16 ? "" : ("v" + in.text(30)).c_str());
    if (described) r.descriptions[j] = strdup(in.text(30).c_str());
    InitialRow &row = r.rows[j];
    row.value = in.real();
    row.weight = in.real();
    row.min = in.real();
    row.max = in.real();
    row.kind = in.byte() % 4;
    // A record of a model: the categories of its variables (0: none, the row is
    // not written), every state (2) followed by its derivative (3).
    static const uint8_t kCategories[] = {0, 1, 2, 4, 5, 6, 8, 1};
    const bool derivative = j > 0 && r.rows[j - 1].category == 2;
    row.category = derivative ? 3 : kCategories[in.byte() % 8];
    if (row.category == 2 && j + 1 == r.ni) row.category = 1;
    if ((row.category == 2 || derivative) && r.names[j][0] == '\0') {
      free(r.names[j]);
      r.names[j] = strdup(("x" + std::to_string(j)).c_str());
    }
    row.attribute = static_cast<uint16_t>(in.word());
  }
  const int format = in.byte() & 1;
  const std::string description = in.text(40);
  if (avelkrunWrite(filePath().c_str(), format, r, description.c_str()) != 0) fail("final states");

  amatGetFile back;
  if (amatGetOpen(filePath().c_str(), "Avelkrun", "1.4", &back) != 0) fail("final states: open");
  amatMatrix m;
  amatInit(&m);
  if (amatGetNext(&back, &m) != 0 || m.nrow != 7 || m.type != doubleMatrix) fail("experiment");
  const double *x = static_cast<const double *>(m.data);
  const double want[7] = {e.StartTime, e.StopTime,     e.Increment,        double(e.nInterval),
                          e.Tolerance, e.MaxFixedStep, double(e.Algorithm)};
  for (int k = 0; k < 7; ++k)
    if (!sameReal(format == 0 ? textValue(want[k], false, false) : want[k], x[k]))
      fail("experiment value " + std::to_string(k) + both(want[k], x[k]));
  amatFree(&m);
  for (const char *skipped : {"method", "settings"}) {
    if (amatGetNext(&back, &m) != 0 || m.name == nullptr || strcmp(m.name, skipped) != 0)
      fail(skipped);
    amatFree(&m);
  }
  std::vector<int32_t> kept;
  for (int32_t j = 0; j < r.ni; ++j)
    if (r.rows[j].category != 0 && r.names[j][0] != '\0') kept.push_back(j);
  const int32_t k = static_cast<int32_t>(kept.size());
  if (amatGetNext(&back, &m) != 0 || m.nrow != k) fail("initialName");
  for (int32_t i = 0; i < k; ++i) {
    const char *got = static_cast<char **>(m.data)[i];
    if (expectedRow(got, false, false) != expectedRow(r.names[kept[i]], format == 0, format == 1))
      fail("initialName row " + std::to_string(i));
  }
  amatFree(&m);
  if (amatGetNext(&back, &m) != 0 || m.nrow != k || (k > 0 && m.ncol != 6)) fail("initialValue");
  for (int32_t i = 0; i < k; ++i) {
    const InitialRow &row = r.rows[kept[i]];
    const double *v = static_cast<const double *>(m.data);
    const double first = row.kind == kInitialFixed      ? -1
                         : row.kind == kInitialContinue ? -2
                                                        : row.weight;
    const double columns[6] = {
        first, row.value, row.min, row.max, double(row.category), double(row.attribute)};
    for (int c = 0; c < 6; ++c)
      if (!sameReal(format == 0 ? textValue(columns[c], false, false) : columns[c], v[i + c * k]))
        fail("initialValue (" + std::to_string(i) + "," + std::to_string(c) + ")" +
             both(columns[c], v[i + c * k]));
  }
  amatFree(&m);
  if (described) {
    if (amatGetNext(&back, &m) != 0 || m.nrow != k) fail("initialDescription");
    for (int32_t i = 0; i < k; ++i) {
      const char *got = static_cast<char **>(m.data)[i];
      if (expectedRow(got, false, false) !=
          expectedRow(r.descriptions[kept[i]], format == 0, format == 1))
        fail("initialDescription row " + std::to_string(i));
    }
    amatFree(&m);
  }
  if (amatGetNext(&back, &m) != 3) fail("more final states than written");
  amatFree(&m);
  amatGetClose(&back);

  // The experiment input reader takes the file back as a record, unless its
  // experiment values are ones no run can use (as read back: the text format writes
  // an infinity as the largest finite value): not finite numbers, or more
  // communication intervals than a run counts.
  auto asRead = [&](double v) { return format == 0 ? textValue(v, false, false) : v; };
  const double start = asRead(e.StartTime), stop = asRead(e.StopTime), step = asRead(e.Increment);
  bool usable = e.nInterval < INT32_MAX;
  for (double v : {start, stop, step, asRead(e.Tolerance), asRead(e.MaxFixedStep)})
    usable = usable && std::isfinite(v);
  if (usable && step > 0 && stop - start > 0 && std::round((stop - start) / step) > kMaxIntervals)
    usable = false;
  VelkrunInput *read = avelkrunRead(filePath().c_str(), nullptr);
  if (!usable) {
    if (read != nullptr) fail("final states: the reader takes experiment values no run can use");
    avelkrunDestroy(&r);
    return;
  }
  if (read == nullptr) fail("final states: the reader refuses them");
  if (read->ni != k) fail("final states: " + std::to_string(read->ni) + " rows read back");
  for (int32_t i = 0; i < k; ++i) {
    const InitialRow &row = r.rows[kept[i]], &got = read->rows[i];
    if (expectedRow(read->names[i], false, false) !=
        expectedRow(r.names[kept[i]], format == 0, format == 1))
      fail("final states: name of row " + std::to_string(i));
    const double value = format == 0 ? textValue(row.value, false, false) : row.value;
    if (!sameReal(value, got.value) || got.category != row.category)
      fail("final states: row " + std::to_string(i) + both(value, got.value));
  }
  avelkrunDestroy(read);
  free(read);
  avelkrunDestroy(&r);
}

// Name lists: generated names, written and read back, find their rows again.
void nameLists(Input &in) {
  const std::string prefix = in.text(12);
  const int n = in.byte() % 12;
  char **names = amatTextDefault(prefix.c_str(), n);
  if (names == nullptr) fail("default names");
  // Some rows replaced by input texts (duplicates and nulls among them).
  for (int i = 0; i < n; ++i) {
    const uint8_t b = in.byte();
    if (b < 32) {
      free(names[i]);
      names[i] = b < 4 ? nullptr : strdup(in.text(20).c_str());
    } else if (b < 64 && i > 0 && names[i - 1] != nullptr) {
      free(names[i]);
      names[i] = strdup(names[i - 1]);
    }
  }
  const int format = in.byte() & 1;
  amatMatrix list;
  amatSetMatrix("names", n, 0, charMatrix, names, &list);
  amatWriteMatrixFile(filePath().c_str(), format, list);
  amatMatrix back;
  amatInit(&back);
  if (amatReadSingle(filePath().c_str(), &back) != 0 || back.nrow != n) fail("name list");
  int *index = amatTextIndex(&back, &list, 0);
  if (index == nullptr) fail("name index");
  const char *const *rows = static_cast<const char *const *>(back.data);
  for (int i = 0; i < n; ++i) {
    const bool findable = names[i] != nullptr && names[i][0] != '\0' &&
                          expectedRow(names[i], format == 0, format == 1) == names[i];
    if (!findable) continue;
    if (index[i] < 0 || rows[index[i]] == nullptr || strcmp(rows[index[i]], names[i]) != 0)
      fail("name \"" + std::string(names[i]) + "\" not found again");
  }
  free(index);
  const int resized = in.byte() % 14;
  names = amatTextResize(names, n, resized, prefix.c_str());
  if (names == nullptr && resized > 0) fail("resize");
  amatTextFree(names, resized);
  amatFree(&back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in(data, size);
  switch (in.byte() % 3) {
    case 0:
      RoundTrip(in).go();
      break;
    case 1:
      finalStates(in);
      break;
    default:
      nameLists(in);
      break;
  }
  return 0;
}
