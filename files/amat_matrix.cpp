// Matrix records: creation, filling and release.
#include <cstdlib>

#include "files/amat_internal.h"

// Creates, fills and releases matrix records. amatNew allocates a record and zeroes it through
// amatInit. amatSetMatrix points the record at a name and data without copying them. amatFree
// releases the name, any per-row allocations and the data, then zeroes the record again.
amatMatrix *amatNew() {
  amatMatrix *m = static_cast<amatMatrix *>(malloc(sizeof(amatMatrix)));
  if (m == nullptr) {
    amatSetMessage(AMAT_SLOT_4);
    return nullptr;
  }
  amatInit(m);
  return m;
}

void amatInit(amatMatrix *m) {
  if (m == nullptr) return;
  *m = amatMatrix{};
}

void amatSetMatrix(const char *name, int32_t nrow, int32_t ncol, int32_t type, void *data,
                   amatMatrix *m) {
  if (m == nullptr) return;
  // The record type holds a mutable name; constant names are never released.
  m->name = const_cast<char *>(name);
  m->nrow = nrow;
  m->ncol = ncol;
  m->type = type;
  m->data = data;
  m->rowCapacity = 0;
  m->rowsRead = 0;
}

void amatFree(amatMatrix *m) {
  if (m == nullptr) return;
  free(m->name);
  // Row-pointer types own one allocation per row, and these are released before the array itself.
  if (m->data != nullptr && (m->type == charMatrix || m->type == realRowMatrix ||
                             m->type == doubleRowMatrix))
    amat_internal::freeRows(static_cast<void **>(m->data), 0, m->nrow);
  free(m->data);
  amatInit(m);
}
