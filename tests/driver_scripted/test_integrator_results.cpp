// How the integration driver reacts to each result of the integration method. The
// method is replaced by a script (this program defines the integrator call that
// the run-time library would otherwise provide), so every IDID can be produced.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <deque>
#include <string>

#include "driver/integrator_dispatch.h"
#include "driver/progress_checks.h"
#include "integrators/integrator_api.h"
#include "support/driver_fixture.h"

namespace {

// One scripted return of the method.
struct Return {
  int idid;
  bool reachTout;  // T := TOUT, else T moves a quarter of the way
  int entry = kEntryReadIdid;
  bool stay = false;  // T stays where it is
  double at = -1;     // when not negative: T := at
};

std::deque<Return> &script() {
  static std::deque<Return> s;
  return s;
}
int &calls() {
  static int n = 0;
  return n;
}

}  // namespace

int aadsCallIntegrator() {
  DriverState &d = dsCurrentRecord()->driver;
  ++calls();
  if (script().empty()) {
    d.IDID = kIdidTout;
    d.T = d.TOUT;
    return kEntryReadIdid;
  }
  const Return r = script().front();
  script().pop_front();
  d.IDID = r.idid;
  if (r.at >= 0) {
    d.T = r.at;
  } else if (!r.stay) {
    d.T = r.reachTout ? d.TOUT : d.T + (d.TOUT - d.T) / 4;
  }
  return r.entry;
}

namespace {

// The fixture from 0 to 1 with output points every 0.5, stopped after its start
// point; the next call integrates.
struct Scripted {
  explicit Scripted(int32_t errorSetting = 0) {
    EXPECT_EQ(f.init(), 0) << DriverFixture::all();
    f.settings().method.error = errorSetting;
    startFixtureRun(f, 0, 1, 0.5, 1e-6);
    script().clear();
    EXPECT_EQ(call(), kDriverContinue);
    calls() = 0;
    DriverFixture::calls().clear();
  }
  fint call() { return driverCall(); }
  DriverFixture f;
};

struct Warning {
  int idid;
  int32_t number;  // driver message, 0 for the inefficiency text
  const char *text;
};
const Warning kWarnings[] = {
    {-1, 48, "a large amount of work"},
    {-2, 49, "TOLABS/TOLREL NOT MODIFIED"},
    {-4, 51, "a large amount of work"},
    {-5, 0, "A too small choice of the output interval causes subroutine DASSL to work "
            "inefficiently."},
};

TEST(IntegratorResults, WarningsGoOnAndAreReportedOnceUnlessAskedFor) {
  struct Setting {
    int32_t error;
    int32_t level;
    bool repeated;
  };
  for (const Setting &s : {Setting{0, 1, false}, Setting{1, 1, true}, Setting{2, 2, true}}) {
    for (const Warning &w : kWarnings) {
      SCOPED_TRACE(std::to_string(w.idid) + " error=" + std::to_string(s.error));
      Scripted r(s.error);
      DriverState &d = r.f.driver();
      script() = {{w.idid, false}, {kIdidTout, true}, {w.idid, false}, {kIdidTout, true}};
      ASSERT_EQ(r.call(), kDriverContinue) << DriverFixture::all();
      EXPECT_EQ(d.T, 0.5) << "the method was called again up to TOUT";
      EXPECT_EQ(d.INFO[kInfoStart - 1], 1);
      const std::string first = DriverFixture::all();
      EXPECT_NE(first.find(w.text), std::string::npos) << first;
      if (w.number != 0) {
        EXPECT_EQ(DriverFixture::levelOf(w.number), s.level);
      } else {
        EXPECT_NE(first.find(s.level == 1 ? "Warning message" : "Error message"),
                  std::string::npos);
      }
      DriverFixture::calls().clear();
      ASSERT_EQ(r.call(), kDriverContinue);
      EXPECT_EQ(d.T, 1.0);
      EXPECT_EQ(DriverFixture::all().find(w.text) != std::string::npos, s.repeated);
      EXPECT_EQ(d.IDIDcount[-w.idid - 1], 2);
      EXPECT_EQ(calls(), 4);
    }
  }
}

TEST(IntegratorResults, ChangedToleranceIsNamedWithItsIndex) {
  Scripted r;
  DriverState &d = r.f.driver();
  r.f.real(d.vec.ATOL)[1] = 3e-6;
  script() = {{-2, false}, {kIdidTout, true}};
  ASSERT_EQ(r.call(), kDriverContinue);
  EXPECT_NE(DriverFixture::all().find("(e.g. TolAbs (2) = 3.000000e-06)"), std::string::npos)
      << DriverFixture::all();
  r.f.real(d.vec.RTOL)[0] = 5e-6;
  script() = {{-2, false}, {kIdidTout, true}};
  d.IDIDcount[1] = 0;
  DriverFixture::calls().clear();
  ASSERT_EQ(r.call(), kDriverContinue);
  EXPECT_NE(DriverFixture::all().find("(e.g. TolRel (1) = 5.000000e-06)"), std::string::npos)
      << "relative tolerances are named first: " << DriverFixture::all();
}

TEST(IntegratorResults, FailuresEndTheIntegrationWithTheirMessage) {
  struct Failure {
    int idid;
    int32_t number;  // 0: no message
    int counted;     // IDIDcount element (1-based), 0 none
  };
  const Failure failures[] = {{-3, 50, 3},   {-6, 59, 6},   {-7, 53, 7},   {-8, 54, 8},
                              {-9, 55, 9},   {-10, 56, 10}, {-11, 57, 11}, {-12, 58, 12},
                              {-110, 80, 10}, {-100, 0, 0}};
  for (const Failure &c : failures) {
    SCOPED_TRACE(c.idid);
    Scripted r;
    DriverState &d = r.f.driver();
    script() = {{c.idid, false}};
    EXPECT_EQ(r.call(), kDriverError);
    EXPECT_EQ(d.terminationKind, 2);
    EXPECT_EQ(calls(), 1);
    if (c.number != 0) {
      EXPECT_EQ(DriverFixture::levelOf(c.number), 2) << DriverFixture::all();
    } else {
      EXPECT_EQ(DriverFixture::all(), "");
    }
    for (int k = 1; k <= kIdidCountSize; ++k) {
      EXPECT_EQ(d.IDIDcount[k - 1], k == c.counted ? 1 : 0) << k;
    }
  }
}

// A success whose state is not finite ends the run as an infinite solution (IDID
// -3) does: message 50 at level 2, counted as -3, the method not called again.
TEST(IntegratorResults, ASuccessWithAStateThatIsNotFiniteEndsTheRunAsMinus3) {
  for (int idid : {0, int{kIdidStep}, int{kIdidTstop}, int{kIdidTout}, int{kIdidRoot},
                   int{kIdidStepEvent}}) {
    for (double bad : {NAN, INFINITY, -INFINITY}) {
      SCOPED_TRACE(testing::Message() << "IDID " << idid << ", " << bad);
      Scripted r;
      DriverState &d = r.f.driver();
      script() = {{idid, true}};
      r.f.real(d.vec.Y)[1] = bad;
      EXPECT_EQ(r.call(), kDriverError);
      EXPECT_EQ(d.terminationKind, 2);
      EXPECT_EQ(calls(), 1);
      EXPECT_EQ(DriverFixture::levelOf(50), 2) << DriverFixture::all();
      for (int k = 1; k <= kIdidCountSize; ++k) EXPECT_EQ(d.IDIDcount[k - 1], k == 3 ? 1 : 0) << k;
    }
  }
}

// After a warning short of TOUT the method is called again, unless TOUT is no
// farther than the share teps of its step h: far from t = 0 a window of teps |T|
// (1e-12 |T|, a time unit at 1e12) spans output intervals, which the run would
// pass without integrating them. A T a spacing of doubles short of TOUT is a time
// the method goes on from: taken as TOUT, it once ended runs that far short of
// their end, as a success. A step of 4 spacings / teps makes one spacing TOUT.
TEST(IntegratorResults, AWarningShortOfToutFarFromZeroIsCalledAgain) {
  constexpr double t0 = 1e12, tout = t0 + 10;
  const double spacing = std::nextafter(tout, HUGE_VAL) - tout;
  struct Case {
    double shortBy, h;
    bool again;
  };
  const double longStep = 4 * spacing / 1e-12;
  const Case cases[] = {{0.5, 0.1, true},         {64 * spacing, 0.1, true},
                        {spacing, 0.1, true},      {2 * spacing, 0.1, true},
                        {spacing, longStep, false}, {64 * spacing, longStep, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "short of TOUT by " << c.shortBy << ", h " << c.h);
    DriverFixture f;
    ASSERT_EQ(f.init(), 0);
    ASSERT_EQ(f.settings().method.teps, 1e-12);
    startFixtureRun(f, t0, t0 + 20, 10, 1e-6);
    ASSERT_EQ(driverCall(), kDriverContinue);
    script() = {{kIdidTolTooSmall, false, kEntryReadIdid, false, tout - c.shortBy}};
    f.driver().RINFO[kRinfoNextStep - 1] = c.h;
    calls() = 0;
    ASSERT_EQ(driverCall(), kDriverContinue) << DriverFixture::all();
    EXPECT_EQ(calls(), c.again ? 2 : 1);
    EXPECT_EQ(f.driver().T, c.again ? tout : tout - c.shortBy);
  }
}

TEST(IntegratorResults, UnknownNegativeResultsWarnAsTooMuchWorkAndGoOnWhileTMoves) {
  for (int idid : {-13, -50, -99, INT_MIN}) {
    SCOPED_TRACE(idid);
    {
      Scripted r;
      DriverState &d = r.f.driver();
      script() = {{idid, false}, {idid, false}, {kIdidTout, true}};
      EXPECT_EQ(r.call(), kDriverContinue) << DriverFixture::all();
      EXPECT_EQ(d.T, 0.5);
      EXPECT_EQ(calls(), 3) << "called again after each";
      int warnings = 0;
      for (const DriverFixture::Call &c : DriverFixture::calls())
        warnings += c.text.rfind(DriverFixture::stem(48), 0) == 0 ? 1 : 0;
      EXPECT_EQ(warnings, 2) << "uncounted, so warned every time";
      EXPECT_EQ(DriverFixture::levelOf(48), 1);
      for (int32_t count : d.IDIDcount) EXPECT_EQ(count, 0);
    }
    // Returned again and again without moving T, it ends the run.
    Scripted r;
    const Return stalled{idid, false, kEntryReadIdid, true};
    script() = {stalled, stalled, stalled, stalled, stalled, stalled, stalled};
    EXPECT_EQ(r.call(), kDriverError);
    EXPECT_EQ(calls(), driver::kCallsWithoutProgress);
    EXPECT_NE(DriverFixture::all().find("No progress in time at T = 0 after 5 calls"),
              std::string::npos)
        << DriverFixture::all();
  }
}

TEST(IntegratorResults, FatalEntryResultEndsQuietlyWithTheStatesReached) {
  Scripted r;
  DriverState &d = r.f.driver();
  r.f.real(d.vec.scale)[0] = 2;
  script() = {{0, false, kEntryFatal}};
  r.f.real(d.vec.Y)[0] = 0.75;
  EXPECT_EQ(r.call(), kDriverError);
  EXPECT_EQ(DriverFixture::all(), "");
  EXPECT_EQ(r.f.real(d.vec.x)[0], 1.5) << "x = s * Y";
}

TEST(IntegratorResults, WarningAtToutOfAnEventSchedulesOnlyTheEvent) {
  DriverFixture f;
  ASSERT_EQ(f.init(), 0);
  DriverState &d = f.driver();
  d.TEVENT[0] = d.TEVENT[1] = 0.1;  // a time event before the first output point
  startFixtureRun(f, 0, 1, 0.5, 1e-6);
  fint result = driverCall();
  ASSERT_EQ(result, kDriverContinue);
  script() = {{-1, true}};
  result = driverCall();
  ASSERT_EQ(result, kDriverContinue) << DriverFixture::all();
  EXPECT_EQ(d.T, 0.1);
  EXPECT_EQ(d.ACTION, kActionAfterEvent);
  EXPECT_EQ(d.timeEventCount, 1);
  EXPECT_EQ(d.outputDue, 0) << "no output point was due at the event";
}

// A root found closer than 2 teps |T| before the next output point is at that
// point: the event comes with the output point, and the run goes on to the one
// after it without stopping there again.
TEST(IntegratorResults, RootJustBeforeAnOutputPointIsThatPoint) {
  for (double before : {1e-15, 1e-11}) {
    SCOPED_TRACE(before);
    Scripted r;
    DriverState &d = r.f.driver();
    const double root = 0.5 * (1 - before);
    script() = {{kIdidRoot, false, kEntryReadIdid, false, root}};
    ASSERT_EQ(r.call(), kDriverContinue) << DriverFixture::all();
    EXPECT_EQ(d.T, root);
    EXPECT_EQ(d.stateEventCount, 1);
    const bool atThePoint = before < 2e-12;
    EXPECT_EQ(d.outputDue, atThePoint ? 1 : 0);
    ASSERT_EQ(r.call(), kDriverContinue);
    EXPECT_EQ(d.T, atThePoint ? 1.0 : 0.5) << "the next stop";
    EXPECT_EQ(calls(), 2);
  }
}

// The windows within which the driver counts two times as one, teps |T| and 2
// teps |T|, are one and two time units wide at T = 1e12: a root or step event a
// quarter unit before an output point once stood for that point (the point's row
// was written at the event), a root a quarter unit before a time event took the
// time event with it, and a time event a quarter unit before an output point was
// handled at the point. Far from t = 0 such times stay apart; within the rounding
// of the run (one spacing of doubles there), and from T0 = 0 as before (a root:
// RootJustBeforeAnOutputPointIsThatPoint), they are one. The run goes from T0 to T0 + 1 with output points every 0.5; each case
// gives the first two stops after the start, and the time events counted at the
// first (the fixture registers no further time event at an event: a time event
// passed by a state event is gone).
TEST(IntegratorResults, TimesApartFarFromZeroStayApart) {
  constexpr double kFar = 1e12;
  const double spacing = std::nextafter(kFar + 0.5, 0.0) - kFar - 0.5;  // negative
  struct Case {
    const char *what;
    double t0;
    int idid;          // the method's first return, at T0 + at; 0: none scripted
    double at;
    double timeEvent;  // after T0, or -1: none
    double stops[2];   // after T0
    int32_t timeEventsAtFirst;
  };
  const Case cases[] = {
      {"root a quarter before an output point", kFar, kIdidRoot, 0.25, -1, {0.25, 0.5}, 0},
      {"root a spacing before an output point", kFar, kIdidRoot, 0.5 + spacing, -1, {0.5 + spacing, 1}, 0},
      {"step event just before an output point", 0, kIdidStepEvent, 0.5 - 1e-13, -1,
       {0.5 - 1e-13, 1}, 0},
      {"step event a quarter before an output point", kFar, kIdidStepEvent, 0.25, -1, {0.25, 0.5}, 0},
      {"root just before a time event", 0, kIdidRoot, 0.3 - 1e-13, 0.3, {0.3 - 1e-13, 0.5}, 1},
      {"root a quarter before a time event", kFar, kIdidRoot, 0.125, 0.375, {0.125, 0.5}, 0},
      {"time event just before an output point", 0, 0, 0, 0.5 - 1e-13, {0.5, 1}, 1},
      {"time event a quarter before an output point", kFar, 0, 0, 0.25, {0.25, 0.5}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " from T0 = " << c.t0);
    DriverFixture f;
    ASSERT_EQ(f.init(), 0);
    DriverState &d = f.driver();
    if (c.timeEvent >= 0) d.TEVENT[0] = d.TEVENT[1] = c.t0 + c.timeEvent;
    startFixtureRun(f, c.t0, c.t0 + 1, 0.5, 1e-6);
    script().clear();
    ASSERT_EQ(driverCall(), kDriverContinue);
    if (c.idid != 0) script() = {{c.idid, false, kEntryReadIdid, false, c.t0 + c.at}};
    ASSERT_EQ(driverCall(), kDriverContinue) << DriverFixture::all();
    EXPECT_EQ(d.T - c.t0, c.stops[0]);
    EXPECT_EQ(d.timeEventCount, c.timeEventsAtFirst);
    ASSERT_EQ(driverCall(), kDriverContinue) << DriverFixture::all();
    EXPECT_EQ(d.T - c.t0, c.stops[1]);
  }
}

}  // namespace
