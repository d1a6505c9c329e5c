// A small fixture model behind the DSblock interface, declared into a fresh
// current instance through the driver set-up, with every text the instance prints
// kept for the test.
//
// The model: two states with
//   der(x1) = -2 x1 + u1,   der(x2) = x1 - x2,   y = x1 + x2 + u1,
// start values x1 = 1, x2 = 2, and per relation the crossing pair (x1 - 0.5,
// 0.5 - x1). An HDAE fixture has further derivative-section values 100 + k
// standing for its algebraic parts. Its kind, relations, inputs, the status its evaluations post and its
// options are set per test.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/driver_setup.h"
#include "files/diagnostics.h"
#include "model/model_data.h"
#include "model/tarvane_model.h"
#include "runtime/block_records.h"
#include "runtime/declaration_store.h"
#include "runtime/dsuse.h"
#include "runtime/instance.h"
#include "runtime/numbered_messages.h"
#include "runtime/typed_storage.h"

struct FixtureConfig {
  int32_t modelType = 0;   // INFO(1) of the block: 0 ODE, 1 DAE, 2 HDAE, 3 inline
  int32_t relations = 0;   // two crossing values each
  int32_t inputs = 1;
  int32_t hdaeParts[5] = {0, 0, 0, 0, 0};  // DIM(12..16); zero: two named states
  int32_t analyticJacobian = 0;
  int32_t stiff = 0;       // block integer option 3
};

struct FixtureModel {
  static FixtureConfig &config() {
    static FixtureConfig c;
    return c;
  }
  // Declared names must outlive the declaration store, which keeps the texts.
  static const std::vector<std::string> &inputNames() {
    static std::vector<std::string> names = [] {
      std::vector<std::string> all;
      for (int i = 1; i <= 200; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "input_signal_number_%03d", i);
        all.push_back(name);
      }
      return all;
    }();
    return names;
  }
  static int32_t &status() {  // posted by every evaluation
    static int32_t s = 0;
    return s;
  }
  static int32_t &evaluations() {
    static int32_t n = 0;
    return n;
  }
  static std::map<int32_t, int32_t> &integerOptions() {
    static std::map<int32_t, int32_t> m;
    return m;
  }
  static std::map<int32_t, double> &realOptions() {
    static std::map<int32_t, double> m;
    return m;
  }
  static double *&jacobian() {  // A of the current Jacobian evaluation
    static double *a = nullptr;
    return a;
  }
  static int32_t &jacobianLd() {
    static int32_t ld = 0;
    return ld;
  }

  static int32_t derivativeCount() {
    int32_t parts = 0;
    for (int32_t n : config().hdaeParts) parts += n;
    return parts > 2 ? parts : 2;
  }
  static int32_t realWorkLength() {
    return derivativeCount() + 1 + 0 + 2 * config().relations +
           static_cast<int32_t>(sizeof(TimeRecord) / sizeof(double));
  }

  static int structure(int32_t *iopt, int32_t *info, int32_t *sig, int32_t *dim, double *,
                       double *x, double *, double *, int32_t *, int32_t *, double *realVector,
                       int32_t *intVector, void **, int32_t *) {
    const FixtureConfig &c = config();
    if (*iopt == 2) {
      info[0] = c.modelType;
      info[2] = c.analyticJacobian;
      const int32_t s[8] = {2, c.inputs, 1, c.relations > 0 ? 1 : 0, 0, 0, 0, 0};
      std::memcpy(sig, s, sizeof s);
      std::memset(dim, 0, 20 * sizeof(int32_t));
      dim[0] = 2;
      dim[1] = c.inputs;
      dim[2] = 1;
      dim[3] = 2 * c.relations;
      dim[8] = realWorkLength();
      bool parts = false;
      for (int k = 0; k < 5; ++k) parts = parts || c.hdaeParts[k] != 0;
      if (parts) {
        for (int k = 0; k < 5; ++k) dim[11 + k] = c.hdaeParts[k];
      } else {
        dim[11] = 2;
      }
    } else if (*iopt == 3) {
      const int32_t sections[4] = {derivativeCount(), 1, 0, 2 * config().relations};
      std::memcpy(intVector, sections, sizeof sections);
      TimeRecord *timeRecord =
          reinterpret_cast<TimeRecord *>(realVector + derivativeCount() + 1 + 2 * c.relations);
      *timeRecord = TimeRecord{0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
      reinterpret_cast<SettingsRecord *>(intVector + 4)->inlineIntegration = 0;
      BLO3SX("x1", "first state", 2, 11);
      BLO3SX("x2", "second state", 2, 12);
      BLO3SD("der(x1)", "", 7, 0);
      BLO3SD("der(x2)", "", 7, 0);
      for (int32_t i = 0; i < c.inputs; ++i) {
        const std::string &name = inputNames()[i];
        BLO3SU(name.c_str(), "", static_cast<ftnlen>(name.size()), 0);
      }
      BLO3SY("y", "output", 1, 6);
      if (c.stiff != 0) {
        const int32_t type = 3, value = 1;
        BLO3DI(&type, &value);
      }
      if (x != nullptr) {
        x[0] = 1.0;
        x[1] = 2.0;
      }
    }
    return 0;
  }

  static int evaluate(int32_t *request, int32_t *icall, const ModelEvaluationArgs *a,
                      int32_t *ierr) {
    ++evaluations();
    if (*icall < *request) *icall = *request;  // sections evaluated at this point
    const double *x = a->x, *u = a->u;
    a->derivatives[0] = -2 * x[0] + u[0];
    a->derivatives[1] = x[0] - x[1];
    for (int32_t k = 2; k < derivativeCount(); ++k) a->derivatives[k] = 100 + k;
    a->outputs[0] = x[0] + x[1] + u[0];
    for (int32_t k = 0; k < config().relations; ++k) {
      a->crossings[2 * k] = x[0] - 0.5;
      a->crossings[2 * k + 1] = 0.5 - x[0];
    }
    if (double *j = jacobian()) {
      const int32_t ld = jacobianLd();
      j[0] = -2;
      j[1] = 1;
      j[ld] = 0;
      j[ld + 1] = -1;
    }
    *ierr = status();
    return 0;
  }

  static int dimensions(int32_t *values) {
    std::memset(values, 0, 11 * sizeof(int32_t));
    values[8] = config().relations;
    return 0;
  }

  static void callbackContext(void *, double *a, double *, double *, double *, int32_t lda,
                              int32_t, int32_t, double *, int32_t *, int32_t *, int32_t) {
    jacobian() = a;
    jacobianLd() = lda;
  }

  static int32_t integerOption(int32_t key) {
    auto it = integerOptions().find(key);
    return it == integerOptions().end() ? 0 : it->second;
  }
  static double realOption(int32_t key) {
    auto it = realOptions().find(key);
    return it == realOptions().end() ? 0.0 : it->second;
  }

  static ModelInterface interface() {
    ModelInterface m{};
    m.version = kModelInterfaceVersion;
    m.evaluate = &FixtureModel::evaluate;
    m.structure = &FixtureModel::structure;
    m.dimensions = &FixtureModel::dimensions;
    m.modelName = "fixture";
    m.setCallbackContext = &FixtureModel::callbackContext;
    m.integerOption = &FixtureModel::integerOption;
    m.realOption = &FixtureModel::realOption;
    return m;
  }
};

struct Logged {
  int32_t level;
  std::string text;
};

// A fresh embedded instance made current, holding the fixture model.
class DriverFixture {
 public:
  explicit DriverFixture(const FixtureConfig &config = FixtureConfig{}) {
    FixtureModel::config() = config;
    FixtureModel::status() = 0;
    FixtureModel::evaluations() = 0;
    FixtureModel::integerOptions().clear();
    FixtureModel::realOptions().clear();
    FixtureModel::jacobian() = nullptr;
    resetModelData();
    record_ = static_cast<dsInstance *>(std::calloc(1, sizeof(dsInstance)));
    currentInstance = record_;
    dsInstanceDefaults(1);
    record_->messageFunction = &DriverFixture::capture;
    record_->model = FixtureModel::interface();
    log().clear();
  }
  ~DriverFixture() {
    currentInstance = record_;
    if (initialized_) {
      aadsFree();
      declareSignalsFree();
      initialRowsFree();
    }
    dsDiagClose();
    currentInstance = nullptr;
    std::free(record_);
    resetModelData();
  }
  DriverFixture(const DriverFixture &) = delete;
  DriverFixture &operator=(const DriverFixture &) = delete;

  // Declares the model through the driver set-up; the result is its status.
  int32_t init() {
    const int32_t block = 1, mode = kDsuseStoreForward;
    int32_t status = -1;
    aadsInit(&block, &mode, "++++", &status, 4);
    initialized_ = true;
    return status;
  }

  dsInstance &record() { return *record_; }
  DriverState &driver() { return record_->driver; }
  DriverSettings &settings() { return record_->settings; }
  double *real(dsIndex index) { return dsRealStorage(index); }
  int32_t *integer(dsIndex index) { return dsIntegerStorage(index); }

  static std::vector<Logged> &log() {
    static std::vector<Logged> all;
    return all;
  }
  static std::string text() {
    std::string all;
    for (const Logged &m : log()) all += m.text;
    return all;
  }
  // The fixed part of a driver message text: everything before its first value
  // or line break, which tells the numbers apart.
  static std::string stem(int32_t number) {
    const std::string full = kDserrsTexts[number];
    return full.substr(0, full.find_first_of("%\n"));
  }
  // Whether driver message `number` was printed, and at which level (-1: not).
  static int32_t levelOf(int32_t number) {
    const std::string s = stem(number);
    const std::vector<Logged> &all = log();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].text.rfind(s, 0) != 0) continue;
      // Warnings and errors arrive after their header.
      if (i > 0 && all[i - 1].text.find("Warning message") != std::string::npos) return 1;
      if (i > 0 && all[i - 1].text.find("Error message") != std::string::npos) return 2;
      return 0;
    }
    return -1;
  }

 private:
  static int capture(int32_t level, const char *text) {
    log().push_back({level, text != nullptr ? text : ""});
    return 0;
  }
  static void resetModelData() {
    modelDataInit(&globalModelData);
    globalModelData = ModelData{};
  }
  dsInstance *record_;
  bool initialized_ = false;
};
