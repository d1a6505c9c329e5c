// Driver and integrator-call state of an instance, including the pending status.
#pragma once
#include <cstdint>

struct DriverState {
};
