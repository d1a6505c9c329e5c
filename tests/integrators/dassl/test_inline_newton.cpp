// The inline Newton routine alone, driven as a model's inline code drives it:
// the evaluations it asks for, the iteration matrix it forms, its convergence
// tests and the outcome it leaves in the InlineStepRecord.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dassl_fixture.h"
#include "integrators/dassl/inline_newton.h"
#include "support/message_capture.h"

using namespace dassl_test;

namespace {

// A step of order 1 with H = 0.1 (CJ = 10) for n components y' = -d y^p, their
// derivative (or, with `states`, their state) the unknowns.
struct InlineSolve {
  explicit InlineSolve(fint n, int power = 1, bool states = false)
      : instance(3, kMethodIdassl), n(n), power(power), map(n), x(n), g(n), matrix(n * n),
        pivots(n), w(5 * n + 1, 0.0) {
    InlineStepRecord &r = record();
    r.h = 0.1;
    r.alphas = -1.0;
    r.uround = 1e-14;
    r.neq = r.nw = n;
    r.maxit = 4;
    r.jcalc = -1;
    r.oldH = 0.1;
    r.s = 100.0;
    r.aIndex = 1;
    r.hIndex = n + 1;
    r.weightsIndex = n + 2;
    r.correctionsIndex = 2 * n + 2;
    r.weightCopyIndex = 3 * n + 2;
    r.residualSaveIndex = 4 * n + 2;
    w[r.hIndex - 1] = 0.1;
    for (fint c = 1; c <= n; ++c) {
      map[c - 1] = states ? c : -c;
      x[c - 1] = states ? 1.0 : 0.0;  // the prediction: y = 1, y' = 0
      w[r.aIndex + c - 2] = 1.0;                // the state when the derivative is 0
      w[r.weightsIndex + c - 2] = 1e-6 + 1e-6;  // RTOL |y| + ATOL at y = 1
    }
  }
  InlineStepRecord &record() { return instance.record().integrator.dassl.inlineStep; }
  double h() const { return 0.1; }
  double a(fint c) { return w[record().aIndex + c - 2]; }
  double state(fint t) { return map[t] < 0 ? h() * x[t] + a(t + 1) : x[t]; }
  double derivative(fint t) { return map[t] < 0 ? x[t] : (x[t] - a(t + 1)) / h(); }
  void residual() {
    for (fint t = 0; t < n; ++t)
      g[t] = derivative(t) + (t + 1) * std::pow(state(t), power) + shift;
  }
  // One solve from x; the requests (job codes) it made, in order.
  std::vector<fint> solve() {
    std::vector<fint> requests;
    fint job = -1, unused = 0, size = n;
    for (int calls = 0; calls < 100; ++calls) {
      dsInlineNewton(&job, &unused, &size, map.data(), x.data(), g.data(), matrix.data(),
                     pivots.data(), w.data(), result);
      if (job == 0) break;
      requests.push_back(job);
      residual();
    }
    return requests;
  }

  TestInstance instance;
  fint n;
  int power;
  double shift = 0.0;
  std::vector<fint> map;
  std::vector<double> x, g, matrix;
  std::vector<fint> pivots;
  std::vector<double> w;
  fint result[3] = {};
};

int count(const std::vector<fint> &requests, fint job) {
  int k = 0;
  for (fint r : requests) k += r == job;
  return k;
}

TEST(InlineNewton, ANewMatrixCostsOnePlusNEvaluations) {
  for (bool states : {false, true}) {
    InlineSolve s(3, 1, states);
    const std::vector<fint> requests = s.solve();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[0], 1);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(requests[k], 3) << k;
    EXPECT_EQ(count(requests, 3), 3);
    EXPECT_EQ(s.result[0], 1);
    EXPECT_EQ(s.result[2], 1) << "one matrix";
    EXPECT_EQ(s.result[1], static_cast<fint>(requests.size()));
    const InlineStepRecord &r = s.record();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.jcalc, 0);
    EXPECT_EQ(r.oldH, 0.1);
    EXPECT_EQ(r.nsf, 0);
    // y' = -c y at the backward-Euler point: y = 1 / (1 + c h).
    for (fint t = 0; t < 3; ++t) EXPECT_NEAR(s.state(t), 1.0 / (1.0 + 0.1 * (t + 1)), 1e-10);
    // The corrections block holds each state's change from the prediction.
    for (fint c = 1; c <= 3; ++c)
      EXPECT_NEAR(s.w[s.record().correctionsIndex + c - 2], s.state(c - 1) - 1.0, 1e-12);

  }
}

TEST(InlineNewton, ALinearResidualConvergesAtOnce) {
  // With the matrix of the linear residual, the first correction is the
  // solution: converged at once when it passes the rate test (S = 100), else
  // after the second, which is tiny.
  InlineSolve s(2);
  s.solve();
  ASSERT_EQ(s.record().status, 0);
  for (double shift : {1e-9, 0.5}) {
    SCOPED_TRACE(shift);
    s.shift = shift;
    s.record().s = 100.0;
    const std::vector<fint> requests = s.solve();
    EXPECT_EQ(count(requests, 3), 0) << "the matrix is kept";
    EXPECT_EQ(s.result[2], 0);
    EXPECT_EQ(count(requests, 4), shift < 1e-3 ? 0 : 1);
    EXPECT_EQ(s.result[1], shift < 1e-3 ? 1 : 2);
    EXPECT_EQ(s.record().status, 0);
    s.residual();
    for (fint t = 0; t < 2; ++t) EXPECT_NEAR(s.g[t], 0.0, 1e-12);
  }
}

TEST(InlineNewton, AtMostFourEvaluationsWithAnOldMatrix) {
  // y' = -c y^5 far from where the matrix was formed: slow or failing.
  InlineSolve s(2, 5);
  s.solve();
  ASSERT_EQ(s.record().jcalc, 0);
  s.shift = 30.0;
  const std::vector<fint> requests = s.solve();
  EXPECT_LE(requests.size(), 4u);
  EXPECT_EQ(requests.front(), 1);
  EXPECT_EQ(count(requests, 4), static_cast<int>(requests.size()) - 1);
  EXPECT_EQ(s.result[0], -1);
  EXPECT_EQ(s.record().status, 1);
  EXPECT_EQ(s.result[1], static_cast<fint>(requests.size()));
}

TEST(InlineNewton, ASingularMatrixEndsTheSolve) {
  // A residual of the first unknown alone leaves the second column zero.
  InlineSolve s(2);
  fint job = -1, unused = 0, n = 2;
  for (int calls = 0; calls < 20 && job != 0; ++calls) {
    dsInlineNewton(&job, &unused, &n, s.map.data(), s.x.data(), s.g.data(), s.matrix.data(),
                   s.pivots.data(), s.w.data(), s.result);
    s.g[0] = s.x[0] + 1.0;
    s.g[1] = 0.0;
  }
  EXPECT_EQ(job, 0);
  EXPECT_EQ(s.result[0], -1);
  EXPECT_EQ(s.record().status, 3);
  EXPECT_EQ(s.result[2], 1);
}

// What is kept between calls and solves (the caller's factors, the column being
// differenced) may come from a restored state: kept factors whose pivots leave
// the n rows are formed anew instead of solved with, and a column past the call's
// unknowns ends the solve as a bad call. Both once indexed past the caller's
// vectors.
TEST(InlineNewton, KeptWordsThatDoNotFitTheCallAreNotUsed) {
  InlineSolve s(2);
  s.solve();
  ASSERT_EQ(s.record().jcalc, 0);
  s.pivots[0] = 1 << 28;
  const std::vector<fint> requests = s.solve();
  EXPECT_EQ(count(requests, 3), 2) << "one evaluation per column of a new matrix";
  EXPECT_EQ(s.result[0], 1);
  EXPECT_EQ(s.result[2], 1);
  EXPECT_EQ(s.pivots[0], 1);

  InlineNewtonState &progress = s.instance.record().integrator.dassl.inlineNewton;
  progress.state = 4;  // differencing a column
  progress.column = 5;
  const std::vector<double> x = s.x;
  fint job = 3, unused = 0, n = 2;
  dsInlineNewton(&job, &unused, &n, s.map.data(), s.x.data(), s.g.data(), s.matrix.data(),
                 s.pivots.data(), s.w.data(), s.result);
  EXPECT_EQ(job, 0);
  EXPECT_EQ(s.result[0], -1);
  EXPECT_EQ(s.record().status, 4);
  EXPECT_EQ(s.x, x);
}

TEST(InlineNewton, CallsOutsideASolveAndUnknownsOutsideTheStep) {
  InlineSolve s(2);
  s.solve();
  // After the end: a call with a job code does nothing.
  fint job = 4, unused = 0, n = 2;
  s.result[0] = 7;
  dsInlineNewton(&job, &unused, &n, s.map.data(), s.x.data(), s.g.data(), s.matrix.data(),
                 s.pivots.data(), s.w.data(), s.result);
  EXPECT_EQ(job, 4);
  EXPECT_EQ(s.result[0], 0);
  // A component the step does not iterate through its derivative.
  for (fint bad : {3, 0, -3}) {
    MessageCapture::calls().clear();
    s.map[1] = bad;
    job = -1;
    dsInlineNewton(&job, &unused, &n, s.map.data(), s.x.data(), s.g.data(), s.matrix.data(),
                   s.pivots.data(), s.w.data(), s.result);
    EXPECT_EQ(job, 0);
    EXPECT_EQ(s.result[0], -1);
    EXPECT_EQ(s.record().status, 4);
    EXPECT_NE(MessageCapture::all().find("inline Newton solver"), std::string::npos);
  }
}

}  // namespace
