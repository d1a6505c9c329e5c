// Homotopy, the checked power, shape and material codes, the smooth step, the
// enumeration check and the Integer extrema.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "model/model_data.h"
#include "model/tarvane_model.h"
#include "modelica/arrays/array_alloc.h"
#include "modelica/builtin_operators.h"
#include "runtime/model_errors.h"
#include "support/fatal_error.h"
#include "support/message_capture.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class BuiltinOperators : public ::testing::Test {
 protected:
  void SetUp() override { resetEvaluationState(); }
  MessageCapture capture_;
};

TEST_F(BuiltinOperators, HomotopyBlendsOnTheActivePathWithTheAdaptiveWeight) {
  ModelData data{};
  data.lambda = 0.25;
  EXPECT_DOUBLE_EQ(HomotopyOperator(10, 2, data), 2 * 0.75 + 10 * 0.25) << "off the path: the linear blend";
  EXPECT_EQ(data.homotopyEnabled, 1) << "a model that calls homotopy may take the homotopy path";

  data.homotopyActive = 1;
  data.lambda = 0.5;
  const double w = 1e-5;  // 0.1^(10 * 0.5)
  EXPECT_NEAR(HomotopyOperator(10, 2, data), 2 * w + 10 * (1 - w), 1e-15);
  data.lambda = 0;
  EXPECT_EQ(HomotopyOperator(10, 2, data), 2);
  data.lambda = 1;
  EXPECT_EQ(HomotopyOperator(10, 2, data), 10);
}

TEST_F(BuiltinOperators, HomotopyGivesTheActualArgumentOffThePathInAFreshOrCleanedRecord) {
  EXPECT_EQ(HomotopyOperator(10, 2, globalModelData), 10) << "the model's record at load";
  auto data = std::make_unique<ModelData>();
  EXPECT_EQ(HomotopyOperator(10, 2, *data), 10);
  data->lambda = 0.4;  // a path cut short
  modelDataInit(data.get());
  EXPECT_EQ(HomotopyOperator(10, 2, *data), 10);
}

TEST_F(BuiltinOperators, CheckedPowerRefusesUndefinedPowers) {
  double value = 0;
  EXPECT_EQ(fatalErrorOf([&] { value = CheckedPower(-8, "x", 3, "y"); }), "");
  EXPECT_EQ(value, -512);
  EXPECT_EQ(fatalErrorOf([&] { value = CheckedPower(0, "x", 0.5, "y"); }), "");
  EXPECT_EQ(value, 0);

  struct Case {
    double a, b;
    std::string text;
  } failures[] = {{0, 0, "(x) ^ (y) = (0) ^ (0)"},
                  {0, -1, "(x) ^ (y) = (0) ^ (-1)"},
                  {-8, 1.0 / 3, "(x) ^ (y) = (-8) ^ (0.333333)"},
                  {-1, kNaN, "(x) ^ (y) = (-1) ^ (nan)"}};
  for (const Case &c : failures) {
    const std::string report = fatalErrorOf([&] { CheckedPower(c.a, "x", c.b, "y"); });
    EXPECT_NE(report.find("\nModel error - power: " + c.text + "\n"), std::string::npos) << report;
  }
  // Over-long operand texts are cut, never overrun.
  const std::string longText(5000, 'a');
  const std::string report = fatalErrorOf([&] { CheckedPower(0, longText.c_str(), -1, "b"); });
  EXPECT_NE(report.find("(" + std::string(400, 'a') + ") ^ (b)"), std::string::npos);
}

TEST_F(BuiltinOperators, ShapeAndMaterialCodes) {
  struct Shape {
    const char *name;
    double code;
  } shapes[] = {{"box", 101},   {"sphere", 102},       {"gearwheel", 108}, {"pipecylinder", 110},
                {"tire", 112},  {"tyre", 112},         {"Box", 200},       {"17abc", 217},
                {"xyz", 200},   {" -3", 197},          {"", 200},          {"99999999999999", 200.0 + 2147483647}};
  for (const Shape &s : shapes) EXPECT_EQ(ShapeTypeCode(s.name), s.code) << s.name;

  EXPECT_EQ(PackMaterialCode(1, 0.5, 0, 1), 9949009);
  EXPECT_EQ(PackMaterialCode(0.123, 0.456, 0.789, 0.5), 11 * 100000 + 45 * 1000 + 78 * 10 + 4);
  // Out of range fields are limited; NaN and infinities count as limits, never as
  // an undefined conversion.
  EXPECT_EQ(PackMaterialCode(-5, 7, kNaN, kInf), 0 + 99 * 1000 + 0 + 9);
}

TEST_F(BuiltinOperators, SmoothStepAndItsDerivatives) {
  EXPECT_EQ(SmoothStep(0, 1), 0.5);
  EXPECT_EQ(SmoothStep(1, 1), 1);
  EXPECT_EQ(SmoothStep(-1, 1), 0);
  EXPECT_EQ(SmoothStep(-0.5, -1), SmoothStep(0.5, 1));
  EXPECT_EQ(SmoothStep(0.5, 0), 1);

  // The derivative against central differences, also for a moving dx.
  for (double x : {-0.7, -0.2, 0.0, 0.4, 0.9}) {
    for (double dx : {1.0, -1.5}) {
      const double xd = 0.3, dxd = -0.8, h = 1e-6;
      const double numeric = (SmoothStep(x + h * xd, dx + h * dxd) - SmoothStep(x - h * xd, dx - h * dxd)) / (2 * h);
      EXPECT_NEAR(SmoothStepDer(x, dx, xd, dxd), numeric, 1e-7) << x << " " << dx;
    }
  }
  EXPECT_EQ(SmoothStepDer(1, 1, 1, 0), 0);
  EXPECT_EQ(SmoothStepDer(-2, 1, 1, 0), 0);

  // Outside the transition only the active branch counts: an infinite or undefined
  // derivative of the other one does not spoil the result.
  EXPECT_EQ(SmoothTransitionDer(1, 2, 5, 1, 3, kInf, 0, 0), 3);
  EXPECT_EQ(SmoothTransitionDer(1, 2, -5, 1, kNaN, 4, 0, 0), 4);
  const double s = SmoothStep(0.3, 1);
  EXPECT_NEAR(SmoothTransitionDer(1, 2, 0.3, 1, 3, 4, 0.5, 0), s * 3 + (1 - s) * 4 + SmoothStepDer(0.3, 1, 0.5, 0) * -1,
              1e-15);
}

TEST_F(BuiltinOperators, EnumerationCheckAndIntegerExtrema) {
  int32_t value = 0;
  EXPECT_EQ(fatalErrorOf([&] { value = EnumerationCheck(3, 3, "bad colour"); }), "");
  EXPECT_EQ(value, 3);
  for (int32_t bad : {0, 4}) {
    const std::string report = fatalErrorOf([&] { EnumerationCheck(bad, 3, "bad colour"); });
    EXPECT_NE(report.find(assertionText("bad colour", "toConvert >= 1 && toConvert <= maxEnumValue")),
              std::string::npos);
  }

  IntegerArray a = IntegerMatrixAlloc(2, 2);
  const int32_t values[] = {4, -7, 9, 0};
  for (int k = 0; k < 4; ++k) a.data[k] = values[k];
  EXPECT_EQ(IntegerArrayMax(a, 0), 9);
  EXPECT_EQ(IntegerArrayMax(a, 20), 20);
  EXPECT_EQ(IntegerArrayMin(a, 0), -7);
  EXPECT_EQ(IntegerArrayMin(IntegerVectorAlloc(0), 5), 5);
}

}  // namespace
