// One run of the standalone program, between its entry (front_end.cpp) and the
// actions after the initial values (front_end_actions.cpp).
#pragma once
#include <cstdint>
#include <vector>

#include "files/velkrun_input.h"
#include "standalone/front_end_options.h"
#include "standalone/multi_simulation.h"

struct dsInstance;

// End status of a simulation that the model terminated.
constexpr int32_t kEndTerminated = 6622;

struct FrontEndRun {
  FrontEndOptions options;
  const char *programPath = "velkrun";
  dsInstance *instance = nullptr;
  VelkrunInput record{};
  // Texts of string parameters that merging input files gave the record.
  std::vector<char *> ownedTexts;
  MultiSimulation multi{};
  // The multi-simulation's result-file number: the first number (-N) plus the
  // rows loaded.
  int64_t resultNumber = 0;
  bool notices = true;       // the model's integer option 5 not set
  // The old files wait for their removal until the run can no longer be refused.
  bool oldFilesDue = false;
};

// The action after successful initial values. Result: 1 success, kEndTerminated
// success ended by the model, 2 failure (reported).
int32_t frontEndAction(FrontEndRun &run);
// The result file name of this run (in a multi-simulation numbered by the row's
// result number).
void frontEndResultName(const FrontEndRun &run, char *name, size_t size);
// What a single run's action file is ("result file", "initial value result
// file", "linearization result file"), for the refusals that name it.
const char *frontEndActionFileWhat(int32_t action);
// The action's own file: a single run's result, initial value or linearization
// file (the second file name, else the default the settings give), or the
// current multi-simulation row's numbered result file.
void frontEndActionFileName(const FrontEndRun &run, char *name, size_t size);
// The input-signal file of this run (-u, else "dsu.txt"), or null when the run
// reads none (no -u and a model without inputs). The run only reads it.
const char *frontEndInputSignals(const FrontEndRun &run);
// The action's own file, just before it is written: a single run's result or
// linearization file (an old file removed first) or, in a multi-simulation, the
// current row's numbered file; held against the files the run reads and the
// modelling tool's files as frontEndWritesOverFilesRead holds the files the
// settings name. A row's refusal names the row and refuses its run alone: the
// other runs go on.
bool frontEndActionFileRefused(const FrontEndRun &run, const char *path, const char *what);
// Before the log is opened (messages go to the console alone from here), on
// every path: help, examples and an option error write the log and the end
// markers too, and the files named after an option error count as well (argv,
// read past it). Whether the log or, in a multi-simulation, the output table and
// the status file would go over a file the run reads (any name of the
// input-signal file, the very entry of a table; the model is not declared yet,
// so without -u the input-signal file is "dsu.txt"); whether the
// log would be opened over the defaults file, over the input file unless the
// action writes it (-i), or in a multi-simulation the log or the output table
// over the parameter table or its header, by any name, before they are read;
// or whether a file of the modelling tool's is a file the command line names as
// an input (the input file unless -i writes it, the defaults and input-signal
// files, the tables when read or named), by the same name, any path, a link to
// it either way or a link on the way to it: the end markers ("success",
// "failure", "status") on every path, and "stop", "request" and their "bak"
// names, which a run that evaluates the model consumes; a multi-simulation's
// status file when it is the entry a file is read through (reported likewise).
// No more may a file the command line names for writing be one of those files
// (a multi-simulation's status file included), by the same name, any path, a
// hard or symbolic link either way, or a link to where the other is yet to be
// made; a terminal, pipe or device is no such file: the log (on every path), the
// input file -i writes, a single run's result file, the final-state file (-f)
// and the multi-simulation output table (-3). Nor may an old file the run would
// remove be the only name a file the command line names as an input has (it is
// read through a mount of it or a descriptor), which the removal would leave
// without one. The files come from the table of the files a run touches
// (run_files.h).
bool frontEndFirstFilesRefused(FrontEndRun &run, int argc, char **argv);
// Once the input file is read: whether a file the settings settle (the input file
// -i writes, a single run's result, initial value or linearization file, the
// verify file (-v), the final-state file, the share file (lshare 1) or the timer
// file (the model's integer option 17)) is a file of the modelling tool's, any
// name of the input-signal file, the very entry of a multi-simulation table
// (the name it is read through, or a symbolic link on the way to it), or the
// only name a file read has (it is read through a mount of it or a descriptor):
// the run is refused with a message naming both and what the run would write
// there ("result file"). An old file the run removes first that the removal
// takes away (another name of the input signals, say) is written afresh.
bool frontEndWritesOverFilesRead(FrontEndRun &run);
// The old files a run removes first (once; only while `oldFilesDue`): the result
// or linearization files of the action, the share, diagnostics and timer files
// (and a multi-simulation's status file) whatever they are, except a device node
// and a link that leads to a device, a pipe or a socket; the end markers when
// they are regular files. The entries on the way to the files the run reads (the
// file's own, and every symbolic link followed to reach it), and the only name a
// file read has, are spared.
void frontEndRemoveOldFiles(FrontEndRun &run);
// From the declaration of the model on, every file the run opens for writing
// passes here: a name of the input-signal file, the very entry of a
// multi-simulation table or the only name a file read has is not opened (a
// warning, and the open fails as the file's own rule says); another name of a
// file the run reads (the input file, the defaults file, the tables), a hard link
// or a symbolic link to it, is removed first, so that the open writes a file of
// its own there and the file read keeps its bytes. Null lifts the guard.
void frontEndGuardFilesRead(const FrontEndRun *run);
// Writes the record as an input file (version 1.4, or with `old` the layout of
// version 4.1 of the program); a failure reports the matrix library's text.
bool frontEndWriteInput(const FrontEndRun &run, const char *path, bool binary, bool old,
                        const char *title);
