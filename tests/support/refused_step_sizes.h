// The communication step sizes both bindings refuse before anything changes,
// each with the message that says what is wrong with it, for the step call
// `call` ("fmi3DoStep", "fmi2DoStep").
#pragma once
#include <cmath>
#include <string>
#include <utility>
#include <vector>

inline std::vector<std::pair<double, std::string>> refusedStepSizes(const std::string &call) {
  const std::string negative = call + ": the communication step size must not be negative";
  const std::string notANumber = call + ": the communication step size is not a number";
  return {{-0.1, negative},
          {-1e-300, negative},
          {-HUGE_VAL, negative},
          {std::nan(""), notANumber},
          {-std::nan(""), notANumber}};
}
