// The model's external libraries as loaded by an instance.
#pragma once
#include <cstdint>

struct ExternalLibraryState {
};
