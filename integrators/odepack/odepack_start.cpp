// The first call of LSODE and LSODAR (INFO(1) = 0): the checks of the options and
// the work arrays, the layout of DUM (both families' needs for LSODAR, so that no
// switch can run short), the initial derivative and weights, the published
// initial step size, and LSODAR's first look at the indicators.
#include <algorithm>
#include <cmath>

#include "integrators/common/lengths.h"
#include "integrators/integrator_env.h"
#include "integrators/odepack/odepack_entry_internal.h"

namespace odepack {

namespace env = integrator_env;

int64_t matrixLength(int64_t n, int miter, int64_t ml, int64_t mu, bool sparse) {
  if (miter == 1 || miter == 2) return sparse ? 2 : n * n + 2;
  if (miter == 4 || miter == 5) return (2 * ml + mu + 1) * n + 2;
  return 0;
}

namespace {

// A maximum order as given (0: none) within the family's limit.
fint orderLimit(fint given, fint limit) { return given == 0 ? limit : std::min(given, limit); }

}  // namespace

int64_t lsodeRealNeed(int64_t n, int64_t maxord, int miter, int64_t ml, int64_t mu) {
  return 20 + (maxord + 1) * n + matrixLength(n, miter, ml, mu, false) + 3 * n;
}

int64_t lsodeIntNeed(int64_t n, int miter) { return miter != 0 ? 20 + n : 20; }

int64_t lsodarRealNeed(int64_t n, int64_t ng, int64_t mxordn, int64_t mxords, int jtyp,
                       int64_t ml, int64_t mu, bool sparse) {
  const int64_t lyh = 21 + 3 * ng;
  const int64_t adams = lyh - 1 + (mxordn + 1) * n + 3 * n;
  const int64_t bdf = lyh + (mxords + 1) * n - 1 + matrixLength(n, jtyp, ml, mu, sparse) + 3 * n;
  return std::max(adams, bdf);
}

EntryDriver::Exit EntryDriver::firstCall() {
  const double t = *a_.t, tout = *a_.tout;
  s_.INIT = 0;
  if (tout == t) {
    // Nothing to integrate: a few such calls are allowed before it is taken for
    // an endless loop.
    countOn(s_.NTREP);
    if (s_.NTREP < 5) {
      *a_.idid = kIdidTout;
      return Exit::Success;
    }
    return inputError(24, t);
  }
  s_.NTREP = 0;
  n_ = *a_.neq;
  if (n_ <= 0) return inputError(2, 0.0, 0.0, n_);
  const int miter = o_.miter;
  if (miter == 4 || miter == 5) {
    if (o_.ml < 0 || o_.ml >= n_) return inputError(16, 0.0, 0.0, o_.ml);
    if (o_.mu < 0 || o_.mu >= n_) return inputError(17, 0.0, 0.0, o_.mu);
  }
  if (a_.lsodar) {
    if (ng() < 0) return inputError(19, 0.0, 0.0, ng());
    for (fint i = 1; i <= ng(); ++i) {
      const fint j = a_.jcross[i - 1];
      if (j < -1 || j > 1) return inputError(23, j, 0.0, i);
    }
    rc_.NGC = ng();
    sw_.IXPR = 0;
    s_.MXSTEP = kMaxStepsPerCall;
    s_.MXHNIL = 5;
    if (o_.mxordn < 0) return inputError(3, 0.0, 0.0, o_.mxordn);
    if (o_.mxords < 0) return inputError(3, 0.0, 0.0, o_.mxords);
    sw_.MXORDN = orderLimit(o_.mxordn, 12);
    sw_.MXORDS = orderLimit(o_.mxords, 5);
  } else {
    if (o_.maxord < 0) return inputError(3, 0.0, 0.0, o_.maxord);
    s_.MAXORD = orderLimit(o_.maxord, o_.family == 1 ? 12 : 5);
    s_.MXSTEP = kMaxStepsPerCall;
    s_.MXHNIL = 10;
  }
  if ((tout - t) * o_.h0 < 0.0) return inputError(11, tout, t);
  if (o_.hmax < 0.0) return inputError(10, o_.hmax);
  s_.HMXI = o_.hmax > 0.0 ? 1.0 / o_.hmax : 0.0;
  if (o_.hmin < 0.0) return inputError(42, o_.hmin);
  s_.HMIN = o_.hmin;
  const Exit e = layout();
  if (e != Exit::Proceed) return e;
  const fint count = o_.tolKind == 4 ? n_ : 1;
  for (fint i = 0; i < count; ++i) {
    if (a_.rtol[i] < 0.0) return inputError(6);
    if (a_.atol[i] < 0.0) return inputError(7);
  }
  s_.UROUND = kUnitRoundoff;
  IDUM(kQueryPending) = 0;
  s_.TN = t;
  if (a_.lsodar) {
    sw_.TSW = t;
    s_.MAXORD = sw_.MXORDN;
  }
  if (o_.task == 4 || o_.task == 5) {
    const double tstop = o_.tstop;
    if ((tstop - tout) * (tout - t) < 0.0) return inputError(9, tstop, tout);
    if (o_.h0 != 0.0 && (t + o_.h0 - tstop) * o_.h0 > 0.0) o_.h0 = tstop - t;
  }
  s_.JSTART = 0;
  if (!a_.lsodar) {
    s_.METH = o_.family;
    s_.MITER = miter;
    if (miter != 0) DUM(s_.LWM) = std::sqrt(s_.UROUND);
  } else {
    s_.METH = 1;
    s_.MITER = 0;
    sw_.JTYP = miter;
    sw_.MUSED = 0;
    sw_.INSUFR = sw_.INSUFI = 0;
  }
  s_.NHNIL = s_.NST = s_.NJE = s_.NSLAST = s_.NQU = 0;
  s_.HU = 0.0;
  s_.CCMAX = 0.3;
  s_.MAXCOR = 3;
  s_.MSBP = 20;
  s_.MXNCF = 10;
  return initialStep();
}

// The layout of DUM and IDUM for this integration, checked against their lengths.
EntryDriver::Exit EntryDriver::layout() {
  const int64_t n = n_;
  int64_t realNeed = 0;
  s_.NYH = n_;
  s_.N = n_;
  if (a_.lsodar) {
    rc_.LG0 = kVectorStart;
    rc_.LG1 = kVectorStart + ng();
    rc_.LGX = kVectorStart + 2 * ng();
    s_.LYH = kVectorStart + 3 * ng();
    s_.LWM = common::clampLength(s_.LYH + (sw_.MXORDS + 1) * n);
    realNeed = lsodarRealNeed(n, ng(), sw_.MXORDN, sw_.MXORDS, o_.miter, o_.ml, o_.mu,
                              sparseRoute());
  } else {
    s_.LYH = kVectorStart;
    s_.LWM = common::clampLength(kVectorStart + (s_.MAXORD + 1) * n);
    realNeed = lsodeRealNeed(n, s_.MAXORD, o_.miter, o_.ml, o_.mu);
  }
  const int64_t intNeed = a_.lsodar ? n + 20 : lsodeIntNeed(n, o_.miter);
  if (realNeed > *a_.ldum) return inputError(4, 0.0, 0.0, common::clampLength(realNeed), *a_.ldum);
  if (intNeed > *a_.lidum) return inputError(5, 0.0, 0.0, common::clampLength(intNeed), *a_.lidum);
  // The weights, the saved derivative and the correction close the array.
  s_.LEWT = static_cast<int32_t>(realNeed - 3 * n + 1);
  s_.LSAVF = s_.LEWT + n_;
  s_.LACOR = s_.LSAVF + n_;
  s_.LIWM = 1;
  writeOptionSlots();
  if (a_.lsodar) DUM(kTolScale) = 0.0;
  IDUM(kRealNeeded) = static_cast<fint>(realNeed);
  IDUM(kIntNeeded) = static_cast<fint>(intNeed);
  return Exit::Proceed;
}

// The initial derivative into history row 2, the weights, and the first step size.
EntryDriver::Exit EntryDriver::initialStep() {
  const double t = *a_.t, tout = *a_.tout;
  Call c = call();
  double *f0 = c.yh(2);
  if (a_.lsodar) env::state().odepack.LF0 = s_.LYH + s_.NYH;
  const int result = a_.f(control_, a_.t, a_.x, f0, a_.rpar, a_.ipar);
  if (a_.lsodar ? stops(result) : result == 1) return Exit::Fatal;
  s_.NFE = 1;
  std::copy(a_.x, a_.x + n_, c.yh(1));
  // The orders as the first step sets them up: a continuation before that step
  // (after IDID -2) finds them consistent.
  s_.NQ = 1;
  s_.L = 2;
  s_.LMAX = s_.MAXORD + 1;
  s_.H = 1.0;
  double *ewt = c.ewt();
  odepackErrorWeights(n_, o_.tolKind, a_.rtol, a_.atol, c.yh(1), ewt);
  for (fint i = 0; i < n_; ++i) {
    if (ewt[i] <= 0.0) return inputError(43, ewt[i], 0.0, i + 1);
    ewt[i] = 1.0 / ewt[i];
  }
  double h0 = o_.h0;
  if (h0 == 0.0) {
    // The published estimate: the step of a first-order method whose error
    // would meet a tolerance guess, within the distance to TOUT.
    const double distance = std::fabs(tout - t);
    const double w0 = std::max(std::fabs(t), std::fabs(tout));
    if (distance < 2.0 * s_.UROUND * w0) return inputError(14, tout, t);
    const fint count = o_.tolKind == 4 ? n_ : 1;
    double tol = 0.0;
    for (fint i = 0; i < count; ++i) tol = std::max(tol, a_.rtol[i]);
    if (tol <= 0.0)
      for (fint i = 0; i < n_; ++i)
        if (a_.x[i] != 0.0)
          tol = std::max(tol, a_.atol[o_.tolKind == 4 ? i : 0] / std::fabs(a_.x[i]));
    tol = std::min(std::max(tol, 100.0 * s_.UROUND), 0.001);
    const double fnorm =
        a_.lsodar ? odepackMaxNorm(n_, f0, ewt) : odepackRmsNorm(n_, f0, ewt);
    const double sum = 1.0 / (tol * w0 * w0) + tol * fnorm * fnorm;
    h0 = std::copysign(std::min(1.0 / std::sqrt(sum), distance), tout - t);
  }
  const double rh = std::fabs(h0) * s_.HMXI;
  if (rh > 1.0) h0 /= rh;
  s_.H = h0;
  for (fint i = 0; i < n_; ++i) f0[i] *= h0;
  if (a_.lsodar) {
    rc_.IRFND = 0;
    rc_.TOUTC = tout;
    if (ng() > 0) {
      fint irt = 0;
      if (RPDOC4(1, c, roots(), rc_, irt) != 0) return Exit::Fatal;
      if (irt != 0) {
        std::copy(c.yh(1), c.yh(1) + n_, a_.x);  // the search moved X a little
        return inputError(20);
      }
    }
  }
  return Exit::Proceed;
}

}  // namespace odepack
