/*
 * Binds FMI-style calls to a run-time's entry table through one shared FmiBindingState, which
 * holds the mode, the live instance and its handle, and the terminate flags. fmiBindingPrepare
 * resets that state and fills the table. fmiBindingInstantiate creates the run-time instance, and
 * fmiBindingInstantiated records it and gives out an address from a private reserve as its handle.
 * Each later call maps its handle back with fmiRecordOf and passes fmiHandleLive, or
 * fmiValueHandleLive, before anything reaches the run-time, which is always entered between
 * fmiRunTimeEnter and fmiRunTimeLeave. Mode checks keep the order: experiment set up,
 * initialization entered and exited, terminate, then reset or free.
 */
#include "fmi/binding_core.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "fmi/binding_states.h"
#include "fmi/binding_support.h"
#include "fmi/fmi_scratch.h"
#include "platform/own_path.h"
#include "runtime/c_locale.h"

// Level 0 messages pass only with logging on; warnings and errors (level above 0) always pass.
bool fmiLogPassed(const FmiBindingState &b, int32_t level) { return b.loggingOn || level > 0; }

// 0 maps to OK and 1 to Warning; every other level, 2, 3 or negative, maps to Error.
FmiStatusCode fmiLogStatus(int32_t level) {
  return level == 0 ? kFmiOK : (level == 1 ? kFmiWarning : kFmiError);
}

// The message is formatted into a 512-byte buffer on the stack and handed to `log` in a single
// call.
void fmiLogFormat(FmuMessageFunction log, int32_t level, const char *format, ...) {
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  locVsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  log(level, line);
}

namespace {

// The addresses handles are taken from, one after the other. Nothing reads or
// writes them, so the reserve's pages never become resident; each loaded copy of
// the library has its own.
constexpr uint64_t kHandleCount = uint64_t{1} << 20;
// A handle is `&handleReserve[i]`, so handles of the same loaded library differ until 2^20
// (1,048,576) instantiations; the 1,048,577th gets the first one's address again.
unsigned char handleReserve[kHandleCount];

// Refuses unless `instance` is non-null and is the live one; fmiRecordOf yields null for any
// unknown handle, so a freed or foreign handle lands here.
bool refusedHandle(const FmiBindingState &b, FmuMessageFunction log, const char *name,
                   const dsInstance *instance) {
  if (instance != nullptr && instance == b.liveInstance) return false;
  // Nothing of the live instance's guard is read or written: the call may come
  // from another thread while the live instance runs a call. A logger that calls
  // back with such a handle hears its refusal once.
  FmiStrayRefusal &stray = fmiStrayRefusal();
  // Already pending on this thread: the logger called back with a bad handle during the refusal
  // below, so it is refused silently instead of recursing.
  if (stray != kFmiNoStrayRefusal) return true;
  stray = kFmiStrayRefusalPending;
  fmiLogFormat(log, 2, "%s: the instance handle is not the live instance of this FMU "
                       "(null, freed or foreign)", name);
  stray = kFmiNoStrayRefusal;
  return true;
}

// Logged at level 2, which fmiLogStatus maps to Error.
void refuseCallBack(FmuMessageFunction log, const char *name, const char *why) {
  fmiLogFormat(log, 2,
               "%s: refused while another call into this instance is running (called back "
               "from the importer's %s); nothing was changed",
               name, why);
}

}  // namespace

// Thread-local, so a refusal pending on one thread does not silence refusals on another.
FmiStrayRefusal &fmiStrayRefusal() {
  // Per thread: empty between calls, never part of an instance.
  static thread_local FmiStrayRefusal stray = kFmiNoStrayRefusal;
  return stray;
}

// Only the exact handle given out last maps to the instance; null, or an older handle after a
// later instantiation, gives null.
dsInstance *fmiRecordOf(const FmiBindingState &b, const void *handle) {
  return handle != nullptr && handle == b.liveHandle ? b.liveInstance : nullptr;
}

// Handle check first, then the re-entry check; the message names the logger when loggerCalls is
// above 0, else the intermediate-update callback.
bool fmiHandleLive(const FmiBindingState &b, FmuMessageFunction log, const char *name,
                   const dsInstance *instance) {
  if (refusedHandle(b, log, name, instance)) return false;
  if (!fmiCallRunning(b)) return true;
  refuseCallBack(log, name, b.loggerCalls > 0 ? "logger" : "intermediate-update callback");
  return false;
}

// Like fmiHandleLive, except that a call made during the intermediate update, outside any logger
// call, is let through.
bool fmiValueHandleLive(const FmiBindingState &b, FmuMessageFunction log, const char *name,
                        const dsInstance *instance) {
  if (refusedHandle(b, log, name, instance)) return false;
  if (!fmiCallRunning(b)) return true;
  // The intermediate update asks the importer for inputs: values may move then,
  // and only then (the logger's is no place for them).
  if (b.loggerCalls == 0 && fmiIntermediateUpdateRunning(instance)) return true;
  refuseCallBack(log, name, b.loggerCalls > 0 ? "logger" : "intermediate-update callback");
  return false;
}

// terminateCalled is cleared only by fmiBindingPrepare and fmiBindingReset, so every guarded call
// fails from terminate until one of them.
bool fmiRunOpen(const FmiBindingState &b, FmuMessageFunction log, const char *name) {
  if (!b.terminateCalled) return true;
  fmiLogFormat(log, 2,
               "%s: the simulation was terminated; no step or change of values follows until "
               "a reset", name);
  return false;
}

// Compare-and-swap of 0 to 1: only one caller wins until fmiReleaseInstance stores 0 again.
bool fmiClaimInstance(FmiBindingState &b) {
  int32_t unclaimed = 0;
  return __atomic_compare_exchange_n(&b.instanceClaimed, &unclaimed, 1, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}

void fmiReleaseInstance(FmiBindingState &b) {
  __atomic_store_n(&b.instanceClaimed, 0, __ATOMIC_RELEASE);
}

// Resets the per-simulation flags, then returns the model interface only when the filled table is
// complete, else null.
const ModelInterface *fmiBindingPrepare(FmiBindingState &b, bool loggingOn,
                                        const char *instanceName,
                                        ModelArrayTablesEntry arrayTables) {
  b.lastStepFlags = 0;
  // A new simulation has not been terminated by its model, whatever the last one did.
  b.terminatedFlag = 0;
  b.terminateCalled = false;
  b.loggingOn = loggingOn;
  b.instanceName[0] = '\0';
  if (instanceName != nullptr) {
    std::strncpy(b.instanceName, instanceName, sizeof b.instanceName - 1);
    // strncpy leaves no terminator when the name fills the copied length, so the last byte is set
    // here; a longer name is cut.
    b.instanceName[sizeof b.instanceName - 1] = '\0';
  }
  fmiEntryTableFill(&b.table);
  return fmiEntryTableComplete(&b.table) ? fmiBindingModelInterface(arrayTables) : nullptr;
}

// Returns what the run-time's instantiate returns; a null result is handled by
// fmiBindingInstantiated.
dsInstance *fmiBindingInstantiate(FmiBindingState &b, const ModelInterface *model,
                                  const char *instanceName, FmuMessageFunction log) {
  const char *ownPath = ownModulePath();
  if (b.table.leaveHook != nullptr) b.table.leaveHook(0);
  fmiRunTimeEnter(b);
  dsInstance *instance = b.table.instantiate(model, nullptr, nullptr, instanceName, nullptr,
                                             nullptr, log, 1, ownPath, 1, 8);
  fmiRunTimeLeave(b);
  return instance;
}

void *fmiBindingInstantiated(FmiBindingState &b, dsInstance *instance,
                             const char *resourceLocation) {
  fmiSetResourceLocation(resourceLocation);
  b.FmuMode = kFmuInstantiated;
  b.liveInstance = instance;
  b.liveHandle = nullptr;
  // A failed instantiation gives up the claim so that another instantiation may take it.
  if (instance == nullptr) {
    fmiReleaseInstance(b);
    return nullptr;
  }
  b.liveHandle = &handleReserve[b.instantiations++ % kHandleCount];
  return b.liveHandle;
}

// False when the handle is null, there is no freeInstance entry, or the handle is refused; true
// once the instance has been freed and the live fields cleared.
bool fmiBindingFree(FmiBindingState &b, FmuMessageFunction log, const char *name,
                    const void *handle) {
  // A null handle is ignored as the standards say; any other that is not the live
  // instance's (freed, or never ours) must not reach the run-time.
  if (handle == nullptr || b.table.freeInstance == nullptr) return false;
  dsInstance *instance = fmiRecordOf(b, handle);
  if (!fmiHandleLive(b, log, name, instance)) return false;
  // The states the importer did not free go with their instance.
  fmiReleaseStates(b, instance);
  // The terminated bit is added only if a step left flags: with lastStepFlags 0 the run-time gets
  // 0 even after the model terminated.
  if (b.terminatedFlag != 0 && b.lastStepFlags != 0) b.lastStepFlags |= kStepFlagTerminated;
  // Take the result-file name out of the record before the record is released.
  char *resultFileName = fmiTakeResultFileName(instance);
  fmiRunTimeEnter(b);
  int32_t result = b.table.freeInstance(instance, b.lastStepFlags, nullptr, 0);
  fmiRunTimeLeave(b);
  fmiReleaseResultFileName(resultFileName, result);
  fmiScratchReals(0, true);
  b.instanceName[0] = '\0';
  fmiEntryTableClearAfterFree(&b.table);
  b.liveInstance = nullptr;
  b.liveHandle = nullptr;
  return true;
}

namespace {

// The experiment's times and tolerance, as far as they are given, are numbers an
// integration can reach: a NaN or infinite one would let the first step run for
// ever. False after the refusal was logged.
bool experimentFinite(FmuMessageFunction log, const char *name, bool toleranceDefined,
                      double tolerance, double startTime, bool stopTimeDefined, double stopTime) {
  const char *what = nullptr;
  double value = 0.0;
  if (!std::isfinite(startTime)) {
    what = "startTime";
    value = startTime;
  } else if (stopTimeDefined && !std::isfinite(stopTime)) {
    what = "stopTime";
    value = stopTime;
  } else if (toleranceDefined && !std::isfinite(tolerance)) {
    what = "tolerance";
    value = tolerance;
  }
  if (what == nullptr) return true;
  fmiLogFormat(log, 2, "%s: %s = %g is not a finite number; the experiment is not set up", name,
               what, value);
  return false;
}

}  // namespace

// Order: handle and run checks (Error), missing entries (Fatal), mode (Error), finiteness (Error).
// Undefined values take defaults: stop 1e30, tolerance 1e-4. The mode becomes the caller's
// nextMode.
FmiStatusCode fmiSetupExperiment(FmiBindingState &b, FmuMessageFunction log, const char *name,
                                 dsInstance *instance, bool toleranceDefined, double tolerance,
                                 double startTime, bool stopTimeDefined, double stopTime,
                                 uint32_t nextMode) {
  FmiEntryTable &t = b.table;
  if (!fmiHandleLive(b, log, name, instance) || !fmiRunOpen(b, log, name)) return kFmiError;
  if (t.getExperiment == nullptr || t.setExperiment == nullptr || t.initialize == nullptr) {
    return kFmiFatal;
  }
  ExperimentRecord experiment;
  t.getExperiment(&experiment, instance);
  if (b.FmuMode != kFmuInstantiated) {
    log(2, "FMU is not in instantiation mode");
    return kFmiError;
  }
  if (!experimentFinite(log, name, toleranceDefined, tolerance, startTime, stopTimeDefined,
                        stopTime)) {
    return kFmiError;
  }
  experiment.StartTime = startTime;
  experiment.StopTime = stopTimeDefined ? stopTime : 1e30;
  experiment.Tolerance = toleranceDefined ? tolerance : 1e-4;
  experiment.Algorithm = 8;
  t.setExperiment(instance, &experiment);
  if (!stopTimeDefined && t.getMethod != nullptr && t.setMethod != nullptr) {
    MethodRecord method;
    t.getMethod(&method, instance);
    method.grid |= 8;  // no stop time enforced
    t.setMethod(instance, &method);
  }
  b.FmuMode = nextMode;
  return kFmiOK;
}

// Does nothing and returns OK outside initialization mode; the run-time's initialize must return
// exactly 1, and only then is the mode Initialized.
FmiStatusCode fmiInitializeIfPending(FmiBindingState &b, FmuMessageFunction log,
                                     dsInstance *instance) {
  if (b.FmuMode != kFmuInitializationMode) return kFmiOK;
  if (b.table.initialize == nullptr) return kFmiFatal;
  fmiRunTimeEnter(b);
  int32_t result = b.table.initialize(instance);
  fmiRunTimeLeave(b);
  if (result != 1) {
    log(2, "Initialization Failed");
    return kFmiError;
  }
  b.FmuMode = kFmuInitialized;
  return kFmiOK;
}

// Any pending initialization runs first, so the mode must be Initialized here; the mode is changed
// before afterInitialization runs, and that hook's outcome is not checked.
FmiStatusCode fmiExitInitialization(FmiBindingState &b, FmuMessageFunction log, const char *name,
                                    dsInstance *instance, uint32_t nextMode) {
  if (!fmiHandleLive(b, log, name, instance) || !fmiRunOpen(b, log, name)) return kFmiError;
  FmiStatusCode status = fmiInitializeIfPending(b, log, instance);
  if (status != kFmiOK) return status;
  if (b.FmuMode != kFmuInitialized) {
    log(2, "fmi2EnterInitializationMode must be called before fmi2ExitInitializationMode");
    return kFmiError;
  }
  b.FmuMode = nextMode;
  if (b.table.afterInitialization != nullptr) {
    fmiRunTimeEnter(b);
    b.table.afterInitialization(instance);
    fmiRunTimeLeave(b);
  }
  return kFmiOK;
}

// False when the handle is refused or the instance was never initialized. Otherwise true, with
// *result holding the run-time's answer, or kFmiTerminateMissing, in which case terminateCalled
// stays false.
bool fmiBindingTerminate(FmiBindingState &b, FmuMessageFunction log, const char *name,
                         dsInstance *instance, int32_t *result) {
  if (!fmiHandleLive(b, log, name, instance)) return false;
  if (b.FmuMode == kFmuInstantiated || b.FmuMode == kFmuExperimentSet) {
    fmiLogFormat(log, 2, "%s: the instance was not initialized; there is no run to terminate",
                 name);
    return false;
  }
  *result = kFmiTerminateMissing;
  if (b.table.terminate == nullptr) return true;
  fmiRunTimeEnter(b);
  *result = b.table.terminate(instance);
  fmiRunTimeLeave(b);
  // The final states are written: the run is over, whatever the terminal section said.
  b.terminateCalled = true;
  return true;
}

// The mode and terminate flags are reset whatever the run-time answers; without a reset entry,
// result stays 0 and the call reports Error.
FmiStatusCode fmiBindingReset(FmiBindingState &b, FmuMessageFunction log, const char *name,
                              dsInstance *instance) {
  if (!fmiHandleLive(b, log, name, instance)) return kFmiError;
  int32_t result = 0;
  if (b.table.reset != nullptr) {
    fmiRunTimeEnter(b);
    result = b.table.reset(instance, 0);
    fmiRunTimeLeave(b);
  }
  b.FmuMode = kFmuInstantiated;
  // The reset instance starts a new simulation, which neither its model nor the
  // importer has terminated.
  b.terminatedFlag = 0;
  b.terminateCalled = false;
  return result != 0 ? kFmiOK : kFmiError;
}

namespace {

// The arrays may be null only when n is 0; otherwise a null one is logged at level 3.
bool derivativeArraysPresent(FmuMessageFunction log, const char *name, size_t n,
                             const uint32_t *references, const int32_t *orders,
                             const void *values) {
  if (n == 0 || (references != nullptr && orders != nullptr && values != nullptr)) return true;
  fmiLogFormat(log, 3, "%s: null array of value references, orders or values", name);
  return false;
}

}  // namespace

// Here a run-time result of 0 means success, unlike the derivative setter and getter below, where
// nonzero does; fmiRunOpen is not checked, so it still answers after terminate.
FmiStatusCode fmiDirectionalDerivative(FmiBindingState &b, FmuMessageFunction log,
                                       const char *name, dsInstance *instance,
                                       const uint32_t *unknowns, size_t nUnknowns,
                                       const uint32_t *knowns, size_t nKnowns,
                                       const double *seed, double *sensitivity) {
  if (!fmiHandleLive(b, log, name, instance)) return kFmiError;
  if (b.table.directionalDerivative == nullptr) return kFmiFatal;
  int32_t result = 0;
  fmiCallEntry(b, b.table.directionalDerivative, &result, instance, unknowns, nUnknowns, knowns,
               nKnowns, seed, sensitivity);
  return result == 0 ? kFmiOK : kFmiError;
}

// Unlike the output getter, this setter is refused after terminate by fmiRunOpen.
FmiStatusCode fmiInputDerivatives(FmiBindingState &b, FmuMessageFunction log, const char *name,
                                  dsInstance *instance, const uint32_t *references, size_t n,
                                  const int32_t *orders, const double *values) {
  if (!fmiHandleLive(b, log, name, instance) || !fmiRunOpen(b, log, name)) return kFmiError;
  if (b.table.setInputDerivatives == nullptr) return kFmiFatal;
  if (!derivativeArraysPresent(log, name, n, references, orders, values)) return kFmiError;
  int32_t result = 0;
  fmiCallEntry(b, b.table.setInputDerivatives, &result, instance, references, n, orders, values);
  return result != 0 ? kFmiOK : kFmiError;
}

// A read of values: like the directional derivative, it is not refused after terminate.
FmiStatusCode fmiOutputDerivatives(FmiBindingState &b, FmuMessageFunction log, const char *name,
                                   dsInstance *instance, const uint32_t *references, size_t n,
                                   const int32_t *orders, double *values) {
  if (!fmiHandleLive(b, log, name, instance)) return kFmiError;
  if (b.table.getOutputDerivatives == nullptr) return kFmiFatal;
  if (!derivativeArraysPresent(log, name, n, references, orders, values)) return kFmiError;
  int32_t result = 0;
  fmiCallEntry(b, b.table.getOutputDerivatives, &result, instance, references, n, orders, values);
  return result != 0 ? kFmiOK : kFmiError;
}
