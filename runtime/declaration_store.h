// Declared variables of the model: descriptors, maps, counts and initial rows.
#pragma once
#include <cstdint>

struct DeclarationStore {
};
