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

// Delays.
int32_t delayAlloc(DelayBuffer *buffers, int32_t count, int32_t size);
void delayFree(DelayBuffer *buffers, int32_t count);
// Time events and the crossing-step predictor.
void registerTimeEvent(double t, TimeRecord *timeRecord);
void registerTimeEventGlobal(double t);
double sampleTickIndex(double t, double start, double interval);
void predictCrossingStep(ModelData *modelData, double t, int32_t restart, int32_t mark,
                         const double *z, int32_t nRelations, double *v, int32_t count,
                         TimeRecord *timeRecord, void *spare);
// Tool link (standalone program only).
typedef int32_t (*ToolStepHook)(const double *t, double *x, double *xd, double *u, double *p);
int32_t dsToolPoll(const double *t, int32_t fromIntegrator);
int32_t dsToolPollRequest(const double *t, double *x, double *p, double *w);
ToolStepHook dsStepHook();
// Dirac impulses.
int32_t diracSetUp();
int32_t Handle(const ModelEvaluationArgs *args, int32_t noEdge);
// Interrupt check of the standalone program: 2 terminates the simulation.
int32_t dsCheckInterrupt(int32_t evaluationCount, int32_t valueCount, const double *values,
                         const char *const *names);
// Diagnostics.
#include "files/diagnostics.h"
// Result-storage trajectory object.
struct atrajTrajectory;
atrajTrajectory *atrajNew(int32_t kind, int32_t dataType);
void atrajFree(atrajTrajectory *trajectory);
