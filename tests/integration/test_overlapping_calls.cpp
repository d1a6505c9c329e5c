// Calls that overlap a running call into the same library: calls back into the
// FMU from the importer's intermediate-update callback (FMI 3.0) and from its
// logger, and instantiations made by several threads at once. A call back from
// the intermediate update may get values and set inputs; any other is refused
// with Error, changes nothing and is logged, and the running call finishes as if
// it had not been made. Of simultaneous instantiations exactly one gets the one
// instance a library serves.
#include <atomic>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library_exports.h"
#include "support/scoped_temp_dir.h"

using namespace integration_test;

namespace {

constexpr fmi3ValueReference kU = 83886080, kGainK = 16777216, kGainY = 100663297,
                             kTime = 268435455, kCPUtime = 67108864, kState = 33554432;

// The importer's environment: logger and intermediate-update callback in one, as
// FMI 3.0 hands the same environment to both. At its first update the callback
// makes every call of `calls` and keeps their statuses.
struct CallingBack : RecordingLogger {
  std::vector<std::pair<const char *, std::function<fmi3Status()>>> calls;
  std::vector<fmi3Status> statuses;
  std::function<void()> setInput;
  int updates = 0;
  static void update(fmi3InstanceEnvironment environment, fmi3Float64, fmi3Boolean,
                     fmi3Boolean, fmi3Boolean, fmi3Boolean, fmi3Boolean *earlyReturnRequested,
                     fmi3Float64 *) {
    auto *self = static_cast<CallingBack *>(static_cast<RecordingLogger *>(environment));
    *earlyReturnRequested = false;
    if (self->updates++ == 0) {
      for (const auto &call : self->calls) self->statuses.push_back(call.second());
    }
    self->setInput();
  }
};

TEST(CallsFromTheIntermediateUpdate, OnlyValuesMoveTheOthersAreRefusedAndTheStepGoesOn) {
  ScopedTempDir directory;
  Fmi3Library lib{TARVANE3_SO};
  ASSERT_TRUE(lib.loaded()) << dlerror();
  CallingBack env;
  const fmi3ValueReference required = kU;
  fmi3Instance c = FMI3_FUNCTION(lib, fmi3InstantiateCoSimulation)(
      "tarvane", "", nullptr, false, false, false, false, &required, 1,
      static_cast<RecordingLogger *>(&env), RecordingLogger::log, CallingBack::update);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3EnterInitializationMode)(c, false, 0.0, 0.0, true, 1.0), fmi3OK);
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3ExitInitializationMode)(c), fmi3OK);
  fmi3FMUState before = nullptr;
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3GetFMUState)(c, &before), fmi3OK);

  double u = 3.0, k = -1.0;
  env.setInput = [&] { setFloat64(lib, c, kU, u); };
  fmi3FMUState taken = nullptr;
  size_t size = 0;
  bool flag = false;
  double reached = 0.0, value = 0.0;
  const fmi3Int32 order = 1;
  const double seed = 1.0;
  auto noStep = [&] {
    return FMI3_FUNCTION(lib, fmi3DoStep)(c, 0.0, 0.1, false, &flag, &flag, &flag, &reached);
  };
  // The first calls are allowed, the others refused.
  constexpr size_t kAllowed = 2;
  env.calls = {
      {"fmi3GetFloat64", [&] { return FMI3_FUNCTION(lib, fmi3GetFloat64)(c, &kGainK, 1, &k, 1); }},
      {"fmi3SetFloat64",
       [&] {
         // An input set there is taken as it stands: a read after it evaluates nothing.
         const double y = getFloat64(lib, c, kGainY);
         const double nine = 9.0;
         const fmi3Status status = FMI3_FUNCTION(lib, fmi3SetFloat64)(c, &kU, 1, &nine, 1);
         EXPECT_EQ(getFloat64(lib, c, kU), 9.0);
         EXPECT_EQ(getFloat64(lib, c, kGainY), y);
         return status;
       }},
      {"fmi3SetFloat64",
       [&] {
         // Only inputs move there: a parameter among them sets none of the values.
         const fmi3ValueReference both[] = {kU, kGainK};
         const double values[] = {4.0, 7.0};
         const double u = getFloat64(lib, c, kU);
         const fmi3Status status = FMI3_FUNCTION(lib, fmi3SetFloat64)(c, both, 2, values, 2);
         EXPECT_EQ(getFloat64(lib, c, kU), u);
         return status;
       }},
      {"fmi3SetInt32",
       [&] {
         const fmi3Int32 five = 5;
         return FMI3_FUNCTION(lib, fmi3SetInt32)(c, &kState, 1, &five, 1);
       }},
      {"fmi3DoStep", noStep},
      {"fmi3GetFMUState", [&] { return FMI3_FUNCTION(lib, fmi3GetFMUState)(c, &taken); }},
      {"fmi3SetFMUState", [&] { return FMI3_FUNCTION(lib, fmi3SetFMUState)(c, before); }},
      {"fmi3SerializedFMUStateSize",
       [&] { return FMI3_FUNCTION(lib, fmi3SerializedFMUStateSize)(c, before, &size); }},
      {"fmi3GetOutputDerivatives",
       [&] {
         return FMI3_FUNCTION(lib, fmi3GetOutputDerivatives)(c, &kCPUtime, 1, &order, &value, 1);
       }},
      {"fmi3GetDirectionalDerivative",
       [&] {
         return FMI3_FUNCTION(lib, fmi3GetDirectionalDerivative)(c, &kGainY, 1, &kU, 1, &seed, 1,
                                                                &value, 1);
       }},
      {"fmi3EnterEventMode", [&] { return FMI3_FUNCTION(lib, fmi3EnterEventMode)(c); }},
      {"fmi3EnterInitializationMode",
       [&] {
         return FMI3_FUNCTION(lib, fmi3EnterInitializationMode)(c, false, 0.0, 0.0, false, 0.0);
       }},
      {"fmi3Terminate", [&] { return FMI3_FUNCTION(lib, fmi3Terminate)(c); }},
      {"fmi3Reset", [&] { return FMI3_FUNCTION(lib, fmi3Reset)(c); }},
      {"fmi3FreeInstance",
       [&] {
         FMI3_FUNCTION(lib, fmi3FreeInstance)(c);
         return fmi3Error;  // no status of its own; the instance must live on
       }},
  };
  env.take();
  fmi3Boolean event = false, terminate = false, early = false;
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3DoStep)(c, 0.0, 0.2, false, &event, &terminate, &early,
                                           &reached),
            fmi3OK);
  EXPECT_NEAR(reached, 0.2, 1e-12);
  EXPECT_FALSE(terminate);
  ASSERT_EQ(env.statuses.size(), env.calls.size());
  for (size_t i = 0; i < kAllowed; ++i) EXPECT_EQ(env.statuses[i], fmi3OK) << i;
  EXPECT_EQ(k, 2.0);
  EXPECT_EQ(getFloat64(lib, c, kGainK), 2.0) << "no parameter moved inside the step";
  std::string said;
  for (const std::string &text : env.take()) said += text + "\n";
  for (size_t i = kAllowed; i < env.calls.size(); ++i) {
    const char *name = env.calls[i].first;
    EXPECT_EQ(env.statuses[i], fmi3Error) << name;
    EXPECT_NE(said.find(std::string(name) + ": refused while another call"), std::string::npos)
        << name << "\n" << said;
  }
  EXPECT_EQ(taken, nullptr);

  // The instance lives on, still in step mode, and follows the input set at the updates.
  u = 5.0;
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3DoStep)(c, 0.2, 0.2, false, &event, &terminate, &early,
                                           &reached),
            fmi3OK);
  EXPECT_NEAR(getFloat64(lib, c, kTime), 0.4, 1e-12);
  EXPECT_EQ(getFloat64(lib, c, kGainY), 10.0);
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3FreeFMUState)(c, &before), fmi3OK);
  FMI3_FUNCTION(lib, fmi3FreeInstance)(c);
}

class CallsFromTheLogger : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fmu = loadExports(GetParam());
    ASSERT_TRUE(fmu->loaded()) << dlerror();
  }
  ScopedTempDir directory;
  std::unique_ptr<Exports> fmu;
};

// The logger runs inside the call that logs (inside the run-time's work, or in
// the binding around it): a careless importer's logger that calls back is refused.
TEST_P(CallsFromTheLogger, AreRefusedAndTheLoggingCallGoesOn) {
  void *c = fmu->instantiate();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(fmu->set(c, kU, 2.0), kOK);
  ASSERT_EQ(fmu->setup(c, 0.0, true, 10.0), kOK);
  ASSERT_EQ(fmu->exitInitialization(c), kOK);
  double reached = 0.0, value = -1.0;
  ASSERT_EQ(fmu->step(c, 0.0, 0.5, &reached), kOK);
  void *state = nullptr;
  const std::pair<const char *, std::function<int()>> calls[] = {
      {"step", [&] { return fmu->step(c, 0.5, 0.5, &reached); }},
      {"terminate", [&] { return fmu->terminate(c); }},
      {"reset", [&] { return fmu->reset(c); }},
      {"get state", [&] { return fmu->getState(c, &state); }},
      {"free", [&] {
         fmu->freeInstance(c);
         return kError;  // no status of its own; the instance must live on
       }},
  };
  std::vector<int> statuses;
  bool inside = false;
  fmu->fromLogger = [&] {
    if (inside || !statuses.empty()) return;  // once, from the first message
    inside = true;
    for (const auto &call : calls) statuses.push_back(call.second());
    inside = false;
  };
  // A message of the run-time inside its work, and one of the binding.
  const std::pair<const char *, std::function<int()>> loggingCalls[] = {
      {"output derivative of order 2", [&] { return fmu->outputDerivative(c, kCPUtime, 2, &value); }},
      {"negative step", [&] { return fmu->step(c, 0.5, -1.0, &reached); }},
  };
  for (const auto &[what, call] : loggingCalls) {
    SCOPED_TRACE(what);
    statuses.clear();
    fmu->said();
    EXPECT_EQ(call(), kError);
    ASSERT_EQ(statuses.size(), std::size(calls));
    for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(statuses[i], kError) << calls[i].first;
    EXPECT_NE(fmu->said().find("refused while another call"), std::string::npos);
    EXPECT_EQ(state, nullptr);
  }
  fmu->fromLogger = nullptr;
  ASSERT_EQ(fmu->step(c, 0.5, 0.5, &reached), kOK) << "still in step mode at 0.5";
  EXPECT_DOUBLE_EQ(reached, 1.0);
  ASSERT_EQ(fmu->get(c, kGainY, &value), kOK);
  EXPECT_EQ(value, 4.0);
  fmu->freeInstance(c);
}

// A logger that calls back at every message it hears, with the live handle or
// with one of no instance, hears the refusal of its first call, and no further
// message: its second call is refused in silence, and nothing recurses.
TEST_P(CallsFromTheLogger, ALoggerCallingBackAtEveryMessageHearsItsOwnRefusalOnce) {
  void *c = fmu->instantiate();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(fmu->setup(c, 0.0, true, 10.0), kOK);
  ASSERT_EQ(fmu->exitInitialization(c), kOK);
  for (void *handle : {c, static_cast<void *>(nullptr)}) {
    SCOPED_TRACE(handle == nullptr ? "no instance" : "the live instance");
    std::vector<int> statuses;
    double value = -1.0, reached = 0.0;
    fmu->said();
    fmu->fromLogger = [&] { statuses.push_back(fmu->get(handle, kGainY, &value)); };
    EXPECT_EQ(fmu->step(c, 0.0, -1.0, &reached), kError);
    fmu->fromLogger = nullptr;
    const std::vector<std::string> heard = fmu->take();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NE(heard[1].find(handle == nullptr ? "not the live instance"
                                              : "refused while another call"),
              std::string::npos)
        << heard[1];
    EXPECT_EQ(statuses, (std::vector<int>{kError, kError}));
    EXPECT_EQ(value, -1.0);
  }
  double reached = 0.0;
  EXPECT_EQ(fmu->step(c, 0.0, 0.5, &reached), kOK);
  fmu->freeInstance(c);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, CallsFromTheLogger, ::testing::Values(3, 2), versionName);

// The importer's logger, called while the importer's intermediate-update callback
// runs (it logs the refusal of a call the callback made), may read no value: the
// values may move only in the callback itself.
struct LoggerInsideTheUpdate : RecordingLogger {
  const Fmi3Library *lib = nullptr;
  fmi3Instance c = nullptr;
  bool inUpdate = false, reading = false;
  int updates = 0;
  fmi3Status refusedSet = fmi3OK;
  std::vector<fmi3Status> reads;
  static LoggerInsideTheUpdate *of(fmi3InstanceEnvironment environment) {
    return static_cast<LoggerInsideTheUpdate *>(static_cast<RecordingLogger *>(environment));
  }
  static void log(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category,
                  fmi3String message) {
    RecordingLogger::log(environment, status, category, message);
    LoggerInsideTheUpdate *self = of(environment);
    if (!self->inUpdate || self->reading) return;
    self->reading = true;
    double y = -1.0;
    self->reads.push_back(FMI3_FUNCTION(*self->lib, fmi3GetFloat64)(self->c, &kGainY, 1, &y, 1));
    self->reading = false;
  }
  static void update(fmi3InstanceEnvironment environment, fmi3Float64, fmi3Boolean, fmi3Boolean,
                     fmi3Boolean, fmi3Boolean, fmi3Boolean *earlyReturnRequested, fmi3Float64 *) {
    LoggerInsideTheUpdate *self = of(environment);
    *earlyReturnRequested = false;
    if (self->updates++ != 0) return;
    self->inUpdate = true;
    const double k = 7.0;  // a parameter: refused there, and logged
    self->refusedSet = FMI3_FUNCTION(*self->lib, fmi3SetFloat64)(self->c, &kGainK, 1, &k, 1);
    self->inUpdate = false;
  }
};

TEST(CallsFromTheLoggerInsideTheIntermediateUpdate, ReadNoValue) {
  ScopedTempDir directory;
  Fmi3Library lib{TARVANE3_SO};
  ASSERT_TRUE(lib.loaded()) << dlerror();
  LoggerInsideTheUpdate env;
  env.lib = &lib;
  const fmi3ValueReference required = kU;
  env.c = FMI3_FUNCTION(lib, fmi3InstantiateCoSimulation)(
      "tarvane", "", nullptr, false, false, false, false, &required, 1,
      static_cast<RecordingLogger *>(&env), LoggerInsideTheUpdate::log,
      LoggerInsideTheUpdate::update);
  ASSERT_NE(env.c, nullptr);
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3EnterInitializationMode)(env.c, false, 0.0, 0.0, true, 1.0),
            fmi3OK);
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3ExitInitializationMode)(env.c), fmi3OK);
  env.take();
  fmi3Boolean event = false, terminate = false, early = false;
  double reached = 0.0;
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3DoStep)(env.c, 0.0, 0.2, false, &event, &terminate, &early,
                                           &reached),
            fmi3OK);
  EXPECT_GT(env.updates, 0);
  EXPECT_EQ(env.refusedSet, fmi3Error);
  EXPECT_EQ(env.reads, std::vector<fmi3Status>{fmi3Error});
  std::string said;
  for (const std::string &text : env.take()) said += text + "\n";
  EXPECT_NE(said.find("fmi3GetFloat64: refused while another call into this instance is running "
                      "(called back from the importer's logger)"),
            std::string::npos)
      << said;
  EXPECT_NEAR(getFloat64(lib, env.c, kTime), 0.2, 1e-12);
  FMI3_FUNCTION(lib, fmi3FreeInstance)(env.c);
}

// The texts logged by any thread.
struct SharedLog {
  std::mutex lock;
  std::vector<std::string> texts;
  void add(const char *text) {
    std::lock_guard<std::mutex> hold(lock);
    texts.push_back(text);
  }
  static void fmi3(fmi3InstanceEnvironment environment, fmi3Status, fmi3String, fmi3String text) {
    static_cast<SharedLog *>(environment)->add(text);
  }
  static void fmi2(fmi2ComponentEnvironment environment, fmi2String, fmi2Status, fmi2String,
                   fmi2String text, ...) {
    static_cast<SharedLog *>(environment)->add(text);
  }
};

// Threads that wait for each other and then instantiate at once; the handles
// they got, null for the refused ones.
std::vector<void *> instantiateAtOnce(const std::function<void *()> &instantiate) {
  constexpr int kThreads = 8;
  std::vector<void *> handles(kThreads, nullptr);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      handles[t] = instantiate();
    });
  }
  for (std::thread &thread : threads) thread.join();
  return handles;
}

class SimultaneousInstantiation : public ::testing::TestWithParam<int> {};

TEST_P(SimultaneousInstantiation, ExactlyOneThreadGetsTheInstance) {
  ScopedTempDir directory;
  LoadedLibrary lib{GetParam() == 3 ? TARVANE3_SO : TARVANE2_SO};
  ASSERT_TRUE(lib.loaded()) << dlerror();
  SharedLog log;
  const fmi2CallbackFunctions functions = {SharedLog::fmi2, nullptr, nullptr, nullptr, &log};
  auto instantiate = [&]() -> void * {
    if (GetParam() == 3) {
      return FMI3_FUNCTION(lib, fmi3InstantiateCoSimulation)(
          "tarvane", "", nullptr, false, false, false, false, nullptr, 0, &log, SharedLog::fmi3,
          nullptr);
    }
    return FMI2_FUNCTION(lib, fmi2Instantiate)("tarvane", fmi2CoSimulation, "", "", &functions,
                                               fmi2False, fmi2False);
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<void *> live;
    for (void *handle : instantiateAtOnce(instantiate)) {
      if (handle != nullptr) live.push_back(handle);
    }
    ASSERT_EQ(live.size(), 1u);
    for (const std::string &text : log.texts) {
      EXPECT_NE(text.find("this FMU is already instantiated in this process"), std::string::npos)
          << text;
    }
    EXPECT_EQ(log.texts.size(), 7u);
    log.texts.clear();
    if (GetParam() == 3) {
      FMI3_FUNCTION(lib, fmi3FreeInstance)(live[0]);
    } else {
      FMI2_FUNCTION(lib, fmi2FreeInstance)(live[0]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, SimultaneousInstantiation, ::testing::Values(3, 2),
                         versionName);

}  // namespace
