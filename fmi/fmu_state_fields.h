// What an instance record holds for FMU-state snapshots: the binding's mode word,
// which travels with a taken state, and the layout stamp of the build that took
// it, which a serialized image carries so that another build's image is refused.
#pragma once
#include <cstdint>

struct FmuStateFields {
  uint32_t savedMode;    // FmuModeValue at get-state; handed back by set-state
  uint32_t reserved;
  uint64_t layoutStamp;  // fmuStateLayoutStamp() of the build that took the state
};
