// What a call keeps of the roundings of T + H that the test of a step lets
// through (integrators/common/covered_step.h), at T = 1e9, where doubles lie
// 2^-23 apart: a step of 0.01 rounds to 0.0099999904632568359 (9.5e-9 short) and
// one of 0.0100001 to 0.010000109672546387 (9.7e-9 long). The rate at T is taken
// as nil, so that only the weighted size of the state decides.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "integrators/common/covered_step.h"
#include "integrators/common/time_rounding.h"

namespace {

constexpr double kT0 = 1e9;
constexpr double kShort = 0.01, kLong = 0.0100001;

struct Stepping {
  common::ShiftAllowance allowance;
  double size;  // the weighted size of the state
  double t = kT0;

  // The step taken for h from t, and T moved by it.
  double step(double h) {
    const double taken = attempt(h);
    t += taken;
    return taken;
  }
  double attempt(double h) {
    return common::coveredStep(t, h, HUGE_VAL, 1e-10, allowance, [] { return 0.0; },
                               [this] { return size; });
  }
};

// A shift of 9.5e-9 against a state 2e7 times its tolerance takes 0.19 of the
// span of 1 the call covers: five steps keep theirs, the sixth goes by the
// distance T moves. Attempts from one T, of which all but the last were rejected,
// count once.
TEST(CoveredStep, TheShiftsACallKeepsAddUpToItsSpan) {
  Stepping s{common::shiftAllowance(kT0, kT0 + 1, false), 2e7};
  for (int k = 0; k < 5; ++k) {
    for (int again = 0; again < 3; ++again) EXPECT_EQ(s.attempt(kShort), kShort) << k;
    EXPECT_EQ(s.step(kShort), kShort) << k;
  }
  const double taken = s.step(kShort);
  EXPECT_NE(taken, kShort);
  EXPECT_EQ(kT0 + taken - kT0, taken) << "the distance T moves";
}

// Roundings of either sign offset each other: a hundred steps keep theirs.
TEST(CoveredStep, RoundingsOfEitherSignOffsetEachOther) {
  Stepping s{common::shiftAllowance(kT0, kT0 + 1, false), 2e7};
  for (int k = 0; k < 100; ++k) {
    const double h = k % 2 == 0 ? kShort : kLong;
    ASSERT_EQ(s.step(h), h) << k;
  }
}

// In one-step mode the span to TOUT says nothing of the step: a shift is kept
// only within the share of the step itself. A state too large against its
// tolerance for the span keeps none either, and one whose rate at T the method
// does not know none at all.
TEST(CoveredStep, WithoutTheSpanOnlyTheStepsShareIsKept) {
  struct Case {
    const char *name;
    bool oneStep;
    double size;
    double slope;
    bool kept;
  };
  const Case cases[] = {
      {"one step a call", true, 2e7, 0.0, false},
      {"one step a call, the state within the step's share", true, 1e4, 0.0, true},
      {"the state too large for the span", false, 2e8, 0.0, false},
      {"the rate unknown", false, 0.0, HUGE_VAL, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    common::ShiftAllowance allowance = common::shiftAllowance(kT0, kT0 + 1, c.oneStep);
    const double taken = common::coveredStep(
        kT0, kShort, HUGE_VAL, 1e-10, allowance, [&c] { return c.slope; },
        [&c] { return c.size; });
    EXPECT_EQ(taken == kShort, c.kept) << taken;
  }
}

// Far from the run's origin a step is the distance T moves, unless that is no
// step at all; a step too short for the spacing of T is taken whole only in a
// call that carries its lag (not in one-step mode, nor where the call may
// return early). Near the origin a rounding a run from 0 has is kept.
TEST(CoveredStep, FarFromTheOriginTheStepIsTheDistanceTMoves) {
  const double spacing = std::nextafter(kT0, HUGE_VAL) - kT0;
  struct Case {
    const char *name;
    double t, origin, h;
    bool oneStep, carries;
    double taken;  // 0: the distance T moves for h
  };
  const Case cases[] = {
      {"far from the origin", kT0, kT0, kShort, false, true, 0.0},
      {"far, one step a call", kT0, kT0, kShort, true, true, 0.0},
      {"from 0, a rounding a run from 0 has", 0.3, 0.0, 0.1, false, true, 0.1},
      {"far, a step below a spacing in a call that carries", kT0, kT0, 1e-9, false, true, 1e-9},
      {"far, the same where the call may return early", kT0, kT0, 1e-9, false, false, spacing},
      {"far, the same in one-step mode", kT0, kT0, 1e-9, true, true, spacing},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    common::ShiftAllowance allowance =
        common::shiftAllowance(c.t, c.t + 1, c.oneStep, c.origin, c.carries);
    const double taken = common::coveredStep(
        c.t, c.h, HUGE_VAL, 1e-10, allowance, [] { return HUGE_VAL; }, [] { return 0.0; });
    EXPECT_EQ(taken, c.taken == 0.0 ? (c.t + c.h) - c.t : c.taken);
  }
}

// Steps as a method's start takes them far from the origin (T0 from 1e8 to 1e12
// either way, a first step from 1e-6 to 100 spacings of doubles growing up to
// tenfold, a fifth of the attempts rejected and taken again at half the step,
// the last one aimed at TOUT): the state's time, the sum of the steps taken,
// stays T plus the lag the call carries, within the resolution of the time;
// each step within the share of the step planned or a spacing of it; and the
// call ends with the state at TOUT.
TEST(CoveredStep, FarFromTheOriginTheStateKeepsItsTimeWithinTheLag) {
  std::mt19937_64 bits(2024);
  const auto uniform = [&bits] { return static_cast<double>(bits() >> 11) * 0x1p-53; };
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    const double direction = uniform() < 0.5 ? -1.0 : 1.0;
    const double t0 = (uniform() < 0.5 ? -1.0 : 1.0) * std::pow(10.0, 8.0 + 4.0 * uniform());
    const double spacing0 = std::nextafter(std::fabs(t0), HUGE_VAL) - std::fabs(t0);
    const double tout = t0 + direction * spacing0 * std::pow(2.0, 20.0 + 10.0 * uniform());
    common::ShiftAllowance allowance = common::shiftAllowance(t0, tout, false, t0, true);
    double t = t0, sum = 0.0, sumLow = 0.0;  // the steps taken, added without rounding
    double h = direction * spacing0 * std::pow(10.0, -6.0 + 8.0 * uniform());
    int steps = 0;
    while (t != tout) {
      ASSERT_LT(++steps, 100000);
      const bool last = std::fabs(tout - t) <= std::fabs(h);
      const double planned = last ? tout - t : h;
      const double taken = common::coveredStep(t, planned, HUGE_VAL, 1e-6, allowance,
                                               [] { return HUGE_VAL; }, [] { return 0.0; });
      const double spacing = std::nextafter(std::fabs(t), HUGE_VAL) - std::fabs(t);
      ASSERT_LE(std::fabs(taken - planned),
                std::max(common::kCoveredStepShare * std::fabs(planned), spacing));
      if (!last && uniform() < 0.2) {
        h = 0.5 * planned;
        continue;
      }
      t += taken;
      common::stepTaken(allowance);
      const double s = sum + taken, b = s - sum;
      sumLow += (sum - (s - b)) + (taken - b);
      sum = s;
      const double lag = (t0 - t) + sum + sumLow;
      ASSERT_NEAR(lag, allowance.lag, 1e-6 * spacing) << "at T - T0 = " << t - t0;
      ASSERT_LE(std::fabs(allowance.lag), common::timeRounding(t));
      h = planned * std::pow(10.0, uniform());
    }
    EXPECT_NEAR(allowance.lag, 0.0, 1e-6 * spacing0);
    EXPECT_NEAR((t0 - tout) + sum + sumLow, 0.0, 1e-6 * spacing0);
  }
}

}  // namespace
