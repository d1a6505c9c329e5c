// Steady-state checker: at output points the driver tests whether all state
// derivatives have become negligible, so that a run can stop at a steady state;
// at the end of a run it tests whether one was reached and explains why not.
#pragma once
#include <cstddef>
#include <cstdint>

#include "driver/steady_state_state.h"

// The test at an output point (final 0) or at the end of a run (final 1) on the
// current instance: creates the checker record on first use, decides, and on a
// steady state with stopping requested sets the reached flag, asks the model to
// stop and prints numbered message 81.
void aadsSteadyState(int32_t final);

// 1 when every tested state's derivative lies below its bound. report: record the
// offending states for dsSteadyDerivReport instead of counting confirmations.
// useMask: skip the states the record's mask ignores. s may be null (all ones).
// The record's arrays have the record's count of entries: of `count` states only
// that many are tested, and any beyond them count as not steady.
int32_t dsSteadyCheck(int32_t final, int32_t report, int32_t useMask, double explicitBound,
                      double threshold, double t0, double tEnd, double interval, double tolerance,
                      const double *x, const double *xd, const double *s, const double *ATOL,
                      const double *RTOL, int32_t count, int32_t alreadySteady,
                      SteadyState *record, double t);

typedef void *(*SteadyAllocate)(size_t count, size_t size);
typedef void (*SteadyRelease)(void *block);
// A zeroed record (null functions select calloc and free); null when out of memory.
SteadyState *dsSteadyNew(int32_t count, SteadyAllocate allocate, SteadyRelease release,
                         int32_t required);
// A deep copy made with the source's own allocation function.
SteadyState *dsSteadyClone(const SteadyState *record);
void dsSteadyFree(SteadyState *record);
// True when the record is null or has a mask.
int32_t dsSteadyHasMask(const SteadyState *record);
// Sets the ignore mask (the record's count of entries) once, the record then
// owns it, and returns the ignored flag.
int32_t dsSteadyIgnore(int32_t count, int32_t *mask, int32_t flag, SteadyState *record);
// The mask from the declarations: states marked low order are ignored.
int32_t dsSteadyIgnoreSetup(int32_t count);

// Stop-time request for the integrator: switches the stop time on for a method
// that finds roots of crossing functions (DASSL with crossing functions) and with
// setTime makes the current time the stop time. Does nothing when the model's
// integer option 24 is set or for other methods.
void aadsHoldAtTime(int32_t setTime);
