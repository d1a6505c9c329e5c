// Steady-state flag and the checker record of an instance.
#pragma once
#include <cstddef>
#include <cstdint>

// Memory of the steady-state test; heap-allocated through its own functions.
struct SteadyState {
  int32_t count;      // states tested
  int32_t required;   // confirmations required per state (3 with stop-at-steady-state)
  void *(*allocate)(size_t count, size_t size);  // zeroing allocation
  void (*release)(void *block);
  int32_t *mask;      // count entries, 1 = ignored (low-order state); null until set
  int32_t ignored;    // nonzero when any state is ignored
  int32_t *counters;  // confirmations gathered per state
  double *previousDerivatives;  // count entries (trend test)
  double previousTime;          // time of the last test, -DBL_MAX initially
};

struct SteadyStateFields {
  int32_t reached;       // a steady state was reached (read by the termination paths)
  SteadyState *checker;  // created by the first test, released when a decision is taken
};
