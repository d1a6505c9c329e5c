// Declarations of the reference BLAS and LAPACK routines the run-time calls
// (Fortran calling convention: every argument by address, 32-bit INTEGER, hidden
// character lengths as size_t at the end). Each library links its own copy; a bad
// argument makes the routine return with INFO < 0 (our xerbla_ returns), and
// dlamch_("E") is 2^-52.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
// BLAS
double dasum_(const int32_t *n, const double *x, const int32_t *incx);
void daxpy_(const int32_t *n, const double *a, const double *x, const int32_t *incx, double *y,
            const int32_t *incy);
void dcopy_(const int32_t *n, const double *x, const int32_t *incx, double *y, const int32_t *incy);
double ddot_(const int32_t *n, const double *x, const int32_t *incx, const double *y, const int32_t *incy);
void dgemm_(const char *transa, const char *transb, const int32_t *m, const int32_t *n, const int32_t *k,
            const double *alpha, const double *a, const int32_t *lda, const double *b, const int32_t *ldb,
            const double *beta, double *c, const int32_t *ldc, size_t, size_t);
void dgemv_(const char *trans, const int32_t *m, const int32_t *n, const double *alpha, const double *a,
            const int32_t *lda, const double *x, const int32_t *incx, const double *beta, double *y,
            const int32_t *incy, size_t);
void dger_(const int32_t *m, const int32_t *n, const double *alpha, const double *x, const int32_t *incx,
           const double *y, const int32_t *incy, double *a, const int32_t *lda);
double dnrm2_(const int32_t *n, const double *x, const int32_t *incx);
void dscal_(const int32_t *n, const double *a, double *x, const int32_t *incx);
void dswap_(const int32_t *n, double *x, const int32_t *incx, double *y, const int32_t *incy);
void dtrsm_(const char *side, const char *uplo, const char *transa, const char *diag, const int32_t *m,
            const int32_t *n, const double *alpha, const double *a, const int32_t *lda, double *b,
            const int32_t *ldb, size_t, size_t, size_t, size_t);
void dtrsv_(const char *uplo, const char *trans, const char *diag, const int32_t *n, const double *a,
            const int32_t *lda, double *x, const int32_t *incx, size_t, size_t, size_t);
int32_t idamax_(const int32_t *n, const double *x, const int32_t *incx);

// LAPACK
void dgetrf_(const int32_t *m, const int32_t *n, double *a, const int32_t *lda, int32_t *ipiv, int32_t *info);
void dgetf2_(const int32_t *m, const int32_t *n, double *a, const int32_t *lda, int32_t *ipiv, int32_t *info);
void dgetrs_(const char *trans, const int32_t *n, const int32_t *nrhs, const double *a, const int32_t *lda,
             const int32_t *ipiv, double *b, const int32_t *ldb, int32_t *info, size_t);
void dlaswp_(const int32_t *n, double *a, const int32_t *lda, const int32_t *k1, const int32_t *k2,
             const int32_t *ipiv, const int32_t *incx);
void dgecon_(const char *norm, const int32_t *n, const double *a, const int32_t *lda, const double *anorm,
             double *rcond, double *work, int32_t *iwork, int32_t *info, size_t);
void dgeequ_(const int32_t *m, const int32_t *n, const double *a, const int32_t *lda, double *r, double *c,
             double *rowcnd, double *colcnd, double *amax, int32_t *info);
void dlaqge_(const int32_t *m, const int32_t *n, double *a, const int32_t *lda, const double *r, const double *c,
             const double *rowcnd, const double *colcnd, const double *amax, char *equed, size_t);
void dgeqpf_(const int32_t *m, const int32_t *n, double *a, const int32_t *lda, int32_t *jpvt, double *tau,
             double *work, int32_t *info);
void dgeqr2_(const int32_t *m, const int32_t *n, double *a, const int32_t *lda, double *tau, double *work,
             int32_t *info);
void dorm2r_(const char *side, const char *trans, const int32_t *m, const int32_t *n, const int32_t *k,
             const double *a, const int32_t *lda, const double *tau, double *c, const int32_t *ldc, double *work,
             int32_t *info, size_t, size_t);
void dtzrqf_(const int32_t *m, const int32_t *n, double *a, const int32_t *lda, double *tau, int32_t *info);
void dlatzm_(const char *side, const int32_t *m, const int32_t *n, const double *v, const int32_t *incv,
             const double *tau, double *c1, double *c2, const int32_t *ldc, double *work, size_t);
void dlaic1_(const int32_t *job, const int32_t *j, const double *x, const double *sest, const double *w,
             const double *gamma, double *sestpr, double *s, double *c);
void dlacn2_(const int32_t *n, double *v, double *x, int32_t *isgn, double *est, int32_t *kase, int32_t *isave);
void dlacon_(const int32_t *n, double *v, double *x, int32_t *isgn, double *est, int32_t *kase);
double dlange_(const char *norm, const int32_t *m, const int32_t *n, const double *a, const int32_t *lda,
               double *work, size_t);
double dlamch_(const char *cmach, size_t);
int32_t ilaenv_(const int32_t *ispec, const char *name, const char *opts, const int32_t *n1, const int32_t *n2,
                const int32_t *n3, const int32_t *n4, size_t, size_t);
}
