// The interpolation against an independent implementation: scipy's
// Akima1DInterpolator (the same slope rule) inside one-dimensional Akima tables on
// random uneven abscissae, values and first two derivatives, and scipy's
// RegularGridInterpolator against linear two-dimensional tables. Below and above
// the table the curve continues on a virtual interval; scipy's Akima slopes at the
// end rows and that construction written out give the reference there.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "support/scoped_temp_dir.h"
#include "tables_fixture.h"

namespace tables_test {
namespace {

// Debian's python3-scipy lives with /usr/bin/python3, which need not be the first
// python3 on PATH.
std::string pythonWithScipy() {
  for (const char *candidate : {"/usr/bin/python3", "python3"}) {
    const std::string command =
        std::string(candidate) + " -c 'import scipy.interpolate' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) return candidate;
  }
  return "";
}

const char *kReference = R"PY(
import json, sys
import numpy as np
from scipy.interpolate import Akima1DInterpolator, RegularGridInterpolator

for c in json.load(open(sys.argv[1])):
    q = np.array(c['q'])
    if c['kind'] == 'akima':
        f = Akima1DInterpolator(np.array(c['x']), np.array(c['y']))
        for row in zip(f(q), f.derivative(1)(q), f.derivative(2)(q)):
            print('%.17g %.17g %.17g' % row)
    else:
        g = RegularGridInterpolator((np.array(c['x1']), np.array(c['x2'])), np.array(c['v']),
                                    method='linear')
        for v in g(q):
            print('%.17g 0 0' % v)
)PY";

// Runs a reference script on the cases (a JSON text) in dir; its output, the
// numbers or the failure, is left in dir's "out.txt".
bool runReference(const std::string &python, const ScopedTempDir &dir, const char *script,
                  const std::string &cases) {
  std::ofstream(dir.file("cases.json")) << cases;
  std::ofstream(dir.file("reference.py")) << script;
  const std::string command = python + " " + dir.file("reference.py") + " " +
                              dir.file("cases.json") + " >" + dir.file("out.txt") + " 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string json(const std::vector<double> &values) {
  std::ostringstream s;
  s.precision(17);
  s << "[";
  for (size_t i = 0; i < values.size(); ++i) s << (i ? "," : "") << values[i];
  return s.str() + "]";
}

// Increasing abscissae with steps from 0.05 to 2 (some cases very uneven).
std::vector<double> abscissae(std::mt19937 &random, int n, double spread) {
  std::uniform_real_distribution<double> step(0.05, 0.05 + spread), origin(-5, 5);
  std::vector<double> x = {origin(random)};
  while (static_cast<int>(x.size()) < n) x.push_back(x.back() + step(random));
  return x;
}

struct Query {
  double u1, u2;
  double value, d1, d2;  // ours
};

struct Case {
  std::string json;
  std::vector<Query> queries;
  bool derivatives;  // the reference's derivatives are compared
};

using ScipyReference = TableFixture;

TEST_F(ScipyReference, AkimaAndBilinearAgreeInsideTheTables) {
  const std::string python = pythonWithScipy();
  if (python.empty()) GTEST_SKIP() << "no Python with scipy";
  ScopedTempDir dir;
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> unit(0, 1), value(-3, 3);
  std::vector<Case> cases;

  // One-dimensional Akima: sizes, spreads of the steps, and data with plateaus
  // (where Akima's weights vanish).
  const struct {
    int n;
    double spread;
    bool plateaus;
  } oneD[] = {{5, 1.0, false}, {9, 2.0, false}, {30, 0.5, true}, {120, 2.0, false}, {16, 8.0, true}};
  for (const auto &c : oneD) {
    const std::vector<double> x = abscissae(random, c.n, c.spread);
    std::vector<double> y, data;
    for (int i = 0; i < c.n; ++i) {
      y.push_back(c.plateaus ? std::floor(i / 3.0) : value(random));
      data.insert(data.end(), {x[i], y[i]});
    }
    Case k{"", {}, true};
    std::vector<double> q;
    ok([&] {
      const double id = inlineTable(1, 1, data, c.n, 2);
      for (int j = 0; j < 80; ++j) {
        const double u = x.front() + (x.back() - x.front()) * unit(random);
        q.push_back(u);
        k.queries.push_back({u, 0, qorTable1D(id, 2, u), qorTable1DDer(id, 2, u, 1),
                             qorTable1DDerDer(id, 2, u, 1, 0)});
      }
    });
    k.json = "{\"kind\":\"akima\",\"x\":" + json(x) + ",\"y\":" + json(y) + ",\"q\":" + json(q) + "}";
    cases.push_back(k);
  }

  // Two-dimensional bilinear on uneven grids.
  const int twoD[][2] = {{2, 2}, {2, 7}, {5, 4}, {12, 9}};
  for (const auto &size : twoD) {
    const std::vector<double> x1 = abscissae(random, size[0], 1.5), x2 = abscissae(random, size[1], 1.5);
    std::vector<double> data = {0}, values;
    data.insert(data.end(), x2.begin(), x2.end());
    std::string rows = "[";
    for (int i = 0; i < size[0]; ++i) {
      data.push_back(x1[i]);
      std::vector<double> row;
      for (int j = 0; j < size[1]; ++j) row.push_back(value(random));
      data.insert(data.end(), row.begin(), row.end());
      rows += (i ? "," : "") + json(row);
    }
    Case k{"", {}, false};
    std::string q = "[";
    ok([&] {
      const double id = inlineTable(2, 0, data, size[0] + 1, size[1] + 1);
      for (int j = 0; j < 80; ++j) {
        const double u1 = x1.front() + (x1.back() - x1.front()) * unit(random);
        const double u2 = x2.front() + (x2.back() - x2.front()) * unit(random);
        k.queries.push_back({u1, u2, qorTable2D(id, u1, u2), 0, 0});
        q += (j ? "," : "") + json({u1, u2});
      }
    });
    k.json = "{\"kind\":\"grid\",\"x1\":" + json(x1) + ",\"x2\":" + json(x2) + ",\"v\":" + rows +
             "],\"q\":" + q + "]}";
    cases.push_back(k);
  }

  std::string all = "[";
  for (size_t i = 0; i < cases.size(); ++i) all += (i ? "," : "") + cases[i].json;
  ASSERT_TRUE(runReference(python, dir, kReference, all + "]"))
      << std::ifstream(dir.file("out.txt")).rdbuf();
  std::ifstream out(dir.file("out.txt"));
  for (size_t c = 0; c < cases.size(); ++c) {
    for (const Query &q : cases[c].queries) {
      double value = NAN, d1 = NAN, d2 = NAN;
      ASSERT_TRUE(out >> value >> d1 >> d2) << "case " << c;
      SCOPED_TRACE(testing::Message() << "case " << c << " at (" << q.u1 << ", " << q.u2 << ")");
      EXPECT_NEAR(q.value, value, 1e-12 * (1 + std::fabs(value)));
      if (cases[c].derivatives) {
        EXPECT_NEAR(q.d1, d1, 1e-10 * (1 + std::fabs(d1)));
        EXPECT_NEAR(q.d2, d2, 1e-9 * (1 + std::fabs(d2)));
      }
    }
  }
}

// The virtual intervals beyond the table: below [x1 - D, x1] with D = x3 - x2,
// above [xn, xn + G] with G = x(n-1) - x(n-2), each a cubic with the end row's
// value and Akima slope at the table's side, the continued slope as its mean
// slope and, at the far end, the mean of the two continued slopes beyond,
// corrected for the two widths.
const char *kExtension = R"PY(
import json, sys
import numpy as np
from scipy.interpolate import Akima1DInterpolator

for c in json.load(open(sys.argv[1])):
    x, y = np.array(c['x']), np.array(c['y'])
    n = len(x)
    t = Akima1DInterpolator(x, y).derivative(1)
    S = {j: (y[j - 1] - y[j - 2]) / (x[j - 1] - x[j - 2]) for j in range(2, n + 1)}
    for j in (1, 0):
        S[j] = 2 * S[j + 1] - S[j + 2]
    for j in (n + 1, n + 2):
        S[j] = 2 * S[j - 1] - S[j - 2]
    h, D, F, tl = x[1] - x[0], x[2] - x[1], S[1], t(x[0])
    R = (S[0] + S[1] - (h - D) * D * (S[2] - S[3]) / (D + h) ** 2) / 2
    below = (x[0] - D, y[0] - D * F, R, (3 * F - 2 * R - tl) / D, (R + tl - 2 * F) / D ** 2)
    h, G, E, N = x[-1] - x[-2], x[-2] - x[-3], S[n + 1], t(x[-1])
    M = (S[n + 2] + E - (G - h) * G * (S[n - 1] - S[n]) / (G + h) ** 2) / 2
    above = (x[-1], y[-1], N, (3 * E - 2 * N - M) / G, (N + M - 2 * E) / G ** 2)
    for u in c['q']:
        o, a0, a1, a2, a3 = below if u < x[0] else above
        v = u - o
        print('%.17g %.17g %.17g %.17g' % (a0 + a1 * v + a2 * v * v + a3 * v ** 3,
              a1 + 2 * a2 * v + 3 * a3 * v * v, 2 * a2 + 6 * a3 * v, 6 * a3))
)PY";

TEST_F(ScipyReference, AkimaContinuesBelowAndAboveUnevenTables) {
  const std::string python = pythonWithScipy();
  if (python.empty()) GTEST_SKIP() << "no Python with scipy";
  // Widths next to the ends differ from the end intervals' own, so that a virtual
  // interval as wide as the end interval gives other curves.
  const struct {
    std::vector<double> x, y;
  } tables[] = {
      {{0, 0.3, 1.5, 1.9, 4.0, 4.2}, {1.0, -0.5, 2.0, 0.7, 3.1, 2.2}},
      {{-2, -1.6, 0.5, 0.9}, {0.3, 1.2, -0.8, 0.1}},
      {{0, 0.4, 2.0}, {1.0, 3.0, 0.0}},
  };
  ScopedTempDir dir;
  std::string all = "[";
  std::vector<std::vector<double>> ours;  // value and three derivatives per query
  for (const auto &t : tables) {
    const size_t n = t.x.size();
    const double below = t.x[2] - t.x[1], above = t.x[n - 2] - t.x[n - 3];
    const std::vector<double> q = {t.x[0] - 0.3 * below, t.x[0] - 1.7 * below,
                                   t.x[n - 1] + 0.4 * above, t.x[n - 1] + 2.5 * above};
    std::vector<double> data;
    for (size_t i = 0; i < n; ++i) data.insert(data.end(), {t.x[i], t.y[i]});
    ok([&] {
      const double id = inlineTable(1, 1, data, static_cast<int>(n), 2);
      for (double u : q)
        ours.push_back({qorTable1D(id, 2, u), qorTable1DDer(id, 2, u, 1),
                        qorTable1DDerDer(id, 2, u, 1, 0), qorTable1DDerDerDer(id, 2, u, 1, 0, 0)});
    });
    all += std::string(all.size() > 1 ? "," : "") + "{\"x\":" + json(t.x) + ",\"y\":" + json(t.y) +
           ",\"q\":" + json(q) + "}";
  }
  ASSERT_TRUE(runReference(python, dir, kExtension, all + "]"))
      << std::ifstream(dir.file("out.txt")).rdbuf();
  std::ifstream out(dir.file("out.txt"));
  for (size_t k = 0; k < ours.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "table " << k / 4 << " query " << k % 4);
    for (size_t d = 0; d < 4; ++d) {
      double reference = NAN;
      ASSERT_TRUE(out >> reference);
      EXPECT_NEAR(ours[k][d], reference, 1e-11 * (1 + std::fabs(reference))) << "derivative " << d;
    }
  }
}

}  // namespace
}  // namespace tables_test
