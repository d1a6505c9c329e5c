// Directional derivatives of the two-state fixture model through the
// co-simulation interface: the Jacobian of the linear model by central
// differences, its cache, the perturbations, one-sided differences, column
// groups, the refusals and what a snapshot carries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fmi/cosim_interface.h"
#include "fmi/directional_derivatives.h"
#include "fmi/fmi_entry_table.h"
#include "fmi/fmu_state.h"
#include "runtime/instance.h"
#include "support/fixture_model.h"
#include "support/message_capture.h"
#include "support/scoped_temp_dir.h"

namespace fmi_test {
namespace {

constexpr uint32_t kX1 = 0x02000000, kX2 = 0x02000001, kDerX1 = 0x03000000, kDerX2 = 0x03000001,
                   kY = 0x04000000, kU1 = 0x05000000;

// der(x1) = -2 x1 + u1, der(x2) = x1 - x2, y = x1 + x2 + u1.
const double kA[2][2] = {{-2, 0}, {1, -1}}, kB[2] = {1, 0}, kC[2] = {1, 1}, kD = 1;

class FixtureDerivatives : public ::testing::Test {
 protected:
  void SetUp() override {
    model = *FixtureModel::twoStates();
    instance = fmuInstantiate(&model, nullptr, nullptr, "fixture", nullptr, nullptr,
                              MessageCapture::receive, 1, "", 1, 8);
    ASSERT_NE(instance, nullptr);
    ExperimentRecord e;
    fmuGetExperiment(&e, instance);
    e.StopTime = 10.0;
    e.Tolerance = 1e-8;
    fmuSetExperiment(instance, &e);
    ASSERT_EQ(fmuInitialize(instance), 1);
    ASSERT_EQ(fmuDoStepTo(instance, 0.1), kFmuStepEndReached);
    MessageCapture::calls().clear();
  }
  void TearDown() override { fmuFreeInstance(instance, 0, nullptr, 0); }

  // One request; the evaluations it cost.
  int request(std::vector<uint32_t> unknowns, std::vector<uint32_t> knowns,
              std::vector<double> seed, std::vector<double> &out, int32_t expected = 0) {
    out.assign(unknowns.size(), -99.0);
    const int32_t before = FixtureModel::current().evaluations;
    EXPECT_EQ(fmuDirectionalDerivative(instance, unknowns.data(), unknowns.size(), knowns.data(),
                                       knowns.size(), seed.data(), out.data()),
              expected)
        << MessageCapture::all();
    EXPECT_EQ(currentInstance, nullptr);
    return FixtureModel::current().evaluations - before;
  }
  double value(uint32_t reference) {
    double v = 0;
    EXPECT_EQ(fmuGetReals(instance, &reference, 1, &v), kFmuCallOk);
    return v;
  }

  ScopedTempDir directory;
  ModelInterface model{};
  dsInstance *instance = nullptr;
};

TEST_F(FixtureDerivatives, CentralDifferencesGiveTheLinearModelAndAreCachedUntilTheNextStep) {
  const std::vector<uint32_t> unknowns = {kDerX1, kDerX2, kY};
  const uint32_t knowns[3] = {kX1, kX2, kU1};
  const double x1 = value(kX1), x2 = value(kX2);
  std::vector<double> column;
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    const int evaluations = request(unknowns, {knowns[j]}, {1.0}, column);
    EXPECT_EQ(evaluations, 2) << "two evaluations for the one new column";
    const double expected[3] = {j < 2 ? kA[0][j] : kB[0], j < 2 ? kA[1][j] : kB[1],
                                j < 2 ? kC[j] : kD};
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(column[r], expected[r], 1e-7) << r;
  }
  std::vector<double> product;
  EXPECT_EQ(request({kY}, {kX1, kX2, kU1}, {1.0, 2.0, 3.0}, product), 0) << "all cached";
  EXPECT_NEAR(product[0], 1 * 1.0 + 1 * 2.0 + 1 * 3.0, 1e-7);
  EXPECT_EQ(value(kX1), x1) << "states restored exactly";
  EXPECT_EQ(value(kX2), x2);
  EXPECT_EQ(instance->settingsRecord->evaluationMode, 0);

  ASSERT_EQ(fmuDoStepTo(instance, 0.2), kFmuStepEndReached);
  EXPECT_EQ(request({kY}, {kX1}, {1.0}, product), 2) << "a step invalidates the cache";
}

TEST_F(FixtureDerivatives, PerturbationsFollowTheSignOfTheValue) {
  std::vector<double> seen;
  FixtureModel &m = FixtureModel::current();
  auto equations = m.evaluate;
  m.evaluate = [&seen, equations](int32_t request, int32_t *icall, const ModelEvaluationArgs &a,
                                  int32_t *ierr) {
    if (a.settings != nullptr && a.settings->evaluationMode == 1) seen.push_back(a.u[0]);
    equations(request, icall, a, ierr);
  };
  const double h = 1.4901161193847656e-08;
  std::vector<double> out;
  for (double u : {0.0, -1000.0}) {
    SCOPED_TRACE(u);
    ASSERT_EQ(fmuSetReals(instance, &kU1, 1, &u), kFmuCallOk);
    ASSERT_EQ(fmuDoStepTo(instance, instance->driver.T + 0.1), kFmuStepEndReached);
    seen.clear();
    request({kY}, {kU1}, {1.0}, out);
    ASSERT_EQ(seen.size(), 2u);
    if (u == 0.0) {
      EXPECT_EQ(seen[0], h);
      EXPECT_EQ(seen[1], -h);
    } else {
      EXPECT_EQ(seen[0], -1000.0 - 1000.0 * h);
      EXPECT_EQ(seen[1], -1000.0 + 1000.0 * h);
    }
    EXPECT_EQ(value(kU1), u);
  }
  m.evaluate = equations;
}

TEST_F(FixtureDerivatives, AFailedSideLeavesAOneSidedDifferenceAndBothSidesFailTheRequest) {
  FixtureModel &m = FixtureModel::current();
  auto equations = m.evaluate;
  const double u = value(kU1);
  int failing = 1;  // 1: the plus side fails, 2: both sides
  m.evaluate = [&](int32_t request, int32_t *icall, const ModelEvaluationArgs &a, int32_t *ierr) {
    equations(request, icall, a, ierr);
    const bool perturbed = a.settings != nullptr && a.settings->evaluationMode == 1;
    if (perturbed && (failing == 2 || a.u[0] > u)) *ierr = 1;
  };
  std::vector<double> out;
  EXPECT_EQ(request({kY, kDerX1}, {kU1}, {1.0}, out), 2);
  EXPECT_NEAR(out[0], kD, 1e-7) << "backward difference against the point";
  EXPECT_NEAR(out[1], kB[0], 1e-7);

  ASSERT_EQ(fmuDoStepTo(instance, 0.2), kFmuStepEndReached);
  failing = 2;
  MessageCapture::calls().clear();
  request({kY}, {kU1}, {1.0}, out, 2);
  EXPECT_NE(MessageCapture::all().find(" Failed to compute values at vicinity of states and inputs\n"),
            std::string::npos)
      << MessageCapture::all();
  EXPECT_EQ(value(kU1), u) << "restored also when the request fails";
  EXPECT_EQ(instance->settingsRecord->evaluationMode, 0);
  m.evaluate = equations;
}

TEST_F(FixtureDerivatives, RequestsNamingTheWrongVariablesAreRefusedBeforeAnyWork) {
  struct Case {
    const char *what;
    std::vector<uint32_t> unknowns, knowns;
    const char *text;
  };
  const Case cases[] = {
      {"an output as known", {kY}, {kY}, "valueReference: #i67108864# does not refer to derivative or input\n"},
      {"a state as unknown", {kX1}, {kU1}, "valueReference: #i33554432# does not refer to derivative or output\n"},
      {"a state past the last", {kDerX1}, {0x02000002}, "valueReference: #i33554434# refers to no variable\n"},
      {"an output past the last", {0x04000007}, {kX1}, "valueReference: #i67108871# refers to no variable\n"},
      {"an array that does not exist", {kY}, {0x0A000005}, "valueReference: #i167772165# refers to no variable\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MessageCapture::calls().clear();
    std::vector<double> out;
    request(c.unknowns, c.knowns, std::vector<double>(c.knowns.size(), 1.0), out, 1);
    ASSERT_FALSE(MessageCapture::calls().empty());
    bool found = false;
    for (const MessageCapture::Call &call : MessageCapture::calls()) {
      if (call.text != c.text) continue;
      found = true;
      EXPECT_EQ(call.level, 1);
    }
    EXPECT_TRUE(found) << MessageCapture::all();
  }
}

TEST_F(FixtureDerivatives, ASnapshotCarriesTheComputedColumns) {
  std::vector<double> out;
  request({kY}, {kX1, kX2, kU1}, {1.0, 1.0, 1.0}, out);
  void *state = nullptr;
  ASSERT_EQ(fmuGetState(instance, &state, kFmuStepMode), 0);
  ASSERT_EQ(fmuDoStepTo(instance, 0.2), kFmuStepEndReached);
  uint32_t mode = 0;
  ASSERT_EQ(fmuSetState(instance, state, &mode), 0);
  EXPECT_EQ(request({kDerX1, kDerX2, kY}, {kX1, kX2, kU1}, {1.0, 0.0, 0.0}, out), 0)
      << "the restored columns are valid at the restored point";
  EXPECT_NEAR(out[0], kA[0][0], 1e-7);
  EXPECT_NEAR(out[2], kC[0], 1e-7);
  ASSERT_EQ(fmuFreeState(instance, &state), 0);
}

// The model's column groups: {x1} alone and {x2, u1} together, because der(x1)
// depends on x1 and u1 only and der(x2) on x1 and x2 only; the row map of the
// second group assigns der(x1) to u1 and der(x2) to x2 (y depends on both and is
// formed by no group here).
TEST_F(FixtureDerivatives, ColumnGroupsFormSeveralColumnsFromOneEvaluationPerSide) {
  // Grouping 1 (the integrator's, two states) and grouping 2 (states then inputs).
  static const int32_t groups[] = {2, 1, 1, 1, 2,  // grouping 1: {x1}, {x2}
                                   2, 1, 1, 2, 2, 3};  // grouping 2: {x1}, {x2, u1}
  // Records numbered across both groupings: 1, 2 (grouping 1), 3, 4 (grouping 2);
  // rows der(x1), der(x2), y.
  static const int32_t records[] = {4,  5,  9,  13, 17,   // count, offsets
                                    0,  1,  0,  0,        // 1: unused here
                                    0,  0,  1,  0,        // 2: unused here
                                    0,  1,  1,  1,        // 3: {x1}: every row
                                    0,  3,  2,  0};       // 4: der(x1) <- u1, der(x2) <- x2
  dsInstance &i = *instance;
  i.model.dataTables[0] = groups;
  i.model.dataTables[2] = records;
  std::vector<double> out;
  EXPECT_EQ(request({kDerX1, kDerX2}, {kX1, kX2, kU1}, {1.0, 2.0, 3.0}, out), 4)
      << "two groups, two evaluations each";
  EXPECT_NEAR(out[0], kA[0][0] * 1.0 + kA[0][1] * 2.0 + kB[0] * 3.0, 1e-7);
  EXPECT_NEAR(out[1], kA[1][0] * 1.0 + kA[1][1] * 2.0 + kB[1] * 3.0, 1e-7);
  i.model.dataTables[0] = nullptr;
  i.model.dataTables[2] = nullptr;
}

}  // namespace
}  // namespace fmi_test
