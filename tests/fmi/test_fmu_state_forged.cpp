// Forged FMU-state images: changed by someone who recomputed the check word. Every
// field that sizes, counts, indexes or places memory is held against the instance,
// so such an image is refused with a message, or it gives a state that is valid
// and runs on; it never reaches memory it does not own. The same holds for a
// snapshot whose words were changed in memory before it is restored.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "driver/method_table.h"
#include "fmi/fmu_state.h"
#include "fmi/fmu_state_internal.h"
#include "fmu_state_fixture.h"
#include "integrators/dassl/dassl_internal.h"
#include "integrators/dassl/odassl_internal.h"
#include "integrators/deabm/deabm_internal.h"
#include "integrators/grk4t/grk4t_internal.h"
#include "integrators/odepack/odepack_internal.h"
#include "model/tarvane_model.h"
#include "runtime/error_recovery.h"
#include "runtime/messages.h"
#include "support/fixture_model.h"
#include "support/scoped_temp_dir.h"
#include "support/state_image.h"

using namespace fmi_test;

namespace {

using Bytes = std::vector<unsigned char>;

// Position of the field `get` names inside a record of type R.
template <class R, class Get>
size_t offsetIn(Get get) {
  R *record = static_cast<R *>(std::calloc(1, sizeof(R)));
  const size_t offset =
      reinterpret_cast<const char *>(&get(*record)) - reinterpret_cast<const char *>(record);
  std::free(record);
  return offset;
}

// The serialized image of state `s` of `instance`.
Bytes imageOf(dsInstance *instance, void *s) {
  size_t size = 0;
  EXPECT_EQ(fmuSerializedStateSize(instance, s, &size), 0);
  Bytes bytes(size);
  EXPECT_EQ(fmuSerializeState(instance, s, bytes.data(), size), 0);
  return bytes;
}

// Where the array that holds snapshot `s`'s copy of table vector `v` lies in its
// image: 32-bit integers, or doubles with `reals`.
size_t vectorIn(const Bytes &image, const FmuStateSnapshot &s, int v, bool reals = false) {
  const size_t width = reals ? sizeof(double) : sizeof(int32_t);
  const size_t bytes = (s.lengths[fmuStateVectorGroup(v)] + 1) * width;
  for (const state_image::Item &item : state_image::items(image)) {
    if (item.code == (reals ? 'f' : 'i') && item.bytes == bytes &&
        std::memcmp(image.data() + item.offset, s.vectors[v], bytes) == 0) {
      return item.offset;
    }
  }
  ADD_FAILURE() << "vector " << v << " is not in the image";
  return 0;
}

class ForgedImages : public StateInstance {
 protected:
  // A run of gain.k = 3, u = 2, five steps of 1 towards t = 100; its state, that
  // state's image and where the image's blocks and arrays lie.
  ForgedImages() : StateInstance(100.0) {}
  void SetUp() override {
    StateInstance::SetUp();
    for (int k = 1; k <= 5; ++k) ASSERT_EQ(fmuDoStepTo(instance, k), kFmuStepEndReached);
    ASSERT_EQ(fmuGetState(instance, &state, kFmuStepMode), 0);
    good = image(state);
    items = state_image::items(good);
    ASSERT_GE(items.size(), 3u);
    ASSERT_EQ(items[0].bytes, sizeof(dsInstance));
    ASSERT_EQ(items[1].bytes, static_cast<size_t>(modelDataSize()));
    reference = continuation();
    ASSERT_EQ(fmuSetState(instance, state, &mode), 0);
    MessageCapture::calls().clear();
  }
  Bytes image(void *s) { return imageOf(instance, s); }
  // Time, gain.y and the state after two further steps.
  std::vector<double> continuation() {
    std::vector<double> values;
    for (double t : {6.0, 7.0}) {
      EXPECT_EQ(fmuDoStepTo(instance, t), kFmuStepEndReached);
      for (uint32_t reference : {kTime, kGainY, kDummyState}) values.push_back(get(reference));
    }
    return values;
  }
  // Where the array that holds the snapshot's copy of table vector `v` lies.
  size_t vectorAt(int v) { return vectorIn(good, snapshot(state), v); }
  // The good image with `value` as element k (1-based) of the copy of the 32-bit
  // table vector `v`, check word recomputed.
  Bytes forgedElement(int v, int k, int32_t value) {
    Bytes bytes = good;
    state_image::put(bytes, vectorAt(v) + sizeof(int32_t) * (k - 1), value);
    state_image::reseal(bytes);
    return bytes;
  }
  // The good image with `value` over the field `get` names in block `block`
  // (0 the instance record, 1 the model data), check word recomputed.
  template <class R, class T, class Get>
  Bytes forged(size_t block, Get get, T value) {
    Bytes bytes = good;
    state_image::put(bytes, items[block].offset + offsetIn<R>(get), value);
    state_image::reseal(bytes);
    return bytes;
  }
  // The image is refused with a message naming what does not fit, into a new
  // snapshot and into an existing one, and the instance runs on untouched.
  void expectRefused(const Bytes &bytes, const std::string &what) {
    MessageCapture::calls().clear();
    void *fresh = nullptr;
    EXPECT_EQ(fmuDeserializeState(instance, bytes.data(), bytes.size(), &fresh), 1) << what;
    EXPECT_EQ(fresh, nullptr) << what;
    const std::vector<std::string> warnings = textsAt(kMessageWarning);
    ASSERT_GE(warnings.size(), 2u) << what;
    EXPECT_EQ(warnings.back(), "fmi2SerializeFMUstate: tpl_load failed\n") << what;
    EXPECT_NE(warnings[warnings.size() - 2].find("does not fit this instance"), std::string::npos)
        << what << ": " << warnings[warnings.size() - 2];
    // An existing snapshot refuses it alike. It may keep arrays the reading had
    // filled (a failed reading leaves it partly overwritten): restoring it then
    // restores its state, or refuses what does not fit.
    if (other == nullptr) {
      ASSERT_EQ(fmuGetState(instance, &other, kFmuStepMode), 0);
    }
    EXPECT_EQ(fmuDeserializeState(instance, bytes.data(), bytes.size(), &other), 1) << what;
    const int32_t restored = fmuSetState(instance, other, &mode);
    EXPECT_TRUE(restored == 0 || restored == kFmuStateDimensionMismatch) << what;
    EXPECT_EQ(continuation(), reference) << what;
    EXPECT_EQ(fmuSetState(instance, state, &mode), 0);
    EXPECT_EQ(fmuFreeState(instance, &other), 0);
  }
  // The image is read and restored, and the run goes on as from the good image:
  // the field is one the restore never takes from a state.
  void expectHarmless(const Bytes &bytes, const std::string &what) {
    MessageCapture::calls().clear();
    void *read = nullptr;
    ASSERT_EQ(fmuDeserializeState(instance, bytes.data(), bytes.size(), &read), 0)
        << what << MessageCapture::take();
    const int32_t depth = *jumpStackDepth();
    EXPECT_EQ(fmuSetState(instance, read, &mode), 0) << what;
    EXPECT_EQ(*jumpStackDepth(), depth) << what;
    EXPECT_EQ(instance->driver.sparseSolver, nullptr) << what;
    EXPECT_EQ(continuation(), reference) << what;
    EXPECT_EQ(image(read).size(), good.size()) << what;
    EXPECT_EQ(fmuFreeState(instance, &read), 0);
    EXPECT_EQ(fmuSetState(instance, state, &mode), 0);
  }

  Bytes good;
  std::vector<state_image::Item> items;
  std::vector<double> reference;
};

// The second word of the model's integer work vector (the count of the outputs'
// section of its real work vector, 2) set to 0x7f with the check word
// recomputed: read as it stood, the model would write its auxiliaries 127
// elements into the real work vector, past its end. Refused, naming the
// sections.
TEST_F(ForgedImages, ASectionCountOfTheModelsWorkVectorIsRefused) {
  const size_t at = vectorAt(kFmuStateModelIntegerWork);
  const int32_t sections[4] = {0, 2, 2, 0};
  ASSERT_EQ(std::memcmp(good.data() + at, sections, sizeof sections), 0);
  Bytes bytes = good;
  bytes[at + sizeof(int32_t)] = 0x7f;
  state_image::reseal(bytes);
  void *fresh = nullptr;
  ASSERT_EQ(fmuDeserializeState(instance, bytes.data(), bytes.size(), &fresh), 1);
  EXPECT_EQ(fresh, nullptr);
  EXPECT_EQ(textsAt(kMessageWarning),
            (std::vector<std::string>{"fmi2SerializeFMUstate: the image does not fit this instance "
                                      "(the sections of the model's work vector)\n",
                                      "fmi2SerializeFMUstate: tpl_load failed\n"}));
  EXPECT_EQ(continuation(), reference);
}

// One field of each kind, forged in the image. Fields the restore takes from the
// instance itself (addresses, the recovery depth, lengths that go with the
// instance's own vectors) are harmless; every other one is checked.
TEST_F(ForgedImages, EachKindOfForgedFieldIsRefusedOrHarmless) {
  const int32_t huge = 0x7f7f7f7f;
  const DelayBuffer &ring = static_cast<FmuStateSnapshot *>(state)->modelData->delays[0];
  Bytes noEnd = good;
  const size_t directory = items[1].offset + offsetIn<ModelData>([](ModelData &d) -> auto & {
                             return d.resourcesDirectory;
                           });
  std::memset(noEnd.data() + directory, 'x', kModelResourcesDirectorySize);
  state_image::reseal(noEnd);

  const struct {
    const char *what;
    Bytes bytes;
  } refused[] = {
      {"a vector length: the model's real work vector",
       forged<dsInstance>(0, [](dsInstance &i) -> auto & { return i.dsuse.links.realWorkSize; },
                          int32_t{12})},
      {"a section count: the derivatives'", forgedElement(kFmuStateModelIntegerWork, 1, huge)},
      {"a work-array length: the method's integer work array",
       forged<dsInstance>(0, [](dsInstance &i) -> auto & { return i.driver.LIDUM; }, huge)},
      {"an order: MEXX's extrapolation columns",
       forged<dsInstance>(0, [](dsInstance &i) -> auto & { return i.integrator.mexx.km; },
                          int32_t{40})},
      {"an order: LSODE's, with a history to continue",
       [&] {
         Bytes b = forged<dsInstance>(
             0, [](dsInstance &i) -> auto & { return i.integrator.odepack.lsode.INIT; }, 1);
         state_image::put(b, items[0].offset + offsetIn<dsInstance>([](dsInstance &i) -> auto & {
                               return i.integrator.odepack.lsode.NQ;
                             }),
                          int32_t{40});
         state_image::reseal(b);
         return b;
       }()},
      // DASSL mid-integration takes its history up from its integer work array.
      {"an order: DASSL's, with a history to continue",
       forgedElement(kFmuStateMethodIntegerWork, dassl::kOrder, 40)},
      {"an order: DASSL's largest",
       forgedElement(kFmuStateMethodIntegerWork, dassl::kMaxord, huge)},
      {"an index: a pivot of DASSL's kept factors",
       forgedElement(kFmuStateMethodIntegerWork, dassl::kPivots, huge)},
      {"an index: the CPU-time output's place among the outputs",
       forged<dsInstance>(0, [](dsInstance &i) -> auto & { return i.cpuTime.index; }, huge)},
      {"an index: a delay ring's cursor",
       forged<ModelData>(1, [](ModelData &d) -> auto & { return d.delays[0].cursor; }, ring.size)},
      {"a dimension: the outputs",
       forged<dsInstance>(0, [](dsInstance &i) -> auto & { return i.driver.size.NY; }, 50)},
      {"a text without its end: the resources directory", noEnd},
  };
  for (const auto &c : refused) expectRefused(c.bytes, c.what);

  const auto address = reinterpret_cast<SparseSolverOps *>(uintptr_t{0x7f7f7f7f7f7f7f7f});
  const struct {
    const char *what;
    Bytes bytes;
  } harmless[] = {
      {"a pointer: the sparse solver",
       forged<dsInstance>(0, [](dsInstance &i) -> auto & { return i.driver.sparseSolver; }, address)},
      {"a pointer: the model's time record",
       forged<ModelData>(1, [](ModelData &d) -> auto & { return d.timeRecord; },
                         reinterpret_cast<TimeRecord *>(address))},
      {"a stack depth: the recovery points",
       forged<ModelData>(1, [](ModelData &d) -> auto & { return d.jumpStack.depth; }, 9)},
      {"a length of the instance's own: the time grid",
       forged<dsInstance>(0, [](dsInstance &i) -> auto & { return i.settings.ntgrid; }, huge)},
      {"a length of the instance's own: the string vector",
       forged<dsInstance>(0, [](dsInstance &i) -> auto & { return i.dsuse.links.stringVectorSize; },
                          huge)},
  };
  for (const auto &c : harmless) expectHarmless(c.bytes, c.what);
}

// A snapshot is held against the instance before it is restored, wherever it
// came from: the same field changed in memory is refused by set-state, and the
// instance stays as it was.
TEST_F(ForgedImages, ASnapshotChangedInMemoryIsNotRestored) {
  FmuStateSnapshot &s = *static_cast<FmuStateSnapshot *>(state);
  auto *sections = static_cast<int32_t *>(s.vectors[kFmuStateModelIntegerWork]);
  sections[1] = 0x7f;
  MessageCapture::calls().clear();
  EXPECT_EQ(fmuSetState(instance, state, &mode), 2);
  EXPECT_EQ(textsAt(kMessageError),
            (std::vector<std::string>{"setFMUState: the state does not fit this instance (the "
                                      "sections of the model's work vector)\n",
                                      "setFMUState: Dimension mismatch between fmuStates"}));
  EXPECT_EQ(continuation(), reference);
  sections[1] = 2;
}

// An instance of the two-state model integrated by `algorithm` (with a crossing
// function where the method can have one) to t = 0.3, or only instantiated.
class MethodRun {
 public:
  explicit MethodRun(int32_t algorithm, bool initialized = true, bool analyticJacobian = false) {
    FixtureConfig config;
    config.relations = methodProperty(algorithm, kPropStateEvents) != 0 ? 1 : 0;
    config.analyticJacobian = analyticJacobian ? 1 : 0;
    model_ = *FixtureModel::twoStates(config);
    instance = fmuInstantiate(&model_, nullptr, nullptr, "fixture", nullptr, nullptr,
                              MessageCapture::receive, 1, "", 1, algorithm);
    if (instance == nullptr) return;
    ExperimentRecord e;
    fmuGetExperiment(&e, instance);
    e.StopTime = 10.0;
    fmuSetExperiment(instance, &e);
    if (!initialized) return;
    EXPECT_EQ(fmuInitialize(instance), 1) << MessageCapture::take();
    EXPECT_EQ(instance->settings.algorithm, algorithm);
    EXPECT_EQ(fmuDoStepTo(instance, 0.3), kFmuStepEndReached);
  }
  ~MethodRun() {
    if (instance != nullptr) fmuFreeInstance(instance, 0, nullptr, 0);
    MessageCapture::calls().clear();
  }
  MethodRun(const MethodRun &) = delete;
  MethodRun &operator=(const MethodRun &) = delete;

  dsInstance *instance = nullptr;

 private:
  ScopedTempDir directory_;
  ModelInterface model_{};
};

// The checks refuse nothing a run holds: a state taken in the middle of an
// integration by every method that runs the two-state model, read back from its
// image, continues bit for bit.
TEST(StatesOfEveryMethod, PassTheChecksAndContinueBitForBit) {
  for (int32_t algorithm = 1; algorithm <= 14; ++algorithm) {
    SCOPED_TRACE(algorithm);
    MethodRun r(algorithm);
    dsInstance *instance = r.instance;
    ASSERT_NE(instance, nullptr);
    auto run = [&] {
      std::vector<double> values;
      for (double t : {0.4, 0.5, 0.6}) {
        EXPECT_EQ(fmuDoStepTo(instance, t), kFmuStepEndReached);
        const uint32_t states[2] = {0x02000000, 0x02000001};
        double x[2] = {};
        fmuGetReals(instance, states, 2, x);
        values.insert(values.end(), x, x + 2);
      }
      return values;
    };
    void *state = nullptr, *read = nullptr;
    uint32_t mode = 0;
    ASSERT_EQ(fmuGetState(instance, &state, kFmuStepMode), 0);
    size_t size = 0;
    ASSERT_EQ(fmuSerializedStateSize(instance, state, &size), 0);
    Bytes bytes(size);
    ASSERT_EQ(fmuSerializeState(instance, state, bytes.data(), size), 0);
    const std::vector<double> first = run();
    MessageCapture::calls().clear();
    EXPECT_EQ(fmuDeserializeState(instance, bytes.data(), size, &read), 0) << MessageCapture::take();
    EXPECT_EQ(fmuSetState(instance, read, &mode), 0) << MessageCapture::take();
    EXPECT_EQ(run(), first);
    EXPECT_EQ(fmuFreeState(instance, &state), 0);
    EXPECT_EQ(fmuFreeState(instance, &read), 0);
  }
}

// The rules that hold a state's times and steps as the method's continuations
// hold them refuse nothing a run holds: a state taken after every step of a run
// up to the stop time, through state events for DASSL and ODASSL (x1 crossing
// 0.5 each way, driven by an input that switches between 0 and 3), read back
// from its image, is restored, for each method with such a rule.
TEST(StatesOfEveryMethod, TakenAfterEveryStepOfARunAreRestored) {
  for (int32_t algorithm : {kMethodDeabm, kMethodDopri5, kMethodDopri8, kMethodGrk4t,
                            kMethodDassl, kMethodOdassl}) {
    SCOPED_TRACE(algorithm);
    MethodRun r(algorithm);
    ASSERT_NE(r.instance, nullptr);
    for (int k = 1; k <= 43; ++k) {
      const double t = std::min(0.3 + 0.23 * k, 10.0), u = (k / 5) % 2 == 0 ? 0.0 : 3.0;
      ASSERT_EQ(fmuSetReals(r.instance, &kU, 1, &u), kFmuCallOk);
      ASSERT_EQ(fmuDoStepTo(r.instance, t), kFmuStepEndReached) << t << MessageCapture::take();
      void *state = nullptr, *read = nullptr;
      uint32_t mode = 0;
      ASSERT_EQ(fmuGetState(r.instance, &state, kFmuStepMode), 0);
      const Bytes bytes = imageOf(r.instance, state);
      ASSERT_EQ(fmuDeserializeState(r.instance, bytes.data(), bytes.size(), &read), 0)
          << t << MessageCapture::take();
      ASSERT_EQ(fmuSetState(r.instance, read, &mode), 0) << t << MessageCapture::take();
      EXPECT_EQ(fmuFreeState(r.instance, &state), 0);
      EXPECT_EQ(fmuFreeState(r.instance, &read), 0);
    }
    EXPECT_EQ(r.instance->driver.T, 10.0);
    if (algorithm == kMethodDassl || algorithm == kMethodOdassl) {
      EXPECT_GE(r.instance->driver.stateEventCount, 4) << "the run went through state events";
    }
  }
}

// A step that failed leaves the start word INFO(1) at -1 in most methods, which
// every entry refuses to go on from (message 21) until the run starts anew: a
// state taken then, read back from its image, is restored all the same, in
// every method (an input that is not a number fails the step).
TEST(StatesOfEveryMethod, TakenAfterAFailedStepAreRestored) {
  std::set<int32_t> startWords;
  for (int32_t algorithm = 1; algorithm <= 14; ++algorithm) {
    SCOPED_TRACE(algorithm);
    MethodRun r(algorithm);
    ASSERT_NE(r.instance, nullptr);
    const double u = NAN;
    ASSERT_EQ(fmuSetReals(r.instance, &kU, 1, &u), kFmuCallOk);
    ASSERT_EQ(fmuDoStepTo(r.instance, 0.4), kFmuStepError);
    startWords.insert(r.instance->driver.INFO[kInfoStart - 1]);
    void *state = nullptr, *read = nullptr;
    uint32_t mode = 0;
    ASSERT_EQ(fmuGetState(r.instance, &state, kFmuStepMode), 0);
    const Bytes bytes = imageOf(r.instance, state);
    MessageCapture::calls().clear();
    EXPECT_EQ(fmuDeserializeState(r.instance, bytes.data(), bytes.size(), &read), 0)
        << MessageCapture::take();
    if (read != nullptr) {
      EXPECT_EQ(fmuSetState(r.instance, read, &mode), 0) << MessageCapture::take();
      EXPECT_EQ(fmuFreeState(r.instance, &read), 0);
    }
    EXPECT_EQ(fmuFreeState(r.instance, &state), 0);
  }
  EXPECT_EQ(startWords.count(-1), 1u) << "failed steps leave INFO(1) = -1";
}

// Each entry of the DASSL family the driver calls holds the history of a state
// against its own next call, with the rule its continuations apply, before the
// state is restored: an order past the largest, and the words that rule holds
// on every call or before a step, changed in memory, are refused by set-state;
// the instance runs on with its own state for 20 steps.
TEST(StatesOfTheDasslFamily, WithAWordOutOfItsRangeAreNotRestored) {
  const struct {
    int32_t method;
    const char *what;
    std::function<void(int32_t *idum, double *dum)> change;
  } cases[] = {
      {kMethodDassl, "an order past the largest",
       [](int32_t *idum, double *) { idum[dassl::kOrder - 1] = idum[dassl::kMaxord - 1] + 1; }},
      {kMethodOdassl, "an order past the largest",
       [](int32_t *idum, double *) { idum[dassl::kOrder - 1] = idum[dassl::kMaxord - 1] + 1; }},
      {kMethodDassl, "the matrix state 2",
       [](int32_t *idum, double *) { idum[dassl::kJcalc - 1] = 2; }},
      {kMethodDassl, "the matrix from a Jacobian the run has not",
       [](int32_t *idum, double *) { idum[dassl::kMatrixType - 1] = 1; }},
      {kMethodDassl, "the unit roundoff 1e-10",
       [](int32_t *, double *dum) { dum[dassl::kUround - 1] = 1e-10; }},
      {kMethodDassl, "PSI(1) = -1", [](int32_t *, double *dum) { dum[dassl::kPsi - 1] = -1.0; }},
      {kMethodDassl, "H of the other sign",
       [](int32_t *, double *dum) { dum[dassl::kH - 1] *= -1; }},
      {kMethodDassl, "TN 1 behind T", [](int32_t *, double *dum) { dum[dassl::kTn - 1] -= 1.0; }},
      {kMethodOdassl, "the unit roundoff 1e-10",
       [](int32_t *, double *dum) { dum[dassl::kUround - 1] = 1e-10; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << ": " << c.what);
    MethodRun r(c.method);
    ASSERT_NE(r.instance, nullptr);
    void *state = nullptr;
    uint32_t mode = 0;
    ASSERT_EQ(fmuGetState(r.instance, &state, kFmuStepMode), 0);
    FmuStateSnapshot &s = *static_cast<FmuStateSnapshot *>(state);
    auto *idum = static_cast<int32_t *>(s.vectors[kFmuStateMethodIntegerWork]);
    auto *dum = static_cast<double *>(s.vectors[kFmuStateMethodRealWork]);
    ASSERT_NE(idum, nullptr);
    ASSERT_NE(dum, nullptr);
    c.change(idum, dum);
    MessageCapture::calls().clear();
    EXPECT_EQ(fmuSetState(r.instance, state, &mode), kFmuStateDimensionMismatch);
    EXPECT_EQ(textsAt(kMessageError),
              (std::vector<std::string>{"setFMUState: the state does not fit this instance (the "
                                        "history in the method's work arrays)\n",
                                        "setFMUState: Dimension mismatch between fmuStates"}));
    for (int k = 1; k <= 20; ++k) {
      ASSERT_EQ(fmuDoStepTo(r.instance, 0.3 + 0.1 * k), kFmuStepEndReached)
          << "step " << k << "\n" << MessageCapture::take();
    }
    EXPECT_EQ(fmuFreeState(r.instance, &state), 0);
  }
}

// A state of each family's method, its image forged (check word recomputed) in a
// word the next call would index or size with (or step from): refused, naming
// what does not fit, and the instance runs on with its own state for 20 steps.
// The same for the method of a state taken before the initialization, which the
// initialization would set up. The DASSL family's words are held to the rule its
// continuations apply: words that rule once held only on a call that steps (the
// matrix state, the unit roundoff, PSI(1)), and the time, step and matrix type
// it holds on every call, were read from an image, after which every step but
// the first few failed ("INFO(1) = 1, but integrator was not initialized").
TEST(ForgedImagesOfEachMethod, AreRefusedWhereTheNextCallWouldIndexWithThem) {
  using Forge = std::function<void(Bytes &, const FmuStateSnapshot &)>;
  // Element k (1-based) of the copy of the method's integer work array.
  auto work = [](int k, int32_t value) -> Forge {
    return [k, value](Bytes &image, const FmuStateSnapshot &s) {
      const size_t at = vectorIn(image, s, kFmuStateMethodIntegerWork);
      state_image::put(image, at + sizeof(int32_t) * (k - 1), value);
    };
  };
  // A word of the instance record.
  auto record = [](int32_t &(*get)(dsInstance &), int32_t value) -> Forge {
    return [get, value](Bytes &image, const FmuStateSnapshot &) {
      state_image::put(image, state_image::items(image)[0].offset + offsetIn<dsInstance>(get),
                       value);
    };
  };
  // Element k (1-based) of the copy of the method's real work array, the value
  // made from the one the state holds.
  auto dum = [](int k, double (*value)(double)) -> Forge {
    return [k, value](Bytes &image, const FmuStateSnapshot &s) {
      const size_t at = vectorIn(image, s, kFmuStateMethodRealWork, true);
      const double held = static_cast<const double *>(s.vectors[kFmuStateMethodRealWork])[k - 1];
      state_image::put(image, at + sizeof(double) * (k - 1), value(held));
    };
  };
  // A real word of the instance record.
  auto real = [](double &(*get)(dsInstance &), double value) -> Forge {
    return [get, value](Bytes &image, const FmuStateSnapshot &) {
      state_image::put(image, state_image::items(image)[0].offset + offsetIn<dsInstance>(get),
                       value);
    };
  };
  // The start word INFO(1) of the instance record.
  auto startWord = [](int32_t value) -> Forge {
    return [value](Bytes &image, const FmuStateSnapshot &) {
      state_image::put(image,
                       state_image::items(image)[0].offset +
                           offsetIn<dsInstance>([](dsInstance &i) -> int32_t & {
                             return i.driver.INFO[kInfoStart - 1];
                           }),
                       value);
    };
  };
  const char *const kInstanceWords = "an integrator's order, work-array position, time or step";
  const char *const kHistory = "the history in the method's work arrays";
  const struct {
    int32_t method;
    bool initialized;
    const char *what;
    const char *part;
    Forge forge;
    bool analyticJacobian = false;
  } cases[] = {
      // The interpolation's coefficient buffers have 14 places: the order indexes them.
      {kMethodDeabm, true, "an order: DEABM's last, 5000",
       "the history in the method's work arrays", work(deabm::kKold, 5000)},
      {kMethodLsode2, true, "an index: a pivot of LSODE's kept factors",
       "the history in the method's work arrays", work(odepack::kPivots, 0x7f7f7f7f)},
      {kMethodOdassl, true, "an index: a pivot of ODASSL's kept factors of G1",
       "the history in the method's work arrays", work(dassl::kOdasslPivots, 1 << 28)},
      // EULER's real work array holds one stage; RKFIX4's order would write seven.
      {kMethodEuler, true, "an order: the fixed-step method's",
       "the history in the method's work arrays",
       record([](dsInstance &i) -> int32_t & { return i.driver.IINFO[kIinfoOrder - 1]; }, 4)},
      // LSODE's history stands at TN and is scaled by H at the next step.
      {kMethodLsode1, true, "a time: LSODE's TN, NaN", kInstanceWords,
       real([](dsInstance &i) -> double & { return i.integrator.odepack.lsode.TN; }, NAN)},
      {kMethodLsode1, true, "a step: LSODE's next, 0", kInstanceWords,
       real([](dsInstance &i) -> double & { return i.integrator.odepack.lsode.H; }, 0.0)},
      {kMethodLsode1, true, "a count: LSODE's steps before the next change of order, -1",
       kInstanceWords,
       record([](dsInstance &i) -> int32_t & { return i.integrator.odepack.lsode.IALTH; }, -1)},
      // The grid point a fixed-step continuation counts on from.
      {kMethodEuler, true, "an index: the fixed-step grid point, -1",
       "the history in the method's work arrays",
       record([](dsInstance &i) -> int32_t & { return i.driver.INFO[21 - 1]; }, -1)},
      {kMethodEuler, true, "an index: the fixed-step grid point, INT32_MAX",
       "the history in the method's work arrays",
       record([](dsInstance &i) -> int32_t & { return i.driver.INFO[21 - 1]; }, INT32_MAX)},
      {kMethodDassl, true, "a state: DASSL's matrix state, 2", kHistory, work(dassl::kJcalc, 2)},
      {kMethodDassl, true, "a state: DASSL's matrix state, -2", kHistory,
       work(dassl::kJcalc, -2)},
      {kMethodDassl, true, "a state: DASSL's matrix state, INT32_MAX", kHistory,
       work(dassl::kJcalc, INT32_MAX)},
      {kMethodDassl, true, "a phase: DASSL's, 2", kHistory, work(dassl::kPhase, 2)},
      {kMethodDassl, true, "a type: DASSL's matrix from a Jacobian the run has not", kHistory,
       work(dassl::kMatrixType, 1)},
      {kMethodDassl, true, "a type: DASSL's matrix and INFO(5) from a Jacobian the model has not",
       kHistory,
       [](Bytes &image, const FmuStateSnapshot &s) {
         const size_t at = vectorIn(image, s, kFmuStateMethodIntegerWork);
         state_image::put(image, at + sizeof(int32_t) * (dassl::kMatrixType - 1), int32_t{1});
         state_image::put(image,
                          state_image::items(image)[0].offset +
                              offsetIn<dsInstance>([](dsInstance &i) -> int32_t & {
                                return i.driver.INFO[kInfoAnalyticJac - 1];
                              }),
                          int32_t{1});
       }},
      {kMethodDassl, true, "a type: DASSL's matrix by differences where the run has a Jacobian",
       kHistory, work(dassl::kMatrixType, 2), true},
      {kMethodDassl, true, "a roundoff: DASSL's, 1e-10", kHistory,
       dum(dassl::kUround, [](double) { return 1e-10; })},
      {kMethodDassl, true, "a roundoff: DASSL's, 0", kHistory,
       dum(dassl::kUround, [](double) { return 0.0; })},
      {kMethodDassl, true, "a step: DASSL's last, PSI(1) = -1", kHistory,
       dum(dassl::kPsi, [](double) { return -1.0; })},
      {kMethodDassl, true, "a step: DASSL's last, PSI(1) = 0", kHistory,
       dum(dassl::kPsi, [](double) { return 0.0; })},
      {kMethodDassl, true, "a step: DASSL's next, its sign flipped", kHistory,
       dum(dassl::kH, [](double h) { return -h; })},
      {kMethodDassl, true, "a step: DASSL's next, 1e300", kHistory,
       dum(dassl::kH, [](double) { return 1e300; })},
      {kMethodDassl, true, "a time: DASSL's TN, the lowest double", kHistory,
       dum(dassl::kTn, [](double) { return -DBL_MAX; })},
      {kMethodDassl, true, "a time: DASSL's TN, 1 behind T", kHistory,
       dum(dassl::kTn, [](double tn) { return tn - 1.0; })},
      {kMethodDassl, true, "a start: DASSL's, none", kHistory,
       dum(dassl::kStarted, [](double) { return 0.0; })},
      // A positive subnormal H was taken up and every step after the first few
      // failed ("the corrector could not converge" with H = 2.5e-310); like an H
      // too small to move TN at all (1e-300 at 0.3), it is no step the method
      // leaves.
      {kMethodDassl, true, "a step: DASSL's next, 1e-309", kHistory,
       dum(dassl::kH, [](double) { return 1e-309; })},
      {kMethodDassl, true, "a step: DASSL's next, 1e-312", kHistory,
       dum(dassl::kH, [](double) { return 1e-312; })},
      {kMethodDassl, true, "a step: DASSL's next, the smallest subnormal", kHistory,
       dum(dassl::kH, [](double) { return std::numeric_limits<double>::denorm_min(); })},
      {kMethodDassl, true, "a step: DASSL's next, the largest subnormal", kHistory,
       dum(dassl::kH, [](double) { return std::nextafter(DBL_MIN, 0.0); })},
      {kMethodDassl, true, "a step: DASSL's next, 1e-300", kHistory,
       dum(dassl::kH, [](double) { return 1e-300; })},
      {kMethodOdassl, true, "a step: ODASSL's next, 1e-309", kHistory,
       dum(dassl::kH, [](double) { return 1e-309; })},
      // The start word: every entry refuses any but 0, 1 and -1 at every call
      // ("INFO(1) = 2 ...") and the run fails at every step.
      {kMethodDassl, true, "a start word: INFO(1) = 2", kHistory, startWord(2)},
      {kMethodDassl, true, "a start word: INFO(1) = 127", kHistory, startWord(127)},
      {kMethodDassl, true, "a start word: INFO(1) = 255", kHistory, startWord(255)},
      {kMethodDassl, true, "a start word: INFO(1) = INT32_MAX", kHistory, startWord(INT32_MAX)},
      {kMethodDassl, true, "a start word: INFO(1) = INT32_MIN", kHistory, startWord(INT32_MIN)},
      {kMethodDeabm, true, "a start word: DEABM's INFO(1) = 2", kHistory, startWord(2)},
      {kMethodEuler, true, "a start word: EULER's INFO(1) = -2", kHistory, startWord(-2)},
      {kMethodOdassl, true, "a state: ODASSL's matrix state, 2", kHistory,
       work(dassl::kOdasslRootSlots.jcalc, 2)},
      {kMethodOdassl, true, "a roundoff: ODASSL's, 1e-10", kHistory,
       dum(dassl::kUround, [](double) { return 1e-10; })},
      // The two states' step follows their derivatives in DOPRI's real work array;
      // one that cannot move T once ran without end.
      {kMethodDopri5, true, "a step: DOPRI5's next, 1e-321", kHistory,
       dum(3, [](double) { return 1e-321; })},
      {kMethodGrk4t, true, "a direction: GRK4T's, 0", kHistory,
       dum(grk4t::kDirection, [](double) { return 0.0; })},
      // DEABM's unit roundoff 2U follows its coefficient rows: DUM(21 n + 123),
      // after TOLD, the T its last call returned, which the next call must pass
      // (message 26).
      {kMethodDeabm, true, "a roundoff: DEABM's, 1e-10", kHistory,
       dum(21 * 2 + 123, [](double) { return 1e-10; })},
      {kMethodDeabm, true, "a time: DEABM's TOLD, 1 behind T", kHistory,
       dum(21 * 2 + 121, [](double told) { return told - 1.0; })},
      {kMethodDassl, false, "the method: DEABM's before the initialization",
       "the integration method or its work arrays",
       record([](dsInstance &i) -> int32_t & { return i.input.experiment.Algorithm; },
              kMethodDeabm)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    MethodRun r(c.method, c.initialized, c.analyticJacobian);
    ASSERT_NE(r.instance, nullptr);
    void *state = nullptr;
    ASSERT_EQ(fmuGetState(r.instance, &state, c.initialized ? kFmuStepMode : kFmuInstantiated), 0);
    Bytes forged = imageOf(r.instance, state);
    c.forge(forged, *static_cast<FmuStateSnapshot *>(state));
    state_image::reseal(forged);
    MessageCapture::calls().clear();
    void *read = nullptr;
    EXPECT_EQ(fmuDeserializeState(r.instance, forged.data(), forged.size(), &read), 1);
    EXPECT_EQ(read, nullptr);
    const std::vector<std::string> warnings = textsAt(kMessageWarning);
    EXPECT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.empty() ? "" : warnings.front(),
              std::string("fmi2SerializeFMUstate: the image does not fit this instance (") +
                  c.part + ")\n");
    if (read != nullptr) fmuFreeState(r.instance, &read);  // not restored: never stepped
    if (!c.initialized) {
      EXPECT_EQ(fmuInitialize(r.instance), 1) << MessageCapture::take();
      EXPECT_EQ(r.instance->settings.algorithm, c.method);
    }
    for (int k = 1; k <= 20; ++k) {
      ASSERT_EQ(fmuDoStepTo(r.instance, 0.3 + 0.1 * k), kFmuStepEndReached)
          << "step " << k << "\n" << MessageCapture::take();
    }
    EXPECT_EQ(fmuFreeState(r.instance, &state), 0);
  }
}

// A fixed-step continuation takes its order from IINFO: the orders 1 to 4 that
// the methods have are read, 0 and 5 refused (a state of RKFIX4, whose real
// work array holds the stages of every order; EULER's holds one stage).
TEST(ForgedImagesOfEachMethod, HoldAFixedStepOrderAtBothEdges) {
  constexpr int32_t kMethodRkfix4 = kMethodEuler + 3;  // EULER, RKFIX2, RKFIX3, RKFIX4
  const struct {
    int32_t method;
    int32_t order;
    int32_t result;
  } cases[] = {
      {kMethodEuler, 0, 1}, {kMethodEuler, 1, 0}, {kMethodRkfix4, 4, 0}, {kMethodRkfix4, 5, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.method * 10 + c.order);
    MethodRun r(c.method);
    ASSERT_NE(r.instance, nullptr);
    void *state = nullptr, *read = nullptr;
    ASSERT_EQ(fmuGetState(r.instance, &state, kFmuStepMode), 0);
    Bytes forged = imageOf(r.instance, state);
    state_image::put(forged,
                     state_image::items(forged)[0].offset +
                         offsetIn<dsInstance>([](dsInstance &i) -> int32_t & {
                           return i.driver.IINFO[kIinfoOrder - 1];
                         }),
                     c.order);
    state_image::reseal(forged);
    EXPECT_EQ(fmuDeserializeState(r.instance, forged.data(), forged.size(), &read), c.result)
        << MessageCapture::take();
    if (read != nullptr) {
      EXPECT_EQ(fmuFreeState(r.instance, &read), 0);
    }
    EXPECT_EQ(fmuFreeState(r.instance, &state), 0);
  }
}

}  // namespace
