// What the FMI 2.0 and FMI 3.0 bindings do alike: the binding state both keep
// (one set per loaded library), and the steps of their exports that check an
// entry and the mode, call the run-time through FmiEntryTable and map its result
// to a status. The bindings wrap these steps in their own signatures and types.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fmi/fmi_entry_table.h"
#include "model/model_interface.h"

// Statuses both standards number alike: OK 0, Warning 1, Discard 2, Error 3, Fatal 4.
enum FmiStatusCode : int32_t {
  kFmiOK = 0,
  kFmiWarning = 1,
  kFmiDiscard = 2,
  kFmiError = 3,
  kFmiFatal = 4,
};

// The FMU states a binding handed out for its live instance and that were not
// freed yet (fmi/binding_states.h): only these are taken back.
struct FmiStateList {
  void **states;     // heap array of `capacity`, the first `count` in use
  size_t count;
  size_t capacity;
};

// The state both bindings keep; each binding's own record derives from it.
struct FmiBindingState {
  uint32_t FmuMode;          // FmuModeValue
  bool loggingOn;            // instantiation argument
  char instanceName[400];    // at most 399 characters and a NUL
  int32_t lastStepFlags;     // bit 0: last step OK/Warning/Discard; bit 1 added at free
  int32_t terminatedFlag;    // a step ended because the model asked to terminate
  FmiEntryTable table;       // the run-time's entries
  dsInstance *liveInstance;  // the instance being served; one per loaded library
  void *liveHandle;          // the handle the importer holds for it (fmiRecordOf)
  uint64_t instantiations;   // instances served so far: picks the next handle
  int32_t instanceClaimed;   // 1 from the start of an instantiation until its free
                             // (taken and given back atomically: fmiClaimInstance)
  int32_t runTimeCalls;      // run-time calls in progress (fmiRunTimeEnter)
  int32_t loggerCalls;       // calls of the importer's logger in progress
  bool terminateCalled;      // Terminate ran: no step or change of values until a reset
  FmiStateList states;       // the FMU states handed out for it and not yet freed
};

// The record a handle stands for: the live instance for its handle, null for any
// other (freed, foreign or null) handle. A handle is no record address but one of
// 2^20 addresses of a reserve of this library that nothing reads or writes, the
// next one at each instantiation: an earlier instance's handle never names a
// later one (until 2^20 instantiations later), and no other library or loaded
// copy hands out the same value.
dsInstance *fmiRecordOf(const FmiBindingState &b, const void *handle);

// Every export that takes an instance first checks that its handle stood for the
// live instance (`instance` is fmiRecordOf of it) and that no other call into the
// instance is running: a call back from inside a running call (from the importer's
// intermediate-update callback or its logger) is refused. A refusal is logged at
// level 2 (when a logger is still known) with the export's name, and nothing is
// touched. True: go on.
bool fmiHandleLive(const FmiBindingState &b, FmuMessageFunction log, const char *name,
                   const dsInstance *instance);
// The same for the value getters and the numeric setters, which may also be
// called from the intermediate-update callback of a running call, though not from
// a logger call inside it (the setters there for inputs only: setterReady in
// fmi/binding_values.h).
bool fmiValueHandleLive(const FmiBindingState &b, FmuMessageFunction log, const char *name,
                        const dsInstance *instance);
// A call into the instance is running: a call made now comes from one of the
// importer's callbacks inside it.
inline bool fmiCallRunning(const FmiBindingState &b) {
  return b.runTimeCalls > 0 || b.loggerCalls > 0;
}
// Steps, setters and mode changes that would carry a run on: refused (logged at
// level 2) once Terminate ran, until a reset or a restored FMU state. True: go on.
bool fmiRunOpen(const FmiBindingState &b, FmuMessageFunction log, const char *name);

// The hook bracket around a run-time call, counted: the importer's callbacks run
// only inside such a call or a logger call, so the counts tell a call back.
inline void fmiRunTimeEnter(FmiBindingState &b) {
  ++b.runTimeCalls;
  fmiHookEnter(&b.table);
}
inline void fmiRunTimeLeave(FmiBindingState &b) {
  fmiHookLeave(&b.table);
  --b.runTimeCalls;
}

// Calls a table entry in the hook bracket; false (and no call) when it is empty.
template <typename Entry, typename... Arguments>
bool fmiCallEntry(FmiBindingState &b, Entry entry, int32_t *result, Arguments... arguments) {
  if (entry == nullptr) return false;
  fmiRunTimeEnter(b);
  *result = entry(arguments...);
  fmiRunTimeLeave(b);
  return true;
}

// Where this thread stands with the refusal of a call whose handle names no live
// instance: such a call is a call into no instance, so its refusal is passed to
// the logger outside the live instance's guard (another thread may be running a
// call into the live instance) and counted per thread instead.
enum FmiStrayRefusal : int32_t {
  kFmiNoStrayRefusal = 0,
  kFmiStrayRefusalPending = 1,  // its message is on its way to the logger
  kFmiStrayRefusalHeard = 2,    // the logger is hearing it
};
FmiStrayRefusal &fmiStrayRefusal();

// Passes a message to the importer's logger (`call`, which does the passing)
// unless the logger is already running twice: a logger that calls back into the
// FMU hears the refusal of its call, but not the refusals of calls it makes from
// inside that message, which would never end. The refusal of a stray handle goes
// past the guard, and nothing is passed while the logger hears it.
template <typename Call>
void fmiLoggerCall(FmiBindingState &b, Call &&call) {
  FmiStrayRefusal &stray = fmiStrayRefusal();
  if (stray == kFmiStrayRefusalPending) {
    stray = kFmiStrayRefusalHeard;
    call();
    stray = kFmiStrayRefusalPending;
    return;
  }
  if (stray == kFmiStrayRefusalHeard || b.loggerCalls >= 2) return;
  ++b.loggerCalls;
  call();
  --b.loggerCalls;
}

// Logger adapters: whether a message of this level reaches the importer (level 0
// only when logging was requested), and the status it is reported with.
bool fmiLogPassed(const FmiBindingState &b, int32_t level);
FmiStatusCode fmiLogStatus(int32_t level);
// Formats a binding message into a bounded line and hands it to the adapter.
void fmiLogFormat(FmuMessageFunction log, int32_t level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// The one instance a library serves is claimed atomically at the start of an
// instantiation (several threads may instantiate at once: one wins, the others
// get false and change nothing) and given back when the instantiation failed or
// the instance was freed.
bool fmiClaimInstance(FmiBindingState &b);
void fmiReleaseInstance(FmiBindingState &b);

// Instantiation, first half: resets the step flags, keeps loggingOn and the
// instance name, fills the entry table. Returns the model interface, or null when
// an entry instantiation needs is missing or the model offers none (the binding
// then reports "Issue with velkrun.dll"). `arrayTables` is the binding's variant of
// the model's array tables (fmiBindingModelInterface).
const ModelInterface *fmiBindingPrepare(FmiBindingState &b, bool loggingOn,
                                        const char *instanceName,
                                        ModelArrayTablesEntry arrayTables);
// Instantiation, second half: a new run-time instance with `log` as its message
// function (embedded, integration method 8); null when the run-time refused.
dsInstance *fmiBindingInstantiate(FmiBindingState &b, const ModelInterface *model,
                                  const char *instanceName, FmuMessageFunction log);
// Instantiation, last step: the resource location, mode 0, the live instance and
// its new handle, which is returned. Without an instance the claim is given back
// and null returned.
void *fmiBindingInstantiated(FmiBindingState &b, dsInstance *instance,
                             const char *resourceLocation);
// Releases the instance of the importer's handle and the FMU states still kept for
// it (a null handle, one that is not the live instance's, a call back from inside
// a running call or a missing entry does nothing, and then false is returned);
// the step flags gain the terminated bit first. Afterwards the scratch buffer is
// released, the name forgotten and the table emptied but for the entries later
// calls still need. The claim is kept: on true the caller forgets its logger and
// then calls fmiReleaseInstance, so that the next instantiation (perhaps in
// another thread) claims the instance only after that and keeps its own logger.
bool fmiBindingFree(FmiBindingState &b, FmuMessageFunction log, const char *name,
                    const void *handle);

// Experiment values: start, stop (1e30 when not defined, and then the stop time is
// not enforced), tolerance (1e-4 when not defined), method 8; refused outside mode
// 0 with "FMU is not in instantiation mode", and refused when a time or tolerance
// given is NaN or infinite. On success the mode becomes nextMode.
FmiStatusCode fmiSetupExperiment(FmiBindingState &b, FmuMessageFunction log, const char *name,
                                 dsInstance *instance, bool toleranceDefined, double tolerance,
                                 double startTime, bool stopTimeDefined, double stopTime,
                                 uint32_t nextMode);
// Lazy initialization: in initialization mode the simulation is initialized and
// the mode becomes 2 ("Initialization Failed" when it fails). OK means go on.
FmiStatusCode fmiInitializeIfPending(FmiBindingState &b, FmuMessageFunction log,
                                     dsInstance *instance);
// Leaving initialization: initializes when still pending, then mode nextMode and
// the after-initialization entry; refused unless initialization mode was entered.
FmiStatusCode fmiExitInitialization(FmiBindingState &b, FmuMessageFunction log, const char *name,
                                    dsInstance *instance, uint32_t nextMode);
// Runs the terminate entry (the final states are written), after which the run is
// over for the binding (fmiRunOpen); the mode word stays. False, and no call, for a
// refused handle and for an instance still in the instantiated state (no run to
// terminate: logged); else *result is the entry's (0 success), or
// kFmiTerminateMissing when the entry is missing.
constexpr int32_t kFmiTerminateMissing = -1;
bool fmiBindingTerminate(FmiBindingState &b, FmuMessageFunction log, const char *name,
                         dsInstance *instance, int32_t *result);
// Back to the instantiated state: mode 0, no terminated step and no Terminate in
// every case; OK when the reset entry exists and succeeded.
FmiStatusCode fmiBindingReset(FmiBindingState &b, FmuMessageFunction log, const char *name,
                              dsInstance *instance);

// Derivative entries with their result mapping: directional derivatives 0 → OK,
// other → Error; input and output derivatives nonzero → OK, 0 → Error. A missing
// entry is Fatal.
FmiStatusCode fmiDirectionalDerivative(FmiBindingState &b, FmuMessageFunction log,
                                       const char *name, dsInstance *instance,
                                       const uint32_t *unknowns, size_t nUnknowns,
                                       const uint32_t *knowns, size_t nKnowns,
                                       const double *seed, double *sensitivity);
// `name` is the export's name for the message about null arrays.
FmiStatusCode fmiInputDerivatives(FmiBindingState &b, FmuMessageFunction log, const char *name,
                                  dsInstance *instance, const uint32_t *references, size_t n,
                                  const int32_t *orders, const double *values);
FmiStatusCode fmiOutputDerivatives(FmiBindingState &b, FmuMessageFunction log, const char *name,
                                   dsInstance *instance, const uint32_t *references, size_t n,
                                   const int32_t *orders, double *values);
