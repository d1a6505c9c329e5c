// What the integration methods keep in the instance between calls.
#pragma once
#include <cstdint>

struct IntegratorState {
};
