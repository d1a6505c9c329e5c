// Life cycle and mode exports of the FMI 3.0 binding: instantiation, the mode
// word, initialization, terminate, reset and free.
#include <initializer_list>

#include "fmi/binding_states.h"
#include "fmi/binding_support.h"
#include "fmi/fmi3/fmi3_binding.h"

namespace {

// File-local alias, so every export in this file reads and writes the one shared fmi3Binding.
Fmi3Binding &b = fmi3Binding;

// Reports straight to the importer's callback as fmi3Error with category "Log". It goes around
// fmi3Log and its filter, so it works before or without any stored binding state. A null callback
// drops the text.
void logDirect(fmi3LogMessageCallback logMessage, fmi3InstanceEnvironment environment,
               const char *text) {
  if (logMessage != nullptr) logMessage(environment, fmi3Error, "Log", text);
}

}  // namespace

FMI3_EXPORT const char *fmi3GetVersion(void) { return "3.0"; }

// The logging arguments are accepted and ignored; the call only checks that the handle is the live
// instance.
FMI3_EXPORT fmi3Status fmi3SetDebugLogging(fmi3Instance instance, fmi3Boolean, size_t,
                                           const fmi3String[]) {
  return fmiHandleLive(b, fmi3Log, "fmi3SetDebugLogging", fmi3Handle(instance)) ? fmi3OK
                                                                                 : fmi3Error;
}

// The refused kinds touch no binding state (another thread may be instantiating):
// they answer through the caller's own logger.
FMI3_EXPORT fmi3Instance fmi3InstantiateModelExchange(fmi3String, fmi3String, fmi3String,
                                                      fmi3Boolean, fmi3Boolean,
                                                      fmi3InstanceEnvironment instanceEnvironment,
                                                      fmi3LogMessageCallback logMessage) {
  // Model Exchange is refused with a null instance, and no claim is taken.
  logDirect(logMessage, instanceEnvironment,
            "fmi3InstantiateModelExchange is not supported for Co-Simulation with Qorvex Solvers");
  return nullptr;
}

FMI3_EXPORT fmi3Instance fmi3InstantiateScheduledExecution(
    fmi3String, fmi3String, fmi3String, fmi3Boolean, fmi3Boolean,
    fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage,
    fmi3ClockUpdateCallback, fmi3LockPreemptionCallback, fmi3UnlockPreemptionCallback) {
  logDirect(logMessage, instanceEnvironment,
            "fmi3InstantiateScheduledExecution is not supported for Co-Simulation with Qorvex "
            "Solvers");
  return nullptr;
}

FMI3_EXPORT fmi3Instance fmi3InstantiateCoSimulation(
    fmi3String instanceName, fmi3String /*instantiationToken*/, fmi3String resourcePath,
    fmi3Boolean /*visible*/, fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
    fmi3Boolean earlyReturnAllowed, const fmi3ValueReference requiredIntermediateVariables[],
    size_t nRequiredIntermediateVariables, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage, fmi3IntermediateUpdateCallback intermediateUpdate) {
  // The binding's globals and the run-time's static model data serve one simulation
  // at a time: a second live instance would overwrite the first one's state. The
  // claim is atomic: of threads that instantiate at once, one gets the instance.
  if (!fmiClaimInstance(b)) {
    // The losing caller is told through its own logger, because the stored logger belongs to the
    // instance that holds the claim.
    logDirect(logMessage, instanceEnvironment,
              "fmi3InstantiateCoSimulation: this FMU is already instantiated in this process; "
              "free that instance first (one instance per loaded library)");
    return nullptr;
  }
  // These fields are stored before fmiBindingPrepare, so fmi3Log, which reads them, already
  // reaches this importer during preparation and instantiation.
  b.logMessage = logMessage;
  b.instanceEnvironment = instanceEnvironment;
  // Stored as 0/1 ints. fmi3ExitInitializationMode, the event-mode exports and fmi3DoStep branch
  // on them for the rest of this instance's life.
  b.eventModeUsed = eventModeUsed ? 1 : 0;
  b.earlyReturnAllowed = earlyReturnAllowed ? 1 : 0;
  const ModelInterface *model = fmiBindingPrepare(b, loggingOn, instanceName, modelArrayTables);
  // On failure the claim is released, so a later instantiation can try again.
  if (model == nullptr) {
    logDirect(logMessage, instanceEnvironment, "Issue with velkrun.dll");
    fmiReleaseInstance(b);
    return nullptr;
  }
  // A null instance skips the setup below and is still handed to fmiBindingInstantiated.
  dsInstance *instance = fmiBindingInstantiate(b, model, instanceName, fmi3Log);
  if (instance != nullptr) {
    int32_t inputs = 0;
    // Counts the required intermediate variables whose value reference is in category 5. A null
    // array counts as none, whatever the count says. For example, references in categories 5, 2
    // and 5 give inputs = 2.
    for (size_t i = 0; requiredIntermediateVariables != nullptr && i < nRequiredIntermediateVariables; ++i) {
      if (valueReferenceCategory(requiredIntermediateVariables[i]) == 5) ++inputs;
    }
    // The importer's callback is cast to the run-time's callback type and registered together with
    // the environment and the counted inputs.
    fmiSetIntermediateUpdate(instance, reinterpret_cast<IntermediateUpdateFunction>(intermediateUpdate),
                             instanceEnvironment, inputs);
    // Event mode only for an importer that instantiated with it.
    uint32_t modes = 1u << kFmuInstantiated | 1u << kFmuInitialized | 1u << kFmuStepMode |
                     1u << kFmuInitializationMode;
    // With eventModeUsed = 0, modes keeps only the four bits set above.
    if (b.eventModeUsed) modes |= 1u << kFmuEventMode;
    fmiSetStateModes(instance, modes);
  }
  // Its result is what the importer receives, null included.
  return fmiBindingInstantiated(b, instance, resourcePath);
}

FMI3_EXPORT void fmi3FreeInstance(fmi3Instance instance) {
  // Nothing is cleared unless fmiBindingFree accepted the handle. The logger and environment are
  // cleared before the claim is released, so the next instance never starts with the old
  // importer's callback.
  if (!fmiBindingFree(b, fmi3Log, "fmi3FreeInstance", instance)) return;
  b.logMessage = nullptr;
  b.instanceEnvironment = nullptr;
  fmiReleaseInstance(b);
}

FMI3_EXPORT fmi3Status fmi3EnterInitializationMode(fmi3Instance instance,
                                                   fmi3Boolean toleranceDefined,
                                                   fmi3Float64 tolerance, fmi3Float64 startTime,
                                                   fmi3Boolean stopTimeDefined,
                                                   fmi3Float64 stopTime) {
  // kFmuInitializationMode is the mode the experiment setup enters. The helper's status code
  // converts directly, because the statuses share one numbering.
  return fmi3StatusOf(fmiSetupExperiment(b, fmi3Log, "fmi3EnterInitializationMode",
                                         fmi3Handle(instance), toleranceDefined,
                                         tolerance, startTime, stopTimeDefined, stopTime,
                                         kFmuInitializationMode));
}

FMI3_EXPORT fmi3Status fmi3ExitInitializationMode(fmi3Instance instance) {
  // Initialization ends in event mode when the importer asked for it at instantiation, and in step
  // mode otherwise.
  return fmi3StatusOf(fmiExitInitialization(b, fmi3Log, "fmi3ExitInitializationMode",
                                            fmi3Handle(instance),
                                            b.eventModeUsed ? kFmuEventMode : kFmuStepMode));
}

FMI3_EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance instance) {
  if (!fmiHandleLive(b, fmi3Log, "fmi3EnterEventMode", fmi3Handle(instance)) ||
      !fmiRunOpen(b, fmi3Log, "fmi3EnterEventMode")) {
    return fmi3Error;
  }
  // Only the step-to-event transition is accepted, and only for an instance created with
  // eventModeUsed. A repeated call while already in event mode fails.
  if (!b.eventModeUsed || b.FmuMode != kFmuStepMode) {
    // Level 2 is logged as fmi3Error.
    fmi3Log(2, "fmi3EnterEventMode only supported in event mode");
    return fmi3Error;
  }
  // The mode change is only a field write; no run-time call is made.
  b.FmuMode = kFmuEventMode;
  return fmi3OK;
}

FMI3_EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance instance) {
  if (!fmiHandleLive(b, fmi3Log, "fmi3EnterStepMode", fmi3Handle(instance)) ||
      !fmiRunOpen(b, fmi3Log, "fmi3EnterStepMode")) {
    return fmi3Error;
  }
  // This mirrors fmi3EnterEventMode: only the event-to-step transition is accepted.
  if (!b.eventModeUsed || b.FmuMode != kFmuEventMode) {
    fmi3Log(2, "fmi3EnterStepMode only supported in event mode");
    return fmi3Error;
  }
  b.FmuMode = kFmuStepMode;
  return fmi3OK;
}

FMI3_EXPORT fmi3Status fmi3UpdateDiscreteStates(fmi3Instance instance,
                                                fmi3Boolean *discreteStatesNeedUpdate,
                                                fmi3Boolean *terminateSimulation,
                                                fmi3Boolean *nominalsOfContinuousStatesChanged,
                                                fmi3Boolean *valuesOfContinuousStatesChanged,
                                                fmi3Boolean *nextEventTimeDefined,
                                                fmi3Float64 *nextEventTime) {
  // The record is looked up once because it is both checked and passed to doStep.
  dsInstance *record = fmi3Handle(instance);
  if (!fmiHandleLive(b, fmi3Log, "fmi3UpdateDiscreteStates", record) ||
      !fmiRunOpen(b, fmi3Log, "fmi3UpdateDiscreteStates")) {
    return fmi3Error;
  }
  if (!b.eventModeUsed || b.FmuMode != kFmuEventMode) {
    fmi3Log(2, "fmi3UpdateDiscreteStates only supported in event mode");
    return fmi3Error;
  }
  // A missing doStep entry is fatal rather than an error, and it is checked before any output is
  // written.
  if (b.table.doStep == nullptr) return fmi3Fatal;
  // The event update below settles the discrete states at once, so nothing is left
  // to update; importers read these outputs, so they are always written.
  for (fmi3Boolean *flag : {discreteStatesNeedUpdate, terminateSimulation,
                            nominalsOfContinuousStatesChanged, valuesOfContinuousStatesChanged,
                            nextEventTimeDefined}) {
    if (flag != nullptr) *flag = false;
  }
  if (nextEventTime != nullptr) *nextEventTime = 0.0;  // no next event time is defined
  // fmiRunTimeEnter and fmiRunTimeLeave bracket the run-time call, as around every run-time call
  // in these exports.
  fmiRunTimeEnter(b);
  int32_t result = b.table.doStep(record, 0.0);
  fmiRunTimeLeave(b);
  // Termination reported by the update is the only flag set back to true.
  if (result == kFmuStepTerminated && terminateSimulation != nullptr) *terminateSimulation = true;
  // The plain step's 3 means a fatal error unwound the update, as in fmi3DoStep.
  if (result == kFmuStepEarlyOrUnwound) return fmi3Fatal;
  // Any other result, termination included, yields fmi3OK.
  return result != kFmuStepError ? fmi3OK : fmi3Error;
}

FMI3_EXPORT fmi3Status fmi3Terminate(fmi3Instance instance) {
  int32_t result = 0;
  // This fails for a handle that is not live or a refused call. Otherwise result holds the
  // termination code.
  if (!fmiBindingTerminate(b, fmi3Log, "fmi3Terminate", fmi3Handle(instance), &result)) {
    return fmi3Error;
  }
  if (result == 0) return fmi3OK;
  // Code 2 and a missing terminate entry give fmi3Fatal, and any other nonzero code gives
  // fmi3Error; for example, 1 gives fmi3Error.
  return result == 2 || result == kFmiTerminateMissing ? fmi3Fatal : fmi3Error;
}

FMI3_EXPORT fmi3Status fmi3Reset(fmi3Instance instance) {
  return fmi3StatusOf(fmiBindingReset(b, fmi3Log, "fmi3Reset", fmi3Handle(instance)));
}

FMI3_EXPORT fmi3Status fmi3EnterConfigurationMode(fmi3Instance instance) {
  // Configuration mode keeps no state here: both calls succeed for the live handle and change
  // nothing.
  return fmiHandleLive(b, fmi3Log, "fmi3EnterConfigurationMode", fmi3Handle(instance))
             ? fmi3OK
             : fmi3Error;
}
FMI3_EXPORT fmi3Status fmi3ExitConfigurationMode(fmi3Instance instance) {
  return fmiHandleLive(b, fmi3Log, "fmi3ExitConfigurationMode", fmi3Handle(instance))
             ? fmi3OK
             : fmi3Error;
}
