// Steady-state flag and the checker record of an instance.
#pragma once
#include <cstdint>

struct SteadyStateFields {
};
