// Rows beside a far part of x in any direction, held to the bound in the frame
// of the rows that fix it; feasible problems with far parts, which the first
// result of the dual misses and the refinement solves; and the components of
// RPLLSQ's answer that the rows decide alone, exact. Verdicts on stored doubles
// by exact rational arithmetic or by data built to be exact.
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

// A far part F u of x (u a random unit vector, n = 2 to 5), fixed by u x = F
// (RPLDPC), by u x >= F and -u x >= -F (RPLDPI), or by b = -F u with R = I
// (RPLLSQ), and two unit rows g x >= h, -g x >= -(h - δ) with g ⟂ u: a
// contradiction for δ > 0, room for δ < 0.
struct FarPair {
  char routine;
  double F, h, low;  // low = h - δ
  std::vector<double> u, g;
};

FarPair farPair(std::mt19937_64 &rng, char routine, double F, bool room) {
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> unit(0, 1);
  const int n = 2 + static_cast<int>(rng() % 4);
  FarPair p{routine, F, normal(rng), 0, std::vector<double>(n), std::vector<double>(n)};
  double length = 0;
  for (double &v : p.u) {
    v = normal(rng);
    length += v * v;
  }
  for (double &v : p.u) v /= std::sqrt(length);
  for (double &v : p.g) v = normal(rng);
  for (int pass = 0; pass < 2; ++pass) {
    double dot = 0;
    for (int k = 0; k < n; ++k) dot += p.g[k] * p.u[k];
    for (int k = 0; k < n; ++k) p.g[k] -= dot * p.u[k];
  }
  length = 0;
  for (double v : p.g) length += v * v;
  for (double &v : p.g) v /= std::sqrt(length);
  const double delta = std::pow(10.0, -9 + 8 * unit(rng));
  p.low = p.h + (room ? delta : -delta);
  return p;
}

Ldp solveFarPair(const FarPair &p) {
  const int n = static_cast<int>(p.u.size());
  std::vector<double> minusU = p.u, minusG = p.g;
  for (double &v : minusU) v = -v;
  for (double &v : minusG) v = -v;
  switch (p.routine) {
    case 'C':
      return ldp(n, {p.u}, {p.F}, {p.g, minusG}, {p.h, -p.low});
    case 'I':
      return ldpi(n, {p.u, minusU, p.g, minusG}, {p.F, -p.F, p.h, -p.low});
    default: {
      std::vector<double> b(n);
      for (int k = 0; k < n; ++k) b[k] = -p.F * p.u[k];
      return lsq(n, 0, identity(n), b, {p.g, minusG}, {-p.h, p.low},
                 std::vector<double>(n, -kFree), std::vector<double>(n, kFree));
    }
  }
}

// For successes: the larger exact miss of the pair g x >= h, -g x >= -low,
// over the bound they are held to, with the frame of the rows fixing F u:
//   2^22 ε (|h| + |x - (u x) u| + |g u| |u x|) + 8 ε (Σ_k |g_k| |z_k| + r)
//   + 8 ε Σ_k |g_k| |b_k|,
// z = x + b the coordinates the routine solves in (b = -F u for RPLLSQ, whose
// rows carry the rounding of forming them with b; 0 otherwise), r = |g_1| |u
// x| where RPLDPC's reflection pivots on x1.
std::string verdictScript(const std::vector<FarPair> &pairs, const std::vector<Ldp> &results) {
  std::ostringstream script;
  script << "from fractions import Fraction as F\n"
            "import math\n"
            "E = 2.0 ** -52\n"
            "def ratio(kind, Fv, h, low, u, g, x):\n"
            "    X = [F(v) for v in x]; U = [F(v) for v in u]; G = [F(v) for v in g]\n"
            "    gx = sum(a * b for a, b in zip(G, X))\n"
            "    miss = max(F(h) - gx, gx - F(low), F(0))\n"
            "    ux = sum(a * b for a, b in zip(U, X)); uu = sum(a * a for a in U)\n"
            "    perp = math.sqrt(float(sum(v * v for v in X) - ux * ux / uu))\n"
            "    gu = abs(float(sum(a * b for a, b in zip(G, U))))\n"
            "    b = [-Fv * v for v in u] if kind == 'L' else [0.0] * len(u)\n"
            "    own = sum(abs(a) * abs(v + w) for a, v, w in zip(g, x, b))\n"
            "    reach = abs(g[0]) * abs(float(ux)) if kind == 'C' else 0.0\n"
            "    formed = sum(abs(a) * abs(w) for a, w in zip(g, b))\n"
            "    bound = (2.0 ** 22 * E * (abs(h) + perp + gu * abs(float(ux)))\n"
            "             + 8 * E * (own + reach) + 8 * E * formed)\n"
            "    print(float(miss) / bound)\n";
  script.precision(17);
  for (size_t p = 0; p < pairs.size(); ++p) {
    if (results[p].status != 0) continue;
    const FarPair &f = pairs[p];
    script << "ratio('" << f.routine << "'," << f.F << "," << f.h << "," << f.low << ","
           << pythonList(f.u) << "," << pythonList(f.g) << "," << pythonList(results[p].x)
           << ")\n";
  }
  return script.str();
}

// x1 + x2 = 1e12 beside x1 - x2 >= 1 and x1 - x2 <= 0.5 once passed with x1 -
// x2 = 0.545: the row weights the far part (1e12, 1e12) / 2 by 1 and -1,
// products of the far size that cancel, and the bound and the relaxed
// attempt's lowering took them as the row's size. The same as four rows of
// RPLDPI, and beside x1 + x2 + x3 = 3e12. Random far parts in any direction
// (F 1e6 to 1e12) beside unit rows g ⟂ u that contradict each other by δ
// from 1e-9 to 0.1 were accepted up to 0.082 at 1e12, 700 times the rounding
// of x there. Every such success meets the pair to its bound in the frame
// (exact rational verdicts), and every pair with room is solved.
TEST(LeastDistanceFrame, AFarPartInAnyDirectionDecidesNoRowBeyondTheBound) {
  MessageCapture capture;
  struct Named {
    const char *name;
    Ldp result;
  };
  const Named named[] = {
      {"RPLDPC: x1 + x2 = 1e12, x1 - x2 >= 1, x1 - x2 <= 0.5",
       ldp(2, {{1, 1}}, {1e12}, {{1, -1}, {-1, 1}}, {1, -0.5})},
      {"RPLDPI: x1 + x2 >= 1e12, x1 + x2 <= 1e12, x1 - x2 >= 1, x1 - x2 <= 0.5",
       ldpi(2, {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}, {1e12, -1e12, 1, -0.5})},
      {"RPLDPC: x1 + x2 + x3 = 3e12, x1 - x2 >= 1, x1 - x2 <= 0.5",
       ldp(3, {{1, 1, 1}}, {3e12}, {{1, -1, 0}, {-1, 1, 0}}, {1, -0.5})},
  };
  for (const Named &c : named) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result.status, 1) << "x = (" << c.result.x[0] << ", " << c.result.x[1] << ")";
    EXPECT_EQ(lastError(), 16);
  }

  const std::string python = pythonWithScipy("fractions");
  if (python.empty()) GTEST_SKIP() << "no Python";
  std::mt19937_64 rng(89);
  std::vector<FarPair> pairs;
  std::vector<Ldp> results;
  for (char routine : {'C', 'I', 'L'}) {
    for (double F : {1e6, 1e9, 1e12}) {
      for (int k = 0; k < 60; ++k) {
        pairs.push_back(farPair(rng, routine, F, k % 2 == 1));
        results.push_back(solveFarPair(pairs.back()));
      }
    }
  }
  for (size_t p = 0; p < pairs.size(); ++p) {
    if (pairs[p].low > pairs[p].h) {
      EXPECT_EQ(results[p].status, 0) << pairs[p].routine << " at " << pairs[p].F << ", room "
                                      << pairs[p].low - pairs[p].h << ": " << amatGetMessage();
    }
  }
  std::vector<double> ratios;
  std::string text;
  ASSERT_TRUE(runScipy(python, verdictScript(pairs, results), &ratios, &text)) << text;
  size_t next = 0;
  for (size_t p = 0; p < pairs.size(); ++p) {
    if (results[p].status != 0) continue;
    ASSERT_LT(next, ratios.size());
    EXPECT_LE(ratios[next++], 1) << pairs[p].routine << " at " << pairs[p].F << ": δ "
                                 << pairs[p].h - pairs[p].low << " accepted";
  }
  EXPECT_EQ(next, ratios.size());
}

// Fourteen rows in eight variables with no common point: four nearly
// parallel rows fix a far part of about 1e9, and a pair beside it asks g x >=
// -0.035 and g x <= -0.064, a contradiction of 0.028 of the rows' size. The
// pair's products in the frame of the active rows went from 0.035 to 1.2e8
// with the order in which the rows are reflected; reflected by their
// numbers, the far part was spread over the leading coordinates and the row
// passed missed by 0.0294. The frame is that of the rows in the order of the
// part of x each carries, the far rows first: error 16.
TEST(LeastDistanceFrame, RowsAreHeldInTheFrameOfTheRowsThatCarryTheFarPart) {
  MessageCapture capture;
  const Rows G = {
      {0.3784226898851399, 0.18188518236911425, -0.039131664717880904, -0.27563138534402715,
       0.020207916235687916, -0.46582596631363554, 0.7032447513645153, 0.18508033215884745},
      {-0.38708837994701245, 0.46954167860563734, -0.2549234177995942, 0.26486714228908187,
       0.5783407492422221, 0.1999929624560895, 0.2224021256207372, 0.26573432862268065},
      {-15096.933591814623, -5411.911690732671, 8381.65096583536, -9314.866806321332,
       2409.7510270928865, -4179.449030308483, 1638.7014350647862, -4356.545368080085},
      {-0.3870883728326271, 0.4695416771342353, -0.2549234125078564, 0.264867156196002,
       0.5783407488910995, 0.19999297145616377, 0.22240211585360056, 0.265734330694498},
      {-0.38708837993555395, 0.46954167861142543, -0.25492341779686034, 0.2648671422743711,
       0.5783407492457547, 0.1999929624593976, 0.222402125604111, 0.26573432863915597},
      {0.6058036939677476, 0.5593450016334834, 0.022084392847352263, -0.17137184864082675,
       0.1255524458790763, -0.000737016389644046, -0.4783493843056733, 0.2137684010410934},
      {2.2176925528554594e-08, 3.923637484963596e-08, -2.308070271938055e-09,
       1.929926116186738e-08, 9.983572887339115e-09, -7.555926110293696e-08,
       -2.503698123366904e-08, -2.382504215087243e-09},
      {0.2447323515266636, -0.38465379310027076, -0.24823623016227586, -0.20802931063848515,
       -0.06118475699245116, 0.42086021787585687, 0.1510298685065649, 0.6953942743940681},
      {-0.29439787630065045, 0.2370032174568602, -0.24010758163173718, 0.11410906291754036,
       -0.4299156251753252, 0.29657259875219666, 0.23601226812603457, -0.6767586678730353},
      {0.27187825977940056, -0.14231397024251305, 0.36885329693463065, 0.5406160778858152,
       -0.05209294484115689, -0.26707951976264394, -0.617850766575953, -0.14739651579188853},
      {-0.28268327257003534, -0.25893705552933505, 0.11864137035069378, -0.4317369930617534,
       -0.2333476316732196, 0.5862475884513931, 0.2995532316260145, 0.40583207364134594},
      {-0.2447323515266636, 0.38465379310027076, 0.24823623016227586, 0.20802931063848515,
       0.06118475699245116, -0.42086021787585687, -0.1510298685065649, -0.6953942743940681},
      {0.38708837994701245, -0.46954167860563734, 0.2549234177995942, -0.26486714228908187,
       -0.5783407492422221, -0.1999929624560895, -0.2224021256207372, -0.26573432862268065},
      {0.12096886001157857, -0.45267197175698026, -0.29596100376019135, 0.1816574275444244,
       0.13666116045141768, -0.5575291529961864, 0.07590497863636106, 0.5697242220285087}};
  const std::vector<double> h = {-3.0532932724220694,  1000000000.1621652, -1536587942891.728,
                                 999999999.027087,     1000000000.159239,  -0.023231310800788402,
                                 -1.894185081857642e-07, -0.03503826012353217, -0.9258646565950981,
                                 -383022297.6568448,   -0.05959602873703632, 0.06443535006598089,
                                 -1000000000.1621652, -0.34140162687319725};
  const Ldp r = ldp(8, {}, {}, G, h);
  EXPECT_EQ(r.status, 1) << "row 11 missed by " << [&] {
    long double gx = 0;
    for (int k = 0; k < 8; ++k) gx += static_cast<long double>(G[11][k]) * r.x[k];
    return static_cast<double>(h[11] - gx);
  }();
  EXPECT_EQ(lastError(), 16);
}

// Data built so that every row is met exactly at a known point: small
// integers over powers of two, whose products and sums are exact in doubles;
// where a far part and a unit part meet in one row, the right-hand side is
// their exact sum rounded towards the side the point meets.
double smallRational(std::mt19937_64 &rng, int range, int bits) {
  return std::ldexp(static_cast<double>(static_cast<int>(rng() % (2 * range + 1)) - range), -bits);
}
// a + b rounded down (up: upward) with the rounding of the sum seen exactly.
double sumRounded(double a, double b, bool upward) {
  const double sum = a + b, back = sum - a;
  const double error = (a - (sum - back)) + (b - back);
  if (upward) return error > 0 ? std::nextafter(sum, HUGE_VAL) : sum;
  return error < 0 ? std::nextafter(sum, -HUGE_VAL) : sum;
}

// RPLDPC: one or two equality rows fixing the leading variables at 1e8 to
// 1e13 and weighting the free ones by about 1e-3; one to six inequality rows
// on the free variables, active or held off at a point they meet exactly
// (the fixed part follows from the equality rows for any free part). More
// rows are active than free variables about half the time.
struct Slanted {
  int n;
  Rows C, G;
  std::vector<double> d, h;
};
Slanted slanted(std::mt19937_64 &rng) {
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> unit(0, 1);
  const int k = 1 + static_cast<int>(rng() % 2), free = 1 + static_cast<int>(rng() % 4);
  Slanted p{k + free, Rows(k, std::vector<double>(k + free)), {}, {}, {}};
  std::vector<double> y(p.n);
  for (int i = 0; i < k; ++i) y[i] = (rng() % 2 ? 1 : -1) * std::pow(10.0, 8 + 5 * unit(rng));
  for (int i = k; i < p.n; ++i) y[i] = smallRational(rng, 32, 3);
  for (auto &row : p.C) {
    for (int j = 0; j < p.n; ++j) row[j] = j < k ? normal(rng) : 1e-3 * normal(rng);
    long double sum = 0;
    for (int j = 0; j < p.n; ++j) sum += static_cast<long double>(row[j]) * y[j];
    p.d.push_back(static_cast<double>(sum));
  }
  const int mg = 1 + static_cast<int>(rng() % 6);
  for (int r = 0; r < mg; ++r) {
    std::vector<double> g(p.n, 0.0);
    double gy = 0;
    for (int j = k; j < p.n; ++j) gy += (g[j] = smallRational(rng, 32, 4)) * y[j];
    p.G.push_back(g);
    p.h.push_back(rng() % 2 ? gy : gy - 1 - std::fabs(smallRational(rng, 64, 4)));
  }
  return p;
}

// RPLDPI: one or two far rows in all variables, active at a point whose far
// part (1e9 to 1e100) lies on the leading one or two variables, beside unit
// rows on the others, active or held off, some both ways with a little room;
// the far rows alone or both ways.
struct FarActive {
  int n;
  Rows G;
  std::vector<double> h;
};
FarActive farActive(std::mt19937_64 &rng) {
  std::uniform_real_distribution<double> unit(0, 1);
  const int n = 2 + static_cast<int>(rng() % 4), far = n == 2 ? 1 : 1 + static_cast<int>(rng() % 2);
  const int e = 30 + static_cast<int>(rng() % 300);
  FarActive p{n, {}, {}};
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) {
    y[i] = i < far ? std::ldexp(static_cast<double>(1 + rng() % 31) * (rng() % 2 ? 1 : -1), e)
                   : smallRational(rng, 32, 3);
  }
  auto add = [&](const std::vector<double> &g, bool upward) {
    double big = 0, small = 0;
    for (int i = 0; i < n; ++i) (i < far ? big : small) += g[i] * y[i];
    std::vector<double> row = g;
    if (upward) {
      for (double &v : row) v = -v;
      p.h.push_back(-sumRounded(big, small, true));
    } else {
      p.h.push_back(sumRounded(big, small, false));
    }
    p.G.push_back(row);
  };
  for (int r = 0, rows = 1 + static_cast<int>(rng() % 2); r < rows; ++r) {
    std::vector<double> a(n);
    for (double &v : a) v = smallRational(rng, 16, 3);
    a[0] = a[0] == 0 ? 1 : a[0];
    add(a, false);
    if (rng() % 2 == 0) add(a, true);
  }
  for (int r = 0, rows = 1 + static_cast<int>(rng() % 4); r < rows; ++r) {
    std::vector<double> g(n, 0.0);
    double gy = 0;
    for (int i = far; i < n; ++i) gy += (g[i] = smallRational(rng, 16, 3)) * y[i];
    const int kind = static_cast<int>(rng() % 3);
    p.G.push_back(g);
    p.h.push_back(kind == 0 ? gy : gy - 0.25 - std::fabs(smallRational(rng, 64, 4)));
    if (kind == 2) {
      std::vector<double> minus = g;
      for (double &v : minus) v = -v;
      p.G.push_back(minus);
      p.h.push_back(-gy - std::ldexp(1.0, -static_cast<int>(rng() % 14)));
    }
  }
  return p;
}

// Feasible rows beside a far part, which the dual's first result misses
// beyond the bound in the frame: RPLDPC with equality rows fixing a far part
// and weighting the free variables by 1e-3 (16 on 8 of 1,000 once: a result
// missed one row by 20 ε of its share), RPLDPI with far rows active beside
// unit rows (16 on 373 of 1,000), and the two named cases: x1 + x2 >= 1e15,
// x1 + x2 <= 1e15, x2 >= 1, x2 <= 1.001, met by (1e15 - 1, 1); RPLLSQ with b
// = (-10, -2e18) and x <= (1, 1e18), answered (1, 1e18). Every one is solved.
// The RPLDPC family also holds the share term of the bound at 8 ε of the
// share and of its fixed part: with 2 ε, or without the fixed part's share,
// trial 3410 among others ends with 16.
TEST(LeastDistanceFrame, FeasibleRowsBesideAFarPartAreSolved) {
  MessageCapture capture;
  {
    const Ldp r = ldpi(2, {{1, 1}, {-1, -1}, {0, 1}, {0, -1}}, {1e15, -1e15, 1, -1.001});
    ASSERT_EQ(r.status, 0) << amatGetMessage();
    EXPECT_GE(r.x[1], 1);
    EXPECT_LE(r.x[1], 1.001);
    EXPECT_NEAR(r.x[0] + r.x[1], 1e15, 0.25);
  }
  {
    const Ldp r = lsq(2, 0, identity(2), {-10, -2e18}, {}, {}, {-kFree, -kFree}, {1, 1e18});
    ASSERT_EQ(r.status, 0) << amatGetMessage();
    EXPECT_EQ(r.x, (std::vector<double>{1, 1e18}));
  }
  std::mt19937_64 rng(890);
  int refused = 0;
  for (int trial = 0; trial < 5000 && refused < 5; ++trial) {
    const Slanted p = slanted(rng);
    const Ldp r = ldp(p.n, p.C, p.d, p.G, p.h);
    if (r.status == 0) continue;
    ++refused;
    ADD_FAILURE() << "slanted trial " << trial << ": error " << lastError();
  }
  for (int trial = 0; trial < 1000 && refused < 10; ++trial) {
    const FarActive p = farActive(rng);
    const Ldp r = ldpi(p.n, p.G, p.h);
    if (r.status == 0) continue;
    ++refused;
    ADD_FAILURE() << "far active rows, trial " << trial << ": error " << lastError();
  }
}

// Feasible rows whose answers the refinement reaches only with what it does
// beyond one correction: a far part of 1.3e37 that three rows fix beside unit
// rows on the other components (eight passes; one leaves 16), x1 >= 0 and x1
// <= 0 beside rows of 1e83 and 5e98 that weight x1 too (the component set
// exactly by its own rows; else dust in x1 misses them), and a far part of
// 1.3e40 beside unit rows (residuals with the products' rounding errors;
// without them 16). Each is solved, every row met to its bound as given.
TEST(LeastDistanceFrame, RefinementReachesTheAnswersItIsFor) {
  MessageCapture capture;
  struct Case {
    const char *name;
    Rows G;
    std::vector<double> h;
  };
  const Case cases[] = {
      {"far part of 1.3e37",
       {{-0.5, 1.5, -1}, {0.5, -1.5, 1}, {-1.25, 0.125, -1.25}, {0, -1.375, -0.625},
        {0, -1.5, -1.625}, {-0.0, 1.5, 1.625}, {0, -1.875, 1.5}, {-0.0, 1.875, -1.5}},
       {-1.3292279957849161e+37, 1.3292279957849159e+37, -3.3230699894622902e+37, 0.46875,
        -5.859375, 2.671630859375, 6.203125, -8.828125}},
      {"x1 >= 0, x1 <= 0 beside rows of 1e83 and 5e98",
       {{-6.0708402882054033e+82, -1.821252086461621e+83, 9.7133444611286454e+83},
        {0, 5.4681268119575298e+98, -2.7340634059787649e+98},
        {-1.125, 0.625, 0},
        {1, 0, 0},
        {-1, -0.0, -0.0}},
       {1.1686367554795401e+84, -2.0505475544840737e+98, -1.21875, 0, -0.0}},
      {"far part of 1.3e40",
       {{-1.75, 1.875, -1.125, 0.625}, {1.75, -1.875, 1.125, -0.625},
        {-0.875, -1.25, 0.625, 0.875}, {0, 1.25, -1.25, -1.375}, {0, 0.875, -2, -0.5},
        {-0.0, -0.875, 2, 0.5}, {0, -1.75, 1.625, 0.5}, {-0.0, 1.75, -1.625, -0.5}},
       {-1.3100871126456133e+40, 1.3100871126456131e+40, -6.5504355632280654e+39, -12.203125,
        -10.640625, 9.1875, 8.34375, -11.6572265625}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.G[0].size());
    const Ldp r = ldpi(n, c.G, c.h);
    ASSERT_EQ(r.status, 0) << "error " << lastError();
    for (size_t j = 0; j < c.G.size(); ++j) {
      long double gx = 0, products = 0;
      for (int k = 0; k < n; ++k) {
        gx += static_cast<long double>(c.G[j][k]) * r.x[k];
        products += std::fabs(static_cast<long double>(c.G[j][k]) * r.x[k]);
      }
      EXPECT_LE(c.h[j] - gx, 4194304 * DBL_EPSILON * (std::fabs(c.h[j]) + products))
          << "row " << j;
    }
  }
}

// RPLLSQ with R diagonal and bounds only: each component is min 1/2 (R_ii x_i
// + b_i)^2 within its bounds, x_i = -b_i / R_ii clamped to them. With a
// component of b far out, z = R x + b carries its rounding, and x came back
// with components far from their own: b = (-0.1413, 6.46e70), x1 >= 0.1966,
// x2 <= -1.008e71 gave x1 = 1.2e55 (64 of 817 successes once had a component
// off by more than 100 times its size). Every component is the bound where
// one is active, and within 2 units in the last place of -b_i / R_ii where
// none is; its bounds' multipliers R_ii z_i where active, 0 where not.
TEST(Lsq, BoundsAloneGiveEachComponentItsOwnRounding) {
  MessageCapture capture;
  {
    const Ldp r = lsq(2, 0, identity(2), {-0.1413, 6.46e70}, {}, {}, {0.1966, -1e300},
                      {1e300, -1.008e71});
    ASSERT_EQ(r.status, 0) << amatGetMessage();
    EXPECT_EQ(r.x, (std::vector<double>{0.1966, -1.008e71}));
  }
  std::mt19937_64 rng(891);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> unit(0, 1);
  int wrong = 0;
  for (int trial = 0; trial < 1000 && wrong < 5; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 5);
    std::vector<double> R(n * n, 0.0), b(n), lo(n), up(n);
    for (int i = 0; i < n; ++i) {
      const int e = static_cast<int>(rng() % 7) - 3;
      R[i + i * n] = (rng() % 4 == 0 ? -1 : 1) * std::ldexp(1 + unit(rng), e);
      b[i] = normal(rng);
    }
    for (int far = 0, count = 1 + static_cast<int>(rng() % 2); far < count; ++far) {
      b[rng() % n] = (rng() % 2 ? 1 : -1) * std::pow(10.0, 6 + 94 * unit(rng));
    }
    for (int i = 0; i < n; ++i) {
      const double free = -b[i] / R[i + i * n], size = std::fabs(free) + 1;
      switch (rng() % 5) {
        case 0:  // the lower bound active
          lo[i] = free + (0.01 + 2 * unit(rng)) * size;
          up[i] = lo[i] + (0.1 + 2 * unit(rng)) * size;
          break;
        case 1:  // the upper bound active
          up[i] = free - (0.01 + 2 * unit(rng)) * size;
          lo[i] = up[i] - (0.1 + 2 * unit(rng)) * size;
          break;
        case 2:  // held off by both
          lo[i] = free - (0.01 + 2 * unit(rng)) * size;
          up[i] = free + (0.01 + 2 * unit(rng)) * size;
          break;
        case 3:  // one bound, the other one beyond every scale here
          lo[i] = rng() % 2 ? free + (0.01 + unit(rng)) * size : -1e300;
          up[i] = lo[i] == -1e300 ? free - (0.01 + unit(rng)) * size : 1e300;
          break;
        default:  // fixed
          lo[i] = up[i] = free + (unit(rng) - 0.5) * size;
      }
    }
    const Ldp r = lsq(n, 0, R, b, {}, {}, lo, up);
    std::ostringstream fault;
    if (r.status != 0) fault << "error " << lastError();
    for (int i = 0; i < n && r.status == 0; ++i) {
      const double rii = R[i + i * n], free = -b[i] / rii;
      const double expected = std::min(std::max(free, lo[i]), up[i]);
      const bool bound = expected != free;
      if (bound ? r.x[i] != expected
                : !(std::fabs(r.x[i] - free) <= 2 * (std::nextafter(std::fabs(free), HUGE_VAL) -
                                                    std::fabs(free)))) {
        fault << "x" << i << " = " << r.x[i] << " for " << expected << "; ";
      }
      // Multipliers: constraints (none), lower bounds, upper bounds.
      const double gradient = rii * (rii * expected + b[i]);
      const double lower = bound && free < lo[i] ? gradient : 0;
      const double upper = bound && free > up[i] ? -gradient : 0;
      const double slack = 1e-9 * std::fabs(gradient);
      if (!(std::fabs(r.multipliers[i] - lower) <= slack &&
            std::fabs(r.multipliers[n + i] - upper) <= slack)) {
        fault << "multipliers of x" << i << " (" << r.multipliers[i] << ", "
              << r.multipliers[n + i] << ") for (" << lower << ", " << upper << "); ";
      }
    }
    if (!fault.str().empty()) {
      ++wrong;
      ADD_FAILURE() << "trial " << trial << ", n " << n << ": " << fault.str();
    }
  }
}

}  // namespace
