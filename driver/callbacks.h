// The model as the integrators see it. Each callback maps the integrator's scaled
// vectors (Y = x/s, Y' = xd/s) to model units, evaluates the inputs at the
// requested time, calls one DSblock routine, scales the results back and
// translates the model status into the integrator's return convention.
//
// The first argument of every model callback is the integrator's control record
// [status, store-auxiliaries flag, step-event request]; rpar/ipar are the
// integrator's pass-through pair and are not read.
#pragma once
#include <cstdint>

#include "runtime/ds_types.h"

// Run-time error codes left for the driver after a failed callback.
constexpr fint kCallbackEvaluationFailed = 12345;
constexpr fint kCallbackImpossibleModelKind = -99;

// Residual of the DAE methods. *ires 0 / result 0: valid; *ires -1 / result 0:
// soft failure (after "Solver will attempt to handle this problem.\n"); *ires -888
// / result 1: termination requested; *ires -2 / result 1: impossible model kind.
int AADSFD(fint *control, double *t, double *y, double *yp, double *delta, fint *ires,
           double *rpar, fint *ipar);
// Scaled derivative of the ODE methods and the driver: 0 ok, -888 terminate,
// 1 other failure (error code 12345).
int aadsff(fint *control, double *t, double *y, double *f, double *rpar, fint *ipar);
// MEXX right-hand side: job[0] the NF1 scaled derivatives, job[1] the F4
// residuals, job[2] the F5 residuals, in this order. 0 ok, 1 any model failure.
int aadsffHdae(fint *control, fint *job, double *t, double *y, double *out, double *rpar,
               fint *ipar);
// Crossing functions: 0 ok, -888 terminate, 1 other failure.
int AADSFH(fint *control, double *t, double *y, double *g, double *rpar, fint *ipar);
// Inline integration (model kind 3): exchanges xd and the *nw inline iteration
// values w with the model; x is in model units.
int AADSFI(fint *control, double *t, double *x, double *xd, double *w, fint *nw, fint *ires,
           double *rpar, fint *ipar);
// Analytic Jacobians: form 0 the ODE Jacobian (AADSJ1), form 1 the DAE iteration
// matrix dG/dY + cj dG/dY' (AADSJ2). 0 ok, 1 failed.
int aadsjDense(int form, fint *control, double *t, double *y, double *yp, double *pd,
               fint *ldpd, double cj);
int AADSJ1(fint *control, double *t, double *y, double *pd, fint *ldpd, double *rpar, fint *ipar);
int AADSJ2(fint *control, double *t, double *y, double *yp, double *pd, fint *ldpd, double *cj,
           double *rpar, fint *ipar);
// Sparse forms: values at 0-based (row, column) pairs.
int aadsjSparse(int form, fint *control, double *t, double *y, double *yp, fint *rows,
                fint *columns, double *values, fint *count, double cj);
// The ODE form of aadsjSparse as the integrators call it.
int aadsj1Sparse(fint *control, double *t, double *y, fint *rows, fint *columns, double *values,
                 fint *count);
int aadsj2Sparse(fint *control, double *t, double *y, double *yp, fint *rows, fint *columns,
                 double *values, fint *count, double *cj, double *rpar, fint *ipar);
// Post-output model hooks of DASSL; the second serves models of kind 1.
void aadsDasslHook(double *t);
void aadsDasslHook2(double *t);

// Prints the start vectors, scales, inputs and time grid of the driver.
void aadsDebugPrint();
// Releases the current and the saved result row with the vectors inside them.
void aadsFreeRows();
