// Step, FMU-state and derivative exports of the FMI 3.0 binding.
#include "fmi/fmi3/fmi3_binding.h"

namespace {

Fmi3Binding &b = fmi3Binding;

fmi3Status serializationResult(int32_t result) {
  if (result == 0) return fmi3OK;
  return result == 3 ? fmi3Fatal : fmi3Error;
}

}  // namespace

FMI3_EXPORT fmi3Status fmi3DoStep(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                                  fmi3Float64 communicationStepSize,
                                  fmi3Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                                  fmi3Boolean *eventHandlingNeeded,
                                  fmi3Boolean *terminateSimulation, fmi3Boolean *earlyReturn,
                                  fmi3Float64 *lastSuccessfulTime) {
  FmiEntryTable &t = b.table;
  if (t.doStepTo == nullptr) return fmi3Fatal;
  if (b.FmuMode != kFmuStepMode) {
    fmi3Log(2, b.FmuMode == kFmuEventMode ? "fmi3EnterStepMode must be called before fmi3DoStep"
                                          : "fmi3EnterInitializationMode must be called before fmi3DoStep");
    return fmi3Error;
  }
  // The flags are outputs of every step: importers may hand in uninitialized ones.
  if (terminateSimulation != nullptr) *terminateSimulation = false;
  if (earlyReturn != nullptr) *earlyReturn = false;
  double reached = currentCommunicationPoint + communicationStepSize;
  dsInstance *record = fmi3Handle(instance);
  int32_t result;
  if (t.doStepEvents != nullptr && (b.eventModeUsed || b.earlyReturnAllowed)) {
    int32_t eventFlag = 0;
    fmiHookEnter(&t);
    result = t.doStepEvents(record, &reached, communicationStepSize, &eventFlag,
                            b.earlyReturnAllowed);
    fmiHookLeave(&t);
    if (eventHandlingNeeded != nullptr) *eventHandlingNeeded = eventFlag != 0;
  } else {
    if (eventHandlingNeeded != nullptr) *eventHandlingNeeded = false;
    fmiHookEnter(&t);
    result = t.doStepTo(record, reached);
    fmiHookLeave(&t);
  }
  if (lastSuccessfulTime != nullptr) *lastSuccessfulTime = reached;

  fmi3Status status;
  switch (result) {
    case kFmuStepFinished:
    case kFmuStepEndReached:
      status = fmi3OK;
      break;
    case kFmuStepEarlyOrUnwound:
      if (b.earlyReturnAllowed) {
        if (earlyReturn != nullptr) *earlyReturn = true;
        status = fmi3OK;
      } else {
        status = fmi3Fatal;
      }
      break;
    case kFmuStepTerminated:
      b.terminatedFlag = 1;
      if (terminateSimulation != nullptr) *terminateSimulation = true;
      status = fmi3Discard;
      break;
    default:
      status = fmi3Error;
      break;
  }
  b.lastStepFlags = status == fmi3OK || status == fmi3Warning || status == fmi3Discard ? 1 : 0;
  return status;
}

FMI3_EXPORT fmi3Status fmi3GetFMUState(fmi3Instance instance, fmi3FMUState *FMUState) {
  if (b.table.getState == nullptr) return fmi3Fatal;
  fmiHookEnter(&b.table);
  int32_t result = b.table.getState(fmi3Handle(instance), FMUState, b.FmuMode);
  fmiHookLeave(&b.table);
  return result == 0 ? fmi3OK : fmi3Fatal;
}

FMI3_EXPORT fmi3Status fmi3SetFMUState(fmi3Instance instance, fmi3FMUState FMUState) {
  if (b.table.setState == nullptr) return fmi3Fatal;
  fmiHookEnter(&b.table);
  int32_t result = b.table.setState(fmi3Handle(instance), FMUState, &b.FmuMode);
  fmiHookLeave(&b.table);
  return result == 0 ? fmi3OK : fmi3Fatal;
}

FMI3_EXPORT fmi3Status fmi3FreeFMUState(fmi3Instance instance, fmi3FMUState *FMUState) {
  if (b.table.freeState == nullptr) return fmi3Fatal;
  fmiHookEnter(&b.table);
  b.table.freeState(fmi3Handle(instance), FMUState);
  fmiHookLeave(&b.table);
  return fmi3OK;
}

FMI3_EXPORT fmi3Status fmi3SerializedFMUStateSize(fmi3Instance instance, fmi3FMUState FMUState,
                                                  size_t *size) {
  if (b.table.serializedStateSize == nullptr) return fmi3Fatal;
  fmiHookEnter(&b.table);
  int32_t result = b.table.serializedStateSize(fmi3Handle(instance), FMUState, size);
  fmiHookLeave(&b.table);
  return serializationResult(result);
}

FMI3_EXPORT fmi3Status fmi3SerializeFMUState(fmi3Instance instance, fmi3FMUState FMUState,
                                             fmi3Byte serializedState[], size_t size) {
  if (b.table.serializeState == nullptr) return fmi3Fatal;
  fmiHookEnter(&b.table);
  int32_t result = b.table.serializeState(fmi3Handle(instance), FMUState, serializedState, size);
  fmiHookLeave(&b.table);
  return serializationResult(result);
}

FMI3_EXPORT fmi3Status fmi3DeserializeFMUState(fmi3Instance instance,
                                               const fmi3Byte serializedState[], size_t size,
                                               fmi3FMUState *FMUState) {
  if (b.table.deserializeState == nullptr) return fmi3Fatal;
  fmiHookEnter(&b.table);
  int32_t result = b.table.deserializeState(fmi3Handle(instance), serializedState, size, FMUState);
  fmiHookLeave(&b.table);
  return serializationResult(result);
}

FMI3_EXPORT fmi3Status fmi3GetDirectionalDerivative(
    fmi3Instance instance, const fmi3ValueReference unknowns[], size_t nUnknowns,
    const fmi3ValueReference knowns[], size_t nKnowns, const fmi3Float64 seed[], size_t /*nSeed*/,
    fmi3Float64 sensitivity[], size_t /*nSensitivity*/) {
  if (b.table.directionalDerivative == nullptr) return fmi3Fatal;
  fmiHookEnter(&b.table);
  int32_t result = b.table.directionalDerivative(fmi3Handle(instance), unknowns, nUnknowns,
                                                 knowns, nKnowns, seed, sensitivity);
  fmiHookLeave(&b.table);
  return result == 0 ? fmi3OK : fmi3Error;
}

FMI3_EXPORT fmi3Status fmi3GetOutputDerivatives(fmi3Instance instance,
                                                const fmi3ValueReference valueReferences[],
                                                size_t nValueReferences,
                                                const fmi3Int32 orders[], fmi3Float64 values[],
                                                size_t nValues) {
  if (b.table.getOutputDerivatives == nullptr) return fmi3Fatal;
  if (nValueReferences > 0 &&
      (valueReferences == nullptr || orders == nullptr || values == nullptr ||
       nValues < nValueReferences)) {
    fmi3Log(3, "fmi3GetOutputDerivatives: null arrays or nValues below nValueReferences");
    return fmi3Error;
  }
  fmiHookEnter(&b.table);
  int32_t result = b.table.getOutputDerivatives(fmi3Handle(instance), valueReferences,
                                                nValueReferences, orders, values);
  fmiHookLeave(&b.table);
  return result != 0 ? fmi3OK : fmi3Error;
}
