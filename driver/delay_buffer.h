// Ring buffer of time-value pairs behind one delay or spatialDistribution
// operator. Generated code keeps an array of them in ModelData; the ring itself is
// a heap block owned by the record (delayAlloc / delayCopy / delayFree).
#pragma once
#include <cstdint>

struct DelayBuffer {
  double *times;         // ring of sample times (spatialDistribution: positions)
  double *values;        // ring of values, directly behind times in the same block
  double delay;          // delay time of the latest read (spatialDistribution: 1)
  int32_t size;          // ring length
  int32_t tail;          // oldest valid entry
  int32_t cursor;        // entry just after the latest read time
  int32_t head;          // newest valid entry
  double minimum;        // smallest stored value (variable delays)
  double maximum;        // largest stored value (variable delays)
  double spare;          // copied with the record, otherwise unused
  double nextCritical;   // time of the next stored extreme, 1e33 when none
};

// Ring length of every delay buffer.
constexpr int32_t Buffersize = 20000;
