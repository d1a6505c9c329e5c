// Services that the simulation control and the co-simulation interface call and
// whose owning units (initial values, the driver's output points and terminal
// section, result files, timers, termination and communication steps) come later.
// Their owners declare the same functions in their own headers; pending_services.cpp
// holds the least behaviour of each until the owner lands the real one (and then
// deletes the matching definition there).
#pragma once
#include <cstdint>

struct dsInstance;
struct VelkrunInput;

// Initial values: 0 success, 1 failure. Least: the input rows into u (embedded),
// the model's start routine, then outputs and auxiliaries at the start point.
int32_t initialValues(VelkrunInput *input, int32_t rewriteKinds, int32_t keepRows);
// The model's terminal section on the output vector: 1 success, 0 failure.
int32_t aadsTerminal(double *y);

// Result file: never opened by an FMU instance.
int32_t dsResultOpen(const char *name, int32_t option);
int32_t dsResultStoreNow();
void dsResultClose();
void dsResultCloseAt(int32_t final, double time);
// Timer report and nonlinear-solver summary: nothing to report without them.
void dsTimersPrint(int32_t kind, double time, int32_t final);
void dsNonlinSummary();

// Termination: the terminal section at the current time (status by reference,
// 1 on entry means success so far), and the final-state file.
void simTerminal(int32_t *status, int32_t kind);
void simFinalStates(int32_t *status, VelkrunInput *record, int32_t kind);
