// The reverse-communication solver driven as generated code drives it (residuals
// of A x - d at the points it asks for), its simple core, and the small entries:
// the LINPACK-based solve with its singularity message and the matrix clearing.
#include <cmath>
#include <functional>
#include <limits>

#include "lineq_fixture.h"
#include "solvers/linear/linpack.h"
#include "solvers/linear/qorlin.h"

namespace {

using namespace linear_test;

struct QorlinRun {
  fint error = -1;
  fint evaluations = 0;
  std::vector<double> x;
  std::vector<fint> marks;
};

// Solves A x = d through QORLIN, evaluating residuals A x - d on request.
QorlinRun solveByResiduals(const Matrix &m, const std::vector<double> &d, fint printFlag = 0, fint options = 0,
                           const char *name = nullptr) {
  const fint n = m.n;
  QorlinRun run;
  run.x.assign(n, -7.0);
  std::vector<double> res(n), A(static_cast<size_t>(n) * n), bw(qorlinRealWorkLength(n));
  std::vector<fint> iw(qorlinIntegerWorkLength(n));
  fint invRev = -1, number = 5;
  const double time = 3.0;
  for (int guard = 0; guard < 100; ++guard) {
    QORLIN(&invRev, &n, run.x.data(), res.data(), A.data(), &n, bw.data(), iw.data(), &time, &printFlag, &options,
           &number, &run.error, name);
    if (invRev == kQorlinDone) break;
    const std::vector<double> ax = m.times(run.x);
    for (fint i = 0; i < n; ++i) res[i] = ax[i] - d[i];
    ++run.evaluations;
  }
  run.marks.assign(iw.begin(), iw.begin() + n);
  // The matrix it built (the orthogonal path of a singular system factors it in place).
  if (run.error == 0 && run.marks == std::vector<fint>(n, 0)) {
    EXPECT_EQ(A, m.a);
  }
  return run;
}

TEST(Qorlin, ReverseCommunicationBuildsTheMatrixAndSolves) {
  LinearInstance instance(false);
  Matrix tri(5);
  for (fint i = 0; i < 5; ++i) {
    tri(i, i) = 2;
    if (i) tri(i, i - 1) = tri(i - 1, i) = -1;
  }
  struct Case {
    Matrix m;
    std::vector<double> d, x;
    fint error;
  } cases[] = {{Matrix(1, {{4}}), {2}, {0.5}, 0},
               {Matrix(2, {{4, 1}, {2, 3}}), {1, 2}, {0.1, 0.6}, 0},
               {tri, {1, 1, 1, 1, 1}, {2.5, 4, 4.5, 4, 2.5}, 0},
               {Matrix(2, {{1, 1}, {1, 1}}), {2, 2}, {1, 1}, 0}};
  for (const Case &c : cases) {
    const QorlinRun run = solveByResiduals(c.m, c.d);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.evaluations, c.m.n + 1);
    for (fint i = 0; i < c.m.n; ++i) EXPECT_NEAR(run.x[i], c.x[i], 1e-14);
  }
  EXPECT_EQ(LinearInstance::all(), "");  // the minimum-norm solution was accepted silently
}

TEST(Qorlin, SingularSystemsReportAsAsked) {
  const Matrix ones(2, {{1, 1}, {1, 1}});
  struct Case {
    std::vector<double> d;
    fint flag, options;
    const char *name;
    fint error;
    std::string text;
  } cases[] = {
      {{2, 2}, 1, 0x1000, "loop1", 0,
       "... System of equations is singular at Time = 3\n...    Linear system of equations: loop1\n"
       "...    Variables X(i) which cannot be uniquely computed:\n... 2\n"
       "... Simulation continues with minimum norm solution.\n"},
      // Inconsistent: rejected at once, whatever the print switches say.
      {{2, 3}, 0, 0, nullptr, 1,
       " \nLINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = 3\n   linear system of equations number = 5\n \n"},
  };
  for (const Case &c : cases) {
    LinearInstance instance(false);
    const QorlinRun run = solveByResiduals(ones, c.d, c.flag, c.options, c.name);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(LinearInstance::all(), c.text);
    for (const auto &call : LinearInstance::calls()) EXPECT_EQ(call.level, 1) << call.text;
  }
}

TEST(Qorlin, WrongStateIsAnErrorAndEndsTheSolve) {
  LinearInstance instance(false);
  const fint n = 2;
  std::vector<double> x(2), res(2), A(4), bw(qorlinRealWorkLength(2));
  std::vector<fint> iw(qorlinIntegerWorkLength(2));
  for (fint state : {0, 2, 7}) {
    LinearInstance::calls().clear();
    fint invRev = state, error = -1, flag = 0, options = 0, number = 1;
    const double time = 0;
    QORLIN(&invRev, &n, x.data(), res.data(), A.data(), &n, bw.data(), iw.data(), &time, &flag, &options, &number,
           &error, nullptr);
    EXPECT_EQ(invRev, kQorlinDone);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(LinearInstance::all(), "... Wrong input argument of QORLIN, InvRev = " + std::to_string(state) + "\n");
  }
}

TEST(LineqFactorSolveBasic, RejectsInconsistencyAtOnceAndHandlesTheZeroMatrix) {
  LinearInstance instance(false);
  const Matrix dependent(3, {{1, 0, 1}, {0, 1, 1}, {1, 1, 2}});
  struct Case {
    Matrix m;
    std::vector<double> b;
    fint job, result;
    std::vector<double> x;
    std::vector<fint> marks;
    double tol = kLineqTolerance;
  } cases[] = {
      {Matrix(2, {{4, 1}, {2, 3}}), {1, 2}, 1, kLineqUnique, {0.1, 0.6}, {0, 0}},
      {Matrix(2, {{1, 1}, {1, 1}}), {2, 2}, 0, kLineqMinimumNorm, {1, 1}, {0, 1}},
      {Matrix(2, {{1, 1}, {1, 1}}), {2, 3}, 0, kLineqRejected, {}, {}},
      {Matrix(3), {0, 0, 0}, 0, kLineqMinimumNorm, {0, 0, 0}, {1, 1, 1}},
      {Matrix(3), {0, 1e-3, 0}, 1, kLineqRejected, {}, {}},
      {Matrix(2, {{4, 1}, {2, 3}}), {1, 2}, 5, kLineqUnique, {1, 2}, {0, 0}},  // no such job: untouched
      // A NaN solution is rejected, on both paths.
      {Matrix(2, {{4, 1}, {2, std::nan("")}}), {1, 2}, 0, kLineqRejected, {}, {}},
      {Matrix(2, {{4, 1}, {2, std::nan("")}}), {1, 2}, 1, kLineqRejected, {}, {}},
      // Columns 3 = 1 + 2 and b outside their range: inconsistent. A tolerance
      // that is no non-negative number would judge no column dependent and no
      // component inconsistent; it is refused.
      {dependent, {1, 2, 4}, 0, kLineqRejected, {}, {}},
      {dependent, {1, 2, 4}, 0, kLineqRejected, {1, 2, 4}, {9, 9, 9}, std::nan("")},
      {dependent, {1, 2, 4}, 1, kLineqRejected, {1, 2, 4}, {9, 9, 9}, std::nan("")},
      {dependent, {1, 2, 4}, 0, kLineqRejected, {1, 2, 4}, {9, 9, 9}, -kLineqTolerance},
  };
  for (Case &c : cases) {
    const fint n = c.m.n;
    const double tol = c.tol;
    std::vector<double> b = c.b, work(lineqBasicRealWorkLength(n));
    std::vector<fint> marks(n, 9), pivots(2 * n);
    fint result = -1;
    lineqFactorSolveBasic(&c.job, c.m.a.data(), &n, &n, b.data(), &tol, marks.data(), work.data(), pivots.data(),
                          &result);
    EXPECT_EQ(result, c.result);
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_NEAR(b[i], c.x[i], 1e-14);
    if (!c.marks.empty()) {
      EXPECT_EQ(marks, c.marks);
    }
  }
}

TEST(LineqSolveCond, SolvesOrReportsASingularMatrix) {
  // rcond 0.01 + 1 rounds to 1 up to about 1.1e-14. A NaN or infinity in the
  // matrix or the right-hand side, or in the solution, is no solution either:
  // reported the same way, b unchanged.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    Matrix m;
    std::vector<double> b, x;
    fint error;
  } cases[] = {{Matrix(2, {{4, 1}, {2, 3}}), {1, 2}, {0.1, 0.6}, 0},
               {Matrix(2, {{1, 0}, {0, 1e-13}}), {1, 1e-13}, {1, 1}, 0},
               {Matrix(2, {{1, 0}, {0, 1e-15}}), {1, 1}, {1, 1}, 1},
               {Matrix(2), {1, 1}, {1, 1}, 1},
               {Matrix(2, {{4, 1}, {2, 3}}), {nan, 2}, {}, 1},
               {Matrix(2, {{4, 1}, {2, 3}}), {1, -inf}, {}, 1},
               {Matrix(2, {{4, nan}, {2, 3}}), {1, 2}, {}, 1},
               {Matrix(2, {{4, 1}, {inf, 3}}), {1, 2}, {}, 1},
               // Finite and well conditioned, but the solution lies beyond the doubles;
               // with one unknown no other element shows the overflow.
               {Matrix(3, {{4e-10, 1e-10, 0}, {1e-10, 5e-10, 2e-10}, {0, 2e-10, 6e-10}}),
                {1.7e308, 1.7e308, 1.7e308}, {}, 1},
               {Matrix(1, {{0.5}}), {1e308}, {}, 1}};
  for (Case &c : cases) {
    LinearInstance instance(false);
    const fint n = c.m.n;
    std::vector<double> b = c.b, z(n);
    std::vector<fint> pivots(n);
    fint error = -1;
    lineqSolveCond(c.m.a.data(), &n, &n, b.data(), z.data(), pivots.data(), &error);
    EXPECT_EQ(error, c.error);
    for (fint i = 0; i < n; ++i) {
      if (c.error)
        EXPECT_TRUE(b[i] == c.b[i] || (std::isnan(b[i]) && std::isnan(c.b[i]))) << i << " " << b[i];
      else
        EXPECT_NEAR(b[i], c.x[i], 1e-14);
    }
    if (c.error) {
      EXPECT_EQ(LinearInstance::all().rfind("--- Error in Qorvex model:\n---    System of equations is singular.\n"
                                            "---   Condition number = ",
                                            0),
                0u);
    }
  }
}

TEST(Linpack, ConditionEstimateBracketsTheTrueValue) {
  // 1/rcond never exceeds |A|_1 |A^-1|_1 and underestimates it by a small factor.
  // For a diagonal D the estimate is known in closed form: the method solves
  // D^T y = e and D z = y, so rcond = sum(1/|d|) / (max|d| sum(1/d^2)).
  struct Case {
    Matrix m;
    double exact;  // 1 / (|A|_1 |A^-1|_1)
    double slack;
  } cases[] = {{Matrix(2, {{1, 2}, {3, 4}}), 1.0 / 21.0, 1.3},
               {Matrix(3, {{2, 0, 0}, {0, -4, 0}, {0, 0, 0.5}}), 0.125, 2.75 / (4 * 4.3125) / 0.125},
               {Matrix(4, {{1, 1. / 2, 1. / 3, 1. / 4},
                           {1. / 2, 1. / 3, 1. / 4, 1. / 5},
                           {1. / 3, 1. / 4, 1. / 5, 1. / 6},
                           {1. / 4, 1. / 5, 1. / 6, 1. / 7}}),
                1.0 / 28375.0, 3.0},
               {Matrix(2), 0.0, 1.0}};
  for (Case &c : cases) {
    std::vector<fint> pivots(c.m.n);
    std::vector<double> z(c.m.n);
    double rcond = -1.0;
    fint n = c.m.n;
    dgeco(c.m.a.data(), &n, &n, pivots.data(), &rcond, z.data());
    EXPECT_GE(rcond, c.exact * (1 - 1e-12));
    EXPECT_LE(rcond, c.exact * c.slack * (1 + 1e-12));
  }
}

TEST(LineqClear, ClearsUpToTheLeadingDimension) {
  LinearInstance instance(false);
  for (fint n : {3, 4}) {
    const fint lda = 3;
    std::vector<double> a(12, 5.0), b(4, 5.0);
    fint error = -1;
    lineqClear(a.data(), &lda, &n, b.data(), &error);
    EXPECT_EQ(error, n > lda ? 1 : 0);
    const double expected = n > lda ? 5.0 : 0.0;
    for (fint i = 0; i < 9; ++i) EXPECT_EQ(a[i], expected);
    EXPECT_EQ(a[9], 5.0);
    EXPECT_EQ(b[2], expected);
  }
  EXPECT_EQ(LinearInstance::all(), "--- Too large matrix. MaxMat in dsmodel needs to be increased.\n");
  EXPECT_EQ(lineqNoop(), 0);
}

}  // namespace
