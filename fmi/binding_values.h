// Value access as both FMI bindings offer it: reals through the real entries, the
// integer and Boolean types through the reals with explicit conversions, strings
// through the string entries. `name` is the export's name in its messages.
// Getters initialize first when still in initialization mode; setters check no mode
// but refuse after Terminate. Every one refuses a handle that is not the live
// instance; the getters, and all setters but the string setter for inputs only,
// may be called back from the intermediate-update callback (fmiValueHandleLive).
#pragma once
#include <cstddef>
#include <cstdint>

#include "fmi/binding_core.h"
#include "fmi/binding_support.h"

namespace fmivalues {

// The caller's arrays must exist and hold every value the references stand for
// (an array reference stands for all its elements); otherwise nothing is touched
// and the problem is logged at level 3.
bool arraysUsable(FmuMessageFunction log, const char *name, const uint32_t *references, size_t n,
                  const void *values, size_t nValues);

// One call for the whole vector: 0 → OK; -2 "GetReal: invalid value reference" and
// -1 "GetReal: internal computation failed, ..." → Error; other → Fatal (SetReal alike).
FmiStatusCode getReals(FmiBindingState &b, FmuMessageFunction log, const char *name,
                       dsInstance *instance, const uint32_t *references, size_t n,
                       double *values, size_t nValues);
FmiStatusCode setReals(FmiBindingState &b, FmuMessageFunction log, const char *name,
                       dsInstance *instance, const uint32_t *references, size_t n,
                       const double *values, size_t nValues);

// Status of one reference of the integer and Boolean families, logged with the
// export's name and the reference as a signed number; an invalid reference is
// Fatal for the setters, Error for the getters.
FmiStatusCode familyStatus(FmuMessageFunction log, const char *name, uint32_t reference,
                           int32_t result, bool setter);
// Room for the values of one reference: `single` for a scalar, the scratch buffer
// for an array; null (logged) when memory runs out.
double *referenceBuffer(FmuMessageFunction log, const char *name, size_t count, double *single);

// Strings: a getter reference without a string is Error ("<name>: invalid value
// reference #i<ref>#"); the setter tries every reference and is Error, silently,
// when one was refused.
FmiStatusCode getStrings(FmiBindingState &b, FmuMessageFunction log, const char *name,
                         dsInstance *instance, const uint32_t *references, size_t n,
                         const char **values, size_t nValues);
FmiStatusCode setStrings(FmiBindingState &b, FmuMessageFunction log, const char *name,
                         dsInstance *instance, const uint32_t *references, size_t n,
                         const char *const *values, size_t nValues);

// What the numeric setters check first: the handle (fmiValueHandleLive), that the
// run was not terminated, the arrays, and inside the intermediate-update callback
// that every reference names an input (the step that asked for them runs on
// around the call: a parameter or state moved there would change it mid-way).
// Logged; false when nothing may be set.
bool setterReady(const FmiBindingState &b, FmuMessageFunction log, const char *name,
                 const dsInstance *instance, const uint32_t *references, size_t n,
                 const void *values, size_t nValues);

// What every getter checks first: its entry, the handle, the lazy initialization
// (neither inside a running call nor after Terminate), the arrays.
FmiStatusCode getterReady(FmiBindingState &b, FmuMessageFunction log, const char *name,
                          bool entryPresent, dsInstance *instance, const uint32_t *references,
                          size_t n, const void *values, size_t nValues);

// The integer and Boolean families: one reference at a time, each value converted;
// the values before a failing reference are kept.
template <typename T, T (*convert)(double)>
FmiStatusCode getConverted(FmiBindingState &b, FmuMessageFunction log, const char *name,
                           dsInstance *instance, const uint32_t *references, size_t n, T *values,
                           size_t nValues) {
  FmiStatusCode status = getterReady(b, log, name, b.table.getReals != nullptr, instance,
                                     references, n, values, nValues);
  if (status != kFmiOK) return status;
  size_t position = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t count = fmiReferenceValueCount(references[i]);
    double single = 0.0;
    double *buffer = referenceBuffer(log, name, count, &single);
    if (buffer == nullptr) return kFmiError;
    fmiRunTimeEnter(b);
    int32_t result = b.table.getReals(instance, &references[i], 1, buffer);
    fmiRunTimeLeave(b);
    status = familyStatus(log, name, references[i], result, false);
    if (status != kFmiOK) return status;
    for (size_t k = 0; k < count; ++k) values[position++] = convert(buffer[k]);
  }
  return kFmiOK;
}

template <typename T>
FmiStatusCode setConverted(FmiBindingState &b, FmuMessageFunction log, const char *name,
                           dsInstance *instance, const uint32_t *references, size_t n,
                           const T *values, size_t nValues) {
  if (!setterReady(b, log, name, instance, references, n, values, nValues)) return kFmiError;
  if (b.table.setReals == nullptr) return kFmiFatal;
  size_t position = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t count = fmiReferenceValueCount(references[i]);
    double single = 0.0;
    double *buffer = referenceBuffer(log, name, count, &single);
    if (buffer == nullptr) return kFmiError;
    for (size_t k = 0; k < count; ++k) buffer[k] = static_cast<double>(values[position++]);
    fmiRunTimeEnter(b);
    int32_t result = b.table.setReals(instance, &references[i], 1, buffer);
    fmiRunTimeLeave(b);
    FmiStatusCode status = familyStatus(log, name, references[i], result, true);
    if (status != kFmiOK) return status;
  }
  return kFmiOK;
}

}  // namespace fmivalues
