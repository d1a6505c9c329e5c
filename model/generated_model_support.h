// The generic parts of a generated model unit, the same text for every model and
// compiled with the model's sizes: the variable-table walker, the structure entry's
// mode dispatch, the default settings, the String variable slots, the generic
// sample operator and the clean-up of the data record.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "driver/delays.h"
#include "driver/events.h"
#include "files/diagnostics.h"
#include "model/model_data_layout.h"
#include "model/model_interface.h"
#include "modelica/arrays/array_records.h"
#include "runtime/block_records.h"
#include "runtime/c_locale.h"
#include "runtime/declaration_store.h"
#include "runtime/dsuse.h"
#include "runtime/instance.h"
#include "runtime/model_errors.h"


// One row of the generated variable table.
struct ModelVariableRecord {
  int32_t flags;  // bits 0-2 kind, 3-4 start kind, 5 constant, from bit 6 the attribute code
  int32_t spare1;
  const char *name;
  const char *description;  // for kind 0: the string value
  double start;             // for kind 7: its sign gives the alias sign
  double min;
  double max;
  double nominal;
  int32_t index;  // 0-based within the kind
  int32_t spare2;
};

// Kinds of the variable table.
enum ModelVariableKind : int32_t {
  kVariableStringParameter = 0,
  kVariableParameter = 1,
  kVariableState = 2,
  kVariableDerivative = 3,
  kVariableOutput = 4,
  kVariableInput = 5,
  kVariableAuxiliary = 6,
  kVariableAlias = 7,
};

constexpr int32_t modelVariableFlags(int32_t kind, int32_t startKind, int32_t constant,
                                     int32_t attribute) {
  return kind | (startKind << 3) | (constant << 5) | (attribute << 6);
}

// Modes of the walker.
constexpr int32_t kDeclareVariables = 0;
constexpr int32_t kDeclareStartValues = 1;

// Walks the variable table: declaration mode declares every row through DSUSE,
// start-value mode sets the initial rows of kinds 1 to 6.
inline void declareModelVariables(const ModelVariableRecord *table, int32_t rows, double *X,
                                  double *dp, void **stringValues, int32_t mode) {
  for (int32_t r = 0; r < rows; ++r) {
    const ModelVariableRecord &v = table[r];
    const int32_t kind = v.flags & 7;
    if (mode == kDeclareStartValues) {
      if (kind >= kVariableParameter && kind <= kVariableAuxiliary)
        initialRowSet(kind, v.index + 1, v.start, v.min, v.max, v.nominal, (v.flags >> 3) & 3);
      continue;
    }
    const ftnlen nameLength = static_cast<ftnlen>(std::strlen(v.name));
    const ftnlen descLength = static_cast<ftnlen>(std::strlen(v.description));
    const bool constant = (v.flags & 0x20) != 0;
    const int32_t attribute = v.flags >= 64 ? v.flags >> 6 : 0;
    switch (kind) {
      case kVariableParameter:
        BLO3PD(v.name, v.description, nameLength, descLength);
        if (dp != nullptr) dp[v.index] = v.start;
        if (attribute != 0) dsuseSetParameterAttribute(&attribute);
        continue;
      case kVariableState:
        BLO3SX(v.name, v.description, nameLength, descLength);
        if (X != nullptr) X[v.index] = v.start;
        break;
      case kVariableDerivative:
        BLO3SD(v.name, v.description, nameLength, descLength);
        break;
      case kVariableOutput:
        BLO3SY(v.name, v.description, nameLength, descLength);
        if (constant) blo3co(&v.start);
        break;
      case kVariableInput:
        BLO3SU(v.name, v.description, nameLength, descLength);
        if (constant) blo3co(&v.start);
        break;
      case kVariableAuxiliary:
        dsuseDeclareW(v.name, v.description, v.index);
        if (constant) blo3co(&v.start);
        break;
      case kVariableAlias: {
        const int32_t aliasType = (v.flags >> 3) & 7;
        const int32_t target = v.index + 1;
        const int32_t sign = v.start > 0 ? 1 : -1;
        BLO3SA(v.name, v.description, &aliasType, &target, &sign, nameLength, descLength);
        break;
      }
      default:  // String parameter
        dsuseDeclareOther(v.name, v.description);
        if (stringValues != nullptr) stringValues[v.index] = const_cast<char *>(v.description);
        continue;
    }
    if (attribute != 0) dsuseSetSignalAttribute(&attribute);
  }
}

// Default words of the two records.
inline void modelDefaultSettings(TimeRecord *timeRecord, SettingsRecord *settings) {
  if (timeRecord != nullptr) {
    timeRecord->fixedStep = 0.0;
    timeRecord->stepFactor = 1.0;
    timeRecord->timeScale = 0.0;
    timeRecord->outputInterval = 0.0;
  }
  if (settings != nullptr) {
    settings->inlineIntegration = 0;
    settings->reselectionRequest = 0;
    settings->relationStateOp = 0;
  }
}

// The structure entry of a model. Model provides:
//   static void structure(int32_t *sig, int32_t *dim);    // mode 2
//   static const int32_t sections[4];                     // section counts
//   static void declareVariables(double *X, double *dp, void **strings, int32_t mode);
template <class Model>
int modelStructureGeneric(typename Model::Data &d, int32_t *iopt, int32_t *sig, int32_t *dim,
                          double *X, double *dp, double *realVector, int32_t *intVector,
                          void **stringVector, int32_t *status) {
  d.runStatusWord = 0;
  switch (*iopt) {
    case 2:
      Model::structure(sig, dim);
      break;
    case 3: {
      int32_t offset = 0;
      for (int k = 0; k < 4; ++k) {
        intVector[k] = Model::sections[k];
        offset += Model::sections[k];
      }
      modelDefaultSettings(reinterpret_cast<TimeRecord *>(realVector + offset),
                           reinterpret_cast<SettingsRecord *>(intVector + 4));
      Model::declareVariables(X, dp, stringVector, kDeclareVariables);
      break;
    }
    case 4:
      Model::declareVariables(X, dp, stringVector, kDeclareStartValues);
      break;
    case 5:
      modelDefaultSettings(reinterpret_cast<TimeRecord *>(realVector),
                           reinterpret_cast<SettingsRecord *>(intVector));
      break;
    default:
      break;
  }
  if (d.runStatusWord != 0) *status = d.runStatusWord;
  return 0;
}

// --- String variable slots ---

template <class Data>
int32_t stringSlotsInit(Data &d) {
  d.stringSlotsReady = 1;
  return 0;
}

template <class Data>
void stringSlotSetChecked(Data &d, const char *text, int32_t index, int32_t markChange) {
  stringSlotsInit(d);
  if (index < 0 || index >= Data::sizes::strings) {
    modelLogText("Internal error in String handling.");
    return;
  }
  const char *value = text != nullptr ? text : "";
  char *slot = d.stringBuffers[index];
  constexpr size_t kKept = kModelStringBufferSize - 1;
  if (markChange != 0 && d.discreteChanged == 0 && std::strncmp(slot, value, kKept) != 0)
    d.discreteChanged = 1;
  size_t length = std::strlen(value);
  size_t n = std::min(length, kKept);
  std::memmove(slot, value, n);
  slot[n] = '\0';
  if (length > kKept) {
    modelLogText("Truncated string variable to");
    modelLogText(slot);
  }
}

template <class Data>
void stringSlotSet(Data &d, const char *text, int32_t index) {
  stringSlotSetChecked(d, text, index, 0);
}

template <class Data>
int32_t stringSlotsSetArray(Data &d, const StringArray *array, int32_t first, int32_t markChange) {
  int32_t n = StringNrElements(*array);
  if (first < 0 || static_cast<int64_t>(first) + n > Data::sizes::strings) {
    modelLogText("Internal error in String array handling.");
    return 0;
  }
  for (int32_t j = 0; j < n; ++j) stringSlotSetChecked(d, array->data[j], first + j, markChange);
  return n;
}

template <class Data>
int32_t stringSlotsSetArrayValue(Data &d, StringArray array, int32_t first) {
  return stringSlotsSetArray(d, &array, first, 0);
}

template <class Data>
const char *stringSlotGet(Data &d, int32_t index) {
  stringSlotsInit(d);
  if (index < 0 || index >= Data::sizes::strings) return "";
  return d.stringBuffers[index];
}

// A taken copy: its slots are set up again on first use.
template <class Data>
void modelStringSlotsClear(Data &d) {
  d.stringSlotsReady = 0;
}

// --- Generic sample(start, interval) ---

template <class Data>
TimeRecord *modelInfoTimeRecord(Data *d) {
  if (d != nullptr && d->timeRecord != nullptr) return d->timeRecord;
  return dsTimeRecord();
}

template <class Data>
int32_t modelSample(Data &d, double time, double start, double interval, int32_t index,
                    int32_t initial, int32_t event) {
  if (index < 0 || index >= Data::sizes::samples) return 0;
  SampleClock &clock = d.samples[index];
  TimeRecord *tr = modelInfoTimeRecord(&d);
  double timeScale = tr != nullptr ? tr->timeScale : 0.0;
  // A clock without a positive interval has no ticks to step through.
  if (!(interval > 0.0)) return 0;
  if (initial != 0 || (event != 0 && clock.started == 0)) {
    timeScale = std::max(timeScale, std::fabs(start));
    if (tr != nullptr) tr->timeScale = timeScale;
    double k = sampleTickIndex(std::max(time, start), start, interval);
    if (initial != 0 || k > clock.storedTick) clock.storedTick = k;
    clock.started = 1;
  }
  if (event == 0) return 0;
  bool fired = false;
  double counter = clock.storedTick;
  double t = start + (counter - 1) * interval;
  const double tolerance = 5e-14 * (std::fabs(time) + timeScale);
  while (t <= time + tolerance) {
    counter += 1;
    t = start + (counter - 1) * interval;
    fired = true;
  }
  clock.newTick = counter;
  clock.used = 1;
  registerTimeEvent(t, tr);
  if (!fired || d.eventIteration != 1) return 0;
  SettingsRecord *settings = dsSettingsRecord();
  int32_t flag = d.initial != 0 ? kSettingsEventLogInit : kSettingsEventLog;
  if (settings != nullptr && (settings->flags & flag) != 0) {
    char text[64];
    locSprintf(text, "sample(%g,%g)", start, interval);
    dsEventLog(-1, time, 0.0, text, 0, 0);
    char line[120];
    locSprintf(line, "Sample event (%.60s) at time:", text);
    modelLogReal(line, time);
  }
  return 1;
}

// --- Clean-up of the data record (model end callback, reset) ---

template <class Data>
void modelDataInitGeneric(Data &d) {
  std::memset(d.eventTable, 0, sizeof d.eventTable);
  d.relationFired.fill(0);
  d.relationState.fill(0);
  for (SampleClock &clock : d.samples) clock = SampleClock{};
  d.unsetMarkers[0] = d.unsetMarkers[1] = kModelUnset;
  d.lambda = 1.0;  // a path cut short leaves no blend behind for the next run
  for (int32_t &w : d.pendingEvents) w = 0;
  for (ModelOwnRecord &r : d.records) r.flag = 0;
  if (Data::sizes::delays > 0) delayFree(d.delays.data(), Data::sizes::delays);
}
