// RPLLSQ's x against its rows as given: x = R^-1 (z - b) carries the rounding
// of z, that of b times R's condition, and a result that misses a row both as
// given and in z is solved again as given, or refused with 16. Also the
// column-scaled shape with factors that are no powers of two, whose built
// answers must be found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files/amat.h"
#include "support/message_capture.h"
#include "support/scipy_reference.h"
#include "least_distance_calls.h"

namespace {

using namespace least_distance_test;

struct LsqProblem {
  int n, meq;
  std::vector<double> R, b;  // R column-major, upper triangular
  Rows A;
  std::vector<double> c, lo, up;
};

Ldp solve(const LsqProblem &p) { return lsq(p.n, p.meq, p.R, p.b, p.A, p.c, p.lo, p.up); }

// For each success: the largest exact miss of a row over the larger of its
// two bounds, its own as given, 2^22 ε (|h| + Σ_k |g_k| |x_k|), and its bound
// in z = R x + b, 2^22 ε (|h + m b| + Σ_k |m_k| |z_k|) + 8 ε Σ_k |m_k| (|z_k| +
// |b_k|) with m = g R^-1 (rows: constraints, then lower and upper bounds).
std::string verdictScript(const std::vector<LsqProblem> &problems,
                          const std::vector<Ldp> &results) {
  std::ostringstream script;
  script << "from fractions import Fraction as F\n"
            "E = 2.0 ** -52\n"
            "def worst(n, meq, R, b, A, c, lo, up, x):\n"
            "    Rq = [[F(R[i + k * n]) for k in range(n)] for i in range(n)]\n"
            "    X = [F(v) for v in x]; B = [F(v) for v in b]\n"
            "    z = [sum(Rq[i][k] * X[k] for k in range(n)) + B[i] for i in range(n)]\n"
            "    rows = [(a, -cj, j < meq) for j, (a, cj) in enumerate(zip(A, c))]\n"
            "    for i in range(n):\n"
            "        e = [0.0] * n; e[i] = 1.0\n"
            "        rows.append((e, lo[i], False))\n"
            "        rows.append(([-v for v in e], -up[i], False))\n"
            "    out = 0.0\n"
            "    for g, h, eq in rows:\n"
            "        miss = F(h) - sum(F(a) * v for a, v in zip(g, X))\n"
            "        miss = abs(miss) if eq else max(miss, F(0))\n"
            "        if miss == 0: continue\n"
            "        own = 2.0 ** 22 * E * (abs(h) + sum(abs(a) * abs(v) for a, v in zip(g, x)))\n"
            "        m = [F(0)] * n\n"
            "        for i in range(n):\n"
            "            m[i] = (F(g[i]) - sum(m[k] * Rq[k][i] for k in range(i))) / Rq[i][i]\n"
            "        hz = F(h) + sum(a * v for a, v in zip(m, B))\n"
            "        products = sum(abs(a) * abs(v) for a, v in zip(m, z))\n"
            "        formed = sum(abs(a) * abs(v) for a, v in zip(m, B))\n"
            "        inz = 2.0 ** 22 * E * float(abs(hz) + products) + 8 * E * float(products + "
            "formed)\n"
            "        out = max(out, float(miss) / max(own, inz))\n"
            "    print(out)\n";
  script.precision(17);
  for (size_t k = 0; k < problems.size(); ++k) {
    if (results[k].status != 0) continue;
    const LsqProblem &p = problems[k];
    script << "worst(" << p.n << "," << p.meq << "," << pythonList(p.R) << "," << pythonList(p.b)
           << ",[";
    for (const auto &a : p.A) script << pythonList(a) << ",";
    script << "]," << pythonList(p.c) << "," << pythonList(p.lo) << "," << pythonList(p.up) << ","
           << pythonList(results[k].x) << ")\n";
  }
  return script.str();
}

// Every success meets each row to one of its bounds (exact verdicts), every
// failure is 16 with x and the multipliers 0.
void expectHeldOrRefused(const std::vector<LsqProblem> &problems, const std::vector<Ldp> &results,
                         const std::vector<int> &errors, const std::string &python) {
  for (size_t k = 0; k < problems.size(); ++k) {
    if (results[k].status == 0) continue;
    EXPECT_EQ(errors[k], 16) << "problem " << k;
    auto zero = [](double v) { return v == 0; };
    EXPECT_TRUE(std::all_of(results[k].x.begin(), results[k].x.end(), zero));
    EXPECT_TRUE(std::all_of(results[k].multipliers.begin(), results[k].multipliers.end(), zero));
  }
  std::vector<double> ratios;
  std::string text;
  ASSERT_TRUE(runScipy(python, verdictScript(problems, results), &ratios, &text)) << text;
  size_t next = 0;
  for (size_t k = 0; k < problems.size(); ++k) {
    if (results[k].status != 0) continue;
    ASSERT_LT(next, ratios.size());
    EXPECT_LE(ratios[next++], 1) << "problem " << k << ": a row missed beyond both bounds";
  }
  EXPECT_EQ(next, ratios.size());
}

// Bounds of width `width` beside x0: kind 0 the lower one at x0, 1 the upper
// one, 2 neither.
void addBounds(LsqProblem &p, double x0, double width, int kind) {
  p.lo.push_back(kind == 0 ? x0 : x0 - width);
  p.up.push_back(kind == 1 ? x0 : x0 + width);
}

// The unconstrained minimum -R^-1 b = F v lies far out along a unit v that
// some components do not take (v_k = 0); the constraints and bounds weight
// only those, with small data met exactly at a built point x0 (F v on the
// others). R couples every component: the rows in z weight b wherever it
// lies, and x = R^-1 (z - b) carries its rounding into the components the
// rows hold to a few units.
LsqProblem farAside(std::mt19937_64 &rng, double F) {
  std::normal_distribution<double> normal;
  std::uniform_int_distribution<int> small(-16, 16);
  const int n = 2 + static_cast<int>(rng() % 4);
  LsqProblem p{n, 0, std::vector<double>(n * n, 0.0), std::vector<double>(n), {}, {}, {}, {}};
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < k; ++i) p.R[i + k * n] = normal(rng);
    p.R[k + k * n] = (rng() % 2 ? 1 : -1) * (0.5 + 1.5 * std::uniform_real_distribution<>()(rng));
  }
  std::vector<bool> aside(n, false);
  const int count = 1 + static_cast<int>(rng() % (n - 1));
  for (int placed = 0; placed < count;) {
    const int k = static_cast<int>(rng() % n);
    if (!aside[k]) aside[k] = true, ++placed;
  }
  std::vector<double> v(n, 0.0), x0(n);
  double length = 0;
  for (int k = 0; k < n; ++k) {
    if (!aside[k]) v[k] = normal(rng), length += v[k] * v[k];
  }
  for (int k = 0; k < n; ++k) {
    v[k] /= std::sqrt(length);
    x0[k] = aside[k] ? small(rng) / 8.0 : F * v[k];
  }
  // b = -R (F v).
  for (int i = 0; i < n; ++i) {
    double sum = 0;
    for (int k = i; k < n; ++k) sum += p.R[i + k * n] * F * v[k];
    p.b[i] = -sum;
  }
  const int m = static_cast<int>(rng() % 4);
  p.meq = m > 0 ? static_cast<int>(rng() % 2) : 0;
  for (int j = 0; j < m; ++j) {
    std::vector<double> a(n, 0.0);
    double ax = 0;  // small integers over 32: exact
    for (int k = 0; k < n; ++k) {
      if (aside[k]) a[k] = small(rng) / 4.0, ax += a[k] * x0[k];
    }
    p.A.push_back(a);
    p.c.push_back(j < p.meq || rng() % 2 ? -ax : -ax + (1 + rng() % 8) / 4.0);
  }
  const double far = std::max(1e30, 4 * F);
  for (int k = 0; k < n; ++k) {
    if (!aside[k]) {
      p.lo.push_back(-far), p.up.push_back(far);
      continue;
    }
    const double width = (1 + rng() % 16) / 8.0;
    addBounds(p, x0[k], width, static_cast<int>(rng() % 3));
  }
  return p;
}

// b far out through a coupled R once gave successes with components that
// bounds and rows hold to a few units off by 1e9 times their bound in z: x =
// (21.7, ..., 5.02) below, where x4 <= 2.61 and -3.75 x1 - x4 = 0.5625 with
// x4 >= 0.375. Far parts 1e8 to 1e60 in random directions beside rows that
// do not weight them: every success meets each row as given or in z (exact
// verdicts), every failure is 16.
TEST(Lsq, AFarBThroughACoupledFactorLeavesNoRowBeyondItsBound) {
  MessageCapture capture;
  {
    const LsqProblem p{4,
                       1,
                       {0.7368449896898346, 0.0, 0.0, 0.0, 0.9488447440506724, 1.623455916004436,
                        0.0, 0.0, -2.8738161969268545, -1.0193141166791149, -1.3996854560307441,
                        0.0, -1.2591314804127727, -1.1518143455116574, 2.0378595317589148,
                        0.7961500427869337},
                       {-2.7812839955703264e+17, -2.2645124880670266e+17, -8.956781981554629e+16,
                        -0.0},
                       {{-3.75, 0.0, 0.0, -1.0}, {2.25, 0.0, 0.0, 3.75}},
                       {-0.5625, 0.4374584915117561},
                       {-1.8424490801131865, -1e+30, -1e+30, 0.375},
                       {1.3424490801131865, 1e+30, 1e+30, 2.611428459403752}};
    const Ldp r = solve(p);
    ASSERT_EQ(r.status, 0) << amatGetMessage();
    EXPECT_GE(r.x[3], 0.375 - 1e-12);
    EXPECT_LE(r.x[3], 2.611428459403752 + 1e-12);
    EXPECT_NEAR(-3.75 * r.x[0] - r.x[3], 0.5625, 1e-12);
  }

  const std::string python = pythonWithScipy("fractions");
  if (python.empty()) GTEST_SKIP() << "no Python";
  std::mt19937_64 rng(8912);
  std::vector<LsqProblem> problems;
  std::vector<Ldp> results;
  std::vector<int> errors;
  for (double F : {1e8, 1e14, 1e20, 1e30, 1e60}) {
    for (int k = 0; k < 60; ++k) {
      problems.push_back(farAside(rng, F));
      results.push_back(solve(problems.back()));
      errors.push_back(lastError());
    }
  }
  expectHeldOrRefused(problems, results, errors, python);
}

// The solve again as given changes its active rows at most m + 2 nv + 2
// times. These problems (built feasible, b near 1e94 and 1e59) reach that
// limit with no result that meets the rows, and once came back as successes
// with the equality row 3 x3 = -2.25 missed by 2.25 (x3 = 0): the limit ends
// in 16, or in a success that meets each row.
TEST(Lsq, TheLimitOfActiveSetChangesEndsInAResultThatHoldsOrSixteen) {
  MessageCapture capture;
  const std::string python = pythonWithScipy("fractions");
  if (python.empty()) GTEST_SKIP() << "no Python";
  const std::vector<LsqProblem> problems = {
      {3,
       1,
       {1.0949743852246263, 0.0, 0.0, -1.0805392275341024, 1.3922642159719125, 0.0,
        -0.6759723687702998, 1.3546281730489922, 1.9515689661939655},
       {4.407981592879996e+94, 2.860588171737473e+94, -0.0},
       {{0.0, 0.0, 3.0}, {-0.31061444494675416, 0.9151081420419228, 1.8351898823283799}},
       {2.25, 3.465531797814851e+78},
       {-2.5569556487163182e+95, -2.5569556487163182e+95, -0.75},
       {2.5569556487163182e+95, 2.5569556487163182e+95, 1.3939533187383706}},
      {3,
       1,
       {-1.7315405483070048, 0.0, 0.0, -0.5710624619730831, -0.6144182417136554, 0.0,
        1.5415578676917963, -0.8759788762133723, 0.9655543044548542},
       {2.953682004863587e+59, -5.353948416726456e+58, -0.0},
       {{0.0, 0.0, -3.75}, {0.0448580959343845, 0.10260781884144912, -1.8936216000641457}},
       {-6.5625, 3.794154033301543e+43},
       {-8.701389808059529e+59, -8.701389808059529e+59, -3.881954286841858},
       {8.701389808059529e+59, 8.701389808059529e+59, -1.75}},
  };
  std::vector<Ldp> results;
  std::vector<int> errors;
  for (const LsqProblem &p : problems) {
    results.push_back(solve(p));
    errors.push_back(lastError());
  }
  expectHeldOrRefused(problems, results, errors, python);
}

// Columns scaled by factors that are no powers of two (3.7e5, 1/7, 1.3e11,
// ...): R = R0 S^-1 upper triangular or diagonal, b of the variables' scale,
// constraints, equality rows and bounds active or slack at a built answer
// that meets every row exactly (components of few bits, rows of small
// integers over the power of two nearest each scale). Each is solved, and
// its x meets each row as given or in z (exact verdicts).
TEST(Lsq, ColumnsScaledByAnyFactorKeepTheirBuiltAnswers) {
  MessageCapture capture;
  const double scales[] = {3.7e5, 1.0 / 7, 1e-3, 2.9e7, 0.31, 1.0 / 3, 6.1e-6, 1.3e11, 4.7, 7e-9};
  std::mt19937_64 rng(8914);
  std::normal_distribution<double> normal;
  std::uniform_int_distribution<int> small(-16, 16), wide(-64, 64);
  std::vector<LsqProblem> problems;
  std::vector<Ldp> results;
  for (int trial = 0; trial < 600; ++trial) {
    const bool diagonal = trial % 2 == 1;
    const int n = 1 + static_cast<int>(rng() % 5);
    std::vector<double> s(n), x0(n);
    std::vector<int> e(n);
    for (int k = 0; k < n; ++k) {
      s[k] = scales[rng() % 10];
      e[k] = std::ilogb(s[k]);
      // s k/8 to 20 bits: its products with the rows' small integers are exact.
      x0[k] = std::ldexp(std::nearbyint(std::ldexp(s[k] * wide(rng) / 8.0, 19 - e[k])), e[k] - 19);
    }
    LsqProblem p{n, 0, std::vector<double>(n * n, 0.0), std::vector<double>(n), {}, {}, {}, {}};
    for (int k = 0; k < n; ++k) {
      for (int i = 0; i < k && !diagonal; ++i) p.R[i + k * n] = 0.5 * normal(rng) / s[k];
      const double d = (0.5 + 1.5 * std::uniform_real_distribution<>()(rng)) *
                       std::pow(10.0, 2 * std::uniform_real_distribution<>()(rng) - 1);
      p.R[k + k * n] = d / s[k];
    }
    // b = R^-T g, g of the variables' scale.
    for (int i = 0; i < n; ++i) {
      double sum = normal(rng) / s[i];
      for (int k = 0; k < i; ++k) sum -= p.R[k + i * n] * p.b[k];
      p.b[i] = sum / p.R[i + i * n];
    }
    const int m = static_cast<int>(rng() % 6);
    p.meq = m > 0 ? static_cast<int>(rng() % (std::min(m, n) + 1)) : 0;
    for (int j = 0; j < m; ++j) {
      std::vector<double> a(n);
      double ax = 0;
      for (int k = 0; k < n; ++k) {
        a[k] = std::ldexp(small(rng) / 4.0, -e[k]);
        ax += a[k] * x0[k];
      }
      // Equality rows that repeat others are error 14: keep them apart.
      if (j < p.meq) {
        const double apart = std::ldexp(8.0, -e[j % n]);
        a[j % n] += apart;
        ax += apart * x0[j % n];
      }
      p.A.push_back(a);
      p.c.push_back(j < p.meq || rng() % 2 ? -ax : -ax + (1 + rng() % 8) / 4.0);
    }
    for (int k = 0; k < n; ++k) {
      const double width = s[k] * (1 + rng() % 8) / 2.0;
      const int kind = static_cast<int>(rng() % 4);
      if (kind < 3) {
        addBounds(p, x0[k], width, kind);
      } else {
        p.lo.push_back(-kFree), p.up.push_back(kFree);
      }
    }
    problems.push_back(p);
    results.push_back(solve(p));
    EXPECT_EQ(results.back().status, 0) << "trial " << trial << ": error " << lastError() << ", "
                                        << amatGetMessage();
  }
  const std::string python = pythonWithScipy("fractions");
  if (python.empty()) GTEST_SKIP() << "no Python";
  std::vector<double> ratios;
  std::string text;
  ASSERT_TRUE(runScipy(python, verdictScript(problems, results), &ratios, &text)) << text;
  for (size_t k = 0; k < ratios.size(); ++k) EXPECT_LE(ratios[k], 1) << "success " << k;
}

}  // namespace
