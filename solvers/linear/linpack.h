// The run-time's own LINPACK routines for the integrators' iteration matrices and
// the condition-checked dense solve.
//
// By-reference convention of the translated numerical code: every scalar by
// address, matrices column-major with a leading dimension, vectors and pivot
// indices 1-based in their meaning (ipvt holds row numbers from 1). Nothing is
// printed: a zero pivot is reported through *info and the caller decides.
#pragma once
#include "runtime/ds_types.h"

// LU factorization with partial pivoting of the n by n matrix a in place.
// *info = 0, or k when the k-th pivot is exactly zero (the remaining columns are
// still factored; n when only the last diagonal element is zero).
void dgefa(double *a, fint *lda, fint *n, fint *ipvt, fint *info);
// Solve with the factors of dgefa: *job == 0 A x = b, otherwise A^T x = b; b is
// overwritten with x.
void dgesl(double *a, fint *lda, fint *n, fint *ipvt, double *b, fint *job);

// Whether ipvt holds pivots that dgefa or dgbfa can leave for n rows: pivot k is a
// row k..n. The solves exchange b(k) with b(ipvt(k)), so factors kept between
// calls are solved with only while their pivots pass this.
bool pivotsInRange(const fint *ipvt, fint n);

// dgefa plus LINPACK's estimate of the reciprocal 1-norm condition number:
// *rcond in [0, 1], 0 for an exactly singular (or zero) matrix; z (n reals) is work
// and ends holding an approximate null vector when *rcond is small.
void dgeco(double *a, fint *lda, fint *n, fint *ipvt, double *rcond, double *z);

// Band LU in LINPACK band storage: abd has *lda >= 2 ml + mu + 1 rows; column j
// of the matrix lies in column j of abd with a(i, j) at row i - j + ml + mu + 1.
// The first ml rows are room for fill-in. *info as dgefa.
void dgbfa(double *abd, fint *lda, fint *n, fint *ml, fint *mu, fint *ipvt, fint *info);
// Solve with the factors of dgbfa; *job as dgesl.
void dgbsl(double *abd, fint *lda, fint *n, fint *ml, fint *mu, fint *ipvt, double *b,
           fint *job);

// y := alpha x + y over n elements with unit strides; returns at once for alpha 0.
void daxpyu(fint n, double alpha, const double *x, double *y);
// Dot product of n elements with unit strides.
double ddotu(fint n, const double *x, const double *y);

// Hager's 1-norm estimator with Higham's modifications by reverse communication
// (LAPACK's dlacon), with everything kept between calls in `state`, so several
// estimations can run interleaved. Start with *kase = 0 and state zeroed; call again
// while *kase is nonzero, overwriting x with A·x (kase 1) or Aᵀ·x (kase 2) in between;
// *est is then the estimate of the 1-norm of A and v holds A·w for the w it found.
// v, x: n reals; isgn: n ints.
struct DlaconState {
  fint saved[3];  // where to resume, the column of the largest entry, the iteration
};
void dlaconState(fint *n, double *v, double *x, fint *isgn, double *est, fint *kase,
                 DlaconState *state);

