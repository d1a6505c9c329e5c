// ODASSL and IDASSL as the driver runs them (aadsbs over scripted models): the
// pendulum as an HDAE model held on its constraints, and an inline-integrated
// model whose equations solve IDASSL's corrector with the inline Newton routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/dae_fixture_models.h"
#include "support/driver_fixture.h"

namespace {

TEST(DaeMethodsThroughTheDriver, OdasslHoldsThePendulumOnItsConstraints) {
  constexpr double kTol = 1e-6;
  DriverFixture f;
  f.record().model = *pendulumModel(true);
  ASSERT_EQ(f.init(), 0) << DriverFixture::all();
  startFixtureRun(f, 0.0, 10.0, 0.5, kTol, kMethodOdassl);
  const DriverState &d = f.driver();
  EXPECT_EQ(d.size.NEQ, 6) << "NEQT: four state equations and two constraints";
  EXPECT_EQ(d.modelKind, 2);
  const PendulumRun run = runPendulum(f);
  EXPECT_EQ(run.result, kDriverFinished) << DriverFixture::all();
  EXPECT_NEAR(d.T, 10.0, 1e-12);
  EXPECT_EQ(run.points, 21);
  EXPECT_LT(run.constraint, 3 * kTol);
  EXPECT_LT(run.angle, 100 * kTol);
  EXPECT_GT(run.angle, 0.0);
}

TEST(DaeMethodsThroughTheDriver, IdasslInlineModelSolvesItsOwnCorrector) {
  constexpr double kTol = 1e-7;
  DriverFixture f;
  f.record().model = *inlineDecayModel(3);
  ASSERT_EQ(f.init(), 0) << DriverFixture::all();
  startFixtureRun(f, 0.0, 2.0, 0.25, kTol, kMethodIdassl);
  const DriverState &d = f.driver();
  EXPECT_EQ(d.dimensionRecord[0], 3);
  EXPECT_EQ(d.dimensionRecord[1], 3) << "every state iterated through its derivative";
  EXPECT_EQ(d.modelKind, 3);
  EXPECT_EQ(d.INFO[kInfoInline - 1], 1);
  fint result = kDriverContinue;
  double worst = 0.0;
  while ((result = driverCall()) == kDriverContinue) {
    const double *x = f.real(d.vec.x);
    for (int i = 0; i < 3; ++i) worst = std::max(worst, std::fabs(x[i] - std::exp(-(i + 1) * d.T)));
  }
  EXPECT_EQ(result, kDriverFinished) << DriverFixture::all();
  EXPECT_NEAR(d.T, 2.0, 1e-12);
  EXPECT_LT(worst, 100 * kTol);
  EXPECT_GT(inlineSolves(), 10);
  EXPECT_GT(inlineEvaluations(), inlineSolves());
}

TEST(DaeMethodsThroughTheDriver, IdasslInlineModelGetsItsStepEvent) {
  // The inline model declares step events and asks for one from its first
  // evaluation at t >= 0.6 on; IDASSL asks it after every step through the
  // inline callback.
  constexpr double kTol = 1e-7;
  DriverFixture f;
  f.record().model = *inlineDecayModel(2);
  FixtureModel &m = FixtureModel::current();
  m.info[1] = 1;
  static bool asked;
  asked = false;
  auto equations = m.evaluate;
  m.evaluate = [equations](int32_t request, int32_t *icall, const ModelEvaluationArgs &a,
                           int32_t *ierr) {
    equations(request, icall, a, ierr);
    if (!asked && *a.time >= 0.6) {
      a.settings->stopWord = 1;
      asked = true;
    }
  };
  ASSERT_EQ(f.init(), 0) << DriverFixture::all();
  startFixtureRun(f, 0.0, 2.0, 0.25, kTol, kMethodIdassl);
  const DriverState &d = f.driver();
  ASSERT_EQ(d.INFO[kInfoStepEvents - 1], 1);
  fint result = kDriverContinue;
  double worst = 0.0;
  while ((result = driverCall()) == kDriverContinue) {
    const double *x = f.real(d.vec.x);
    for (int i = 0; i < 2; ++i) worst = std::max(worst, std::fabs(x[i] - std::exp(-(i + 1) * d.T)));
  }
  EXPECT_EQ(result, kDriverFinished) << DriverFixture::all();
  EXPECT_NEAR(d.T, 2.0, 1e-12);
  EXPECT_TRUE(asked);
  EXPECT_EQ(d.stepEventCount, 1);
  EXPECT_LT(worst, 100 * kTol);
}

}  // namespace
