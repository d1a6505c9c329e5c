// What the integration methods keep in the instance between calls. Plain values
// only: the instance is copied as bytes, so a snapshot taken mid-integration
// carries these with it.
#pragma once
#include <cstdint>

struct IntegratorState {
  // DASSL step: slow-convergence bookkeeping. Zero in a fresh instance; cleared by
  // the initial-derivative computation and by an order increase to 3 or more, not
  // by a restart of the method. LSODAR uses the same three words as scratch.
  int32_t dasslSlowRateCount;    // order-1 attempts whose first rate estimate exceeded 0.9
  int32_t dasslOrderOneCount;    // converged order-1 attempts
  int32_t dasslSlowConvergence;  // 1 while the slow-convergence mode is on

  // DASSL root data: the hook marker tells the driver that the post-output model
  // hook already ran at `hookMarkerTime` (written by the root check).
  int32_t hookMarkerSet;
  double hookMarkerTime;

  // DOPRI5 and DOPRI8 once-flags: 1 after the instance defaults; each method
  // clears its own in the course of an integration.
  int32_t dopri5Once;
  int32_t dopri8Once;
};
