// Internals of the optimizer shared by its files: the numbered errors, the
// partition of RPSLS1's work, the SQP iteration and its kernels.
#pragma once
#include <cstdint>

#include "runtime/ds_types.h"

struct SqpSaveArea;
struct dsInstance;

namespace optimizer {

// The numbered errors (RPERRT numbers).
enum : int {
  kErrorMode = 1,
  kErrorNoObjective = 2,
  kErrorWorkSpace = 3,
  kErrorIterations = 8,
  kErrorAscent = 10,
  kErrorUpdate = 11,
  kErrorDimension = 12,
  kErrorNnlsIterations = 13,
  kErrorSingular = 14,
  kErrorLdpDimension = 15,
  kErrorIncompatible = 16,
  kErrorNonFinite = 17,
  kErrorBounds = 18,
};
// The texts, indexed by number (empty where no error has that number).
constexpr int kSqpErrorCount = 19;
extern const char *const kSqpErrorTexts[kSqpErrorCount];

// Reports error `number` through RPERRT after the traceback hook has seen the
// routine's name; returns 1 (the result of every failing routine).
int reportError(int number, const char *routine);
// RPNNLS without the report: 0, or the number of the error it would report.
// For callers that may try again and report once.
int nnlsQuiet(double *E, int lde, int m, int n, double *f, double *x, double &rnorm, double *w,
              double *z, int *index);
// RPLDPC for rows a caller has formed itself: their right-hand sides carry
// the rounding of the rows' products with `formed` (n elements; null for
// rows as given), which counts as part of the size of each row's data.
int leastDistanceWithEqualities(double *C, int ldc, int meq, double *G, int ldg, int mg, int n,
                                const double *d, double *h, double *x, double &xnorm, double *w,
                                int *jw, const double *formed);
// RPLLSQ's rows in x as given, each g_j x >= h_j (j < meq: equalities):
// the constraints (with the auxiliary column where nv > n), then the lower
// and the upper bounds.
struct LsqRows {
  int m, meq, n, nv;
  const double *A;
  int lda;
  const double *c, *lo, *up;
  int count() const { return m + 2 * nv; }
  double weight(int j, int k) const;
  double rhs(int j) const;
  // The row x misses by the largest multiple beyond 1 of 2^22 ε (|h_j| +
  // Σ_k |g_jk| |x_k|), that multiple in `worst`; -1 where x meets every row
  // so. Rows with a positive multiplier (null: none) are held both ways. x_k
  // is y_k scale_k where scale is given.
  int worstRow(const double *y, const double *multipliers, double &worst,
               const double *scale = nullptr) const;
  // worstRow over the constraints alone (for an x within its bounds).
  int worstConstraint(const double *x, double &worst) const;
  // Whether x meets every row to its own bound as given, or written in z =
  // R x + b as m_j z >= h_j (m_j = g_j R^-1, h_j formed with m_j b) to
  // 2^22 ε (|h_j| + Σ_k |m_jk| |z_k|) + 8 ε Σ_k |m_jk| (|z_k| + |b_k|).
  // work: 2 nv reals.
  bool metInZ(const double *R, int ldr, const double *b, const double *x, double *work) const;
  // z = R x + b, each element formed in twice the precision and rounded once.
  void formZ(const double *R, int ldr, const double *b, const double *x, double *z) const;
  // Whether row j, missed by `excess` as given, is met in z to metInZ's
  // bound; z from formZ, row: nv reals of work.
  bool rowMetInZ(int j, double excess, const double *R, int ldr, const double *b, const double *z,
                 double *row) const;
  // Whether x is the answer of the problem as given (lsq_answer.cpp):
  // - every component beyond a bound goes onto it (a bound is exact data;
  //   `moved` tells whether one did or one of the moves below);
  // - x meets every row as metInZ asks;
  // - no inequality multiplier is negative, and a constraint with a
  //   positive one is met both ways: to 2^22 ε of its data |h_j| + Σ_k
  //   |g_jk| |x|∞, or in z as metInZ and to 2^-10 of that data;
  // - each component that no active constraint weights is stationary: r_k,
  //   component k of Rᵀ(R x + b), within 2^22 ε of Σ_{i<=k} |R_ik| (|b_i| +
  //   Σ_l |R_il| |x|∞) of 0 inside its bounds and of the right sign on one
  //   (on a bound to 2^22 ε of |bound| + |x|∞; a bound whose multiplier is
  //   0 takes r_k). A component within 2^-10 of that data from a bound that
  //   r_k pushes it onto beyond that goes onto it, and x is checked again.
  // multipliers: constraints, lower, upper bounds (m + 2 nv); work: 2 nv.
  bool isAnswer(const double *R, int ldr, const double *b, double *x, double *multipliers,
                bool &moved, double *work) const;
};
// RPLLSQ's x solved again in the coordinates as given on the rows active at
// it (equality rows and positive multipliers; m + 2 nv of them, constraints,
// lower, upper bounds), with the active rows changed until x meets every row
// to worstRow's bound. True with x and the multipliers of that result; false
// where none is found (x and the multipliers then spoiled). work:
// lsqRestoreWorkLength reals, iwork: 2 nv integers.
int64_t lsqRestoreWorkLength(int m, int nv);
bool lsqRestore(const LsqRows &rows, const double *R, int ldr, const double *b, double *x,
                double *multipliers, double *work, int *iwork);
// The last reported error number of the current instance, and its reset.
int32_t lastError();
void setLastError(int32_t number);

// The current instance (or the static default one) and its SQP save area.
dsInstance &sqpInstance();
SqpSaveArea &sqpSaveArea();

// z := a x + y over n elements with strides for x, y and z; nothing for n <= 0.
void sqpAxpy(int n, double a, const double *x, int incx, const double *y, int incy, double *z,
             int incz);

// L D Lᵀ := L D Lᵀ + w wᵀ - z zᵀ on the n by n unit lower triangle of L (leading
// dimension ld, the diagonal and upper triangle untouched) and the diagonal D. w
// and z are overwritten. A result that would not be positive definite keeps a
// smallest ratio of 2.22e-14 in the negative part.
void sqpLdlUpdate(int n, int ld, double *L, double *D, double *w, double *z);

// RPSLS1's work: where each vector lies, for m constraints (meq equalities) in n
// variables, t = n + 1 with the auxiliary variable.
struct SqpPartition {
  double *factor;      // t by t: L strictly below the diagonal, R = D^1/2 Lᵀ on and above it
  double *diagonal;    // D (t)
  double *weights;     // multiplier weights of the merit function (m)
  double *step;        // s (t)
  double *gradient;    // R^-ᵀ g for the subproblem, then the Lagrangian gradient (t)
  double *lower;       // step bounds (t each)
  double *upper;
  double *previous;    // the iterate x0 (n)
  double *subproblem;  // RPLLSQ's work
};
SqpPartition sqpPartition(double *work, int m, int n);
// Reals RPSLS1 requires: 2d + (n+2)(d+2) + t^2 + 5t + m + n + 1 + u(n+2) + max(t, t meq)
// with t = n + 1, u = m + 2n + 2, d = u - meq.
int64_t sqpRequiredWork(int m, int meq, int n);
// Reals the partition actually uses (never more than sqpRequiredWork).
int64_t sqpUsedWork(int m, int meq, int n);

// What a finite-difference stepper sees of one RPMMOS call. The steppers keep
// their place (variable, side, step, saved x_j, objectives) in the save area.
struct DifferenceCall {
  int n;
  double *x;
  const double *scale;     // n reciprocal magnitudes
  double delta;            // relative step as given (<= 0: the scheme's default)
  double f;                // objective at the point just evaluated
  const double *c;         // constraint values there (mc)
  int mc;
  double *gradient;        // n
  double *jacobian;        // ld by n
  int ld;
  double *held;            // mc: forward the values at the unperturbed point, central at x_j + h_j
};
// Advances the pass by the evaluation just made: 1 when x holds the next point
// to evaluate, 0 when gradient and Jacobian are complete and x is restored. A
// pass starts at the unperturbed point.
int sqpForwardDifference(DifferenceCall &call);
int sqpCentralDifference(DifferenceCall &call);
// The step h_j = max(|x_j|, 1/scale_j) delta (a scale <= 0 counts as 1).
double sqpDifferenceStep(double xj, double scale, double delta);

// Moves x into [xl, xu] componentwise, where the SQP starts (crossed bounds:
// onto xl); true when a component moved.
bool sqpMoveOntoBounds(double *x, int n, const double *xl, const double *xu);

// One step of the SQP iteration on the partition (see RPSLS1).
int sqpIterate(int m, int meq, int la, int n, double *x, const double *xl, const double *xu,
               double f, const double *c, const double *g, const double *a, double acc,
               fint &iter, fint &state, const SqpPartition &p, int *iwork);

}  // namespace optimizer
