// The iteration matrix in the instance's outside sparse solver: the steps the
// matrix preparations of DASSL and LSODAR share around the model's own entries.
// The solver's two pending set-up requests (the structure to analyse, the pattern
// set-up to finish) are the instance's and are served once each.
#pragma once
#include <cstdint>

#include "runtime/ds_types.h"

struct SparseSolverOps;

namespace common {

// The solver's own value and 1-based index arrays and their entry count, for the
// model's analytic Jacobian to be written into; false when the solver has no
// entries or withholds an array.
bool sparseEntryArrays(SparseSolverOps &ops, fint &count, double *&values, int32_t *&rows,
                       int32_t *&columns);
// After the analytic values are written: the structure analysed with the first
// matrix of a run, otherwise the solver's values cleared; then the assembly ended.
// false when the analysis fails.
bool sparseAssemble(SparseSolverOps &ops, double time);
// The pattern set-up still owed, then the factorization; true when it succeeded.
bool sparseFactorize(SparseSolverOps &ops);

}  // namespace common
