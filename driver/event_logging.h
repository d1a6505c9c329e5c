// Event-log switches of the relation and sample code (internal to the event
// services).
#pragma once
#include <cstdint>

// Magnitude of a flags word for bit tests (no overflow for the most negative word).
inline uint32_t flagMagnitude(int32_t logFlags) {
  return logFlags >= 0 ? static_cast<uint32_t>(logFlags) : 0u - static_cast<uint32_t>(logFlags);
}

// The flag rule of the event services: a non-negative logFlags word asks for event
// logging with bit value 2 (during simulation), a negative one with bit value 4 of
// its magnitude (during initialization).
inline bool eventLogOn(int32_t logFlags) {
  return (flagMagnitude(logFlags) & (logFlags >= 0 ? 2u : 4u)) != 0;
}
