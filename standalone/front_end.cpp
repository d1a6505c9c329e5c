// The entry of the standalone program: command line, log, declaration of the
// model, the input files, one run or one per multi-simulation row, and the end.
#include "standalone/front_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "driver/driver_setup.h"
#include "driver/input_signals.h"
#include "driver/output_grid.h"
#include "driver/parameter_checks.h"
#include "driver/tool_link.h"
#include "driver/steady_state.h"
#include "files/amat.h"
#include "files/diagnostics.h"
#include "files/experiment_reader.h"
#include "files/results/result_rows.h"
#include "model/tarvane_model.h"
#include "platform/cpu_clock.h"
#include "runtime/c_locale.h"
#include "runtime/declaration_store.h"
#include "runtime/dsblock.h"
#include "runtime/external_libraries.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "runtime/typed_storage.h"
#include "simulator/simulation_end.h"
#include "simulator/simulation_start.h"
#include "simulator/termination.h"
#include "solvers/initial_values.h"
#include "standalone/front_end_internal.h"
#include "standalone/signals.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitNamesTooLong = 1;
constexpr int kExitFailure = 2;
constexpr int32_t kStartResultFlag = 0x10000;

void say(const char *text) { dsMessage(kMessageInfo, text); }

template <typename... Args>
void sayf(int32_t level, const char *format, Args... args) {
  char line[1200];
  locSprintf(line, format, args...);
  dsMessage(level, line);
}

int32_t integerOption(const dsInstance *instance, int32_t key) {
  const ModelInterface &m = instance->model;
  return m.version >= kModelInterfaceVersion && m.integerOption != nullptr ? m.integerOption(key)
                                                                          : 0;
}

double realOption(const dsInstance *instance, int32_t key) {
  const ModelInterface &m = instance->model;
  return m.version >= kModelInterfaceVersion && m.realOption != nullptr ? m.realOption(key) : 0.0;
}

const char *modelName(const dsInstance *instance) {
  const ModelInterface &m = instance->model;
  if (m.version > 2 && m.modelName != nullptr) return m.modelName;
  return modelInterfaceGet()->modelName;
}

void printText(void (*format)(char *, size_t, const char *), const char *program) {
  const size_t size = dsUsageSize(std::strlen(program));
  std::string text(size, '\0');
  format(&text[0], size, program);
  say(text.c_str());
}

// The last stage of every end: what only the end of a simulation releases (after
// the other actions), the diagnostics, the owned texts, the multi-simulation's
// files and maps, the time grid the record read, the model's libraries.
int release(FrontEndRun &run, int code) {
  dsInstance *instance = run.instance;
  if (run.options.action != kActionSimulate) {
    aadsFree();
    declareSignalsFree();
  }
  dsDiagClose();
  dsSteadyFree(instance->steady.checker);
  instance->steady.checker = nullptr;
  for (char *text : run.ownedTexts) std::free(text);
  run.ownedTexts.clear();
  multiRelease(&run.multi);
  std::free(run.record.tgrid);
  run.record.tgrid = nullptr;
  run.record.ntgrid = 0;
  externalLibrariesFree();
  frontEndGuardFilesRead(nullptr);
  return code;
}

int endFailure(FrontEndRun &run, int code = kExitFailure) {
  frontEndRemoveOldFiles(run);
  signalsPoll();
  const FrontEndOptions &o = run.options;
  simEnd(0, &run.record, o.action, o.command != nullptr, o.command);
  return release(run, signalsEndCode(code, dsBaseName(run.programPath)));
}

// The end itself can still fail: the terminal section, or a result file that
// lost rows.
int endSuccess(FrontEndRun &run, int32_t stepFlags) {
  frontEndRemoveOldFiles(run);
  signalsPoll();
  const FrontEndOptions &o = run.options;
  const int32_t success = simEnd(stepFlags, &run.record, o.action, o.command != nullptr, o.command);
  const int code = success != 0 ? kExitSuccess : kExitFailure;
  return release(run, signalsEndCode(code, dsBaseName(run.programPath)));
}

// A refused run leaves every file as it was: no old file removed, no end marker,
// status or timer file written, also when a signal asks for the end meanwhile;
// only the log (when open) tells why.
int refusedEnd(FrontEndRun &run) {
  dsInstance *instance = run.instance;
  instance->driver.terminationKind = 0;
  if (run.options.action == kActionSimulate) {
    aadsFree();
    declareSignalsFree();
  }
  fint request = 0, ierr = 0;
  dsblockC(&instance->driver.blockNumber, &request, &ierr);
  initialRowsFree();
  dsuFree();
  const int code = signalsRefusedEndCode(dsBaseName(run.programPath));
  dsLogClose(0);
  return release(run, code);
}

int fileFailure(FrontEndRun &run) {
  dsMessage(kMessageError, amatGetMessage());
  return endFailure(run);
}

// Opens the log. A log file that was named but cannot be opened is named at
// level 2 (the console alone): false, and the run ends before it starts (a
// signal that cut the open short ends it first, as a signal does).
bool openLog(FrontEndRun &run) {
  const char *name = run.options.logFile;
  const bool opened = dsLogOpen(run.programPath, name) != 0;
  const int error = errno;
  signalsPoll();
  if (opened || std::strcmp(name, "nolog") == 0) return true;
  sayf(kMessageError, "The log file \"%.1000s\" cannot be opened: %s\n", name,
       std::strerror(error));
  return false;
}

// A run that cannot start: nothing was simulated (the end of a help text, not of
// a simulation), and a command line that could not be read or a run that did not
// start runs no command of it.
int endBeforeTheStart(FrontEndRun &run) {
  run.options.action = kActionHelp;
  run.options.command = nullptr;
  return endFailure(run);
}

// Option errors and several actions: the error, the usage, the end. A refused
// log leaves them to the console and every file as it was.
int usageEnd(FrontEndRun &run, const char *program, int argc, char **argv) {
  const FrontEndOptions &o = run.options;
  const bool refused = frontEndFirstFilesRefused(run, argc, argv);
  if (!refused) {
    openLog(run);
    sayf(kMessageInfo, "%s started\n", program);
  }
  switch (o.error) {
    case OptionError::kSeveralActions:
      dsMessage(kMessageError, "only ONE of the action options \"ehilst\" is allowed.\n");
      break;
    case OptionError::kMissingArgument:
      sayf(kMessageError, "%s: argument for option -%c is missing.\n", program, o.letter);
      break;
    case OptionError::kIllegal:
      sayf(kMessageError, "%s: illegal option \"%c\".\n", program, o.letter);
      break;
    case OptionError::kValueNeeded:
      if (o.value != nullptr) {
        sayf(kMessageError, "%s: option -%c needs %s, not \"%.200s\".\n", program, o.letter,
             frontEndValueNeeded(o.letter), o.value);
      } else {
        sayf(kMessageError, "%s: option -%c needs %s.\n", program, o.letter,
             frontEndValueNeeded(o.letter));
      }
      break;
    case OptionError::kTooManyFiles:
      sayf(kMessageError, "%s: more than two file names given\n\n", program);
      break;
    default:
      break;
  }
  printText(dsUsage, program);
  return refused ? refusedEnd(run) : endBeforeTheStart(run);
}

// Merges a file into the record; the texts the merge gives string parameters are
// kept for the release.
bool readInto(FrontEndRun &run, const char *path) {
  VelkrunInput &r = run.record;
  std::vector<char *> before;
  if (r.descriptions != nullptr && r.ni > 0) before.assign(r.descriptions, r.descriptions + r.ni);
  if (avelkrunRead(path, &r) == nullptr) return false;
  for (int32_t i = 0; i < r.ni && i < static_cast<int32_t>(before.size()); ++i) {
    if (r.descriptions[i] != before[i]) run.ownedTexts.push_back(r.descriptions[i]);
  }
  return true;
}

// The instance takes the run's settings from the command line.
void applyOptions(FrontEndRun &run) {
  const FrontEndOptions &o = run.options;
  dsInstance *instance = run.instance;
  if (o.finalStateFile != nullptr) {
    instance->declarations.finalStateFileName =
        std::strcmp(o.finalStateFile, "nolog") == 0 ? nullptr : o.finalStateFile;
  }
  instance->declarations.writerVersion = o.oldFormat ? 1 : 0;
  if (o.progressInterval >= 0) instance->toolLink.progressInterval = o.progressInterval;
  if (o.timerDefaults) {
    DriverSettings &s = instance->settings;
    s.dT = 0.1;
    s.nCom = 0;
    s.algorithm = 11;
    s.method.grid = 5;
    s.method.shared = 1;
    s.out.lshare = 1;
  }
}

int generateInputFile(FrontEndRun &run) {
  dsInstance *instance = run.instance;
  const FrontEndOptions &o = run.options;
  if (dsHasStorage(instance->driver.vec.scale)) {
    avelkrunStateScales(&run.record, dsRealStorage(instance->driver.vec.scale));
  }
  const char *name = o.fileCount > 0 ? o.files[0] : "dsin.txt";
  if (frontEndWritesOverFilesRead(run)) return refusedEnd(run);
  frontEndRemoveOldFiles(run);
  int32_t indexColumn = 0;
  // A trajectory file that cannot be used only warns; an input discontinuity at
  // the start is an error (reported).
  if (inputSignalsStart(o.inputSignals, &run.record, 1, &indexColumn) == 1) return endFailure(run);
  sayf(kMessageInfo,
       o.oldFormat ? "... \"%.1000s\" creating (velkrun input file of velkrun version 4.1).\n"
                   : "... \"%.1000s\" creating (velkrun input file).\n",
       name);
  if (!frontEndWriteInput(run, name, o.binary, o.oldFormat, "Generated by Velkrun")) {
    return endFailure(run);
  }
  return endSuccess(run, 1);
}

// The runs' statuses for the modelling tool.
struct MultiProgress {
  std::vector<int32_t> results;
  int64_t lastReport = -1;
  bool allSucceeded = true;
};

// The status file for the modelling tool: the runs up to `row` (from 0) of
// `total`, the last one's status the marker's.
void reportProgress(const FrontEndRun &run, MultiProgress &progress, int32_t row, int32_t total) {
  progress.lastReport = monotonicClockMs();
  int32_t status = progress.results[row];
  dsToolFinalStatus(&status, row, total, progress.results.data(),
                    multiRunNumber(run.options.multiInput), 0, 1);
}

// The end of one multi-simulation run: terminal section, final output row, result
// file, model objects, progress for the modelling tool.
void endMultiRun(FrontEndRun &run, bool succeeded, MultiProgress &progress, int64_t wallStart) {
  dsInstance *instance = run.instance;
  DriverState &d = instance->driver;
  int32_t terminal = succeeded ? 1 : 0;
  if (d.terminationKind == 0) d.terminationKind = 1;
  if (instance->declarations.initialized) {
    simTerminal(&terminal, kFinalEnd);
  } else {
    terminal = 0;
  }
  // A run whose terminal section failed has failed as well, and so has one whose
  // result file could not be written completely: the result file is finished
  // before the output row, so that its row and its status say so alike.
  succeeded = succeeded && terminal == 1;
  if (instance->results.resultFile.open && dsResultCloseAt(succeeded ? 1 : 0, d.T) != 0) {
    succeeded = false;
  }
  multiWriteRow(succeeded ? 1 : 0, &run.multi, 1, run.options.perOutputTime);
  d.terminationKind = 0;
  destroyModelObjects();
  instance->declarations.initialized = 0;
  instance->simulation.runningMark = 0;
  int32_t status = succeeded ? 1 : 0;
  if (status == 0 && instance->simulation.maxRunTimeFlag) status = 3;
  progress.allSucceeded = progress.allSucceeded && status == 1;

  const int32_t row = run.multi.rowCounter - 1;
  // The rows of a table read as it comes (a pipe) are known at its end: until
  // then one more may follow each, and the end reports the last (runs()).
  const int64_t more = run.multi.dataLines < 0 ? 1 : 0;
  const int32_t total = static_cast<int32_t>(
      std::min<int64_t>(std::max<int64_t>(run.multi.dataLines, int64_t{row} + 1 + more), INT_MAX));
  try {
    if (progress.results.size() < static_cast<size_t>(total)) progress.results.resize(total, 0);
  } catch (const std::bad_alloc &) {
    return;  // no progress report without room for it
  }
  progress.results[row] = status;
  const int64_t since = progress.lastReport >= 0 ? progress.lastReport : wallStart;
  if (monotonicClockMs() - since >= 1000 || row + 1 >= total) {
    reportProgress(run, progress, row, total);
  }
}

// Step 9 onwards: one run, or one per multi-simulation row.
int runs(FrontEndRun &run) {
  dsInstance *instance = run.instance;
  const FrontEndOptions &o = run.options;
  SimulationControlState &sim = instance->simulation;
  MultiProgress progress;
  const int64_t wallStart = monotonicClockMs();
  for (;;) {
    signalsPoll();
    sim.maxRunTimeFlag = 0;
    if (realOption(instance, 4) > 0.0) sim.maxRunTimeStart = cpuClock();
    if (o.multi) {
      if (multiNextRun(o.multiInput, o.multiHeader, o.multiOutput, &run.record, &run.multi) != 0) {
        // Row k's files carry the first number plus k, whether its simulation
        // runs or not: the status file and the output rows count rows too.
        ++run.resultNumber;
      } else {
        if (run.multi.failure == kMultiTooLong) return endFailure(run, kExitNamesTooLong);
        if (run.multi.failure != kMultiOk) return endFailure(run);
        const int32_t rows = run.multi.rowCounter;
        const bool recorded = rows > 0 && progress.results.size() >= static_cast<size_t>(rows);
        if (run.multi.dataLines < 0 && recorded) reportProgress(run, progress, rows - 1, rows);
        instance->declarations.initialized = 0;
        // The runs ended with their terminal sections: the release path of the end.
        instance->driver.terminationKind = 1;
        // A finished multi-simulation exits with 0: a failed run is marked by its
        // output row, the status file and the end line. A log that could not be
        // written fails the program (no final-state file is written).
        signalsPoll();
        simEnd(progress.allSucceeded ? 1 : 0, &run.record, o.action, o.command != nullptr,
               o.command);
        const int code = sim.namedFileLost ? kExitFailure : kExitSuccess;
        return release(run, signalsEndCode(code, dsBaseName(run.programPath)));
      }
    }
    int32_t indexColumn = 0;
    bool ready = velkrunInputApply(&run.record) == 0;
    ready = ready && inputSignalsStart(o.inputSignals, &run.record, 1, &indexColumn) <= 0;
    if (ready) {
      fint status = 0;
      aadsCheckParameters(&status);
      ready = status == 0;
    }
    if (ready && o.verify) {
      const char *name = o.binary ? "dsinver.mat" : "dsinver.txt";
      if (run.notices) sayf(kMessageInfo, "... \"%s\" creating (velkrun verify input file)\n", name);
      ready = frontEndWriteInput(run, name, o.binary, false, "Generated by Velkrun");
    }

    int32_t result = 2;
    if (ready) {
      sim.runStartClock = cpuClock();
      const int32_t initial =
          initialValues(&run.record, o.defaultWeights ? 1 : 0, o.multi && o.continuation ? 1 : 0);
      sim.initializationCpuTime = (cpuClock() - sim.runStartClock) / 1000.0;
      if (initial <= 0) {
        result = frontEndAction(run);
      } else if (instance->settingsRecord != nullptr &&
                 (instance->settingsRecord->flags & kStartResultFlag)) {
        char name[600];
        frontEndResultName(run, name, sizeof name);
        dsWriteStartResult(name, instance->driver.size.NU);
      }
    }
    if (o.multi) {
      endMultiRun(run, result != 2, progress, wallStart);
      continue;
    }
    if (result == 2) return endFailure(run);
    return endSuccess(run, result == kEndTerminated ? 3 : 1);
  }
}

}  // namespace

int dsMain(int argc, char **argv, const ModelInterface *interface, const HostHookPair *hooks) {
  FrontEndRun run;
  const ModelInterface *model = interface != nullptr ? interface : modelInterfaceGet();
  run.programPath = argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "velkrun";
  const char *program = dsBaseName(run.programPath);
  const int32_t sleepMs =
      model->version >= kModelInterfaceVersion && model->integerOption != nullptr
          ? model->integerOption(8)
          : 0;
  if (sleepMs > 0 && !(argc == 2 && std::strcmp(argv[1], "-i") == 0)) {
    usleep(static_cast<useconds_t>(sleepMs) * 1000u);
  }

  dsInstanceDefaultsStandalone();
  dsInstance *instance = dsCurrentRecord();
  run.instance = instance;
  instance->model = *model;
  instance->externals.externals = modelInterfaceGet()->externals;
  if (hooks != nullptr) {
    instance->dsuse.links.stopHook1 = hooks->first;
    instance->dsuse.links.stopHook2 = hooks->second;
  }
  instance->driver.terminationKind = 0;
  instance->declarations.initialized = 0;
  instance->driver.blockNumber = 1;
  instance->interactive = 1;
  signalsInstall();
  instance->declarations.writerVersion = 0;
  avelkrunInit(&run.record);

  run.options = frontEndParse(argc, argv);
  FrontEndOptions &o = run.options;
  if (o.error != OptionError::kNone) return usageEnd(run, program, argc, argv);
  if (o.action == kActionHelp || o.action == kActionExamples) {
    if (frontEndFirstFilesRefused(run, argc, argv)) return refusedEnd(run);
    if (!openLog(run)) return endBeforeTheStart(run);
    sayf(kMessageInfo, "%s started\n", program);
    printText(o.action == kActionHelp ? dsUsage : dsExamples, program);
    return endSuccess(run, 1);
  }
  // A log or table that would go over the input-signal file, or over a file the
  // run has still to read: the refusal goes to the console alone, the program
  // name known.
  if (frontEndFirstFilesRefused(run, argc, argv)) return refusedEnd(run);

  if (!openLog(run)) return endBeforeTheStart(run);
  run.notices = integerOption(instance, 5) == 0;
  if (run.notices) {
    sayf(kMessageInfo, "%s started\n", program);
    const char *name = modelName(instance);
    if (name != nullptr && name[0] != '\0') {
      sayf(kMessageInfo, "... \"%.1000s%s", name,
           o.action == kActionSimulate ? "\" simulating\n" : "\"\n");
    }
  }
  if (o.prefix) dsLogPrefixOn();

  const char *input = o.fileCount > 0 ? o.files[0] : "dsin.txt";
  // The old files go once the run can no longer be refused (its settings are
  // read), and at every other end before that.
  run.oldFilesDue = true;

  const fint blockNumber = 1;
  const fint dsuseArgument = -1;
  fint status = 0;
  aadsInit(&blockNumber, &dsuseArgument, "++++", &status, 4);
  if (status != 0) {
    instance->declarations.finalStateFileName = nullptr;
    return endFailure(run);
  }
  frontEndGuardFilesRead(&run);
  applyOptions(run);
  velkrunInputCollect(&run.record);
  if (o.defaults != nullptr) {
    if (run.notices) {
      sayf(kMessageInfo, "... \"%.1000s\" loading (velkrun default input file)\n", o.defaults);
    }
    if (!readInto(run, o.defaults)) return fileFailure(run);
  }
  signalsPoll();

  if (o.action == kActionInputFile) return generateInputFile(run);

  const ModelExternals *externals = instance->externals.externals;
  externalLibrariesLoad(externals != nullptr ? externals->libraryNames : nullptr,
                        &instance->externals.handles, 1, run.programPath);
  instance->interactive = 1;
  signalsInstall();
  if (run.notices) sayf(kMessageInfo, "... \"%.1000s\" loading (velkrun input file)\n", input);
  if (!readInto(run, input)) return fileFailure(run);
  // The settings now name every file of the run: one that would go over a file
  // the run still reads refuses the run before anything is written or removed.
  if (frontEndWritesOverFilesRead(run)) return refusedEnd(run);
  frontEndRemoveOldFiles(run);
  if (o.multi) {
    const ExperimentRecord &e = run.record.experiment;
    // With results at each output time a run writes a row at every output point,
    // the start included; a run that ends early is padded to as many.
    const double span = e.StopTime - e.StartTime;
    const int64_t points =
        outputPointCount(e.StartTime, e.StopTime,
                         settledOutputIncrement(span, e.Increment, e.nInterval), instance->driver.eps);
    run.multi.rowsPerRun = points <= INT_MAX ? static_cast<int32_t>(points) : 0;
    if (o.perOutputTime) {
      run.record.method.grid = 1;
      run.record.method.evgrid = 0;
    }
    if (o.stdoutToNul && std::strcmp(o.logFile, "nolog") != 0) {
      // The descriptor goes nowhere: standard output may be a stream of the
      // program's own on it, which must not be reopened.
      std::fflush(stdout);
      const int nul = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (nul >= 0) {
        dup2(nul, STDOUT_FILENO);
        close(nul);
      }
    }
  }
  run.resultNumber = o.firstResultNumber > 0 ? o.firstResultNumber : 0;
  return runs(run);
}

int dsMainArgs(int argc, char **argv) { return dsMain(argc, argv, nullptr, nullptr); }

int dsMainWithInterface(int argc, char **argv, const ModelInterface *interface) {
  return dsMain(argc, argv, interface, nullptr);
}

dsInstance *dsInstanceRecord() { return dsCurrentRecord(); }
