// EULER and RKFIX2/3/4 on a grid of 0.01: one step per grid point and as many
// right-hand side evaluations per step as the rule has stages, with end errors
// of the size each rule's order gives (at most twice what they are).
#include <gtest/gtest.h>

#include "driver/method_table.h"
#include "integrators/integrator_api.h"
#include "integrators/rkfix/rkfix.h"
#include "support/integrator_harness.h"
#include "support/kept_word_sweep.h"
#include "support/problems/problem.h"

namespace {

constexpr double kGrid = 0.01;

// The entry as the driver calls it for method 11 + order - 1: the order in
// IINFO(3), the grid in RINFO(2) from the origin 0, no crossing functions.
template <fint order>
int callFixedStep(harness::IntegratorCall &c, double *tout) {
  if (c.info[kInfoStart - 1] == 0) {
    c.info[kInfoMaxord - 1] = 1;
    c.iinfo[kIinfoMaxord - 1] = order;
    c.info[kInfoHmax - 1] = 1;
    c.rinfo[kRinfoHmax - 1] = kGrid;
  }
  double g = 0.0, gold = 0.0, origin = 0.0;
  fint ng = 0, evaluations = 0;
  return RPDOF1(c.f, &c.neq, &c.t, c.x.data(), tout, c.info, c.rinfo, c.iinfo, &c.idid,
                c.dum.data(), &c.ldum, c.rpar, &c.ipar, &g, &gold, &ng, &evaluations, &origin);
}

const harness::Method kEuler = {"EULER", kMethodEuler, false, callFixedStep<1>,
                                eulerWorkLengths, false, kIdidTout};
const harness::Method kRkfix2 = {"RKFIX2", kMethodEuler + 1, false, callFixedStep<2>,
                                 rkfix2WorkLengths, false, kIdidTout};
const harness::Method kRkfix3 = {"RKFIX3", kMethodEuler + 2, false, callFixedStep<3>,
                                 rkfix3WorkLengths, false, kIdidTout};
const harness::Method kRkfix4 = {"RKFIX4", kMethodEuler + 3, false, callFixedStep<4>,
                                 rkfix4WorkLengths, false, kIdidTout};

TEST(RkfixStepControl, OneStepPerGridPointAtEachOrder) {
  struct Case {
    const harness::Method *method;
    harness::RunCounts oscillator, vanDerPol;
    double oscillatorError, vanDerPolError;
  } cases[] = {
      {&kEuler, {200, 200, 0, 0, 0}, {100, 100, 0, 0, 0}, 0.02, 0.25},
      {&kRkfix2, {200, 400, 0, 0, 0}, {100, 200, 0, 0, 0}, 6e-5, 4e-3},
      {&kRkfix3, {200, 600, 0, 0, 0}, {100, 300, 0, 0, 0}, 2e-7, 3e-5},
      {&kRkfix4, {200, 800, 0, 0, 0}, {100, 400, 0, 0, 0}, 4e-10, 3e-6},
  };
  for (const Case &k : cases)
    harness::matchesPinnedRuns(
        *k.method, {{problems::oscillator, 0.0, 0.0, 2.0, false, k.oscillator, k.oscillatorError},
                    {problems::vanDerPol, 0.0, 0.0, 1.0, false, k.vanDerPol, k.vanDerPolError}});
}

// Nothing in DUM outlives a step: any one word changed before a continuation
// leaves a sound run (the grid point the continuation counts on from, INFO(21),
// is held in test_rkfix_entry.cpp).
TEST(RkfixStepControl, EveryWordOfTheWorkArrayChangedLeavesASoundRun) {
  for (const harness::Method *m : {&kEuler, &kRkfix2, &kRkfix3, &kRkfix4})
    harness::keptWordsAreRefusedOrBounded(*m, problems::oscillator());
}

}  // namespace
