// Array records of the array run-time, passed by value: {ndims, dims, data},
// elements row-major. Copying a record copies neither dims nor data.
#pragma once
#include <cstdint>

struct RealArray {
  int32_t ndims;
  int32_t *dims;
  double *data;
};

struct IntegerArray {
  int32_t ndims;
  int32_t *dims;
  int32_t *data;
};

struct StringArray {
  int32_t ndims;
  int32_t *dims;
  const char **data;
};

// Number of elements: the product of the extents (1 for no dimensions), computed in
// 32-bit unsigned arithmetic.
int32_t RealNrElements(RealArray a);
int32_t IntegerNrElements(IntegerArray a);
int32_t StringNrElements(StringArray a);
