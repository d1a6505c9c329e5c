// Declaration of a model into the driver, preparation of a run, the model's start
// routine and the event schedule.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "driver/driver_setup.h"
#include "driver/method_table.h"
#include "driver/parameter_checks.h"
#include "support/driver_fixture.h"

namespace {

// With one relation and two inputs, the declared block yields two states, two inputs, one output
// and two crossing entries, so each test below can rely on these vector sizes.
TEST(DriverInit, SizesVectorsAndDefaultsOfTheDeclaredBlock) {
  FixtureConfig config;
  config.relations = 1;
  config.inputs = 2;
  DriverFixture f(config);
  ASSERT_EQ(f.init(), 0) << DriverFixture::all();
  const DriverState &d = f.driver();
  EXPECT_EQ(d.blockNumber, 1);
  EXPECT_EQ(std::string(d.blockName, 8), "++++    ");
  EXPECT_EQ(d.modelKind, 0);
  EXPECT_EQ(d.size.NXMAX, 2);
  EXPECT_EQ(d.size.NX, 2);
  EXPECT_EQ(d.size.NU, 2);
  EXPECT_EQ(d.size.NY, 1);
  EXPECT_EQ(d.size.NZMAX, 2);
  // Worked: 1 time + 2 x + 2 u + 1 y + 2 z + 0 w + 2 xd = 10 slots per row.
  EXPECT_EQ(d.size.rowLength, 1 + 2 + 2 + 1 + 2 + 0 + 2);
  EXPECT_EQ(d.size.inlineLimit, 11);

  // The slices of the current row: time, x, u, y, z, w, xd.
  const DriverVectors &v = d.vec;
  // The slices follow each other with no gap, starting right after the time slot; w has zero width
  // here, so xd starts where z ends.
  EXPECT_EQ(v.x, v.currentRow + 1);
  EXPECT_EQ(v.u, v.x + 2);
  EXPECT_EQ(v.y, v.u + 2);
  EXPECT_EQ(v.z, v.y + 1);
  EXPECT_EQ(v.xd, v.z + 2);
  // xdPre sits at the same offset in the saved row as xd in the current row: 1 + 2 + 2 + 1 + 2 =
  // 8.
  EXPECT_EQ(v.xdPre, v.savedRow + 1 + 2 + 2 + 1 + 2);
  // Index 0 means no storage, as the failed declaration below shows, so each of these work vectors
  // must have been allocated.
  for (dsIndex index : {v.Y, v.YP, v.ATOL, v.RTOL, v.derivWork, v.JCROSS, v.JROOT}) {
    EXPECT_NE(index, 0);
  }
  EXPECT_EQ(f.real(v.x0)[0], 1.0) << "start values from the declaration";
  EXPECT_EQ(f.real(v.x0)[1], 2.0);

  const DriverSettings &s = f.settings();
  const MethodRecord &m = s.method;
  EXPECT_EQ(m.grid, 1);
  EXPECT_EQ(m.nt, 1);
  EXPECT_EQ(m.evgrid, 1);
  EXPECT_EQ(m.evu, 1);
  EXPECT_EQ(m.jac, 0);
  EXPECT_EQ(m.pdebug, 100);
  EXPECT_EQ(m.eviter, 20);
  EXPECT_DOUBLE_EQ(m.teps, 1e-12);
  EXPECT_EQ(m.eveps, 1e-10);
  EXPECT_EQ(m.tscale, 1);
  EXPECT_EQ(m.fexcep, 1);
  EXPECT_EQ(m.shared, 1);
  EXPECT_EQ(m.memkey, 2473);
  EXPECT_EQ(s.out.lprec, 0) << "the block's precision option 2 selects single precision";
  // Of the twelve output flags, these eight are switched on and the four checked next are off.
  EXPECT_EQ(s.out.lx + s.out.lxd + s.out.lu + s.out.ly + s.out.lw + s.out.la + s.out.lres +
                s.out.lform,
            8);
  EXPECT_EQ(s.out.lz + s.out.lperf + s.out.levent + s.out.lshare, 0);
  EXPECT_EQ(s.algorithm, kMethodLsodar) << "an ODE with crossing functions";
  EXPECT_EQ(std::string(d.methodDescription, 20), "Multi-step solver fo");
}

// A model type outside the accepted range must make init return 1 and leave every storage index at
// 0.
TEST(DriverInit, AFailedDeclarationAllocatesNothing) {
  FixtureConfig config;
  config.modelType = 4;  // not a model type
  DriverFixture f(config);
  EXPECT_EQ(f.init(), 1);
  EXPECT_NE(DriverFixture::all().find("Argument INFO(1) (= 4)"), std::string::npos)
      << DriverFixture::all();
  EXPECT_EQ(f.driver().vec.currentRow, 0);
  EXPECT_EQ(f.driver().vec.Y, 0);
}

TEST(DriverInit, ModelOptionsForceStepEventsAndSetTheSteadyStateSettings) {
  DriverFixture f;
  // The pairs are option numbers and their values, read by init and not by the start.
  FixtureModel::current().integerOptions = {{9, 1}, {11, 5}, {21, 1}};
  ASSERT_EQ(f.init(), 0) << DriverFixture::all();
  EXPECT_EQ(f.driver().stepEvents, 1);
  EXPECT_EQ(f.record().dsuse.block.stepEvents, 1);
  const int32_t expected[5] = {1, 0, 1, 0, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(f.settings().steadySettings[k], expected[k]) << k;

  // A second fixture shows that a real option alone, without the integer options above, is enough
  // to force step events.
  DriverFixture g;
  FixtureModel::current().realOptions = {{4, 10.0}};
  ASSERT_EQ(g.init(), 0);
  EXPECT_EQ(g.driver().stepEvents, 1) << "a maximum run time forces step events";
}

// Experiment values of a run and what the start makes of them.
struct IncrementCase {
  const char *name;
  // Communication grid size; 0 means none is given.
  double dT;
  // Number of output intervals over the run; 0 means none is given.
  int32_t nCom;
  // Expected output increment after aadsStart.
  double increment;
  int32_t nComAfter;
  double dTAfter;
  const char *note;  // expected plain-text note, or null for none
};

TEST(DriverStart, OutputIncrementFromGridSizeAndIntervals) {
  // With a run from 0 to 1: 4 intervals give 0.25, and dT 0.3 is coarser, so dT becomes 0.25 with
  // a note. 5 intervals give 0.2, so dT 0.1 is the finer one and both values stay. An input left
  // at 0 stays 0.
  const IncrementCase cases[] = {
      {"grid size above an interval: the finer intervals win", 0.3, 4, 0.25, 4, 0.25,
       "... communication grid size dT changed to 0.25\n"},
      {"grid size below an interval keeps both", 0.1, 5, 0.1, 5, 0.1, nullptr},
      {"intervals only", 0.0, 4, 0.25, 4, 0.0, nullptr},
      {"grid size only", 0.2, 0, 0.2, 0, 0.2, nullptr},
  };
  for (const IncrementCase &c : cases) {
    SCOPED_TRACE(c.name);
    DriverFixture f;
    ASSERT_EQ(f.init(), 0);
    DriverSettings &s = f.settings();
    s.startTime = 0;
    s.stopTime = 1;
    s.tolerance = 1e-4;
    s.dT = c.dT;
    s.nCom = c.nCom;
    s.algorithm = kMethodDassl;
    // Only the messages written by aadsStart are compared.
    DriverFixture::calls().clear();
    int32_t status = -1;
    aadsStart(&status);
    ASSERT_EQ(status, 0) << DriverFixture::all();
    EXPECT_DOUBLE_EQ(f.driver().outputIncrement, c.increment);
    EXPECT_EQ(s.nCom, c.nComAfter);
    EXPECT_DOUBLE_EQ(s.dT, c.dTAfter);
    if (c.note != nullptr) {
      EXPECT_EQ(DriverFixture::all(), c.note);
    } else {
      EXPECT_EQ(DriverFixture::all(), "");
    }
  }
}

// With neither a grid size nor intervals, the run has no output increment, so the start fails with
// message 40 at level 2.
TEST(DriverStart, NeitherGridSizeNorIntervalsIsRefused) {
  DriverFixture f;
  ASSERT_EQ(f.init(), 0);
  f.settings().dT = 0;
  f.settings().nCom = 0;
  f.settings().algorithm = kMethodDassl;
  int32_t status = 0;
  aadsStart(&status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(DriverFixture::levelOf(40), 2);
  EXPECT_EQ(f.driver().vec.DUM, 0) << "the method storage is released";
}

// The fixture's record is embedded by default, and the model's own output interval of 0.05 takes
// precedence over dT 0.1.
TEST(DriverStart, EmbeddedInstanceTakesTheModelsOwnIntervalFirst) {
  DriverFixture f;
  ASSERT_EQ(f.init(), 0);
  DriverSettings &s = f.settings();
  s.stopTime = 1;
  s.dT = 0.1;
  s.nCom = 10;
  s.tolerance = 1e-4;
  s.algorithm = kMethodDassl;
  f.record().timeRecord->outputInterval = 0.05;
  int32_t status = -1;
  aadsStart(&status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(f.driver().outputIncrement, 0.05);
}

struct FixedStepCase {
  const char *name;
  double maxFixedStep;
  double increment;
  int32_t stepsPerOutput;
  const char *note;
};

TEST(DriverStart, FixedStepMethodsFitTheOutputIntervalToTheStep) {
  // With interval 0.1: 0.1 / 0.03 rounds to 3 steps, giving 0.09. 0.025 fits exactly 4 times. A
  // step of 0.2 is longer than the interval, so the interval grows to one step.
  const FixedStepCase cases[] = {
      {"closest multiple", 0.03, 0.09, 3,
       "NOTE: Adjusting output interval\n from 0.1 to 0.09 which is closest multiple of fixed "
       "step-size\n"},
      {"exact multiple", 0.025, 0.1, 4, nullptr},
      {"step above the interval", 0.2, 0.2, 1,
       "NOTE: Increasing output interval\n from 0.1 to fixed step-size 0.2.\n"},
      {"no fixed step", 0.0, 0.1, 1, nullptr},
  };
  for (const FixedStepCase &c : cases) {
    SCOPED_TRACE(c.name);
    DriverFixture f;
    ASSERT_EQ(f.init(), 0);
    f.record().embedded = 0;  // the increment comes from dT and nCom
    DriverSettings &s = f.settings();
    s.stopTime = 1;
    s.dT = 0.1;
    s.nCom = 10;
    s.tolerance = 1e-4;
    s.algorithm = 11;
    s.maxFixedStep = c.maxFixedStep;
    DriverFixture::calls().clear();
    int32_t status = -1;
    aadsStart(&status);
    ASSERT_EQ(status, 0) << DriverFixture::all();
    // 3 * 0.03 is not exactly 0.09 in binary, hence the tolerance.
    EXPECT_NEAR(f.driver().outputIncrement, c.increment, 1e-15);
    EXPECT_EQ(f.driver().stepsPerOutput, c.stepsPerOutput);
    // INFO is indexed from 0, so INFO(20) is element 19.
    EXPECT_EQ(f.driver().INFO[19], c.stepsPerOutput) << "INFO(20)";
    EXPECT_EQ(DriverFixture::all(), c.note != nullptr ? c.note : "");
  }
}

// Worked: the start values 1 and 2, divided by the scales 4 and |-2|, give Y = 0.25 and 1. YP =
// xd0 / scale = 8 / 4 = 2.
TEST(DriverStart, TolerancesScalesTimesAndSchedule) {
  DriverFixture f;
  ASSERT_EQ(f.init(), 0);
  DriverState &d = f.driver();
  DriverSettings &s = f.settings();
  s.startTime = 2;
  s.stopTime = 5;
  s.dT = 0.5;
  s.nCom = 0;
  s.tolerance = 1e-6;
  s.algorithm = kMethodDassl;
  f.real(d.vec.scale)[0] = 4;
  f.real(d.vec.scale)[1] = -2;  // relative tolerance 0 for this state
  f.real(d.vec.xd0)[0] = 8;
  // Both time events at 3 lie inside [2, 5], so a time event is pending and becomes the next
  // event.
  d.TEVENT[0] = d.TEVENT[1] = 3;
  int32_t status = -1;
  aadsStart(&status);
  ASSERT_EQ(status, 0) << DriverFixture::all();
  EXPECT_EQ(d.ACTION, 1);
  EXPECT_EQ(d.T, 2);
  EXPECT_EQ(f.real(d.vec.currentRow)[0], 2);
  EXPECT_EQ(d.gridOrigin, 2);
  EXPECT_EQ(d.runEndTime, 5);
  // 10 eps below the end, of the 3 time units the run covers rather than of |5|,
  // and the spacing of doubles there.
  EXPECT_EQ(d.endGuard, 5 - (10 * 1e-14 * 3 + 2 * DBL_EPSILON * 5));
  EXPECT_EQ(f.real(d.vec.ATOL)[1], 1e-6);
  EXPECT_EQ(f.real(d.vec.RTOL)[0], 1e-6);
  EXPECT_EQ(f.real(d.vec.RTOL)[1], 0);
  EXPECT_EQ(f.real(d.vec.scale)[1], 2) << "the scale is made positive";
  EXPECT_EQ(f.real(d.vec.Y)[0], 0.25) << "Y = x / s";
  EXPECT_EQ(f.real(d.vec.Y)[1], 1.0);
  EXPECT_EQ(f.real(d.vec.YP)[0], 2.0);
  EXPECT_EQ(d.timeEventPending, 1);
  EXPECT_EQ(d.stopKind, 2);
  EXPECT_EQ(d.nextEventTime, 3);
  // The first output point is the start time itself, so output is due at once.
  EXPECT_EQ(d.TOUT, 2);
  EXPECT_EQ(d.outputDue, 1);
  EXPECT_EQ(d.minStepUsed, 3) << "the run length";
  EXPECT_EQ(d.maxOrderUsed, 0) << "DASSL's order is variable";
  EXPECT_GT(d.LDUM, 0);
  EXPECT_EQ(d.INFO[0], 0);
}

// One relation gives the model crossing functions, which DEABM cannot locate; the start refuses it
// with message 45 and releases the method storage.
TEST(DriverStart, CrossingFunctionsNeedAMethodWithRootFinding) {
  FixtureConfig config;
  config.relations = 1;
  DriverFixture f(config);
  ASSERT_EQ(f.init(), 0);
  DriverSettings &s = f.settings();
  s.stopTime = 1;
  s.nCom = 10;
  s.tolerance = 1e-4;
  s.algorithm = kMethodDeabm;
  int32_t status = 0;
  aadsStart(&status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(DriverFixture::levelOf(45), 2);
  EXPECT_NE(DriverFixture::all().find("the choosen\nintegration method DEABM cannot"),
            std::string::npos)
      << DriverFixture::all();
  EXPECT_EQ(f.driver().vec.DUM, 0);
}

// 1e30 / 1e-3 would be 1e33 intervals, more than an int32 holds. The count is clamped to INT32_MAX
// and dT is recomputed from it.
TEST(DriverStart, HugeStopTimeClampsTheIntervalCount) {
  DriverFixture f;
  ASSERT_EQ(f.init(), 0);
  DriverSettings &s = f.settings();
  s.stopTime = 1e30;
  s.dT = 1e-3;
  s.nCom = 5;
  s.tolerance = 1e-4;
  s.algorithm = kMethodDassl;
  int32_t status = 0;
  aadsCheckParameters(&status);
  EXPECT_EQ(status, 0) << DriverFixture::all();
  EXPECT_EQ(s.nCom, INT32_MAX) << "as many intervals as an int holds";
  EXPECT_DOUBLE_EQ(s.dT, 1e30 / INT32_MAX);
  aadsStart(&status);
  EXPECT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(f.driver().outputIncrement, s.dT);
}

TEST(DriverStartBlock, RunsTheStartRoutineAndHandsTheSettingsToTheModel) {
  FixtureConfig config;
  // Two relations give two crossing entries, whose start signs are checked through JCROSS below.
  config.relations = 2;
  DriverFixture f(config);
  ASSERT_EQ(f.init(), 0);
  DriverSettings &s = f.settings();
  s.algorithm = 11;
  s.maxFixedStep = 0.25;
  s.method.debug = 1 | 8;
  s.method.pdebug = 80;
  s.out.lprec = 1;
  f.real(f.driver().vec.xd0)[1] = 7;
  int32_t status = -1;
  aadsStartBlock(&status);
  ASSERT_EQ(status, 0) << DriverFixture::all();
  // The start routine evaluates the model exactly once.
  EXPECT_EQ(FixtureModel::current().evaluations, 1);
  const int32_t *jcross = f.integer(f.driver().vec.JCROSS);
  EXPECT_EQ(jcross[0], 1);
  EXPECT_EQ(jcross[1], -1);
  EXPECT_EQ(f.real(f.driver().vec.xd)[1], 7) << "xd starts from xd0";
  EXPECT_EQ(f.record().settingsRecord->fixedStepMode, 2) << "Euler";
  // A maximum fixed step of 0.25 gives 1 / 0.25 = 4 steps per second.
  EXPECT_EQ(f.record().toolLink.fixedStepsPerSecond, 4);
  const DsuseOptionStore &o = f.record().dsuse.options;
  EXPECT_EQ(o.simIntegers[0], 3);
  EXPECT_EQ(o.simIntegers[1], 8 + 6 + 0x40 + 0x80 + 0x1000) << "debug flags";
  EXPECT_EQ(o.simIntegers[3], 1) << "fixed-step method";
  EXPECT_EQ(o.simReals[2], s.stopTime);
}

// Inline integration combined with DASSL is refused at level 1 with message 79, before the model
// is evaluated.
TEST(DriverStartBlock, InlineIntegrationOnlyWithEuler) {
  DriverFixture f;
  ASSERT_EQ(f.init(), 0);
  f.record().settingsRecord->inlineIntegration = 1;
  f.settings().algorithm = kMethodDassl;
  int32_t status = 0;
  aadsStartBlock(&status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(DriverFixture::levelOf(79), 1);
  EXPECT_EQ(FixtureModel::current().evaluations, 0);
}

struct ScheduleCase {
  const char *name;
  int32_t inputPending, timePending;
  double input, tevent1, tevent2;
  // Expected order of the two pending events; it is 0 in every case where fewer than two are
  // pending.
  int32_t order;
  // Expected next event time and expected bound of the event interval.
  double next, bound;
  int32_t stopKind;  // 7: unchanged
  double origin = 0;  // of the run
};

constexpr double kFar = 1e12;
// Worked: 2^39 ≈ 5.5e11 and 2^40 ≈ 1.1e12, so doubles near 1e12 have a spacing of 2^(39-52) =
// 2^-13 = 1/8192.
constexpr double kFarSpacing = 1.0 / 8192;  // of doubles in [2^39, 2^40)

TEST(EventSchedule, MergesTheTimeEventAndTheInputDiscontinuity) {
  // Near T = 2, teps |T| is about 2e-12, so inputs within 1e-13 of the time event count as
  // together, and only the relative order decides.
  const ScheduleCase cases[] = {
      {"nothing pending", 0, 0, 0, 1e37, 1e37, 0, 1e37, 1e37, 0},
      {"time event only", 0, 1, 0, 2, 3, 0, 2, 3, 7},
      {"input only", 1, 0, 4, 2, 3, 0, 4, 4, 7},
      {"time event first", 1, 1, 4, 2, 3, 3, 2, 3, 7},
      {"input first", 1, 1, 1, 2, 3, 1, 1, 1, 7},
      {"together, input a hair earlier", 1, 1, 2 - 1e-13, 2, 3, 2, 2 - 1e-13, 3, 7},
      {"together, input later than the bound", 1, 1, 2 + 1e-13, 2, 1, 2, 2, 2, 7},
      // teps |T| is a time unit at 1e12: a quarter unit apart they stay apart, one
      // spacing of doubles apart they are together.
      {"far from t = 0, input a quarter earlier", 1, 1, kFar + 1, kFar + 1.25, kFar + 2, 1,
       kFar + 1, kFar + 1, 7, kFar},
      {"far from t = 0, input a spacing earlier", 1, 1, kFar + 1 - kFarSpacing, kFar + 1,
       kFar + 2, 2, kFar + 1 - kFarSpacing, kFar + 2, 7, kFar},
  };
  for (const ScheduleCase &c : cases) {
    SCOPED_TRACE(c.name);
    DriverFixture f;
    ASSERT_EQ(f.init(), 0);
    DriverState &d = f.driver();
    d.inputEventPending = c.inputPending;
    d.timeEventPending = c.timePending;
    d.nextInputTime = c.input;
    d.TEVENT[0] = c.tevent1;
    d.TEVENT[1] = c.tevent2;
    // Presetting 7 shows whether aadsNextEvent wrote stopKind; only the case with nothing pending
    // changes it, to 0.
    d.stopKind = 7;
    // The far cases set the origin to kFar, so that the tolerance is taken at that magnitude.
    d.gridOrigin = c.origin;
    aadsNextEvent();
    EXPECT_EQ(d.eventOrder, c.order);
    EXPECT_EQ(d.nextEventTime, c.next);
    EXPECT_EQ(d.eventBound, c.bound);
    EXPECT_EQ(d.stopKind, c.stopKind);
  }
}

}  // namespace
