#include "integrators/common/sparse_matrix.h"

#include "integrators/integrator_env.h"
#include "solvers/linear/sparse_adapter.h"

namespace common {

namespace env = integrator_env;

bool sparseEntryArrays(SparseSolverOps &ops, fint &count, double *&values, int32_t *&rows,
                       int32_t *&columns) {
  count = ops.entryCount != nullptr ? ops.entryCount(ops.handle) : 0;
  values = nullptr;
  rows = columns = nullptr;
  return count > 0 && ops.setPattern != nullptr &&
         ops.setPattern(ops.handle, &values, &rows, &columns) == 0 && values != nullptr &&
         rows != nullptr && columns != nullptr;
}

bool sparseAssemble(SparseSolverOps &ops, double time) {
  int32_t &structure = env::sparseStructurePending();
  if (structure != 0) {
    if (ops.analyse == nullptr || ops.analyse(ops.handle, 0, 0) != 0) return false;
    structure = 0;
  } else if (ops.clearValues != nullptr) {
    ops.clearValues(ops.handle);
  }
  int32_t singular = 0;
  if (ops.factor != nullptr) ops.factor(ops.handle, 0, &singular, time);
  return true;
}

bool sparseFactorize(SparseSolverOps &ops) {
  int32_t &pattern = env::sparsePatternPending();
  if (pattern != 0) {
    if (ops.finishSetup != nullptr) ops.finishSetup(ops.handle);
    pattern = 0;
  }
  return ops.factorFinish != nullptr && ops.factorFinish(ops.handle, 0, 0, 0, 0, 0, 0, 0) == 0;
}

}  // namespace common
