// Relations with hysteresis, three-valued signs and rounded expressions.
#include <cmath>

#include "driver/events.h"
#include "event_fixture.h"

using namespace events_test;

namespace {

using Relations = EventFixture;

constexpr double kEps = 1e-6;

TEST_F(Relations, AnOffsetKeepsATrueRelationTrueDownToMinusEps) {
  // x > 0 with the offset applied: true stays true for small negative x.
  int32_t state = 0, event = 0;
  double offset = 0, signedEps = 0;
  eventRelation("x > 0", "x", &state, &offset, &signedEps, kEps, 1.0, 1, 0, &event, 0, 0, 1);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(offset, -kEps);
  EXPECT_EQ(event, 0);  // decided in event mode: no new event

  struct Step {
    double x;
    int32_t state, event;
  };
  const Step steps[] = {{-0.5 * kEps, 1, 0}, {-0.99 * kEps, 1, 0}, {-2 * kEps, 0, 1}};
  for (const Step &s : steps) {
    event = 0;
    eventRelation("x > 0", "x", &state, &offset, &signedEps, kEps, s.x, 0, 0, &event, 0, 0, 1);
    EXPECT_EQ(state, s.state) << s.x;
    EXPECT_EQ(event, s.event) << s.x;
  }
  // Now false: it turns true again only above +eps.
  event = 0;
  eventRelation("x > 0", "x", &state, &offset, &signedEps, kEps, 0.5 * kEps, 0, 0, &event, 0, 0, 1);
  EXPECT_EQ(state, 0);
  eventRelation("x > 0", "x", &state, &offset, &signedEps, kEps, 2 * kEps, 0, 0, &event, 0, 0, 1);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(event, 1);
}

// The relation "r" in either form, eventRelationEps (without growth) or
// eventRelation, evaluated outside event mode.
struct EitherForm {
  int32_t withEps, less, negate;
  int32_t state = 0, event = 0, changed = 0;
  double offset = 0, signedEps = 0;

  void evaluate(double x, int32_t useOffset) {
    event = changed = 0;
    if (withEps)
      eventRelationEps("r", "x", &state, &offset, &signedEps, kEps, x, 0, 0, &event, &changed,
                       less, negate, useOffset, 0.0, 0, 0);
    else
      eventRelation("r", "x", &state, &offset, &signedEps, kEps, x, 0, 0, &event, less, negate,
                    useOffset);
  }
};

TEST_F(Relations, ARelationEvaluatedExactlyAtItsSwitchingPointKeepsItsValueAndOffset) {
  // A false raw relation (x > 0 or x < 0, negated or not) with the offset its value
  // gives, evaluated outside event mode where x less the offset in use is exactly
  // 0: the relation holds no more there than it did, so nothing changes and no
  // event is raised. Both forms of the relation.
  for (int32_t withEps : {0, 1})
    for (int32_t less : {0, 1})
      for (int32_t negate : {0, 1})
        for (int32_t useOffset : {0, 1}) {
          SCOPED_TRACE(testing::Message() << "eps form " << withEps << " less " << less
                                          << " negate " << negate << " offset in use "
                                          << useOffset);
          const double offsetBefore = less ? -kEps : kEps;
          EitherForm r{withEps, less, negate};
          r.state = negate;
          r.offset = offsetBefore;
          r.evaluate(useOffset ? offsetBefore : 0.0, useOffset);
          EXPECT_EQ(r.state, negate);
          EXPECT_EQ(r.offset, offsetBefore);
          EXPECT_EQ(r.event, 0);
          EXPECT_EQ(r.changed, 0);
        }
}

TEST_F(Relations, AFreshRelationTakesItsOffsetWithinEpsAndHoldsUntilPastIt) {
  // A relation whose offset is not yet set, false, evaluated outside event mode at
  // eps/2 on its false side of the switching point with the offset not in use: it
  // stays false and takes the offset its value gives, without an event. With the
  // offset in use it then stays false at eps/2 on the other side, without an
  // event, and switches with one only past eps. Both forms of the relation.
  for (int32_t withEps : {0, 1})
    for (int32_t less : {0, 1})
      for (int32_t negate : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "eps form " << withEps << " less " << less
                                        << " negate " << negate);
        // x < 0 for x > 0, x > 0 for x < 0: where the raw relation is false.
        const double falseSide = less ? 1.0 : -1.0;
        EitherForm r{withEps, less, negate};
        r.state = negate;
        r.evaluate(0.5 * kEps * falseSide, 0);
        EXPECT_EQ(r.state, negate);
        EXPECT_EQ(r.event, 0);
        EXPECT_EQ(r.offset, -kEps * falseSide) << "the offset is taken";
        r.evaluate(-0.5 * kEps * falseSide, 1);
        EXPECT_EQ(r.state, negate) << "held by the offset";
        EXPECT_EQ(r.event, 0);
        EXPECT_EQ(r.changed, 0);
        EXPECT_EQ(r.offset, -kEps * falseSide);
        r.evaluate(-2 * kEps * falseSide, 1);
        EXPECT_EQ(r.state, 1 - negate) << "past eps";
        EXPECT_EQ(r.event, 1);
        EXPECT_EQ(r.changed, withEps);
        EXPECT_EQ(r.offset, kEps * falseSide);
      }
}

TEST_F(Relations, NegatedLessRelationAndItsEventLog) {
  // not (x < 0), logged: "became" with the expression and the value.
  int32_t state = 1, event = 0;
  double offset = 0, signedEps = 0;
  eventRelation("x >= 0", "x", &state, &offset, &signedEps, kEps, -3.0, 0, kSettingsEventLog,
                &event, 1, 1, 0);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(event, 1);
  EXPECT_EQ(signedEps, kEps);           // raw relation x < 0 holds
  EXPECT_EQ(offset, kEps * 1e-6);        // far from zero: a tiny offset
  EXPECT_NE(all().find("Expression x >= 0 became false ( x = -3 )"), std::string::npos);
}

TEST_F(Relations, EpsilonGrowsTenfoldUpToTheLimitWithAWarning) {
  int32_t state = 0, event = 0, changed = 0;
  double offset = kEps, signedEps = 0;
  // A change of a relation with offset inside the limit grows the offset.
  eventRelationEps("x > 0", "x", &state, &offset, &signedEps, kEps, 0.1, 0, kSettingsEventLog,
                   &event, &changed, 0, 0, 1, 1.0, 1, 1);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_DOUBLE_EQ(offset, -10 * kEps);
  EXPECT_NE(all().find("Warning: Event epsilon of x > 0 increased to 1e-05."),
            std::string::npos);
  // Without growth the offset magnitude is kept (at least eps).
  eventRelationEpsSimple("x > 0", "x", &state, &offset, &signedEps, kEps, -1.0, 0, 0, &event, 0, 0,
                         1, 1.0, 0, 1);
  EXPECT_EQ(state, 0);
  EXPECT_DOUBLE_EQ(offset, 10 * kEps);
}

TEST_F(Relations, HysteresisRelationSwitchesOnACrossingAndReportsTheDistance) {
  int32_t word = 0, initialized = 0, event = 0;
  double offset = 0, signedEps = 0, distances[2] = {0, 0};
  // First decision in event mode, far from zero.
  int32_t value = eventRelationHyst("x > 0", "x", &word, &offset, &signedEps, kEps, 1.0, distances,
                                    1, 1, 0, 0, &event, 0, 0, &initialized, 0.0, 0, 0, 0, 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(initialized, 1);
  EXPECT_TRUE(word & kHystFar);
  EXPECT_EQ(event, 0);
  // Crossing: -1 < 0 while integrating raises an event and switches.
  value = eventRelationHyst("x > 0", "x", &word, &offset, &signedEps, kEps, -1.0, distances, 0, 1,
                            0, 0, &event, 0, 0, &initialized, 0.0, 0, 0, 0, 1);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(event, 1);
  EXPECT_TRUE(word & kHystFar);
  // The distance to the switching threshold: a false x > 0 must rise to |offset|.
  EXPECT_DOUBLE_EQ(distances[0], std::fabs(offset) + 1.0);
  EXPECT_EQ(distances[1], distances[0]);
}

TEST_F(Relations, HysteresisRelationCloseToZeroFollowsWithoutAnEvent) {
  int32_t word = 0, initialized = 1, event = 0;
  double offset = 0, signedEps = 0, distances[2];
  word = 1;  // true, decided close to zero (bit 1 clear)
  eventRelationHystSimple("x > 0", "x", &word, &offset, &signedEps, kEps, -0.01, distances, 0, 1, 0,
                          0, &event, 0, 0, &initialized, 0.0, 0, 0);
  // Decided close to zero, the value follows x without an event of its own.
  EXPECT_EQ(event, 0);
  EXPECT_EQ(word & kHystValue, 0);
  EXPECT_EQ(distances[0], 0.1);
}

TEST_F(Relations, SignWithinEpsOver1e5IsZero) {
  int32_t state = 1, event = 0;
  double upper = 0, lower = 0;
  eventSign("s", &state, &upper, &lower, 1e-12, 0, kSettingsEventLog, kEps, 0, &event, 0, 0, 0);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(event, 1);
  EXPECT_EQ(upper, kEps);
  EXPECT_EQ(lower, -kEps);
  EXPECT_NE(all().find("Expression s became"), std::string::npos);
  EXPECT_NE(all().find("( == 0)."), std::string::npos);
  event = 0;
  eventSign("s", &state, &upper, &lower, -1.0, 1, 0, kEps, 0, &event, 0, 0, 0);
  EXPECT_EQ(state, -1);
  EXPECT_EQ(event, 0);  // event mode: no new event
}

TEST_F(Relations, SignBandGrowsAndFlipsBeyondIt) {
  int32_t state = -1, event = 0;
  double upper = 2 * kEps, lower = 2 * kEps;
  // x above the band of a negative sign, inside the limit: the band grows tenfold.
  eventSign("s", &state, &upper, &lower, 5 * kEps, 0, 0, kEps, 0, &event, 1, 1.0, 1);
  EXPECT_EQ(state, -1);
  EXPECT_DOUBLE_EQ(upper, 20 * kEps);
  // Beyond the grown band as well: the sign flips.
  upper = lower = 2 * kEps;
  eventSign("s", &state, &upper, &lower, 50 * kEps, 0, 0, kEps, 0, &event, 1, 1.0, 1);
  EXPECT_EQ(state, 1);
  EXPECT_DOUBLE_EQ(upper, -20 * kEps);
}

TEST_F(Relations, FixedSignStoresANegativeLogWordBackAndResetSuppressesTheEvent) {
  int32_t state = 0, event = 0, reset = 1, flags = -kSettingsEventLogInit;
  double upper = 0, lower = 0, x = 2.0, eps = kEps;
  EXPECT_EQ(eventSignFixed("s", &state, &upper, &lower, &x, &reset, &flags, &eps, 0, &event, 1), 0);
  EXPECT_EQ(flags, kSettingsEventLogInit);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(event, 0);
  EXPECT_NE(all().find("( > 0)."), std::string::npos);
  reset = 0;
  x = -2.0;
  eventSignFixed("s", &state, &upper, &lower, &x, &reset, &flags, &eps, 0, &event, 1);
  EXPECT_EQ(state, -1);
  EXPECT_EQ(event, 1);
  // x sitting on the band bound nudges it.
  x = kEps;
  eventSignFixed("s", &state, &upper, &lower, &x, &reset, &flags, &eps, 0, &event, 1);
  EXPECT_EQ(upper, 0.9 * kEps);
}

TEST_F(Relations, RoundedExpressionChangesRaiseEvents) {
  double stored = 2, out = 0;
  int32_t event = 0, changed = 0;
  eventRounded("floor(x)", std::floor, 3.2, &stored, &out, 7.0, 0, 0, 0, 0, kSettingsEventLog,
               &event, &changed, 0, 0, 0, 1);
  EXPECT_EQ(stored, 3);
  EXPECT_EQ(out, 7.0);
  EXPECT_EQ(event, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_NE(all().find("Expression floor(x) became 3 ( unrounded = 3.2 )"), std::string::npos);
  event = 0;
  eventRoundedSimple("floor(x)", std::floor, 3.7, &stored, &out, 7.0, 0, 0, 0, 0, 0, &event, 0, 0,
                     0, 1);
  EXPECT_EQ(event, 0);
}

}  // namespace
