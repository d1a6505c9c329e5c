// Simulation-control fields of an instance: start and end clocks, CPU times, the
// maximum-run-time flag, the running mark, the DAE announcement, and whether a
// file the standalone program's user named was lost.
#pragma once
#include <cstdint>

struct SimulationControlState {
  int32_t maxRunTimeFlag;        // the maximum run time passed (embedded limit or the tool's StopMaxTime)
  double maxRunTimeStart;        // clock (ms) at the start of initialization, with a max run time
  double runStartClock;          // clock (ms) before the initial-value problem
  double initializationCpuTime;  // seconds
  double integrationStartClock;  // clock (ms) at the start message
  double integrationCpuTime;     // seconds, set by the end message
  int32_t runningMark;           // set by the start message
  int32_t crossingEvaluations;   // crossing-function evaluations reported at the end
  int32_t daeWords;              // DAE announcement: words of the model's DAE structure lists
  int32_t daeCount;              //   and the sum of their counts (both 0 for an ODE)
  int32_t lastRperrt;            // number of the last RPERRT message
  int32_t namedFileLost;         // standalone: the final-state file or the log could not be written
};
