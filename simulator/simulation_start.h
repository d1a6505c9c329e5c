// Simulation start: the lazy initialization of an instance and the copies between
// the embedded experiment input and the instance.
#pragma once
#include <cstdint>

struct dsInstance;
struct VelkrunInput;

// Guarded initialization entry: 1 initialized, 0 failed or null instance, 3 when
// a fatal error unwound the initialization. Clears currentInstance on return.
int32_t fmuInitialize(dsInstance *instance);
// Initializes the current instance (nothing when it is initialized): 1 or 0.
int32_t simInitialize();
// Copies a record into the current instance (experiment, method, switches, time
// grid, initial rows into parameters, start states and derivatives, scales).
// 0 copied (or a null record); 1 when the record has more rows of a category than
// the model's vector of that category holds: refused with an error message and
// nothing copied.
int32_t velkrunInputApply(VelkrunInput *record);
// The names, descriptions and initial rows of the declaration store with their
// counts, into the record (the record points at the store's arrays).
void velkrunInputTakeRows(VelkrunInput *record);
// The pending start of an initialized instance, run before its state is written
// out: when the driver's ACTION is 1 (start), one call of aadsbs; 1 when that call
// reported an error (2), else 0. 0 at once for any other ACTION.
int32_t pendingInitCheck();
// Fills a record from the current instance (the inverse, with the rows of the
// declaration store).
void velkrunInputCollect(VelkrunInput *record);
// 1 when the last record applied asked for jac above 1 (process-wide).
int32_t velkrunJacobianAboveOne();
// DAE announcement, the sparse solver and the solver notes: 0 ok, 1 failed.
int32_t solverSelection(const VelkrunInput *record);
// Negative nominals of state rows turn their state scales negative.
void stateScaleSigns(const VelkrunInput *record);
// The model's start values again in the initial rows and the derivative vector.
int32_t modelDefaultsReset();
// The inputs at the start of a standalone run: the record's input rows into the
// input vector, the input trajectory loaded (fileName null: "dsu.txt";
// printMissing and indexColumn as dsuLoad), the next input discontinuity
// scheduled and the inputs at T written back into the input rows. 0 done (also for
// a model without inputs); 1 without rows, or when the trajectory has a
// discontinuity at or before T (reported); -1 the trajectory file is missing or
// cannot be used (the inputs keep their start values; dsuLoad warned).
int32_t inputSignalsStart(const char *fileName, VelkrunInput *record, int32_t printMissing,
                          int32_t *indexColumn);
