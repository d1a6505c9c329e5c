#include "modelica/table_store.h"

#include <cstdint>

namespace {
// Number of tables set up; -1: set them up on next use. This model uses no
// interpolation table, so no table storage exists yet.
int32_t tableCount = -1;
}  // namespace

void qorTableReset() { tableCount = -1; }
void qorTableFreeAll() { tableCount = -1; }
