// GRK4T's step-size control: the steps, right-hand side evaluations, Jacobians
// and rejected steps it takes on standard problems at fixed tolerances. A change
// of the control (a step factor, the rejection bound) changes these figures; a
// deliberate one updates them here.
#include <gtest/gtest.h>

#include "grk4t_method.h"
#include "support/problems/problem.h"

namespace grk4t_test {
namespace {

// Robertson with y2's absolute tolerance below its size, van der Pol with
// difference quotients, the stiff van der Pol across its first jump.
TEST(Grk4tStepControl, CountsOnStiffProblems) {
  harness::matchesPinnedRuns(
      kGrk4t, {{problems::robertson, 1e-6, 1e-10, 40.0, true, {230, 1112, 230, 87, 0}, 1e-6},
               {problems::vanDerPol, 1e-6, 1e-6, 20.0, false, {2015, 12360, 2015, 132, 0}, 1e-2},
               {problems::stiffVanDerPol, 1e-6, 1e-6, 1000.0, true, {410, 1738, 410, 48, 0}, 1e-3}});
}

}  // namespace
}  // namespace grk4t_test
