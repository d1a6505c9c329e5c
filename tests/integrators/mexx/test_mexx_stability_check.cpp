// MEXX's stability check after the first midpoint substep of columns 1 and 2:
// a second difference y2 - 2 y1 + y0 beyond twice the first, y1 - y0, halves the
// step, and more than twenty halvings in a row end the run (IDID -6). Weighed by
// tolerances that hold one state far tighter than another it is coupled with, the
// tight state's curvature stood against the loose one's slope: the oscillator
// with ATOL (1e-10, 1e-4) from (1, 0) read as unstable down to steps of 2e-6 and
// was refused from every start. From rest, where the first difference is 0, any
// change of the right-hand side in time read as unstable at any step: a forced
// oscillator, a mass under a growing load and the Prothero-Robinson problem from
// its solution, all from rest, were refused. Each such run now ends at TOUT
// within 50 times its tolerance of the solution, while a stiff decay beside a
// slow one, alone or coupled to it, is still refused under every tolerance,
// also where the last halving leaves the instability just beyond the check.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mexx_fixture.h"
#include "runtime/instance.h"

using namespace mexx_test;

namespace {

int oscillator(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = x[1];
  f[1] = -x[0];
  return 0;
}
void oscillatorAt(double t, double *x) {
  x[0] = std::cos(t);
  x[1] = -std::sin(t);
}
// x'' + x = sin t from rest: x = (sin t - t cos t) / 2.
int forcedOscillator(fint *, double *t, double *x, double *f, double *, fint *) {
  f[0] = x[1];
  f[1] = -x[0] + std::sin(*t);
  return 0;
}
void forcedOscillatorAt(double t, double *x) {
  x[0] = 0.5 * (std::sin(t) - t * std::cos(t));
  x[1] = 0.5 * t * std::sin(t);
}
// x'' = t from rest: x = t^3 / 6.
int growingLoad(fint *, double *t, double *x, double *f, double *, fint *) {
  f[0] = x[1];
  f[1] = *t;
  return 0;
}
void growingLoadAt(double t, double *x) {
  x[0] = t * t * t / 6.0;
  x[1] = 0.5 * t * t;
}
// x' = -1000 (x - cos t) - sin t from 1, beside y' = 0 from 0: x = cos t.
int protheroRobinson(fint *, double *t, double *x, double *f, double *, fint *) {
  f[0] = -1000.0 * (x[0] - std::cos(*t)) - std::sin(*t);
  f[1] = 0.0;
  return 0;
}
void protheroRobinsonAt(double t, double *x) {
  x[0] = std::cos(t);
  x[1] = 0.0;
}
// y1' = -1e8 y1 beside y2' = -y2, and coupled to it.
int stiffBesideSlow(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = -1e8 * x[0];
  f[1] = -x[1];
  return 0;
}
int stiffCoupledToSlow(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = -1e8 * x[0] + x[1];
  f[1] = -x[1];
  return 0;
}

TEST(MexxStabilityCheck, ReadsNoInstabilityIntoStatesHeldApartOrAStartAtRest) {
  struct Case {
    const char *name;
    OdeRhsFn rhs;
    double x0[2], rtol[2], atol[2];
    std::vector<double> starts;
    void (*solution)(double t, double *x);  // of t - T0; null: the run is refused
  };
  const Case cases[] = {
      {"x2 by a wide ATOL", oscillator, {1, 0}, {1e-10, 1e-10}, {1e-10, 1e-4},
       {0.0, 3e8, 1e10}, oscillatorAt},
      {"x1 by a wide ATOL", oscillator, {1, 0}, {1e-10, 1e-10}, {1e-4, 1e-10},
       {0.0, 3e8, 1e10}, oscillatorAt},
      {"forced from rest", forcedOscillator, {0, 0}, {1e-8, 1e-8}, {1e-8, 1e-8}, {0.0},
       forcedOscillatorAt},
      {"a growing load from rest", growingLoad, {0, 0}, {1e-8, 1e-8}, {1e-8, 1e-8}, {0.0},
       growingLoadAt},
      {"Prothero-Robinson from its solution", protheroRobinson, {1, 0}, {1e-6, 1e-6},
       {1e-6, 1e-6}, {0.0}, protheroRobinsonAt},
      {"a stiff decay beside a slow one", stiffBesideSlow, {1, 1}, {1e-6, 1e-6}, {1e-6, 1e-6},
       {0.0}, nullptr},
      {"a stiff decay held tight beside a slow one", stiffBesideSlow, {1, 1}, {1e-6, 1e-6},
       {1e-10, 1e-4}, {0.0}, nullptr},
      {"a stiff decay held loose beside a slow one", stiffBesideSlow, {1, 1}, {1e-6, 1e-6},
       {1e-4, 1e-10}, {0.0}, nullptr},
      {"a stiff decay coupled to a slow one", stiffCoupledToSlow, {0, 1}, {1e-10, 1e-4},
       {1e-10, 1e-4}, {0.0}, nullptr},
  };
  for (const Case &c : cases) {
    for (double t0 : c.starts) {
      SCOPED_TRACE(testing::Message() << c.name << " from T0 = " << t0);
      TestInstance instance(0);
      problems::Problem p = problems::oscillator();
      p.rhs = c.rhs;
      p.x0.assign(c.x0, c.x0 + 2);
      Solver s(p, 1e-6, 1e-6);
      s.rtol.assign(c.rtol, c.rtol + 2);
      s.atol.assign(c.atol, c.atol + 2);
      s.t = t0;
      const double tout = t0 + 20.0;
      for (int calls = 0; calls < 20; ++calls) {
        ASSERT_EQ(s.call(tout), kEntryReadIdid);
        if (s.idid != kIdidTooMuchWork) break;
        s.info[kInfoStart - 1] = 1;
      }
      if (c.solution == nullptr) {
        EXPECT_EQ(s.idid, kIdidErrorTest);
        EXPECT_EQ(dsCurrentRecord()->integrator.mexx.rejectionsInRow, 21);
        EXPECT_EQ(s.t, t0);
        continue;
      }
      if (s.idid != kIdidTstop || s.t != tout) {
        ADD_FAILURE() << "IDID " << s.idid << " at T - T0 = " << s.t - t0;
        continue;
      }
      double x[2];
      c.solution(tout - t0, x);
      for (int i = 0; i < 2; ++i) {
        EXPECT_LE(std::fabs(s.x[i] - x[i]), 50.0 * (c.rtol[i] * std::fabs(x[i]) + c.atol[i]))
            << "x" << i + 1;
      }
    }
  }
}

// A large, slowly decaying state held by a wide ATOL beside a stiff decay held
// loosely: x1' = -x1 from 2e8 (ATOL 1e3), x2' = -1e8 x2 from 1 (ATOL 1), RTOL
// 1e-6 for both.
int slowBesideStiff(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = -x[0];
  f[1] = -1e8 * x[1];
  return 0;
}

// A real instability in states held to different tolerances is reported: the
// confirmation with one tolerance for all states must see what the midpoint
// rule does to the stiff state. On y' = -L y the check's ratio of the second
// difference to the first is 2 hs L, H L in column 1; the first step, TOUT -
// T0, is set so that the 21st halving, the one that ends the run, still finds
// it `ratio` times as large: beyond the 2 of the check, within 4. Confirmed
// only beyond 4 times, or weighed with the first state's wide ATOL (which
// weighs both states alike, so that x1's first difference, twice x2's, stands
// beside it and the ratio reads about 2.2 times smaller), the instability let
// the step through, the stiff state's wide tolerance accepted it, and the run
// went on (to IDID -1 after 500 steps). Here it ends at T0 with IDID -6 after
// 21 halvings in a row, none of them an error-test rejection.
TEST(MexxStabilityCheck, ReportsARealInstabilityInStatesHeldApart) {
  struct Case {
    const char *name;
    double x0[2], rtol[2], atol[2];
    double ratio;  // H L at the 21st halving
  };
  const Case cases[] = {
      {"2.2 times at the last halving", {2e8, 1}, {1e-6, 1e-6}, {1e3, 1}, 2.2},
      {"3.8 times at the last halving", {2e8, 1}, {1e-6, 1e-6}, {1e3, 1}, 3.8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestInstance instance(0);
    problems::Problem p = problems::oscillator();
    p.rhs = slowBesideStiff;
    p.x0.assign(c.x0, c.x0 + 2);
    Solver s(p, 1e-6, 1e-6);
    s.rtol.assign(c.rtol, c.rtol + 2);
    s.atol.assign(c.atol, c.atol + 2);
    const double tout = c.ratio * std::ldexp(1.0, 20) / 1e8;
    ASSERT_EQ(s.call(tout), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidErrorTest);
    EXPECT_EQ(s.t, 0.0);
    EXPECT_EQ(dsCurrentRecord()->integrator.mexx.rejectionsInRow, 21);
    EXPECT_EQ(s.iinfo[kIinfoErrorFails - 1], 0) << "rejected by the error test";
  }
}

}  // namespace
