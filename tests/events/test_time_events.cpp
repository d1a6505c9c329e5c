// Time events, sample clocks, time relations and Boolean change logging.
#include <cmath>

#include "driver/events.h"
#include "event_fixture.h"
#include "support/scoped_temp_dir.h"

using namespace events_test;

namespace {

using TimeEvents = EventFixture;

struct MergeCase {
  double first, second, expected;
};

TEST_F(TimeEvents, RequestsMergeIntoTheLaterOneWithinTheToleranceOtherwiseTheEarliestWins) {
  // At t = 1000 the merge tolerance is 3*2^-51*1000 = 1.3e-12.
  const MergeCase cases[] = {
      {1000.0, 1000.0 + 5e-13, 1000.0 + 5e-13},  // close: one event at the later request
      {1000.0 + 5e-13, 1000.0, 1000.0 + 5e-13},  // the same in the other order
      {1000.0, 2000.0, 1000.0},                  // a later request waits
      {2000.0, 1000.0, 1000.0},                  // an earlier request wins
      {1000.0, 1000.0 + 1e-11, 1000.0},          // just outside the tolerance
  };
  for (const MergeCase &c : cases) {
    timeRecord.nextTimeEvent = 1e37;
    registerTimeEvent(c.first, &timeRecord);
    registerTimeEvent(c.second, &timeRecord);
    EXPECT_EQ(timeRecord.nextTimeEvent, c.expected) << c.first << " then " << c.second;
  }
  registerTimeEvent(5.0, nullptr);  // no record: ignored
}

TEST_F(TimeEvents, GlobalRegistrationUsesTheCurrentInstancesTimeRecord) {
  registerTimeEventGlobal(2.5);
  EXPECT_EQ(timeRecord.nextTimeEvent, 2.5);
}

TEST_F(TimeEvents, TickIndexCountsTheTickAtOrAfterTheTime) {
  EXPECT_EQ(sampleTickIndex(1.0, 0.0, 0.5), 3);
  EXPECT_EQ(sampleTickIndex(1.1, 0.0, 0.5), 4);
  EXPECT_EQ(sampleTickIndex(0.0, 0.0, 0.5), 1);
}

TEST_F(TimeEvents, SampleFiresAtItsTickInEventEvaluationsAndRegistersTheNextTick) {
  ScopedTempDir dir;  // the event log's file
  settings.flags = kSettingsEventLog;
  SampleClock clock{};
  SampleContext context{&timeRecord, 1, 0};
  // 0.3 = 3 * 0.1 up to rounding: the tick counts as reached.
  EXPECT_EQ(sampleEventOn(clock, context, 0.3, 0.0, 0.1, 0, 1), 1);
  EXPECT_NEAR(timeRecord.nextTimeEvent, 0.4, 1e-15);
  EXPECT_EQ(clock.used, 1);
  EXPECT_NE(all().find("Sample event (sample(0,0.1)) at time:"), std::string::npos);

  // Between ticks, and in a continuous evaluation, nothing fires.
  clock.storedTick = clock.newTick;
  timeRecord.nextTimeEvent = 1e37;
  EXPECT_EQ(sampleEventOn(clock, context, 0.35, 0.0, 0.1, 0, 1), 0);
  EXPECT_NEAR(timeRecord.nextTimeEvent, 0.4, 1e-15);
  context.eventEvaluation = 0;
  EXPECT_EQ(sampleEventOn(clock, context, 0.4, 0.0, 0.1, 0, 1), 0);
  // Init mode 2 returns at once, an inactive clock is not evaluated.
  context.eventEvaluation = 1;
  EXPECT_EQ(sampleEventOn(clock, context, 0.4, 0.0, 0.1, 2, 1), 0);
  EXPECT_EQ(sampleEventOn(clock, context, 0.4, 0.0, 0.1, 0, 0), 0);
}

struct FirstTickCase {
  double start, t;
  int fires;
  double next;
};

TEST_F(TimeEvents, AClockFiresAtItsStartAndOnEachTickNotBefore) {
  // A fresh clock evaluated in an event iteration at t: ticks count as reached within
  // 5e-14 (|t| + the time scale, here |start|).
  const FirstTickCase cases[] = {
      {0.0, 0.0, 1, 0.1},              // at the start time, with no tolerance at all
      {0.0, -1e-15, 0, 0.0},           // just before it
      {0.5, 0.5, 1, 0.6},              // a start other than 0
      {0.5, 0.5 - 1e-14, 1, 0.6},      // within the tolerance of the start
      {0.5, 0.5 - 1e-12, 0, 0.5},      // outside it
      {0.5, 0.2, 0, 0.5},              // well before the start
      {0.0, 0.7, 1, 0.8},              // on a later tick: 7 * 0.1 lies one ulp above 0.7
      {0.0, 0.7 - 1e-12, 0, 0.7},      // just before that tick
      {0.0, 0.75, 0, 0.8},             // between ticks
  };
  for (const FirstTickCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << ", t " << c.t);
    SampleClock clock{};
    SampleContext context{&timeRecord, 1, 0};
    timeRecord.nextTimeEvent = 1e37;
    timeRecord.timeScale = 0;
    EXPECT_EQ(sampleEventOn(clock, context, c.t, c.start, 0.1, 0, 1), c.fires);
    EXPECT_NEAR(timeRecord.nextTimeEvent, c.next, 1e-15);
  }

  // Evaluated on every tick from the start, as generated code does, the clock fires
  // at each one once and asks for the next.
  SampleClock clock{};
  SampleContext context{&timeRecord, 1, 0};
  timeRecord.timeScale = 0;
  for (int tick = 0; tick <= 10; ++tick) {
    timeRecord.nextTimeEvent = 1e37;
    EXPECT_EQ(sampleEventOn(clock, context, tick / 10.0, 0.0, 0.1, 0, 1), 1) << tick;
    EXPECT_NEAR(timeRecord.nextTimeEvent, (tick + 1) / 10.0, 1e-15) << tick;
    clock.storedTick = clock.newTick;
    EXPECT_EQ(sampleEventOn(clock, context, tick / 10.0, 0.0, 0.1, 0, 1), 0)
        << "the same tick again, " << tick;
  }
}

TEST_F(TimeEvents, SubSampleFiresOnEveryFactorthTick) {
  SampleClock clock{};
  SampleContext context{&timeRecord, 1, 0};
  // factor 2, shift 0: the zero-based ticks 1, 3, 5, ... fire.
  int fired[6];
  for (int tick = 0; tick < 6; ++tick) {
    timeRecord.nextTimeEvent = 1e37;
    fired[tick] = sampleEventSubOn(clock, context, 0.1 * tick, 0.0, 0.1, 0, 2, 0, 1);
    clock.storedTick = clock.newTick;  // what generated code does after the iteration
    if (tick % 2 == 0) {
      EXPECT_NEAR(timeRecord.nextTimeEvent, 0.1 * (tick + 1), 1e-14) << tick;
    }
  }
  EXPECT_EQ(fired[0], 0);
  EXPECT_EQ(fired[1], 1);
  EXPECT_EQ(fired[2], 0);
  EXPECT_EQ(fired[3], 1);
  EXPECT_EQ(fired[5], 1);
}

TEST_F(TimeEvents, ANonPositiveIntervalIsAFatalModelError) {
  SampleClock clock{};
  SampleContext context{&timeRecord, 1, 0};
  EXPECT_NE(evaluation([&] { sampleEventOn(clock, context, 0.0, 0.0, 0.0, 0, 1); }), 0);
  EXPECT_NE(evaluation([&] { sampleEventSubOn(clock, context, 0.0, 0.0, 0.1, 0, 0, 0, 1); }), 0);
  EXPECT_NE(all().find("Sample did not have positive sample interval"), std::string::npos);
}

// A clock far behind the time jumps to the tick there instead of counting every
// tick on the way (1e12 of them here); one that cannot count that far is an error
// of the model, not an endless loop.
TEST_F(TimeEvents, SampleClockFarBehindTheTimeReachesItsTickAtOnce) {
  SampleClock clock{};
  SampleContext context{&timeRecord, 1, 0};
  clock.storedTick = 1;
  EXPECT_EQ(sampleEventOn(clock, context, 1e11 + 0.05, 0.0, 0.1, 0, 1), 1);
  EXPECT_EQ(clock.newTick, 1e12 + 2);
  EXPECT_NEAR(timeRecord.nextTimeEvent, 1e11 + 0.1, 1e-4);
  for (double t : {HUGE_VAL, 1e300}) {
    SampleClock far{};
    far.storedTick = 1;
    EXPECT_NE(evaluation([&] { sampleEventOn(far, context, t, 0.0, 0.1, 0, 1); }), 0) << t;
  }
  EXPECT_NE(all().find("cannot count its ticks up to time inf"), std::string::npos)
      << all();
}

TEST_F(TimeEvents, TimeAtLeastRegistersTheTimeAheadAndSwitchesWhenReached) {
  int32_t state = 0, event = 0, changed = 0;
  timeEventAtLeast(1.0, 3, &timeRecord, 0.5, 0.0, &event, &changed, 1, 1, &state);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(event, 0);
  EXPECT_EQ(timeRecord.nextTimeEvent, 1.0);
  timeEventAtLeast(1.0, 3, &timeRecord, 1.0, 0.0, &event, &changed, 1, 1, &state);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(event, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_NE(all().find("Time event at time:"), std::string::npos);
  // Time going back (a rejected step) switches it off again.
  event = changed = 0;
  timeEventAtLeast(1.0, 3, &timeRecord, 0.9, 0.0, &event, &changed, 0, 1, &state);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(event, 1);
  EXPECT_EQ(timeEventAtLeast(1.0, 3, &timeRecord, 0.9, 0.0, nullptr, &changed, 0, 1, &state), 0);
}

struct FloorCase {
  int32_t divide;
  double k, t;
  double stored;  // the slot before: 0 unset, m + 1 for m >= 0, m for m < 0
  double part;
  int32_t event;
  double slot;      // the new-tick slot after the call
  double boundary;  // the first time at which the integer part changes again
};

TEST_F(TimeEvents, FloorOfTimeFiresWhereItsIntegerPartChangesAndRegistersTheNextChange) {
  const FloorCase cases[] = {
      {1, 1, 0.5, 0, 0, 1, 1, 1},       // an unset slot fires; part 0 is kept as 1
      {1, 1, 1.0, 1, 1, 1, 2, 2},       // exactly on 1 from below: the new part
      {1, 1, 1.0, 2, 1, 0, 2, 2},       // its part already stored: nothing
      {0, 1, 1.0, 0, 1, 1, 2, 2},       // the product form, t * 1
      {1, 1, -1.0, -2, -1, 1, -1, 0},   // exactly on -1 from below; negative parts as they are
      {1, 1, -1.0, -1, -1, 0, -1, 0},   // its part already stored
      {0, 2, -1.2, 0, -3, 1, -3, -1},   // -2.4
      // 0.3 / 0.1 is 2.9999999999999996: still 2; the part becomes 3 at 3 * 0.1,
      // one ulp above 0.3.
      {1, 0.1, 0.3, 0, 2, 1, 3, 3 * 0.1},
      {1, 0.1, 0.3, 3, 2, 0, 3, 3 * 0.1},
      {1, 0.1, 3 * 0.1, 3, 3, 1, 4, 0.4},
      // 3 * 0.7 rounds to 2.0999999999999996, whose quotient by 0.7 floors to 2 again:
      // the boundary moves one ulp up, to 2.1.
      {1, 0.7, 1.5, 0, 2, 1, 3, 2.1},
      {1, 0.7, 1.9, 3, 2, 0, 3, 2.1},
  };
  for (const FloorCase &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.divide ? "t / " : "t * ") << c.k << " at t = " << c.t
                                    << ", slot " << c.stored);
    SampleClock clock{};
    clock.storedTick = clock.newTick = c.stored;
    timeRecord.nextTimeEvent = 1e37;
    int32_t event = 0;
    EXPECT_EQ(timeEventFloorOn(c.divide, c.k, clock, &timeRecord, c.t, &event, nullptr, 0, ""),
              c.part);
    EXPECT_EQ(event, c.event);
    EXPECT_EQ(clock.newTick, c.slot);
    EXPECT_EQ(timeRecord.nextTimeEvent, c.boundary);
  }
}

TEST_F(TimeEvents, BooleanChangeRaisesAnEventAndLogsWithTheInitializationSwitch) {
  int32_t oldValue = 0, newValue = 1, event = 0;
  int32_t flags = -kSettingsEventLogInit;
  eventBoolChange("b", &oldValue, &newValue, &flags, &event, 1);
  EXPECT_EQ(event, 1);
  EXPECT_EQ(flags, kSettingsEventLogInit);
  EXPECT_NE(all().find("Variable b changed to true."), std::string::npos);
  event = 0;
  eventBoolChange("b", &newValue, &newValue, &flags, &event, 1);
  EXPECT_EQ(event, 0);
}

}  // namespace
