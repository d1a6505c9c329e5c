// A record that test callbacks share process-wide (a callback knows no context),
// set back before every test of the program: no test sees what an earlier one in
// the same process left in it. Use as
//   inline const bool kModelReset = resetBeforeEachTest([] { model() = Model{}; });
// in the header that defines the record (an inline variable registers it once).
#pragma once
#include <gtest/gtest.h>

inline bool resetBeforeEachTest(void (*reset)()) {
  struct Listener : ::testing::EmptyTestEventListener {
    explicit Listener(void (*r)()) : reset(r) {}
    void OnTestStart(const ::testing::TestInfo &) override { reset(); }
    void (*reset)();
  };
  ::testing::UnitTest::GetInstance()->listeners().Append(new Listener(reset));
  return true;
}
