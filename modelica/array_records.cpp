#include "modelica/array_records.h"

namespace {
int32_t elementCount(int32_t ndims, const int32_t *dims) {
  uint32_t n = 1;
  for (int32_t i = 0; i < ndims; ++i) n *= static_cast<uint32_t>(dims[i]);
  return static_cast<int32_t>(n);
}
}  // namespace

int32_t RealNrElements(RealArray a) { return elementCount(a.ndims, a.dims); }
int32_t IntegerNrElements(IntegerArray a) { return elementCount(a.ndims, a.dims); }
int32_t StringNrElements(StringArray a) { return elementCount(a.ndims, a.dims); }
