// The rules that keep the files a run reads, and the files the command line names,
// from the files a run writes, renames over or removes. They walk the table of the
// files a run touches (run_files.h) at each stage where names are settled: the
// command line's before the log opens, the settings' once the input file is read,
// each action file as it comes; the old files are removed from it, sparing the way
// to every file read; and every file the run opens for writing passes the write
// guard last. A run refused at a stage has removed and written nothing (but the
// log, once it is open).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/interruptible_io.h"
#include "runtime/c_locale.h"
#include "runtime/declaration_store.h"
#include "runtime/messages.h"
#include "standalone/file_names.h"
#include "standalone/front_end_internal.h"
#include "standalone/run_files.h"

namespace {

const char *whatOf(const FrontEndRun &run, const RunFile &file) {
  return file.what != nullptr ? file.what : frontEndActionFileWhat(run.options.action);
}

bool afterTheRemoval(const RunFile &file) { return (file.flags & kRunFileRemovedFirst) != 0; }

// The removal spares whatever lies on the way to the files the run reads, and a
// name that is the only one a file read has.
bool spared(const FrontEndRun &run, const char *name) {
  FileRead reads[kFilesRead];
  runFilesRead(run, reads);
  for (const FileRead &read : reads) {
    if (frontEndEntryRead(name, read.path) || frontEndOnlyNameOf(name, read.path)) return true;
  }
  return false;
}

// A device node is never removed (run as root, the system's own would go), nor a
// link that leads to a device, a pipe or a socket (as /dev/stdout does): the run
// writes to what such a name leads to.
bool leadsToADevice(const char *name, const struct stat &entry) {
  if (S_ISCHR(entry.st_mode) || S_ISBLK(entry.st_mode)) return true;
  struct stat target {};
  return S_ISLNK(entry.st_mode) && stat(name, &target) == 0 &&
         (S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode) || S_ISFIFO(target.st_mode) ||
          S_ISSOCK(target.st_mode));
}

// Whether `name` goes before the run: an old file whatever it is (a link as a
// link, a directory only when empty), or with `regularOnly` (the end markers)
// only a regular file.
bool removable(const FrontEndRun &run, const char *name, bool regularOnly) {
  struct stat entry {};
  if (name == nullptr || lstat(name, &entry) != 0 || spared(run, name)) return false;
  return regularOnly ? S_ISREG(entry.st_mode) : !leadsToADevice(name, entry);
}

// A refusal: `head` says which file is which ("The log file \"x\" is also the
// status file"), `path` is the file of this run or of multi-simulation row `row`
// (its run alone is refused, 0 for a file of the whole run), `harm` what the run
// would do to it.
bool refuseWith(const char *head, const char *path, int32_t row, const char *harm) {
  char line[1600];
  if (row > 0) {
    locSprintf(line,
               "%s\n\"%.400s\" of row %d of the multi-simulation: that row's run is refused so "
               "as not to\n%s it; the other runs go on.\n",
               head, path, static_cast<int>(row), harm);
  } else {
    locSprintf(line, "%s\n\"%.400s\" of this run: the run is refused so as not to %s it.\n", head,
               path, harm);
  }
  dsMessage(kMessageError, line);
  return true;
}

// The file `read` (what the run reads from it: "input signals are") is also the
// run's file `path`, its `what`.
bool refuse(const FileRead &read, const char *path, const char *what, int32_t row = 0,
            const char *harm = "overwrite") {
  char head[1000];
  locSprintf(head, "The %s read from file \"%.400s\", which is also the %s", read.reading,
             read.path, what);
  return refuseWith(head, path, row, harm);
}

// The file read that writing `path` would write over while the run still reads
// it: any name of one read to the end of the run (the input signals), the very
// entry of one read to the last run's end (a table, when it is a regular file).
// Null when none.
const FileRead *readWrittenOver(const FileRead (&reads)[kFilesRead], const char *path) {
  for (const FileRead &read : reads) {
    if (read.path == nullptr) continue;
    if (read.keeps == ReadKeeps::kAnyName && frontEndSameFile(path, read.path)) return &read;
    if (read.keeps == ReadKeeps::kItsEntry && frontEndRegularFile(read.path) &&
        frontEndEntryRead(path, read.path)) {
      return &read;
    }
  }
  return nullptr;
}

// The run's file `path` (its `what`) is held against `reads`: a name of a file
// read that the run still reads (as above), or the only name a file read has,
// refuses the run (`row` as for refuseWith). Another name of a file read is
// written afresh, by the guard. A file written only after the old files went
// (`removedFirst`) that the removal takes away is written afresh too.
bool writesOver(const FrontEndRun &run, const FileRead (&reads)[kFilesRead], const char *path,
                const char *what, bool removedFirst, int32_t row = 0) {
  if (path == nullptr) return false;
  if (removedFirst && removable(run, path, false)) return false;
  if (const FileRead *read = readWrittenOver(reads, path)) return refuse(*read, path, what, row);
  for (const FileRead &read : reads) {
    if (frontEndOnlyNameOf(path, read.path)) return refuse(read, path, what, row);
  }
  return false;
}

// Whether the modelling tool's file `tool`, named `toolName`, meets `input`, a
// file the command line names as an input, as its rule says.
bool toolFileOverAnInput(const RunFile &tool, const char *toolName, const FileRead &input) {
  if (input.path == nullptr) return false;
  return tool.tool == ToolFile::kAnyName
             ? frontEndSameFile(toolName, input.path) || frontEndOnTheWayTo(toolName, input.path)
             : frontEndEntryRead(toolName, input.path);
}

// Whether the run writes `file` at all: after an option error only the files
// written on every path are.
bool writtenAtAll(const FrontEndRun &run, const RunFile &file) {
  return (file.flags & kRunFileEveryPath) != 0 || run.options.error == OptionError::kNone;
}

// The run's own file `path` (its `what`) is a file of the modelling tool's the
// run writes or removes, as this command line names them (`row` as for
// refuseWith).
bool writesAToolFile(const FrontEndRun &run, const char *path, const char *what,
                     int32_t row = 0) {
  if (path == nullptr) return false;
  for (const RunFile &tool : runFiles()) {
    RunFileName name;
    if (tool.tool == ToolFile::kNone || !writtenAtAll(run, tool) ||
        !tool.name(run, RunStage::kCommandLine, name) || !frontEndWritesOnto(path, name)) {
      continue;
    }
    char head[1000];
    locSprintf(head, "The %s \"%.400s\" is also the %s", what, path, whatOf(run, tool));
    return refuseWith(head, name, row, tool.harm);
  }
  return false;
}

// The run's file as the settings (or the row) give it: first a file of the
// tool's, then the files read.
bool settledFileRefused(const FrontEndRun &run, const char *path, const char *what,
                        bool removedFirst, int32_t row = 0) {
  FileRead reads[kFilesRead];
  runFilesRead(run, reads);
  return writesAToolFile(run, path, what, row) ||
         writesOver(run, reads, path, what, removedFirst, row);
}

// A log or table opened before the run has read `read` would cut it short. A
// terminal, pipe or device loses nothing to a writer (a table may be read from
// the console and written to it).
bool opensBeforeItIsRead(const FileRead &read, const char *path, const char *what) {
  return read.path != nullptr && frontEndSameFile(path, read.path) &&
         !frontEndSpecialFile(read.path) && refuse(read, path, what);
}

// Before the log opens: the names the command line settles, walked through the
// table relation by relation.
bool commandLineRefused(const FrontEndRun &run) {
  FileRead reads[kFilesRead], named[kFilesRead];
  runFilesRead(run, reads);
  runFilesNamed(run, named);
  RunFileName name;
  // Opened before a file is read: any name of it.
  for (int i = 0; i < kFilesRead; ++i) {
    for (const RunFile &file : runFiles()) {
      if (file.opensBefore != nullptr && (file.opensBefore(run) >> i & 1) != 0 &&
          file.name(run, RunStage::kCommandLine, name) &&
          opensBeforeItIsRead(reads[i], name, whatOf(run, file))) {
        return true;
      }
    }
  }
  // Held to the files read from here: the model is not declared yet, so the
  // input signals go by their default name whether the model has inputs or not.
  // The files written on every path come first, the others after the tool's
  // files: the order in which the refusals have always been told.
  reads[kReadSignals].path = runSignalsNamed(run);
  auto heldToReads = [&](bool everyPath) {
    for (const RunFile &file : runFiles()) {
      if (((file.flags & kRunFileEveryPath) != 0) == everyPath && file.tool != ToolFile::kAnyName &&
          file.heldToReads == RunStage::kCommandLine &&
          file.name(run, RunStage::kCommandLine, name) &&
          writesOver(run, reads, name, whatOf(run, file), afterTheRemoval(file))) {
        return true;
      }
    }
    return false;
  };
  // The modelling tool's files are no file the command line names as an input
  // (those held on any name first).
  auto toolFilesOverInputs = [&](ToolFile rule) {
    for (const RunFile &tool : runFiles()) {
      if (tool.tool != rule || !tool.name(run, RunStage::kCommandLine, name)) continue;
      for (const FileRead &input : named) {
        if (toolFileOverAnInput(tool, name, input)) {
          return refuse(input, name, whatOf(run, tool), 0, tool.harm);
        }
      }
    }
    return false;
  };
  if (heldToReads(true) || toolFilesOverInputs(ToolFile::kAnyName)) return true;
  // Nor any file the command line names for writing.
  for (const RunFile &file : runFiles()) {
    if (file.tool == ToolFile::kNone && writtenAtAll(run, file) &&
        file.name(run, RunStage::kCommandLine, name) &&
        writesAToolFile(run, name, whatOf(run, file))) {
      return true;
    }
  }
  if (toolFilesOverInputs(ToolFile::kItsEntry) || heldToReads(false)) return true;
  // An old file the removal would take that is the only name a file the command
  // line names as an input has: it is read through a mount of it or a descriptor.
  for (const RunFile &file : runFiles()) {
    if (!file.name(run, RunStage::kRemoval, name)) continue;
    for (const FileRead &input : named) {
      if (frontEndOnlyNameOf(name, input.path)) {
        return refuse(input, name, whatOf(run, file), 0, "remove");
      }
    }
  }
  return false;
}

}  // namespace

const char *frontEndInputSignals(const FrontEndRun &run) {
  // Read where -u names a file or the model has inputs.
  return run.options.inputSignals != nullptr || inputCount() > 0 ? runSignalsNamed(run) : nullptr;
}

bool frontEndFirstFilesRefused(FrontEndRun &run, int argc, char **argv) {
  dsLogOpen(run.programPath, "nolog");
  if (commandLineRefused(run)) return true;
  if (run.options.error == OptionError::kNone) return false;
  // An option error ends the reading of the options: the files named after it
  // are held against too, with the log the command line opens.
  const FrontEndOptions given = run.options;
  run.options = frontEndParse(argc, argv, true);
  run.options.logFile = given.logFile;
  const bool refused = commandLineRefused(run);
  run.options = given;
  return refused;
}

bool frontEndWritesOverFilesRead(FrontEndRun &run) {
  for (const RunFile &file : runFiles()) {
    RunFileName name;
    if (file.heldToReads == RunStage::kSettings && file.name(run, RunStage::kSettings, name) &&
        settledFileRefused(run, name, whatOf(run, file), afterTheRemoval(file))) {
      return true;
    }
  }
  return false;
}

bool frontEndActionFileRefused(const FrontEndRun &run, const char *path, const char *what) {
  const bool multi = run.options.multi;
  return settledFileRefused(run, path, what, !multi, multi ? run.multi.rowCounter : 0);
}

void frontEndRemoveOldFiles(FrontEndRun &run) {
  if (!run.oldFilesDue) return;
  run.oldFilesDue = false;
  for (const RunFile &file : runFiles()) {
    RunFileName name;
    if (file.name(run, RunStage::kRemoval, name) &&
        removable(run, name, (file.flags & kRunFileRemovedWhenRegular) != 0)) {
      std::remove(name);
    }
  }
}

namespace {

// The run under way, for the write guard.
const FrontEndRun *guardedRun = nullptr;

int32_t notWrittenOver(const FileRead &read, const char *path) {
  char line[1200];
  locSprintf(line, "The %s read from file \"%.400s\": \"%.400s\" is not written over it.\n",
             read.reading, read.path, path);
  dsMessage(kMessageWarning, line);
  return 0;
}

// The last word on every file the run opens for writing, those that only some
// events or a logging command at the prompt open included. A name of the
// input-signal file, the very entry of a table or the only name a file read has
// is refused; another name of a file the run reads (a hard link, a symbolic link
// to it) is removed first, so that the open makes a file of its own there and
// the file read keeps its bytes. The input and defaults files are read before
// anything but the log is written: their own entries are written as asked.
// Unlinking a name the run does not read takes nothing from under it.
int32_t guardWrite(const char *path) {
  if (guardedRun == nullptr || path == nullptr) return 1;
  FileRead reads[kFilesRead];
  runFilesRead(*guardedRun, reads);
  if (const FileRead *read = readWrittenOver(reads, path)) return notWrittenOver(*read, path);
  for (const FileRead &read : reads) {
    if (frontEndOnlyNameOf(path, read.path)) return notWrittenOver(read, path);
  }
  for (const FileRead &read : reads) {
    if (!frontEndRegularFile(read.path) || !frontEndSameFile(path, read.path) ||
        frontEndEntryRead(path, read.path)) {
      continue;
    }
    if (unlink(path) != 0 && errno != ENOENT) return notWrittenOver(read, path);
    return 1;
  }
  return 1;
}

}  // namespace

void frontEndGuardFilesRead(const FrontEndRun *run) {
  guardedRun = run;
  ioSetWriteGuard(run != nullptr ? guardWrite : nullptr);
}
