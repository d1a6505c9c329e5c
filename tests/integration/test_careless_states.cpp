// Both libraries as a careless importer meets them around FMU states and the
// life cycle: an image is read whole and checked before anything changes (the
// state the importer holds, the instance it is read into), a state remembers
// whether its run was terminated, and handles that name no live instance get
// Error, from any thread, without disturbing the live instance.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library_exports.h"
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

// The report's: a state held at t = 1 with k = 2; an image of a run with k = 6
// and a mode word no binding has, read into the held state, is refused, and the
// held state restores what it held.
TEST_P(CarelessStates, ARefusedImageLeavesTheHeldStateAsItWas) {
  live = running(6.0);
  stepTo(live, 0.0, 0.5);
  void *other = nullptr;
  ASSERT_EQ(fmu->getState(live, &other), kOK);
  const Bytes image = imageOf(live, other);
  ASSERT_EQ(fmu->freeState(live, &other), kOK);
  fmu->freeInstance(live);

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

// The report's: reading the image of a running instance into a new instance and
// freeing it again leaves the instance to be set up as if nothing happened.
TEST_P(CarelessStates, ReadingAnImageChangesNothingOfTheInstance) {
  live = running();
  stepTo(live, 0.0, 1.0);
  void *state = nullptr;
  ASSERT_EQ(fmu->getState(live, &state), kOK);
  const Bytes image = imageOf(live, state);
  ASSERT_EQ(fmu->freeState(live, &state), kOK);
  fmu->freeInstance(live);

  live = fmu->instantiate();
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

// The report's: a state of a run whose image says it was taken before the
// initialization is refused with Error before anything of it is applied; the
// instance runs on at its time with its input.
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
    const int status = fmu->deserialize(live, image->data(), image->size(), &read);
    if (status == kOK) {
      EXPECT_EQ(fmu->setState(live, read), kError);
    }
    EXPECT_EQ(status == kOK ? kError : status, kError);
    if (read != nullptr) {
      EXPECT_EQ(fmu->freeState(live, &read), kOK);
    }
    EXPECT_DOUBLE_EQ(value(live, kTime), 2.0);
    EXPECT_EQ(value(live, kU), 1.0);
    stepTo(live, 2.0, 2.5);
    ASSERT_EQ(fmu->setState(live, state), kOK);
  }
  EXPECT_EQ(fmu->freeState(live, &state), kOK);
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

// The report's: a second thread that calls with a handle of no live instance
// while the live instance steps is refused every time, and the live instance
// steps on undisturbed.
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
