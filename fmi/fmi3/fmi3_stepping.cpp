// Step, FMU-state and derivative exports of the FMI 3.0 binding.
#include "fmi/binding_states.h"
#include "fmi/binding_steps.h"
#include "fmi/binding_values.h"
#include "fmi/fmi3/fmi3_binding.h"

namespace {
// File-local alias of the shared binding used by every export below.
Fmi3Binding &b = fmi3Binding;
}  // namespace

FMI3_EXPORT fmi3Status fmi3DoStep(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                                  fmi3Float64 communicationStepSize,
                                  fmi3Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                                  fmi3Boolean *eventHandlingNeeded,
                                  fmi3Boolean *terminateSimulation, fmi3Boolean *earlyReturn,
                                  fmi3Float64 *lastSuccessfulTime) {
  FmiEntryTable &t = b.table;
  dsInstance *record = fmi3Handle(instance);
  if (!fmiHandleLive(b, fmi3Log, "fmi3DoStep", record) || !fmiRunOpen(b, fmi3Log, "fmi3DoStep")) {
    return fmi3Error;
  }
  // A missing doStepTo entry is fatal. It is checked before the mode, so an FMU that cannot step
  // at all is reported as such.
  if (t.doStepTo == nullptr) return fmi3Fatal;
  if (b.FmuMode != kFmuStepMode) {
    // The message names the call the importer skipped: fmi3EnterStepMode from event mode,
    // otherwise fmi3EnterInitializationMode.
    fmi3Log(2, b.FmuMode == kFmuEventMode ? "fmi3EnterStepMode must be called before fmi3DoStep"
                                          : "fmi3EnterInitializationMode must be called before fmi3DoStep");
    return fmi3Error;
  }
  // The flags are outputs of every step: importers may hand in uninitialized ones.
  if (terminateSimulation != nullptr) *terminateSimulation = false;
  if (earlyReturn != nullptr) *earlyReturn = false;
  if (eventHandlingNeeded != nullptr) *eventHandlingNeeded = false;
  const double h = communicationStepSize;
  double now = 0.0;
  // fmiStepUsable checks the communication point and step size and reports the FMU's time in now.
  if (!fmiStepUsable(b, fmi3Log, "fmi3DoStep", record, currentCommunicationPoint, h, &now)) {
    // Nothing is done and nothing happened.
    if (lastSuccessfulTime != nullptr) *lastSuccessfulTime = now;
    return fmi3Error;
  }
  // For example, point 1.0 with h = 0.5 gives a target of 1.5, and reached starts there.
  const double target = currentCommunicationPoint + h;
  double reached = target;
  int32_t result;
  // The event-aware entry is used only when it exists and the importer asked for event mode or
  // early return. Otherwise the plain step to target runs.
  const bool eventAware = t.doStepEvents != nullptr && (b.eventModeUsed || b.earlyReturnAllowed);
  if (eventAware) {
    int32_t eventFlag = 0;
    fmiRunTimeEnter(b);
    // reached is passed in and out, so doStepEvents can report where it stopped. The call is also
    // told whether early return is allowed.
    result = t.doStepEvents(record, &reached, h, &eventFlag, b.earlyReturnAllowed);
    fmiRunTimeLeave(b);
    // Only an importer that handles events is told of them.
    if (eventHandlingNeeded != nullptr) *eventHandlingNeeded = b.eventModeUsed && eventFlag != 0;
  } else {
    result = fmiBindingStepTo(b, record, target);
  }
  // The time the step got to: an early return says it, otherwise the FMU's time
  // (the stop time, or where the model asked to terminate).
  const bool returnedEarly = eventAware && result == kFmuStepEarlyOrUnwound;
  // For example, a step to 1.5 that the model terminates at 1.2 reports 1.2.
  if (!returnedEarly) reached = fmiTimeReached(b, record, reached);
  if (lastSuccessfulTime != nullptr) *lastSuccessfulTime = reached;

  // fmiStepStatus turns the result into a status from the target, the step size, the reached time
  // and whether early return was allowed.
  const FmiStatusCode status = fmiStepStatus(b, fmi3Log, "fmi3DoStep", record, result,
                                             b.earlyReturnAllowed != 0, target, h, reached);
  // earlyReturn is set only when fmiStepStatus judged the early/unwound code as OK.
  if (result == kFmuStepEarlyOrUnwound && status == kFmiOK && earlyReturn != nullptr) {
    *earlyReturn = true;
  }
  if (result == kFmuStepTerminated && terminateSimulation != nullptr) *terminateSimulation = true;
  return fmi3StatusOf(status);
}

// The FMU-state exports only convert the handle and the status. The checks and the state handling
// are done by the shared helpers.
FMI3_EXPORT fmi3Status fmi3GetFMUState(fmi3Instance instance, fmi3FMUState *FMUState) {
  return fmi3StatusOf(fmiGetState(b, fmi3Log, "fmi3GetFMUState", fmi3Handle(instance), FMUState));
}

FMI3_EXPORT fmi3Status fmi3SetFMUState(fmi3Instance instance, fmi3FMUState FMUState) {
  return fmi3StatusOf(fmiSetState(b, fmi3Log, "fmi3SetFMUState", fmi3Handle(instance), FMUState));
}

FMI3_EXPORT fmi3Status fmi3FreeFMUState(fmi3Instance instance, fmi3FMUState *FMUState) {
  return fmi3StatusOf(fmiFreeState(b, fmi3Log, "fmi3FreeFMUState", fmi3Handle(instance), FMUState));
}

FMI3_EXPORT fmi3Status fmi3SerializedFMUStateSize(fmi3Instance instance, fmi3FMUState FMUState,
                                                  size_t *size) {
  return fmi3StatusOf(fmiSerializedStateSize(b, fmi3Log, "fmi3SerializedFMUStateSize",
                                             fmi3Handle(instance), FMUState, size));
}

FMI3_EXPORT fmi3Status fmi3SerializeFMUState(fmi3Instance instance, fmi3FMUState FMUState,
                                             fmi3Byte serializedState[], size_t size) {
  return fmi3StatusOf(fmiSerializeState(b, fmi3Log, "fmi3SerializeFMUState", fmi3Handle(instance),
                                        FMUState, serializedState, size));
}

FMI3_EXPORT fmi3Status fmi3DeserializeFMUState(fmi3Instance instance,
                                               const fmi3Byte serializedState[], size_t size,
                                               fmi3FMUState *FMUState) {
  return fmi3StatusOf(
      fmiDeserializeState(b, fmi3Log, "fmi3DeserializeFMUState", fmi3Handle(instance),
                          serializedState, size, FMUState));
}

FMI3_EXPORT fmi3Status fmi3GetDirectionalDerivative(
    fmi3Instance instance, const fmi3ValueReference unknowns[], size_t nUnknowns,
    const fmi3ValueReference knowns[], size_t nKnowns, const fmi3Float64 seed[], size_t nSeed,
    fmi3Float64 sensitivity[], size_t nSensitivity) {
  // The seed holds one value per known element and the sensitivity one per unknown
  // element (an array reference stands for all its elements).
  const char *name = "fmi3GetDirectionalDerivative";
  if (!fmiHandleLive(b, fmi3Log, name, fmi3Handle(instance))) return fmi3Error;
  // Array lengths are checked only when the run-time has a directional-derivative entry. Without
  // one, fmiDirectionalDerivative receives the arguments unchecked and decides the status.
  if (b.table.directionalDerivative != nullptr &&
      (!fmivalues::arraysUsable(fmi3Log, name, unknowns, nUnknowns, sensitivity, nSensitivity) ||
       !fmivalues::arraysUsable(fmi3Log, name, knowns, nKnowns, seed, nSeed)))
    return fmi3Error;
  // nSeed and nSensitivity are not passed on; they are used only by the checks above.
  return fmi3StatusOf(fmiDirectionalDerivative(b, fmi3Log, name, fmi3Handle(instance), unknowns,
                                               nUnknowns, knowns, nKnowns, seed, sensitivity));
}

FMI3_EXPORT fmi3Status fmi3GetOutputDerivatives(fmi3Instance instance,
                                                const fmi3ValueReference valueReferences[],
                                                size_t nValueReferences,
                                                const fmi3Int32 orders[], fmi3Float64 values[],
                                                size_t nValues) {
  if (!fmiHandleLive(b, fmi3Log, "fmi3GetOutputDerivatives", fmi3Handle(instance))) {
    return fmi3Error;
  }
  // A missing entry is fatal, and it is checked before the lengths.
  if (b.table.getOutputDerivatives == nullptr) return fmi3Fatal;
  // There must be at least one value per reference. For example, nValueReferences = 3 with nValues
  // = 2 is refused.
  if (nValues < nValueReferences) {
    fmiLogFormat(fmi3Log, 3, "fmi3GetOutputDerivatives: nValues = %zu is below nValueReferences = %zu",
                 nValues, nValueReferences);
    return fmi3Error;
  }
  return fmi3StatusOf(fmiOutputDerivatives(b, fmi3Log, "fmi3GetOutputDerivatives",
                                           fmi3Handle(instance), valueReferences,
                                           nValueReferences, orders, values));
}
