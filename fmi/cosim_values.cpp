// Value and record access of the co-simulation interface: reals by value
// reference, string parameters, the experiment and method records and the last
// successful time. The plain accessors serve the instance they are given and
// leave `currentInstance` alone.
#include <cstring>

#include "fmi/cosim_interface.h"
#include "fmi/cosim_internal.h"
#include "fmi/fmi_entry_table.h"
#include "model/tarvane_model.h"
#include "modelica/cpu_time.h"
#include "runtime/declaration_store.h"
#include "runtime/instance.h"

namespace {

constexpr int32_t kTimeIndex = 0xFFFFFF;

// A value reference with an array reference resolved to its first element.
struct Resolved {
  int32_t category;
  int64_t index;
  int64_t count;
};

Resolved resolve(const dsInstance *instance, uint32_t reference) {
  Resolved r{valueReferenceCategory(reference), valueReferenceIndex(reference), 1};
  if (r.category == kCategoryArray) {
    uint32_t first = 0;
    int64_t count = 0;
    if (cosimArrayEntry(&instance->model, r.index, &first, &count)) {
      r = {valueReferenceCategory(first), valueReferenceIndex(first), count};
    }
  }
  return r;
}

bool isSignalCategory(int32_t category) { return category >= 2 && category <= 6; }

// Bits 28 to 31 belong to no field of a value reference: a reference with any of
// them set names no variable, whatever its category and index say.
bool highBitsSet(uint32_t reference) { return (reference >> 28) != 0; }

// What a reference that the real accessors cannot serve gets: -1 when it names a
// declared variable of another kind (a string parameter, the time to be set),
// -2 when it names no declared variable at all.
int32_t unservedResult(const dsInstance *instance, const Resolved &r) {
  const bool declared =
      (r.category == kCategoryStringParameter && r.index < instance->declarations.stringCount) ||
      (r.category == kCategoryTimeReference && r.index == kTimeIndex) ||
      (r.category == kCategoryParameterLike &&
       r.index < instance->declarations.capacity[kCategorySlot[kCategoryParameter]]);
  return declared ? kFmuCallInternalError : kFmuCallInvalidReference;
}

// Number of variables of a category 1..6 (the parameter count for parameters).
int64_t categoryCount(const dsInstance *instance, int32_t category) {
  return instance->declarations.capacity[kCategorySlot[category]];
}

double *parameterValue(dsInstance *instance, int64_t index) {
  return cosim::realIn(instance, instance->dsuse.parameters.valueIndex) + index;
}

// Where a variable of a category lives; null when that storage does not exist.
double *valueAddress(dsInstance *instance, int32_t category, int64_t index) {
  if (category == kCategoryParameter || category == kCategoryParameterLike) {
    if (instance->dsuse.parameters.valueIndex == 0) return nullptr;
    return parameterValue(instance, index);
  }
  return cosim::signalAddress(instance, category, index);
}

void storeInitialRow(dsInstance *instance, int32_t category, int64_t index, double value) {
  DeclarationStore &store = instance->declarations;
  int32_t *map = store.map2[kCategorySlot[category]];
  if (store.rows == nullptr || map == nullptr) return;
  int32_t row = map[index];
  if (row >= 0 && row < store.rowCount) store.rows[row].value = value;
}

// A changed state, state derivative or auxiliary also reaches the integrator's
// scaled vectors or the DSblock's own signal storage.
void storeSignalCopies(dsInstance *instance, int32_t category, int64_t index, double value) {
  DriverVectors &vec = instance->driver.vec;
  if (category == kCategoryState && vec.Y != 0 && vec.scale != 0) {
    cosim::realIn(instance, vec.Y)[index] = value / cosim::realIn(instance, vec.scale)[index];
  } else if (category == kCategoryDerivative && instance->driver.property[0] == 1 && vec.YP != 0 &&
             vec.scale != 0) {
    cosim::realIn(instance, vec.YP)[index] = value / cosim::realIn(instance, vec.scale)[index];
  } else if (category == kCategoryAuxiliary) {
    dsIndex realWork = instance->blockVectors[3];
    dsIndex intWork = instance->blockVectors[4];
    if (realWork != 0 && intWork != 0) {
      const int32_t *sections = cosim::intIn(instance, intWork);
      cosim::realIn(instance, realWork)[sections[0] + sections[1] + index] = value;
    }
  }
}

// One element of fmuSetReals after initialization, stored at `stored`.
void setAfterInitialization(dsInstance *instance, int32_t category, int64_t index, double *stored,
                            double value) {
  if (category == kCategoryParameter) {
    if (*stored == value) return;
    cosim::raiseParameterChangeCounter(instance);
    *stored = value;
    instance->cosim.valuesChanged = 1;
    cosim::jacobianInvalidate(instance);
    return;
  }
  if (category == kCategoryInput && instance->cosim.intermediateUpdateBusy) {
    *stored = value;
    return;
  }
  if (*stored == value) return;
  instance->cosim.valuesChanged = 1;
  cosim::jacobianInvalidate(instance);
  inputChangeRestart(instance);
  *stored = value;
  storeSignalCopies(instance, category, index, value);
}

}  // namespace

bool cosimArrayEntry(const ModelInterface *model, int64_t arrayIndex, uint32_t *firstReference,
                     int64_t *count) {
  if (model == nullptr || model->version <= 13) return false;
  const auto *references = static_cast<const uint32_t *>(model->arrayTables[0]);
  const auto *counts = static_cast<const int64_t *>(model->arrayTables[1]);
  if (references == nullptr || counts == nullptr || arrayIndex < 0) return false;
  // The reference table ends with 0 (no array element has the reference 0): an
  // index at or past the end names no array.
  for (int64_t k = 0; k <= arrayIndex; ++k) {
    if (references[k] == 0) return false;
  }
  *firstReference = references[arrayIndex];
  *count = counts[arrayIndex];
  return true;
}

int32_t fmuGetReals(dsInstance *instance, const uint32_t *references, size_t n, double *values) {
  if (instance == nullptr) return kFmuCallInternalError;
  if (instance->cosim.valuesChanged) {
    // The event update failed, or a fatal error unwound it: nothing is consistent to read.
    const int32_t refreshed = fmuDoStep(instance, 0.0);
    if (refreshed == kFmuStepError || refreshed == kFmuStepEarlyOrUnwound) {
      return kFmuCallInternalError;
    }
  }
  size_t position = 0;
  for (size_t i = 0; i < n; ++i) {
    if (highBitsSet(references[i])) return kFmuCallInvalidReference;
    Resolved r = resolve(instance, references[i]);
    if (r.category == kCategoryTimeReference && r.index == kTimeIndex) {
      values[position++] = instance->driver.T;
      continue;
    }
    bool parameter = r.category == kCategoryParameter || r.category == kCategoryParameterLike;
    if (!parameter && !isSignalCategory(r.category)) return unservedResult(instance, r);
    int64_t limit = categoryCount(instance, parameter ? kCategoryParameter : r.category);
    if (r.category == kCategoryOutput) cpuTimeOutputObserveOutputs(instance, r.index, r.count);
    for (int64_t k = 0; k < r.count; ++k) {
      if (r.index + k >= limit) return kFmuCallInvalidReference;
      const double *value = valueAddress(instance, r.category, r.index + k);
      if (value == nullptr) return kFmuCallInternalError;
      values[position++] = *value;
    }
  }
  return kFmuCallOk;
}

int32_t fmuSetReals(dsInstance *instance, const uint32_t *references, size_t n,
                    const double *values) {
  if (instance == nullptr) return kFmuCallInternalError;
  const bool initialized = instance->declarations.initialized != 0;
  size_t position = 0;
  for (size_t i = 0; i < n; ++i) {
    if (highBitsSet(references[i])) return kFmuCallInvalidReference;
    Resolved r = resolve(instance, references[i]);
    // Category 0 (the time descriptor and indicators) is no variable one may set.
    if (r.category < 1 || r.category > 6) return unservedResult(instance, r);
    int64_t limit = categoryCount(instance, r.category);
    // A value set over a pending CPU time is not to be replaced by a later reading.
    if (r.category == kCategoryOutput) cpuTimeOutputObserveOutputs(instance, r.index, r.count);
    for (int64_t k = 0; k < r.count; ++k) {
      int64_t index = r.index + k;
      if (index >= limit) return kFmuCallInvalidReference;
      double value = values[position++];
      double *stored = valueAddress(instance, r.category, index);
      if (stored == nullptr) return kFmuCallInternalError;
      if (initialized) {
        setAfterInitialization(instance, r.category, index, stored, value);
      } else {
        *stored = value;
        storeInitialRow(instance, r.category, index, value);
      }
    }
  }
  return kFmuCallOk;
}

double fmuGetRealByIndex(dsInstance *instance, int32_t category, int32_t index) {
  if (instance == nullptr) return 0.0;
  uint32_t reference = packValueReference(0, static_cast<uint32_t>(category) & 0xFu,
                                          static_cast<uint32_t>(index) & 0xFFFFFFu);
  double value = 0.0;
  return fmuGetReals(instance, &reference, 1, &value) == kFmuCallOk ? value : 0.0;
}

int32_t fmuSetRealByIndex(dsInstance *instance, int32_t category, int32_t index, double value) {
  if (instance == nullptr) return 0;
  cosim::jacobianInvalidate(instance);
  if (category < 1 || category > 6 || index < 0 || index >= categoryCount(instance, category)) {
    return 0;
  }
  double *stored = valueAddress(instance, category, index);
  if (stored == nullptr) return 0;
  if (category == kCategoryOutput) cpuTimeOutputObserveOutputs(instance, index, 1);
  if (!instance->declarations.initialized) {
    *stored = value;
    // The row of the same category whose position among that category's rows is
    // the variable's position.
    DeclarationStore &store = instance->declarations;
    int32_t seen = 0;
    for (int32_t row = 0; store.rows != nullptr && row < store.rowCount; ++row) {
      if (store.rows[row].category != category) continue;
      if (seen++ == index) {
        store.rows[row].value = value;
        return 1;
      }
    }
    return 0;
  }
  if (category == kCategoryParameter) {
    *stored = value;
    cosim::raiseParameterChangeCounter(instance);
    return 1;
  }
  if (category == kCategoryDerivative && instance->driver.property[0] != 1) {
    *stored = value;
    return 1;
  }
  if (category == kCategoryInput && instance->cosim.intermediateUpdateBusy) {
    *stored = value;
    return 1;
  }
  if (category == kCategoryInput && *stored != value) instance->cosim.valuesChanged = 1;
  *stored = value;
  if (category == kCategoryOutput) return 1;
  storeSignalCopies(instance, category, index, value);
  inputChangeRestart(instance);
  return 1;
}

const char *fmuGetString(dsInstance *instance, int32_t category, int32_t index) {
  if (instance == nullptr || category != kCategoryStringParameter || index < 0) return nullptr;
  const CosimState &fmi = instance->cosim;
  if (index >= instance->declarations.stringCount || index >= fmi.stringBufferCount ||
      fmi.stringBuffers == nullptr) {
    return nullptr;
  }
  return fmi.stringBuffers[index];
}

int32_t fmuSetString(dsInstance *instance, int32_t category, int32_t index, const char *text) {
  if (instance == nullptr) return 0;
  cosim::CurrentInstanceScope current(instance);
  cosim::jacobianInvalidate(instance);
  CosimState &fmi = instance->cosim;
  DeclarationStore &store = instance->declarations;
  if (category != kCategoryStringParameter || index < 0 || index >= store.stringCount ||
      index >= fmi.stringBufferCount || fmi.stringBuffers == nullptr || text == nullptr) {
    return 0;
  }
  if (store.initialized) cosim::raiseParameterChangeCounter(instance);
  char *buffer = fmi.stringBuffers[index];
  const size_t capacity = static_cast<size_t>(modelStringBufferSize());
  std::strncpy(buffer, text, capacity);
  buffer[capacity] = '\0';
  void **slots = instance->dsuse.links.stringVector;
  if (slots != nullptr && index < instance->dsuse.links.stringVectorSize) slots[index] = buffer;
  if (!store.initialized && store.rowDescriptions != nullptr) {
    int32_t seen = 0;
    for (int32_t row = 0; store.rows != nullptr && row < store.rowCount; ++row) {
      if (store.rows[row].category != kCategoryStringParameter) continue;
      if (seen++ == index) {
        store.rowDescriptions[row] = buffer;
        break;
      }
    }
  }
  return 1;
}

ExperimentRecord *fmuGetExperiment(ExperimentRecord *record, dsInstance *instance) {
  *record = instance != nullptr ? instance->input.experiment : ExperimentRecord{};
  return record;
}

void fmuSetExperiment(dsInstance *instance, const ExperimentRecord *record) {
  if (instance != nullptr) instance->input.experiment = *record;
}

MethodRecord *fmuGetMethod(MethodRecord *record, dsInstance *instance) {
  *record = instance != nullptr ? instance->input.method : MethodRecord{};
  if (instance != nullptr && instance->cosim.stopTimeNotEnforced) record->grid |= 8;
  return record;
}

void fmuSetMethod(dsInstance *instance, MethodRecord *record) {
  if (instance == nullptr) return;
  if (record->grid & 8) {
    record->grid &= ~8;
    instance->cosim.stopTimeNotEnforced = 1;
  }
  instance->input.method = *record;
}

double fmuLastSuccessfulTime(dsInstance *instance) {
  // A record accessor: it reads the instance it is given (the default record for
  // none) and leaves currentInstance alone.
  const dsInstance *record = instance != nullptr ? instance : dsDefaultRecord();
  return record->declarations.initialized ? record->driver.T : record->input.experiment.StartTime;
}
