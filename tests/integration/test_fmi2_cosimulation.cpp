// tarvane_2.so driven as an FMI 2.0 importer drives it: the call sequence of one
// co-simulation, each call's status and the texts it logged, as one table.
#include <cmath>
#include <filesystem>
#include <functional>

#include "fmi2_library.h"
#include "support/scoped_temp_dir.h"

using namespace integration_test;

namespace {

constexpr fmi2ValueReference kGainK = 16777216, kU = 83886080, kGainY = 100663297;
constexpr fmi2ValueReference kCPUtime = 67108864, kEventCounter = 67108865, kNoOutput = 0x04000007;

// One call: what it returns, and the texts it logs with the status they carry.
struct Call {
  const char *what;
  std::function<fmi2Status()> call;
  fmi2Status status;
  std::vector<std::string> texts;
  fmi2Status logged = fmi2Error;
};

class Fmi2Importer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.loaded()) << dlerror(); }

  fmi2Component instantiate(const char *name, fmi2Boolean loggingOn, Fmi2RecordingLogger *to) {
    fmi2CallbackFunctions functions = to->functions();
    return FMI2_FUNCTION(lib, fmi2Instantiate)(name, fmi2CoSimulation, "{ignored}",
                                               "file:///tmp/unpacked/resources/", &functions,
                                               fmi2False, loggingOn);
  }
  double get(fmi2Component c, fmi2ValueReference vr) {
    double value = -1.0;
    EXPECT_EQ(FMI2_FUNCTION(lib, fmi2GetReal)(c, &vr, 1, &value), fmi2OK);
    return value;
  }
  void run(const std::vector<Call> &calls, const char *instanceName) {
    for (const Call &c : calls) {
      logger.messages.clear();
      EXPECT_EQ(c.call(), c.status) << c.what;
      for (const Fmi2Message &m : logger.messages) {
        EXPECT_EQ(m.category, "Log") << c.what;
        EXPECT_EQ(m.status, c.logged) << c.what;
        EXPECT_EQ(m.instanceName, instanceName) << c.what;
      }
      EXPECT_EQ(logger.take(), c.texts) << c.what;
    }
  }

  ScopedTempDir directory;
  LoadedLibrary lib{TARVANE2_SO};
  Fmi2RecordingLogger logger;
};

}  // namespace

TEST_F(Fmi2Importer, CallSequenceStatusesAndTexts) {
  fmi2Component c = nullptr;
  double real = 0.0;
  fmi2Boolean boolean = fmi2True;
  fmi2Status status = fmi2OK;
  auto setReal = [&](fmi2ValueReference vr, double v) {
    return FMI2_FUNCTION(lib, fmi2SetReal)(c, &vr, 1, &v);
  };
  auto getReal = [&](fmi2ValueReference vr) { return FMI2_FUNCTION(lib, fmi2GetReal)(c, &vr, 1, &real); };
  auto doStep = [&] { return FMI2_FUNCTION(lib, fmi2DoStep)(c, 0.0, 0.1, fmi2True); };
  auto setup = [&] {
    return FMI2_FUNCTION(lib, fmi2SetupExperiment)(c, fmi2True, 1e-6, 0.0, fmi2True, 2.0);
  };
  auto enterInitialization = [&] { return FMI2_FUNCTION(lib, fmi2EnterInitializationMode)(c); };
  auto exitInitialization = [&] { return FMI2_FUNCTION(lib, fmi2ExitInitializationMode)(c); };
  Fmi2RecordingLogger other;
  const char *name = "gain 100%/tarvane";  // a '%' the importer must show as it is
  const std::vector<Call> calls = {
      {"instantiate",
       [&] {
         c = instantiate(name, fmi2True, &logger);
         return c != nullptr ? fmi2OK : fmi2Error;
       },
       fmi2OK,
       {"gain 100%/tarvane started\n"},
       fmi2OK},
      {"second instance refused",
       [&] { return instantiate("other", fmi2True, &other) == nullptr ? fmi2OK : fmi2Error; },
       fmi2OK,
       {}},
      {"step before initialization",
       doStep,
       fmi2Error,
       {"fmi2EnterInitializationMode must be called before fmi2DoStep"}},
      {"initialization before the experiment",
       enterInitialization,
       fmi2Error,
       {"fmi2SetupExperiment must be called before fmi2EnterInitializationMode"}},
      {"exit before enter",
       exitInitialization,
       fmi2Error,
       {"fmi2EnterInitializationMode must be called before fmi2ExitInitializationMode"}},
      {"parameter start value", [&] { return getReal(kGainK); }, fmi2OK, {}},
      {"input before initialization", [&] { return setReal(kU, 3.0); }, fmi2OK, {}},
      {"invalid output", [&] { return getReal(kNoOutput); }, fmi2Error,
       {"GetReal: invalid value reference"}},
      {"invalid integer reference",
       [&] {
         fmi2Integer v = 1;
         return FMI2_FUNCTION(lib, fmi2SetInteger)(c, &kNoOutput, 1, &v);
       },
       fmi2Fatal,
       {"fmi2SetInteger: invalid value reference #i67108871#"}},
      {"no string variable",
       [&] {
         fmi2String text = "unchanged";
         return FMI2_FUNCTION(lib, fmi2GetString)(c, &kU, 1, &text);
       },
       fmi2Error,
       {"fmi2GetString: invalid value reference #i83886080#"}},
      {"time before initialization",
       [&] { return FMI2_FUNCTION(lib, fmi2GetRealStatus)(c, fmi2LastSuccessfulTime, &real); },
       fmi2OK,
       {}},
      {"experiment", setup, fmi2OK, {}},
      {"experiment twice", setup, fmi2Error, {"FMU is not in instantiation mode"}},
      {"terminate after the experiment, before the initialization",
       [&] { return FMI2_FUNCTION(lib, fmi2Terminate)(c); },
       fmi2Error,
       {"fmi2Terminate: the instance was not initialized; there is no run to terminate"}},
      {"enter initialization", enterInitialization, fmi2OK, {}},
      {"first read initializes",
       [&] { return getReal(kGainY); },
       fmi2OK,
       {"\nIntegration started at T = 0 using integration method DASSL\n"
        "(DAE multi-step solver (dassl/dasslrt of Petzold modified by Brennick))\n"},
       fmi2OK},
      {"exit initialization", exitInitialization, fmi2OK, {}},
      {"cancel step", [&] { return FMI2_FUNCTION(lib, fmi2CancelStep)(c); }, fmi2Error,
       {"fmiCancelStep is not supported"}},
      {"step status",
       [&] { return FMI2_FUNCTION(lib, fmi2GetStatus)(c, fmi2DoStepStatus, &status); },
       fmi2Error,
       {"fmiGetStatus is not supported for Co-Simulation with Qorvex Solvers"}},
      {"real status of a step",
       [&] { return FMI2_FUNCTION(lib, fmi2GetRealStatus)(c, fmi2DoStepStatus, &real); },
       fmi2Error,
       {"fmi2GetRealStatus does only support fmi2LastSuccessfulTime"}},
      {"not terminated",
       [&] { return FMI2_FUNCTION(lib, fmi2GetBooleanStatus)(c, fmi2Terminated, &boolean); },
       fmi2OK,
       {}},
      {"input in step mode", [&] { return setReal(kU, 5.0); }, fmi2OK, {}},
      {"input derivative",
       [&] {
         const fmi2Integer order = 1;
         const double slope = 2.0;
         return FMI2_FUNCTION(lib, fmi2SetRealInputDerivatives)(c, &kU, 1, &order, &slope);
       },
       fmi2OK,
       {}},
      {"step", doStep, fmi2OK, {}},
      {"time reached",
       [&] {
         real = -1.0;
         fmi2Status s = FMI2_FUNCTION(lib, fmi2GetRealStatus)(c, fmi2LastSuccessfulTime, &real);
         return real == 0.1 ? s : fmi2Error;
       },
       fmi2OK,
       {}},
      {"output follows the interpolated input",
       [&] {
         fmi2Status s = getReal(kGainY);
         return real == 2.0 * (5.0 + 2.0 * 0.1) ? s : fmi2Error;
       },
       fmi2OK,
       {}},
      {"output derivative",
       [&] {
         const fmi2Integer order = 1;
         real = -1.0;
         fmi2Status s = FMI2_FUNCTION(lib, fmi2GetRealOutputDerivatives)(c, &kEventCounter, 1,
                                                                         &order, &real);
         return real == 0.0 ? s : fmi2Error;  // no event happened
       },
       fmi2OK,
       {}},
      {"output derivative of a second order",
       [&] {
         const fmi2Integer order = 2;
         return FMI2_FUNCTION(lib, fmi2GetRealOutputDerivatives)(c, &kCPUtime, 1, &order, &real);
       },
       fmi2Error,
       {"\n... Error message from tarvane\n",
        "GetRealOutputDerivatives: order of #r67108864# is 2. Only Order 1 is supported for "
        "output derivatives, no output derivative will be set for this variable",
        "\n"}},
      {"input derivative of no declared order",
       [&] {
         const fmi2Integer orders[] = {1, 13};
         const fmi2ValueReference references[] = {kU, kU};
         const double slopes[] = {1.0, 1.0};
         return FMI2_FUNCTION(lib, fmi2SetRealInputDerivatives)(c, references, 2, orders, slopes);
       },
       fmi2Error,
       {"\n... Error message from tarvane\n",
        "SetRealInputDerivatives: max order is 12 order of #r83886080# is 13 which is more than "
        "this, no input derivative will be set for this variable",
        "\n"}},
      {"input derivative of no input",
       [&] {
         const fmi2Integer order = 1;
         const double slope = 1.0;
         return FMI2_FUNCTION(lib, fmi2SetRealInputDerivatives)(c, &kGainK, 1, &order, &slope);
       },
       fmi2Error,
       {"\n... Error message from tarvane\n",
        "SetRealInputDerivatives: variable #r16777216# is not an input, no input derivative will "
        "be set for this variable",
        "\n"}},
      {"negative step",
       [&] { return FMI2_FUNCTION(lib, fmi2DoStep)(c, 0.1, -0.1, fmi2False); },
       fmi2Error,
       {"fmi2DoStep: the communication step size must not be negative"}},
      {"next step", [&] { return FMI2_FUNCTION(lib, fmi2DoStep)(c, 0.1, 0.1, fmi2False); }, fmi2OK,
       {}},
      {"the refused input derivatives changed nothing: u keeps its slope of 2",
       [&] {
         fmi2Status s = getReal(kGainY);
         return std::fabs(real - 2.0 * (5.0 + 2.0 * 0.2)) < 1e-12 ? s : fmi2Error;
       },
       fmi2OK,
       {}},
      {"terminate",
       [&] { return FMI2_FUNCTION(lib, fmi2Terminate)(c); },
       fmi2OK,
       {"Calling terminal section\n", "... \"dsfinal.txt\" creating (final states)\n"},
       fmi2OK},
      {"still not terminated by the model",
       [&] { return FMI2_FUNCTION(lib, fmi2GetBooleanStatus)(c, fmi2Terminated, &boolean); },
       fmi2OK,
       {}},
      {"reset",
       [&] { return FMI2_FUNCTION(lib, fmi2Reset)(c); },
       fmi2OK,
       {"Calling terminal section\n"},
       fmi2OK},
      {"experiment after reset", setup, fmi2OK, {}},
  };
  run(calls, name);
  EXPECT_EQ(boolean, fmi2False);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(directory.path()) / "dsfinal.txt"));
  EXPECT_EQ(other.take(),
            std::vector<std::string>{
                "fmi2Instantiate: this FMU is already instantiated in this process; free that "
                "instance first (one instance per loaded library)"});
  FMI2_FUNCTION(lib, fmi2FreeInstance)(c);

  // Free ends the process-wide binding state: a new instance may follow.
  fmi2Component again = instantiate("again", fmi2False, &logger);
  EXPECT_NE(again, nullptr);
  FMI2_FUNCTION(lib, fmi2FreeInstance)(again);
  EXPECT_TRUE(logger.take().empty());  // without loggingOn, information stays back
}

TEST_F(Fmi2Importer, ValuesOfEveryTypeFollowTheModel) {
  fmi2Component c = instantiate("tarvane", fmi2False, &logger);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(get(c, kGainK), 2.0);
  const fmi2ValueReference both[2] = {kU, kGainK};
  const double values[2] = {1.5, 4.0};
  EXPECT_EQ(FMI2_FUNCTION(lib, fmi2SetReal)(c, both, 2, values), fmi2OK);
  EXPECT_EQ(FMI2_FUNCTION(lib, fmi2SetupExperiment)(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  EXPECT_EQ(FMI2_FUNCTION(lib, fmi2EnterInitializationMode)(c), fmi2OK);
  EXPECT_EQ(FMI2_FUNCTION(lib, fmi2ExitInitializationMode)(c), fmi2OK);
  EXPECT_EQ(get(c, kGainY), 6.0);
  const fmi2Integer minusThree = -3;
  EXPECT_EQ(FMI2_FUNCTION(lib, fmi2SetInteger)(c, &kU, 1, &minusThree), fmi2OK);
  fmi2Integer integer = 0;
  EXPECT_EQ(FMI2_FUNCTION(lib, fmi2GetInteger)(c, &kGainY, 1, &integer), fmi2OK);
  EXPECT_EQ(integer, -12);
  const fmi2Boolean on = fmi2True;
  EXPECT_EQ(FMI2_FUNCTION(lib, fmi2SetBoolean)(c, &kU, 1, &on), fmi2OK);
  fmi2Boolean asBoolean = 0;
  EXPECT_EQ(FMI2_FUNCTION(lib, fmi2GetBoolean)(c, &kGainY, 1, &asBoolean), fmi2OK);
  EXPECT_EQ(asBoolean, 4);  // the real 4.0, truncated
  EXPECT_TRUE(logger.take().empty());  // warnings and errors only, and there were none
  FMI2_FUNCTION(lib, fmi2FreeInstance)(c);
}

// A step past the stop time ends there with Discard and no message, whether or not
// the importer changed an input and read an output at the stop time before it, and
// again when repeated.
TEST_F(Fmi2Importer, StepPastTheStopTimeIsDiscardWhateverWasSetOrReadAtIt) {
  for (const bool changeInput : {false, true}) {
    for (const bool readOutput : {false, true}) {
      SCOPED_TRACE(std::string(changeInput ? "input changed" : "input kept") +
                   (readOutput ? ", output read" : ""));
      fmi2Component c = instantiate("tarvane", fmi2False, &logger);
      ASSERT_NE(c, nullptr);
      ASSERT_EQ(FMI2_FUNCTION(lib, fmi2SetupExperiment)(c, fmi2False, 0.0, 0.0, fmi2True, 1.0),
                fmi2OK);
      ASSERT_EQ(FMI2_FUNCTION(lib, fmi2EnterInitializationMode)(c), fmi2OK);
      ASSERT_EQ(FMI2_FUNCTION(lib, fmi2ExitInitializationMode)(c), fmi2OK);
      ASSERT_EQ(FMI2_FUNCTION(lib, fmi2DoStep)(c, 0.0, 1.0, fmi2True), fmi2OK);
      const double u = changeInput ? 5.0 : 0.0;  // the start value of u is 0
      if (changeInput) {
        EXPECT_EQ(FMI2_FUNCTION(lib, fmi2SetReal)(c, &kU, 1, &u), fmi2OK);
      }
      if (readOutput) {
        EXPECT_EQ(get(c, kGainY), 2.0 * u);
      }
      for (int repeat = 0; repeat < 2; ++repeat) {
        EXPECT_EQ(FMI2_FUNCTION(lib, fmi2DoStep)(c, 1.0, 0.25, fmi2True), fmi2Discard) << repeat;
        double reached = -1.0;
        EXPECT_EQ(FMI2_FUNCTION(lib, fmi2GetRealStatus)(c, fmi2LastSuccessfulTime, &reached),
                  fmi2OK);
        EXPECT_DOUBLE_EQ(reached, 1.0) << repeat;
        EXPECT_TRUE(logger.take().empty()) << repeat;
      }
      EXPECT_EQ(get(c, kGainY), 2.0 * u);
      EXPECT_EQ(FMI2_FUNCTION(lib, fmi2Terminate)(c), fmi2OK);
      FMI2_FUNCTION(lib, fmi2FreeInstance)(c);
    }
  }
}
