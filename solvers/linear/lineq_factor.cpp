// The factor-solve core of lineqSolve: LU with a condition test, else the complete
// orthogonal factorization of orthogonal_solve.h; optional equilibration; the
// factorization, scalings and rank kept in the caller's arrays between calls; a
// residual test for minimum-norm solutions, which refactors once with the
// eps-rank when that keeps more columns than the tolerance rank.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "runtime/c_locale.h"
#include "runtime/model_errors.h"
#include "solvers/linear/lapack_checked.h"
#include "solvers/linear/lineq_internal.h"
#include "solvers/linear/lineq_solve.h"
#include "solvers/linear/linpack.h"
#include "solvers/linear/orthogonal_solve.h"

namespace {

using namespace linear;

// Regions of the real work array (n^2 + 6n), 0-based offsets.
struct Work {
  double *factors;  // n^2: the (scaled) copy of A, then its factors
  double *tau;      // n: QR reflectors; with the two next regions the 4n scratch of dgecon
  double *tzTau;    // n: trapezoid reflectors; with scratch the 3n QR workspace
  double *scratch;  // 2n: condition vectors; saved b and residual; markers
  double *rowScale;
  double *columnScale;
};
Work regions(double *work, fint n) {
  double *base = work + static_cast<long>(n) * n;
  return {work, base, base + n, base + 2 * n, base + 4 * n, base + 5 * n};
}

bool nonFinite(double v) { return std::isnan(v) || std::fabs(v) >= DBL_MAX; }

void logComponent(const char *format, fint index, const char *label, double value) {
  char line[160];
  locSprintf(line, format, index, label, value);
  modelLogText(line);
}

void copyMatrix(fint n, const double *A, fint lda, double *to) {
  for (fint j = 0; j < n; ++j) copy(n, A + static_cast<long>(j) * lda, to + static_cast<long>(j) * n);
}

struct Equilibration {
  double rowcnd = 1.0, colcnd = 1.0, amax = 0.0;
  fint bits = 0;  // kLineqRowsScaled | kLineqColumnsScaled as applied
};

fint equedBits(char equed) {
  switch (equed) {
    case 'R':
      return kLineqRowsScaled;
    case 'C':
      return kLineqColumnsScaled;
    case 'B':
      return kLineqRowsScaled | kLineqColumnsScaled;
    default:
      return 0;
  }
}

// Factors A into the work array and sets *state; forcedRank >= 0 skips the LU
// step and the rank estimate. Returns the eps-rank of an orthogonal
// factorization (-1 for LU).
fint factor(fint job, const double *A, fint lda, fint n, double tol, fint forcedRank, const Work &w, fint *pivots,
            fint *marks, fint *state) {
  copyMatrix(n, A, lda, w.factors);
  Equilibration eq;
  bool tryLu = (job & kLineqOrthogonalOnly) == 0 && forcedRank < 0;
  if (job & kLineqEquilibrate) {
    if (equilibrationFactors(n, n, w.factors, n, w.rowScale, w.columnScale, &eq.rowcnd, &eq.colcnd, &eq.amax) ==
        0) {
      eq.bits = equedBits(equilibrate(n, n, w.factors, n, w.rowScale, w.columnScale, eq.rowcnd, eq.colcnd,
                                      eq.amax));
    } else {
      tryLu = false;  // a zero row or column: singular, and nothing to scale by
    }
  }
  if (tryLu) {
    const double anorm = oneNorm(n, n, w.factors, n);
    double rcond = 0.0;
    if (luFactor(n, n, w.factors, n, pivots) == 0 &&
        luReciprocalCondition(n, w.factors, n, anorm, &rcond, w.tau, marks) == 0 && rcond > tol) {
      *state = eq.bits | kLineqLuFactors;
      for (fint i = 0; i < n; ++i) marks[i] = 0;
      return -1;
    }
    copyMatrix(n, A, lda, w.factors);
    if (eq.bits != 0)
      equilibrate(n, n, w.factors, n, w.rowScale, w.columnScale, eq.rowcnd, eq.colcnd, eq.amax);
  }
  orthogonalQr(n, w.factors, n, pivots, w.tau, w.tzTau);
  fint epsRank = forcedRank, rank = forcedRank;
  if (forcedRank < 0) {
    const RankEstimate ranks = estimateRank(n, w.factors, n, tol, false, w.scratch);
    epsRank = ranks.epsRank;
    rank = ranks.tolRank;
  }
  orthogonalReduce(n, rank, w.factors, n, w.tzTau);
  *state = eq.bits | kLineqOrthogonalFactors;
  pivots[n] = rank;
  return epsRank;
}

// A stored state this call can solve with: LU with pivots an LU factorization can
// leave (pivot k a row k..n), or orthogonal with a rank in 0..n. The caller keeps
// the arrays; LAPACK would index b with whatever pivots they hold.
bool factorsStored(fint state, const fint *pivots, fint n) {
  const fint kind = state & kLineqFactorMask;
  if (kind == kLineqLuFactors) return pivotsInRange(pivots, n);
  return kind == kLineqOrthogonalFactors && pivots[n] >= 0 && pivots[n] <= n;
}

void scaleBy(fint n, const double *scale, double *b) {
  for (fint i = 0; i < n; ++i) b[i] *= scale[i];
}

}  // namespace

void lineqFactorSolve(const fint *job, const double *A, const fint *lda, const fint *n, double *b,
                      const double *x0, const double *tol, fint *pivots, double *work, fint *marks, fint *state,
                      fint *result, const fint *systemNumber, const char *const *names, const fint *relax,
                      const double *residualScale, const char *systemName) {
  if (result != nullptr) *result = kLineqRejected;
  const bool present = job != nullptr && A != nullptr && b != nullptr && tol != nullptr && pivots != nullptr &&
                       work != nullptr && marks != nullptr && state != nullptr && result != nullptr;
  if (!argumentsValid("lineqFactorSolve", n, lda, present)) return;
  *result = kLineqUnique;
  const fint nn = *n, ld = *lda;
  if (nn == 0) return;
  const Work w = regions(work, nn);
  const SystemLabel label = systemLabel(systemName, systemNumber);
  const bool keepRejected = relax != nullptr && relax[2] != 0;

  for (fint i = 0; i < nn; ++i)
    if (nonFinite(b[i])) logComponent("Rhs component %d of system %.50s is %e", i + 1, label.text, b[i]);

  fint forcedRank = -1;  // set for the second factorization of a call
  fint epsRank = -1;     // of a factorization made in this call
  for (;;) {
    if (!factorsStored(*state, pivots, nn)) epsRank = factor(*job, A, ld, nn, *tol, forcedRank, w, pivots, marks, state);
    const bool orthogonal = (*state & kLineqFactorMask) == kLineqOrthogonalFactors;
    const fint rank = orthogonal ? pivots[nn] : nn;
    double *saved = w.scratch;
    double *residual = w.scratch + nn;
    const bool armed = orthogonal && rank < nn;
    if (armed) {
      copy(nn, b, saved);
      if (x0 != nullptr) multiply(nn, nn, -1.0, A, ld, x0, 1.0, b);
    }
    if (*state & kLineqRowsScaled) scaleBy(nn, w.rowScale, b);
    if (orthogonal) {
      *result = rank < nn ? kLineqMinimumNorm : kLineqUnique;
      orthogonalSolve(nn, rank, w.factors, nn, w.tau, w.tzTau, pivots, b, marks, residual, -1.0);
    } else {
      luSolve(nn, 1, w.factors, nn, pivots, b, nn);
    }
    if (*state & kLineqColumnsScaled) scaleBy(nn, w.columnScale, b);

    if (!armed) {
      for (fint i = 0; i < nn; ++i) {
        if (!nonFinite(b[i])) continue;
        if (names != nullptr) {
          const char *name = names[i] != nullptr ? names[i] : "";
          char line[260];
          locSprintf(line, "In system %.50s %.140s%s = %e", label.text, name,
                     std::strlen(name) > 140 ? "..." : "", b[i]);
          modelLogText(line);
        } else {
          logComponent("Solution component %d of system %.50s is %e", i + 1, label.text, b[i]);
        }
        if (!keepRejected) *result = kLineqRejected;
      }
      return;
    }

    // Residual of the minimum-norm solution: saved b - A x0 - A b.
    const bool strict = strictLinearTests();
    const bool scaleGiven = residualScale != nullptr && *residualScale >= 0.0;
    const double bound = scaleGiven ? std::fmax(*tol, 0.001 * *residualScale) : *tol;
    copy(nn, saved, residual);
    if (x0 != nullptr) multiply(nn, nn, -1.0, A, ld, x0, 1.0, residual);
    multiply(nn, nn, -1.0, A, ld, b, 1.0, residual);
    bool again = false;
    for (fint i = 0; i < nn; ++i) {
      double g = 1.0;
      if (strict) {
        g = std::fmax(std::fabs(saved[i]), 1.0);
        if (x0 != nullptr) {
          double ax0 = 0.0;  // (A x0)(i), only needed here
          for (fint j = 0; j < nn; ++j) ax0 += A[i + static_cast<long>(j) * ld] * x0[j];
          g = std::fmax(g, std::fabs(ax0));
        }
      } else if (scaleGiven) {
        g = std::fabs(saved[i]) + 1.0;
      }
      // A NaN residual fails too (a plain "greater than" would let it pass).
      if (std::fabs(residual[i]) <= g * bound) continue;
      if (epsRank > rank && forcedRank < 0) {
        again = true;  // factor once more, keeping the eps-rank
        break;
      }
      logComponent("Residual component %d of system %.50s is %e", i + 1, label.text, residual[i]);
      if (!keepRejected) *result = kLineqRejected;
    }
    if (again) {
      copy(nn, saved, b);
      *state = 0;
      forcedRank = epsRank;
      continue;
    }
    if (x0 != nullptr)
      for (fint i = 0; i < nn; ++i) b[i] += x0[i];
    return;
  }
}
