// Dense linear systems of generated model code: A x = b for an n by n matrix.
//
// The solvers try an LU factorization with a condition test and fall back to a
// complete orthogonal factorization (QR with column pivoting, rank from an
// incremental condition estimate, the trapezoid reduced to a triangle), which gives
// the minimum-norm solution of a rank-deficient system. `lineqSolve` keeps its
// factorization between calls in the caller's arrays: while the state word says a
// factorization is stored, a call only solves for the new right-hand side. Nothing
// is allocated; every array is the caller's.
//
// Convention of the translated numerical code: every argument by address, vectors
// and marks 1-based in meaning (element i of a C array is variable i + 1),
// matrices column-major with the leading dimension lda >= max(1, n). A pointer
// documented as "may be null" is optional; all others are required. Texts are
// NUL-terminated. Invalid arguments (a missing required array, n < 0, lda < n)
// print "... Invalid arguments of the linear system solver <entry>: n = .., lda =
// .." at level 1 and end with error 1 (result 2) before any BLAS/LAPACK routine
// runs; n = 0 is an empty system, solved at once.
//
// Reports go through the solver printers at level 1 (variable indices of the
// lineqSolve report at level 0); component messages ("Rhs component ...",
// "Residual component ...", "Solution component ...") are model log lines. A
// system without name is shown by its number in them.
#pragma once
#include "runtime/ds_types.h"

// Bits of the factorization state word of lineqSolve/lineqFactorSolve (the caller
// owns it, sets it to 0 whenever the matrix changes, and keeps it with the work
// arrays).
constexpr fint kLineqFactorMask = 0x3;       // 0 nothing stored, then:
constexpr fint kLineqLuFactors = 0x1;        // LU factors and pivots stored
constexpr fint kLineqOrthogonalFactors = 0x2;  // orthogonal factors, permutation and rank stored
constexpr fint kLineqRowsScaled = 0x100;     // rows were equilibrated (Dr stored)
constexpr fint kLineqColumnsScaled = 0x200;  // columns were equilibrated (Dc stored)

// Job bits of lineqSolve/lineqFactorSolve.
constexpr fint kLineqOrthogonalOnly = 0x1;  // skip the LU step
constexpr fint kLineqEquilibrate = 0x2;     // scale rows and columns first

// Results of the factor-solve cores.
constexpr fint kLineqUnique = 0;       // unique solution
constexpr fint kLineqMinimumNorm = 1;  // minimum-norm solution of a rank-deficient system
constexpr fint kLineqRejected = 2;     // residual too large or a non-finite solution

// Tolerances of the condition and rank tests: 10^7 eps, and 10^5 eps when the
// model's integer option 26 is set (eps = 2^-52); relaxing multiplies by 10^4.
constexpr double kLineqTolerance = 2.220446049250313e-09;
constexpr double kLineqToleranceStrict = 2.220446049250313e-11;
constexpr double kLineqRelaxFactor = 10000.0;

// Array sizes the callers provide, for n unknowns.
constexpr long lineqRealWorkLength(long n) { return n * n + 6 * n; }
constexpr long lineqIntegerWorkLength(long n) { return 2 * n + 1; }
constexpr long lineqBasicRealWorkLength(long n) { return n * n + 4 * n; }

// Solves A x = b; b (n) receives x (A itself is never changed).
// - x0 (n, may be null): reference point; a rank-deficient system gets x0 plus the
//   minimum-norm correction.
// - printFlag, options (may be null): printFlag 1 and options bit 0x1000 print the
//   report of an accepted minimum-norm solution.
// - work: lineqRealWorkLength(n) reals; iwork: lineqIntegerWorkLength(n) ints,
//   positions 1..n pivots or column permutation, n+1 the stored rank, n+2..2n+1 one
//   mark per variable (1 = not uniquely determined). Both kept between calls with
//   *state.
// - names (n texts, may be null) name the variables in the report.
// - relax (3 ints, may be null): relax[0] != 0 multiplies the tolerance by 10^4,
//   relax[2] != 0 reports residual and finiteness failures without rejecting.
// - residualScale (may be null): a value >= 0 widens the residual test.
// *error: 0, also for an accepted minimum-norm solution; 1 after the singular-system
// report of a rejected solution (b then holds the rejected values).
void lineqSolve(const fint *systemNumber, const fint *job, const double *A, const fint *lda, const fint *n,
                double *b, const double *x0, const double *time, const fint *printFlag, const fint *options,
                double *work, fint *iwork, fint *state, const char *const *names, fint *error,
                const fint *relax, const double *residualScale, const char *systemName);
// lineqSolve without reference point, names, relax, residual scale or system name
// (the matrix inverse of the array run-time uses it with job 3).
void lineqSolveA(const fint *systemNumber, const fint *job, const double *A, const fint *lda, const fint *n,
                 double *b, const double *time, const fint *printFlag, const fint *options, double *work,
                 fint *iwork, fint *state, fint *error);
void lineqSolveNamed(const fint *systemNumber, const fint *job, const double *A, const fint *lda,
                     const fint *n, double *b, const double *time, const fint *printFlag, const fint *options,
                     double *work, fint *iwork, fint *state, const char *const *names, fint *error);
void lineqSolveRelaxed(const fint *systemNumber, const fint *job, const double *A, const fint *lda,
                       const fint *n, double *b, const double *time, const fint *printFlag,
                       const fint *options, double *work, fint *iwork, fint *state, const char *const *names,
                       fint *error, const fint *relax);

// The core of lineqSolve, with the tolerance given: pivots = iwork positions 1..n+1,
// marks = iwork positions n+2..2n+1 (n ints). *result: kLineqUnique,
// kLineqMinimumNorm or kLineqRejected. systemNumber only names an unnamed system.
void lineqFactorSolve(const fint *job, const double *A, const fint *lda, const fint *n, double *b,
                      const double *x0, const double *tol, fint *pivots, double *work, fint *marks, fint *state,
                      fint *result, const fint *systemNumber, const char *const *names, const fint *relax,
                      const double *residualScale, const char *systemName);

// A simpler core without persistence: *job 0 LU first, 1 orthogonal only, any other
// value does nothing (result 0, b unchanged). work lineqBasicRealWorkLength(n)
// reals; marks n ints; pivots 2n ints. The orthogonal path factors A in place. A
// rank-deficient system whose right-hand side leaves the range of A (a transformed
// component above tol) gives kLineqRejected at once, b then partly transformed; so
// does a solution with a NaN or infinite component. A tolerance that is not a
// number >= 0 is an invalid argument.
void lineqFactorSolveBasic(const fint *job, double *A, const fint *lda, const fint *n, double *b,
                           const double *tol, fint *marks, double *work, fint *pivots, fint *result);

// Solve through the run-time's LINPACK dgeco/dgesl: A is factored in place, z (n
// reals) is dgeco's work, pivots n ints. A matrix whose reciprocal condition
// estimate rcond satisfies rcond * 0.01 + 1 == 1 is reported as singular
// ("--- Error in Qorvex model:" ...) with *error 1 and b unchanged; so is a NaN or
// infinite element of A or b, or of the solution.
void lineqSolveCond(double *A, const fint *lda, const fint *n, double *b, double *z, fint *pivots,
                    fint *error);

// Clears the leading n by n block of A and b(1..n) before generated code fills them;
// n > lda prints "--- Too large matrix. MaxMat in dsmodel needs to be increased."
// and sets *error 1, clearing nothing.
void lineqClear(double *A, const fint *lda, const fint *n, double *b, fint *error);

// The empty hook of the model evaluation: returns 0.
int lineqNoop();
