// FMI-side state of an instance: step state, string buffers, saved outputs, Jacobian and input-derivative buffers, intermediate-update callback.
#pragma once
#include <cstdint>

struct CosimState {
};
