// Input-signal state of an instance.
#pragma once
#include <cstdint>

struct InputSignalState {
};
