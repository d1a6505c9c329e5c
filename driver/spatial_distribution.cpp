// The spatialDistribution operator: a profile of values over positions kept in a
// delay ring (positions in times, values in values). The window [x, x + 1] moves
// with the integral x of the transport velocity; the inflow enters at the upstream
// end and the value at the downstream end is read by interpolation.
#include <cmath>

#include "driver/delays.h"
#include "runtime/model_errors.h"

namespace {

// Points closer than this (relative to the ring length) are merged.
double minimumSpacing(const DelayBuffer &b) { return 1.4 / b.size; }

// Inflow at the upstream end x (positive velocity).
void shiftPositive(DelayBuffer &b, double in0, double x) {
  if (x >= b.times[b.tail]) {
    // The window moved back: drop the points it left, but never the last two.
    for (;;) {
      int32_t following = ringNext(b, b.tail);
      if (!(x > b.times[following])) break;
      if (following == b.head || following == ringPrev(b, b.head)) {
        b.times[following] = x + 1e-8;
        break;
      }
      if (b.cursor == b.tail) b.cursor = following;
      b.tail = following;
    }
  } else if (std::fabs(b.times[ringNext(b, b.tail)] - x) >= minimumSpacing(b)) {
    int32_t slot = ringPrev(b, b.tail);
    if (slot != b.head) {
      b.tail = slot;
    } else {
      // Full: the downstream end point goes, unless it differs so much from the
      // inflow that the upstream point is overwritten instead.
      double keep = std::fabs(in0 - b.values[b.head]) * 0.7 / b.size;
      if (!(keep > std::fabs(in0 - b.values[ringNext(b, b.tail)]) + std::fabs(in0 - b.values[b.tail]))) {
        if (b.cursor == b.head) b.cursor = ringPrev(b, b.head);
        b.head = ringPrev(b, b.head);
        b.tail = slot;
      }
    }
  }
  b.times[b.tail] = x;
  b.values[b.tail] = in0;
}

// Inflow at the downstream end x + 1 (negative velocity): the mirror image.
void shiftNegative(DelayBuffer &b, double in1, double x) {
  double end = x + 1;
  if (end <= b.times[b.head]) {
    for (;;) {
      int32_t preceding = ringPrev(b, b.head);
      if (!(end < b.times[preceding])) break;
      if (preceding == b.tail || preceding == ringNext(b, b.tail)) {
        b.times[preceding] = x + 0.999999999;
        break;
      }
      if (b.cursor == b.head) b.cursor = preceding;
      b.head = preceding;
    }
  } else if (std::fabs(b.times[ringPrev(b, b.head)] - end) >= minimumSpacing(b)) {
    int32_t slot = ringNext(b, b.head);
    if (slot != b.tail) {
      b.head = slot;
    } else {
      double keep = std::fabs(in1 - b.values[b.tail]) * 0.7 / b.size;
      if (!(keep > std::fabs(in1 - b.values[ringPrev(b, b.head)]) + std::fabs(in1 - b.values[b.head]))) {
        if (b.cursor == b.tail) b.cursor = ringNext(b, b.tail);
        b.tail = ringNext(b, b.tail);
        b.head = slot;
      }
    }
  }
  b.times[b.head] = end;
  b.values[b.head] = in1;
}

// The value at position pos, clamped to the end values; moves the cursor to the
// first point beyond pos.
double valueAt(DelayBuffer &b, double pos) {
  int32_t k = b.cursor == b.tail ? ringNext(b, b.tail) : b.cursor;
  while (k != b.head && b.times[k] <= pos) k = ringNext(b, k);
  while (ringPrev(b, k) != b.tail && b.times[ringPrev(b, k)] > pos) k = ringPrev(b, k);
  b.cursor = k;
  int32_t p = ringPrev(b, k);
  if (pos <= b.times[p]) return b.values[p];
  if (pos >= b.times[k]) return b.values[k];
  return b.values[p] + (b.values[k] - b.values[p]) * (pos - b.times[p]) / (b.times[k] - b.times[p]);
}

}  // namespace

int32_t spatialInit(DelayBuffer *buffers, int32_t row, int32_t size, double x, double v) {
  DelayBuffer &b = buffers[row];
  int32_t n = size / 10;
  if (n > b.size - 4) n = b.size - 4;  // the points must fit the ring
  if (n < 0) n = 0;
  b.delay = 1;
  b.nextCritical = 1e33;
  b.minimum = b.maximum = v;
  b.tail = 0;
  b.cursor = 1;
  b.times[0] = x;
  b.times[1] = x + 1e-9;
  for (int32_t i = 0; i < n; ++i) b.times[2 + i] = x + (i + 0.5) / n;
  b.times[n + 2] = x + 1 - 1e-9;
  b.times[n + 3] = x + 1;
  for (int32_t i = 0; i < n + 4; ++i) b.values[i] = v;
  b.head = n + 3;
  return 1;
}

void spatialShift(DelayBuffer *buffers, double in0, double in1, double x, int32_t positive,
                  int32_t row) {
  DelayBuffer &b = buffers[row];
  if (b.times == nullptr) return;
  if (positive)
    shiftPositive(b, in0, x);
  else
    shiftNegative(b, in1, x);
}

void spatialRead(DelayBuffer *buffers, double in0, double in1, double x, int32_t positive,
                 int32_t row, double *out0, double *out1) {
  DelayBuffer &b = buffers[row];
  if (b.times == nullptr) {
    *out0 = in0;
    *out1 = in1;
    return;
  }
  if (positive) {
    *out0 = in0;
    *out1 = valueAt(b, x + 1);
  } else {
    *out0 = valueAt(b, x);
    *out1 = in1;
  }
}

void spatialStep(DelayBuffer *buffers, double in0, double in1, double x, int32_t positive,
                 int32_t row, double *out0, double *out1, int32_t shift) {
  if (shift) spatialShift(buffers, in0, in1, x, positive, row);
  spatialRead(buffers, in0, in1, x, positive, row, out0, out1);
}

int32_t spatialInitPoints(DelayBuffer *buffers, int32_t row, int32_t size, double x, double,
                          RealArray initialPoints, RealArray initialValues) {
  modelAssert(initialPoints.ndims == 1, "initialPoints.ndims==1", "Initial Points should be a vector");
  modelAssert(initialValues.ndims == 1, "initialValues.ndims==1", "Initial Values should be a vector");
  modelAssert(initialPoints.dims[0] == initialValues.dims[0],
              "initialPoints.dims[0]==initialValues.dims[0]",
              "Initial Points and Values should have size");
  int32_t m = initialPoints.dims[0];
  if (m < 1) return spatialInit(buffers, row, size, x, 0);
  const double *p = initialPoints.data;
  const double *v = initialValues.data;
  int32_t result = spatialInit(buffers, row, size, x + p[m - 1], v[m - 1]);
  double out0 = 0;
  double out1 = 0;
  for (int32_t i = m - 2; i >= 0; --i) {
    // A profile starting at 0 keeps a point just inside it, so the value at 0
    // stays the first value.
    if (i == 0 && p[0] == 0 && m > 1 && p[1] > 1e-13)
      spatialStep(buffers, v[0], v[0], x + p[0] + 1e-13, 1, row, &out0, &out1, 1);
    spatialStep(buffers, v[i], v[i], x + p[i], 1, row, &out0, &out1, 1);
  }
  return result;
}

SpatialOutlets spatialOutlets(DelayBuffer *buffers, int32_t row, double in0, double in1, double x,
                              int32_t positive, int32_t shift) {
  SpatialOutlets result{in0, in1};
  spatialStep(buffers, in0, in1, -x, positive, row, &result.out0, &result.out1, shift);
  return result;
}
