// The least behaviour of neighbouring services (see pending_services.h); each
// definition goes when its owning unit lands the real one.
#include "runtime/pending_services.h"

#include <cmath>
#include <cstdlib>

#include "driver/delay_buffer.h"
#include "model/model_data.h"
#include "runtime/block_records.h"
#include "runtime/instance.h"

int32_t delayAlloc(DelayBuffer *buffers, int32_t count, int32_t size) {
  for (int32_t i = 0; i < count; ++i) {
    double *block = static_cast<double *>(std::calloc(2 * static_cast<size_t>(size), sizeof(double)));
    if (block == nullptr) {
      delayFree(buffers, i);
      return 1;
    }
    buffers[i] = DelayBuffer{};
    buffers[i].times = block;
    buffers[i].values = block + size;
    buffers[i].size = size;
  }
  return 0;
}

void delayFree(DelayBuffer *buffers, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    std::free(buffers[i].times);
    buffers[i] = DelayBuffer{};
  }
}

void registerTimeEvent(double t, TimeRecord *timeRecord) {
  if (timeRecord != nullptr && t < timeRecord->nextTimeEvent) timeRecord->nextTimeEvent = t;
}

void registerTimeEventGlobal(double t) {
  registerTimeEvent(t, globalModelData.timeRecord != nullptr ? globalModelData.timeRecord
                                                             : dsTimeRecord());
}

double sampleTickIndex(double t, double start, double interval) {
  return std::ceil((t - start) / interval) + 1.0;
}

void predictCrossingStep(ModelData *, double, int32_t, int32_t, const double *, int32_t, double *,
                         int32_t, TimeRecord *, void *) {}

int32_t dsToolPoll(const double *, int32_t) { return 0; }
int32_t dsToolPollRequest(const double *, double *, double *, double *) { return 0; }
ToolStepHook dsStepHook() { return nullptr; }

int32_t diracSetUp() { return 0; }
int32_t Handle(const ModelEvaluationArgs *, int32_t) { return 0; }

int32_t dsCheckInterrupt(int32_t, int32_t, const double *, const char *const *) { return 0; }


struct atrajTrajectory {
  int32_t kind;
  int32_t dataType;
};

atrajTrajectory *atrajNew(int32_t kind, int32_t dataType) {
  atrajTrajectory *t = static_cast<atrajTrajectory *>(std::calloc(1, sizeof(atrajTrajectory)));
  if (t != nullptr) {
    t->kind = kind;
    t->dataType = dataType;
  }
  return t;
}

void atrajFree(atrajTrajectory *trajectory) { std::free(trajectory); }
