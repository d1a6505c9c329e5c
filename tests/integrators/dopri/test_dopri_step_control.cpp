// The step-size control of DOPRI5 and DOPRI8: the steps, right-hand side
// evaluations and rejected steps each takes on standard problems at fixed
// tolerances. A change of the control (a step factor, the stabilization) changes
// these figures; a deliberate one updates them here.
#include <gtest/gtest.h>

#include "dopri_methods.h"
#include "support/problems/problem.h"

namespace dopri_test {
namespace {

TEST(DopriStepControl, Dopri5CountsOnNonStiffProblems) {
  harness::matchesPinnedRuns(
      kDopri5, {{problems::arenstorf, 1e-8, 1e-8, 10.0, false, {181, 1123, 0, 0, 0}, 1e-4},
                {problems::arenstorf, 1e-4, 1e-4, 10.0, false, {33, 229, 0, 0, 0}, 0.1},
                {problems::vanDerPol, 1e-6, 1e-6, 20.0, false, {809, 2082, 0, 0, 0}, 1e-2}});
}

TEST(DopriStepControl, Dopri8CountsOnNonStiffProblems) {
  harness::matchesPinnedRuns(
      kDopri8, {{problems::arenstorf, 1e-8, 1e-8, 10.0, false, {59, 996, 0, 0, 0}, 1e-4},
                {problems::arenstorf, 1e-4, 1e-4, 10.0, false, {21, 370, 0, 0, 0}, 0.1},
                {problems::vanDerPol, 1e-6, 1e-6, 20.0, false, {307, 4676, 0, 0, 0}, 1e-2}});
}

}  // namespace
}  // namespace dopri_test
