// What the integrator tests of the six-state tridiagonal chains share: the model's
// column-group tables for the chain (groups {1, 4}, {2, 5}, {3, 6}, with row maps of
// both kinds), and an outside sparse solver backed by a dense matrix for its
// iteration matrices. The solver takes the entries group by group (knowing which
// rows each column reaches) or from the model's analytic Jacobian through its own
// arrays (0-based indices of the tridiagonal pattern), measures, factors and solves
// with LINPACK, and counts what it was asked. `failFactorizations` makes that many
// of the next factorizations report failure.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "integrators/integrator_api.h"
#include "solvers/linear/linpack.h"
#include "solvers/linear/sparse_adapter.h"

namespace test_support {

// The first grouping (group count, then each group's column count and columns) and
// the row maps (count, offsets, then per group its kind and map; kind 1 as runs).
inline constexpr int32_t kChainGroups[] = {3, 2, 1, 4, 2, 2, 5, 2, 3, 6};
inline constexpr int32_t kChainRecords[] = {3, 4,  11, 18,                    // count, offsets
                                            0, 1,  1,  4,  4, 4, 0,           // group {1, 4}
                                            0, 2,  2,  2,  5, 5, 5,           // group {2, 5}
                                            1, 2,  3,  3,  2, 3, 4, 6, 2, 5, 6};  // {3, 6} as runs

struct DenseBackedSolver {
  static constexpr int n = 6;
  std::vector<double> a = std::vector<double>(n * n, 0.0), lu;
  std::vector<fint> pivots = std::vector<fint>(n, 0);
  std::vector<double> values;          // analytic entries, at rows/columns (0-based)
  std::vector<int32_t> rows, columns;  // the tridiagonal pattern
  int cleared = 0, stored = 0, diagonal = 0, analysed = 0, assembled = 0, setups = 0, factored = 0,
      solved = 0, measured = 0, failFactorizations = 0;

  DenseBackedSolver() {
    for (int j = 0; j < n; ++j)
      for (int i = std::max(0, j - 1); i <= std::min(n - 1, j + 1); ++i) {
        rows.push_back(i);
        columns.push_back(j);
      }
    values.assign(rows.size(), 0.0);
  }
  static DenseBackedSolver &of(void *h) { return *static_cast<DenseBackedSolver *>(h); }

  SparseSolverOps ops() {
    SparseSolverOps o{};
    o.handle = this;
    o.entryCount = [](void *h) { return static_cast<int32_t>(of(h).rows.size()); };
    o.setPattern = [](void *h, double **v, int32_t **r, int32_t **c) {
      *v = of(h).values.data();
      *r = of(h).rows.data();
      *c = of(h).columns.data();
      return 0;
    };
    o.analyse = [](void *h, int32_t, int32_t) {
      ++of(h).analysed;
      return 0;
    };
    o.clearValues = [](void *h) {
      DenseBackedSolver &s = of(h);
      ++s.cleared;
      std::fill(s.a.begin(), s.a.end(), 0.0);
      return 0;
    };
    // The end of an assembly from the analytic entries.
    o.factor = [](void *h, int32_t, int32_t *, double) {
      DenseBackedSolver &s = of(h);
      ++s.assembled;
      std::fill(s.a.begin(), s.a.end(), 0.0);
      for (size_t k = 0; k < s.rows.size(); ++k) s.a[s.rows[k] + n * s.columns[k]] = s.values[k];
      return 0;
    };
    o.storeGroup = [](void *h, int32_t group, double scale, const double *saved, const double *x,
                      const double *f0, const double *f1, int32_t, int32_t) {
      DenseBackedSolver &s = of(h);
      ++s.stored;
      for (int j = group - 1; j < n; j += 3)
        for (int i = std::max(0, j - 1); i <= std::min(n - 1, j + 1); ++i)
          s.a[i + n * j] = scale * (f1[i] - f0[i]) / (x[j] - saved[j]);
      return 0;
    };
    // max_i w(i) sum_j |a(i, j)| / w(j)
    o.weightedNorm = [](void *h, const double *w) {
      DenseBackedSolver &s = of(h);
      ++s.measured;
      double norm = 0.0;
      for (int i = 0; i < n; ++i) {
        double row = 0.0;
        for (int j = 0; j < n; ++j) row += std::fabs(s.a[i + n * j]) / w[j];
        norm = std::max(norm, row * w[i]);
      }
      return norm;
    };
    o.addToDiagonal = [](void *h, double v) {
      DenseBackedSolver &s = of(h);
      ++s.diagonal;
      for (int i = 0; i < n; ++i) s.a[i + n * i] += v;
      return 0;
    };
    o.finishSetup = [](void *h) { ++of(h).setups; };
    o.factorFinish = [](void *h, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
      DenseBackedSolver &s = of(h);
      ++s.factored;
      if (s.failFactorizations > 0) {
        --s.failFactorizations;
        return 1;
      }
      s.lu = s.a;
      fint dim = n, info = 0;
      dgefa(s.lu.data(), &dim, &dim, s.pivots.data(), &info);
      return info != 0 ? 1 : 0;
    };
    o.solve = [](void *h, double *rhs, int32_t, void *) {
      DenseBackedSolver &s = of(h);
      ++s.solved;
      fint dim = n, job = 0;
      dgesl(s.lu.data(), &dim, &dim, s.pivots.data(), rhs, &job);
      return 0;
    };
    return o;
  }
};

}  // namespace test_support
