// The co-simulation interface: the operations on one dsInstance that the FMI
// bindings reach through FmiEntryTable (fmi/fmi_entry_table.h), and a few more
// for other hosts of the run-time.
//
// Instance selection: the operations that run run-time code (instantiate,
// initialize, the steps, terminate, reset, free, after initialization, last
// successful time, set string, the derivative and FMU-state operations) make
// their instance `currentInstance` on entry and clear it before they return, on
// every path. The plain value and record accessors work on the instance they are
// given and leave `currentInstance` alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fmi/cosim_state.h"
#include "fmi/fmi_entry_table.h"

struct dsInstance;
struct ModelInterface;
struct VelkrunInput;
struct LinearSystem;

// --- Life cycle ---
// A new instance declared from the model, or null (failures are reported).
// messageMode is kept for the message sink and the tool link; embedded 1 inside an
// FMU; algorithm is the integration method number.
dsInstance *fmuInstantiate(const ModelInterface *model, const char *logFileName,
                           const char *resultFileName, const char *instanceName, FILE *outputFile,
                           FILE *logFile, FmuMessageFunction message, int32_t messageMode,
                           const char *ownPath, int32_t embedded, int32_t algorithm);
dsInstance *fmuInstantiateSimple(const ModelInterface *model, const char *logFileName,
                                 const char *resultFileName, const char *instanceName,
                                 FILE *outputFile, FILE *logFile, FmuMessageFunction message,
                                 int32_t messageMode);
// 2 for a null instance, 3 after an unwinding (the record then stays allocated)
// or when a requested steady state was missed (the record is released all the
// same), else stepFlags (kStepFlagSuccess, kStepFlagTerminated).
int32_t fmuFreeInstance(dsInstance *instance, int32_t stepFlags, const char *finalStateFile,
                        int32_t finalStateOption);
// 1 done, 0 failed; the instance stays allocated and uninitialized.
int32_t fmuReset(dsInstance *instance, int32_t status);
// 1 when the start point was stored in the result file (or nothing was to store).
int32_t fmuAfterInitialization(dsInstance *instance);
// The driver restarts the integration at the next call (inputs or states changed).
void inputChangeRestart(dsInstance *instance);

// String-parameter buffers of the current instance: 0 done, -1 they exist already,
// -2 out of memory (nothing is kept).
int32_t stringBuffersAlloc();
void stringBuffersFree();

// --- Values and records ---
int32_t fmuGetReals(dsInstance *instance, const uint32_t *references, size_t n, double *values);
int32_t fmuSetReals(dsInstance *instance, const uint32_t *references, size_t n,
                    const double *values);
double fmuGetRealByIndex(dsInstance *instance, int32_t category, int32_t index);
int32_t fmuSetRealByIndex(dsInstance *instance, int32_t category, int32_t index, double value);
const char *fmuGetString(dsInstance *instance, int32_t category, int32_t index);
int32_t fmuSetString(dsInstance *instance, int32_t category, int32_t index, const char *text);
ExperimentRecord *fmuGetExperiment(ExperimentRecord *record, dsInstance *instance);
void fmuSetExperiment(dsInstance *instance, const ExperimentRecord *record);
// Bit 3 (value 8) of grid: no stop time enforced (kept by the instance, not the record).
MethodRecord *fmuGetMethod(MethodRecord *record, dsInstance *instance);
void fmuSetMethod(dsInstance *instance, MethodRecord *record);
double fmuLastSuccessfulTime(dsInstance *instance);
// The first element's reference and the element count of array `arrayIndex` from
// the model's array tables (the reference table ends with 0); false when the
// tables cannot serve it.
bool cosimArrayEntry(const ModelInterface *model, int64_t arrayIndex, uint32_t *firstReference,
                     int64_t *count);

// --- Simulation (initialize: simulator/simulation_start.h; steps and terminate) ---
int32_t fmuInitialize(dsInstance *instance);
int32_t fmuDoStep(dsInstance *instance, double stepSize);
int32_t fmuDoStepTo(dsInstance *instance, double targetTime);
int32_t fmuDoStepEvents(dsInstance *instance, double *time, double stepSize, int32_t *eventFlag,
                        int32_t earlyReturn);
// Runs the terminal section and writes the final states; the values then stay as
// it left them (a value set since the last step gets no event update, not even
// from a later read). 0 success, 1 the terminal section failed, 3 an unwinding, a
// missed steady state or no instance.
int32_t fmuTerminate(dsInstance *instance);

// --- Further operations for other hosts (no entry of the table leads to them) ---
int fmuMessage(dsInstance *instance, int32_t level, const char *text);
int32_t fmuSetInitialKinds(dsInstance *instance, int32_t a, int32_t b);
// Initializes when needed, collects the instance's values into its embedded
// experiment input and linearizes the model there into `system` (which then owns
// the result). 1 success, 0 failure (reported) or a null instance.
int32_t fmuLinearize(dsInstance *instance, LinearSystem *system);
VelkrunInputHook fmuGetAfterLoadHook(dsInstance *instance);
VelkrunInputHook fmuGetBeforeSaveHook(dsInstance *instance);
void fmuSetAfterLoadHook(dsInstance *instance, VelkrunInputHook hook);
void fmuSetBeforeSaveHook(dsInstance *instance, VelkrunInputHook hook);
// The thirteen result-storage switches lprec ... lform.
void fmuGetSettings(int32_t switches[13], dsInstance *instance);
void fmuSetSettings(const int32_t switches[13], dsInstance *instance);
void fmuSetStateScale(double value, int32_t index);
// The DSUSE flagged real (the model's output increment of grid 4): for `instance`
// (the previously current record is current again afterwards), or for the current one.
void fmuSetFlaggedReal(dsInstance *instance, double value);
void setFlaggedRealValue(double value);
int32_t fmuDoStepEventsTo(dsInstance *instance, double targetTime);
int32_t fmuDoStepEventsFlag(dsInstance *instance, double *time, int32_t earlyReturn);
