// Serialized images of FMU-state snapshots, in tpl's format: three raw blocks
// (the instance image, the model data, the initial rows) followed by the arrays
// the snapshot holds, and after tpl's image a check word over it, so that a
// changed image is refused before it is read. The blocks are memory images of
// the records, so an image is read back only where they keep their layout (its
// layout stamp), whichever build wrote it; it carries no references, and every
// block length and count is checked before anything is copied out of it.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "driver/steady_state.h"
#include "fmi/cosim_internal.h"
#include "fmi/fmi_entry_table.h"
#include "fmi/fmu_state.h"
#include "fmi/fmu_state_internal.h"
#include "fmi/tpl_library.h"
#include "integrators/common/lengths.h"
#include "model/tarvane_model.h"
#include "runtime/c_locale.h"
#include "runtime/error_recovery.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "simulator/simulation_end.h"

namespace fmu_state_detail {
void *(*tplAllocate)(size_t size) = std::malloc;
}  // namespace fmu_state_detail

namespace {

constexpr int32_t kImageFailed = 1;
constexpr int32_t kImageTplFatal = 3;

__attribute__((format(printf, 2, 3))) void say(int32_t level, const char *format, ...) {
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  locVsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  dsMessage(level, line);
}

// The private tpl; null, with a message, when it cannot be loaded.
const TplLibrary *loadedTpl(const char *name) {
  char why[256];
  const TplLibrary *tpl = tplLibrary(why, sizeof why);
  if (tpl == nullptr) say(kMessageWarning, "%s: the tpl library cannot be loaded: %s\n", name, why);
  return tpl;
}

void sayNotInitialized(const char *name) {
  say(kMessageError,
      "%s: Internal initialization failed, ty calling setupExperiment and "
      "enterInitializationMode before this function",
      name);
}

// A heap block released when the scope ends.
template <class T>
struct HeapBlock {
  explicit HeapBlock(size_t bytes) : data(static_cast<T *>(std::calloc(1, bytes > 0 ? bytes : 1))) {}
  ~HeapBlock() { std::free(data); }
  HeapBlock(const HeapBlock &) = delete;
  HeapBlock &operator=(const HeapBlock &) = delete;
  T *data;
};

// The scalars that go with the arrays a snapshot owns through its image.
void copyOwnedScalars(dsInstance &to, const dsInstance &from) {
  to.fmuState = from.fmuState;
  to.declarations.rowCount = from.declarations.rowCount;
  to.cosim.stringBufferCount = from.cosim.stringBufferCount;
  to.cosim.savedOutputCount = from.cosim.savedOutputCount;
  to.cosim.savedOutputTime = from.cosim.savedOutputTime;
  to.cosim.inputDerivativeCount = from.cosim.inputDerivativeCount;
  to.cosim.inputDerivativeOrder = from.cosim.inputDerivativeOrder;
  to.cosim.inputDerivativeTime = from.cosim.inputDerivativeTime;
  to.jacobian.nx = from.jacobian.nx;
  to.jacobian.nu = from.jacobian.nu;
  to.jacobian.ny = from.jacobian.ny;
}

// --- Writing ---

// Packs the snapshot and dumps it into `buffer` of `size` bytes, or (null buffer)
// writes the image's size to *needed.
int32_t dumpImage(const char *name, FmuStateSnapshot *s, void *buffer, size_t size,
                  size_t *needed) {
  fmuStatePointerStash stash{};
  fmuStateStashSave(&stash, s);
  // Blocks 1 and 2 as an image carries them: the carried words, no references.
  const int64_t modelSize = modelDataSize();
  HeapBlock<dsInstance> instanceBlock(sizeof(dsInstance));
  HeapBlock<ModelData> modelBlock(static_cast<size_t>(modelSize));
  if (instanceBlock.data == nullptr || modelBlock.data == nullptr || s->modelData == nullptr) {
    say(kMessageWarning, "%s: createTplMap failed\n", name);
    return kImageFailed;
  }
  fmuStateCopyPlainGroups(*instanceBlock.data, s->image);
  copyOwnedScalars(*instanceBlock.data, s->image);
  std::memcpy(static_cast<void *>(modelBlock.data), s->modelData, static_cast<size_t>(modelSize));
  fmuStateClearModelReferences(*modelBlock.data);

  const TplLibrary *tpl = loadedTpl(name);
  if (tpl == nullptr) return kImageFailed;
  tpl_node *map = nullptr;
  tpl_bin blocks[3] = {};
  int32_t result = 0;
  const int32_t unwound = runGuarded([&] {
    map = createTplMap(s, &blocks[0], &blocks[1], &blocks[2], &stash);
    if (map == nullptr) {
      say(kMessageWarning, "%s: createTplMap failed\n", name);
      result = kImageFailed;
      return;
    }
    blocks[0].addr = instanceBlock.data;
    blocks[1].addr = modelBlock.data;
    if (tpl->pack(map, 0) != 0) {
      say(kMessageWarning, "%s: tpl_pack failed\n", name);
      result = kImageFailed;
      return;
    }
    // tpl's image, then the trailer.
    size_t tplSize = 0;
    bool dumped = tpl->dump(map, TPL_GETSIZE, &tplSize) == 0;
    const size_t total = tplSize + kImageTrailerBytes;
    if (dumped && buffer == nullptr) *needed = total;
    if (dumped && buffer != nullptr) {
      if (size < total) {
        say(kMessageWarning, "tpl_dump: buffer too small, need %zu bytes\n", total);
        dumped = false;
      } else {
        dumped = tpl->dump(map, TPL_MEM | TPL_PREALLOCD, buffer, tplSize) == 0;
        auto *bytes = static_cast<unsigned char *>(buffer);
        uint64_t flags = fmuStateBeforeInitialization(*s) ? 0 : kImageInitialized;
        for (size_t k = 0; k < 8; ++k, flags >>= 8) bytes[tplSize + k] = flags & 0xFFu;
        if (dumped) fmuStateImageSeal(bytes, total);
      }
    }
    if (!dumped) {
      say(kMessageWarning, "%s: tpl_dump failed\n", name);
      result = kImageFailed;
    }
  });
  if (map != nullptr) tpl->free(map);
  if (unwound != 0) {
    say(kMessageWarning, "%s: Fatal Error with tpl\n", name);
    return kImageTplFatal;
  }
  return result;
}

// --- Reading ---

// The delay records of a model-data record.
DelayBuffer *delaysOf(ModelData *data, int32_t *count) {
  DelayBuffer *buffers = nullptr;
  *count = 0;
  if (data != nullptr) modelDelayBuffers(data, &buffers, count);
  return buffers;
}

using common::within;

// The counts of an image's instance block that size the arrays the map unpacked
// into: the snapshot's own (the rest of the block is held against the instance by
// fmuStateMisfit).
bool ownCountsFit(const dsInstance &b, const fmuStatePointerStash &own) {
  return b.declarations.rowCount == own.rowCount && within(b.input.ni, 0, own.rowCount) &&
         b.cosim.stringBufferCount == own.stringCount && b.jacobian.nx == own.nx &&
         b.jacobian.nu == own.nu && b.jacobian.ny == own.ny &&
         b.cosim.savedOutputCount == own.savedOutputCount &&
         b.cosim.inputDerivativeCount == own.inputDerivativeCount;
}

// The delay rings of an image's model block have the sizes of the snapshot's own
// storage, which the map sized the flattened delay data by.
bool delaysFit(ModelData &block, const DelayBuffer *own, int32_t count) {
  int32_t blockCount = 0;
  const DelayBuffer *records = delaysOf(&block, &blockCount);
  if (blockCount != count) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (records[i].size != (own[i].times != nullptr ? own[i].size : 0)) return false;
  }
  return true;
}

// What tpl allocated while unpacking, released when the read ends.
struct Unpacked {
  tpl_bin blocks[3] = {};
  bool blocksFromTpl = false;  // until then they name the snapshot's own records
  char **texts = nullptr;
  int32_t textCount = 0;
  ~Unpacked() {
    for (tpl_bin &b : blocks) {
      if (blocksFromTpl) std::free(b.addr);
    }
    for (int32_t i = 0; texts != nullptr && i < textCount; ++i) std::free(texts[i]);
    std::free(texts);
  }
};

// Gives the snapshot method work arrays as long as those of the image (the
// trailer cut off) of a state of a run: their counts are fixed in tpl's header, at
// the places the arrays of the snapshot that go before them leave (every method
// has a real work array; the fixed-step methods no integer one). A count no image
// of that size can hold, or arrays missing there, leave the snapshot without (tpl
// then refuses the image). 0, 1 (memory) or 3 (a fatal tpl error).
int32_t sizeWorkArraysAsImage(const char *name, FmuStateSnapshot *s, const void *image,
                              size_t size) {
  const TplLibrary *tpl = loadedTpl(name);
  if (tpl == nullptr) return kImageFailed;
  int item = 0;  // arrays mapped before the integer work array
  for (int v = 0; v < kFmuStateMethodIntegerWork; ++v) item += s->vectors[v] != nullptr;
  char *format = nullptr;
  uint32_t count = 0;
  uint32_t *lengths = nullptr;
  const int32_t unwound = runGuarded([&] {
    format = tpl->peek(TPL_MEM | TPL_FXLENS, image, size, &count, &lengths);
  });
  if (unwound != 0) {
    say(kMessageWarning, "%s: Fatal Error with tpl\n", name);
    return kImageTplFatal;
  }
  // The code and count of array `k` of the image, if it has one.
  auto code = [&](int k) -> char {
    const size_t at = 3 + 2 * static_cast<size_t>(k);
    return format != nullptr && lengths != nullptr && static_cast<uint32_t>(k) < count &&
                   std::strlen(format) >= at + 2 && format[at + 1] == '#'
               ? format[at]
               : '\0';
  };
  uint64_t integers = 0, reals = 0;
  if (code(item) == 'i') integers = uint64_t{lengths[item++]} - 1;
  if (code(item) == 'f') reals = uint64_t{lengths[item]} - 1;
  const bool fits = reals > 0 && integers < size / sizeof(int32_t) && reals < size / sizeof(double);
  std::free(format);
  std::free(lengths);
  if (!fits) return 0;
  if (!fmuStateSizeWorkArrays(s, integers, reals)) {
    say(kMessageWarning, "%s: error when allocating memory no more memory \n", name);
    return kImageFailed;
  }
  return 0;
}

// Reads tpl's image (the trailer checked and cut off) into the snapshot: 0, 1
// (reported) or 3 (a fatal tpl error). `initializedImage` is what the trailer says.
int32_t readImage(const char *name, dsInstance *instance, FmuStateSnapshot *s, const void *image,
                  size_t size, bool initializedImage) {
  const TplLibrary *tpl = loadedTpl(name);
  if (tpl == nullptr) return kImageFailed;
  fmuStatePointerStash own{};
  fmuStateStashSave(&own, s);
  const int64_t modelSize = modelDataSize();
  Unpacked unpacked;
  // Unpacked strings land in a list of their own, never over the snapshot's buffers.
  unpacked.textCount = own.stringBuffers != nullptr ? own.stringCount : 0;
  unpacked.texts = static_cast<char **>(
      std::calloc(static_cast<size_t>(unpacked.textCount > 0 ? unpacked.textCount : 1), sizeof(char *)));
  int32_t delayCount = 0;
  DelayBuffer *delays = delaysOf(s->modelData, &delayCount);
  HeapBlock<DelayBuffer> ownDelays(sizeof(DelayBuffer) * static_cast<size_t>(delayCount));
  // tpl reads the image where it lies: give it a copy of its own.
  HeapBlock<unsigned char> copy(size);
  HeapBlock<dsInstance> instanceBlock(sizeof(dsInstance));
  HeapBlock<ModelData> modelBlock(static_cast<size_t>(modelSize));
  if (unpacked.texts == nullptr || ownDelays.data == nullptr || copy.data == nullptr ||
      instanceBlock.data == nullptr || modelBlock.data == nullptr || s->modelData == nullptr ||
      fmuStateSizeDelayData(s) != 0) {
    say(kMessageWarning, "%s: error when allocating memory no more memory \n", name);
    return kImageFailed;
  }
  if (delayCount > 0) std::memcpy(ownDelays.data, delays, sizeof(DelayBuffer) * delayCount);
  if (size > 0) std::memcpy(copy.data, image, size);
  fmuStatePointerStash target = own;
  target.stringBuffers = unpacked.texts;

  tpl_node *map = nullptr;
  int32_t result = 0;
  const int32_t unwound = runGuarded([&] {
    map = createTplMap(s, &unpacked.blocks[0], &unpacked.blocks[1], &unpacked.blocks[2], &target);
    if (map == nullptr) {
      say(kMessageWarning, "%s: createTplMap failed\n", name);
      result = kImageFailed;
      return;
    }
    for (tpl_bin &b : unpacked.blocks) b = tpl_bin{};  // from here on: what tpl allocates
    unpacked.blocksFromTpl = true;
    if (tpl->load(map, TPL_MEM, copy.data, size) != 0 || tpl->unpack(map, 0) < 0) {
      say(kMessageWarning, "%s: tpl_load failed\n", name);
      result = kImageFailed;
    }
  });
  if (map != nullptr) tpl->free(map);
  if (unwound != 0) {
    say(kMessageWarning, "%s: Fatal Error with tpl\n", name);
    return kImageTplFatal;
  }
  if (result != 0) return result;

  // Every block length against this build's records before anything is copied.
  const tpl_bin &b1 = unpacked.blocks[0], &b2 = unpacked.blocks[1], &b3 = unpacked.blocks[2];
  const uint64_t rowBytes = sizeof(InitialRow) * static_cast<uint64_t>(std::max(own.rowCount, 0));
  bool fits = b1.addr != nullptr && b1.sz == sizeof(dsInstance) && b2.addr != nullptr &&
              b2.sz == static_cast<uint64_t>(modelSize) && b3.sz == rowBytes &&
              (rowBytes == 0 || (b3.addr != nullptr && own.rows != nullptr));
  if (fits) {
    std::memcpy(static_cast<void *>(instanceBlock.data), b1.addr, sizeof(dsInstance));
    std::memcpy(static_cast<void *>(modelBlock.data), b2.addr, static_cast<size_t>(modelSize));
    fits = ownCountsFit(*instanceBlock.data, own) &&
           delaysFit(*modelBlock.data, ownDelays.data, delayCount);
  }
  if (!fits) {
    say(kMessageWarning, "%s: tpl_load failed\n", name);
    return kImageFailed;
  }

  // The snapshot as the image would leave it: the carried words of the blocks over
  // the snapshot's own arrays and delay storage, no reference of the image's.
  HeapBlock<FmuStateSnapshot> candidate(sizeof(FmuStateSnapshot));
  if (candidate.data == nullptr) {
    say(kMessageWarning, "%s: error when allocating memory no more memory \n", name);
    return kImageFailed;
  }
  FmuStateSnapshot &c = *candidate.data;
  std::memcpy(static_cast<void *>(&c), s, sizeof(FmuStateSnapshot));
  std::memset(static_cast<void *>(&c.image), 0, sizeof(dsInstance));
  fmuStateCopyPlainGroups(c.image, *instanceBlock.data);
  copyOwnedScalars(c.image, *instanceBlock.data);
  fmuStateStashRestore(&own, &c);
  c.image.declarations.rows = static_cast<InitialRow *>(b3.addr);
  ModelData &model = *modelBlock.data;
  fmuStateClearModelReferences(model);
  int32_t count = 0;
  DelayBuffer *buffers = delaysOf(&model, &count);
  for (int32_t i = 0; i < count; ++i) {
    buffers[i].times = ownDelays.data[i].times;
    buffers[i].values = buffers[i].times != nullptr ? buffers[i].times + buffers[i].size : nullptr;
  }
  for (char *text : model.stringBuffers) text[kModelStringBufferSize - 1] = '\0';
  modelStringSlotsClear(&model);
  c.modelData = &model;
  const char *misfit = fmuStateMisfit(c, *instance);
  // The trailer says what the snapshot was read as.
  if (misfit == nullptr && initializedImage == fmuStateBeforeInitialization(c)) {
    misfit = "the initialization flag";
  }
  if (misfit != nullptr) {
    say(kMessageWarning, "%s: the image does not fit this instance (%s)\n", name, misfit);
    say(kMessageWarning, "%s: tpl_load failed\n", name);
    return kImageFailed;
  }

  // Accepted: into the snapshot.
  dsSteadyFree(s->image.steady.checker);  // an image carries no steady-state checker
  c.image.declarations.rows = own.rows;
  c.image.input.rows = own.rows;
  std::memcpy(static_cast<void *>(&s->image), &c.image, sizeof(dsInstance));
  if (rowBytes > 0) std::memcpy(own.rows, b3.addr, rowBytes);
  const size_t capacity = static_cast<size_t>(modelStringBufferSize());
  for (int32_t i = 0; i < unpacked.textCount; ++i) {
    if (own.stringBuffers[i] != nullptr) {
      fmuStateCopyText(own.stringBuffers[i], unpacked.texts[i], capacity);
    }
  }
  std::memcpy(static_cast<void *>(s->modelData), &model, static_cast<size_t>(modelSize));
  fmuStateUnflattenDelays(s);
  return 0;
}

}  // namespace

// --- tpl map and hooks ---

tpl_node *createTplMap(FmuStateSnapshot *snapshot, tpl_bin *instanceBlock, tpl_bin *modelBlock,
                       tpl_bin *rowBlock, const fmuStatePointerStash *stash) {
  const TplLibrary *tpl = tplLibrary();
  if (tpl == nullptr || snapshot == nullptr || instanceBlock == nullptr ||
      modelBlock == nullptr || rowBlock == nullptr || stash == nullptr || stash->rowCount < 0 ||
      snapshot->modelData == nullptr) {
    return nullptr;
  }
  const int64_t modelSize = modelDataSize();
  const uint64_t rowBytes = sizeof(InitialRow) * static_cast<uint64_t>(stash->rowCount);
  if (rowBytes > UINT32_MAX || modelSize > UINT32_MAX) return nullptr;
  *instanceBlock = tpl_bin{&snapshot->image, static_cast<uint32_t>(sizeof(dsInstance))};
  *modelBlock = tpl_bin{snapshot->modelData, static_cast<uint32_t>(modelSize)};
  *rowBlock = tpl_bin{stash->rows, static_cast<uint32_t>(rowBytes)};

  struct Item {
    const char *code;
    void *address;
    int count;
  };
  constexpr int kItems = kFmuStateVectorCount + 9;
  Item items[kItems] = {};
  int n = 0;
  bool fits = true;
  // An array goes into the map when it is present: a reference and a count.
  auto add = [&](const char *code, void *address, uint64_t count) {
    if (address == nullptr || count == 0) return;
    if (count > INT_MAX) {
      fits = false;
      return;
    }
    items[n++] = Item{code, address, static_cast<int>(count)};
  };
  for (int v = 0; v < kFmuStateVectorCount; ++v) {
    if (snapshot->vectors[v] == nullptr) continue;
    const uint64_t count = snapshot->lengths[fmuStateVectorGroup(v)] + 1;
    if (snapshot->capacity[v] < count) fits = false;
    add(fmuStateVectorType(v) == 1 ? "i#" : "f#", snapshot->vectors[v], count);
  }
  add("f#", snapshot->delayData, snapshot->delayDataLength);
  add("s#", stash->stringBuffers, stash->stringCount > 0 ? static_cast<uint64_t>(stash->stringCount) : 0);
  add("f#", stash->A, stash->nx * stash->nx);
  add("f#", stash->B, stash->nu * stash->nx);
  add("f#", stash->C, stash->ny * stash->nx);
  add("f#", stash->D, stash->nu * stash->ny);
  add("c#", stash->valid, stash->nx + stash->nu + 1);
  add("f#", stash->inputDerivatives,
      stash->inputDerivativeCount > 0 ? kInputDerivativeRows * static_cast<uint64_t>(stash->inputDerivativeCount) : 0);
  add("f#", stash->savedOutputs,
      stash->savedOutputCount > 0 ? static_cast<uint64_t>(stash->savedOutputCount) : 0);
  if (!fits) return nullptr;

  char format[90] = "BBB";
  for (int i = 0; i < n; ++i) std::strcat(format, items[i].code);
  // Every possible item is passed; tpl takes as many as the format names.
#define TARVANE_TPL_ITEM(k) items[k].address, items[k].count
  return tpl->map(format, instanceBlock, modelBlock, rowBlock, TARVANE_TPL_ITEM(0),
                 TARVANE_TPL_ITEM(1), TARVANE_TPL_ITEM(2), TARVANE_TPL_ITEM(3), TARVANE_TPL_ITEM(4),
                 TARVANE_TPL_ITEM(5), TARVANE_TPL_ITEM(6), TARVANE_TPL_ITEM(7), TARVANE_TPL_ITEM(8),
                 TARVANE_TPL_ITEM(9), TARVANE_TPL_ITEM(10), TARVANE_TPL_ITEM(11),
                 TARVANE_TPL_ITEM(12), TARVANE_TPL_ITEM(13), TARVANE_TPL_ITEM(14),
                 TARVANE_TPL_ITEM(15), TARVANE_TPL_ITEM(16), TARVANE_TPL_ITEM(17),
                 TARVANE_TPL_ITEM(18), TARVANE_TPL_ITEM(19), TARVANE_TPL_ITEM(20),
                 TARVANE_TPL_ITEM(21), TARVANE_TPL_ITEM(22), TARVANE_TPL_ITEM(23),
                 TARVANE_TPL_ITEM(24), TARVANE_TPL_ITEM(25), TARVANE_TPL_ITEM(26),
                 TARVANE_TPL_ITEM(27));
#undef TARVANE_TPL_ITEM
}

void tplFatalHook(const char *format, ...) {
  char text[100];
  va_list arguments;
  va_start(arguments, format);
  locVsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // Called from inside tpl: the copy is loaded.
  tplLibrary()->hook->oops("%s", text);
  unwindToInnermostJumpPoint(1);
}

namespace {

uint64_t checkWord(const unsigned char *bytes, size_t size) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

uint64_t wordAt(const unsigned char *bytes) {
  uint64_t word = 0;
  for (size_t k = 8; k > 0; --k) word = (word << 8) | bytes[k - 1];
  return word;
}

}  // namespace

void fmuStateImageSeal(unsigned char *image, size_t size) {
  if (size < kImageTrailerBytes) return;
  uint64_t check = checkWord(image, size - 8);
  for (size_t k = 0; k < 8; ++k, check >>= 8) image[size - 8 + k] = check & 0xFFu;
}

bool fmuStateImageOpen(const unsigned char *image, size_t size, uint64_t *flags) {
  if (image == nullptr || size < kImageTrailerBytes) return false;
  if (wordAt(image + size - 8) != checkWord(image, size - 8)) return false;
  *flags = wordAt(image + size - kImageTrailerBytes);
  return true;
}

// --- Entries ---

int32_t fmuSerializedStateSize(dsInstance *instance, void *state, size_t *size) {
  cosim::CurrentInstanceScope current(instance);
  return catchAtBorder(kImageFailed, [&]() -> int32_t {
    const char *name = "SerializedFMUstateSize";
    if (state == nullptr) {
      say(kMessageWarning, "%s: called with fmuState == NULL\n", name);
      return kImageFailed;
    }
    if (size == nullptr) {
      say(kMessageWarning, "%s: called with size == NULL\n", name);
      return kImageFailed;
    }
    if (!fmuStateSettled(instance)) {
      sayNotInitialized(name);
      return kImageFailed;
    }
    auto *s = static_cast<FmuStateSnapshot *>(state);
    // Computed for this snapshot at every call: images differ in size.
    if (fmuStateSizeDelayData(s) != 0) return kImageFailed;
    size_t needed = 0;
    const int32_t result = dumpImage(name, s, nullptr, 0, &needed);
    if (result == 0) *size = needed;
    return result;
  });
}

int32_t fmuSerializeState(dsInstance *instance, void *state, void *buffer, size_t size) {
  cosim::CurrentInstanceScope current(instance);
  return catchAtBorder(kImageFailed, [&]() -> int32_t {
    const char *name = "SerializeFMUstate";
    if (state == nullptr) {
      say(kMessageWarning, "%s: called with fmuState == NULL\n", name);
      return kImageFailed;
    }
    if (buffer == nullptr) {
      say(kMessageWarning, "%s: called with serializedState == NULL\n", name);
      return kImageFailed;
    }
    if (!fmuStateSettled(instance)) {
      sayNotInitialized(name);
      return kImageFailed;
    }
    auto *s = static_cast<FmuStateSnapshot *>(state);
    if (fmuStateFlattenDelays(s) != 0) return kImageFailed;
    return dumpImage(name, s, buffer, size, nullptr);
  });
}

int32_t fmuDeserializeState(dsInstance *instance, const void *buffer, size_t size, void **state) {
  cosim::CurrentInstanceScope current(instance);
  return catchAtBorder(kImageFailed, [&]() -> int32_t {
    const char *name = "fmi2SerializeFMUstate";
    if (instance == nullptr) {
      sayNotInitialized(name);
      return kImageFailed;
    }
    if (buffer == nullptr) {
      say(kMessageWarning, "%s: called with serializedState == NULL\n", name);
      return kImageFailed;
    }
    if (state == nullptr) {
      say(kMessageWarning, "%s: called with FMUstate == NULL\n", name);
      return kImageFailed;
    }
    // A changed image is refused before anything is made or read of it.
    uint64_t flags = 0;
    if (!fmuStateImageOpen(static_cast<const unsigned char *>(buffer), size, &flags)) {
      say(kMessageWarning, "not a valid tpl file\n");
      say(kMessageWarning, "%s: tpl_load failed\n", name);
      return kImageFailed;
    }
    size -= kImageTrailerBytes;
    // The image is read into a snapshot of its own, shaped as the image: the
    // instance's arrays as they stand (the instance is neither initialized nor
    // otherwise changed: reading a state is no restore), the method's work arrays
    // as the image has them (a state before initialization has none). A state the
    // importer holds is replaced only by an image read and checked whole.
    FmuStateSnapshot *fresh = nullptr;
    uint32_t mode = 0;
    const int32_t code = fmuStateTakeShape(instance, &fresh);
    if (code != 0) {
      say(kMessageWarning,
          "%s: error when allocating FMUState getFMUState returned with error code %d\n", name,
          code);
      return kImageFailed;
    }
    fmuStateForgetWorkArrays(fresh);
    const bool initializedImage = (flags & kImageInitialized) != 0;
    int32_t result = initializedImage ? sizeWorkArraysAsImage(name, fresh, buffer, size) : 0;
    if (result == 0) result = readImage(name, instance, fresh, buffer, size, initializedImage);
    if (result != 0) {
      fmuStateAccess(instance, &fresh, nullptr, kFmuStateFree, &mode);
      return result;
    }
    auto *held = static_cast<FmuStateSnapshot *>(*state);
    if (held == nullptr) {
      *state = fresh;
      return 0;
    }
    // The importer's reference stays valid: the held record takes the new
    // contents, and its old ones go with the fresh record.
    std::swap(*held, *fresh);
    fmuStateAccess(instance, &fresh, nullptr, kFmuStateFree, &mode);
    return 0;
  });
}
