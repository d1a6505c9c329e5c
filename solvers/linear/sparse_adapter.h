// The sparse-solver adapter: an outside sparse linear solver, reached only through
// the record of its entry points, for the nonlinear solver's Jacobian (and, through
// the same record, the simulation set-up and the integrators' iteration matrices).
//
// The record comes from the model's sparseSolverFactory (model/tarvane_model.h),
// which supplies none in this build: every operation then takes its fallback
// (create gives none with the error flag 1, factor does nothing, estimate returns
// 1, call returns 0). The record is owned by the factory; callers keep its address
// and never free it. Matrices are given as nnz values with 1-based row and column
// indices. Nothing is allocated here.
#pragma once
#include <cstdint>

struct SparseSolverOps;

// The entries, in record order (nineteen words). Those the adapter calls carry the
// argument lists it passes; the others belong to the integrators' iteration-matrix
// hooks and the simulation set-up, which document their calls.
struct SparseSolverOps {
  int32_t (*init)(void *handle, int32_t mode, int32_t unused1, int32_t unused2);  // 1: (h, 1, 0, 0), 0 ok
  int32_t (*entryCount)(void *handle);                                             // 2
  void (*reserved3)();                                                             // 3
  void (*finishSetup)(void *handle);                                               // 4: once after analyse
  void (*reserved5)();                                                             // 5
  int32_t (*storeGroup)(void *handle, int32_t group, double scale, const double *saved, const double *x,
                        const double *f0, const double *f1, int32_t unused1, int32_t unused2);  // 6
  double (*weightedNorm)(void *handle, const double *weights);                              // 7
  void (*reserved8)();                                                                      // 8
  int32_t (*addToDiagonal)(void *handle, double value);                                     // 9
  // 10: the addresses of the value array and of the 1-based row and column index
  // arrays (nnz each). The adapter hands its pattern in through them; an
  // integrator's iteration matrix takes the solver's own arrays out through them
  // (a null array then is missing). 0 ok.
  int32_t (*setPattern)(void *handle, double **values, int32_t **rows, int32_t **columns);
  int32_t (*analyse)(void *handle, int32_t unused1, int32_t unused2);  // 11: (h, 0, 0), 0 ok
  int32_t (*clearValues)(void *handle);                               // 12
  // 13: numeric factorization of the current values (h, 0, singular flag, time);
  // 0 ok; may clear the singular flag.
  int32_t (*factor)(void *handle, int32_t unused, int32_t *singular, double time);
  // 14: completes a successful factor (h, 0, 0, 0, 0, 0, 0, 0); 0 ok.
  int32_t (*factorFinish)(void *handle, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
  // 15: solves in place (h, right-hand side, 0, instance or null); 0 ok.
  int32_t (*solve)(void *handle, double *rhs, int32_t unused, void *instance);
  int32_t (*call)(SparseSolverOps *ops, void *a, void *b, void *c);  // 16: result handed back
  void (*reserved17)();                                              // 17
  // 18: condition-number and inverse-norm estimates; 0 when both were stored.
  int32_t (*estimate)(void *handle, double *condition, double *inverseNorm);
  void *handle;  // 19: the solver's state; null makes every operation fall back
};
static_assert(sizeof(SparseSolverOps) == 19 * sizeof(void *), "nineteen words");

// What the adapter asks the factory for; handed over as the factory's context
// (its kind argument repeats `kind`).
struct SparseSolverRequest {
  int32_t n;       // unknowns
  int32_t mode;    // 1
  int32_t nnz;     // pattern entries
  int32_t kind;    // the caller's SPARSEKIND
  int32_t first;   // -2
  int32_t second;  // -2
};
using SparseSolverFactoryFn = SparseSolverOps *(*)(int32_t kind, void *context);

// A set-up solver for the n by n pattern (values, rows, columns: nnz entries each),
// or null. *errorFlag is 1 on every failure (the factory supplies none, or the
// record lacks init, has a null handle, or init, setPattern or analyse fails) and 0
// on success; a null errorFlag gives null at once.
SparseSolverOps *sparseSolverCreate(int32_t *errorFlag, int32_t n, int32_t nnz, int32_t kind, double *values,
                                    int32_t *rows, int32_t *columns);
// The same with another factory than the model's (a host or a test supplies one).
SparseSolverOps *sparseSolverCreateFrom(SparseSolverFactoryFn factory, int32_t *errorFlag, int32_t n,
                                        int32_t nnz, int32_t kind, double *values, int32_t *rows,
                                        int32_t *columns);

// Factor and/or solve, by *factorState: < 0 factor only, 0 factor then solve, > 0
// solve only with the stored factorization (rhs, n reals, replaced by the
// solution). A successful factorization sets *factorState 1. *singular ends 0 on
// success and 1 on failure; a failure with the flag still set is reported at level
// 1 ("LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = ...", the system's name, cut
// to 50 characters, or number, and a hint), unless systemName is null and
// systemNumber negative. Nothing happens when ops, singular, factorState or the
// handle is null.
void sparseSolverFactor(SparseSolverOps *ops, double *rhs, int32_t *singular, double time, int32_t systemNumber,
                        const char *systemName, int32_t *factorState);

// 0 when the solver stored both estimates; 1 (addresses untouched) when ops, an
// address or the handle is null, or the solver gave none.
int32_t sparseSolverEstimate(SparseSolverOps *ops, double *condition, double *inverseNorm);

// The record's call entry with the record and three arguments, its result handed
// back; 0 without calling when ops or the entry is null. Offered to generated code.
int32_t sparseSolverCall(SparseSolverOps *ops, void *a, void *b, void *c);
