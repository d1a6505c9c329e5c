// Model inputs at any evaluation time. Sources, chosen per call in this order:
// the FMI 3.0 importer through its intermediate-update callback; a Taylor
// polynomial from the input values and derivatives the importer set; zeros in
// realtime mode (grid 5); an input trajectory (standalone program only).
#pragma once
#include <cstdint>

// Fills u (the model's inputs) at time t. u keeps its values when no source applies.
// During a communication step the importer's callback is given the time clamped to
// the step and to its last request, so its times stay inside the step, in order.
void dsuEvalInputs(double t, double *u);
// The same for any vector of the model's inputs (u first, as the model's code
// passes it): never answered from, nor recorded in, the Taylor result that the
// driver's input vector holds.
void modelInputsAt(double *u, double time);
// The Taylor source: u := sum over the stored rows j of (t - t0)^j / j! * row_j.
// Leaves u alone for t <= t0, without derivatives, or when u already holds the
// result for t.
void dsuTaylorInputs(double t, double *u);
// Forgets the Taylor result held in u; called whenever the input-derivative
// buffer changes or a state is restored.
void dsuTaylorInvalidate();

// Loads the input trajectory of the standalone program ("dsu.txt" when path is
// null or empty) and binds the model inputs to it. *status 0 loaded or nothing to
// load (inputs the file does not define keep their start values: a warning when
// printMissing is set); -1 the file is missing or cannot be used (unreadable, a
// data matrix without rows, a binding refused): nothing loaded, the inputs keep
// their start values, and with printMissing a warning gives the reason and lists
// them; 1 the file holds times the run cannot tell apart that are not the two
// sides of one jump (reported with the file's name and the times, level 2):
// nothing loaded. *indexColumn 1 when the first signal is named "Index". Returns
// 1 only for a null status or indexColumn.
int dsuLoad(const char *path, double tStart, int32_t *status, int32_t printMissing,
            int32_t *indexColumn);
// Next input discontinuity after the current time and whether there is one;
// nothing changes without a loaded trajectory or in grid 5.
void dsuNextEvent(double *time, int32_t *exists);
void dsuUpdateNextEvent();
// Frees the trajectory object.
void dsuFree();
