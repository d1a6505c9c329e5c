// A small scriptable model behind the DSblock interface, for the paths the tarvane
// model cannot reach: its structure entry answers with configured INFO, SIG and
// DIM and declares what the test asks; its evaluation entry runs a test function.
#pragma once
#include <cstring>
#include <functional>

#include "model/model_interface.h"
#include "runtime/block_records.h"

struct FixtureModel {
  int32_t instantiationType = 0;
  int32_t info[3] = {};
  int32_t sig[8] = {};
  int32_t dim[20] = {};
  int32_t sections[4] = {};
  std::function<void(double *x, double *dp, void **strings)> declare;
  std::function<void(int32_t request, int32_t *icall, const ModelEvaluationArgs &, int32_t *ierr)>
      evaluate;
  int32_t evaluations = 0;

  static FixtureModel &current() {
    static FixtureModel model;
    return model;
  }
  // The interface record of the fixture, configured afresh.
  static ModelInterface *reset() {
    current() = FixtureModel{};
    static ModelInterface record;
    record = ModelInterface{};
    record.version = kModelInterfaceVersion;
    record.evaluate = &FixtureModel::evaluateEntry;
    record.structure = &FixtureModel::structureEntry;
    record.dimensions = &FixtureModel::dimensionsEntry;
    record.modelName = "fixture";
    return &record;
  }

 private:
  static int evaluateEntry(int32_t *request, int32_t *icall, const ModelEvaluationArgs *args,
                           int32_t *ierr) {
    FixtureModel &m = current();
    ++m.evaluations;
    if (m.evaluate) m.evaluate(*request, icall, *args, ierr);
    return 0;
  }
  static int structureEntry(int32_t *iopt, int32_t *info, int32_t *sig, int32_t *dim, double *,
                            double *x, double *, double *dp, int32_t *, int32_t *,
                            double *realVector, int32_t *intVector, void **strings, int32_t *) {
    FixtureModel &m = current();
    if (*iopt == 1) info[0] = m.instantiationType;
    if (*iopt == 2) {
      std::memcpy(info, m.info, sizeof m.info);
      std::memcpy(sig, m.sig, sizeof m.sig);
      std::memcpy(dim, m.dim, sizeof m.dim);
    }
    if (*iopt == 3) {
      int32_t offset = 0;
      for (int k = 0; k < 4; ++k) offset += intVector[k] = m.sections[k];
      reinterpret_cast<TimeRecord *>(realVector + offset)->stepFactor = 1.0;
      if (m.declare) m.declare(x, dp, strings);
    }
    return 0;
  }
  static int dimensionsEntry(int32_t *values) {
    std::memset(values, 0, 11 * sizeof(int32_t));
    return 0;
  }
};
