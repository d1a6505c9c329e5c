// The factor-solve core without persistence behind the reverse-communication
// solver: LU with a condition test, else the orthogonal path on A itself with one
// rank (stopping at the tolerance) and an immediate rejection of an inconsistent
// right-hand side instead of a residual test.
#include <cmath>

#include "solvers/linear/lapack_checked.h"
#include "solvers/linear/lineq_internal.h"
#include "solvers/linear/lineq_solve.h"
#include "solvers/linear/orthogonal_solve.h"

using namespace linear;

namespace {

// A solution with a NaN or infinite component is no solution: rejected rather
// than handed back as a success.
void rejectNonFinite(fint n, const double *x, fint *result) {
  for (fint i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) *result = kLineqRejected;
}

}  // namespace

void lineqFactorSolveBasic(const fint *job, double *A, const fint *lda, const fint *n, double *b,
                           const double *tol, fint *marks, double *work, fint *pivots, fint *result) {
  if (result != nullptr) *result = kLineqRejected;
  const bool present = job != nullptr && A != nullptr && b != nullptr && tol != nullptr && marks != nullptr &&
                       work != nullptr && pivots != nullptr && result != nullptr;
  if (!argumentsValid("lineqFactorSolveBasic", n, lda, present) || !toleranceValid("lineqFactorSolveBasic", tol))
    return;
  *result = kLineqUnique;
  const fint nn = *n, ld = *lda;
  for (fint i = 0; i < nn; ++i) marks[i] = 0;
  if (nn == 0 || (*job != 0 && *job != 1)) return;

  if (*job == 0) {
    double *copyA = work;
    for (fint j = 0; j < nn; ++j) copy(nn, A + static_cast<long>(j) * ld, copyA + static_cast<long>(j) * nn);
    const double anorm = oneNorm(nn, nn, copyA, nn);
    double rcond = 0.0;
    if (luFactor(nn, nn, copyA, nn, pivots) == 0 &&
        luReciprocalCondition(nn, copyA, nn, anorm, &rcond, work + static_cast<long>(nn) * nn, pivots + nn) ==
            0 &&
        rcond > *tol) {
      luSolve(nn, 1, copyA, nn, pivots, b, nn);
      rejectNonFinite(nn, b, result);
      return;
    }
  }
  // work: reflectors (n), trapezoid reflectors (n), then 2n scratch; the QR
  // workspace (3n) starts at the trapezoid reflectors, used only later.
  double *tau = work, *tzTau = work + nn, *scratch = work + 2 * nn;
  orthogonalQr(nn, A, ld, pivots, tau, tzTau);
  const fint rank = estimateRank(nn, A, ld, *tol, true, scratch).tolRank;
  orthogonalReduce(nn, rank, A, ld, tzTau);
  *result = rank < nn ? kLineqMinimumNorm : kLineqUnique;
  if (orthogonalSolve(nn, rank, A, ld, tau, tzTau, pivots, b, marks, scratch, *tol) == 1) *result = kLineqRejected;
  rejectNonFinite(nn, b, result);
}
