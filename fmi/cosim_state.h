// FMI-side state of an instance: step state, string buffers, saved outputs,
// experiment-input hooks and the FMI 3.0 intermediate-update fields.
#pragma once
#include <cstdint>

struct VelkrunInput;

// Highest order of input derivatives the importer may give, and the rows of their
// buffer (the inputs, then derivatives 1..12).
constexpr int32_t kMaxInputDerivativeOrder = 12;
constexpr int32_t kInputDerivativeRows = kMaxInputDerivativeOrder + 1;

// The importer's intermediateUpdate callback (FMI 3.0 signature).
typedef void (*IntermediateUpdateFunction)(void *instanceEnvironment, double intermediateUpdateTime,
                                           bool intermediateVariableSetRequested,
                                           bool intermediateVariableGetAllowed,
                                           bool intermediateStepFinished, bool canReturnEarly,
                                           bool *earlyReturnRequested, double *earlyReturnTime);
// Hook run after an experiment-input file was read or before one is written.
typedef void (*VelkrunInputHook)(VelkrunInput *record);

struct CosimState {
  // Step state of the communication steps.
  int32_t stepState;             // plain step: 1 while the sum is used; event-aware: 0, 2, 3
  double communicationTimeSum;   // end of the last plain step of a fixed-step method
  int32_t valuesChanged;         // set by the setters, cleared at the start of each step
                                 // and by terminate
  int32_t stopTimeNotEnforced;   // set once by fmuSetMethod from grid bit 3
  // String-parameter buffers: count pointers, each to 501 characters.
  int32_t stringBufferCount;
  char **stringBuffers;
  // Saved outputs: the ny outputs at the integrator's last accepted step and the
  // time they belong to. Allocated at instantiation (savedOutputCount doubles);
  // the integrators fill them (dsSaveStepOutputs), the output derivatives read them.
  int64_t savedOutputCount;
  double *savedOutputs;
  double savedOutputTime;
  // FMI input derivatives: 13 rows of inputDerivativeCount doubles, row 0 the input
  // values at inputDerivativeTime, row k their k-th time derivatives; the highest
  // order given so far (0: none). The input evaluation reads them as a Taylor
  // polynomial; whoever writes them calls dsuTaylorInvalidate.
  double *inputDerivatives;
  int64_t inputDerivativeCount;
  int64_t inputDerivativeOrder;
  double inputDerivativeTime;
  // Experiment-input hooks.
  VelkrunInputHook afterLoadHook;
  VelkrunInputHook beforeSaveHook;
  // FMI 3.0 intermediate update: callback, its environment, the number of required
  // intermediate variables that are inputs, and the busy flag of the input evaluation.
  IntermediateUpdateFunction intermediateUpdate;
  void *intermediateEnvironment;
  int32_t requiredIntermediateInputs;
  int32_t intermediateUpdateBusy;
  // The communication step in progress as the intermediate updates see it: while
  // it is open, the times handed to the importer stay between the last time handed
  // (the step's start at first) and the step's end, so they never go back.
  int32_t intermediateStepOpen;
  double intermediateStepEnd;
  double intermediateLastTime;
};
