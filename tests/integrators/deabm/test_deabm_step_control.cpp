// DEABM's step-size and order control: the steps and right-hand side evaluations
// it takes on standard problems at fixed tolerances. A change of the control (a
// step factor, the order selection) changes these figures; a deliberate one
// updates them here.
#include <gtest/gtest.h>

#include "deabm_method.h"
#include "support/problems/problem.h"

namespace deabm_test {
namespace {

TEST(DeabmStepControl, CountsOnNonStiffProblems) {
  harness::matchesPinnedRuns(
      kDeabm, {{problems::arenstorf, 1e-8, 1e-8, 10.0, false, {330, 663, 0, 0, 0}, 1e-4},
               {problems::arenstorf, 1e-4, 1e-4, 10.0, false, {149, 301, 0, 0, 0}, 0.1},
               {problems::vanDerPol, 1e-6, 1e-6, 20.0, false, {395, 2761, 0, 0, 0}, 1e-2}});
}

}  // namespace
}  // namespace deabm_test
