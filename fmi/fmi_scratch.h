// Scratch space of the bindings' integer and Boolean conversions: one process-wide
// buffer of doubles that grows as needed and is released at free.
#pragma once
#include <cstddef>

// With release set: frees the buffer and returns null. Otherwise returns a buffer
// of at least n doubles (null when the heap refuses).
double *fmiScratchReals(size_t n, bool release);
