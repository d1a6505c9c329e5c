#include "fixture_model.h"

#include <algorithm>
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
  return std::max(parts, c.states);
}

// The name of state k (from 0), or of its derivative, for the states from x3 on
// (the texts outlive the declaration store, which keeps them).
const std::string &laterStateName(int32_t k, bool derivative) {
  static std::vector<std::string> names;  // "xk", "der(xk)", by k
  while (static_cast<int32_t>(names.size()) <= 2 * k + 1) {
    const std::string x = "x" + std::to_string(names.size() / 2 + 1);
    names.push_back(x);
    names.push_back("der(" + x + ")");
  }
  return names[static_cast<size_t>(2 * k + (derivative ? 1 : 0))];
}

void twoStateEquations(const FixtureConfig &c, int32_t request, int32_t *icall,
                       const ModelEvaluationArgs &a, int32_t *ierr) {
  FixtureModel &m = FixtureModel::current();
  if (*icall < request) *icall = request;  // sections evaluated at this point
  const double *x = a.x, *u = a.u;
  a.derivatives[0] = -2 * x[0] + u[0];
  a.derivatives[1] = x[0] - x[1];
  for (int32_t k = 2; k < c.states; ++k) a.derivatives[k] = 0.0;
  for (int32_t k = std::max(2, c.states); k < derivativeCount(c); ++k) a.derivatives[k] = 100 + k;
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
  for (int32_t k = 2; k < c.states; ++k) {
    const std::string &name = laterStateName(k, false);
    BLO3SX(name.c_str(), "", static_cast<ftnlen>(name.size()), 0);
  }
  BLO3SD("der(x1)", "", 7, 0);
  BLO3SD("der(x2)", "", 7, 0);
  for (int32_t k = 2; k < c.states; ++k) {
    const std::string &name = laterStateName(k, true);
    BLO3SD(name.c_str(), "", static_cast<ftnlen>(name.size()), 0);
  }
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
    std::fill(x + 2, x + c.states, 0.0);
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
  const int32_t s[8] = {c.states, c.inputs, 1, c.relations > 0 ? 1 : 0, 0, 0, 0, 0};
  std::memcpy(m.sig, s, sizeof s);
  m.dim[0] = c.states;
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
    m.dim[11] = c.states;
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

void FixtureModel::followProblem(const problems::Problem &p, const std::vector<double> &scale) {
  // A problem of fewer states leaves the others at rest at 0.
  const int32_t states = dim[0];
  const fint n = std::min<fint>(p.n, states);
  std::vector<double> factor(static_cast<size_t>(n), 1.0);
  std::copy_n(scale.begin(), std::min<size_t>(scale.size(), factor.size()), factor.begin());
  std::vector<double> x0(static_cast<size_t>(states), 0.0);
  for (fint k = 0; k < n; ++k) x0[k] = factor[k] * p.x0[k];
  const auto declared = declare;
  declare = [declared, x0](double *x, double *dp, void **strings) {
    declared(x, dp, strings);
    if (x != nullptr) std::copy(x0.begin(), x0.end(), x);
  };
  const OdeRhsFn rhs = p.rhs;
  const auto equations = evaluate;
  evaluate = [equations, rhs, n, states, factor](int32_t request, int32_t *icall,
                                                 const ModelEvaluationArgs &a, int32_t *ierr) {
    equations(request, icall, a, ierr);
    fint control[kControlWords] = {}, ipar = 0;
    double rpar = 0.0;
    std::vector<double> v(a.x, a.x + n);
    for (fint k = 0; k < n; ++k) v[k] /= factor[k];
    rhs(control, a.time, v.data(), a.derivatives, &rpar, &ipar);
    for (fint k = 0; k < n; ++k) a.derivatives[k] *= factor[k];
    std::fill(a.derivatives + n, a.derivatives + states, 0.0);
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
