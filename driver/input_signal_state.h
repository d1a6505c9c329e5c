// Input-signal state of an instance: the input trajectory of the standalone
// program and the cache of the Taylor evaluation from FMI input derivatives.
#pragma once
#include <cstdint>

struct InputSignalState {
  int32_t noTrajectory;       // 1 until a trajectory was loaded (set by the defaults)
  int32_t inputCount;         // declared model inputs
  void *trajectory;           // loaded trajectory object (standalone program only)
  // The Taylor result left in u is reused only while it is marked valid and the
  // evaluation time, the time of row 0 and the order count are those it was made
  // for; whoever changes the input-derivative buffer or restores a state clears
  // the mark (dsuTaylorInvalidate).
  int32_t taylorValid;
  double lastTaylorTime;
  double taylorRowTime;
  int64_t taylorOrder;
};
