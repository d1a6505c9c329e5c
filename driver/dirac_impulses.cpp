// Dirac impulses: the entries generated code calls while the model is evaluated,
// and the handler that turns the recorded impulses into state jumps.
//
// Edge impulses are integrated through their pulse by step doubling with a
// Richardson correction. Positive and symmetric impulses use the matrix method: M
// (state jump per unit impulse) and N1, N2 (sensitivities of v1 and v2 to the
// states) are measured by perturbation, and the impulse strengths solve
// (N1*M) lambda = v2 - v1, with positive impulses kept non-negative.
#include <cmath>
#include <cstring>
#include <vector>

#include "driver/dirac_impulses.h"
#include "driver/tool_link.h"
#include "model/model_interface.h"
#include "runtime/blas_lapack.h"
#include "runtime/c_locale.h"
#include "runtime/instance.h"
#include "runtime/model_errors.h"

namespace {

// Condition states of an impulse.
constexpr int32_t kNone = 0;
constexpr int32_t kPositive = 1;
constexpr int32_t kSymmetric = 2;
constexpr int32_t kEdgeLeaving = 3;
constexpr int32_t kEdgeEntering = 4;

// Step doubling of edge impulses stops once the step count exceeds this.
constexpr int32_t kMaxDoublingSteps = 32;

DiracState &dirac() { return dsCurrentRecord()->dirac; }

void trace(const char *text) {
  if (dirac().debug) modelLogText(text);
}

template <class... Args>
void tracef(const char *format, Args... args) {
  if (!dirac().debug) return;
  char line[300];
  locSprintf(line, format, args...);
  modelLogText(line);
}

void traceVector(const char *name, const double *values, int32_t n) {
  if (dirac().debug) modelLogArray(name, values, n);
}

// The fatal checks of the entries: a legal index and initialized memory.
[[noreturn]] void failImpulses(const char *assertion, const char *message) {
  modelLogText(assertion);
  int32_t failed = 0;
  dsToolFail(&failed);
  modelAssertFail(message);
}

// The state of impulse index while the handling runs, or null when the entries
// must do nothing.
bool checkedEntry(int32_t index) {
  DiracState &d = dirac();
  if (!d.active) return false;
  if (index < 0 || index >= d.count)
    failImpulses("Assertion failed: impulseNr>=0 && impulseNr<Qorvex_totalImpulses",
                 "Legal impulseNr");
  if (d.condition == nullptr) failImpulses("Assertion failed: condv!=0", "Initialized Impulses");
  return true;
}

// One model evaluation of the state derivatives at the handler's point.
void evaluate(const ModelEvaluationArgs *args) {
  dsInstance *rec = dsCurrentRecord();
  if (rec->model.evaluate == nullptr) return;
  int32_t request = 2;
  int32_t icall = 0;
  int32_t status = 0;
  rec->model.evaluate(&request, &icall, args, &status);
}

double impulseEntry(int32_t condition, double v1, double v2, int32_t index, int32_t kind) {
  if (!checkedEntry(index)) return 0;
  DiracState &d = dirac();
  if (!d.measuringN) d.condition[index] = condition ? kind : kNone;
  if (d.condition[index] == kNone) return 0;
  d.previousCondition[index] = kind;
  d.v1[index] = v1;
  d.v2[index] = v2;
  if (index == d.perturbedImpulse) {
    d.hit = 1;
    return kDiracPulse;
  }
  return 0;
}

int32_t edgeState(int32_t entering) { return entering ? kEdgeEntering : kEdgeLeaving; }

// Whether the edge of impulse index has not been taken over yet; marks it while
// the handling runs.
bool edgePending(int32_t entering, int32_t index) {
  DiracState &d = dirac();
  bool inRange = index >= 0 && index < d.count && d.previousCondition != nullptr;
  if (d.active) checkedEntry(index);
  bool pending = inRange && d.previousCondition[index] != edgeState(entering);
  if (pending && d.active) d.condition[index] = edgeState(entering);
  return pending;
}

// x += sum over the listed impulses j of lambda_j * M[j] (those that apply).
void addJumps(double *x, const double *lambda, const double *M, int32_t count, int32_t nx,
              const std::vector<char> &apply) {
  for (int32_t j = 0; j < count; ++j) {
    if (!apply[j] || lambda[j] == 0) continue;
    for (int32_t k = 0; k < nx; ++k) x[k] += lambda[j] * M[j * nx + k];
  }
}

// Edge impulses by step doubling; returns 1 after an integration.
int32_t handleEdges(const ModelEvaluationArgs *args, int32_t noEdge) {
  DiracState &d = dirac();
  int32_t nx = d.nx;
  double *x = args->x;
  double *xd = args->derivatives;
  int32_t edges = 0;
  bool jump = false;
  for (int32_t i = 0; i < d.count; ++i) {
    if (d.condition[i] != kEdgeLeaving && d.condition[i] != kEdgeEntering) continue;
    ++edges;
    tracef("DiracImpulse size=%g edge=%s", d.v2[i],
           d.condition[i] == kEdgeEntering ? "entering" : "leaving");
    if (d.v2[i] != 0) jump = true;
  }
  int32_t result = 0;
  if (jump && !noEdge && nx > 0) {
    memcpy(d.x0, x, sizeof(double) * nx);
    memcpy(d.xd0, xd, sizeof(double) * nx);
    d.insidePulse = 1;
    evaluate(args);
    for (int32_t k = 0; k < nx; ++k) {
      d.dxd[k] = xd[k] - d.xd0[k];
      d.coarse[k] = d.dxd[k] / kDiracPulse + x[k];
    }
    for (int32_t steps = 2;; steps *= 2) {
      double width = steps * kDiracPulse;
      for (int32_t s = 0; s < steps; ++s) {
        d.pulseFraction = static_cast<double>(s) / steps;
        if (s == 0) {
          for (int32_t k = 0; k < nx; ++k) x[k] = d.dxd[k] / width + d.x0[k];
          continue;
        }
        d.insidePulse = 0;
        evaluate(args);
        memcpy(d.xd0, xd, sizeof(double) * nx);
        d.insidePulse = 1;
        evaluate(args);
        for (int32_t k = 0; k < nx; ++k) x[k] += (xd[k] - d.xd0[k]) / width;
      }
      double change = 0;
      for (int32_t k = 0; k < nx; ++k) change += std::fabs(x[k] - d.coarse[k]);
      if (change < kDiracPulse || steps > kMaxDoublingSteps) {
        for (int32_t k = 0; k < nx; ++k) x[k] = 2 * x[k] - d.coarse[k];
        tracef("Handled dirac impulses by %d steps", steps);
        result = 1;
        break;
      }
      memcpy(d.coarse, x, sizeof(double) * nx);
    }
    d.insidePulse = 0;
  }
  if (edges > 0) DiracUpdateState();
  return result;
}

// Positive (and mixed) impulses: projected sweeps, then the full solve when they
// do not settle. Returns the number of state elements changed.
int32_t handlePositive(const ModelEvaluationArgs *args, int32_t m, const std::vector<char> &symmetric) {
  DiracState &d = dirac();
  int32_t nx = d.nx;
  double *x = args->x;
  std::vector<double> before(x, x + nx);
  bool settled = false;
  for (int32_t sweep = 0; sweep < 2 * m && !settled; ++sweep) {
    settled = true;
    for (int32_t j = 0; j < m; ++j) d.lambda[j] = 0;
    for (int32_t step = 0; step < m; ++step) {
      int32_t j = sweep % 2 == 0 ? step : m - 1 - step;
      double diagonal = d.N1M[j + j * m];
      if (diagonal == 0) continue;  // this impulse does not move its own v1
      double lambda = -(d.v1List[j] - d.v2List[j]) / diagonal;
      if (!symmetric[j] && lambda < 0) lambda = 0;
      d.lambda[j] = lambda;
      if (lambda == 0) continue;
      settled = false;
      for (int32_t k = 0; k < nx; ++k) x[k] += lambda * d.M[j * nx + k];
      for (int32_t i = 0; i < m; ++i) {
        d.v1List[i] += lambda * d.N1M[i + j * m];
        d.v2List[i] += lambda * d.N2M[i + j * m];
      }
    }
  }
  if (!settled) {
    for (int32_t j = 0; j < m; ++j) d.lambda[j] = d.v2List[j] - d.v1List[j];
    traceVector("v2-v1", d.lambda, m);
    int32_t info = DiracSolve(d.lambda, d.N1M, m);
    if (info != 0) {
      modelLogNameInt(" Error solving Impulse-System!", info);
    } else {
      traceVector("Lambda", d.lambda, m);
      std::vector<char> apply(m, 0);
      for (int32_t j = 0; j < m; ++j) {
        apply[j] = symmetric[j] || d.lambda[j] > 0;
        if (!apply[j]) modelLogText("Negative Impulses ignored!");
      }
      addJumps(x, d.lambda, d.M, m, nx, apply);
      traceVector("X___", x, nx);
    }
  }
  int32_t changed = 0;
  for (int32_t k = 0; k < nx; ++k)
    if (x[k] != before[k]) ++changed;
  return changed;
}

// Refreshes the listed v1 and v2 from the entries' latest values.
void refreshLists(const std::vector<int32_t> &listed) {
  DiracState &d = dirac();
  for (size_t j = 0; j < listed.size(); ++j) {
    d.v1List[j] = d.v1[listed[j]];
    d.v2List[j] = d.v2[listed[j]];
  }
}

// Symmetric impulses only: the jump integrated along its path with step doubling.
void handleSymmetric(const ModelEvaluationArgs *args, const std::vector<int32_t> &listed) {
  DiracState &d = dirac();
  int32_t nx = d.nx;
  int32_t m = static_cast<int32_t>(listed.size());
  double *x = args->x;
  double *xd = args->derivatives;
  std::vector<char> all(m, 1);
  for (int32_t j = 0; j < m; ++j) d.lambda[j] = -d.v1List[j];
  traceVector("-v1", d.lambda, m);
  int32_t info = DiracSolve(d.lambda, d.N1M, m);
  if (info != 0) {
    // Without a solution the states stay as they are.
    modelLogNameInt(" Error solving Impulse-System!", info);
    return;
  }
  memcpy(d.x0, x, sizeof(double) * nx);
  addJumps(x, d.lambda, d.M, m, nx, all);
  memcpy(d.coarse, x, sizeof(double) * nx);
  std::vector<double> delta(m);
  for (int32_t q = 2;; q *= 2) {
    if (d.debug) modelLogNameInt("Integrating symmetric with #steps=", q);
    memcpy(x, d.x0, sizeof(double) * nx);
    for (int32_t r = 0; r < q; ++r) {
      evaluate(args);
      memcpy(d.xd0, xd, sizeof(double) * nx);
      DiracCalcM(d.M, d.xd0, d.count, nx, r >= 1, 1.0 / q, args);
      memcpy(x, d.x0, sizeof(double) * nx);
      addJumps(x, d.lambda, d.M, m, nx, all);
    }
    evaluate(args);
    refreshLists(listed);
    double residual = 0;
    for (int32_t j = 0; j < m; ++j) residual += std::fabs(d.v1List[j]);
    if (d.debug) modelLogReal("Residual:", residual);
    double total = residual;
    for (int32_t k = 0; k < nx; ++k) total += std::fabs(x[k] - d.coarse[k]);
    memcpy(d.coarse, x, sizeof(double) * nx);
    traceVector("X+", x, nx);
    if (d.debug) modelLogReal("Error:", total);
    if (total < kDiracPulse || q > kMaxDoublingSteps) return;
    DiracCalcN(d.N1, nullptr, d.v1List, nullptr, nx, d.count, m, args);
    DiracCalcN1M(d.N1M, d.N1, d.M, m, nx);
    for (int32_t j = 0; j < m; ++j) delta[j] = d.v1List[j];
    info = DiracSolve(delta.data(), d.N1M, m);
    if (info != 0) {
      modelLogNameInt(" Error solving Impulse-System!", info);
      return;
    }
    for (int32_t j = 0; j < m; ++j) d.lambda[j] -= delta[j];
  }
}

}  // namespace

void DiracInit(int32_t n, int32_t debug, double *realMemory, int32_t *intMemory) {
  DiracState &d = dirac();
  d.debug = debug;
  if (n == 0) return;
  d.setupCount += 1;
  d.count = n;
  if (d.v1 == nullptr) {
    trace("Allocating memory for impulse");
    dsInstance *rec = dsCurrentRecord();
    int32_t dims[16] = {0};
    if (rec->model.dimensions != nullptr) rec->model.dimensions(dims);
    d.nx = dims[0] > 0 ? dims[0] : 0;
    if (realMemory == nullptr) failImpulses("Assertion failed: Impulsev1!=0", "Memory for Impulses");
    if (intMemory == nullptr) failImpulses("Assertion failed: condv!=0", "Memory for Impulses");
    int64_t nx = d.nx;
    double *p = realMemory;
    d.v1 = p; p += n;
    d.v2 = p; p += n;
    d.v1List = p; p += n;
    d.v2List = p; p += n;
    d.lambda = p; p += n;
    d.xd0 = p; p += nx;
    d.dxd = p; p += nx;
    d.x0 = p; p += nx;
    d.coarse = p; p += nx;
    d.M = p; p += n * nx;
    d.N1 = p; p += n * nx;
    d.N2 = p; p += n * nx;
    d.N1M = p; p += static_cast<int64_t>(n) * n;
    d.N2M = p;
    d.condition = intMemory;
    d.previousCondition = intMemory + n;
    d.symmetric = intMemory + 2 * static_cast<int64_t>(n);
    d.pivots = intMemory + 3 * static_cast<int64_t>(n);
    for (int32_t i = 0; i < n; ++i) d.previousCondition[i] = kNone;
  }
  if (!d.measuringN)
    for (int32_t i = 0; i < n; ++i) d.condition[i] = kNone;
}

double DiracPositiveImpulse(int32_t condition, double v1, double v2, int32_t index) {
  return impulseEntry(condition, v1, v2, index, kPositive);
}

double DiracSymmetricImpulse(int32_t condition, double v1, int32_t index) {
  return impulseEntry(condition, v1, 0.0, index, kSymmetric);
}

double DiracEdgeImpulse(int32_t entering, double valueEntering, double valueLeaving,
                        int32_t index) {
  if (!checkedEntry(index)) return 0;
  DiracState &d = dirac();
  if (d.previousCondition[index] == edgeState(entering)) return 0;
  d.condition[index] = edgeState(entering);
  double value = entering ? valueEntering : valueLeaving;
  d.v2[index] = value;
  if (!d.insidePulse) return 0;
  d.hit = 1;
  return value * kDiracPulse;
}

double DiracIntegral(int32_t entering, double preValue, double postValue, int32_t index) {
  if (!edgePending(entering, index)) return entering ? preValue : postValue;
  DiracState &d = dirac();
  double e = d.pulseFraction;
  tracef("Dirac Integral %d PreVal %g fraction %g", index, preValue, e);
  return (1 - e) * (entering ? postValue : preValue) + e * (entering ? preValue : postValue);
}

double DiracJumpRest(int32_t entering, double a, double b, int32_t index) {
  if (!edgePending(entering, index)) return 0;
  return (1 - dirac().pulseFraction) * (entering ? a : b);
}

void DiracUpdateState() {
  DiracState &d = dirac();
  trace("Called DiracUpdateState");
  for (int32_t i = 0; i < d.count && d.condition != nullptr; ++i) {
    if (d.condition[i] != kEdgeLeaving && d.condition[i] != kEdgeEntering) continue;
    tracef("Updating Dirac %d to %d", i, d.condition[i]);
    d.previousCondition[i] = d.condition[i];
  }
  d.pulseFraction = 0;
}

int32_t diracSetUp() {
  const DiracState &d = dirac();
  return d.count > 0 && d.condition != nullptr ? 1 : 0;
}

void DiracCalcM(double *M, const double *xd0, int32_t n, int32_t nx, int32_t accumulate,
                double weight, const ModelEvaluationArgs *args) {
  DiracState &d = dirac();
  const double *xd = args->derivatives;
  int32_t row = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (d.condition[i] == kNone) continue;
    d.perturbedImpulse = i;
    d.hit = 0;
    evaluate(args);
    if (!d.hit) continue;
    for (int32_t k = 0; k < nx; ++k) {
      double &entry = M[row * nx + k];
      entry = (accumulate ? entry : 0) + (xd[k] - xd0[k]) * weight / kDiracPulse;
      tracef("M[%d,%d]=%g", row, k, entry);
    }
    ++row;
  }
  d.perturbedImpulse = -1;
}

void DiracCalcN(double *N1, double *N2, const double *v1List, const double *v2List, int32_t nx,
                int32_t n, int32_t count, const ModelEvaluationArgs *args) {
  DiracState &d = dirac();
  double *x = args->x;
  d.measuringN = 1;
  for (int32_t i = 0; i < nx; ++i) {
    double saved = x[i];
    x[i] += kDiracPulse;
    evaluate(args);
    x[i] = saved;
    int32_t j = 0;
    for (int32_t impulse = 0; impulse < n && j < count; ++impulse) {
      if (d.condition[impulse] != kPositive && d.condition[impulse] != kSymmetric) continue;
      N1[j * nx + i] = (d.v1[impulse] - v1List[j]) / kDiracPulse;
      tracef("N1[%d,%d]=%g", j, i, N1[j * nx + i]);
      if (N2 != nullptr && v2List != nullptr) {
        N2[j * nx + i] = (d.v2[impulse] - v2List[j]) / kDiracPulse;
        tracef("N2[%d,%d]=%g", j, i, N2[j * nx + i]);
      }
      ++j;
    }
  }
  d.measuringN = 0;
}

void DiracCalcN1M(double *result, const double *N, const double *M, int32_t count, int32_t nx) {
  for (int32_t j = 0; j < count; ++j) {
    for (int32_t l = 0; l < count; ++l) {
      double sum = 0;
      for (int32_t k = 0; k < nx; ++k) sum += N[j * nx + k] * M[l * nx + k];
      result[j + l * count] = sum;
      tracef("N1M[%d,%d]=%g", j, l, sum);
    }
  }
}

int32_t DiracSolve(double *b, double *A, int32_t count) {
  DiracState &d = dirac();
  // Arguments LAPACK would refuse never reach it.
  if (b == nullptr || A == nullptr || d.pivots == nullptr || count < 1 || count > d.count)
    return -1;
  int32_t n = count;
  int32_t one = 1;
  int32_t info = 0;
  dgetrf_(&n, &n, A, &n, d.pivots, &info);
  if (info != 0) return info;
  dgetrs_("N", &n, &one, A, &n, d.pivots, b, &n, &info, 1);
  return info;
}

int32_t Handle(const ModelEvaluationArgs *args, int32_t noEdge) {
  DiracState &d = dirac();
  tracef("Called Handle %d", noEdge);
  if (args == nullptr || args->x == nullptr || d.condition == nullptr) return 0;
  // The entries record the impulses only while the handling is active: one
  // evaluation at the current point records their conditions and values.
  struct ActiveScope {
    DiracState &d;
    int32_t saved;
    ~ActiveScope() { d.active = saved; }
  } scope{d, d.active};
  d.active = 1;
  evaluate(args);
  int32_t nx = d.nx;
  int32_t result = handleEdges(args, noEdge);

  std::vector<int32_t> listed;
  std::vector<char> symmetric;
  bool anyPositive = false;
  for (int32_t i = 0; i < d.count; ++i) {
    if (d.condition[i] != kPositive && d.condition[i] != kSymmetric) continue;
    int32_t j = static_cast<int32_t>(listed.size());
    listed.push_back(i);
    d.v1List[j] = d.v1[i];
    d.v2List[j] = d.v2[i];
    d.symmetric[j] = d.previousCondition[i] == kSymmetric ? 1 : 0;
    symmetric.push_back(static_cast<char>(d.symmetric[j]));
    if (!d.symmetric[j]) anyPositive = true;
    tracef("%sImpulse v1=%g v2=%g", d.symmetric[j] ? "Symmetric" : "Positive", d.v1[i], d.v2[i]);
  }
  int32_t m = static_cast<int32_t>(listed.size());
  if (m > 0 && nx > 0) {
    memcpy(d.xd0, args->derivatives, sizeof(double) * nx);
    trace("<<<<<<<<<<<<<<<Starting Calculation of M>>>>>>>>>>>>>>>>>>>");
    DiracCalcM(d.M, d.xd0, d.count, nx, 0, 1.0, args);
    trace("<<<<<<<<<<<<<<<Starting Calculation of N>>>>>>>>>>>>>>>>>>>");
    DiracCalcN(d.N1, d.N2, d.v1List, d.v2List, nx, d.count, m, args);
    DiracCalcN1M(d.N1M, d.N1, d.M, m, nx);
    DiracCalcN1M(d.N2M, d.N2, d.M, m, nx);
    if (anyPositive)
      result = handlePositive(args, m, symmetric);
    else
      handleSymmetric(args, listed);
  }
  if (d.debug && result != 0) traceVector("Xnew", args->x, nx);
  return result;
}
