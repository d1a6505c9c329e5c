// Both libraries as a careless importer meets them around FMU states and the
// life cycle: an image is read whole and checked before anything changes (the
// state the importer holds, the instance it is read into), a state remembers
// whether its run was terminated, and handles that name no live instance get
// Error, from any thread, without disturbing the live instance.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library_exports.h"
#include "fmi/fmi_entry_table.h"
#include "runtime/ds_instance.h"
#include "support/scoped_temp_dir.h"
#include "support/state_image.h"

using namespace integration_test;

namespace {

constexpr uint32_t kU = 83886080, kGainK = 16777216, kGainY = 100663297, kTime = 268435455;
using Bytes = std::vector<unsigned char>;

class CarelessStates : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fmu = loadExports(GetParam());
    ASSERT_TRUE(fmu->loaded()) << dlerror();
  }
  void TearDown() override {
    if (live != nullptr) fmu->freeInstance(live);
  }
  // An instance with gain.k = `k` and u = 2, in step mode at t = 0, stop time 10.
  void *running(double k = 2.0) {
    void *c = fmu->instantiate();
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(fmu->set(c, kGainK, k), kOK);
    EXPECT_EQ(fmu->set(c, kU, 2.0), kOK);
    EXPECT_EQ(fmu->setup(c, 0.0, true, 10.0), kOK);
    EXPECT_EQ(fmu->exitInitialization(c), kOK);
    fmu->said();
    return c;
  }
  void stepTo(void *c, double from, double to) {
    double reached = 0.0;
    for (double t = from; t < to - 1e-9; t += 0.5) {
      ASSERT_EQ(fmu->step(c, t, 0.5, &reached), kOK) << t << fmu->said();
    }
  }
  double value(void *c, uint32_t reference) {
    double v = -1.0;
    EXPECT_EQ(fmu->get(c, reference, &v), kOK) << reference;
    return v;
  }
  Bytes imageOf(void *c, void *state) {
    size_t size = 0;
    EXPECT_EQ(fmu->stateSize(c, state, &size), kOK) << fmu->said();
    Bytes bytes(size);
    EXPECT_EQ(fmu->serialize(c, state, bytes.data(), size), kOK);
    return bytes;
  }
  // The image of a state of a run with gain.k = `k` at t = `at`, taken from an
  // instance that is freed again (live is null afterwards).
  Bytes imageOfARun(double at, double k = 2.0) {
    live = running(k);
    stepTo(live, 0.0, at);
    void *state = nullptr;
    EXPECT_EQ(fmu->getState(live, &state), kOK);
    const Bytes image = imageOf(live, state);
    EXPECT_EQ(fmu->freeState(live, &state), kOK);
    fmu->freeInstance(live);
    live = nullptr;
    return image;
  }
  // The image with `value` over the word of the instance record at `offset`, its
  // check word recomputed.
  template <class T>
  static Bytes forged(Bytes bytes, size_t offset, T value) {
    const std::vector<state_image::Item> items = state_image::items(bytes);
    if (items.empty()) {
      ADD_FAILURE() << "not an image";
      return bytes;
    }
    state_image::put(bytes, items[0].offset + offset, value);
    state_image::reseal(bytes);
    return bytes;
  }

  ScopedTempDir directory;
  std::unique_ptr<Exports> fmu;
  void *live = nullptr;
};

const size_t kSavedMode = offsetof(dsInstance, fmuState) + offsetof(FmuStateFields, savedMode);

// A state held at t = 1 with k = 2; an image of a run with k = 6 and a mode word
// its binding never writes, read into the held state, is refused, and the held
// state restores what it held.
TEST_P(CarelessStates, ARefusedImageLeavesTheHeldStateAsItWas) {
  const Bytes image = imageOfARun(0.5, 6.0);
  live = running(2.0);
  stepTo(live, 0.0, 1.0);
  void *held = nullptr;
  ASSERT_EQ(fmu->getState(live, &held), kOK);
  // FMI 3.0 without event mode knows no mode 1 nor 5; FMI 2.0 no 5.
  const std::vector<uint32_t> modes =
      GetParam() == 3 ? std::vector<uint32_t>{1, 5, 9} : std::vector<uint32_t>{5, 9};
  for (uint32_t mode : modes) {
    SCOPED_TRACE(mode);
    const Bytes bad = forged(image, kSavedMode, mode);
    EXPECT_EQ(fmu->deserialize(live, bad.data(), bad.size(), &held), kError);
    stepTo(live, 1.0, 1.5);
    ASSERT_EQ(fmu->setState(live, held), kOK) << fmu->said();
    EXPECT_DOUBLE_EQ(value(live, kTime), 1.0);
    EXPECT_EQ(value(live, kGainY), 4.0) << "k = 2 as held, not the image's 6";
  }
  // The image as it was is read into the held state, which then restores it.
  ASSERT_EQ(fmu->deserialize(live, image.data(), image.size(), &held), kOK) << fmu->said();
  ASSERT_EQ(fmu->setState(live, held), kOK);
  EXPECT_DOUBLE_EQ(value(live, kTime), 0.5);
  EXPECT_EQ(value(live, kGainY), 12.0);
  EXPECT_EQ(fmu->freeState(live, &held), kOK);
}

// Reading the image of a running instance into a new instance and freeing it
// again leaves the instance to be set up as if nothing happened.
TEST_P(CarelessStates, ReadingAnImageChangesNothingOfTheInstance) {
  const Bytes image = imageOfARun(1.0);
  live = fmu->instantiate();
  void *state = nullptr;
  ASSERT_NE(live, nullptr);
  ASSERT_EQ(fmu->deserialize(live, image.data(), image.size(), &state), kOK) << fmu->said();
  ASSERT_EQ(fmu->freeState(live, &state), kOK);
  ASSERT_EQ(fmu->setup(live, 5.0, true, 10.0), kOK) << fmu->said();
  ASSERT_EQ(fmu->exitInitialization(live), kOK);
  EXPECT_DOUBLE_EQ(value(live, kTime), 5.0);
  double reached = 0.0;
  EXPECT_EQ(fmu->step(live, 5.0, 1.0, &reached), kOK) << fmu->said();
  EXPECT_DOUBLE_EQ(reached, 6.0);
}

// A state of a run whose image says it was taken before the initialization (in
// the instance record, and also in the trailer's flags) is refused with Error by
// Deserialize, before anything of it is applied; the instance runs on at its time
// with its input.
TEST_P(CarelessStates, AStateThatDoesNotFitIsAnErrorAndChangesNothing) {
  live = running();
  stepTo(live, 0.0, 2.0);
  ASSERT_EQ(fmu->set(live, kU, 1.0), kOK);
  void *state = nullptr;
  ASSERT_EQ(fmu->getState(live, &state), kOK);
  const size_t initialized =
      offsetof(dsInstance, declarations) + offsetof(DeclarationStore, initialized);
  Bytes bad = forged(imageOf(live, state), initialized, int32_t{0});
  ASSERT_GT(bad.size(), state_image::kTrailerBytes);
  // Also with the trailer's flags word saying so.
  Bytes flagged = bad;
  std::fill(flagged.end() - state_image::kTrailerBytes, flagged.end() - 8, 0);
  state_image::reseal(flagged);
  for (const Bytes *image : {&bad, &flagged}) {
    void *read = nullptr;
    EXPECT_EQ(fmu->deserialize(live, image->data(), image->size(), &read), kError);
    EXPECT_EQ(read, nullptr);
    EXPECT_NE(fmu->said().find("tpl_load failed"), std::string::npos);
    EXPECT_DOUBLE_EQ(value(live, kTime), 2.0);
    EXPECT_EQ(value(live, kU), 1.0);
    stepTo(live, 2.0, 2.5);
    ASSERT_EQ(fmu->setState(live, state), kOK);
  }
  EXPECT_EQ(fmu->freeState(live, &state), kOK);
}

// An image of a run whose method's real work array is one element longer than
// the method lays out for this model (its length in the record and the array
// alike). Read into an instance not initialized yet there is nothing to hold the
// work arrays against, so Deserialize accepts it; SetFMUState initializes the
// instance to hold them, refuses the state, and leaves the instance as it was:
// not initialized, with the importer's values, to be set up at its own start.
TEST_P(CarelessStates, AWorkArrayTheInitializationDoesNotLayOutIsRefusedBySetFMUState) {
  Bytes image = imageOfARun(2.0);
  const std::vector<state_image::Item> items = state_image::items(image);
  ASSERT_FALSE(items.empty());
  const size_t ldum = items[0].offset + offsetof(dsInstance, driver) + offsetof(DriverState, LDUM);
  int32_t length = 0;
  std::memcpy(&length, image.data() + ldum, sizeof length);
  std::vector<size_t> work;
  for (size_t k = 0; k < items.size(); ++k) {
    if (items[k].code == 'f' && items[k].bytes == sizeof(double) * (length + 1u)) work.push_back(k);
  }
  ASSERT_EQ(work.size(), 1u) << "the real work array of " << length << " elements";
  image = state_image::resized(image, work[0], static_cast<uint32_t>(length) + 2);
  state_image::put(image, ldum, length + 1);
  state_image::reseal(image);

  live = fmu->instantiate();
  ASSERT_NE(live, nullptr);
  ASSERT_EQ(fmu->set(live, kGainK, 5.0), kOK);
  ASSERT_EQ(fmu->set(live, kU, 1.0), kOK);
  void *read = nullptr;
  ASSERT_EQ(fmu->deserialize(live, image.data(), image.size(), &read), kOK) << fmu->said();
  EXPECT_EQ(fmu->setState(live, read), kError);
  EXPECT_NE(fmu->said().find("setFMUState: the state does not fit this instance (the length of a "
                             "typed-storage vector)"),
            std::string::npos);
  EXPECT_EQ(value(live, kGainK), 5.0);
  ASSERT_EQ(fmu->setup(live, 1.0, true, 10.0), kOK) << fmu->said();
  ASSERT_EQ(fmu->exitInitialization(live), kOK) << fmu->said();
  EXPECT_DOUBLE_EQ(value(live, kTime), 1.0) << "the importer's start, not the run of before";
  EXPECT_EQ(value(live, kGainY), 5.0);
  double reached = 0.0;
  EXPECT_EQ(fmu->step(live, 1.0, 0.5, &reached), kOK) << fmu->said();
  EXPECT_DOUBLE_EQ(reached, 1.5);
  EXPECT_EQ(fmu->freeState(live, &read), kOK);
}

// Images whose fields each lie in their range but contradict each other, as the
// run-time never writes them, are refused when read: a run whose experiment
// starts after it stops (its initialization refuses that pair), a run under the
// mode word of an instance before its initialization (it would be initialized
// again on its old experiment and stay at its time), a state before the
// initialization under a run's mode word (it would step without one). A state
// taken in initialization mode, before the run, is one the run-time writes.
TEST_P(CarelessStates, ImagesWhoseFieldsContradictEachOtherAreRefused) {
  const Bytes run = imageOfARun(5.0);
  live = fmu->instantiate();
  ASSERT_NE(live, nullptr);
  void *state = nullptr;
  ASSERT_EQ(fmu->getState(live, &state), kOK);
  const Bytes instantiated = imageOf(live, state);
  ASSERT_EQ(fmu->setup(live, 0.0, true, 10.0), kOK);
  ASSERT_EQ(fmu->getState(live, &state), kOK);
  const Bytes initializing = imageOf(live, state);
  ASSERT_EQ(fmu->freeState(live, &state), kOK);
  fmu->said();

  const size_t experiment = offsetof(dsInstance, input) + offsetof(VelkrunInput, experiment);
  const size_t settings = offsetof(dsInstance, settings);
  auto pair = [](const Bytes &image, size_t first, double a, size_t second, double b) {
    return forged(forged(image, first, a), second, b);
  };
  const struct {
    const char *what;
    Bytes image;
    int status;
  } cases[] = {
      {"a run whose experiment starts at 200 and stops at 100",
       pair(run, experiment + offsetof(ExperimentRecord, StartTime), 200.0,
            experiment + offsetof(ExperimentRecord, StopTime), 100.0),
       kError},
      {"a run whose set-up starts at 200 and stops at 100",
       pair(run, settings + offsetof(DriverSettings, startTime), 200.0,
            settings + offsetof(DriverSettings, stopTime), 100.0),
       kError},
      {"a run in the mode of an instance just made", forged(run, kSavedMode, uint32_t{kFmuInstantiated}),
       kError},
      {"a run in the mode of an experiment set up", forged(run, kSavedMode, uint32_t{kFmuExperimentSet}),
       kError},
      {"a run in initialization mode", forged(run, kSavedMode, uint32_t{kFmuInitializationMode}), kError},
      {"a state before the initialization in the mode of an initialized instance",
       forged(instantiated, kSavedMode, uint32_t{kFmuInitialized}), kError},
      {"a state before the initialization in step mode",
       forged(initializing, kSavedMode, uint32_t{kFmuStepMode}), kError},
      {"a state taken in initialization mode", initializing, kOK},
  };
  for (const auto &c : cases) {
    void *read = nullptr;
    EXPECT_EQ(fmu->deserialize(live, c.image.data(), c.image.size(), &read), c.status) << c.what;
    const std::string said = fmu->said();
    if (c.status == kError) {
      EXPECT_NE(said.find("does not fit this instance"), std::string::npos) << c.what << said;
    }
    if (read != nullptr) {
      EXPECT_EQ(fmu->freeState(live, &read), kOK);
    }
  }
  // The instance, in initialization mode all along, goes on.
  ASSERT_EQ(fmu->exitInitialization(live), kOK);
  EXPECT_DOUBLE_EQ(value(live, kTime), 0.0);
}

// No live instance: a freed or null handle is Error from every export, whatever
// the emptied table still holds.
TEST_P(CarelessStates, HandlesWithoutALiveInstanceAreAnError) {
  live = running();
  stepTo(live, 0.0, 0.5);
  void *freed = live;
  fmu->freeInstance(live);
  live = nullptr;
  for (void *c : {freed, static_cast<void *>(nullptr)}) {
    SCOPED_TRACE(c == nullptr ? "null" : "freed");
    double v = -1.0, reached = -1.0;
    void *state = nullptr;
    size_t size = 0;
    unsigned char bytes[64] = {};
    EXPECT_EQ(fmu->setup(c, 0.0, true, 10.0), kError);
    EXPECT_EQ(fmu->exitInitialization(c), kError);
    EXPECT_EQ(fmu->step(c, 0.5, 0.5, &reached), kError);
    EXPECT_EQ(fmu->get(c, kTime, &v), kError);
    EXPECT_EQ(fmu->set(c, kU, 1.0), kError);
    EXPECT_EQ(fmu->terminate(c), kError);
    EXPECT_EQ(fmu->reset(c), kError);
    EXPECT_EQ(fmu->getState(c, &state), kError);
    EXPECT_EQ(fmu->setState(c, bytes), kError);
    EXPECT_EQ(fmu->freeState(c, &state), kError);
    EXPECT_EQ(fmu->stateSize(c, bytes, &size), kError);
    EXPECT_EQ(fmu->serialize(c, bytes, bytes, sizeof bytes), kError);
    EXPECT_EQ(fmu->deserialize(c, bytes, sizeof bytes, &state), kError);
    EXPECT_EQ(fmu->outputDerivative(c, kGainY, 1, &v), kError);
    EXPECT_EQ(v, -1.0);
    EXPECT_EQ(state, nullptr);
  }
  // The library serves the next instance as ever.
  live = running();
  stepTo(live, 0.0, 0.5);
}

// Terminate is for a run: before the initialization it is refused and changes
// nothing. A state taken after Terminate carries it: restored, it refuses steps
// as the run it was taken from did, until a reset.
TEST_P(CarelessStates, TerminateBelongsToARunAndTravelsWithItsState) {
  live = fmu->instantiate();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(fmu->terminate(live), kError);
  EXPECT_NE(fmu->said().find("not initialized"), std::string::npos);
  ASSERT_EQ(fmu->setup(live, 0.0, true, 10.0), kOK) << fmu->said();
  ASSERT_EQ(fmu->exitInitialization(live), kOK);
  stepTo(live, 0.0, 1.0);
  void *running = nullptr, *terminated = nullptr;
  ASSERT_EQ(fmu->getState(live, &running), kOK);
  ASSERT_EQ(fmu->terminate(live), kOK);
  ASSERT_EQ(fmu->getState(live, &terminated), kOK);
  double reached = 0.0;
  ASSERT_EQ(fmu->setState(live, running), kOK);
  EXPECT_EQ(fmu->step(live, 1.0, 0.5, &reached), kOK) << "restored before Terminate";
  ASSERT_EQ(fmu->setState(live, terminated), kOK);
  EXPECT_EQ(fmu->step(live, 1.0, 0.5, &reached), kError);
  EXPECT_NE(fmu->said().find("terminated"), std::string::npos);
  // Its image carries it too.
  const Bytes image = imageOf(live, terminated);
  ASSERT_EQ(fmu->setState(live, running), kOK);
  ASSERT_EQ(fmu->deserialize(live, image.data(), image.size(), &running), kOK);
  ASSERT_EQ(fmu->setState(live, running), kOK);
  EXPECT_EQ(fmu->step(live, 1.0, 0.5, &reached), kError);
  EXPECT_EQ(fmu->freeState(live, &running), kOK);
  EXPECT_EQ(fmu->freeState(live, &terminated), kOK);
}

// A second thread that calls with a handle of no live instance while the live
// instance steps is refused every time, and the live instance steps on
// undisturbed.
TEST_P(CarelessStates, AStrayHandleFromAnotherThreadLeavesTheLiveInstanceAlone) {
  void *stale = fmu->instantiate();
  ASSERT_NE(stale, nullptr);
  fmu->freeInstance(stale);
  live = running();
  fmu->said();
  std::atomic<bool> done{false};
  std::atomic<int> strayCalls{0}, strayNotRefused{0};
  std::thread stray([&] {
    while (!done.load()) {
      double v = -1.0;
      if (fmu->get(stale, kTime, &v) != kError) ++strayNotRefused;
      ++strayCalls;
    }
  });
  while (strayCalls.load() == 0) std::this_thread::yield();
  int failed = 0;
  double reached = 0.0;
  for (int k = 0; k < 4000; ++k) failed += fmu->step(live, 0.001 * k, 0.001, &reached) != kOK;
  done = true;
  stray.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(strayNotRefused.load(), 0);
  EXPECT_GT(strayCalls.load(), 0);
  EXPECT_NEAR(value(live, kTime), 4.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, CarelessStates, ::testing::Values(3, 2), versionName);

}  // namespace
