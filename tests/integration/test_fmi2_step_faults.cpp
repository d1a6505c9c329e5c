// Call sequences through tarvane_2.so that once read past the end of the instance
// record or never returned: each now ends its last step with an error, and the
// instance can still be freed.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fmi2_library.h"
#include "support/scoped_temp_dir.h"

using namespace integration_test;

namespace {

const double kNan = std::nan(""), kInf = HUGE_VAL;

// One step or a terminate (a step size of NaN stands for fmi2Terminate).
struct Call {
  double point, size;
};
constexpr Call kTerminate{0.0, std::numeric_limits<double>::quiet_NaN()};

struct Sequence {
  const char *what;
  double start;
  fmi2Boolean stopDefined;
  double stop;
  std::vector<Call> calls;  // the last one must fail with Error
};

class Fmi2StepFaults : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.loaded()) << dlerror(); }
  fmi2Status run(const Sequence &s) {
    fmi2CallbackFunctions functions = logger.functions();
    fmi2Component c = FMI2_FUNCTION(lib, fmi2Instantiate)(
        "faults", fmi2CoSimulation, "{ignored}", "file:///tmp/unpacked/resources/", &functions,
        fmi2False, fmi2False);
    if (c == nullptr) return fmi2Fatal;
    FMI2_FUNCTION(lib, fmi2SetupExperiment)(c, fmi2False, 0.0, s.start, s.stopDefined, s.stop);
    FMI2_FUNCTION(lib, fmi2EnterInitializationMode)(c);
    FMI2_FUNCTION(lib, fmi2ExitInitializationMode)(c);
    fmi2Status last = fmi2OK;
    for (const Call &call : s.calls) {
      last = std::isnan(call.size)
                 ? FMI2_FUNCTION(lib, fmi2Terminate)(c)
                 : FMI2_FUNCTION(lib, fmi2DoStep)(c, call.point, call.size, fmi2True);
    }
    FMI2_FUNCTION(lib, fmi2FreeInstance)(c);
    return last;
  }

  ScopedTempDir directory;
  LoadedLibrary lib{TARVANE2_SO};
  Fmi2RecordingLogger logger;
};

}  // namespace

TEST_F(Fmi2StepFaults, SequencesThatReadPastTheInstanceOrHungEndInAnError) {
  const Sequence sequences[] = {
      // A step after terminate: the driver called DASSL with released work arrays,
      // and DASSL read an order out of the instance record. No step follows a
      // terminate now (the huge step ended at the stop time before it).
      {"step after terminate", 0.0, fmi2True, 20.0, {{0, 1}, {1, 1e20}, kTerminate, {20, 1}}},
      {"start NaN", kNan, fmi2True, 10.0, {{kNan, 1}}},
      {"start -inf", -kInf, fmi2True, 10.0, {{-kInf, 1}}},
      {"stop NaN", 0.0, fmi2True, kNan, {{0, 1}}},
      // A step of a few denormals gave DASSL a zero step size.
      {"denormal step", 0.0, fmi2True, 6.0, {{0, 5e-324}}},
      {"from -inf", 0.0, fmi2True, 6.0, {{0, 1}, {1, 1}, {-kInf, 1}}},
      {"from NaN", 0.0, fmi2True, 6.0, {{0, 1}, {kNan, 1}}},
      {"to +inf", 0.0, fmi2False, 0.0, {{0, 1}, {1, kInf}}},
  };
  for (const Sequence &s : sequences) EXPECT_EQ(run(s), fmi2Error) << s.what;
}
