// Rows that the equality rows fix alone: with as many equality rows as
// variables, x is C^-1 d, and an inequality row met exactly there is missed
// by what reaching that point in doubles leaves, carried through the row's
// combination of the equality rows. Such a row is solved to the bound with
// that rounding; a row contradicted beyond it is error 16. The same with the
// equality rows as pairs of opposite rows (RPLDPI) and through RPLLSQ, and
// rows beside a far part that the equality rows fix only in part. Exact
// points and verdicts by rational arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files/amat.h"
#include "support/message_capture.h"
#include "support/scipy_reference.h"
#include "least_distance_calls.h"

namespace {

using namespace least_distance_test;

// One problem in the three routines' common shape: equality rows C x = d,
// inequality rows G x >= h. RPLDPI gets each equality row as a pair of
// opposite rows; RPLLSQ minimizes 1/2 |x + b|^2 (R = I) with them as its
// constraints. Where d and h are to be built (`point` given), each row of G
// has a code: "a" met exactly at the point x* with C x* = d (h rounded
// down), "m v" held off by v, "x t" contradicted by t times the bound there.
struct Problem {
  char routine;  // 'C' RPLDPC, 'I' RPLDPI, 'L' RPLLSQ
  int n;
  Rows C, G;
  std::vector<double> d, h, b;
  std::vector<double> point;
  std::vector<std::string> codes;
  bool feasible;
  // RPLLSQ's bounds (none where empty).
  std::vector<double> lo, up;
};

// RPLDPI's rows: each equality row as a pair, then G.
std::pair<Rows, std::vector<double>> rowsOf(const Problem &p) {
  Rows G;
  std::vector<double> h;
  for (size_t i = 0; i < p.C.size(); ++i) {
    std::vector<double> minus = p.C[i];
    for (double &v : minus) v = -v;
    G.push_back(p.C[i]);
    G.push_back(minus);
    h.push_back(p.d[i]);
    h.push_back(-p.d[i]);
  }
  G.insert(G.end(), p.G.begin(), p.G.end());
  h.insert(h.end(), p.h.begin(), p.h.end());
  return {G, h};
}

Ldp solveProblem(const Problem &p) {
  if (p.routine == 'C') return ldp(p.n, p.C, p.d, p.G, p.h);
  if (p.routine == 'I') {
    const auto [G, h] = rowsOf(p);
    return ldpi(p.n, G, h);
  }
  Rows A = p.C;
  A.insert(A.end(), p.G.begin(), p.G.end());
  std::vector<double> c;
  for (double v : p.d) c.push_back(-v);
  for (double v : p.h) c.push_back(-v);
  const std::vector<double> lo = p.lo.empty() ? std::vector<double>(p.n, -1e300) : p.lo;
  const std::vector<double> up = p.up.empty() ? std::vector<double>(p.n, 1e300) : p.up;
  return lsq(p.n, static_cast<int>(p.C.size()), identity(p.n), p.b, A, c, lo, up);
}

std::string rowsList(const Rows &rows) {
  std::string s = "[";
  for (const auto &row : rows) s += pythonList(row) + ",";
  return s + "]";
}

// The bound a success is held to, for a row g x >= h at x with the equality
// rows C: the lesser of its own, 2^22 ε (|h| + Σ |g_k| |x_k|), and the one in
// the frame of C (orthonormal rows q: g' = Q g, x' = Q x, and past them the
// parts of g and x beyond C's span), 2^22 ε (|h| + Σ |g'| |x'|) + 8 ε (Σ
// |g_k| |x_k| + Σ_k |g_k| |x'_k|) + 16 ε Σ |g'| |x'|, with the rounding of
// reaching the point C fixes: Σ_k |a_k| 2 ε (|c_k x| + |c_k| |x|), g's part
// in C's span being Σ_k a_k c_k. RPLLSQ's rows carry 8 ε Σ |g| |b| more, the
// rounding of forming them with b.
const std::string kBoundScript = R"(
from fractions import Fraction as F
import math
E = 2.0 ** -52
def down(q):
    f = float(q)
    return math.nextafter(f, -math.inf) if F(f) > q else f
def up(q):
    f = float(q)
    return math.nextafter(f, math.inf) if F(f) < q else f
def solve(M, v):
    n = len(v); A = [list(r) + [v[i]] for i, r in enumerate(M)]
    for k in range(n):
        p = max(range(k, n), key=lambda i: abs(A[i][k]))
        A[k], A[p] = A[p], A[k]
        for i in range(k + 1, n):
            f = A[i][k] / A[k][k]
            A[i] = [a - f * b for a, b in zip(A[i], A[k])]
    x = [F(0)] * n
    for k in reversed(range(n)):
        x[k] = (A[k][n] - sum(A[k][j] * x[j] for j in range(k + 1, n))) / A[k][k]
    return x
def dot(a, b): return sum(u * v for u, v in zip(a, b))
def combination(C, g):
    Cq = [[F(v) for v in r] for r in C]
    M = [[dot(r, s) for s in Cq] for r in Cq]
    return [float(v) for v in solve(M, [dot(r, [F(v) for v in g]) for r in Cq])]
def orthonormal(C):
    Q, keep = [], []
    for r in C:
        v = list(r)
        for _ in range(2):
            for q in Q:
                t = dot(q, v); v = [a - t * c for a, c in zip(v, q)]
        l = math.sqrt(dot(v, v))
        keep.append(l > 16 * E * math.sqrt(dot(r, r)))
        if keep[-1]: Q.append([a / l for a in v])
    return Q, keep
def bound(C, dC, g, h, x, b, solved):
    own = sum(abs(u * v) for u, v in zip(g, x))
    Q, keep = orthonormal(C)
    gp = [dot(q, g) for q in Q]; xp = [dot(q, x) for q in Q]
    gr = [a - sum(c * q[k] for c, q in zip(gp, Q)) for k, a in enumerate(g)]
    xr = [a - sum(c * q[k] for c, q in zip(xp, Q)) for k, a in enumerate(x)]
    framed = sum(abs(u * v) for u, v in zip(gp, xp)) + math.sqrt(dot(gr, gr) * dot(xr, xr))
    reach = sum(abs(g[k]) * abs(v) for k, v in enumerate(xp)) if solved else 0.0
    length = math.sqrt(dot(x, x))
    allow = 0.0
    if C and solved:
        a = combination(C, g)
        allow = sum(abs(ak) * 2 * E * (abs(dot(c, x)) + math.sqrt(dot(c, c)) * length)
                    for ak, c in zip(a, C))
    elif C and math.sqrt(dot(gr, gr)) <= 1e-12 * math.sqrt(dot(g, g)):
        P = [r for r, q in zip(C, keep) if q]
        dP = [v for v, q in zip(dC, keep) if q]
        a = combination(P, g)
        X = [F(v) for v in x]
        for ak, c, dk in zip(a, P, dP):
            r = abs(float(F(dk) - dot([F(v) for v in c], X)))
            allow += abs(ak) * min(r, E * sum(abs(u * v) for u, v in zip(c, x)))
    frame = 2.0 ** 22 * E * (abs(h) + framed) + 8 * E * (own + reach) + 16 * E * framed + allow
    formed = 8 * E * sum(abs(u * v) for u, v in zip(g, b))
    return min(2.0 ** 22 * E * (abs(h) + own), frame) + formed
)";

// Runs the script after the bound's definitions; the numbers it prints.
bool runWithBound(const std::string &script, std::vector<double> &numbers, std::string &text) {
  const std::string python = pythonWithScipy("fractions");
  return !python.empty() && runScipy(python, kBoundScript + script, &numbers, &text);
}

// Builds d and h of every problem that has a point (x* exact: C^-1 d, or the
// point moved onto C x = d along C's rows where C has fewer rows).
bool build(std::vector<Problem> &problems, std::string &text) {
  std::ostringstream script;
  script.precision(17);
  script << "def make(C, pt, G, codes):\n"
            "    P = [F(v) for v in pt]\n"
            "    d = [float(dot([F(v) for v in c], P)) for c in C]\n"
            "    Cq = [[F(v) for v in r] for r in C]\n"
            "    M = [[dot(r, s) for s in Cq] for r in Cq]\n"
            "    y = solve(M, [F(di) - dot(r, P) for di, r in zip(d, Cq)])\n"
            "    X = [p + sum(yi * r[k] for yi, r in zip(y, Cq)) for k, p in enumerate(P)]\n"
            "    x = [float(v) for v in X]\n"
            "    print(*d)\n"
            "    for g, code in zip(G, codes):\n"
            "        gx = dot([F(v) for v in g], X)\n"
            "        w = code.split()\n"
            "        if w[0] == 'a': print(down(gx))\n"
            "        elif w[0] == 'm': print(down(gx - F(float(w[1]))))\n"
            "        else:\n"
            "            b = bound(C, d, g, float(gx), x, [0.0] * len(x), True)\n"
            "            print(up(gx + F(float(w[1]) * b)))\n";
  for (const Problem &p : problems) {
    if (p.point.empty()) continue;
    script << "make(" << rowsList(p.C) << "," << pythonList(p.point) << "," << rowsList(p.G)
           << ",[";
    for (const std::string &c : p.codes) script << "'" << c << "',";
    script << "])\n";
  }
  std::vector<double> numbers;
  if (!runWithBound(script.str(), numbers, text)) return false;
  size_t next = 0;
  for (Problem &p : problems) {
    if (p.point.empty()) continue;
    if (next + p.C.size() + p.G.size() > numbers.size()) return false;
    p.d.assign(numbers.begin() + next, numbers.begin() + next + p.C.size());
    next += p.C.size();
    p.h.assign(numbers.begin() + next, numbers.begin() + next + p.G.size());
    next += p.G.size();
  }
  return next == numbers.size();
}

// For each success, the largest exact miss of a row (equality rows both ways,
// RPLLSQ's bounds among the rows) over the bound above; `ownOnly` problems
// are held to their own bound alone.
bool verdicts(const std::vector<Problem> &problems, const std::vector<Ldp> &results,
              const std::vector<bool> &ownOnly, std::vector<double> &ratios, std::string &text) {
  std::ostringstream script;
  script.precision(17);
  script << "def worst(fixing, dfix, solved, C, d, G, h, b, lo, up, x, own):\n"
            "    X = [F(v) for v in x]\n"
            "    rows = [(c, dk, True) for c, dk in zip(C, d)]\n"
            "    rows += [(g, hk, False) for g, hk in zip(G, h)]\n"
            "    for i, (l, u) in enumerate(zip(lo, up)):\n"
            "        e = [0.0] * len(x); e[i] = 1.0\n"
            "        rows += [(e, l, False), ([-v for v in e], -u, False)]\n"
            "    out = 0.0\n"
            "    for g, hk, eq in rows:\n"
            "        miss = F(hk) - dot([F(v) for v in g], X)\n"
            "        miss = abs(miss) if eq else max(miss, F(0))\n"
            "        if miss == 0: continue\n"
            "        whole = 2.0 ** 22 * E * (abs(hk) + sum(abs(u * v) for u, v in zip(g, x)))\n"
            "        limit = whole if own or eq else bound(fixing, dfix, g, hk, x, b, solved)\n"
            "        out = max(out, float(miss) / limit)\n"
            "    print(out)\n";
  for (size_t k = 0; k < problems.size(); ++k) {
    if (results[k].status != 0) continue;
    const Problem &p = problems[k];
    const std::vector<double> b = p.routine == 'L' ? p.b : std::vector<double>(p.n, 0.0);
    // The rows that fix the point: RPLDPC's and RPLLSQ's equality rows, whose
    // solve's rounding counts; RPLDPI's rows active at the answer, whose
    // residuals count, in the order of the part of x each carries, μ_j |g_j|.
    Rows fixing = p.C;
    std::vector<double> rhs = p.d;
    if (p.routine == 'I') {
      const auto [G, h] = rowsOf(p);
      std::vector<std::pair<double, size_t>> carried;
      for (size_t j = 0; j < G.size(); ++j) {
        double length = 0;
        for (double v : G[j]) length += v * v;
        const double mu = results[k].multipliers[j];
        if (mu > 0) carried.push_back({-mu * std::sqrt(length), j});
      }
      std::stable_sort(carried.begin(), carried.end(),
                       [](const auto &a, const auto &b) { return a.first < b.first; });
      fixing.clear();
      rhs.clear();
      for (const auto &c : carried) {
        fixing.push_back(G[c.second]);
        rhs.push_back(h[c.second]);
      }
    }
    script << "worst(" << rowsList(fixing) << "," << pythonList(rhs) << ","
           << (p.routine == 'I' ? "False" : "True") << "," << rowsList(p.C) << ","
           << pythonList(p.d) << "," << rowsList(p.G) << ","
           << pythonList(p.h) << "," << pythonList(b) << "," << pythonList(p.lo) << ","
           << pythonList(p.up) << "," << pythonList(results[k].x) << ","
           << (ownOnly[k] ? "True" : "False") << ")\n";
  }
  return runWithBound(script.str(), ratios, text);
}

// Solves each problem and holds it to the verdicts above: a feasible one is
// solved, one with a row contradicted beyond the bound is error 16, and no
// success misses a row beyond the bound.
void expectSolvedToTheBound(const std::vector<Problem> &problems,
                            const std::vector<bool> &ownOnly) {
  MessageCapture capture;
  std::vector<Ldp> results;
  for (const Problem &p : problems) {
    results.push_back(solveProblem(p));
    const Ldp &r = results.back();
    SCOPED_TRACE(testing::Message() << "problem " << results.size() - 1 << ", " << p.routine
                                    << ", n " << p.n << ", meq " << p.C.size() << ", mg "
                                    << p.G.size());
    if (p.feasible) {
      EXPECT_EQ(r.status, 0) << "error " << lastError() << ": " << amatGetMessage();
    } else {
      EXPECT_EQ(lastError(), 16) << "a contradicted row solved";
    }
  }
  std::vector<double> ratios;
  std::string text;
  ASSERT_TRUE(verdicts(problems, results, ownOnly, ratios, text)) << text;
  size_t next = 0;
  for (size_t k = 0; k < problems.size(); ++k) {
    if (results[k].status != 0) continue;
    ASSERT_LT(next, ratios.size());
    EXPECT_LE(ratios[next++], 1) << "problem " << k << " (" << problems[k].routine
                                 << ") misses a row beyond its bound";
  }
}

// The shapes as they were once met: RPLDPC with two nearly parallel
// equality rows (1.2e7 and unit size) fixing x at about -7.4e11 and two rows
// met to 2.3e-17 and 3.5e-16 there, whose C^-1 d in doubles misses them by
// about 20 ε of their products; RPLDPI with four such rows as pairs and rows
// of 1e-6 to 3e6 beside them; RPLLSQ, n = 3, with three equality rows; and
// RPLDPC with fewer equality rows than variables. Each once ended with 16;
// each is solved to the bound.
TEST(LeastDistanceFixedRows, TheShapesOnceRefusedAreSolved) {
  if (pythonWithScipy("fractions").empty()) GTEST_SKIP() << "no Python";
  std::vector<Problem> problems;
  problems.push_back({'C', 2,
                      {{-8675413.288973872, -7963402.7360778395},
                       {0.7076658034277967, 0.7065473166454537}},
                      {{0.6762293071530832, -0.7366911999930915},
                       {1.059760789998144, -1.1545143634430246}},
                      {1.1776186941084856e+19, -999119172326.8948},
                      {-1.7321609750563622, -2.7146052054231324},
                      {}, {}, {}, true, {}, {}});
  // RPLDPI: the rows as they came, four pairs among them.
  const Rows pairs = {
      {5655289.087722212, 15139920.305824801, -22929112.239919778, 6373067.616147674},
      {-0.5468182868020443, 0.44066501940695424, -0.02016888147467262, 0.711615990622756},
      {116535.31668811987, -167508.11732347033, 65186.72971699492, -220842.03396239624},
      {345608.48735672707, -5079742.573027424, -2339175.790587138, 3344881.751651321}};
  const double rhs[] = {35394604.710391894, 1.805084093206, -589444.5773429257,
                        6.525580981534078e+21};
  Problem rpldpi{'I', 4, {}, {}, {}, {}, {}, {}, {}, true, {}, {}};
  auto pair = [&](int k) {
    std::vector<double> minus = pairs[k];
    for (double &v : minus) v = -v;
    rpldpi.G.push_back(pairs[k]);
    rpldpi.h.push_back(rhs[k]);
    rpldpi.G.push_back(minus);
    rpldpi.h.push_back(-rhs[k]);
  };
  pair(0);
  pair(1);
  pair(2);
  const Rows rest = {
      {4.7340016382154015e-06, 1.3575522275276588e-07, -2.5680722912932127e-07,
       -4.6256547432897387e-07},
      {0.5464997139227525, -0.46299288405027106, 0.09825257877380186, -0.6908852753366633},
      {0.5464996023290648, -0.46299277618492396, 0.09825247066447321, -0.6908851755994463},
      {0.7790618315351834, 0.3173832705527991, 0.16302795835773234, 0.5155117913413465},
      {0.5464995988188984, -0.4629927774377019, 0.09825246680817144, -0.6908851798361324}};
  const double restRhs[] = {-5.916853648354216e-06, -2.083266950066916, -2.0617451995815594,
                            0.131814077494916, -2.094146032754916};
  for (int k = 0; k < 5; ++k) {
    rpldpi.G.push_back(rest[k]);
    rpldpi.h.push_back(restRhs[k]);
  }
  pair(3);
  rpldpi.G.push_back(
      {-0.32556529716552957, 0.39250056044672543, -0.859732260230244, 0.028477851919041158});
  rpldpi.h.push_back(1.5832829500996335);
  problems.push_back(rpldpi);
  problems.push_back(
      {'L', 3,
       {{-0.7091341037858336, 0.5189948180107926, -0.4772559080051359},
        {0.10843906787896052, -0.23881934890131742, -0.2462383005859972},
        {-0.6909384910801523, 0.5398340716471378, -0.48081511689292294}},
       {{0.7031088788431575, 0.470032125429053, -0.5335800835456334},
        {2561212.3085161513, 1712184.421750229, -1943670.3445675783}},
       {999999998.5200037, -83325161.48113701, 999610987.1202025},
       {0.2236550740852964, 3341156.597650343},
       {-0.6207610778151897, -0.7060460864802038, -0.7187566906030263},
       {}, {}, true, {-1e20, -1e300, -1e300}, {-709134102.6372466, 1e300, 1e300}});
  std::vector<bool> ownOnly(problems.size(), false);
  // RPLDPC, two equality rows fixing a far part of 1e9 along the first in
  // three variables, and five rows orthogonal to it, three met exactly at a
  // point of C x = d, whose rounding in the reflected rows leaves them
  // inconsistent on the one free variable by more than the bound: the rows
  // the active one fixes carry its rounding.
  problems.push_back(
      {'C', 3,
       {{-0.99927282941167517, 0.034049182986074192, -0.017159998180828473},
        {0.5988358471146833, 1.2702420827908834, -0.48939036929665569}},
       {{-0.014090200147449114, -0.72394454269824093, -0.61595379710428544},
        {-0.018511901603967266, -0.22522310848477006, 0.63110597949805103},
        {-0.017953948266709971, -0.81601777886316196, -0.57365075946297439},
        {0.0073722138621498384, 0.61380740301398273, 0.78862406835746479},
        {-0.036649967183086898, -0.88920373225728444, 0.36985177658413221}},
       {1000000000.7519829, -546751748.53102934},
       {-0.96812614663443952, 0.37157237434203461, -0.97748957413266357, 1.0703792009742203,
        -0.1269153457474981},
       {}, {}, {}, true, {}, {}});
  ownOnly.push_back(true);
  expectSolvedToTheBound(problems, ownOnly);
}

// The family of those shapes (n = 2 to 5): as many equality rows as
// variables, the first of size 1 to 1e7 and far part F along it; rows of
// size 0.1 to 10, three in four orthogonal to the far part, half of them met
// exactly at x* = C^-1 d, the others held off by 1e-3 to 1 of their length.
// At F = 1e6 to 1e15 RPLDPC and RPLLSQ once ended with 16 on 5 to 15 % of
// them. Each is solved to the bound, in RPLDPC, RPLDPI (pairs) and RPLLSQ;
// the same problems with a met row asking 5 to 100 times its bound more are
// 16. Beside them, fewer equality rows than variables fixing a far part F u
// only in part, with rows orthogonal to u met exactly or held off: once 16 on
// 2 to 8 in 1,000 at F = 1e9 to 1e15; each is solved.
TEST(LeastDistanceFixedRows, RowsTheEqualityRowsFixAreSolvedToTheRoundingOfReachingThem) {
  if (pythonWithScipy("fractions").empty()) GTEST_SKIP() << "no Python";
  std::mt19937_64 rng(95);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> unit(0, 1);
  auto unitRow = [&](int n) {
    std::vector<double> v(n);
    double length = 0;
    for (double &e : v) {
      e = normal(rng);
      length += e * e;
    }
    for (double &e : v) e /= std::sqrt(length);
    return v;
  };
  auto orthogonal = [](std::vector<double> &g, const std::vector<double> &u) {
    for (int pass = 0; pass < 2; ++pass) {
      double dot = 0;
      for (size_t k = 0; k < g.size(); ++k) dot += g[k] * u[k];
      for (size_t k = 0; k < g.size(); ++k) g[k] -= dot * u[k];
    }
  };
  // mg rows beside the far part along u: orthogonal to it (all, or three in
  // four with sizes 0.1 to 10), even ones met exactly at the point, odd ones
  // held off by 1e-3 to 1 of their size.
  auto addRows = [&](Problem &p, const std::vector<double> &u, int mg, bool allOrthogonal) {
    for (int r = 0; r < mg; ++r) {
      std::vector<double> g = unitRow(p.n);
      if (allOrthogonal || rng() % 4 != 0) orthogonal(g, u);
      const double size = allOrthogonal ? 1.0 : std::pow(10.0, 2 * unit(rng) - 1);
      for (double &v : g) v *= size;
      p.G.push_back(g);
      std::ostringstream code;
      code.precision(17);
      if (r % 2 == 0) {
        code << "a";
      } else {
        code << "m " << size * std::pow(10.0, 3 * unit(rng) - 3);
      }
      p.codes.push_back(code.str());
    }
  };
  std::vector<Problem> problems;
  std::vector<bool> ownOnly;
  for (double F : {1.0, 1e6, 1e9, 1e12, 1e15}) {
    for (int trial = 0; trial < 24; ++trial) {
      const int n = 2 + static_cast<int>(rng() % 4);
      Problem p{'C', n, Rows(n, std::vector<double>(n)), {}, {}, {}, {}, {}, {}, true, {}, {}};
      for (auto &row : p.C)
        for (double &v : row) v = normal(rng);
      const double scale = std::pow(10.0, 7 * unit(rng));
      for (double &v : p.C[0]) v *= scale;
      std::vector<double> u = p.C[0];
      double length = 0;
      for (double v : u) length += v * v;
      for (double &v : u) v /= std::sqrt(length);
      for (int k = 0; k < n; ++k) p.point.push_back(F * u[k] + normal(rng));
      addRows(p, u, 2 + static_cast<int>(rng() % 5), false);
      for (char routine : {'C', 'I', 'L'}) {
        p.routine = routine;
        p.b.clear();
        for (int k = 0; k < n; ++k) p.b.push_back(routine == 'L' ? normal(rng) : 0.0);
        problems.push_back(p);
        ownOnly.push_back(false);
      }
      Problem none = p;
      none.feasible = false;
      std::ostringstream code;
      code << "x " << std::pow(10.0, 0.7 + 1.3 * unit(rng));
      none.codes[0] = code.str();
      for (char routine : {'C', 'I', 'L'}) {
        none.routine = routine;
        problems.push_back(none);
        ownOnly.push_back(false);
      }
    }
    if (F == 1) continue;
    for (int trial = 0; trial < 40; ++trial) {
      const int n = 2 + static_cast<int>(rng() % 4), meq = 1 + static_cast<int>(rng() % (n - 1));
      Problem p{'C', n, Rows(meq, std::vector<double>(n)), {}, {}, {}, {}, {}, {}, true, {}, {}};
      const std::vector<double> u = unitRow(n);
      p.C[0] = u;
      for (int i = 1; i < meq; ++i)
        for (double &v : p.C[i]) v = normal(rng);
      for (int k = 0; k < n; ++k) p.point.push_back(F * u[k] + normal(rng));
      addRows(p, u, 1 + static_cast<int>(rng() % 5), true);
      p.b.assign(n, 0.0);
      for (char routine : {'C', 'I'}) {
        p.routine = routine;
        problems.push_back(p);
        ownOnly.push_back(true);
      }
    }
  }
  std::string text;
  ASSERT_TRUE(build(problems, text)) << text;
  expectSolvedToTheBound(problems, ownOnly);
}

}  // namespace
