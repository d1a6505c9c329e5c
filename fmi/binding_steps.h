// Communication steps as both bindings make them: what is checked before the
// run-time is asked to step, and what the importer is told afterwards.
//
// A step starts at the FMU's own time: a communication point that differs from it
// (beyond rounding), a negative step size and a step whose end is not a finite
// time the run can reach are refused before anything changes. A step that ends
// before its end (the stop time, or the run was over) is reported with the time
// actually reached and Discard, as FMI asks of a step that completed only part of
// its interval.
#pragma once
#include <cstdint>

#include "fmi/binding_core.h"

// The checks before a step of `h` from `point`, each refusal logged at level 3
// with the export's name. *now receives the FMU's time (also on a refusal).
bool fmiStepUsable(FmiBindingState &b, FmuMessageFunction log, const char *name,
                   dsInstance *instance, double point, double h, double *now);
// fmuDoStepTo in the hook bracket.
int32_t fmiBindingStepTo(FmiBindingState &b, dsInstance *instance, double targetTime);
// The time the instance has reached (its current time), or `otherwise` without
// the entry.
double fmiTimeReached(FmiBindingState &b, dsInstance *instance, double otherwise);

// A step result as a status: error → Error; finished or end reached → OK, or
// Discard when `reached` lies before `target` (beyond the step's rounding; a step
// of h that ended at the stop time of `instance`'s experiment counts as reaching
// a target past it by no more than a sum of steps of h from the start time
// rounds, at most 1e-3 h), or Error (logged) when it lies past it; early return →
// OK when allowed, else (a plain step unwound) Fatal; terminated by the model →
// Discard and the terminated flag. The step flags follow the status.
FmiStatusCode fmiStepStatus(FmiBindingState &b, FmuMessageFunction log, const char *name,
                            dsInstance *instance, int32_t stepResult, bool earlyReturnAllowed,
                            double target, double h, double reached);
