// The files a run of the standalone program touches, in one table: every file it
// writes, renames over or removes, with the command lines and settings that make
// it do so, and every file it reads. The rules that keep a file read from being
// written over or left without a name, and the modelling tool's files from
// touching a file the command line names (front_end_files.cpp), walk these
// tables; they hold no list of cases of their own.
#pragma once
#include <cstdint>

struct FrontEndRun;

// Where in a run a name is settled, and so where it is held against the files
// read.
enum class RunStage : uint8_t {
  kRemoval,      // the old files removed before the run (once it can no longer be refused)
  kCommandLine,  // what the command line gives, before the log opens
  kSettings,     // what the input file's settings give, once it is read
};

// A file the run reads, and what may be written under its names.
enum class ReadKeeps : uint8_t {
  kOwnName,    // read before anything but the log is written: its own entry is
               // written as asked, another name afresh (the input and defaults files)
  kAnyName,    // read until the run ends: no name of it is written (the input signals)
  kItsEntry,   // read until the last run ends: its own entry is not written, another
               // name afresh (a multi-simulation's tables)
};
struct FileRead {
  const char *reading;  // "velkrun input is"
  const char *path;     // null: this run does not read it
  ReadKeeps keeps;
};
// The files a run reads, in this order: the input file, the defaults file, the
// input-signal file and a multi-simulation's tables.
enum : int {
  kReadInput,
  kReadDefaults,
  kReadSignals,
  kReadTable,
  kReadHeader,
  kFilesRead,
};
// The files this run reads (the input signals only when the model has inputs or
// -u names them).
void runFilesRead(const FrontEndRun &run, FileRead (&reads)[kFilesRead]);
// The files the command line names as inputs, before the model is declared: those
// read, the input signals by their default name whatever the model, the input
// file also to help and examples (not the one -i writes), and a table that -1 or
// -2 names when the run is no multi-simulation.
void runFilesNamed(const FrontEndRun &run, FileRead (&named)[kFilesRead]);
// The input-signal file (-u, or "dsu.txt") before the model is declared.
const char *runSignalsNamed(const FrontEndRun &run);

// How a file of the modelling tool's (one the run writes or removes by its own
// name, whatever the command line says) may meet a file the command line names.
enum class ToolFile : uint8_t {
  kNone,      // the run's own file under a name the command line or settings give
  kAnyName,   // no name of an input, nor a link on the way to one (end markers,
              // the files consumed when the modelling tool drops them)
  kItsEntry,  // not the entry an input is read through (a status file removed
              // before the run, so that another name goes afresh)
};

constexpr int kRunFileNameRoom = 600;

// Written only after the old files went: its name, when it is an old file's, no
// longer leads to what was there.
constexpr uint32_t kRunFileRemovedFirst = 1;
// Written on every path: help, examples and an option error write it too.
constexpr uint32_t kRunFileEveryPath = 2;
// Removed before the run only when it is a regular file: a pipe or link of that
// name is someone's way to hear of the run.
constexpr uint32_t kRunFileRemovedWhenRegular = 4;
using RunFileName = char[kRunFileNameRoom];

// A file the run writes, renames over or removes.
struct RunFile {
  const char *what;  // "result file"; null: the action's (frontEndActionFileWhat)
  const char *harm;  // what the run would do to a file of its name: "overwrite", "remove"
  ToolFile tool;
  // Held against the files read at the command line (it is opened or removed
  // before the settings are read) or once the settings are read. A file of the
  // tool's that may be no name of an input (kAnyName) needs no more.
  RunStage heldToReads;
  uint32_t flags;  // kRunFile... below
  // The files read (bits 1 << kRead...) it is opened before; null for none.
  uint32_t (*opensBefore)(const FrontEndRun &run);
  // The name this run gives it at `stage`: true, with the name, where the command
  // line and settings make the run touch it then.
  bool (*name)(const FrontEndRun &run, RunStage stage, RunFileName &name);
};

// The table, for walking in order.
struct RunFileTable {
  const RunFile *first;
  int count;
  const RunFile *begin() const { return first; }
  const RunFile *end() const { return first + count; }
};
RunFileTable runFiles();

// A multi-simulation's status file, "status<n>".
void runStatusName(const FrontEndRun &run, RunFileName &name);
// A run that simulates, trims or linearizes: it consumes the files the modelling
// tool drops.
bool runEvaluatesTheModel(const FrontEndRun &run);
