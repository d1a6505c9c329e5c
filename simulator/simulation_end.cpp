// Driver messages and the end of a simulation.
#include "simulator/simulation_end.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "driver/driver_internal.h"
#include "driver/driver_setup.h"
#include "driver/input_signals.h"
#include "driver/method_table.h"
#include "driver/output_grid.h"
#include "driver/output_events.h"
#include "driver/realtime_stubs.h"
#include "driver/tool_link.h"
#include "files/amat.h"
#include "files/diagnostics.h"
#include "files/results/result_rows.h"
#include "files/solver_reports.h"
#include "files/timer_report.h"
#include "fmi/cosim_internal.h"
#include "fmi/fmi_entry_table.h"
#include "integrators/integrator_api.h"
#include "model/tarvane_model.h"
#include "modelica/tables/table_store.h"
#include "platform/cpu_clock.h"
#include "runtime/block_records.h"
#include "runtime/c_locale.h"
#include "runtime/declaration_store.h"
#include "runtime/dsblock.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "simulator/interrupt_check.h"
#include "simulator/termination.h"

namespace {

constexpr int kFieldLength = 8;  // method name and block name fields

// A blank-padded field without its trailing blanks.
template <size_t N>
void trimmed(char (&out)[N], const char *field, size_t length) {
  size_t n = std::min(length, N - 1);
  while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\0')) --n;
  std::memcpy(out, field, n);
  out[n] = '\0';
}

void say(int32_t level, const char *text) { dsMessage(level, text); }

template <typename... Args>
void sayf(int32_t level, const char *format, Args... args) {
  char line[1024];
  locSnprintf(line, sizeof line, format, args...);
  dsMessage(level, line);
}

void startMessage(dsInstance *instance) {
  DriverState &d = instance->driver;
  char method[kFieldLength + 1];
  trimmed(method, d.methodName, kFieldLength);
  const SettingsRecord *settings = instance->settingsRecord;
  static const char *const kInline[] = {"Explicit Euler",
                                        "Implicit Euler",
                                        "Trapezoidal method",
                                        "Mixed explicit/implicit Euler",
                                        "Implicit Runge Kutta",
                                        "Explicit Runge Kutta",
                                        "Rosenbrock"};
  int32_t inlineKind = driver::modelIntegerOptionOf(13);
  if (settings != nullptr && settings->inlineIntegration == 1 &&
      std::strcmp(method, "EULER") == 0 && inlineKind >= 1 && inlineKind <= 7) {
    char order[32] = "";
    if (inlineKind >= 5) {
      int32_t o = driver::modelIntegerOptionOf(14);
      locSprintf(order, " of order %d", o >= 1 && o <= 4 ? o : 1);
    }
    sayf(kMessageInfo,
         "\nIntegration started at T = %.10g using INLINE integration method\n%.30s%.20s, "
         "optimized for step size %.10g\n",
         instance->settings.startTime, kInline[inlineKind - 1], order,
         driver::modelRealOptionOf(3));
  } else {
    char description[kMethodDescriptionLength + 1];
    trimmed(description, d.methodDescription, kMethodDescriptionLength);
    sayf(kMessageInfo, "\nIntegration started at T = %.10g using integration method %s\n(%s)\n",
         instance->settings.startTime, method, description);
  }
  int32_t grid = instance->settings.method.grid;
  if (grid == 4) {
    say(kMessageInfo, "   Output interval is controlled by the model\n");
  } else if (grid == 5) {
    say(kMessageInfo,
        "   Integration runs forever under control of\n   realtime interface (grid = 5)\n");
    int32_t shared = instance->settings.method.shared;
    if (shared == 0) {
      say(kMessageInfo, "   There is no process communication/shared memory (shared = 0)\n");
    } else if (shared == 1) {
      say(kMessageInfo, "   Using hardware clock, but no process communication (shared = 1)\n");
    } else {
      sayf(kMessageInfo, "   Process communication takes place via shared memory (memkey = %d)\n",
           instance->settings.method.memkey);
    }
  }
  instance->simulation.integrationStartClock = cpuClock();
  dsMarkRunning();
  if (methodIsFixedStep(instance->settings.algorithm)) dsDominanceLog(d.T, -1);
}

// Name of state i for the final-state list.
const char *stateListName(const dsInstance *instance, int32_t i) {
  if (instance->driver.modelKind == 1) return dsIterVarName(i + 1);
  const char *name = stateName(i);
  return name != nullptr ? name : "";
}

void finalStateList(dsInstance *instance) {
  DriverState &d = instance->driver;
  int32_t nx = d.size.NX;
  int width = 5;
  for (int32_t i = 0; i < nx; ++i) {
    width = std::max(width, static_cast<int>(std::strlen(stateListName(instance, i))));
  }
  width = std::min(width, 400);
  say(kMessageInfo, "\nFinal values of states and state derivatives:\n");
  sayf(kMessageInfo, "State%*s,      State value, Derivative value\n", width - 5, "");
  const double *x = d.vec.x != 0 ? cosim::realIn(instance, d.vec.x) : nullptr;
  const double *xd = d.vec.xd != 0 ? cosim::realIn(instance, d.vec.xd) : nullptr;
  for (int32_t i = 0; x != nullptr && xd != nullptr && i < nx; ++i) {
    sayf(kMessageInfo, "%-*.*s,%17lg,%17lg\n", width, width, stateListName(instance, i), x[i],
         xd[i]);
  }
  say(kMessageInfo, "\n");
}

void endMessage(dsInstance *instance, int32_t kind) {
  DriverState &d = instance->driver;
  SimulationControlState &sim = instance->simulation;
  const int32_t grid = instance->settings.method.grid;
  const bool successful = kind == kIntegrationEnd || kind == kIntegrationEndQuiet || grid >= 4;
  d.terminationKind = kind == kIntegrationEndQuiet ? kIntegrationEndQuiet : (successful ? 1 : 2);
  countOn(sim.crossingEvaluations, d.IINFO[kIinfoCrossingEvals - 1]);
  countOn(d.jacobianTotal, d.IINFO[kIinfoJacobians - 1]);
  countOn(d.stepTotal, d.IINFO[kIinfoSteps - 1]);
  if (successful) {
    sayf(kMessageInfo, "\nIntegration terminated successfully at T = %.10g\n", d.T);
  } else {
    sayf(kMessageInfo, "\nIntegration terminated before reaching \"StopTime\" at T = %.10g\n", d.T);
    const SettingsRecord *settings = instance->settingsRecord;
    bool steadyFine = !instance->settings.gridBitFlags[0] || instance->steady.reached;
    if (sim.runningMark && settings != nullptr && !(settings->flags & kSettingsQuiet) &&
        steadyFine) {
      finalStateList(instance);
    }
  }
}

// The integrator's counts of the current method start are added to the run's
// totals only at the end (and at each restart); a status probe shows both.
struct RunCounts {
  int32_t steps, jacobians, crossings;
};

RunCounts runCounts(const dsInstance *instance, int32_t kind) {
  const DriverState &d = instance->driver;
  RunCounts c{d.stepTotal, d.jacobianTotal, instance->simulation.crossingEvaluations};
  if (kind == kIntegrationProbe) {
    countOn(c.steps, d.IINFO[kIinfoSteps - 1]);
    countOn(c.jacobians, d.IINFO[kIinfoJacobians - 1]);
    countOn(c.crossings, d.IINFO[kIinfoCrossingEvals - 1]);
  }
  return c;
}

// Points of the run's communication grid: the tgrid vector's, or those of the
// equidistant grid the run settled on (nInterval, or the Increment alone); nCom + 1
// when that grid has no count (no positive increment, or more points than an int).
int64_t gridPoints(const dsInstance *instance) {
  const DriverSettings &s = instance->settings;
  const DriverState &d = instance->driver;
  if (s.method.grid == 2 && s.ntgrid > 0) return s.ntgrid;
  const int64_t points = outputPointCount(d.gridOrigin, d.runEndTime, d.outputIncrement, d.eps);
  return points > 0 ? points : int64_t{s.nCom} + 1;
}

// Of `intervals` grid intervals, those the run has covered: all of them once it
// reached the stop time.
double intervalsDone(const dsInstance *instance, int64_t intervals) {
  const DriverSettings &s = instance->settings;
  const double span = s.stopTime - s.startTime;
  const double all = static_cast<double>(intervals);
  if (!(span > 0)) return all;
  const double done = std::floor(all * ((instance->driver.T - s.startTime) / span) + 1e-9);
  return done > 0 ? std::min(done, all) : 0.0;
}

void eventWarnings(const dsInstance *instance, int32_t kind) {
  const DriverState &d = instance->driver;
  const int32_t steps = runCounts(instance, kind).steps;
  const char *hint =
      kind == kIntegrationProbe
          ? "Enable logging of events by pressing ctrl-c twice and then: log event true\ncontinue"
          : "Enable logging of event in Simulation/Setup/Debug/Events during simulation";
  if (d.stateEventCount > 0.1 * steps && steps > 20) {
    sayf(kMessageInfo,
         "  WARNING: You have many state events. It might be due to chattering.\n  %s\n", hint);
  } else if (!methodIsFixedStep(instance->settings.algorithm)) {
    if (d.timeEventCount > 0.091 * steps && steps > 20) {
      sayf(kMessageInfo,
           "  WARNING: You have many time events. This is probably due to fast sampling.\n  %s\n",
           hint);
    } else if (d.inputEventCount > 0.091 * steps && steps > 20) {
      say(kMessageInfo,
          "  WARNING: You have many input events. This is probably due to fast sampling of input.\n"
          "  If you have smooth input please contact support.\n");
    }
  }
}

void statistics(dsInstance *instance, int32_t kind) {
  DriverState &d = instance->driver;
  SimulationControlState &sim = instance->simulation;
  sim.integrationCpuTime = (cpuClock() - sim.integrationStartClock) / 1000.0;
  const RunCounts counts = runCounts(instance, kind);
  // In 64 bits: a grid of 2^31 - 1 intervals has one point more than an int holds.
  const int64_t intervals = gridPoints(instance) - 1;
  if (!driver::modelIntegerOptionOf(5)) {
    char block[kFieldLength + 1];
    trimmed(block, d.blockName, kFieldLength);
    bool named = std::strcmp(block, "++++") != 0 && d.blockName[0] != ' ' && block[0] != '\0';
    if (named) {
      sayf(kMessageInfo, "   CPU-time for integration                : %.3g seconds on node %s\n",
           sim.integrationCpuTime, block);
    } else {
      sayf(kMessageInfo, "   CPU-time for integration                : %.3g seconds\n",
           sim.integrationCpuTime);
    }
    const double done = intervalsDone(instance, intervals);
    if (intervals > 0 && done > 0) {
      sayf(kMessageInfo, "   CPU-time for one grid interval          : %.3g milliseconds\n",
           1000.0 * sim.integrationCpuTime / done);
    }
    if (named) {
      sayf(kMessageInfo, "   CPU-time for initialization             : %.3g seconds on node %s\n",
           sim.initializationCpuTime, block);
    } else {
      sayf(kMessageInfo, "   CPU-time for initialization             : %.3g seconds\n",
           sim.initializationCpuTime);
    }
  }
  const bool states = d.size.NX > 0;
  sayf(kMessageInfo, "   Number of result points                 : %d\n", d.outputPointCount);
  sayf(kMessageInfo, "   Number of grid points                   : %lld\n",
       static_cast<long long>(intervals + 1));
  sayf(kMessageInfo, "   Number of accepted steps                : %d\n", counts.steps);
  if (states) {
    sayf(kMessageInfo, "   Number of f-evaluations (dynamics)      : %d\n", d.evaluationTotal);
  }
  if (d.size.NZ > 0) {
    sayf(kMessageInfo, "   Number of crossing function evaluations : %d\n",
         counts.crossings);
  }
  if (states) {
    sayf(kMessageInfo, "   Number of Jacobian-evaluations          : %d\n", counts.jacobians);
  }
  sayf(kMessageInfo, "   Number of model time events             : %d\n", d.timeEventCount);
  sayf(kMessageInfo, "   Number of input time events             : %d\n", d.inputEventCount);
  sayf(kMessageInfo, "   Number of state events                  : %d\n", d.stateEventCount);
  sayf(kMessageInfo, "   Number of step events                   : %d\n", d.stepEventCount);
  if (d.minStepUsed == d.runLength) d.minStepUsed = 0.0;  // never lowered since the start
  sayf(kMessageInfo, "   Minimum integration stepsize            : %.3g\n", d.minStepUsed);
  sayf(kMessageInfo, "   Maximum integration stepsize            : %.3g\n", d.maxStepUsed);
  sayf(kMessageInfo, "   Maximum integration order               : %d\n", d.maxOrderUsed);
}

// Name of the model for the summary line.
const char *modelName(const dsInstance *instance) {
  const ModelInterface &m = instance->model;
  if (m.version > 2 && m.modelName != nullptr) return m.modelName;
  return modelInterfaceGet()->modelName;
}

}  // namespace

int32_t integrationMessage(const int32_t *kindPointer) {
  dsInstance *instance = dsCurrentRecord();
  const int32_t kind = *kindPointer;
  if (kind == kIntegrationStart) {
    startMessage(instance);
    return 0;
  }
  if (kind == kIntegrationProbe) {
    sayf(kMessageInfo, "Integration status probed at T = %.10g\n", instance->driver.T);
  } else {
    endMessage(instance, kind);
  }
  eventWarnings(instance, kind);
  dsDominanceLog(instance->driver.T, methodIsFixedStep(instance->settings.algorithm) ? -1 : 0);
  statistics(instance, kind);
  return 0;
}

int32_t simEnd(int32_t stepFlags, VelkrunInput *record, int32_t kind, int32_t runCommand,
               const char *command) {
  dsInstance *instance = dsCurrentRecord();
  DeclarationStore &store = instance->declarations;
  int32_t success = stepFlags & kStepFlagSuccess;
  if (instance->driver.terminationKind != 0) {
    if (store.initialized) {
      if (store.finalStateFileName != nullptr && !instance->embedded) {
        simFinalStates(&success, record, kind);
      } else {
        aadsMethodFree();
      }
    }
    if (kind == 5) {
      if ((!instance->embedded || store.resultFileName != nullptr) &&
          dsResultCloseAt(success, instance->driver.T) != 0) {
        success = 0;
      }
      aadsFree();
    }
    fint request = 3, ierr = 0;
    dsblockC(&instance->driver.blockNumber, &request, &ierr);
    initialRowsFree();
    qorTableFreeAll();
    if (instance->model.endCallback != nullptr) {
      instance->model.endCallback(instance, cosim::realIn(instance, instance->blockVectors[3]),
                                  cosim::intIn(instance, instance->blockVectors[4]),
                                  instance->dsuse.links.stringVector);
    }
  } else {
    instance->driver.terminationKind = 0;
    if (success && instance->driver.vec.y != 0) {
      success = aadsTerminal(cosim::realIn(instance, instance->driver.vec.y));
    }
    if (kind == 5) aadsFree();
    fint request = 0, ierr = 0;
    dsblockC(&instance->driver.blockNumber, &request, &ierr);
    initialRowsFree();
  }
  if (kind == 5) {
    // The final end releases the declaration store as well: the instance is about to go.
    declareSignalsFree();
    dsTimersPrint(3, instance->driver.T, 1);
    if (instance->settingsRecord != nullptr && (instance->settingsRecord->flags & 0x20000)) {
      dsNonlinSummary();
    }
    if (instance->settings.method.grid == 5 && success) realtimeStop();
  }
  dsuFree();
  // The standalone program's log is a file its user asked for: one that lost
  // lines fails the run (said before the end line, which then says so too).
  if (!instance->embedded && dsLogKept() == 0) {
    success = 0;
    instance->simulation.namedFileLost = 1;
  }
  if (kind == 5 && !instance->embedded) {
    char line[600];
    locSprintf(line, "\n%s simulation of %s%s\n", success ? "SUCCESSFUL" : "ERROR: The",
               modelName(instance), success ? "" : " FAILED");
    dsMessage(success ? kMessageInfo : kMessageError, line);
    if (stepFlags & kStepFlagTerminated) {
      say(kMessageInfo, instance->steady.reached
                            ? "The simulation finished after a steady state was reached\n"
                            : "The simulation finished due to the use of terminate()\n");
    }
    if (instance->settings.gridBitFlags[0] && !instance->steady.reached) {
      say(kMessageInfo,
          instance->settings.gridSignFlags[0]
              ? "The stop time was reached before a steady state was detected\n"
              : "A steady state was not achieved; there are non-zero state derivatives\n");
    }
    if (instance->simulation.maxRunTimeFlag) {
      say(kMessageError, "The simulation was stopped after reaching max run time\n");
    }
  }
  if (dsLogClose(0) != 0 && !instance->embedded) {
    success = 0;
    instance->simulation.namedFileLost = 1;
  }
  dsToolFail(&success);
  if (runCommand && command != nullptr) {
    // The standalone program's post-run command; FMU instances never pass one.
    if (std::system(command) != 0) {
    }
  }
  return success;
}

double cpuLap(int32_t restart, double *start) {
  if (start == nullptr) return 0.0;
  if (restart) return (cpuClock() - *start) / 1000.0;
  *start = cpuClock();
  return 0.0;
}

double cpuLapGlobal(int32_t restart) {
  static double start = 0.0;
  return cpuLap(restart, &start);
}

// The buffer holds the field and its NUL: a longer text is cut at the field's width.
int32_t formatRealField(double value, const char * /*label*/, int32_t precision, char *buffer,
                        int32_t width) {
  const int32_t w = std::max(width, 0);
  locSnprintf(buffer, static_cast<size_t>(w) + 1, "%-*.*e", w, std::max(precision, 0), value);
  return 0;
}

int32_t formatIntField(int32_t value, char *buffer, int32_t width) {
  const int32_t w = std::max(width, 0);
  locSnprintf(buffer, static_cast<size_t>(w) + 1, "%-*d", w, value);
  return 0;
}

int32_t RPERRT(const int32_t *number, const char *text, int32_t width) {
  int32_t w = std::max(width, 0);
  amatSetMessage("\nRPERRT ERROR %d: %-*.*s\n", *number, w, w, text != nullptr ? text : "");
  dsCurrentRecord()->simulation.lastRperrt = *number;
  return 1;
}

int tplMessageHook(const char *format, ...) {
  char line[512] = {};
  va_list arguments;
  va_start(arguments, format);
  locVsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  dsMessage(kMessageWarning, line);
  return 0;
}
