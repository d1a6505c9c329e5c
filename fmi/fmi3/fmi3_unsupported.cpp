// FMI 3.0 functions this Co-Simulation FMU does not offer: each reports its own
// name and returns fmi3Error.
#include "fmi/fmi3/fmi3_binding.h"

namespace {
fmi3Status unsupported(const char *name) {
  fmiLogFormat(fmi3Log, 3, "%s: unsupported function", name);
  return fmi3Error;
}
}  // namespace

#define FMI3_UNSUPPORTED_ACCESS(Type, ValueType)                                                 \
  FMI3_EXPORT fmi3Status fmi3Get##Type(fmi3Instance, const fmi3ValueReference[], size_t,        \
                                       ValueType[], size_t) {                                   \
    return unsupported("fmi3Get" #Type);                                                        \
  }                                                                                             \
  FMI3_EXPORT fmi3Status fmi3Set##Type(fmi3Instance, const fmi3ValueReference[], size_t,        \
                                       const ValueType[], size_t) {                             \
    return unsupported("fmi3Set" #Type);                                                        \
  }
FMI3_UNSUPPORTED_ACCESS(Float32, fmi3Float32)
FMI3_UNSUPPORTED_ACCESS(Int8, fmi3Int8)
FMI3_UNSUPPORTED_ACCESS(UInt8, fmi3UInt8)
FMI3_UNSUPPORTED_ACCESS(Int16, fmi3Int16)
FMI3_UNSUPPORTED_ACCESS(UInt16, fmi3UInt16)
#undef FMI3_UNSUPPORTED_ACCESS

FMI3_EXPORT fmi3Status fmi3GetBinary(fmi3Instance, const fmi3ValueReference[], size_t, size_t[],
                                     fmi3Binary[], size_t) {
  return unsupported("fmi3GetBinary");
}
FMI3_EXPORT fmi3Status fmi3SetBinary(fmi3Instance, const fmi3ValueReference[], size_t,
                                     const size_t[], const fmi3Binary[], size_t) {
  return unsupported("fmi3SetBinary");
}
FMI3_EXPORT fmi3Status fmi3GetClock(fmi3Instance, const fmi3ValueReference[], size_t,
                                    fmi3Clock[]) {
  return unsupported("fmi3GetClock");
}
FMI3_EXPORT fmi3Status fmi3SetClock(fmi3Instance, const fmi3ValueReference[], size_t,
                                    const fmi3Clock[]) {
  return unsupported("fmi3SetClock");
}

FMI3_EXPORT fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance, fmi3ValueReference,
                                                           size_t *) {
  return unsupported("fmi3GetNumberOfVariableDependencies");
}
FMI3_EXPORT fmi3Status fmi3GetVariableDependencies(fmi3Instance, fmi3ValueReference, size_t[],
                                                   fmi3ValueReference[], size_t[],
                                                   fmi3DependencyKind[], size_t) {
  return unsupported("fmi3GetVariableDependencies");
}
FMI3_EXPORT fmi3Status fmi3GetAdjointDerivative(fmi3Instance, const fmi3ValueReference[], size_t,
                                                const fmi3ValueReference[], size_t,
                                                const fmi3Float64[], size_t, fmi3Float64[],
                                                size_t) {
  return unsupported("fmi3GetAdjointDerivative");
}

FMI3_EXPORT fmi3Status fmi3GetIntervalDecimal(fmi3Instance, const fmi3ValueReference[], size_t,
                                              fmi3Float64[], fmi3IntervalQualifier[]) {
  return unsupported("fmi3GetIntervalDecimal");
}
FMI3_EXPORT fmi3Status fmi3GetIntervalFraction(fmi3Instance, const fmi3ValueReference[], size_t,
                                               fmi3UInt64[], fmi3UInt64[],
                                               fmi3IntervalQualifier[]) {
  return unsupported("fmi3GetIntervalFraction");
}
FMI3_EXPORT fmi3Status fmi3GetShiftDecimal(fmi3Instance, const fmi3ValueReference[], size_t,
                                           fmi3Float64[]) {
  return unsupported("fmi3GetShiftDecimal");
}
FMI3_EXPORT fmi3Status fmi3GetShiftFraction(fmi3Instance, const fmi3ValueReference[], size_t,
                                            fmi3UInt64[], fmi3UInt64[]) {
  return unsupported("fmi3GetShiftFraction");
}
FMI3_EXPORT fmi3Status fmi3SetIntervalDecimal(fmi3Instance, const fmi3ValueReference[], size_t,
                                              const fmi3Float64[]) {
  return unsupported("fmi3SetIntervalDecimal");
}
FMI3_EXPORT fmi3Status fmi3SetIntervalFraction(fmi3Instance, const fmi3ValueReference[], size_t,
                                               const fmi3UInt64[], const fmi3UInt64[]) {
  return unsupported("fmi3SetIntervalFraction");
}
FMI3_EXPORT fmi3Status fmi3SetShiftDecimal(fmi3Instance, const fmi3ValueReference[], size_t,
                                           const fmi3Float64[]) {
  return unsupported("fmi3SetShiftDecimal");
}
FMI3_EXPORT fmi3Status fmi3SetShiftFraction(fmi3Instance, const fmi3ValueReference[], size_t,
                                            const fmi3UInt64[], const fmi3UInt64[]) {
  return unsupported("fmi3SetShiftFraction");
}
FMI3_EXPORT fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance) {
  return unsupported("fmi3EvaluateDiscreteStates");
}

FMI3_EXPORT fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance) {
  return unsupported("fmi3EnterContinuousTimeMode");
}
FMI3_EXPORT fmi3Status fmi3CompletedIntegratorStep(fmi3Instance, fmi3Boolean, fmi3Boolean *,
                                                   fmi3Boolean *) {
  return unsupported("fmi3CompletedIntegratorStep");
}
FMI3_EXPORT fmi3Status fmi3SetTime(fmi3Instance, fmi3Float64) { return unsupported("fmi3SetTime"); }
FMI3_EXPORT fmi3Status fmi3SetContinuousStates(fmi3Instance, const fmi3Float64[], size_t) {
  return unsupported("fmi3SetContinuousStates");
}
FMI3_EXPORT fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance, fmi3Float64[], size_t) {
  return unsupported("fmi3GetContinuousStateDerivatives");
}
FMI3_EXPORT fmi3Status fmi3GetEventIndicators(fmi3Instance, fmi3Float64[], size_t) {
  return unsupported("fmi3GetEventIndicators");
}
FMI3_EXPORT fmi3Status fmi3GetContinuousStates(fmi3Instance, fmi3Float64[], size_t) {
  return unsupported("fmi3GetContinuousStates");
}
FMI3_EXPORT fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance, fmi3Float64[], size_t) {
  return unsupported("fmi3GetNominalsOfContinuousStates");
}
FMI3_EXPORT fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance, size_t *) {
  return unsupported("fmi3GetNumberOfEventIndicators");
}
FMI3_EXPORT fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance, size_t *) {
  return unsupported("fmi3GetNumberOfContinuousStates");
}
FMI3_EXPORT fmi3Status fmi3ActivateModelPartition(fmi3Instance, fmi3ValueReference, fmi3Float64) {
  return unsupported("fmi3ActivateModelPartition");
}
