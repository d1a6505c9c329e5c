// Life cycle and mode exports of the FMI 3.0 binding: instantiation, the mode
// word, initialization, terminate, reset and free.
#include <cstring>
#include <initializer_list>

#include "fmi/fmi3/fmi3_binding.h"
#include "fmi/binding_support.h"
#include "fmi/fmi_scratch.h"

namespace {

Fmi3Binding &b = fmi3Binding;

void logDirect(fmi3LogMessageCallback logMessage, fmi3InstanceEnvironment environment,
               const char *text) {
  if (logMessage != nullptr) logMessage(environment, fmi3Error, "Log", text);
}

}  // namespace

FMI3_EXPORT const char *fmi3GetVersion(void) { return "3.0"; }

FMI3_EXPORT fmi3Status fmi3SetDebugLogging(fmi3Instance, fmi3Boolean, size_t, const fmi3String[]) {
  return fmi3OK;
}

FMI3_EXPORT fmi3Instance fmi3InstantiateModelExchange(fmi3String, fmi3String, fmi3String,
                                                      fmi3Boolean, fmi3Boolean,
                                                      fmi3InstanceEnvironment,
                                                      fmi3LogMessageCallback) {
  fmi3Log(2, "fmi3InstantiateModelExchange is not supported for Co-Simulation with Qorvex Solvers");
  return nullptr;
}

FMI3_EXPORT fmi3Instance fmi3InstantiateScheduledExecution(
    fmi3String, fmi3String, fmi3String, fmi3Boolean, fmi3Boolean, fmi3InstanceEnvironment,
    fmi3LogMessageCallback, fmi3ClockUpdateCallback, fmi3LockPreemptionCallback,
    fmi3UnlockPreemptionCallback) {
  fmi3Log(2,
          "fmi3InstantiateScheduledExecution is not supported for Co-Simulation with Qorvex Solvers");
  return nullptr;
}

FMI3_EXPORT fmi3Instance fmi3InstantiateCoSimulation(
    fmi3String instanceName, fmi3String /*instantiationToken*/, fmi3String resourcePath,
    fmi3Boolean /*visible*/, fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
    fmi3Boolean earlyReturnAllowed, const fmi3ValueReference requiredIntermediateVariables[],
    size_t nRequiredIntermediateVariables, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage, fmi3IntermediateUpdateCallback intermediateUpdate) {
  // The binding's globals and the run-time's static model data serve one simulation
  // at a time: a second live instance would overwrite the first one's state.
  if (b.liveInstance != nullptr) {
    logDirect(logMessage, instanceEnvironment,
              "fmi3InstantiateCoSimulation: this FMU is already instantiated in this process; "
              "free that instance first (one instance per loaded library)");
    return nullptr;
  }
  b.lastStepFlags = 0;
  b.loggingOn = loggingOn;
  b.logMessage = logMessage;
  b.instanceEnvironment = instanceEnvironment;
  b.eventModeUsed = eventModeUsed ? 1 : 0;
  b.earlyReturnAllowed = earlyReturnAllowed ? 1 : 0;
  b.instanceName[0] = '\0';
  if (instanceName != nullptr) {
    std::strncpy(b.instanceName, instanceName, sizeof b.instanceName - 1);
    b.instanceName[sizeof b.instanceName - 1] = '\0';
  }

  fmiEntryTableFill(&b.table);
  const ModelInterface *model = fmiEntryTableComplete(&b.table) ? fmiBindingModelInterface() : nullptr;
  if (model == nullptr) {
    logDirect(logMessage, instanceEnvironment, "Issue with velkrun.dll");
    return nullptr;
  }

  const char *ownPath = fmiOwnModulePath();
  if (b.table.leaveHook != nullptr) b.table.leaveHook(0);
  fmiHookEnter(&b.table);
  dsInstance *instance = b.table.instantiate(model, nullptr, nullptr, instanceName, nullptr,
                                             nullptr, fmi3Log, 1, ownPath, 1, 8);
  fmiHookLeave(&b.table);

  if (instance != nullptr) {
    int32_t inputs = 0;
    for (size_t i = 0; requiredIntermediateVariables != nullptr && i < nRequiredIntermediateVariables; ++i) {
      if (valueReferenceCategory(requiredIntermediateVariables[i]) == 5) ++inputs;
    }
    fmiSetIntermediateUpdate(instance, reinterpret_cast<IntermediateUpdateFunction>(intermediateUpdate),
                             instanceEnvironment, inputs);
  }
  fmiSetResourceLocation(resourcePath);
  b.FmuMode = kFmuInstantiated;
  b.liveInstance = instance;
  return instance;
}

FMI3_EXPORT void fmi3FreeInstance(fmi3Instance instance) {
  if (instance == nullptr || b.table.freeInstance == nullptr) return;
  dsInstance *record = fmi3Handle(instance);
  if (b.terminatedFlag != 0 && b.lastStepFlags != 0) b.lastStepFlags |= kStepFlagTerminated;
  // Take the result-file name out of the record before the record is released.
  char *resultFileName = fmiTakeResultFileName(record);
  fmiHookEnter(&b.table);
  int32_t result = b.table.freeInstance(record, b.lastStepFlags, nullptr, 0);
  fmiHookLeave(&b.table);
  fmiReleaseResultFileName(resultFileName, result);
  fmiScratchReals(0, true);
  b.logMessage = nullptr;
  b.instanceEnvironment = nullptr;
  b.instanceName[0] = '\0';
  fmiEntryTableClearAfterFree(&b.table);
  if (b.liveInstance == record) b.liveInstance = nullptr;
}

FMI3_EXPORT fmi3Status fmi3EnterInitializationMode(fmi3Instance instance,
                                                   fmi3Boolean toleranceDefined,
                                                   fmi3Float64 tolerance, fmi3Float64 startTime,
                                                   fmi3Boolean stopTimeDefined,
                                                   fmi3Float64 stopTime) {
  FmiEntryTable &t = b.table;
  if (t.getExperiment == nullptr || t.setExperiment == nullptr || t.initialize == nullptr) {
    return fmi3Fatal;
  }
  dsInstance *record = fmi3Handle(instance);
  ExperimentRecord experiment;
  t.getExperiment(&experiment, record);
  if (b.FmuMode != kFmuInstantiated) {
    fmi3Log(2, "FMU is not in instantiation mode");
    return fmi3Error;
  }
  experiment.StartTime = startTime;
  experiment.StopTime = stopTimeDefined ? stopTime : 1e30;
  experiment.Tolerance = toleranceDefined ? tolerance : 1e-4;
  experiment.Algorithm = 8;
  t.setExperiment(record, &experiment);
  if (!stopTimeDefined && t.getMethod != nullptr && t.setMethod != nullptr) {
    MethodRecord method;
    t.getMethod(&method, record);
    method.grid |= 8;  // no stop time enforced
    t.setMethod(record, &method);
  }
  b.FmuMode = kFmuInitializationMode;
  return fmi3OK;
}

FMI3_EXPORT fmi3Status fmi3ExitInitializationMode(fmi3Instance instance) {
  dsInstance *record = fmi3Handle(instance);
  fmi3Status status = fmi3InitializeIfPending(record);
  if (status != fmi3OK) return status;
  if (b.FmuMode != kFmuInitialized) {
    fmi3Log(2, "fmi2EnterInitializationMode must be called before fmi2ExitInitializationMode");
    return fmi3Error;
  }
  b.FmuMode = b.eventModeUsed ? kFmuEventMode : kFmuStepMode;
  if (b.table.afterInitialization != nullptr) {
    fmiHookEnter(&b.table);
    b.table.afterInitialization(record);
    fmiHookLeave(&b.table);
  }
  return fmi3OK;
}

FMI3_EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance) {
  if (!b.eventModeUsed || b.FmuMode != kFmuStepMode) {
    fmi3Log(2, "fmi3EnterEventMode only supported in event mode");
    return fmi3Error;
  }
  b.FmuMode = kFmuEventMode;
  return fmi3OK;
}

FMI3_EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance) {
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
  if (!b.eventModeUsed || b.FmuMode != kFmuEventMode) {
    fmi3Log(2, "fmi3UpdateDiscreteStates only supported in event mode");
    return fmi3Error;
  }
  if (b.table.doStep == nullptr) return fmi3Fatal;
  // The event update below settles the discrete states at once, so nothing is left
  // to update; importers read these outputs, so they are always written.
  for (fmi3Boolean *flag : {discreteStatesNeedUpdate, terminateSimulation,
                            nominalsOfContinuousStatesChanged, valuesOfContinuousStatesChanged,
                            nextEventTimeDefined}) {
    if (flag != nullptr) *flag = false;
  }
  (void)nextEventTime;
  fmiHookEnter(&b.table);
  int32_t result = b.table.doStep(fmi3Handle(instance), 0.0);
  fmiHookLeave(&b.table);
  if (result == kFmuStepTerminated && terminateSimulation != nullptr) *terminateSimulation = true;
  return result != kFmuStepError ? fmi3OK : fmi3Error;
}

FMI3_EXPORT fmi3Status fmi3Terminate(fmi3Instance instance) {
  if (b.table.terminate == nullptr) return fmi3Fatal;
  fmiHookEnter(&b.table);
  int32_t result = b.table.terminate(fmi3Handle(instance));
  fmiHookLeave(&b.table);
  if (result == 0) return fmi3OK;
  return result == 2 ? fmi3Fatal : fmi3Error;
}

FMI3_EXPORT fmi3Status fmi3Reset(fmi3Instance instance) {
  int32_t result = 0;
  if (b.table.reset != nullptr) {
    fmiHookEnter(&b.table);
    result = b.table.reset(fmi3Handle(instance), 0);
    fmiHookLeave(&b.table);
  }
  b.FmuMode = kFmuInstantiated;
  return result != 0 ? fmi3OK : fmi3Error;
}

FMI3_EXPORT fmi3Status fmi3EnterConfigurationMode(fmi3Instance) { return fmi3OK; }
FMI3_EXPORT fmi3Status fmi3ExitConfigurationMode(fmi3Instance) { return fmi3OK; }
