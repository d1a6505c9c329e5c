// The co-simulation interface as the FMI bindings see it: one table of entry
// points per loaded library, filled by the binding's instantiate export, plus the
// result codes and the binding's mode word that both bindings interpret alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "files/velkrun_input.h"

struct dsInstance;
struct ModelInterface;

// Message function handed to every instance (the binding's logger adapter).
typedef int (*FmuMessageFunction)(int32_t level, const char *text);

// Result of fmuGetReals / fmuSetReals.
enum FmuCallResult : int32_t {
  kFmuCallOk = 0,
  kFmuCallInternalError = -1,
  kFmuCallInvalidReference = -2,
  kFmuCallOutOfMemory = -3,
};

// Result of fmuDoStep / fmuDoStepTo / fmuDoStepEvents.
enum FmuStepResult : int32_t {
  kFmuStepError = 0,
  kFmuStepFinished = 1,      // driver finished before the step end, or a zero-length step
  kFmuStepEndReached = 2,
  kFmuStepEarlyOrUnwound = 3, // early return (event-aware step) or fatal unwind (plain step)
  kFmuStepTerminated = 4,    // the model asked to terminate
};

// The binding's mode word.
enum FmuModeValue : uint32_t {
  kFmuInstantiated = 0,
  kFmuExperimentSet = 1,      // FMI 2.0 only
  kFmuInitialized = 2,
  kFmuStepMode = 3,
  kFmuInitializationMode = 4,
  kFmuEventMode = 5,          // FMI 3.0 only
};
// Added to the mode word that get-state stores and set-state hands back: the
// importer had terminated the run when the state was taken.
constexpr uint32_t kFmuModeTerminated = 0x100;

// Bits of the step flags handed to fmuFreeInstance and simEnd.
constexpr int32_t kStepFlagSuccess = 1;
constexpr int32_t kStepFlagTerminated = 2;

// Entries of the table, in table order (1-based numbers in the comments).
struct FmiEntryTable {
  double (*getRealByIndex)(dsInstance *, int32_t category, int32_t index);               // 1
  int32_t (*setRealByIndex)(dsInstance *, int32_t category, int32_t index, double value); // 2
  const char *(*getString)(dsInstance *, int32_t category, int32_t index);              // 3
  int32_t (*setString)(dsInstance *, int32_t category, int32_t index, const char *text); // 4
  ExperimentRecord *(*getExperiment)(ExperimentRecord *record, dsInstance *);           // 5
  void (*setExperiment)(dsInstance *, const ExperimentRecord *record);                   // 6
  MethodRecord *(*getMethod)(MethodRecord *record, dsInstance *);                       // 7
  void (*setMethod)(dsInstance *, MethodRecord *record);                                // 8
  dsInstance *(*instantiate)(const ModelInterface *model, const char *logFileName,       // 9
                             const char *resultFileName, const char *instanceName,
                             FILE *outputFile, FILE *logFile, FmuMessageFunction message,
                             int32_t messageMode, const char *ownPath, int32_t embedded,
                             int32_t algorithm);
  int32_t (*doStep)(dsInstance *, double stepSize);                                     // 10
  int32_t (*doStepTo)(dsInstance *, double targetTime);                                 // 11
  int32_t (*doStepEvents)(dsInstance *, double *time, double stepSize,                  // 12
                          int32_t *eventFlag, int32_t earlyReturn);
  int32_t (*freeInstance)(dsInstance *, int32_t stepFlags, const char *finalStateFile,   // 13
                          int32_t finalStateOption);
  int32_t (*reset)(dsInstance *, int32_t status);                                       // 14
  int32_t (*initialize)(dsInstance *);                                                  // 15
  int32_t (*afterInitialization)(dsInstance *);                                         // 16
  void (*leaveHook)(intptr_t hookValue);                                                // 17
  intptr_t (*enterHook)(void);                                                          // 18
  intptr_t hookValue;                                                                   // 19
  int32_t (*directionalDerivative)(dsInstance *, const uint32_t *unknowns,              // 20
                                   size_t nUnknowns, const uint32_t *knowns, size_t nKnowns,
                                   const double *seed, double *sensitivity);
  int32_t (*getState)(dsInstance *, void **state, uint32_t mode);                       // 21
  int32_t (*setState)(dsInstance *, void *state, uint32_t *mode);                       // 22
  int32_t (*freeState)(dsInstance *, void **state);                                     // 23
  int32_t (*setInputDerivatives)(dsInstance *, const uint32_t *references, size_t n,     // 24
                                 const int32_t *orders, const double *values);
  int32_t (*getOutputDerivatives)(dsInstance *, const uint32_t *references, size_t n,    // 25
                                  const int32_t *orders, double *values);
  int32_t (*serializedStateSize)(dsInstance *, void *state, size_t *size);              // 26
  int32_t (*serializeState)(dsInstance *, void *state, void *buffer, size_t size);      // 27
  int32_t (*deserializeState)(dsInstance *, const void *buffer, size_t size,            // 28
                              void **state);
  int32_t (*getReals)(dsInstance *, const uint32_t *references, size_t n, double *values); // 29
  int32_t (*setReals)(dsInstance *, const uint32_t *references, size_t n,                // 30
                      const double *values);
  int32_t (*terminate)(dsInstance *);                                                   // 31
  double (*lastSuccessfulTime)(dsInstance *);                                           // 32
};

// Fills every entry the run-time provides; the hooks stay empty.
void fmiEntryTableFill(FmiEntryTable *table);
// 1 when the entries instantiation needs are all present (1-6, 9, 10, 11, 15, 13).
int fmiEntryTableComplete(const FmiEntryTable *table);
// Empties what the free export clears: every entry but reset, after
// initialization, the hook value, terminate and last successful time.
void fmiEntryTableClearAfterFree(FmiEntryTable *table);

// The optional bracket around every run-time call of a binding.
inline void fmiHookEnter(FmiEntryTable *table) {
  if (table->enterHook != nullptr) table->hookValue = table->enterHook();
}
inline void fmiHookLeave(FmiEntryTable *table) {
  if (table->leaveHook != nullptr) table->leaveHook(table->hookValue);
  table->hookValue = 0;
}

// Value-reference fields: category in bits 24-27, index in bits 0-23.
constexpr int32_t valueReferenceCategory(uint32_t reference) {
  return static_cast<int32_t>((reference >> 24) & 0xFu);
}
constexpr int32_t valueReferenceIndex(uint32_t reference) {
  return static_cast<int32_t>(reference & 0xFFFFFFu);
}
