// RPLLSQ: the quadratic subproblem of the SQP iteration as a least-distance
// problem. With B = RᵀR and b = R^-ᵀ g, 1/2 xᵀB x + gᵀx = 1/2 |R x + b|^2 - 1/2 |b|^2,
// so z = R x + b is the shortest vector that meets the constraints once every
// row r of them is written in z: r x = (r R^-1) z - (r R^-1) b.
#include <algorithm>

#include "runtime/blas_lapack.h"
#include "solvers/optimizer/least_squares.h"
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

int64_t lsqWorkLength(int m, int meq, int nv) {
  const int rows = m + 2 * nv;
  return ldpcWorkLength(nv, meq, rows - meq) + static_cast<int64_t>(rows) * (nv + 1);
}

int RPLLSQ(int m, int meq, int n, int nv, const double *R, int ldr, const double *b,
           const double *A, int lda, const double *c, const double *lo, const double *up,
           double *x, double &znorm, double *w, int *jw) {
  // w: RPLDPC's work (its first rows entries the multipliers), then the rows
  // (constraints, lower bounds, upper bounds) as a rows by nv matrix and their
  // right-hand sides.
  const int rows = m + 2 * nv;
  double *M = w + ldpcWorkLength(nv, meq, rows - meq);
  double *rhs = M + static_cast<long>(rows) * nv;
  auto Mm = [&](int i, int j) -> double & { return M[(i - 1) + static_cast<long>(j - 1) * rows]; };

  for (int j = 1; j <= m; ++j) {
    const double cj = c[j - 1];
    for (int k = 1; k <= n; ++k) Mm(j, k) = A[(j - 1) + static_cast<long>(k - 1) * lda];
    // The auxiliary variable d relaxes the equalities and the violated
    // inequalities: a x + (1 - d) c; d = 1, x = 0 always satisfies them.
    if (nv > n) Mm(j, n + 1) = (j <= meq || cj < 0) ? -cj : 0;
    rhs[j - 1] = -cj;
  }
  for (int i = 1; i <= nv; ++i) {
    for (int k = 1; k <= nv; ++k) {
      Mm(m + i, k) = k == i ? 1 : 0;
      Mm(m + nv + i, k) = k == i ? -1 : 0;
    }
    rhs[m + i - 1] = lo[i - 1];
    rhs[m + nv + i - 1] = -up[i - 1];
  }
  // Rows in z: M := M R^-1, rhs := rhs + M b.
  const double one = 1;
  const int32_t inc = 1;
  dtrsm_("R", "U", "N", "N", &rows, &nv, &one, R, &ldr, M, &rows, 1, 1, 1, 1);
  dgemv_("N", &rows, &nv, &one, M, &rows, b, &inc, &one, rhs, &inc, 1);

  // The right-hand sides carry the rounding of M b.
  if (leastDistanceWithEqualities(M, rows, meq, M + meq, rows, rows - meq, nv, rhs, rhs + meq, x,
                                  znorm, w, jw, b) != 0) {
    return 1;
  }
  // x = R^-1 (z - b).
  for (int i = 0; i < nv; ++i) x[i] -= b[i];
  dtrsv_("U", "N", "N", &nv, R, &ldr, x, &inc, 1, 1, 1);
  return 0;
}

}  // namespace optimizer
