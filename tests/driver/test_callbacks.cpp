// The integrator callbacks over the fixture model: scaling, input evaluation,
// counting, the control record and the translation of model statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/callbacks.h"
#include "driver/driver_restart.h"
#include "driver/method_table.h"
#include "support/driver_fixture.h"

namespace {

// Counts the input evaluations: the importer's intermediate-update callback is the
// input source whenever it is required.
struct InputProbe {
  static std::vector<double> &times() {
    static std::vector<double> t;
    return t;
  }
  static void update(void *, double time, bool, bool, bool, bool, bool *, double *) {
    times().push_back(time);
  }
  static void install(dsInstance &r) {
    times().clear();
    r.cosim.intermediateUpdate = &InputProbe::update;
    r.cosim.requiredIntermediateInputs = 1;
  }
};

// The fixture with scales 2 and 4 and the input 3.
struct Scaled {
  explicit Scaled(const FixtureConfig &config = FixtureConfig{}) : f(config) {
    EXPECT_EQ(f.init(), 0) << DriverFixture::all();
    f.real(f.driver().vec.scale)[0] = 2;
    f.real(f.driver().vec.scale)[1] = 4;
    f.real(f.driver().vec.u)[0] = 3;
  }
  DriverFixture f;
};

TEST(ResidualCallback, OdeModelGivesScaledDerivativeMinusYPrime) {
  Scaled z;
  double t = 0.5, y[2] = {0.5, 1.0};  // x = (1, 4)
  // f = (-2*1 + 3, 1 - 4) = (1, -3); scaled (0.5, -0.75)
  double yp[2] = {0.5, -0.75}, delta[2] = {9, 9}, rpar = 0;
  int32_t control[3] = {0, 0, 0}, ires = 7, ipar = 0;
  EXPECT_EQ(AADSFD(control, &t, y, yp, delta, &ires, &rpar, &ipar), 0);
  EXPECT_EQ(ires, 0);
  EXPECT_EQ(delta[0], 0.0);
  EXPECT_EQ(delta[1], 0.0);
  yp[0] = 0;
  AADSFD(control, &t, y, yp, delta, &ires, &rpar, &ipar);
  EXPECT_EQ(delta[0], 0.5);
  const DriverState &d = z.f.driver();
  EXPECT_EQ(d.evaluationCount, 2);
  EXPECT_EQ(d.normalEvaluationCount, 2);
  EXPECT_EQ(d.lastInputTime, 0.5);
  EXPECT_EQ(z.f.real(d.vec.x)[1], 4.0) << "the model sees x = s * Y";
}

TEST(ResidualCallback, DaeModelPassesScaledDerivativesToTheModel) {
  FixtureConfig dae;
  dae.modelType = 1;
  Scaled z(dae);
  ASSERT_EQ(z.f.driver().modelKind, 1);
  double t = 0, y[2] = {0.5, 1.0}, yp[2] = {0.25, 0.5}, delta[2] = {}, rpar = 0;
  int32_t control[3] = {}, ires = 0, ipar = 0;
  ASSERT_EQ(AADSFD(control, &t, y, yp, delta, &ires, &rpar, &ipar), 0);
  // xd = s * Y' = (0.5, 2); residual = (f - xd) / s = ((1 - 0.5)/2, (-3 - 2)/4)
  EXPECT_EQ(z.f.real(z.f.driver().vec.xd)[0], 0.5);
  EXPECT_EQ(delta[0], 0.25);
  EXPECT_EQ(delta[1], -1.25);
}

TEST(ResidualCallback, HdaeModelAppendsTheAlgebraicPartsUnscaled) {
  FixtureConfig hdae;
  hdae.modelType = 2;
  const int32_t parts[5] = {1, 1, 0, 0, 1};  // declared F1 1, F2 1, F3 1 (after the hook-up)
  std::memcpy(hdae.hdaeParts, parts, sizeof parts);
  Scaled z(hdae);
  int32_t status = -1;
  aadsMethodSet(9, nullptr, 0, &status, 0);
  aadsMethodOptions(&status);
  ASSERT_EQ(z.f.driver().size.NEQ, 3);
  double t = 0, y[2] = {0.5, 1.0}, yp[2] = {0.25, 0}, delta[3] = {}, rpar = 0;
  int32_t control[3] = {}, ires = 0, ipar = 0;
  ASSERT_EQ(AADSFD(control, &t, y, yp, delta, &ires, &rpar, &ipar), 0);
  EXPECT_EQ(delta[0], 1.0 / 2 - 0.25);
  EXPECT_EQ(delta[1], -3.0) << "F2 as the model computes it";
  EXPECT_EQ(delta[2], 102.0) << "F3 after the declared F1 and F2";
}

// Every evaluation of an HDAE's derivatives hands the model a zero derivative
// input (its dsblockF subtracts it from the differential part), whatever the
// saved row's derivatives, which stay as the pre-event copy: the right-hand
// sides, the residual, the derivative at an output point and the restart's
// derivatives all give the model's f = (1, -3) at x = (1, 4) with the saved
// row's xd at (7, 9).
TEST(ResidualCallback, HdaeModelGetsNoDerivativeInput) {
  FixtureConfig hdae;
  hdae.modelType = 2;
  Scaled z(hdae);
  DriverFixture &f = z.f;
  DriverState &d = f.driver();
  ASSERT_EQ(d.modelKind, 2);
  FixtureModel &model = FixtureModel::current();
  auto seen = std::make_shared<std::vector<double>>();
  model.evaluate = [equations = model.evaluate, seen](int32_t request, int32_t *icall,
                                                      const ModelEvaluationArgs &a, int32_t *ierr) {
    equations(request, icall, a, ierr);
    seen->insert(seen->end(), {a.xd[0], a.xd[1]});
  };
  double *saved = f.real(d.vec.xdPre);
  saved[0] = 7;
  saved[1] = 9;
  double t = 0, y[2] = {0.5, 1.0}, yp[2] = {}, out[2] = {}, rpar = 0;
  int32_t control[3] = {}, job[3] = {1, 0, 0}, ires = 0, ipar = 0;
  const auto expectScaledF = [](const double *values, const char *entry) {
    EXPECT_EQ(values[0], 0.5) << entry;
    EXPECT_EQ(values[1], -0.75) << entry;
  };
  ASSERT_EQ(AADSFD(control, &t, y, yp, out, &ires, &rpar, &ipar), 0);
  expectScaledF(out, "AADSFD");
  ASSERT_EQ(aadsff(control, &t, y, out, &rpar, &ipar), 0);
  expectScaledF(out, "aadsff");
  ASSERT_EQ(aadsffHdae(control, job, &t, y, out, &rpar, &ipar), 0);
  expectScaledF(out, "aadsffHdae");
  std::copy(y, y + 2, f.real(d.vec.Y));
  dsIndex index = 0;
  int32_t status = -1;
  aadsMethodDerivative(&index, &status);
  ASSERT_EQ(status, 0);
  expectScaledF(f.real(index), "the derivative at an output point");
  ASSERT_EQ(driverConsistentDerivatives(), 0);
  expectScaledF(f.real(d.vec.YP), "the restart's derivatives");
  EXPECT_EQ(f.real(d.vec.xd)[0], 1.0);
  EXPECT_EQ(f.real(d.vec.xd)[1], -3.0);
  ASSERT_EQ(seen->size(), 10u);
  for (double xd : *seen) EXPECT_EQ(xd, 0.0) << "the derivative input the model sees";
  EXPECT_EQ(saved[0], 7.0) << "the saved row keeps its derivatives";
  EXPECT_EQ(saved[1], 9.0);
}

struct StatusCase {
  int32_t modelStatus;
  int32_t result, ires;
  bool notice;  // "Solver will attempt to handle this problem.\n"
};

TEST(ResidualCallback, ModelStatusesAsTheIntegratorsExpectThem) {
  const StatusCase cases[] = {
      {0, 0, 0, false},
      {-888, 1, -888, false},
      {-999, 0, -1, true},
      {1, 0, -1, true},
  };
  for (const StatusCase &c : cases) {
    SCOPED_TRACE(c.modelStatus);
    Scaled z;
    FixtureModel::current().status = c.modelStatus;
    DriverFixture::calls().clear();
    double t = 0, y[2] = {0.5, 1}, yp[2] = {}, delta[2] = {}, rpar = 0;
    int32_t control[3] = {}, ires = 0, ipar = 0;
    EXPECT_EQ(AADSFD(control, &t, y, yp, delta, &ires, &rpar, &ipar), c.result);
    EXPECT_EQ(ires, c.ires);
    EXPECT_EQ(control[0], c.modelStatus) << "the status is handed back";
    EXPECT_EQ(DriverFixture::all(), c.notice ? "Solver will attempt to handle this problem.\n" : "");
  }
}

TEST(ResidualCallback, ImpossibleModelKind) {
  Scaled z;
  z.f.driver().modelKind = 5;
  double t = 0, y[2] = {}, yp[2] = {}, delta[2] = {}, rpar = 0;
  int32_t control[3] = {}, ires = 0, ipar = 0;
  EXPECT_EQ(AADSFD(control, &t, y, yp, delta, &ires, &rpar, &ipar), 1);
  EXPECT_EQ(ires, -2);
  EXPECT_EQ(z.f.record().errorCode, -99);
  EXPECT_NE(DriverFixture::all().find("No error text available (wrong error number -99)."),
            std::string::npos)
      << DriverFixture::all();
}

TEST(RightHandSide, ScaledDerivativeStatusesAndCounting) {
  Scaled z;
  DriverState &d = z.f.driver();
  double t = 1, y[2] = {0.5, 1}, f[2] = {}, rpar = 0;
  int32_t control[3] = {0, 1, 0}, ipar = 0;
  EXPECT_EQ(aadsff(control, &t, y, f, &rpar, &ipar), 0);
  EXPECT_EQ(f[0], 0.5);
  EXPECT_EQ(f[1], -0.75);
  EXPECT_EQ(d.callbackControl[1], 1) << "store-auxiliaries flag taken over";
  EXPECT_EQ(d.evaluationCount, 1);

  // A step-event query is not counted; the answer comes back in the request word.
  control[2] = 1;
  aadsff(control, &t, y, f, &rpar, &ipar);
  EXPECT_EQ(d.evaluationCount, 1);
  EXPECT_EQ(control[2], 0) << "the model wants no step event";
  control[2] = 1;
  z.f.record().settingsRecord->stopWord = 1;
  aadsff(control, &t, y, f, &rpar, &ipar);
  EXPECT_EQ(control[2], 1) << "the model asked for a step event";
  // A Jacobian-mode evaluation is counted, but not as a normal one.
  control[2] = 0;
  z.f.record().settingsRecord->evaluationMode = 1;
  aadsff(control, &t, y, f, &rpar, &ipar);
  EXPECT_EQ(d.evaluationCount, 2);
  EXPECT_EQ(d.normalEvaluationCount, 1);

  FixtureModel::current().status = -888;
  EXPECT_EQ(aadsff(control, &t, y, f, &rpar, &ipar), -888);
  FixtureModel::current().status = -995;
  EXPECT_EQ(aadsff(control, &t, y, f, &rpar, &ipar), 1);
  EXPECT_EQ(z.f.record().errorCode, 12345);
}

TEST(RightHandSide, HdaeFormAnswersOneForAnyFailure) {
  Scaled z;
  double t = 0, y[2] = {0.5, 1}, out[2] = {}, rpar = 0;
  int32_t control[3] = {}, job[3] = {1, 0, 0}, ipar = 0;
  EXPECT_EQ(aadsffHdae(control, job, &t, y, out, &rpar, &ipar), 0);
  EXPECT_EQ(out[0], 0.5);
  FixtureModel::current().status = -888;
  EXPECT_EQ(aadsffHdae(control, job, &t, y, out, &rpar, &ipar), 1);
  EXPECT_EQ(z.f.record().errorCode, 12345);
}

TEST(CrossingCallback, EvaluatesInputsOnlyAtANewTimeAndCountsNothing) {
  FixtureConfig config;
  config.relations = 1;
  Scaled z(config);
  DriverState &d = z.f.driver();
  InputProbe::install(z.f.record());
  double y[2] = {0.5, 1}, g[2] = {}, rpar = 0, t = 2;
  int32_t control[3] = {}, ipar = 0;
  d.callbackControl[0] = 2;
  EXPECT_EQ(AADSFH(control, &t, y, g, &rpar, &ipar), 0);
  EXPECT_EQ(g[0], 0.5);
  EXPECT_EQ(g[1], -0.5);
  EXPECT_EQ(InputProbe::times(), std::vector<double>{2});
  EXPECT_EQ(d.lastIndicatorTime, 2);
  EXPECT_EQ(d.evaluationCount, 0);

  // Two calls at the time of the last model evaluation: the first keeps the call
  // state, the second clears it.
  double yp[2] = {}, delta[2] = {};
  int32_t ires = 0;
  t = 3;
  AADSFD(control, &t, y, yp, delta, &ires, &rpar, &ipar);
  ASSERT_EQ(d.crossingUpToDate, 0);
  d.callbackControl[0] = 2;
  AADSFH(control, &t, y, g, &rpar, &ipar);
  EXPECT_EQ(d.callbackControl[0], 4) << "the crossing evaluation raised it";
  EXPECT_EQ(d.crossingUpToDate, 1);
  AADSFH(control, &t, y, g, &rpar, &ipar);
  EXPECT_EQ(d.callbackControl[0], 4);
  EXPECT_EQ(FixtureModel::current().evaluations, 4) << "cleared call state, so evaluated again";
  EXPECT_EQ(InputProbe::times().size(), 2u) << "inputs once more, by the residual at t = 3";

  FixtureModel::current().status = -888;
  EXPECT_EQ(AADSFH(control, &t, y, g, &rpar, &ipar), -888);
  FixtureModel::current().status = 1;
  EXPECT_EQ(AADSFH(control, &t, y, g, &rpar, &ipar), 1);
}

TEST(JacobianCallbacks, ScaledMatricesWithoutInputEvaluation) {
  Scaled z;
  DriverState &d = z.f.driver();
  InputProbe::install(z.f.record());
  double y[2] = {0.5, 1}, yp[2] = {}, rpar = 0, t = 4;
  int32_t control[3] = {}, ipar = 0, ld = 3;
  // dF/dx = [-2 0; 1 -1]; scaled P(j,k) = dF(j)/dx(k) * s(k) / s(j), s = (2, 4).
  double p[6] = {};
  EXPECT_EQ(AADSJ1(control, &t, y, p, &ld, &rpar, &ipar), 0);
  EXPECT_EQ(p[0], -2);
  EXPECT_EQ(p[1], 1 * 2.0 / 4);
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(p[4], -1);
  EXPECT_TRUE(InputProbe::times().empty());
  EXPECT_EQ(d.lastInputTime, 4);
  EXPECT_EQ(d.evaluationCount, 0);

  // The iteration matrix of an ODE model integrated by a DAE method: minus cj on
  // the diagonal.
  double q[6] = {}, cj = 10;
  EXPECT_EQ(AADSJ2(control, &t, y, yp, q, &ld, &cj, &rpar, &ipar), 0);
  EXPECT_EQ(q[0], -12);
  EXPECT_EQ(q[1], 0.5);
  EXPECT_EQ(q[4], -11);

  FixtureModel::current().status = 1;
  EXPECT_EQ(AADSJ2(control, &t, y, yp, q, &ld, &cj, &rpar, &ipar), 1);
  EXPECT_EQ(z.f.record().errorCode, 12345);
}

TEST(InlineCallback, ExchangesIterationValuesUpToTheLimit) {
  FixtureConfig inl;
  inl.modelType = 3;
  DriverFixture f(inl);
  ASSERT_EQ(f.init(), 0);
  DriverState &d = f.driver();
  ASSERT_EQ(d.modelKind, 3);
  const int32_t limit = d.size.inlineLimit;  // 5 * 2 + 1
  ASSERT_EQ(limit, 11);
  std::vector<double> w(limit + 1, 1.5);
  double t = 0, x[2] = {1, 2}, xd[2] = {0.25, 0.5}, rpar = 0;
  int32_t control[3] = {}, ires = 9, ipar = 0, nw = limit;
  EXPECT_EQ(AADSFI(control, &t, x, xd, w.data(), &nw, &ires, &rpar, &ipar), 0);
  EXPECT_EQ(ires, 0);
  EXPECT_EQ(f.real(d.vec.x)[1], 2) << "x in model units";
  EXPECT_EQ(f.real(d.vec.xd)[2 + limit - 1], 1.5) << "w lies after the first NXMAX of xd";
  EXPECT_EQ(xd[0], 0.25);

  nw = limit + 1;
  EXPECT_EQ(AADSFI(control, &t, x, xd, w.data(), &nw, &ires, &rpar, &ipar), 0);
  EXPECT_EQ(ires, -2);
  EXPECT_EQ(DriverFixture::levelOf(76), 2);
  EXPECT_NE(DriverFixture::all().find("nwiter (=12) > niter (11)"), std::string::npos);

  nw = 1;
  FixtureModel::current().status = 1;
  EXPECT_EQ(AADSFI(control, &t, x, xd, w.data(), &nw, &ires, &rpar, &ipar), 1);
  EXPECT_EQ(ires, -2);

  d.modelKind = 0;
  FixtureModel::current().status = 0;
  EXPECT_EQ(AADSFI(control, &t, x, xd, w.data(), &nw, &ires, &rpar, &ipar), 1);
  EXPECT_EQ(ires, -2);
  EXPECT_EQ(f.record().errorCode, -99);
}

TEST(OutputHooks, PostOutputHookMarksTheSettings) {
  Scaled z;
  double t = 0;
  z.f.record().settingsRecord->outputPointSkip = 0;
  aadsDasslHook(&t);
  EXPECT_EQ(z.f.record().settingsRecord->outputPointSkip, 1);
}

}  // namespace
