// Time tables: values, the time events they request, the start time, the three
// extrapolations, the bookkeeping only while the hook mode word is set, and the
// basic form with its event flag.
#include <cmath>

#include "tables_fixture.h"

namespace tables_test {
namespace {

class TimeTable : public TableFixture {
 protected:
  // A time table with a start time created at model time now.
  int32_t create(const std::vector<double> &data, int rows, int columns, double start,
                 int extrapolation, int interpolation = 0, double now = 0) {
    keep_.push_back(data);
    globalModelData.initialTime = now;
    int32_t id = -1;
    ok([&] {
      id = qorTableTimeInit(0, start, interpolation, extrapolation, "NoName", "",
                            keep_.back().data(), rows, columns, 0);
    });
    return id;
  }
  // qorTableTime at time in a call with the hook mode word set (or not).
  double at(int32_t id, double time, bool bookkeeping = true, int32_t column = 2) {
    setHookMode(bookkeeping ? 1 : 0);
    double value = NAN;
    ok([&] { value = qorTableTime(id, column, time); });
    setHookMode(0);
    return value;
  }

 private:
  std::vector<std::vector<double>> keep_;
};

const std::vector<double> kUnitJump = {0, 0, 1, 0, 1, 1, 2, 1};  // a unit step at 1
const std::vector<double> kTwoJumps = {0, 0, 1, 2, 1, 3, 3, 5, 3, 0};  // jumps at 1 and 3

TEST_F(TimeTable, UnitJumpAsksForEventsAtItsBreakpoints) {
  const int32_t id = create(kUnitJump, 4, 2, 0, 1);
  EXPECT_EQ(takeEvent(), 1.0);
  EXPECT_EQ(at(id, 0.5), 0.0);
  EXPECT_EQ(takeEvent(), 1.0);
  EXPECT_EQ(at(id, 1), 1.0) << "at the event the interval after the jump";
  EXPECT_EQ(takeEvent(), 2.0);
  EXPECT_EQ(at(id, 1.5), 1.0);
  takeEvent();
  EXPECT_EQ(at(id, 3), 1.0) << "extrapolation 1 continues the last interval";
  EXPECT_EQ(takeEvent(), kNoEvent) << "nothing after the last breakpoint";
  // Going back (a restored FMU state) finds the interval before the jump again.
  EXPECT_EQ(at(id, 0.25), 0.0);
  EXPECT_EQ(takeEvent(), 1.0);
}

struct NearBreakpointCase {
  double scale, time, value, event;
  double basicEvent;  // the basic form asks for none once in its last interval
};

TEST_F(TimeTable, ABreakpointCountsAsReachedWithinAMillionthOfItsTime) {
  // The unit jump at 1, and the same table with its times a hundred times larger:
  // the tolerance grows with the time of the breakpoint.
  const NearBreakpointCase cases[] = {
      {1, 1 - 5e-7, 1, 2, kNoEvent},  // inside the tolerance: already past the jump
      {1, 1 - 2e-6, 0, 1, 1},         // outside it: still before
      {100, 100 - 5e-5, 1, 200, kNoEvent},
      {100, 100 - 2e-4, 0, 100, 100},
  };
  for (const NearBreakpointCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "time " << c.time);
    std::vector<double> data = kUnitJump;
    for (size_t i = 0; i < data.size(); i += 2) data[i] *= c.scale;
    // The form with a start time, evaluated with the bookkeeping on.
    const int32_t id = create(data, 4, 2, 0, 1);
    EXPECT_EQ(takeEvent(), c.scale);
    EXPECT_EQ(at(id, c.time), c.value);
    EXPECT_EQ(takeEvent(), c.event);
    // The basic form, evaluated with the event flag.
    double basic = -1, value = NAN;
    ok([&] { basic = qorTableTimeInitBasic(0, 0, "NoName", nullptr, data.data(), 4, 2, 0); });
    EXPECT_EQ(takeEvent(), c.scale);
    ok([&] { value = qorTableTimeBasic(basic, 2, c.time, 1); });
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(takeEvent(), c.basicEvent);
    qorTableReset();
  }
}

TEST_F(TimeTable, ExtrapolationsBeforeAndAfterTheTable) {
  const std::vector<double> ramp = {1, 10, 2, 20, 4, 0};  // from 1 to 4
  // Each table is created at its start time, table time 0, before the first
  // breakpoint: the first event it asks for is at start + x(1) (periodic: there the
  // period before ends), but with extrapolation 1, which continues the first
  // interval backwards, at start + x(2).
  const struct {
    int extrapolation;
    double start, created, time, value, event;
  } cases[] = {
      {0, 0, 1, 0.5, 10, 1}, {0, 0, 1, 1.5, 15, 2}, {0, 0, 1, 3, 10, 4}, {0, 0, 1, 5, 0, kNoEvent},
      {1, 0, 2, 0.5, 5, 2},  {1, 0, 2, 5, -10, kNoEvent}, {1, 0, 2, 3.5, 5, 4},
      {2, 0, 1, 0.5, 5, 1},  {2, 0, 1, 5, 20, 7}, {2, 0, 1, 8.5, 15, 10},  // period 3 from 1 to 4
      // From start time 10: the same, 10 later.
      {0, 10, 11, 10.5, 10, 11}, {0, 10, 11, 11.5, 15, 12},
      {1, 10, 12, 10.5, 5, 12},
      {2, 10, 11, 15, 20, 17},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "extrapolation " << c.extrapolation << ", start "
                                    << c.start << ", at " << c.time);
    const int32_t id = create(ramp, 3, 2, c.start, c.extrapolation, 0, c.start);
    EXPECT_EQ(takeEvent(), c.created);
    EXPECT_NEAR(at(id, c.time), c.value, 1e-12);
    EXPECT_EQ(takeEvent(), c.event);
    qorTableReset();
  }
}

TEST_F(TimeTable, PeriodicTableMovesItsOffsetWithThePeriod) {
  // Abscissae 0, 1, 2 (period 2) from start time 10: time 13 is table time 1.
  const int32_t id = create({0, 5, 1, 7, 2, 5}, 3, 2, 10, 2);
  EXPECT_EQ(takeEvent(), 10.0) << "created before the start";
  EXPECT_EQ(at(id, 13), 7.0);
  EXPECT_EQ(takeEvent(), 14.0) << "offset 12: the end of this period";
  EXPECT_EQ(at(id, 14.5), 6.0);
  EXPECT_EQ(takeEvent(), 15.0);
  EXPECT_EQ(at(id, 13.25), 6.5) << "back into the previous period";
  EXPECT_EQ(takeEvent(), 14.0);
}

TEST_F(TimeTable, APeriodEndsWithinAMillionthOfItsEnd) {
  // Abscissae 0, 1, 2 (period 2) from start time 10, created at 10: each time is
  // evaluated on a fresh table. A period ends within |x(n)| 1e-6 = 2e-6 of its end,
  // and breakpoints inside are reached 2e-6 (period 1e-6) earlier still.
  const struct {
    double time, value, event;
  } cases[] = {
      {12 - 1e-6, 5 - 2e-6, 13},    // inside the tolerance: the next period, its first line
      {12, 5, 13},                  // on the end
      {12 - 1e-5, 5 + 2e-5, 12},    // outside it: the end of this period's last interval
      {16 - 1e-6, 5 - 2e-6, 17},    // two periods on
      {11 - 2.5e-6, 7 + 5e-6, 12},  // within 3e-6 of the middle breakpoint: past it
      {11 - 4e-6, 7 - 8e-6, 11},    // farther: before it
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "time " << c.time);
    const int32_t id = create({0, 5, 1, 7, 2, 5}, 3, 2, 10, 2, 0, 10);
    EXPECT_EQ(takeEvent(), 11.0);
    EXPECT_NEAR(at(id, c.time), c.value, 1e-12);
    EXPECT_EQ(takeEvent(), c.event);
    qorTableReset();
  }
  // Created just before a period end, the table stays in that period until its end.
  const int32_t id = create({0, 5, 1, 7, 2, 5}, 3, 2, 10, 2, 0, 12 - 1e-6);
  EXPECT_EQ(takeEvent(), 12.0);
  EXPECT_NEAR(at(id, 12 - 1e-6, false), 5 + 2e-6, 1e-12);
}

TEST_F(TimeTable, BeforeTheStartTheValueIsZero) {
  const int32_t id = create({0, 3, 1, 4}, 2, 2, 5, 0, 0, 1);
  EXPECT_EQ(takeEvent(), 5.0);
  EXPECT_EQ(at(id, 2), 0.0);
  EXPECT_EQ(takeEvent(), 5.0) << "asked again before the start";
  EXPECT_EQ(at(id, 6, false), 0.0) << "without bookkeeping the table still waits";
  EXPECT_EQ(at(id, 5.5), 3.5);
  // A one-row table shows its value once the start has passed.
  const int32_t single = create({0, 8}, 1, 2, 5, 0, 0, 1);
  EXPECT_EQ(at(single, 1), 0.0);
  EXPECT_EQ(at(single, 6), 8.0);
}

TEST_F(TimeTable, WithoutBookkeepingTheIntervalStays) {
  const int32_t id = create({0, 0, 1, 1, 2, 3}, 3, 2, 0, 1);
  EXPECT_EQ(at(id, 1.5, false), 1.5) << "the first interval continued";
  EXPECT_EQ(takeEvent(), 1.0) << "only the one of the creation";
  EXPECT_EQ(at(id, 1.5, true), 2.0);
}

TEST_F(TimeTable, AkimaStaysFiniteOnBothSidesOfAJump) {
  // Two smooth pieces with a jump at 2; each piece interpolated on its own rows.
  const std::vector<double> jump = {0, 0, 1, 1, 2, 4, 2, 10, 3, 11, 4, 14};
  const int32_t id = create(jump, 6, 2, 0, 1, 1);
  const double left = inlineTable(1, 1, {0, 0, 1, 1, 2, 4}, 3, 2);
  const double right = inlineTable(1, 1, {2, 10, 3, 11, 4, 14}, 3, 2);
  for (double t : {0.5, 1.5, 1.99}) {
    double expected = 0;
    ok([&] { expected = qorTable1D(left, 2, t); });
    EXPECT_NEAR(at(id, t), expected, 1e-12) << t;
  }
  for (double t : {2.0, 2.5, 3.5}) {
    double expected = 0;
    ok([&] { expected = qorTable1D(right, 2, t); });
    EXPECT_NEAR(at(id, t), expected, 1e-12) << t;
  }
}

TEST_F(TimeTable, RefusedCallsAndArguments) {
  const int32_t id = create(kUnitJump, 4, 2, 0, 1);
  EXPECT_EQ(errorOf([&] { qorTableTime(id, 3, 0.5); }),
            "Table \"NoName(4,2)\" is used for time-interpolation\nin column 3, which is out of "
            "range.\n");
  EXPECT_EQ(errorOf([&] { qorTableTimeBasic(id, 1, 0.5, 1); }),
            "Table \"NoName(4,2)\" is used for time-interpolation\nin column 1, which is out of "
            "range.\n");
  EXPECT_EQ(errorOf([&] {
              qorTableTimeInit(0, 0, 0, 3, "NoName", "", kUnitJump.data(), 4, 2, 0);
            }),
            "Extrapolation argument for table \"NoName(4,2)\"\nis 3, which is wrong (should be "
            "0, 1 or 2).\n");
  EXPECT_EQ(errorOf([] { qorTableMinAbscissa(1); }),
            "ID (= 1) of a table is not in the range 0 .. 0\n")
      << "the refused table was not stored";
}

TEST_F(TimeTable, BasicFormMovesOnlyWithTheEventFlag) {
  double id = -1;
  ok([&] { id = qorTableTimeInitBasic(0.5, 0, "NoName", nullptr, kTwoJumps.data(), 5, 2, 0); });
  EXPECT_EQ(takeEvent(), 1.0);
  double value = 0;
  ok([&] { value = qorTableTimeBasic(id, 2, 1.5, 0); });
  EXPECT_EQ(value, 3.0) << "the first interval continued: no event flag";
  EXPECT_EQ(takeEvent(), kNoEvent);
  ok([&] { value = qorTableTimeBasic(id, 2, 1, 1); });
  EXPECT_EQ(value, 3.0) << "past the jump at the event";
  EXPECT_EQ(takeEvent(), 3.0);
  ok([&] { value = qorTableTimeBasic(id, 2, 2, 1); });
  EXPECT_EQ(value, 4.0);
  EXPECT_EQ(takeEvent(), 3.0) << "asked again";
  ok([&] { value = qorTableTimeBasic(id, 2, 3, 1); });
  EXPECT_EQ(value, 0.0) << "a jump at the end: the value after it";
  EXPECT_EQ(takeEvent(), kNoEvent);
  ok([&] { value = qorTableTimeBasic(id, 2, 7, 1); });
  EXPECT_EQ(value, 0.0);
}

TEST_F(TimeTable, BasicFormCreatedOnABreakpointStartsPastIt) {
  // Created at each time and read there without the event flag: a table created
  // exactly at a jump starts in the interval after it.
  const struct {
    double now, value, event;
  } cases[] = {
      {0.5, 1, 1},        // before the jump at 1
      {1, 3, 3},          // on it
      {2, 4, 3},          // between the jumps
      {3, 0, kNoEvent},   // on the jump at the end: nothing ahead
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "created at " << c.now);
    double id = -1, value = NAN;
    ok([&] {
      id = qorTableTimeInitBasic(c.now, 0, "NoName", nullptr, kTwoJumps.data(), 5, 2, 0);
    });
    EXPECT_EQ(takeEvent(), c.event);
    ok([&] { value = qorTableTimeBasic(id, 2, c.now, 0); });
    EXPECT_EQ(value, c.value);
    qorTableReset();
  }
}

}  // namespace
}  // namespace tables_test
