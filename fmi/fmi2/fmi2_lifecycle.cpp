// Life cycle and mode exports of the FMI 2.0 binding: version queries,
// instantiation, experiment set-up, initialization, terminate, reset and free.
#include "fmi/binding_support.h"
#include "fmi/fmi2/fmi2_binding.h"

namespace {

Fmi2Binding &b = fmi2Binding;

// Instantiation problems reach the importer's logger directly, whatever loggingOn says.
void logDirect(const fmi2CallbackFunctions *functions, const char *instanceName, const char *text) {
  if (functions != nullptr && functions->logger != nullptr) {
    functions->logger(functions->componentEnvironment, instanceName, fmi2Error, "Log", text);
  }
}

}  // namespace

FMI2_EXPORT const char *fmi2GetTypesPlatform(void) { return "default"; }
FMI2_EXPORT const char *fmi2GetVersion(void) { return "2.0"; }

FMI2_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean, size_t,
                                           const fmi2String[]) {
  return fmiHandleLive(b, fmi2Log, "fmi2SetDebugLogging", fmi2Handle(c)) ? fmi2OK : fmi2Error;
}

// fmuType and visible are not read (every instance is a Co-Simulation instance),
// and the guid is not compared: the library carries its own.
FMI2_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type /*fmuType*/,
                                          fmi2String /*fmuGUID*/, fmi2String fmuResourceLocation,
                                          const fmi2CallbackFunctions *functions,
                                          fmi2Boolean /*visible*/, fmi2Boolean loggingOn) {
  const char *name = instanceName != nullptr ? instanceName : "";
  // The binding's globals and the run-time's static model data serve one simulation
  // at a time: a second live instance would overwrite the first one's state. The
  // claim is atomic: of threads that instantiate at once, one gets the instance.
  if (!fmiClaimInstance(b)) {
    logDirect(functions, name,
              "fmi2Instantiate: this FMU is already instantiated in this process; "
              "free that instance first (one instance per loaded library)");
    return nullptr;
  }
  b.logger = functions != nullptr ? functions->logger : nullptr;
  b.componentEnvironment = functions != nullptr ? functions->componentEnvironment : nullptr;
  const ModelInterface *model = fmiBindingPrepare(b, loggingOn != fmi2False, name, modelArrayTablesFmi2);
  if (model == nullptr) {
    logDirect(functions, name, "Issue with velkrun.dll");
    fmiReleaseInstance(b);
    return nullptr;
  }
  dsInstance *instance = fmiBindingInstantiate(b, model, name, fmi2Log);
  fmiSetStateModes(instance, 1u << kFmuInstantiated | 1u << kFmuExperimentSet |
                                 1u << kFmuInitialized | 1u << kFmuStepMode |
                                 1u << kFmuInitializationMode);
  return fmiBindingInstantiated(b, instance, fmi2FileLocation(fmuResourceLocation));
}

FMI2_EXPORT void fmi2FreeInstance(fmi2Component c) {
  if (!fmiBindingFree(b, fmi2Log, "fmi2FreeInstance", c)) return;
  b.logger = nullptr;
  b.componentEnvironment = nullptr;
  fmiReleaseInstance(b);
}

FMI2_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined,
                                           fmi2Real tolerance, fmi2Real startTime,
                                           fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  return fmi2StatusOf(fmiSetupExperiment(b, fmi2Log, "fmi2SetupExperiment", fmi2Handle(c),
                                         toleranceDefined != fmi2False,
                                         tolerance, startTime, stopTimeDefined != fmi2False,
                                         stopTime, kFmuExperimentSet));
}

FMI2_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
  if (!fmiHandleLive(b, fmi2Log, "fmi2EnterInitializationMode", fmi2Handle(c)) ||
      !fmiRunOpen(b, fmi2Log, "fmi2EnterInitializationMode")) {
    return fmi2Error;
  }
  if (b.FmuMode != kFmuExperimentSet) {
    fmi2Log(2, "fmi2SetupExperiment must be called before fmi2EnterInitializationMode");
    return fmi2Error;
  }
  b.FmuMode = kFmuInitializationMode;
  return fmi2OK;
}

FMI2_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  return fmi2StatusOf(
      fmiExitInitialization(b, fmi2Log, "fmi2ExitInitializationMode", fmi2Handle(c), kFmuStepMode));
}

// Runs the terminal section and writes "dsfinal.txt"; the mode stays.
FMI2_EXPORT fmi2Status fmi2Terminate(fmi2Component c) {
  int32_t result = 0;
  if (!fmiBindingTerminate(b, fmi2Log, "fmi2Terminate", fmi2Handle(c), &result)) return fmi2Error;
  if (result == kFmiTerminateMissing) return fmi2Fatal;
  return result == 0 ? fmi2OK : fmi2Error;
}

FMI2_EXPORT fmi2Status fmi2Reset(fmi2Component c) {
  return fmi2StatusOf(fmiBindingReset(b, fmi2Log, "fmi2Reset", fmi2Handle(c)));
}
