// MEXX's step-size and order control: the steps, right-hand side evaluations
// and rejected steps it takes on standard problems at fixed tolerances. A change
// of the control (a step factor, the order window) changes these figures; a
// deliberate one updates them here.
#include <gtest/gtest.h>

#include "mexx_fixture.h"

namespace mexx_test {
namespace {

TEST(MexxStepControl, CountsOnNonStiffProblems) {
  harness::matchesPinnedRuns(
      kMexx, {{problems::arenstorf, 1e-8, 1e-8, 10.0, false, {35, 1209, 0, 3, 0}, 1e-4},
              {problems::arenstorf, 1e-4, 1e-4, 10.0, false, {34, 492, 0, 3, 0}, 0.1},
              {problems::vanDerPol, 1e-6, 1e-6, 20.0, false, {339, 9145, 0, 7, 0}, 1e-2}});
}

}  // namespace
}  // namespace mexx_test
