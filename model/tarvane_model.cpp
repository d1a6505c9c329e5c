// The generated unit of the `tarvane` model: a gain block gain.y = gain.k * u with
// the input u, the parameter gain.k (start 2) and the outputs CPUtime and
// EventCounter. Model-specific here: the variable table, the structure counts, the
// dimensions, the option tables and the equations; everything else is the generic
// text of model/generated_model_support.h and model/model_evaluation.h.
#include "model/tarvane_model.h"

#include <array>
#include <cstring>

#include "driver/events.h"
#include "files/diagnostics.h"
#include "model/generated_model_support.h"
#include "model/model_evaluation.h"
#include "modelica/cpu_time.h"
#include "runtime/dsuse.h"
#include "runtime/instance.h"
#include "runtime/model_errors.h"

ModelData globalModelData;
ModelExternals globalModelExternals;

namespace {

// --- Model-specific tables ---

constexpr int32_t kAttribute = 256;
constexpr int32_t kGainAttribute = 280;

const ModelVariableRecord modelVariableTable[] = {
    {modelVariableFlags(kVariableInput, 0, 0, kAttribute), 0, "u", "[:#(prefix=input)]", 0, 0, 0, 0, 0, 0},
    {modelVariableFlags(kVariableParameter, 0, 0, kGainAttribute), 0, "gain.k",
     "Gain value multiplied with input signal [1]", 2, 0, 0, 0, 0, 0},
    {modelVariableFlags(kVariableAuxiliary, 0, 0, kAttribute), 0, "gain.u", "Input signal connector", 0, 0, 0, 0, 0, 0},
    {modelVariableFlags(kVariableAuxiliary, 0, 0, kAttribute), 0, "gain.y", "Output signal connector", 0, 0, 0, 0, 1, 0},
    {modelVariableFlags(kVariableOutput, 0, 0, kAttribute), 0, "CPUtime", "[s]", 0, 0, 0, 0, 0, 0},
    {modelVariableFlags(kVariableOutput, 0, 0, kAttribute), 0, "EventCounter", "", 0, 0, 0, 0, 1, 0},
};
constexpr int32_t kVariableRows = sizeof modelVariableTable / sizeof modelVariableTable[0];

// Identification words of this build (DIM(10), DIM(11), DIM(15)); no effect on a run.
constexpr int32_t kBuildWords[3] = {0x74617200 + TARVANE_FMI_VERSION, 20260101, 0x67616900 + TARVANE_FMI_VERSION};

struct IntegerOption {
  int32_t key;
  int32_t value;
};
constexpr IntegerOption kIntegerOptions[] = {{2, 1}, {3, 1}, {6, 15}, {12, 1}, {14, 2}, {18, 1}, {20, 1}, {26, 1}};
struct RealOption {
  int32_t key;
  double value;
};
constexpr RealOption kRealOptions[] = {{3, 0.001}, {5, -1e308}, {6, 0.001}, {7, 8e-17}, {8, 1e-10}, {9, -1.5e-8}};

// The options by key, laid out when compiled: the run-time asks for some of them at
// every DSblock call, so an answer is one load. Keys outside the range have none.
constexpr int32_t kOptionKeyLimit = 64;
template <class Value, class Option, size_t n>
constexpr std::array<Value, kOptionKeyLimit> optionsByKey(const Option (&options)[n]) {
  std::array<Value, kOptionKeyLimit> byKey{};
  for (const Option &o : options) byKey[static_cast<size_t>(o.key)] = o.value;
  return byKey;
}
constexpr std::array<int32_t, kOptionKeyLimit> kIntegerOptionsByKey =
    optionsByKey<int32_t>(kIntegerOptions);
constexpr std::array<double, kOptionKeyLimit> kRealOptionsByKey = optionsByKey<double>(kRealOptions);

// Sections of the real work vector: derivatives, outputs, auxiliaries, crossings.
enum Output { kCPUtime = 0, kEventCounter = 1 };
enum Auxiliary { kGainU = 0, kGainY = 1 };

const int32_t kDataTableZero[1] = {0};

ModelData &own(ModelData *data) { return data != nullptr ? *data : globalModelData; }

}  // namespace

// The model as the generic evaluation and structure code see it.
struct TarvaneModel {
  using Data = ModelData;
  static const int32_t sections[4];

  static void structure(int32_t *sig, int32_t *dim) {
    sig[0] = 1;
    sig[1] = 1;
    sig[2] = 2;
    sig[4] = 2;
    sig[5] = 1;
    sig[6] = 0;
    sig[7] = 0;
    const int32_t counts[8] = {1, 1, 2, 0, 2, 1, 0, 0};
    std::memcpy(dim, counts, sizeof counts);
    dim[8] = dim[0] + dim[2] + dim[3] * sig[3] + dim[4] + 6;
    dim[9] = kBuildWords[0];
    dim[10] = kBuildWords[1];
    dim[14] = kBuildWords[2];
    dim[11] = dim[12] = dim[13] = dim[15] = dim[19] = 0;
  }

  static void declareVariables(double *X, double *dp, void **strings, int32_t mode) {
    declareModelVariables(modelVariableTable, kVariableRows, X, dp, strings, mode);
  }

  static int dimensions(int32_t *values) { return modelDimensions(values); }

  static void equations(Data &d, const ModelEvaluationArgs &a, int32_t *ierr) {
    modelEquations(&d, &a, ierr);
  }

  static void eventHook(Data &d) { modelEventHook(&d); }

  static void predictCrossing(Data &d, double t, const ModelEvaluationArgs &a, const int32_t *dims) {
    int32_t count = a.settings->fixedStepMode == 1 ? dims[0] : 0;
    predictCrossingStep(&d, t, d.initial, d.event, a.crossings, dims[7], a.derivatives, count,
                        a.timeRecord, a.settings);
  }
};
const int32_t TarvaneModel::sections[4] = {0, 2, 2, 0};

// --- Equations ---

int modelEquations(ModelData *data, const ModelEvaluationArgs *args, int32_t *ierr) {
  ModelData &d = *data;
  const ModelEvaluationArgs &a = *args;
  modelCPUtimeOutput(a.outputs, kCPUtime);
  if (d.event) a.outputs[kEventCounter] += 1.0;
  // No initial equations, derivatives or outputs of their own; the auxiliary section.
  const double u = a.u[0];
  const double k = a.dp[0];
  a.auxiliaries[kGainU] = u;
  a.auxiliaries[kGainY] = k * u;
  realtimeHookCall(args, d.initial, 0);
  resetEvaluationState();
  if (d.runStatusWord != 0) *ierr = d.runStatusWord;
  return 0;
}

// --- Evaluation entries ---

int modelEvaluate(int32_t *request, int32_t *icall, const ModelEvaluationArgs *args, int32_t *ierr,
                  ModelData *data) {
  return modelEvaluateGeneric<TarvaneModel>(&own(data), request, icall, args, ierr);
}

int modelEvaluateHomotopy(int32_t *request, int32_t *icall, const ModelEvaluationArgs *args,
                          int32_t *ierr) {
  return modelEvaluate(request, icall, args, ierr, &globalModelData);
}

// --- Structure and declarations ---

int modelStructure(int32_t *iopt, int32_t *, int32_t *sig, int32_t *dim, double *, double *x,
                   double *, double *dp, int32_t *, int32_t *, double *realVector,
                   int32_t *intVector, void **stringVector, int32_t *status) {
  return modelStructureGeneric<TarvaneModel>(globalModelData, iopt, sig, dim, x, dp, realVector,
                                             intVector, stringVector, status);
}

void modelVariablesWalk(double *X, double *dp, void **stringValues, int32_t mode) {
  TarvaneModel::declareVariables(X, dp, stringValues, mode);
}

void modelVariablesDeclare(double *X, double *dp, void **stringValues, int32_t *, int32_t mode) {
  modelVariablesWalk(X, dp, stringValues, mode);
}

void modelVariablesDeclareDefault(double *X, double *dp, void **stringValues, int32_t *status) {
  modelVariablesDeclare(X, dp, stringValues, status, kDeclareVariables);
}

int modelDimensions(int32_t *values) {
  const int32_t dims[11] = {0, 0, 1, 2, 2, 1, 0, 0, 0, 0, 0};
  std::memcpy(values, dims, sizeof dims);
  return 0;
}

int modelDimensionsShort(int32_t *values) {
  int32_t all[11];
  modelDimensions(all);
  std::memcpy(values, all, 9 * sizeof(int32_t));
  return 0;
}

int modelDimensionsLong(int32_t *values) {
  std::memset(values, 0, 14 * sizeof(int32_t));
  modelDimensions(values);
  return 0;
}

int32_t *modelZeroCount(int32_t *out) {
  *out = 0;
  return out;
}

void modelDataPointers(int32_t *count, int32_t **table1, int32_t **table2, int32_t **table3,
                       int32_t *extra) {
  ModelData &d = globalModelData;
  if (count != nullptr) *count = ModelData::sizes::nonlinearSystems;
  if (table1 != nullptr) *table1 = d.nonlinearCounters[0].data();
  if (table2 != nullptr) *table2 = d.nonlinearCounters[1].data();
  if (table3 != nullptr) *table3 = d.nonlinearCounters[2].data();
  if (extra != nullptr) *extra = 0;
}

int32_t modelIntegerOption(int32_t key) {
  return key >= 0 && key < kOptionKeyLimit ? kIntegerOptionsByKey[static_cast<size_t>(key)] : 0;
}

double modelRealOption(int32_t key) {
  return key >= 0 && key < kOptionKeyLimit ? kRealOptionsByKey[static_cast<size_t>(key)] : 0.0;
}

// --- String slots, sample, clean-up ---

int32_t modelStringSlotsInit(ModelData *data) { return stringSlotsInit(own(data)); }
void modelStringSlotSetChecked(ModelData *data, const char *text, int32_t index, int32_t markChange) {
  stringSlotSetChecked(own(data), text, index, markChange);
}
void modelStringSlotSet(ModelData *data, const char *text, int32_t index) {
  stringSlotSet(own(data), text, index);
}
int32_t modelStringSlotsSetArray(ModelData *data, const StringArray *array, int32_t first,
                                 int32_t markChange) {
  return stringSlotsSetArray(own(data), array, first, markChange);
}
int32_t modelStringSlotsSetArrayValue(ModelData *data, StringArray array, int32_t first) {
  return stringSlotsSetArrayValue(own(data), array, first);
}
const char *modelStringSlotGet(ModelData *data, int32_t index) { return stringSlotGet(own(data), index); }
void modelStringSlotsClear(ModelData *data) {
  if (data != nullptr) modelStringSlotsClear(*data);
}
int32_t modelStringBufferSize() { return kModelStringBufferSize; }

int32_t modelSampleOperator(ModelData *data, double time, double start, double interval,
                            int32_t index, int32_t initial, int32_t event) {
  return modelSample(own(data), time, start, interval, index, initial, event);
}

TimeRecord *modelInfoTimeRecordOf(ModelData *data) { return modelInfoTimeRecord(data); }

void modelDataInit(ModelData *data) { modelDataInitGeneric(own(data)); }

SparseSolverOps *sparseSolverFactory(int32_t, void *) { return nullptr; }

void modelDelayBuffers(ModelData *data, DelayBuffer **buffers, int32_t *count) {
  *count = ModelData::sizes::delays;
  *buffers = own(data).delays.data();
}

void modelResultSelection(const void **selection) { *selection = nullptr; }

// --- Accessors ---

void modelDataRecord(ModelData **record, int64_t *size) {
  if (record != nullptr) *record = &globalModelData;
  if (size != nullptr) *size = static_cast<int64_t>(sizeof(ModelData));
}
void modelDataCopy(ModelData *dest) {
  if (dest != nullptr) std::memcpy(static_cast<void *>(dest), &globalModelData, sizeof(ModelData));
}
void modelDataAddress(ModelData **out) { *out = &globalModelData; }
int64_t modelDataSize() { return static_cast<int64_t>(sizeof(ModelData)); }
unsigned char *modelStateExcludedArea(ModelData *data) {
  return data != nullptr ? data->excludedArea.data() : nullptr;
}
void *modelStateExcludedPointer(ModelData *data) {
  if (data == nullptr || data->excludedArea.size() < sizeof(void *)) return nullptr;
  void *p = nullptr;
  std::memcpy(&p, data->excludedArea.data(), sizeof p);
  return p;
}
int32_t modelStateExcludedCount() { return ModelData::sizes::excludedEntries; }
int32_t modelStateExcludedSize() { return ModelData::sizes::excludedEntrySize; }
double modelTimeValue() { return globalModelData.initialTime; }
int32_t modelGetPhase(ModelData *data) { return own(data).phase; }
void modelSetPhase(ModelData *data, int32_t value) { own(data).phase = value; }
void modelSetCrossingCheck(ModelData *data, int32_t value) { own(data).crossingCheck = value; }
int32_t modelGetEventActive(ModelData *data) { return own(data).eventActive; }
void modelSetAuxWord(ModelData *data, int32_t value) { own(data).auxWord = value; }
int32_t modelCopyObjectTable(ModelData *data, void **dest) {
  if (data == nullptr) return -1;
  for (size_t i = 0; i < data->objects.size(); ++i) dest[i] = data->objects[i];
  return 0;
}
void *modelSubRecordA(ModelData *data) { return &own(data).callbackContext; }
void *modelSubRecordB(ModelData *data) { return &own(data).callbackContext; }
void modelEventHook(ModelData *) {}

void modelEventLog(int32_t type, double time, double value, const char *text, int32_t kind,
                   double number) {
  dsEventLog(type, time, value, text, kind, number);
}

void modelNoop1() {}
void modelNoop2() {}
void modelNoop3() {}
int32_t modelZero1() { return 0; }
int32_t modelZero2() { return 0; }
int32_t modelZero3() { return 0; }
int32_t modelZero4() { return 0; }

// --- Services behind the interface record ---

int realtimeHookCall(const ModelEvaluationArgs *args, int32_t initial, int32_t hookMode) {
  if (args != nullptr && args->settings != nullptr && args->settings->clearedWord12 < 0)
    args->settings->clearedWord12 = -args->settings->clearedWord12;
  globalModelData.initialWord = initial;
  globalModelData.hookMode = hookMode;
  return realtimeUserHook();
}

int32_t getHookMode() { return globalModelData.hookMode; }

void destroyModelObjects() {
  // This model has no external objects whose destructors would run here.
  modelDataInit(&globalModelData);
}

static void storeCallbackContext(void *modelData, double *a, double *b, double *c, double *d,
                                 int32_t lda, int32_t ldb, int32_t ldc, double *realVector,
                                 int32_t *intVector1, int32_t *intVector2, int32_t count,
                                 int32_t flagGiven) {
  ModelData &data = own(static_cast<ModelData *>(modelData));
  data.callbackContext = ModelCallbackContext{a, b, c, d, lda, ldb, ldc, realVector,
                                              intVector1, intVector2, count, flagGiven};
}

void setCallbackContext(void *modelData, double *a, double *b, double *c, double *d, int32_t lda,
                        int32_t ldb, int32_t ldc, double *realVector, int32_t *intVector1,
                        int32_t *intVector2, int32_t count) {
  storeCallbackContext(modelData, a, b, c, d, lda, ldb, ldc, realVector, intVector1, intVector2,
                       count, 0);
}

void setCallbackContextFlag(void *modelData, double *a, double *b, double *c, double *d,
                            int32_t lda, int32_t ldb, int32_t ldc, double *realVector,
                            int32_t *intVector1, int32_t *intVector2, int32_t count, int32_t *flag) {
  storeCallbackContext(modelData, a, b, c, d, lda, ldb, ldc, realVector, intVector1, intVector2,
                       count, flag != nullptr);
  if (flag != nullptr) *flag = 0;
}

void *getProfilingData(void *, int32_t *count) {
  // The model keeps no timer records.
  if (count != nullptr) *count = 0;
  return nullptr;
}

void modelSetFlaggedReal(double value) { dsuseSetFlaggedReal(&value); }

// --- Interface record ---

static void modelEndCallback(dsInstance *, double *, int32_t *, void **) { destroyModelObjects(); }

// Fields 1 to 9 are the record's initial image; modelInterfaceGet sets the rest.
static ModelInterface initialImage() {
  ModelInterface m{};
  m.version = kModelInterfaceVersion;
  m.registerTimeEvent = registerTimeEventGlobal;
  m.modelError = modelErrorEmpty;
  m.evaluate = modelEvaluateHomotopy;
  m.structure = modelStructure;
  m.dimensions = modelDimensions;
  m.realtimeHook = realtimeHookCall;
  m.stepEvent = nullptr;
  m.endCallback = modelEndCallback;
  return m;
}

static ModelInterface interfaceRecord = initialImage();

// No array variables: each table holds only the closing 0.
constexpr uint32_t kArrayFirstReferences[1] = {0};
constexpr int64_t kArrayElementCounts[1] = {0};

void modelArrayTables(const void **references, const void **counts) {
  if (references != nullptr) *references = kArrayFirstReferences;
  if (counts != nullptr) *counts = kArrayElementCounts;
}

void modelArrayTablesFmi2(const void **references, const void **counts) {
  if (references != nullptr) *references = nullptr;
  if (counts != nullptr) *counts = nullptr;
}

ModelInterface *modelInterfaceGet() {
  ModelInterface &m = interfaceRecord;
  m.modelName = "tarvane";
  m.dataTables[0] = m.dataTables[1] = m.dataTables[2] = kDataTableZero;
  std::memset(m.reserved1, 0, sizeof m.reserved1);
  m.reserved2 = 0;
  m.externals = &globalModelExternals;
  m.reserved3 = 0;
  m.setCallbackContext = setCallbackContext;
  m.profilingData = getProfilingData;
  m.setCallbackContextFlag = setCallbackContextFlag;
  m.integerOption = modelIntegerOption;
  m.realOption = modelRealOption;
  m.arrayTables[0] = m.arrayTables[1] = nullptr;
  return &m;
}
