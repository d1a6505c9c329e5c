// Reading experiment input files ("dsin.txt", final-state files): matrix files of
// class "Avelkrun", versions 1.0 to 1.4, text or binary, into a new experiment
// input record or merged by variable name into an existing one (the model's).
#pragma once

#include "files/velkrun_input.h"

// The most communication intervals a run takes: its grid points (one more) must
// be countable in 32 bits, as the driver counts them and a result file holds them.
// A file asking for more is refused.
constexpr double kMaxIntervals = 2147483646.0;

// record null: reads into a new heap record (release it with avelkrunDestroy and
// free) and returns it. record given: merges the file into it and returns it:
// experiment, method, settings and time grid replace the record's; initial-value
// rows update the record's rows of the same name (value, min, max, kind and
// weight; a string parameter's text; a row the file names more than once takes
// the last and is marked `repeated`), names the record lacks are reported as
// "... ignored (not in model)" lines through dsMessage and skipped.
// Rows a matrix does not hold keep the record's (or the default) values. Merging
// releases no name, row or text of the record (they may be the model's own): a
// string parameter gets a new heap copy of its text, which the caller releases
// when the record does not own its texts. A time grid read from the file
// replaces the record's, which is released (a record owns its time grid).
// Returns null on failure with the reason in amatGetMessage(); a new record is then
// released, a merged record keeps what was applied before the failure.
VelkrunInput *avelkrunRead(const char *path, VelkrunInput *record);
