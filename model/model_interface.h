// The generated model's interface record.
#pragma once
#include <cstdint>

struct ModelInterface {
};
