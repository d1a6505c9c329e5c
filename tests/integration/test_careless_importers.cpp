// Both libraries driven by a careless importer through their exports: handles and
// FMU states that are not (or no longer) the FMU's, experiments and steps that no
// run can make, references of no variable, and states taken before
// initialization. Every such call is refused with Error and changes nothing; the
// FMU goes on as if it had not been made.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "library_exports.h"
#include "support/heap_counter.h"
#include "support/scoped_temp_dir.h"

using namespace integration_test;

namespace {

constexpr uint32_t kU = 83886080, kGainK = 16777216, kGainY = 100663297, kTime = 268435455;
constexpr uint32_t kCPUtime = 67108864, kEventCounter = 67108865;
const double kNan = std::nan(""), kInf = HUGE_VAL;

class CarelessImporter : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fmu = loadExports(GetParam());
    ASSERT_TRUE(fmu->loaded()) << dlerror();
  }
  void TearDown() override {
    if (live != nullptr) fmu->freeInstance(live);
  }
  // An instance in step mode at `start` with u = 2 (gain.y = 4), stop time 10.
  void *running(double start = 0.0, bool stopDefined = true, double stop = 10.0) {
    void *c = fmu->instantiate();
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(fmu->set(c, kU, 2.0), kOK);
    EXPECT_EQ(fmu->setup(c, start, stopDefined, stop), kOK);
    EXPECT_EQ(fmu->exitInitialization(c), kOK);
    fmu->said();
    return c;
  }
  double value(void *c, uint32_t reference) {
    double v = -1.0;
    EXPECT_EQ(fmu->get(c, reference, &v), kOK) << reference;
    return v;
  }

  ScopedTempDir directory;
  std::unique_ptr<Exports> fmu;
  void *live = nullptr;
};

TEST_P(CarelessImporter, HandlesThatAreNotTheLiveInstanceAreRefusedAndChangeNothing) {
  // A null handle moves no mode: the live instance is still to be set up.
  live = fmu->instantiate();
  ASSERT_NE(live, nullptr);
  ASSERT_EQ(fmu->set(live, kU, 2.0), kOK);
  EXPECT_EQ(fmu->setup(nullptr, 0.0, true, 10.0), kError);
  ASSERT_EQ(fmu->setup(live, 0.0, true, 10.0), kOK);
  ASSERT_EQ(fmu->exitInitialization(live), kOK);
  double reached = 0.0;
  ASSERT_EQ(fmu->step(live, 0.0, 0.5, &reached), kOK);
  fmu->said();

  std::vector<double> foreignRecord(1024, 0.0);  // no instance of ours
  for (void *c : {static_cast<void *>(nullptr), static_cast<void *>(foreignRecord.data())}) {
    SCOPED_TRACE(c == nullptr ? "null" : "foreign");
    double v = -1.0;
    void *state = nullptr;
    EXPECT_EQ(fmu->terminate(c), kError);
    EXPECT_EQ(fmu->reset(c), kError);
    EXPECT_EQ(fmu->get(c, kTime, &v), kError);
    EXPECT_EQ(fmu->set(c, kU, 5.0), kError);
    EXPECT_EQ(fmu->step(c, 0.5, 0.5, &reached), kError);
    testing::internal::CaptureStdout();
    EXPECT_EQ(fmu->getState(c, &state), kError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "an FMU prints nothing";
    EXPECT_EQ(state, nullptr);
    fmu->freeInstance(c);
    EXPECT_NE(fmu->said().find("not the live instance"), std::string::npos);
  }
  EXPECT_DOUBLE_EQ(value(live, kTime), 0.5);
  EXPECT_EQ(value(live, kGainY), 4.0);
  ASSERT_EQ(fmu->step(live, 0.5, 0.5, &reached), kOK) << "still in step mode";

  // The freed handle: nothing of the released record is read.
  void *freed = live;
  fmu->freeInstance(live);
  live = nullptr;
  void *state = nullptr;
  double v = -1.0;
  EXPECT_GE(fmu->terminate(freed), kError);
  EXPECT_EQ(fmu->reset(freed), kError);
  EXPECT_GE(fmu->get(freed, kTime, &v), kError);
  EXPECT_GE(fmu->getState(freed, &state), kError);

  // The next instance may well get the released record's memory; the old handle
  // still names no instance: it reads, sets and frees nothing of the new one.
  live = running();
  EXPECT_NE(live, freed);
  EXPECT_EQ(fmu->get(freed, kGainK, &v), kError);
  EXPECT_EQ(v, -1.0);
  EXPECT_EQ(fmu->set(freed, kU, 5.0), kError);
  fmu->freeInstance(freed);
  EXPECT_EQ(value(live, kGainY), 4.0);
  EXPECT_EQ(fmu->step(live, 0.0, 0.5, &reached), kOK);
}

TEST_P(CarelessImporter, FmuStatesThatAreNotOursAreRefused) {
  live = running();
  void *kept = nullptr;
  ASSERT_EQ(fmu->getState(live, &kept), kOK);
  std::vector<unsigned char> bytes(4096, 0xA5);
  void *foreign = bytes.data();  // no state of ours
  void *freed = nullptr;
  ASSERT_EQ(fmu->getState(live, &freed), kOK);
  void *copy = freed;
  ASSERT_EQ(fmu->freeState(live, &freed), kOK);
  EXPECT_EQ(freed, nullptr);
  size_t size = 0;
  for (void *s : {foreign, copy}) {
    SCOPED_TRACE(s == foreign ? "foreign" : "freed");
    void *target = s;
    EXPECT_EQ(fmu->setState(live, s), kError);
    EXPECT_EQ(fmu->freeState(live, &target), kError) << "not released twice";
    EXPECT_EQ(target, s);
    EXPECT_EQ(fmu->getState(live, &target), kError) << "not refilled";
    EXPECT_EQ(fmu->stateSize(live, s, &size), kError);
    EXPECT_EQ(fmu->serialize(live, s, bytes.data(), bytes.size()), kError);
    EXPECT_EQ(fmu->deserialize(live, bytes.data(), bytes.size(), &target), kError);
  }
  // Null: nothing to take into or to set, Error; nothing to free, ignored.
  EXPECT_EQ(fmu->getState(live, nullptr), kError);
  EXPECT_EQ(fmu->setState(live, nullptr), kError);
  void *none = nullptr;
  EXPECT_EQ(fmu->freeState(live, &none), kOK);
  EXPECT_EQ(fmu->freeState(live, nullptr), kOK);
  // The state we handed out still serves.
  double reached = 0.0;
  ASSERT_EQ(fmu->step(live, 0.0, 1.0, &reached), kOK);
  EXPECT_EQ(fmu->setState(live, kept), kOK);
  EXPECT_DOUBLE_EQ(value(live, kTime), 0.0);
  EXPECT_EQ(fmu->freeState(live, &kept), kOK);
}

// Importers that forget their states before FreeInstance lose nothing: the
// states go with their instance, and freeing them afterwards is refused safely.
TEST_P(CarelessImporter, StatesNotFreedGoWithTheirInstance) {
  void *stale = nullptr;
  auto cycle = [&] {
    void *c = running();
    void *states[3] = {};
    for (void *&s : states) ASSERT_EQ(fmu->getState(c, &s), kOK);
    size_t size = 0;
    ASSERT_EQ(fmu->stateSize(c, states[0], &size), kOK);
    std::vector<unsigned char> image(size);
    ASSERT_EQ(fmu->serialize(c, states[0], image.data(), size), kOK);
    void *read = nullptr;
    ASSERT_EQ(fmu->deserialize(c, image.data(), size, &read), kOK);
    fmu->freeInstance(c);
    stale = states[1];
    EXPECT_GE(fmu->freeState(c, &stale), kError);
    fmu->said();
  };
  cycle();  // first-use allocations of the process
  const HeapCalls before = heapCalls();
  for (int k = 0; k < 3; ++k) cycle();
  const HeapCalls after = heapCalls();
  EXPECT_GT(after.allocations, before.allocations);
  EXPECT_EQ(after.allocations - before.allocations, after.releases - before.releases);
}

TEST_P(CarelessImporter, NonFiniteExperimentValuesAreRefusedWhenSet) {
  live = fmu->instantiate();
  ASSERT_NE(live, nullptr);
  struct Case {
    double start;
    bool stopDefined;
    double stop;
    bool toleranceDefined;
    double tolerance;
    const char *named;
  };
  const Case cases[] = {
      {kNan, true, 1.0, false, 0.0, "startTime = nan"},
      {-kInf, false, 0.0, false, 0.0, "startTime = -inf"},
      {0.0, true, kNan, false, 0.0, "stopTime = nan"},
      {0.0, true, kInf, false, 0.0, "stopTime = inf"},
      {0.0, true, 1.0, true, kNan, "tolerance = nan"},
      {0.0, true, 1.0, true, kInf, "tolerance = inf"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fmu->setup(live, c.start, c.stopDefined, c.stop, c.toleranceDefined, c.tolerance),
              kError)
        << c.named;
    EXPECT_NE(fmu->said().find(c.named), std::string::npos) << c.named;
  }
  // Nothing was set up: a good experiment follows.
  ASSERT_EQ(fmu->setup(live, 0.0, true, 1.0, false, 0.0), kOK);
  ASSERT_EQ(fmu->exitInitialization(live), kOK);
  double reached = 0.0;
  EXPECT_EQ(fmu->step(live, 0.0, 0.5, &reached), kOK);
}

TEST_P(CarelessImporter, StepsStartAtTheFmusTimeAndEndAtAFiniteOne) {
  live = running();
  double reached = -1.0;
  ASSERT_EQ(fmu->step(live, 0.0, 0.2, &reached), kOK);
  struct Case {
    double point, h;
  };
  for (const Case &c : {Case{5.0, 0.1}, Case{-1.0, 0.1}, Case{kNan, 0.1}, Case{-kInf, 1.0},
                        Case{0.2, kInf}, Case{0.2, kNan}, Case{0.2, -0.1}}) {
    EXPECT_EQ(fmu->step(live, c.point, c.h, &reached), kError) << c.point << " " << c.h;
    EXPECT_DOUBLE_EQ(reached, 0.2);
    EXPECT_DOUBLE_EQ(value(live, kTime), 0.2) << "the FMU's time stays";
  }
  // A point that is the FMU's time but for rounding of the importer's sum.
  EXPECT_EQ(fmu->step(live, 0.1 + 0.1, 0.3, &reached), kOK);
  EXPECT_DOUBLE_EQ(reached, 0.5);
  EXPECT_EQ(value(live, kGainY), 4.0);
}

// A step past a defined stop time, however large, ends there with Discard and
// says so; without a stop time a step still cannot pass the end (1e30) of the run.
// Steps of 1/3 summed by the importer end a rounding error short of a stop time
// that is a multiple of 1/3 (2 and 5): the step that ends there is OK, the next
// one ends at the stop time with Discard.
TEST_P(CarelessImporter, AStepPastTheStopTimeEndsThereWithDiscard) {
  for (const double stop : {2.0, 5.0}) {
    SCOPED_TRACE(stop);
    live = running(0.0, true, stop);
    const double h = 1.0 / 3.0;
    double t = 0.0, reached = -1.0;
    for (int k = 0; k < static_cast<int>(3 * stop); ++k, t += h) {
      ASSERT_EQ(fmu->step(live, t, h, &reached), kOK) << k << fmu->said();
    }
    ASSERT_LT(t, stop) << "the importer's sum falls short of the stop time";
    EXPECT_EQ(fmu->step(live, t, h, &reached), kDiscard);
    EXPECT_EQ(reached, stop);
    EXPECT_EQ(value(live, kTime), stop);
    fmu->freeInstance(live);
    live = nullptr;
  }

  live = running(0.0, true, 1.0);
  double reached = -1.0;
  ASSERT_EQ(fmu->step(live, 0.0, 0.6, &reached), kOK);
  for (double h : {0.6, 1e20, 1e300}) {
    EXPECT_EQ(fmu->step(live, value(live, kTime), h, &reached), kDiscard) << h;
    EXPECT_DOUBLE_EQ(reached, 1.0) << h;
    EXPECT_DOUBLE_EQ(value(live, kTime), 1.0) << h;
  }
  EXPECT_EQ(value(live, kGainY), 4.0);
  fmu->freeInstance(live);
  live = running(0.0, false, 0.0);
  ASSERT_EQ(fmu->step(live, 0.0, 1e20, &reached), kOK);
  EXPECT_EQ(fmu->step(live, 1e20, 1e300, &reached), kError);
  EXPECT_DOUBLE_EQ(value(live, kTime), 1e20);
}

// An importer that starts each step from the time the FMU reports: from
// 9.6666666666666679 (a rounding above 29/3) a step of 1/3 ends at
// 10.000000000000002, a rounding past the stop time 10. The run ends at the stop
// time, which is the step's end but for rounding: the step is OK, not Discard.
TEST_P(CarelessImporter, AStepEndingARoundingPastTheStopTimeIsOK) {
  live = running(0.0, true, 10.0);
  const double from = 9.6666666666666679;
  double reached = -1.0;
  ASSERT_EQ(fmu->step(live, 0.0, from, &reached), kOK) << fmu->said();
  ASSERT_EQ(reached, from);
  const double h = 1.0 / 3.0;
  ASSERT_GT(reached + h, 10.0) << "the step's end lies a rounding past the stop time";
  EXPECT_EQ(fmu->step(live, reached, h, &reached), kOK) << fmu->said();
  EXPECT_EQ(reached, 10.0);
  EXPECT_EQ(value(live, kTime), 10.0);
  EXPECT_EQ(value(live, kGainY), 4.0);
}

// Terminate ends the run: no step and no setter follow it (Reset or FreeInstance
// do); the values stay readable as they were.
TEST_P(CarelessImporter, NoStepAndNoSetterAfterTerminate) {
  live = running();
  double reached = -1.0;
  ASSERT_EQ(fmu->step(live, 0.0, 0.5, &reached), kOK);
  ASSERT_EQ(fmu->terminate(live), kOK);
  fmu->said();
  const std::pair<const char *, std::function<int()>> refused[] = {
      {"step", [&] { return fmu->step(live, 0.5, 0.5, &reached); }},
      {"input", [&] { return fmu->set(live, kU, 5.0); }},
      {"parameter", [&] { return fmu->set(live, kGainK, 3.0); }},
  };
  for (const auto &[call, run] : refused) {
    EXPECT_EQ(run(), kError) << call;
    EXPECT_NE(fmu->said().find("terminated"), std::string::npos) << call;
  }
  EXPECT_DOUBLE_EQ(value(live, kTime), 0.5);
  EXPECT_EQ(value(live, kGainK), 2.0);
  EXPECT_EQ(value(live, kGainY), 4.0);
  // A reset starts the next run.
  ASSERT_EQ(fmu->reset(live), kOK);
  ASSERT_EQ(fmu->set(live, kU, 3.0), kOK);
  ASSERT_EQ(fmu->setup(live, 0.0, true, 10.0), kOK);
  ASSERT_EQ(fmu->exitInitialization(live), kOK);
  ASSERT_EQ(fmu->step(live, 0.0, 0.5, &reached), kOK);
  EXPECT_EQ(value(live, kGainY), 6.0);
}

// A value set just before Terminate is taken by its terminal section, and a
// getter after Terminate reads the values as Terminate left them: no event update
// (which would count an event) runs after it.
TEST_P(CarelessImporter, GettersAfterTerminateReadTheValuesAsTerminateLeftThem) {
  live = running();
  double reached = -1.0;
  ASSERT_EQ(fmu->step(live, 0.0, 0.5, &reached), kOK);
  const double events = value(live, kEventCounter);
  ASSERT_EQ(fmu->set(live, kU, 7.0), kOK);
  ASSERT_EQ(fmu->terminate(live), kOK);
  for (int read = 0; read < 2; ++read) {
    EXPECT_EQ(value(live, kEventCounter), events) << read;
    EXPECT_EQ(value(live, kU), 7.0) << read;
    EXPECT_EQ(value(live, kGainY), 14.0) << read;
  }
  EXPECT_DOUBLE_EQ(value(live, kTime), 0.5);
}

// A step that does not move the time, of length 0 or one whose end rounds onto
// its start far from t = 0, is an event update: OK where it started, with one
// more event counted. A step that moves the time counts none.
TEST_P(CarelessImporter, AStepThatDoesNotMoveTheTimeIsAnEventUpdate) {
  const struct {
    double start, h, end;
    double events;  // counted by the step
  } cases[] = {{0.0, 0.0, 0.0, 1}, {1e20, 0.0, 1e20, 1}, {1e20, 0.25, 1e20, 1}, {0.0, 0.25, 0.25, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "a step of " << c.h << " from " << c.start);
    live = running(c.start, false);
    const double before = value(live, kEventCounter);
    double reached = -1.0;
    EXPECT_EQ(fmu->step(live, c.start, c.h, &reached), kOK) << fmu->said();
    EXPECT_EQ(reached, c.end);
    EXPECT_EQ(value(live, kTime), c.end);
    EXPECT_EQ(value(live, kEventCounter), before + c.events);
    fmu->freeInstance(live);
    live = nullptr;
  }
}

// Reset leaves the values a run computed with as they stand until the next
// initialization, which starts from the model's start values again.
TEST_P(CarelessImporter, GettersBetweenResetAndTheNextInitializationShowTheValuesSetBefore) {
  live = fmu->instantiate();
  ASSERT_NE(live, nullptr);
  ASSERT_EQ(fmu->set(live, kGainK, 5.0), kOK);
  ASSERT_EQ(fmu->set(live, kU, 1.5), kOK);
  ASSERT_EQ(fmu->setup(live, 0.0, true, 10.0), kOK);
  ASSERT_EQ(fmu->exitInitialization(live), kOK);
  double reached = -1.0;
  ASSERT_EQ(fmu->step(live, 0.0, 0.5, &reached), kOK);
  ASSERT_EQ(fmu->reset(live), kOK);
  EXPECT_EQ(value(live, kGainK), 5.0);
  EXPECT_EQ(value(live, kU), 1.5);
  EXPECT_EQ(value(live, kGainY), 7.5);
  ASSERT_EQ(fmu->setup(live, 0.0, true, 10.0), kOK);
  EXPECT_EQ(value(live, kGainK), 2.0);
  EXPECT_EQ(value(live, kU), 0.0);
  EXPECT_EQ(value(live, kGainY), 0.0);
}

// The model description declares output derivatives of order 1 of the outputs
// only: any other order or variable is refused, never left unwritten with OK.
TEST_P(CarelessImporter, OutputDerivativesOnlyOfFirstOrderOfOutputs) {
  live = running();
  double reached = -1.0;
  ASSERT_EQ(fmu->step(live, 0.0, 0.1, &reached), kOK);
  struct Case {
    uint32_t reference;
    int order;
    const char *said;
  };
  const Case cases[] = {
      {kCPUtime, 0, "order of #r67108864# is 0"},
      {kCPUtime, 2, "order of #r67108864# is 2"},
      {kU, 1, "#r83886080# is not an output"},
      {kGainY, 1, "#r100663297# is not an output"},
      {kEventCounter + 1, 1, "valuereference #r67108866# is not valid"},
  };
  for (const Case &c : cases) {
    double v = -1.0;
    EXPECT_EQ(fmu->outputDerivative(live, c.reference, c.order, &v), kError) << c.said;
    EXPECT_EQ(v, -1.0) << c.said;
    EXPECT_NE(fmu->said().find(c.said), std::string::npos) << c.said;
  }
  double v = -1.0;
  EXPECT_EQ(fmu->outputDerivative(live, kEventCounter, 1, &v), kOK);
  EXPECT_EQ(v, 0.0) << "no event in the last step";
}

TEST_P(CarelessImporter, ReferencesOfNoVariableAreInvalid) {
  live = running();
  for (uint32_t reference : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x1FFFFFFFu, 0x15000000u, 0x07000000u}) {
    double v = -1.0;
    EXPECT_EQ(fmu->get(live, reference, &v), kError) << std::hex << reference;
    EXPECT_EQ(v, -1.0);
    EXPECT_NE(fmu->said().find("GetReal: invalid value reference"), std::string::npos)
        << std::hex << reference;
  }
}

// A state taken before initialization (the standards allow it) leaves the
// experiment to the importer, and restoring it starts over with another.
TEST_P(CarelessImporter, AStateTakenBeforeInitializationLeavesTheExperimentOpen) {
  live = fmu->instantiate();
  ASSERT_NE(live, nullptr);
  ASSERT_EQ(fmu->set(live, kU, 2.0), kOK);
  void *start = nullptr;
  ASSERT_EQ(fmu->getState(live, &start), kOK);
  for (double from : {2.0, 10.0}) {
    ASSERT_EQ(fmu->setup(live, from, true, from + 3.0), kOK) << fmu->said();
    ASSERT_EQ(fmu->exitInitialization(live), kOK) << fmu->said();
    double reached = -1.0;
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(fmu->step(live, from + 0.5 * k, 0.5, &reached), kOK) << from << fmu->said();
    }
    EXPECT_DOUBLE_EQ(reached, from + 1.5);
    EXPECT_EQ(value(live, kGainY), 4.0);
    ASSERT_EQ(fmu->set(live, kU, 7.0), kOK);
    ASSERT_EQ(fmu->setState(live, start), kOK) << fmu->said();
  }
  EXPECT_EQ(fmu->freeState(live, &start), kOK);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, CarelessImporter, ::testing::Values(3, 2), versionName);

}  // namespace
