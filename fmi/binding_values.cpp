/*
 * Implements value access for both bindings. Every getter passes getterReady and every numeric
 * setter passes setterReady before it touches the entry table; the string setter makes its own
 * checks. Each entry call is bracketed by fmiRunTimeEnter and fmiRunTimeLeave. Reals go to the
 * entry in one call for the whole vector, strings one reference per call. The entry's integer
 * results are mapped to FMI status codes by realsStatus here and by familyStatus for the templated
 * integer and Boolean families.
 */
#include "fmi/binding_values.h"

#include "fmi/fmi_scratch.h"

namespace fmivalues {

namespace {

// The two known failures are logged at level 3 with the caller's fixed text; any other nonzero
// result is Fatal and is not logged.
FmiStatusCode realsStatus(FmuMessageFunction log, int32_t result, const char *invalidText,
                          const char *internalText) {
  if (result == kFmuCallOk) return kFmiOK;
  if (result == kFmuCallInvalidReference) {
    log(3, invalidText);
    return kFmiError;
  }
  if (result == kFmuCallInternalError) {
    log(3, internalText);
    return kFmiError;
  }
  return kFmiFatal;
}

}  // namespace

// With n of zero nothing is read, so null arrays pass. Otherwise array references count all their
// elements: two scalars and a five-element array need 7 values, so an nValues of 6 is refused.
bool arraysUsable(FmuMessageFunction log, const char *name, const uint32_t *references, size_t n,
                  const void *values, size_t nValues) {
  if (n == 0) return true;
  if (references == nullptr || values == nullptr) {
    fmiLogFormat(log, 3, "%s: null array of value references or values", name);
    return false;
  }
  size_t needed = 0;
  for (size_t i = 0; i < n; ++i) needed += fmiReferenceValueCount(references[i]);
  if (needed > nValues) {
    fmiLogFormat(log, 3, "%s: nValues = %zu is less than the %zu values of the value references",
                 name, nValues, needed);
    return false;
  }
  return true;
}

FmiStatusCode getterReady(FmiBindingState &b, FmuMessageFunction log, const char *name,
                          bool entryPresent, dsInstance *instance, const uint32_t *references,
                          size_t n, const void *values, size_t nValues) {
  // The handle is checked before the entry, so a dead handle is Error even when the entry is
  // missing.
  if (!fmiValueHandleLive(b, log, name, instance)) return kFmiError;
  if (!entryPresent) return kFmiFatal;
  const bool initializes = b.FmuMode == kFmuInitializationMode;
  // A read from inside a running call reads the values as they stand: it must not
  // start the run or an event update inside the call that runs it.
  if (fmiCallRunning(b) && (initializes || fmiValuesChanged(instance))) {
    fmiLogFormat(log, 2,
                 "%s: refused while another call into this instance is running: the values "
                 "wait for %s",
                 name, initializes ? "the initialization" : "an event update");
    return kFmiError;
  }
  // The initialization may only be started while the run is open. Any status other than OK from
  // the lazy initialization is returned unchanged.
  if (initializes && !fmiRunOpen(b, log, name)) return kFmiError;
  FmiStatusCode status = fmiInitializeIfPending(b, log, instance);
  if (status != kFmiOK) return status;
  // The arrays are checked only after the initialization, so a refused array still leaves the
  // instance initialized.
  return arraysUsable(log, name, references, n, values, nValues) ? kFmiOK : kFmiError;
}

bool setterReady(const FmiBindingState &b, FmuMessageFunction log, const char *name,
                 const dsInstance *instance, const uint32_t *references, size_t n,
                 const void *values, size_t nValues) {
  if (!fmiValueHandleLive(b, log, name, instance) || !fmiRunOpen(b, log, name)) return false;
  if (!arraysUsable(log, name, references, n, values, nValues)) return false;
  // Past fmiValueHandleLive, a running call is a step asking for its inputs.
  if (!fmiCallRunning(b)) return true;
  // A single reference that is not an input refuses the whole call before any value is set, so the
  // callback never leaves a partial write.
  for (size_t i = 0; i < n; ++i) {
    if (fmiReferenceIsInput(references[i])) continue;
    fmiLogFormat(log, 2,
                 "%s: refused while another call into this instance is running: the "
                 "importer's intermediate-update callback may set inputs only, and #r%d# is "
                 "none; nothing was changed",
                 name, static_cast<int32_t>(references[i]));
    return false;
  }
  return true;
}

// A count of 0 or 1 uses the caller's own double. Larger counts use the shared scratch buffer,
// which the next call may reuse, so its contents last only until the next scratch request.
double *referenceBuffer(FmuMessageFunction log, const char *name, size_t count, double *single) {
  double *buffer = count <= 1 ? single : fmiScratchReals(count, false);
  if (buffer == nullptr) fmiLogFormat(log, 3, "%s: not enough memory", name);
  return buffer;
}

// Unlike realsStatus, the message names the reference. An invalid reference stops a setter with
// Fatal, and any unknown result is Fatal without a log.
FmiStatusCode familyStatus(FmuMessageFunction log, const char *name, uint32_t reference,
                           int32_t result, bool setter) {
  if (result == kFmuCallOk) return kFmiOK;
  if (result == kFmuCallInvalidReference) {
    fmiLogFormat(log, 3, "%s: invalid value reference #i%d#", name, static_cast<int32_t>(reference));
    return setter ? kFmiFatal : kFmiError;
  }
  if (result == kFmuCallInternalError) {
    if (setter) {
      fmiLogFormat(log, 3, "%s: fmiComponent == NULL", name);
    } else {
      fmiLogFormat(log, 3, "%s: internal computation failed, set loggingOn for further details",
                   name);
    }
    return kFmiError;
  }
  return kFmiFatal;
}

FmiStatusCode getReals(FmiBindingState &b, FmuMessageFunction log, const char *name,
                       dsInstance *instance, const uint32_t *references, size_t n,
                       double *values, size_t nValues) {
  FmiStatusCode status = getterReady(b, log, name, b.table.getReals != nullptr, instance,
                                     references, n, values, nValues);
  if (status != kFmiOK) return status;
  // The whole vector goes to the entry at once. On a failure the status gives no hint which
  // reference caused it.
  fmiRunTimeEnter(b);
  int32_t result = b.table.getReals(instance, references, n, values);
  fmiRunTimeLeave(b);
  return realsStatus(log, result, "GetReal: invalid value reference",
                     "GetReal: internal computation failed, set logging on for further details");
}

FmiStatusCode setReals(FmiBindingState &b, FmuMessageFunction log, const char *name,
                       dsInstance *instance, const uint32_t *references, size_t n,
                       const double *values, size_t nValues) {
  if (!setterReady(b, log, name, instance, references, n, values, nValues)) return kFmiError;
  // The entry is checked after setterReady, so a missing entry with a bad handle or bad arrays
  // yields Error rather than Fatal.
  if (b.table.setReals == nullptr) return kFmiFatal;
  fmiRunTimeEnter(b);
  int32_t result = b.table.setReals(instance, references, n, values);
  fmiRunTimeLeave(b);
  return realsStatus(log, result, "SetReal: invalid value reference",
                     "SetReal: internal computation failed, set logging on for further details");
}

FmiStatusCode getStrings(FmiBindingState &b, FmuMessageFunction log, const char *name,
                         dsInstance *instance, const uint32_t *references, size_t n,
                         const char **values, size_t nValues) {
  FmiStatusCode status = getterReady(b, log, name, b.table.getString != nullptr, instance,
                                     references, n, values, nValues);
  if (status != kFmiOK) return status;
  // The references are read one at a time. The strings fetched before a failing reference stay in
  // `values`, and the loop stops at the first failure.
  for (size_t i = 0; i < n; ++i) {
    uint32_t reference = references[i];
    fmiRunTimeEnter(b);
    values[i] = b.table.getString(instance, valueReferenceCategory(reference),
                                  valueReferenceIndex(reference));
    fmiRunTimeLeave(b);
    // A null text handed on as a success would be read by the importer.
    if (values[i] == nullptr) {
      fmiLogFormat(log, 3, "%s: invalid value reference #i%d#", name,
                   static_cast<int32_t>(reference));
      return kFmiError;
    }
  }
  return kFmiOK;
}

FmiStatusCode setStrings(FmiBindingState &b, FmuMessageFunction log, const char *name,
                         dsInstance *instance, const uint32_t *references, size_t n,
                         const char *const *values, size_t nValues) {
  // No input is a string: the intermediate update asks for none (and the string
  // entry would leave no instance current inside the call it came from).
  if (!fmiHandleLive(b, log, name, instance) || !fmiRunOpen(b, log, name)) return kFmiError;
  if (b.table.setString == nullptr) return kFmiFatal;
  // The entry is checked before the arrays, so a missing setString entry is Fatal even when the
  // arrays are unusable.
  if (!arraysUsable(log, name, references, n, values, nValues)) return kFmiError;
  bool allSet = true;
  // Every reference is tried even after one is refused, so the strings that were accepted stay
  // set. A refused one only turns the result into Error.
  for (size_t i = 0; i < n; ++i) {
    uint32_t reference = references[i];
    fmiRunTimeEnter(b);
    int32_t done = b.table.setString(instance, valueReferenceCategory(reference),
                                     valueReferenceIndex(reference), values[i]);
    fmiRunTimeLeave(b);
    if (done == 0) allSet = false;
  }
  return allSet ? kFmiOK : kFmiError;
}

}  // namespace fmivalues
