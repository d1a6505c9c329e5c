// The kernels of the SQP iteration: the rank-two update of L D Lᵀ factors against
// the matrix it stands for, the strided three-operand axpy, and the numbered
// errors with their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "files/amat.h"
#include "runtime/instance.h"
#include "solvers/optimizer/sqp_internal.h"
#include "support/message_capture.h"

namespace {

using namespace optimizer;

// L (unit lower, ld n) D Lᵀ as a full matrix.
std::vector<double> product(int n, const std::vector<double> &L, const std::vector<double> &D) {
  std::vector<double> B(n * n, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      for (int k = 0; k <= std::min(i, j); ++k) {
        const double lik = i == k ? 1 : L[i + k * n], ljk = j == k ? 1 : L[j + k * n];
        sum += lik * D[k] * ljk;
      }
      B[i + j * n] = sum;
    }
  }
  return B;
}

TEST(LdlUpdate, FactorsOfTheRankTwoChange) {
  struct Case {
    const char *name;
    double wScale, zScale;  // sizes of w and z against the factors
  };
  // A large w makes diagonal elements grow by far more than 4 (the alternative
  // recurrence); a small z keeps the result positive definite.
  const Case cases[] = {{"small changes", 0.3, 0.2}, {"large growth", 30, 0.2},
                        {"positive part only", 1, 0}, {"negative part only", 0, 0.5}};
  std::mt19937 random(5);
  std::uniform_real_distribution<double> uniform(-1, 1);
  const int n = 6;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> L(n * n, 0.0), D(n), w(n), z(n);
    for (int j = 0; j < n; ++j) {
      D[j] = 1 + 2 * std::fabs(uniform(random));
      for (int i = j + 1; i < n; ++i) L[i + j * n] = uniform(random);
      L[j + j * n] = 99;  // the diagonal and the upper triangle are not the factor's
    }
    for (int i = 0; i < n; ++i) {
      w[i] = c.wScale * uniform(random);
      z[i] = c.zScale * uniform(random);
    }
    std::vector<double> expected = product(n, L, D);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) expected[i + j * n] += w[i] * w[j] - z[i] * z[j];
    }
    sqpLdlUpdate(n, n, L.data(), D.data(), w.data(), z.data());
    const std::vector<double> updated = product(n, L, D);
    double largest = 0;
    for (double v : expected) largest = std::max(largest, std::fabs(v));
    for (int k = 0; k < n * n; ++k) EXPECT_NEAR(updated[k], expected[k], 1e-13 * largest) << k;
    for (int j = 0; j < n; ++j) {
      EXPECT_GT(D[j], 0) << j;
      EXPECT_EQ(L[j + j * n], 99) << "the diagonal of the stored matrix is left alone";
    }
  }
}

TEST(LdlUpdate, RemovingTooMuchKeepsTheFactorsPositive) {
  // B = I, z = (2, 0): B - z zᵀ has the eigenvalue -3; the update keeps a tiny
  // positive diagonal in its place.
  std::vector<double> L = {0, 0, 0, 0}, D = {1, 1}, w = {0, 0}, z = {2, 0};
  sqpLdlUpdate(2, 2, L.data(), D.data(), w.data(), z.data());
  EXPECT_GT(D[0], 0);
  EXPECT_LT(D[0], 1e-12);
  EXPECT_DOUBLE_EQ(D[1], 1);
}

TEST(SqpAxpy, StridesAndUnrolling) {
  struct Case {
    const char *name;
    int n, incx, incy, incz;
    std::vector<double> x, y, z;
  };
  const Case cases[] = {
      {"unit strides past the unrolled part", 6, 1, 1, 1, {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1},
       {3, 5, 7, 9, 11, 13}},
      {"strided x and z", 3, 2, 1, 3, {1, 0, 2, 0, 3}, {10, 20, 30},
       {12, 0, 0, 24, 0, 0, 36}},
      {"negative stride walks from the far end", 3, -1, 1, 1, {1, 2, 3}, {0, 0, 0}, {6, 4, 2}},
      {"nothing for n = 0", 0, 1, 1, 1, {1}, {1}, {0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> z(c.z.size(), 0.0);
    sqpAxpy(c.n, 2, c.x.data(), c.incx, c.y.data(), c.incy, z.data(), c.incz);
    EXPECT_EQ(z, c.z);
  }
}

TEST(SqpErrors, EveryNumberReportsItsTextThroughRperrt) {
  struct Case {
    int number;
    const char *text;
  };
  const Case cases[] = {
      {1, "Invalide value for MODE"},
      {2, "At least one function has to be minimized"},
      {3, "Working space W is too small"},
      {8, "Iteration count exceeded"},
      {10, "Positive directional derivative."},
      {11, "Division by zero in LDL update."},
      {12, "Dimension error: M.le.0 or N.le.0"},
      {13, "Iteration count exceeded; more than 3*N iterations"},
      {14, "The matrix AE is singular"},
      {15, "Dimension error: N is less or equal 0"},
      {16, "The inequality constraints are incompatible"},
      {17, "NaN or Inf in the matrix E or the vector F"},
  };
  MessageCapture capture;
  for (const Case &c : cases) {
    EXPECT_EQ(reportError(c.number, "RPTEST"), 1);
    EXPECT_EQ(std::string(amatGetMessage()),
              "\nRPERRT ERROR " + std::to_string(c.number) + ": " + c.text + "\n");
    EXPECT_EQ(capture.record().simulation.lastRperrt, c.number);
  }
  EXPECT_TRUE(MessageCapture::calls().empty()) << "the caller decides what to print";
}

}  // namespace
