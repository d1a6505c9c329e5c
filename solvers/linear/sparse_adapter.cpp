// The four operations around an outside sparse solver's record, with the
// fallbacks that apply when none is supplied (the case of this build).
#include "solvers/linear/sparse_adapter.h"

#include "model/tarvane_model.h"
#include "runtime/c_locale.h"
#include "runtime/messages.h"

SparseSolverOps *sparseSolverCreateFrom(SparseSolverFactoryFn factory, int32_t *errorFlag, int32_t n,
                                        int32_t nnz, int32_t kind, double *values, int32_t *rows,
                                        int32_t *columns) {
  if (errorFlag == nullptr) return nullptr;
  *errorFlag = 1;
  if (factory == nullptr) return nullptr;
  SparseSolverRequest request{n, 1, nnz, kind, -2, -2};
  SparseSolverOps *ops = factory(kind, &request);
  if (ops == nullptr || ops->init == nullptr || ops->handle == nullptr) return nullptr;
  if (ops->init(ops->handle, 1, 0, 0) != 0) return nullptr;
  if (ops->setPattern == nullptr || ops->setPattern(ops->handle, &values, &rows, &columns) != 0)
    return nullptr;
  if (ops->analyse == nullptr || ops->analyse(ops->handle, 0, 0) != 0) return nullptr;
  if (ops->finishSetup != nullptr) ops->finishSetup(ops->handle);
  *errorFlag = 0;
  return ops;
}

SparseSolverOps *sparseSolverCreate(int32_t *errorFlag, int32_t n, int32_t nnz, int32_t kind, double *values,
                                    int32_t *rows, int32_t *columns) {
  return sparseSolverCreateFrom(sparseSolverFactory, errorFlag, n, nnz, kind, values, rows, columns);
}

void sparseSolverFactor(SparseSolverOps *ops, double *rhs, int32_t *singular, double time, int32_t systemNumber,
                        const char *systemName, int32_t *factorState) {
  if (ops == nullptr || singular == nullptr || factorState == nullptr || ops->handle == nullptr) return;
  *singular = 1;
  bool failed = false;
  if (*factorState <= 0) {
    // A missing entry counts as a failing one.
    failed = ops->factor == nullptr || ops->factor(ops->handle, 0, singular, time) != 0 ||
             ops->factorFinish == nullptr || ops->factorFinish(ops->handle, 0, 0, 0, 0, 0, 0, 0) != 0;
    if (!failed) {
      const bool factorOnly = *factorState < 0;
      *factorState = 1;
      if (factorOnly) {
        *singular = 0;
        return;
      }
    }
  }
  if (!failed) {
    if (ops->solve != nullptr && ops->solve(ops->handle, rhs, 0, nullptr) == 0) {
      *singular = 0;
      return;
    }
  }
  if (*singular == 0 || (systemName == nullptr && systemNumber < 0)) return;
  char line[120];
  locSprintf(line, "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = %g\n", time);
  dsOutput(kMessageWarning, line);
  if (systemName != nullptr)
    locSprintf(line, "...    Linear system of equations: %.50s\n", systemName);
  else
    locSprintf(line, "...    Linear system of equations number = %d\n", systemNumber);
  dsOutput(kMessageWarning, line);
  dsOutput(kMessageWarning, "For more details please disable sparse linear algebra and rerun the simulation.\n\n");
}

int32_t sparseSolverEstimate(SparseSolverOps *ops, double *condition, double *inverseNorm) {
  if (ops == nullptr || condition == nullptr || inverseNorm == nullptr || ops->handle == nullptr ||
      ops->estimate == nullptr)
    return 1;
  return ops->estimate(ops->handle, condition, inverseNorm) == 0 ? 0 : 1;
}

int32_t sparseSolverCall(SparseSolverOps *ops, void *a, void *b, void *c) {
  if (ops == nullptr || ops->call == nullptr) return 0;
  return ops->call(ops, a, b, c);
}
