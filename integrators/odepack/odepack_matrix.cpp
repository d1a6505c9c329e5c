// The iteration matrix I - H*EL0*J of the chord-Newton corrector: the published
// PREPJ of LSODE and PRJA of LSODA/LSODAR. J comes from the model's analytic
// Jacobian or from difference quotients of the right-hand side, full or banded
// (LINPACK band storage, 2 ML + MU + 1 rows, from WM(3)); the matrix is factored
// with the run-time's LINPACK. Beyond the published routines: an extra evaluation
// at the unperturbed point before the differences, the Jacobian evaluation mode
// of the settings record while they run, the increment actually representable,
// LSODE's retry of a column whose evaluation failed, LSODAR's differences over the
// model's column groups, and LSODAR's full matrix in the instance's outside sparse
// solver when it holds one (the solver then forms, measures, factors and solves it;
// WM keeps only its two leading words).
#include <algorithm>
#include <cmath>

#include "integrators/common/column_group_entries.h"
#include "integrators/common/sparse_matrix.h"
#include "integrators/integrator_env.h"
#include "integrators/odepack/odepack_internal.h"
#include "solvers/linear/linpack.h"
#include "solvers/linear/sparse_adapter.h"

namespace odepack {

namespace env = integrator_env;

namespace {

// Full matrix entry (i, j), both 1-based.
double &full(const Call &c, fint i, fint j) {
  return c.wm()[2 + static_cast<long>(j - 1) * c.ls.N + (i - 1)];
}

// Band matrix entry (i, j) in LINPACK band storage with 2 ML + MU + 1 rows.
double &band(const Call &c, fint i, fint j) {
  const fint ml = c.idum(kMl), mu = c.idum(kMu), rows = 2 * ml + mu + 1;
  return c.wm()[2 + static_cast<long>(j - 1) * rows + (i - j + ml + mu)];
}

bool banded(const LsodeCommon &s) { return s.MITER == 4 || s.MITER == 5; }

long matrixReals(const Call &c) {
  const long n = c.ls.N;
  if (!banded(c.ls)) return n * n;
  return (2L * c.idum(kMl) + c.idum(kMu) + 1) * n;
}

// Clears the evaluation mode on every way out.
struct JacobianMode {
  explicit JacobianMode(bool on) {
    if (on) env::setSettingsWord(env::kSettingsEvaluationMode, 1);
  }
  ~JacobianMode() { env::setSettingsWord(env::kSettingsEvaluationMode, 0); }
};

// The analytic Jacobian times -hl0 (full, or the band from row ML + 1 with the
// band's leading dimension, as the callback fills it).
int analytic(Call &c, double hl0) {
  double *m = c.wm() + 2;
  const long reals = matrixReals(c);
  std::fill(m, m + reals, 0.0);
  const fint ml = c.idum(kMl), mu = c.idum(kMu);
  fint ld = banded(c.ls) ? 2 * ml + mu + 1 : c.ls.N;
  double *start = banded(c.ls) ? m + ml : m;
  double tn = c.ls.TN;
  if (c.jac(c.control, &tn, c.y, start, &ld, c.rpar, c.ipar) == 1) return 1;
  for (long k = 0; k < reals; ++k) m[k] *= -hl0;
  return 0;
}

// The analytic Jacobian times -hl0 in the sparse solver's own entries; the
// structure is analysed with the first matrix of a run, later matrices clear the
// solver's values first.
int sparseAnalytic(Call &c, double hl0) {
  fint count = 0;
  double *values = nullptr;
  int32_t *rows = nullptr, *columns = nullptr;
  if (!common::sparseEntryArrays(*c.sparse, count, values, rows, columns)) return 1;
  double tn = c.ls.TN;
  if (c.sparseJac == nullptr || c.sparseJac(c.control, &tn, c.y, rows, columns, values, &count) == 1)
    return 1;
  for (fint k = 0; k < count; ++k) values[k] *= -hl0;
  return common::sparseAssemble(*c.sparse, tn) ? 0 : 1;
}

// The smallest increment of the differences: 1000 |H| UROUND N times the norm of
// the derivative, 1 when that is 0.
double incrementFloor(const LsodeCommon &s, double derivativeNorm) {
  const double r0 = 1000.0 * std::fabs(s.H) * s.UROUND * s.N * derivativeNorm;
  return r0 == 0.0 ? 1.0 : r0;
}

// The relative part is the root of the unit roundoff, formed here: WM(1) keeps a
// copy between calls, and a changed copy would make every matrix wrong without
// a sign (an increment of 1e300 |y|, a success far off the solution).
double increment(const Call &c, fint j, double r0) {
  return std::max(std::sqrt(c.ls.UROUND) * std::fabs(c.y[j - 1]), r0 / c.ewt()[j - 1]);
}

// Band matrix by differences: the columns j, j + m, j + 2m, ... (m = ML + MU + 1)
// share one evaluation, since no row depends on two of them. LSODAR goes on after
// a termination request here (the corrector's next evaluation meets it).
int bandDifferences(Call &c, double hl0, double r0, bool lsodar) {
  LsodeCommon &s = c.ls;
  const fint n = s.N, ml = c.idum(kMl), mu = c.idum(kMu), width = ml + mu + 1;
  double *y = c.y, *ftem = c.acor(), *savf = c.savf();
  const double *yh1 = c.yh(1);
  const fint groups = std::min(width, n);
  for (fint j = 1; j <= groups; ++j) {
    for (fint i = j; i <= n; i += width) y[i - 1] += increment(c, i, r0);
    double tn = s.TN;
    const int result = c.f(c.control, &tn, y, ftem, c.rpar, c.ipar);
    if (lsodar ? result == 1 : stops(result)) {
      std::copy(yh1, yh1 + n, y);
      return 1;
    }
    for (fint jj = j; jj <= n; jj += width) {
      const double r = y[jj - 1] - yh1[jj - 1];
      y[jj - 1] = yh1[jj - 1];
      const double fac = -hl0 / r;
      for (fint i = std::max(jj - mu, 1); i <= std::min(jj + ml, n); ++i)
        band(c, i, jj) = (ftem[i - 1] - savf[i - 1]) * fac;
    }
  }
  countOn(s.NFE, groups);
  return 0;
}

// Full matrix column by column. LSODE retries a column whose evaluation failed
// with the increment reversed and shrunk (at most four evaluations); LSODAR does
// not retry.
int denseDifferences(Call &c, double hl0, double r0, bool retry) {
  LsodeCommon &s = c.ls;
  const fint n = s.N;
  double *y = c.y, *ftem = c.acor(), *savf = c.savf();
  for (fint j = 1; j <= n; ++j) {
    const double yj = y[j - 1];
    double r = increment(c, j, r0);
    for (int attempt = 1;; ++attempt) {
      y[j - 1] = yj + r;
      r = y[j - 1] - yj;
      double tn = s.TN;
      const int result = c.f(c.control, &tn, y, ftem, c.rpar, c.ipar);
      y[j - 1] = yj;
      if (result == -888 && retry) return 1;
      if (result != 1) break;
      if (!retry || attempt == 4) return 1;
      env::logText("Failed to evaluate model for ODE-Jacobian");
      r /= -5.0;
    }
    const double fac = -hl0 / r;
    for (fint i = 1; i <= n; ++i) full(c, i, j) = (ftem[i - 1] - savf[i - 1]) * fac;
  }
  countOn(s.NFE, n);
  return 0;
}

enum : int { kGroupsDone = 0, kGroupsFatal = 1, kGroupsNone = 2 };

// LSODAR: a full matrix by differences over the model's column groups, one
// evaluation per group. The unperturbed state is history row 1.
int groupedDifferences(Call &c, double hl0, double r0) {
  LsodeCommon &s = c.ls;
  const fint n = s.N;
  const ColumnGrouping groups = env::iterationMatrixGroups(n);
  SparseSolverOps *ops = c.sparse;
  if (groups.groups <= 0) {
    if (ops == nullptr) return kGroupsNone;
    // The solver takes its entries group by group; column by column there is no
    // matrix to form them in.
    env::message(2,
                 "The iteration matrix for the sparse solver needs the model's column groups "
                 "or its analytic Jacobian.\n");
    return kGroupsFatal;
  }
  if (ops != nullptr) {
    if (ops->clearValues == nullptr || ops->storeGroup == nullptr ||
        ops->clearValues(ops->handle) != 0)
      return kGroupsFatal;
  } else {
    std::fill(c.wm() + 2, c.wm() + 2 + matrixReals(c), 0.0);
  }
  double *y = c.y, *ftem = c.acor(), *savf = c.savf();
  const double *saved = c.yh(1);
  const int32_t *group = groups.first;
  for (int32_t g = 0; g < groups.groups; ++g) {
    const int32_t count = group[0];
    const int32_t *columns = group + 1;
    for (int32_t k = 0; k < count; ++k) y[columns[k] - 1] += increment(c, columns[k], r0);
    double tn = s.TN;
    const int result = c.f(c.control, &tn, y, ftem, c.rpar, c.ipar);
    if (result != 1) countOn(s.NFE);
    // The solver knows which rows each column of the group reaches.
    const bool stored =
        result != 1 &&
        (ops != nullptr
             ? ops->storeGroup(ops->handle, groups.firstNumber + g, -hl0, saved, y, savf, ftem,
                               0, 0) == 0
             : common::forEachGroupEntry(columnGroupRecord(groups, groups.firstNumber + g), columns,
                                  count, n, [&](int32_t i, int32_t k) {
                                    full(c, i, k) = -hl0 * (ftem[i - 1] - savf[i - 1]) /
                                                    (y[k - 1] - saved[k - 1]);
                                  }));
    for (int32_t k = 0; k < count; ++k) y[columns[k] - 1] = saved[columns[k] - 1];
    if (!stored) return kGroupsFatal;
    group += 1 + count;
  }
  return kGroupsDone;
}

// The same in the sparse solver: its weighted norm of -hl0 J, 1 on its diagonal,
// the set-up it still owes after the pattern, and its factorization, whose failure
// counts as a singular matrix. Result 1 when the solver refuses the norm or the
// diagonal.
int sparseFactor(Call &c, double hl0) {
  SparseSolverOps *ops = c.sparse;
  void *handle = ops->handle;
  const double norm = ops->weightedNorm != nullptr ? ops->weightedNorm(handle, c.ewt()) : -1.0;
  if (norm < 0.0) return 1;
  if (c.sw != nullptr) c.sw->PDNORM = norm / std::fabs(hl0);
  if (ops->addToDiagonal == nullptr || ops->addToDiagonal(handle, 1.0) != 0) return 1;
  if (!common::sparseFactorize(*ops)) c.ls.IERPJ = 1;
  return 0;
}

// I - hl0 J from -hl0 J, factored; a zero pivot sets IERPJ. LSODAR measures the
// Jacobian's norm first.
int factor(Call &c, double hl0) {
  if (c.sparse != nullptr) return sparseFactor(c, hl0);
  LsodeCommon &s = c.ls;
  fint n = s.N, info = 0;
  double *m = c.wm() + 2;
  if (banded(s)) {
    fint ml = c.idum(kMl), mu = c.idum(kMu), rows = 2 * ml + mu + 1;
    if (c.sw != nullptr)
      c.sw->PDNORM = odepackBandMatrixNorm(n, m + ml, rows, ml, mu, c.ewt()) / std::fabs(hl0);
    for (fint i = 1; i <= n; ++i) band(c, i, i) += 1.0;
    dgbfa(m, &rows, &n, &ml, &mu, c.pivots(), &info);
  } else {
    if (c.sw != nullptr) c.sw->PDNORM = odepackFullMatrixNorm(n, m, c.ewt()) / std::fabs(hl0);
    for (fint i = 1; i <= n; ++i) full(c, i, i) += 1.0;
    dgefa(m, &n, &n, c.pivots(), &info);
  }
  if (info != 0) s.IERPJ = 1;
  return 0;
}

int prepare(Call &c, bool lsodar) {
  LsodeCommon &s = c.ls;
  countOn(s.NJE);
  s.IERPJ = 0;
  s.JCUR = 1;
  const double hl0 = s.H * s.EL0;
  const bool differences = s.MITER == 2 || s.MITER == 5;
  JacobianMode mode(false);
  if (!differences) {
    if ((c.sparse != nullptr ? sparseAnalytic(c, hl0) : analytic(c, hl0)) != 0) return 1;
  } else {
    double *savf = c.savf();
    const double fnorm = lsodar ? odepackMaxNorm(s.N, savf, c.ewt())
                                : odepackRmsNorm(s.N, savf, c.ewt());
    const double r0 = incrementFloor(s, fnorm);
    double tn = s.TN;
    const int result = c.f(c.control, &tn, c.y, savf, c.rpar, c.ipar);
    if (lsodar ? result == 1 : stops(result)) return 1;
    env::setSettingsWord(env::kSettingsEvaluationMode, 1);
    int outcome;
    if (s.MITER == 5) {
      outcome = bandDifferences(c, hl0, r0, lsodar);
    } else if (lsodar) {
      outcome = groupedDifferences(c, hl0, r0);
      if (outcome == kGroupsNone) outcome = denseDifferences(c, hl0, r0, false);
    } else {
      outcome = denseDifferences(c, hl0, r0, true);
    }
    if (outcome != 0) return 1;
  }
  return factor(c, hl0);
}

}  // namespace

int lsodeIterationMatrix(Call &c) {
  if (prepare(c, false) == 0) return 0;
  env::trace("lsodeIterationMatrix");
  return 1;
}

int lsodarIterationMatrix(Call &c) {
  if (prepare(c, true) == 0) return 0;
  env::trace("lsodarIterationMatrix");
  return 1;
}

}  // namespace odepack
