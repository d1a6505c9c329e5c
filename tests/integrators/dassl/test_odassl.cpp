// ODASSL (RPDAC1, RPDAR1) on overdetermined residuals: its checks and messages,
// the saddle-point corrector that holds the constraints, the iteration matrix and
// its failures, TSTOP and the step limits of its two entries, accuracy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dassl_fixture.h"
#include "integrators/dassl/odassl_internal.h"
#include "runtime/block_records.h"
#include "support/integrator_harness.h"
#include "support/message_capture.h"
#include "support/problems/pendulum.h"
#include "support/problems/problem.h"

using namespace dassl_test;

namespace {

// The pendulum's overdetermined form as the harness takes a problem.
problems::Problem overdeterminedPendulum() {
  const problems::Pendulum p = problems::pendulum();
  problems::Problem q = p.ode;
  q.residual = p.overdetermined;
  q.modelKind = 2;
  return q;
}

struct PendulumRun {
  explicit PendulumRun(double tol, int kind = 2) : instance(kind, kMethodOdassl) {
    dimensions().equations = problems::Pendulum::kStates + problems::Pendulum::kConstraints;
    s = std::make_unique<Solver>(overdeterminedPendulum(), tol, tol, 0, kOdassl);
  }
  TestInstance instance;
  std::unique_ptr<Solver> s;
};

TEST(OdasslConformance, StopsAtTstop) { harness::stopsAtTstop(kOdassl); }
TEST(OdasslConformance, StopsAtAFarTstopByStepping) { harness::stopsAtAFarTstop(kOdassl); }
TEST(OdasslConformance, FollowsItsTimeFarFromZero) { harness::followsItsTimeFarFromZero(kOdassl); }
TEST(OdasslConformance, ContinuesBackward) { harness::continuesBackward(kOdassl); }
TEST(OdasslConformance, OneStepMode) { harness::returnsAfterEveryStepInOneStepMode(kOdassl); }
TEST(OdasslConformance, TinyTolerances) {
  harness::continuesAfterRaisingTinyTolerances(kOdassl);
}
TEST(OdasslConformance, CallAfterAFailure) { harness::refusesACallAfterAFailure(kOdassl); }
TEST(OdasslConformance, ShortWorkArrays) { harness::refusesShortWorkArrays(kOdassl); }
TEST(OdasslConformance, RootEntryAfterTooMuchWork) {
  TestInstance instance(0, kMethodOdassl);
  dimensions().roots = true;
  harness::continuesAfterTooMuchWork(kOdassl);
}
// Both entries: RPDAR1 ends a call after 500 steps, RPDAC1 after 5000.
TEST(OdasslConformance, CountersStopAtTheLargestCountAndTheCallStillEndsAtItsLimit) {
  for (bool roots : {true, false}) {
    SCOPED_TRACE(roots ? "RPDAR1" : "RPDAC1");
    TestInstance instance(0, kMethodOdassl);
    dimensions().roots = roots;
    harness::countersStopAtTheLargestCount(
        kOdassl, {{false, dassl::kSteps}, {false, dassl::kResiduals}, {false, dassl::kJacobians}},
        true);
  }
}
TEST(OdasslConformance, InterleavedInstancesMatchRunsAlone) {
  TestInstance instance(2, kMethodOdassl);
  dimensions().equations = 6;
  EXPECT_GT(harness::interleavedInstancesMatchRunsAlone(kOdassl, overdeterminedPendulum()), 1.0);
}
TEST(OdasslConformance, SnapshotMidRunContinuesAlike) {
  for (bool roots : {false, true}) {
    TestInstance instance(2, kMethodOdassl);
    dimensions().equations = 6;
    dimensions().roots = roots;
    harness::continuesFromASnapshotAlike(kOdassl, overdeterminedPendulum());
  }
}

int constantIndicator(fint *, double *, double *, double *g, double *, fint *) {
  g[0] = 1.0;
  return 0;
}

TEST(OdasslEntry, InputErrorsReportTheirMessage) {
  struct Case {
    const char *text;
    fint equations;
    std::function<void(Solver &)> spoil;
  };
  const Case cases[] = {
      // More unknowns than equations: the table's placeholder text, as it is.
      {"Wrong error text (number 37)", 0, [](Solver &) {}},
      {"Some element of INFO vector is not zero or one", 1,
       [](Solver &s) { s.info[kInfoInitialXd - 1] = 2; }},
      {"Some element of INFO vector is not zero or one", 1,
       [](Solver &s) { s.info[11] = 2; }},  // INFO(12)
      {"Lower band width ML (=0) of Jacobian out of range", 3,
       [](Solver &s) {
         s.info[11] = 1;
         s.iinfo[kIinfoMu - 1] = 2;
       }},
      {"Upper band width MU (=1) of Jacobian out of range", 3,
       [](Solver &s) {
         s.info[11] = 1;
         s.iinfo[kIinfoMl - 1] = 2;
         s.iinfo[kIinfoMu - 1] = 1;
       }},
      {"Number of root equations NG (=-1) < 0", 1,
       [](Solver &s) {
         s.g = constantIndicator;
         s.ng = -1;
       }},
      {"(JCROSS(1) = 2.000000e+00)", 1,
       [](Solver &s) {
         s.ng = 1;
         s.resize();
         s.g = constantIndicator;
         s.jcross[0] = 2;
       }},
      {"Output time TOUT is equal to starting time", 1, [](Solver &s) { s.t = 1.0; }},
      {"Maximum step size HMAX (=0.000000e+00) < 0.0", 1,
       [](Solver &s) { s.info[kInfoHmax - 1] = 1; }},
      {"INFO(1) = -1. May have one of the following reasons", 1,
       [](Solver &s) { s.info[kInfoStart - 1] = -1; }},
      {"RTOL and ATOL are zero", 1, [](Solver &s) { s.rtol[0] = s.atol[0] = 0.0; }},
  };
  for (const Case &c : cases) {
    TestInstance instance(1, kMethodOdassl);
    dimensions().equations = c.equations;
    Solver s(problems::decay(), 1e-6, 1e-6, 0, kOdassl);
    c.spoil(s);
    EXPECT_EQ(s.call(1.0), kEntryFatal) << c.text;
    EXPECT_EQ(s.info[kInfoStart - 1], -1) << c.text;
    EXPECT_NE(MessageCapture::all().find(c.text), std::string::npos)
        << c.text << "\n got: " << MessageCapture::all();
  }
}

// y' = -y with one further equation: its value and gradient are what the test
// sets (a gradient of zero makes the constraint rows vanish).
struct ExtraRow {
  double value = 0.0, gradient = 1.0;
};
ExtraRow &extraRow() {
  static ExtraRow r;
  return r;
}
int decayWithRow(fint *, double *, double *x, double *xd, double *delta, fint *, double *,
                 fint *) {
  delta[0] = xd[0] + x[0];
  delta[1] = extraRow().value + extraRow().gradient * x[0];
  return 0;
}

TEST(OdasslEntry, ZeroConstraintRowIsSingularAtTheThirdMatrixInARow) {
  TestInstance instance(1, kMethodOdassl);
  dimensions().equations = 2;
  extraRow() = {1e-3, 0.0};
  Solver s(problems::decay(), 1e-6, 1e-6, 0, kOdassl);
  s.res = decayWithRow;
  ASSERT_EQ(s.call(1.0), kEntryReadIdid);
  EXPECT_EQ(s.idid, kIdidSingular);
  EXPECT_EQ(s.iinfo[kIinfoJacobians - 1], 3);
  EXPECT_EQ(s.iinfo[kIinfoConvFails - 1], 3);
  EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 0);
  EXPECT_EQ(s.info[kInfoStart - 1], -1);
  EXPECT_EQ(s.t, 0.0);
  EXPECT_EQ(s.x[0], 1.0);
}

TEST(OdasslEntry, CorrectionsSatisfyTheLinearizedConstraints) {
  // The constraint x = exp(-t) + 0.001 disagrees with the ODE by 0.001: each
  // correction meets it exactly, and the ODE residual takes the rest.
  TestInstance instance(1, kMethodOdassl);
  dimensions().equations = 2;
  extraRow() = {0.0, 1.0};
  struct Shifted {
    static int residual(fint *, double *t, double *x, double *xd, double *delta, fint *,
                        double *, fint *) {
      delta[0] = xd[0] + x[0];
      delta[1] = x[0] - std::exp(-*t) - 0.001;
      return 0;
    }
  };
  Solver s(problems::decay(), 1e-6, 1e-6, 0, kOdassl);
  s.res = Shifted::residual;
  s.info[kInfoOneStep - 1] = 1;
  for (int k = 0; k < 20; ++k) {
    ASSERT_EQ(s.call(1.0), kEntryReadIdid);
    ASSERT_EQ(s.idid, kIdidStep);
    s.info[kInfoStart - 1] = 1;
    EXPECT_NEAR(s.x[0], std::exp(-s.t) + 0.001, 1e-12) << "step " << k;
  }
}

// The work array is exactly its length: nothing is written past LDUM, with and
// without constraint equations (with none, their blocks take no reals) and with
// the root-finding layout.
TEST(OdasslEntry, WritesNothingPastItsWorkArrays) {
  const problems::Pendulum p = problems::pendulum();
  for (fint constraints : {0, 2})
    for (bool roots : {false, true}) {
      TestInstance instance(2, kMethodOdassl);
      dimensions().equations = 4 + constraints;
      problems::Problem q = p.ode;
      if (constraints > 0) q.residual = p.overdetermined;
      Solver s(q, 1e-6, 1e-6, roots ? 1 : 0, kOdassl);
      if (roots) s.g = constantIndicator;
      const fint ldum = s.ldum, lidum = s.lidum;
      EXPECT_EQ(ldum, odasslRealWorkLength(4 + constraints, 4, 5, roots ? 1 : 0));
      EXPECT_EQ(lidum, 4 + constraints + 22);
      s.dum.resize(ldum + 8, 12345.0);
      s.idum.resize(lidum + 8, 12345);
      ASSERT_EQ(s.advance(2.0), kEntryReadIdid);
      EXPECT_EQ(s.idid, kIdidTout);
      for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(s.dum[ldum + k], 12345.0) << constraints << " " << roots;
        EXPECT_EQ(s.idum[lidum + k], 12345) << constraints << " " << roots;
      }
    }
}

// A continuation of either entry solves with the factors of G1 and of the Schur
// complement it kept unless it forms a new matrix first: a pivot of either past
// its rows once sent the solve past the residual's vector. Only a restored state
// can bring one: its check (the one the state restore applies for ODASSL)
// refuses it, and passes what the method wrote itself.
TEST(OdasslEntry, AStateWithKeptPivotsPastTheirRowsIsRefused) {
  const problems::Pendulum p = problems::pendulum();
  for (bool roots : {false, true})
    for (fint block : {0, 4}) {  // G1's first pivot, SCHUR's first
      SCOPED_TRACE(testing::Message() << roots << " " << block);
      TestInstance instance(2, kMethodOdassl);
      dimensions().equations = 6;
      problems::Problem q = p.ode;
      q.residual = p.overdetermined;
      Solver s(q, 1e-6, 1e-6, roots ? 1 : 0, kOdassl);
      if (roots) s.g = constantIndicator;
      ASSERT_EQ(s.call(0.5), kEntryReadIdid);
      ASSERT_EQ(s.idid, kIdidTout);
      const dassl::OdasslSlots slots =
          roots ? dassl::kOdasslRootSlots : dassl::kOdasslPlainSlots;
      ASSERT_NE(s.idum[slots.jcalc - 1], -1) << "the factors are kept";
      auto misfit = [&] { return historyMisfit(s); };
      EXPECT_EQ(misfit(), 0);
      s.idum[dassl::kOdasslPivots - 1 + block] = 1 << 28;
      EXPECT_EQ(misfit(), 28);
    }
}

// The residual once written as f - XD (model kind 2: the matrix takes -CJ on its
// diagonal) and once as XD - f (kind 1: XD is perturbed with X).
int oscillatorNegated(fint *c, double *t, double *x, double *xd, double *delta, fint *ires,
                      double *rpar, fint *ipar) {
  const int r = problems::oscillator().residual(c, t, x, xd, delta, ires, rpar, ipar);
  for (int i = 0; i < 2; ++i) delta[i] = -delta[i];
  return r;
}

TEST(OdasslEntry, ModelKindsSelectHowTheMatrixTreatsXd) {
  for (int kind : {2, 1}) {
    TestInstance instance(kind, kMethodOdassl);
    Solver s(problems::oscillator(), 1e-7, 1e-7, 0, kOdassl);
    if (kind == 1) s.res = oscillatorNegated;
    ASSERT_EQ(s.advance(6.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidTout) << kind;
    EXPECT_LT(problems::largestError(problems::oscillator(), 6.0, s.x.data()), 1e-5) << kind;
  }
  // The wrong pairing: XD - f read as an HDAE residual puts +CJ where -CJ belongs.
  TestInstance instance(2, kMethodOdassl);
  Solver s(problems::oscillator(), 1e-7, 1e-7, 0, kOdassl);
  s.res = oscillatorNegated;
  ASSERT_EQ(s.advance(6.0), kEntryReadIdid);
  EXPECT_LT(s.idid, 0);
}

// The decay whose evaluation fails softly as the test says: during the first
// matrix (at its first `failures` column evaluations), or in the corrector.
struct Failures {
  int matrixFailures = 0;
  bool corrector = false;
  int calls = 0;
};
Failures &failures() {
  static Failures f;
  return f;
}
int failingDecay(fint *c, double *t, double *x, double *xd, double *delta, fint *ires,
                 double *rpar, fint *ipar) {
  Failures &f = failures();
  ++f.calls;
  const SettingsRecord *settings = dsSettingsRecord();
  const bool matrix = settings != nullptr && settings->evaluationMode == 1;
  if ((matrix && f.matrixFailures > 0) || (!matrix && f.corrector && f.calls > 1)) {
    if (matrix) --f.matrixFailures;
    *ires = -1;
    return 0;
  }
  return problems::decay().residual(c, t, x, xd, delta, ires, rpar, ipar);
}

size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(OdasslEntry, ModelFailuresInTheMatrixAndTheCorrector) {
  const std::string message = "Failed to evaluate model for ODE-Jacobian";
  {
    // One failed column evaluation: retried with -del/5, the run goes on.
    TestInstance instance(1, kMethodOdassl);
    failures() = {1, false, 0};
    Solver s(problems::decay(), 1e-6, 1e-6, 0, kOdassl);
    s.res = failingDecay;
    ASSERT_EQ(s.advance(1.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidTout);
    EXPECT_NEAR(s.x[0], std::exp(-1.0), 1e-5);
    EXPECT_EQ(count(MessageCapture::all(), message), 1u);
  }
  {
    // Four failures of one column end the step with -11 (the increments
    // del, -del/5, del/25, -del/125), a message before each retry.
    TestInstance instance(1, kMethodOdassl);
    failures() = {4, false, 0};
    Solver s(problems::decay(), 1e-6, 1e-6, 0, kOdassl);
    s.res = failingDecay;
    ASSERT_EQ(s.call(1.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidResidualFatal);
    EXPECT_EQ(count(MessageCapture::all(), message), 4u);
    EXPECT_EQ(s.t, 0.0);
  }
  {
    // A failed corrector residual ends the step at once, without a smaller step.
    TestInstance instance(1, kMethodOdassl);
    failures() = {0, true, 0};
    Solver s(problems::decay(), 1e-6, 1e-6, 0, kOdassl);
    s.res = failingDecay;
    ASSERT_EQ(s.call(1.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidResidualFatal);
    EXPECT_EQ(s.iinfo[kIinfoConvFails - 1], 1);
    EXPECT_EQ(s.info[kInfoStart - 1], -1);
  }
}

// With TSTOP = TOUT, RPDAC1 ends the last step just short of TSTOP and answers 2
// there without interpolating; RPDAR1 lands on TSTOP, which is TOUT reached.
TEST(OdasslEntry, TstopIsApproachedFromJustBelow) {
  for (bool roots : {false, true}) {
    SCOPED_TRACE(roots);
    TestInstance instance(1, kMethodOdassl);
    dimensions().roots = roots;
    Solver s(problems::decay(), 1e-8, 1e-8, 0, kOdassl);
    s.info[kInfoTstop - 1] = 1;
    s.rinfo[kRinfoTstop - 1] = 0.7;
    ASSERT_EQ(s.call(0.7), kEntryReadIdid);
    EXPECT_EQ(s.idid, roots ? kIdidTout : kIdidTstop);
    EXPECT_EQ(s.t, 0.7);
    const double tn = s.rinfo[kRinfoTimeReached - 1];
    if (roots) {
      EXPECT_NEAR(tn, 0.7, 1e-15);
    } else {
      EXPECT_LT(tn, 0.7);
      EXPECT_GT(tn, 0.7 - 1e-14);
    }
    EXPECT_NEAR(s.x[0], std::exp(-0.7), 1e-7);
  }
}

// x' = 1: the error estimates vanish and the steps double.
int ramp(fint *, double *, double *, double *xd, double *delta, fint *, double *, fint *) {
  delta[0] = xd[0] - 1.0;
  return 0;
}

// A continuation of RPDAC1 that finds TN at TSTOP answers 2 without a step,
// with X and XD at TN: not where the last call interpolated them.
TEST(OdasslEntry, ContinuationAtTstopTakesNoStep) {
  TestInstance instance(1, kMethodOdassl);
  Solver s(problems::decay(), 1e-8, 1e-8, 0, kOdassl);
  s.res = ramp;
  s.x[0] = 0.0;
  s.xd[0] = 1.0;
  s.info[kInfoTstop - 1] = 1;
  s.rinfo[kRinfoTstop - 1] = 10.0;
  ASSERT_EQ(s.advance(9.5), kEntryReadIdid);
  ASSERT_EQ(s.idid, kIdidTout);
  EXPECT_NEAR(s.x[0], 9.5, 1e-12);
  const double tn = s.rinfo[kRinfoTimeReached - 1];
  ASSERT_GT(tn, 10.0 - 1e-12) << "the last step ended just short of TSTOP";
  ASSERT_LT(tn, 10.0);
  const fint steps = s.iinfo[kIinfoSteps - 1];
  s.info[kInfoStart - 1] = 1;
  ASSERT_EQ(s.call(10.0), kEntryReadIdid);
  EXPECT_EQ(s.idid, kIdidTstop);
  EXPECT_EQ(s.t, 10.0);
  EXPECT_EQ(s.iinfo[kIinfoSteps - 1], steps);
  EXPECT_NEAR(s.x[0], tn, 1e-12);
  EXPECT_NEAR(s.xd[0], 1.0, 1e-12);
}

TEST(OdasslEntry, StepLimitPerCall) {
  // RPDAC1 takes 5000 steps in a call, RPDAR1 500.
  for (bool roots : {false, true}) {
    TestInstance instance(0, kMethodOdassl);
    dimensions().roots = roots;
    Solver s(problems::fastWave(), 1e-10, 1e-10, 0, kOdassl);
    ASSERT_EQ(s.call(100.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidTooMuchWork);
    EXPECT_EQ(s.iinfo[kIinfoSteps - 1], roots ? 500 : 5000);
    EXPECT_EQ(s.info[kInfoStart - 1], -1);
  }
}

TEST(OdasslEntry, RootsOfTheCrossingFunctions) {
  TestInstance instance(0, kMethodOdassl);
  const problems::Problem p = problems::oscillator();
  Solver s(p, 1e-8, 1e-8, 1, kOdassl);
  s.g = p.crossing;
  ASSERT_EQ(s.call(10.0), kEntryReadIdid);
  EXPECT_EQ(s.idid, kIdidRoot);
  EXPECT_NEAR(s.t, std::acos(0.0), 1e-7);
  EXPECT_EQ(s.jroot[0], 1);
  EXPECT_GT(s.iinfo[kIinfoCrossingEvals - 1], 2);
  EXPECT_NEAR(s.x[1], -1.0, 1e-6);
  // Continued (as the driver does after a restart): the next crossing.
  s.info[kInfoStart - 1] = 0;
  s.xd = {s.x[1], -s.x[0]};
  ASSERT_EQ(s.call(10.0), kEntryReadIdid);
  EXPECT_EQ(s.idid, kIdidRoot);
  EXPECT_NEAR(s.t, 3.0 * std::acos(0.0), 1e-6);
}

int alwaysStepEvent(fint *control, double *t, double *x, double *xd, double *delta, fint *ires,
                    double *rpar, fint *ipar) {
  // Word 3 stays 1: the model asks for a step event at every query.
  return problems::decay().residual(control, t, x, xd, delta, ires, rpar, ipar);
}

TEST(OdasslEntry, StepEventQuery) {
  for (bool oneStep : {false, true}) {
    TestInstance instance(1, kMethodOdassl);
    Solver s(problems::decay(), 1e-6, 1e-6, 0, kOdassl);
    s.res = alwaysStepEvent;
    s.info[kInfoStepEvents - 1] = 1;
    s.info[kInfoOneStep - 1] = oneStep ? 1 : 0;
    ASSERT_EQ(s.call(1.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidStepEvent);
    EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 1);
    EXPECT_EQ(s.t, s.rinfo[kRinfoTimeReached - 1]);
  }
}

TEST(OdasslPendulum, HoldsItsConstraintsOverAHundredPeriodsWhereDasslDrifts) {
  // Period of the pendulum released at pi/4: 2.087 s; 100 periods.
  constexpr double kTol = 1e-6, kEnd = 209.0;
  double odassl = 0.0, odasslVelocity = 0.0;
  {
    PendulumRun run(kTol);
    Solver &s = *run.s;
    for (double t = 1.0; t <= kEnd; t += 1.0) {
      ASSERT_EQ(s.advance(t), kEntryReadIdid);
      ASSERT_EQ(s.idid, kIdidTout);
      odassl = std::max(odassl, std::fabs(problems::Pendulum::constraint(s.x.data())));
      odasslVelocity =
          std::max(odasslVelocity, std::fabs(problems::Pendulum::velocityConstraint(s.x.data())));
    }
  }
  double dassl = 0.0;
  {
    TestInstance instance(0);
    Solver s(problems::pendulum().ode, kTol, kTol);
    for (double t = 1.0; t <= kEnd; t += 1.0) {
      ASSERT_EQ(s.advance(t), kEntryReadIdid);
      dassl = std::max(dassl, std::fabs(problems::Pendulum::constraint(s.x.data())));
    }
  }
  // The corrector holds the constraints to its own accuracy, a few tolerances.
  EXPECT_LT(odassl, 3 * kTol);
  EXPECT_LT(odasslVelocity, 10 * kTol);
  EXPECT_GT(dassl, 100 * kTol) << "the index-1 form drifts off the circle";
}

TEST(OdasslPendulum, ErrorsFollowTheTolerance) {
  const problems::Pendulum p = problems::pendulum();
  double previous = 1.0;
  for (double tol : {1e-4, 1e-6, 1e-8}) {
    PendulumRun run(tol);
    Solver &s = *run.s;
    double worst = 0.0;
    for (const problems::Reference &r : p.ode.references) {
      ASSERT_EQ(s.advance(r.t), kEntryReadIdid);
      worst = std::max(worst, std::fabs(problems::Pendulum::angle(s.x.data()) -
                                        p.referenceAngle(r.t)));
    }
    EXPECT_LT(worst, 100 * tol) << tol;
    EXPECT_LT(worst, previous) << tol;
    previous = worst;
    EXPECT_GT(s.iinfo[kIinfoJacobians - 1], 0);
    EXPECT_GT(s.iinfo[kIinfoEvaluations - 1], s.iinfo[kIinfoSteps - 1]);
    EXPECT_GE(s.iinfo[kIinfoOrder - 1], 1);
    EXPECT_LE(s.iinfo[kIinfoOrder - 1], 5);
    EXPECT_GT(s.rinfo[kRinfoLastStep - 1], 0.0);
  }
}

}  // namespace
