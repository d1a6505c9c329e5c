// Fake co-simulation entries for the tests of the FMI export layers: the tests set
// a binding's globals directly and point its entry table at these fakes, whose
// results they choose, so that every mode check, mapping and message of the
// exports can be reached without a simulation.
#pragma once
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "fmi/binding_core.h"
#include "fmi/fmi_entry_table.h"
#include "runtime/ds_instance.h"

struct LoggedMessage {
  int32_t status;  // the FMI status the logger received
  std::string category;
  std::string text;
};

// What the fake entries were asked and what they answer.
struct FakeRuntime {
  std::vector<LoggedMessage> log;
  int32_t initializeResult = 1;
  int initializeCalls = 0;
  int afterInitializationCalls = 0;
  int32_t realsResult = 0;
  int64_t rejectedReference = -1;  // getReals/setReals answer -2 when they are handed it
  double realValue = 0.0;     // value every getReals element receives
  int getRealsCalls = 0;
  std::vector<double> setValues;  // values handed to setReals
  int32_t stepResult = 2;
  double stepTarget = 0.0;
  // Where a step leaves the instance's time (lastSuccessfulTime): NaN for its
  // target, as a step that reached its end does.
  double stepEndsAt = std::numeric_limits<double>::quiet_NaN();
  double stepLength = -1.0;
  int32_t stepEventFlagOut = 0;
  int32_t terminateResult = 0;
  int32_t resetResult = 1;
  int32_t freeStepFlags = -1;
  int32_t freeResult = 0;  // 3: the run-time keeps the record
  int32_t serializeResult = 0;
  int32_t stateResult = 0;
  uint32_t stateMode = 0;  // the mode get-state was handed; set-state hands it back
  int32_t derivativesResult = 1;
  double lastSuccessfulTime = 0.0;
  ExperimentRecord experiment{};
  MethodRecord method{};
  const char *stringValue = "text";
};
inline FakeRuntime fake;

namespace fakes {

inline int32_t initialize(dsInstance *) {
  ++fake.initializeCalls;
  return fake.initializeResult;
}
inline int32_t afterInitialization(dsInstance *) {
  ++fake.afterInitializationCalls;
  return 1;
}
inline bool rejected(const uint32_t *references, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (references[i] == fake.rejectedReference) return true;
  }
  return false;
}
inline int32_t getReals(dsInstance *, const uint32_t *references, size_t n, double *values) {
  ++fake.getRealsCalls;
  if (rejected(references, n)) return kFmuCallInvalidReference;
  if (fake.realsResult == 0) {
    for (size_t i = 0; i < n; ++i) values[i] = fake.realValue;
  }
  return fake.realsResult;
}
inline int32_t setReals(dsInstance *, const uint32_t *references, size_t n,
                        const double *values) {
  if (rejected(references, n)) return kFmuCallInvalidReference;
  fake.setValues.insert(fake.setValues.end(), values, values + n);
  return fake.realsResult;
}
// Category 8 (string parameters) is the only one with strings.
inline const char *getString(dsInstance *, int32_t category, int32_t) {
  return category == 8 ? fake.stringValue : nullptr;
}
inline int32_t setString(dsInstance *, int32_t category, int32_t, const char *) {
  return category == 8 ? 1 : 0;
}
inline ExperimentRecord *getExperiment(ExperimentRecord *record, dsInstance *) {
  *record = fake.experiment;
  return record;
}
inline void setExperiment(dsInstance *, const ExperimentRecord *record) { fake.experiment = *record; }
inline MethodRecord *getMethod(MethodRecord *record, dsInstance *) {
  *record = fake.method;
  return record;
}
inline void setMethod(dsInstance *, MethodRecord *record) { fake.method = *record; }
inline void stepEnds(double target) {
  fake.lastSuccessfulTime = std::isnan(fake.stepEndsAt) ? target : fake.stepEndsAt;
}
inline int32_t doStep(dsInstance *, double h) {
  fake.stepLength = h;
  return fake.stepResult;
}
inline int32_t doStepTo(dsInstance *, double target) {
  fake.stepTarget = target;
  stepEnds(target);
  return fake.stepResult;
}
inline int32_t doStepEvents(dsInstance *, double *time, double, int32_t *eventFlag, int32_t) {
  fake.stepTarget = *time;
  stepEnds(*time);
  if (fake.stepResult == 3) *time -= 0.25;  // early return a little before the target
  *eventFlag = fake.stepEventFlagOut;
  return fake.stepResult;
}
// Releases the record as the run-time does (unless told to keep it), poisoning it
// first so that any later read of it shows.
inline int32_t freeInstance(dsInstance *instance, int32_t stepFlags, const char *, int32_t) {
  fake.freeStepFlags = stepFlags;
  if (fake.freeResult == 3) return 3;
  // Written through a volatile pointer so the stores survive the free that follows.
  auto *bytes = reinterpret_cast<volatile unsigned char *>(instance);
  for (size_t i = 0; i < sizeof(dsInstance); ++i) bytes[i] = 0xA5;
  std::free(instance);
  return stepFlags;
}
inline int32_t reset(dsInstance *, int32_t) { return fake.resetResult; }
inline int32_t terminate(dsInstance *) { return fake.terminateResult; }
inline int32_t getState(dsInstance *, void **state, uint32_t mode) {
  fake.stateMode = mode;
  if (fake.stateResult == 0) *state = &fake;
  return fake.stateResult;
}
// The mode is handed back before a failure can happen, as the run-time does.
inline int32_t setState(dsInstance *, void *, uint32_t *mode) {
  *mode = fake.stateMode;
  return fake.stateResult;
}
inline int32_t freeState(dsInstance *, void **state) {
  if (fake.stateResult == 0) *state = nullptr;
  return fake.stateResult;
}
inline int32_t serializedSize(dsInstance *, void *, size_t *size) {
  *size = 8;
  return fake.serializeResult;
}
inline int32_t serialize(dsInstance *, void *, void *, size_t) { return fake.serializeResult; }
inline int32_t deserialize(dsInstance *, const void *, size_t, void **) {
  return fake.serializeResult;
}
inline int32_t inputDerivatives(dsInstance *, const uint32_t *, size_t, const int32_t *,
                                const double *) {
  return fake.derivativesResult;
}
inline int32_t outputDerivatives(dsInstance *, const uint32_t *, size_t, const int32_t *,
                                 double *) {
  return fake.derivativesResult;
}
inline double lastSuccessfulTime(dsInstance *) { return fake.lastSuccessfulTime; }

}  // namespace fakes

// Fresh fake answers, and every entry the fakes provide installed in the table.
inline void installFakeEntries(FmiEntryTable &t) {
  fake = FakeRuntime{};
  t = FmiEntryTable{};
  t.getString = fakes::getString;
  t.setString = fakes::setString;
  t.getExperiment = fakes::getExperiment;
  t.setExperiment = fakes::setExperiment;
  t.getMethod = fakes::getMethod;
  t.setMethod = fakes::setMethod;
  t.doStep = fakes::doStep;
  t.doStepTo = fakes::doStepTo;
  t.doStepEvents = fakes::doStepEvents;
  t.freeInstance = fakes::freeInstance;
  t.reset = fakes::reset;
  t.initialize = fakes::initialize;
  t.afterInitialization = fakes::afterInitialization;
  t.getReals = fakes::getReals;
  t.setReals = fakes::setReals;
  t.terminate = fakes::terminate;
  t.getState = fakes::getState;
  t.setState = fakes::setState;
  t.freeState = fakes::freeState;
  t.serializedStateSize = fakes::serializedSize;
  t.serializeState = fakes::serialize;
  t.deserializeState = fakes::deserialize;
  t.setInputDerivatives = fakes::inputDerivatives;
  t.getOutputDerivatives = fakes::outputDerivatives;
  t.lastSuccessfulTime = fakes::lastSuccessfulTime;
}

// Makes `record` the instance a binding serves, with `handle` as the importer's
// handle for it (a test chooses both; an instantiation would take a handle of its
// reserve).
inline void serveInstance(FmiBindingState &b, void *handle, dsInstance *record) {
  b.liveInstance = record;
  b.liveHandle = handle;
  b.instanceClaimed = 1;
}

// The texts logged since the last call, in order.
inline std::vector<std::string> takeLoggedTexts() {
  std::vector<std::string> out;
  for (const LoggedMessage &m : fake.log) out.push_back(m.text);
  fake.log.clear();
  return out;
}
