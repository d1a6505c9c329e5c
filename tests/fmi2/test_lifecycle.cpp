// Logger adapter, mode word, mode errors and the life-cycle exports over fakes.
#include <cstdlib>
#include <functional>

#include "binding_fixture.h"
#include "runtime/ds_instance.h"
#include "runtime/resources.h"

using namespace fmi2_test;

TEST_F(Fmi2Layer, LoggerAdapterMapsLevelsAndHonoursLoggingOn) {
  struct Case {
    bool loggingOn;
    int32_t level;
    bool passed;
    fmi2Status status;
  };
  const Case cases[] = {
      {true, 0, true, fmi2OK},     {false, 0, false, fmi2OK},  {false, 1, true, fmi2Warning},
      {false, 2, true, fmi2Error}, {false, 3, true, fmi2Error}, {true, -5, true, fmi2Error},
  };
  for (const Case &c : cases) {
    fmi2Binding.loggingOn = c.loggingOn;
    fmi2Log(c.level, "plain text");
    ASSERT_EQ(fake.log.size(), c.passed ? 1u : 0u) << "level " << c.level;
    if (c.passed) {
      EXPECT_EQ(fake.log[0].status, c.status);
      EXPECT_EQ(fake.log[0].category, "Log");
      EXPECT_EQ(loggedNames.back(), "gain1");
    }
    fake.log.clear();
  }
  fmi2Binding.logger = nullptr;
  EXPECT_EQ(fmi2Log(2, "nobody listens"), 0);
}

TEST_F(Fmi2Layer, LoggerShowsPercentSignsAsWritten) {
  // The importer formats the message: every '%' of the text must reach it as data.
  const std::string longText = std::string(1100, 'x') + " 99.5% %s %d %n %%";
  const char *const textsIn[] = {"100% done", "C:\\tmp\\%TEMP%\\dsin.txt", "%s%d%n%",
                                 "%%", longText.c_str()};
  for (const char *text : textsIn) fmi2Log(1, text);
  EXPECT_EQ(texts(), (Strings{"100% done", "C:\\tmp\\%TEMP%\\dsin.txt", "%s%d%n%", "%%", longText}));
}

TEST_F(Fmi2Layer, ModeErrorsAndRefusalsLogTheirTextAndChangeNothing) {
  struct Case {
    const char *what;
    uint32_t mode;
    std::function<fmi2Status(fmi2Component)> call;
    const char *text;
  };
  fmi2Real real = 0.0;
  fmi2Integer integer = 0;
  fmi2Boolean boolean = 0;
  fmi2Status status = fmi2OK;
  fmi2String string = nullptr;
  auto doStep = [](fmi2Component i) { return fmi2DoStep(i, 0.0, 0.1, fmi2False); };
  auto setup = [](fmi2Component i) { return fmi2SetupExperiment(i, fmi2False, 0, 0, fmi2False, 0); };
  const char *stepRefusal = "fmi2EnterInitializationMode must be called before fmi2DoStep";
  const Case cases[] = {
      {"enter init without setup", kFmuInstantiated, fmi2EnterInitializationMode,
       "fmi2SetupExperiment must be called before fmi2EnterInitializationMode"},
      {"enter init twice", kFmuInitializationMode, fmi2EnterInitializationMode,
       "fmi2SetupExperiment must be called before fmi2EnterInitializationMode"},
      {"setup twice", kFmuExperimentSet, setup, "FMU is not in instantiation mode"},
      {"setup in step mode", kFmuStepMode, setup, "FMU is not in instantiation mode"},
      {"exit init after setup only", kFmuExperimentSet, fmi2ExitInitializationMode,
       "fmi2EnterInitializationMode must be called before fmi2ExitInitializationMode"},
      {"exit init twice", kFmuStepMode, fmi2ExitInitializationMode,
       "fmi2EnterInitializationMode must be called before fmi2ExitInitializationMode"},
      {"step after instantiate", kFmuInstantiated, doStep, stepRefusal},
      {"step in init mode", kFmuInitializationMode, doStep, stepRefusal},
      {"step initialized by a getter", kFmuInitialized, doStep, stepRefusal},
      {"cancel step", kFmuStepMode, fmi2CancelStep, "fmiCancelStep is not supported"},
      {"status", kFmuStepMode,
       [&](fmi2Component i) { return fmi2GetStatus(i, fmi2DoStepStatus, &status); },
       "fmiGetStatus is not supported for Co-Simulation with Qorvex Solvers"},
      {"integer status", kFmuStepMode,
       [&](fmi2Component i) { return fmi2GetIntegerStatus(i, fmi2Terminated, &integer); },
       "fmiGetIntegerStatus is not supported for Co-Simulation with Qorvex Solvers"},
      {"string status", kFmuStepMode,
       [&](fmi2Component i) { return fmi2GetStringStatus(i, fmi2PendingStatus, &string); },
       "fmiGetStringStatus is not supported for Co-Simulation with Qorvex Solvers"},
      {"real status of a step", kFmuStepMode,
       [&](fmi2Component i) { return fmi2GetRealStatus(i, fmi2DoStepStatus, &real); },
       "fmi2GetRealStatus does only support fmi2LastSuccessfulTime"},
      {"boolean status of a step", kFmuStepMode,
       [&](fmi2Component i) { return fmi2GetBooleanStatus(i, fmi2DoStepStatus, &boolean); },
       "fmi2GetBooleanStatus does only support fmi2Terminated for Co-Simulation with Qorvex "
       "Solvers"},
  };
  fmi2Binding.loggingOn = false;  // level 2 is passed on regardless
  for (const Case &test : cases) {
    fmi2Binding.FmuMode = test.mode;
    EXPECT_EQ(test.call(c), fmi2Error) << test.what;
    ASSERT_EQ(fake.log.size(), 1u) << test.what;
    EXPECT_EQ(fake.log[0].status, fmi2Error) << test.what;
    EXPECT_EQ(texts(), Strings{test.text}) << test.what;
    EXPECT_EQ(fmi2Binding.FmuMode, test.mode) << test.what;
  }
  EXPECT_EQ(fake.initializeCalls, 0);
  EXPECT_EQ(fake.stepTarget, 0.0);  // no step ran
}

TEST_F(Fmi2Layer, ModeWordFollowsTheCallSequenceAndResetStartsOver) {
  fake.experiment.Increment = 0.5;
  fake.method.grid = 1;
  ASSERT_EQ(fmi2SetupExperiment(c, fmi2True, 1e-6, 1.5, fmi2True, 4.0), fmi2OK);
  EXPECT_EQ(fmi2Binding.FmuMode, kFmuExperimentSet);
  EXPECT_EQ(fake.experiment.StartTime, 1.5);
  EXPECT_EQ(fake.experiment.StopTime, 4.0);
  EXPECT_EQ(fake.experiment.Tolerance, 1e-6);
  EXPECT_EQ(fake.experiment.Algorithm, 8);
  EXPECT_EQ(fake.experiment.Increment, 0.5);  // the other fields stay
  EXPECT_EQ(fake.method.grid, 1);
  ASSERT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
  EXPECT_EQ(fmi2Binding.FmuMode, kFmuInitializationMode);
  EXPECT_EQ(fake.initializeCalls, 0);
  ASSERT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
  EXPECT_EQ(fmi2Binding.FmuMode, kFmuStepMode);
  EXPECT_EQ(fake.initializeCalls, 1);
  EXPECT_EQ(fake.afterInitializationCalls, 1);
  ASSERT_EQ(fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2OK);
  EXPECT_EQ(fmi2Terminate(c), fmi2OK);
  EXPECT_EQ(fmi2Binding.FmuMode, kFmuStepMode);  // terminate leaves the mode

  ASSERT_EQ(fmi2Reset(c), fmi2OK);
  EXPECT_EQ(fmi2Binding.FmuMode, kFmuInstantiated);
  ASSERT_EQ(fmi2SetupExperiment(c, fmi2False, 1e-6, 0.0, fmi2False, 4.0), fmi2OK);
  EXPECT_EQ(fake.experiment.StopTime, 1e30);
  EXPECT_EQ(fake.experiment.Tolerance, 1e-4);
  EXPECT_EQ(fake.method.grid, 1 | 8);  // no stop time enforced
  EXPECT_TRUE(texts().empty());

  fake.resetResult = 0;
  EXPECT_EQ(fmi2Reset(c), fmi2Error);
  EXPECT_EQ(fmi2Binding.FmuMode, kFmuInstantiated);  // in every case
  fake.terminateResult = 1;
  EXPECT_EQ(fmi2Terminate(c), fmi2Error);
  fake.terminateResult = 2;
  EXPECT_EQ(fmi2Terminate(c), fmi2Error);
}

// Terminate ends the run: whatever would carry it on is refused with its reason
// and reaches no entry; values stay readable, and a reset starts over.
TEST_F(Fmi2Layer, AfterTerminateNothingCarriesTheRunOn) {
  fmi2Binding.FmuMode = kFmuStepMode;
  ASSERT_EQ(fmi2Terminate(c), fmi2OK);
  const fmi2ValueReference vr = 0x05000000, string = 0x08000000;
  fmi2Real real = 1.0;
  const fmi2Integer integer = 1, order = 1;
  const fmi2String text = "x";
  struct Case {
    const char *name;
    uint32_t mode;
    std::function<fmi2Status()> call;
  };
  const Case cases[] = {
      {"fmi2DoStep", kFmuStepMode, [&] { return fmi2DoStep(c, 0.0, 0.1, fmi2True); }},
      {"fmi2SetReal", kFmuStepMode, [&] { return fmi2SetReal(c, &vr, 1, &real); }},
      {"fmi2SetInteger", kFmuStepMode, [&] { return fmi2SetInteger(c, &vr, 1, &integer); }},
      {"fmi2SetBoolean", kFmuStepMode, [&] { return fmi2SetBoolean(c, &vr, 1, &integer); }},
      {"fmi2SetString", kFmuStepMode, [&] { return fmi2SetString(c, &string, 1, &text); }},
      {"fmi2SetRealInputDerivatives", kFmuStepMode,
       [&] { return fmi2SetRealInputDerivatives(c, &vr, 1, &order, &real); }},
      {"fmi2SetupExperiment", kFmuInstantiated,
       [&] { return fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0); }},
      {"fmi2EnterInitializationMode", kFmuExperimentSet,
       [&] { return fmi2EnterInitializationMode(c); }},
      {"fmi2ExitInitializationMode", kFmuInitializationMode,
       [&] { return fmi2ExitInitializationMode(c); }},
      // A read in initialization mode would start the run.
      {"fmi2GetReal", kFmuInitializationMode, [&] { return fmi2GetReal(c, &vr, 1, &real); }},
  };
  for (const Case &test : cases) {
    fmi2Binding.FmuMode = test.mode;
    EXPECT_EQ(test.call(), fmi2Error) << test.name;
    EXPECT_EQ(texts(), Strings{std::string(test.name) +
                               ": the simulation was terminated; no step or change of values "
                               "follows until a reset"});
    EXPECT_EQ(fmi2Binding.FmuMode, test.mode) << test.name;
  }
  EXPECT_EQ(fake.stepTarget, 0.0);
  EXPECT_TRUE(fake.setValues.empty());
  EXPECT_EQ(fake.initializeCalls, 0);

  fmi2Binding.FmuMode = kFmuStepMode;
  EXPECT_EQ(fmi2GetReal(c, &vr, 1, &real), fmi2OK);
  fmi2Boolean terminated = fmi2True;
  EXPECT_EQ(fmi2GetBooleanStatus(c, fmi2Terminated, &terminated), fmi2OK);
  EXPECT_EQ(terminated, fmi2False) << "the model did not ask to terminate";
  EXPECT_EQ(fmi2Reset(c), fmi2OK);
  EXPECT_EQ(fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  EXPECT_TRUE(texts().empty());
}

TEST_F(Fmi2Layer, FirstValueReadInInitializationModeInitializes) {
  fmi2ValueReference vr = 0x05000000;
  fmi2Real real = 0.0;
  fmi2Integer integer = 0;
  fmi2String string = nullptr;
  fmi2Binding.FmuMode = kFmuInitializationMode;
  for (int32_t failure : {0, 3}) {
    fake.initializeResult = failure;
    EXPECT_EQ(fmi2GetReal(c, &vr, 1, &real), fmi2Error);
    EXPECT_EQ(fmi2GetInteger(c, &vr, 1, &integer), fmi2Error);
    EXPECT_EQ(fmi2GetString(c, &vr, 1, &string), fmi2Error);
    EXPECT_EQ(texts(), Strings(3, "Initialization Failed"));
    EXPECT_EQ(fmi2Binding.FmuMode, kFmuInitializationMode);  // the next call tries again
  }
  EXPECT_EQ(fmi2ExitInitializationMode(c), fmi2Error);
  EXPECT_EQ(texts(), Strings{"Initialization Failed"});
  EXPECT_EQ(fake.getRealsCalls, 0);

  fake.initializeResult = 1;
  fake.realValue = 3.0;
  EXPECT_EQ(fmi2GetReal(c, &vr, 1, &real), fmi2OK);
  EXPECT_EQ(real, 3.0);
  EXPECT_EQ(fmi2Binding.FmuMode, kFmuInitialized);
  EXPECT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
  EXPECT_EQ(fmi2Binding.FmuMode, kFmuStepMode);
  EXPECT_EQ(fake.initializeCalls, 8);  // not again on exit
}

TEST_F(Fmi2Layer, MissingEntriesAreFatal) {
  fmi2Binding.table = FmiEntryTable{};
  fmi2Binding.FmuMode = kFmuStepMode;
  fmi2ValueReference vr = 0x05000000;
  fmi2Real real = 0.0;
  fmi2Integer integer = 0;
  fmi2Boolean boolean = 0;
  fmi2String string = nullptr;
  fmi2FMUstate state = nullptr;
  size_t size = 0;
  fmi2Byte bytes[8] = {};
  const std::pair<const char *, std::function<fmi2Status()>> calls[] = {
      {"setup", [&] { return fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0); }},
      {"get real", [&] { return fmi2GetReal(c, &vr, 1, &real); }},
      {"set real", [&] { return fmi2SetReal(c, &vr, 1, &real); }},
      {"get integer", [&] { return fmi2GetInteger(c, &vr, 1, &integer); }},
      {"set boolean", [&] { return fmi2SetBoolean(c, &vr, 1, &boolean); }},
      {"get string", [&] { return fmi2GetString(c, &vr, 1, &string); }},
      {"set string", [&] { return fmi2SetString(c, &vr, 1, &string); }},
      {"get state", [&] { return fmi2GetFMUstate(c, &state); }},
      {"set state", [&] { return fmi2SetFMUstate(c, state); }},
      {"free state", [&] { return fmi2FreeFMUstate(c, &state); }},
      {"state size", [&] { return fmi2SerializedFMUstateSize(c, state, &size); }},
      {"serialize", [&] { return fmi2SerializeFMUstate(c, state, bytes, sizeof bytes); }},
      {"deserialize", [&] { return fmi2DeSerializeFMUstate(c, bytes, sizeof bytes, &state); }},
      {"directional",
       [&] { return fmi2GetDirectionalDerivative(c, &vr, 1, &vr, 1, &real, &real); }},
      {"input derivatives",
       [&] { return fmi2SetRealInputDerivatives(c, &vr, 1, &integer, &real); }},
      {"output derivatives",
       [&] { return fmi2GetRealOutputDerivatives(c, &vr, 1, &integer, &real); }},
      {"step", [&] { return fmi2DoStep(c, 0.0, 1.0, fmi2False); }},
      {"real status", [&] { return fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &real); }},
  };
  for (const auto &[what, call] : calls) EXPECT_EQ(call(), fmi2Fatal) << what;
  fmi2Binding.FmuMode = kFmuInitializationMode;
  EXPECT_EQ(fmi2Terminate(c), fmi2Fatal);
  EXPECT_EQ(fmi2ExitInitializationMode(c), fmi2Fatal);
  EXPECT_EQ(fmi2Reset(c), fmi2Error);  // reset alone answers Error
  EXPECT_EQ(fmi2Binding.FmuMode, kFmuInstantiated);
  EXPECT_TRUE(texts().empty());
}

TEST_F(Fmi2Layer, FreeAddsTheTerminatedBitAndForgetsTheLogger) {
  auto *record = static_cast<dsInstance *>(std::calloc(1, sizeof(dsInstance)));
  fmi2Binding.lastStepFlags = 1;
  fmi2Binding.terminatedFlag = 1;
  serveInstance(fmi2Binding, record, record);
  fmi2FreeInstance(nullptr);  // ignored: the live instance keeps its entries
  EXPECT_EQ(fake.freeStepFlags, -1);
  EXPECT_NE(fmi2Binding.table.getReals, nullptr);
  fmi2FreeInstance(record);
  EXPECT_EQ(fake.freeStepFlags, 1 | 2);
  EXPECT_EQ(fmi2Binding.liveInstance, nullptr);
  EXPECT_EQ(fmi2Binding.logger, nullptr);
  EXPECT_EQ(fmi2Binding.componentEnvironment, nullptr);
  EXPECT_STREQ(fmi2Binding.instanceName, "");
  fmi2ValueReference vr = 0x05000000;
  fmi2Real real = 0.0;
  // The freed handle names no instance: Error, whatever entries the table lost.
  EXPECT_EQ(fmi2GetReal(record, &vr, 1, &real), fmi2Error);
  EXPECT_EQ(fmi2Binding.lastStepFlags, 1 | 2);  // kept, as the mode is
}

TEST_F(Fmi2Layer, InstantiationStartsWithoutAnEarlierTerminationAndServesOneInstance) {
  fmi2CallbackFunctions functions = {formattingLogger, nullptr, nullptr, nullptr, &fake};
  serveInstance(fmi2Binding, c, static_cast<dsInstance *>(c));
  EXPECT_EQ(fmi2Instantiate("second", fmi2CoSimulation, "", "", &functions, fmi2False, fmi2True),
            nullptr);
  EXPECT_EQ(texts(), Strings{"fmi2Instantiate: this FMU is already instantiated in this process; "
                             "free that instance first (one instance per loaded library)"});
  EXPECT_EQ(fmi2Binding.liveInstance, c);

  // A terminated simulation before: the new instance does not report it.
  fmi2Binding = Fmi2Binding{};
  fmi2Binding.terminatedFlag = 1;
  fmi2Binding.lastStepFlags = 1;
  fmi2Component instance =
      fmi2Instantiate("fresh", fmi2CoSimulation, "", nullptr, &functions, fmi2False, fmi2False);
  fmi2Boolean terminated = 1;
  EXPECT_EQ(fmi2GetBooleanStatus(instance, fmi2Terminated, &terminated), fmi2OK);
  EXPECT_EQ(terminated, 0);
  EXPECT_EQ(fmi2Binding.lastStepFlags, 0);
  if (instance != nullptr) fmi2FreeInstance(instance);

  // So does a reset one.
  SetUp();
  fmi2Binding.terminatedFlag = 1;
  EXPECT_EQ(fmi2Reset(c), fmi2OK);
  EXPECT_EQ(fmi2GetBooleanStatus(c, fmi2Terminated, &terminated), fmi2OK);
  EXPECT_EQ(terminated, 0);
}

// A real instance of the run-time: the directory the model's resource lookups use.
TEST(Fmi2Resources, FileUrisNameTheResourcesDirectoryAndOtherSchemesNothing) {
  const std::pair<const char *, const char *> cases[] = {
      {"file:///tmp/x/resources/", "/tmp/x/resources/"},  // what importers pass on Linux
      {"file:/tmp/y/resources", "/tmp/y/resources/"},
      {"file:///tmp/with%20space/", "/tmp/with space/"},
      {"http://host/resources/", "/tmp/with space/"},  // names nothing: the last one stays
      {"FILE:///tmp/z/", "/tmp/with space/"},
  };
  fmi2Binding = Fmi2Binding{};
  for (const auto &[location, directory] : cases) {
    fmi2Component c =
        fmi2Instantiate("r", fmi2CoSimulation, "", location, nullptr, fmi2False, fmi2False);
    ASSERT_NE(c, nullptr) << location;
    EXPECT_STREQ(resourcesDirectory(nullptr), directory) << location;
    fmi2FreeInstance(c);
  }
}

// A real instance: the FMI 2.0 build has no array variables, so the interface record
// it copied holds no array tables.
TEST(Fmi2ArrayTables, ARealInstanceHoldsNoArrayTables) {
  fmi2Binding = Fmi2Binding{};
  fmi2Component c =
      fmi2Instantiate("a", fmi2CoSimulation, "", nullptr, nullptr, fmi2False, fmi2False);
  ASSERT_NE(c, nullptr);
  const ModelInterface &model = fmi2Binding.liveInstance->model;
  EXPECT_EQ(model.arrayTables[0], nullptr);
  EXPECT_EQ(model.arrayTables[1], nullptr);
  fmi2FreeInstance(c);
}
