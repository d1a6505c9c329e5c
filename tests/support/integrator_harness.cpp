#include "integrator_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <string>

#include "runtime/numbered_messages.h"

namespace harness {

IntegratorInstance::IntegratorInstance(int32_t method, int32_t modelKind) {
  record().driver.modelKind = modelKind;
  record().settings.algorithm = method;
  record().settings.tolerance = 1e-6;
}

IntegratorCall::IntegratorCall(const Method &m, fint n, double rtolValue, double atolValue,
                               fint crossings)
    : method(&m), neq(n), ng(crossings), x(n), xd(n), rtol(n, rtolValue), atol(n, atolValue),
      jcross(crossings > 0 ? crossings : 1, 0), jroot(crossings > 0 ? crossings : 1, 0) {
  info[kInfoVectorTol - 1] = 1;
  resize();
}

IntegratorCall::IntegratorCall(const Method &m, const problems::Problem &p, double rtolValue,
                               double atolValue, fint crossings)
    : IntegratorCall(m, p.n, rtolValue, atolValue, crossings) {
  t = p.t0;
  x = p.x0;
  xd = p.xd0;
  ipar = p.ipar;
  if (m.dae) {
    res = p.residual;
  } else {
    f = p.rhs;
  }
}

MethodSizes IntegratorCall::sizes() const {
  MethodSizes z{};
  z.nx = z.neq = neq;
  z.nzmax = z.nz = ng;
  z.ordmax = info[kInfoMaxord - 1] == 1 ? iinfo[kIinfoMaxord - 1] : 0;
  return z;
}

void IntegratorCall::resize() { resize(method->workLengths(sizes())); }

void IntegratorCall::resize(WorkLengths lengths) {
  ldum = static_cast<fint>(lengths.real);
  lidum = static_cast<fint>(lengths.integer);
  dum.assign(ldum, 0.0);
  idum.assign(lidum > 0 ? lidum : 1, 0);
}

int IntegratorCall::call(double tout) { return method->entry(*this, &tout); }

int IntegratorCall::advance(double tout) {
  for (;;) {
    const int r = call(tout);
    if (r != 0 || idid >= 0 || (idid != kIdidTooMuchWork && idid != kIdidTolTooSmall)) return r;
    info[kInfoStart - 1] = 1;
  }
}

void matchesPinnedRuns(const Method &m, const std::vector<PinnedRun> &rows) {
  for (const PinnedRun &row : rows) {
    const problems::Problem p = row.problem();
    char trace[160];
    std::snprintf(trace, sizeof trace, "%s on %s to %g, rtol %g, atol %g%s", m.name, p.name,
                  row.tend, row.rtol, row.atol, row.analyticJacobian ? ", Jacobian" : "");
    SCOPED_TRACE(trace);
    const bool ownKind = m.dae || p.modelKind == 2;
    IntegratorInstance instance(m.number, ownKind ? p.modelKind : 0);
    IntegratorCall c(m, p, row.rtol, row.atol);
    if (row.analyticJacobian) {
      c.info[kInfoAnalyticJac - 1] = 1;
      c.jac = p.jacobian;
      c.odeJac = p.odeJacobian;
    }
    int calls = 0;
    for (; calls < 10000; ++calls) {
      ASSERT_EQ(c.call(row.tend), 0) << MessageCapture::all();
      const bool goesOn = c.idid == kIdidTooMuchWork || c.idid == kIdidTolTooSmall ||
                          c.idid == kIdidTooManyOutputs;
      ASSERT_TRUE(c.idid > 0 || goesOn) << "IDID " << c.idid << " at T = " << c.t;
      c.info[kInfoStart - 1] = 1;
      if (c.idid > 0 && c.t == row.tend) break;
    }
    ASSERT_LT(calls, 10000) << "TOUT not reached";
    const RunCounts got{c.iinfo[kIinfoSteps - 1], c.iinfo[kIinfoEvaluations - 1],
                        c.iinfo[kIinfoJacobians - 1], c.iinfo[kIinfoErrorFails - 1],
                        c.iinfo[kIinfoConvFails - 1]};
    const RunCounts &want = row.counts;
    EXPECT_TRUE(got.steps == want.steps && got.evaluations == want.evaluations &&
                got.jacobians == want.jacobians && got.errorFails == want.errorFails &&
                got.convergenceFails == want.convergenceFails)
        << "counts {" << got.steps << ", " << got.evaluations << ", " << got.jacobians << ", "
        << got.errorFails << ", " << got.convergenceFails << "}, expected {" << want.steps
        << ", " << want.evaluations << ", " << want.jacobians << ", " << want.errorFails << ", "
        << want.convergenceFails << "}";
    EXPECT_LT(problems::largestError(p, row.tend, c.x.data()), row.maxError);
  }
}

namespace {

int constantIndicator(fint *, double *, double *, double *g, double *, fint *) {
  g[0] = 1.0;
  return 0;
}

IntegratorCall decayCall(const Method &m, double tolerance, fint crossings = 0) {
  IntegratorCall s(m, problems::decay(), tolerance, tolerance, crossings);
  if (crossings > 0) s.g = constantIndicator;
  return s;
}

// Callbacks that ask for termination at once, counting their calls.
int modelCalls = 0;
int terminatingResidual(fint *, double *, double *, double *, double *, fint *ires, double *,
                        fint *) {
  ++modelCalls;
  *ires = -888;
  return 1;
}
int terminatingRhs(fint *, double *, double *, double *, double *, fint *) {
  ++modelCalls;
  return -888;
}

// A numbered integrator message as printed.
std::string integratorMessage(int number, fint first, fint second) {
  char text[512];
  std::snprintf(text, sizeof text, kRpderrTexts[number], first, second);
  return text;
}

// Everything the driver can observe after a call.
struct Observed {
  double t;
  std::vector<double> x, xd;
  fint idid;
  std::vector<fint> iinfo;
  std::vector<double> rinfo;
  bool operator==(const Observed &o) const {
    return std::memcmp(&t, &o.t, sizeof t) == 0 && idid == o.idid && iinfo == o.iinfo &&
           std::memcmp(x.data(), o.x.data(), 8 * x.size()) == 0 &&
           std::memcmp(xd.data(), o.xd.data(), 8 * xd.size()) == 0 &&
           std::memcmp(rinfo.data(), o.rinfo.data(), 8 * rinfo.size()) == 0;
  }
};

Observed step(IntegratorCall &s) {
  EXPECT_EQ(s.call(1e4), 0);
  s.info[kInfoStart - 1] = 1;
  return {s.t,
          s.x,
          s.xd,
          s.idid,
          std::vector<fint>(s.iinfo, s.iinfo + kIinfoSlots),
          std::vector<double>(s.rinfo, s.rinfo + kRinfoSlots)};
}

}  // namespace

void stopsAtTstop(const Method &m) {
  SCOPED_TRACE(m.name);
  const problems::Problem p = problems::decay();
  for (bool roots : {false, true}) {
    if (roots && !m.crossings) continue;
    IntegratorInstance instance(m.number, p.modelKind);
    IntegratorCall s = decayCall(m, 1e-6, roots ? 1 : 0);
    s.info[kInfoTstop - 1] = 1;
    s.rinfo[kRinfoTstop - 1] = 0.7;
    ASSERT_EQ(s.call(0.7), 0);
    EXPECT_EQ(s.idid, m.ididAtTstop);
    EXPECT_EQ(s.t, 0.7);
    EXPECT_LE(s.rinfo[kRinfoTimeReached - 1], 0.7) << "never beyond TSTOP";
    EXPECT_NEAR(s.x[0], std::exp(-0.7), 1e-5);
  }
}

void stopsAtAFarTstop(const Method &m) {
  SCOPED_TRACE(m.name);
  const problems::Problem p = problems::decay();
  constexpr double t0 = 1e12, tstop = t0 + 2.0;
  IntegratorInstance instance(m.number, p.modelKind);
  IntegratorCall s = decayCall(m, 1e-4);
  s.t = t0;
  s.info[kInfoTstop - 1] = 1;
  s.rinfo[kRinfoTstop - 1] = tstop;
  ASSERT_EQ(s.advance(tstop), 0) << MessageCapture::all();
  // A step there may end on TSTOP itself: TOUT reached.
  EXPECT_TRUE(s.idid == kIdidTstop || s.idid == kIdidTout) << "IDID " << s.idid;
  EXPECT_EQ(s.t, tstop);
  EXPECT_NEAR(s.rinfo[kRinfoTimeReached - 1], tstop, 1e-3) << "integrated up to TSTOP";
  EXPECT_NEAR(s.x[0], std::exp(-2.0), 1e-3);
}

void followsItsTimeFarFromZero(const Method &m) {
  SCOPED_TRACE(m.name);
  const problems::Problem p = problems::oscillator();
  constexpr double tolerance = 1e-9, span = 20.0;
  std::vector<double> exact(2);
  p.exact(span, 2, exact.data());
  for (double t0 : {0.0, 1e11}) {
    SCOPED_TRACE(testing::Message() << "from T0 = " << t0);
    IntegratorInstance instance(m.number, p.modelKind);
    IntegratorCall s(m, p, tolerance, tolerance);
    s.t = t0;
    s.info[kInfoTstop - 1] = 1;
    s.rinfo[kRinfoTstop - 1] = t0 + span;
    ASSERT_EQ(s.advance(t0 + span), 0) << MessageCapture::all();
    if (t0 != 0.0 && s.idid < 0) continue;
    ASSERT_GT(s.idid, 0) << MessageCapture::all();
    EXPECT_EQ(s.t, t0 + span);
    // A -2 on the way raised the tolerances.
    const double bound = 1000.0 * std::max(s.rtol[0], s.atol[0]);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(s.x[i], exact[i], bound) << "x" << i + 1;
  }
  MessageCapture::calls().clear();
}

void continuesBackward(const Method &m) {
  SCOPED_TRACE(m.name);
  const problems::Problem p = problems::decay();
  for (bool roots : {false, true}) {
    for (bool tstop : {false, true}) {
      if (roots && !m.crossings) continue;
      SCOPED_TRACE(testing::Message() << (roots ? "crossing functions, " : "")
                                      << (tstop ? "TSTOP" : "no TSTOP"));
      IntegratorInstance instance(m.number, p.modelKind);
      IntegratorCall s = decayCall(m, 1e-6, roots ? 1 : 0);
      s.info[kInfoTstop - 1] = tstop ? 1 : 0;
      s.rinfo[kRinfoTstop - 1] = -2.0;
      ASSERT_EQ(s.advance(-1.0), 0) << MessageCapture::all();
      ASSERT_GT(s.idid, 0);
      ASSERT_EQ(s.t, -1.0);
      s.info[kInfoStart - 1] = 1;
      ASSERT_EQ(s.advance(-2.0), 0) << MessageCapture::all();
      EXPECT_GT(s.idid, 0);
      EXPECT_EQ(s.t, -2.0);
      EXPECT_NEAR(s.x[0], std::exp(2.0), 1e-4);
    }
  }
}

void returnsAfterEveryStepInOneStepMode(const Method &m) {
  SCOPED_TRACE(m.name);
  const problems::Problem p = problems::decay();
  IntegratorInstance instance(m.number, p.modelKind);
  IntegratorCall s = decayCall(m, 1e-6);
  s.info[kInfoOneStep - 1] = 1;
  double last = s.t;
  int steps = 0;
  for (int calls = 0; calls < 10000; ++calls) {
    ASSERT_EQ(s.call(1.0), 0);
    if (s.idid != kIdidStep) break;
    ++steps;
    EXPECT_GT(s.t, last);
    EXPECT_EQ(s.t, s.rinfo[kRinfoTimeReached - 1]);
    EXPECT_EQ(s.iinfo[kIinfoSteps - 1], steps);
    EXPECT_NEAR(s.x[0], std::exp(-s.t), 1e-5);
    last = s.t;
    s.info[kInfoStart - 1] = 1;
  }
  EXPECT_EQ(s.idid, kIdidTout);
  EXPECT_EQ(s.t, 1.0);
  EXPECT_GT(steps, 5);
  EXPECT_NEAR(s.x[0], std::exp(-1.0), 1e-5);
}

void continuesAfterTooMuchWork(const Method &m) {
  SCOPED_TRACE(m.name);
  const problems::Problem p = problems::fastWave();
  IntegratorInstance instance(m.number, p.modelKind);
  IntegratorCall s(m, p, 1e-10, 1e-10);
  ASSERT_EQ(s.call(20.0), 0);
  ASSERT_EQ(s.idid, kIdidTooMuchWork);
  EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 500);
  EXPECT_EQ(s.t, s.rinfo[kRinfoTimeReached - 1]);
  EXPECT_EQ(s.info[kInfoStart - 1], -1);
  EXPECT_NEAR(s.x[0], std::sin(50.0 * s.t) / 50.0, 1e-7);
  const double reached = s.t;
  s.info[kInfoStart - 1] = 1;  // the driver continues after -1
  ASSERT_EQ(s.call(20.0), 0);
  EXPECT_EQ(s.idid, kIdidTooMuchWork);
  EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 1000);
  EXPECT_GT(s.t, reached);
}

void countersStopAtTheLargestCount(const Method &m, const std::vector<Counter> &counters,
                                   bool limited) {
  SCOPED_TRACE(m.name);
  const problems::Problem p = problems::fastWave();
  constexpr double kTout = 20.0;
  auto word = [](IntegratorCall &s, const Counter &c) -> fint & {
    if (c.field != nullptr) return c.field(*currentInstance);
    return c.iinfo ? s.iinfo[c.slot - 1] : s.idum[c.slot - 1];
  };
  // The continuation with the counts the run left, then with the counters near
  // the top: what each counted in the first, and where each call ended.
  struct End {
    int result;
    fint idid;
    double t, x;
  } ends[2];
  std::vector<int64_t> counted(counters.size());
  for (int raised = 0; raised < 2; ++raised) {
    IntegratorInstance instance(m.number, p.modelKind);
    IntegratorCall s(m, p, 1e-10, 1e-10);
    ASSERT_EQ(s.call(kTout), 0);
    s.info[kInfoStart - 1] = 1;
    for (size_t k = 0; k < counters.size(); ++k) {
      fint &w = word(s, counters[k]);
      if (raised == 1 && counters[k].mark != nullptr) {
        fint &mark = counters[k].mark(*currentInstance);
        mark = INT32_MAX - 1 - (w - mark);
      }
      if (raised == 1) w = INT32_MAX - 1;
      counted[k] -= raised == 0 ? w : 0;
    }
    ends[raised] = {s.call(kTout), s.idid, s.t, s.x[0]};
    for (size_t k = 0; k < counters.size(); ++k) {
      const Counter &c = counters[k];
      const fint w = word(s, c);
      if (raised == 0) {
        counted[k] += w;
        EXPECT_GE(counted[k], 0) << "counted on";
      } else {
        EXPECT_EQ(w, counted[k] >= 1 ? INT32_MAX : INT32_MAX - 1)
            << (c.field != nullptr ? "field " : c.iinfo ? "IINFO(" : "IDUM(") << c.slot
            << ") counted " << counted[k];
      }
    }
  }
  EXPECT_GE(*std::max_element(counted.begin(), counted.end()), 2) << "a count would pass the top";
  EXPECT_EQ(ends[1].result, ends[0].result);
  EXPECT_EQ(ends[1].idid, ends[0].idid);
  EXPECT_EQ(ends[1].t, ends[0].t);
  EXPECT_EQ(ends[1].x, ends[0].x);
  if (limited) {
    EXPECT_LT(ends[0].t, kTout) << "the call ends at its limit of steps";
  }
}

void continuesAfterRaisingTinyTolerances(const Method &m) {
  SCOPED_TRACE(m.name);
  IntegratorInstance instance(m.number, problems::decay().modelKind);
  IntegratorCall s = decayCall(m, 1e-16);
  ASSERT_EQ(s.call(1.0), 0);
  EXPECT_EQ(s.idid, kIdidTolTooSmall);
  EXPECT_GT(s.rtol[0], 1e-16);
  EXPECT_GT(s.atol[0], 1e-16);
  s.info[kInfoStart - 1] = 1;
  ASSERT_EQ(s.advance(1.0), 0);
  EXPECT_EQ(s.idid, kIdidTout);
  EXPECT_NEAR(s.x[0], std::exp(-1.0), 1e-9);
}

void refusesACallAfterAFailure(const Method &m) {
  SCOPED_TRACE(m.name);
  const std::string refusal = kRpderrTexts[21];
  const problems::Problem p = problems::decay();
  {
    IntegratorInstance instance(m.number, p.modelKind);
    IntegratorCall s = decayCall(m, 1e-6);
    s.info[kInfoStart - 1] = -1;
    EXPECT_EQ(s.call(1.0), kEntryFatal);
    EXPECT_EQ(s.idid, 0);
    EXPECT_NE(MessageCapture::all().find(refusal), std::string::npos) << MessageCapture::all();
  }
  {
    IntegratorInstance instance(m.number, p.modelKind);
    IntegratorCall s = decayCall(m, 1e-6);
    s.res = m.dae ? terminatingResidual : nullptr;
    s.f = m.dae ? nullptr : terminatingRhs;
    modelCalls = 0;
    EXPECT_EQ(s.call(1.0), kEntryFatal);
    ASSERT_EQ(s.info[kInfoStart - 1], -1);
    const int calls = modelCalls;
    const double t = s.t, x = s.x[0];
    MessageCapture::calls().clear();
    EXPECT_EQ(s.call(1.0), kEntryFatal);
    EXPECT_EQ(modelCalls, calls) << "the model is not evaluated";
    EXPECT_EQ(s.t, t);
    EXPECT_EQ(s.x[0], x);
    EXPECT_NE(MessageCapture::all().find(refusal), std::string::npos) << MessageCapture::all();
  }
}

void refusesShortWorkArrays(const Method &m) {
  SCOPED_TRACE(m.name);
  const problems::Problem p = problems::decay();
  for (bool integer : {false, true}) {
    IntegratorInstance instance(m.number, p.modelKind);
    IntegratorCall s = decayCall(m, 1e-6);
    if (integer && s.lidum == 0) continue;  // no integer work array
    fint &length = integer ? s.lidum : s.ldum;
    const fint needed = length;
    length -= 1;
    EXPECT_EQ(s.call(1.0), kEntryFatal);
    if (m.marksFailures) {
      EXPECT_EQ(s.info[kInfoStart - 1], -1);
    }
    const std::string text = integratorMessage(integer ? 5 : 4, needed, needed - 1);
    EXPECT_NE(MessageCapture::all().find(text), std::string::npos)
        << text << "\n got: " << MessageCapture::all();
    EXPECT_NE(MessageCapture::all().find("Error message"), std::string::npos);
  }
}

void locatesBouncingBallImpacts(const Method &m, double errorPerTolerance) {
  SCOPED_TRACE(m.name);
  const problems::Problem ball = problems::fallingBall();
  const double e = 0.8;
  const std::vector<double> exact = problems::impactTimes(ball.x0[0], e, 6);
  EXPECT_DOUBLE_EQ(exact[0], 0.4515236409857309);
  for (double tol : {1e-4, 1e-8}) {
    IntegratorInstance instance(m.number, ball.modelKind);
    IntegratorCall s(m, ball, tol, tol, 1);
    s.g = ball.crossing;
    s.jcross[0] = -1;  // impacts only: the ball leaves the floor upwards
    for (size_t k = 0; k < exact.size(); ++k) {
      ASSERT_EQ(s.advance(10.0), 0);
      ASSERT_EQ(s.idid, kIdidRoot) << "impact " << k;
      EXPECT_EQ(s.jroot[0], 1);
      EXPECT_NEAR(s.t, exact[k], errorPerTolerance * tol * exact[k])
          << "impact " << k << " tol " << tol;
      EXPECT_NEAR(s.x[0], 0.0, 100 * tol);
      // The event: the ball bounces back from the floor, and the method restarts.
      s.x[0] = 0.0;
      s.x[1] = -e * s.x[1];
      s.xd = {s.x[1], -problems::kGravity};
      s.info[kInfoStart - 1] = 0;
    }
  }
}

void locatesRootsInTheirDirection(const Method &m) {
  SCOPED_TRACE(m.name);
  const problems::Problem p = problems::oscillator();
  const struct {
    fint jcross;
    std::vector<double> roots;
  } cases[] = {{0, {M_PI / 2, 3 * M_PI / 2}}, {-1, {M_PI / 2}}, {1, {3 * M_PI / 2}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "JCROSS " << c.jcross);
    IntegratorInstance instance(m.number, p.modelKind);
    IntegratorCall s(m, p, 1e-8, 1e-8, 1);
    s.g = p.crossing;
    s.jcross[0] = c.jcross;
    for (double root : c.roots) {
      ASSERT_EQ(s.advance(6.0), 0);
      ASSERT_EQ(s.idid, kIdidRoot);
      EXPECT_EQ(s.jroot[0], 1);
      EXPECT_NEAR(s.t, root, 1e-6);
      s.info[kInfoStart - 1] = 1;
    }
    ASSERT_EQ(s.advance(6.0), 0);
    EXPECT_EQ(s.idid, kIdidTout);
    EXPECT_EQ(s.t, 6.0);
  }
}

namespace {

int growthResidual(fint *, double *, double *x, double *xd, double *delta, fint *, double *,
                   fint *) {
  delta[0] = x[0] - xd[0];
  return 0;
}
int growthRhs(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = x[0];
  return 0;
}
// Evaluations of the crossing function in the current run: past the limit it
// ends the call (-888), so that a root search that no longer narrows its
// interval fails in a moment instead of running on.
int crossingEvaluations = 0;
constexpr int kCrossingEvaluationLimit = 1000;
int aboveOnePointThree(fint *, double *, double *x, double *g, double *, fint *) {
  g[0] = x[0] - 1.3;
  return ++crossingEvaluations > kCrossingEvaluationLimit ? -888 : 0;
}

}  // namespace

void locatesRootsFarFromZero(const Method &m, double rootFromZero) {
  SCOPED_TRACE(m.name);
  const double root = std::log(1.3);
  const struct {
    double t0;
    bool mayFail;  // doubles lie 1.5e-5 and 6.1e-5 apart: a step spans few of them
  } rows[] = {{0.0, false}, {1.7e9, false}, {1e11, true}, {3e11, true}};
  double errorFromZero = 0.0;
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << "T0 " << row.t0);
    IntegratorInstance instance(m.number, 0);
    instance.record().driver.gridOrigin = row.t0;  // the run starts there
    IntegratorCall s(m, 1, 1e-8, 1e-8, 1);
    s.t = row.t0;
    s.x = {1.0};
    s.xd = {1.0};
    s.res = growthResidual;
    s.f = growthRhs;
    s.g = aboveOnePointThree;
    crossingEvaluations = 0;
    // As advance(), at most ten calls.
    for (int calls = 0; calls < 10; ++calls) {
      ASSERT_EQ(s.call(row.t0 + 1.0), 0) << MessageCapture::all();
      if (s.idid != kIdidTooMuchWork && s.idid != kIdidTolTooSmall) break;
      s.info[kInfoStart - 1] = 1;
    }
    if (row.mayFail && s.idid < 0) {
      // The method's own failure for a step the time cannot resolve (the driver
      // gives its message), not a warning left after ten calls.
      EXPECT_TRUE(s.idid != kIdidTooMuchWork && s.idid != kIdidTolTooSmall) << s.idid;
      continue;
    }
    ASSERT_EQ(s.idid, kIdidRoot);
    EXPECT_EQ(s.jroot[0], 1);
    // The search resolves the root to four spacings of doubles at T (a spacing
    // is at most DBL_EPSILON |T|); each step may round T by half a spacing.
    const double spacing = DBL_EPSILON * std::fabs(s.t);
    const double error = std::fabs((s.t - row.t0) - root);  // s.t - t0 is exact
    if (row.t0 == 0.0) {
      errorFromZero = error;
      // The search ends where its interval is no wider than the resolution of
      // |T| + |H| (a run from 0 holds it no tighter): the root, bit for bit.
      EXPECT_EQ(s.t, rootFromZero) << std::setprecision(17) << s.t;
    }
    EXPECT_LE(error, errorFromZero + (4.0 + 0.5 * s.iinfo[kIinfoSteps - 1]) * spacing)
        << "root at T0 + " << s.t - row.t0;
    // The crossing function rises by about 1.3 per time unit there.
    EXPECT_LE(std::fabs(s.x[0] - 1.3), 1e-9 + 1.5 * 4.0 * spacing) << "at the root";
  }
}

double interleavedInstancesMatchRunsAlone(const Method &m, const problems::Problem &p) {
  SCOPED_TRACE(m.name);
  constexpr int kSteps = 150;
  const double rtols[2] = {1e-5, 1e-7};
  auto oneStepCall = [&](double rtol) {
    IntegratorCall s(m, p, rtol, 1e-8);
    s.info[kInfoOneStep - 1] = 1;
    return s;
  };
  std::vector<Observed> alone[2];
  for (int k = 0; k < 2; ++k) {
    IntegratorInstance instance(m.number, p.modelKind);
    IntegratorCall s = oneStepCall(rtols[k]);
    for (int i = 0; i < kSteps; ++i) alone[k].push_back(step(s));
  }
  IntegratorInstance a(m.number, p.modelKind), b(m.number, p.modelKind);
  IntegratorInstance *instances[2] = {&a, &b};
  IntegratorCall calls[2] = {oneStepCall(rtols[0]), oneStepCall(rtols[1])};
  for (int i = 0; i < kSteps; ++i)
    for (int k = 0; k < 2; ++k) {
      instances[k]->makeCurrent();
      const bool same = step(calls[k]) == alone[k][i];
      EXPECT_TRUE(same) << "instance " << k << " step " << i;
      if (!same) return alone[0].back().t;
    }
  return alone[0].back().t;
}

void continuesFromASnapshotAlike(const Method &m, const problems::Problem &p) {
  SCOPED_TRACE(m.name);
  constexpr int kSteps = 40;
  IntegratorInstance instance(m.number, p.modelKind);
  IntegratorCall s(m, p, 1e-6, 1e-8);
  s.info[kInfoOneStep - 1] = 1;
  for (int i = 0; i < kSteps; ++i) step(s);
  std::vector<unsigned char> image(sizeof(dsInstance));
  std::memcpy(image.data(), instance.instance(), image.size());
  IntegratorCall copy = s;
  std::vector<Observed> after;
  for (int i = 0; i < kSteps; ++i) after.push_back(step(s));
  std::memcpy(instance.instance(), image.data(), image.size());
  for (int i = 0; i < kSteps; ++i) {
    const bool same = step(copy) == after[i];
    EXPECT_TRUE(same) << "call " << i << " after the snapshot";
    if (!same) return;
  }
  EXPECT_GT(after.back().t, after.front().t);
}

}  // namespace harness
