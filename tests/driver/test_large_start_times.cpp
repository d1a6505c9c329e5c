// Runs that start far from t = 0, as on a time axis in seconds or milliseconds
// since 1970, over [T0, T0 + 20] at rtol = atol = 1e-6: van der Pol's oscillator
// in its usual form with mu = 10 from (2, 0), the linear oscillator x1' = x2,
// x2' = -x1 from (1, 0), y' = -y from 1, and a stiff linear pair with the
// eigenvalues -0.1 and -1000 (support/problems). The methods' stop and output
// tests count a time within a multiple of the unit roundoff of |T| as reached, a
// time unit and more at 1e12; there they once returned states of other times as
// successes (LSODE1 1.94476 from 1e11 against 1.93936), NaN through the driver
// (DOPRI), or states of 1e30 (DEABM). Far from zero a step also moves T by
// (T + H) - T, which differs from H by up to half a spacing of doubles; a state
// advanced by H while T moved by another amount drifted from its time (the
// oscillator from 1e12 5.2e-3 off with DASSL, from 1e14 0.3 off with LSODE2).
// Each run, through the entry as the driver calls it and through the
// whole driver run with an output point every 0.1, either fails with a message
// or ends at T0 + 20 with each state within 1e-3 max(1, |reference|) of the
// solution (van der Pol: y1 within 1e-3), and a driver run that ends made each of
// its 201 output points (from 1e11 the driver once merged them in pairs), but
// for those an FMU passes over, closer ahead than the method can start towards.
//
// The fixed-step methods, with steps of 0.01, either fail with a message or end
// within 1e-3 of their own run from T0 = 0: they once snapped a grid point within
// 1e-9 |TOUT| of TOUT onto it (100 time units at 1e11, so one step went to TOUT),
// and from 1e14, where doubles lie 0.0156 apart, stepped by other amounts than
// asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "driver/integrator_dispatch.h"
#include "support/driver_fixture.h"
#include "support/problems/problem.h"

namespace {

constexpr double kSpan = 20.0;
constexpr double kTolerance = 1e-6;  // rtol = atol
constexpr double kAbsolute = std::numeric_limits<double>::infinity();  // a floor
constexpr double kBound = 1e-3;  // of |y - solution|: absolute on van der Pol, else
                                 // relative with floor 1

// The variable-step methods: DEABM, LSODE1, LSODE2, LSODAR, DOPRI5, DOPRI8,
// GRK4T, DASSL, ODASSL, MEXX and IDASSL.
const int32_t kMethods[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15};
const int32_t kFixedStepMethods[] = {11, 12, 13, 14};
const double kStarts[] = {0.0, 1e11, 1e12, 1e14};
// Seconds since 1970, and the spacings of doubles from 1.5e-5 to 0.0156.
const double kProblemStarts[] = {0.0, 1.7e9, 1e11, 1e12, 1e13, 1e14, -1e12};
constexpr double kFixedStep = 0.01;
constexpr int32_t kOutputPoints = 201;

// A problem of the table with its solution at t = 20, the states the bound
// covers, and the floor of its relative form (van der Pol: y1, which is back on
// a slow branch there, within kBound absolute).
struct Case {
  problems::Problem problem;
  std::vector<double> solution;
  int checked;
  double floor;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const problems::Problem &p : {problems::usualVanDerPol(), problems::oscillator(),
                                     problems::decay(), problems::stiffLinear()}) {
    Case c{p, {}, p.n, 1.0};
    if (p.exact != nullptr) {
      c.solution.resize(p.n);
      p.exact(kSpan, p.n, c.solution.data());
    } else {
      c.solution = *problems::referenceAt(p, kSpan);
      c.checked = 1;
      c.floor = kAbsolute;
    }
    all.push_back(c);
  }
  return all;
}

// What a run sets apart from the driver's defaults: the states' nominal values,
// by which the driver divides them (a negative one holds its state by ATOL
// alone); RTOL and ATOL handed to the method in place of the driver's (none
// where empty); the experiment's first step (0: the method's own); through the
// entry, one step per call (INFO(3)); and the model's states as multiples of
// the problem's (1 where empty).
struct RunSetup {
  std::vector<double> scale;
  std::vector<double> rtol, atol;
  double firstStep;
  bool oneStep;
  std::vector<double> stateScale;
};
const RunSetup kPlain = {{}, {}, {}, 0.0, false, {}};

// A run of the problem as in an FMU (embedded) or as in the standalone program.
// A fixed-step method runs as in the standalone program, where its calls span
// ten steps to each output point, without time events.
void startRun(DriverFixture &f, const problems::Problem &p, int32_t method, double t0,
              bool embedded = true, double tolerance = kTolerance,
              const RunSetup &setup = kPlain) {
  FixtureModel::current().followProblem(p, setup.stateScale);
  ASSERT_EQ(f.init(), 0) << DriverFixture::all();
  const bool fixedStep = methodIsFixedStep(method);
  f.record().embedded = embedded && !fixedStep ? 1 : 0;
  if (fixedStep) f.settings().maxFixedStep = kFixedStep;
  DriverState &d = f.driver();
  std::copy(setup.scale.begin(), setup.scale.end(), f.real(d.vec.scale));
  f.settings().method.h0 = setup.firstStep;
  startFixtureRun(f, t0, t0 + kSpan, 0.1, tolerance, method);
  if (fixedStep) dsTimeRecord()->nextTimeEvent = 1e37;
  std::copy(setup.rtol.begin(), setup.rtol.end(), f.real(d.vec.RTOL));
  std::copy(setup.atol.begin(), setup.atol.end(), f.real(d.vec.ATOL));
}

// The fixture model with the problem's states.
FixtureConfig statesOf(const problems::Problem &p) {
  FixtureConfig config;
  config.states = std::max<int32_t>(2, p.n);
  return config;
}

// How a run ended: failed, or at T with the states y, after `points` output
// points, and what the tolerance (RTOL |y| + ATOL, as the method last held it)
// allows each state there.
struct End {
  bool failed;
  double t;
  std::vector<double> y;
  int32_t points;
  std::vector<double> allowed;
};

End endOf(DriverFixture &f, bool failed) {
  const DriverState &d = f.driver();
  const double *y = f.real(d.vec.Y), *scale = f.real(d.vec.scale);
  const double *rtol = f.real(d.vec.RTOL), *atol = f.real(d.vec.ATOL);
  End e{failed, d.T, {}, d.outputPointCount, {}};
  for (int32_t i = 0; i < d.size.NX; ++i) {
    e.y.push_back(scale[i] * y[i]);
    e.allowed.push_back(std::fabs(scale[i]) * (rtol[i] * std::fabs(y[i]) + atol[i]));
  }
  return e;
}

// The least distance ahead of T of an output point that a method starts
// towards: DASSL's first call (ODASSL's and IDASSL's alike) refuses a point
// within 4e-14 |T| (from 1e13 on at 0.1), DEABM steps no shorter, LSODE's first
// call refuses within 2e-14 |T| (from 1e13); DOPRI5, DOPRI8, GRK4T and MEXX take
// a last step to any point that T tells apart from itself.
double leastStart(int32_t method, double t) {
  switch (method) {
    case kMethodLsode1:
    case kMethodLsode2:
    case kMethodLsodar:
      return 2e-14 * std::fabs(t);
    case kMethodDopri5:
    case kMethodDopri8:
    case kMethodGrk4t:
    case kMethodMexx:
      return 4 * DBL_EPSILON * std::fabs(t);
    default:
      return 4e-14 * std::fabs(t);
  }
}

// The entry called towards TOUT = TSTOP = T0 + 20 as the driver calls it (INFO(4)
// = 1), going on after warnings and single steps while they move T; five in
// place end the run, as the driver's progress check does. At most 200 calls (in
// one-step mode 20000).
End entryRun(const problems::Problem &p, int32_t method, double t0,
             double tolerance = kTolerance, const RunSetup &setup = kPlain) {
  DriverFixture f(statesOf(p));
  startRun(f, p, method, t0, true, tolerance, setup);
  DriverState &d = f.driver();
  if (setup.oneStep) d.INFO[kInfoOneStep - 1] = 1;
  const int limit = setup.oneStep ? 20000 : 200;
  int inPlace = 0;
  for (int calls = 0; calls < limit; ++calls) {
    const double before = d.T;
    d.TOUT = t0 + kSpan;
    d.RINFO[kRinfoTstop - 1] = t0 + kSpan;
    if (aadsCallIntegrator() == kEntryFatal) return endOf(f, true);
    if (d.IDID > 0 && d.T >= d.TOUT) return endOf(f, false);
    const bool warning = d.IDID == kIdidTooMuchWork || d.IDID == kIdidTolTooSmall ||
                         d.IDID == kIdidStiff || d.IDID == kIdidTooManyOutputs;
    if (d.IDID < 0 && !warning) return endOf(f, true);
    inPlace = d.T == before ? inPlace + 1 : 0;
    if (inPlace == 5) return endOf(f, true);
    d.INFO[kInfoStart - 1] = 1;
  }
  ADD_FAILURE() << "still integrating after " << limit << " calls, at T - T0 = " << d.T - t0;
  return endOf(f, true);
}

// The whole run through the driver; a run that fails says why at level 2. At
// most 1000 driver calls.
End driverRun(const problems::Problem &p, int32_t method, double t0, bool embedded = true,
              double tolerance = kTolerance, const RunSetup &setup = kPlain) {
  DriverFixture f(statesOf(p));
  startRun(f, p, method, t0, embedded, tolerance, setup);
  for (int calls = 0; calls < 1000; ++calls) {
    const fint result = driverCall();
    if (result == kDriverContinue) continue;
    EXPECT_TRUE(result == kDriverFinished || result == kDriverError) << "driver result " << result;
    if (result == kDriverError) {
      EXPECT_NE(DriverFixture::all().find("Error message"), std::string::npos)
          << DriverFixture::all();
    }
    return endOf(f, result != kDriverFinished);
  }
  ADD_FAILURE() << "the run goes on after 1000 driver calls";
  return endOf(f, true);
}

// The bound: kBound max(floor, |solution|) on each state checked (an infinite
// floor makes it absolute).
void expectFailedOrClose(const End &e, double t0, const double *solution, int checked,
                         double floor) {
  if (e.failed) return;
  EXPECT_EQ(e.t, t0 + kSpan) << "a run that ends, ends at T0 + 20";
  for (int i = 0; i < checked; ++i) {
    const double scale = std::isinf(floor) ? 1.0 : std::max(floor, std::fabs(solution[i]));
    EXPECT_NEAR(e.y[i], solution[i], kBound * scale)
        << "y" << i + 1 << " of (" << e.y[0] << ", " << e.y[1] << ")";
  }
}

TEST(LargeStartTimes, EveryRunFailsOrEndsNearTheSolution) {
  for (const Case &c : cases()) {
    const double *solution = c.solution.data();
    for (int32_t method : kMethods) {
      for (double t0 : kProblemStarts) {
        SCOPED_TRACE(testing::Message() << c.problem.name << ", method " << method
                                        << " from T0 = " << t0);
        const End entry = entryRun(c.problem, method, t0);
        {
          SCOPED_TRACE("entry");
          expectFailedOrClose(entry, t0, solution, c.checked, c.floor);
        }
        MessageCapture::calls().clear();
        const End driver = driverRun(c.problem, method, t0);
        {
          SCOPED_TRACE("driver");
          expectFailedOrClose(driver, t0, solution, c.checked, c.floor);
          // An FMU passes over grid points that lie closer than the method can
          // start towards, and only those: it hands the method no point that
          // it refuses.
          if (!driver.failed && leastStart(method, t0) < 0.1) {
            EXPECT_EQ(driver.points, kOutputPoints);
          }
          EXPECT_EQ(DriverFixture::all().find("too close to"), std::string::npos)
              << DriverFixture::all();
        }
        MessageCapture::calls().clear();
        // From t = 0 every method gets there, both ways.
        if (t0 == 0.0) {
          EXPECT_FALSE(entry.failed || driver.failed);
        }
      }
    }
  }
}

// At tight tolerances a rounding of T + H below a fixed share of the step still
// reaches the state: from start times between 1e7 and 1e9, where it is 1e-9 to
// 1e-7 of the step, the runs added it up step after step and ended with success
// and the state of another time (the oscillator at 1e-10 from 5.01218e7: DASSL
// 1.33e-6 off against 4.55e-8 from 0, DEABM 2.6e-7 against 3.7e-11; LSODAR from
// 7e7 and 3e8, LSODE1 from 3e8, MEXX and DOPRI8 from 1e9). Each run, through the
// entry and through the driver outside and inside an FMU, fails (through the
// driver with a message) or ends at T0 + 20 within ten times the same run's
// error from T0 = 0, or 50 times the tolerance where that is larger. (The DASSL
// family's one call towards T0 + 20 fails at its first step there: the step the
// tolerance needs lies below its least step, 4e-14 |T0 + 20|.)
TEST(LargeStartTimes, AtTightTolerancesEveryRunFailsOrEndsAsAccurateAsFromZero) {
  constexpr double tolerance = 1e-10;
  const problems::Problem p = problems::oscillator();
  double solution[2];
  p.exact(kSpan, p.n, solution);
  const auto error = [&solution](const End &e) {
    return std::max(std::fabs(e.y[0] - solution[0]), std::fabs(e.y[1] - solution[1]));
  };
  enum Way { kEntry, kOutsideAnFmu, kInAnFmu };
  for (int32_t method : kMethods) {
    for (Way way : {kEntry, kOutsideAnFmu, kInAnFmu}) {
      SCOPED_TRACE(testing::Message() << "method " << method << ", "
                                      << (way == kEntry ? "entry" : "driver")
                                      << (way == kInAnFmu ? " in an FMU" : ""));
      const auto run = [&](double t0) {
        return way == kEntry ? entryRun(p, method, t0, tolerance)
                             : driverRun(p, method, t0, way == kInAnFmu, tolerance);
      };
      const End fromZero = run(0.0);
      ASSERT_FALSE(fromZero.failed) << DriverFixture::all();
      const double bound = std::max(10.0 * error(fromZero), 50.0 * tolerance);
      MessageCapture::calls().clear();
      for (double t0 : {5.01218e7, 7e7, 3e8, 1e9}) {
        SCOPED_TRACE(testing::Message() << "from T0 = " << t0);
        const End e = run(t0);
        if (!e.failed) {
          EXPECT_EQ(e.t, t0 + kSpan);
          EXPECT_LE(error(e), bound) << "from 0: " << error(fromZero);
        }
        MessageCapture::calls().clear();
      }
    }
  }
}

// The solution at T0 + 20 of the problem's states as the run scales them.
std::vector<double> scaledSolution(const problems::Problem &p, const RunSetup &setup) {
  std::vector<double> x(p.n);
  if (p.exact != nullptr) {
    p.exact(kSpan, p.n, x.data());
  } else {
    x = *problems::referenceAt(p, kSpan);
  }
  for (size_t k = 0; k < setup.stateScale.size() && k < x.size(); ++k) x[k] *= setup.stateScale[k];
  return x;
}

// The method's run of the problem from T0 = 0 and from each of `starts`, through
// the entry (at the tolerance 1e-6 where the setup gives none) or through the
// driver (at 1e-10): the run from 0 ends, and each other one fails (through
// the driver with a message) or ends at T0 + 20 with each state within ten times
// its error in the run from 0, or 50 times what its tolerance (as the method
// last held it) allows there where that is more.
void expectAsAccurateAsFromZero(const problems::Problem &p, int32_t method,
                                const RunSetup &setup, bool throughTheDriver,
                                std::initializer_list<double> starts) {
  const std::vector<double> solution = scaledSolution(p, setup);
  const auto run = [&](double t0) {
    return throughTheDriver ? driverRun(p, method, t0, true, 1e-10, setup)
                            : entryRun(p, method, t0, kTolerance, setup);
  };
  const End fromZero = run(0.0);
  ASSERT_FALSE(fromZero.failed) << DriverFixture::all();
  MessageCapture::calls().clear();
  for (double t0 : starts) {
    SCOPED_TRACE(testing::Message() << "from T0 = " << t0);
    const End e = run(t0);
    MessageCapture::calls().clear();
    if (e.failed) continue;
    EXPECT_EQ(e.t, t0 + kSpan);
    for (int i = 0; i < p.n; ++i) {
      const double fromZeroError = std::fabs(fromZero.y[i] - solution[i]);
      EXPECT_LE(std::fabs(e.y[i] - solution[i]),
                std::max(10.0 * fromZeroError, 50.0 * e.allowed[i]))
          << "x" << i + 1 << "; from 0: " << fromZeroError << ", allowed " << e.allowed[i];
    }
  }
}

// With the states held apart, by RTOL and ATOL per state through the entry or by
// a state's nominal value through the driver (which integrates x / nominal, so
// that a nominal of 1e6 widens the state's absolute tolerance a millionfold, and
// a negative one holds it by ATOL alone), a rounding of T + H kept where only the
// loosely held state moved shifted the tight one's time for good: the
// oscillator with GRK4T and ATOL (1e-10, 1e-4) from 1e9 ended 4.4e-8 off against
// 1.6e-9 from 0, DEABM, LSODE1, LSODE2 and LSODAR likewise, and through the
// driver with a nominal of 1e6 GRK4T from 3e8 1.97e-8 against 1.52e-9, DOPRI5 from
// 1e10 3.8e-7 against 1.3e-9. MEXX took the derivatives the caller left in XD for
// the rate at its first step (1.7e-8 against 5e-13 with RTOL = ATOL = (1e-4,
// 1e-12)), and its stability check, weighing the tight state's curvature against
// the loose one's slope, refused the rows with a wide ATOL from every start (IDID
// -6). LSODE1 with RTOL = ATOL = (1e-4, 1e-12), its first step too short to move
// T and made a spacing of doubles, grew the next a further 10^4-fold and ended
// 6.5e-7 off (1.7e-9 from 0). A state held by ATOL alone leaves the roundings
// kept without a test no relative tolerance to go by: read as 1, it let LSODAR
// from 1e9 at RTOL (1e-10, 0) end 1,200 times less accurately than from 0. Each
// run fails (through the driver with a message) or ends at T0 + 20 with each
// state within ten times its error in the same run from 0, or 50 times what its
// tolerance (as the method last held it) allows there where that is more.
//
// Through the driver at 1e-10 the DASSL family's error turns on its first step,
// and far from 0 that step cannot be the one from 0: one shorter than a spacing
// of doubles at T0 becomes one (6e-8 at 3e8). IDASSL with the nominal -1 ends
// within 3e-10 from 0 after its own first step of 7.1e-11, but 4.3e-8 to 5.4e-8
// off after first steps of 7e-11, 6e-8 or 1e-6 (DASSL 5e-9 to 2.5e-8 after any
// of them): the method's accuracy there. The run from 0 is the exception,
// and no fault: IDASSL keeps its rate coefficient S while CJ stays, as the
// published step does (DASSL resets it every attempt, and IDASSL made to do so
// takes DASSL's steps), so with a matrix formed at a CJ 1.4 times away each
// corrector stopped after one iteration with a sixth of its correction left
// (S = 0.2, the test S |delta| <= 0.33). The order-5 predictor carried those
// remainders on and held the error estimate at 0.03 to 0.25 at any step, and at
// order 5 a step doubles only below 1/128: it stayed at 0.012 for the whole run,
// 1,702 steps where other first steps lead to 0.026 and about 850. So the DASSL
// family's runs through the driver, from 0 and far from it, take the same first
// step, 1e-6.
TEST(LargeStartTimes, WithStatesHeldApartEveryRunFailsOrEndsAsAccurateAsFromZero) {
  const problems::Problem p = problems::oscillator();
  struct Row {
    const char *name;
    RunSetup setup;
    bool throughTheDriver;
  };
  const Row table[] = {
      {"x2 by a wide ATOL", {{}, {1e-10, 1e-10}, {1e-10, 1e-4}, 0, false, {}}, false},
      {"x2 by a wide ATOL, one step a call",
       {{}, {1e-10, 1e-10}, {1e-10, 1e-4}, 0, true, {}}, false},
      {"x2 by a wide ATOL, 1e-12", {{}, {1e-12, 1e-12}, {1e-12, 1e-4}, 0, false, {}}, false},
      {"x1 loose, x2 tight", {{}, {1e-4, 1e-12}, {1e-4, 1e-12}, 0, false, {}}, false},
      {"x2 by ATOL alone", {{}, {1e-10, 0}, {1e-10, 1e-10}, 0, false, {}}, false},
      {"x2 of nominal 1e6", {{1, 1e6}, {}, {}, 0, false, {}}, true},
      {"x2 of nominal -1", {{1, -1}, {}, {}, 0, false, {}}, true},
  };
  for (const Row &row : table) {
    for (int32_t method : kMethods) {
      SCOPED_TRACE(testing::Message() << row.name << ", method " << method);
      RunSetup setup = row.setup;
      const bool dassl = method == kMethodDassl || method == kMethodOdassl || method == kMethodIdassl;
      if (row.throughTheDriver && dassl) setup.firstStep = 1e-6;  // see above
      expectAsAccurateAsFromZero(p, method, setup, row.throughTheDriver, {3e8, 1e9, 1e10});
    }
  }
}

// Seven states of sizes far apart: x1' = x2, x2' = -x1 and x3' = x4, x4' = -x3
// from (1, 0), x5' = -x5 from 1, x6' = 3 x7, x7' = -3 x6 from (1, 0), each a
// run scales (by 1e-6, 1e9, 1e3 and 1 in the rows below).
int sevenStatesRhs(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = x[1], f[1] = -x[0];
  f[2] = x[3], f[3] = -x[2];
  f[4] = -x[4];
  f[5] = 3 * x[6], f[6] = -3 * x[5];
  return 0;
}
void sevenStatesExact(double t, fint, double *x) {
  x[0] = x[2] = std::cos(t), x[1] = x[3] = -std::sin(t);
  x[4] = std::exp(-t);
  x[5] = std::cos(3 * t), x[6] = -std::sin(3 * t);
}
problems::Problem sevenStates() {
  problems::Problem p;
  p.name = "seven states";
  p.n = 7;
  p.modelKind = 0;
  p.x0 = {1, 0, 1, 0, 1, 1, 0};
  p.rhs = sevenStatesRhs;
  p.exact = sevenStatesExact;
  return p;
}
const std::vector<double> kSevenScales = {1e-6, 1e-6, 1e9, 1e9, 1e3, 1, 1};

// Seeded draws: uniform in [0, 1) from the top 53 bits, and 10^e with e
// uniform in [low, high].
struct Draws {
  std::mt19937_64 bits;
  double uniform() { return static_cast<double>(bits() >> 11) * 0x1p-53; }
  double decades(double low, double high) { return std::pow(10.0, low + (high - low) * uniform()); }
};

// A run of the problem with each state scaled by 1e-6 to 1e9 and RTOL and ATOL
// components from 1e-12 to 1e-3, a quarter of them 0 and never both of one
// state; ATOL of a state that starts at 0 not 0 (its weight would be 0 there),
// nor, with `everyAtol`, of any (MEXX refuses an ATOL of 0). A state's relative
// tolerance, RTOL_i + ATOL_i / scale_i, lies between 1e-10 and 1e-2 (drawn
// again where not): tighter, runs from 0 take more than 10^5 steps; looser, the
// state is held by no tolerance at all.
RunSetup drawnSetup(Draws &draw, const problems::Problem &p, bool everyAtol) {
  RunSetup setup = kPlain;
  for (fint k = 0; k < p.n; ++k) setup.stateScale.push_back(draw.decades(-6, 9));
  setup.rtol.assign(p.n, 0.0);
  setup.atol.assign(p.n, 0.0);
  for (fint k = 0; k < p.n; ++k) {
    for (double relative = 0.0; !(relative >= 1e-10 && relative <= 1e-2);) {
      const double which = draw.uniform();
      setup.rtol[k] = which >= 0.25 ? draw.decades(-12, -3) : 0.0;
      const bool atol = which < 0.25 || which >= 0.5 || p.x0[k] == 0.0 || everyAtol;
      setup.atol[k] = atol ? draw.decades(-12, -3) : 0.0;
      relative = setup.rtol[k] + setup.atol[k] / setup.stateScale[k];
    }
  }
  return setup;
}

// Tolerance vectors of every kind, on states of sizes from 1e-6 to 1e9, through
// each method's entry as the driver calls it, from T0 = 0, 3e8 and 1e10. Far from
// 0 a rounding of T + H kept by the tolerance shifted the state's time against
// T, and a first step too short for the spacing of T, made a spacing long,
// started the method another way than from 0: DOPRI8 with RTOL (3.73e-4, 1e-3,
// 3.39e-11, 6.94e-11, 1e-3, ...) from 1e10 ended x3 8.4e-6 off against 6.2e-8
// from 0 (relative to its size), LSODAR from 3e8 x4 3.3e-7 off against 2.2e-9,
// and MEXX on van der Pol's oscillator with x1 = 0.00366 v1, x2 = 3.01e4 v2
// from 3e8 x2 0.0986 off against 0.0015. Each run fails or ends within ten
// times its error from 0, or 50 times what its tolerance allows, state by state
// (expectAsAccurateAsFromZero): the three rows, and for each method eight
// vectors and scalings of the seven states drawn at random.
TEST(LargeStartTimes, WithAnyToleranceVectorEveryRunFailsOrEndsAsAccurateAsFromZero) {
  const problems::Problem seven = sevenStates(), vanDerPol = problems::usualVanDerPol();
  struct Row {
    int32_t method;
    double t0;
    const problems::Problem *problem;
    RunSetup setup;
  };
  const Row table[] = {
      {kMethodDopri8, 1e10, &seven,
       {{}, {3.73e-4, 1e-3, 3.39e-11, 6.94e-11, 1e-3, 1e-3, 1e-3},
        {3.26e-10, 1e-3, 0.0119, 0.189, 1e-3, 1e-3, 1e-3}, 0, false, kSevenScales}},
      {kMethodLsodar, 3e8, &seven,
       {{}, {1.52e-6, 5.05e-7, 5.55e-11, 8.35e-12, 0, 0, 2.31e-8},
        {0, 7.11e-12, 9.2e-11, 0.00639, 1.06e-11, 1.47e-6, 2.29e-7}, 0, false, kSevenScales}},
      {kMethodMexx, 3e8, &vanDerPol,
       {{}, {1.61e-6, 1.3e-7}, {6.88e-11, 3.26e-4}, 0, false, {0.00366, 3.01e4}}},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(testing::Message() << row.problem->name << ", method " << row.method);
    expectAsAccurateAsFromZero(*row.problem, row.method, row.setup, false, {row.t0});
  }
  Draws draw{std::mt19937_64(9)};
  for (int32_t method : kMethods) {
    for (int k = 0; k < 8; ++k) {
      SCOPED_TRACE(testing::Message() << "method " << method << ", draw " << k);
      const RunSetup setup = drawnSetup(draw, seven, method == kMethodMexx);
      expectAsAccurateAsFromZero(seven, method, setup, false, {3e8, 1e10});
    }
  }
}

// The stiff linear pair (eigenvalues -0.1 and -1000) through the driver, inside
// and outside an FMU, with the DASSL family from far start times: each run ends
// at T0 + 20 within ten times the error of the same run from 0, or 50 times the
// tolerance where that is more. The family's least step after an error test
// failure is 4e-14 |T|; a first step planned below the spacing of doubles at T0
// and taken as planned, its rounding carried as a lag, doubled its way up for
// longer and met its first failure below that least step: from 1.7e9 at 1e-6
// the three methods stopped with "repeated error test failures" where they had
// ended with 1.1e-6 to 1.7e-6 of error. The case found, and starts and
// tolerances drawn (seeded) from 1e8 to 3e9 and 1e-6 to 1e-4.
TEST(LargeStartTimes, AStiffProblemEndsThroughTheDaeMethodsFromFarStarts) {
  const problems::Problem p = problems::stiffLinear();
  double solution[2];
  p.exact(kSpan, p.n, solution);
  const auto error = [&solution](const End &e) {
    return std::max(std::fabs(e.y[0] - solution[0]), std::fabs(e.y[1] - solution[1]));
  };
  std::vector<std::pair<double, double>> runs = {{1.7e9, 1e-6}};  // T0, tolerance
  Draws draw{std::mt19937_64(17)};
  for (int k = 0; k < 4; ++k) runs.emplace_back(draw.decades(8, 9.5), draw.decades(-6, -4));
  for (int32_t method : {kMethodDassl, kMethodOdassl, kMethodIdassl}) {
    for (bool embedded : {true, false}) {
      for (const auto &[t0, tolerance] : runs) {
        SCOPED_TRACE(testing::Message() << "method " << method << (embedded ? " in" : " outside")
                                        << " an FMU from T0 = " << t0 << " at " << tolerance);
        const End fromZero = driverRun(p, method, 0.0, embedded, tolerance);
        ASSERT_FALSE(fromZero.failed) << DriverFixture::all();
        MessageCapture::calls().clear();
        const End e = driverRun(p, method, t0, embedded, tolerance);
        MessageCapture::calls().clear();
        EXPECT_FALSE(e.failed) << DriverFixture::all();
        if (e.failed) continue;
        EXPECT_EQ(e.t, t0 + kSpan);
        EXPECT_LE(error(e), std::max(10.0 * error(fromZero), 50.0 * tolerance))
            << "from 0: " << error(fromZero);
      }
    }
  }
}

// In an FMU the grid points closer ahead of T than a method can start towards
// are passed over. Held to DASSL's distance (4e-14 |T|, 0.4 at 1e13) for every
// method, the others were handed steps several grid intervals long where the
// same run outside an FMU steps to each point. DOPRI5, DOPRI8, GRK4T and MEXX
// take a last step to any point T tells apart from itself, but far from t = 0
// their error test rejected such a long step while their least step let it
// shrink no further: DOPRI5 from 1e13 and MEXX from 1e14 (whose least step is
// 1e-14 |T|, 1 there) ended with "repeated error test failures"; GRK4T ended
// from 1e13 with 42 of 201 rows, 3.8e-6 from the run outside. LSODE's first call
// refuses a point only within 2e-14 |T|: from 3e12 it made 101 rows. Outside
// an FMU GRK4T from 1e14 came two spacings of doubles (1/32) short of the end:
// on the oscillator it jumped them by an Euler step and ended 2.1e-4 off; on
// y' = -y a warning returned there, which the driver took for the end (a
// success at T0 + 19.96875). In an FMU each run ends as the same run outside
// one: at T0 + 20 with every row, and with the same state (DOPRI and MEXX,
// whose steps end at each output point either way, bit for bit; the others,
// which outside an FMU are stopped at each output point, within the tolerance).
// The runs outside end within kBound of the solution.
TEST(LargeStartTimes, EachMethodInAnFmuEndsAsTheSameRunOutsideOne) {
  struct Row {
    int32_t method;
    std::vector<double> starts;
    bool sameBits;
  };
  const Row table[] = {
      {kMethodDopri5, {1e13, 1e14}, true},      {kMethodDopri8, {1e13, 1e14}, true},
      {kMethodMexx, {3e12, 1e13, 1e14}, true},  {kMethodGrk4t, {3e12, 1e13, 1e14}, false},
      {kMethodLsode1, {3e12}, false},           {kMethodLsode2, {3e12}, false},
      {kMethodLsodar, {3e12}, false},
  };
  for (const problems::Problem &p : {problems::oscillator(), problems::decay()}) {
    std::vector<double> solution(p.n);
    p.exact(kSpan, p.n, solution.data());
    for (const Row &row : table) {
      for (double t0 : row.starts) {
        SCOPED_TRACE(testing::Message() << p.name << ", method " << row.method
                                        << " from T0 = " << t0);
        const End outside = driverRun(p, row.method, t0, false);
        const End inside = driverRun(p, row.method, t0, true);
        const bool failed = outside.failed || inside.failed;
        EXPECT_FALSE(failed) << DriverFixture::all();
        MessageCapture::calls().clear();
        if (failed) continue;
        EXPECT_EQ(outside.t, t0 + kSpan);
        EXPECT_EQ(inside.t, outside.t);
        EXPECT_EQ(outside.points, kOutputPoints);
        EXPECT_EQ(inside.points, kOutputPoints);
        const std::vector<double> &out = outside.y, &in = inside.y;
        for (int i = 0; i < p.n; ++i) {
          EXPECT_NEAR(out[i], solution[i], kBound) << "y" << i + 1 << " outside";
          if (row.sameBits) {
            EXPECT_EQ(in[i], out[i]) << "y" << i + 1;
          } else {
            EXPECT_NEAR(in[i], out[i], 1e-6 * std::max(1.0, std::fabs(out[i]))) << "y" << i + 1;
          }
        }
      }
    }
  }
}

// MEXX from ordinary start times: its last step to an output point ended a few
// units in the last place of T short of it where those exceed 1e-14 (from
// |T| = 64 on), and the next call refused the step planned from that sliver as
// too small for T ("repeated error test failures" at T = 1000.1; from 100, 1e4,
// 1e5, 1e7, 1e8 and 1e9 alike). Each run ends near the solution.
TEST(LargeStartTimes, MexxEndsFromOrdinaryStartTimes) {
  const problems::Problem p = problems::usualVanDerPol();
  const double y1 = problems::referenceAt(p, kSpan)->at(0);
  for (double t0 : {100.0, 1e3, 1e4, 1e5, 1e7, 1e8, 1e9}) {
    SCOPED_TRACE(testing::Message() << "from T0 = " << t0);
    const End e = driverRun(p, kMethodMexx, t0);
    ASSERT_FALSE(e.failed) << DriverFixture::all();
    expectFailedOrClose(e, t0, &y1, 1, kAbsolute);
    EXPECT_EQ(e.points, kOutputPoints);
    MessageCapture::calls().clear();
  }
}

// The rows of a run of x1' = x1, x2' = x1 from (1, 1) (both e^(t - T0)) over
// [T0, T0 + span] through the driver with ODASSL, an output point every 0.1,
// tolerance 1e-8: each row's time and its states, and what RTOL |x| + ATOL
// allows each state there; or a failure, which says why at level 2. At most
// 200 driver calls.
struct GrowthRun {
  bool failed = false;
  struct Row {
    double t, x[2], allowed[2];
  };
  std::vector<Row> rows;
};

GrowthRun odasslGrowthRun(double t0, double span, bool crossings, bool embedded) {
  FixtureConfig config;
  config.relations = crossings ? 1 : 0;  // x1 - 0.5, which never crosses here
  DriverFixture f(config);
  FixtureModel::current().followProblem(problems::growth());
  GrowthRun run;
  EXPECT_EQ(f.init(), 0) << DriverFixture::all();
  f.record().embedded = embedded ? 1 : 0;
  startFixtureRun(f, t0, t0 + span, 0.1, 1e-8, kMethodOdassl);
  const DriverState &d = f.driver();
  const auto addRow = [&] {
    const double *x = f.real(d.vec.x), *scale = f.real(d.vec.scale);
    const double *rtol = f.real(d.vec.RTOL), *atol = f.real(d.vec.ATOL);
    GrowthRun::Row row{d.T, {x[0], x[1]}, {}};
    for (int i = 0; i < 2; ++i)
      row.allowed[i] = rtol[i] * std::fabs(x[i]) + std::fabs(scale[i]) * atol[i];
    run.rows.push_back(row);
  };
  for (int calls = 0; calls < 200; ++calls) {
    const fint result = driverCall();
    if (result == kDriverContinue) {
      addRow();
      continue;
    }
    run.failed = result != kDriverFinished;
    if (run.failed) {
      EXPECT_NE(DriverFixture::all().find("Error message"), std::string::npos)
          << DriverFixture::all();
    } else if (run.rows.empty() || run.rows.back().t != d.T) {
      addRow();  // the end of the simulation writes the last row
    }
    return run;
  }
  ADD_FAILURE() << "the run goes on after 200 driver calls";
  run.failed = true;
  return run;
}

// ODASSL without crossing functions counted its stop time as reached from
// within 100 unit roundoffs of |TN| + |H| and returned there with the states of
// TN: far from 0 its last step, shortened to end just short of the stop time,
// ends a few spacings of doubles short of it (3.04e-5 at 1e11), and in an FMU,
// whose stop time is the last output point, the last row held x1 of that earlier
// time, 3e-5 off, as a success (with crossing functions the states were taken to
// the stop time). ODASSL with and without crossing functions, in an FMU and not,
// from start times drawn between 1.7e9 and 5e11 (seeded) over spans of 0.1 to 1
// on the 0.1 grid: each run fails with a message or ends with every row of the
// run from 0, each state within ten times its error in that row from 0, or 50
// times what its tolerance allows there, relative to max(1, |exact|).
TEST(LargeStartTimes, OdasslRowsAtItsStopTimeHoldTheStatesOfThatTime) {
  struct Start {
    double t0, span;
  };
  std::vector<Start> starts = {{7e10, 0.3}, {1e11, 0.3}, {1.1e11, 0.3}, {1.3e11, 0.3}};
  std::mt19937 random(9060);
  std::uniform_real_distribution<double> exponent(std::log10(1.7e9), std::log10(5e11));
  std::uniform_int_distribution<int> intervals(1, 10);
  for (int i = 0; i < 40; ++i) starts.push_back({std::pow(10.0, exponent(random)), 0.1 * intervals(random)});
  for (const bool crossings : {false, true}) {
    for (const bool embedded : {true, false}) {
      for (const Start &s : starts) {
        SCOPED_TRACE(testing::Message() << (crossings ? "with" : "without")
                                        << " crossing functions, "
                                        << (embedded ? "in an FMU" : "standalone") << ", T0 = "
                                        << s.t0 << ", span " << s.span);
        const GrowthRun fromZero = odasslGrowthRun(0.0, s.span, crossings, embedded);
        ASSERT_FALSE(fromZero.failed) << DriverFixture::all();
        MessageCapture::calls().clear();
        const GrowthRun run = odasslGrowthRun(s.t0, s.span, crossings, embedded);
        MessageCapture::calls().clear();
        if (run.failed) continue;
        ASSERT_EQ(run.rows.size(), fromZero.rows.size());
        EXPECT_EQ(run.rows.back().t, s.t0 + s.span);
        const auto error = [](const GrowthRun::Row &row, double t0, int i) {
          const double exact = std::exp(row.t - t0);
          return std::fabs(row.x[i] - exact) / std::max(1.0, exact);
        };
        for (size_t k = 0; k < run.rows.size(); ++k) {
          const GrowthRun::Row &row = run.rows[k];
          for (int i = 0; i < 2; ++i) {
            const double zero = error(fromZero.rows[k], 0.0, i);
            EXPECT_LE(error(row, s.t0, i), std::max(10.0 * zero, 50.0 * row.allowed[i]))
                << "x" << i + 1 << " at T0 + " << row.t - s.t0 << "; from 0: " << zero;
          }
        }
      }
    }
  }
}

TEST(LargeStartTimes, EveryFixedStepRunFailsOrEndsNearItsRunFromZero) {
  for (int32_t method : kFixedStepMethods) {
    const problems::Problem p = problems::usualVanDerPol();
    const End entryFromZero = entryRun(p, method, 0.0);
    const End driverFromZero = driverRun(p, method, 0.0);
    ASSERT_FALSE(entryFromZero.failed || driverFromZero.failed) << DriverFixture::all();
    EXPECT_EQ(driverFromZero.points, kOutputPoints);
    MessageCapture::calls().clear();
    for (double t0 : kStarts) {
      if (t0 == 0.0) continue;
      SCOPED_TRACE(testing::Message() << "method " << method << " from T0 = " << t0);
      const End entry = entryRun(p, method, t0);
      {
        SCOPED_TRACE("entry");
        expectFailedOrClose(entry, t0, entryFromZero.y.data(), 1, kAbsolute);
      }
      MessageCapture::calls().clear();
      const End driver = driverRun(p, method, t0);
      {
        SCOPED_TRACE("driver");
        expectFailedOrClose(driver, t0, driverFromZero.y.data(), 1, kAbsolute);
        if (!driver.failed) {
          EXPECT_EQ(driver.points, kOutputPoints);
        }
      }
      MessageCapture::calls().clear();
    }
  }
}

// A time event stops the integration where the model's next phase begins: no
// method evaluates the model later than the event, past the rounding of the run
// (from T0 = 0, 1e-12 of the time; far from it, the spacing of doubles). The
// stop time the driver hands the methods once lay 1e-12 |T| beyond the event, a
// time unit at 1e12, and the methods evaluated the model up to 0.07 past it. The
// fixture model, run as in the standalone program (an FMU hands the methods the
// experiment's stop time), with a time event at T0 + 0.55 and output points every
// 0.1; a run may also fail with a message.
TEST(LargeStartTimes, NoMethodEvaluatesTheModelPastATimeEvent) {
  for (int32_t method : kMethods) {
    for (double t0 : kStarts) {
      SCOPED_TRACE(testing::Message() << "method " << method << " from T0 = " << t0);
      DriverFixture f;
      const double event = t0 + 0.55;
      static double latest;  // the latest time evaluated before the event
      latest = -HUGE_VAL;
      FixtureModel &m = FixtureModel::current();
      const auto equations = m.evaluate;
      m.evaluate = [equations](int32_t request, int32_t *icall, const ModelEvaluationArgs &a,
                               int32_t *ierr) {
        equations(request, icall, a, ierr);
        if (dsCurrentRecord()->driver.timeEventCount == 0) latest = std::max(latest, *a.time);
      };
      ASSERT_EQ(f.init(), 0);
      DriverState &d = f.driver();
      d.TEVENT[0] = d.TEVENT[1] = event;
      f.record().embedded = 0;
      startFixtureRun(f, t0, t0 + 1, 0.1, 1e-6, method);
      fint result = kDriverContinue;
      for (int calls = 0; calls < 100 && result == kDriverContinue && d.timeEventCount == 0;
           ++calls) {
        result = driverCall();
      }
      if (result == kDriverError) {
        EXPECT_NE(DriverFixture::all().find("Error message"), std::string::npos)
            << DriverFixture::all();
        MessageCapture::calls().clear();
        continue;
      }
      ASSERT_EQ(d.timeEventCount, 1) << DriverFixture::all();
      EXPECT_EQ(d.T, event);
      EXPECT_LE(latest - event, 1e-12 * (event - t0) + 4 * DBL_EPSILON * event);
      MessageCapture::calls().clear();
    }
  }
}

}  // namespace
