// The step-size, order and corrector control of LSODE1, LSODE2 and LSODAR (with
// its method switching): the steps, right-hand side evaluations, Jacobians and
// failures each takes on standard problems at fixed tolerances. A change of the
// control (a step factor, a convergence bound, the switching test) changes these
// figures; a deliberate one updates them here.
#include <gtest/gtest.h>

#include "odepack_fixture.h"

using namespace odepack_test;

namespace {

using harness::PinnedRun;

TEST(OdepackStepControl, Lsode1CountsOnNonStiffProblems) {
  harness::matchesPinnedRuns(
      kLsode1, {{problems::arenstorf, 1e-8, 1e-8, 10.0, false, {429, 449, 0, 0, 0}, 1e-4},
                {problems::vanDerPol, 1e-6, 1e-6, 20.0, false, {2340, 2659, 0, 0, 0}, 1e-2}});
}

// Robertson with y2's absolute tolerance below its size, van der Pol with
// difference quotients, the stiff van der Pol across its first jump.
TEST(OdepackStepControl, Lsode2CountsOnStiffProblems) {
  harness::matchesPinnedRuns(
      kLsode2, {{problems::robertson, 1e-6, 1e-10, 40.0, true, {189, 254, 31, 0, 0}, 1e-6},
                {problems::robertson, 1e-4, 1e-8, 40.0, false, {89, 177, 20, 0, 0}, 1e-4},
                {problems::vanDerPol, 1e-6, 1e-6, 20.0, false, {2125, 3184, 205, 0, 0}, 1e-2},
                {problems::stiffVanDerPol, 1e-6, 1e-6, 1000.0, true, {528, 704, 72, 0, 0}, 1e-3}});
}

TEST(OdepackStepControl, LsodarCountsAcrossBothKindsOfProblem) {
  harness::matchesPinnedRuns(
      kLsodar, {{problems::arenstorf, 1e-8, 1e-8, 10.0, false, {371, 765, 0, 0, 0}, 1e-4},
                {problems::robertson, 1e-6, 1e-10, 40.0, true, {185, 298, 27, 0, 0}, 1e-6},
                {problems::vanDerPol, 1e-6, 1e-6, 20.0, false, {1825, 4011, 0, 0, 0}, 1e-2},
                {problems::stiffVanDerPol, 1e-6, 1e-6, 1000.0, true, {458, 802, 50, 0, 0}, 1e-3}});
}

}  // namespace
