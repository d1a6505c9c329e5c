// Value exports of the FMI 3.0 binding: Float64 through the real entries, the
// integer and Boolean families through the reals with explicit conversions, and
// strings. Value references are passed on unchanged.
#include <cstring>

#include "fmi/fmi3/fmi3_binding.h"
#include "fmi/binding_support.h"
#include "fmi/fmi_scratch.h"
#include "fmi/real_conversions.h"

namespace {

Fmi3Binding &b = fmi3Binding;

// The caller's arrays must exist and hold every value the references stand for
// (array references stand for all their elements); otherwise nothing is touched.
bool argumentsUsable(const char *name, const fmi3ValueReference *references, size_t n,
                     const void *values, size_t nValues) {
  if (n == 0) return true;
  if (references == nullptr || values == nullptr) {
    fmi3LogFormat(3, "%s: null array of value references or values", name);
    return false;
  }
  size_t needed = 0;
  for (size_t i = 0; i < n; ++i) needed += fmiReferenceValueCount(references[i]);
  if (needed > nValues) {
    fmi3LogFormat(3, "%s: nValues = %zu is less than the %zu values of the value references",
                  name, nValues, needed);
    return false;
  }
  return true;
}

fmi3Status realResult(int32_t result, const char *invalidText, const char *internalText) {
  if (result == kFmuCallOk) return fmi3OK;
  if (result == kFmuCallInvalidReference) {
    fmi3Log(3, invalidText);
    return fmi3Error;
  }
  if (result == kFmuCallInternalError) {
    fmi3Log(3, internalText);
    return fmi3Error;
  }
  return fmi3Fatal;
}

// What every getter checks first: its entry, the lazy initialization, the arrays.
fmi3Status getterReady(const char *name, bool entryPresent, dsInstance *record,
                       const fmi3ValueReference *references, size_t n, const void *values,
                       size_t nValues) {
  if (!entryPresent) return fmi3Fatal;
  fmi3Status status = fmi3InitializeIfPending(record);
  if (status != fmi3OK) return status;
  return argumentsUsable(name, references, n, values, nValues) ? fmi3OK : fmi3Error;
}

// Room for the values of one reference: the local for a scalar, the scratch buffer
// for an array.
double *valuesBuffer(const char *name, size_t count, double *single) {
  double *buffer = count <= 1 ? single : fmiScratchReals(count, false);
  if (buffer == nullptr) fmi3LogFormat(3, "%s: not enough memory", name);
  return buffer;
}

// Status of one reference of the integer and Boolean families; an invalid
// reference is Fatal for the setters, Error for the getters.
fmi3Status familyResult(const char *name, fmi3ValueReference reference, int32_t result,
                        bool setter) {
  if (result == kFmuCallOk) return fmi3OK;
  if (result == kFmuCallInvalidReference) {
    fmi3LogFormat(3, "%s: invalid value reference #i%d#", name, static_cast<int32_t>(reference));
    return setter ? fmi3Fatal : fmi3Error;
  }
  if (result == kFmuCallInternalError) {
    if (setter) {
      fmi3LogFormat(3, "%s: fmiComponent == NULL", name);
    } else {
      fmi3LogFormat(3, "%s: internal computation failed, set loggingOn for further details", name);
    }
    return fmi3Error;
  }
  return fmi3Fatal;
}

template <typename T, T (*convert)(double)>
fmi3Status getConverted(const char *name, fmi3Instance instance,
                        const fmi3ValueReference references[], size_t n, T values[],
                        size_t nValues) {
  dsInstance *record = fmi3Handle(instance);
  fmi3Status status =
      getterReady(name, b.table.getReals != nullptr, record, references, n, values, nValues);
  if (status != fmi3OK) return status;
  size_t position = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t count = fmiReferenceValueCount(references[i]);
    double single = 0.0;
    double *buffer = valuesBuffer(name, count, &single);
    if (buffer == nullptr) return fmi3Error;
    fmiHookEnter(&b.table);
    int32_t result = b.table.getReals(record, &references[i], 1, buffer);
    fmiHookLeave(&b.table);
    status = familyResult(name, references[i], result, false);
    if (status != fmi3OK) return status;
    for (size_t k = 0; k < count; ++k) values[position++] = convert(buffer[k]);
  }
  return fmi3OK;
}

template <typename T>
fmi3Status setConverted(const char *name, fmi3Instance instance,
                        const fmi3ValueReference references[], size_t n, const T values[],
                        size_t nValues) {
  if (b.table.setReals == nullptr) return fmi3Fatal;
  if (!argumentsUsable(name, references, n, values, nValues)) return fmi3Error;
  dsInstance *record = fmi3Handle(instance);
  size_t position = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t count = fmiReferenceValueCount(references[i]);
    double single = 0.0;
    double *buffer = valuesBuffer(name, count, &single);
    if (buffer == nullptr) return fmi3Error;
    for (size_t k = 0; k < count; ++k) buffer[k] = static_cast<double>(values[position++]);
    fmiHookEnter(&b.table);
    int32_t result = b.table.setReals(record, &references[i], 1, buffer);
    fmiHookLeave(&b.table);
    fmi3Status status = familyResult(name, references[i], result, true);
    if (status != fmi3OK) return status;
  }
  return fmi3OK;
}

}  // namespace

FMI3_EXPORT fmi3Status fmi3GetFloat64(fmi3Instance instance,
                                      const fmi3ValueReference valueReferences[],
                                      size_t nValueReferences, fmi3Float64 values[],
                                      size_t nValues) {
  dsInstance *record = fmi3Handle(instance);
  fmi3Status status = getterReady("fmi3GetFloat64", b.table.getReals != nullptr, record,
                                  valueReferences, nValueReferences, values, nValues);
  if (status != fmi3OK) return status;
  fmiHookEnter(&b.table);
  int32_t result = b.table.getReals(record, valueReferences, nValueReferences, values);
  fmiHookLeave(&b.table);
  return realResult(result, "GetReal: invalid value reference",
                    "GetReal: internal computation failed, set logging on for further details");
}

FMI3_EXPORT fmi3Status fmi3SetFloat64(fmi3Instance instance,
                                      const fmi3ValueReference valueReferences[],
                                      size_t nValueReferences, const fmi3Float64 values[],
                                      size_t nValues) {
  if (b.table.setReals == nullptr) return fmi3Fatal;
  if (!argumentsUsable("fmi3SetFloat64", valueReferences, nValueReferences, values, nValues)) {
    return fmi3Error;
  }
  fmiHookEnter(&b.table);
  int32_t result = b.table.setReals(fmi3Handle(instance), valueReferences, nValueReferences, values);
  fmiHookLeave(&b.table);
  return realResult(result, "SetReal: invalid value reference",
                    "SetReal: internal computation failed, set logging on for further details");
}

#define FMI3_INTEGER_ACCESS(Type, convert)                                                   \
  FMI3_EXPORT fmi3Status fmi3Get##Type(fmi3Instance instance,                               \
                                       const fmi3ValueReference valueReferences[],          \
                                       size_t nValueReferences, fmi3##Type values[],        \
                                       size_t nValues) {                                    \
    return getConverted<fmi3##Type, convert>("fmi3Get" #Type, instance, valueReferences,   \
                                             nValueReferences, values, nValues);            \
  }                                                                                         \
  FMI3_EXPORT fmi3Status fmi3Set##Type(fmi3Instance instance,                               \
                                       const fmi3ValueReference valueReferences[],          \
                                       size_t nValueReferences, const fmi3##Type values[],  \
                                       size_t nValues) {                                    \
    return setConverted<fmi3##Type>("fmi3Set" #Type, instance, valueReferences,             \
                                    nValueReferences, values, nValues);                     \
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
  dsInstance *record = fmi3Handle(instance);
  fmi3Status status = getterReady("fmi3GetString", b.table.getString != nullptr, record,
                                  valueReferences, nValueReferences, values, nValues);
  if (status != fmi3OK) return status;
  for (size_t i = 0; i < nValueReferences; ++i) {
    fmi3ValueReference reference = valueReferences[i];
    fmiHookEnter(&b.table);
    values[i] = b.table.getString(record, valueReferenceCategory(reference),
                                  valueReferenceIndex(reference));
    fmiHookLeave(&b.table);
    if (values[i] == nullptr) {
      fmi3LogFormat(3, "fmi3GetString: invalid value reference #i%d#",
                    static_cast<int32_t>(reference));
      return fmi3Error;
    }
  }
  return fmi3OK;
}

FMI3_EXPORT fmi3Status fmi3SetString(fmi3Instance instance,
                                     const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, const fmi3String values[],
                                     size_t nValues) {
  if (b.table.setString == nullptr) return fmi3Fatal;
  if (!argumentsUsable("fmi3SetString", valueReferences, nValueReferences, values, nValues)) {
    return fmi3Error;
  }
  bool allSet = true;
  for (size_t i = 0; i < nValueReferences; ++i) {
    fmi3ValueReference reference = valueReferences[i];
    fmiHookEnter(&b.table);
    int32_t done = b.table.setString(fmi3Handle(instance), valueReferenceCategory(reference),
                                     valueReferenceIndex(reference), values[i]);
    fmiHookLeave(&b.table);
    if (done == 0) allSet = false;
  }
  return allSet ? fmi3OK : fmi3Error;
}
