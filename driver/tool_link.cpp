// The tool-link file protocol of the standalone program.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/tool_link.h"
#include "platform/cpu_clock.h"
#include "platform/interruptible_io.h"
#include "runtime/block_records.h"
#include "runtime/c_locale.h"
#include "runtime/declaration_store.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "runtime/model_errors.h"

namespace {

constexpr int kOpenAttempts = 100;
constexpr int kRequestLineLength = 2000;
constexpr int kStopLineLength = 100;
// A poll within this many ms after the last report is skipped (unless busy).
constexpr int64_t kReportPeriod = 4000;

// Process-wide: the clocks of the last report for the driver and for an
// integrator (-2: never), and the two hooks.
int64_t driverClock = -2;
int64_t integratorClock = -2;
ToolStepHook stepHook = nullptr;
ToolRequestHook requestHook = nullptr;

ToolLinkState &toolLink() { return dsCurrentRecord()->toolLink; }
bool embedded() { return dsCurrentRecord()->embedded != 0; }

int64_t clockMs() { return cpuClockTicks(); }

// Moves name to "<name>bak" (dropping an old one). Returns the backup name in
// backup, or false when the file could not be moved.
bool consume(const char *name, char (&backup)[200]) {
  locSprintf(backup, "%.190sbak", name);
  remove(backup);
  return rename(name, backup) == 0;
}

// Reads one line of at most capacity-1 characters; a Windows line end reads as "\n".
bool readLine(FILE *file, char *line, int capacity) {
  if (fgets(line, capacity, file) == nullptr) return false;
  size_t n = strlen(line);
  if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') {
    line[n - 2] = '\n';
    line[n - 1] = '\0';
  } else if (n >= 1 && line[n - 1] == '\r') {
    line[n - 1] = '\0';
  }
  return true;
}

void writeStatus(const char *name, const char *text) { dsWriteLineFile(name, text); }

// One command of a request text. Returns 1 when it was a "set" command, and adds
// to *applied when a variable was set.
int32_t pokeCommand(const char *command, double *x, double *p, double *w, int32_t *applied) {
  while (*command == ' ' || *command == '\t' || *command == '\n' || *command == '\r') ++command;
  if (*command == '\0') return 0;
  double ignored = 0;
  if (locSscanf1(command, "tscale_=%lg", &ignored) == 1 ||
      locSscanf1(command, "realtime_=%lg", &ignored) == 1)
    return 0;
  unsigned number = 0;
  char name[256];
  char value[256];
  // "set <n> <name> <value>", the number with or without a trailing 'l'.
  char l[2];
  int fields = locSscanf(command, "set %u%1[l] %255s %255s", &number, l, name, value) == 4 ? 3 : 0;
  if (fields != 3) fields = locSscanf3(command, "set %u %255s %255s", &number, name, value);
  if (fields != 3) {
    dsMessage(0, "Incorrectly formatted\n");
    return 0;
  }
  double v = 0;
  if (locSscanf1(value, "%lg", &v) != 1) {
    dsMessage(0, "Incorrectly formatted\n");
    return 1;
  }
  int32_t slot = -1;
  int32_t index = -1;
  int32_t sign = 1;
  nameListFind(name, &slot, &index, &sign);
  double *target = nullptr;
  if (index >= 0) {
    if (slot == kSlotStates)
      target = x;
    else if (slot == kSlotParameters)
      target = p;
    else if (slot == kSlotAuxiliaries)
      target = w;
  }
  char line[400];
  if (target == nullptr) {
    locSprintf(line, "Unknown parameter %.300s\n", name);
    dsMessage(0, line);
    return 1;
  }
  target[index] = v * sign;
  locSprintf(line, "Poke: %.300s = %g\n", name, target[index]);
  dsMessage(0, line);
  *applied += 1;
  return 1;
}

}  // namespace

bool toolReportDue(int64_t now, int64_t last, bool firstIntegratorCall, int32_t callsSinceReport,
                   int32_t minimumInterval) {
  bool recent = now != -1 && now >= last && !firstIntegratorCall && now < last + kReportPeriod;
  bool busy = callsSinceReport >= 10 && now >= last + 2 * static_cast<int64_t>(minimumInterval);
  return !(recent && !busy);
}

int32_t dsToolProgress(const double *t, int32_t type, double *x, double *p, double *w,
                       int32_t fromIntegrator) {
  if (embedded()) return 0;
  ToolLinkState &tl = toolLink();
  bool always = tl.reportAlways != 0;
  bool firstIntegratorCall = false;
  if (fromIntegrator) {
    if (integratorClock == -2) {
      integratorClock = clockMs();
      firstIntegratorCall = true;
    }
  } else {
    tl.callsSinceReport += 1;
    if (driverClock == -2) driverClock = clockMs();
  }
  if (!always) {
    if (tl.disabled) return 0;
    const SettingsRecord *settings = dsSettingsRecord();
    if (settings != nullptr && settings->inlineIntegration && tl.fixedStepsPerSecond > 10) return 0;
    int64_t now = clockMs();
    int64_t &last = fromIntegrator ? integratorClock : driverClock;
    if (!toolReportDue(now, last, firstIntegratorCall, tl.callsSinceReport, tl.progressInterval))
      return 0;
    if (!fromIntegrator) tl.callsSinceReport = 0;
    if (now >= 0) last = now;
  }
  if (!fromIntegrator) {
    double time = t != nullptr ? *t : 0.0;
    char text[100];
    if (tl.runNumber != 0)
      locSprintf(text, "%ul Simulating: Time= %-10.4g\n", static_cast<unsigned>(tl.runNumber), time);
    else
      locSprintf(text, "Simulating: Time= %-10.4g\n", time);
    tl.lastProgressClock = driverClock;
    if (tl.statusFileEnabled) writeStatus("status", text);
  }
  if (type != 1 && type != 2) {
    bool vectors = type == 3;
    dsToolRequestFile("request", t, vectors ? x : nullptr, vectors ? p : nullptr,
                      vectors ? w : nullptr, requestHook, dsToolStopLine);
    if (tl.stopRequested) return 1;
  }
  char line[kStopLineLength + 1];
  if (!dsToolStopFile("stop", line)) return tl.stopRequested ? 1 : 0;
  // The modelling tool's maximum run time counts as the instance's own.
  int32_t &maxRunTime = dsCurrentRecord()->simulation.maxRunTimeFlag;
  if (strncmp(line, "StopMaxTime", 11) == 0 && !maxRunTime) {
    dsMessage(kMessageError,
              "Stopping simulation after reaching max run time.\n(Stop requested by Qorvex.)");
    maxRunTime = 1;
  }
  return 1;
}

int32_t dsToolPoll(const double *t, int32_t fromIntegrator) {
  return dsToolProgress(t, 0, nullptr, nullptr, nullptr, fromIntegrator);
}

int32_t dsToolPollRequest(const double *t, double *x, double *p, double *w) {
  if (embedded()) return 0;
  dsToolRequestFile("request", t, x, p, w, requestHook, dsToolStopLine);
  return toolLink().stopRequested;
}

int32_t dsToolRequestFile(const char *name, const double *t, double *x, double *p, double *w,
                          ToolRequestHook hook, ToolLineHandler lineHandler) {
  if (embedded() || name == nullptr) return 0;
  char backup[200];
  if (!consume(name, backup)) return 0;
  FILE *file = ioOpen(backup, "r");
  if (file != nullptr) {
    char line[kRequestLineLength + 1];
    while (readLine(file, line, sizeof line)) {
      if (hook != nullptr) hook(line, t, x, p, w);
      if (lineHandler != nullptr) lineHandler(line);
    }
    fclose(file);
  }
  remove(backup);
  return 1;
}

int32_t dsToolStopFile(const char *name, char *line) {
  if (line != nullptr) line[0] = '\0';
  if (embedded() || name == nullptr) return 0;
  char backup[200];
  if (!consume(name, backup)) return 0;
  FILE *file = ioOpen(backup, "r");
  if (file != nullptr) {
    char first[kStopLineLength + 1];
    if (readLine(file, first, sizeof first) && line != nullptr) memcpy(line, first, strlen(first) + 1);
    fclose(file);
  }
  remove(backup);
  return 1;
}

void dsToolStopLine(const char *line) {
  if (line != nullptr && (strcmp(line, "Stop\n") == 0 || strcmp(line, "Stop") == 0))
    toolLink().stopRequested = 1;
}

// Opens a status file for writing, trying again while another process may hold
// it; a refusal by the write guard (EPERM) or a wait given up for a signal (EINTR)
// is final.
FILE *openStatusFile(const char *name) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    FILE *file = ioOpen(name, "w");
    if (file != nullptr || errno == EPERM || errno == EINTR) return file;
  }
  return nullptr;
}

int32_t dsWriteLineFile(const char *name, const char *text) {
  if (embedded() || name == nullptr) return 0;
  FILE *file = openStatusFile(name);
  if (file == nullptr) return 0;
  fprintf(file, "%s\n", text != nullptr ? text : "");
  fclose(file);
  return 1;
}

void dsToolFinalStatus(const int32_t *status, int32_t count, int32_t total, int32_t *results,
                       int32_t runNumber, int32_t index, int32_t force) {
  if (embedded()) return;
  if (index >= 0 && total > 0 && index <= count && count < total + index && runNumber >= 0 &&
      results != nullptr && status != nullptr) {
    results[count - index] = *status;
    int32_t recorded = count + 1 - index;
    if (!force && recorded < total) return;
    char name[40];
    locSprintf(name, "status%d", runNumber);
    if (FILE *file = openStatusFile(name)) {
      fprintf(file, "%d\n%d\n%d\n", recorded >= total ? 1 : 0, index, recorded);
      for (int32_t i = 0; i < recorded; ++i)
        fprintf(file, "%d\n", results[i] == 1 ? 1 : results[i] == 0 ? 2 : 3);
      fclose(file);
    }
  }
  const bool succeeded = status != nullptr && *status == 1;
  const char *text = succeeded ? "Finished\n" : "Failed\n";
  // One marker at a time: the other one is from an earlier run.
  remove(succeeded ? "failure" : "success");
  writeStatus(succeeded ? "success" : "failure", text);
  writeStatus("status", text);
}

void dsToolFail(const int32_t *status) { dsToolFinalStatus(status, -1, -1, nullptr, -1, -1, 0); }

void dsSetStepHook(ToolStepHook hook) { stepHook = hook; }
void dsSetRequestHook(ToolRequestHook hook) { requestHook = hook; }
ToolStepHook dsStepHook() { return stepHook; }

void Poke(const char *text, int32_t haveVectors, double *x, double *p, double *w) {
  if (!haveVectors) {
    if (text != nullptr) {
      char line[1100];
      locSprintf(line, "Ignoring message %.1000s since no vectors\n", text);
      modelLogText(line);
    }
    return;
  }
  if (text == nullptr) return;
  int32_t applied = 0;
  int32_t setCommands = 0;
  bool separated = strchr(text, ';') != nullptr;
  const char *start = text;
  for (;;) {
    const char *end = strchr(start, ';');
    size_t length = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
    char command[kRequestLineLength + 1];
    if (length > kRequestLineLength) length = kRequestLineLength;
    memcpy(command, start, length);
    command[length] = '\0';
    setCommands += pokeCommand(command, x, p, w, &applied);
    if (end == nullptr) break;
    start = end + 1;
  }
  ToolLinkState &tl = toolLink();
  if (setCommands > 0 || separated) tl.reportAlways = 1;
  if (applied > 0) {
    SettingsRecord *settings = dsSettingsRecord();
    if (settings != nullptr) settings->changeCounter += 1;
    tl.resultRowMarker = -1;
  }
}
