// Real to 32-bit integer without undefined behaviour: NaN gives 0 and values
// outside the int32 range saturate, wherever a real from a model, a file or an
// importer becomes a count, an index or an integer value.
#pragma once
#include <cmath>
#include <cstdint>

// Integer part (toward zero), clamped to the int32 range.
inline int32_t truncInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Nearest integer (halves away from zero), clamped to the int32 range.
inline int32_t nearestInt(double value) { return truncInt(std::round(value)); }
