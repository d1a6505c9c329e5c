// DASSL against problems with known solutions: the global error stays within a
// small multiple of the tolerance, and tightening the tolerance shrinks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dassl_fixture.h"
#include "support/problems/problem.h"

using namespace dassl_test;

namespace {

double decayError(double tol) {
  TestInstance instance;
  Solver s(problems::decay(), tol, tol);
  double worst = 0.0;
  for (int k = 1; k <= 10; ++k) {
    const double tout = 0.5 * k;
    EXPECT_EQ(s.advance(tout), 0);
    EXPECT_EQ(s.idid, kIdidTout);
    EXPECT_EQ(s.t, tout);
    worst = std::max(worst, std::fabs(s.x[0] - std::exp(-tout)));
    EXPECT_NEAR(s.xd[0], -std::exp(-tout), 100 * tol);
  }
  return worst;
}

TEST(DasslAccuracy, ExponentialDecay) {
  double previous = 1.0;
  for (double tol : {1e-4, 1e-6, 1e-8}) {
    const double err = decayError(tol);
    EXPECT_LT(err, 100 * tol) << "tol " << tol;
    EXPECT_LT(err, previous) << "tol " << tol;
    previous = err;
  }
}

double oscillatorError(double tol, int modelKind) {
  TestInstance instance(modelKind);
  Solver s(problems::oscillator(), tol, tol);
  double worst = 0.0;
  for (int k = 1; k <= 20; ++k) {
    const double tout = 0.5 * k;
    EXPECT_EQ(s.advance(tout), 0);
    worst = std::max({worst, std::fabs(s.x[0] - std::cos(tout)),
                      std::fabs(s.x[1] + std::sin(tout))});
  }
  return worst;
}

TEST(DasslAccuracy, HarmonicOscillatorOverThreePeriods) {
  // Model kind 0 forms the matrix without perturbing XD, kind 1 perturbs it.
  for (int kind : {0, 1}) {
    double previous = 1.0;
    // BDF global errors on an undamped oscillation do not fall evenly with the
    // tolerance (an independent BDF code shows the same); these steps do.
    for (double tol : {1e-4, 1e-6, 1e-8}) {
      const double err = oscillatorError(tol, kind);
      EXPECT_LT(err, 100 * tol) << "tol " << tol << " kind " << kind;
      EXPECT_LT(err, previous) << "tol " << tol << " kind " << kind;
      previous = err;
    }
  }
}

struct RobertsonResult {
  double error = 0.0;     // largest error relative to rtol |ref| + atol
  double absolute[3] = {};
  double massDefect = 0.0;
  fint steps = 0;
};

RobertsonResult robertsonRun(double rtol, double atol, bool analytic) {
  const problems::Problem p = problems::robertson();
  TestInstance instance;
  Solver s(p, rtol, atol);
  s.jac = analytic ? p.jacobian : nullptr;
  s.info[kInfoAnalyticJac - 1] = analytic ? 1 : 0;
  RobertsonResult r;
  for (double tout : {0.4, 4.0, 40.0}) {
    EXPECT_EQ(s.advance(tout), 0);
    EXPECT_EQ(s.idid, kIdidTout);
    r.massDefect = std::max(r.massDefect, std::fabs(s.x[0] + s.x[1] + s.x[2] - 1.0));
  }
  const std::vector<double> &reference = *problems::referenceAt(p, 40.0);
  for (int i = 0; i < 3; ++i) {
    r.absolute[i] = std::fabs(s.x[i] - reference[i]);
    r.error = std::max(r.error, r.absolute[i] / (rtol * std::fabs(reference[i]) + atol));
  }
  r.steps = s.iinfo[kIinfoSteps - 1];
  return r;
}

TEST(DasslAccuracy, RobertsonAsDae) {
  // The absolute tolerance goes down with RTOL to 1e-12, with difference
  // quotients too: y3 starts at 0, where its increment is the root of the unit
  // roundoff times that tolerance, which the conservation law must not round away.
  for (bool analytic : {false, true}) {
    RobertsonResult previous;
    previous.error = 1e300;
    std::fill(previous.absolute, previous.absolute + 3, 1.0);
    for (double rtol : {1e-4, 1e-6, 1e-8}) {
      const RobertsonResult r = robertsonRun(rtol, rtol * 1e-4, analytic);
      EXPECT_LT(r.error, 100.0) << "rtol " << rtol << " analytic " << analytic;
      for (int i = 0; i < 3; ++i)
        EXPECT_LT(r.absolute[i], previous.absolute[i]) << "component " << i << " rtol " << rtol;
      // The conservation law is an equation of the system: it holds to the
      // corrector's accuracy, far below the tolerance.
      EXPECT_LT(r.massDefect, 1e-3 * rtol) << "rtol " << rtol;
      previous = r;
    }
  }
}

}  // namespace

namespace {

// The error at each reference time.
std::vector<double> vanDerPolErrors(double tol, bool analytic) {
  const problems::Problem p = problems::vanDerPol();
  TestInstance instance(p.modelKind);
  Solver s(p, tol, tol);
  s.jac = analytic ? p.jacobian : nullptr;
  s.info[kInfoAnalyticJac - 1] = analytic ? 1 : 0;
  std::vector<double> errors;
  for (const problems::Reference &r : p.references) {
    EXPECT_EQ(s.advance(r.t), 0);
    EXPECT_EQ(s.idid, kIdidTout);
    errors.push_back(problems::largestError(p, r.t, s.x.data()));
  }
  return errors;
}

TEST(DasslAccuracy, VanDerPolConvergesOnTheLimitCycle) {
  // The fast transitions of the cycle amplify timing errors: a period multiplies
  // the local errors some 10^3 to 10^4 times (an independent BDF code at rtol
  // 1e-13 is 3e-9 off at t = 20). So the global error is held to that scale, and
  // must fall at least 20 times for every 100 times smaller tolerance.
  for (bool analytic : {false, true}) {
    std::vector<double> previous;
    for (double tol : {1e-5, 1e-7, 1e-9}) {
      const std::vector<double> errors = vanDerPolErrors(tol, analytic);
      for (size_t k = 0; k < errors.size(); ++k) {
        EXPECT_LT(errors[k], 3e4 * tol) << "reference " << k << " tol " << tol;
        if (!previous.empty()) {
          EXPECT_LT(20 * errors[k], previous[k]) << "reference " << k << " tol " << tol;
        }
      }
      previous = errors;
    }
  }
}

}  // namespace
