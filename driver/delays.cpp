// The delay operator on ring buffers of time-value pairs.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "driver/delays.h"
#include "driver/events.h"
#include "runtime/block_records.h"
#include "runtime/c_locale.h"
#include "runtime/error_recovery.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "runtime/model_errors.h"

namespace {

// The sentinel entry of a fresh ring lies this far before the first delayed time.
constexpr double kSentinelDistance = 1e6;

void releaseBlock(DelayBuffer &b) {
  free(b.times);
  b.times = nullptr;
  b.values = nullptr;
  b.size = 0;
}

// One pair as the first entry of a ring: (t - |delay| - 1e6, v), (t, v).
void startRing(DelayBuffer &b, double delay, double t, double v) {
  b.delay = delay;
  b.times[0] = t - std::fabs(delay) - kSentinelDistance;
  b.times[1] = t;
  b.values[0] = b.values[1] = v;
  b.nextCritical = 1e33;
  b.minimum = b.maximum = v;
}

// Drops a quarter of the oldest 70% of a full ring (every second of four entries,
// walking back from m), keeping the rest in order; the freed slots lie before the
// new tail.
void compact(DelayBuffer &b) {
  int32_t m = static_cast<int32_t>((b.tail + static_cast<int64_t>(0.7 * b.size)) % b.size);
  int32_t oldTail = b.tail;
  int32_t k = m;
  int32_t j = m;
  int32_t f = 0;
  do {
    k = ringPrev(b, k);
    f = f + 1 == 4 ? 0 : f + 1;
    if (f < 3) j = ringPrev(b, j);
    b.times[j] = b.times[k];
    b.values[j] = b.values[k];
  } while (k != oldTail);
  b.tail = j;
}

// A fatal model error: the evaluation is abandoned, nothing after it runs.
[[noreturn]] void fatalDelayError(const char *text) { modelAssertFail(text); }

// The delay time may exceed the declared maximum by 1e-5 relative at most.
void checkMaxDelay(double delay, double maxDelay, const char *name) {
  if (delay <= maxDelay * 1.00001) return;
  char text[600];
  locSprintf(text, "Delay time %g exceeded maximum delay time %g in \"%.400s\"\n", delay, maxDelay,
             name != nullptr ? name : "");
  fatalDelayError(text);
}

}  // namespace

int32_t delayAlloc(DelayBuffer *buffers, int32_t count, int32_t size) {
  for (int32_t i = 0; i < count; ++i) {
    double *block = size > 0 ? static_cast<double *>(calloc(2 * static_cast<size_t>(size), sizeof(double)))
                             : nullptr;
    if (block == nullptr) {
      // Release what this call allocated first, so a failure leaks nothing.
      for (int32_t done = 0; done < i; ++done) releaseBlock(buffers[done]);
      char text[300];
      locSprintf(text,
                 "Failed to allocate memory for delay.\n You might decrease the number of delays\n"
                 "  or the 'double Buffersize=%d;' in qorvex/source/dsblock5\n",
                 size);
      // Inside a model evaluation this is a fatal model error; a snapshot that
      // allocates outside one only hears of it through the result.
      if (evaluationContextDepth() > 0) fatalDelayError(text);
      dsMessage(kMessageError, text);
      return 1;
    }
    buffers[i].times = block;
    buffers[i].values = block + size;
    buffers[i].size = size;
  }
  return 0;
}

int32_t delayCopy(DelayBuffer *dst, const DelayBuffer *src, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    DelayBuffer &d = dst[i];
    const DelayBuffer &s = src[i];
    int32_t size = s.times != nullptr ? s.size : 0;
    if (d.times == nullptr || d.size != size) {
      releaseBlock(d);
      if (size > 0) {
        d.times = static_cast<double *>(malloc(16 * static_cast<size_t>(size)));
        if (d.times == nullptr) return 1;
      }
    }
    double *block = d.times;
    if (size > 0) memcpy(block, s.times, 16 * static_cast<size_t>(size));
    d = s;
    d.times = block;
    d.values = block != nullptr ? block + size : nullptr;
    d.size = size;
  }
  return 0;
}

void delayFree(DelayBuffer *buffers, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    free(buffers[i].times);
    memset(&buffers[i], 0, sizeof buffers[i]);
  }
}

int32_t delayInit(DelayBuffer *buffers, int32_t row, double delay, double, double t, double v) {
  DelayBuffer &b = buffers[row];
  startRing(b, delay, t, v);
  b.tail = 0;
  b.head = 1;
  b.cursor = 1;
  return 1;
}

double delayStore(DelayBuffer *buffers, int32_t row, double t, double v) {
  DelayBuffer &b = buffers[row];
  // Entries left by a rejected integrator step; the oldest entry always stays.
  while (b.times[b.head] >= t && b.head != b.tail) {
    b.head = ringPrev(b, b.head);
  }
  b.head = ringNext(b, b.head);
  if (b.head == b.tail) compact(b);
  b.times[b.head] = t;
  b.values[b.head] = v;
  return v;
}

double delayRead(DelayBuffer *buffers, int32_t row, double delay, double t) {
  DelayBuffer &b = buffers[row];
  b.delay = delay;
  SettingsRecord *settings = dsSettingsRecord();
  if (settings != nullptr && settings->evaluationMode == 2) {
    if (getenv("REZ_ENABLE_DELAY_LIN") == nullptr)
      fatalDelayError(
          "A model using delay is linearized; the results would not be correct.\nIf you really "
          "want to get some results you can set the environment variable, REZ_ENABLE_DELAY_LIN, "
          "please contact support for more information.");
    else
      settings->evaluationMode = 1;
  }
  double tr = t - delay;
  if (tr > b.times[b.head]) {
    b.cursor = b.head;
  } else if (b.times[b.tail] > tr) {
    char text[500];
    locSprintf(text,
               "Extrapolation to past occured in Delay-Block No. %d: \nBuffersize(=%g) too small "
               "or DelayTime(=%g sec) too big\nfor chosen simulation settings\nYou might increase "
               "the double Buffersize=... in qorvex/source/dsblock5",
               row, static_cast<double>(b.size), delay);
    fatalDelayError(text);
  } else if (tr > b.times[b.cursor]) {
    while (tr > b.times[b.cursor]) b.cursor = ringNext(b, b.cursor);
  } else {
    while (b.cursor != b.tail && b.times[b.cursor] >= tr) b.cursor = ringPrev(b, b.cursor);
    b.cursor = ringNext(b, b.cursor);
  }
  int32_t p = ringPrev(b, b.cursor);
  return b.values[p] +
         (b.values[b.cursor] - b.values[p]) * (tr - b.times[p]) / (b.times[b.cursor] - b.times[p]);
}

double delayFixed(DelayBuffer *buffers, int32_t row, double delay, double maxDelay, double t,
                  double v, const char *name) {
  checkMaxDelay(delay, maxDelay, name);
  delayStore(buffers, row, t, v);
  return delayRead(buffers, row, delay, t);
}

double delayVariable(DelayBuffer *buffers, int32_t row, double delay, double maxDelay, double t,
                     double v, const char *name, int32_t eventMode, double *crossing, double,
                     double, double, double *crossingPair, int32_t *event, int32_t *changed) {
  DelayBuffer &b = buffers[row];
  checkMaxDelay(delay, maxDelay, name);
  delayStore(buffers, row, t, v);
  if (eventMode) {
    if (v > b.maximum) b.maximum = v;
    if (v < b.minimum) b.minimum = v;
  }
  double result = delayRead(buffers, row, delay, t);
  double tr = t - delay;
  if (eventMode) {
    double g = (b.maximum - b.minimum) * 1e-6;
    auto extreme = [&](double value) {
      return std::fabs(value - b.minimum) <= g || std::fabs(value - b.maximum) <= g;
    };
    if (tr >= b.nextCritical && extreme(b.values[b.cursor])) {
      if (event != nullptr) *event = 1;
      if (changed != nullptr) *changed = 1;
    }
    b.nextCritical = 1e33;
    for (int32_t k = b.cursor;; k = ringNext(b, k)) {
      if (extreme(b.values[k]) && std::fabs(b.values[k] - result) > g) {
        b.nextCritical = b.times[k];
        break;
      }
      if (k == b.head) break;
    }
  }
  if (crossing != nullptr) *crossing = tr - b.nextCritical;
  if (crossingPair != nullptr) {
    crossingPair[0] = tr - b.nextCritical;
    crossingPair[1] = 1.0;
  }
  return result;
}

void delayDiscreteStore(DelayBuffer *buffers, int32_t row, double v, double t) {
  DelayBuffer &b = buffers[row];
  while (t <= b.times[b.head] && b.head != b.tail) {
    b.head = ringPrev(b, b.head);
  }
  if (b.values[b.head] == v) return;
  b.head = ringNext(b, b.head);
  if (b.head == b.tail) b.tail = ringNext(b, b.tail);  // full: the oldest change goes
  b.times[b.head] = t;
  b.values[b.head] = v;
}

int32_t delayDiscreteLocate(DelayBuffer *buffers, int32_t row, double tr, double *next) {
  DelayBuffer &b = buffers[row];
  if (tr >= b.times[b.head]) {
    b.cursor = b.head;
    return 0;
  }
  if (b.times[b.tail] > tr) {
    char text[500];
    locSprintf(text,
               "Extrapolation to past occured in Delay-Block No. %d: \nBuffersize(=%g) too small "
               "or too many changes for discrete variable\nfor chosen simulation settings\nYou "
               "might increase the double Buffersize=... in qorvex/source/dsblock5",
               row, static_cast<double>(b.size));
    fatalDelayError(text);
  } else if (tr >= b.times[b.cursor]) {
    while (b.times[ringNext(b, b.cursor)] <= tr) b.cursor = ringNext(b, b.cursor);
  } else {
    while (b.times[b.cursor] > tr && b.cursor != b.tail) b.cursor = ringPrev(b, b.cursor);
  }
  // The change that follows the one in force (the cursor is not the head here).
  if (next != nullptr) *next = b.times[ringNext(b, b.cursor)];
  return 1;
}

namespace {

void startDiscrete(DelayBuffer &b, double v, double delay, int32_t *initialized, double t) {
  if (*initialized) return;
  startRing(b, delay, t, v);
  b.tail = b.cursor = b.head = 0;  // one valid entry: v since long ago
  *initialized = 1;
}

}  // namespace

double delayDiscrete(DelayBuffer *buffers, double v, double delay, int32_t *initialized,
                     int32_t row, double, double t, int32_t eventMode, double *crossing, double,
                     double, double, double *crossingPair, int32_t *event, int32_t *changed) {
  DelayBuffer &b = buffers[row];
  startDiscrete(b, v, delay, initialized, t);
  double tr = t - delay;
  if (eventMode) {
    int32_t before = b.cursor;
    delayDiscreteStore(buffers, row, v, t);
    delayDiscreteLocate(buffers, row, tr, nullptr);
    if (b.cursor != before) {
      if (event != nullptr) *event = 1;
      if (changed != nullptr) *changed = 1;
    }
  }
  double d = tr - b.times[b.cursor];
  if (crossing != nullptr) *crossing = d;
  if (crossingPair != nullptr) {
    crossingPair[0] = -d;
    crossingPair[1] = b.cursor == b.head ? 1.0 : 1e-16 - (tr - b.times[ringNext(b, b.cursor)]);
  }
  return b.values[b.cursor];
}

double delayDiscreteSimple(DelayBuffer *buffers, double v, double delay, int32_t *initialized,
                           int32_t row, double spare, double t, int32_t eventMode,
                           double *crossing, double spare1, double spare2, double spare3,
                           double *crossingPair, int32_t *event) {
  return delayDiscrete(buffers, v, delay, initialized, row, spare, t, eventMode, crossing, spare1,
                       spare2, spare3, crossingPair, event, nullptr);
}

double delayDiscreteEvent(DelayBuffer *buffers, double v, double delay, int32_t *initialized,
                          int32_t row, double, double t, int32_t eventMode, int32_t *event) {
  DelayBuffer &b = buffers[row];
  startDiscrete(b, v, delay, initialized, t);
  if (event != nullptr) *event = 0;
  if (eventMode) {
    delayDiscreteStore(buffers, row, v, t);
    double next = 0;
    if (delayDiscreteLocate(buffers, row, t - delay, &next)) {
      // The stored change reaches the output delay later.
      double due = next + delay;
      TimeRecord *tr = dsTimeRecord();
      double scale = tr != nullptr ? tr->timeScale : 0.0;
      if (due > t + 4e-14 * (std::fabs(t) + scale)) {
        registerTimeEventGlobal(due);
      } else if (event != nullptr) {
        *event = 1;
      }
    }
  }
  return b.values[b.cursor];
}
