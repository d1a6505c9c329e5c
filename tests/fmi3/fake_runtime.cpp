#include "fake_runtime.h"

#include <cstdlib>
#include <cstring>

#include "runtime/ds_instance.h"

FakeRuntime fake;

namespace {

void recordLog(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category,
               fmi3String message) {
  EXPECT_EQ(environment, &fake);
  fake.log.push_back({status, category, message});
}

int32_t fakeInitialize(dsInstance *) {
  ++fake.initializeCalls;
  return fake.initializeResult;
}
int32_t fakeGetReals(dsInstance *, const uint32_t *, size_t n, double *values) {
  ++fake.getRealsCalls;
  if (fake.realsResult == 0) {
    for (size_t i = 0; i < n; ++i) values[i] = fake.realValue;
  }
  return fake.realsResult;
}
int32_t fakeSetReals(dsInstance *, const uint32_t *, size_t n, const double *values) {
  fake.setValues.insert(fake.setValues.end(), values, values + n);
  return fake.realsResult;
}
const char *fakeGetString(dsInstance *, int32_t category, int32_t) {
  return category == 8 ? fake.stringValue : nullptr;
}
int32_t fakeSetString(dsInstance *, int32_t category, int32_t, const char *) {
  return category == 8 ? 1 : 0;
}
ExperimentRecord *fakeGetExperiment(ExperimentRecord *record, dsInstance *) {
  *record = fake.experiment;
  return record;
}
void fakeSetExperiment(dsInstance *, const ExperimentRecord *record) { fake.experiment = *record; }
MethodRecord *fakeGetMethod(MethodRecord *record, dsInstance *) {
  *record = fake.method;
  return record;
}
void fakeSetMethod(dsInstance *, MethodRecord *record) { fake.method = *record; }
int32_t fakeDoStep(dsInstance *, double h) {
  fake.stepLength = h;
  return fake.stepResult;
}
int32_t fakeDoStepTo(dsInstance *, double target) {
  fake.stepTarget = target;
  return fake.stepResult;
}
int32_t fakeDoStepEvents(dsInstance *, double *time, double, int32_t *eventFlag, int32_t) {
  fake.stepTarget = *time;
  if (fake.stepResult == 3) *time -= 0.25;  // early return a little before the target
  *eventFlag = fake.stepEventFlagOut;
  return fake.stepResult;
}
// Releases the record as the run-time does (unless told to keep it), poisoning it
// first so that any later read of it shows.
int32_t fakeFree(dsInstance *instance, int32_t stepFlags, const char *, int32_t) {
  fake.freeStepFlags = stepFlags;
  if (fake.freeResult == 3) return 3;
  // Written through a volatile pointer so the stores survive the free that follows.
  auto *bytes = reinterpret_cast<volatile unsigned char *>(instance);
  for (size_t i = 0; i < sizeof(dsInstance); ++i) bytes[i] = 0xA5;
  std::free(instance);
  return stepFlags;
}
int32_t fakeReset(dsInstance *, int32_t) { return fake.resetResult; }
int32_t fakeTerminate(dsInstance *) { return fake.terminateResult; }
int32_t fakeSerializedSize(dsInstance *, void *, size_t *size) {
  *size = 8;
  return fake.serializeResult;
}
int32_t fakeSerialize(dsInstance *, void *, void *, size_t) { return fake.serializeResult; }
int32_t fakeDeserialize(dsInstance *, const void *, size_t, void **) { return fake.serializeResult; }

}  // namespace

void ExportLayer::SetUp() {
  fake = FakeRuntime{};
  fmi3Binding = Fmi3Binding{};
  fmi3Binding.logMessage = recordLog;
  fmi3Binding.instanceEnvironment = &fake;
  fmi3Binding.loggingOn = true;
  FmiEntryTable &t = fmi3Binding.table;
  t.getString = fakeGetString;
  t.setString = fakeSetString;
  t.getExperiment = fakeGetExperiment;
  t.setExperiment = fakeSetExperiment;
  t.getMethod = fakeGetMethod;
  t.setMethod = fakeSetMethod;
  t.doStep = fakeDoStep;
  t.doStepTo = fakeDoStepTo;
  t.doStepEvents = fakeDoStepEvents;
  t.freeInstance = fakeFree;
  t.reset = fakeReset;
  t.initialize = fakeInitialize;
  t.getReals = fakeGetReals;
  t.setReals = fakeSetReals;
  t.terminate = fakeTerminate;
  t.serializedStateSize = fakeSerializedSize;
  t.serializeState = fakeSerialize;
  t.deserializeState = fakeDeserialize;
}

void ExportLayer::TearDown() { fmi3Binding = Fmi3Binding{}; }

std::vector<std::string> ExportLayer::texts() {
  std::vector<std::string> out;
  for (const LoggedMessage &m : fake.log) out.push_back(m.text);
  fake.log.clear();
  return out;
}
