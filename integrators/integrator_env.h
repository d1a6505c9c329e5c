// What the integrators read and call outside their own work arrays: instance
// fields of the driver and the model, the settings record, the model's options
// and hooks, and the numbered-message printer. One place so that the numerical
// code reads like the published algorithms and its ties to the run-time stay few.
// Everything works on the instance served (currentInstance or the default one).
#pragma once
#include "files/diagnostics_state.h"
#include "integrators/integrator_api.h"
#include "integrators/integrator_state.h"
#include "model/column_groups.h"
#include "runtime/ds_types.h"

struct SparseSolverOps;

namespace integrator_env {

IntegratorState &state();
ResultDiagnosticsState &diagnosticsFields();

// Driver and model facts.
int modelKind();           // 0 ODE, 1 DAE, 2 HDAE, 3 inline-integrated
int errorTestDimension();  // leading components in the error test of model kind 1
double experimentTolerance();
bool embedded();
int methodNumber();
bool eventIterationRunning();
// The driver's reason for the current TOUT and its two pending event times.
int driverStopKind(double &eventTime1, double &eventTime2);
double runEndTime();
double previousOutputTime();
double startTime();
// The time the driver's run started from (its output grid's origin; 0 before
// a run). Windows of the form share·|T| are held to the time covered since it.
double runOrigin();
double stopTime();
double outputInterval();
// The model's TimeRecord: its step factor and its next time event (1e37 for none,
// and when the instance has no TimeRecord).
double modelStepFactor();
double modelNextTimeEvent();

// SettingsRecord words (0 when the instance has no settings record yet).
fint settingsWord(int word);
void setSettingsWord(int word, fint value);
enum : int {
  kSettingsFixedStepMode = 0,
  kSettingsFlags = 1,
  kSettingsEvaluationMode = 3,
  kSettingsIndicatorMode = 11,
  kSettingsHookMode = 12,
  kSettingsInline = 5,
  kSettingsCrossingPhase = 15,
};
constexpr fint kFlagEventLog = 0x2;
constexpr fint kFlagEventLogInit = 0x4;
constexpr fint kFlagStepDiagnostics = 0x8000;

// The settings record's evaluation mode is 1 while a matrix is formed by
// differences (the callbacks then count no evaluation), and back to 0 on every
// way out of the scope.
struct EvaluationModeScope {
  EvaluationModeScope() { setSettingsWord(kSettingsEvaluationMode, 1); }
  ~EvaluationModeScope() { setSettingsWord(kSettingsEvaluationMode, 0); }
  EvaluationModeScope(const EvaluationModeScope &) = delete;
  EvaluationModeScope &operator=(const EvaluationModeScope &) = delete;
};

// The instance's outside sparse solver of the iteration matrix (null: the dense
// matrix), its two pending set-up requests, and the driver's callbacks that fill
// the solver's entries with the model's analytic Jacobian (DAE and ODE forms).
SparseSolverOps *sparseSolver();
int32_t &sparseStructurePending();
int32_t &sparsePatternPending();
DaeSparseJacobianFn sparseJacobianCallback();
OdeSparseJacobianFn odeSparseJacobianCallback();
// The instance served, as the address an outside solver is handed.
void *servedInstance();

// The model's column groups for the iteration matrix of `columns` equations (the
// first grouping, at the instance's base offset); empty unless 0 < G < columns.
ColumnGrouping iterationMatrixGroups(int columns);

// Translation options of the generated model.
int modelIntegerOption(int key);
double modelRealOption(int key);

// The model's crossing functions at (t, x) into g through the driver's callback,
// for the methods whose entries take no crossing callback. Result 0 ok, 1 failed,
// -888 termination requested.
int crossingFunctions(fint *control, double t, double *x, double *g, double *rpar, fint *ipar);

// Post-output model hook at t (the kind-1 variant for implicit models).
void postOutputHook(bool implicitModel, double t);
// Marks that the post-output hook already ran at t.
void setHookMarker(double t);
// Progress report and stop request of the tool link (nonzero: stop).
int toolPoll(double t);
// The model's answer to a step-event query: word 3 of the control record becomes
// 1 when the model asks for a step event now (its stop request), else 0.
void askForStepEvent(fint *control);

// Pending events of the driver: the next time event as a pair of times, and
// the next input event. Result: whether one is pending.
bool nextTimeEvent(double &t1, double &t2);
bool nextInputEvent(double &t);

// Diagnostics support of the model and the declaration store.
const char *stateName(int index);      // state with 0-based index
int relationCount();                   // relations whose texts the event log keeps
double simulatorRealOption(int type);  // DSUSE double option TYPE 1..5
bool blockTimersOn();                  // the model generates block timers
void startTimerLap(double *start);

// A message of the given level (0 text, 1 warning, 2 error) to the instance.
void message(int level, const char *text);
// Error: at time t a fixed step h moves the time by `moved` only, within the
// resolution of the time there (the spacing of doubles swallows it), so the
// integration ends.
void fixedStepTooSmall(double t, double h, double moved, double resolution);
// The error that ends a run whose next output point TOUT lies within the
// resolution of the time at T (the spacing of doubles there) and that the method
// can reach neither by a step nor by an extrapolation within its tolerance.
void outputCloserThanTime(double t, double tout, double resolution);
// The error that ends a fixed-step run whose grid from `origin` has no point
// after t that doubles can hold: T, H, the origin and how far its points round.
void fixedStepGridWithoutNextPoint(double t, double h, double origin, double resolution);
// Numbered input-error message of the integrators, with up to two reals and ints.
void inputError(int number, double r1 = 0.0, double r2 = 0.0, fint i1 = 0, fint i2 = 0);
// The same for a text with more values: its %e fields take `reals` and its %d
// fields `ints` in order.
void numberedMessage(int number, const double *reals, const fint *ints);
// Traceback hook of the translated code.
void trace(const char *routine);
// One information line of text through the run-time's message output.
void logText(const char *text);

}  // namespace integrator_env
