// RPMMOS by reverse communication: the refusals and numbered errors, the smooth
// maximum, the finite-difference steps, bounds and constraints read against 1,
// the Hock-Schittkowski problems and min-max problems against their published
// optima and scipy's SLSQP, and a run that survives being copied mid-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/amat.h"
#include "runtime/instance.h"
#include "solvers/optimizer/optimizer.h"
#include "solvers/optimizer/sqp_internal.h"
#include "solvers/optimizer/sqp_state.h"
#include "support/message_capture.h"
#include "support/problems/hock_schittkowski.h"
#include "support/scipy_reference.h"

namespace {

using namespace sqp_problems;

int32_t lastError() { return dsCurrentRecord()->simulation.lastRperrt; }

std::string rperrt(int number, const char *text) {
  return "\nRPERRT ERROR " + std::to_string(number) + ": " + text + "\n";
}

// One call of RPMMOS on two variables with the given function values.
struct Caller {
  explicit Caller(std::vector<fint> k, std::vector<double> start = {3, 0})
      : kinds(std::move(k)), x(std::move(start)), n(static_cast<fint>(x.size())),
        M(static_cast<fint>(kinds.size())), work(rpmmosWorkLength(n, M)),
        iwork(rpmmosIntegerWorkLength(n, M)), scale(n, 0.0), xl(n, -10), xu(n, 10) {}
  int call(std::vector<double> F) {
    return RPMMOS(x.data(), &n, F.data(), &M, kinds.data(), &acc, &iter, &delta, scale.data(),
                  xl.data(), xu.data(), &gradMode, &banner, &mode, work.data(), iwork.data());
  }
  std::vector<fint> kinds;
  std::vector<double> x;
  fint n, M;
  std::vector<double> work;
  std::vector<fint> iwork;
  std::vector<double> scale, xl, xu;
  double acc = 1e-8, delta = 0;
  fint iter = 50, gradMode = 1, banner = 1, mode = kSqpStart;
};

// Refused at once, before anything of the caller's is read or written: a wrong
// MODE, no variables (also on a continuation), bounds that are no finite numbers,
// no function to minimize.
TEST(Rpmmos, RefusesBadModesSizesBoundsAndProblemsWithoutAnObjective) {
  const double inf = HUGE_VAL, nan = std::nan("");
  struct Case {
    const char *name;
    fint mode;
    std::vector<fint> kinds;
    int32_t error;
    const char *text;
    fint n = 2;
    std::vector<double> xl = {-10, -10}, xu = {10, 10};
  };
  const char *const bounds = "NaN or Inf in the bounds XL or XU";
  const Case cases[] = {
      {"MODE 5", 5, {0}, 1, "Invalide value for MODE"},
      {"MODE -1", -1, {0}, 1, "Invalide value for MODE"},
      {"constraints only", 0, {1, 2}, 2, "At least one function has to be minimized"},
      {"unknown kinds only", 0, {3, -1}, 2, "At least one function has to be minimized"},
      {"MODE 1 with no run started", 1, {0}, 1, "Invalide value for MODE"},
      {"no variables", 0, {0}, 12, "Dimension error: M.le.0 or N.le.0", 0},
      {"a negative number of variables", 0, {0, 2}, 12, "Dimension error: M.le.0 or N.le.0", -1},
      {"an infinite lower bound", 0, {0}, 18, bounds, 2, {-10, -inf}},
      {"an infinite upper bound", 0, {0, 1}, 18, bounds, 2, {-10, -10}, {inf, 10}},
      {"a NaN bound", 0, {0}, 18, bounds, 2, {-10, -10}, {10, nan}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MessageCapture capture;
    Caller k(c.kinds);
    k.mode = c.mode;
    k.n = c.n;
    k.xl = c.xl;
    k.xu = c.xu;
    k.work.assign(k.work.size(), 7.0);
    const fint iter = k.iter;
    EXPECT_EQ(k.call(std::vector<double>(c.kinds.size(), 0.0)), 1);
    EXPECT_EQ(k.mode, kSqpStop);
    EXPECT_EQ(lastError(), c.error);
    EXPECT_EQ(std::string(amatGetMessage()), rperrt(c.error, c.text));
    EXPECT_TRUE(MessageCapture::calls().empty()) << "errors are left to the caller to print";
    EXPECT_EQ(k.work, std::vector<double>(k.work.size(), 7.0));
    EXPECT_EQ(k.x, (std::vector<double>{3, 0}));
    EXPECT_EQ(k.iter, iter);
  }
  // A run under way, continued with no variables.
  MessageCapture capture;
  Caller k({0});
  ASSERT_EQ(k.call({9}), 0);
  ASSERT_EQ(k.mode, kSqpDifference);
  const std::vector<double> work = k.work, x = k.x;
  k.n = -1;
  EXPECT_EQ(k.call({9}), 1);
  EXPECT_EQ(k.mode, kSqpStop);
  EXPECT_EQ(lastError(), 12);
  EXPECT_EQ(k.work, work);
  EXPECT_EQ(k.x, x);
}

TEST(Rpmmos, WorkOneRealShortOfThePartitionReportsTheRequiredSize) {
  MessageCapture capture;
  const fint m = 3, meq = 1, la = 3, n = 2;
  const fint required = static_cast<fint>(optimizer::sqpRequiredWork(m, meq, n));
  std::vector<double> work(required);
  std::vector<fint> iwork(m + 2 * n + 2);
  double x[2] = {0, 0}, xl[2] = {-1, -1}, xu[2] = {1, 1}, f = 0, c[3] = {}, g[2] = {},
         a[6] = {}, acc = 1e-6;
  fint iter = 10, state = 0;
  const fint shortSize = required - 1;
  EXPECT_EQ(RPSLS1(&m, &meq, &la, &n, x, xl, xu, &f, c, g, a, &acc, &iter, &state, work.data(),
                   &shortSize, iwork.data()),
            1);
  EXPECT_EQ(state, required);
  EXPECT_EQ(lastError(), 3);
  EXPECT_EQ(std::string(amatGetMessage()), rperrt(3, "Working space W is too small"));
  // Every size the partition uses lies within what is required (and RPMMOS's
  // work leaves at least that much).
  for (int mm = 0; mm <= 6; ++mm) {
    for (int eq = 0; eq <= mm; ++eq) {
      for (int nn = 1; nn <= 7; ++nn) {
        EXPECT_LE(optimizer::sqpUsedWork(mm, eq, nn), optimizer::sqpRequiredWork(mm, eq, nn));
        const int64_t rpmmosPart = 3 * nn + 3 * (mm + 1) + nn * (mm + 1);
        EXPECT_GE(rpmmosWorkLength(nn, mm + 1) - rpmmosPart, optimizer::sqpRequiredWork(mm, eq, nn));
      }
    }
  }
}

// A constraint that evaluates to NaN leaves the subproblem without an answer: the
// run stops with the least-squares refusal, never a step computed from NaN.
TEST(Rpmmos, ANonFiniteConstraintStopsWithTheLeastSquaresError) {
  MessageCapture capture;
  Caller k({0, 1});
  int result = 0;
  for (int calls = 0; calls < 100 && k.mode != kSqpStop; ++calls) {
    result = k.call({(k.x[0] - 1) * (k.x[0] - 1) + k.x[1] * k.x[1], std::nan("")});
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(k.mode, kSqpStop);
  EXPECT_EQ(lastError(), 17);
  EXPECT_EQ(std::string(amatGetMessage()), rperrt(17, "NaN or Inf in the matrix E or the vector F"));
}

// x^2 + 1 = 0 has no solution: every subproblem is relaxed, and the damped
// updates grow the quasi-Newton matrix along the same direction until the
// relaxed answer drops the row entirely (the auxiliary variable on its bound
// 1): the step is 0 and the update stops with error 11, x finite. The
// auxiliary variable once came back a unit in the last place above 1, a
// negative relaxation weight that read as ascent and restarted the matrix,
// and the run went on to its iteration limit.
TEST(Rpmmos, AnInfeasibleProblemEndsWithAFailureAndAFiniteX) {
  MessageCapture capture;
  Caller k({0, 2}, {1});
  k.iter = 200;
  k.xl = {-1e20};
  k.xu = {1e20};
  int result = 0, calls = 0;
  for (; calls < 10000 && k.mode != kSqpStop; ++calls) {
    result = k.call({0, 2 + k.x[0] * k.x[0]});
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(lastError(), 11) << amatGetMessage();
  EXPECT_EQ(k.iter, 162);
  EXPECT_TRUE(std::isfinite(k.x[0]));
}

TEST(Rpmmos, SmoothMaximumOfTheObjectives) {
  struct Case {
    std::vector<fint> kinds;
    std::vector<double> F;
    double objective;
  };
  const Case cases[] = {
      {{0}, {2.5}, 2.5},
      {{0, 0}, {2.5, 2.5}, 2.5 + std::log(2.0) / 20},
      {{0, 2, 0}, {1, 7, 1 - 1.0 / 20}, 1 + std::log(1 + std::exp(-1.0)) / 20},
      {{0, 0}, {1e100, 0}, 1e100},
  };
  MessageCapture capture;
  for (const Case &c : cases) {
    Caller k(c.kinds);
    EXPECT_EQ(k.call(c.F), 0);
    EXPECT_EQ(k.mode, kSqpDifference);
    EXPECT_DOUBLE_EQ(optimizer::sqpSaveArea().objective, c.objective);
  }
}

TEST(Rpmmos, FiniteDifferenceSteps) {
  struct Case {
    const char *name;
    fint gradMode;
    double delta, scale;
    double accuracy;  // of the difference quotient of x1^2
    std::vector<double> start;
    std::vector<std::vector<double>> points;  // the points handed out, in order
  };
  const double central = std::cbrt(1e-14);
  const Case cases[] = {
      {"forward, default delta", 1, 0, 0, 3e-6 + 1e-9, {3, 0}, {{3 + 3e-6, 0}, {3, 1e-6}}},
      {"central, default delta", 2, 0, 0, 1e-9, {3, 0},
       {{3 + 3 * central, 0}, {3 - 3 * central, 0}, {3, central}, {3, -central}}},
      {"forward, delta and scale", 1, 1e-3, 0.5, 2e-3 + 1e-9, {0.5, -4},
       {{0.5 + 2e-3, -4}, {0.5, -4 + 4e-3}}},
  };
  MessageCapture capture;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Caller k({0}, c.start);
    k.gradMode = c.gradMode;
    k.delta = c.delta;
    k.scale.assign(2, c.scale);
    for (const std::vector<double> &point : c.points) {
      ASSERT_EQ(k.call({k.x[0] * k.x[0] + k.x[1]}), 0);
      ASSERT_EQ(k.mode, kSqpDifference);
      EXPECT_DOUBLE_EQ(k.x[0], point[0]);
      EXPECT_DOUBLE_EQ(k.x[1], point[1]);
    }
    ASSERT_EQ(k.call({k.x[0] * k.x[0] + k.x[1]}), 0);
    EXPECT_EQ(k.mode, kSqpNewIteration) << "the gradient is complete: the first SQP point";
    const double *gradient = k.work.data() + 2 * k.n;
    EXPECT_NEAR(gradient[0], 2 * c.start[0], c.accuracy);
    EXPECT_NEAR(gradient[1], 1, 1e-9);
  }
}

// Known answers that show the rules of the interface: constraints read against
// 1, bounds, a start outside them, and a step that keeps the length of x.
TEST(Rpmmos, ConstraintsAgainstOneBoundsAndStart) {
  const double inf = kNoBound;
  const Problem cases[] = {
      // An equality that reads 1 at the start is satisfied there: nothing moves.
      {"equality at 1 from the start", {0, 0}, none(2, -1), none(2, 1),
       {{[](const double *x) { return x[0] * x[0] + x[1] * x[1]; }, ""}},
       {{[](const double *x) { return x[0] - x[1]; }, ""}}, {}, {0, 0}, 0},
      {"start outside the bounds", {7, -3}, {0, 0}, {5, 5},
       {{[](const double *x) { return (x[0] - 10) * (x[0] - 10) + (x[1] + 1) * (x[1] + 1); }, ""}},
       {}, {}, {5, 0}, 26},
      {"inequality", {0, 0}, none(2, -1), none(2, 1),
       {{[](const double *x) { return -x[0] - x[1]; }, ""}}, {},
       {{[](const double *x) { return 1 - x[0] * x[0] - x[1] * x[1]; }, ""}},
       {std::sqrt(0.5), std::sqrt(0.5)}, -std::sqrt(2.0)},
      // The first step goes from (1, 0) to (0, 1), as long as the start: no
      // convergence there, the optimum is the corner.
      {"a step that keeps the length of x", {1, 0}, {-1, -1}, {1, 1},
       {{[](const double *x) { return x[0] - x[1]; }, ""}}, {}, {}, {-1, 1}, -2},
      {"no bounds at all", {1, 1}, {-inf, -inf}, {inf, inf},
       {{[](const double *x) {
          return std::pow(x[0] - 3, 2) + std::pow(x[1] + 2, 2) + std::pow(x[0] * x[1] + 6, 2);
        },
         ""}},
       {}, {},
       {3, -2}, 0},
  };
  MessageCapture capture;
  Options central;
  central.gradMode = 2;
  central.acc = 1e-9;
  for (const Problem &p : cases) {
    SCOPED_TRACE(p.name);
    const sqp_problems::Run r = solve(p, central);
    ASSERT_EQ(r.result, 0) << amatGetMessage();
    EXPECT_EQ(lastError(), 0);
    for (size_t i = 0; i < p.x0.size(); ++i) EXPECT_NEAR(r.x[i], p.solution[i], 1e-5) << i;
    EXPECT_NEAR(r.F[0], p.optimum, 1e-9);
    if (std::strcmp(p.name, "equality at 1 from the start") == 0) {
      EXPECT_EQ(r.iterations, 1);
      EXPECT_EQ(r.evaluations, 5) << "the start and the four differences";
    }
  }
}

// A start outside the bounds is moved onto them at MODE 0, which asks for the
// values there before anything else: the values given with MODE 0 are not read
// (NaN here), and the run from that start is the run from the moved one, bit for
// bit, with one evaluation more. HS71 from (0, 5.5, 5.5, 0) and from (0, 7, 7, 0)
// lands on its standard start; crossed bounds move onto the lower one.
TEST(Rpmmos, AStartOutsideTheBoundsRunsAsTheStartMovedOntoThem) {
  MessageCapture capture;
  {
    Caller k({0, 1}, {12, -3});
    k.xl = {-10, 2};
    k.xu = {10, 1};
    EXPECT_EQ(k.call({std::nan(""), std::nan("")}), 0);
    EXPECT_EQ(k.mode, kSqpDifference);
    EXPECT_EQ(k.x, (std::vector<double>{10, 2}));
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(k.call({k.x[0] * k.x[0], 0}), 0);
    EXPECT_EQ(k.mode, kSqpDifference);
    EXPECT_DOUBLE_EQ(k.x[0], 10 + 1e-5) << "the pass starts from the moved point";
    EXPECT_EQ(k.x[1], 2);
  }
  struct Case {
    Problem p;
    std::vector<double> outside, moved;
  };
  const Case cases[] = {
      {hockSchittkowski()[7], {0, 5.5, 5.5, 0}, {1, 5, 5, 1}},
      {hockSchittkowski()[7], {0, 7, 7, 0}, {1, 5, 5, 1}},
      {hockSchittkowski()[4], {-1, -1}, {2, -1}},
  };
  for (const Case &c : cases) {
    for (fint gradMode : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.p.name << " from " << c.outside[0] << ", " << c.outside[1]
                                      << (gradMode == 1 ? " forward" : " central"));
      Options o;
      o.gradMode = gradMode;
      Problem p = c.p;
      p.x0 = c.outside;
      const sqp_problems::Run outside = solve(p, o);
      p.x0 = c.moved;
      const sqp_problems::Run moved = solve(p, o);
      EXPECT_EQ(outside.result, 0) << amatGetMessage();
      EXPECT_NEAR(outside.F[0], p.optimum, 1e-6 * std::max(1.0, std::fabs(p.optimum)));
      EXPECT_EQ(outside.result, moved.result);
      EXPECT_EQ(outside.x, moved.x);
      EXPECT_EQ(outside.iterations, moved.iterations);
      EXPECT_EQ(outside.evaluations, moved.evaluations + 1);
    }
  }
}

// RPSLS1 itself moves x at its start and keeps the values it was given. With
// those of HS71 at (0, 5.5, 5.5, 0) the product constraint has a zero gradient and
// reads -25: its linearization cannot hold, the relaxed subproblem drops it
// (auxiliary variable 1), and with every variable held at the corner (1, 5, 5, 1)
// (lower bound = upper bound) the step is zero. sᵀBs is 0 and the update stops
// with error 11, its guard against that division. (Within the bounds [1, 5] the
// subproblem's step from the corner is one of rounding size, zero only where the
// bounds clip its last bits away.)
TEST(Rpmmos, AZeroStepOfRpsls1EndsInTheUpdateGuard) {
  MessageCapture capture;
  const fint m = 2, meq = 1, la = 2, n = 4;
  const fint size = static_cast<fint>(optimizer::sqpRequiredWork(m, meq, n));
  std::vector<double> work(size);
  std::vector<fint> iwork(m + 2 * n + 2);
  std::vector<double> x = {0, 5.5, 5.5, 0}, g(n), a(la * n);
  const double xl[4] = {1, 5, 5, 1}, xu[4] = {1, 5, 5, 1}, acc = 1e-8;
  double f = 0, c[2] = {};
  // HS71 and the exact derivatives, constraints as RPSLS1 reads them (c = 0, c >= 0).
  auto values = [&] {
    f = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
    c[0] = 40 - (x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3]);
    c[1] = x[0] * x[1] * x[2] * x[3] - 25;
  };
  auto gradients = [&] {
    const double s = x[0] + x[1] + x[2];
    g = {x[3] * s + x[0] * x[3], x[0] * x[3], x[0] * x[3] + 1, x[0] * s};
    for (int j = 0; j < n; ++j) {
      a[0 + la * j] = -2 * x[j];
      a[1 + la * j] = x[(j + 1) % 4] * x[(j + 2) % 4] * x[(j + 3) % 4];
    }
  };
  values();
  gradients();
  fint iter = 100, state = 0;
  int result = 0;
  for (int calls = 0; calls < 20 && result == 0; ++calls) {
    result = RPSLS1(&m, &meq, &la, &n, x.data(), xl, xu, &f, c, g.data(), a.data(), &acc, &iter,
                    &state, work.data(), &size, iwork.data());
    if (state == 1) {
      values();
    } else if (state == -1) {
      gradients();
    } else {
      break;
    }
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(lastError(), 11);
  EXPECT_EQ(std::string(amatGetMessage()), rperrt(11, "Division by zero in LDL update."));
  EXPECT_EQ(state, 7);
  EXPECT_EQ(iter, 1);
  EXPECT_EQ(x, (std::vector<double>{1, 5, 5, 1}));
}

TEST(Rpmmos, IterationLimitStopsWithTheBestPointInPlace) {
  MessageCapture capture;
  const Problem &hs71 = hockSchittkowski()[7];
  ASSERT_STREQ(hs71.name, "HS71");
  Options o;
  o.iterationLimit = 2;
  const sqp_problems::Run r = solve(hs71, o);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.mode, kSqpStop);
  EXPECT_EQ(lastError(), 8);
  EXPECT_EQ(std::string(amatGetMessage()), rperrt(8, "Iteration count exceeded"));
  EXPECT_EQ(r.iterations, 3);
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(r.x[i], 1);
    EXPECT_LE(r.x[i], 5);
  }
}

TEST(Rpmmos, InconsistentLinearizationIsRelaxedWithoutAnError) {
  // x1^2 = 1 from x1 = 0.1: the linearization asks for a step of 4.95, the
  // bounds allow 1.9; the auxiliary variable relaxes it, and the run goes on.
  MessageCapture capture;
  const Problem p{"relaxed", {0.1, 1}, {-2, -2}, {2, 2},
                  {{[](const double *x) { return x[1] * x[1] + (x[0] - 0.5) * (x[0] - 0.5); }, ""}},
                  {{[](const double *x) { return x[0] * x[0] - 1; }, ""}}, {}, {1, 0}, 0.25};
  Options central;
  central.gradMode = 2;
  central.acc = 1e-9;
  const sqp_problems::Run r = solve(p, central);
  ASSERT_EQ(r.result, 0) << amatGetMessage();
  EXPECT_NE(std::string(amatGetMessage()).find("RPERRT ERROR 16"), std::string::npos)
      << "the first subproblem failed";
  EXPECT_EQ(lastError(), 0) << "but that was no error of the run";
  EXPECT_NEAR(r.x[0], 1, 1e-6);
  EXPECT_NEAR(r.x[1], 0, 1e-6);
}

// minimize K x2 + (x1 - 10)^2 with x1 <= 1 and -1 <= x2 <= 1: the first
// subproblem's b is (2 (x1 - 10), K) on R = I, and its answer in z = x + b
// carried the rounding of K into the step of x1. With K = 1e30 the run ended
// off the answer or in error; with K = 1e18 it ended with x1 at its start as
// a success. Both reach (1, -1) from every start where f still sees x1, with
// either difference scheme.
TEST(Rpmmos, AFarGradientComponentLeavesTheOthersTheirSteps) {
  MessageCapture capture;
  for (double K : {1e18, 1e30}) {
    for (double start : {0.0, -3.0, 0.5}) {
      for (fint gradMode : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "K " << K << ", x1 from " << start << ", gradMode "
                                        << gradMode);
        const Problem p{"far gradient", {start, 0}, {-kNoBound, -1}, {1, 1},
                        {{[K](const double *x) { return K * x[1] + (x[0] - 10) * (x[0] - 10); },
                          ""}},
                        {}, {}, {1, -1}, -K + 81};
        Options o;
        o.gradMode = gradMode;
        const sqp_problems::Run r = solve(p, o);
        EXPECT_EQ(r.result, 0) << amatGetMessage();
        EXPECT_EQ(r.x, (std::vector<double>{1, -1}));
      }
    }
  }
}

// The same objective with x1 in [-10, 1] beside x1 + x2 + 100 >= 0, from
// starts where K x2 is not 0. At K = 1e18 and 1e30 the objective's values do
// not change with x1 there (K x2 takes all their digits), so either
// difference scheme gives x1 a gradient of 0 and x1 keeps its start; x2
// goes onto the bound its gradient of K pushes it to. The first step once
// came back as 0 in x2 with its bound 1.3 away, or with x1 at a bound the
// rounding of K chose, and 11 of these 12 runs ended there as successes.
TEST(Rpmmos, AFarGradientComponentTakesItsBoundFromEveryStart) {
  MessageCapture capture;
  for (double K : {1e18, 1e30}) {
    const Function f = [K](const double *x) { return K * x[1] + (x[0] - 10) * (x[0] - 10); };
    for (const std::vector<double> &start : {std::vector<double>{0, 0.3}, {-5, 0.3}, {0.5, -0.5}}) {
      for (double x2 : {start[1], -1.0}) {
        // The difference steps in x1 of both schemes.
        for (double h : {1e-6, std::cbrt(1e-14)}) {
          const double step = std::max(std::fabs(start[0]), 1.0) * h;
          const double here[2] = {start[0], x2}, ahead[2] = {start[0] + step, x2},
                       behind[2] = {start[0] - step, x2};
          ASSERT_EQ(f(ahead), f(here));
          ASSERT_EQ(f(behind), f(here));
        }
      }
      for (fint gradMode : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "K " << K << ", from (" << start[0] << ", " << start[1]
                                        << "), gradMode " << gradMode);
        const Problem p{"far gradient beside a row", start, {-10, -1}, {1, 1}, {{f, ""}}, {},
                        {{[](const double *x) { return x[0] + x[1] + 100; }, ""}}, {1, -1}, -K + 81};
        Options o;
        o.gradMode = gradMode;
        o.acc = 1e-8;
        const sqp_problems::Run r = solve(p, o);
        EXPECT_EQ(r.result, 0) << amatGetMessage();
        EXPECT_EQ(r.x, (std::vector<double>{start[0], -1}));
      }
    }
  }
}

// minimize K (c·x) + |x - t|^2 over a random box beside one or two
// inequality rows that hold over the whole box: from K = 1e12 on, the answer
// is the vertex opposite sign(c). From random starts inside the box with
// either difference scheme, every run ends there (to the rounding of its
// steps' sums). Its first subproblem once left steps at the rounding of K c,
// and 55 to 73 runs in 600 ended off that vertex as successes.
TEST(Rpmmos, AFarLinearPartEndsAtTheVertexItPointsAwayFrom) {
  MessageCapture capture;
  std::mt19937_64 rng(9502);
  std::uniform_real_distribution<double> unit(0, 1);
  int wrong = 0;
  for (int trial = 0; trial < 100 && wrong < 5; ++trial) {
    const int n = 2 + static_cast<int>(rng() % 3);
    std::vector<double> lo(n), up(n), c(n), t(n), x0(n), vertex(n);
    for (int k = 0; k < n; ++k) {
      lo[k] = -0.5 - 4 * unit(rng);
      up[k] = 0.5 + 4 * unit(rng);
      c[k] = (rng() % 2 ? 1 : -1) * (0.5 + unit(rng));
      t[k] = lo[k] + (up[k] - lo[k]) * unit(rng);
      x0[k] = lo[k] + (up[k] - lo[k]) * unit(rng);
      vertex[k] = c[k] > 0 ? lo[k] : up[k];
    }
    std::vector<Expression> rows;
    for (int j = 0, m = 1 + static_cast<int>(rng() % 2); j < m; ++j) {
      std::vector<double> w(n);
      double reach = 0;
      for (int k = 0; k < n; ++k) {
        w[k] = 2 * unit(rng) - 1;
        reach += std::fabs(w[k]) * std::max(-lo[k], up[k]);
      }
      const double s = reach + 1 + unit(rng);
      rows.push_back({[w, s](const double *x) {
                        double sum = s;
                        for (size_t k = 0; k < w.size(); ++k) sum += w[k] * x[k];
                        return sum;
                      },
                      ""});
    }
    for (double K : {1e12, 1e18, 1e24, 1e30}) {
      const Function f = [K, c, t](const double *x) {
        double linear = 0, square = 0;
        for (size_t k = 0; k < c.size(); ++k) {
          linear += c[k] * x[k];
          square += (x[k] - t[k]) * (x[k] - t[k]);
        }
        return K * linear + square;
      };
      const Problem p{"far linear part", x0, lo, up, {{f, ""}}, {}, rows, vertex, 0};
      for (fint gradMode : {1, 2}) {
        Options o;
        o.gradMode = gradMode;
        o.acc = 1e-8;
        const sqp_problems::Run r = solve(p, o);
        bool right = r.result == 0;
        for (int k = 0; k < n && right; ++k) {
          right = std::fabs(r.x[k] - vertex[k]) <= 4 * DBL_EPSILON * (std::fabs(vertex[k]) + 5);
        }
        if (right) continue;
        ++wrong;
        ADD_FAILURE() << "trial " << trial << ", K " << K << ", gradMode " << gradMode << ": result "
                      << r.result << " (" << lastError() << " " << amatGetMessage() << ", mode " << r.mode << ", it " << r.iterations << "), x1 = " << r.x[0] << " for "
                      << vertex[0];
      }
    }
  }
}

// Hock and Schittkowski's problem 13, min (x1 - 2)^2 + x2^2 subject to
// (1 - x1)^3 >= x2 and x >= 0 from (-2, -2), with the objective times a far
// factor: it ends at its optimum (1, 0), f = 1 times the factor, as far as
// the method reaches it (the optimum is a cusp: no multipliers hold there),
// or with a failure code. Once, at 1e20, the first step from (0, 0) came
// back as 0 under a multiplier of 1.3e20 on a row it left slack, and the
// run ended there as a success with f = 4e20.
TEST(Rpmmos, AFarFactorOnTheObjectiveEndsAtTheOptimumOrFails) {
  MessageCapture capture;
  for (double factor : {1e10, 1e20, 1e30}) {
    for (fint gradMode : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "factor " << factor << ", gradMode " << gradMode);
      const Problem p{"HS13 times a factor", {-2, -2}, {0, 0}, {kNoBound, kNoBound},
                      {{[factor](const double *x) {
                          return factor * ((x[0] - 2) * (x[0] - 2) + x[1] * x[1]);
                        },
                        ""}},
                      {}, {{[](const double *x) { return std::pow(1 - x[0], 3) - x[1]; }, ""}},
                      {1, 0}, factor};
      Options o;
      o.gradMode = gradMode;
      o.acc = 1e-8;
      dsCurrentRecord()->simulation.lastRperrt = 0;
      const sqp_problems::Run r = solve(p, o);
      if (r.result != 0) {
        EXPECT_NE(lastError(), 0);
        continue;
      }
      EXPECT_NEAR(r.x[0], 1, 1e-3);
      EXPECT_NEAR(r.x[1], 0, 1e-3);
      EXPECT_NEAR(r.F[0] / factor, 1, 2e-3);
    }
  }
}

// The published optima, and scipy's SLSQP from the same start (ftol 1e-8)
// reaching the same point; forward differences (accuracy 1e-6: their own error
// is about 1e-6 relative) and central differences (accuracy 1e-9).
TEST(Rpmmos, HockSchittkowskiProblemsReachThePublishedOptimaAsScipyDoes) {
  std::vector<const Problem *> table;
  for (const Problem &p : hockSchittkowski()) table.push_back(&p);
  std::vector<double> reference;
  std::string text;
  const std::string python = pythonWithScipy();
  const bool scipy = !python.empty();
  if (scipy) {
    ASSERT_TRUE(runScipy(python, scipyScript(table, 1e-8), &reference, &text)) << text;
  }
  MessageCapture capture;
  size_t k = 0;
  for (const Problem *p : table) {
    const size_t n = p->x0.size();
    for (fint gradMode : {1, 2}) {
      SCOPED_TRACE(testing::Message() << p->name << (gradMode == 1 ? " forward" : " central"));
      Options o;
      o.gradMode = gradMode;
      o.acc = gradMode == 1 ? 1e-6 : 1e-9;
      const double fTolerance = (gradMode == 1 ? 2e-6 : 1e-7) * std::max(1.0, std::fabs(p->optimum));
      const double xTolerance = gradMode == 1 ? 5e-4 : 1e-5;
      const sqp_problems::Run r = solve(*p, o);
      ASSERT_EQ(r.result, 0) << amatGetMessage();
      EXPECT_NEAR(r.F[0], p->optimum, fTolerance);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(r.x[i], p->solution[i], xTolerance) << i;
        EXPECT_GE(r.x[i], p->xl[i]);
        EXPECT_LE(r.x[i], p->xu[i]);
      }
      if (scipy) {
        ASSERT_LE(k + 4 + n, reference.size());
        EXPECT_EQ(reference[k], 1) << "scipy solves it";
        EXPECT_NEAR(r.F[0], reference[k + 3], fTolerance);
        // scipy's own difference steps are good to about 1e-5 on HS1's flat valley.
        for (size_t i = 0; i < n; ++i) EXPECT_NEAR(r.x[i], reference[k + 4 + i], xTolerance + 1e-5) << i;
      }
    }
    k += 4 + n;
  }
}

// The problem with every constraint function multiplied by `factor`: the same
// feasible set and optimum, the constraint rows and values that many times larger.
Problem withConstraintsScaled(const Problem &p, double factor) {
  Problem q = p;
  for (std::vector<Expression> *kind : {&q.equalities, &q.inequalities}) {
    for (Expression &e : *kind) {
      const Function value = e.value;
      e.value = [value, factor](const double *x) { return factor * value(x); };
    }
  }
  return q;
}

// A run of p with its constraints scaled by some factor ends at the optimum of p
// as first written (HS71's 17.0140173 within 1.7e-5, so a stop on the way there,
// at 17.7, fails), its constraints met within `met`, or with a numbered error;
// true for the optimum.
bool expectTheOptimumOrAnError(const Problem &p, const sqp_problems::Run &r, double met = 1e-8) {
  EXPECT_EQ(r.mode, kSqpStop);
  if (r.result != 0) {
    EXPECT_NE(lastError(), 0);
    return false;
  }
  EXPECT_NEAR(r.F[0], p.optimum, 1e-6 * std::max(1.0, std::fabs(p.optimum)));
  for (size_t i = 0; i < r.x.size(); ++i) EXPECT_NEAR(r.x[i], p.solution[i], 1e-5) << i;
  for (const Expression &e : p.equalities) EXPECT_NEAR(e.value(r.x.data()), 0, met);
  for (const Expression &e : p.inequalities) EXPECT_GE(e.value(r.x.data()), -met);
  return true;
}

// Constraints far from unit size: the convergence tests read the constraint
// values as they come, so a run may reach its iteration limit or another
// numbered error at the optimum without meeting them; but a success is the
// optimum.
TEST(Rpmmos, ConstraintsScaledFarFromUnitSizeEndAtTheOptimumOrFail) {
  MessageCapture capture;
  for (const Problem &p : hockSchittkowski()) {
    if (p.equalities.empty() && p.inequalities.empty()) continue;
    bool solvedOnce = false;
    for (double factor : {1e8, 1e16, 1e30, 1e50, 1e80, 1e100, 1e120, 1e150}) {
      for (fint gradMode : {1, 2}) {
        SCOPED_TRACE(testing::Message() << p.name << " constraints times " << factor
                                        << (gradMode == 1 ? " forward" : " central"));
        Options o;
        o.gradMode = gradMode;
        o.acc = gradMode == 1 ? 1e-6 : 1e-8;
        dsCurrentRecord()->simulation.lastRperrt = 0;
        const sqp_problems::Run r = solve(withConstraintsScaled(p, factor), o);
        if (expectTheOptimumOrAnError(p, r)) solvedOnce = true;
      }
    }
    EXPECT_TRUE(solvedOnce) << p.name << " is solved at none of the factors";
  }
}

// The same from starts outside the bounds, the values at the start scaled as the
// constraints: HS71 from (0, 7, 7, 0), where a first iteration that read the
// values of the given start beside the position on the bounds ended in a
// success at 18.26 (constraints times 1e8, central differences); and HS21 from
// its standard start, which is solved at every factor.
TEST(Rpmmos, StartsOutsideTheBoundsWithScaledConstraintsEndAtTheOptimumOrFail) {
  MessageCapture capture;
  Problem hs71 = hockSchittkowski()[7];
  hs71.x0 = {0, 7, 7, 0};
  const Problem &hs21 = hockSchittkowski()[4];
  ASSERT_STREQ(hs21.name, "HS21");
  ASSERT_LT(hs21.x0[0], hs21.xl[0]);
  for (const Problem *p : {static_cast<const Problem *>(&hs71), &hs21}) {
    bool solvedOnce = false;
    for (double factor : {1.0, 1e8, 1e50, 1e100, 1e150}) {
      for (fint gradMode : {1, 2}) {
        SCOPED_TRACE(testing::Message() << p->name << " constraints times " << factor
                                        << (gradMode == 1 ? " forward" : " central"));
        Options o;
        o.gradMode = gradMode;
        o.acc = gradMode == 1 ? 1e-6 : 1e-8;
        dsCurrentRecord()->simulation.lastRperrt = 0;
        const sqp_problems::Run r = solve(withConstraintsScaled(*p, factor), o);
        // Unscaled, the accuracy is what the constraints are met to.
        const bool solved = expectTheOptimumOrAnError(*p, r, std::max(1e-8, o.acc / factor));
        solvedOnce = solvedOnce || solved;
        EXPECT_TRUE(solved || p != &hs21) << amatGetMessage();
      }
    }
    EXPECT_TRUE(solvedOnce) << p->name << " is solved at none of the factors";
  }
}

// Min-max problems: RPMMOS minimizes the smooth maximum, which lies above the
// largest function by at most ln(M)/20; so its largest function at its optimum
// lies between the true min-max value (scipy's epigraph optimum) and that value
// plus ln(M)/20.
TEST(Rpmmos, MinMaxProblemsAgreeWithTheEpigraphOptimum) {
  std::vector<const Problem *> table;
  for (const Problem &p : minMax()) table.push_back(&p);
  std::vector<double> reference;
  std::string text;
  const std::string python = pythonWithScipy();
  const bool scipy = !python.empty();
  if (scipy) {
    ASSERT_TRUE(runScipy(python, scipyScript(table, 1e-12), &reference, &text)) << text;
  }
  MessageCapture capture;
  size_t k = 0;
  for (const Problem *p : table) {
    SCOPED_TRACE(p->name);
    const size_t n = p->x0.size(), M = p->objectives.size();
    const sqp_problems::Run r = solve(*p);
    ASSERT_EQ(r.result, 0) << amatGetMessage();
    double largest = r.F[0];
    for (size_t i = 1; i < M; ++i) largest = std::max(largest, r.F[i]);
    const double slack = std::log(static_cast<double>(M)) / 20;
    EXPECT_GE(largest, p->optimum - 1e-6);
    EXPECT_LE(largest, p->optimum + slack + 1e-6);
    if (scipy) {
      ASSERT_LE(k + 5 + n, reference.size());
      EXPECT_EQ(reference[k], 1) << "scipy solves the epigraph form";
      EXPECT_NEAR(reference[k + 3], p->optimum, 1e-6) << "scipy's min-max value";
      EXPECT_GE(largest, reference[k + 3] - 1e-6);
      EXPECT_LE(largest, reference[k + 3] + slack + 1e-6);
    }
    k += 5 + n;
  }
}

// The run lives in the instance and the caller's arrays only: a copy of both
// taken mid-way finishes the same, and two runs interleaved on two instances
// end as each alone.
TEST(Rpmmos, ARunCopiedMidwayOrInterleavedEndsAsAlone) {
  const Problem &hs71 = hockSchittkowski()[7];
  const Problem &hs35 = hockSchittkowski()[5];
  MessageCapture first;
  const sqp_problems::Run alone71 = solve(hs71);
  const sqp_problems::Run alone35 = solve(hs35);
  ASSERT_EQ(alone71.result, 0);

  struct Stepper {
    const Problem &p;
    fint n, M;
    std::vector<fint> kinds;
    std::vector<double> x, F, work, scale;
    std::vector<fint> iwork;
    fint mode = kSqpStart, iter = 100, banner = 1, gradMode = 1;
    double acc = 1e-6, delta = 0;
    explicit Stepper(const Problem &q)
        : p(q), n(static_cast<fint>(q.x0.size())), kinds(kindsOf(q)),
          x(q.x0), scale(n, 0.0) {
      M = static_cast<fint>(kinds.size());
      F.assign(M, 0.0);
      work.assign(rpmmosWorkLength(n, M), 0.0);
      iwork.assign(rpmmosIntegerWorkLength(n, M), 0);
      evaluate(p, x.data(), F.data());
    }
    bool step() {
      RPMMOS(x.data(), &n, F.data(), &M, kinds.data(), &acc, &iter, &delta, scale.data(),
             p.xl.data(), p.xu.data(), &gradMode, &banner, &mode, work.data(), iwork.data());
      if (mode == kSqpStop) return false;
      evaluate(p, x.data(), F.data());
      return true;
    }
  };

  // Copy mid-way: the instance record as bytes, the caller's arrays as values.
  Stepper original(hs71);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(original.step());
  dsInstance saved;
  std::memcpy(static_cast<void *>(&saved), first.instance(), sizeof saved);
  Stepper copy = original;
  while (original.step()) {
  }
  std::memcpy(static_cast<void *>(first.instance()), &saved, sizeof saved);
  while (copy.step()) {
  }
  EXPECT_EQ(copy.x, alone71.x);
  EXPECT_EQ(original.x, alone71.x);

  // Interleaved on two instances.
  MessageCapture second;
  dsInstance *a = first.instance(), *b = second.instance();
  Stepper s71(hs71), s35(hs35);
  bool running71 = true, running35 = true;
  while (running71 || running35) {
    currentInstance = a;
    if (running71) running71 = s71.step();
    currentInstance = b;
    if (running35) running35 = s35.step();
  }
  EXPECT_EQ(s71.x, alone71.x);
  EXPECT_EQ(s35.x, alone35.x);
}

}  // namespace
