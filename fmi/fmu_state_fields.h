// What an instance record holds for FMU-state snapshots: the binding's mode word,
// which travels with a taken state, and the layout stamp of the build that took
// it, which a serialized image carries so that another build's image is refused.
// The live instance keeps the mode words its binding can be in, so that a state
// with any other is refused.
#pragma once
#include <cstdint>

struct FmuStateFields {
  uint32_t savedMode;    // FmuModeValue at get-state (with kFmuModeTerminated when the
                         // importer had terminated the run); handed back by set-state
  uint32_t acceptedModes;  // live instance: bit k for each mode word k its binding
                           // can be in (0: any up to kFmuEventMode); unused in states
  uint64_t layoutStamp;  // fmuStateLayoutStamp() of the build that took the state
};
