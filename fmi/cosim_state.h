// FMI-side state of an instance: step state, string buffers, saved outputs, Jacobian and input-derivative buffers, intermediate-update callback.
#pragma once
#include <cstdint>

struct CosimState {
  // Saved outputs: the ny outputs at the integrator's last accepted step and the
  // time they belong to. Allocated at instantiation (savedOutputCount doubles);
  // the integrators fill them (dsSaveStepOutputs), the output derivatives read them.
  int64_t savedOutputCount;
  double *savedOutputs;
  double savedOutputTime;
};
