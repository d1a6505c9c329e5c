// RPDAA1 and RPDAB1: the DASSL drivers (Petzold's DDASSL, and DDASRT with root
// finding), and RPDAI1, the same driver for IDASSL. They check the inputs on the
// first call, lay out the work arrays, choose the first step, then take steps
// (RPDAZ5, IDASSL's RPDAI5) until TOUT or TSTOP is reached, one step is done in
// one-step mode, a root or a step event is found, or a step fails; results at
// TOUT are interpolated from the history. IDASSL keeps the published rules where
// DASSL deviates: TOUT reached is always IDID 3, no snap onto TSTOP, no output
// copy; its work array holds the inline exchange area after the residual.
// Deliberate deviations: a first call with INFO(5) = 1 but no Jacobian routine
// forms its iteration matrix by differences (type 2 or 5), as without INFO(5);
// all three count TSTOP as reached within 100 unit roundoffs of |TN| + |H| only
// where that is no farther than the step's own rounding, or moves the state by no
// more than its error weights (EntryFrame::tstopReached).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "integrators/common/covered_step.h"
#include "integrators/common/lengths.h"
#include "integrators/dassl/dassl.h"
#include "integrators/dassl/dassl_driver.h"
#include "integrators/dassl/dassl_kept.h"
#include "integrators/integrator_env.h"
#include "solvers/linear/linpack.h"

namespace env = integrator_env;
using namespace dassl;

namespace {

using common::clampLength;

// What the entries take besides the family's common arguments.
struct Extra {
  fint *neq;
  DaeJacobianFn jac;
  bool roots;  // RPDAB1
  CrossingFn g;
  fint *ng, *jcross, *jroot;
  bool idassl;  // RPDAI1: NW and the inline callback
  InlineResidualFn inl;
  fint nw;
};

class Driver : public EntryFrame {
 public:
  Driver(const EntryArgs &a, const char *name, const Extra &x)
      : EntryFrame(a, name, x.roots, false), x_(x), roots_(x.roots) {}

 private:
  void readDimensions() override { neq_ = *x_.neq; }
  Exit firstCallChecks() override;
  Exit historyChecks() override;
  Exit everyCallChecks() override;
  void layout() override;
  Exit firstCall() override;
  Exit continuation() override;
  Exit stepLoop() override;
  bool stepEventQuery(double t) override;
  Exit stopTests();
  // ML and MU (IDUM(1), IDUM(2)) of a band matrix in 0..NEQ - 1, else 16 or 17.
  Exit bandsInRange();
  // This continuation as the rule of its kept words sees it (dassl_kept.h).
  DasslContinuation kept() const {
    DasslContinuation c;
    c.neq = neq_;
    c.ng = ng();
    c.roots = roots_;
    c.idassl = idassl();
    c.inlineCorrector = idassl() && INFO(kInfoInline) == 1 && x_.inl != nullptr;
    c.sparse = env::sparseSolver() != nullptr;
    c.jacobian = x_.jac != nullptr;
    c.info = a_.info;
    c.t = *a_.t;
    c.dum = a_.dum;
    c.ldum = *a_.ldum;
    c.idum = a_.idum;
    c.lidum = *a_.lidum;
    c.grouped = [](fint neq) { return env::iterationMatrixGroups(neq).groups > 0; };
    return c;
  }
  // The message of a continuation whose kept words do not fit.
  [[gnu::cold, gnu::noinline]] Exit historyRefused();
  // Before the first step of a continuation, or the root check, which
  // interpolates: the words only steps read (28).
  Exit stepWordsKept();
  // A dense iteration matrix goes to the instance's sparse solver when it holds one.
  bool sparse(bool banded) const { return !banded && env::sparseSolver() != nullptr; }
  int64_t matrixSize(bool banded, fint ml, fint mu) const {
    return sparse(banded) ? 0 : matrixReals(neq_, banded, ml, mu);
  }
  fint ng() const { return roots_ ? *x_.ng : 0; }
  bool idassl() const { return x_.idassl; }
  // IDASSL with an inline-integrated model: its corrector and step-event query go
  // through the inline callback.
  bool inlineCorrector() { return idassl() && INFO(kInfoInline) == 1 && x_.inl != nullptr; }
  // IDID for TOUT reached in one-step mode with TSTOP after a step that passed it.
  int toutPassed() const { return idassl() ? kIdidTout : kIdidTstop; }

  const Extra x_;
  const bool roots_;
  Call c_{};
  Roots r_{};
};

void Driver::layout() {
  bindCall(c_);
  c_.jac = x_.jac;
  const fint maxord = IDUM(kMaxord);
  double *p = a_.dum + (roots_ ? kRootBase : kPlainBase);
  c_.delta = p;
  p += neq_;
  if (idassl()) {
    c_.nw = x_.nw;
    c_.inl = x_.inl;
    c_.w = p;
    p += 5 * static_cast<long>(neq_) + 1;
  }
  if (roots_) p = r_.place(x_.g, ng(), x_.jcross, x_.jroot, p);
  c_.e = p;
  p += neq_;
  c_.wt = p;
  p += neq_;
  c_.phi = p;
  p += static_cast<long>(neq_) * (maxord + 1);
  c_.wm = p;
  c_.matrixSize = IDUM(roots_ ? kRootMatrixSize : kPlainMatrixSize);
  delta_ = c_.delta;
  wt_ = c_.wt;
  phi_ = c_.phi;
  const fint type = IDUM(kMatrixType);
  c_.sparse = (type == 1 || type == 2) ? env::sparseSolver() : nullptr;
  c_.sparseJac = env::sparseJacobianCallback();
}

// An inline-integrated model has no residual to ask: IDASSL in inline mode asks
// through the inline callback, with no iteration values to exchange.
bool Driver::stepEventQuery(double t) {
  if (!inlineCorrector()) return EntryFrame::stepEventQuery(t);
  fint ires = 0, none = 0;
  control_[kControlStepQuery] = 1;
  return x_.inl(control_, &t, a_.x, a_.xd, c_.w, &none, &ires, a_.rpar, a_.ipar) == 0;
}

Driver::Exit Driver::firstCallChecks() {
  const Exit options = firstCallOptions(kInfoInitialXd);
  if (options != Exit::Proceed) return options;
  if (idassl() && INFO(kInfoInline) != 0 && INFO(kInfoInline) != 1) return inputError(1);
  if (neq_ < 1) return inputError(2, 0.0, 0.0, neq_);
  if (roots_ && ng() < 0) return inputError(19, 0.0, 0.0, ng());
  const Exit maxord = maxordOption();
  if (maxord != Exit::Proceed) return maxord;
  const fint type = derivedMatrixType(a_.info, x_.jac != nullptr);
  const bool banded = type >= 4;
  const fint ml = IDUM(kMl), mu = IDUM(kMu);
  if (banded) {
    const Exit bands = bandsInRange();
    if (bands != Exit::Proceed) return bands;
  }
  IDUM(kMatrixType) = type;
  const int64_t size = matrixSize(banded, ml, mu);
  IDUM(roots_ ? kRootMatrixSize : kPlainMatrixSize) = clampLength(size);
  // The layout the continuations will hold the arrays to (dassl_kept.h).
  const int64_t needed = layoutReals(kept(), IDUM(kMaxord), type);
  if (needed > *a_.ldum) return inputError(4, 0.0, 0.0, clampLength(needed), *a_.ldum);
  const int64_t ineeded = static_cast<int64_t>(neq_) + 20;
  if (ineeded > *a_.lidum) return inputError(5, 0.0, 0.0, clampLength(ineeded), *a_.lidum);
  if (*a_.tout == *a_.t) return inputError(18, *a_.t);
  if (INFO(kInfoHmax) == 1 && !(DUM(kHmax) > 0.0)) return inputError(10, DUM(kHmax));
  for (int i = kStepsAtCall; i <= kJacobians; ++i) IDUM(i) = 0;
  if (roots_) IDUM(kCrossingEvals) = 0;
  *a_.idid = 1;
  return Exit::Proceed;
}

Driver::Exit Driver::bandsInRange() {
  const fint ml = IDUM(kMl), mu = IDUM(kMu);
  if (ml < 0 || ml >= neq_) return inputError(16, 0.0, 0.0, ml);
  if (mu < 0 || mu >= neq_) return inputError(17, 0.0, 0.0, mu);
  return Exit::Proceed;
}

// A continuation reads its layout and its history (start, time, steps, orders,
// factors) back from DUM and IDUM, which the caller keeps between calls; a
// restored state has them from an image. Every word is held to what the method
// leaves there by the family's rule (dassl_kept.h) before any is read, so a word
// out of its range is refused as such (28), before the checks of this call's
// arguments that would read it. The options the first call copied (MAXORD, ML,
// MU) keep the first call's messages.
Driver::Exit Driver::historyChecks() {
  if (dasslCallWordsFit(kept())) return Exit::Proceed;
  return historyRefused();
}

Driver::Exit Driver::historyRefused() {
  switch (dasslCallMisfit(kept())) {
    case 0: return Exit::Proceed;
    case 33: return inputError(33, *a_.t, 0.0, *a_.lidum);
    case 32: return inputError(32, *a_.t, 0.0, *a_.ldum);
    case 3: return inputError(3, 0.0, 0.0, IDUM(kMaxord));
    case 16: return inputError(16, 0.0, 0.0, IDUM(kMl));
    case 17: return inputError(17, 0.0, 0.0, IDUM(kMu));
    default: return inputError(28);
  }
}

Driver::Exit Driver::stepWordsKept() {
  return dasslStepsFit(kept()) ? Exit::Proceed : inputError(28);
}

Driver::Exit Driver::everyCallChecks() {
  const InputError e = toleranceError(neq_, a_.info, a_.rtol, a_.atol);
  if (e.number != 0) return inputError(e);
  if (roots_)
    for (fint i = 1; i <= ng(); ++i) {
      const fint j = x_.jcross[i - 1];
      if (j < -1 || j > 1) return inputError(23, j, 0.0, i);
    }
  return Exit::Proceed;
}

Driver::Exit Driver::firstCall() {
  const double t = *a_.t, tout = *a_.tout;
  double h0 = 0.0;
  const Exit checked = startChecks(h0);
  if (checked != Exit::Proceed) return checked;
  if (INFO(kInfoInitialXd) == 1) {
    const int result = idassl() ? RPDAI3(c_, tn_, a_.x, a_.xd, h0, hmin_, *a_.idid)
                                : RPDAZ3(c_, tn_, a_.x, a_.xd, h0, hmin_, *a_.idid);
    if (result != 0) return Exit::Fatal;
    if (*a_.idid < 0) return Exit::Failure;
  }
  h_ = h0;
  startHistory();
  if (roots_) {
    DUM(kRootT0) = t;
    IDUM(kRootLast) = 0;
    DUM(kPsi) = h_;
    DUM(kPsi + 1) = 2.0 * h_;
    IDUM(kOrderOld) = 1;
    if (ng() > 0) {
      fint irt = 0;
      if (RPDAB2(c_, r_, 1, tn_, tout, a_.x, a_.xd, INFO(kInfoOneStep), irt) != 0)
        return Exit::Fatal;
      if (irt == -1) return inputError(20);
      if (INFO(kInfoInitialXd) == 1) {
        if (RPDAB2(c_, r_, 3, tn_, tout, a_.x, a_.xd, INFO(kInfoOneStep), irt) != 0)
          return Exit::Fatal;
        if (irt == 1 || irt == 14) {
          *a_.idid = kIdidRoot;
          IDUM(kRootLast) = 1;
          *a_.t = DUM(kRootT0);
          return Exit::Normal;
        }
      }
    }
  }
  return Exit::Proceed;
}

Driver::Exit Driver::continuation() {
  tn_ = DUM(kTn);
  h_ = DUM(kH);
  const double hmax = DUM(kHmax);
  if (INFO(kInfoHmax) == 1 && std::fabs(h_) / hmax > 1.0) h_ /= std::fabs(h_) / hmax;
  const double t = *a_.t, tout = *a_.tout;
  if (roots_ && ng() > 0) {
    // The root check interpolates X from the history before anything is decided:
    // the words the steps read are held before it.
    const Exit kept = stepWordsKept();
    if (kept != Exit::Proceed) return kept;
    fint irt = 0;
    if (RPDAB2(c_, r_, 2, tn_, tout, a_.x, a_.xd, INFO(kInfoOneStep), irt) != 0)
      return Exit::Fatal;
    if (irt == 1 || irt == 14) {
      *a_.idid = irt == 14 ? kIdidRootRestart : kIdidRoot;
      IDUM(kRootLast) = 1;
      *a_.t = DUM(kRootT0);
      return Exit::Normal;
    }
    IDUM(kRootLast) = 0;
  }
  if (t == tout) return inputError(18, t);
  if (productSign(t - tout, h_) > 0) return inputError(11, tout, t);

  const bool oneStep = INFO(kInfoOneStep) == 1;
  if (INFO(kInfoTstop) == 0) {
    if (!oneStep) {
      if (productSign(tn_ - tout, h_) >= 0) return returnAt(tout, kIdidTout);
      return Exit::Proceed;
    }
    if (productSign(tn_ - t, h_) <= 0) return Exit::Proceed;
    if (productSign(tn_ - tout, h_) > 0) return returnAt(tout, kIdidTout);
    return returnAt(tn_, kIdidStep);
  }
  const double tstop = DUM(kTstop);
  if (productSign(tn_ - tstop, h_) > 0) return inputError(15, tstop, t);
  if (productSign(tstop - tout, h_) < 0) return inputError(9, tstop, tout);
  if (!oneStep) {
    if (productSign(tn_ - tout, h_) >= 0) return returnAt(tout, kIdidTout);
  } else if (productSign(tn_ - t, h_) > 0) {
    if (productSign(tn_ - tout, h_) > 0) return returnAt(tout, toutPassed());
    return returnAt(tn_, kIdidStep);
  }
  if (tstopReached(tstop)) return returnAt(tstop, kIdidTstop);
  if (productSign(tn_ + h_ - tstop, h_) > 0) {
    h_ = tstop - tn_;
    DUM(kH) = h_;
  }
  return Exit::Proceed;
}

Driver::Exit Driver::stopTests() {
  const double tout = *a_.tout;
  const double tstop = DUM(kTstop);
  const bool oneStep = INFO(kInfoOneStep) == 1;
  const bool pastTout = productSign(tn_ - tout, h_) >= 0;
  if (INFO(kInfoTstop) == 0) {
    if (pastTout) return returnAt(tout, kIdidTout);
    if (!oneStep) return Exit::Proceed;
    *a_.t = tn_;
    *a_.idid = kIdidStep;
    return Exit::Normal;
  }
  if (!oneStep) {
    if (pastTout) return returnAt(tout, kIdidTout);
    if (tstopReached(tstop)) return returnAt(tstop, kIdidTstop);
    if (productSign(tn_ + h_ - tstop, h_) > 0) h_ = tstop - tn_;
    return Exit::Proceed;
  }
  if (pastTout) return returnAt(tout, tn_ == tout ? kIdidTout : toutPassed());
  if (tstopReached(tstop)) return returnAt(tstop, kIdidTstop);
  *a_.t = tn_;
  *a_.idid = kIdidStep;
  return Exit::Normal;
}

Driver::Exit Driver::stepLoop() {
  if (continuing() && !(roots_ && ng() > 0)) {
    const Exit kept = stepWordsKept();
    if (kept != Exit::Proceed) return kept;
  }
  IDUM(kStepAccepted) = 0;
  bool firstStepOfCall = true;
  // Steps of this call, counted apart from IDUM(11): that count stops at INT32_MAX,
  // and the limit per call must still end a call there.
  int stepsOfCall = 0;
  c_.hmax = INFO(kInfoHmax) == 1 ? DUM(kHmax) : HUGE_VAL;
  c_.relativeTolerance =
      common::smallestRelativeTolerance(neq_, INFO(kInfoVectorTol) == 1, a_.rtol);
  // No lag is carried: a first step below the spacing of doubles at T taken as
  // planned doubles its way up below the least step, where a single error test
  // failure ends the run (the stiff linear pair from 1.7e9 at 1e-6 did so); a
  // step of the least distance T moves starts as a run near the origin does.
  c_.shiftAllowance =
      common::shiftAllowance(tn_, *a_.tout, INFO(kInfoOneStep) == 1, env::runOrigin());
  for (;;) {
    if (*a_.idid == kIdidInitialXd) return Exit::Failure;
    if (stepsOfCall >= kMaxSteps) {
      *a_.idid = kIdidTooMuchWork;
      return Exit::Failure;
    }
    Exit before = queryAfterStep();
    if (before == Exit::Proceed) before = weightsAndTolerances();
    if (before != Exit::Proceed) return before;
    if (!idassl() && dsStepOutputsWanted()) dsSaveStepOutputs(tn_);

    // A continuation after -2 before the first step: the step routine has not
    // set up its history yet, so it must start (it sets INFO(1) to 1 again).
    if (IDUM(kSteps) == 0) INFO(kInfoStart) = 0;
    double hused = 0.0;
    const int result = idassl() ? RPDAI5(c_, tn_, a_.x, a_.xd, h_, hused, hmin_, *a_.idid)
                                : RPDAZ5(c_, tn_, a_.x, a_.xd, h_, hused, hmin_, *a_.idid);
    if (result != 0) return Exit::Fatal;
    if (*a_.idid < 0) return Exit::Failure;
    ++stepsOfCall;
    if (!roots_ && !idassl() && INFO(kInfoTstop) == 1) {
      const double tstop = DUM(kTstop);
      if (productSign(tn_ - tstop, hused) > 0 && std::fabs(tn_ - tstop) < hmin_) tn_ = tstop;
    }
    if (firstStepOfCall) {
      RINFO(kRinfoMinStep) = hused;
      RINFO(kRinfoMaxStep) = hused;
      firstStepOfCall = false;
    } else {
      RINFO(kRinfoMinStep) = std::min(RINFO(kRinfoMinStep), hused);
      RINFO(kRinfoMaxStep) = std::max(RINFO(kRinfoMaxStep), hused);
    }
    if (roots_ && !env::embedded() && env::toolPoll(tn_) != 0) {
      *a_.idid = kIdidToolStop;
      return Exit::Failure;
    }
    const double hmax = DUM(kHmax);
    if (INFO(kInfoHmax) == 1 && std::fabs(h_) / hmax > 1.0) h_ /= std::fabs(h_) / hmax;
    IDUM(kStepAccepted) = 1;
    if (roots_ && ng() > 0) {
      fint irt = 0;
      env::setSettingsWord(env::kSettingsCrossingPhase, 1);
      const int result =
          RPDAB2(c_, r_, 3, tn_, *a_.tout, a_.x, a_.xd, INFO(kInfoOneStep), irt);
      env::setSettingsWord(env::kSettingsCrossingPhase, 2);
      if (result != 0) return Exit::Fatal;
      if (irt == 1 || irt == 14) {
        IDUM(kRootLast) = 1;
        if (irt == 14)
          *a_.idid = kIdidRootRestart;
        else if (INFO(kInfoOneStep) == 1 && DUM(kRootT0) == tn_)
          *a_.idid = kIdidRootAtStep;
        else
          *a_.idid = kIdidRoot;
        *a_.t = DUM(kRootT0);
        return Exit::Normal;
      }
    }
    const Exit e = stopTests();
    if (e != Exit::Proceed) return e;
  }
}

}  // namespace

int RPDAA1(DaeResidualFn res, fint *neq, double *t, double *x, double *xd, double *tout,
           fint *info, double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid,
           double *dum, fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar,
           DaeJacobianFn jac) {
  const EntryArgs a{res,   t,     x,    xd,  tout, info,  rtol, atol, rinfo,
                    iinfo, idid,  dum,  ldum, idum, lidum, rpar, ipar};
  const Extra plain{neq, jac, false, nullptr, nullptr, nullptr, nullptr, false, nullptr, 0};
  return Driver(a, "RPDAA1", plain).run();
}

int RPDAB1(DaeResidualFn res, fint *neq, double *t, double *x, double *xd, double *tout,
           fint *info, double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid,
           double *dum, fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar,
           DaeJacobianFn jac, CrossingFn g, fint *ng, fint *jcross, fint *jroot) {
  const EntryArgs a{res,   t,     x,    xd,  tout, info,  rtol, atol, rinfo,
                    iinfo, idid,  dum,  ldum, idum, lidum, rpar, ipar};
  return Driver(a, "RPDAB1", {neq, jac, true, g, ng, jcross, jroot, false, nullptr, 0}).run();
}

int RPDAI1(DaeResidualFn res, InlineResidualFn inl, fint *dims, double *t, double *x,
           double *xd, double *tout, fint *info, double *rtol, double *atol, double *rinfo,
           fint *iinfo, fint *idid, double *dum, fint *ldum, fint *idum, fint *lidum,
           double *rpar, fint *ipar, DaeJacobianFn jac) {
  // NW outside 0..NEQ reads as the nearest bound: the split cannot name more
  // components than there are.
  const fint nw = std::min(std::max<fint>(dims[1], 0), std::max<fint>(dims[0], 0));
  const EntryArgs a{res,   t,     x,    xd,  tout, info,  rtol, atol, rinfo,
                    iinfo, idid,  dum,  ldum, idum, lidum, rpar, ipar};
  const Extra split{&dims[0], jac, false, nullptr, nullptr, nullptr, nullptr, true, inl, nw};
  return Driver(a, "RPDAA1", split).run();
}
