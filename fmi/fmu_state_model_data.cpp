// FMU-state snapshots: the copy of the model's ModelData record with its delay
// storage (taken, restored over the instance's record, released), and the
// flattened delay data of serialized images.
#include <array>
#include <cstdlib>
#include <cstring>

#include "driver/delays.h"
#include "fmi/fmu_state.h"
#include "fmi/fmu_state_internal.h"
#include "model/tarvane_model.h"

using fmu_state_detail::release;

namespace {

// --- Heap arrays ---

// Up to 128 storage references in place, more on the heap.
class StorageList {
 public:
  explicit StorageList(int32_t count) {
    if (count > static_cast<int32_t>(local_.size())) {
      heap_ = static_cast<double **>(std::calloc(static_cast<size_t>(count), sizeof(double *)));
    }
  }
  ~StorageList() { std::free(heap_); }
  StorageList(const StorageList &) = delete;
  StorageList &operator=(const StorageList &) = delete;
  double **data() { return heap_ != nullptr ? heap_ : local_.data(); }
  bool ok(int32_t count) const {
    return count <= static_cast<int32_t>(local_.size()) || heap_ != nullptr;
  }

 private:
  std::array<double *, 128> local_{};
  double **heap_ = nullptr;
};

void noteStorage(const DelayBuffer *buffers, int32_t count, double **list) {
  for (int32_t i = 0; i < count; ++i) list[i] = buffers[i].times;
}

// Points every buffer at its own storage again after a whole-record copy.
void pointAtStorage(DelayBuffer *buffers, int32_t count, double *const *list) {
  for (int32_t i = 0; i < count; ++i) {
    buffers[i].times = list[i];
    buffers[i].values = list[i] != nullptr ? list[i] + buffers[i].size : nullptr;
  }
}

// --- Model data ---

struct LiveModelFields {
  int32_t jumpDepth;
  int32_t busy;
  TimeRecord *timeRecord;
  decltype(ModelData::objects) objects;
  decltype(ModelData::records) records;
  ModelCallbackContext callbackContext;
  decltype(ModelData::excludedArea) excludedArea;
};

void keepLiveFields(LiveModelFields &saved, const ModelData &live) {
  saved.jumpDepth = live.jumpStack.depth;
  saved.busy = live.busy;
  saved.timeRecord = live.timeRecord;
  saved.objects = live.objects;
  saved.records = live.records;
  saved.callbackContext = live.callbackContext;
  saved.excludedArea = live.excludedArea;
}

void putBackLiveFields(ModelData &live, const LiveModelFields &saved) {
  // The depth of the live recovery stack, never the one the state was taken at.
  live.jumpStack.depth = saved.jumpDepth;
  live.busy = saved.busy;  // whether an evaluation runs now, not when the state was taken
  live.timeRecord = saved.timeRecord;
  live.objects = saved.objects;
  for (size_t i = 0; i < live.records.size(); ++i) live.records[i].text = saved.records[i].text;
  live.callbackContext = saved.callbackContext;
  live.excludedArea = saved.excludedArea;
}

// Allocates delay storage that the model has not allocated yet; 1 when memory ran out.
int32_t ensureDelayStorage(DelayBuffer *buffers, int32_t count) {
  if (count <= 0 || buffers[0].times != nullptr) return 0;
  return delayAlloc(buffers, count, Buffersize) != 0 ? 1 : 0;
}

}  // namespace

int32_t fmuStateTakeModelData(FmuStateSnapshot &s, ModelData &live, int64_t size) {
  DelayBuffer *buffers = nullptr;
  int32_t count = 0;
  modelDelayBuffers(&live, &buffers, &count);
  if (ensureDelayStorage(buffers, count) != 0) return kFmuStateOutOfMemory;
  if (s.modelData == nullptr) {
    s.modelData = static_cast<ModelData *>(std::calloc(1, static_cast<size_t>(size)));
    if (s.modelData == nullptr) return kFmuStateOutOfMemory;
  }
  ModelData &copy = *s.modelData;
  StorageList storage(count);
  if (!storage.ok(count)) return kFmuStateOutOfMemory;
  if (delayCopy(copy.delays.data(), buffers, count) != 0) return kFmuStateOutOfMemory;
  noteStorage(copy.delays.data(), count, storage.data());
  std::memcpy(static_cast<void *>(&copy), &live, static_cast<size_t>(size));
  pointAtStorage(copy.delays.data(), count, storage.data());
  modelStringSlotsClear(&copy);
  copy.excludedArea.fill(0);
  return kFmuStateOk;
}

int32_t fmuStateRestoreModelData(const FmuStateSnapshot &s, ModelData &live, int64_t size) {
  DelayBuffer *buffers = nullptr;
  int32_t count = 0;
  modelDelayBuffers(&live, &buffers, &count);
  if (ensureDelayStorage(buffers, count) != 0) return kFmuStateOutOfMemory;
  if (s.modelData == nullptr) return kFmuStateOtherFailure;
  ModelData &copy = *s.modelData;
  StorageList storage(count);
  if (!storage.ok(count)) return kFmuStateOutOfMemory;
  if (delayCopy(buffers, copy.delays.data(), count) != 0) return kFmuStateOutOfMemory;
  noteStorage(buffers, count, storage.data());
  LiveModelFields saved;
  keepLiveFields(saved, live);
  std::memcpy(static_cast<void *>(&live), &copy, static_cast<size_t>(size));
  pointAtStorage(buffers, count, storage.data());
  putBackLiveFields(live, saved);
  return kFmuStateOk;
}

void fmuStateReleaseModelData(FmuStateSnapshot &s) {
  if (s.modelData != nullptr) {
    DelayBuffer *buffers = nullptr;
    int32_t count = 0;
    modelDelayBuffers(s.modelData, &buffers, &count);
    delayFree(buffers, count);
  }
  release(&s.delayData);
  s.delayDataLength = 0;
  release(&s.modelData);
}


void fmuStateClearModelReferences(ModelData &copy) {
  copy.timeRecord = nullptr;
  for (DelayBuffer &b : copy.delays) {
    b.times = nullptr;
    b.values = nullptr;
  }
  copy.objects.fill(nullptr);
  for (ModelOwnRecord &r : copy.records) r.text = nullptr;
  copy.callbackContext = ModelCallbackContext{};
}

// --- Delay data ---

namespace {

// Doubles of delay storage in a model-data copy: each buffer holds twice its size.
uint64_t delayStorageDoubles(ModelData *copy, DelayBuffer **buffers, int32_t *count) {
  *buffers = nullptr;
  *count = 0;
  if (copy == nullptr) return 0;
  modelDelayBuffers(copy, buffers, count);
  uint64_t total = 0;
  for (int32_t i = 0; i < *count; ++i) {
    const DelayBuffer &b = (*buffers)[i];
    if (b.times != nullptr && b.size > 0) total += 2 * static_cast<uint64_t>(b.size);
  }
  return total;
}

}  // namespace

int32_t fmuStateSizeDelayData(FmuStateSnapshot *snapshot) {
  if (snapshot == nullptr) return 0;
  DelayBuffer *buffers = nullptr;
  int32_t count = 0;
  const uint64_t n = delayStorageDoubles(snapshot->modelData, &buffers, &count);
  if (n == snapshot->delayDataLength && (n == 0 || snapshot->delayData != nullptr)) return 0;
  release(&snapshot->delayData);
  snapshot->delayDataLength = 0;
  if (n == 0) return 0;
  snapshot->delayData = static_cast<double *>(std::calloc(n, sizeof(double)));
  if (snapshot->delayData == nullptr) return 1;
  snapshot->delayDataLength = n;
  return 0;
}

int32_t fmuStateFlattenDelays(FmuStateSnapshot *snapshot) {
  if (snapshot == nullptr) return 0;
  if (fmuStateSizeDelayData(snapshot) != 0) return 1;
  DelayBuffer *buffers = nullptr;
  int32_t count = 0;
  delayStorageDoubles(snapshot->modelData, &buffers, &count);
  double *slice = snapshot->delayData;
  for (int32_t i = 0; i < count; ++i) {
    const DelayBuffer &b = buffers[i];
    if (b.times == nullptr || b.size <= 0) continue;
    std::memcpy(slice, b.times, 2 * static_cast<size_t>(b.size) * sizeof(double));
    slice += 2 * static_cast<size_t>(b.size);
  }
  return 0;
}

int32_t fmuStateUnflattenDelays(FmuStateSnapshot *snapshot) {
  if (snapshot == nullptr) return 0;
  DelayBuffer *buffers = nullptr;
  int32_t count = 0;
  const uint64_t n = delayStorageDoubles(snapshot->modelData, &buffers, &count);
  if (n != snapshot->delayDataLength || (n > 0 && snapshot->delayData == nullptr)) return 1;
  const double *slice = snapshot->delayData;
  for (int32_t i = 0; i < count; ++i) {
    DelayBuffer &b = buffers[i];
    if (b.times == nullptr || b.size <= 0) continue;
    std::memcpy(b.times, slice, 2 * static_cast<size_t>(b.size) * sizeof(double));
    b.values = b.times + b.size;
    slice += 2 * static_cast<size_t>(b.size);
  }
  return 0;
}
