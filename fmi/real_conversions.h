// Conversions of the run-time's reals into the integer and Boolean types of the FMI
// getters. Truncation toward zero as the C casts do it for values in range; NaN and
// values beyond the target range, where a C cast would be undefined, are handled
// explicitly: NaN gives 0 and out-of-range values saturate.
#pragma once
#include "runtime/numeric_conversions.h"
#include <cmath>
#include <cstdint>

namespace realconv {

constexpr double kTwo63 = 9223372036854775808.0;  // 2^63

inline int64_t toInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= kTwo63) return INT64_MAX;
  if (value < -kTwo63) return INT64_MIN;
  return static_cast<int64_t>(value);
}

inline int32_t toInt32(double value) { return truncInt(value); }

// Truncated to 64 bits, then the low 32 bits: -1.0 gives 4294967295.
inline uint32_t toUInt32(double value) {
  return static_cast<uint32_t>(static_cast<uint64_t>(toInt64(value)));
}

// Values at or above 2^63 are reduced by 2^63 and get bit 63 back; smaller values
// (negative ones included) go through the signed truncation.
inline uint64_t toUInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= kTwo63) {
    return static_cast<uint64_t>(toInt64(value - kTwo63)) | (uint64_t{1} << 63);
  }
  return static_cast<uint64_t>(toInt64(value));
}

// Any value other than 0 is true; NaN is true.
inline bool toBoolean(double value) { return value != 0.0; }

}  // namespace realconv
