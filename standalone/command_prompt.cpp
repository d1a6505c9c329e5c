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
constexpr int kEndAsked = -1;

// A check is running: its own printing may wait, and no check runs inside it.
bool checking = false;
// "t" at the prompt of a wait: the simulation terminates at its next check.
bool terminateAsked = false;

void say(const char *text) { dsMessage(kMessageInfo, text); }

// Reads one byte of the console into *c: 1 read, 0 end of input, kEndAsked when a
// signal asks for the end (checked before the wait and right after it).
int readByte(char *c) {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  for (;;) {
    if (endSignalAsked() != 0) {
      sigprocmask(SIG_SETMASK, &previous, nullptr);
      return kEndAsked;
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
// unread), without its end. 1 a line, 0 the end of input with nothing read,
// kEndAsked when a signal asks for the end.
int readLine(char (&line)[kLineCapacity], bool *afterCarriageReturn) {
  int n = 0;
  char c = 0;
  bool any = false;
  int got = 0;
  while (n < kLineCapacity - 1 && (got = readByte(&c)) == 1) {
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
  if (got == kEndAsked) return kEndAsked;
  return any ? 1 : 0;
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

// The end the prompt leads to: at once, or, for the prompt of a wait, once the
// waiting call has given up.
int32_t endOn(int s, bool deferred) {
  if (!deferred) dsTerminateOnSignal(s);
  endSignalAsk(s);
  return kInterruptContinue;
}

// The prompt of a double press; SIGINT is ignored while it runs. `deferred`: it
// runs while a call waits, which the end must not cut short.
int32_t prompt(bool inNonlinear, bool deferred) {
  interruptIgnore(true);
  int32_t result = -1;
  int empty = 0;
  bool afterCarriageReturn = false;
  while (result < 0) {
    promptText(inNonlinear);
    char line[kLineCapacity];
    const int got = readLine(line, &afterCarriageReturn);
    if (got == kEndAsked) {
      result = endOn(endSignalAsked(), deferred);
      break;
    }
    if (got == 0 || line[0] == '\0') {
      if (++empty >= kEmptyLinesToEnd) result = endOn(SIGINT, deferred);
      continue;
    }
    switch (line[0]) {
      case 'c': result = kInterruptContinue; break;
      case 'q': result = endOn(SIGINT, deferred); break;
      case 's':
        result = inNonlinear ? kInterruptStopNonlinear : endOn(SIGINT, deferred);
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

// The presses since the last check: the report (a wait outside a simulation has
// none to give), then the hint of a single press or the prompt.
int32_t pressesCheck(int32_t evaluationCount, int32_t valueCount, const double *values,
                     const char *const *names, double time, bool waiting) {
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
  if (!waiting || dsCurrentRecord()->simulation.runningMark) {
    int32_t probe = kIntegrationProbe;
    integrationMessage(&probe);
    dsTimersPrint(kTimersToLog, time, 0);
    const SettingsRecord *settings = dsSettingsRecord();
    if (settings != nullptr && (settings->flags & kNonlinearSummaryFlag)) dsNonlinSummary();
  }
  if (doublePressed == 0) {
    char text[400];
    const char *program = dsProgramName();
    locSprintf(text, "Press CTRL-C twice to interrupt %.300s\n\n",
               program != nullptr ? program : "velkrun");
    say(text);
    return kInterruptContinue;
  }
  return prompt(inNonlinear, waiting);
}

}  // namespace

int32_t signalsCheck(int32_t evaluationCount, int32_t valueCount, const double *values,
                     const char *const *names, double time) {
  signalsPoll();
  if (terminateAsked) {
    terminateAsked = false;
    return kInterruptTerminate;
  }
  checking = true;
  const int32_t result = pressesCheck(evaluationCount, valueCount, values, names, time, false);
  checking = false;
  return result;
}

void checkWhileWaiting() {
  const dsInstance *instance = dsCurrentRecord();
  checking = true;
  const int32_t result = pressesCheck(-1, 0, nullptr, nullptr, instance->driver.T, true);
  checking = false;
  if (result == kInterruptTerminate && instance->simulation.runningMark) terminateAsked = true;
}

bool checkRunning() { return checking; }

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
