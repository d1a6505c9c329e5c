// Value exports of the FMI 2.0 binding: reals through the real entries, Integer
// and Boolean one reference at a time through the reals (values truncated toward
// zero), strings through the string entries.
#include "fmi/binding_values.h"
#include "fmi/fmi2/fmi2_binding.h"
#include "fmi/real_conversions.h"

namespace {
Fmi2Binding &b = fmi2Binding;
}  // namespace

FMI2_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                   fmi2Real value[]) {
  return fmi2StatusOf(fmivalues::getReals(b, fmi2Log, "fmi2GetReal", fmi2Handle(c), vr, nvr, value, nvr));
}

FMI2_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                   const fmi2Real value[]) {
  return fmi2StatusOf(fmivalues::setReals(b, fmi2Log, "fmi2SetReal", fmi2Handle(c), vr, nvr, value, nvr));
}

// fmi2Boolean is an int: a real 2.0 is delivered as 2, as for Integer.
#define FMI2_INTEGER_ACCESS(Type)                                                             \
  FMI2_EXPORT fmi2Status fmi2Get##Type(fmi2Component c, const fmi2ValueReference vr[],       \
                                       size_t nvr, fmi2##Type value[]) {                     \
    return fmi2StatusOf(fmivalues::getConverted<fmi2##Type, realconv::toInt32>(              \
        b, fmi2Log, "fmi2Get" #Type, fmi2Handle(c), vr, nvr, value, nvr));                   \
  }                                                                                          \
  FMI2_EXPORT fmi2Status fmi2Set##Type(fmi2Component c, const fmi2ValueReference vr[],       \
                                       size_t nvr, const fmi2##Type value[]) {               \
    return fmi2StatusOf(fmivalues::setConverted<fmi2##Type>(b, fmi2Log, "fmi2Set" #Type,     \
                                                            fmi2Handle(c), vr, nvr, value,   \
                                                            nvr));                           \
  }
FMI2_INTEGER_ACCESS(Integer)
FMI2_INTEGER_ACCESS(Boolean)
#undef FMI2_INTEGER_ACCESS

FMI2_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     fmi2String value[]) {
  return fmi2StatusOf(
      fmivalues::getStrings(b, fmi2Log, "fmi2GetString", fmi2Handle(c), vr, nvr, value, nvr));
}

FMI2_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     const fmi2String value[]) {
  return fmi2StatusOf(
      fmivalues::setStrings(b, fmi2Log, "fmi2SetString", fmi2Handle(c), vr, nvr, value, nvr));
}
