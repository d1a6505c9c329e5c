// Value exports of the FMI 3.0 binding: Float64 through the real entries, the
// integer and Boolean families through the reals with explicit conversions, and
// strings. Value references are passed on unchanged.
#include "fmi/binding_values.h"
#include "fmi/fmi3/fmi3_binding.h"
#include "fmi/real_conversions.h"

namespace {
Fmi3Binding &b = fmi3Binding;
}  // namespace

FMI3_EXPORT fmi3Status fmi3GetFloat64(fmi3Instance instance,
                                      const fmi3ValueReference valueReferences[],
                                      size_t nValueReferences, fmi3Float64 values[],
                                      size_t nValues) {
  return fmi3StatusOf(fmivalues::getReals(b, fmi3Log, "fmi3GetFloat64", fmi3Handle(instance),
                                          valueReferences, nValueReferences, values, nValues));
}

FMI3_EXPORT fmi3Status fmi3SetFloat64(fmi3Instance instance,
                                      const fmi3ValueReference valueReferences[],
                                      size_t nValueReferences, const fmi3Float64 values[],
                                      size_t nValues) {
  return fmi3StatusOf(fmivalues::setReals(b, fmi3Log, "fmi3SetFloat64", fmi3Handle(instance),
                                          valueReferences, nValueReferences, values, nValues));
}

#define FMI3_INTEGER_ACCESS(Type, convert)                                                   \
  FMI3_EXPORT fmi3Status fmi3Get##Type(fmi3Instance instance,                               \
                                       const fmi3ValueReference valueReferences[],          \
                                       size_t nValueReferences, fmi3##Type values[],        \
                                       size_t nValues) {                                    \
    return fmi3StatusOf(fmivalues::getConverted<fmi3##Type, convert>(                       \
        b, fmi3Log, "fmi3Get" #Type, fmi3Handle(instance), valueReferences,                 \
        nValueReferences, values, nValues));                                                \
  }                                                                                         \
  FMI3_EXPORT fmi3Status fmi3Set##Type(fmi3Instance instance,                               \
                                       const fmi3ValueReference valueReferences[],          \
                                       size_t nValueReferences, const fmi3##Type values[],  \
                                       size_t nValues) {                                    \
    return fmi3StatusOf(fmivalues::setConverted<fmi3##Type>(                                \
        b, fmi3Log, "fmi3Set" #Type, fmi3Handle(instance), valueReferences,                 \
        nValueReferences, values, nValues));                                                \
  }
FMI3_INTEGER_ACCESS(Int32, realconv::toInt32)
FMI3_INTEGER_ACCESS(UInt32, realconv::toUInt32)
FMI3_INTEGER_ACCESS(Int64, realconv::toInt64)
FMI3_INTEGER_ACCESS(UInt64, realconv::toUInt64)
FMI3_INTEGER_ACCESS(Boolean, realconv::toBoolean)
#undef FMI3_INTEGER_ACCESS

FMI3_EXPORT fmi3Status fmi3GetString(fmi3Instance instance,
                                     const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, fmi3String values[],
                                     size_t nValues) {
  return fmi3StatusOf(fmivalues::getStrings(b, fmi3Log, "fmi3GetString", fmi3Handle(instance),
                                            valueReferences, nValueReferences, values, nValues));
}

FMI3_EXPORT fmi3Status fmi3SetString(fmi3Instance instance,
                                     const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, const fmi3String values[],
                                     size_t nValues) {
  return fmi3StatusOf(fmivalues::setStrings(b, fmi3Log, "fmi3SetString", fmi3Handle(instance),
                                            valueReferences, nValueReferences, values, nValues));
}
