// RPLLSQ: the quadratic subproblem of the SQP iteration as a least-distance
// problem. With B = RᵀR and b = R^-ᵀ g, 1/2 xᵀB x + gᵀx = 1/2 |R x + b|^2 - 1/2 |b|^2,
// so z = R x + b is the shortest vector that meets the constraints once every
// row r of them is written in z: r x = (r R^-1) z - (r R^-1) b.
#include <algorithm>
#include <cmath>

#include "runtime/blas_lapack.h"
#include "solvers/optimizer/least_squares.h"
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

namespace {

// Components that the rows decide alone, returned to their own rounding: z
// carries the rounding of b, and x = R^-1 (z - b) a component far smaller
// than b to that rounding (x1 >= 0.1966 beside b2 = 6.46e70 once came back
// as 1.2e55), which the objective cannot see but a step carries. A component
// that R couples to no other (its row and column of R diagonal) and that no
// row weights is min 1/2 (R_ii x_i + b_i)^2 within its bounds alone: x_i =
// -b_i / R_ii, or the bound it passes, with the bounds' multipliers from
// R_ii z_i (the dual's leave the rounding of b in them too). True where a
// component changed.
bool settleAlone(int m, int meq, int n, int nv, const double *R, int ldr, const double *b,
                 const double *A, int lda, const double *c, const double *lo, const double *up,
                 double *x, double *w) {
  double *lower = w + m, *upper = w + m + nv;
  auto Rm = [&](int i, int k) { return R[i + static_cast<long>(k) * ldr]; };
  bool changed = false;
  for (int i = 0; i < nv; ++i) {
    // Its row right of the diagonal and its column above it (the triangle read).
    bool alone = Rm(i, i) != 0 && lo[i] <= up[i];
    for (int k = 0; k < nv && alone; ++k) alone = k == i || (k > i ? Rm(i, k) : Rm(k, i)) == 0;
    for (int j = 0; j < m && alone; ++j) {
      // The auxiliary variable's column: -c_j for the equalities and the
      // violated inequalities.
      const double weight = i < n ? A[j + static_cast<long>(i) * lda]
                                  : (j < meq || c[j] < 0) ? -c[j] : 0.0;
      alone = weight == 0;
    }
    if (!alone) continue;
    const double xi = std::min(std::max(-b[i] / Rm(i, i), lo[i]), up[i]);
    const double gradient = Rm(i, i) * (Rm(i, i) * xi + b[i]);
    lower[i] = xi == lo[i] && gradient > 0 ? gradient : 0;
    upper[i] = xi == up[i] && gradient < 0 ? -gradient : 0;
    changed = changed || xi != x[i];
    x[i] = xi;
  }
  return changed;
}

}  // namespace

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
    for (int k = 1; k <= nv; ++k) Mm(m + i, k) = k == i ? 1 : 0;
    rhs[m + i - 1] = lo[i - 1];
    rhs[m + nv + i - 1] = -up[i - 1];
  }
  // Rows in z: M := M R^-1, rhs := rhs + M b. The upper bounds' rows are
  // the lower ones' negated, exactly: each step of the substitution keeps
  // the sign apart.
  const double one = 1;
  const int32_t inc = 1, solved = m + nv;
  dtrsm_("R", "U", "N", "N", &solved, &nv, &one, R, &ldr, M, &rows, 1, 1, 1, 1);
  for (int i = 1; i <= nv; ++i) {
    for (int k = 1; k <= nv; ++k) Mm(m + nv + i, k) = -Mm(m + i, k);
  }
  dgemv_("N", &rows, &nv, &one, M, &rows, b, &inc, &one, rhs, &inc, 1);

  // The right-hand sides carry the rounding of M b.
  if (leastDistanceWithEqualities(M, rows, meq, M + meq, rows, rows - meq, nv, rhs, rhs + meq, x,
                                  znorm, w, jw, b) != 0) {
    return 1;
  }
  // x = R^-1 (z - b).
  for (int i = 0; i < nv; ++i) x[i] -= b[i];
  dtrsv_("U", "N", "N", &nv, R, &ldr, x, &inc, 1, 1, 1);
  bool changed = settleAlone(m, meq, n, nv, R, ldr, b, A, lda, c, lo, up, x, w);
  // x = R^-1 (z - b) carries the rounding of z, that of b times R's
  // condition: a result that is not the answer as given (a row missed both
  // as given and in z, a row slack under its multiplier, a component its
  // gradient pushes) is solved again as given. All of the work but the
  // multipliers is free once the rows are solved.
  const LsqRows asGiven{m, meq, n, nv, A, lda, c, lo, up};
  double *free = w + rows;
  bool moved = false;
  if (!asGiven.isAnswer(R, ldr, b, x, w, moved, free)) {
    // From the rows active at the answer in z, and where that finds no
    // answer (a far b leaves its dual's active rows to rounding too), from
    // the equality rows alone.
    const bool room = lsqWorkLength(m, meq, nv) - rows >= lsqRestoreWorkLength(m, nv);
    bool solved = false;
    for (int start = 0; start < 2 && room && !solved; ++start) {
      if (start == 1) std::fill(w, w + rows, 0.0);
      solved = lsqRestore(asGiven, R, ldr, b, x, w, free, jw) &&
               asGiven.isAnswer(R, ldr, b, x, w, moved, free);
    }
    if (!solved) {
      std::fill(x, x + nv, 0.0);
      std::fill(w, w + rows, 0.0);
      znorm = 0;
      return reportError(kErrorIncompatible, "RPLLSQ");
    }
    moved = true;
  }
  changed = changed || moved;
  if (changed) {
    // z = R x + b again for its norm.
    double sum = 0;
    for (int i = 0; i < nv; ++i) {
      double zi = b[i];
      for (int k = i; k < nv; ++k) zi += R[i + static_cast<long>(k) * ldr] * x[k];
      sum += zi * zi;
    }
    znorm = std::sqrt(sum);
  }
  return 0;
}

}  // namespace optimizer
