// The steady-state checker: the test itself on plain vectors, and the decision at
// output points on an instance whose driver vectors live in typed storage.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "driver/method_table.h"
#include "driver/steady_state.h"
#include "model/model_interface.h"
#include "event_fixture.h"
#include "runtime/declaration_store.h"
#include "runtime/dsuse_state.h"
#include "runtime/typed_storage.h"

using namespace events_test;

namespace {

// One state x = 1 with absolute and relative tolerance 1e-6, tested over a horizon
// of 10 s (interval 0.1, so 500 intervals cover it) with tolerance 1e-4.
struct OneState {
  double x = 1, xd = 0, atol = 1e-6, rtol = 1e-6;
  int32_t check(SteadyState *record, int32_t final = 0, double threshold = 0.02,
                int32_t report = 0, int32_t useMask = 0) {
    return dsSteadyCheck(final, report, useMask, 0.0, threshold, 0.0, 10.0, 0.1, 1e-4, &x, &xd,
                         nullptr, &atol, &rtol, 1, 0, record, 0.0);
  }
};

using SteadyCheck = EventFixture;

TEST_F(SteadyCheck, StopAtSteadyStateNeedsThreeConfirmationsAndAFailureCostsOne) {
  // The bound: 0.02/10 relative to the tolerance gives m = 10; a state derivative
  // below (atol + |x| rtol) m is negligible.
  SteadyState *record = dsSteadyNew(1, nullptr, nullptr, 3);
  ASSERT_NE(record, nullptr);
  OneState s;
  struct Step {
    double xd;
    int32_t steady;
    int32_t counter;
  };
  const Step steps[] = {{1e-12, 0, 1}, {1e-12, 0, 2}, {1.0, 0, 1},
                        {1e-12, 0, 2}, {1e-12, 0, 3}, {1e-12, 1, 3}};
  for (const Step &step : steps) {
    s.xd = step.xd;
    EXPECT_EQ(s.check(record), step.steady) << step.xd;
    EXPECT_EQ(record->counters[0], step.counter);
  }
  dsSteadyFree(record);
}

TEST_F(SteadyCheck, BoundsFollowTheThresholdAndTheFinalTest) {
  SteadyState *record = dsSteadyNew(1, nullptr, nullptr, 0);
  OneState s;
  // 2e-6 (atol + rtol) times m: 2e-5 with the threshold 0.02, 1e-7 with 1e-4.
  s.xd = 1e-6;
  EXPECT_EQ(s.check(record, 0, 0.02), 1);
  EXPECT_EQ(s.check(record, 0, 1e-4), 0);
  // The final test uses the bound 1e-8: m = 5e-5, so 1e-10 is the limit.
  s.xd = 2e-10;
  EXPECT_EQ(s.check(record, 1), 0);
  s.xd = 5e-11;
  EXPECT_EQ(s.check(record, 1), 1);
  EXPECT_EQ(dsSteadyCheck(0, 0, 0, 0, 0.02, 0, 10, 0.1, 1e-4, nullptr, &s.xd, nullptr, &s.atol,
                          &s.rtol, 1, 0, record, 0),
            0);
  EXPECT_EQ(s.check(nullptr), 0);
  EXPECT_EQ(dsSteadyCheck(0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                          1, nullptr, 0),
            1);
  dsSteadyFree(record);
}

TEST_F(SteadyCheck, MaskedStatesAreIgnoredAndClonesAreDeep) {
  SteadyState *record = dsSteadyNew(1, nullptr, nullptr, 3);
  int32_t *mask = static_cast<int32_t *>(calloc(1, sizeof(int32_t)));
  mask[0] = 1;
  EXPECT_EQ(dsSteadyIgnore(1, mask, 1, record), 1);
  EXPECT_EQ(dsSteadyIgnore(1, nullptr, 0, record), 1);  // set once
  OneState s;
  s.xd = 1.0;
  EXPECT_EQ(s.check(record, 0, 0.02, 0, 1), 1);
  EXPECT_EQ(s.check(record, 0, 0.02, 0, 0), 0);
  SteadyState *copy = dsSteadyClone(record);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->mask, record->mask);
  EXPECT_EQ(copy->mask[0], 1);
  EXPECT_EQ(copy->required, 3);
  EXPECT_EQ(copy->previousTime, record->previousTime);
  dsSteadyFree(record);
  EXPECT_EQ(copy->mask[0], 1);
  dsSteadyFree(copy);
  EXPECT_EQ(dsSteadyClone(nullptr), nullptr);
  EXPECT_EQ(dsSteadyHasMask(nullptr), 1);
}

// Blocks with 16 guard bytes after the size asked for, so that a write past the
// end shows.
struct Guarded {
  static constexpr size_t kGuard = 16;
  static std::map<void *, size_t> &sizes() {
    static std::map<void *, size_t> s;
    return s;
  }
  static void *allocate(size_t count, size_t size) {
    unsigned char *block = static_cast<unsigned char *>(calloc(count * size + kGuard, 1));
    std::memset(block + count * size, 0xA5, kGuard);
    sizes()[block] = count * size;
    return block;
  }
  static void release(void *block) {
    sizes().erase(block);
    free(block);
  }
  static bool intact(const void *block) {
    const unsigned char *end = static_cast<const unsigned char *>(block) + sizes().at(const_cast<void *>(block));
    for (size_t k = 0; k < kGuard; ++k)
      if (end[k] != 0xA5) return false;
    return true;
  }
};

TEST_F(SteadyCheck, ARecordKeepsToItsOwnCountWhateverCountACallGives) {
  // A record for two states, tested with two, then with four: the counters and
  // the mask stay within their two entries, and the two states the record does
  // not know are not steady yet.
  SteadyState *record = dsSteadyNew(2, Guarded::allocate, Guarded::release, 0);
  int32_t *mask = static_cast<int32_t *>(Guarded::allocate(2, sizeof(int32_t)));
  EXPECT_EQ(dsSteadyIgnore(2, mask, -1, record), -1);
  const double x[4] = {1, 1, 1, 1}, xd[4] = {0, 0, 0, 0}, tol[4] = {1e-6, 1e-6, 1e-6, 1e-6};
  auto check = [&](int32_t count) {
    return dsSteadyCheck(0, 0, 1, 0.0, 0.02, 0.0, 10.0, 0.1, 1e-4, x, xd, nullptr, tol, tol,
                         count, 0, record, 0.0);
  };
  EXPECT_EQ(check(2), 1);
  EXPECT_EQ(check(4), 0);
  EXPECT_EQ(check(1), 1);
  ASSERT_NE(record->counters, nullptr);
  EXPECT_TRUE(Guarded::intact(record->counters));
  EXPECT_TRUE(Guarded::intact(record->mask));
  EXPECT_EQ(record->count, 2);
  dsSteadyFree(record);
  EXPECT_TRUE(Guarded::sizes().empty()) << "every block released";
}

// An instance with one state whose driver vectors live in typed storage, and the
// model options that the checker reads.
double realOption(int32_t key) { return key == 5 ? -1e308 : 0.0; }
int32_t dynamicStateSelection = 0;
int32_t integerOption(int32_t key) { return key == 22 ? dynamicStateSelection : 0; }

class SteadyRun : public EventFixture {
 protected:
  void SetUp() override {
    EventFixture::SetUp();
    dsInstance *rec = instance();
    rec->model.version = kModelInterfaceVersion;
    rec->model.realOption = realOption;
    rec->model.integerOption = integerOption;
    dynamicStateSelection = 0;
    const fint lengths[5] = {2, 2, 2, 2, 2};  // room for a second state
    const fint n = 5, type = 3;
    fint ierr = 0;
    dsIndex index[5];
    dsstoalloc_(index, lengths, &n, &type, &ierr);
    ASSERT_EQ(ierr, 0);
    DriverVectors &v = rec->driver.vec;
    v.x = index[0];
    v.xd = index[1];
    v.scale = index[2];
    v.ATOL = index[3];
    v.RTOL = index[4];
    for (int i = 0; i < 2; ++i) {
      dsRealStorage(v.x)[i] = 1;
      dsRealStorage(v.scale)[i] = 1;
      dsRealStorage(v.ATOL)[i] = 1e-6;
      dsRealStorage(v.RTOL)[i] = 1e-6;
    }
    rec->driver.size.NX = 1;
    rec->settings.tolerance = 1e-4;
    // A communication step of 0.1 s: the horizon is 500 steps.
    rec->driver.runEndTime = 1.0;
    rec->driver.lastTOUT = 0.9;
    rec->driver.T = 1.0;
  }
  void TearDown() override {
    DriverVectors &v = instance()->driver.vec;
    dsIndex index[5] = {v.x, v.xd, v.scale, v.ATOL, v.RTOL};
    const fint n = 5, type = 3;
    dsstofree_(index, nullptr, &n, &type);
    dsSteadyFree(instance()->steady.checker);
    EventFixture::TearDown();  // the report rows of the checker live in the diagnostics record
  }
  void derivative(double value) { *dsRealStorage(instance()->driver.vec.xd) = value; }
  int32_t *steadySettings() { return instance()->settings.steadySettings; }
};

TEST_F(SteadyRun, StopsWithMessage81AfterThreeConfirmations) {
  steadySettings()[0] = 1;  // stop at steady state
  derivative(1e-9);
  for (int call = 0; call < 3; ++call) {
    aadsSteadyState(0);
    EXPECT_EQ(instance()->steady.reached, 0);
  }
  aadsSteadyState(0);
  EXPECT_EQ(instance()->steady.reached, 1);
  EXPECT_EQ(settings.stopWord, 1);  // the model is asked to stop
  EXPECT_EQ(instance()->steady.checker, nullptr);
  bool warned = false;
  for (const MessageCapture::Call &c : MessageCapture::calls())
    if (c.level == 1 && c.text.find("A steady state was reached, the simulation will terminate") !=
                            std::string::npos)
      warned = true;
  EXPECT_TRUE(warned);
  // Once reached, later tests do nothing.
  MessageCapture::calls().clear();
  aadsSteadyState(0);
  EXPECT_TRUE(MessageCapture::calls().empty());
}

TEST_F(SteadyRun, TheTightThresholdIsAFiftiethOfTheUsualOne) {
  // The horizon is 500 communication steps of 0.1 s, g = 50, and the bound
  // relative to the tolerance 1e-4 is m = threshold / g / 1e-4 / 2: 2 with the
  // threshold 0.02, 0.01 with the tight 1e-4. A state (atol + |x| rtol = 2e-6)
  // is steady below 2e-6 m, after three confirmations below 1.3 times that.
  struct Case {
    int32_t tight;
    double derivative;
    int32_t reached;
  };
  const Case cases[] = {{0, 3e-6, 1}, {0, 5e-6, 0}, {1, 1.5e-8, 1}, {1, 3e-8, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "tight " << k.tight << " derivative " << k.derivative);
    steadySettings()[0] = 1;
    steadySettings()[3] = k.tight;
    instance()->steady.reached = 0;
    derivative(k.derivative);
    for (int call = 0; call < 4; ++call) aadsSteadyState(0);
    EXPECT_EQ(instance()->steady.reached, k.reached);
    dsSteadyFree(instance()->steady.checker);
    instance()->steady.checker = nullptr;
  }
}

TEST_F(SteadyRun, AChangedNumberOfStatesStartsANewRecord) {
  steadySettings()[0] = 1;
  derivative(1e-9);
  aadsSteadyState(0);
  ASSERT_NE(instance()->steady.checker, nullptr);
  EXPECT_EQ(instance()->steady.checker->count, 1);
  // A second state appears, still moving: the record is made anew for both, and
  // the run does not stop however often the first one is steady.
  instance()->driver.size.NX = 2;
  dsRealStorage(instance()->driver.vec.xd)[1] = 0.5;
  for (int call = 0; call < 6; ++call) aadsSteadyState(0);
  ASSERT_NE(instance()->steady.checker, nullptr);
  EXPECT_EQ(instance()->steady.checker->count, 2);
  EXPECT_EQ(instance()->steady.checker->counters[0], 3);
  EXPECT_EQ(instance()->steady.reached, 0);
  // Once it settles too, the run stops.
  dsRealStorage(instance()->driver.vec.xd)[1] = 0.0;
  for (int call = 0; call < 4; ++call) aadsSteadyState(0);
  EXPECT_EQ(instance()->steady.reached, 1);
}

TEST_F(SteadyRun, AMovingStateNeverStopsTheRun) {
  steadySettings()[0] = 1;
  derivative(0.5);
  for (int call = 0; call < 10; ++call) aadsSteadyState(0);
  EXPECT_EQ(instance()->steady.reached, 0);
  EXPECT_EQ(settings.stopWord, 0);
  EXPECT_EQ(all().find("steady state was reached"), std::string::npos);
  // At the end of the run the record is released and the flag stays clear.
  aadsSteadyState(1);
  EXPECT_EQ(instance()->steady.checker, nullptr);
  EXPECT_EQ(instance()->steady.reached, 0);
}

TEST_F(SteadyRun, WithoutSettingsOrWithDynamicStateSelectionNothingIsTested) {
  derivative(0.0);
  aadsSteadyState(0);
  EXPECT_EQ(instance()->steady.checker, nullptr);
  steadySettings()[0] = 1;
  dynamicStateSelection = 1;
  aadsSteadyState(0);
  EXPECT_EQ(steadySettings()[0], 0);
  EXPECT_NE(all().find("Steady-state detection is not supported for models with dynamic state "
                            "selection.\nDisabling steady-state detection."),
            std::string::npos);
  EXPECT_EQ(instance()->steady.reached, 0);
}

TEST_F(SteadyRun, LowOrderStatesFromTheDeclarationsAreIgnored) {
  // One declared state, marked low order.
  const int32_t counts[7] = {1, 0, 0, 0, 0, 1, 0};
  int32_t ierr = 0;
  declareSignalsInit(1 + 2, counts, &ierr);
  aadcs_s__("x", "", 1, 0, &ierr);
  aadcs_s__("der(x)", "", 6, 0, &ierr);
  DeclarationStore &store = instance()->declarations;
  store.descriptors[store.map1[kSlotStates][0]].attribute |= 0x1000;
  steadySettings()[0] = 1;
  steadySettings()[4] = 1;  // ignore low-order states
  derivative(0.5);
  for (int call = 0; call < 4; ++call) aadsSteadyState(0);
  EXPECT_EQ(instance()->steady.reached, 1);
  declareSignalsFree();
}

}  // namespace

namespace {

int32_t option24(int32_t key) { return key == 24 ? 1 : 0; }

TEST_F(SteadyCheck, HoldAtTimeSetsTheStopTimeOfDasslWithCrossingFunctionsAndOfLsodar) {
  DriverState &d = instance()->driver;
  const ModelInterface savedModel = instance()->model;
  d.T = 1.25;
  struct Case {
    const char *what;
    int32_t method, crossings, option24Set, setTime;
    int32_t info4;
    double tstop;
  };
  const Case cases[] = {
      {"DASSL with crossing functions, set time", kMethodDassl, 2, 0, 1, 1, 1.25},
      {"DASSL with crossing functions, switch only", kMethodDassl, 2, 0, 0, 1, -7},
      {"DASSL without crossing functions", kMethodDassl, 0, 0, 1, 0, -7},
      {"LSODAR with crossing functions, set time", kMethodLsodar, 2, 0, 1, 1, 1.25},
      {"LSODAR, switch only", kMethodLsodar, 2, 0, 0, 1, -7},
      {"LSODAR without active crossing functions", kMethodLsodar, 0, 0, 1, 1, 1.25},
      {"another method", kMethodDeabm, 2, 0, 1, 0, -7},
      {"model option 24", kMethodDassl, 2, 1, 1, 0, -7},
      {"model option 24, LSODAR", kMethodLsodar, 2, 1, 1, 0, -7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    instance()->settings.algorithm = c.method;
    d.size.NZ = c.crossings;
    instance()->model.version = kModelInterfaceVersion;
    instance()->model.integerOption = c.option24Set != 0 ? option24 : nullptr;
    d.INFO[kInfoTstop - 1] = 0;
    d.RINFO[kRinfoTstop - 1] = -7;
    aadsHoldAtTime(c.setTime);
    EXPECT_EQ(d.INFO[kInfoTstop - 1], c.info4);
    EXPECT_EQ(d.RINFO[kRinfoTstop - 1], c.tstop);
  }
  instance()->model = savedModel;
}

}  // namespace
