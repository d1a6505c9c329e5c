// The FMI 3.0 export layer on its own: the binding's globals are set directly and
// the entry table points at fakes whose results the tests choose, so every mode
// check, mapping and message of the exports can be reached without a simulation.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmi/fmi3/fmi3_api.h"
#include "fmi/fmi3/fmi3_binding.h"

struct LoggedMessage {
  fmi3Status status;
  std::string category;
  std::string text;
};

// What the fake entries were asked and what they answer.
struct FakeRuntime {
  std::vector<LoggedMessage> log;
  int32_t initializeResult = 1;
  int initializeCalls = 0;
  int32_t realsResult = 0;
  double realValue = 0.0;     // value every getReals element receives
  int getRealsCalls = 0;
  std::vector<double> setValues;  // values handed to setReals
  int32_t stepResult = 2;
  double stepTarget = 0.0;
  double stepLength = -1.0;
  int32_t stepEventFlagOut = 0;
  int32_t terminateResult = 0;
  int32_t resetResult = 1;
  int32_t freeStepFlags = -1;
  int32_t freeResult = 0;  // 3: the run-time keeps the record
  int32_t serializeResult = 0;
  ExperimentRecord experiment{};
  MethodRecord method{};
  const char *stringValue = "text";
};
extern FakeRuntime fake;

class ExportLayer : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The texts logged since the last call, in order.
  std::vector<std::string> texts();
  // Puts the binding into a mode with the fakes installed.
  void enterMode(uint32_t mode) { fmi3Binding.FmuMode = mode; }

  fmi3Instance instance = reinterpret_cast<fmi3Instance>(0x1000);
};
