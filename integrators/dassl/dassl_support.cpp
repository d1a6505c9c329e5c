// DASSL support routines: weighted norm, interpolation from the
// divided-difference history, the linear solve, the iteration matrix (RPDAZ8)
// and the consistent initial derivative (RPDAZ3).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "files/diagnostics.h"
#include "integrators/common/finite.h"
#include "integrators/common/sparse_matrix.h"
#include "integrators/dassl/dassl_internal.h"
#include "integrators/integrator_env.h"
#include "solvers/linear/linpack.h"

namespace dassl {

namespace env = integrator_env;

fint bandRows(const Call &c) { return 2 * c.idum(kMl) + c.idum(kMu) + 1; }

double norm(fint n, const double *v, const double *wt) {
  // A term that is not a number makes the norm one, and an infinite one makes it
  // infinite, wherever it stands: the corrector and error tests then fail instead
  // of passing over it.
  double vmax = 0.0;
  for (fint i = 0; i < n; ++i) {
    const double r = std::fabs(v[i] / wt[i]);
    if (!(r <= vmax)) {
      if (std::isnan(r)) return r;
      vmax = r;
    }
  }
  if (!(vmax > 0.0)) return 0.0;
  if (std::isinf(vmax)) return vmax;
  double sum = 0.0;
  for (fint i = 0; i < n; ++i) {
    const double r = (v[i] / wt[i]) / vmax;
    sum += r * r;
  }
  return vmax * std::sqrt(sum / n);
}

bool interpolate(double tn, double tout, double *x, double *xd, fint neq, fint kold,
                 const double *phi, const double *psi) {
  const double s = tout - tn;
  // The coefficients of the columns first: one of X that is not finite (a step
  // sum of 0 or NaN, or TOUT far beyond the last step) leaves X and XD as they
  // are. (Those of XD grow as 1 / PSI and may pass the largest double over steps
  // near the smallest ones.)
  constexpr int kColumns = 5;  // beyond the first, at MAXORD 5
  double c1[kColumns], c2[kColumns];
  const fint last = std::min<fint>(kold, kColumns) + 1;
  double p1 = 1.0, p2 = 0.0, g = s / psi[0];
  uint64_t nonFinite = 0;
  for (fint j = 2; j <= last; ++j) {
    p2 = p2 * g + p1 / psi[j - 2];
    p1 = p1 * g;
    g = (s + psi[j - 2]) / psi[j - 1];
    c1[j - 2] = p1;
    c2[j - 2] = p2;
    nonFinite |= common::nonFiniteBits(p1);
  }
  if (nonFinite != 0) return false;
  for (fint i = 0; i < neq; ++i) {
    x[i] = phi[i];
    xd[i] = 0.0;
  }
  for (fint j = 2; j <= last; ++j) {
    const double *column = phi + static_cast<long>(j - 1) * neq;
    for (fint i = 0; i < neq; ++i) {
      x[i] += c1[j - 2] * column[i];
      xd[i] += c2[j - 2] * column[i];
    }
  }
  return true;
}

namespace {

bool banded(const Call &c) { return c.idum(kMatrixType) >= 4; }

// Increment tuning of the dense difference quotients.
struct Tuning {
  double ratio = 1.0;  // weight raise factor
  double cw = 0.0;     // weight floor
  bool clamp = false;  // raise small weights
  double squr = 0.0;
};

Tuning tuning(const Call &c, const double *xd, double uround) {
  Tuning tu;
  tu.squr = std::sqrt(uround);
  const int published = env::modelIntegerOption(16);
  const double reference = env::modelRealOption(6);
  const double tolerance = env::experimentTolerance();
  if (published == 0 && reference > 0.0 && tolerance > 0.0) tu.ratio = reference / tolerance;
  double a = env::modelRealOption(7);
  if (!(a > 0.0)) a = 8e-17;
  double b = env::modelRealOption(8);
  if (!(b > 0.0)) b = 1e-10;
  const double cap = std::max(a, b);
  if (published != 0) return tu;  // published increments: no floor, no scaling

  // Scale of the residual against the derivatives over a reference interval.
  double interval;
  if (env::embedded()) {
    interval = 500.0 * (env::runEndTime() - env::previousOutputTime());
  } else {
    interval = env::stopTime() - env::startTime();
    const double output = env::outputInterval();
    if (output > 0.0) interval = std::min(interval, 10000.0 * output);
  }
  double f = 0.0;
  if (interval > 0.0) {  // no reference interval, no scaling
    double sum = 0.0;
    for (fint i = 0; i < c.neq; ++i) {
      const double d = c.delta[i] / std::max(std::fabs(xd[i]), 1.0 / interval);
      sum += d * d;
    }
    f = std::sqrt(sum / c.neq);
  }
  if (f >= 1.0) a = std::min(std::pow(f, 1.5) * a, cap);
  tu.cw = a / tu.squr;
  tu.clamp = tu.ratio > 1.0 && tu.cw > 0.0 && a > 0.0 && tu.squr > a;
  return tu;
}

// The difference increment of column i (0-based) before any retry: the larger of
// the value's size and its (possibly raised) weight, times sqrt(unit roundoff),
// with the sign of H XD(i). `weightDominated` tells whether the weight decided.
double columnIncrement(const Call &c, const Tuning &tu, const double *x, const double *xd,
                       double h, fint i, double &ymax, bool &weightDominated) {
  ymax = std::max(std::fabs(x[i]), std::fabs(h * xd[i]));
  double w = std::fabs(c.wt[i]);
  if (tu.clamp && tu.cw > w) w = std::min(tu.cw, tu.ratio * w);
  weightDominated = w > ymax && ymax > 0.0;
  return std::copysign(std::max(ymax, w) * tu.squr, h * xd[i]);
}

enum GroupedResult : int { kGroupedDone = 0, kGroupedFatal = 1, kGroupedFallBack = 2 };

// Dense iteration matrix from the model's column groups: one residual evaluation
// per group. The perturbed columns' values are saved behind the matrix. A group
// whose evaluation fails softly hands the whole matrix back to the column-by-column
// differences.
int groupedDifferences(Call &c, const ColumnGrouping &groups, const Tuning &tu, double tn,
                       double *x, double *xd, double cj, double h, fint &ires) {
  const fint n = c.neq;
  double *save = c.wm + c.matrixSize;
  SparseSolverOps *ops = c.sparse;
  if (ops != nullptr) {
    if (ops->clearValues == nullptr || ops->storeGroup == nullptr ||
        ops->addToDiagonal == nullptr || ops->clearValues(ops->handle) != 0)
      return kGroupedFatal;
  } else {
    std::fill(c.wm, c.wm + static_cast<long>(n) * n, 0.0);
  }
  auto entry = [&](fint row, fint column) -> double & {  // both 1-based
    return c.wm[static_cast<long>(column - 1) * n + (row - 1)];
  };
  const int32_t *group = groups.first;
  for (int32_t g = 0; g < groups.groups; ++g) {
    const int32_t count = group[0];
    const int32_t *columns = group + 1;
    const int32_t *record = columnGroupRecord(groups, groups.firstNumber + g);
    if (record == nullptr) return kGroupedFatal;
    for (int32_t k = 0; k < count; ++k) {
      const fint j = columns[k] - 1;
      double ymax = 0.0;
      bool weightDominated = false;
      const double del = columnIncrement(c, tu, x, xd, h, j, ymax, weightDominated);
      save[j] = x[j];
      x[j] = save[j] + del;
    }
    env::setSettingsWord(env::kSettingsEvaluationMode, 1);
    const int result = residual(c, tn, x, xd, c.e, ires);
    auto restore = [&] {
      for (int32_t k = 0; k < count; ++k) x[columns[k] - 1] = save[columns[k] - 1];
    };
    if (result != 0) {
      restore();
      return kGroupedFatal;
    }
    if (ires < 0) {
      restore();
      return kGroupedFallBack;
    }
    if (ops != nullptr) {
      // The solver knows which rows each column of the group reaches.
      const int stored = ops->storeGroup(ops->handle, groups.firstNumber + g, 1.0, save, x,
                                         c.delta, c.e, 0, 0);
      restore();
      if (stored != 0) return kGroupedFatal;
      group += 1 + count;
      continue;
    }
    // The actual increment of a column: the perturbed value minus the saved one.
    auto step = [&](fint column) { return x[column - 1] - save[column - 1]; };
    // A row map that names a column outside this group (no increment) is malformed.
    auto known = [&](fint column) {
      return std::find(columns, columns + count, column) != columns + count;
    };
    if (record[0] == 0) {
      for (fint i = 1; i <= n; ++i) {
        const fint column = record[i];
        if (column == 0) continue;
        if (!known(column)) {
          restore();
          return kGroupedFatal;
        }
        entry(i, column) = (c.e[i - 1] - c.delta[i - 1]) / step(column);
      }
    } else if (record[0] == 1) {
      const int32_t *p = record + 2;
      for (int32_t run = 0; run < record[1]; ++run) {
        const fint column = p[0], rows = p[1];
        if (!known(column) || rows < 0) {
          restore();
          return kGroupedFatal;
        }
        for (fint r = 0; r < rows; ++r) {
          const fint row = p[2 + r];
          if (row < 1 || row > n) {
            restore();
            return kGroupedFatal;
          }
          entry(row, column) = (c.e[row - 1] - c.delta[row - 1]) / step(column);
        }
        p += 2 + rows;
      }
    } else {
      restore();
      return kGroupedFatal;
    }
    restore();
    group += 1 + count;
  }
  if (ops != nullptr) return ops->addToDiagonal(ops->handle, -cj) != 0 ? kGroupedFatal : kGroupedDone;
  const fint diagonal = env::modelKind() == 1 ? env::errorTestDimension() : n;
  for (fint i = 1; i <= std::min(diagonal, n); ++i) entry(i, i) -= cj;
  return kGroupedDone;
}

// Dense iteration matrix from column-by-column differences of the residual.
// Result 1 fatal; ires < 0 when a column could not be evaluated.
int denseDifferences(Call &c, double tn, double *x, double *xd, double cj, double h,
                     fint &ires) {
  const Tuning tu = tuning(c, xd, c.dum(kUround));
  const ColumnGrouping groups = env::iterationMatrixGroups(c.neq);
  if (groups.groups > 0) {
    const int grouped = groupedDifferences(c, groups, tu, tn, x, xd, cj, h, ires);
    if (grouped == kGroupedFatal) return 1;
    if (grouped == kGroupedDone) return 0;
    ires = 0;  // a failed group: form the matrix column by column instead
  }
  if (c.sparse != nullptr) {
    // A sparse solver takes its entries group by group; column by column there is
    // no dense matrix to form them in.
    env::message(2,
                 "The iteration matrix for the sparse solver needs the model's column groups "
                 "or its analytic Jacobian.\n");
    return 1;
  }
  const bool implicitModel = env::modelKind() == 1;
  const fint n = c.neq;
  for (fint i = 0; i < n; ++i) {
    env::setSettingsWord(env::kSettingsEvaluationMode, 1);
    double ymax = 0.0;
    bool weightDominated = false;
    double del = columnIncrement(c, tu, x, xd, h, i, ymax, weightDominated);
    // The weight made the increment large: a failure retries once from the
    // value's size.
    const double fromValue = weightDominated ? std::max(ymax, 1e-100) * tu.squr : 0.0;
    if (perturbedResidual(c, tn, x, xd, cj, i, implicitModel, fromValue, del, ires) != 0) return 1;
    if (ires < 0) return 0;
    double *column = c.wm + static_cast<long>(i) * n;
    for (fint l = 0; l < n; ++l) column[l] = (c.e[l] - c.delta[l]) / del;
    if (!implicitModel) column[i] -= cj;
  }
  return 0;
}

// Band iteration matrix from differences, columns in groups spaced by the band
// width (the published scheme); the group's X and XD are saved after the matrix.
int bandDifferences(Call &c, double tn, double *x, double *xd, double cj, double h,
                    fint &ires) {
  const fint n = c.neq, ml = c.idum(kMl), mu = c.idum(kMu);
  const fint mband = ml + mu + 1, meband = mband + ml;
  const fint mba = std::min(mband, n);
  const fint msave = n / mband + 1;
  double *xsave = c.wm + c.matrixSize;
  double *xdsave = xsave + msave;
  const double squr = std::sqrt(c.dum(kUround));
  auto increment = [&](fint k) {  // k 0-based
    double del = squr * std::max({std::fabs(x[k]), std::fabs(h * xd[k]), std::fabs(c.wt[k])});
    del = std::copysign(del, h * xd[k]);
    return (x[k] + del) - x[k];
  };
  for (fint j = 1; j <= mba; ++j) {
    for (fint k = j; k <= n; k += mband) {
      const fint s = (k - j) / mband;
      xsave[s] = x[k - 1];
      xdsave[s] = xd[k - 1];
      const double del = increment(k - 1);
      x[k - 1] += del;
      xd[k - 1] += cj * del;
    }
    env::setSettingsWord(env::kSettingsEvaluationMode, 1);
    const int result = residual(c, tn, x, xd, c.e, ires);
    if (result != 0) return 1;
    // Restore before giving up too, so the caller sees the prediction again.
    for (fint k = j; k <= n; k += mband) {
      const fint s = (k - j) / mband;
      x[k - 1] = xsave[s];
      xd[k - 1] = xdsave[s];
    }
    if (ires < 0) return 0;
    for (fint k = j; k <= n; k += mband) {
      const double del = increment(k - 1);
      const fint i1 = std::max<fint>(1, k - mu), i2 = std::min<fint>(n, k + ml);
      double *column = c.wm + static_cast<long>(k - 1) * meband;
      for (fint i = i1; i <= i2; ++i)
        column[i - k + ml + mu] = (c.e[i - 1] - c.delta[i - 1]) / del;
    }
  }
  return 0;
}

// The iteration matrix in the instance's sparse solver: the model's analytic
// Jacobian written into the solver's entries, or grouped differences; then the
// pattern analysis once and the factorization. Result 1 fatal; ires -1 when the
// solver could not take the entries (the step then fails as with a failed model).
int sparseMatrix(Call &c, double tn, double *x, double *xd, double cj, double h, fint &ires) {
  SparseSolverOps &ops = *c.sparse;
  if (c.idum(kMatrixType) == 1) {
    fint count = 0;
    double *values = nullptr;
    int32_t *rows = nullptr, *columns = nullptr;
    if (!common::sparseEntryArrays(ops, count, values, rows, columns)) {
      ires = -1;
      return 0;
    }
    if (c.sparseJac(c.control, &tn, x, xd, rows, columns, values, &count, &cj, c.rpar, c.ipar) != 0)
      return 1;
    if (!common::sparseAssemble(ops, tn)) {
      ires = -1;
      return 0;
    }
  } else {
    const int formed = denseDifferences(c, tn, x, xd, cj, h, ires);
    if (formed != 0 || ires < 0) return formed;
  }
  return common::sparseFactorize(ops) ? 0 : 1;
}

}  // namespace

int perturbedResidual(Call &c, double tn, double *x, double *xd, double cj, fint i,
                      bool implicitModel, double retry, double &del, fint &ires) {
  const double xsave = x[i], xdsave = xd[i];
  ires = 0;
  for (int attempt = 1;; ++attempt) {
    x[i] = xsave + del;
    del = x[i] - xsave;
    if (implicitModel) xd[i] = xdsave + cj * del;
    const int result = residual(c, tn, x, xd, c.e, ires);
    x[i] = xsave;
    xd[i] = xdsave;
    if (result != 0) return 1;
    if (ires >= 0) return 0;
    env::logText("Failed to evaluate model for ODE-Jacobian");
    if (retry > 0.0) {
      del = retry;
      retry = 0.0;
    } else if (attempt >= 4) {
      return 0;
    } else {
      del = del / -5.0;
    }
  }
}

int residual(Call &c, double t, double *x, double *xd, double *out, fint &ires) {
  countOn(c.idum(kResiduals));
  ires = 0;
  return c.res(c.control, &t, x, xd, out, &ires, c.rpar, c.ipar);
}

void solve(const Call &c, double *b) {
  fint n = c.neq, job = 0;
  if (c.sparse != nullptr) {
    c.sparse->solve(c.sparse->handle, b, 0, c.idum.at(1));
    return;
  }
  switch (c.idum(kMatrixType)) {
    case 4:
    case 5: {
      fint lda = bandRows(c), ml = c.idum(kMl), mu = c.idum(kMu);
      dgbsl(c.wm, &lda, &n, &ml, &mu, c.idum.at(kPivots), b, &job);
      return;
    }
    case 3:
      return;
    default:
      dgesl(c.wm, &n, &n, c.idum.at(kPivots), b, &job);
  }
}

int formIterationMatrix(Call &c, double tn, double *x, double *xd, double cj, double h,
                        fint &ires) {
  ires = 0;
  const fint n = c.neq;
  const fint type = c.idum(kMatrixType);
  if (c.sparse != nullptr) return sparseMatrix(c, tn, x, xd, cj, h, ires);
  if (type == 1 || type == 4) {
    const fint rows = type == 1 ? n : bandRows(c);
    std::fill(c.wm, c.wm + static_cast<long>(rows) * n, 0.0);
    fint ld = rows;
    return c.jac(c.control, &tn, x, xd, c.wm, &ld, &cj, c.rpar, c.ipar) != 0 ? 1 : 0;
  }
  if (type == 2) return denseDifferences(c, tn, x, xd, cj, h, ires);
  if (type == 5) {
    std::fill(c.wm, c.wm + static_cast<long>(bandRows(c)) * n, 0.0);
    return bandDifferences(c, tn, x, xd, cj, h, ires);
  }
  return 0;
}

void factorIterationMatrix(Call &c, fint &ier) {
  if (c.sparse != nullptr) return;  // the solver factored the matrix as it formed it
  fint n = c.neq;
  if (banded(c)) {
    fint lda = bandRows(c), ml = c.idum(kMl), mu = c.idum(kMu);
    dgbfa(c.wm, &lda, &n, &ml, &mu, c.idum.at(kPivots), &ier);
  } else {
    dgefa(c.wm, &n, &n, c.idum.at(kPivots), &ier);
  }
}

int RPDAZ8(Call &c, double tn, double *x, double *xd, double cj, double h, fint &ier,
           fint &ires) {
  env::EvaluationModeScope mode;
  ier = 0;
  if (formIterationMatrix(c, tn, x, xd, cj, h, ires) != 0) {
    env::trace("RPDAZ8");
    return 1;
  }
  if (ires < 0) return 0;
  factorIterationMatrix(c, ier);
  return 0;
}

namespace {

// Consistent initial XD by damped backward-Euler steps; IDASSL forms its matrix
// with RPDAI8 (every column unscaled) and leaves DASSL's slow-convergence words.
int initialDerivative(Call &c, double &tn, double *x, double *xd, double &h, double hmin,
                      fint &idid, bool idassl) {
  constexpr int kMaxIterations = 10, kNewMatrixEvery = 5;
  constexpr double kDamping = 0.75;
  if (!idassl) {
    DasslState &st = env::state().dassl;
    st.slowRateCount = 0;
    st.orderOneCount = 0;
    st.slowConvergence = 0;
  }
  idid = 1;
  const fint n = c.neq;
  const double uround = c.dum(kUround);
  const bool nonnegative = c.info[kInfoNonnegative - 1] != 0;
  int nef = 0, ncf = 0, nsf = 0;
  const double told = tn;
  const double xnorm = norm(n, x, c.wt);
  double *xsave = c.phiColumn(1), *xdsave = c.phiColumn(2);
  std::memcpy(xsave, x, sizeof(double) * n);
  std::memcpy(xdsave, xd, sizeof(double) * n);

  for (;;) {
    // One backward-Euler step from the saved point.
    const double cj = 1.0 / h;
    tn = told + h;
    for (fint i = 0; i < n; ++i) x[i] += h * xd[i];
    fint jcalc = -1, ier = 0, ires = 0;
    double s = 1e6, oldnrm = 0.0;
    bool converged = false;
    for (int m = 0;;) {
      if (residual(c, tn, x, xd, c.delta, ires) != 0) {
        env::trace("RPDAZ3");
        return 1;
      }
      if (ires < 0) break;
      if (jcalc == -1) {
        countOn(c.idum(kJacobians));
        jcalc = 0;
        const int formed = idassl ? RPDAI8(c, tn, x, xd, h, h, c.neq, ier, ires)
                                  : RPDAZ8(c, tn, x, xd, cj, h, ier, ires);
        if (formed != 0) {
          env::trace("RPDAZ3");
          return 1;
        }
        s = 1e6;
        if (ires < 0 || ier != 0) break;
        nsf = 0;
      }
      for (fint i = 0; i < n; ++i) c.delta[i] *= kDamping;
      solve(c, c.delta);
      for (fint i = 0; i < n; ++i) {
        x[i] -= c.delta[i];
        xd[i] -= cj * c.delta[i];
      }
      const double delnrm = norm(n, c.delta, c.wt);
      if (delnrm <= 100.0 * uround * xnorm) {
        converged = true;
        break;
      }
      if (m == 0) {
        oldnrm = delnrm;
      } else {
        const double rate = std::pow(delnrm / oldnrm, 1.0 / m);
        if (rate > 0.9) break;
        s = rate / (1.0 - rate);
      }
      if (s * delnrm <= 0.33) {
        converged = true;
        break;
      }
      ++m;
      if (m >= kMaxIterations) break;
      if (m % kNewMatrixEvery == 0) jcalc = -1;
    }
    if (converged && nonnegative) {
      for (fint i = 0; i < n; ++i) c.delta[i] = std::min(x[i], 0.0);
      if (norm(n, c.delta, c.wt) > 0.33) {
        converged = false;
      } else {
        for (fint i = 0; i < n; ++i) {
          x[i] -= c.delta[i];
          xd[i] -= cj * c.delta[i];
        }
      }
    }
    double err = 0.0;
    if (converged) {
      for (fint i = 0; i < n; ++i) c.e[i] = x[i] - xsave[i];
      err = norm(n, c.e, c.wt);
      dsStepDiagnostics(told, h, 1, err > 1.0 ? 1 : 0, n, c.wt, c.e, err,
                        std::sqrt(1.0 / n), 1);
      if (err <= 1.0) return 0;
    } else {
      dsStepDiagnostics(told, h, 1, 2, n, c.wt, c.e, 0.0, 0.0, 1);
    }

    // The step failed: back to the saved point with a smaller step.
    tn = told;
    std::memcpy(x, xsave, sizeof(double) * n);
    std::memcpy(xd, xdsave, sizeof(double) * n);
    bool retry;
    if (converged) {
      ++nef;
      h *= std::max(0.1, std::min(0.5, 0.9 / (2.0 * err + 0.0001)));
      retry = std::fabs(h) >= hmin && nef < 10;
    } else if (ier != 0) {
      ++nsf;
      h *= 0.25;
      retry = nsf < 3 && std::fabs(h) >= hmin;
    } else if (ires <= -2) {
      retry = false;
    } else {
      ++ncf;
      h *= 0.25;
      retry = ncf < 10 && std::fabs(h) >= hmin;
    }
    if (!retry) {
      idid = kIdidInitialXd;
      return 0;
    }
  }
}

}  // namespace

int RPDAZ3(Call &c, double &tn, double *x, double *xd, double &h, double hmin, fint &idid) {
  return initialDerivative(c, tn, x, xd, h, hmin, idid, false);
}

int RPDAI3(Call &c, double &tn, double *x, double *xd, double &h, double hmin, fint &idid) {
  return initialDerivative(c, tn, x, xd, h, hmin, idid, true);
}

}  // namespace dassl
