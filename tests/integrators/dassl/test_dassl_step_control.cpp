// The step-size, order and corrector control of DASSL, ODASSL and IDASSL: the
// steps, residual evaluations, iteration matrices and failures each takes on
// standard problems at fixed tolerances. A change of the control (a step factor,
// a convergence bound) changes these figures; a deliberate one updates them here.
#include <gtest/gtest.h>

#include <vector>

#include "dassl_fixture.h"

using namespace dassl_test;

namespace {

// Robertson with y2's absolute tolerance below its size; van der Pol with
// difference quotients; the stiff van der Pol across its first jump.
std::vector<harness::PinnedRun> runs(const harness::RunCounts (&c)[4]) {
  return {{problems::robertson, 1e-6, 1e-10, 40.0, true, c[0], 1e-6},
          {problems::robertson, 1e-4, 1e-8, 40.0, false, c[1], 1e-4},
          {problems::vanDerPol, 1e-6, 1e-6, 20.0, false, c[2], 1e-2},
          {problems::stiffVanDerPol, 1e-6, 1e-6, 1000.0, true, c[3], 1e-3}};
}

TEST(DasslStepControl, CountsOnStandardProblems) {
  harness::matchesPinnedRuns(kDassl, runs({{176, 349, 31, 4, 0},
                                           {95, 247, 22, 0, 0},
                                           {2295, 4925, 126, 31, 0},
                                           {499, 1043, 77, 20, 0}}));
}

TEST(DasslStepControl, OdasslCountsOnStandardProblems) {
  harness::matchesPinnedRuns(kOdassl, runs({{176, 349, 31, 4, 0},
                                            {95, 181, 22, 0, 0},
                                            {2295, 4673, 126, 31, 0},
                                            {499, 1043, 77, 20, 0}}));
}

TEST(DasslStepControl, IdasslCountsOnStandardProblems) {
  harness::matchesPinnedRuns(kIdassl, runs({{249, 390, 33, 4, 0},
                                            {103, 199, 21, 2, 0},
                                            {2438, 3714, 134, 44, 0},
                                            {487, 807, 73, 25, 0}}));
}

}  // namespace
