// Every method over the problems built to go wrong (support/problems/
// non_finite.h): a right-hand side, residual, error estimate or new state that
// is not finite is a failed step, never an accepted one. Each method's entry is
// called as the driver calls it (aadsCallIntegrator, continuing after warnings),
// and each whole run goes through the driver: no entry reports success (IDID > 0)
// with a state that is not finite or stops (a warning, a failure) at one, and no
// run goes on, finishes or ends in an error with one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver/integrator_dispatch.h"
#include "support/driver_fixture.h"
#include "support/problems/non_finite.h"

namespace {

// The integrator's states.
bool finiteY(DriverFixture &f) {
  const double *y = f.real(f.driver().vec.Y);
  return std::isfinite(y[0]) && std::isfinite(y[1]);
}
// Those and the model's.
bool finiteStates(DriverFixture &f) {
  const double *x = f.real(f.driver().vec.x);
  return finiteY(f) && std::isfinite(x[0]) && std::isfinite(x[1]);
}

void startRun(DriverFixture &f, int32_t method) {
  ASSERT_EQ(f.init(), 0) << DriverFixture::all();
  f.settings().maxFixedStep = methodIsFixedStep(method) ? 0.01 : 0.0;
  startFixtureRun(f, 0.0, 2.0, 0.1, 1e-6, method);
  f.real(f.driver().vec.u)[0] = 0;
}

// Calls the entry towards TOUT = 0.1, 0.2, ... 2 as the driver does, going on
// after warnings while they move T; every success must leave finite states, and
// every warning or failure the finite state it stopped at. At most 200 calls.
void entryCalls(int32_t method, const problems::Problem &p) {
  DriverFixture f;
  FixtureModel::current().followProblem(p);
  startRun(f, method);
  DriverState &d = f.driver();
  int k = 1, warningsInPlace = 0;
  double last = d.T;
  for (int calls = 0; calls < 200 && k <= 20; ++calls) {
    d.TOUT = 0.1 * k;
    d.RINFO[kRinfoTstop - 1] = 2.0;
    last = d.T;
    if (aadsCallIntegrator() == kEntryFatal) return;
    if (d.IDID > 0) {
      ASSERT_TRUE(finiteStates(f)) << "IDID " << d.IDID << " at t = " << d.T;
      if (d.T >= d.TOUT) ++k;
      continue;
    }
    ASSERT_TRUE(finiteY(f)) << "IDID " << d.IDID << " at t = " << d.T;
    if (d.IDID == kIdidTooMuchWork || d.IDID == kIdidTolTooSmall || d.IDID == kIdidStiff ||
        d.IDID == kIdidTooManyOutputs) {
      // Warnings that do not move T end the run, as the driver's progress check does.
      warningsInPlace = d.T == last ? warningsInPlace + 1 : 0;
      if (warningsInPlace == 5) return;
      d.INFO[kInfoStart - 1] = 1;
    } else {
      return;  // failed: the method's own error code
    }
  }
  ADD_FAILURE() << "still integrating after 200 calls, at t = " << d.T << ", IDID " << d.IDID;
}

// The whole run through the driver; every output point and the end, an error
// included, must have finite states. At most 200 driver calls.
void driverRun(int32_t method, const problems::Problem &p) {
  DriverFixture f;
  FixtureModel::current().followProblem(p);
  startRun(f, method);
  for (int calls = 0; calls < 200; ++calls) {
    const fint result = driverCall();
    ASSERT_TRUE(finiteStates(f)) << "driver result " << result << " at t = " << f.driver().T;
    if (result != kDriverContinue) return;
  }
  ADD_FAILURE() << "the run goes on after 200 driver calls";
}

TEST(NonFiniteStates, NoMethodAcceptsAStepIntoValuesThatAreNotFinite) {
  for (int32_t method = 1; method <= kMethodCount; ++method) {
    for (const problems::Problem &p : problems::nonFinite()) {
      SCOPED_TRACE(testing::Message() << "method " << method << ", " << p.name);
      entryCalls(method, p);
      driverRun(method, p);
      MessageCapture::calls().clear();
    }
  }
}

}  // namespace
