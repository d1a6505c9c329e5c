// Dirac-impulse state of an instance.
#pragma once
#include <cstdint>

struct DiracState {
};
