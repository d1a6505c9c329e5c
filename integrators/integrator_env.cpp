// The integrators' window on the instance served and on the model.
#include "integrators/integrator_env.h"

#include <cstdint>
#include <cstring>

#include "driver/callbacks.h"
#include "driver/tool_link.h"
#include "integrators/integrator_api.h"
#include "model/model_data.h"
#include "runtime/c_locale.h"
#include "runtime/declaration_store.h"
#include "runtime/dsblock.h"
#include "runtime/dsuse.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "runtime/model_errors.h"
#include "runtime/numbered_messages.h"
#include "simulator/simulation_end.h"

namespace integrator_env {

namespace {
dsInstance &served() { return *dsCurrentRecord(); }
}  // namespace

IntegratorState &state() { return served().integrator; }
ResultDiagnosticsState &diagnosticsFields() { return served().results; }

int modelKind() { return served().driver.modelKind; }
int errorTestDimension() { return served().driver.size.declaredNF[0]; }
double experimentTolerance() { return served().settings.tolerance; }
bool embedded() { return served().embedded != 0; }
int methodNumber() { return served().settings.algorithm; }
bool eventIterationRunning() { return served().dsuse.links.eventIterationFlag != 0; }

int driverStopKind(double &eventTime1, double &eventTime2) {
  const DriverState &d = served().driver;
  eventTime1 = d.nextEventTime;
  eventTime2 = d.eventBound;
  return d.stopKind;
}

double runEndTime() { return served().driver.runEndTime; }

SparseSolverOps *sparseSolver() { return served().driver.sparseSolver; }
int32_t &sparseStructurePending() { return served().driver.sparseStructurePending; }
int32_t &sparsePatternPending() { return served().driver.sparsePatternPending; }
DaeSparseJacobianFn sparseJacobianCallback() { return aadsj2Sparse; }
OdeSparseJacobianFn odeSparseJacobianCallback() { return aadsj1Sparse; }
void *servedInstance() { return &served(); }

double modelStepFactor() {
  const TimeRecord *r = dsTimeRecord();
  return r != nullptr ? r->stepFactor : 1.0;
}

double modelNextTimeEvent() {
  const TimeRecord *r = dsTimeRecord();
  return r != nullptr ? r->nextTimeEvent : 1e37;
}
double previousOutputTime() { return served().driver.lastTOUT; }
double startTime() { return served().settings.startTime; }
double runOrigin() { return served().driver.gridOrigin; }
double stopTime() { return served().settings.stopTime; }
double outputInterval() { return served().settings.dT; }

bool nextTimeEvent(double &t1, double &t2) {
  const DriverState &d = served().driver;
  t1 = d.TEVENT[0];
  t2 = d.TEVENT[1];
  return d.timeEventPending != 0;
}

bool nextInputEvent(double &t) {
  const DriverState &d = served().driver;
  t = d.nextInputTime;
  return d.inputEventPending != 0;
}

namespace {
int32_t *settingsWordAddress(int word) {
  SettingsRecord *s = dsSettingsRecord();
  if (s == nullptr) return nullptr;
  switch (word) {
    case kSettingsFixedStepMode: return &s->fixedStepMode;
    case kSettingsFlags: return &s->flags;
    case kSettingsEvaluationMode: return &s->evaluationMode;
    case kSettingsIndicatorMode: return &s->integratorWord11;
    case kSettingsHookMode: return &s->clearedWord12;
    case kSettingsInline: return &s->inlineIntegration;
    case kSettingsCrossingPhase: return &s->relationStateOp;
    default: return nullptr;
  }
}
}  // namespace

fint settingsWord(int word) {
  const int32_t *w = settingsWordAddress(word);
  return w != nullptr ? *w : 0;
}

void setSettingsWord(int word, fint value) {
  if (int32_t *w = settingsWordAddress(word)) *w = value;
}

int modelIntegerOption(int key) { return ::modelIntegerOption(key); }

void setHookMarker(double t) {
  DasslState &s = state().dassl;
  s.hookMarkerSet = 1;
  s.hookMarkerTime = t;
}

void message(int level, const char *text) { dsMessage(level, text); }

void fixedStepTooSmall(double t, double h, double moved, double resolution) {
  char line[400];
  locSprintf(line,
             "At time T = %e the fixed step size H = %e cannot advance\n"
             "the time as asked: T + H - T = %e, within the resolution of\n"
             "the time there (%e): the grid's points cannot be told apart.\n"
             "Use a larger step size. Integration will be terminated.\n",
             t, h, moved, resolution);
  dsMessage(kMessageError, line);
}

void outputCloserThanTime(double t, double tout, double resolution) {
  char line[400];
  locSprintf(line,
             "At time T = %e the next output point TOUT = %e lies\n"
             "%e from T, within the resolution of the time there (%e):\n"
             "output points this close cannot be told apart. Use a larger output\n"
             "interval. Integration will be terminated.\n",
             t, tout, tout - t, resolution);
  dsMessage(kMessageError, line);
}

void fixedStepGridWithoutNextPoint(double t, double h, double origin, double resolution) {
  char line[400];
  locSprintf(line,
             "At time T = %e the grid of fixed steps H = %e\n"
             "from its origin %e has no point after T that the\n"
             "time can hold: its points round by up to %e there.\n"
             "Use a larger step size. Integration will be terminated.\n",
             t, h, origin, resolution);
  dsMessage(kMessageError, line);
}

void inputError(int number, double r1, double r2, fint i1, fint i2) {
  const fint n = number;
  const double reals[2] = {r1, r2};
  const fint ints[2] = {i1, i2};
  rpderr_(&n, reals, ints);
}

void numberedMessage(int number, const double *reals, const fint *ints) {
  const fint n = number;
  rpderr_(&n, reals, ints);
}

void trace(const char *routine) {
  dstrace_(routine, static_cast<ftnlen>(std::strlen(routine)));
}

void logText(const char *text) { modelLogText(text); }

int toolPoll(double t) { return dsToolPoll(&t, 1); }

void askForStepEvent(fint *control) { dsCheckStop(control); }

double modelRealOption(int key) { return ::modelRealOption(key); }

ColumnGrouping iterationMatrixGroups(int columns) {
  const dsInstance &instance = served();
  const int32_t base = instance.driver.modelKind == 1 ? instance.driver.size.columnGroupBase : 0;
  return iterationMatrixGrouping(instance.model, base, columns);
}
const char *stateName(int index) { return ::stateName(index); }

int relationCount() {
  const ModelInterface &m = served().model;
  if (m.dimensions == nullptr) return 0;
  int32_t values[11] = {};
  m.dimensions(values);
  return values[8];
}

double simulatorRealOption(int type) {
  const fint t = type;
  double value = 0.0;
  fint error = 0;
  BLO3SID(&t, &value, &error);
  return value;
}

bool blockTimersOn() { return modelIntegerOption(17) != 0; }

int crossingFunctions(fint *control, double t, double *x, double *g, double *rpar, fint *ipar) {
  return AADSFH(control, &t, x, g, rpar, ipar);
}

void postOutputHook(bool implicitModel, double t) {
  if (implicitModel)
    aadsDasslHook2(&t);
  else
    aadsDasslHook(&t);
}

void startTimerLap(double *start) { cpuLap(0, start); }

}  // namespace integrator_env
