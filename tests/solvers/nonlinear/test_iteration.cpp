// QorNL's iteration at its edges: refused input, short work arrays, start codes
// that reuse a factorization or limit the steps, the step bound after a huge
// trial residual, singular Jacobians, the search for a sign change, failed
// evaluations, the state living only in the caller's arrays, and the user's
// interrupt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "nls_harness.h"
#include "simulator/interrupt_check.h"
#include "solvers/nonlinear/hybrid_internal.h"
#include "support/message_capture.h"

namespace nls_test {
namespace {

System linear2() {  // x1 + 2 x2 = 3, x1 - x2 = 0: root (1, 1)
  System s;
  s.n = 2;
  s.residual = [](const double *x, double *f) {
    f[0] = x[0] + 2 * x[1] - 3;
    f[1] = x[0] - x[1];
    return true;
  };
  return s;
}

TEST(HybridIteration, RefusedInputEndsAtOnceWithInfoZero) {
  MessageCapture log;
  struct Case {
    const char *what;
    int32_t type;
    double nominal;
    int32_t n;
  };
  const Case cases[] = {{"TYPE 4", 4, 1.0, 2},
                        {"TYPE 0", 0, 1.0, 2},
                        {"NaN nominal", 2, std::nan(""), 2},
                        {"N = 0", 2, 1.0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Solve s(linear2(), {0.0, 0.0});
    s.type = c.type;
    s.nominal = {1.0, c.nominal};
    s.iflag = -1;
    const double before = s.x[0];
    s.result = QorNL(&s.iflag, s.type, c.n, s.x.data(), s.fvec.data(), s.fjac.data(), nullptr,
                     nullptr, 0, 1e-10, 1e-10, &s.info, s.wa.data(), static_cast<int32_t>(s.wa.size()),
                     s.iwa.data(), s.nominal.data(), nullptr, nullptr, 0, 0, 0, nullptr, nullptr, -1,
                     0.0, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(s.info, kNlsImproperInput);
    EXPECT_EQ(s.iflag, kNlsDone) << "nothing is requested";
    EXPECT_EQ(s.x[0], before);
  }
}

TEST(HybridIteration, WorkArrayOneShortAsksForItsLength) {
  MessageCapture log;
  struct Case {
    int32_t n, ldext;
    bool sparse;
    int32_t expected;
  };
  const Case cases[] = {{2, 0, false, 2 * 17 / 2 + 21},
                        {10, 0, false, 10 * 25 / 2 + 21},
                        {10, 3, false, 125 + 21 + 3},
                        {10, 0, true, 7 * 13}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.ldext << " " << c.sparse);
    EXPECT_EQ(qornlWorkLength(c.n, c.ldext, c.sparse), c.expected);
  }
  Solve s(linear2(), {0.0, 0.0});
  s.wa.resize(qornlWorkLength(2, 0, false) - 1);
  s.iflag = -1;
  s.call();
  EXPECT_EQ(s.info, kNlsShortWork);
  EXPECT_EQ(s.result, qornlWorkLength(2, 0, false));
  EXPECT_EQ(s.iflag, kNlsDone);
  s.wa.resize(qornlWorkLength(2, 0, false));
  EXPECT_EQ(s.run(), kNlsConverged) << "exactly the required length is enough";

  int32_t info = 5;
  EXPECT_EQ(QorNL(nullptr, 2, 2, s.x.data(), s.fvec.data(), s.fjac.data(), nullptr, nullptr, 0, 1e-10,
                  1e-10, &info, s.wa.data(), 0, s.iwa.data(), nullptr, nullptr, nullptr, 0, 0, 0,
                  nullptr, nullptr, -1, 0.0, nullptr, 0, 0, nullptr, nullptr),
            0);
  EXPECT_EQ(info, 5) << "a null IFLAG touches nothing";
}

// A linear system is solved by its first Newton step; a second, negligible step
// confirms it. The Jacobian is formed once, one column per evaluation.
TEST(HybridIteration, LinearSystemTakesOneJacobianAndTwoSteps) {
  MessageCapture log;
  Solve s(linear2(), {5.0, -3.0});
  EXPECT_EQ(s.run(), kNlsConverged);
  EXPECT_EQ(s.requests, (std::vector<int32_t>{1, 3, 3, 4, 4}));
  EXPECT_NEAR(s.x[0], 1.0, 1e-14);
  EXPECT_NEAR(s.x[1], 1.0, 1e-14);
}

TEST(HybridIteration, StartCodesReuseTheLastFactorizationAndLimitTheSteps) {
  MessageCapture log;
  Solve s(rosenbrock(), {-1.2, 1.0});
  s.pivot = true;
  ASSERT_EQ(s.run(), kNlsConverged);

  // -21: one step from the stored factorization, accepted without evaluating F there.
  s.x = {0.9, 0.8};
  s.requests.clear();
  s.evaluations = 0;
  EXPECT_EQ(s.run(-21), kNlsConverged);
  EXPECT_TRUE(s.requests.empty()) << "no request at all";
  EXPECT_EQ(s.evaluations, 1) << "only the residual given with the start code";
  EXPECT_NE(s.x[0], 0.9);

  // -23: at most three steps, the last unevaluated; STEPCOUNT counts down.
  s.x = {0.9, 0.8};
  s.requests.clear();
  s.useStepCount = true;
  EXPECT_EQ(s.run(-23), kNlsConverged);
  EXPECT_LE(s.requests.size(), 2u);
  for (int32_t r : s.requests) EXPECT_TRUE(r == 12 || r == 11 || r == 3 || r == 2) << r;
  EXPECT_EQ(s.stepCount, 10);

  // -32 (N > 1): limited steps that may not take a new Jacobian: refused, INFO 4.
  s.x = {-1.2, 1.0};
  s.requests.clear();
  s.useStepCount = false;
  const int32_t info = s.run(-32);
  EXPECT_TRUE(info == kNlsNoProgress || info == kNlsConverged);
  EXPECT_EQ(s.count(kNlsJacobianColumn), 0) << "a new Jacobian is never formed";

  // -20 in a state without a factorization starts with a new Jacobian.
  Solve fresh(rosenbrock(), {-1.2, 1.0});
  EXPECT_EQ(fresh.run(-20), kNlsConverged);
  EXPECT_GT(fresh.count(kNlsJacobianColumn), 0);
}

// The first trial residual above 1e30 divides the step bound by 100, later ones by 2.
TEST(HybridIteration, HugeTrialResidualShrinksTheFirstStepBoundBy100) {
  MessageCapture log;
  System s;
  s.n = 2;
  s.residual = [](const double *x, double *f) {
    f[0] = x[0] > 2 ? 1e31 : x[0] - 10;
    f[1] = x[1] - 1;
    return true;
  };
  Solve v(s, {0.0, 0.0});
  v.iflag = -1;
  v.call();
  std::vector<double> afterTrial;  // DELTA after each judged trial
  std::vector<double> before;
  while (v.iflag > 0) {
    const int32_t request = v.iflag;
    const double delta = v.wa[hybrid::kDelta];
    v.answer();
    v.call();
    if (request == kNlsTrial) {
      before.push_back(delta);
      afterTrial.push_back(v.wa[hybrid::kDelta]);
    }
    if (afterTrial.size() >= 8) break;
  }
  ASSERT_GE(afterTrial.size(), 2u);
  EXPECT_DOUBLE_EQ(afterTrial[0], 0.01 * before[0]) << "the first trial lands beyond 2";
  bool halvedLater = false;
  for (size_t k = 1; k < afterTrial.size(); ++k)
    if (afterTrial[k] < before[k]) {
      EXPECT_DOUBLE_EQ(afterTrial[k], 0.5 * before[k]);
      halvedLater = true;
    }
  EXPECT_TRUE(halvedLater) << "a later trial beyond 2 halves the bound";
}

// F = (x1 - 1, 2 x1 - 1) does not depend on x2: its Jacobian has a zero column.
System zeroColumn() {
  System s;
  s.n = 2;
  s.residual = [](const double *x, double *f) {
    f[0] = x[0] - 1;
    f[1] = 2 * x[0] - 1;
    return true;
  };
  return s;
}

// F = (x1 + x2, 2 (x1 + x2) - 1): dependent columns.
System alwaysSingular() {
  System s;
  s.n = 2;
  s.residual = [](const double *x, double *f) {
    f[0] = x[0] + x[1];
    f[1] = 2 * (x[0] + x[1]) - 1;
    return true;
  };
  return s;
}

TEST(HybridIteration, SingularJacobianWithMixedFallbackEndsAfterNPoints) {
  MessageCapture log;
  Solve s(zeroColumn(), {0.25, 0.5});
  s.mixed = 1;
  s.options = kNlsLogRecovery;
  EXPECT_EQ(s.run(), kNlsSingularForMixed);
  // The start residual, then one point per variable, each with its Jacobian.
  EXPECT_EQ(s.count(kNlsResidual), 1 + 2);
  EXPECT_EQ(s.count(kNlsJacobianColumn), 3 * 2);
  EXPECT_EQ(s.x, (std::vector<double>{0.25, 0.5})) << "back at the start point";
  EXPECT_DOUBLE_EQ(s.fvec[0], -0.75);
  EXPECT_DOUBLE_EQ(s.fvec[1], -0.5) << "with its own residual, unscaled";
  const std::string text = MessageCapture::all();
  EXPECT_NE(text.find("Jacobian is singular. Trying up to 2 different points for Jacobian computation."),
            std::string::npos);
  EXPECT_NE(text.find("Jacobian is singular. Mixed system solver will attempt to handle this problem."),
            std::string::npos);
  EXPECT_EQ(text.find("still singular"), std::string::npos) << "no factor change before INFO 6";
}

// Without the fallback the factor walks 1e-5, -1e-5, 1e-4, -1e-4, 1e-3, -1e-3,
// 2e-3, ... (N points each) until its magnitude passes 0.2.
TEST(HybridIteration, SingularRecoveryWalksItsFactorSequence) {
  MessageCapture log;
  Solve s(scalar([](double) { return 1.0; }), {3.0});
  s.iflag = -1;
  s.call();
  std::vector<double> points;
  while (s.iflag > 0 && s.requests.size() < 1000) {
    if (s.iflag == kNlsResidual && !s.requests.empty()) points.push_back(s.x[0]);
    s.answer();
    s.call();
  }
  std::vector<double> factors = {1e-5, -1e-5, 1e-4, -1e-4, 1e-3, -1e-3};
  for (double f = 2e-3; f <= 0.2; f *= 2) {
    factors.push_back(f);
    factors.push_back(-f);
  }
  ASSERT_GE(points.size(), factors.size());
  for (size_t k = 0; k < factors.size(); ++k)
    EXPECT_DOUBLE_EQ(points[k], 3.0 + 3.0 * factors[k]) << "point " << k;
  EXPECT_EQ(s.iwa[hybrid::kRetry], -1) << "abandoned once the factor passed 0.2";
  EXPECT_EQ(s.iflag, kNlsDone);
}

// atan(x) from 10: the first step lands far on the other side, so a bracket
// exists, and steps that would leave it are replaced by bisection.
TEST(HybridIteration, StepsLeavingTheBracketBisectIt) {
  MessageCapture log;
  Solve s(scalar([](double x) { return std::atan(x); }), {10.0});
  s.options = kNlsDiagnostics | kNlsLogValues;
  s.tol = s.tol2 = 1e-12;
  EXPECT_EQ(s.run(), kNlsConverged);
  EXPECT_NEAR(s.x[0], 0.0, 1e-12);
  EXPECT_NE(MessageCapture::all().find("Using bisection"), std::string::npos);
}

// An analytic Jacobian that is wrong (zero) everywhere: the singular recovery
// gives up, the numeric Jacobian takes over, and with diagnostics every analytic
// element is compared with the differences once.
TEST(HybridIteration, WrongAnalyticJacobianIsReplacedByDifferences) {
  MessageCapture log;
  System wrong = rosenbrock();
  wrong.jacobian = [](const double *, double *j) { j[0] = j[1] = j[2] = j[3] = 0.0; };
  Solve s(wrong, {-1.2, 1.0});
  s.type = 1;
  s.options = kNlsDiagnostics;
  EXPECT_EQ(s.run(), kNlsConverged);
  EXPECT_NEAR(s.x[0], 1.0, 1e-10);
  EXPECT_NEAR(s.x[1], 1.0, 1e-10);
  const std::string text = MessageCapture::all();
  EXPECT_NE(text.find("Using Numeric Jacobian"), std::string::npos) << text;
  EXPECT_NE(text.find("Jacobian element(1 ,1)= is 0 [analytic] or "), std::string::npos) << text;
  EXPECT_GT(s.count(kNlsJacobianColumn), 0);

  // A Jacobian that cannot be evaluated (IFLAG 102) is differenced instead.
  System failing = rosenbrock();
  failing.jacobianFails = [](const double *x) { return x[0] < 0; };
  Solve f(failing, {-1.2, 1.0});
  f.type = 1;
  EXPECT_EQ(f.run(), kNlsConverged);
  EXPECT_NEAR(f.x[0], 1.0, 1e-10);
  EXPECT_GT(f.failures, 0);
  EXPECT_GT(f.count(kNlsJacobianColumn), 0);
}

// N = 1: no progress towards a sign change starts the search; it meets an
// exact zero of the residual and ends there.
TEST(HybridIteration, SignChangeSearchEndsOnAnExactZero) {
  MessageCapture log;
  Solve s(scalar([](double x) { return std::fabs(x) > 20 ? 0.0 : x * x + 1; }), {1.0});
  EXPECT_EQ(s.run(), kNlsConverged);
  EXPECT_GT(s.count(kNlsLineSearch), 0);
  EXPECT_GT(std::fabs(s.x[0]), 20.0);
  EXPECT_EQ(s.fvec[0], 0.0);
}

// N = 1 from a start where the residual is flat (a singular Jacobian), with the
// only root on one side, 29 away: the search for a sign change looks on both
// sides of the start in turn, and the root is found. From these starts it sets
// out away from the root.
TEST(HybridIteration, SignChangeSearchLooksOnBothSides) {
  struct Case {
    double side, start;
  };
  for (const Case &c : {Case{-1, -0.9}, Case{1, 0}}) {
    SCOPED_TRACE(c.side);
    MessageCapture log;
    // 1 on [-1, 1], rising outside; past |x| = 20 on the root's side a well
    // that reaches below 0 (the root at 28.8 from the origin).
    const double side = c.side;
    Solve s(scalar([side](double x) {
              const double beyond = std::fmax(side * x - 20, 0.0);
              const double out = std::fmax(std::fabs(x) - 1, 0.0);
              return out * out + 1 - 10 * beyond * beyond;
            }),
            {c.start});
    s.tol = s.tol2 = 1e-12;
    EXPECT_EQ(s.run(), kNlsConverged);
    EXPECT_GT(s.count(kNlsLineSearch), 1);
    const double root = (398 + std::sqrt(398.0 * 398 - 36 * 3998)) / 18;
    EXPECT_NEAR(s.x[0], side * root, 1e-10);
  }
}

TEST(HybridIteration, SignChangeSearchThatFindsNoneGivesUp) {
  MessageCapture log;
  Solve s(scalar([](double x) { return x * x + 1; }), {1.0});
  EXPECT_EQ(s.run(), kNlsNoProgress);
  EXPECT_GT(s.count(kNlsLineSearch), 100) << "out to a direction of 1e30";
  EXPECT_LT(std::fabs(s.x[0]), 10.0) << "X is put back where the search began";
  EXPECT_DOUBLE_EQ(s.fvec[0], s.x[0] * s.x[0] + 1);
}

// A residual that cannot be evaluated at the start point: every variable moves
// by 1e-8 of its magnitude and the solve goes on from there.
TEST(HybridIteration, FailedFirstResidualMovesTheVariablesSlightly) {
  MessageCapture log;
  Solve s(scalar([](double x) { return x == 4.0 ? std::nan("") : x * x - 2; }), {4.0});
  s.tol = s.tol2 = 1e-12;
  EXPECT_EQ(s.run(), kNlsConverged);
  ASSERT_GE(s.requests.size(), 2u);
  EXPECT_EQ(s.requests[1], kNlsResidual) << "the moved point is evaluated";
  EXPECT_NEAR(s.x[0], std::sqrt(2.0), 1e-12);

  Solve never(scalar([](double) { return std::nan(""); }), {4.0});
  EXPECT_EQ(never.run(), kNlsNoProgress);
  EXPECT_EQ(never.requests.size(), 2u) << "one retry";
  EXPECT_EQ(never.fvec[0], hybrid::kLargest);
}

// Two systems solved with interleaved calls, and a solve continued from a byte
// copy of its arrays, end exactly where each alone ends.
TEST(HybridIteration, InterleavedAndCopiedSolvesMatchSolvesAlone) {
  MessageCapture log;
  Solve aloneA(rosenbrock(), {-1.2, 1.0});
  Solve aloneB(scalar([](double x) { return std::atan(x) - 0.5; }), {10.0});
  aloneA.run();
  aloneB.run();

  Solve a(rosenbrock(), {-1.2, 1.0});
  Solve b(scalar([](double x) { return std::atan(x) - 0.5; }), {10.0});
  a.iflag = b.iflag = -1;
  a.call();
  b.call();
  Solve *copy = nullptr;
  int step = 0;
  while (a.iflag > 0 || b.iflag > 0) {
    if (a.iflag > 0) {
      a.answer();
      a.call();
    }
    if (b.iflag > 0) {
      b.answer();
      b.call();
    }
    if (++step == 3) copy = new Solve(a);  // the whole caller state of a, mid-solve
  }
  EXPECT_EQ(a.x, aloneA.x);
  EXPECT_EQ(a.requests, aloneA.requests);
  EXPECT_EQ(b.x, aloneB.x);
  EXPECT_EQ(b.requests, aloneB.requests);
  ASSERT_NE(copy, nullptr);
  while (copy->iflag > 0) {
    copy->answer();
    copy->call();
  }
  EXPECT_EQ(copy->x, aloneA.x);
  EXPECT_EQ(copy->requests, aloneA.requests);
  delete copy;
}

// Dependent columns: the pivoting factorization names the variables it cannot
// resolve.
TEST(HybridIteration, SmallPivotsAreNamedWithDiagnostics) {
  MessageCapture log;
  Solve s(alwaysSingular(), {0.25, 0.5});
  s.pivot = true;
  s.mixed = 1;
  s.options = kNlsDiagnostics;
  s.names = {"a.b", "c"};
  s.run();
  const std::string text = MessageCapture::all();
  EXPECT_NE(text.find("The non-linear system is difficult to solve, this could either be\ndue to "
                      "a dependency between equations, or due to bad start-values."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Note: None of the columns are small on their own - the problem only "
                      "occurred after eliminating other dependencies between variables."),
            std::string::npos);
  EXPECT_TRUE(text.find("Variable 2(c)=0.5 has small pivot") != std::string::npos ||
              text.find("Variable 1(a.b)=0.25 has small pivot") != std::string::npos)
      << text;
  EXPECT_NE(text.find("and is hard to solve."), std::string::npos);
  EXPECT_NE(text.find("Singular Jacobian matrix"), std::string::npos);
}

// A failure with diagnostics dumps the residuals along the search direction.
TEST(HybridIteration, FailureWithDiagnosticsDumpsTheSearchDirection) {
  MessageCapture log;
  System s;
  s.n = 2;
  s.residual = [](const double *x, double *f) {
    f[0] = x[0] * x[0] + 1;
    f[1] = x[1] - 2;
    return true;
  };
  Solve v(s, {1.0, 0.0});
  v.options = kNlsDiagnostics;
  EXPECT_EQ(v.run(), kNlsNoProgress);
  const std::string text = MessageCapture::all();
  const size_t amat = text.find("Amat={");
  ASSERT_NE(amat, std::string::npos) << text;
  EXPECT_NE(text.find("Search direction {"), std::string::npos);
  EXPECT_NE(text.find("{ 0, "), std::string::npos) << "the row of the start point";
  EXPECT_NE(text.find("}};\nplotArray(Amat[:,1],Amat[:,2],-1);\n"), std::string::npos);
  const int32_t rows = v.count(kNlsDumpPoint);
  EXPECT_GE(rows, 1);
  EXPECT_EQ(v.requests.back(), kNlsDumpPoint) << "the dump is the last thing asked for";
  EXPECT_DOUBLE_EQ(v.fvec[0], v.x[0] * v.x[0] + 1) << "X and FVEC of the last accepted point";
  EXPECT_DOUBLE_EQ(v.fvec[1], v.x[1] - 2);
}

// The standalone program's interrupt hooks as a ctrl-c press at the solver's third
// call sees them: the command given at the prompt is the check's answer.
struct Interrupt {
  static int32_t &calls() {
    static int32_t n = 0;
    return n;
  }
  static int32_t &answer() {
    static int32_t a = kInterruptContinue;
    return a;
  }
  static std::vector<double> &seen() {  // the iterate the prompt was shown
    static std::vector<double> values;
    return values;
  }
  static int32_t pending() { return ++calls() == 3 ? 1 : 0; }
  static int32_t check(int32_t evaluations, int32_t count, const double *values,
                       const char *const *, double) {
    EXPECT_GE(evaluations, 1);
    seen().assign(values, values + count);
    return answer();
  }
  explicit Interrupt(int32_t commandAnswer) {
    calls() = 0;
    answer() = commandAnswer;
    const InterruptHooks hooks = {pending, check};
    dsSetInterruptHooks(&hooks);
  }
  ~Interrupt() { dsSetInterruptHooks(nullptr); }
};

TEST(HybridIteration, InterruptStopsWithTheDumpOrTerminates) {
  for (int32_t command : {kInterruptTerminate, kInterruptStopNonlinear, kInterruptContinue}) {
    SCOPED_TRACE(command);
    MessageCapture log;
    log.record().interactive = 1;
    Interrupt interrupt(command);
    Solve v(rosenbrock(), {-1.2, 1.0});
    const int32_t info = v.run();
    const std::string text = MessageCapture::all();
    const size_t amat = text.find("Amat={");
    if (command == kInterruptContinue) {
      EXPECT_EQ(info, kNlsConverged);
      EXPECT_NEAR(v.x[0], 1.0, 1e-9);
      EXPECT_EQ(amat, std::string::npos);
      continue;
    }
    ASSERT_EQ(Interrupt::seen().size(), 2u);
    if (command == kInterruptTerminate) {
      EXPECT_EQ(v.iflag, kNlsTerminate);
      EXPECT_EQ(info, kNlsTerminated);
      EXPECT_EQ(v.requests.size(), 2u) << "nothing asked for after the interrupt";
      EXPECT_EQ(Interrupt::seen(), v.x) << "where it stopped";
      EXPECT_EQ(amat, std::string::npos);
      continue;
    }
    // Stopped with diagnostics: the dump from the last point whose residual is
    // known (the start; the interrupt came during the first Jacobian), without a
    // row for that point, and with its evaluations counted afresh: at least 20
    // rows follow. The solve then ends as one without progress.
    EXPECT_EQ(v.iflag, kNlsDone);
    EXPECT_EQ(info, kNlsNoProgress);
    ASSERT_NE(amat, std::string::npos) << text;
    EXPECT_EQ(text.find("{ 0, "), std::string::npos) << "no row of the start point";
    const int32_t rows = v.count(kNlsDumpPoint);
    EXPECT_GE(rows, 21);
    EXPECT_EQ(v.iwa[hybrid::kNfev], rows - 1) << "NFEV counts the dump's evaluations from -1";
    EXPECT_EQ(v.requests.size(), 2u + rows);
    EXPECT_NE(text.find("}};\nplotArray(Amat[:,1],Amat[:,2],-1);\n"), std::string::npos);
    EXPECT_EQ(v.x, (std::vector<double>{-1.2, 1.0})) << "back at the dump's start";
  }
}

}  // namespace
}  // namespace nls_test
