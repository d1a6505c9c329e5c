// Reports of generated model code: log lines, warnings (with time and function
// stack, then the evaluation goes on) and fatal errors (reported the same way,
// then the evaluation is abandoned: runStatusWord := 1 and an unwind to the
// evaluation context, see runtime/error_recovery.h).
#pragma once
#include <cstdint>

// Level 1: a warning, returns. Any other level: an error, does not return.
// Bit 0x400 of the SettingsRecord flags silences the printing, not the unwind.
void reportModelMessage(const char *text, int32_t level);
[[noreturn]] void modelAssertFail(const char *text);
[[noreturn]] double modelErrorReal(const char *text);
[[noreturn]] void modelErrorEmpty();
// Nothing when ok is non-zero; otherwise the fatal error
// "  <message>\n  Failed condition: <condition>".
void modelAssert(int ok, const char *condition, const char *message);
// Level 1 warns (once only when `once` is given); other levels are fatal.
void modelAssertLevel(int ok, const char *condition, const char *message, int32_t level, int32_t *once);
// The Modelica terminate(): prints the notice once and sets runStatusWord -999.
void modelTerminate(const char *text);

int32_t *getRunStatusWord();
int32_t *setRunStatus998();
double modelCurrentTime();
// Start of every evaluation: scratch stacks released, function stack emptied.
void resetEvaluationState();

// Log helpers of generated code (level 0 unless given).
void modelLogText(const char *text);
void logTextReal(int32_t level, const char *text, double value);
void modelLogReal(const char *text, double value);
int modelLogRealResult(const char *text, double value);
void modelLogNameInt(const char *name, int32_t value);
void modelLogArray(const char *name, const double *values, int32_t n);
void modelLogMatrixElement(const char *name, int32_t i, int32_t j, double value);
// values column-major with leading dimension `leading`.
void modelLogMatrix(const char *name, const double *values, int32_t rows, int32_t columns, int32_t leading);

// Small services of the generated unit.
void modelPlainMessage(const char *text);
const char *modelStringOrEmpty(const char *text);
int modelFlagUnset(const int32_t *flag);
int32_t modelStorePointerColumn(const void **table, int32_t leading, int32_t n, int32_t *counter,
                                const void *const *source, int32_t count);
void evaluationEntryHook(void *modelData);
void emptyModelHook();
int realtimeUserHook();
