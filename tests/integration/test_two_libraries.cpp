// tarvane_3.so and tarvane_2.so loaded into one process at once, each running its
// own simulation: what one is told never shows in the other.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fmi2_library.h"
#include "fmi3_library.h"
#include "support/own_tpl.h"
#include "support/scoped_temp_dir.h"

using namespace integration_test;

namespace {

constexpr uint32_t kGainK = 16777216, kU = 83886080, kGainY = 100663297, kTime = 268435455;

int quietOops(const char *, ...) { return 0; }

// The process's own libtpl, when it has one, and its hooks as this program left
// them, for the loggers to compare.
std::unique_ptr<OwnTpl> ownTpl;
tpl_hook_t processHooks;
bool processHooksKept() {
  return ownTpl == nullptr || std::memcmp(&ownTpl->hook(), &processHooks, sizeof processHooks) == 0;
}

// The process's own libtpl, set up as this program wants it: its warnings quiet.
void loadOwnTpl() {
  ownTpl = std::make_unique<OwnTpl>();
  ASSERT_TRUE(ownTpl->loaded()) << dlerror();
  ownTpl->hook().oops = quietOops;
  processHooks = ownTpl->hook();
}

// When the process gets a libtpl of its own (an importer that links it, or loads
// it later): never, before the libraries first serialize, or after.
enum class OwnTplComes { kNever, kBefore, kAfter };
std::string ownTplName(const ::testing::TestParamInfo<OwnTplComes> &info) {
  const char *names[] = {"None", "LoadedBefore", "LoadedAfter"};
  return names[static_cast<int>(info.param)];
}

// Loggers that also look, at every message (tpl's warnings are sent from inside
// its calls), at the process's libtpl: no library may have put its hooks there.
struct Fmi3HookWatch : RecordingLogger {
  bool hooksKept = true;
  static void log(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category,
                  fmi3String message) {
    static_cast<Fmi3HookWatch *>(environment)->hooksKept &= processHooksKept();
    RecordingLogger::log(environment, status, category, message);
  }
};
struct Fmi2HookWatch : Fmi2RecordingLogger {
  bool hooksKept = true;
  static void log(fmi2ComponentEnvironment environment, fmi2String instanceName,
                  fmi2Status status, fmi2String category, fmi2String message, ...) {
    static_cast<Fmi2HookWatch *>(environment)->hooksKept &= processHooksKept();
    static_cast<Fmi2HookWatch *>(environment)->messages.push_back(
        {status, instanceName != nullptr ? instanceName : "", category, message});
  }
};

// One importer's rounds of state round trips, each with a refused serialization
// into a buffer one byte short (tpl warns from inside the call).
struct StateRounds {
  std::function<int(void **)> get;
  std::function<int(void *, size_t *)> size;
  std::function<int(void *, unsigned char *, size_t)> serialize;
  std::function<int(const unsigned char *, size_t, void **)> deserialize;
  std::function<int(void *)> set;
  int failures = 0;
  void run(int rounds) {
    void *state = nullptr, *read = nullptr;
    for (int k = 0; k < rounds; ++k) {
      size_t n = 0;
      if (get(&state) != 0 || size(state, &n) != 0 || n < 2) {
        ++failures;
        continue;
      }
      std::vector<unsigned char> bytes(n);
      if (serialize(state, bytes.data(), n - 1) == 0) ++failures;  // one byte short
      if (serialize(state, bytes.data(), n) != 0 || deserialize(bytes.data(), n, &read) != 0 ||
          set(read) != 0) {
        ++failures;
      }
    }
  }
};

}  // namespace

TEST(TwoLibraries, RunTwoSimulationsWithoutSharingState) {
  ScopedTempDir directory;
  LoadedLibrary lib3(TARVANE3_SO), lib2(TARVANE2_SO);
  ASSERT_TRUE(lib3.loaded() && lib2.loaded()) << dlerror();
  RecordingLogger logger3;
  Fmi2RecordingLogger logger2;
  fmi2CallbackFunctions functions = logger2.functions();

  fmi3Instance a = FMI3_FUNCTION(lib3, fmi3InstantiateCoSimulation)(
      "three", "", "/tmp/three/resources/", false, false, false, false, nullptr, 0, &logger3,
      RecordingLogger::log, nullptr);
  fmi2Component b = FMI2_FUNCTION(lib2, fmi2Instantiate)(
      "two", fmi2CoSimulation, "", "file:///tmp/two/resources/", &functions, fmi2False, fmi2True);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Each library logs through its own importer callback, with its own logging
  // switch (off for the FMI 3.0 one) and under its own name.
  ASSERT_EQ(logger2.messages.size(), 1u);
  EXPECT_EQ(logger2.messages[0].instanceName, "two");
  EXPECT_EQ(logger2.take(), std::vector<std::string>{"two started\n"});

  auto set3 = [&](uint32_t vr, double v) {
    return FMI3_FUNCTION(lib3, fmi3SetFloat64)(a, &vr, 1, &v, 1);
  };
  auto set2 = [&](uint32_t vr, double v) { return FMI2_FUNCTION(lib2, fmi2SetReal)(b, &vr, 1, &v); };
  auto get3 = [&](uint32_t vr) {
    double v = -1.0;
    EXPECT_EQ(FMI3_FUNCTION(lib3, fmi3GetFloat64)(a, &vr, 1, &v, 1), fmi3OK);
    return v;
  };
  auto get2 = [&](uint32_t vr) {
    double v = -1.0;
    EXPECT_EQ(FMI2_FUNCTION(lib2, fmi2GetReal)(b, &vr, 1, &v), fmi2OK);
    return v;
  };
  ASSERT_EQ(set3(kGainK, 3.0), fmi3OK);
  ASSERT_EQ(set3(kU, 1.0), fmi3OK);
  ASSERT_EQ(set2(kU, 5.0), fmi2OK);
  EXPECT_EQ(get2(kGainK), 2.0) << "the other library's parameter";

  // Modes are per library: one in initialization, the other still instantiated.
  ASSERT_EQ(FMI3_FUNCTION(lib3, fmi3EnterInitializationMode)(a, false, 0.0, 0.0, true, 1.0), fmi3OK);
  EXPECT_EQ(FMI2_FUNCTION(lib2, fmi2EnterInitializationMode)(b), fmi2Error);
  EXPECT_EQ(logger2.take(), std::vector<std::string>{
                                "fmi2SetupExperiment must be called before fmi2EnterInitializationMode"});
  ASSERT_EQ(FMI2_FUNCTION(lib2, fmi2SetupExperiment)(b, fmi2False, 0.0, 0.0, fmi2True, 1.0), fmi2OK);
  ASSERT_EQ(FMI2_FUNCTION(lib2, fmi2EnterInitializationMode)(b), fmi2OK);
  ASSERT_EQ(FMI3_FUNCTION(lib3, fmi3ExitInitializationMode)(a), fmi3OK);
  ASSERT_EQ(FMI2_FUNCTION(lib2, fmi2ExitInitializationMode)(b), fmi2OK);
  EXPECT_EQ(get3(kGainY), 3.0);
  EXPECT_EQ(get2(kGainY), 10.0);

  ASSERT_EQ(set2(kU, 7.0), fmi2OK);
  EXPECT_EQ(get3(kGainY), 3.0);
  EXPECT_EQ(get2(kGainY), 14.0);

  // Steps interleaved, of different lengths: each library keeps its own time.
  bool flag = false;
  double reached = 0.0;
  ASSERT_EQ(FMI3_FUNCTION(lib3, fmi3DoStep)(a, 0.0, 0.3, true, &flag, &flag, &flag, &reached), fmi3OK);
  ASSERT_EQ(FMI2_FUNCTION(lib2, fmi2DoStep)(b, 0.0, 0.1, fmi2True), fmi2OK);
  ASSERT_EQ(set3(kU, 2.0), fmi3OK);
  ASSERT_EQ(FMI2_FUNCTION(lib2, fmi2DoStep)(b, 0.1, 0.1, fmi2True), fmi2OK);
  double time2 = -1.0;
  ASSERT_EQ(FMI2_FUNCTION(lib2, fmi2GetRealStatus)(b, fmi2LastSuccessfulTime, &time2), fmi2OK);
  EXPECT_DOUBLE_EQ(time2, 0.2);
  EXPECT_DOUBLE_EQ(get3(kTime), 0.3);
  EXPECT_EQ(get3(kGainY), 6.0);
  EXPECT_EQ(get2(kGainY), 14.0);
  EXPECT_EQ(FMI2_FUNCTION(lib2, fmi2Terminate)(b), fmi2OK);
  EXPECT_EQ(get3(kGainY), 6.0) << "the other library's terminate";

  // Freeing one leaves the other serving.
  FMI3_FUNCTION(lib3, fmi3FreeInstance)(a);
  EXPECT_EQ(get2(kGainY), 14.0);
  FMI2_FUNCTION(lib2, fmi2FreeInstance)(b);
  EXPECT_TRUE(logger3.messages.empty()) << "nothing of the other library reached it";
  for (const Fmi2Message &m : logger2.messages) EXPECT_EQ(m.instanceName, "two");
}

class TwoLibrariesBesideATpl : public ::testing::TestWithParam<OwnTplComes> {
 protected:
  void TearDown() override { ownTpl.reset(); }
};

// Both libraries serialize at once in two threads, then one is unloaded while the
// other goes on: each uses a tpl of its own, so nothing is shared, no message
// reaches the other's importer, and nothing is left pointing into the unloaded one.
// So it is whether or not the process has a libtpl of its own, loaded before or
// after theirs: that one keeps its hooks, works on, and is the system's library,
// never a library's copy; and the copies load no second C library.
TEST_P(TwoLibrariesBesideATpl, SerializeAtOnceAndOutliveEachOther) {
  ScopedTempDir directory;
  if (GetParam() == OwnTplComes::kBefore) {
    ASSERT_NO_FATAL_FAILURE(loadOwnTpl());
  }
  auto lib3 = std::make_unique<LoadedLibrary>(TARVANE3_SO);
  LoadedLibrary lib2(TARVANE2_SO);
  ASSERT_TRUE(lib3->loaded() && lib2.loaded()) << dlerror();
  Fmi3HookWatch logger3;
  Fmi2HookWatch logger2;
  fmi2CallbackFunctions functions = {Fmi2HookWatch::log, nullptr, nullptr, nullptr, &logger2};
  fmi3Instance a = FMI3_FUNCTION(*lib3, fmi3InstantiateCoSimulation)(
      "threeInstance", "", nullptr, false, false, false, false, nullptr, 0, &logger3,
      Fmi3HookWatch::log, nullptr);
  fmi2Component b = FMI2_FUNCTION(lib2, fmi2Instantiate)("twoInstance", fmi2CoSimulation, "", "",
                                                         &functions, fmi2False, fmi2False);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(FMI3_FUNCTION(*lib3, fmi3EnterInitializationMode)(a, false, 0.0, 0.0, true, 10.0), fmi3OK);
  ASSERT_EQ(FMI3_FUNCTION(*lib3, fmi3ExitInitializationMode)(a), fmi3OK);
  ASSERT_EQ(FMI2_FUNCTION(lib2, fmi2SetupExperiment)(b, fmi2False, 0.0, 0.0, fmi2True, 10.0), fmi2OK);
  ASSERT_EQ(FMI2_FUNCTION(lib2, fmi2EnterInitializationMode)(b), fmi2OK);
  ASSERT_EQ(FMI2_FUNCTION(lib2, fmi2ExitInitializationMode)(b), fmi2OK);

  const LoadedLibrary &l3 = *lib3;
  StateRounds three{
      [&](void **s) { return FMI3_FUNCTION(l3, fmi3GetFMUState)(a, s); },
      [&](void *s, size_t *n) { return FMI3_FUNCTION(l3, fmi3SerializedFMUStateSize)(a, s, n); },
      [&](void *s, unsigned char *bytes, size_t n) {
        return FMI3_FUNCTION(l3, fmi3SerializeFMUState)(a, s, bytes, n);
      },
      [&](const unsigned char *bytes, size_t n, void **s) {
        return FMI3_FUNCTION(l3, fmi3DeserializeFMUState)(a, bytes, n, s);
      },
      [&](void *s) { return FMI3_FUNCTION(l3, fmi3SetFMUState)(a, s); }};
  StateRounds two{
      [&](void **s) { return FMI2_FUNCTION(lib2, fmi2GetFMUstate)(b, s); },
      [&](void *s, size_t *n) { return FMI2_FUNCTION(lib2, fmi2SerializedFMUstateSize)(b, s, n); },
      [&](void *s, unsigned char *bytes, size_t n) {
        return FMI2_FUNCTION(lib2, fmi2SerializeFMUstate)(b, s, reinterpret_cast<fmi2Byte *>(bytes), n);
      },
      [&](const unsigned char *bytes, size_t n, void **s) {
        return FMI2_FUNCTION(lib2, fmi2DeSerializeFMUstate)(
            b, reinterpret_cast<const fmi2Byte *>(bytes), n, s);
      },
      [&](void *s) { return FMI2_FUNCTION(lib2, fmi2SetFMUstate)(b, s); }};
  std::thread run3([&] { three.run(60); });
  std::thread run2([&] { two.run(60); });
  run3.join();
  run2.join();
  EXPECT_EQ(three.failures, 0);
  EXPECT_EQ(two.failures, 0);
  EXPECT_EQ(mappedObjects("libc.so.6"), 1);
  if (GetParam() == OwnTplComes::kAfter) {
    ASSERT_NO_FATAL_FAILURE(loadOwnTpl());
  }
  if (ownTpl != nullptr) {
    EXPECT_EQ(ownTpl->file().find("/proc/"), std::string::npos) << ownTpl->file();
  }

  // tarvane_3.so goes (its states with its instance); tarvane_2.so and the
  // process's own libtpl go on.
  FMI3_FUNCTION(*lib3, fmi3FreeInstance)(a);
  lib3.reset();
  two.run(10);
  EXPECT_EQ(two.failures, 0);
  if (ownTpl != nullptr) {
    EXPECT_EQ(ownTpl->readGarbage(), -1);
  }
  FMI2_FUNCTION(lib2, fmi2FreeInstance)(b);

  EXPECT_TRUE(processHooksKept());
  EXPECT_TRUE(logger3.hooksKept);
  EXPECT_TRUE(logger2.hooksKept);
  // Each importer heard of its own instance only: tpl's warning, one per round.
  size_t warnings3 = 0, warnings2 = 0;
  for (const RecordedMessage &m : logger3.messages) {
    EXPECT_EQ(m.text.find("twoInstance"), std::string::npos) << m.text;
    warnings3 += m.text.find("buffer too small") != std::string::npos;
  }
  for (const Fmi2Message &m : logger2.messages) {
    EXPECT_EQ(m.instanceName, "twoInstance");
    EXPECT_EQ(m.text.find("threeInstance"), std::string::npos) << m.text;
    warnings2 += m.text.find("buffer too small") != std::string::npos;
  }
  EXPECT_EQ(warnings3, 60u);
  EXPECT_EQ(warnings2, 70u);
}

INSTANTIATE_TEST_SUITE_P(OwnTpl, TwoLibrariesBesideATpl,
                         ::testing::Values(OwnTplComes::kNever, OwnTplComes::kBefore,
                                           OwnTplComes::kAfter),
                         ownTplName);
