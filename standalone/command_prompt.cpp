// The program's part of the interrupt check: what a ctrl-c press leads to at the
// next check of the run, and the command prompt of a double press.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "files/diagnostics.h"
#include "files/solver_reports.h"
#include "files/timer_report.h"
#include "runtime/block_records.h"
#include "runtime/c_locale.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "simulator/interrupt_check.h"
#include "simulator/simulation_end.h"
#include "solvers/nonlinear/nls_entries.h"
#include "standalone/signals.h"
#include "standalone/signals_internal.h"

namespace {

constexpr int kLineCapacity = 100;  // at most 99 characters of a command line
constexpr int kEmptyLinesToEnd = 5;
constexpr int32_t kNonlinearSummaryFlag = 0x20000;

void say(const char *text) { dsMessage(kMessageInfo, text); }

// Reads one byte of the console into *c: 1 read, 0 end of input. A signal that
// asks for the end while the program waits ends the process right after the wait.
int readByte(char *c) {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  for (;;) {
    if (endSignalAsked() != 0) {
      sigprocmask(SIG_SETMASK, &previous, nullptr);
      dsTerminateOnSignal(endSignalAsked());
    }
    pollfd console{STDIN_FILENO, POLLIN, 0};
    // The signals are let through only while ppoll waits: none slips in between
    // the test above and the wait.
    const int ready = ppoll(&console, 1, nullptr, &previous);
    if (ready < 0 && errno == EINTR) continue;
    ssize_t n = ready < 0 ? 0 : read(STDIN_FILENO, c, 1);
    while (n < 0 && errno == EINTR) n = read(STDIN_FILENO, c, 1);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return n == 1 ? 1 : 0;
  }
}

// One console line of at most kLineCapacity - 1 characters (the rest stays
// unread), without its end. False at the end of input with nothing read.
bool readLine(char (&line)[kLineCapacity], bool *afterCarriageReturn) {
  int n = 0;
  char c = 0;
  bool any = false;
  while (n < kLineCapacity - 1 && readByte(&c) == 1) {
    any = true;
    // A line feed right after a carriage return ends no further line.
    if (n == 0 && c == '\n' && *afterCarriageReturn) {
      *afterCarriageReturn = false;
      continue;
    }
    *afterCarriageReturn = c == '\r';
    if (c == '\n' || c == '\r') break;
    line[n++] = c;
  }
  line[n] = '\0';
  return any;
}

void promptText(bool inNonlinear) {
  say(inNonlinear ? "Enter command: continue(c), quit(q), terminate current simulation(t), stop "
                    "non-linear with diagnostics(s),\n"
                  : "Enter command: continue(c), quit(q), terminate current simulation(t),\n");
  say(" log event(le), log norm(ln), log singular(ls)=log & allow singular systems\n");
  say(" log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n");
  say("Logging command syntax: log event true, log norm false, and log norm reset\n");
}

// A logging command line ("log event true", "ln reset", ...).
void loggingCommand(const char *line) {
  const char *item = line + 1;
  if (std::strncmp(line, "lo", 2) == 0) {
    item = line + 2;
    if (*item == 'g') ++item;
    while (*item == ' ' || *item == '\t') ++item;
  }
  SettingsRecord *settings = dsSettingsRecord();
  int32_t spare[2] = {0, 0};
  int32_t *first = settings != nullptr ? &settings->flags : &spare[0];
  int32_t *second = settings != nullptr ? &settings->integratorWord2 : &spare[1];
  switch (*item) {
    case 'd': dsSettingsFlag(item, first, 256, "Write debug information for nonlinear"); break;
    case 'e': dsSettingsFlag(item, first, 2, "Write event status"); break;
    case 'i': dsSettingsFlag(item, first, 128, "Write non linear iterations"); break;
    case 'r': dsSettingsFlag(item, first, 64, "Write results of solving nonlinear systems"); break;
    case 's': dsSettingsFlag(item, second, 1, "Allow inconsistent singular systems"); break;
    case 'n':
      if (dsSettingsFlag(item, first, 0x8000, "Write dominating component in norm") == 1) {
        dsDominanceReset();
      }
      break;
    default:
      say("Logging command: log event(le), log norm(ln), log singular(ls)=log and continue for "
          "singular systems\n");
      say(" log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n");
      say("How to use: log event true, log norm false, and log norm reset\n");
      break;
  }
}

// The prompt of a double press; SIGINT is ignored while it runs.
int32_t prompt(bool inNonlinear) {
  interruptIgnore(true);
  int32_t result = -1;
  int empty = 0;
  bool afterCarriageReturn = false;
  while (result < 0) {
    promptText(inNonlinear);
    char line[kLineCapacity];
    if (!readLine(line, &afterCarriageReturn) || line[0] == '\0') {
      if (++empty >= kEmptyLinesToEnd) dsTerminateOnSignal(SIGINT);
      continue;
    }
    switch (line[0]) {
      case 'c': result = kInterruptContinue; break;
      case 'q': dsTerminateOnSignal(SIGINT);
      case 's':
        if (!inNonlinear) dsTerminateOnSignal(SIGINT);
        result = kInterruptStopNonlinear;
        break;
      case 't': result = kInterruptTerminate; break;
      case 'l': loggingCommand(line); break;
      default: {
        char text[kLineCapacity + 40];
        locSprintf(text, "Unknown command \"%s\".\n", line);
        say(text);
        break;
      }
    }
  }
  interruptIgnore(false);
  return result;
}

}  // namespace

int32_t signalsCheck(int32_t evaluationCount, int32_t valueCount, const double *values,
                     const char *const *names, double time) {
  signalsPoll();
  int32_t doublePressed = 0;
  if (pressesTake(&doublePressed) == 0) return kInterruptContinue;
  const bool inNonlinear = evaluationCount >= 0;
  say("\n\n");
  if (inNonlinear) {
    char line[200];
    locSprintf(line, "In non-linear solver after %d function evaluations:\n",
               static_cast<int>(evaluationCount));
    say(line);
    if (values != nullptr) nlsPrintValues(valueCount, values, names, 0);
  }
  int32_t probe = kIntegrationProbe;
  integrationMessage(&probe);
  dsTimersPrint(kTimersToLog, time, 0);
  const SettingsRecord *settings = dsSettingsRecord();
  if (settings != nullptr && (settings->flags & kNonlinearSummaryFlag)) dsNonlinSummary();
  if (doublePressed == 0) {
    char text[400];
    const char *program = dsProgramName();
    locSprintf(text, "Press CTRL-C twice to interrupt %.300s\n\n",
               program != nullptr ? program : "velkrun");
    say(text);
    return kInterruptContinue;
  }
  return prompt(inNonlinear);
}

int32_t dsSettingsFlag(const char *text, int32_t *word, int32_t bit, const char *description) {
  const char *c = text != nullptr ? text : "";
  while (locIsAlpha(static_cast<unsigned char>(*c))) ++c;
  while (*c == ' ' || *c == '\t' || *c == '=') ++c;
  char line[300];
  if (*c == 'r') {
    locSprintf(line, "%s was reset\n", description);
    say(line);
    return 1;
  }
  if (*c == '0' || *c == 'f') *word &= ~bit;
  if (*c == '1' || *c == 't') *word |= bit;
  locSprintf(line, "%s = %s", description, (*word & bit) != 0 ? " true\n" : "false\n");
  say(line);
  return 0;
}
