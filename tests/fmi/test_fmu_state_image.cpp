// Serialized images of FMU-state snapshots: size, serialization into the
// importer's buffer and back, the messages of every failure, images that must be
// refused, and tpl's fatal errors.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fmi/fmu_state.h"
#include "fmi/fmu_state_internal.h"
#include "fmi/tpl_library.h"
#include "fmu_state_fixture.h"
#include "runtime/error_recovery.h"
#include "runtime/messages.h"
#include "simulator/simulation_end.h"
#include "support/fresh_process.h"
#include "support/heap_counter.h"
#include "support/own_tpl.h"

using namespace fmi_test;

namespace {

using Bytes = std::vector<unsigned char>;

class Images : public StateInstance {
 protected:
  void SetUp() override {
    StateInstance::SetUp();
    ASSERT_EQ(fmuDoStepTo(instance, 1.0), kFmuStepEndReached);
    ASSERT_EQ(fmuGetState(instance, &state, kFmuStepMode), 0);
    MessageCapture::calls().clear();
  }
  Bytes image(void *s) {
    size_t size = 0;
    EXPECT_EQ(fmuSerializedStateSize(instance, s, &size), 0);
    Bytes bytes(size);
    EXPECT_EQ(fmuSerializeState(instance, s, bytes.data(), bytes.size()), 0);
    return bytes;
  }
  // gain.y, the time and the state at the ends of four further steps.
  std::vector<double> continuation() {
    std::vector<double> values;
    for (double t : {1.25, 1.5, 1.75, 2.0}) {
      EXPECT_EQ(fmuDoStepTo(instance, t), kFmuStepEndReached);
      values.push_back(get(kGainY));
      values.push_back(get(kTime));
      values.push_back(get(kDummyState));
    }
    return values;
  }
};

TEST_F(Images, AnImageRestoresLikeItsSnapshot) {
  const Bytes bytes = image(state);
  ASSERT_GT(bytes.size(), sizeof(dsInstance));
  ASSERT_EQ(fmuDeserializeState(instance, bytes.data(), bytes.size(), &other), 0);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(currentInstance, nullptr);
  EXPECT_TRUE(MessageCapture::calls().empty());
  const std::vector<double> reference = continuation();
  set(kU, 5.0);
  ASSERT_EQ(fmuDoStepTo(instance, 3.0), kFmuStepEndReached);
  ASSERT_EQ(fmuSetState(instance, other, &mode), 0);
  EXPECT_EQ(mode, kFmuStepMode);
  EXPECT_DOUBLE_EQ(get(kTime), 1.0);
  EXPECT_EQ(get(kGainY), 6.0);
  EXPECT_EQ(continuation(), reference);
  // Deserializing again into the same snapshot refills it in place.
  void *const same = other;
  ASSERT_EQ(fmuDeserializeState(instance, bytes.data(), bytes.size(), &other), 0);
  EXPECT_EQ(other, same);
  EXPECT_EQ(image(other), bytes);
}

TEST_F(Images, TheSizeIsThatOfEachSnapshot) {
  size_t full = 0, reduced = 0, again = 0;
  ASSERT_EQ(fmuSerializedStateSize(instance, state, &full), 0);
  // A second snapshot whose arrays differ: no Jacobian.
  ASSERT_EQ(fmuGetState(instance, &other, kFmuStepMode), 0);
  dsInstance &image = snapshot(other).image;
  for (double **m : {&image.jacobian.A, &image.jacobian.B, &image.jacobian.C, &image.jacobian.D}) {
    std::free(*m);
    *m = nullptr;
  }
  ASSERT_EQ(fmuSerializedStateSize(instance, other, &reduced), 0);
  EXPECT_LT(reduced, full);
  Bytes bytes(reduced);
  EXPECT_EQ(fmuSerializeState(instance, other, bytes.data(), bytes.size()), 0);
  ASSERT_EQ(fmuSerializedStateSize(instance, state, &again), 0);
  EXPECT_EQ(again, full);
}

TEST_F(Images, ATooSmallBufferFailsAfterTplNamesTheSize) {
  size_t size = 0;
  ASSERT_EQ(fmuSerializedStateSize(instance, state, &size), 0);
  Bytes bytes(size - 1);
  EXPECT_EQ(fmuSerializeState(instance, state, bytes.data(), bytes.size()), 1);
  EXPECT_EQ(textsAt(kMessageWarning),
            (std::vector<std::string>{"tpl_dump: buffer too small, need " + std::to_string(size) +
                                          " bytes\n",
                                      "SerializeFMUstate: tpl_dump failed\n"}));
  EXPECT_EQ(currentInstance, nullptr);
}

TEST_F(Images, MissingArgumentsAndAnInstanceThatCannotStart) {
  const Bytes bytes = image(state);
  size_t size = 0;
  MessageCapture::calls().clear();
  struct Case {
    const char *text;
    std::function<int32_t()> call;
  };
  const Case cases[] = {
      {"SerializedFMUstateSize: called with fmuState == NULL\n",
       [&] { return fmuSerializedStateSize(instance, nullptr, &size); }},
      {"SerializedFMUstateSize: called with size == NULL\n",
       [&] { return fmuSerializedStateSize(instance, state, nullptr); }},
      {"SerializeFMUstate: called with fmuState == NULL\n",
       [&] { return fmuSerializeState(instance, nullptr, &size, sizeof size); }},
      {"SerializeFMUstate: called with serializedState == NULL\n",
       [&] { return fmuSerializeState(instance, state, nullptr, 8); }},
      {"fmi2SerializeFMUstate: called with serializedState == NULL\n",
       [&] { return fmuDeserializeState(instance, nullptr, 8, &other); }},
      {"fmi2SerializeFMUstate: called with FMUstate == NULL\n",
       [&] { return fmuDeserializeState(instance, bytes.data(), bytes.size(), nullptr); }},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.call(), 1) << c.text;
    EXPECT_EQ(textsAt(kMessageWarning), std::vector<std::string>{c.text});
    MessageCapture::calls().clear();
  }
  EXPECT_EQ(other, nullptr);

  // A fresh instance whose initialization is refused: reading the image of a
  // run leaves it as it is; restoring that state needs the initialization, which
  // fails and changes nothing.
  ASSERT_EQ(fmuFreeState(instance, &state), 0);
  fmuFreeInstance(instance, 0, nullptr, 0);
  instance = fmuInstantiate(modelInterfaceGet(), nullptr, nullptr, "tarvane", nullptr, nullptr,
                            MessageCapture::receive, 1, "", 1, 8);
  ASSERT_NE(instance, nullptr);
  ExperimentRecord e;
  fmuGetExperiment(&e, instance);
  e.Tolerance = -1.0;
  fmuSetExperiment(instance, &e);
  MessageCapture::calls().clear();
  EXPECT_EQ(fmuDeserializeState(instance, bytes.data(), bytes.size(), &other), 0)
      << MessageCapture::take();
  EXPECT_EQ(instance->declarations.initialized, 0);
  uint32_t mode = kFmuInstantiated;
  EXPECT_EQ(fmuSetState(instance, other, &mode), kFmuStateInitializationFailed);
  EXPECT_EQ(mode, kFmuInstantiated);
  EXPECT_EQ(textsAt(kMessageError).back(),
            "setFMUState: Internal initialization failed, ty calling setupExperiment "
            "and enterInitializationMode before this function");
  EXPECT_EQ(fmuFreeState(instance, &other), 0);
}

TEST_F(Images, ImagesThatDoNotFitThisBuildAreRefused) {
  const Bytes good = image(state);
  FmuStateSnapshot &s = snapshot(state);
  // An image of the snapshot with one thing changed that a good image never has.
  auto imageWith = [&](const std::function<void()> &change, const std::function<void()> &undo) {
    change();
    Bytes bytes = image(state);
    undo();
    return bytes;
  };
  // The checks behind the check word: images made otherwise, then sealed.
  const TplLibrary &tpl = *tplLibrary();
  auto sealed = [](Bytes bytes) {
    bytes.resize(bytes.size() + kImageTrailerBytes);
    bytes[bytes.size() - kImageTrailerBytes] = kImageInitialized;
    fmuStateImageSeal(bytes.data(), bytes.size());
    return bytes;
  };
  // An image whose first block is 8 bytes short, as another build would write it.
  auto shortBlock = [&] {
    fmuStatePointerStash stash{};
    fmuStateStashSave(&stash, &s);
    tpl_bin blocks[3];
    tpl_node *map = createTplMap(&s, &blocks[0], &blocks[1], &blocks[2], &stash);
    blocks[0].sz -= 8;
    EXPECT_EQ(tpl.pack(map, 0), 0);
    size_t size = 0;
    tpl.dump(map, TPL_GETSIZE, &size);
    Bytes bytes(size);
    EXPECT_EQ(tpl.dump(map, TPL_MEM | TPL_PREALLOCD, bytes.data(), bytes.size()), 0);
    tpl.free(map);
    return sealed(bytes);
  };
  auto foreign = [&] {
    int32_t numbers[4] = {1, 2, 3, 4};
    tpl_node *map = tpl.map(const_cast<char *>("i#"), numbers, 4);
    tpl.pack(map, 0);
    void *data = nullptr;
    size_t size = 0;
    tpl.dump(map, TPL_MEM, &data, &size);
    Bytes bytes(static_cast<unsigned char *>(data), static_cast<unsigned char *>(data) + size);
    std::free(data);
    tpl.free(map);
    return sealed(bytes);
  };
  auto stampFlipped = [&] {
    Bytes bytes = good;
    const uint64_t stamp = fmuStateLayoutStamp();
    auto *p = reinterpret_cast<const unsigned char *>(&stamp);
    auto at = std::search(bytes.begin(), bytes.end(), p, p + sizeof stamp);
    EXPECT_NE(at, bytes.end());
    if (at != bytes.end()) *at ^= 0x01;
    fmuStateImageSeal(bytes.data(), bytes.size());
    return bytes;
  };
  DriverState &d = s.image.driver;
  DelayBuffer &delay = s.modelData->delays[0];
  const struct {
    const char *what;
    Bytes bytes;
  } cases[] = {
      {"empty", Bytes(good.begin(), good.begin())},
      {"truncated", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"longer", [&] { Bytes b = good; b.resize(b.size() + 16, 0); return b; }()},
      {"not tpl", Bytes(4096, 0x5A)},
      {"another tpl format", foreign()},
      {"another layout stamp", stampFlipped()},
      {"a block of another length", shortBlock()},
      {"a work length that is not the vector's",
       imageWith([&] { d.LDUM += 1; }, [&] { d.LDUM -= 1; })},
      {"states beyond the declared ones",
       imageWith([&] { d.size.NX += 1; }, [&] { d.size.NX -= 1; })},
      {"a delay ring index outside the ring",
       imageWith([&] { delay.head = delay.size; }, [&] { delay.head = 0; })},
      {"a mode no binding has",
       imageWith([&] { s.image.fmuState.savedMode = 77; }, [&] { s.image.fmuState.savedMode = 3; })},
  };
  ASSERT_EQ(fmuGetState(instance, &other, kFmuStepMode), 0);
  for (const auto &c : cases) {
    MessageCapture::calls().clear();
    void *fresh = nullptr;
    const int32_t depth = *jumpStackDepth();
    // Never a null address: an empty image still lies somewhere.
    const unsigned char *data = c.bytes.empty() ? good.data() : c.bytes.data();
    EXPECT_EQ(fmuDeserializeState(instance, data, c.bytes.size(), &fresh), 1) << c.what;
    EXPECT_EQ(fresh, nullptr) << c.what << ": the snapshot it made is released again";
    EXPECT_EQ(*jumpStackDepth(), depth);
    EXPECT_EQ(currentInstance, nullptr);
    const std::vector<std::string> warnings = textsAt(kMessageWarning);
    ASSERT_FALSE(warnings.empty()) << c.what;
    EXPECT_EQ(warnings.back(), "fmi2SerializeFMUstate: tpl_load failed\n") << c.what;
    // An existing snapshot refuses it alike and stays a snapshot that can be freed.
    EXPECT_EQ(fmuDeserializeState(instance, data, c.bytes.size(), &other), 1) << c.what;
    EXPECT_NE(other, nullptr);
  }
  EXPECT_EQ(fmuDeserializeState(instance, good.data(), good.size(), &other), 0);
}

TEST_F(Images, StringParametersTravelUpTo500CharactersAndAMissingOneAsEmpty) {
  // The model has no string parameters: give the instance two, as a model with
  // string parameters has them, so that its states carry them.
  CosimState &c = instance->cosim;
  for (int32_t i = 0; i < c.stringBufferCount; ++i) std::free(c.stringBuffers[i]);
  std::free(c.stringBuffers);
  c.stringBufferCount = 2;
  c.stringBuffers = static_cast<char **>(std::calloc(3, sizeof(char *)));
  c.stringBuffers[0] = static_cast<char *>(std::calloc(501, 1));
  const std::string long500(500, 'q');
  std::strncpy(c.stringBuffers[0], long500.c_str(), 500);
  void *taken = nullptr;
  ASSERT_EQ(fmuGetState(instance, &taken, kFmuStepMode), 0);
  const Bytes bytes = image(taken);
  ASSERT_EQ(fmuFreeState(instance, &taken), 0);
  c.stringBuffers[1] = static_cast<char *>(std::calloc(501, 1));
  for (char *text : {c.stringBuffers[0], c.stringBuffers[1]}) std::strcpy(text, "old");
  ASSERT_EQ(fmuGetState(instance, &other, kFmuStepMode), 0);
  EXPECT_EQ(std::string(snapshot(other).image.cosim.stringBuffers[1]), "old");
  ASSERT_EQ(fmuDeserializeState(instance, bytes.data(), bytes.size(), &other), 0);
  EXPECT_EQ(std::string(snapshot(other).image.cosim.stringBuffers[0]), long500);
  EXPECT_EQ(std::string(snapshot(other).image.cosim.stringBuffers[1]), "");
  ASSERT_EQ(fmuSetState(instance, other, &mode), 0);
  ASSERT_EQ(instance->cosim.stringBufferCount, 2);
  EXPECT_EQ(std::string(instance->cosim.stringBuffers[0]), long500);
}

// tpl ends a call by its fatal hook when its allocation fails.
void *refuse(size_t) { return nullptr; }

TEST_F(Images, AFatalTplErrorEndsTheEntryWithThree) {
  const Bytes bytes = image(state);
  size_t size = 0;
  Bytes buffer(bytes.size());
  struct Case {
    const char *name;
    std::function<int32_t()> call;
  };
  const Case cases[] = {
      {"SerializedFMUstateSize", [&] { return fmuSerializedStateSize(instance, state, &size); }},
      {"SerializeFMUstate",
       [&] { return fmuSerializeState(instance, state, buffer.data(), buffer.size()); }},
      {"fmi2SerializeFMUstate",
       [&] { return fmuDeserializeState(instance, bytes.data(), bytes.size(), &other); }},
  };
  for (const Case &c : cases) {
    for (int32_t depth : {0, 1}) {
      MessageCapture::calls().clear();
      fmu_state_detail::tplAllocate = refuse;
      int32_t result = -1;
      auto call = [&] {
        result = c.call();
        EXPECT_EQ(*jumpStackDepth(), depth) << c.name;
      };
      if (depth == 0) {
        call();
      } else {
        runGuarded(call);
      }
      fmu_state_detail::tplAllocate = std::malloc;
      EXPECT_EQ(result, 3) << c.name;
      EXPECT_EQ(*jumpStackDepth(), 0);
      EXPECT_EQ(currentInstance, nullptr);
      const std::vector<std::string> warnings = textsAt(kMessageWarning);
      ASSERT_FALSE(warnings.empty());
      EXPECT_EQ(warnings.back(), std::string(c.name) + ": Fatal Error with tpl\n");
      EXPECT_EQ(other, nullptr);
    }
  }
  // Afterwards everything works again.
  EXPECT_EQ(image(state), bytes);
}

// Importers take, restore, serialize and release states over and over: the heap
// in use returns to where it was, also after refused images and tpl's errors.
TEST_F(Images, StateAndImageCyclesLeaveNoHeapBehind) {
  const Bytes good = image(state);
  const Bytes cut(good.begin(), good.begin() + good.size() / 2);
  auto cycle = [&] {
    void *s = nullptr;
    ASSERT_EQ(fmuGetState(instance, &s, kFmuStepMode), 0);
    ASSERT_EQ(fmuSetState(instance, s, &mode), 0);
    ASSERT_EQ(image(s).size(), good.size());
    ASSERT_EQ(fmuFreeState(instance, &s), 0);
    ASSERT_EQ(fmuDeserializeState(instance, good.data(), good.size(), &s), 0);
    ASSERT_EQ(fmuDeserializeState(instance, cut.data(), cut.size(), &s), 1);
    ASSERT_EQ(fmuFreeState(instance, &s), 0);
    ASSERT_EQ(fmuDeserializeState(instance, cut.data(), cut.size(), &s), 1);
    fmu_state_detail::tplAllocate = refuse;
    ASSERT_EQ(fmuDeserializeState(instance, good.data(), good.size(), &s), 3);
    fmu_state_detail::tplAllocate = std::malloc;
    MessageCapture::calls().clear();
    MessageCapture::calls().shrink_to_fit();
  };
  cycle();  // first-use allocations
  const HeapCalls before = heapCalls();
  for (int k = 0; k < 5; ++k) cycle();
  const HeapCalls after = heapCalls();
  EXPECT_GT(after.allocations, before.allocations);
  EXPECT_EQ(after.allocations - before.allocations, after.releases - before.releases);
}

int foreignOops(const char *, ...) { return 0; }

// When the process gets a libtpl of its own (an importer that links it, or loads
// it later): never, before the run-time's copy is loaded, or after.
enum class OwnTplComes { kNever, kBefore, kAfter };
std::string ownTplName(const ::testing::TestParamInfo<OwnTplComes> &info) {
  const char *names[] = {"None", "LoadedBefore", "LoadedAfter"};
  return names[static_cast<int>(info.param)];
}

class TplBeside : public Images, public ::testing::WithParamInterface<OwnTplComes> {};

size_t allocations;
void *countedAllocation(size_t size) {
  ++allocations;
  return std::malloc(size);
}

// Whatever libtpl the process has of its own, the run-time's copy is another,
// with the run-time's hooks: tpl's warnings reach the run-time's messages, tpl
// allocates through the run-time's allocation function, and a fatal tpl error
// returns to the entry's recovery point. The process's own libtpl keeps its hooks
// and works on. The copy brings no C library of its own.
TEST_P(TplBeside, TheRunTimesCopyHasItsOwnHooks) {
  inFreshProcess([&] {
    std::unique_ptr<OwnTpl> own;
    tpl_hook_t before{};
    auto loadOwn = [&] {
      own = std::make_unique<OwnTpl>();
      ASSERT_TRUE(own->loaded()) << dlerror();
      own->hook().oops = foreignOops;
      before = own->hook();
    };
    if (GetParam() == OwnTplComes::kBefore) {
      ASSERT_NO_FATAL_FAILURE(loadOwn());
    }
    const Bytes bytes = image(state);
    if (GetParam() == OwnTplComes::kAfter) {
      ASSERT_NO_FATAL_FAILURE(loadOwn());
    }

    MessageCapture::calls().clear();
    Bytes small(bytes.size() - 1);
    EXPECT_EQ(fmuSerializeState(instance, state, small.data(), small.size()), 1);
    const std::vector<std::string> warnings = textsAt(kMessageWarning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].rfind("tpl_dump: buffer too small, need ", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[1], "SerializeFMUstate: tpl_dump failed\n");
    allocations = 0;
    fmu_state_detail::tplAllocate = countedAllocation;
    EXPECT_EQ(fmuDeserializeState(instance, bytes.data(), bytes.size(), &other), 0);
    fmu_state_detail::tplAllocate = refuse;
    EXPECT_EQ(fmuDeserializeState(instance, bytes.data(), bytes.size(), &other), 3);
    fmu_state_detail::tplAllocate = std::malloc;
    EXPECT_GT(allocations, 0u);
    EXPECT_EQ(*jumpStackDepth(), 0);
    EXPECT_EQ(textsAt(kMessageWarning).back(), "fmi2SerializeFMUstate: Fatal Error with tpl\n");
    EXPECT_EQ(image(state), bytes);
    EXPECT_EQ(tplLibrary()->hook->fatal, &tplFatalHook);
    if (own != nullptr) {
      EXPECT_EQ(std::memcmp(&own->hook(), &before, sizeof before), 0);
      EXPECT_NE(tplLibrary()->hook, &own->hook());
      EXPECT_EQ(own->readGarbage(), -1);
      EXPECT_EQ(own->file().find("/proc/"), std::string::npos) << own->file();
    }
    EXPECT_EQ(mappedObjects("libc.so.6"), 1);
    // This process ends with the body: what the fixture made is released here.
    TearDown();
  });
}

INSTANTIATE_TEST_SUITE_P(OwnTpl, TplBeside,
                         ::testing::Values(OwnTplComes::kNever, OwnTplComes::kBefore,
                                           OwnTplComes::kAfter),
                         ownTplName);

// tpl's starting warning hook prints to standard output; the run-time's copy
// holds the hook that writes to the importer's logger instead.
TEST(TplHooks, TheStartingWarningHookPrintsToStandardOutputAndIsNotTheRunTimes) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(tplOopsHook("tpl: %s needs %d bytes, has %.1f\n", "image", 12, 2.5), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tpl: image needs 12 bytes, has 2.5\n");
  ASSERT_NE(tplLibrary(), nullptr);
  EXPECT_EQ(tplLibrary()->hook->oops, &tplMessageHook);
}

// Any one changed byte, wherever it lies, and any cut or added byte make the image
// refused; the intact image restores exactly.
TEST_F(Images, AChangedImageIsRefusedWhereverItChanged) {
  const Bytes good = image(state);
  ASSERT_EQ(fmuGetState(instance, &other, kFmuStepMode), 0);
  std::vector<size_t> positions;
  for (size_t at = 0; at < good.size(); at += good.size() / 211 + 1) positions.push_back(at);
  for (size_t back = 1; back <= 64; ++back) positions.push_back(good.size() - back);
  for (size_t at : positions) {
    Bytes bytes = good;
    bytes[at] ^= static_cast<unsigned char>(1u << (at % 8));
    ASSERT_EQ(fmuDeserializeState(instance, bytes.data(), bytes.size(), &other), 1) << at;
  }
  EXPECT_EQ(textsAt(kMessageWarning).front(), "not a valid tpl file\n");
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_EQ(fmuDeserializeState(instance, longer.data(), longer.size(), &other), 1);
  EXPECT_EQ(fmuDeserializeState(instance, good.data(), good.size() - 1, &other), 1);
  ASSERT_EQ(fmuDeserializeState(instance, good.data(), good.size(), &other), 0);
  EXPECT_EQ(image(other), good);
}

}  // namespace
