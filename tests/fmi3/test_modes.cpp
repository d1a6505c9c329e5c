// Mode word, mode errors, logger adapter and the life-cycle exports over fakes.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "fmi/cosim_interface.h"
#include "runtime/ds_instance.h"

#include "fake_runtime.h"

using namespace fmi3_test;

using Strings = std::vector<std::string>;

TEST_F(ExportLayer, LoggerAdapterMapsLevelsAndHonoursLoggingOn) {
  struct Case {
    bool loggingOn;
    int32_t level;
    bool passed;
    fmi3Status status;
  };
  const Case cases[] = {
      {true, 0, true, fmi3OK},     {false, 0, false, fmi3OK},  {false, 1, true, fmi3Warning},
      {false, 2, true, fmi3Error}, {false, 3, true, fmi3Error}, {true, -5, true, fmi3Error},
  };
  for (const Case &c : cases) {
    fmi3Binding.loggingOn = c.loggingOn;
    fmi3Log(c.level, "100% done %s");  // a text with format directives is passed as data
    ASSERT_EQ(fake.log.size(), c.passed ? 1u : 0u) << "level " << c.level;
    if (c.passed) {
      EXPECT_EQ(fake.log[0].status, c.status);
      EXPECT_EQ(fake.log[0].category, "Log");
      EXPECT_EQ(fake.log[0].text, "100% done %s");
    }
    fake.log.clear();
  }
  fmi3Binding.logMessage = nullptr;
  EXPECT_EQ(fmi3Log(2, "nobody listens"), 0);
}

TEST_F(ExportLayer, ModeErrorsLogTheirTextAtErrorLevel) {
  struct Case {
    const char *what;
    uint32_t mode;
    bool eventModeUsed;
    std::function<fmi3Status(fmi3Instance)> call;
    const char *text;
  };
  bool b1 = false, b2 = false, b3 = false, b4 = false, b5 = false;
  double t1 = 0.0, t2 = 0.0;
  auto doStep = [&](fmi3Instance i) { return fmi3DoStep(i, 0.0, 0.1, false, &b1, &b2, &b3, &t1); };
  const Case cases[] = {
      {"step before init", kFmuInstantiated, false, doStep,
       "fmi3EnterInitializationMode must be called before fmi3DoStep"},
      {"step in init", kFmuInitializationMode, false, doStep,
       "fmi3EnterInitializationMode must be called before fmi3DoStep"},
      {"step initialized", kFmuInitialized, false, doStep,
       "fmi3EnterInitializationMode must be called before fmi3DoStep"},
      {"step in event mode", kFmuEventMode, true, doStep,
       "fmi3EnterStepMode must be called before fmi3DoStep"},
      {"enter init twice", kFmuInitializationMode, false,
       [](fmi3Instance i) { return fmi3EnterInitializationMode(i, false, 0, 0, false, 0); },
       "FMU is not in instantiation mode"},
      {"exit init without enter", kFmuInstantiated, false, fmi3ExitInitializationMode,
       "fmi2EnterInitializationMode must be called before fmi2ExitInitializationMode"},
      {"event mode unused", kFmuStepMode, false, fmi3EnterEventMode,
       "fmi3EnterEventMode only supported in event mode"},
      {"event mode from event mode", kFmuEventMode, true, fmi3EnterEventMode,
       "fmi3EnterEventMode only supported in event mode"},
      {"step mode unused", kFmuEventMode, false, fmi3EnterStepMode,
       "fmi3EnterStepMode only supported in event mode"},
      {"update in step mode", kFmuStepMode, true,
       [&](fmi3Instance i) { return fmi3UpdateDiscreteStates(i, &b1, &b2, &b3, &b4, &b5, &t2); },
       "fmi3UpdateDiscreteStates only supported in event mode"},
  };
  for (const Case &c : cases) {
    enterMode(c.mode);
    fmi3Binding.eventModeUsed = c.eventModeUsed;
    EXPECT_EQ(c.call(instance), fmi3Error) << c.what;
    EXPECT_EQ(fake.log.size(), 1u) << c.what;
    if (!fake.log.empty()) {
      EXPECT_EQ(fake.log[0].status, fmi3Error) << c.what;
    }
    EXPECT_EQ(texts(), Strings{c.text}) << c.what;
    EXPECT_EQ(fmi3Binding.FmuMode, c.mode) << c.what;
  }
}

TEST_F(ExportLayer, ModeWordFollowsTheCallSequence) {
  fmi3Binding.eventModeUsed = 1;
  EXPECT_EQ(fmi3EnterInitializationMode(instance, true, 1e-6, 0.0, true, 2.0), fmi3OK);
  EXPECT_EQ(fmi3Binding.FmuMode, kFmuInitializationMode);
  EXPECT_EQ(fmi3ExitInitializationMode(instance), fmi3OK);
  EXPECT_EQ(fake.initializeCalls, 1);
  EXPECT_EQ(fmi3Binding.FmuMode, kFmuEventMode);
  EXPECT_EQ(fmi3EnterStepMode(instance), fmi3OK);
  EXPECT_EQ(fmi3Binding.FmuMode, kFmuStepMode);
  EXPECT_EQ(fmi3EnterEventMode(instance), fmi3OK);
  EXPECT_EQ(fmi3Binding.FmuMode, kFmuEventMode);

  bool flags[5] = {true, true, true, true, true};
  double next = -1.0;  // outputs may arrive uninitialized
  fake.stepResult = kFmuStepTerminated;
  EXPECT_EQ(fmi3UpdateDiscreteStates(instance, &flags[0], &flags[1], &flags[2], &flags[3],
                                     &flags[4], &next),
            fmi3OK);
  EXPECT_EQ(fake.stepLength, 0.0);  // an event update is a zero-length step
  EXPECT_FALSE(flags[0]);
  EXPECT_TRUE(flags[1]);  // the model asked to terminate
  EXPECT_FALSE(flags[2] || flags[3] || flags[4]);
  EXPECT_EQ(next, 0.0);
  fake.stepResult = kFmuStepError;
  EXPECT_EQ(fmi3UpdateDiscreteStates(instance, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            fmi3Error);
  fake.stepResult = kFmuStepEarlyOrUnwound;  // a fatal error unwound the event update
  EXPECT_EQ(fmi3UpdateDiscreteStates(instance, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            fmi3Fatal);

  fake.resetResult = 0;
  EXPECT_EQ(fmi3Reset(instance), fmi3Error);
  EXPECT_EQ(fmi3Binding.FmuMode, kFmuInstantiated);  // reset leaves mode 0 in every case
  EXPECT_TRUE(texts().empty());
}

// Terminate ends the run: whatever would carry it on is refused with its reason
// and reaches no entry; values stay readable, and a restored state or a reset
// carries on.
TEST_F(ExportLayer, AfterTerminateNothingCarriesTheRunOn) {
  fmi3Binding.eventModeUsed = 1;
  enterMode(kFmuStepMode);
  fmi3FMUState state = nullptr;
  ASSERT_EQ(fmi3GetFMUState(instance, &state), fmi3OK);
  ASSERT_EQ(fmi3Terminate(instance), fmi3OK);
  bool flag = false;
  double time = 0.0, real = 1.0;
  const int32_t integer = 1;
  const bool boolean = true;
  const char *text = "x";
  const fmi3ValueReference vr = 0x05000000, string = 0x08000000;
  auto step = [&] { return fmi3DoStep(instance, 0.0, 0.1, false, &flag, &flag, &flag, &time); };
  struct Case {
    const char *name;
    uint32_t mode;
    std::function<fmi3Status()> call;
  };
  const Case cases[] = {
      {"fmi3DoStep", kFmuStepMode, step},
      {"fmi3EnterEventMode", kFmuStepMode, [&] { return fmi3EnterEventMode(instance); }},
      {"fmi3UpdateDiscreteStates", kFmuEventMode,
       [&] {
         return fmi3UpdateDiscreteStates(instance, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr);
       }},
      {"fmi3EnterStepMode", kFmuEventMode, [&] { return fmi3EnterStepMode(instance); }},
      {"fmi3SetFloat64", kFmuStepMode, [&] { return fmi3SetFloat64(instance, &vr, 1, &real, 1); }},
      {"fmi3SetInt32", kFmuStepMode, [&] { return fmi3SetInt32(instance, &vr, 1, &integer, 1); }},
      {"fmi3SetBoolean", kFmuStepMode,
       [&] { return fmi3SetBoolean(instance, &vr, 1, &boolean, 1); }},
      {"fmi3SetString", kFmuStepMode,
       [&] { return fmi3SetString(instance, &string, 1, &text, 1); }},
      {"fmi3EnterInitializationMode", kFmuInstantiated,
       [&] { return fmi3EnterInitializationMode(instance, false, 0.0, 0.0, false, 0.0); }},
      {"fmi3ExitInitializationMode", kFmuInitializationMode,
       [&] { return fmi3ExitInitializationMode(instance); }},
      // A read in initialization mode would start the run.
      {"fmi3GetFloat64", kFmuInitializationMode,
       [&] { return fmi3GetFloat64(instance, &vr, 1, &real, 1); }},
  };
  for (const Case &c : cases) {
    enterMode(c.mode);
    EXPECT_EQ(c.call(), fmi3Error) << c.name;
    EXPECT_EQ(texts(), Strings{std::string(c.name) +
                               ": the simulation was terminated; no step or change of values "
                               "follows until a reset"});
    EXPECT_EQ(fmi3Binding.FmuMode, c.mode) << c.name;
  }
  EXPECT_EQ(fake.stepTarget, 0.0);
  EXPECT_EQ(fake.stepLength, -1.0);
  EXPECT_TRUE(fake.setValues.empty());
  EXPECT_EQ(fake.initializeCalls, 0);

  enterMode(kFmuStepMode);
  EXPECT_EQ(fmi3GetFloat64(instance, &vr, 1, &real, 1), fmi3OK);
  EXPECT_EQ(fmi3Terminate(instance), fmi3OK) << "terminate may be repeated";
  EXPECT_EQ(fmi3SetFMUState(instance, state), fmi3OK);
  EXPECT_EQ(step(), fmi3OK) << "the run goes on from the restored state";
  EXPECT_EQ(fmi3Terminate(instance), fmi3OK);
  EXPECT_EQ(fmi3Reset(instance), fmi3OK);
  EXPECT_EQ(fmi3EnterInitializationMode(instance, false, 0.0, 0.0, false, 0.0), fmi3OK);
  EXPECT_EQ(fmi3FreeFMUState(instance, &state), fmi3OK);
  EXPECT_TRUE(texts().empty());
}

TEST_F(ExportLayer, EnterInitializationStoresTheExperiment) {
  fake.experiment.Increment = 0.5;
  fake.method.grid = 1;
  ASSERT_EQ(fmi3EnterInitializationMode(instance, true, 1e-6, 1.5, true, 4.0), fmi3OK);
  EXPECT_EQ(fake.experiment.StartTime, 1.5);
  EXPECT_EQ(fake.experiment.StopTime, 4.0);
  EXPECT_EQ(fake.experiment.Tolerance, 1e-6);
  EXPECT_EQ(fake.experiment.Algorithm, 8);
  EXPECT_EQ(fake.experiment.Increment, 0.5);
  EXPECT_EQ(fake.method.grid, 1);

  fmi3Reset(instance);
  ASSERT_EQ(fmi3EnterInitializationMode(instance, false, 1e-6, 0.0, false, 4.0), fmi3OK);
  EXPECT_EQ(fake.experiment.StopTime, 1e30);
  EXPECT_EQ(fake.experiment.Tolerance, 1e-4);
  EXPECT_EQ(fake.method.grid, 1 | 8);  // no stop time enforced
}

TEST_F(ExportLayer, FailedLazyInitializationKeepsInitializationMode) {
  double value = 0.0;
  fmi3ValueReference vr = 0x05000000;
  for (int32_t failure : {0, 3}) {
    enterMode(kFmuInitializationMode);
    fake.initializeResult = failure;
    EXPECT_EQ(fmi3GetFloat64(instance, &vr, 1, &value, 1), fmi3Error);
    EXPECT_EQ(texts(), Strings{"Initialization Failed"});
    EXPECT_EQ(fmi3Binding.FmuMode, kFmuInitializationMode);
    EXPECT_EQ(fake.getRealsCalls, 0);
  }
  fake.initializeResult = 1;
  EXPECT_EQ(fmi3GetFloat64(instance, &vr, 1, &value, 1), fmi3OK);
  EXPECT_EQ(fmi3Binding.FmuMode, kFmuInitialized);
  EXPECT_EQ(fmi3ExitInitializationMode(instance), fmi3OK);  // initialized by the getter already
  EXPECT_EQ(fake.initializeCalls, 3);
  EXPECT_EQ(fmi3Binding.FmuMode, kFmuStepMode);
}

TEST_F(ExportLayer, MissingEntriesAreFatal) {
  fmi3Binding.table = FmiEntryTable{};
  enterMode(kFmuStepMode);
  double x = 0.0;
  bool flag = false;
  size_t size = 0;
  fmi3FMUState state = nullptr;
  fmi3ValueReference vr = 0x05000000;
  fmi3Int32 i32 = 0;
  fmi3String text = nullptr;
  EXPECT_EQ(fmi3EnterInitializationMode(instance, false, 0, 0, false, 0), fmi3Fatal);
  EXPECT_EQ(fmi3DoStep(instance, 0, 1, false, &flag, &flag, &flag, &x), fmi3Fatal);
  EXPECT_EQ(fmi3GetFloat64(instance, &vr, 1, &x, 1), fmi3Fatal);
  EXPECT_EQ(fmi3SetFloat64(instance, &vr, 1, &x, 1), fmi3Fatal);
  EXPECT_EQ(fmi3GetInt32(instance, &vr, 1, &i32, 1), fmi3Fatal);
  EXPECT_EQ(fmi3SetInt32(instance, &vr, 1, &i32, 1), fmi3Fatal);
  EXPECT_EQ(fmi3GetString(instance, &vr, 1, &text, 1), fmi3Fatal);
  EXPECT_EQ(fmi3Terminate(instance), fmi3Fatal);
  EXPECT_EQ(fmi3GetFMUState(instance, &state), fmi3Fatal);
  EXPECT_EQ(fmi3SetFMUState(instance, state), fmi3Fatal);
  EXPECT_EQ(fmi3FreeFMUState(instance, &state), fmi3Fatal);
  EXPECT_EQ(fmi3SerializedFMUStateSize(instance, state, &size), fmi3Fatal);
  EXPECT_EQ(fmi3GetDirectionalDerivative(instance, &vr, 1, &vr, 1, &x, 1, &x, 1), fmi3Fatal);
  EXPECT_EQ(fmi3Reset(instance), fmi3Error);  // reset alone answers Error
  EXPECT_TRUE(texts().empty());
}

TEST_F(ExportLayer, TerminateResetAndSerializationResultsMap) {
  enterMode(kFmuStepMode);
  const std::pair<int32_t, fmi3Status> terminate[] = {
      {0, fmi3OK}, {1, fmi3Error}, {2, fmi3Fatal}, {3, fmi3Error}};
  for (auto [result, status] : terminate) {
    fake.terminateResult = result;
    EXPECT_EQ(fmi3Terminate(instance), status) << result;
  }
  const std::pair<int32_t, fmi3Status> serialize[] = {
      {0, fmi3OK}, {1, fmi3Error}, {3, fmi3Fatal}};
  size_t size = 0;
  unsigned char buffer[8];
  fmi3FMUState state = nullptr;
  for (auto [result, status] : serialize) {
    fake.serializeResult = result;
    EXPECT_EQ(fmi3SerializedFMUStateSize(instance, state, &size), status);
    EXPECT_EQ(fmi3SerializeFMUState(instance, state, buffer, sizeof buffer), status);
    EXPECT_EQ(fmi3DeserializeFMUState(instance, buffer, sizeof buffer, &state), status);
  }
}

// A heap record holding a result-file name, as an instance of another host would.
dsInstance *recordWithResultFile() {
  auto *record = static_cast<dsInstance *>(std::calloc(1, sizeof(dsInstance)));
  record->declarations.resultFileName = strdup("result.mat");
  return record;
}

TEST_F(ExportLayer, FreeKeepsTheEntriesLaterCallsNeedAndAddsTheTerminatedBit) {
  auto *record = static_cast<dsInstance *>(std::calloc(1, sizeof(dsInstance)));
  fmi3Binding.lastStepFlags = 1;
  fmi3Binding.terminatedFlag = 1;
  serveInstance(fmi3Binding, record, record);
  fmi3FreeInstance(nullptr);  // ignored
  EXPECT_EQ(fake.freeStepFlags, -1);
  fmi3FreeInstance(record);
  EXPECT_EQ(fake.freeStepFlags, 1 | 2);
  EXPECT_EQ(fmi3Binding.liveInstance, nullptr);
  EXPECT_EQ(fmi3Binding.logMessage, nullptr);
  const FmiEntryTable &t = fmi3Binding.table;
  EXPECT_NE(t.reset, nullptr);
  EXPECT_NE(t.terminate, nullptr);
  EXPECT_EQ(t.getReals, nullptr);
  EXPECT_EQ(t.freeInstance, nullptr);
  EXPECT_EQ(t.initialize, nullptr);
  EXPECT_EQ(t.doStepTo, nullptr);
  // The freed handle is no instance any more: refused, nothing is read of it.
  fmi3Binding.FmuMode = kFmuStepMode;
  EXPECT_EQ(fmi3Terminate(record), fmi3Error);
  EXPECT_EQ(fmi3Reset(record), fmi3Error);
  EXPECT_EQ(fmi3Binding.FmuMode, kFmuStepMode);
}

TEST_F(ExportLayer, ResultFileNameIsTakenBeforeTheRecordIsReleased) {
  // The fake poisons and frees the record: a name read afterwards would be garbage
  // handed to free().
  fmi3Binding.lastStepFlags = 1;
  dsInstance *released = recordWithResultFile();
  serveInstance(fmi3Binding, released, released);
  fmi3FreeInstance(released);
  EXPECT_EQ(fake.freeStepFlags, 1);

  // A record the run-time keeps (result 3) keeps its name too.
  dsInstance *kept = recordWithResultFile();
  SetUp();
  fake.freeResult = 3;
  serveInstance(fmi3Binding, kept, kept);
  fmi3FreeInstance(kept);
  EXPECT_STREQ(kept->declarations.resultFileName, "result.mat");
  std::free(const_cast<char *>(kept->declarations.resultFileName));
  std::free(kept);
}

// The refused kinds answer the caller through the logger it passed, not the live
// instance's (whose binding state another thread may be instantiating into).
TEST_F(ExportLayer, RefusedInstantiationKindsAndNoOps) {
  struct Caller {
    Strings texts;
    static void log(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String,
                    fmi3String message) {
      EXPECT_EQ(status, fmi3Error);
      static_cast<Caller *>(environment)->texts.push_back(message);
    }
  } caller;
  EXPECT_EQ(fmi3InstantiateModelExchange("m", "", "", false, false, &caller, Caller::log), nullptr);
  EXPECT_EQ(fmi3InstantiateScheduledExecution("m", "", "", false, false, &caller, Caller::log,
                                              nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(caller.texts,
            (Strings{"fmi3InstantiateModelExchange is not supported for Co-Simulation with Qorvex Solvers",
                     "fmi3InstantiateScheduledExecution is not supported for Co-Simulation with Qorvex Solvers"}));
  EXPECT_TRUE(texts().empty()) << "the live instance's logger heard nothing";
  // Without a logger nothing is said.
  EXPECT_EQ(fmi3InstantiateModelExchange("m", "", "", false, false, nullptr, nullptr), nullptr);
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(fmi3EnterConfigurationMode(instance), fmi3OK);
  EXPECT_EQ(fmi3ExitConfigurationMode(instance), fmi3OK);
  EXPECT_EQ(fmi3SetDebugLogging(instance, true, 0, nullptr), fmi3OK);
  EXPECT_STREQ(fmi3GetVersion(), "3.0");
  EXPECT_TRUE(texts().empty());
}

// A real instance: the interface record it copied holds the model's array tables,
// which end at once (no array variables), so an array reference names nothing.
TEST(Fmi3ArrayTables, ARealInstanceHoldsTheModelsTablesClosedAtTheirFirstEntry) {
  fmi3Binding = Fmi3Binding{};
  fmi3Instance c = fmi3InstantiateCoSimulation("a", "", nullptr, false, false, false,
                                               false, nullptr, 0, nullptr, nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  const ModelInterface &model = fmi3Binding.liveInstance->model;
  ASSERT_NE(model.arrayTables[0], nullptr);
  ASSERT_NE(model.arrayTables[1], nullptr);
  EXPECT_EQ(static_cast<const uint32_t *>(model.arrayTables[0])[0], 0u);
  EXPECT_EQ(static_cast<const int64_t *>(model.arrayTables[1])[0], 0);
  uint32_t first = 7;
  int64_t count = 7;
  EXPECT_FALSE(cosimArrayEntry(&model, 0, &first, &count));
  fmi3FreeInstance(c);
}
