#include <gtest/gtest.h>

#include <cmath>

#include "runtime/blas_lapack.h"

namespace {

TEST(LapackSupport, BadArgumentsReturnInsteadOfEndingTheProcess) {
  double a[4] = {1, 2, 3, 4};
  int32_t ipiv[2], info = 0, m = -1, n = 2, lda = 2;
  dgetrf_(&m, &n, a, &lda, ipiv, &info);
  EXPECT_EQ(info, -1);
  lda = 1;
  m = 2;
  dgetrf_(&m, &n, a, &lda, ipiv, &info);
  EXPECT_EQ(info, -4);
  // BLAS checks its arguments through the same handler.
  double x[2] = {1, 1}, y[2] = {0, 0}, one = 1, zero = 0;
  int32_t inc = 0;
  dgemv_("X", &m, &n, &one, a, &lda, x, &inc, &zero, y, &inc, 1);
  EXPECT_EQ(y[0], 0.0) << "refused, nothing computed";
  // Still working afterwards.
  lda = 2;
  dgetrf_(&m, &n, a, &lda, ipiv, &info);
  EXPECT_EQ(info, 0);
}

TEST(LapackSupport, MachineConstants) {
  EXPECT_EQ(dlamch_("E", 1), std::ldexp(1.0, -52));
  EXPECT_EQ(dlamch_("e", 1), std::ldexp(1.0, -52));
  EXPECT_EQ(dlamch_("P", 1), std::ldexp(1.0, -51));
  EXPECT_EQ(dlamch_("B", 1), 2.0);
  EXPECT_EQ(dlamch_("N", 1), 53.0);
  EXPECT_GT(1.0 / dlamch_("S", 1), 0.0);
  EXPECT_TRUE(std::isfinite(1.0 / dlamch_("S", 1)));
  EXPECT_EQ(dlamch_("O", 1), 1.7976931348623157e308);
}

}  // namespace
