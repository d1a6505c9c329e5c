// Event bookkeeping that generated code keeps in ModelData: one clock record per
// sample operator and the crossing-step predictor's scalars (its per-relation
// arrays sit beside them in ModelData, sized by the model's relation count).
#pragma once
#include <cstdint>

struct SampleClock {
  double storedTick;  // tick number at the start of the event iteration; 0 = not initialized
  double newTick;     // tick number written by every active evaluation
  int32_t started;    // clock set up by the generic sample operator
  int32_t used;       // set whenever the sample is evaluated
};

struct CrossingPredictorData {
  double fixedStep;       // h, 0 until known
  double lastMarkedTime;  // time of the latest marked call, 1e30 when none
  double effectiveStep;   // h * factor of the latest call
};
