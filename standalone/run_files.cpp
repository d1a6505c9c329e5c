// The table of the files a run touches (run_files.h): one row per file, its name
// found by the command line and settings that make the run touch it.
#include "standalone/run_files.h"

#include <cstring>

#include "runtime/c_locale.h"
#include "runtime/declaration_store.h"
#include "runtime/instance.h"
#include "standalone/front_end_internal.h"

namespace {

using Stage = RunStage;

bool named(RunFileName &name, const char *text) {
  locSnprintf(name, sizeof name, "%s", text);
  return true;
}

// The run goes past the log to its action (no help, examples or option error):
// the old files go before it.
bool removesOldFiles(const FrontEndOptions &o) {
  return o.error == OptionError::kNone && o.action != kActionHelp && o.action != kActionExamples;
}

bool removedBeforeTheRun(const FrontEndRun &run, Stage stage) {
  return stage == Stage::kRemoval && removesOldFiles(run.options);
}

bool simulates(const FrontEndRun &run) {
  return run.options.error == OptionError::kNone && run.options.action == kActionSimulate;
}

// The log (-w), on every path: help, examples and an option error write it too.
bool logFile(const FrontEndRun &run, Stage stage, RunFileName &name) {
  const char *log = run.options.logFile;
  return stage == Stage::kCommandLine && std::strcmp(log, "nolog") != 0 && named(name, log);
}

// The input file -i writes.
bool writtenInput(const FrontEndRun &run, Stage stage, RunFileName &name) {
  const FrontEndOptions &o = run.options;
  return stage != Stage::kRemoval && o.error == OptionError::kNone &&
         o.action == kActionInputFile && named(name, o.fileCount > 0 ? o.files[0] : "dsin.txt");
}

// A multi-simulation's output table (-3), opened with its input tables.
bool outputTable(const FrontEndRun &run, Stage stage, RunFileName &name) {
  const FrontEndOptions &o = run.options;
  return stage == Stage::kCommandLine && o.multi && named(name, o.multiOutput);
}

// A single run's result, initial value or linearization file: the second file
// name (removed before any run), or the default name the settings give (lform,
// -b); with lres 0 a simulation writes none. A multi-simulation's numbered files
// are held one by one as their rows come (frontEndActionFileRefused).
bool actionFile(const FrontEndRun &run, Stage stage, RunFileName &name) {
  const FrontEndOptions &o = run.options;
  switch (stage) {
    case Stage::kRemoval:
      return removesOldFiles(o) && o.fileCount == 2 && named(name, o.files[1]);
    case Stage::kCommandLine:
      return runEvaluatesTheModel(run) && !o.multi && o.fileCount == 2 && named(name, o.files[1]);
    case Stage::kSettings:
      if (!runEvaluatesTheModel(run) || o.multi ||
          (o.action == kActionSimulate && run.record.lres == 0)) {
        return false;
      }
      frontEndActionFileName(run, name, sizeof name);
      return true;
  }
  return false;
}

// -v: the input as the run read it.
bool verifyFile(const FrontEndRun &run, Stage stage, RunFileName &name) {
  const FrontEndOptions &o = run.options;
  return stage == Stage::kSettings && runEvaluatesTheModel(run) && o.verify &&
         named(name, o.binary ? "dsinver.mat" : "dsinver.txt");
}

// The final state of a simulation: -f names it on the command line, the
// instance's name ("dsfinal.txt" unless -f; none for "nolog") stands once the
// settings are read.
bool finalStateFile(const FrontEndRun &run, Stage stage, RunFileName &name) {
  const char *given = run.options.finalStateFile;
  if (!simulates(run)) return false;
  if (stage == Stage::kCommandLine) {
    return given != nullptr && std::strcmp(given, "nolog") != 0 && named(name, given);
  }
  const char *finalStates = run.instance->declarations.finalStateFileName;
  return stage == Stage::kSettings && finalStates != nullptr && named(name, finalStates);
}

// "dsshare.txt": an old one goes; a simulation with lshare 1 writes it.
bool shareFile(const FrontEndRun &run, Stage stage, RunFileName &name) {
  const bool written = stage == Stage::kSettings && simulates(run) && run.record.lshare == 1;
  return (removedBeforeTheRun(run, stage) || written) && named(name, "dsshare.txt");
}

// "timers.txt": an old one goes; a simulation of a model with its integer
// option 17 set writes it.
bool timerFile(const FrontEndRun &run, Stage stage, RunFileName &name) {
  const ModelInterface &m = run.instance->model;
  // The model is asked only once the settings are read, as the run asks it.
  const bool written = stage == Stage::kSettings && simulates(run) &&
                       m.version >= kModelInterfaceVersion && m.integerOption != nullptr &&
                       m.integerOption(17) != 0;
  return (removedBeforeTheRun(run, stage) || written) && named(name, "timers.txt");
}

// The old results of the action's kind, without a second file name: the result
// files but for a linearization, which replaces the linearization files.
template <bool kLinearization, const char *kName>
bool oldResult(const FrontEndRun &run, Stage stage, RunFileName &name) {
  const FrontEndOptions &o = run.options;
  return removedBeforeTheRun(run, stage) && o.fileCount < 2 &&
         (o.action == kActionLinearize) == kLinearization && named(name, kName);
}
constexpr char kResultText[] = "dsres.txt";
constexpr char kResultMat[] = "dsres.mat";
constexpr char kLinearizationText[] = "dslin.txt";
constexpr char kLinearizationMat[] = "dslin.mat";

// Old files that only some settings or events write again (through the write
// guard, which holds them as they open).
template <const char *kName>
bool oldFile(const FrontEndRun &run, Stage stage, RunFileName &name) {
  return removedBeforeTheRun(run, stage) && named(name, kName);
}
constexpr char kDiagnostics[] = "diagnostics.txt";
constexpr char kDiagnosticsSummary[] = "diagnostics_summary.txt";
constexpr char kEventLog[] = "eventlog.txt";

// The end markers: an earlier run's regular ones go, and every end writes one of
// them and the status (help, examples and an option error too).
template <const char *kName>
bool endMarker(const FrontEndRun &run, Stage stage, RunFileName &name) {
  return (stage == Stage::kCommandLine || removedBeforeTheRun(run, stage)) && named(name, kName);
}
constexpr char kSuccess[] = "success";
constexpr char kFailure[] = "failure";
constexpr char kStatus[] = "status";

// A run that evaluates the model moves each of these, when the modelling tool
// drops it, to its name with "bak" (over an old one), reads it and removes it.
template <const char *kName>
bool consumedFile(const FrontEndRun &run, Stage stage, RunFileName &name) {
  return stage == Stage::kCommandLine && runEvaluatesTheModel(run) && named(name, kName);
}
constexpr char kStop[] = "stop";
constexpr char kRequest[] = "request";
constexpr char kStopBackup[] = "stopbak";
constexpr char kRequestBackup[] = "requestbak";

// A multi-simulation's "status<n>": an old one goes whatever it is, and the runs
// write it.
bool multiStatusFile(const FrontEndRun &run, Stage stage, RunFileName &name) {
  if (!run.options.multi || !(stage == Stage::kCommandLine || removedBeforeTheRun(run, stage))) {
    return false;
  }
  runStatusName(run, name);
  return true;
}

constexpr uint32_t before(int read) { return uint32_t{1} << read; }

// A multi-simulation's output table is opened with its input tables, before they
// are read.
uint32_t beforeTheTables(const FrontEndRun &) { return before(kReadTable) | before(kReadHeader); }

// The log is opened before the input and defaults files are read (the input file
// that -i writes is not read), and before a multi-simulation's tables.
uint32_t beforeEveryRead(const FrontEndRun &run) {
  const bool input = run.options.action != kActionInputFile;
  return (input ? before(kReadInput) : 0) | before(kReadDefaults) | beforeTheTables(run);
}

constexpr Stage kAtCommandLine = Stage::kCommandLine;
constexpr Stage kAtSettings = Stage::kSettings;
constexpr uint32_t kRemovedFirst = kRunFileRemovedFirst;
constexpr uint32_t kEveryPath = kRunFileEveryPath;
constexpr uint32_t kWhenRegular = kRunFileRemovedWhenRegular;

// Rows in the order their refusals are looked for: the run's own files as the
// command line names them, then as the settings give them, the old files, the
// modelling tool's files.
const RunFile kRunFiles[] = {
    {"log file", "overwrite", ToolFile::kNone, kAtCommandLine, kEveryPath, beforeEveryRead,
     logFile},
    {"input file", "overwrite", ToolFile::kNone, kAtSettings, 0, nullptr, writtenInput},
    {"multi-simulation output file", "overwrite", ToolFile::kNone, kAtCommandLine, 0,
     beforeTheTables, outputTable},
    {nullptr, "overwrite", ToolFile::kNone, kAtSettings, kRemovedFirst, nullptr, actionFile},
    {"verify input file", "overwrite", ToolFile::kNone, kAtSettings, 0, nullptr, verifyFile},
    {"final-state file", "overwrite", ToolFile::kNone, kAtSettings, 0, nullptr, finalStateFile},
    {"shared memory info-file", "overwrite", ToolFile::kNone, kAtSettings, kRemovedFirst, nullptr,
     shareFile},
    {"timer file", "overwrite", ToolFile::kNone, kAtSettings, kRemovedFirst, nullptr, timerFile},
    {"result file", "remove", ToolFile::kNone, kAtSettings, kRemovedFirst, nullptr,
     oldResult<false, kResultText>},
    {"result file", "remove", ToolFile::kNone, kAtSettings, kRemovedFirst, nullptr,
     oldResult<false, kResultMat>},
    {"linearization result file", "remove", ToolFile::kNone, kAtSettings, kRemovedFirst, nullptr,
     oldResult<true, kLinearizationText>},
    {"linearization result file", "remove", ToolFile::kNone, kAtSettings, kRemovedFirst, nullptr,
     oldResult<true, kLinearizationMat>},
    {"diagnostics file", "remove", ToolFile::kNone, kAtSettings, kRemovedFirst, nullptr,
     oldFile<kDiagnostics>},
    {"diagnostics summary file", "remove", ToolFile::kNone, kAtSettings, kRemovedFirst, nullptr,
     oldFile<kDiagnosticsSummary>},
    {"event log file", "remove", ToolFile::kNone, kAtSettings, kRemovedFirst, nullptr,
     oldFile<kEventLog>},
    {"status file", "overwrite", ToolFile::kAnyName, kAtCommandLine, kEveryPath | kWhenRegular,
     nullptr, endMarker<kSuccess>},
    {"status file", "overwrite", ToolFile::kAnyName, kAtCommandLine, kEveryPath | kWhenRegular,
     nullptr, endMarker<kFailure>},
    {"status file", "overwrite", ToolFile::kAnyName, kAtCommandLine, kEveryPath | kWhenRegular,
     nullptr, endMarker<kStatus>},
    {"stop file", "remove", ToolFile::kAnyName, kAtCommandLine, 0, nullptr, consumedFile<kStop>},
    {"request file", "remove", ToolFile::kAnyName, kAtCommandLine, 0, nullptr,
     consumedFile<kRequest>},
    {"stop file's backup", "remove", ToolFile::kAnyName, kAtCommandLine, 0, nullptr,
     consumedFile<kStopBackup>},
    {"request file's backup", "remove", ToolFile::kAnyName, kAtCommandLine, 0, nullptr,
     consumedFile<kRequestBackup>},
    {"status file", "overwrite", ToolFile::kItsEntry, kAtCommandLine, kRemovedFirst, nullptr,
     multiStatusFile},
};
}  // namespace

RunFileTable runFiles() {
  return {kRunFiles, static_cast<int>(sizeof kRunFiles / sizeof kRunFiles[0])};
}

void runFilesRead(const FrontEndRun &run, FileRead (&reads)[kFilesRead]) {
  const FrontEndOptions &o = run.options;
  reads[kReadInput] = {"velkrun input is", o.fileCount > 0 ? o.files[0] : "dsin.txt",
                       ReadKeeps::kOwnName};
  reads[kReadDefaults] = {"velkrun default input is", o.defaults, ReadKeeps::kOwnName};
  reads[kReadSignals] = {"input signals are", frontEndInputSignals(run), ReadKeeps::kAnyName};
  reads[kReadTable] = {"multi-simulation input is", o.multi ? o.multiInput : nullptr,
                       ReadKeeps::kItsEntry};
  reads[kReadHeader] = {"multi-simulation output header is", o.multi ? o.multiHeader : nullptr,
                        ReadKeeps::kItsEntry};
}

const char *runSignalsNamed(const FrontEndRun &run) {
  const char *given = run.options.inputSignals;
  return given != nullptr && given[0] != '\0' ? given : "dsu.txt";
}

void runFilesNamed(const FrontEndRun &run, FileRead (&named)[kFilesRead]) {
  const FrontEndOptions &o = run.options;
  runFilesRead(run, named);
  named[kReadSignals].path = runSignalsNamed(run);
  if (o.action == kActionInputFile) named[kReadInput].path = nullptr;
  const FrontEndOptions defaults;
  if (!o.multi && std::strcmp(o.multiInput, defaults.multiInput) != 0) {
    named[kReadTable].path = o.multiInput;
  }
  if (!o.multi && std::strcmp(o.multiHeader, defaults.multiHeader) != 0) {
    named[kReadHeader].path = o.multiHeader;
  }
}

void runStatusName(const FrontEndRun &run, RunFileName &name) {
  locSnprintf(name, sizeof name, "status%d",
              static_cast<int>(multiRunNumber(run.options.multiInput)));
}

bool runEvaluatesTheModel(const FrontEndRun &run) {
  const FrontEndOptions &o = run.options;
  return o.error == OptionError::kNone &&
         (o.action == kActionSimulate || o.action == kActionTrim || o.action == kActionLinearize);
}
