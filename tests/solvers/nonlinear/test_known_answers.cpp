// QorNL driven through its reverse-communication loop on systems with known
// solutions, and against MINPACK's hybrid method as scipy.optimize.root(method=
// 'hybr') runs it on the same systems.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "nls_harness.h"
#include "support/message_capture.h"
#include "support/problems/nonlinear_systems.h"
#include "support/scipy_reference.h"

namespace nls_test {
namespace {

System powellBadlyScaled() {
  System s;
  s.n = 2;
  s.residual = [](const double *x, double *f) {
    f[0] = 1e4 * x[0] * x[1] - 1;
    f[1] = std::exp(-x[0]) + std::exp(-x[1]) - 1.0001;
    return true;
  };
  s.jacobian = [](const double *x, double *j) {
    j[0] = 1e4 * x[1];
    j[1] = -std::exp(-x[0]);
    j[2] = 1e4 * x[0];
    j[3] = -std::exp(-x[1]);
  };
  return s;
}

TEST(HybridKnownAnswers, RosenbrockReachesOneOneWithEveryJacobianAndFactorization) {
  const System system = rosenbrock();
  for (int32_t type : {1, 2}) {
    for (bool pivot : {false, true}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " pivot " << pivot);
      MessageCapture log;
      Solve s(system, {-1.2, 1.0});
      s.type = type;
      s.pivot = pivot;
      EXPECT_EQ(s.run(), kNlsConverged);
      EXPECT_NEAR(s.x[0], 1.0, 1e-10);
      EXPECT_NEAR(s.x[1], 1.0, 1e-10);
      EXPECT_EQ(s.iflag, kNlsDone);
      EXPECT_EQ(s.imprecise, 0);
      if (type == 1) {
        EXPECT_GT(s.jacobians, 0);
        EXPECT_EQ(s.count(kNlsJacobianColumn), 0);
      } else {
        EXPECT_EQ(s.jacobians, 0);
        EXPECT_EQ(s.count(kNlsJacobianColumn) % 2, 0) << "one evaluation per column";
      }
    }
  }
}

TEST(HybridKnownAnswers, PowellBadlyScaledSystemIsSolved) {
  MessageCapture log;
  Solve s(powellBadlyScaled(), {0.0, 1.0});
  s.tol = s.tol2 = 1e-12;
  EXPECT_EQ(s.run(), kNlsConverged);
  EXPECT_NEAR(s.x[0], 1.098159329699759e-05, 1e-13);
  EXPECT_NEAR(s.x[1], 9.106146739867318, 1e-8);
  EXPECT_LT(s.residualNorm(), 1e-9);
}

// One variable: the first step of atan(x) = 0.5 from 10 overshoots to about -88,
// where the residual has the other sign: a bracket exists at once.
TEST(HybridKnownAnswers, ArcTangentFromFarAwayIsSolved) {
  MessageCapture log;
  Solve s(scalar([](double x) { return std::atan(x) - 0.5; }), {10.0});
  s.tol = s.tol2 = 1e-12;
  EXPECT_EQ(s.run(), kNlsConverged);
  EXPECT_NEAR(s.x[0], std::tan(0.5), 1e-10);
  EXPECT_NEAR(s.x[0], 0.546302, 5e-7);
}

// x^3 - 8 from 0: the forward difference at 0 is exactly 0, so the Jacobian is
// singular and the solver moves x until it is not.
TEST(HybridKnownAnswers, CubeFromZeroGoesThroughTheSingularRecovery) {
  MessageCapture log;
  Solve s(scalar([](double x) { return x * x * x - 8; }), {0.0});
  s.options = kNlsLogRecovery;
  EXPECT_EQ(s.run(), kNlsConverged);
  EXPECT_NEAR(s.x[0], 2.0, 1e-10);
  EXPECT_NE(MessageCapture::all().find(
                "Jacobian is singular. Trying up to 1 different points for Jacobian computation."),
            std::string::npos)
      << MessageCapture::all();
}

// sqrt(x) - 2 cannot be evaluated below 0: the caller reports it (IFLAG + 100).
// From 100 the first Newton step lands at -60.
TEST(HybridKnownAnswers, SquareRootIsSolvedAroundPointsThatCannotBeEvaluated) {
  const System root = scalar([](double x) { return x < 0 ? std::nan("") : std::sqrt(x) - 2; });
  for (double start : {1.0, 100.0}) {
    SCOPED_TRACE(start);
    MessageCapture log;
    Solve s(root, {start});
    s.tol = s.tol2 = 1e-12;
    EXPECT_EQ(s.run(), kNlsConverged);
    EXPECT_NEAR(s.x[0], 4.0, 1e-10);
    EXPECT_EQ(s.failures > 0, start == 100.0) << "the first step from 100 lands at -60";
  }
}

TEST(HybridKnownAnswers, SquarePlusOneHasNoRootAndMakesNoProgress) {
  MessageCapture log;
  Solve s(scalar([](double x) { return x * x + 1; }), {1.0});
  EXPECT_EQ(s.run(), kNlsNoProgress);
  EXPECT_EQ(s.iflag, kNlsDone);
  EXPECT_GE(s.fvec[0], 1.0) << "the residual is returned unscaled";
}

// The same systems, written again in Python and solved by MINPACK's hybrid method
// through scipy: both must reach the same root.
TEST(HybridKnownAnswers, MoreGarbowHillstromSystemsReachTheRootsScipyFinds) {
  struct Case {
    const char *name;  // as in nonlinear_systems.h
    int n;
    const char *python;  // def f(x): ... returning a list
  };
  const Case cases[] = {
      {"Rosenbrock", 2, "def f(x): return [1 - x[0], 10 * (x[1] - x[0]**2)]"},
      {"Powell badly scaled", 2,
       "def f(x): return [1e4 * x[0] * x[1] - 1, exp(-x[0]) + exp(-x[1]) - 1.0001]"},
      {"Helical valley", 3,
       "def f(x):\n"
       "    t = atan(x[1] / x[0]) / (2 * pi) + (0.5 if x[0] < 0 else 0)\n"
       "    return [10 * (x[2] - 10 * t), 10 * (sqrt(x[0]**2 + x[1]**2) - 1), x[2]]"},
      {"Discrete boundary value", 10,
       "def f(x):\n"
       "    n = len(x); h = 1 / (n + 1); y = [0] + list(x) + [0]\n"
       "    return [2 * y[i] - y[i - 1] - y[i + 1] + h * h * (y[i] + i * h + 1)**3 / 2 for i in range(1, n + 1)]"},
      {"Broyden tridiagonal", 10,
       "def f(x):\n"
       "    n = len(x); y = [0] + list(x) + [0]\n"
       "    return [(3 - 2 * y[i]) * y[i] - y[i - 1] - 2 * y[i + 1] + 1 for i in range(1, n + 1)]"},
  };
  // One Python run solves them all, one line of components per system.
  std::ostringstream script;
  script << "from math import *\nfrom scipy.optimize import root\n";
  std::vector<std::vector<double>> solutions;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    nonlinear_systems::System system{};
    for (const nonlinear_systems::System &candidate : nonlinear_systems::all())
      if (std::string(candidate.name) == c.name && candidate.n == c.n) system = candidate;
    ASSERT_NE(system.residual, nullptr);
    const std::vector<double> start = system.start(c.n);
    System rc;
    rc.n = c.n;
    rc.residual = [system](const double *x, double *f) {
      system.residual(system.n, x, f);
      return true;
    };
    MessageCapture log;
    Solve s(rc, start);
    s.tol = s.tol2 = 1e-13;
    s.pivot = true;
    ASSERT_EQ(s.run(), kNlsConverged);
    solutions.push_back(s.x);
    script << c.python << "\nr = root(f, [";
    for (double v : start) script << v << ",";
    script << "], method='hybr', options={'xtol': 1e-12})\n"
           << "print(*['%.17g' % v for v in r.x] if r.success else ['nan'])\n";
  }
  const std::string python = pythonWithScipy("scipy.optimize");
  if (python.empty()) GTEST_SKIP() << "no Python with scipy";
  std::vector<double> reference;
  std::string output;
  ASSERT_TRUE(runScipy(python, script.str(), &reference, &output)) << output;
  size_t at = 0;
  for (size_t k = 0; k < solutions.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    for (double v : solutions[k]) {
      ASSERT_LT(at, reference.size()) << output;
      const double expected = reference[at++];
      EXPECT_NEAR(v, expected, 1e-9 * std::fmax(1.0, std::fabs(expected))) << output;
    }
  }
  EXPECT_EQ(at, reference.size());
}

}  // namespace
}  // namespace nls_test

namespace nls_test {
namespace {

// The step-size and iteration control pinned: residual evaluations (Jacobian
// columns included) and numeric Jacobians of standard systems from the
// Moré-Garbow-Hillstrom starts, at a fixed tolerance, as generated code solves
// them (numeric Jacobian, column pivoting). A change of the step bound, its
// growth and shrink factors, the slow-progress limits or the update shows here;
// a deliberate change updates the figures.
//
// Brown's almost-linear system with n = 40: at the start the last row of the
// difference Jacobian is exactly zero (its derivatives 0.5^39 = 1.8e-12 move the
// residual -1 by 2.7e-20 over a step of 1.5e-8, below half its last digit).
// The singular-Jacobian recovery then moves one variable at a time by the factors
// 1e-5, -1e-5, 1e-4, ... up to -0.128 (20 factors times 40 points, each with a new
// Jacobian: 802 Jacobians with the start's and the one after the recovery), the
// row stays zero throughout, and the first step after the recovery meets the
// evaluation limit: 32,882 evaluations, INFO 2. (MINPACK's hybr, which has no
// such recovery, steps on with the zero row and solves it in 90.)
TEST(HybridControl, EvaluationsAndJacobiansOfStandardSystems) {
  struct Case {
    const char *name;
    int n;
    int32_t info;
    int32_t evaluations, jacobians;
  };
  const Case cases[] = {
      {"Rosenbrock", 2, kNlsConverged, 10, 2},
      {"Powell singular", 4, kNlsConverged, 131, 3},
      {"Powell badly scaled", 2, kNlsConverged, 38, 3},
      {"Wood", 4, kNlsConverged, 73, 2},
      {"Helical valley", 3, kNlsConverged, 32, 2},
      {"Trigonometric", 10, kNlsConverged, 52, 2},
      {"Broyden tridiagonal", 10, kNlsConverged, 23, 1},
      {"Brown almost-linear", 10, kNlsConverged, 71, 4},
      {"Brown almost-linear", 40, kNlsTooManyEvaluations, 32882, 802},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " n = " << c.n);
    nonlinear_systems::System system{};
    for (const nonlinear_systems::System &candidate : nonlinear_systems::all())
      if (std::string(candidate.name) == c.name) system = candidate;
    ASSERT_NE(system.residual, nullptr);
    System rc;
    rc.n = c.n;
    rc.residual = [system, n = c.n](const double *x, double *f) {
      system.residual(n, x, f);
      return true;
    };
    MessageCapture log;
    Solve s(rc, system.start(c.n));
    s.tol = s.tol2 = 1e-10;
    s.pivot = true;
    EXPECT_EQ(s.run(), c.info);
    EXPECT_EQ(s.evaluations, c.evaluations);
    EXPECT_EQ(s.count(kNlsJacobianColumn) % c.n, 0);
    EXPECT_EQ(s.count(kNlsJacobianColumn) / c.n, c.jacobians);
  }
}

}  // namespace
}  // namespace nls_test
