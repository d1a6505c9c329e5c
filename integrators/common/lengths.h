// Work-array lengths are computed in 64 bits; a length beyond the 32-bit ints of
// the calling convention is clamped to the largest one, for a message or a
// comparison with a given length. Words read back from work arrays and records
// (orders, counts, 1-based positions) are held to their ranges in 64 bits too.
#pragma once
#include <cstdint>
#include <limits>

#include "runtime/ds_types.h"

namespace common {

inline fint clampLength(int64_t v) {
  return v > std::numeric_limits<fint>::max() ? std::numeric_limits<fint>::max()
                                              : static_cast<fint>(v);
}

// value lies in low .. high.
inline bool within(int64_t value, int64_t low, int64_t high) {
  return value >= low && value <= high;
}

// `count` elements from the 1-based `start` lie in a work array of `length`.
inline bool inWork(int64_t start, int64_t count, int64_t length) {
  return start >= 1 && count >= 0 && start + count - 1 <= length;
}

}  // namespace common
