// RPDAC1 and RPDAR1: the ODASSL drivers, the outer driver of Petzold's DDASSL
// (checks, first step, stop logic around TOUT and TSTOP, loop over steps) for an
// overdetermined system of NEQT equations in NEQ unknowns, each step by RPDAC2.
// RPDAR1 adds the root check of DDASRT (RPDAB2, shared with DASSL) and keeps the
// published TSTOP handling. Deviations of RPDAC1: 5000 steps per call instead of
// 500; a step that would pass TSTOP is shortened to end just short of it (TSTOP
// within roundoff of TN is then reached by interpolation, as published); no
// consistent initial XD is computed. Both report TOUT reached as IDID 3, and
// count TSTOP as reached only within the step's own rounding, or where the state
// moves by no more than its error weights (EntryFrame::tstopReached).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "integrators/common/covered_step.h"
#include "integrators/common/lengths.h"
#include "integrators/dassl/dassl.h"
#include "integrators/dassl/dassl_driver.h"
#include "integrators/dassl/dassl_kept.h"
#include "integrators/dassl/odassl_internal.h"
#include "integrators/integrator_env.h"
#include "solvers/linear/linpack.h"

namespace env = integrator_env;
using namespace dassl;

namespace {

using common::clampLength;

// Reals of DUM: the scalars (and RPDAR1's root scalars and NG-vectors), DELTA
// (NEQT), the error accumulation, WT and PHI (NEQ each, PHI MAXORD + 1 columns)
// and the iteration-matrix area.
int64_t odasslRealWork(fint neqt, fint neq, fint maxord, fint ng, bool roots) {
  const int64_t base = roots ? kRootBase + 3 * static_cast<int64_t>(ng) : int64_t{kPlainBase};
  return base + neqt + SaddleMatrix::reals(neqt) + static_cast<int64_t>(maxord + 3) * neq;
}

constexpr int kPlainStepLimit = 5000;
constexpr double kTstopMargin = 4e-14;

// What the entries take besides the family's common arguments.
struct Extra {
  fint *neqt, *neq;
  bool roots;  // RPDAR1
  CrossingFn g;
  fint *ng, *jcross, *jroot;
};

class Driver : public EntryFrame {
 public:
  Driver(const EntryArgs &a, const Extra &x)
      : EntryFrame(a, x.roots ? "RPDAB1" : "RPDAC1", x.roots, x.roots), x_(x), roots_(x.roots),
        st_(env::state().dassl.odassl) {}

 private:
  void readDimensions() override {
    neqt_ = *x_.neqt;
    neq_ = *x_.neq;
  }
  Exit firstCallChecks() override;
  Exit historyChecks() override;
  Exit everyCallChecks() override;
  void layout() override;
  Exit firstCall() override;
  Exit continuation() override;
  Exit stepLoop() override;
  Exit tstopHandling();
  Exit stopTests();
  Exit rootCheck(int job);
  // INFO(12)'s rows IDUM(1)..IDUM(2) within 1..NEQT (16 with IDUM(1)), in order
  // (17 with IDUM(2)).
  Exit scaledRowsInRange();
  // This continuation as the rule of its kept words sees it (dassl_kept.h).
  DasslContinuation kept() const;
  // Before the first step of a continuation, or the root check, which
  // interpolates: the words only steps read (28).
  Exit stepWordsKept();
  void boundByHmax() {
    const double hmax = roots_ ? DUM(kHmax) : st_.hmax;
    if (INFO(kInfoHmax) == 1 && std::fabs(h_) / hmax > 1.0) h_ /= std::fabs(h_) / hmax;
  }
  fint ng() const { return roots_ ? *x_.ng : 0; }

  const Extra x_;
  const bool roots_;
  OdasslState &st_;
  fint neqt_ = 0;
  OdasslCall o_{};
  Roots r_{};
};

void Driver::layout() {
  Call &c = o_.c;
  bindCall(c);
  o_.neqt = neqt_;
  o_.ncon = neqt_ - neq_;
  o_.slots = roots_ ? kOdasslRootSlots : kOdasslPlainSlots;
  o_.singularInRow = roots_ ? &st_.singularInRowRoots : &st_.singularInRow;
  o_.rowScaling = INFO(kOdasslInfoRowScaling) == 1;
  double *p = a_.dum + (roots_ ? kRootBase : kPlainBase);
  c.delta = p;
  p += neqt_;
  if (roots_) {
    p = r_.place(x_.g, ng(), x_.jcross, x_.jroot, p);
    r_.rootLastSlot = kOdasslRootFound;
  }
  c.e = p;
  p += neq_;
  c.wt = p;
  p += neq_;
  c.phi = p;
  p += static_cast<long>(neq_) * (IDUM(kMaxord) + 1);
  c.wm = p;
  c.matrixSize = clampLength(SaddleMatrix::reals(neqt_));
  o_.m = SaddleMatrix(p, IDUM.at(kOdasslPivots), neqt_, neq_);
  delta_ = c.delta;
  wt_ = c.wt;
  phi_ = c.phi;
}

Driver::Exit Driver::firstCallChecks() {
  const Exit options = firstCallOptions(12);  // INFO(12): row scaling
  if (options != Exit::Proceed) return options;
  if (neqt_ < 1 || neq_ < 1 || neqt_ < neq_) return inputError(37, 0.0, 0.0, neqt_, neq_);
  if (roots_ && ng() < 0) return inputError(19, 0.0, 0.0, ng());
  const Exit maxord = maxordOption();
  if (maxord != Exit::Proceed) return maxord;
  IDUM(kOdasslMatrixType) = INFO(kInfoAnalyticJac) == 1 ? 1 : 2;
  const Exit rows = scaledRowsInRange();
  if (rows != Exit::Proceed) return rows;
  const int64_t needed = odasslRealWork(neqt_, neq_, IDUM(kMaxord), ng(), roots_);
  if (needed > *a_.ldum) return inputError(4, 0.0, 0.0, clampLength(needed), *a_.ldum);
  const int64_t ineeded = static_cast<int64_t>(neqt_) + kOdasslIntegerBase;
  if (ineeded > *a_.lidum) return inputError(5, 0.0, 0.0, clampLength(ineeded), *a_.lidum);
  if (*a_.tout == *a_.t) return inputError(18, *a_.t);
  if (INFO(kInfoHmax) == 1 && !(DUM(kHmax) > 0.0)) return inputError(10, DUM(kHmax));
  for (int i : {kStepsAtCall, kSteps, kResiduals, kJacobians}) IDUM(i) = 0;
  if (roots_) {
    IDUM(kCrossingEvals) = 0;
    IDUM(kOdasslAreaSize) = clampLength(SaddleMatrix::reals(neqt_));
  }
  *a_.idid = 1;
  return Exit::Proceed;
}

Driver::Exit Driver::scaledRowsInRange() {
  if (INFO(kOdasslInfoRowScaling) != 1) return Exit::Proceed;
  const fint first = IDUM(kOdasslFirstScaledRow), last = IDUM(kOdasslLastScaledRow);
  if (first < 1 || last > neqt_) return inputError(16, 0.0, 0.0, first);
  if (last < first) return inputError(17, 0.0, 0.0, last);
  return Exit::Proceed;
}

DasslContinuation Driver::kept() const {
  DasslContinuation c;
  c.neq = neq_;
  c.neqt = neqt_;
  c.ng = ng();
  c.roots = roots_;
  c.hmax = st_.hmax;
  c.info = a_.info;
  c.t = *a_.t;
  c.dum = a_.dum;
  c.ldum = *a_.ldum;
  c.idum = a_.idum;
  c.lidum = *a_.lidum;
  return c;
}

// A continuation reads its layout and history from the work arrays (and RPDAC1
// its HMAX from the instance), which the caller keeps between calls; a restored
// state has them from an image. Every word is held to what the method leaves
// there by the family's rule (dassl_kept.h) before any is read: a word out of
// its range is refused as such (28), before the checks of this call's arguments
// that would read it. The options the first call copied (MAXORD, the scaled
// rows) keep the first call's messages.
Driver::Exit Driver::historyChecks() {
  switch (odasslCallMisfit(kept())) {
    case 0: return Exit::Proceed;
    case 33: return inputError(33, *a_.t, 0.0, *a_.lidum);
    case 32: return inputError(32, *a_.t, 0.0, *a_.ldum);
    case 3: return inputError(3, 0.0, 0.0, IDUM(kMaxord));
    case 16: return inputError(16, 0.0, 0.0, IDUM(kOdasslFirstScaledRow));
    case 17: return inputError(17, 0.0, 0.0, IDUM(kOdasslLastScaledRow));
    default: return inputError(28);
  }
}

Driver::Exit Driver::stepWordsKept() {
  return odasslStepsFit(kept()) ? Exit::Proceed : inputError(28);
}

Driver::Exit Driver::everyCallChecks() {
  if (roots_)
    for (fint i = 1; i <= ng(); ++i) {
      const fint j = x_.jcross[i - 1];
      if (j < -1 || j > 1) return inputError(23, j, 0.0, i);
    }
  const InputError e = toleranceError(neq_, a_.info, a_.rtol, a_.atol);
  if (e.number != 0) return inputError(e);
  return Exit::Proceed;
}

Driver::Exit Driver::rootCheck(int job) {
  if (ng() <= 0) return Exit::Proceed;
  fint irt = 0;
  if (job == 3) env::setSettingsWord(env::kSettingsCrossingPhase, 1);
  const int result = RPDAB2(o_.c, r_, job, tn_, *a_.tout, a_.x, a_.xd, INFO(kInfoOneStep), irt);
  if (job == 3) env::setSettingsWord(env::kSettingsCrossingPhase, 2);
  if (result != 0) return Exit::Fatal;
  if (job == 1) return irt == -1 ? inputError(20) : Exit::Proceed;
  if (irt == 1 || irt == 14) {
    IDUM(kOdasslRootFound) = 1;
    *a_.idid = irt == 14 ? kIdidRootRestart : kIdidRoot;
    *a_.t = DUM(kRootT0);
    return Exit::Normal;
  }
  return Exit::Proceed;
}

Driver::Exit Driver::firstCall() {
  const double t = *a_.t;
  double h0 = 0.0;
  const Exit checked = startChecks(h0);
  if (checked != Exit::Proceed) return checked;
  if (!roots_) {
    st_.uround = kUnitRoundoff;
    st_.hmax = DUM(kHmax);
  }
  h_ = h0;
  DUM(kH) = h_;
  startHistory();
  if (!roots_) return Exit::Proceed;
  DUM(kRootT0) = t;
  IDUM(kOdasslRootFound) = 0;
  DUM(kPsi) = h_;
  DUM(kPsi + 1) = 2.0 * h_;
  IDUM(kOrderOld) = 1;
  Exit result = rootCheck(1);
  if (result == Exit::Proceed && INFO(kInfoInitialXd) == 1) result = rootCheck(3);
  return result;
}

// TSTOP (INFO(4)) before a step of a continuation and after every step short of
// TOUT: reached within roundoff, or the next step shortened to end at it.
Driver::Exit Driver::tstopHandling() {
  const double tstop = DUM(kTstop);
  // Reached within roundoff, TSTOP gets its own values: far from t = 0 the
  // shortened last step ends spacings of doubles short of it, and the values at
  // TN are not those of TSTOP (3e-5 off at 1e11 for a state that grows as e^t).
  if (tstopReached(tstop)) return returnAt(tstop, kIdidTstop);
  if (roots_) {
    if (productSign(tn_ + h_ - tstop, h_) > 0) h_ = tstop - tn_;
  } else if (productSign(tn_ + (1.0 + kTstopMargin) * h_ - tstop, h_) > 0) {
    h_ = (tstop - tn_) * (1.0 - kTstopMargin);
  }
  DUM(kH) = h_;
  return Exit::Proceed;
}

Driver::Exit Driver::continuation() {
  tn_ = DUM(kTn);
  h_ = DUM(kH);
  boundByHmax();
  if (roots_ && ng() > 0) {
    // The root check interpolates X from the history before anything is decided:
    // the words the steps read are held before it.
    const Exit kept = stepWordsKept();
    if (kept != Exit::Proceed) return kept;
  }
  if (roots_) {
    const Exit x = rootCheck(2);
    if (x != Exit::Proceed) return x;
    IDUM(kOdasslRootFound) = 0;
  }
  const double t = *a_.t, tout = *a_.tout;
  if (t == tout) return inputError(18, t);
  if (productSign(t - tout, h_) > 0) return inputError(11, tout, t);
  const bool oneStep = INFO(kInfoOneStep) == 1;
  if (INFO(kInfoTstop) == 1) {
    const double tstop = DUM(kTstop);
    if (productSign(tn_ - tstop, h_) > 0) return inputError(15, tstop, t);
    if (productSign(tstop - tout, h_) < 0) return inputError(9, tstop, tout);
  }
  if (!oneStep) {
    if (productSign(tn_ - tout, h_) >= 0) return returnAt(tout, kIdidTout);
  } else if (productSign(tn_ - t, h_) > 0) {
    return productSign(tn_ - tout, h_) > 0 ? returnAt(tout, kIdidTout) : returnAt(tn_, kIdidStep);
  }
  return INFO(kInfoTstop) == 1 ? tstopHandling() : Exit::Proceed;
}

Driver::Exit Driver::stopTests() {
  const double tout = *a_.tout;
  if (productSign(tn_ - tout, h_) >= 0) return returnAt(tout, kIdidTout);
  if (INFO(kInfoTstop) == 1) {
    const Exit x = tstopHandling();
    if (x != Exit::Proceed) return x;
  }
  if (INFO(kInfoOneStep) == 0) return Exit::Proceed;
  *a_.t = tn_;
  *a_.idid = kIdidStep;
  return Exit::Normal;
}

Driver::Exit Driver::stepLoop() {
  if (continuing() && !(roots_ && ng() > 0)) {
    const Exit kept = stepWordsKept();
    if (kept != Exit::Proceed) return kept;
  }
  const int limit = roots_ ? kMaxSteps : kPlainStepLimit;
  // Steps of this call, counted apart from IDUM(11), which stops at INT32_MAX.
  int stepsOfCall = 0;
  o_.c.hmax = INFO(kInfoHmax) == 1 ? (roots_ ? DUM(kHmax) : st_.hmax) : HUGE_VAL;
  o_.c.relativeTolerance =
      common::smallestRelativeTolerance(neq_, INFO(kInfoVectorTol) == 1, a_.rtol);
  // No lag is carried, as in DASSL's entry: steps below the least step end
  // the run at one error test failure.
  o_.c.shiftAllowance =
      common::shiftAllowance(tn_, *a_.tout, INFO(kInfoOneStep) == 1, env::runOrigin());
  for (;;) {
    if (stepsOfCall >= limit) {
      *a_.idid = kIdidTooMuchWork;
      return Exit::Failure;
    }
    Exit before = queryAfterStep();
    if (before == Exit::Proceed) before = weightsAndTolerances();
    if (before != Exit::Proceed) return before;
    // A continuation after -2 before the first step: the step has not set up its
    // history yet, so it must start.
    if (IDUM(kSteps) == 0) INFO(kInfoStart) = 0;
    if (RPDAC2(o_, tn_, a_.x, a_.xd, h_, hmin_, *a_.idid) != 0) return Exit::Fatal;
    if (*a_.idid < 0) return Exit::Failure;
    ++stepsOfCall;
    boundByHmax();
    IDUM(kStepAccepted) = 1;
    if (roots_) {
      const Exit x = rootCheck(3);
      if (x != Exit::Proceed) return x;
    }
    const Exit x = stopTests();
    if (x != Exit::Proceed) return x;
  }
}

}  // namespace

fint odasslRealWorkLength(fint neqt, fint neq, fint maxord, fint ng) {
  return clampLength(odasslRealWork(neqt, neq, maxord, ng, ng > 0));
}

WorkLengths odasslWorkLengths(const MethodSizes &z) {
  const int64_t m = z.ordmax;
  const fint maxord = static_cast<fint>((m >= 1 && m <= 5) ? m : 5);
  const fint neqt = static_cast<fint>(z.neq), neq = static_cast<fint>(z.nx);
  const fint ng = static_cast<fint>(z.nzmax);
  return {odasslRealWork(neqt, neq, maxord, ng, ng > 0),
          static_cast<int64_t>(neqt) + kOdasslIntegerBase};
}

int RPDAC1(DaeResidualFn res, fint *neqt, fint *neq, double *t, double *x, double *xd,
           double *tout, fint *info, double *rtol, double *atol, double *rinfo, fint *iinfo,
           fint *idid, double *dum, fint *ldum, fint *idum, fint *lidum, double *rpar,
           fint *ipar, DaeJacobianFn) {
  const EntryArgs a{res,   t,     x,    xd,  tout, info,  rtol, atol, rinfo,
                    iinfo, idid,  dum,  ldum, idum, lidum, rpar, ipar};
  return Driver(a, {neqt, neq, false, nullptr, nullptr, nullptr, nullptr}).run();
}

int RPDAR1(DaeResidualFn res, fint *neqt, fint *neq, double *t, double *x, double *xd,
           double *tout, fint *info, double *rtol, double *atol, double *rinfo, fint *iinfo,
           fint *idid, double *dum, fint *ldum, fint *idum, fint *lidum, double *rpar,
           fint *ipar, DaeJacobianFn, CrossingFn g, fint *ng, fint *jcross, fint *jroot) {
  const EntryArgs a{res,   t,     x,    xd,  tout, info,  rtol, atol, rinfo,
                    iinfo, idid,  dum,  ldum, idum, lidum, rpar, ipar};
  return Driver(a, {neqt, neq, true, g, ng, jcross, jroot}).run();
}

namespace dassl {

int odasslCallMisfit(const DasslContinuation &c) {
  const fint neqt = c.neqt, neq = c.neq;
  if (neqt < 1 || neq < 1 || neqt < neq || (c.roots && c.ng < 0)) return 28;
  if (static_cast<int64_t>(neqt) + kOdasslIntegerBase > c.lidum) return 33;
  if (c.ldum <= kPlainBase) return 32;
  const Vec1<const fint> IDUM{c.idum}, INFO{c.info};
  // RPDAR1 keeps HMAX in DUM(2), RPDAC1 in the instance.
  const double hmax = c.roots ? c.dum[kHmax - 1] : c.hmax;
  if (!timeWordsKept(c.dum, c.idum, c.t) || !ordersKept(c.idum) ||
      (INFO(kInfoHmax) == 1 && !(hmax > 0.0)))
    return 28;
  // The history reached its orders under the first call's MAXORD.
  const fint maxord = IDUM(kMaxord);
  if (static_cast<uint32_t>(maxord) - 1u >= 5u || IDUM(kOrder) > maxord ||
      IDUM(kOrderOld) > maxord)
    return 3;
  if (INFO(kOdasslInfoRowScaling) == 1) {
    const fint first = IDUM(kOdasslFirstScaledRow), last = IDUM(kOdasslLastScaledRow);
    if (first < 1 || last > neqt) return 16;
    if (last < first) return 17;
  }
  return odasslRealWork(neqt, neq, maxord, c.ng, c.roots) > c.ldum ? 32 : 0;
}

bool odasslStepsFit(const DasslContinuation &c) {
  const Vec1<const fint> IDUM{c.idum};
  const OdasslSlots slots = c.roots ? kOdasslRootSlots : kOdasslPlainSlots;
  // The next step solves with the factors of an earlier one unless the
  // integration starts again (no step yet) or a new matrix is due.
  return (!c.roots || IDUM(kCrossingEvals) >= 0) &&
         stepWordsKept(c.dum, c.idum, slots.jcalc, slots.phase) &&
         (IDUM(kSteps) == 0 || IDUM(slots.jcalc) == -1 ||
          (pivotsInRange(IDUM.at(kOdasslPivots), c.neq) &&
           pivotsInRange(IDUM.at(kOdasslPivots + c.neq), c.neqt - c.neq)));
}

}  // namespace dassl

int odasslHistoryMisfit(const DasslContinuation &c) {
  const int misfit = odasslCallMisfit(c);
  // The options a first call copied are out of range as any other word here.
  if (misfit == 3 || misfit == 16 || misfit == 17) return 28;
  if (misfit != 0) return misfit;
  return odasslStepsFit(c) ? 0 : 28;
}
