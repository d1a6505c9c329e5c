/*
 * Computes the initial values of a model from its initial rows. initialValues checks ranges first,
 * then classifies each row as tuner, residue or desired value. From those counts it picks start
 * from known values, the nonlinear solver (falling back to optimization) or optimization.
 * ElementMap ties the rows, in order, to consecutive elements of their category's vector.
 * forEachVariableRow builds a fresh map for each of the three passes (seedRows, fillData,
 * updateRows), so every pass maps a row to the same element. The continue flag in the settings
 * record is set by countRows; it then decides both the action and how evaluateAt treats a
 * terminate at the start.
 */
#include "solvers/initial_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "driver/driver_setup.h"
#include "files/velkrun_input.h"
#include "runtime/block_records.h"
#include "runtime/c_locale.h"
#include "runtime/declaration_store.h"
#include "runtime/dsblock.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "runtime/model_errors.h"
#include "runtime/typed_storage.h"
#include "solvers/initial_values_internal.h"

namespace {

// A zero nominal gives 1, any other gives its magnitude: -2.5 gives 2.5.
double nominalScale(double nominal) { return nominal != 0 ? std::fabs(nominal) : 1.0; }

void say(int32_t level, const char *text) { dsMessage(level, text); }

dsInstance &rec() { return *dsCurrentRecord(); }

// Index 0 marks an absent vector and gives null.
double *realAt(dsIndex index) { return index != 0 ? dsRealStorage(index) : nullptr; }

// Where the value of each initial row lives while the model runs: rows map to
// consecutive elements of their category's vector in row order; auxiliaries are
// found through the declaration store.
class ElementMap {
 public:
  // Every cursor starts at 0. States and derivatives take NXMAX as their capacity. The model's own
  // output and auxiliary storage is resolved once, at the current T with the start states,
  // derivatives and inputs.
  ElementMap() {
    dsInstance &r = rec();
    const DriverState &d = r.driver;
    vector_[kCategoryParameter] = {realAt(r.dsuse.parameters.valueIndex),
                                   r.dsuse.parameters.valueCount};
    vector_[kCategoryState] = {realAt(d.vec.x0), d.size.NXMAX};
    vector_[kCategoryDerivative] = {realAt(d.vec.xd0), d.size.NXMAX};
    vector_[kCategoryOutput] = {realAt(d.vec.y), d.size.NY};
    vector_[kCategoryInput] = {realAt(d.vec.u), d.size.NU};
    vector_[kCategoryAuxiliary] = {realAt(d.vec.w), d.size.NW};
    scale_ = realAt(d.vec.scale);
    double t = d.T;
    const ModelEvaluationArgs args =
        dsblockEvaluationArgs(&t, realAt(d.vec.x0), realAt(d.vec.xd0), realAt(d.vec.u));
    modelOutputs_ = args.outputs;
    modelAuxiliaries_ = args.auxiliaries;
  }

  // The element of the next row of `category`; null when the category has no
  // element left (the rows do not match the declarations).
  double *next(int32_t category) {
    // The cursor advances even when the position is out of range, so after a mismatch every
    // further row of that category also gets null. Example: the third output row takes position 2
    // and returns y + 2 only when NY > 2.
    if (category < 1 || category > kCategoryAuxiliary) return nullptr;
    Vector &v = vector_[category];
    int32_t position = category == kCategoryAuxiliary ? nextAuxiliary() : next_[category]++;
    last_ = position;
    if (v.data == nullptr || position < 0 || position >= v.count) return nullptr;
    return v.data + position;
  }
  // Position of the element that next() returned last.
  int32_t lastPosition() const { return last_; }
  // The position passed is the one next() just returned for a state row.
  double *scale(int32_t position) { return scale_ != nullptr ? scale_ + position : nullptr; }
  // The model's own copy of an output or auxiliary (its signal storage).
  void setModelCopy(int32_t category, int32_t position, double value) {
    double *section = category == kCategoryOutput ? modelOutputs_
                      : category == kCategoryAuxiliary ? modelAuxiliaries_
                                                       : nullptr;
    if (section != nullptr) section[position] = value;
  }

 private:
  struct Vector {
    double *data;
    int32_t count;
  };
  // The cursor persists between calls, so successive auxiliary rows take successive auxiliary
  // descriptors across both the non-alias and the alias entries. Example: index 107 with an
  // auxiliary offset of 100 gives position 7. Once the descriptors run out it returns -1, and
  // next() returns null.
  int32_t nextAuxiliary() {
    const DeclarationStore &s = rec().declarations;
    const int32_t total = s.nonAliasCount + s.aliasCount;
    while (s.descriptors != nullptr && auxiliaryCursor_ < total) {
      const VariableDescriptor &v = s.descriptors[auxiliaryCursor_++];
      if (v.kind == kCategoryAuxiliary) return v.index - s.offset[kSlotAuxiliaries];
    }
    return -1;
  }

  // These arrays are indexed by category number. Element 0 is never used, since next() refuses
  // categories below 1.
  Vector vector_[kCategoryAuxiliary + 1] = {};
  int32_t next_[kCategoryAuxiliary + 1] = {};
  int32_t auxiliaryCursor_ = 0;
  int32_t last_ = -1;
  double *scale_ = nullptr;
  double *modelOutputs_ = nullptr;
  double *modelAuxiliaries_ = nullptr;
};

// The flag is kept in the settings record, so it is shared by every call. Nothing in this file
// clears it.
bool continueFlagSet() {
  const SettingsRecord *settings = dsSettingsRecord();
  return settings != nullptr && settings->raiseAtInitial != 0;
}

void setContinueFlag() {
  SettingsRecord *settings = dsSettingsRecord();
  if (settings != nullptr) settings->raiseAtInitial = 1;
}

}  // namespace

namespace {

// The model at (x, xd, u): derivatives (or residuals) into f, outputs into y and
// auxiliaries into w; at the start (startFlag) a terminate request is judged by
// the continue flag and an event iteration follows. 0 ok, 1 failure (reported).
int32_t evaluateAt(double *x, double *xd, double *u, double *f, double *y, double *w,
                   int32_t startFlag) {
  dsInstance &r = rec();
  DriverState &d = r.driver;
  // Request code 7 is used when the start time is not before the stop time; otherwise the code is
  // 0.
  fint request[3] = {r.settings.startTime >= r.settings.stopTime ? 7 : 0, 0, 0};
  fint status = 0;
  if (d.size.NX > 0) {
    dsblockF(&d.blockNumber, request, &d.T, x, xd, u, f, &status);
    // Statuses -995 to -990 count as success. A -999 at the start becomes 0 only with the continue
    // flag; otherwise it fails below with the generic message after the log line.
    if (status >= -995 && status <= -990) status = 0;
    if (startFlag != 0 && status == -999) {
      if (continueFlagSet()) {
        modelLogText("Ignoring terminate at starting point and continuing simulating.");
        status = 0;
      } else {
        modelLogText("Error: Terminate command at starting point.");
      }
    }
  }
  // With NX 0 the derivative call is skipped and status stays 0, so outputs and auxiliaries are
  // still computed. Each later call needs every earlier one to have succeeded.
  if (status == 0 && d.size.NY > 0) {
    dsblockG(&d.blockNumber, &request[0], &d.T, x, xd, u, y, &status);
  }
  if (status == 0 && d.size.NW > 0) {
    dsblockK(&d.blockNumber, &request[0], &d.T, x, xd, u, w, &status);
  }
  if (status != 0) {
    say(kMessageError, "error when evaluating model.\n");
    return 1;
  }
  // The event iteration runs only at the start with the continue flag. Its info does not change
  // the return value.
  if (startFlag != 0 && continueFlagSet()) {
    fint info = 0;
    fint flags[4] = {0, 0, 0, 0};
    fint dimnew[2] = {d.size.NX, d.size.NZ};
    fint priority = 50;
    double tevent[2] = {d.T, d.T};
    dsblockV(&d.blockNumber, &request[0], flags, &d.T, x, xd, u, realAt(d.vec.z), nullptr,
             tevent, dimnew, &priority, nullptr, &info);
  }
  return 0;
}

}  // namespace

int32_t initialEvaluate(int32_t startFlag, InitialValueData &data) {
  DriverState &d = rec().driver;
  SettingsRecord *settings = dsSettingsRecord();
  // The change counter rises only for evaluations made during solving (startFlag 0). The current
  // trial tuners are written into their model elements before the model runs.
  if (startFlag == 0 && settings != nullptr) ++settings->changeCounter;
  for (int32_t i = 0; i < data.nTuner; ++i) *data.tunerPointer[i] = data.tuner[i];
  double *xd = realAt(d.vec.xd0);
  // Derivatives of an explicit model go into the start derivatives; a residual
  // form leaves them alone.
  double *f = d.modelKind == 0 ? xd : realAt(d.vec.derivWork);
  return evaluateAt(realAt(d.vec.x0), xd, realAt(d.vec.u), f, realAt(d.vec.y), realAt(d.vec.w),
                    startFlag);
}

int32_t initialEvaluateAt(double *x, double *u, double *xdot, double *y, double *w,
                          int32_t startFlag) {
  // xdot serves as both the derivative input and the output f.
  return evaluateAt(x, xdot, u, xdot, y, w, startFlag);
}

namespace {

// Step 1: rows whose values lie outside their ranges, each reported with what
// happens to it (all at the error level). False ends the calculation.
bool checkRanges(InitialRow *rows, char **names, int32_t count) {
  // A row with min not below max (which also covers NaN) has no range and is skipped.
  for (int32_t i = 0; i < count; ++i) {
    InitialRow &row = rows[i];
    if (!(row.min < row.max) || (row.value >= row.min && row.value <= row.max)) continue;
    const char *name = names != nullptr && names[i] != nullptr ? names[i] : "";
    char line[700];
    // %.400s caps the name so the text fits the 700-byte line.
    locSprintf(line, "Initial value %.400s = %e is not in the\ndefined range %e ... %e\n", name,
               row.value, row.min, row.max);
    say(kMessageError, line);
    if (row.kind != kInitialContinue) {
      // Example: min 0, nominal 50, value -0.003. close is 0.005, so the value moves to 0 and
      // "Moving into range" follows. A value of -0.01 stays outside and ends the calculation.
      // Continue rows are never moved.
      const double close = 1e-4 * nominalScale(row.nominal);
      if (row.value < row.min && row.min - row.value < close) row.value = row.min;
      if (row.value > row.max && row.value - row.max < close) row.value = row.max;
    }
    if (row.value >= row.min && row.value <= row.max) {
      say(kMessageError, "Moving into range.\n");
    } else if (row.kind == kInitialContinue) {
      say(kMessageError, "Ignoring the range for continue simulation.\n");
    } else {
      return false;
    }
  }
  return true;
}

// What a row is in the problem: free and desired parameters, inputs and states
// are tuners; fixed derivatives, outputs and auxiliaries residues, desired ones
// desired values.
enum class Role { Other, Tuner, Residue, Desired };

bool signalCategory(int32_t category) {
  return category == kCategoryDerivative || category == kCategoryOutput ||
         category == kCategoryAuxiliary;
}

// Example: a fixed state is Other, so its value is used as it stands. A parameter or input of any
// kind except fixed, continue included, is a tuner. A state row is a tuner only when free or
// desired.
Role roleOf(const InitialRow &row) {
  switch (row.category) {
    case kCategoryParameter:
    case kCategoryInput:
      return row.kind != kInitialFixed ? Role::Tuner : Role::Other;
    case kCategoryState:
      return row.kind == kInitialFree || row.kind == kInitialDesired ? Role::Tuner : Role::Other;
    default:
      if (!signalCategory(row.category)) return Role::Other;
      if (row.kind == kInitialFixed) return Role::Residue;
      return row.kind == kInitialDesired ? Role::Desired : Role::Other;
  }
}

// Step 2: the kind of problem the rows pose.
void countRows(const InitialRow *rows, int32_t count, InitialValueData &data) {
  // Counts are added to whatever data already holds, so data must be fresh. nFunction reserves one
  // more than the residues.
  for (int32_t i = 0; i < count; ++i) {
    const InitialRow &row = rows[i];
    switch (roleOf(row)) {
      case Role::Tuner: ++data.nTuner; break;
      case Role::Residue: ++data.nResidue; break;
      case Role::Desired: ++data.nDesired; break;
      case Role::Other: break;
    }
    if (row.kind == kInitialContinue) setContinueFlag();
  }
  data.nFunction = data.nResidue + 1;
}

// False (after the message) when a row has no slot left in its array.
bool slotLeft(const char *index, int32_t used, const char *count, int32_t total) {
  // The message shows the slot being filled: a fourth tuner when 3 were counted prints "iTuner
  // (=4) > nTuner (=3)".
  if (used < total) return true;
  char line[200];
  locSprintf(line, "internal error: %s (=%d) > %s (=%d)\n", index, used + 1, count, total);
  say(kMessageError, line);
  return false;
}

// The names given by more than one row, each once (at most five), as
// "\"a\", \"b\""; empty when there is none. Rows of the record that share a name,
// and rows that a file merged into the record named more than once (the last
// holds): either can tip the counts of the problem against what was meant.
std::string repeatedNames(const InitialRow *rows, char *const *names, int32_t count) {
  // Names come from two sources: neighbours that are equal after sorting, and rows flagged as
  // repeated. The names are sorted, made unique, limited to the first five and each cut to 200
  // characters. Example: a, b, a and a flagged c give "\"a\", \"c\"". An allocation failure gives
  // the empty list.
  std::string list;
  if (names == nullptr || rows == nullptr) return list;
  try {
    std::vector<const char *> sorted, repeated;
    for (int32_t i = 0; i < count; ++i) {
      if (names[i] == nullptr || names[i][0] == '\0') continue;
      sorted.push_back(names[i]);
      if (rows[i].repeated != 0) repeated.push_back(names[i]);
    }
    const auto before = [](const char *a, const char *b) { return std::strcmp(a, b) < 0; };
    const auto same = [](const char *a, const char *b) { return std::strcmp(a, b) == 0; };
    std::sort(sorted.begin(), sorted.end(), before);
    for (size_t i = 1; i < sorted.size(); ++i) {
      if (same(sorted[i], sorted[i - 1])) repeated.push_back(sorted[i]);
    }
    std::sort(repeated.begin(), repeated.end(), before);
    repeated.erase(std::unique(repeated.begin(), repeated.end(), same), repeated.end());
    for (size_t i = 0; i < repeated.size() && i < 5; ++i) {
      list += std::string(i > 0 ? ", \"" : "\"") + std::string(repeated[i]).substr(0, 200) + "\"";
    }
  } catch (const std::bad_alloc &) {
    list.clear();
  }
  return list;
}

// Step 3: action 0, 1 or 2; -1 when the problem cannot be solved (reported).
int32_t decideAction(const InitialValueData &data, const InitialRow *rows, char *const *names,
                     int32_t count) {
  char line[1200];
  // The continue flag overrides every count. The empty problem is checked before the model kind,
  // so a non-ODE with nothing to solve still starts. Example: 3 tuners and 3 residues use the
  // solver, 4 tuners and 2 residues use optimization, and 1 tuner and 2 residues are refused as
  // overconstrained.
  if (continueFlagSet()) {
    say(kMessageInfo, "... starting from known values.\n");
    return kInitialFromKnownValues;
  }
  if (data.nTuner == 0 && data.nResidue == 0) return kInitialFromKnownValues;
  if (rec().driver.modelKind != 0) {
    say(kMessageError,
        "Presently, initial value calculation via optimization or solution\nof a non-linear "
        "equation is only possible for ODEs. Since the \nmodel is no ODE, the initial value "
        "calculation is stopped\n");
    return -1;
  }
  if (data.nResidue == data.nTuner) {
    if (data.nDesired > 0) {
      locSprintf(line,
                 "... solving initial value problem with non-linear equation solver\n    (%d "
                 "non-linear equations, tolerance=%e,\n     %d desired values are ignored).\n",
                 static_cast<int>(data.nTuner), data.tolerance, static_cast<int>(data.nDesired));
    } else {
      locSprintf(line,
                 "... solving initial value problem with non-linear equation solver\n    (%d "
                 "non-linear equations, tolerance=%e).\n",
                 static_cast<int>(data.nTuner), data.tolerance);
    }
    say(kMessageInfo, line);
    return kInitialNonlinearSolver;
  }
  if (data.nResidue > data.nTuner) {
    locSprintf(line,
               "Initial value problem is not well-defined:\n   Number of free or desired\n       "
               "states, parameters and inputs     = %d (nTuner)\n   Number of fixed state "
               "derivatives,\n       outputs and auxiliary variables   = %d (nResidue)\n\nOne "
               "of the following relations must hold:\n   - nTuner=0 and nResidue=0 (is "
               "directly solved)\n   - nTuner=nResidue (is solved by non-linear equation "
               "solver)\n   - nTuner>nResidue (is solved by optimization)\n\nIf e.g., nTuner < "
               "nResidue, the problem is overconstrained.\n",
               static_cast<int>(data.nTuner), static_cast<int>(data.nResidue));
    const std::string repeated = repeatedNames(rows, names, count);
    if (!repeated.empty()) {
      // The repeated names are appended after the main text, bounded by the space left in line.
      const size_t used = std::strlen(line);
      locSnprintf(line + used, sizeof line - used,
                  "More than one row of initialValue is given for %s.\n", repeated.c_str());
    }
    say(kMessageError, line);
    return -1;
  }
  locSprintf(line,
             "... solving initial value problem via optimization with\n    %d tuners and %d "
             "equality constraints (tolerance=%e).\n",
             static_cast<int>(data.nTuner), static_cast<int>(data.nResidue), data.tolerance);
  say(kMessageInfo, line);
  return kInitialOptimization;
}

// tuner holds one element more than nTuner, and residue holds nFunction (nResidue + 1) elements.
// Any bad_alloc gives false, and the caller reports the shortage.
bool allocate(InitialValueData &data) {
  try {
    const size_t t = static_cast<size_t>(data.nTuner);
    const size_t e = static_cast<size_t>(data.nResidue);
    const size_t o = static_cast<size_t>(data.nDesired);
    for (std::vector<double> *v : {&data.tunerScale, &data.tunerWeight, &data.tunerMin,
                                   &data.tunerMax, &data.desiredTuner}) {
      v->assign(t, 0.0);
    }
    data.tuner.assign(t + 1, 0.0);
    data.residue.assign(static_cast<size_t>(data.nFunction), 0.0);
    data.fixedOutput.assign(e, 0.0);
    data.residueScale.assign(e, 0.0);
    for (std::vector<double> *v : {&data.outputScale, &data.outputWeight, &data.desiredOutput}) {
      v->assign(o, 0.0);
    }
    data.tunerPointer.assign(t, nullptr);
    data.fixedOutputPointer.assign(e, nullptr);
    data.desiredOutputPointer.assign(o, nullptr);
    data.tunerNames.assign(t, "");
    data.residueNames.assign(e, "");
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// Calls visit(i, row, element, map) for every row that stands for a variable, with
// the element that holds its value. False (after "Logic error.") when a row has no
// variable behind it, or when visit returns false.
template <class Visit>
bool forEachVariableRow(InitialRow *rows, int32_t count, Visit &&visit) {
  // Rows of other categories, such as string parameters, are skipped without moving any cursor.
  ElementMap map;
  for (int32_t i = 0; i < count; ++i) {
    InitialRow &row = rows[i];
    if (row.category < kCategoryParameter || row.category > kCategoryAuxiliary) continue;
    double *element = map.next(row.category);
    if (element == nullptr) {
      say(kMessageError, "Logic error.\n");
      return false;
    }
    if (!visit(i, row, element, map)) return false;
  }
  return true;
}

// Step 5: start values that the model's start routine reads.
bool seedRows(InitialRow *rows, int32_t count, int32_t keepRows) {
  // With keepRows 0, a state's scale is set to 0. updateRows later reads a 0 scale as "no value"
  // and keeps the row's nominal. Outputs and auxiliaries go into both the driver vector and the
  // model's own copy. Inputs are written only when embedded, and parameters and derivatives are
  // left alone.
  return forEachVariableRow(rows, count, [&](int32_t, InitialRow &row, double *element,
                                             ElementMap &map) {
    switch (row.category) {
      case kCategoryState:
        if (keepRows == 0) *map.scale(map.lastPosition()) = 0.0;
        break;
      case kCategoryOutput:
      case kCategoryAuxiliary:
        *element = row.value;
        map.setModelCopy(row.category, map.lastPosition(), row.value);
        break;
      case kCategoryInput:
        if (rec().embedded != 0) *element = row.value;
        break;
      default:
        break;
    }
    return true;
  });
}

// Step 7: tuners, residues and desired values from the rows. False on a mismatch.
bool fillData(InitialRow *rows, char **names, int32_t count, InitialValueData &data) {
  // The branches are tested in order, so a continue parameter or input becomes a tuner. A continue
  // state or signal row, never a tuner, has its value written straight into its element.
  int32_t iTuner = 0, iResidue = 0, iDesired = 0;
  const bool walked = forEachVariableRow(rows, count, [&](int32_t i, InitialRow &row,
                                                          double *element, ElementMap &map) {
    const char *name = names != nullptr && names[i] != nullptr ? names[i] : "";
    const Role role = roleOf(row);
    if (role == Role::Tuner) {
      if (!slotLeft("iTuner", iTuner, "nTuner", data.nTuner)) return false;
      data.tunerNames[iTuner] = name;
      data.desiredTuner[iTuner] = row.value;
      data.tunerWeight[iTuner] = row.weight;
      data.tunerMin[iTuner] = row.min;
      data.tunerMax[iTuner] = row.max;
      data.tunerScale[iTuner] = nominalScale(row.nominal);
      data.tunerPointer[iTuner] = element;
      ++iTuner;
    } else if (row.kind == kInitialContinue &&
               (row.category == kCategoryState || signalCategory(row.category))) {
      *element = row.value;
      map.setModelCopy(row.category, map.lastPosition(), row.value);
    } else if (role == Role::Residue) {
      if (!slotLeft("iResidue", iResidue, "nResidue", data.nResidue)) return false;
      data.residueNames[iResidue] = name;
      data.fixedOutput[iResidue] = row.value;
      data.residueScale[iResidue] = nominalScale(row.nominal);
      data.fixedOutputPointer[iResidue] = element;
      ++iResidue;
    } else if (role == Role::Desired) {
      if (!slotLeft("iDesired", iDesired, "nDesired", data.nDesired)) return false;
      data.desiredOutput[iDesired] = row.value;
      data.outputWeight[iDesired] = row.weight;
      data.outputScale[iDesired] = nominalScale(row.nominal);
      data.desiredOutputPointer[iDesired] = element;
      ++iDesired;
    }
    return true;
  });
  if (!walked) return false;
  // The three indices must end exactly at the counts that countRows produced from the same rows.
  if (iTuner != data.nTuner || iResidue != data.nResidue || iDesired != data.nDesired) {
    char line[400];
    locSprintf(line,
               "internal error: one of iTuner (=%d), nTuner (=%d),\niResidue (=%d), nResidue "
               "(=%d),\niDesired (=%d), nDesired (=%d) is wrong.\n",
               iTuner, data.nTuner, iResidue, data.nResidue, iDesired, data.nDesired);
    say(kMessageError, line);
    return false;
  }
  return true;
}

// Step 10: the rows take the values the calculation ended with.
void updateRows(InitialRow *rows, int32_t count, int32_t rewriteKinds) {
  forEachVariableRow(rows, count, [&](int32_t, InitialRow &row, double *element,
                                      ElementMap &map) {
    // Example: a state seeded with scale 0 and left unchanged keeps its nominal -3 and gets scale
    // 3. If the model start wrote 2.0 into the scale, the nominal and the scale both become 2.
    row.value = *element;
    if (row.category == kCategoryState) {
      double *scale = map.scale(map.lastPosition());
      if (scale != nullptr) {
        if (*scale != 0) row.nominal = *scale;
        *scale = nominalScale(row.nominal);
      }
    }
    // Parameters, states and inputs become fixed, and derivatives, outputs and auxiliaries become
    // free. weight is cleared only when the kind actually changes.
    if (rewriteKinds != 0) {
      const bool fixedTarget = row.category == kCategoryParameter ||
                               row.category == kCategoryState || row.category == kCategoryInput;
      const uint8_t target = fixedTarget ? kInitialFixed : kInitialFree;
      if (row.kind != target) {
        row.kind = target;
        row.weight = 0;
      }
    }
    return true;
  });
}

// Step 11: after a solve, values outside their ranges are only a warning.
void warnCalculatedRanges(const InitialRow *rows, char **names, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const InitialRow &row = rows[i];
    // This is the same range test as step 1, but here it only warns and never moves a value.
    if (!(row.min < row.max) || (row.value >= row.min && row.value <= row.max)) continue;
    char line[600];
    locSprintf(line, "Calculated value %s = %e is not in the\nrequired range %e ... %e\n",
               names != nullptr && names[i] != nullptr ? names[i] : "", row.value, row.min,
               row.max);
    say(kMessageWarning, line);
  }
}

// The rows of the record. Its per-kind counts never exceed them: the row count is
// made from those counts plus the string parameters.
int32_t rowCount(const VelkrunInput &input) {
  // A null rows array or a non-positive ni gives 0, so every step then loops over nothing.
  return input.rows != nullptr && input.ni > 0 ? input.ni : 0;
}

}  // namespace

int32_t initialValues(VelkrunInput *input, int32_t rewriteKinds, int32_t keepRows) {
  // Returns 1 for a null input and for each failure below. Otherwise it returns the result of the
  // last solver call, which is never positive, or 0.
  if (input == nullptr) return 1;
  dsInstance &r = rec();
  const int32_t count = rowCount(*input);
  InitialRow *rows = input->rows;
  char **names = input->names;

  SettingsRecord *settings = dsSettingsRecord();
  // auxiliariesStored is set only when both lw and lres are set.
  if (settings != nullptr && r.settings.out.lw != 0 && r.settings.out.lres != 0) {
    settings->auxiliariesStored = 1;
  }
  if (!checkRanges(rows, names, count)) return 1;

  InitialValueData data;
  data.tolerance = r.settings.tolerance;
  countRows(rows, count, data);
  const int32_t action = decideAction(data, rows, names, count);
  if (action < 0) return 1;
  data.action = action;
  if (!allocate(data)) {
    say(kMessageError, "Not enough memory for initial value calculation.\n");
    return 1;
  }
  // aadsStartBlock runs after seeding and before fillData, so the tuners' starting guesses below
  // are read from the elements as the start routine left them. The row values are kept separately
  // in desiredTuner.
  if (!seedRows(rows, count, keepRows)) return 1;
  fint status = 0;
  aadsStartBlock(&status);
  if (status != 0) return 1;
  if (!fillData(rows, names, count, data)) return 1;

  for (int32_t i = 0; i < data.nTuner; ++i) data.tuner[i] = *data.tunerPointer[i];
  int32_t result = 0;
  switch (data.action) {
    case kInitialFromKnownValues:
      // Start from known values evaluates the model once with startFlag 1, and result stays 0.
      if (initialEvaluate(1, data) != 0) return 1;
      break;
    case kInitialNonlinearSolver:
      result = initialValuesSolve(data);
      // A nonzero solver result of either sign falls back to optimization. Only a positive final
      // result fails.
      if (result != 0) {
        say(kMessageError, "NON LINEAR SOLVER FAILED TRYING OPTIMIZATION ROUTINE\n");
        result = initialValuesOptimize(data);
      }
      if (result > 0) return 1;
      break;
    default:
      result = initialValuesOptimize(data);
      if (result > 0) return 1;
      break;
  }
  // The final tuners go back into their elements. For known values they are unchanged, since they
  // were read from the elements.
  for (int32_t i = 0; i < data.nTuner; ++i) *data.tunerPointer[i] = data.tuner[i];
  // A nonzero keepRows, which simInitialize passes for embedded instances, leaves the rows and the
  // state scales as they are.
  if (keepRows == 0) updateRows(rows, count, rewriteKinds);
  // The range warning is skipped when nothing was solved.
  if (data.action != kInitialFromKnownValues) warnCalculatedRanges(rows, names, count);
  return result;
}

int32_t initialValuesPlain(VelkrunInput *input, int32_t rewriteKinds) {
  // Always passes keepRows 0, so the rows and the state scales are updated.
  return initialValues(input, rewriteKinds, 0);
}
