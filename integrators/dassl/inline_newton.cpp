// The inline Newton routine: a modified Newton iteration in reverse
// communication, with DASSL's convergence tests (100 times the unit roundoff of
// the prediction, the rate estimate and 0.33) and a difference matrix formed one
// column per call. Its progress between calls is in the instance.
#include "integrators/dassl/inline_newton.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "integrators/dassl/dassl_internal.h"
#include "integrators/integrator_env.h"
#include "solvers/linear/linpack.h"

namespace env = integrator_env;

namespace {

enum : int32_t { kEnded = 1, kFirstEvaluation = 2, kIterating = 3, kColumns = 4 };
enum : int32_t { kStatusConverged = 0, kStatusNotConverged = 1, kStatusSingular = 3,
                 kStatusBadCall = 4 };

class Solve {
 public:
  Solve(fint *job, fint n, const fint *map, double *x, double *g, double *a, fint *pivots,
        double *w, fint *result)
      : job_(job), n_(n), map_(map), x_(x), g_(g), a_(a), pivots_(pivots), w_(w),
        result_(result), r_(env::state().dassl.inlineStep), z_(env::state().dassl.inlineNewton) {}

  void start();
  void afterEvaluation();

 private:
  fint component(fint t) const { return std::abs(map_[t]); }
  bool derivative(fint t) const { return map_[t] < 0; }
  double *block(int32_t index) const { return w_ + (index - 1); }
  double cj() const { return 1.0 / z_.h; }
  // The state of unknown t, and H times its derivative.
  double state(fint t) const {
    return derivative(t) ? z_.h * x_[t] + block(r_.aIndex)[component(t) - 1] : x_[t];
  }
  double hDerivative(fint t) const {
    return derivative(t) ? r_.h * x_[t] : r_.alphas * (block(r_.aIndex)[component(t) - 1] - x_[t]);
  }
  void request(int32_t job, int32_t next) {
    z_.evaluations += 1;
    *job_ = job;
    z_.state = next;
    result_[0] = 0;
  }
  void finish(int32_t status);
  void startColumn();
  void columnDone();
  void iterate();
  void clearCorrections() {
    double *corrections = block(r_.correctionsIndex);
    for (fint t = 0; t < n_; ++t) corrections[component(t) - 1] = 0.0;
  }

  fint *job_;
  fint n_;
  const fint *map_;
  double *x_, *g_, *a_;
  fint *pivots_;
  double *w_;
  fint *result_;
  InlineStepRecord &r_;
  InlineNewtonState &z_;
};

void Solve::finish(int32_t status) {
  r_.status = status;
  result_[0] = status == kStatusConverged ? 1 : -1;
  result_[1] = z_.evaluations;
  result_[2] = z_.matrices;
  *job_ = 0;
  z_.state = kEnded;
}

void Solve::start() {
  z_.evaluations = 0;
  z_.matrices = 0;
  z_.m = 0;
  z_.h = *block(r_.hIndex);
  const double *weights = block(r_.weightsIndex);
  double *copy = block(r_.weightCopyIndex);
  for (fint t = 0; t < n_; ++t) {
    g_[t] = state(t);
    copy[t] = weights[component(t) - 1];
  }
  z_.pnorm = dassl::norm(n_, g_, copy);
  request(1, kFirstEvaluation);
}

void Solve::afterEvaluation() {
  switch (z_.state) {
    case kFirstEvaluation:
      // The caller's factors are kept between solves; pivots that no
      // factorization of n unknowns leaves are formed anew, not solved with.
      if (r_.jcalc == -1 || !pivotsInRange(pivots_, n_)) {
        r_.jcalc = 0;
        std::copy(g_, g_ + n_, block(r_.residualSaveIndex));
        z_.squr = std::sqrt(r_.uround);
        z_.column = 0;
        startColumn();
        return;
      }
      clearCorrections();
      iterate();
      return;
    case kColumns:
      // A column kept from a solve of more unknowns is no column of this one.
      if (z_.column < 0 || z_.column >= n_) {
        finish(kStatusBadCall);
        return;
      }
      columnDone();
      return;
    case kIterating:
      iterate();
      return;
    default:
      result_[0] = 0;  // no solve running: nothing to do
      return;
  }
}

// Perturbs the unknown of the next column so that its state moves by DEL.
void Solve::startColumn() {
  const fint t = z_.column;
  const double s = state(t), hd = hDerivative(t);
  const double weight = block(r_.weightCopyIndex)[t];
  double del = z_.squr * std::max({std::fabs(s), std::fabs(hd), std::fabs(weight)});
  del = std::copysign(del, hd);
  del = (s + del) - s;
  z_.savedUnknown = x_[t];
  if (derivative(t)) {
    x_[t] += cj() * del;
    z_.columnScale = 1.0 / del;
  } else {
    x_[t] += del;
    z_.columnScale = cj() / del;
  }
  request(3, kColumns);
}

void Solve::columnDone() {
  const fint t = z_.column;
  const double *saved = block(r_.residualSaveIndex);
  double *column = a_ + static_cast<long>(t) * n_;
  for (fint i = 0; i < n_; ++i) column[i] = (g_[i] - saved[i]) * z_.columnScale;
  x_[t] = z_.savedUnknown;
  if (++z_.column < n_) {
    startColumn();
    return;
  }
  fint n = n_, info = 0;
  dgefa(a_, &n, &n, pivots_, &info);
  z_.matrices += 1;
  r_.oldH = z_.h;
  r_.s = 100.0;
  if (info != 0) {
    finish(kStatusSingular);
    return;
  }
  r_.nsf = 0;
  std::copy(saved, saved + n_, g_);
  clearCorrections();
  iterate();
}

void Solve::iterate() {
  // The published damping 2 / (1 + CJ / CJOLD), times CJ: the matrix is CJ times
  // the subsystem's Jacobian.
  const double scale = 2.0 / (r_.oldH / z_.h + 1.0) / z_.h;
  for (fint t = 0; t < n_; ++t) g_[t] *= scale;
  fint n = n_, job = 0;
  dgesl(a_, &n, &n, pivots_, g_, &job);
  double *corrections = block(r_.correctionsIndex);
  for (fint t = 0; t < n_; ++t) {
    x_[t] -= g_[t];
    if (derivative(t)) g_[t] *= z_.h;  // the change of the state
    corrections[component(t) - 1] -= g_[t];
  }
  z_.delnrm = dassl::norm(n_, g_, block(r_.weightCopyIndex));
  if (z_.delnrm <= 100.0 * r_.uround * z_.pnorm) {
    finish(kStatusConverged);
    return;
  }
  if (z_.m > 0) {
    const double rate = std::pow(z_.delnrm / z_.oldnrm, 1.0 / z_.m);
    if (!(rate <= 0.9)) {
      finish(kStatusNotConverged);
      return;
    }
    r_.s = rate / (1.0 - rate);
  } else {
    z_.oldnrm = z_.delnrm;
  }
  if (r_.s * z_.delnrm <= 0.33) {
    finish(kStatusConverged);
    return;
  }
  z_.m += 1;
  if (z_.m < r_.maxit) {
    request(4, kIterating);
    return;
  }
  finish(kStatusNotConverged);
}

}  // namespace

void dsInlineNewton(fint *job, fint *, fint *n, const fint *map, double *x, double *g,
                    double *matrix, fint *pivots, double *w, fint *result) {
  const InlineStepRecord &r = env::state().dassl.inlineStep;
  Solve solve(job, *n, map, x, g, matrix, pivots, w, result);
  if (*job >= 0) {
    solve.afterEvaluation();
    return;
  }
  // The unknowns must name derivative-iterated components of the step in
  // progress, or the exchange area would be read out of its blocks.
  bool valid = *n >= 1 && *n <= r.neq && r.nw >= 1;
  for (fint t = 0; valid && t < *n; ++t) valid = map[t] != 0 && map[t] >= -r.nw && map[t] <= r.nw;
  if (!valid) {
    env::message(2, "The inline Newton solver was called with unknowns that are not the "
                    "derivative-iterated components of the step.\n");
    env::state().dassl.inlineStep.status = kStatusBadCall;
    env::state().dassl.inlineNewton.state = kEnded;
    *job = 0;
    result[0] = -1;
    result[1] = 0;
    result[2] = 0;
    return;
  }
  solve.start();
}
