// The dense solver with stored factorization: known answers on every path, the
// stored factors reused, minimum-norm solutions against scipy's lstsq, the
// residual test with its refactorization, tolerances, reports and bad arguments.
#include <cmath>
#include <limits>
#include <random>

#include "lapack_counters.h"
#include "lineq_fixture.h"
#include "runtime/blas_lapack.h"
#include "solvers/linear/qorlin.h"

extern "C" void dgelsx_(const fint *m, const fint *n, const fint *nrhs, double *a, const fint *lda, double *b,
                        const fint *ldb, fint *jpvt, const double *rcond, fint *rank, double *work, fint *info);

namespace {

using namespace linear_test;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

Matrix tridiagonal(fint n) {
  Matrix m(n);
  for (fint i = 0; i < n; ++i) {
    m(i, i) = 2;
    if (i > 0) m(i, i - 1) = -1;
    if (i + 1 < n) m(i, i + 1) = -1;
  }
  return m;
}

struct KnownAnswer {
  const char *what;
  Matrix m;
  std::vector<double> b, x;
  fint result;
};

std::vector<KnownAnswer> knownAnswers() {
  return {
      {"2x2", Matrix(2, {{4, 1}, {2, 3}}), {1, 2}, {0.1, 0.6}, kLineqUnique},
      {"tridiagonal", tridiagonal(5), {1, 1, 1, 1, 1}, {2.5, 4, 4.5, 4, 2.5}, kLineqUnique},
      {"singular consistent", Matrix(2, {{1, 1}, {1, 1}}), {2, 2}, {1, 1}, kLineqMinimumNorm},
      {"singular inconsistent", Matrix(2, {{1, 1}, {1, 1}}), {2, 3}, {}, kLineqRejected},
  };
}

TEST(LineqSolve, KnownAnswersOnEveryPath) {
  LinearInstance instance(false);
  // Jobs: LU first, orthogonal only, equilibrated LU, equilibrated orthogonal.
  for (fint job : {0, 1, 2, 3}) {
    for (const KnownAnswer &k : knownAnswers()) {
      SolveArrays s(k.m.n);
      const CoreCall call = factorSolve(k.m, k.b, s, job);
      EXPECT_EQ(call.result, k.result) << k.what << " job " << job;
      for (size_t i = 0; i < k.x.size(); ++i) EXPECT_NEAR(call.x[i], k.x[i], 1e-14) << k.what << " job " << job;
      // The caller's error flag: 0 also for an accepted minimum-norm solution.
      SolveArrays again(k.m.n);
      std::vector<double> b = k.b;
      fint number = 1, error = -1, flag = 0, options = 0;
      const double time = 0.5;
      lineqSolveA(&number, &job, k.m.a.data(), &k.m.n, &k.m.n, b.data(), &time, &flag, &options,
                  again.work.data(), again.iwork.data(), &again.state, &error);
      EXPECT_EQ(error, k.result == kLineqRejected ? 1 : 0) << k.what << " job " << job;
    }
  }
}

TEST(LineqSolve, SecondCallWithSameStateFactorsNothing) {
  LinearInstance instance(false);
  // Rows and columns scaled far apart, so that equilibration scales both.
  Matrix skewed = tridiagonal(5);
  const double rows[5] = {1, 1e4, 1e-4, 1, 1}, columns[5] = {1, 1, 1e5, 1e-5, 1};
  for (fint i = 0; i < 5; ++i)
    for (fint j = 0; j < 5; ++j) skewed(i, j) *= rows[i] * columns[j];
  struct Case {
    Matrix m;
    fint job, stored;
  } cases[] = {
      {tridiagonal(5), 0, kLineqLuFactors},
      {skewed, 3, kLineqOrthogonalFactors | kLineqRowsScaled | kLineqColumnsScaled},
      {Matrix(3, {{1, 2, 3}, {2, 4, 6}, {1, 0, 1}}), 0, kLineqOrthogonalFactors},
  };
  for (Case &c : cases) {
    SolveArrays s(c.m.n);
    const std::vector<double> x1 = {1, -2, 0.5, 3, 4};
    const std::vector<double> x2 = {-1, 0.25, 2, 0, 7};
    std::vector<double> first(x1.begin(), x1.begin() + c.m.n), second(x2.begin(), x2.begin() + c.m.n);
    // The second right-hand side solved afresh, for comparison.
    SolveArrays fresh(c.m.n);
    const CoreCall alone = factorSolve(c.m, c.m.times(second), fresh, c.job);
    factorizations() = {};
    factorSolve(c.m, c.m.times(first), s, c.job);
    EXPECT_EQ(s.state & (kLineqFactorMask | kLineqRowsScaled | kLineqColumnsScaled), c.stored);
    const FactorizationCounts afterFirst = factorizations();
    const CoreCall two = factorSolve(c.m, c.m.times(second), s, c.job);
    EXPECT_EQ(factorizations().lu, afterFirst.lu) << "job " << c.job;
    EXPECT_EQ(factorizations().qr, afterFirst.qr) << "job " << c.job;
    // The stored factors, scalings and rank give exactly the fresh solution.
    EXPECT_EQ(two.result, alone.result);
    EXPECT_EQ(two.x, alone.x);
    EXPECT_EQ(std::vector<fint>(s.marks(), s.marks() + c.m.n), std::vector<fint>(fresh.marks(), fresh.marks() + c.m.n));
    // A cleared state word factors again.
    s.state = 0;
    factorSolve(c.m, c.m.times(second), s, c.job);
    EXPECT_GT(factorizations().lu + factorizations().qr, afterFirst.lu + afterFirst.qr);
  }
}

// The state word and its arrays are the caller's: stored factors whose pivots or
// rank cannot belong to an n by n factorization are not used but factored
// afresh (LAPACK would index b with them), and nothing outside b is touched.
TEST(LineqSolve, StoredFactorsThatCannotBeOnesAreFactoredAgain) {
  LinearInstance instance(false);
  const Matrix regular(3, {{2, 0, 1}, {1, 3, 0}, {0, 1, 4}});
  const Matrix singular(3, {{1, 2, 3}, {2, 4, 6}, {1, 0, 1}});
  struct Case {
    const char *what;
    const Matrix &m;
    fint position;  // of iwork, 0-based: pivots 0..n-1, the rank n
    fint value;
  } cases[] = {
      {"LU pivot 0", regular, 0, 0},
      {"LU pivot n + 1", regular, 2, 4},
      {"rank n + 1", singular, 3, 4},
      {"rank -1", singular, 3, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fint n = c.m.n;
    const std::vector<double> x = {1, -2, 0.5};
    SolveArrays s(n);
    const CoreCall first = factorSolve(c.m, c.m.times(x), s);
    const fint stored = s.state;
    s.iwork[c.position] = c.value;
    // b with a guard on either side.
    std::vector<double> guarded = {-9, 0, 0, 0, -9};
    const std::vector<double> b = c.m.times(x);
    std::copy(b.begin(), b.end(), guarded.begin() + 1);
    fint number = 1, job = 0, flag = 0, options = 0, error = -1;
    const double time = 0;
    factorizations() = {};
    lineqSolveA(&number, &job, c.m.a.data(), &n, &n, guarded.data() + 1, &time, &flag, &options, s.work.data(),
                s.iwork.data(), &s.state, &error);
    EXPECT_EQ(error, 0);
    EXPECT_GT(factorizations().lu + factorizations().qr, 0) << "factored again";
    EXPECT_EQ(s.state, stored);
    EXPECT_EQ(guarded.front(), -9);
    EXPECT_EQ(guarded.back(), -9);
    EXPECT_EQ(std::vector<double>(guarded.begin() + 1, guarded.end() - 1), first.x);
  }
}

TEST(LineqSolve, InverseColumnsShareOneFactorization) {
  LinearInstance instance(false);
  const Matrix m(3, {{2, 0, 1}, {1, 3, 0}, {0, 1, 4}});
  SolveArrays s(3);
  factorizations() = {};
  Matrix inverse(3);
  for (fint j = 0; j < 3; ++j) {
    std::vector<double> e(3, 0.0);
    e[j] = 1.0;
    fint number = 0, job = 3, flag = 0, options = 0, error = -1;
    const double time = 0.0;
    lineqSolveA(&number, &job, m.a.data(), &m.n, &m.n, e.data(), &time, &flag, &options, s.work.data(),
                s.iwork.data(), &s.state, &error);
    ASSERT_EQ(error, 0);
    for (fint i = 0; i < 3; ++i) inverse(i, j) = e[i];
  }
  EXPECT_EQ(factorizations().lu + factorizations().qr, 1);
  for (fint i = 0; i < 3; ++i)
    for (fint j = 0; j < 3; ++j) {
      double product = 0.0;
      for (fint k = 0; k < 3; ++k) product += m(i, k) * inverse(k, j);
      EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-15);
    }
}

// Consistent rank-deficient systems: our minimum-norm solution against scipy's
// lstsq with the cutoff of our rank decision.
TEST(LineqSolve, MinimumNormSolutionsMatchScipyLstsq) {
  const std::string python = pythonWithScipy("scipy.linalg");
  if (python.empty()) GTEST_SKIP() << "no Python with scipy";
  ScopedTempDir dir;
  LinearInstance instance(true);
  struct Case {
    const char *what;
    Matrix m;
    fint rank;
  };
  Matrix rankOne(4), rankThree(4), scaled(4), zeroColumn(3);
  for (fint i = 0; i < 4; ++i)
    for (fint j = 0; j < 4; ++j) rankOne(i, j) = (i + 1.0) * (j - 1.5);
  const double r3[4][4] = {{2, -1, 0, 3}, {1, 4, 2, -1}, {0, 1, 5, 2}, {3, 3, 2, 2}};  // row 4 = rows 1 + 2
  for (fint i = 0; i < 4; ++i)
    for (fint j = 0; j < 4; ++j) rankThree(i, j) = r3[i][j];
  const double rowScale[4] = {1e6, 1, 1e-3, 1e3};
  for (fint i = 0; i < 4; ++i)
    for (fint j = 0; j < 4; ++j) scaled(i, j) = rowScale[i] * r3[i][j];
  zeroColumn(0, 0) = 1, zeroColumn(0, 1) = 2, zeroColumn(1, 0) = 3, zeroColumn(1, 1) = -1, zeroColumn(2, 0) = 4;
  const Case cases[] = {{"rank 1", rankOne, 1},
                        {"rank n-1", rankThree, 3},
                        {"rank n-1, rows scaled to 1e6", scaled, 3},
                        {"a zero column", zeroColumn, 2}};
  for (const Case &c : cases) {
    std::vector<double> truth(c.m.n);
    for (fint i = 0; i < c.m.n; ++i) truth[i] = 1.0 + 0.75 * i - 0.2 * i * i;
    const std::vector<double> b = c.m.times(truth);
    for (fint job : {0, 1}) {
      SolveArrays s(c.m.n);
      const CoreCall call = factorSolve(c.m, b, s, job, nullptr, kLineqToleranceStrict);
      ASSERT_EQ(call.result, kLineqMinimumNorm) << c.what;
      EXPECT_EQ(s.iwork[c.m.n], c.rank) << c.what;
      std::string script = "import numpy as np, scipy.linalg as la\n";
      script += "A = np.array(" + pythonList(c.m.a) + ").reshape(" + std::to_string(c.m.n) + ", -1).T\n";
      script += "b = np.array(" + pythonList(b) + ")\n";
      script += "x = np.array(" + pythonList(call.x) + ")\n";
      script += "ref, res, rank, sv = la.lstsq(A, b, cond=2.220446049250313e-11)\n";
      script += "err = np.max(np.abs(x - ref)) / np.max(np.abs(ref))\n";
      script += "print('rank', rank, 'error', 'ok' if err < 1e-12 else err)\n";
      std::string output;
      runPython(python, dir, script, &output);
      EXPECT_EQ(output, "rank " + std::to_string(c.rank) + " error ok\n") << c.what;
    }
  }
}

TEST(LineqSolve, ReferencePointKeepsTheUndeterminedVariables) {
  LinearInstance instance(false);
  // x3 appears in no equation: it keeps its reference value and is the one mark.
  Matrix m(3, {{1, 2, 0}, {3, -1, 0}, {4, 1, 0}});
  const std::vector<double> x0 = {10, 20, 30};
  SolveArrays s(3);
  const CoreCall call = factorSolve(m, m.times({1, 2, -5}), s, 0, x0.data());
  EXPECT_EQ(call.result, kLineqMinimumNorm);
  EXPECT_NEAR(call.x[0], 1.0, 1e-13);
  EXPECT_NEAR(call.x[1], 2.0, 1e-13);
  EXPECT_EQ(call.x[2], 30.0);
  EXPECT_EQ(std::vector<fint>(s.marks(), s.marks() + 3), (std::vector<fint>{0, 0, 1}));

  // In general x0 plus the minimum-norm correction: b - A x0 = (2, 2), whose
  // minimum-norm solution is (1, 1).
  Matrix ones(2, {{1, 1}, {1, 1}});
  const std::vector<double> start = {3, -1};
  SolveArrays t(2);
  const CoreCall shifted = factorSolve(ones, {4, 4}, t, 1, start.data());
  EXPECT_EQ(shifted.result, kLineqMinimumNorm);
  EXPECT_NEAR(shifted.x[0], 4.0, 1e-14);
  EXPECT_NEAR(shifted.x[1], 0.0, 1e-14);
}

TEST(LineqSolve, ZeroMatrixIsRankZero) {
  LinearInstance instance(false);
  const Matrix zero(3);
  const std::vector<double> x0 = {1, 2, 3};
  struct Case {
    std::vector<double> b;
    const double *x0;
    fint result;
    std::vector<double> x;
  } cases[] = {{{0, 0, 0}, nullptr, kLineqMinimumNorm, {0, 0, 0}},
               {{0, 0, 0}, x0.data(), kLineqMinimumNorm, {1, 2, 3}},
               {{0, 1, 0}, nullptr, kLineqRejected, {0, 0, 0}}};
  for (const Case &c : cases) {
    SolveArrays s(3);
    LinearInstance::calls().clear();
    const CoreCall call = factorSolve(zero, c.b, s, 0, c.x0);
    EXPECT_EQ(call.result, c.result);
    EXPECT_EQ(call.x, c.x);
    EXPECT_EQ(s.iwork[3], 0);
    EXPECT_EQ(std::vector<fint>(s.marks(), s.marks() + 3), (std::vector<fint>{1, 1, 1}));
    if (c.result == kLineqRejected) {
      EXPECT_NE(LinearInstance::all().find("Residual component 2 of system sys is 1.000000e+00"), std::string::npos);
    }
  }
}

TEST(LineqSolve, ResidualTestRefactorsWithTheEpsRank) {
  LinearInstance instance(false);
  // Singular values 1 and 1e-12: tolerance rank 1, eps-rank 2. The rank-1 solution
  // leaves the second equation unsatisfied, so the call factors again with rank 2
  // and returns the exact solution.
  const Matrix nearly(2, {{1, 0}, {0, 1e-12}});
  SolveArrays s(2);
  factorizations() = {};
  const CoreCall call = factorSolve(nearly, {1, 1}, s, 1);
  EXPECT_EQ(call.result, kLineqUnique);
  EXPECT_NEAR(call.x[0], 1.0, 1e-15);
  EXPECT_NEAR(call.x[1], 1e12, 1e-3);
  EXPECT_EQ(factorizations().qr, 2);
  EXPECT_EQ(s.iwork[2], 2);
  EXPECT_EQ(LinearInstance::all().find("Residual"), std::string::npos);

  // Inconsistent at both ranks: reported, rejected, unless relax element 3 is set.
  const Matrix ones(2, {{1, 1}, {1, 1}});
  for (fint keep : {0, 1}) {
    SolveArrays t(2);
    LinearInstance::calls().clear();
    const fint relax[3] = {0, 0, keep};
    const CoreCall rejected = factorSolve(ones, {2, 3}, t, 0, nullptr, kLineqTolerance, relax);
    EXPECT_EQ(rejected.result, keep ? kLineqMinimumNorm : kLineqRejected);
    EXPECT_EQ(LinearInstance::all(), "Residual component 1 of system sys is -5.000000e-01\n"
                                     "Residual component 2 of system sys is 5.000000e-01\n");
  }
}

TEST(LineqSolve, ToleranceFollowsOptionAndRelax) {
  // diag(1, d) has rcond d. The tolerance is 10^7 eps (2.2e-9), 10^5 eps (2.2e-11)
  // under option 26, and relaxing multiplies it by 10000: 1e-10 lies between the two
  // tolerances, and under option 26 a relaxed tolerance lies between 2e-7 and 2.3e-7.
  struct Case {
    bool option26;
    fint relaxFirst;
    double d;
    fint result;
  } cases[] = {{false, 0, 1e-10, kLineqMinimumNorm}, {true, 0, 1e-10, kLineqUnique},
               {true, 1, 1e-10, kLineqMinimumNorm},  {true, 1, 2.1e-7, kLineqMinimumNorm},
               {true, 1, 2.3e-7, kLineqUnique}};
  for (const Case &c : cases) {
    const Matrix m(2, {{1, 0}, {0, c.d}});
    LinearInstance instance(c.option26);
    SolveArrays s(2);
    std::vector<double> b = {1, 0};
    const fint relax[3] = {c.relaxFirst, 0, 0};
    fint number = 3, job = 0, flag = 1, options = 0x1000, error = -1;
    const double time = 2.0;
    lineqSolveRelaxed(&number, &job, m.a.data(), &m.n, &m.n, b.data(), &time, &flag, &options, s.work.data(),
                      s.iwork.data(), &s.state, nullptr, &error, relax);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(s.state & kLineqFactorMask, c.result == kLineqUnique ? kLineqLuFactors : kLineqOrthogonalFactors)
        << c.option26 << c.relaxFirst << " " << c.d;
    EXPECT_EQ(LinearInstance::all().find("singular") != std::string::npos, c.result == kLineqMinimumNorm);
  }
}

TEST(LineqSolve, EquilibrationSolvesBadlyScaledSystems) {
  LinearInstance instance(false);
  // Rows 1e-9 and 1e9 apart: the plain LU would see rcond near 1e-18.
  const Matrix m(2, {{1e-9, 2e-9}, {3e9, -1e9}});
  const std::vector<double> truth = {0.5, -4};
  SolveArrays s(2);
  const CoreCall call = factorSolve(m, m.times(truth), s, 2);
  EXPECT_EQ(call.result, kLineqUnique);
  EXPECT_EQ(s.state & kLineqFactorMask, kLineqLuFactors);
  EXPECT_NE(s.state & kLineqRowsScaled, 0);
  EXPECT_NEAR(call.x[0], truth[0], 1e-14);
  EXPECT_NEAR(call.x[1], truth[1], 1e-14);
  // A zero row defeats the scaling: straight to the orthogonal path.
  const Matrix zeroRow(2, {{1, 2}, {0, 0}});
  SolveArrays t(2);
  const CoreCall singular = factorSolve(zeroRow, {3, 0}, t, 2);
  EXPECT_EQ(singular.result, kLineqMinimumNorm);
  EXPECT_EQ(t.state, kLineqOrthogonalFactors);
  EXPECT_NEAR(singular.x[0], 0.6, 1e-15);
  EXPECT_NEAR(singular.x[1], 1.2, 1e-15);
}

// Rows scaled 1e-10 .. 1e10 apart (A = D G): the LU step is rejected by its
// condition test and the orthogonal path, which scales nothing, takes over.
// Householder QR of such a matrix keeps the small rows only to the accuracy of
// the large ones: where the rank estimate still finds every column, the answer
// comes back as unique and can be far off. It is, bit for bit, the answer of the
// published complete orthogonal factorization (reference LAPACK's DGELSX at the
// same rank threshold). Equilibration (job bit 2) removes D and solves them.
TEST(LineqSolve, RowsScaledFarApartNeedEquilibration) {
  LinearInstance instance(false);
  std::mt19937 random(45);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> exponent(-10, 10);
  const fint n = 8;
  int uniqueByOrthogonalPath = 0;
  for (int trial = 0; trial < 40; ++trial) {
    Matrix m(n);
    std::vector<double> truth(n);
    for (fint i = 0; i < n; ++i) {
      const double d = std::pow(10.0, exponent(random));
      for (fint j = 0; j < n; ++j) m(i, j) = d * normal(random);
    }
    for (double &v : truth) v = normal(random);
    const std::vector<double> b = m.times(truth);
    double norm = 0;
    for (double v : truth) norm = std::max(norm, std::fabs(v));
    auto distance = [&](const std::vector<double> &x, const std::vector<double> &y) {
      double largest = 0;
      for (fint i = 0; i < n; ++i) largest = std::max(largest, std::fabs(x[i] - y[i]));
      return largest / norm;
    };
    SolveArrays equilibrated(n);
    const CoreCall good = factorSolve(m, b, equilibrated, 2);
    EXPECT_EQ(good.result, kLineqUnique) << trial;
    EXPECT_EQ(equilibrated.state & kLineqFactorMask, kLineqLuFactors) << trial;
    EXPECT_LT(distance(good.x, truth), 1e-10) << trial;
    for (fint job : {0, 1}) {
      SolveArrays s(n);
      const CoreCall call = factorSolve(m, b, s, job);
      EXPECT_EQ(s.state & kLineqFactorMask, kLineqOrthogonalFactors) << trial << " job " << job;
      if (call.result != kLineqUnique) continue;
      // Full rank at the eps threshold: DGELSX with rcond = eps.
      Matrix a = m;
      std::vector<double> reference = b, work(4 * n);
      std::vector<fint> jpvt(n, 0);
      fint one = 1, rank = 0, info = 0;
      const double rcond = 2.220446049250313e-16;
      dgelsx_(&a.n, &a.n, &one, a.a.data(), &a.n, reference.data(), &a.n, jpvt.data(), &rcond, &rank,
              work.data(), &info);
      ASSERT_EQ(info, 0);
      EXPECT_EQ(rank, n) << trial;
      EXPECT_EQ(call.x, reference) << trial << " job " << job;
      if (job == 0) ++uniqueByOrthogonalPath;
    }
  }
  EXPECT_GE(uniqueByOrthogonalPath, 5) << "the set shows the case";
}

TEST(LineqSolve, NonFiniteValuesAreReported) {
  LinearInstance instance(false);
  const Matrix m(2, {{4, 1}, {2, 3}});
  const std::string longName(150, 'v');
  const char *names[2] = {"x.first", longName.c_str()};
  struct Case {
    std::vector<double> b;
    const char *const *names;
    fint keep;
    fint result;
    std::string log;
  } cases[] = {
      {{kNaN, 1}, nullptr, 0, kLineqRejected,
       "Rhs component 1 of system sys is nan\nSolution component 1 of system sys is nan\n"
       "Solution component 2 of system sys is nan\n"},
      {{1, std::numeric_limits<double>::infinity()}, names, 0, kLineqRejected,
       "Rhs component 2 of system sys is inf\nIn system sys x.first = -inf\nIn system sys " +
           std::string(140, 'v') + "... = inf\n"},
      {{kNaN, 1}, nullptr, 1, kLineqUnique,
       "Rhs component 1 of system sys is nan\nSolution component 1 of system sys is nan\n"
       "Solution component 2 of system sys is nan\n"},
  };
  for (const Case &c : cases) {
    SolveArrays s(2);
    LinearInstance::calls().clear();
    const fint relax[3] = {0, 0, c.keep};
    const CoreCall call = factorSolve(m, c.b, s, 0, nullptr, kLineqTolerance, relax, c.names);
    EXPECT_EQ(call.result, c.result);
    EXPECT_EQ(LinearInstance::all(), c.log);
  }
  // A NaN in the matrix: no minimum-norm "success" with a NaN residual.
  Matrix poisoned(3, {{1, 2, 0}, {0, kNaN, 1}, {1, 0, 1}});
  SolveArrays s(3);
  EXPECT_EQ(factorSolve(poisoned, {1, 1, 1}, s).result, kLineqRejected);
}

TEST(LineqSolve, SingularSystemReports) {
  const Matrix ones(2, {{1, 1}, {1, 1}});
  const std::string longName(145, 'n');
  const char *names[2] = {"a.b", longName.c_str()};
  struct Case {
    std::vector<double> b;
    const char *const *names;
    fint flag, options;
    fint error;
    std::vector<std::pair<int32_t, std::string>> lines;
  } cases[] = {
      // Accepted minimum-norm solution: silent unless asked for.
      {{2, 2}, nullptr, 1, 0, 0, {}},
      {{2, 2}, nullptr, 1, 0x1000, 0,
       {{1, "... System of equations is singular at Time = 1.5"}, {1, "\n"},
        {1, "...    Linear system of equations number = 4"}, {1, "\n"},
        {1, "...    Variables X(i) which cannot be uniquely computed:"}, {1, "\n"},
        {0, "... 2\n"},
        {1, "... Simulation continues with minimum norm solution."}, {1, "\n"}}},
      // Rejected: always reported, with the names of the marked variables.
      {{2, 3}, names, 0, 0, 1,
       {{1, "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = 1.5"}, {1, "\n"},
        {1, "...    Linear system of equations number = 4"}, {1, "\n"},
        {1, "... Variables which cannot be uniquely computed:"}, {1, "\n"},
        {1, std::string(140, 'n') + "... = 1.25"}, {1, "\n"},
        {1, "... NOT ACCEPTING SINCE TOO LARGE RESDIUAL"}, {1, "\n"}}},
  };
  for (const Case &c : cases) {
    LinearInstance instance(false);
    SolveArrays s(2);
    std::vector<double> b = c.b;
    fint number = 4, job = 0, error = -1;
    const double time = 1.5;
    lineqSolveNamed(&number, &job, ones.a.data(), &ones.n, &ones.n, b.data(), &time, &c.flag, &c.options,
                    s.work.data(), s.iwork.data(), &s.state, c.names, &error);
    EXPECT_EQ(error, c.error);
    std::vector<std::pair<int32_t, std::string>> seen;
    for (const auto &call : LinearInstance::calls())
      if (call.text.rfind("Residual", 0) != 0) seen.push_back({call.level, call.text});
    EXPECT_EQ(seen, c.lines);
  }
}

TEST(LineqSolve, BadArgumentsEndWithAnErrorBeforeAnyFactorization) {
  const long handlerCalls = errorHandlerCalls();
  LinearInstance instance(false);
  std::vector<double> a(4, 1.0), b(2, 1.0), work(lineqRealWorkLength(2));
  std::vector<fint> iwork(lineqIntegerWorkLength(2));
  struct Case {
    fint n, lda;
    bool nullMatrix;
    fint error;
  } cases[] = {{-1, 2, false, 1}, {2, 1, false, 1}, {2, 0, false, 1}, {2, 2, true, 1}, {0, 1, false, 0}};
  for (const Case &c : cases) {
    LinearInstance::calls().clear();
    factorizations() = {};
    fint number = 1, job = 0, flag = 0, options = 0, state = 0, error = -1;
    const double time = 0;
    lineqSolveA(&number, &job, c.nullMatrix ? nullptr : a.data(), &c.lda, &c.n, b.data(), &time, &flag, &options,
                work.data(), iwork.data(), &state, &error);
    EXPECT_EQ(error, c.error) << c.n << " " << c.lda;
    EXPECT_EQ(factorizations().lu + factorizations().qr, 0);
    if (c.error != 0) {
      EXPECT_EQ(LinearInstance::calls().at(0).text.rfind(
                    "... Invalid arguments of the linear system solver lineqSolve: n = " + std::to_string(c.n), 0),
                0u);
    }
  }
  // The other dense entries refuse a leading dimension below n the same way.
  fint two = 2, one = 1, error = -1, result = -1, invRev = 1;
  const double tol = kLineqTolerance, time = 0;
  std::vector<double> z(2), x(2), res(2);
  std::vector<fint> pivots(6);
  lineqSolveCond(a.data(), &one, &two, b.data(), z.data(), pivots.data(), &error);
  EXPECT_EQ(error, 1);
  lineqFactorSolveBasic(&one, a.data(), &one, &two, b.data(), &tol, pivots.data(), work.data(), pivots.data(),
                        &result);
  EXPECT_EQ(result, kLineqRejected);
  // So does the simple core a tolerance that is no non-negative number.
  for (double badTol : {kNaN, -1e-9}) {
    LinearInstance::calls().clear();
    factorizations() = {};
    fint zero = 0;
    result = -1;
    lineqFactorSolveBasic(&zero, a.data(), &two, &two, b.data(), &badTol, pivots.data(), work.data(),
                          pivots.data(), &result);
    EXPECT_EQ(result, kLineqRejected);
    EXPECT_EQ(factorizations().lu + factorizations().qr, 0);
    EXPECT_EQ(LinearInstance::calls().at(0).text.rfind(
                  "... Invalid arguments of the linear system solver lineqFactorSolveBasic: tol = ", 0),
              0u);
  }
  QORLIN(&invRev, &two, x.data(), res.data(), a.data(), &one, work.data(), pivots.data(), &time, &one, &one, &one,
         &error, nullptr);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(invRev, 0);
  EXPECT_EQ(a, std::vector<double>(4, 1.0));
  // No call reached the BLAS/LAPACK error handler, which a direct bad call does.
  EXPECT_EQ(errorHandlerCalls(), handlerCalls);
  fint minusOne = -1, info = 0;
  dgetrf_(&minusOne, &two, a.data(), &two, pivots.data(), &info);
  EXPECT_EQ(info, -1);
  EXPECT_EQ(errorHandlerCalls(), handlerCalls + 1);
}

}  // namespace
