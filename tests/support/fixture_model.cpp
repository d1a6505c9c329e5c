#include "fixture_model.h"

#include <cstdio>
#include <cstring>

#include "integrators/integrator_api.h"
#include "runtime/block_records.h"
#include "runtime/dsuse.h"
#include "support/problems/problem.h"

namespace {

int evaluateEntry(int32_t *request, int32_t *icall, const ModelEvaluationArgs *args,
                  int32_t *ierr) {
  FixtureModel &m = FixtureModel::current();
  ++m.evaluations;
  if (m.evaluate) m.evaluate(*request, icall, *args, ierr);
  return 0;
}

int structureEntry(int32_t *iopt, int32_t *info, int32_t *sig, int32_t *dim, double *, double *x,
                   double *, double *dp, int32_t *, int32_t *, double *realVector,
                   int32_t *intVector, void **strings, int32_t *) {
  FixtureModel &m = FixtureModel::current();
  if (*iopt == 1) info[0] = m.instantiationType;
  if (*iopt == 2) {
    info[0] = m.info[0];
    if (m.info[1] != 0) info[1] = m.info[1];
    info[2] = m.info[2];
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

int dimensionsEntry(int32_t *values) {
  std::memset(values, 0, 11 * sizeof(int32_t));
  values[8] = FixtureModel::current().relationCount;
  return 0;
}

void callbackContext(void *, double *a, double *, double *, double *, int32_t lda, int32_t,
                     int32_t, double *, int32_t *, int32_t *, int32_t) {
  FixtureModel::current().jacobian = a;
  FixtureModel::current().jacobianLd = lda;
}

int32_t integerOption(int32_t key) {
  const std::map<int32_t, int32_t> &options = FixtureModel::current().integerOptions;
  auto it = options.find(key);
  return it == options.end() ? 0 : it->second;
}

double realOption(int32_t key) {
  const std::map<int32_t, double> &options = FixtureModel::current().realOptions;
  auto it = options.find(key);
  return it == options.end() ? 0.0 : it->second;
}

// The two-state model: its equations, declarations and the sizes they need.
int32_t derivativeCount(const FixtureConfig &c) {
  int32_t parts = 0;
  for (int32_t n : c.hdaeParts) parts += n;
  return parts > 2 ? parts : 2;
}

void twoStateEquations(const FixtureConfig &c, int32_t request, int32_t *icall,
                       const ModelEvaluationArgs &a, int32_t *ierr) {
  FixtureModel &m = FixtureModel::current();
  if (*icall < request) *icall = request;  // sections evaluated at this point
  const double *x = a.x, *u = a.u;
  a.derivatives[0] = -2 * x[0] + u[0];
  a.derivatives[1] = x[0] - x[1];
  for (int32_t k = 2; k < derivativeCount(c); ++k) a.derivatives[k] = 100 + k;
  a.outputs[0] = x[0] + x[1] + u[0];
  for (int32_t k = 0; k < c.relations; ++k) {
    a.crossings[2 * k] = x[0] - 0.5;
    a.crossings[2 * k + 1] = 0.5 - x[0];
  }
  if (double *j = m.jacobian) {
    const int32_t ld = m.jacobianLd;
    j[0] = -2;
    j[1] = 1;
    j[ld] = 0;
    j[ld + 1] = -1;
  }
  *ierr = m.status;
}

void twoStateDeclarations(const FixtureConfig &c, double *x) {
  BLO3SX("x1", "first state", 2, 11);
  BLO3SX("x2", "second state", 2, 12);
  BLO3SD("der(x1)", "", 7, 0);
  BLO3SD("der(x2)", "", 7, 0);
  for (int32_t i = 0; i < c.inputs; ++i) {
    const std::string &name = FixtureModel::inputNames()[i];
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

ModelInterface *installed() {
  static ModelInterface record;
  record = ModelInterface{};
  record.version = kModelInterfaceVersion;
  record.evaluate = &evaluateEntry;
  record.structure = &structureEntry;
  record.dimensions = &dimensionsEntry;
  record.modelName = "fixture";
  record.setCallbackContext = &callbackContext;
  record.integerOption = &integerOption;
  record.realOption = &realOption;
  return &record;
}

}  // namespace

FixtureModel &FixtureModel::current() {
  static FixtureModel model;
  return model;
}

const ModelInterface *FixtureModel::reset() {
  current() = FixtureModel{};
  return installed();
}

const ModelInterface *FixtureModel::twoStates(const FixtureConfig &c) {
  const ModelInterface *record = reset();
  FixtureModel &m = current();
  m.info[0] = c.modelType;
  m.info[2] = c.analyticJacobian;
  const int32_t s[8] = {2, c.inputs, 1, c.relations > 0 ? 1 : 0, 0, 0, 0, 0};
  std::memcpy(m.sig, s, sizeof s);
  m.dim[0] = 2;
  m.dim[1] = c.inputs;
  m.dim[2] = 1;
  m.dim[3] = 2 * c.relations;
  m.dim[8] = derivativeCount(c) + 1 + 0 + 2 * c.relations +
             static_cast<int32_t>(sizeof(TimeRecord) / sizeof(double));
  bool parts = false;
  for (int k = 0; k < 5; ++k) parts = parts || c.hdaeParts[k] != 0;
  if (parts) {
    for (int k = 0; k < 5; ++k) m.dim[11 + k] = c.hdaeParts[k];
  } else {
    m.dim[11] = 2;
  }
  const int32_t sections[4] = {derivativeCount(c), 1, 0, 2 * c.relations};
  std::memcpy(m.sections, sections, sizeof sections);
  m.relationCount = c.relations;
  m.declare = [c](double *x, double *, void **) { twoStateDeclarations(c, x); };
  m.evaluate = [c](int32_t request, int32_t *icall, const ModelEvaluationArgs &a, int32_t *ierr) {
    twoStateEquations(c, request, icall, a, ierr);
  };
  return record;
}

void FixtureModel::followProblem(const problems::Problem &p) {
  // A problem of one state leaves the second one at rest at 0.
  const bool oneState = p.n == 1;
  const std::vector<double> x0 = {p.x0[0], oneState ? 0.0 : p.x0[1]};
  const auto declared = declare;
  declare = [declared, x0](double *x, double *dp, void **strings) {
    declared(x, dp, strings);
    if (x != nullptr) x[0] = x0[0], x[1] = x0[1];
  };
  const OdeRhsFn rhs = p.rhs;
  const auto equations = evaluate;
  evaluate = [equations, rhs, oneState](int32_t request, int32_t *icall,
                                        const ModelEvaluationArgs &a, int32_t *ierr) {
    equations(request, icall, a, ierr);
    fint control[kControlWords] = {}, ipar = 0;
    double rpar = 0.0;
    rhs(control, a.time, a.x, a.derivatives, &rpar, &ipar);
    if (oneState) a.derivatives[1] = 0.0;
  };
}

const std::vector<std::string> &FixtureModel::inputNames() {
  static const std::vector<std::string> names = [] {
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
