// Runs a test's body in a process of its own: the test program started again for
// that test alone (gtest's "threadsafe" death-test style), so that state the
// run-time keeps once per process by design (the derived resources directory,
// the start of the CPU clock) is fresh, whatever ran before in this process. The
// body's failures are reported by the child; the test fails when the child did.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

template <class Body>
void inFreshProcess(Body body) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}
