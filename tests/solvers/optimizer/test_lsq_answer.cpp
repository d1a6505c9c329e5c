// RPLLSQ's x as the answer of its problem as given, not only a point that
// meets its rows in z = R x + b: with b far out, x = R^-1 (z - b) carried
// b's rounding into components that bounds hold to a few units and into
// components nothing holds. Known answers, and a family of far parts of b
// beside inactive rows whose answer is clamp(-b), decided exactly.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "files/amat.h"
#include "solvers/optimizer/sqp_internal.h"
#include "support/message_capture.h"
#include "least_distance_calls.h"

namespace {

using namespace least_distance_test;

// The subproblems the optimizer met with a far gradient component, each
// with its answer: min 1/2 |x + b|^2 (R = I) under one inequality row.
TEST(Lsq, AFarPartOfBLeavesEachComponentItsAnswer) {
  struct Case {
    const char *name;
    std::vector<double> b, row;  // row: a_1, a_2, c of a x + c >= 0
    std::vector<double> lo, up, answer;
  };
  const double third = 1.0 / 3;
  const Case cases[] = {
      // x1 came back as 16384, and as -4 with b1 = -1e16.
      {"b1 = -1e20, the row inactive", {-1e20, 0.5}, {1, 1, 10}, {-1, -1}, {1, 1}, {1, -0.5}},
      {"b1 = -1e16, the row inactive", {-1e16, 0.5}, {1, 1, 10}, {-1, -1}, {1, 1}, {1, -0.5}},
      // The step of K x2 + (x1 - 10)^2 from (0, 0.3) at K = 1e30 came back
      // as (1, 0) under a multiplier of 1e30 on a row slack by 101.
      {"a gradient of 1e30 and its bound 1.3 away", {0, 1e30}, {1, 1, 100.3}, {-10, -1.3},
       {1, 0.7}, {0, -1.3}},
      {"a gradient of 1e18 and its bound 1.3 away", {0, 1e18}, {1, 1, 100.3}, {-10, -1.3},
       {1, 0.7}, {0, -1.3}},
      // The first step of Hock and Schittkowski's problem 13 with its
      // objective times 1e20: x = 0 left the row slack by 1 under a
      // multiplier of 1.3e20.
      {"a row the gradient of 4e20 presses on", {-4e20, 1e14}, {-3, -1, 1}, {0, 0}, {1e20, 1e20},
       {third, 0}},
  };
  MessageCapture capture;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const Ldp r = lsq(2, 0, identity(2), k.b, {{k.row[0], k.row[1]}}, {k.row[2]}, k.lo, k.up);
    ASSERT_EQ(r.status, 0) << amatGetMessage();
    EXPECT_EQ(r.x, k.answer);
  }
}

// a x + c >= 0 decided exactly: long double products and sums carry 11 bits
// beyond the doubles, and their rounding is bounded by the products' size.
bool rowHolds(const std::vector<double> &a, double c, const std::vector<double> &x) {
  long double sum = c, size = std::fabs(c);
  for (size_t k = 0; k < a.size(); ++k) {
    const long double product = static_cast<long double>(a[k]) * x[k];
    sum += product;
    size += std::fabs(product);
  }
  const long double rounding = 4 * (a.size() + 1) * LDBL_EPSILON * size;
  if (std::fabs(sum) <= rounding) ADD_FAILURE() << "undecided: " << static_cast<double>(sum);
  return sum > rounding;
}

// R = I, a random box, one or two components of b far out (1e6 to 1e100)
// and one or two inequality rows that weight every component but hold with
// room over the whole box. The answer is clamp(-b). A component on a bound
// must be within the box and the stated rounding of that bound, 2^22 ε
// (|bound| + |x|∞); one inside within that of
// -b_k, 2^22 ε (|b_k| + |x|∞) (x_k + b_k formed exactly); every row met.
// (Most are the answer to the last bit.)
// Once every one of these came back off its answer (425 ended in 16).
TEST(Lsq, FarPartsOfBBesideInactiveRowsGiveClampedAnswers) {
  MessageCapture capture;
  std::mt19937_64 rng(9501);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> unit(0, 1);
  int wrong = 0;
  for (int trial = 0; trial < 1000 && wrong < 5; ++trial) {
    const int n = 2 + static_cast<int>(rng() % 4);
    std::vector<double> b(n), lo(n), up(n), answer(n);
    for (int k = 0; k < n; ++k) {
      lo[k] = -1 - 3 * unit(rng);
      up[k] = 1 + 3 * unit(rng);
      b[k] = 2 * normal(rng);
    }
    for (int far = 0, count = 1 + static_cast<int>(rng() % 2); far < count; ++far) {
      b[rng() % n] = (rng() % 2 ? 1 : -1) * std::pow(10.0, 6 + 94 * unit(rng));
    }
    for (int k = 0; k < n; ++k) answer[k] = std::min(std::max(-b[k], lo[k]), up[k]);
    Rows A;
    std::vector<double> c;
    for (int j = 0, m = 1 + static_cast<int>(rng() % 2); j < m; ++j) {
      std::vector<double> a(n);
      double reach = 0;  // the most a x reaches below 0 over the box
      for (int k = 0; k < n; ++k) {
        a[k] = (rng() % 2 ? 1 : -1) * (0.1 + unit(rng));
        reach += std::fabs(a[k]) * std::max(-lo[k], up[k]);
      }
      A.push_back(a);
      c.push_back(reach + 0.5 + unit(rng));
    }
    const Ldp r = lsq(n, 0, identity(n), b, A, c, lo, up);
    std::ostringstream fault;
    if (r.status != 0) fault << "error " << lastError();
    double largest = 0;
    for (double v : r.x) largest = std::max(largest, std::fabs(v));
    const double rounding = 0x1p22 * DBL_EPSILON;
    for (int k = 0; k < n && r.status == 0; ++k) {
      bool right = r.x[k] >= lo[k] && r.x[k] <= up[k];
      if (answer[k] != -b[k]) {
        // On its bound, to the bound's rounding.
        right = right && std::fabs(r.x[k] - answer[k]) <= rounding * (std::fabs(answer[k]) + largest);
      } else {
        // x_k + b_k = s + e exactly (two doubles' sum and its rounding).
        const double s = r.x[k] + b[k], back = s - r.x[k];
        const double e = (r.x[k] - (s - back)) + (b[k] - back);
        right = right && std::fabs(static_cast<long double>(s) + e) <=
                             rounding * (std::fabs(b[k]) + largest);
      }
      if (!right) fault << "x" << k << " = " << r.x[k] << " for " << answer[k] << "; ";
    }
    for (size_t j = 0; j < A.size() && r.status == 0; ++j) {
      if (!rowHolds(A[j], c[j], r.x)) fault << "row " << j << " missed; ";
    }
    if (!fault.str().empty()) {
      ++wrong;
      ADD_FAILURE() << "trial " << trial << ", n " << n << ": " << fault.str();
    }
  }
}

// A component between two bounds closer than the distance a point near one is
// sent onto the other, its minimum between them: pushed from each bound onto
// the other, the check does not end there but says the point is no answer
// (then solved again). Run in a child that is ended after 10 s, so that a
// check going back and forth fails instead of hanging.
TEST(LsqAnswer, AComponentSentBetweenCloseBoundsEndsTheCheck) {
  const double R[] = {1.0}, b[] = {-1.00005}, lo[] = {1.0}, up[] = {1.0001};
  const optimizer::LsqRows rows{0, 0, 1, 1, nullptr, 1, nullptr, lo, up};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);
    double x[] = {1.00002}, multipliers[2] = {0, 0}, work[2];
    bool moved = false;
    const bool answer = rows.isAnswer(R, 1, b, x, multipliers, moved, work);
    _exit(answer ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the check went on until it was ended";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a point off its minimum taken as the answer";
}

// A point the answer in z left at one bound, near the other that the gradient
// pushes it onto, goes onto that one; the bound it left holds nothing then.
TEST(LsqAnswer, APointSentToTheOtherBoundLeavesTheFirstNoMultiplier) {
  const double R[] = {1.0}, b[] = {-2.0}, lo[] = {1.0}, up[] = {1.0001};
  const optimizer::LsqRows rows{0, 0, 1, 1, nullptr, 1, nullptr, lo, up};
  double x[] = {1.0}, multipliers[2] = {0.5, 0}, work[2];
  bool moved = false;
  ASSERT_TRUE(rows.isAnswer(R, 1, b, x, multipliers, moved, work));
  EXPECT_TRUE(moved);
  EXPECT_EQ(x[0], up[0]);
  EXPECT_EQ(multipliers[0], 0.0) << "the lower bound's multiplier kept";
  EXPECT_NEAR(multipliers[1], 2.0 - up[0], 1e-12);
}

}  // namespace
