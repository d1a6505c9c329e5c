// The standalone simulator program `velkrun`: reads an experiment input file
// ("dsin.txt" by default) and simulates the model, computes its initial values
// (trim), linearizes it or writes a fresh input file; writes result, linearization
// and final-state files and a log; runs the model once per row of a CSV table
// (multi-simulation); reacts to ctrl-c and SIGTERM (standalone/signals.h).
//
// The program works on the run-time's static default instance and runs once per
// process. Exit codes: 0 success, help, examples, multi-simulation finished (a
// failed run is marked in its output row and the status file); 2 option errors,
// unreadable or unwritable files, failed initial values, simulation, trim or
// linearization, an end on a signal; 1 a multi-simulation input whose names are
// longer than the program can read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/dsuse_state.h"

struct ModelInterface;
struct dsInstance;
struct VelkrunInput;

// The host's two stop hooks, stored in the instance's DSblock hook fields.
struct HostHookPair {
  DsblockStopHook first;
  DsblockStopHook second;
};

// The program entry: returns the process exit code. `interface` (null: the
// generated model's own) is the model the program runs; it always gets the
// model's own external-library record. `hooks` may be null.
int dsMain(int argc, char **argv, const ModelInterface *interface, const HostHookPair *hooks);
int dsMainArgs(int argc, char **argv);
int dsMainWithInterface(int argc, char **argv, const ModelInterface *interface);

// The current instance, or the static default record when none is current.
dsInstance *dsInstanceRecord();
// The usage text for `programName` into buffer (at most size - 1 characters, cut
// when longer, always terminated).
void dsUsage(char *buffer, size_t size, const char *programName);
// The examples text, formatted the same way.
void dsExamples(char *buffer, size_t size, const char *programName);
// Size of a buffer that holds the usage or the examples text for a program name of
// `nameLength` characters.
size_t dsUsageSize(size_t nameLength);

// In declaration order, the descriptor number the declaration store keeps for
// every declared parameter: a new array (release with free) of at least one entry,
// sized for the parameter count; null when out of memory.
int32_t *dsDeclaredParameterRefs();
// A result file at `path` holding the single row at the current point (the inputs
// evaluated first when inputCount is positive). 0 written, 1 failure (reported).
int32_t dsWriteStartResult(const char *path, int32_t inputCount);
// Writes the final-state file under the snapshot's name when a snapshot is due at
// the current time; the record and the declaration store's rows stay as they
// are. 0 (also when none is due), 1 when the file could not be written (reported).
int32_t dsSnapshotWrite(const VelkrunInput *record);
