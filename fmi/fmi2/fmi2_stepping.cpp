// Step, status-query, FMU-state and derivative exports of the FMI 2.0 binding.
#include "fmi/binding_states.h"
#include "fmi/binding_steps.h"
#include "fmi/fmi2/fmi2_binding.h"

namespace {

Fmi2Binding &b = fmi2Binding;

fmi2Status refuse(const char *text) {
  fmi2Log(2, text);
  return fmi2Error;
}

// The status queries write one value; without a place for it they refuse.
bool outputPresent(const char *name, const void *value) {
  if (value != nullptr) return true;
  fmiLogFormat(fmi2Log, 3, "%s: value == NULL", name);
  return false;
}

}  // namespace

// The run-time steps from its own current time, which the communication point must
// be, to currentCommunicationPoint + communicationStepSize.
FMI2_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                  fmi2Real communicationStepSize,
                                  fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/) {
  dsInstance *record = fmi2Handle(c);
  if (!fmiHandleLive(b, fmi2Log, "fmi2DoStep", record) || !fmiRunOpen(b, fmi2Log, "fmi2DoStep")) {
    return fmi2Error;
  }
  if (b.table.doStepTo == nullptr) return fmi2Fatal;
  if (b.FmuMode != kFmuStepMode) {
    return refuse("fmi2EnterInitializationMode must be called before fmi2DoStep");
  }
  const double h = communicationStepSize;
  double now = 0.0;
  if (!fmiStepUsable(b, fmi2Log, "fmi2DoStep", record, currentCommunicationPoint, h, &now)) {
    return fmi2Error;
  }
  const double target = currentCommunicationPoint + h;
  const int32_t result = fmiBindingStepTo(b, record, target);
  // A step that ended early is Discard; fmi2GetRealStatus tells the time reached.
  return fmi2StatusOf(fmiStepStatus(b, fmi2Log, "fmi2DoStep", record, result, false, target, h,
                                    fmiTimeReached(b, record, target)));
}

FMI2_EXPORT fmi2Status fmi2CancelStep(fmi2Component) {
  return refuse("fmiCancelStep is not supported");
}

FMI2_EXPORT fmi2Status fmi2GetStatus(fmi2Component, const fmi2StatusKind, fmi2Status *) {
  return refuse("fmiGetStatus is not supported for Co-Simulation with Qorvex Solvers");
}

FMI2_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s,
                                         fmi2Real *value) {
  dsInstance *record = fmi2Handle(c);
  if (!fmiHandleLive(b, fmi2Log, "fmi2GetRealStatus", record)) return fmi2Error;
  if (b.table.lastSuccessfulTime == nullptr) return fmi2Fatal;
  if (s != fmi2LastSuccessfulTime) {
    return refuse("fmi2GetRealStatus does only support fmi2LastSuccessfulTime");
  }
  if (!outputPresent("fmi2GetRealStatus", value)) return fmi2Error;
  fmiRunTimeEnter(b);
  *value = b.table.lastSuccessfulTime(record);
  fmiRunTimeLeave(b);
  return fmi2OK;
}

FMI2_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component, const fmi2StatusKind, fmi2Integer *) {
  return refuse("fmiGetIntegerStatus is not supported for Co-Simulation with Qorvex Solvers");
}

FMI2_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s,
                                            fmi2Boolean *value) {
  if (!fmiHandleLive(b, fmi2Log, "fmi2GetBooleanStatus", fmi2Handle(c))) return fmi2Error;
  if (s != fmi2Terminated) {
    return refuse(
        "fmi2GetBooleanStatus does only support fmi2Terminated for Co-Simulation with Qorvex Solvers");
  }
  if (!outputPresent("fmi2GetBooleanStatus", value)) return fmi2Error;
  *value = b.terminatedFlag;
  return fmi2OK;
}

FMI2_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component, const fmi2StatusKind, fmi2String *) {
  return refuse("fmiGetStringStatus is not supported for Co-Simulation with Qorvex Solvers");
}

FMI2_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate *FMUstate) {
  return fmi2StatusOf(fmiGetState(b, fmi2Log, "fmi2GetFMUstate", fmi2Handle(c), FMUstate));
}

FMI2_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) {
  return fmi2StatusOf(fmiSetState(b, fmi2Log, "fmi2SetFMUstate", fmi2Handle(c), FMUstate));
}

FMI2_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate *FMUstate) {
  return fmi2StatusOf(fmiFreeState(b, fmi2Log, "fmi2FreeFMUstate", fmi2Handle(c), FMUstate));
}

FMI2_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate,
                                                  size_t *size) {
  return fmi2StatusOf(fmiSerializedStateSize(b, fmi2Log, "fmi2SerializedFMUstateSize",
                                             fmi2Handle(c), FMUstate, size));
}

FMI2_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate,
                                             fmi2Byte serializedState[], size_t size) {
  return fmi2StatusOf(fmiSerializeState(b, fmi2Log, "fmi2SerializeFMUstate", fmi2Handle(c),
                                        FMUstate, serializedState, size));
}

FMI2_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[],
                                               size_t size, fmi2FMUstate *FMUstate) {
  return fmi2StatusOf(fmiDeserializeState(b, fmi2Log, "fmi2DeSerializeFMUstate", fmi2Handle(c),
                                          serializedState, size, FMUstate));
}

FMI2_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c,
                                                    const fmi2ValueReference vUnknown_ref[],
                                                    size_t nUnknown,
                                                    const fmi2ValueReference vKnown_ref[],
                                                    size_t nKnown, const fmi2Real dvKnown[],
                                                    fmi2Real dvUnknown[]) {
  return fmi2StatusOf(fmiDirectionalDerivative(b, fmi2Log, "fmi2GetDirectionalDerivative",
                                               fmi2Handle(c), vUnknown_ref, nUnknown,
                                               vKnown_ref, nKnown, dvKnown, dvUnknown));
}

FMI2_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[],
                                                   size_t nvr, const fmi2Integer order[],
                                                   const fmi2Real value[]) {
  return fmi2StatusOf(fmiInputDerivatives(b, fmi2Log, "fmi2SetRealInputDerivatives", fmi2Handle(c),
                                          vr, nvr, order, value));
}

FMI2_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c,
                                                    const fmi2ValueReference vr[], size_t nvr,
                                                    const fmi2Integer order[], fmi2Real value[]) {
  return fmi2StatusOf(fmiOutputDerivatives(b, fmi2Log, "fmi2GetRealOutputDerivatives",
                                           fmi2Handle(c), vr, nvr, order, value));
}
