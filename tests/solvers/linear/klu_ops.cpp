#include "klu_ops.h"

#include <klu.h>

namespace linear_test {

struct KluSolver {
  KluOps::Counts counts;
  int32_t n = 0, nnz = 0;
  // The caller's arrays (1-based triplets) and their compressed-column copy.
  const double *values = nullptr;
  std::vector<int> columnStart, rowIndex, slotOf;  // slotOf[k]: CSC slot of triplet k
  std::vector<double> compressed;
  klu_common common{};
  klu_symbolic *symbolic = nullptr;
  klu_numeric *numeric = nullptr;

  void freeNumeric() {
    if (numeric != nullptr) klu_free_numeric(&numeric, &common);
  }
};

namespace {

KluSolver &self(void *handle) { return *static_cast<KluSolver *>(handle); }

int32_t init(void *handle, int32_t mode, int32_t, int32_t) {
  KluSolver &s = self(handle);
  ++s.counts.init;
  return mode == 1 && klu_defaults(&s.common) == 1 ? 0 : 1;
}

int32_t setPattern(void *handle, double **valueArray, int32_t **rowArray, int32_t **columnArray) {
  double *values = *valueArray;
  const int32_t *rows = *rowArray, *columns = *columnArray;
  KluSolver &s = self(handle);
  ++s.counts.setPattern;
  s.values = values;
  s.columnStart.assign(s.n + 1, 0);
  for (int32_t k = 0; k < s.nnz; ++k) {
    if (rows[k] < 1 || rows[k] > s.n || columns[k] < 1 || columns[k] > s.n) return 1;
    ++s.columnStart[columns[k]];
  }
  for (int32_t j = 0; j < s.n; ++j) s.columnStart[j + 1] += s.columnStart[j];
  std::vector<int> next(s.columnStart.begin(), s.columnStart.end() - 1);
  s.rowIndex.assign(s.nnz, 0);
  s.slotOf.assign(s.nnz, 0);
  for (int32_t k = 0; k < s.nnz; ++k) {
    const int slot = next[columns[k] - 1]++;
    s.rowIndex[slot] = rows[k] - 1;
    s.slotOf[k] = slot;
  }
  s.compressed.assign(s.nnz, 0.0);
  return 0;
}

int32_t analyse(void *handle, int32_t, int32_t) {
  KluSolver &s = self(handle);
  ++s.counts.analyse;
  s.symbolic = klu_analyze(s.n, s.columnStart.data(), s.rowIndex.data(), &s.common);
  return s.symbolic != nullptr ? 0 : 1;
}

void finishSetup(void *handle) { ++self(handle).counts.finishSetup; }

int32_t factor(void *handle, int32_t, int32_t *, double) {
  KluSolver &s = self(handle);
  ++s.counts.factor;
  for (int32_t k = 0; k < s.nnz; ++k) s.compressed[s.slotOf[k]] = s.values[k];
  s.freeNumeric();
  s.numeric = klu_factor(s.columnStart.data(), s.rowIndex.data(), s.compressed.data(), s.symbolic, &s.common);
  return s.numeric != nullptr ? 0 : 1;
}

int32_t factorFinish(void *handle, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  ++self(handle).counts.factorFinish;
  return 0;
}

int32_t solve(void *handle, double *rhs, int32_t, void *) {
  KluSolver &s = self(handle);
  ++s.counts.solve;
  if (s.numeric == nullptr) return 1;
  return klu_solve(s.symbolic, s.numeric, s.n, 1, rhs, &s.common) == 1 ? 0 : 1;
}

int32_t estimate(void *handle, double *condition, double *inverseNorm) {
  KluSolver &s = self(handle);
  ++s.counts.estimate;
  if (s.numeric == nullptr ||
      klu_condest(s.columnStart.data(), s.compressed.data(), s.symbolic, s.numeric, &s.common) != 1)
    return 1;
  double norm = 0.0;  // 1-norm of A
  for (int32_t j = 0; j < s.n; ++j) {
    double sum = 0.0;
    for (int k = s.columnStart[j]; k < s.columnStart[j + 1]; ++k) sum += s.compressed[k] < 0 ? -s.compressed[k] : s.compressed[k];
    norm = sum > norm ? sum : norm;
  }
  *condition = s.common.condest;
  *inverseNorm = s.common.condest / norm;
  return 0;
}

int32_t call(SparseSolverOps *ops, void *a, void *, void *) {
  ++self(ops->handle).counts.call;
  return a != nullptr ? 42 : 7;
}

}  // namespace

KluOps::KluOps() : solver_(new KluSolver) {
  ops.init = init;
  ops.finishSetup = finishSetup;
  ops.setPattern = setPattern;
  ops.analyse = analyse;
  ops.factor = factor;
  ops.factorFinish = factorFinish;
  ops.solve = solve;
  ops.call = call;
  ops.estimate = estimate;
  ops.handle = solver_;
}

KluOps::~KluOps() {
  solver_->freeNumeric();
  if (solver_->symbolic != nullptr) klu_free_symbolic(&solver_->symbolic, &solver_->common);
  delete solver_;
}

const KluOps::Counts &KluOps::counts() const { return solver_->counts; }

SparseSolverRequest &KluOps::lastRequest() {
  static SparseSolverRequest request{};
  return request;
}

KluOps *&KluOps::current() {
  static KluOps *ops = nullptr;
  return ops;
}

SparseSolverOps *KluOps::fixtureFactory(int32_t, void *context) {
  if (context != nullptr) lastRequest() = *static_cast<SparseSolverRequest *>(context);
  KluOps *ops = current();
  if (ops == nullptr) return nullptr;
  ops->solver_->n = lastRequest().n;
  ops->solver_->nnz = lastRequest().nnz;
  return &ops->ops;
}

}  // namespace linear_test
