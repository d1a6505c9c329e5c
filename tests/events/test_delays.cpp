// Delay rings: store, interpolated read, compaction, the fatal reads, the
// discrete-variable delays and the buffer life cycle.
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "driver/delays.h"
#include "event_fixture.h"

using namespace events_test;

#if defined(__SANITIZE_ADDRESS__)
// These tests limit the address space to make allocations fail: the sanitizer's
// allocator must then return null as the C library's does, not end the program.
extern "C" __attribute__((visibility("default"))) const char *__asan_default_options() {
  return "allocator_may_return_null=1";
}
#endif

namespace {

class Delays : public EventFixture {
 protected:
  void SetUp() override {
    EventFixture::SetUp();
    ASSERT_EQ(delayAlloc(buffers, 2, Buffersize), 0);
  }
  void TearDown() override { delayFree(buffers, 2); }

  // The valid entries from the oldest to the newest.
  std::vector<double> times(int row = 0) const {
    const DelayBuffer &b = buffers[row];
    std::vector<double> out;
    for (int32_t i = b.tail;; i = ringNext(b, i)) {
      out.push_back(b.times[i]);
      if (i == b.head) break;
    }
    return out;
  }

  DelayBuffer buffers[2] = {};
};

TEST_F(Delays, SineDelayedByAFixedTimeInterpolatesBetweenStoredPoints) {
  // Stored every 0.01 s from 0 to 2: linear interpolation of sin errs by at most
  // h^2/8 = 1.25e-5.
  delayInit(buffers, 0, 0.3, 0, 0.0, 0.0);
  double y = 0;
  for (int k = 1; k <= 200; ++k) {
    double t = 0.01 * k;
    y = delayFixed(buffers, 0, 0.3, 1.0, t, std::sin(t), "y");
  }
  EXPECT_NEAR(y, std::sin(1.7), 1.3e-5);
  EXPECT_EQ(buffers[0].delay, 0.3);
  // Before the delay has passed, the start value held since long ago is read.
  EXPECT_EQ(delayRead(buffers, 0, 0.3, 0.2), 0.0);
  // A read at exactly a stored time returns the stored value.
  EXPECT_NEAR(delayRead(buffers, 0, 0.5, 1.5), std::sin(1.0), 1e-15);
  // A read beyond the newest entry extrapolates from the two newest.
  double slope = (std::sin(2.0) - std::sin(1.99)) / 0.01;
  EXPECT_NEAR(delayRead(buffers, 0, -0.01, 2.0), std::sin(2.0) + 0.01 * slope, 1e-12);
}

TEST_F(Delays, AStoreEarlierThanTheNewestEntryDiscardsEverythingAtOrAfterIt) {
  delayInit(buffers, 0, 1.0, 0, 0.0, 0.0);
  for (int k = 1; k <= 5; ++k) delayStore(buffers, 0, k, 10.0 * k);
  delayRead(buffers, 0, 0.5, 5.0);  // cursor near the newest entry
  delayStore(buffers, 0, 3.0, -1.0);  // a rejected step ended before 3
  std::vector<double> t = times();
  ASSERT_EQ(t.size(), 5u);  // sentinel, 0, 1, 2 and the new 3
  EXPECT_EQ(t[4], 3.0);
  EXPECT_EQ(buffers[0].values[buffers[0].head], -1.0);
  EXPECT_NEAR(delayRead(buffers, 0, 0.5, 3.0), 0.5 * 20.0 + 0.5 * -1.0, 1e-12);
}

TEST_F(Delays, AStoreBeforeEveryEntryStopsItsRewindAtTheOldestEntry) {
  // Times before the sentinel (-1e6 - 1) must not walk the rewind round the ring.
  delayInit(buffers, 0, 1.0, 0, 0.0, 0.0);
  delayStore(buffers, 0, -5e6, 3.0);
  EXPECT_EQ(times(), (std::vector<double>{-1e6 - 1, -5e6}));
  int32_t initialized = 0, event = 0;
  delayDiscrete(buffers, 1.0, 1.0, &initialized, 1, 0, 0.0, 0, nullptr, 0, 0, 0, nullptr, &event,
                nullptr);
  delayDiscreteStore(buffers, 1, 2.0, -5e6);
  EXPECT_EQ(times(1), (std::vector<double>{-1e6 - 1, -5e6}));
}

TEST_F(Delays, AFullRingDropsEveryFourthOfItsOldest70PercentAndStaysOrdered) {
  // Sentinel and (0, 0), then 20001 stores of v = t: the ring fills and compacts once.
  delayInit(buffers, 0, 1.0, 0, 0.0, 0.0);
  std::vector<double> stored = {buffers[0].times[0], 0.0};
  for (int k = 1; k <= 20001; ++k) {
    delayStore(buffers, 0, k, k);
    stored.push_back(k);
  }
  // The ring was full with the 20000 oldest entries when t = 19999 arrived. Walking
  // back from 14000 entries past the oldest, the second of every four is dropped.
  std::vector<double> expected;
  for (int i = 0; i < 14000; ++i)
    if ((13999 - i) % 4 != 1) expected.push_back(stored[i]);
  for (size_t i = 14000; i < stored.size(); ++i) expected.push_back(stored[i]);
  EXPECT_EQ(times(), expected);
  // Reads in the compacted part still interpolate correctly (v = t is linear).
  EXPECT_DOUBLE_EQ(delayRead(buffers, 0, 20001 - 100.5, 20001.0), 100.5);
  EXPECT_DOUBLE_EQ(delayRead(buffers, 0, 1.25, 20001.0), 20001 - 1.25);
}

TEST_F(Delays, ReadsBeforeTheOldestEntryAndTooLongDelaysAreFatal) {
  delayInit(buffers, 0, 1.0, 0, 0.0, 0.0);
  delayStore(buffers, 0, 1.0, 1.0);
  EXPECT_NE(evaluation([&] { delayRead(buffers, 0, 3e6, 1.0); }), 0);
  EXPECT_NE(all().find("Extrapolation to past occured in Delay-Block No. 0: \n"
                            "Buffersize(=20000) too small or DelayTime(=3e+06 sec) too big"),
            std::string::npos);
  // delay = maxDelay * 1.00001 passes; anything above is fatal.
  delayInit(buffers, 1, 1.0, 0, 0.0, 0.0);
  EXPECT_EQ(evaluation([&] { delayFixed(buffers, 1, 1.00001, 1.0, 0.0, 0.0, "d"); }), 0);
  EXPECT_NE(evaluation([&] { delayFixed(buffers, 1, 1.0001, 1.0, 0.0, 0.0, "d"); }), 0);
  EXPECT_NE(all().find("Delay time 1.0001 exceeded maximum delay time 1 in \"d\""),
            std::string::npos);
}

TEST_F(Delays, LinearizationReadsNeedTheEnvironmentSwitch) {
  delayInit(buffers, 0, 1.0, 0, 0.0, 0.0);
  settings.evaluationMode = 2;
  unsetenv("REZ_ENABLE_DELAY_LIN");
  EXPECT_NE(evaluation([&] { delayRead(buffers, 0, 0.5, 0.0); }), 0);
  EXPECT_NE(all().find("A model using delay is linearized"), std::string::npos);
  setenv("REZ_ENABLE_DELAY_LIN", "1", 1);
  EXPECT_EQ(evaluation([&] { delayRead(buffers, 0, 0.5, 0.0); }), 0);
  EXPECT_EQ(settings.evaluationMode, 1);
  unsetenv("REZ_ENABLE_DELAY_LIN");
}

TEST_F(Delays, VariableDelayGivesACrossingForTheNextStoredExtreme) {
  // v rises to 2 at t = 1 and falls again; with delay 1.5 the maximum is read at 2.5.
  delayInit(buffers, 0, 1.5, 0, 0.0, 0.0);
  double crossing = 0, pair[2] = {0, 0};
  int32_t event = 0, changed = 0;
  for (int k = 1; k <= 20; ++k) {
    double t = 0.1 * k;
    double v = t <= 1.0 ? 2 * t : 2 - 2 * (t - 1);
    delayVariable(buffers, 0, 1.5, 2.0, t, v, "v", 1, &crossing, 0, 0, 0, pair, &event, &changed);
  }
  EXPECT_NEAR(buffers[0].nextCritical, 1.0, 1e-12);
  EXPECT_NEAR(crossing, (2.0 - 1.5) - 1.0, 1e-12);
  EXPECT_EQ(pair[1], 1.0);
  EXPECT_EQ(event, 0);
  // Reading the maximum itself in event mode raises the event.
  delayVariable(buffers, 0, 1.5, 2.0, 2.5, 0.0, "v", 1, &crossing, 0, 0, 0, pair, &event, &changed);
  EXPECT_EQ(event, 1);
  EXPECT_EQ(changed, 1);
}

TEST_F(Delays, DiscreteDelayChangesAtTheDelayedTimeOfEachChange) {
  int32_t initialized = 0, event = 0;
  double crossing = 0, pair[2];
  // v = 1 from the start, 5 from t = 2; delay 1.
  EXPECT_EQ(delayDiscrete(buffers, 1.0, 1.0, &initialized, 0, 0, 0.0, 1, &crossing, 0, 0, 0, pair,
                          &event, nullptr),
            1.0);
  EXPECT_EQ(initialized, 1);
  EXPECT_EQ(delayDiscrete(buffers, 5.0, 1.0, &initialized, 0, 0, 2.0, 1, &crossing, 0, 0, 0, pair,
                          &event, nullptr),
            1.0);
  EXPECT_EQ(event, 0);
  // Integrating towards t = 3 the crossing function reaches zero at the change.
  delayDiscreteSimple(buffers, 5.0, 1.0, &initialized, 0, 0, 2.9, 0, &crossing, 0, 0, 0, pair, &event);
  EXPECT_NEAR(pair[1], 1e-16 - (1.9 - 2.0), 1e-12);
  EXPECT_EQ(delayDiscrete(buffers, 5.0, 1.0, &initialized, 0, 0, 3.0, 1, &crossing, 0, 0, 0, pair,
                          &event, nullptr),
            5.0);
  EXPECT_EQ(event, 1);
}

TEST_F(Delays, DiscreteEventDelayRegistersTheChangeTimePlusTheDelay) {
  int32_t initialized = 0, event = 0;
  delayDiscreteEvent(buffers, 1.0, 0.5, &initialized, 1, 0, 0.0, 1, &event);
  EXPECT_EQ(delayDiscreteEvent(buffers, 4.0, 0.5, &initialized, 1, 0, 2.0, 1, &event), 1.0);
  EXPECT_EQ(event, 0);
  EXPECT_EQ(timeRecord.nextTimeEvent, 2.5);
  timeRecord.nextTimeEvent = 1e37;
  EXPECT_EQ(delayDiscreteEvent(buffers, 4.0, 0.5, &initialized, 1, 0, 2.5, 1, &event), 4.0);
  EXPECT_EQ(timeRecord.nextTimeEvent, 1e37);
  // A full discrete ring drops its oldest change.
  double next = 0;
  for (int k = 0; k < Buffersize + 5; ++k) delayDiscreteStore(buffers, 1, k % 2, 3.0 + k);
  EXPECT_EQ(delayDiscreteLocate(buffers, 1, 3.0 + Buffersize, &next), 1);
  EXPECT_EQ(next, 4.0 + Buffersize);
}

TEST_F(Delays, AChangeStoredTwiceAtOneTimeLeavesOnlyTheLastStore) {
  // v = 1 from the start; an event iteration at t = 2 first stores 4, then 1 again:
  // the second store replaces the first, so v never changed and nothing happens at
  // 2 + delay, for the delay with a crossing function and the one with a time event.
  int32_t initialized = 0, event = 0, changed = 0;
  double crossing = 0, pair[2];
  delayDiscrete(buffers, 1.0, 0.5, &initialized, 0, 0, 0.0, 1, &crossing, 0, 0, 0, pair, &event,
                &changed);
  delayDiscrete(buffers, 4.0, 0.5, &initialized, 0, 0, 2.0, 1, &crossing, 0, 0, 0, pair, &event,
                &changed);
  delayDiscrete(buffers, 1.0, 0.5, &initialized, 0, 0, 2.0, 1, &crossing, 0, 0, 0, pair, &event,
                &changed);
  EXPECT_EQ(times(0).size(), 1u) << "only the value held since the start";
  EXPECT_EQ(pair[1], 1.0) << "no change to come";
  EXPECT_EQ(delayDiscrete(buffers, 1.0, 0.5, &initialized, 0, 0, 2.5, 1, &crossing, 0, 0, 0, pair,
                          &event, &changed),
            1.0);
  EXPECT_EQ(event, 0);
  EXPECT_EQ(changed, 0);

  int32_t eventInitialized = 0;
  delayDiscreteEvent(buffers, 1.0, 0.5, &eventInitialized, 1, 0, 0.0, 1, &event);
  delayDiscreteEvent(buffers, 4.0, 0.5, &eventInitialized, 1, 0, 2.0, 1, &event);
  ASSERT_EQ(timeRecord.nextTimeEvent, 2.5);
  timeRecord.nextTimeEvent = 1e37;  // each evaluation at an event starts without one
  EXPECT_EQ(delayDiscreteEvent(buffers, 1.0, 0.5, &eventInitialized, 1, 0, 2.0, 1, &event), 1.0);
  EXPECT_EQ(timeRecord.nextTimeEvent, 1e37) << "no event at 2.5";
  EXPECT_EQ(event, 0);
  EXPECT_EQ(times(1).size(), 1u);
}

TEST_F(Delays, CopiesAreDeepAndFreedBuffersAreZero) {
  delayInit(buffers, 0, 1.0, 0, 0.0, 7.0);
  DelayBuffer copy[2] = {};
  ASSERT_EQ(delayCopy(copy, buffers, 2), 0);
  EXPECT_NE(copy[0].times, buffers[0].times);
  EXPECT_EQ(copy[0].values, copy[0].times + Buffersize);
  EXPECT_EQ(copy[0].head, buffers[0].head);
  buffers[0].values[1] = -1;
  EXPECT_EQ(copy[0].values[1], 7.0);
  // Copying an unallocated buffer releases the destination's ring.
  DelayBuffer empty[1] = {};
  ASSERT_EQ(delayCopy(copy, empty, 1), 0);
  EXPECT_EQ(copy[0].times, nullptr);
  delayFree(copy, 2);
  EXPECT_EQ(copy[1].times, nullptr);
  EXPECT_EQ(copy[1].size, 0);
}

// Runs f in a child process whose address space cannot hold more than about
// 300 MB beyond what it uses now, so that large rings fail to allocate.
template <class F>
void withLimitedMemory(F f) {
  EXPECT_EXIT(
      {
        struct rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        FILE *status = fopen("/proc/self/statm", "r");
        long pages = 0;
        if (status == nullptr || fscanf(status, "%ld", &pages) != 1) exit(3);
        fclose(status);
        limit.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (300l << 20);
        setrlimit(RLIMIT_AS, &limit);
        exit(f());
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Delays, AFailedAllocationReleasesWhatItAllocatedAndUnwindsOnlyInsideAnEvaluation) {
  // 10^7 entries take 160 MB: the first ring fits, the second does not.
  withLimitedMemory([] {
    MessageCapture capture;
    DelayBuffer rings[3] = {};
    if (delayAlloc(rings, 3, 10000000) != 1) return 1;
    if (rings[0].times != nullptr || rings[0].size != 0) return 2;
    if (MessageCapture::all().find("Failed to allocate memory for delay.") == std::string::npos)
      return 4;
    int32_t unwound = runInEvaluationContext([&] { delayAlloc(rings, 3, 10000000); });
    if (unwound == 0 || rings[0].times != nullptr) return 5;
    return 0;
  });
}

}  // namespace
