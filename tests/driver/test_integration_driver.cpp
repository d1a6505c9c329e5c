// The integration driver over the fixture model with DASSL: output points, state
// events, event updates between calls, the fmax limit, the re-entry states, and
// the communication grids (also of a model without states).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/driver_restart.h"
#include "driver/output_events.h"
#include "runtime/dsblock.h"
#include "runtime/dsuse.h"
#include "support/driver_fixture.h"
#include "support/problems/problem.h"

namespace {

// The fixture's solution for u = 0: x1 = e^-2t, x2 = 3 e^-t - e^-2t.
double x1At(double t) { return std::exp(-2 * t); }
double x2At(double t) { return 3 * std::exp(-t) - std::exp(-2 * t); }

struct DriverRun {
  explicit DriverRun(const FixtureConfig &config = FixtureConfig{}) : f(config) {
    EXPECT_EQ(f.init(), 0) << DriverFixture::all();
  }
  void start(double t0, double t1, double dT) { startFixtureRun(f, t0, t1, dT); }
  fint call() { return driverCall(); }
  double x(int i) { return f.real(f.driver().vec.x)[i]; }
  double y() { return f.real(f.driver().vec.y)[0]; }
  double u() { return f.real(f.driver().vec.u)[0]; }
  DriverFixture f;
};

TEST(IntegrationDriver, RunStopsAtEveryOutputPointAndFinishesAtTheStopTime) {
  DriverRun r;
  r.start(0, 1, 0.25);
  const DriverState &d = r.f.driver();
  const double times[] = {0, 0.25, 0.5, 0.75, 1.0};
  for (double t : times) {
    ASSERT_EQ(r.call(), kDriverContinue) << DriverFixture::all();
    EXPECT_NEAR(d.T, t, 1e-12);
    EXPECT_NEAR(r.x(0), x1At(t), 1e-6);
    EXPECT_NEAR(r.x(1), x2At(t), 1e-6);
    EXPECT_NEAR(r.y(), x1At(t) + x2At(t), 1e-6) << "outputs at the point";
    EXPECT_EQ(r.f.real(d.vec.currentRow)[0], d.T) << "the result row carries the time";
  }
  EXPECT_EQ(d.ACTION, kActionAfterOutput);
  EXPECT_EQ(d.outputPointCount, 5);
  EXPECT_EQ(r.call(), kDriverFinished);
  EXPECT_EQ(d.terminationKind, 1);
  EXPECT_EQ(r.call(), kDriverFinished) << "a finished run stays finished";
  EXPECT_NEAR(d.T, 1.0, 1e-12);
}

TEST(IntegrationDriver, EmptyRunFinishesAfterTheStartPoint) {
  DriverRun r;
  r.start(2, 2, 0.5);
  EXPECT_EQ(r.call(), kDriverContinue);
  EXPECT_EQ(r.f.driver().ACTION, kActionAfterStart);
  EXPECT_EQ(r.call(), kDriverFinished);
  EXPECT_EQ(r.f.driver().ACTION, kActionAfterStart);
  EXPECT_EQ(r.f.driver().T, 2);
}

TEST(IntegrationDriver, InvalidActionIsReportedAndChangesNothing) {
  DriverRun r;
  r.start(0, 1, 0.5);
  DriverState &d = r.f.driver();
  for (int32_t action : {0, 6, -3}) {
    d.ACTION = action;
    DriverFixture::calls().clear();
    EXPECT_EQ(r.call(), kDriverBadAction);
    EXPECT_EQ(DriverFixture::levelOf(46), 2) << DriverFixture::all();
    EXPECT_EQ(d.ACTION, action);
    EXPECT_EQ(d.T, 0);
  }
}

TEST(IntegrationDriver, StateEventStopsTheRunAtTheCrossing) {
  FixtureConfig config;
  config.relations = 1;
  DriverRun r(config);
  r.start(0, 1, 0.25);
  const DriverState &d = r.f.driver();
  ASSERT_EQ(r.call(), kDriverContinue);  // start
  ASSERT_EQ(r.call(), kDriverContinue);  // 0.25
  EXPECT_NEAR(d.T, 0.25, 1e-12);
  ASSERT_EQ(r.call(), kDriverContinue) << DriverFixture::all();
  // x1 = e^-2t reaches 0.5 at t = ln(2)/2.
  EXPECT_NEAR(d.T, std::log(2.0) / 2, 1e-7);
  EXPECT_EQ(d.ACTION, kActionAfterEvent);
  EXPECT_EQ(d.stateEventCount, 1);
  EXPECT_EQ(d.resultRowMode, 1) << "continuous outputs: one point for the event";
  EXPECT_EQ(d.outputPointCount, 3);
  ASSERT_EQ(r.call(), kDriverContinue);
  EXPECT_NEAR(d.T, 0.5, 1e-12);
  EXPECT_NEAR(r.x(0), x1At(0.5), 1e-6) << "the restart keeps the solution";
  EXPECT_EQ(d.ACTION, kActionAfterOutput);
}

// Far from t = 0 the event is found as from 0, within the spacing of doubles at
// the time (the driver's start time is the origin of the root search's
// resolution): LSODAR and DASSL from T0 = 0, 1.7e9 and 1e11, the crossing of x1 =
// e^-2(t - T0) through 0.5 (once found a hundredth of a time unit late at 1e11).
TEST(IntegrationDriver, StateEventFarFromZeroIsFoundAsFromZero) {
  for (int32_t method : {kMethodLsodar, kMethodDassl}) {
    double errorFromZero = 0.0;
    for (double t0 : {0.0, 1.7e9, 1e11}) {
      SCOPED_TRACE(testing::Message() << "method " << method << ", T0 " << t0);
      FixtureConfig config;
      config.relations = 1;
      DriverRun r(config);
      // Past 1000 evaluations the model ends the run, so that a root search that
      // no longer narrows its interval fails in a moment instead of running on.
      FixtureModel &model = FixtureModel::current();
      model.evaluate = [equations = model.evaluate](int32_t request, int32_t *icall,
                                                     const ModelEvaluationArgs &a, int32_t *ierr) {
        equations(request, icall, a, ierr);
        if (FixtureModel::current().evaluations > 1000) *ierr = -888;
      };
      startFixtureRun(r.f, t0, t0 + 1, 1.0, 1e-8, method);
      const DriverState &d = r.f.driver();
      for (int calls = 0; calls < 10 && d.stateEventCount == 0; ++calls)
        ASSERT_EQ(r.call(), kDriverContinue) << DriverFixture::all();
      ASSERT_EQ(d.stateEventCount, 1);
      const double spacing = DBL_EPSILON * d.T;
      const double error = std::fabs((d.T - t0) - std::log(2.0) / 2);
      if (t0 == 0.0) errorFromZero = error;
      EXPECT_LE(error, errorFromZero + 8 * spacing) << "event at T0 + " << d.T - t0;
      EXPECT_LE(std::fabs(r.x(0) - 0.5), 1e-9 + 8 * spacing) << "x1 at the event";
    }
  }
}

// A run of the fixture with one crossing function (unless the setup names none)
// over [T0, T0 + span], an output point every 0.1, rtol 1e-8; `model` sets its equations over the
// fixture's own, `setup` the rest. What each return of the driver left: the time
// of its row, x1 there and the time events handled so far; and the times of the
// state events.
struct Row {
  double t, x1;
  int32_t timeEvents = 0;
  double y = 0.0;  // the model's output
};
struct EventRun {
  fint result = kDriverContinue;
  std::vector<Row> rows;
  std::vector<Row> events;
  double x1End = 0.0;
};
struct RunSetup {
  bool embedded = false;
  int32_t evgrid = 1;      // 0: no rows at events, as velkrun -mR runs
  int32_t eventReply = 0;  // the model's status at its events (-995: nothing changed)
  double timeEvent = 0.0;  // a time event this long after T0 (0: none)
  // The model's time events scheduled as the simulation start leaves them (the
  // next at 1e37 where it names none); false: none scheduled (stopKind 0).
  bool scheduled = true;
  double fixedStep = 0.0;  // MaxFixedStep of a fixed-step method
  int32_t relations = 1;   // 0: no crossing function (a method without a root finder)
  double stopTime = 0.0;   // an FMU's StopTime after T0 past the run's end (0: the end)
  int32_t modelType = 0;   // 1: a DAE, the model's equations taken as residuals f - xd
  int32_t algebraic = 0;   // with modelType 2: how many of the states the model holds
                           // by algebraic equations (the last ones)
  int32_t lxd = 1;         // 0: rows without derivatives the model evaluates for them
};

EventRun runWithCrossing(int32_t method, double t0, double span, const RunSetup &setup,
                         const std::function<void(FixtureModel &)> &model) {
  FixtureConfig config;
  config.relations = setup.relations;
  config.modelType = setup.modelType;
  if (setup.algebraic > 0) {
    config.hdaeParts[0] = 2 - setup.algebraic;
    config.hdaeParts[1] = setup.algebraic;
  }
  DriverFixture f(config);
  FixtureModel &fixture = FixtureModel::current();
  model(fixture);
  // Where an event writes no row of its own (evgrid 0) the driver returns at the
  // next output point: the event's time and state are taken from the model's
  // event evaluation. An event that ends a standalone run is not evaluated
  // there: T is its time.
  struct Seen {
    int32_t events = 0;
    Row last{};
  };
  const auto seen = std::make_shared<Seen>();
  const double timeEvent = setup.timeEvent > 0 ? t0 + setup.timeEvent : kNoNextTimeEvent;
  fixture.evaluate = [equations = fixture.evaluate, seen, timeEvent, reply = setup.eventReply](
                         int32_t request, int32_t *icall, const ModelEvaluationArgs &a,
                         int32_t *ierr) {
    equations(request, icall, a, ierr);
    if (*a.time < timeEvent && a.timeRecord != nullptr) a.timeRecord->nextTimeEvent = timeEvent;
    if (request != kRequestEvent) return;
    if (reply != 0) *ierr = reply;
    ++seen->events;
    seen->last = {*a.time, a.x[0]};
  };
  EXPECT_EQ(f.init(), 0) << DriverFixture::all();
  f.record().embedded = setup.embedded ? 1 : 0;
  f.settings().method.evgrid = setup.evgrid;
  f.settings().out.lxd = setup.lxd;
  if (setup.fixedStep > 0) f.settings().maxFixedStep = setup.fixedStep;
  if (setup.scheduled) f.driver().TEVENT[0] = timeEvent;
  startFixtureRun(f, t0, t0 + span, 0.1, 1e-8, method);
  if (setup.stopTime > 0) f.record().input.experiment.StopTime = t0 + setup.stopTime;
  const DriverState &d = f.driver();
  const double *x = f.real(d.vec.x), *y = f.real(d.vec.y);
  EventRun run;
  const int calls = static_cast<int>(span) * 20 + 20;
  for (int call = 0; call < calls && run.result == kDriverContinue; ++call) {
    const int32_t before = d.stateEventCount, evaluated = seen->events;
    run.result = driverCall();
    if (d.stateEventCount != before)
      run.events.push_back(seen->events != evaluated ? seen->last : Row{d.T, x[0]});
    if (run.result == kDriverContinue)
      run.rows.push_back({f.real(d.vec.currentRow)[0], x[0], d.timeEventCount, y[0]});
  }
  run.x1End = x[0];
  // A standalone run whose end is an event's time ends at the event; the end of
  // the simulation writes that last row.
  if (run.result == kDriverFinished && run.rows.back().t != d.T)
    run.rows.push_back({d.T, x[0], d.timeEventCount, y[0]});
  return run;
}

RunSetup inFmu(bool embedded) {
  RunSetup setup;
  setup.embedded = embedded;
  return setup;
}

// x1' = x1 from x1(T0) = 1 with the crossing function x1 - c: the event lies at
// T0 + ln c.
EventRun runToCrossing(int32_t method, double t0, double c, const RunSetup &setup = RunSetup{}) {
  static double level;
  level = c;
  return runWithCrossing(method, t0, 1.0, setup, [](FixtureModel &m) {
    const auto equations = m.evaluate;
    m.evaluate = [equations](int32_t request, int32_t *icall, const ModelEvaluationArgs &a,
                             int32_t *ierr) {
      equations(request, icall, a, ierr);
      a.derivatives[0] = a.x[0];
      a.derivatives[1] = 0.0;
      a.crossings[0] = a.x[0] - level;
      a.crossings[1] = level - a.x[0];
    };
  });
}

// The fixture as x1' = x1, x2' = x1 (x1 = e^(t - T0)) in a run of runWithCrossing;
// `also` sees each evaluation after it.
EventRun runExponential(
    int32_t method, double t0, double span, const RunSetup &setup,
    const std::function<void(int32_t request, const ModelEvaluationArgs &)> &also = nullptr) {
  return runWithCrossing(method, t0, span, setup, [&also](FixtureModel &m) {
    m.evaluate = [equations = m.evaluate, also](int32_t request, int32_t *icall,
                                                const ModelEvaluationArgs &a, int32_t *ierr) {
      equations(request, icall, a, ierr);
      a.derivatives[0] = a.x[0];
      a.derivatives[1] = a.x[0];
      if (also) also(request, a);
    };
  });
}

// Whether the driver takes the times a and b of a run from `origin` as one: within
// 2 teps |T| (teps 1e-12), held to the rounding of the run, 2 teps of the time
// covered since the origin plus two DBL_EPSILON of |T|. Far from t = 0 that is
// about three spacings of doubles.
bool driverTakesAsOne(double a, double b, double origin) {
  const double twoTeps = 2e-12;
  const double covered = std::max(std::fabs(a - origin), std::fabs(b - origin));
  const double larger = std::max(std::fabs(a), std::fabs(b));
  const double window = std::min(twoTeps * std::min(std::fabs(a), std::fabs(b)),
                                 twoTeps * covered + 2 * DBL_EPSILON * larger);
  return std::fabs(a - b) <= window;
}

// Far from t = 0 an event is found within a few spacings of doubles of its
// time, and the output point after it may lie closer than a method can start
// towards from there (DASSL's smallest step 4e-14 |T|, 6.8e-5 at 1.7e9 and 4e-3
// at 1e11; LSODAR's half of it): once that ended the run with "Next output point
// TOUT ... too close to initial/event time T" after 3 or 4 rows, and then gave
// the point's row the state after the event, up to that distance off. The method
// is taken past the point and back: its row holds the state at its own time, and
// the run goes on. Events d before the output point T0 + 0.3 and before the end
// of a standalone run, on both sides of each method's least distance (5e-5 and
// 3e-3 between LSODAR's and DASSL's), with LSODAR and DASSL, in an FMU and not,
// with rows at events and without (evgrid 0, as velkrun -mR runs): every run ends
// with every grid point's row, the event found as from 0 (within 8 spacings of
// doubles).
TEST(IntegrationDriver, AStateEventJustBeforeAnOutputPointKeepsEveryRow) {
  struct Case {
    double point;  // after T0
    bool embedded;
    int32_t evgrid;
  };
  const Case places[] = {{0.3, true, 1}, {0.3, false, 1}, {1.0, false, 1},
                         {0.3, true, 0}, {0.3, false, 0}, {1.0, false, 0}};
  for (int32_t method : {kMethodLsodar, kMethodDassl}) {
    for (const Case &place : places) {
      double errorFromZero = 0.0;
      for (double t0 : {0.0, 1.7e9, 1e11}) {
        for (double d : {1e-6, 3e-5, 5e-5, 1e-4, 2e-3, 3e-3, 6e-3}) {
          SCOPED_TRACE(testing::Message()
                       << "method " << method << ", T0 " << t0 << ", event " << d << " before T0 + "
                       << place.point << (place.embedded ? ", embedded" : "") << ", evgrid "
                       << place.evgrid);
          RunSetup setup;
          setup.embedded = place.embedded;
          setup.evgrid = place.evgrid;
          const EventRun run = runToCrossing(method, t0, std::exp(place.point - d), setup);
          ASSERT_EQ(run.result, kDriverFinished) << DriverFixture::take();
          ASSERT_EQ(run.events.size(), 1u);
          const Row event = run.events[0];
          const double error = std::fabs((event.t - t0) - (place.point - d));
          if (t0 == 0.0) errorFromZero = std::max(errorFromZero, error);
          EXPECT_LE(error, errorFromZero + 8 * DBL_EPSILON * event.t);
          // Every grid point has its row at its own time; only a point that the
          // driver takes as the event's time has the event's row stand in for it.
          for (int32_t k = 0; k <= 10; ++k) {
            const double p = k < 10 ? k * 0.1 + t0 : t0 + 1;
            const bool made = std::any_of(run.rows.begin(), run.rows.end(), [&](const Row &row) {
              return row.t == p || (row.t == event.t && driverTakesAsOne(p, event.t, t0));
            });
            EXPECT_TRUE(made) << "no row for T0 + " << k * 0.1;
          }
          for (const Row &row : run.rows) {
            EXPECT_NEAR(row.x1, std::exp(row.t - t0), 1e-6 * row.x1)
                << "row at T0 + " << row.t - t0;
          }
          MessageCapture::calls().clear();
        }
      }
    }
  }
}

// The rows of a run over the exponential x1 = e^(t - T0): in strictly increasing
// time, each with x1 of its own time within 50 RTOL (RTOL 1e-8), and for every
// grid point T0 + k 0.1 a row at a time the driver counts as the point's.
void expectRowsInOrderWithTheirStates(const EventRun &run, double t0) {
  for (size_t k = 1; k < run.rows.size(); ++k) {
    EXPECT_GT(run.rows[k].t, run.rows[k - 1].t) << "row " << k << " at T0 + " << run.rows[k].t - t0
                                                << " after T0 + " << run.rows[k - 1].t - t0;
  }
  for (const Row &row : run.rows) {
    EXPECT_NEAR(row.x1, std::exp(row.t - t0), 50e-8 * row.x1) << "row at T0 + " << row.t - t0;
  }
  for (int32_t k = 0; k <= 10; ++k) {
    const double p = k < 10 ? k * 0.1 + t0 : t0 + 1;
    EXPECT_TRUE(std::any_of(run.rows.begin(), run.rows.end(),
                            [&](const Row &row) { return driverTakesAsOne(p, row.t, t0); }))
        << "no row for T0 + " << k * 0.1;
  }
}

// A time event and a state event close before an output point P = T0 + 0.3, far
// from t = 0: the event that comes second, or P, can lie closer after the first
// than the method can start towards. A time event 4e-5 and a crossing 3e-5
// before P from 1.7e9 once gave P's row the state from before the crossing (5.4e-5
// of x1 off) and wrote the crossing's row after it, back in time; with the order
// swapped the run ended with "too close to initial/event time". Distances before
// P of the time event and the crossing (negative: after P): one order, the other,
// both at once, and on both sides of P; from T0 = 0, 1.7e9, 3.3e9, 1e11 and
// -3.3e9, LSODAR, DASSL and ODASSL, in an FMU and not, with rows at events and
// without (evgrid 0): every run ends with both events handled and its rows in
// time order, each with its own time's state.
TEST(IntegrationDriver, ATimeAndAStateEventJustBeforeAPointLeaveTheRowsInOrder) {
  const struct {
    double timeEvent, crossing;
  } distances[] = {{4e-5, 3e-5}, {3e-5, 4e-5}, {4e-6, 3e-6}, {3e-6, 4e-6},
                   {3e-5, 3e-5}, {-3e-5, 3e-5}, {3e-5, -3e-5}};
  for (int32_t method : {kMethodLsodar, kMethodDassl, kMethodOdassl}) {
    for (double t0 : {0.0, 1.7e9, 3.3e9, 1e11, -3.3e9}) {
      for (const auto &before : distances) {
        for (bool embedded : {false, true}) {
          for (int32_t evgrid : {1, 0}) {
            SCOPED_TRACE(testing::Message()
                         << "method " << method << ", T0 " << t0 << ", time event "
                         << before.timeEvent << " and crossing " << before.crossing
                         << " before T0 + 0.3" << (embedded ? ", embedded" : "") << ", evgrid "
                         << evgrid);
            RunSetup setup = inFmu(embedded);
            setup.evgrid = evgrid;
            setup.timeEvent = 0.3 - before.timeEvent;
            const EventRun run = runToCrossing(method, t0, std::exp(0.3 - before.crossing), setup);
            if (run.result != kDriverFinished) {
              ADD_FAILURE() << "the run did not end: " << DriverFixture::take();
              continue;
            }
            EXPECT_EQ(run.events.size(), 1u);
            expectRowsInOrderWithTheirStates(run, t0);
            // No row at or after the time event comes before it was handled (with
            // the crossing, where the driver counts the two as one time).
            for (const Row &row : run.rows) {
              if (row.t >= t0 + setup.timeEvent) {
                EXPECT_GE(row.timeEvents, 1) << "row at T0 + " << row.t - t0;
              }
            }
            MessageCapture::calls().clear();
          }
        }
      }
    }
  }
}

// A crossing found on the way past a close stop at the stop's own time, as the
// driver counts it, is that time's event: it is handled where it was found,
// not found again from the stop, where the method restarts on a crossing
// function already at its root and sees no sign change (taken as a crossing
// past the stop, 26 of these runs ended with no event at all). A time event 4e-5
// before P = T0 + 0.3 (closer than LSODAR or DASSL start towards from 1.7e9) and
// the crossing from 1.5e-6 before P to 1.5e-6 after it in steps of 1e-7, LSODAR
// and DASSL from T0 = 1.7e9 and 3.3e9, with rows at events and without (evgrid
// 0): every run ends with the crossing handled once, near its own time, and its
// rows in time order, each with its own time's state.
TEST(IntegrationDriver, ACrossingAtACloseStopsOwnTimeIsHandledOnce) {
  for (int32_t method : {kMethodLsodar, kMethodDassl}) {
    for (double t0 : {1.7e9, 3.3e9}) {
      for (int32_t evgrid : {1, 0}) {
        for (int step = -15; step <= 15; ++step) {
          const double offset = step * 1e-7;  // of the crossing after P
          SCOPED_TRACE(testing::Message() << "method " << method << ", T0 " << t0
                                          << ", crossing " << offset << " after T0 + 0.3"
                                          << ", evgrid " << evgrid);
          RunSetup setup;
          setup.evgrid = evgrid;
          setup.timeEvent = 0.3 - 4e-5;
          const EventRun run = runToCrossing(method, t0, std::exp(0.3 + offset), setup);
          if (run.result != kDriverFinished) {
            ADD_FAILURE() << "the run did not end: " << DriverFixture::take();
            continue;
          }
          if (run.events.size() != 1) {
            ADD_FAILURE() << run.events.size() << " crossings handled";
            continue;
          }
          EXPECT_NEAR(run.events[0].t - t0, 0.3 + offset, 8 * DBL_EPSILON * t0);
          expectRowsInOrderWithTheirStates(run, t0);
          MessageCapture::calls().clear();
        }
      }
    }
  }
}

// The methods without a root finder restart at a time event as well: one 4e-5 or
// 4e-6 before the output point T0 + 0.3, closer than the method starts towards
// (from 1.7e9 all but DOPRI5, DOPRI8, GRK4T and MEXX, from 1e11 all), once left
// the point's row with the state at the time event. DEABM, LSODE1, LSODE2, DOPRI5,
// DOPRI8, GRK4T, MEXX and IDASSL from 1.7e9, -3.3e9 and 1e11 (where 4e-6 lies
// within the driver's window of the point), in an FMU and not: every run ends
// with its rows in time order, each with its own time's state. DEABM gets no
// further than its start from 1e11: it stops with its own message, event or
// not. MEXX once stopped after the event 4e-6 before the point: the rest of
// its run was bounded by that distance, below its least step 1e-14 |T| (1.7e-5
// at 1.7e9).
TEST(IntegrationDriver, ATimeEventJustBeforeAPointLeavesThePointItsOwnState) {
  const int32_t methods[] = {1, 2, 3, 5, 6, 7, 10, 15};
  for (int32_t method : methods) {
    for (double t0 : {1.7e9, -3.3e9, 1e11}) {
      for (double before : {4e-5, 4e-6}) {
        if (method == 1 && t0 == 1e11) continue;
        for (bool embedded : {false, true}) {
          SCOPED_TRACE(testing::Message() << "method " << method << ", T0 " << t0
                                          << ", time event " << before << " before T0 + 0.3"
                                          << (embedded ? ", embedded" : ""));
          RunSetup setup = inFmu(embedded);
          setup.relations = 0;
          setup.timeEvent = 0.3 - before;
          const EventRun run = runWithCrossing(method, t0, 1.0, setup, [](FixtureModel &m) {
            m.evaluate = [equations = m.evaluate](int32_t request, int32_t *icall,
                                                  const ModelEvaluationArgs &a, int32_t *ierr) {
              equations(request, icall, a, ierr);
              a.derivatives[0] = a.x[0];
              a.derivatives[1] = 0.0;
            };
          });
          if (run.result != kDriverFinished) {
            ADD_FAILURE() << "the run did not end: " << DriverFixture::take();
            continue;
          }
          EXPECT_EQ(run.rows.back().timeEvents, 1);
          expectRowsInOrderWithTheirStates(run, t0);
          MessageCapture::calls().clear();
        }
      }
    }
  }
}

// The oscillator x1 = cos(t - T0) with the crossing function x1 over 20 time units:
// from 3e11 an event 4.3e-3 before the output point T0 + 11 (the least step there
// 0.012) once ended the run after 4 of its 6 crossings. LSODAR and DASSL, in an
// FMU and not, from T0 = 0, 1.7e9, 1e11 and 3e11: every run ends with its 201
// grid rows and a row for each crossing, each crossing found as from 0 (within 8
// spacings of doubles, and x1 there within as many), or fails with a message that
// names the time resolution, never with the refusal of a point too close to start
// towards.
TEST(IntegrationDriver, TheOscillatorsCrossingsFarFromZeroKeepEveryRow) {
  const problems::Problem oscillator = problems::oscillator();
  for (int32_t method : {kMethodLsodar, kMethodDassl}) {
    for (bool embedded : {true, false}) {
      std::vector<double> errorsFromZero;
      for (double t0 : {0.0, 1.7e9, 1e11, 3e11}) {
        SCOPED_TRACE(testing::Message() << "method " << method << ", T0 " << t0
                                        << (embedded ? ", embedded" : ""));
        const EventRun run =
            runWithCrossing(method, t0, 20.0, inFmu(embedded), [&oscillator](FixtureModel &m) {
              m.followProblem(oscillator);
              const auto equations = m.evaluate;
              m.evaluate = [equations](int32_t request, int32_t *icall,
                                       const ModelEvaluationArgs &a, int32_t *ierr) {
                equations(request, icall, a, ierr);
                a.crossings[0] = a.x[0];
                a.crossings[1] = -a.x[0];
              };
            });
        const std::string said = DriverFixture::take();
        EXPECT_EQ(said.find("too close to\ninitial/event time"), std::string::npos) << said;
        if (run.result != kDriverFinished) {
          EXPECT_NE(said.find("resolution"), std::string::npos) << said;
          continue;
        }
        EXPECT_EQ(run.rows.size(), 207u);
        ASSERT_EQ(run.events.size(), 6u);
        for (size_t k = 0; k < 6; ++k) {
          const Row &event = run.events[k];
          const double error = std::fabs((event.t - t0) - (k + 0.5) * M_PI);
          if (t0 == 0.0) errorsFromZero.push_back(error);
          const double spacings = 8 * DBL_EPSILON * event.t;
          EXPECT_LE(error, errorsFromZero[k] + spacings) << "crossing " << k + 1;
          EXPECT_LE(std::fabs(event.x1), 1e-9 + spacings) << "x1 at crossing " << k + 1;
        }
        EXPECT_NEAR(run.x1End, std::cos(20.0), 1e-5);
      }
    }
  }
}

// An FMU never integrates past its StopTime, and an event that the driver
// takes as the StopTime's own time lies there for it. A sample clock of period
// 0.05 ticks for the seventh time at 7 * 0.05 = 0.35000000000000003, a spacing of
// doubles past a StopTime of 0.35: the output point at the end and the event one
// TOUT, the later of the two, which most methods refused as lying past TSTOP,
// the StopTime ("INFO(4) = 1 and TSTOP ... before TOUT"), and the others reached
// past the StopTime. A time event at the StopTime of T0 + 0.35 and 1, 2 and 3
// spacings past it, each variable-step method, in an FMU from T0 = 0 and 1.7e9:
// every run ends at the StopTime with a row for each grid point and the end, each
// with its own time's state, and the model's event call made once, there.
TEST(IntegrationDriver, ATimeEventJustPastAnFmusStopTimeIsHandledAtIt) {
  for (int32_t method : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15}) {
    for (double t0 : {0.0, 1.7e9}) {
      const double stopTime = t0 + 0.35;
      double event = stopTime;
      for (int spacings = 0; spacings <= 3; ++spacings) {
        SCOPED_TRACE(testing::Message() << "method " << method << ", T0 " << t0 << ", event "
                                        << spacings << " spacings past the StopTime");
        RunSetup setup = inFmu(true);
        setup.relations = 0;
        setup.timeEvent = event - t0;
        ASSERT_EQ(t0 + setup.timeEvent, event);
        std::vector<double> calls;  // the times of the model's event calls
        const auto seeEvents = [&](int32_t request, const ModelEvaluationArgs &a) {
          if (request == kRequestEvent) calls.push_back(*a.time);
        };
        const EventRun run = runExponential(method, t0, 0.35, setup, seeEvents);
        event = std::nextafter(event, HUGE_VAL);
        if (run.result != kDriverFinished) {
          ADD_FAILURE() << "the run did not end: " << DriverFixture::take();
          continue;
        }
        EXPECT_EQ(calls, std::vector<double>{stopTime});
        ASSERT_EQ(run.rows.size(), 5u);
        const double times[] = {t0, t0 + 0.1, t0 + 0.2, t0 + 0.1 * 3, stopTime};
        for (size_t k = 0; k < 5; ++k) {
          EXPECT_EQ(run.rows[k].t, times[k]) << "row " << k;
          EXPECT_NEAR(run.rows[k].x1, std::exp(run.rows[k].t - t0), 50e-8 * run.rows[k].x1)
              << "row " << k;
          EXPECT_EQ(run.rows[k].timeEvents, k < 4 ? 0 : 1) << "row " << k;
        }
        MessageCapture::calls().clear();
      }
    }
  }
}

// The time `spacings` doubles after t (before it where negative).
double spacingsFrom(double t, int spacings) {
  for (int k = 0; k < std::abs(spacings); ++k) {
    t = std::nextafter(t, spacings > 0 ? HUGE_VAL : -HUGE_VAL);
  }
  return t;
}

// The least distance ahead of T that a method starts towards (their first calls
// refuse a point closer): DASSL, ODASSL and IDASSL 4e-14 |T|, LSODAR 2e-14 |T|.
double leastStart(int32_t method, double t) {
  return (method == kMethodLsodar ? 2e-14 : 4e-14) * std::fabs(t);
}

// An output point P that a time event leaves closer ahead than the method can
// start towards, with the run's end (in an FMU the StopTime and the step's end)
// closer after P than that: taken past P and back, the method restarted at P
// could not start towards the end, and the run stopped there with "too close to
// initial/event time" (from T0 = 1e4 with the event 100 spacings of doubles
// before P and the end 200 after it), where the run once finished from the
// event's time. A standalone run is taken past the end and back the same way;
// an FMU, which never integrates past its StopTime, passes P over as it passes
// over the other grid points that close, and integrates from the event to the
// end. Those runs (DASSL, ODASSL and IDASSL in an FMU) and a seeded family:
// LSODAR and the three, in an FMU and not, T0 from 1e3.5 to 1e11, the event and
// the end from 1/200 to 3 times the method's least distance before and after P =
// T0 + 3 * 0.1 (spacings of doubles at T0 apart, at least 1 and 5). Every
// standalone run ends, and so does every FMU whose end lies at least the
// method's least distance after the event; an FMU whose end lies closer is
// refused with the message. A run that ends has its rows in time order, each
// with its own time's state, a row for every grid point (the event's standing in
// for a point the driver counts as its time), but for P passed over in an FMU,
// and the event handled once.
TEST(IntegrationDriver, AnEndCloseAfterAPointThatAnEventLeftCloseAheadIsReached) {
  struct Case {
    int32_t method;
    bool embedded;
    double t0;
    int before, after;  // spacings of doubles from P to the event and to the end
  };
  std::vector<Case> cases;
  for (int32_t method : {kMethodDassl, kMethodOdassl, kMethodIdassl}) {
    cases.push_back({method, true, 1e4, 100, 200});
  }
  // The distances are drawn as shares of the method's least distance at T0, from
  // 1/200 to 3 times it (at least 1 and 5 spacings).
  std::mt19937 random(96);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int32_t method : {kMethodLsodar, kMethodDassl, kMethodOdassl, kMethodIdassl}) {
    for (bool embedded : {true, false}) {
      for (int draw = 0; draw < 12; ++draw) {
        const double t0 = std::pow(10.0, 3.5 + 7.5 * unit(random));
        const double least = leastStart(method, t0) / (DBL_EPSILON * t0);
        const auto spacings = [&](int atLeast) {
          return std::max(atLeast, static_cast<int>(least * std::pow(600.0, unit(random)) / 200));
        };
        cases.push_back({method, embedded, t0, spacings(1), spacings(5)});
      }
    }
  }
  for (const Case &c : cases) {
    const double t0 = c.t0;
    const double point = 3 * 0.1 + t0;  // as the driver places its grid points
    const double end = spacingsFrom(point, c.after), event = spacingsFrom(point, -c.before);
    SCOPED_TRACE(testing::Message() << "method " << c.method << ", T0 " << t0 << ", event "
                                    << c.before << " spacings before T0 + 0.3 and the end "
                                    << c.after << " after it" << (c.embedded ? ", embedded" : ""));
    RunSetup setup = inFmu(c.embedded);
    setup.relations = 0;
    setup.timeEvent = event - t0;
    ASSERT_EQ(t0 + setup.timeEvent, event);
    ASSERT_EQ(t0 + (end - t0), end);
    int32_t eventCalls = 0;
    const EventRun run = runExponential(c.method, t0, end - t0, setup,
                                        [&](int32_t request, const ModelEvaluationArgs &) {
                                          if (request == kRequestEvent) ++eventCalls;
                                        });
    const std::string said = DriverFixture::take();
    const bool room = end - event >= leastStart(c.method, end);
    if (run.result != kDriverFinished) {
      EXPECT_TRUE(c.embedded && !room) << "the run did not end: " << said;
      EXPECT_NE(said.find("too close to\ninitial/event time"), std::string::npos) << said;
      continue;
    }
    EXPECT_EQ(eventCalls, 1);
    EXPECT_TRUE(driverTakesAsOne(run.rows.back().t, end, t0))
        << "the last row at T0 + " << run.rows.back().t - t0;
    for (size_t k = 1; k < run.rows.size(); ++k) {
      EXPECT_GT(run.rows[k].t, run.rows[k - 1].t) << "row " << k;
    }
    for (const Row &row : run.rows) {
      EXPECT_NEAR(row.x1, std::exp(row.t - t0), 50e-8 * row.x1) << "row at T0 + " << row.t - t0;
    }
    for (const double p : {t0, 0.1 + t0, 2 * 0.1 + t0, point}) {
      if (c.embedded && p == point && point - event < leastStart(c.method, point) &&
          end - point < leastStart(c.method, end)) {
        continue;  // passed over
      }
      EXPECT_TRUE(std::any_of(run.rows.begin(), run.rows.end(), [&](const Row &row) {
        return row.t == p || (row.t == event && driverTakesAsOne(p, event, t0));
      })) << "no row for T0 + " << p - t0;
    }
  }
}

// A DAE's derivatives, which the restart does not evaluate anew (the model
// gives residuals), are the ones the method is taken back to a close stop with:
// DASSL starts from them, and the model's outputs in the stop's row see them.
// x1' = x1 as a DAE with the output y = x1' and rows whose derivatives the model
// does not evaluate (lxd 0), DASSL from T0 = 1e4 and 1e6, a time event 1 and 3
// times 1e-14 T0 before T0 + 0.3 (DASSL starts no closer than 4e-14 T0): every
// row after the start holds y = x1, that of T0 + 0.3 too (taken with the wrong
// sign on the first term of the interpolating cubic's derivative, y is -1.25 x1
// there with the event 1e-14 T0 before it). The start's own derivative is the
// fixture's 0.
TEST(IntegrationDriver, ADaeTakenBackToACloseStopKeepsItsSlopes) {
  for (double t0 : {1e4, 1e6}) {
    for (double before : {1e-14, 3e-14}) {
      SCOPED_TRACE(testing::Message() << "T0 " << t0 << ", time event " << before * t0
                                      << " before T0 + 0.3");
      RunSetup setup;
      setup.modelType = 1;
      setup.lxd = 0;
      setup.relations = 0;
      setup.timeEvent = 0.3 - before * t0;
      const EventRun run = runExponential(
          kMethodDassl, t0, 1.0, setup,
          [](int32_t, const ModelEvaluationArgs &a) { a.outputs[0] = a.xd[0]; });
      ASSERT_EQ(run.result, kDriverFinished) << DriverFixture::take();
      ASSERT_EQ(run.rows.back().timeEvents, 1);
      expectRowsInOrderWithTheirStates(run, t0);
      for (size_t k = 1; k < run.rows.size(); ++k) {
        EXPECT_NEAR(run.rows[k].y, run.rows[k].x1, 1e-5 * run.rows[k].x1)
            << "row at T0 + " << run.rows[k].t - t0;
      }
    }
  }
}

// An HDAE's states move on after an event. The driver hands an HDAE's model a
// zero derivative input, which its dsblockF subtracts from the differential
// part; that input was once the row's pre-event copy of xd, so with rows that
// carry derivatives (lxd 1) the differential part read f - xd(event) after any
// event and every later row held the event's states. Every method that takes an
// HDAE, with the fixture's x = (1, 2) as the oscillator x1' = w x2, x2' = -w x1
// (w = 20); T0 0 or drawn from 1 to as far as the method integrates it; a time
// event drawn anywhere in the run, or a drawn share (1/20 to 19/20) of the least
// distance the method starts towards before T0 + 0.3 (taken past that stop and
// back): the run finishes and every row, the stop's too, holds both states of
// the exact solution. The DAE methods also with x1' = -(r/2) x2 and x2 held to
// 2 x1 by an algebraic equation (r = 5): their iteration matrix takes every
// equation of an HDAE as f - xd, so they may stop with a message from the start
// on, but never report other states.
TEST(IntegrationDriver, AnHdaeMovesOnAfterAnEvent) {
  constexpr double w = 20, r = 5;
  struct Case {
    int32_t method;
    bool algebraic;
    double farthest;  // log10 of the farthest T0 drawn
  };
  const Case cases[] = {
      {kMethodDeabm, false, 8.5},   {kMethodLsode1, false, 10}, {kMethodLsode2, false, 10},
      {kMethodLsodar, false, 10}, {kMethodDopri5, false, 10}, {kMethodDopri8, false, 11},
      {kMethodGrk4t, false, 11},  {kMethodDassl, false, 9.5}, {kMethodOdassl, false, 9.5},
      {kMethodMexx, false, 11},   {kMethodIdassl, false, 9.5}, {kMethodDassl, true, 10},
      {kMethodOdassl, true, 10},  {kMethodIdassl, true, 10},
  };
  std::mt19937 random(9601);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const Case &c : cases) {
    for (int draw = 0; draw < 4; ++draw) {
      const double t0 = draw == 0 ? 0.0 : std::pow(10.0, c.farthest * unit(random));
      const double point = 3 * 0.1 + t0;  // as the driver places its grid points
      const double least =
          c.method == kMethodMexx ? 4 * DBL_EPSILON * t0 : leastStart(c.method, t0);
      const int before =
          std::max(1, static_cast<int>((0.05 + 0.9 * unit(random)) * least / (DBL_EPSILON * t0)));
      const double event =
          draw % 2 == 0 ? spacingsFrom(point, -before) : t0 + 0.05 + 0.9 * unit(random);
      SCOPED_TRACE(testing::Message() << "method " << c.method
                                      << (c.algebraic ? ", algebraic" : "") << ", T0 " << t0
                                      << ", time event at T0 + " << event - t0);
      RunSetup setup;
      setup.modelType = 2;
      setup.algebraic = c.algebraic ? 1 : 0;
      setup.relations = 0;
      setup.timeEvent = event - t0;
      ASSERT_EQ(t0 + setup.timeEvent, event);
      const EventRun run = runWithCrossing(c.method, t0, 1.0, setup, [&c](FixtureModel &m) {
        m.evaluate = [equations = m.evaluate, algebraic = c.algebraic](
                         int32_t request, int32_t *icall, const ModelEvaluationArgs &a,
                         int32_t *ierr) {
          equations(request, icall, a, ierr);
          if (algebraic) {
            a.derivatives[0] = -r / 2 * a.x[1];
            a.derivatives[1] = a.x[1] - 2 * a.x[0];
          } else {
            a.derivatives[0] = w * a.x[1];
            a.derivatives[1] = -w * a.x[0];
          }
          a.outputs[0] = a.x[1];
        };
      });
      const std::string messages = DriverFixture::take();
      if (c.algebraic && run.result == kDriverError) {
        EXPECT_NE(messages.find("Integration will be terminated."), std::string::npos)
            << messages;
      } else {
        ASSERT_EQ(run.result, kDriverFinished) << messages;
        EXPECT_EQ(run.rows.back().timeEvents, 1);
        EXPECT_TRUE(std::any_of(run.rows.begin(), run.rows.end(),
                                [point](const Row &row) { return row.t == point; }))
            << "no row for T0 + 0.3";
      }
      for (size_t k = 0; k < run.rows.size(); ++k) {
        const Row &row = run.rows[k];
        const double tau = row.t - t0;
        const double x1 =
            c.algebraic ? std::exp(-r * tau) : std::cos(w * tau) + 2 * std::sin(w * tau);
        const double x2 = c.algebraic ? 2 * x1 : 2 * std::cos(w * tau) - std::sin(w * tau);
        const double tolerance = 2e-5 * std::max(1.0, std::fabs(x2));
        EXPECT_NEAR(row.x1, x1, tolerance) << "row at T0 + " << tau;
        EXPECT_NEAR(row.y, x2, tolerance) << "row at T0 + " << tau;
        if (k > 0) {
          EXPECT_GT(row.t, run.rows[k - 1].t) << "row " << k;
        }
      }
    }
  }
}

// The end of an FMU's step is the importer's communication point, not the
// driver's: an event closer before it than DASSL can start from is refused as
// before, whether the step ends at the StopTime or before it (the FMU is not
// taken past the importer's point and back).
TEST(IntegrationDriver, AStateEventJustBeforeAnFmusStepEndIsRefusedAtThatEnd) {
  for (double stopTime : {0.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << "StopTime T0 + " << (stopTime > 0 ? stopTime : 1.0));
    RunSetup setup = inFmu(true);
    setup.stopTime = stopTime;
    const EventRun run = runToCrossing(kMethodDassl, 1.7e9, std::exp(1.0 - 3e-5), setup);
    EXPECT_EQ(run.result, kDriverError);
    EXPECT_NE(DriverFixture::all().find("too close to\ninitial/event time T"), std::string::npos)
        << DriverFixture::all();
    MessageCapture::calls().clear();
  }
}

// A method is taken past an output point and back only where it restarts at an
// event closer to the point than it can start towards. Where it needs no such
// detour, with an event 3e-5 before the output point T0 + 0.3 from T0 = 1.7e9
// (closer than LSODAR or DASSL start towards):

// A model whose event changes nothing leaves the method running: not restarted,
// it has stepped past the event and interpolates the point's state itself, which
// its row holds (the state after the event, 3e-5 earlier, is 3e-5 of x1 off).
TEST(IntegrationDriver, AfterAnEventThatChangesNothingTheMethodGivesThePointsRow) {
  for (int32_t method : {kMethodLsodar, kMethodDassl}) {
    for (int32_t evgrid : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "method " << method << ", evgrid " << evgrid);
      RunSetup setup;
      setup.evgrid = evgrid;
      setup.eventReply = -995;  // nothing changed
      const EventRun run = runToCrossing(method, 1.7e9, std::exp(0.3 - 3e-5), setup);
      ASSERT_EQ(run.result, kDriverFinished) << DriverFixture::take();
      ASSERT_EQ(run.events.size(), 1u);
      EXPECT_EQ(run.rows.size(), evgrid == 1 ? 12u : 11u);
      for (const Row &row : run.rows) {
        EXPECT_NEAR(row.x1, std::exp(row.t - 1.7e9), 1e-6 * row.x1)
            << "row at T0 + " << row.t - 1.7e9;
      }
    }
  }
}

// A fixed-step method steps its grid to the point. EULER with a step H of 1e-3
// from T0 = 1e11, where DASSL's least distance (4e-3) spans four steps: the
// crossing x1 = (1 + H)^298.5 is found at the end of step 299, a step before the
// output point T0 + 0.3, and every row holds EULER's state after the time t it
// covered since T0 (the steps T moves by are rounded), (1 + H)^(t / H), that one
// too.
TEST(IntegrationDriver, AfterAnEventAFixedStepMethodStepsToThePoint) {
  const double h = 1e-3, t0 = 1e11;
  RunSetup setup;
  setup.fixedStep = h;
  const EventRun run = runToCrossing(kMethodEuler, t0, std::pow(1 + h, 298.5), setup);
  ASSERT_EQ(run.result, kDriverFinished) << DriverFixture::take();
  ASSERT_EQ(run.events.size(), 1u);
  EXPECT_NEAR(run.events[0].t - t0, 0.299, h / 2);
  for (const Row &row : run.rows) {
    EXPECT_NEAR(row.x1, std::pow(1 + h, (row.t - t0) / h), 1e-6 * row.x1)
        << "row at T0 + " << row.t - t0;
  }
}

// A time event scheduled at or before the point comes first: no row runs ahead
// of it. LSODAR and DASSL, a time event at the point or 1e-5 before it, 2e-5
// after the state event (closer than either method starts towards, which once
// ended the run with "too close to initial/event time"): the run ends, and every
// row at or after its time comes after it was handled. Where no event is
// scheduled (stopKind 0) a time the model names is no stop, for the row as for
// TOUT: the point gets its row and the run ends.
TEST(IntegrationDriver, AfterAnEventNoRowRunsAheadOfATimeEventThatComesFirst) {
  for (int32_t method : {kMethodLsodar, kMethodDassl}) {
    for (double timeEvent : {0.3, 0.3 - 1e-5}) {
      for (bool scheduled : {true, false}) {
        SCOPED_TRACE(testing::Message() << "method " << method << ", time event at T0 + "
                                        << timeEvent << (scheduled ? "" : ", not scheduled"));
        const double t0 = 1.7e9;
        RunSetup setup;
        setup.timeEvent = timeEvent;
        setup.scheduled = scheduled;
        const EventRun run = runToCrossing(method, t0, std::exp(0.3 - 3e-5), setup);
        ASSERT_EQ(run.result, kDriverFinished) << DriverFixture::all();
        ASSERT_EQ(run.events.size(), 1u);
        if (scheduled) {
          for (const Row &row : run.rows) {
            if (row.t >= t0 + timeEvent) {
              EXPECT_EQ(row.timeEvents, 1) << "row at T0 + " << row.t - t0;
            }
          }
        } else {
          EXPECT_TRUE(std::any_of(run.rows.begin(), run.rows.end(),
                                  [&](const Row &row) { return row.t == 0.3 + t0; }));
        }
        MessageCapture::calls().clear();
      }
    }
  }
}

// The statistic of the highest order is the run's: DASSL reaches order 5 before
// the event at ln(2)/2, restarts at order 1 after it, and its last call, to the
// end at 0.35, ends at order 2.
TEST(IntegrationDriver, MaximumOrderIsTheRunsNotTheLastCalls) {
  FixtureConfig config;
  config.relations = 1;
  DriverRun r(config);
  r.start(0, 0.35, 0.35);
  const DriverState &d = r.f.driver();
  fint result = kDriverContinue;
  for (int calls = 0; calls < 10 && result == kDriverContinue; ++calls) result = r.call();
  ASSERT_EQ(result, kDriverFinished) << DriverFixture::all();
  EXPECT_EQ(d.stateEventCount, 1);
  EXPECT_EQ(d.IINFO[kIinfoOrder - 1], 2) << "the last call's order";
  EXPECT_EQ(d.maxOrderUsed, 5);
}

TEST(IntegrationDriver, EventUpdateBetweenCallsUsesTheNewInput) {
  DriverRun r;
  r.start(0, 1, 0.5);
  DriverState &d = r.f.driver();
  ASSERT_EQ(r.call(), kDriverContinue);
  ASSERT_EQ(r.call(), kDriverContinue);
  ASSERT_NEAR(d.T, 0.5, 1e-12);
  const double x1 = r.x(0), x2 = r.x(1);
  r.f.real(d.vec.u)[0] = 1;
  d.ACTION = kActionIntegrate;
  d.eventPending = 1;
  ASSERT_EQ(r.call(), kDriverContinue) << DriverFixture::all();
  EXPECT_NEAR(d.T, 0.5, 1e-12) << "an event at the current time";
  EXPECT_EQ(d.ACTION, kActionAfterEvent);
  EXPECT_NEAR(r.y(), x1 + x2 + 1, 1e-12);
  ASSERT_EQ(r.call(), kDriverContinue);
  EXPECT_NEAR(d.T, 1.0, 1e-12);
  // With u = 1 from t = 0.5: x1 = 1/2 + (x1(0.5) - 1/2) e^-2(t - 0.5).
  EXPECT_NEAR(r.x(0), 0.5 + (x1 - 0.5) * std::exp(-1.0), 1e-6);
}

TEST(IntegrationDriver, EvaluationLimitFiresAgainOnlyAfterAnotherFmax) {
  DriverRun r;
  r.f.settings().method.fmax = 100;
  r.start(0, 10, 0.01);
  DriverState &d = r.f.driver();
  // The limit is tested when the driver goes on after an output point.
  fint result = kDriverContinue;
  while (result == kDriverContinue) result = r.call();
  ASSERT_EQ(result, kDriverError) << DriverFixture::all();
  EXPECT_EQ(DriverFixture::levelOf(47), 2) << DriverFixture::all();
  // The output point at 0.11 is the first at which 100 evaluations are done: the
  // limit fires there, at the count itself, not one point later.
  EXPECT_EQ(d.evaluationCount, 100);
  EXPECT_NEAR(d.T, 0.11, 1e-12);
  EXPECT_EQ(d.evaluationLimit, 200);
  EXPECT_EQ(d.terminationKind, 2);
  const double stoppedAt = d.T;
  result = r.call();
  while (result == kDriverContinue) result = r.call();
  ASSERT_EQ(result, kDriverError);
  EXPECT_GT(d.T, stoppedAt) << "the run went on until the next limit";
  EXPECT_GE(d.evaluationCount, 200);
  EXPECT_EQ(d.evaluationLimit, 300);
}

// Times the run can never reach: a NaN or infinite end (a step to a NaN or
// infinite communication point), a NaN or infinite T (such a start time), a NaN
// stop time. Each once kept the driver returning at ever new output points, or
// the integrator stepping for ever; now the next integration refuses them. So it
// does a NaN output point just after a state event (at ln(2)/2), which is no
// point ahead of T whose row the driver could write in place of an integration.
TEST(IntegrationDriver, TimesThatCanNeverBeReachedEndTheRunWithAnError) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Case {
    const char *what;
    std::function<void(DriverState &, dsInstance &)> spoil;
    bool afterEvent = false;
  };
  const Case cases[] = {
      {"end NaN", [&](DriverState &d, dsInstance &) { d.runEndTime = d.endGuard = nan; }},
      {"end -inf",
       [&](DriverState &d, dsInstance &) {
         d.runEndTime = -inf;
         d.endGuard = nan;  // -inf less -inf * 1e-9
       }},
      {"end +inf",
       [&](DriverState &d, dsInstance &) {
         d.runEndTime = inf;
         d.endGuard = nan;
       }},
      {"T NaN", [&](DriverState &d, dsInstance &) { d.T = nan; }},
      {"T -inf", [&](DriverState &d, dsInstance &) { d.T = -inf; }},
      {"stop time NaN", [&](DriverState &, dsInstance &r) { r.input.experiment.StopTime = nan; }},
      {"output point NaN after an event",
       [&](DriverState &d, dsInstance &) { d.nextOutputTime = nan; }, true},
  };
  for (const Case &c : cases) {
    FixtureConfig config;
    config.relations = c.afterEvent ? 1 : 0;
    DriverRun r(config);
    r.start(0, 1, 0.25);
    DriverState &d = r.f.driver();
    ASSERT_EQ(r.call(), kDriverContinue) << c.what;  // the start point
    ASSERT_EQ(r.call(), kDriverContinue) << c.what;  // 0.25
    if (c.afterEvent) {
      ASSERT_EQ(r.call(), kDriverContinue) << c.what;
      ASSERT_EQ(d.ACTION, kActionAfterEvent) << c.what;
    }
    c.spoil(d, r.f.record());
    DriverFixture::calls().clear();
    fint result = kDriverContinue;
    for (int calls = 0; calls < 50 && result == kDriverContinue; ++calls) result = r.call();
    EXPECT_EQ(result, kDriverError) << c.what;
    EXPECT_NE(DriverFixture::all().find("T and TOUT finite ones"), std::string::npos)
        << c.what << ": " << DriverFixture::all();
    EXPECT_EQ(d.terminationKind, 2) << c.what;
  }
}

// The terminal section releases the method's work arrays; a driver called after it
// (a step after terminate) once handed DASSL a spare slot as its history.
TEST(IntegrationDriver, NoIntegrationAfterTheMethodWasReleased) {
  DriverRun r;
  r.start(0, 1, 0.25);
  DriverState &d = r.f.driver();
  ASSERT_EQ(r.call(), kDriverContinue);
  ASSERT_EQ(r.call(), kDriverContinue);
  aadsMethodFree();
  d.ACTION = kActionIntegrate;
  DriverFixture::calls().clear();
  fint result = kDriverContinue;
  for (int calls = 0; calls < 5 && result == kDriverContinue; ++calls) result = r.call();
  EXPECT_EQ(result, kDriverError);
  EXPECT_NE(DriverFixture::all().find("The integration method was released"), std::string::npos)
      << DriverFixture::all();
  EXPECT_NEAR(d.T, 0.25, 1e-12);
}

// A caller may put the end guard beyond the end of the run (a step towards 1 cut
// short at a stop time of 0.6): the run ends at its end time instead of walking
// the output grid beyond it.
TEST(IntegrationDriver, RunEndsAtItsEndTimeWhenTheGuardLiesBeyond) {
  DriverRun r;
  r.start(0, 1, 0.25);
  DriverState &d = r.f.driver();
  ASSERT_EQ(r.call(), kDriverContinue);
  ASSERT_EQ(r.call(), kDriverContinue);
  d.runEndTime = 0.6;
  d.endGuard = 1.0 - 1e-13;
  fint result = kDriverContinue;
  for (int calls = 0; calls < 20 && result == kDriverContinue; ++calls) {
    result = r.call();
    EXPECT_LE(d.T, 0.6) << DriverFixture::all();
  }
  EXPECT_EQ(result, kDriverFinished) << DriverFixture::all();
  EXPECT_NEAR(d.T, 0.6, 1e-12);
}

}  // namespace

namespace {

// The output times of whole runs by communication grid, with the states taken
// away after the start: the driver then moves T straight to each TOUT, so the
// times are exactly the grid's.
struct GridCase {
  const char *what;
  int32_t grid;
  double t0, t1, dT;
  std::vector<double> times;  // of the output points
  std::function<void(DriverFixture &)> setUp = nullptr;
  // Called at each output point (grid 4: the model changes its increment).
  std::function<void(double t)> atPoint = nullptr;
  int32_t timeEvents = 0;
};

// A time grid of the run (grid 2) in the instance's storage.
void timeGrid(DriverFixture &f, std::vector<double> times) {
  const int32_t n = static_cast<int32_t>(times.size()), one = 1, type = 3;
  int32_t ierr = 0;
  dsIndex grid = 0;
  dsstoalloc_(&grid, &n, &one, &type, &ierr);
  ASSERT_EQ(ierr, 0);
  std::copy(times.begin(), times.end(), f.real(grid));
  f.settings().ntgrid = n;
  f.settings().tgridIndex = grid;
}

void modelIncrement(double increment) { dsuseSetFlaggedReal(&increment); }

TEST(IntegrationDriver, WithoutStatesEveryGridGivesItsOutputTimesExactly) {
  const GridCase cases[] = {
      {"grid 1 with a time event between two points", 1, 0, 1, 0.25,
       {0, 0.25, 0.3, 0.5, 0.75, 1}, nullptr, nullptr, 1},
      {"grid 2: the time grid, from its first to its last element", 2, 0, 1, 0.25,
       {0.1, 0.15, 0.4, 0.45, 0.9},
       [](DriverFixture &f) { timeGrid(f, {0.1, 0.15, 0.4, 0.45, 0.9}); }},
      {"grid 3: a step straight to the end", 3, 0, 1, 0.25, {0, 1}},
      {"grid 4: the model's increment, counted from where it changed", 4, 0, 1, 0.25,
       {0, 0.1, 0.2, 0.3, 0.55, 0.8, 1},
       [](DriverFixture &) { modelIncrement(0.1); },
       [](double t) {
         if (std::fabs(t - 0.3) < 1e-12) modelIncrement(0.25);
       }},
      {"grid 4 of a fixed-step method: whole fixed steps of 0.05", 4, 0, 1, 0.25,
       {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1},
       [](DriverFixture &f) {
         f.settings().maxFixedStep = 0.05;
         modelIncrement(0.12);
       }},
      // Points closer to each other than 2 teps |T| (2e-9 here), but thousands of
      // spacings of doubles apart, in a run that covers 12e-9: each is a point of
      // its own (every second one was once passed over as T itself).
      {"grid 1 finer than 2 teps |T| far from t = 0", 1, 1000, 1000 + 12e-9, 1.5e-9,
       {1000, 1000 + 1.5e-9, 1000 + 3e-9, 1000 + 4.5e-9, 1000 + 6e-9, 1000 + 7.5e-9,
        1000 + 9e-9, 1000 + 10.5e-9, 1000 + 12e-9}},
  };
  for (const GridCase &c : cases) {
    SCOPED_TRACE(c.what);
    DriverRun r;
    DriverSettings &s = r.f.settings();
    s.method.grid = c.grid;
    s.method.nt = 3;
    if (c.setUp) c.setUp(r.f);
    startFixtureRun(r.f, c.t0, c.t1, c.dT, 1e-8, s.maxFixedStep > 0 ? 14 : kMethodDassl);
    DriverState &d = r.f.driver();
    d.size.NX = 0;
    if (c.timeEvents > 0) {
      d.TEVENT[0] = d.TEVENT[1] = 0.3;
      d.timeEventPending = 1;
      d.stopKind = 2;
      aadsNextEvent();
    }
    std::vector<double> times;
    fint result = kDriverContinue;
    while ((result = r.call()) == kDriverContinue && times.size() < 20) {
      times.push_back(d.T);
      if (c.atPoint) c.atPoint(d.T);
    }
    EXPECT_EQ(result, kDriverFinished) << DriverFixture::all();
    ASSERT_EQ(times.size(), c.times.size()) << testing::PrintToString(times);
    for (size_t k = 0; k < times.size(); ++k) EXPECT_NEAR(times[k], c.times[k], 1e-12) << k;
    EXPECT_EQ(d.outputPointCount, static_cast<int32_t>(c.times.size()));
    EXPECT_EQ(d.timeEventCount, c.timeEvents);
    EXPECT_EQ(r.x(0), 1.0) << "no integration";
    if (s.ntgrid > 0) {
      const int32_t one = 1, type = 3;
      int32_t length = 0;
      dsstofree_(&s.tgridIndex, &length, &one, &type);
    }
  }
}

// With grid 3 the driver takes the method one step at a time and makes every nt-th
// step an output point, and the step at the end.
TEST(IntegrationDriver, GridThreeMakesEveryNthStepAnOutputPoint) {
  for (int32_t nt : {1, 3}) {
    SCOPED_TRACE(nt);
    DriverRun r;
    r.f.settings().method.grid = 3;
    r.f.settings().method.nt = nt;
    r.start(0, 1, 0.25);
    const DriverState &d = r.f.driver();
    std::vector<int32_t> steps;  // taken by the method up to each output point
    while (r.call() == kDriverContinue && steps.size() < 1000) {
      steps.push_back(d.stepTotal + d.IINFO[kIinfoSteps - 1]);
      EXPECT_NEAR(r.x(0), x1At(d.T), 1e-6);
    }
    EXPECT_EQ(d.terminationKind, 1);
    EXPECT_NEAR(d.T, 1.0, 1e-12);
    ASSERT_GE(steps.size(), 3u);
    for (size_t k = 0; k + 1 < steps.size(); ++k) EXPECT_EQ(steps[k], nt * static_cast<int32_t>(k));
    const int32_t total = steps.back();
    EXPECT_GT(total, steps[steps.size() - 2]);
    EXPECT_LE(total, steps[steps.size() - 2] + nt);
    EXPECT_GT(total, 20) << "the method's own steps, not the 0.25 grid";
    EXPECT_EQ(d.outputPointCount, 1 + total / nt + (total % nt != 0 ? 1 : 0));
  }
}

// A restart adds the method's counts to the run's totals and starts them again
// from 0: a total that would pass INT32_MAX stops there (2^31 - 6 steps counted,
// 10 more taken) instead of wrapping to a negative count.
TEST(IntegrationDriver, TheTotalsOfARestartedMethodStopAtTheLargestCount) {
  DriverRun r;
  r.start(0, 1, 0.25);
  DriverState &d = r.f.driver();
  const struct {
    const char *what;
    int32_t DriverState::*total;
    int slot;
  } counts[] = {{"steps", &DriverState::stepTotal, kIinfoSteps},
                {"evaluations", &DriverState::evaluationTotal, kIinfoCrossingEvals},
                {"Jacobians", &DriverState::jacobianTotal, kIinfoJacobians}};
  for (const auto &c : counts) {
    d.*c.total = INT32_MAX - 5;
    d.IINFO[c.slot - 1] = 10;
  }
  const int32_t restarts = d.restartTotal;
  driverRestartMethod();
  for (const auto &c : counts) {
    EXPECT_EQ(d.*c.total, INT32_MAX) << c.what;
    EXPECT_EQ(d.IINFO[c.slot - 1], 0) << c.what;
  }
  EXPECT_EQ(d.restartTotal, restarts + 1);
  while (r.call() == kDriverContinue) {
  }
  EXPECT_NEAR(d.T, 1.0, 1e-12);
  EXPECT_EQ(d.stepTotal, INT32_MAX) << "and stays there";
}

}  // namespace
