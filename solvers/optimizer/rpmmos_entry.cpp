// RPMMOS: the min-max front of the SQP iteration (Kraft's SLSQP). It sorts the
// functions by kind, folds several objectives into a smooth maximum, turns the
// constraint functions (read against 1) into the SQP's c >= 0 and c = 0, forms
// finite-difference gradients one evaluation per call, and hands everything to
// RPSLS1, translating its requests into MODE.
//
// Deliberate deviations: a start outside the bounds is moved onto them at MODE 0
// and its values there are asked for (MODE 3) before anything is formed, so the
// first iteration never mixes the values of the given point with the position of
// the moved one; when the SQP asks for gradients the first perturbed point
// is handed out at once for forward differences too, the accepted point's values
// being the base (no second evaluation of the same point); the values at
// perturbed points never replace the SQP's objective and constraints, also while
// the start's gradient is formed; n <= 0 is refused with the dimension error on
// every call before anything is read, a NaN or infinite bound at the start with
// an error of its own (18) before any iteration, and MODE 1 to 3 on an instance
// where no run was started with the MODE error.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "solvers/optimizer/optimizer.h"
#include "solvers/optimizer/sqp_internal.h"
#include "solvers/optimizer/sqp_state.h"

namespace optimizer {

namespace {

// Sharpness of the smooth maximum: it exceeds the maximum by at most ln(M)/20.
constexpr double kSmoothing = 20;
constexpr char kBanner[] = "Entering RPMMOS (SQP - approx.):";

// RPMMOS's work, 1-based positions as documented: bounds, objective gradient,
// constraint values (the SQP's, the held ones, the current ones), the Jacobian,
// then RPSLS1's part.
struct Work {
  Work(double *w, int n, int M)
      : lower(w), upper(w + n), gradient(w + 2 * n), constraints(w + 3 * n),
        held(constraints + M), current(held + M), jacobian(current + M),
        sqp(jacobian + static_cast<long>(n) * M) {}
  double *lower, *upper, *gradient, *constraints, *held, *current, *jacobian, *sqp;
};

double smoothMaximum(const double *F, const fint *list, int count) {
  if (count == 1) return F[list[0] - 1];
  double fmax = F[list[0] - 1];
  for (int k = 1; k < count; ++k) fmax = std::max(fmax, F[list[k] - 1]);
  double sum = 0;
  for (int k = 0; k < count; ++k) sum += std::exp(kSmoothing * (F[list[k] - 1] - fmax));
  return fmax + std::log(sum) / kSmoothing;
}

int start(SqpSaveArea &save, int n, int M, const fint *kinds, fint *iter, double *scale,
          const double *xl, const double *xu, fint banner, Work &w, fint *list) {
  // An infinite bound becomes an infinite step bound, which no subproblem can
  // take: a variable without a bound gets a large finite one from its caller.
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(xl[i]) || !std::isfinite(xu[i])) return reportError(kErrorBounds, "RPMMOS");
  }
  save.objectives = save.equalities = save.inequalities = 0;
  for (int i = 0; i < M; ++i) {
    if (kinds[i] == kSqpMinimize) ++save.objectives;
    if (kinds[i] == kSqpEquality) ++save.equalities;
    if (kinds[i] == kSqpInequality) ++save.inequalities;
  }
  if (save.objectives == 0) return reportError(kErrorNoObjective, "RPMMOS");
  std::copy(xl, xl + n, w.lower);
  std::copy(xu, xu + n, w.upper);
  int k = 0;
  for (fint kind : {kSqpMinimize, kSqpEquality, kSqpInequality}) {
    for (int i = 0; i < M; ++i) {
      if (kinds[i] == kind) list[k++] = i + 1;
    }
  }
  save.iterationLimit = *iter;
  *iter = 0;
  save.state = 0;
  save.stepVariable = 0;
  save.stepSide = 0;
  if (banner != 1) {
    std::memset(save.banner, ' ', sizeof save.banner);
    std::memcpy(save.banner, kBanner, sizeof kBanner - 1);
  }
  if (scale[0] <= 0) std::fill(scale, scale + n, 1.0);
  return 0;
}

}  // namespace

}  // namespace optimizer

int64_t rpmmosWorkLength(fint n, fint M) {
  return 11 * static_cast<int64_t>(M) + static_cast<int64_t>(n) * (4 * static_cast<int64_t>(M) + 5 * n + 29) + 24;
}

int64_t rpmmosIntegerWorkLength(fint n, fint M) {
  return 2 * static_cast<int64_t>(n) + 2 * static_cast<int64_t>(M) + 2;
}

int RPMMOS(double *x, const fint *n, const double *F, const fint *M, const fint *kinds,
           const double *acc, fint *iter, const double *delta, double *scale, const double *xl,
           const double *xu, const fint *gradMode, const fint *banner, fint *MODE, double *work,
           fint *iwork) {
  using namespace optimizer;
  SqpSaveArea &save = sqpSaveArea();
  // MODE 1 to 3 continue a run: without one started on this instance there is
  // nothing to continue (and no list of the functions to read).
  if (*MODE < kSqpStart || *MODE > kSqpDifference || (*MODE != kSqpStart && save.objectives <= 0)) {
    *MODE = kSqpStop;
    return reportError(kErrorMode, "RPMMOS");
  }
  // Nothing of a problem without variables is read or written, on any call.
  if (*n <= 0) {
    *MODE = kSqpStop;
    return reportError(kErrorDimension, "RPMMOS");
  }
  const int N = *n, functions = *M;
  Work w(work, N, std::max(functions, 0));
  fint *list = iwork;
  if (*MODE == kSqpStart) {
    if (start(save, N, functions, kinds, iter, scale, xl, xu, *banner, w, list) != 0) {
      *MODE = kSqpStop;
      return 1;
    }
    // The SQP stands on the bounds from its first step: its first iteration and
    // the first gradient take the values there, asked for as the base point of
    // the difference pass, which the next call starts.
    if (sqpMoveOntoBounds(x, N, xl, xu)) {
      *MODE = kSqpDifference;
      return 0;
    }
  }
  const int mc = save.equalities + save.inequalities;
  const int la = std::max(mc, 1);
  const fint *constraintList = list + save.objectives;

  // The values of this evaluation; the SQP takes them unless they belong to a
  // perturbed point or to the point whose gradient it asked for.
  const double f = smoothMaximum(F, list, save.objectives);
  for (int j = 0; j < mc; ++j) w.current[j] = 1 - F[constraintList[j] - 1];
  if (save.stepVariable == 0 && save.state != -1) {
    save.objective = f;
    std::copy(w.current, w.current + mc, w.constraints);
  }
  DifferenceCall call{N,  x, scale, *delta, f, w.current, mc, w.gradient, w.jacobian, la,
                      w.held};
  auto difference = [&]() {
    return *gradMode == 2 ? sqpCentralDifference(call) : sqpForwardDifference(call);
  };
  if (save.state != 1 && difference() != 0) {
    *MODE = kSqpDifference;
    return 0;
  }

  const fint before = save.state == 0 ? 0 : *iter;
  if (save.state == 0) *iter = save.iterationLimit;
  const int64_t rest = rpmmosWorkLength(N, functions) - (w.sqp - work);
  const fint restSize = static_cast<fint>(std::min<int64_t>(rest, INT32_MAX));
  const fint meq = save.equalities, m = mc, lda = la;
  if (RPSLS1(&m, &meq, &lda, n, x, w.lower, w.upper, &save.objective, w.constraints, w.gradient,
             w.jacobian, acc, iter, &save.state, w.sqp, &restSize, iwork + functions) != 0) {
    *MODE = kSqpStop;
    return 1;
  }
  switch (save.state) {
    case 1:
      *MODE = *iter != before ? kSqpNewIteration : kSqpLineSearch;
      break;
    case -1:
      difference();  // the first perturbed point at once
      *MODE = kSqpDifference;
      break;
    default:
      *MODE = kSqpStop;
      break;
  }
  return 0;
}
