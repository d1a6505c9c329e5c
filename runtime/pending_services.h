// Services of neighbouring units that the DSblock routines, the model evaluation
// and the declaration store call. Their owners (events, delays, Dirac impulses and
// tool link of the driver; trajectories of the file services; the
// interrupt check of the standalone program) declare the same functions in their
// own headers; pending_services.cpp holds the least behaviour of each until the
// owning unit replaces it (then that unit deletes the matching definition there).
#pragma once
#include <cstdint>

#include "files/diagnostics.h"

struct DelayBuffer;
struct ModelData;
struct TimeRecord;
struct ModelEvaluationArgs;

// Delays, time events, the crossing-step predictor, the tool link and Dirac
// impulses of the driver.
#include "driver/delays.h"
#include "driver/dirac_impulses.h"
#include "driver/events.h"
#include "driver/tool_link.h"
// Interrupt check of the standalone program: 2 terminates the simulation.
int32_t dsCheckInterrupt(int32_t evaluationCount, int32_t valueCount, const double *values,
                         const char *const *names);
// Steady-state report rows and the two lists of the steady-state checker.
void dsSteadyDerivRecord(int32_t i, double x, double xd, int32_t count, int32_t flag);
void dsSteadyDerivReport(int32_t count, int32_t final);
void dsSteadyLowOrderReport(int32_t count, const int32_t *mask);
// Result-storage trajectory object.
struct atrajTrajectory;
atrajTrajectory *atrajNew(int32_t kind, int32_t dataType);
void atrajFree(atrajTrajectory *trajectory);
