// Typed storage: the numeric work vectors of an instance. A vector is addressed by
// a 64-bit 1-based index relative to the anchor inside the record that was current
// when it was allocated: element k of type t lies at anchor + (k - 1) * width(t).
// Indices may be 0 or negative (a block below the anchor). Types 1-2 are 32-bit
// integers, 3-5 doubles, 6 bytes.
#pragma once
#include <cstdint>

#include "runtime/ds_types.h"

// Index of a vector that has no storage (a declared vector of no elements).
constexpr dsIndex kNoStorageIndex = 10000;
// Whether an index names a vector (0 and kNoStorageIndex name none).
inline bool dsHasStorage(dsIndex index) { return index != 0 && index != kNoStorageIndex; }

// For each i < *N allocates a zero-filled vector of LENGTH[i] elements of *TYPE and
// stores its index in INDEX[i]. *IERR: 0 success, 1 a length below 1, 2 a type
// outside 1..6, 3 out of memory; the first failure prints its message at level 2;
// vectors allocated before it stay allocated.
fint dsstoalloc_(dsIndex *INDEX, const fint *LENGTH, const fint *N, const fint *TYPE, fint *IERR);
// Releases the *N vectors. Indices 0 and kNoStorageIndex (no storage) are skipped,
// and each released index is set to 0, so freeing twice cannot free a block twice.
fint dsstofree_(dsIndex *INDEX, const fint *LENGTH, const fint *N, const fint *TYPE);

// Element width of a type, 0 for a type outside 1..6.
int dsStorageWidth(fint type);
// Address of element `index` of a vector of `type` in the current record.
void *dsStorageAddress(dsIndex index, fint type);
inline int32_t *dsIntegerStorage(dsIndex index) {
  return static_cast<int32_t *>(dsStorageAddress(index, 1));
}
inline double *dsRealStorage(dsIndex index) {
  return static_cast<double *>(dsStorageAddress(index, 3));
}
inline unsigned char *dsByteStorage(dsIndex index) {
  return static_cast<unsigned char *>(dsStorageAddress(index, 6));
}
