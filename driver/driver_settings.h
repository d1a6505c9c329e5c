// Experiment and method values as the integration driver uses them.
#pragma once
#include <cstdint>

struct DriverSettings {
};
