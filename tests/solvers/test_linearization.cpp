// The linearization around the start point of an experiment input: the linear
// model of the fixture by differences and from its analytic Jacobian, the steps at
// bounds, the retry with a tenth of the step, the dimension errors, and the
// tarvane model, whose dummy state is left out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "files/linear_system.h"
#include "files/velkrun_input.h"
#include "fmi/cosim_interface.h"
#include "runtime/declaration_store.h"
#include "simulator/simulation_start.h"
#include "solvers/linearization.h"
#include "support/cosim_instance.h"
#include "support/driver_fixture.h"
#include "support/message_capture.h"

namespace {

// The fixture's declarations as an experiment input holds them.
struct Problem {
  explicit Problem(const FixtureConfig &config = FixtureConfig{}) : f(config) {
    EXPECT_EQ(f.init(), 0) << DriverFixture::all();
    f.settings().tolerance = 1e-6;
    velkrunInputTakeRows(&input);
    DriverFixture::calls().clear();
  }
  ~Problem() { linsysDestroy(&system); }
  InitialRow &row(const char *name) {
    for (int32_t i = 0; i < input.ni; ++i)
      if (std::strcmp(input.names[i], name) == 0) return input.rows[i];
    ADD_FAILURE() << "no row " << name;
    return input.rows[0];
  }
  double entry(int32_t i, int32_t j) const { return system.ABCD[i + j * (system.nx + system.ny)]; }

  DriverFixture f;
  VelkrunInput input{};
  LinearSystem system{};
};

// der(x1) = -2 x1 + 3 u, der(x2) = x1 - x2, y = 4 x1 + 5 u.
void linearEquations(FixtureModel &m) {
  auto equations = m.evaluate;
  m.evaluate = [equations](int32_t request, int32_t *icall, const ModelEvaluationArgs &a,
                           int32_t *ierr) {
    equations(request, icall, a, ierr);
    a.derivatives[0] = -2 * a.x[0] + 3 * a.u[0];
    a.outputs[0] = 4 * a.x[0] + 5 * a.u[0];
  };
}

TEST(Linearization, DifferencesGiveTheLinearModelWithItsNames) {
  Problem p;
  linearEquations(FixtureModel::current());
  p.row("x1").value = 0.7;
  p.row(FixtureModel::inputNames()[0].c_str()).value = -1.5;
  ASSERT_EQ(linearize(&p.input, &p.system), 0) << DriverFixture::all();
  ASSERT_EQ(p.system.nx, 2);
  ASSERT_EQ(p.system.nu, 1);
  ASSERT_EQ(p.system.ny, 1);
  const double expected[3][3] = {{-2, 0, 3}, {1, -1, 0}, {4, 0, 5}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(p.entry(i, j), expected[i][j], 1e-6) << i << "," << j;
  EXPECT_STREQ(p.system.names[0], "x1");
  EXPECT_STREQ(p.system.names[2], FixtureModel::inputNames()[0].c_str());
  EXPECT_STREQ(p.system.names[3], "y");
  EXPECT_NE(DriverFixture::all().find("... linearize\n    (relative precision = 1.00e-06, "
                                      "relative stepsize=1.00e-06)\n"),
            std::string::npos)
      << DriverFixture::all();
  EXPECT_EQ(dsSettingsRecord()->evaluationMode, 0);
}

TEST(Linearization, StepsTurnOneSidedAtTheBoundsOfAVariable) {
  struct Case {
    double min, max, nominal, x;
    int32_t twoSided;
    double h;
  };
  const double s = 2 * 0.001 + 10;  // nominal 2, x = 10
  const Case cases[] = {
      {0, 10, 2, 10, 0, -s * 1e-7},         // at the upper bound: backward
      {10, 20, 2, 10, 0, s * 1e-7},         // at the lower bound: forward
      {0, 20, 2, 10, 1, s * 1e-6},          // inside: two-sided
      {0, 0, 2, 10, 1, s * 1e-6},           // no range
      {10, 10 + 1e-9, 2, 10, 1, s * 1e-6},  // a range too narrow for the step
      {0, 10, 0, 10, 0, -(0.001 + 10) * 1e-7},  // nominal 0 counts as 1
  };
  for (const Case &c : cases) {
    LinearizeStep step{};
    linearizeStep(&step, c.min, c.max, c.nominal, c.x, 1e-6);
    EXPECT_EQ(step.twoSided, c.twoSided) << c.min << " " << c.max;
    EXPECT_DOUBLE_EQ(step.h, c.h) << c.min << " " << c.max;
  }
}

TEST(Linearization, FailedSidesFallBackAndARetryTakesATenthOfTheStep) {
  Problem p;
  linearEquations(FixtureModel::current());
  const double u0 = 1.0;
  p.row(FixtureModel::inputNames()[0].c_str()).value = u0;
  p.row("x1").value = 1.0;
  p.row("x2").value = 2.0;
  // The model fails farther than 1e-8 from u0 on the plus side, on both sides for
  // x1 beyond the tenth of its step.
  FixtureModel &m = FixtureModel::current();
  auto equations = m.evaluate;
  int evaluations = 0;
  m.evaluate = [&](int32_t request, int32_t *icall, const ModelEvaluationArgs &a, int32_t *ierr) {
    equations(request, icall, a, ierr);
    ++evaluations;
    if (a.u[0] > u0 + 1e-8) *ierr = 1;
    if (std::fabs(a.x[0] - 1.0) > 1e-7) *ierr = 1;
  };
  ASSERT_EQ(linearize(&p.input, &p.system), 0) << DriverFixture::all();
  EXPECT_NEAR(p.entry(0, 2), 3, 1e-6) << "the input column from the minus side and the point";
  EXPECT_NEAR(p.entry(2, 2), 5, 1e-6);
  EXPECT_NEAR(p.entry(0, 0), -2, 1e-6) << "the state column from a tenth of its step";
  EXPECT_EQ(dsSettingsRecord()->evaluationMode, 0);

  // Failing on both sides twice ends the linearization with the mode back at 0.
  m.evaluate = [&](int32_t request, int32_t *icall, const ModelEvaluationArgs &a, int32_t *ierr) {
    equations(request, icall, a, ierr);
    if (a.x[1] != 2.0) *ierr = 1;
  };
  LinearSystem second{};
  EXPECT_EQ(linearize(&p.input, &second), 1);
  EXPECT_EQ(second.ABCD, nullptr);
  EXPECT_EQ(dsSettingsRecord()->evaluationMode, 0);
}

TEST(Linearization, TheAnalyticJacobianIsUsedWhenTheExperimentAsksForIt) {
  FixtureConfig config;
  config.analyticJacobian = 1;
  Problem p(config);
  p.f.record().input.method.jac = 1;
  ASSERT_EQ(linearize(&p.input, &p.system), 0) << DriverFixture::all();
  EXPECT_NE(DriverFixture::all().find("... used analytic Jacobian\n"), std::string::npos);
  EXPECT_DOUBLE_EQ(p.entry(0, 0), -2);
  EXPECT_DOUBLE_EQ(p.entry(1, 0), 1);
  EXPECT_DOUBLE_EQ(p.entry(1, 1), -1);
}

TEST(Linearization, DimensionsThatDoNotMatchTheInstanceAreRefused) {
  Problem p;
  p.input.nx = 3;
  EXPECT_EQ(linearize(&p.input, &p.system), 1);
  EXPECT_NE(DriverFixture::all().find("internal error due to incompatible dimensions\n"
                                      "(number of states = 3 and 2\n number of inputs = 1 and 1\n"),
            std::string::npos)
      << DriverFixture::all();
  EXPECT_EQ(p.system.ABCD, nullptr);
  EXPECT_EQ(linearize(nullptr, &p.system), 1);
}

// The tarvane model has no state of its own: the run-time's dummy state is left
// out, which leaves the input u and the outputs CPUtime and EventCounter.
class TarvaneLinearization : public CosimInstance {};

TEST_F(TarvaneLinearization, TheDummyStateIsLeftOut) {
  LinearSystem system{};
  ASSERT_EQ(fmuLinearize(instance, &system), 1) << MessageCapture::all();
  EXPECT_EQ(system.nx, 0);
  EXPECT_EQ(system.nu, 1);
  EXPECT_EQ(system.ny, 2);
  ASSERT_NE(system.names, nullptr);
  EXPECT_STREQ(system.names[0], "u");
  EXPECT_STREQ(system.names[1], "CPUtime");
  EXPECT_STREQ(system.names[2], "EventCounter");
  EXPECT_EQ(system.ABCD[1], 0.0) << "EventCounter does not depend on u";
  EXPECT_EQ(currentInstance, nullptr);
  linsysDestroy(&system);
  EXPECT_EQ(fmuLinearize(nullptr, &system), 0);
}

}  // namespace
