// Services of neighbouring units not built yet: the interrupt check of the
// standalone program, the steady-state report texts and the trajectory objects of
// the file services. pending_services.cpp holds the least behaviour of each until
// the owning unit lands the real one (then that unit deletes the matching
// definition there). Services that exist are reached through their owners' headers.
#pragma once
#include <cstdint>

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
