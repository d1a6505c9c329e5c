// The model's external libraries as loaded by an instance.
#pragma once
#include <cstdint>

struct ModelExternals;

struct ExternalLibraryState {
  ModelExternals *externals;  // the model's list of library names
  void **handles;             // one handle per name, allocated at the first load (owned)
};
