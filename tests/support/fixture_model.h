// One scriptable model behind the DSblock interface, for the paths the tarvane
// model cannot reach.
//
// Its structure entry answers with the scripted INFO, SIG and DIM, writes the
// section counts, sets the TimeRecord's step factor to 1 and runs the script's
// declarations; its evaluation entry counts the evaluation and runs the script's
// function; its options come from two maps; the Jacobian area the run-time hands
// over through the callback context is kept for the evaluation to fill.
//
// Entries have no context, so there is one model per process: `reset()` starts a
// blank script, `twoStates(config)` the model of the driver tests:
//   der(x1) = -2 x1 + u1,   der(x2) = x1 - x2,   y = x1 + x2 + u1,
// start values x1 = 1, x2 = 2, and per relation the crossing pair (x1 - 0.5,
// 0.5 - x1); an HDAE configuration has further derivative-section values 100 + k
// standing for its algebraic parts. Each returns the interface record to install
// (a static record, valid until the next call). `followProblem(p)` then makes
// the states follow an ODE problem of support/problems.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/model_interface.h"

namespace problems {
struct Problem;
}

// What twoStates() builds.
struct FixtureConfig {
  int32_t modelType = 0;   // INFO(1) of the block: 0 ODE, 1 DAE, 2 HDAE, 3 inline
  int32_t relations = 0;   // two crossing values each
  int32_t inputs = 1;      // at most 200
  int32_t hdaeParts[5] = {0, 0, 0, 0, 0};  // DIM(12..16); zero: two named states
  int32_t analyticJacobian = 0;
  int32_t stiff = 0;       // block integer option 3
  int32_t states = 2;      // without HDAE parts: x3 onwards at rest at 0
};

struct FixtureModel {
  // The script.
  int32_t instantiationType = 0;  // INFO(1) answered to iopt 1
  // Answered to iopt 2; INFO(2) (step events) stays as the run-time set it
  // unless the script sets it.
  int32_t info[3] = {};
  int32_t sig[8] = {};
  int32_t dim[20] = {};
  int32_t sections[4] = {};       // iopt 3: derivatives, outputs, auxiliaries, crossings
  int32_t relationCount = 0;      // value 9 of the dimensions entry
  std::function<void(double *x, double *dp, void **strings)> declare;  // iopt 3
  std::function<void(int32_t request, int32_t *icall, const ModelEvaluationArgs &, int32_t *ierr)>
      evaluate;
  std::map<int32_t, int32_t> integerOptions;
  std::map<int32_t, double> realOptions;
  int32_t status = 0;  // the status every evaluation of twoStates() posts

  // What the run-time did.
  int32_t evaluations = 0;
  double *jacobian = nullptr;  // A of the current Jacobian evaluation, or null
  int32_t jacobianLd = 0;

  static FixtureModel &current();
  static const ModelInterface *reset();
  static const ModelInterface *twoStates(const FixtureConfig &config = FixtureConfig{});

  // The states follow the problem's equations (a problem with a right-hand side
  // and at most as many states as the model): the declarations start them at its
  // x0, and every evaluation, after the script's own, sets their derivatives from
  // its right-hand side. States the problem lacks rest at 0. With `scale`, state
  // k is scale[k] times the problem's (1 beyond its end).
  void followProblem(const problems::Problem &p, const std::vector<double> &scale = {});

  // The input names twoStates() declares (they outlive the declaration store,
  // which keeps the texts).
  static const std::vector<std::string> &inputNames();
};
