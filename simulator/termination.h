// The end of a simulation as seen from the model: outputs at the final time, the
// model's terminal section, a last output point and result row, and the
// final-state file ("dsfinal.txt" by default) written from the experiment input.
#pragma once
#include <cstdint>

struct VelkrunInput;

// Kind of a final end (the only kind that runs the terminal section).
constexpr int32_t kFinalEnd = 5;

// simTerminal, then the final-state file from `record`, which replaces the file
// whole or not at all where it can (writeFileWhole). *status: 1 on entry means
// success so far; 0 afterwards when the terminal section failed. An embedded
// instance writes the record as it stands (start values as changed before
// initialization), and a file it cannot write is only a warning; a standalone
// one first brings the record up to date, and a file it cannot write is an error
// that sets *status to 0. Either message says whether the earlier file was left
// as it was. Nothing for a null status.
void simFinalStates(int32_t *status, VelkrunInput *record, int32_t kind);
// Outputs at T and, for kind 5 (unless the terminal flag is -9432), the terminal
// section, the output point at the final time and its result row. status may be
// null (then only the outputs are computed).
void simTerminal(int32_t *status, int32_t kind);
// The record continues from the current time: StartTime := T keeping the run
// length, rows with the current values (states and signals as "continue").
void velkrunInputFinal(VelkrunInput *record);
