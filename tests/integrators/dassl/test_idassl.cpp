// IDASSL (RPDAI1): the split state vector iterated partly through its
// derivatives, the inline corrector through the inline callback and the
// InlineStepRecord, and where it keeps the published rules DASSL changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dassl_fixture.h"
#include "integrators/dassl/dassl_internal.h"
#include "integrators/dassl/inline_newton.h"
#include "runtime/block_records.h"
#include "runtime/instance.h"
#include "support/integrator_harness.h"
#include "support/message_capture.h"
#include "support/problems/problem.h"

using namespace dassl_test;

namespace {

TEST(IdasslConformance, StopsAtTstop) { harness::stopsAtTstop(kIdassl); }
TEST(IdasslConformance, StopsAtAFarTstopByStepping) { harness::stopsAtAFarTstop(kIdassl); }
TEST(IdasslConformance, FollowsItsTimeFarFromZero) { harness::followsItsTimeFarFromZero(kIdassl); }
TEST(IdasslConformance, ContinuesBackward) { harness::continuesBackward(kIdassl); }
TEST(IdasslConformance, OneStepMode) { harness::returnsAfterEveryStepInOneStepMode(kIdassl); }
TEST(IdasslConformance, TooMuchWork) { harness::continuesAfterTooMuchWork(kIdassl); }
TEST(IdasslConformance, CountersStopAtTheLargestCountAndTheCallStillEndsAtItsLimit) {
  harness::countersStopAtTheLargestCount(
      kIdassl, {{false, dassl::kSteps}, {false, dassl::kResiduals}, {false, dassl::kJacobians}},
      true);
}
TEST(IdasslConformance, TinyTolerances) {
  harness::continuesAfterRaisingTinyTolerances(kIdassl);
}
TEST(IdasslConformance, CallAfterAFailure) { harness::refusesACallAfterAFailure(kIdassl); }
TEST(IdasslConformance, ShortWorkArrays) { harness::refusesShortWorkArrays(kIdassl); }
TEST(IdasslConformance, InterleavedInstancesMatchRunsAlone) {
  for (fint nw : {-1, 0}) {
    TestInstance instance(1, kMethodIdassl);
    dimensions().nw = nw;
    EXPECT_GT(harness::interleavedInstancesMatchRunsAlone(kIdassl, problems::robertson()), 1.0);
  }
}
TEST(IdasslConformance, SnapshotMidRunContinuesAlike) {
  harness::continuesFromASnapshotAlike(kIdassl, problems::robertson());
}

// The largest error at the problem's reference times, or at 1..6 for a closed form.
double runError(const harness::Method &m, const problems::Problem &p, double tol, fint nw) {
  TestInstance instance(p.modelKind, m.number);
  dimensions().nw = nw;
  Solver s(p, tol, p.name == std::string("Robertson") ? 1e-8 : tol, 0, m);
  std::vector<double> times;
  for (const problems::Reference &r : p.references) times.push_back(r.t);
  if (times.empty()) times = {1.0, 2.0, 4.0, 6.0};
  double worst = 0.0;
  for (double t : times) {
    EXPECT_EQ(s.advance(t), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidTout) << p.name << " nw " << nw;
    worst = std::max(worst, problems::largestError(p, t, s.x.data()));
  }
  return worst;
}

TEST(IdasslAccuracy, EitherSplitMatchesDassl) {
  for (const problems::Problem &p : {problems::oscillator(), problems::robertson()}) {
    for (fint nw : {p.n, fint{0}, fint{1}}) {
      double previous = 1.0;
      for (double tol : {1e-4, 1e-6, 1e-8}) {
        const double dassl = runError(kDassl, p, tol, -1);
        const double idassl = runError(kIdassl, p, tol, nw);
        SCOPED_TRACE(testing::Message() << p.name << " nw " << nw << " tol " << tol);
        // The published step and increments take other steps than DASSL's
        // tuned ones: the same accuracy, not the same digits.
        EXPECT_LT(idassl, std::max(5 * dassl, 10 * tol));
        EXPECT_LT(idassl, 100 * tol);
        EXPECT_LT(idassl, previous);
        previous = idassl;
      }
    }
  }
}

TEST(IdasslEntry, ToutPassedInOneStepModeWithTstopIsThree) {
  for (const harness::Method *m : {&kDassl, &kIdassl}) {
    TestInstance instance(1, m->number);
    Solver s(problems::decay(), 1e-6, 1e-6, 0, *m);
    s.info[kInfoOneStep - 1] = 1;
    s.info[kInfoTstop - 1] = 1;
    s.rinfo[kRinfoTstop - 1] = 10.0;
    do {
      ASSERT_EQ(s.call(0.05), kEntryReadIdid);
      s.info[kInfoStart - 1] = 1;
    } while (s.idid == kIdidStep);
    EXPECT_GT(s.rinfo[kRinfoTimeReached - 1], 0.05);
    EXPECT_EQ(s.t, 0.05);
    EXPECT_EQ(s.idid, m == &kDassl ? kIdidTstop : kIdidTout) << m->name;
  }
}

// The decay whose residual asks the test what to do while a matrix is formed:
// fail softly for the first `soft` evaluations, or ask for termination.
struct MatrixTrouble {
  int soft = 0;
  bool terminate = false;
};
MatrixTrouble &trouble() {
  static MatrixTrouble t;
  return t;
}
int troubledDecay(fint *c, double *t, double *x, double *xd, double *delta, fint *ires,
                  double *rpar, fint *ipar) {
  const SettingsRecord *settings = dsSettingsRecord();
  if (settings != nullptr && settings->evaluationMode == 1) {
    if (trouble().terminate) {
      *ires = -888;
      return 1;
    }
    if (trouble().soft > 0) {
      --trouble().soft;
      *ires = -1;
      return 0;
    }
  }
  return problems::decay().residual(c, t, x, xd, delta, ires, rpar, ipar);
}

TEST(IdasslEntry, DifferenceMatrixFailures) {
  {
    // Four soft failures of a column: a failed corrector, a quarter step, on.
    TestInstance instance(1, kMethodIdassl);
    trouble() = {4, false};
    Solver s(problems::decay(), 1e-6, 1e-6, 0, kIdassl);
    s.res = troubledDecay;
    s.info[kInfoH0 - 1] = 1;
    s.rinfo[kRinfoH0 - 1] = 0.01;
    s.info[kInfoOneStep - 1] = 1;
    ASSERT_EQ(s.call(1.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidStep);
    EXPECT_EQ(s.iinfo[kIinfoConvFails - 1], 1);
    EXPECT_DOUBLE_EQ(s.t, 0.0025);
    const std::string all = MessageCapture::all();
    size_t messages = 0;
    for (size_t at = all.find("Failed to evaluate model for ODE-Jacobian"); at != std::string::npos;
         at = all.find("Failed to evaluate model for ODE-Jacobian", at + 1))
      ++messages;
    EXPECT_EQ(messages, 4u);
  }
  {
    // A termination request while the matrix is formed ends the call at once.
    TestInstance instance(1, kMethodIdassl);
    trouble() = {0, true};
    Solver s(problems::decay(), 1e-6, 1e-6, 0, kIdassl);
    s.res = troubledDecay;
    EXPECT_EQ(s.call(1.0), kEntryFatal);
    EXPECT_EQ(s.info[kInfoStart - 1], -1);
    EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 0);
  }
}

// The oscillator's inline code: both components iterated through their
// derivatives with the inline Newton routine, whose matrix and pivots it keeps.
struct InlineCode {
  double matrix[4] = {};
  fint pivots[2] = {};
  int calls = 0, evaluations = 0;
  // What the first `refuse` calls answer instead of solving: a status, or IRES.
  int refuse = 0;
  int32_t status = 0;
  fint ires = 0;
};
InlineCode &inlineCode() {
  static InlineCode c;
  return c;
}

int inlineOscillator(fint *, double *, double *, double *xd, double *w, fint *, fint *ires,
                     double *, fint *) {
  InlineCode &code = inlineCode();
  InlineStepRecord &r = dsCurrentRecord()->integrator.dassl.inlineStep;
  ++code.calls;
  if (code.refuse > 0) {
    --code.refuse;
    *ires = code.ires;
    r.status = code.status;
    r.jcalc = 0;  // as if a matrix had been formed now
    return 0;
  }
  fint job = -1, n = 2, unused = 0, result[3] = {};
  const fint map[2] = {-1, -2};
  double u[2] = {xd[0], xd[1]}, g[2];
  for (;;) {
    dsInlineNewton(&job, &unused, &n, map, u, g, code.matrix, code.pivots, w, result);
    if (job == 0) break;
    const double h = w[r.hIndex - 1];
    const double x1 = h * u[0] + w[r.aIndex - 1], x2 = h * u[1] + w[r.aIndex];
    g[0] = x2 - u[0];
    g[1] = -x1 - u[1];
    ++code.evaluations;
  }
  xd[0] = u[0];
  xd[1] = u[1];
  *ires = 0;
  return 0;
}

struct InlineRun {
  explicit InlineRun(double tol) : instance(0, kMethodIdassl) {
    inlineCode() = InlineCode{};
    dimensions().inl = inlineOscillator;
    s = std::make_unique<Solver>(problems::oscillator(), tol, tol, 0, kIdassl);
    s->info[kInfoInline - 1] = 1;
  }
  TestInstance instance;
  std::unique_ptr<Solver> s;
};

TEST(IdasslInline, TheInlineCodeIsTheCorrector) {
  double previous = 1.0;
  for (double tol : {1e-5, 1e-7}) {
    InlineRun run(tol);
    Solver &s = *run.s;
    ASSERT_EQ(s.advance(6.0), kEntryReadIdid);
    EXPECT_EQ(s.idid, kIdidTout);
    const double err = problems::largestError(problems::oscillator(), 6.0, s.x.data());
    EXPECT_LT(err, 100 * tol);
    EXPECT_LT(err, previous);
    previous = err;
    EXPECT_NEAR(s.xd[0], -std::sin(6.0), 100 * tol) << "derivatives from the inline code";
    // The inline code evaluates the model itself: the step counts none, and it
    // forms no matrix of its own.
    EXPECT_EQ(s.iinfo[kIinfoEvaluations - 1], 0);
    EXPECT_EQ(s.iinfo[kIinfoJacobians - 1], 0);
    EXPECT_GE(inlineCode().calls, s.iinfo[kIinfoSteps - 1]);
    EXPECT_GT(inlineCode().evaluations, inlineCode().calls);
    const InlineStepRecord &r = run.instance.record().integrator.dassl.inlineStep;
    EXPECT_EQ(r.neq, 2);
    EXPECT_EQ(r.nw, 2);
    EXPECT_EQ(r.maxit, 4);
    EXPECT_EQ(r.matrixSize, 5);
    EXPECT_EQ(r.correctionsIndex, 6);
    EXPECT_EQ(r.residualSaveIndex, 10);
    EXPECT_EQ(r.uround, 1e-14);
  }
}

TEST(IdasslInline, RefusalsOfTheInlineCode) {
  struct Case {
    const char *label;
    int refuse;
    int32_t status;
    fint ires;
    int result;  // entry result
    fint idid;   // IDID of the first call
    fint convFails;
  };
  const Case cases[] = {
      // Not converged with a matrix formed in the attempt: a quarter step.
      {"not converged", 1, 1, 0, kEntryReadIdid, kIdidStep, 1},
      // Three singular matrices in a row end the step.
      {"singular", 3, 2, 0, kEntryReadIdid, kIdidSingular, 3},
      {"failed", 1, 7, 0, kEntryReadIdid, kIdidStep, 1},
      // The exchange area did not fit the model's buffer.
      {"refused", 1, -1, -2, kEntryReadIdid, kIdidResidualFatal, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    InlineRun run(1e-6);
    Solver &s = *run.s;
    inlineCode().refuse = c.refuse;
    inlineCode().status = c.status;
    inlineCode().ires = c.ires;
    s.info[kInfoH0 - 1] = 1;
    s.rinfo[kRinfoH0 - 1] = 0.01;
    s.info[kInfoOneStep - 1] = 1;
    ASSERT_EQ(s.call(1.0), c.result);
    EXPECT_EQ(s.idid, c.idid);
    EXPECT_EQ(s.iinfo[kIinfoConvFails - 1], c.convFails);
    if (c.idid == kIdidStep) {
      EXPECT_DOUBLE_EQ(s.t, 0.0025);
    }
  }
}

int fatalInline(fint *, double *, double *, double *, double *, fint *, fint *ires, double *,
                fint *) {
  *ires = -2;
  return 1;
}

TEST(IdasslInline, AFatalInlineCallEndsTheCall) {
  TestInstance instance(0, kMethodIdassl);
  dimensions().inl = fatalInline;
  Solver s(problems::oscillator(), 1e-6, 1e-6, 0, kIdassl);
  s.info[kInfoInline - 1] = 1;
  EXPECT_EQ(s.call(1.0), kEntryFatal);
  EXPECT_EQ(s.info[kInfoStart - 1], -1);
}

}  // namespace
