// The generic evaluation entry over a fixture model: convergence, event iteration,
// homotopy, recovery from fatal errors and nested evaluations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/generated_model_support.h"
#include "model/model_evaluation.h"
#include "model_fixture.h"
#include "runtime/dsuse_state.h"
#include "runtime/error_recovery.h"

using namespace model_test;

namespace {

// One relation, one delay buffer, one String slot, one sample clock. Delay buffers
// of -1 entries cannot be allocated.
using FixtureSizes = ModelSizes<1, 1, 1, 1, 0, 1, 0, 0>;
using FailingDelaySizes = ModelSizes<0, 1, 1, 0, 0, 1, 0, 0, -1>;

template <class Sizes>
struct EvalModel {
  struct Data : ModelDataLayout<Sizes> {};
  using Equations = std::function<void(Data &, const ModelEvaluationArgs &, int32_t *)>;
  static Equations &body() {
    static Equations f;
    return f;
  }
  static int &runs() {
    static int n = 0;
    return n;
  }
  static void equations(Data &d, const ModelEvaluationArgs &a, int32_t *ierr) {
    ++runs();
    if (body()) body()(d, a, ierr);
  }
  static int dimensions(int32_t *values) {
    std::memset(values, 0, 11 * sizeof(int32_t));
    return 0;
  }
  static void predictCrossing(Data &, double, const ModelEvaluationArgs &, const int32_t *) {}
  static void eventHook(Data &) {}
};
using Model = EvalModel<FixtureSizes>;
using FailingModel = EvalModel<FailingDelaySizes>;

// Work vectors and records of one evaluation on a fresh instance with the default
// DSUSE options.
template <class M>
struct Evaluation {
  FreshInstance fresh;
  typename M::Data data{};
  double time = 0, x[1] = {}, xd[1] = {}, u[1] = {}, dp[1] = {};
  double sections[4] = {};
  TimeRecord timeRecord{};
  SettingsRecord settings{};
  ModelEvaluationArgs args{};

  Evaluation() {
    dsuseInit();
    M::body() = nullptr;
    M::runs() = 0;
    args = {&time, x, xd, u, dp, nullptr, nullptr, sections, sections, sections + 2, sections + 2,
            &timeRecord, &settings, nullptr};
  }
  ~Evaluation() { modelDataInitGeneric(data); }
  int32_t run(int32_t request, int32_t *icall = nullptr) {
    int32_t call = 0;
    int32_t ierr = 0;
    modelEvaluateGeneric<M>(&data, &request, icall != nullptr ? icall : &call, &args, &ierr);
    return ierr;
  }
};

bool logged(const char *text) { return FreshInstance::all().find(text) != std::string::npos; }

TEST(ModelEvaluation, InitialEvaluationConvergesOnce) {
  Evaluation<Model> e;
  int32_t icall = -1;
  EXPECT_EQ(e.run(kRequestInitial, &icall), 0);
  EXPECT_EQ(Model::runs(), 1);
  EXPECT_EQ(icall, 0);
  EXPECT_EQ(e.data.initial, 1) << "the initial flag stays for the equations";
  EXPECT_EQ(e.data.eventCount, 1);
  EXPECT_EQ(e.data.busy, 0);
  EXPECT_NE(e.data.delays[0].times, nullptr) << "the first initial evaluation allocates delays";
}

TEST(ModelEvaluation, EventWithoutDiscreteChangeIsSoft) {
  struct Case {
    const char *what;
    int32_t request;
    std::function<void(Model::Data &)> change;
    int32_t result;
  };
  const Case cases[] = {
      {"nothing changed", kRequestEvent, [](Model::Data &) {}, -995},
      {"a discrete change", kRequestEvent, [](Model::Data &d) { d.discreteChanged = 1; }, 0},
      {"the third change word", kRequestEvent, [](Model::Data &d) { d.discreteChanged3 = 1; }, -994},
      {"terminal section", kRequestTerminal, [](Model::Data &) {}, -995},
      {"continuous request", kRequestDerivatives, [](Model::Data &) {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Evaluation<Model> e;
    ASSERT_EQ(e.run(kRequestInitial), 0);
    Model::body() = [&c](Model::Data &d, const ModelEvaluationArgs &, int32_t *) { c.change(d); };
    EXPECT_EQ(e.run(c.request), c.result);
  }
}

TEST(ModelEvaluation, EventIterationGivesUpAfterTheLimit) {
  Evaluation<Model> e;
  e.fresh.instance()->dsuse.options.simIntegers[2] = 2;  // EvIter
  ASSERT_EQ(e.run(kRequestInitial), 0);
  Model::runs() = 0;
  Model::body() = [](Model::Data &d, const ModelEvaluationArgs &, int32_t *) { d.restartRequest = 2; };
  EXPECT_EQ(e.run(kRequestEvent), 1);
  EXPECT_EQ(Model::runs(), 3);
  EXPECT_TRUE(logged("On the final iteration for restart conditions we get:"));
  EXPECT_TRUE(logged("ERROR: Finding consistent restart conditions failed at time:  0"))
      << FreshInstance::all();
  EXPECT_EQ(e.data.busy, 0);
}

// The lambdas of a homotopy path from a start that fails: the equations fail
// once at `failAt` (none when negative) and otherwise continue the path.
std::vector<double> homotopyPath(Evaluation<Model> &e, double failAt) {
  std::vector<double> lambdas;
  bool failedOnce = false;
  Model::body() = [&](Model::Data &d, const ModelEvaluationArgs &, int32_t *ierr) {
    d.homotopyEnabled = 1;
    if (d.homotopyActive == 0) {
      *ierr = 2;  // the actual problem fails to start
      return;
    }
    lambdas.push_back(d.lambda);
    if (!failedOnce && std::fabs(d.lambda - failAt) < 1e-9) {
      failedOnce = true;
      *ierr = 3;
      return;
    }
    *ierr = -996;  // continue the path; at lambda 1 this ends it
  };
  EXPECT_EQ(e.run(kRequestInitial), 0) << FreshInstance::all() << testing::PrintToString(lambdas);
  EXPECT_TRUE(logged("Trying to solve non-linear system using global homotopy-method."));
  EXPECT_EQ(e.data.homotopyActive, 0);
  EXPECT_EQ(lambdas.front(), 0.0);
  EXPECT_EQ(lambdas.back(), 1.0);
  return lambdas;
}

TEST(ModelEvaluation, HomotopyWalksLambdaToOneAndHalvesAFailedStep) {
  Evaluation<Model> e;
  const std::vector<double> lambdas = homotopyPath(e, 0.5);
  EXPECT_TRUE(logged("Error: reducing step size for homotopy."));
  ASSERT_GE(lambdas.size(), 8u);
  auto at = [&](double v) {
    return std::find_if(lambdas.begin(), lambdas.end(),
                        [v](double l) { return std::fabs(l - v) < 1e-9; }) != lambdas.end();
  };
  ASSERT_TRUE(at(0.45)) << "retried half a step back";
  // After the retry the path goes on in half steps, and doubles the step once it is
  // more than six steps past the failure.
  auto retry = std::find_if(lambdas.begin(), lambdas.end(),
                            [](double l) { return std::fabs(l - 0.45) < 1e-9; });
  EXPECT_NEAR(*(retry + 1) - *retry, 0.05, 1e-9);
  EXPECT_NEAR(lambdas[lambdas.size() - 2] - lambdas[lambdas.size() - 3], 0.1, 1e-9)
      << testing::PrintToString(lambdas);
}

TEST(ModelEvaluation, HomotopyStepOfATenthIsNeverDoubled) {
  // Only steps below 0.08 double: the first step, 0.1, stays all the way.
  Evaluation<Model> e;
  const std::vector<double> lambdas = homotopyPath(e, -1);
  ASSERT_EQ(lambdas.size(), 11u) << testing::PrintToString(lambdas);
  for (size_t k = 1; k < lambdas.size(); ++k) EXPECT_NEAR(lambdas[k], 0.1 * k, 1e-9);
}

TEST(ModelEvaluation, FatalErrorEndsTheEvaluation) {
  Evaluation<Model> e;
  ASSERT_EQ(e.run(kRequestInitial), 0);
  Model::body() = [](Model::Data &, const ModelEvaluationArgs &, int32_t *) {
    modelAssert(0, "x > 0", "x must be positive");
  };
  EXPECT_EQ(e.run(kRequestDerivatives), 1);
  EXPECT_EQ(globalModelData.runStatusWord, 1);
  EXPECT_TRUE(logged("Failed condition: x > 0"));
  EXPECT_EQ(e.data.busy, 0);
  EXPECT_EQ(evaluationContextDepth(), 0);
}

TEST(ModelEvaluation, NestedCallsDuringAnEvaluation) {
  Evaluation<Model> e;
  ASSERT_EQ(e.run(kRequestInitial), 0);
  int32_t auxiliaries = 0, outputs = 0;
  Model::body() = [&](Model::Data &d, const ModelEvaluationArgs &a, int32_t *) {
    int32_t request = kRequestAuxiliaries, icall = 0;
    modelEvaluateGeneric<Model>(&d, &request, &icall, &a, &auxiliaries);
    request = kRequestOutputs;
    modelEvaluateGeneric<Model>(&d, &request, &icall, &a, &outputs);
  };
  Model::runs() = 0;
  EXPECT_EQ(e.run(kRequestDerivatives), 0);
  EXPECT_EQ(Model::runs(), 1) << "nested requests do not evaluate";
  EXPECT_EQ(auxiliaries, 0) << "an auxiliary request returns silently";
  EXPECT_EQ(outputs, 1);
}

// A nested initial evaluation that fails early hands back the outer evaluation's
// busy word and recovery point: a later fatal error still ends the outer one.
TEST(ModelEvaluation, NestedInitialEvaluationRestoresTheOuterState) {
  Evaluation<FailingModel> e;
  int32_t innerResult = 0, busyAfterInner = 0, depthAfterInner = 0;
  bool inner = false;
  FailingModel::body() = [&](FailingModel::Data &d, const ModelEvaluationArgs &a, int32_t *) {
    if (inner) return;
    inner = true;
    int32_t request = kRequestInitial, icall = 0;
    modelEvaluateGeneric<FailingModel>(&d, &request, &icall, &a, &innerResult);
    busyAfterInner = d.busy;
    depthAfterInner = evaluationContextDepth();
    modelAssertFail("after the nested evaluation");
  };
  EXPECT_EQ(e.run(kRequestEvent), 1);
  EXPECT_TRUE(innerResult == -500 || innerResult == 1) << innerResult;
  EXPECT_EQ(busyAfterInner, 1);
  EXPECT_EQ(depthAfterInner, 1);
  EXPECT_EQ(e.data.busy, 0);
  EXPECT_EQ(evaluationContextDepth(), 0);
  EXPECT_TRUE(logged("after the nested evaluation"));
}

// --- Sample operator and String slots of the generic unit text ---

TEST(GeneratedModel, SampleFiresOnItsTickAndRegistersTheNext) {
  Evaluation<Model> e;
  e.timeRecord.nextTimeEvent = 1e100;
  e.data.timeRecord = &e.timeRecord;
  e.data.eventIteration = 1;
  EXPECT_EQ(modelSample(e.data, 0.3, 0.0, 0.1, 0, 0, 1), 1);
  EXPECT_NEAR(e.timeRecord.nextTimeEvent, 0.4, 1e-15);
  e.data.eventIteration = 2;
  EXPECT_EQ(modelSample(e.data, 0.3, 0.0, 0.1, 0, 0, 1), 0) << "fires in the first iteration only";
  // A clock without a positive interval neither fires nor loops.
  for (double interval : {0.0, -0.1, std::nan("")})
    EXPECT_EQ(modelSample(e.data, 0.3, 0.0, interval, 0, 1, 1), 0);
}

TEST(GeneratedModel, StringSlotsKeepTheirBoundsAndLength) {
  FreshInstance fresh;
  ModelData &d = globalModelData;
  std::string longText(600, 'a');
  modelStringSlotSetChecked(&d, longText.c_str(), 0, 1);
  EXPECT_EQ(std::strlen(modelStringSlotGet(&d, 0)), 499u);
  EXPECT_EQ(d.discreteChanged, 1);
  EXPECT_TRUE(logged("Truncated string variable to"));
  modelStringSlotSet(&d, "kept", 1);
  EXPECT_TRUE(logged("Internal error in String handling."));
  EXPECT_STREQ(modelStringSlotGet(&d, 3), "");
  const char *texts[2] = {"a", "b"};
  int32_t dims[1] = {2};
  StringArray array{1, dims, texts};
  EXPECT_EQ(modelStringSlotsSetArray(&d, &array, 0, 0), 0);
  EXPECT_TRUE(logged("Internal error in String array handling."));
  EXPECT_EQ(std::strlen(modelStringSlotGet(&d, 0)), 499u) << "slots unchanged";
}

}  // namespace
