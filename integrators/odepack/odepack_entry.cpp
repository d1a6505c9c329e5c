// RPDOB1 and RPDOC1: the drivers of the published LSODE (methods 2 and 3, Adams
// or BDF) and LSODAR (method 4: Adams/BDF switching with root finding) of
// ODEPACK, behind the run-time's calling convention. They take steps until TOUT
// or TSTOP is reached or one step is done, interpolate results at TOUT from the
// Nordsieck history, offer the end of every accepted step to the model as a step
// event, and (LSODAR) look for roots of the crossing functions after every step.
// Deliberate deviations from the published drivers: tolerances too small for the
// arithmetic are raised by the reported factor before IDID -2 is returned (the
// driver continues from there, also before the first step), and a first call with
// TOUT = T returns IDID 3; a continuation checks that NEQ and the work arrays
// still fit what its first call laid out; TSTOP counts as reached within 100 unit
// roundoffs of |TN| + |H| only where that is no farther than the step's own
// rounding (common/time_rounding.h).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "integrators/common/lengths.h"
#include "integrators/common/time_rounding.h"
#include "integrators/integrator_env.h"
#include "integrators/odepack/odepack.h"
#include "integrators/odepack/odepack_entry_internal.h"
#include "solvers/linear/linpack.h"

namespace odepack {

namespace env = integrator_env;

namespace {

// The next step solves with the kept factors unless the integration starts again
// or a new matrix is due first (nothing is kept for functional iteration or a
// sparse solver's matrix): each of their pivots must be a row a factorization
// leaves, k..N at step k, or the solve reads and writes past the vector.
bool keptPivotsFit(const LsodeCommon &s, bool sparse, const fint *pivots) {
  const bool ownFactors = s.MITER != 0 && !(sparse && s.MITER <= 2);
  return !ownFactors || s.JSTART == 0 || s.JSTART == -1 || s.IPUP > 0 ||
         pivotsInRange(pivots, s.N);
}

}  // namespace

EntryDriver::EntryDriver(const EntryArgs &a)
    : a_(a),
      INFO{a.info},
      RINFO{a.rinfo},
      IINFO{a.iinfo},
      DUM{a.dum},
      IDUM{a.idum},
      s_(env::state().odepack.lsode),
      rc_(env::state().odepack.root),
      sw_(env::state().odepack.lsodar),
      oneStepCode_(a.lsodar ? env::state().dassl.slowRateCount : localScratch_[0]),
      hitTstop_(a.lsodar ? env::state().dassl.orderOneCount : localScratch_[1]),
      interpolated_(a.lsodar ? env::state().dassl.slowConvergence : localScratch_[2]) {
  oneStepCode_ = hitTstop_ = interpolated_ = 0;
}

Call EntryDriver::call() {
  Call c{a_.f,  a_.jac, control_, a_.rpar, a_.ipar, a_.x, DUM, IDUM, s_,
         a_.lsodar ? &sw_ : nullptr,
         a_.lsodar ? lsodarIterationMatrix : lsodeIterationMatrix, odepackSolve};
  if (sparseRoute()) {
    c.sparse = env::sparseSolver();
    c.sparseJac = env::odeSparseJacobianCallback();
  }
  return c;
}

bool EntryDriver::sparseRoute() const {
  return a_.lsodar && (o_.miter == 1 || o_.miter == 2) && env::sparseSolver() != nullptr;
}

Roots EntryDriver::roots() const { return {a_.g, ng(), a_.jcross, a_.jroot}; }

// An input error: consecutive ones are counted, and the fifth and later are
// reported as such instead of by their own number.
EntryDriver::Exit EntryDriver::inputError(int number, double r1, double r2, fint i1, fint i2) {
  countOn(s_.ILLIN);
  if (s_.ILLIN >= 5) number = 22;
  env::inputError(number, r1, r2, i1, i2);
  return Exit::Fatal;
}

EntryDriver::Exit EntryDriver::screen() {
  const fint start = INFO(kInfoStart);
  if (start == -1) return inputError(21, *a_.t);
  // Read as unsigned: anything but 0 and 1 fails, negatives too.
  auto flag = [&](int k) { return static_cast<uint32_t>(INFO(k)) <= 1; };
  for (int k = 1; k <= 9; ++k)
    if (!flag(k)) return inputError(1);
  const int last[2][2] = {{16, 19}, {18, 19}};
  for (int k = last[a_.lsodar][0]; k <= last[a_.lsodar][1]; ++k)
    if (!flag(k)) return inputError(1);
  o_.tolKind = INFO(kInfoVectorTol) == 1 ? 4 : 1;
  const bool tstop = INFO(kInfoTstop) == 1;
  o_.task = INFO(kInfoOneStep) == 0 ? (tstop ? 4 : 1) : (tstop ? 5 : 2);
  o_.tstop = tstop ? RINFO(kRinfoTstop) : 0.0;
  o_.h0 = INFO(kInfoH0) == 1 ? RINFO(kRinfoH0) : 0.0;
  o_.hmax = INFO(kInfoHmax) == 1 ? RINFO(kRinfoHmax) : 0.0;
  o_.hmin = INFO(kInfoHmin) == 1 ? RINFO(kRinfoHmin) : 0.0;
  const bool band = INFO(kInfoBanded) == 1;
  o_.ml = band ? IINFO(kIinfoMl) : 0;
  o_.mu = band ? IINFO(kIinfoMu) : 0;
  const bool analytic = INFO(kInfoAnalyticJac) == 1;
  const int matrix = analytic ? (band ? 4 : 1) : (band ? 5 : 2);
  const bool maxord = INFO(kInfoMaxord) == 1;
  if (a_.lsodar) {
    o_.miter = matrix;
    o_.mxordn = maxord ? IINFO(kIinfoMaxord) : 0;
    o_.mxords = maxord ? IINFO(kIinfoMaxord + 1) : 0;
    rc_.ITASKC = o_.task;
  } else {
    // INFO(17) turns Adams to a Newton iteration and BDF to functional iteration.
    const bool bdf = INFO(kInfoBdf) == 1, other = INFO(kInfoBdf + 1) == 1;
    o_.family = bdf ? 2 : 1;
    o_.miter = (bdf ? !other : other) ? matrix : 0;
    o_.maxord = maxord ? IINFO(kIinfoMaxord) : 0;
  }
  return Exit::Proceed;
}

void EntryDriver::writeOptionSlots() {
  DUM(kTstop) = o_.tstop;
  DUM(kH0) = o_.h0;
  DUM(kHmax) = o_.hmax;
  DUM(kHmin) = o_.hmin;
  IDUM(kMl) = o_.ml;
  IDUM(kMu) = o_.mu;
  if (a_.lsodar) {
    if (INFO(kInfoStart) == 0) {
      IDUM(kSwitchMessages) = 0;
      IDUM(kStepLimit) = 0;
      IDUM(kWarningLimit) = 5;
    }
    IDUM(kAdamsOrderIn) = o_.mxordn;
    IDUM(kBdfOrderIn) = o_.mxords;
  } else {
    IDUM(kMaxordIn) = o_.maxord;
    IDUM(kStepLimit) = 0;
    IDUM(kWarningLimit) = 0;
  }
}

// A continuation reads the layout of its first call: the state count and the work
// arrays the caller passes must still fit it, or the history would be read past
// their ends. The words the method wrote are taken as it wrote them; a restored
// state has had them checked (odepackHistoryMisfit) once, when it was restored.
EntryDriver::Exit EntryDriver::continuationChecks() {
  if (s_.INIT == 0) return inputError(28);
  n_ = *a_.neq;
  if (n_ != s_.N) return inputError(31, 0.0, 0.0, s_.N, n_);
  const int64_t realNeed = a_.lsodar ? int64_t{s_.LEWT} + 3 * int64_t{n_} - 1
                                     : int64_t{s_.LACOR} + n_ - 1;
  if (realNeed > *a_.ldum) return inputError(32, *a_.t, 0.0, *a_.ldum);
  const int64_t intNeed = a_.lsodar ? n_ + 20 : lsodeIntNeed(n_, s_.MITER);
  if (intNeed > *a_.lidum) return inputError(33, *a_.t, 0.0, *a_.lidum);
  // The pivots live in IDUM, which the caller keeps between calls.
  if (!keptPivotsFit(s_, sparseRoute(), IDUM.at(kPivots))) return inputError(28);
  // The matrix the routines write must fit the room the first call's layout left:
  // a full matrix after a first call whose matrix lived in a sparse solver does not.
  const int64_t room = int64_t{s_.LEWT} - s_.LWM;
  const bool full = o_.miter == 1 || o_.miter == 2;
  if (a_.lsodar && full && !sparseRoute() && int64_t{n_} * n_ + 2 > room)
    return inputError(32, *a_.t, 0.0, *a_.ldum);
  // Band widths changed by this call must fit the room of the first call's layout.
  const bool band = o_.miter == 4 || o_.miter == 5;
  if (band && (o_.ml != IDUM(kMl) || o_.mu != IDUM(kMu))) {
    if (o_.ml < 0 || o_.ml >= n_) return inputError(16, 0.0, 0.0, o_.ml);
    if (o_.mu < 0 || o_.mu >= n_) return inputError(17, 0.0, 0.0, o_.mu);
    if ((2 * int64_t{o_.ml} + o_.mu + 1) * n_ + 2 > room) return inputError(32, *a_.t, 0.0, *a_.ldum);
  }
  writeOptionSlots();
  return Exit::Proceed;
}

// TSTOP counts as reached within the window of 100 unit roundoffs of
// |TN| + |H|, and only where that is no farther than the step's own rounding:
// far from t = 0 the window spans steps, and X would be left at TN.
bool EntryDriver::stopHit() const {
  const double share = 100.0 * s_.UROUND;
  return std::fabs(s_.TN - o_.tstop) <= share * (std::fabs(s_.TN) + std::fabs(s_.H)) &&
         common::withinStepRounding(s_.TN, o_.tstop, s_.H, share);
}

// A step that would pass TSTOP is shortened to end just before it; the step
// routine rescales the history to the new H (JSTART -2, unless it is to start
// anew or has a new family to set up first).
void EntryDriver::cutAtTstop() {
  const double tnext = s_.TN + s_.H * (1.0 + 4.0 * s_.UROUND);
  if ((tnext - o_.tstop) * s_.H <= 0.0) return;
  s_.H = (o_.tstop - s_.TN) * (1.0 - 4.0 * s_.UROUND);
  if (s_.JSTART > 0) s_.JSTART = -2;
}

EntryDriver::Exit EntryDriver::stopTimeApproach(bool rootReturnedBefore) {
  if (stopHit()) {
    hitTstop_ = 1;
    return returnAtTn();
  }
  if (a_.lsodar && rootReturnedBefore && o_.task == 5 && s_.TN != rc_.TLAST) return returnAtTn();
  cutAtTstop();
  if (a_.lsodar) IDUM(kQueryPending) = 0;
  return Exit::Proceed;
}

EntryDriver::Exit EntryDriver::continuation() {
  Exit e = continuationChecks();
  if (e != Exit::Proceed) return e;
  s_.NSLAST = s_.NST;
  if (!a_.lsodar) return lsodeTasks();
  const bool rootBefore = rc_.IRFND == 1;
  if (ng() > 0) {
    rc_.TOUTC = *a_.tout;
    Call c = call();
    fint irt = 0;
    if (RPDOC4(2, c, roots(), rc_, irt) != 0) return Exit::Fatal;
    if (irt == 1 || irt == 14) return returnAtRoot(irt);
  }
  rc_.IRFND = 0;
  return lsodarTasks(rootBefore);
}

EntryDriver::Exit EntryDriver::lsodeTasks() {
  const int task = o_.task;
  if (task == 1) return toutReached() ? returnAtTout() : Exit::Proceed;
  if (task == 2) return Exit::Proceed;
  if ((s_.TN - o_.tstop) * s_.H > 0.0) return inputError(15, o_.tstop, s_.TN);
  if (task == 4) {
    if ((o_.tstop - *a_.tout) * s_.H < 0.0) return inputError(9, o_.tstop, *a_.tout);
    if (toutReached()) return returnAtTout();
  }
  return stopTimeApproach(false);
}

EntryDriver::Exit EntryDriver::lsodarTasks(bool rootBefore) {
  const bool iterating = env::eventIterationRunning();
  const bool moved = s_.TN != rc_.TLAST;
  int task = o_.task;
  if (rootBefore && moved && (task == 2 || (task == 5 && iterating && !toutReached())))
    return returnAtTn();
  if (task == 5 && iterating && toutReached()) {
    // An event iteration in one-step mode does not report beyond TOUT.
    oneStepCode_ = s_.TN == *a_.tout ? kIdidTout : kIdidTstop;
    task = 4;
  }
  if (task == 1) {
    if (toutReached()) return returnAtTout();
    IDUM(kQueryPending) = 0;
    return Exit::Proceed;
  }
  if (task == 2) return Exit::Proceed;
  if ((s_.TN - o_.tstop) * s_.H > 0.0) return inputError(15, o_.tstop, s_.TN);
  if (task == 4) {
    if ((o_.tstop - *a_.tout) * s_.H < 0.0) return inputError(9, o_.tstop, *a_.tout);
    if (toutReached()) return returnAtTout();
  }
  return stopTimeApproach(rootBefore);
}

int EntryDriver::run() {
  Exit e = screen();
  const bool first = INFO(kInfoStart) == 0;
  if (e == Exit::Proceed && first) {
    e = firstCall();
    // A first call at TOUT = T returns before anything is laid out.
    if (e == Exit::Success && s_.NTREP > 0) return kEntryReadIdid;
  } else if (e == Exit::Proceed) {
    e = continuation();
  }
  if (e == Exit::Proceed) e = loop(first);
  return finish(e);
}

}  // namespace odepack

namespace {

using common::inWork;
using common::within;

// The iteration kinds the first call can choose: functional, full, band.
bool knownMatrix(int miter) {
  return miter == 0 || miter == 1 || miter == 2 || miter == 4 || miter == 5;
}

}  // namespace

// What a continuation reads from the instance and the work arrays as the first
// call laid them out: the history rows (up to the largest order either family may
// reach, and the row a raised order writes), the vectors behind them, the
// iteration matrix of the current kind and of LSODAR's BDF kind in WM before the
// weights, LSODAR's indicator vectors and initial derivative, and the pivots of
// the factors the next step solves with unless it forms a new matrix first.
int odepackHistoryMisfit(const OdepackState &state, fint neq, fint ng, bool lsodar, bool sparse,
                         const fint *idum, fint lidum, fint ldum) {
  using namespace odepack;
  const LsodeCommon &s = state.lsode;
  const LsodarRootCommon &r = state.root;
  const LsodarSwitchCommon &w = state.lsodar;
  if (s.INIT == 0) return 28;
  if (s.N != neq) return 31;
  const int64_t n = s.N;
  if (n < 1) return 28;
  if ((lsodar ? n + 20 : lsodeIntNeed(n, s.MITER)) > lidum) return 33;
  if (s.NYH != s.N || !within(s.MAXORD, 1, 12) || !within(s.NQ, 1, s.MAXORD) ||
      s.L != s.NQ + 1 || !within(s.LMAX, s.L, 13) || !within(s.NQU, 0, 12) ||
      !within(s.METH, 1, 2) || !knownMatrix(s.MITER))
    return 28;
  int64_t rows = std::max<int64_t>(s.LMAX, s.MAXORD + 1);
  const int kinds[2] = {s.MITER, lsodar ? w.JTYP : 0};
  if (lsodar) {
    if (!within(w.MXORDN, 1, 12) || !within(w.MXORDS, 1, 5) || !within(w.MUSED, 0, 2) ||
        !(w.JTYP != 0 && knownMatrix(w.JTYP)) || (s.MITER != 0 && s.MITER != w.JTYP))
      return 28;
    rows = std::max<int64_t>(rows, std::max(w.MXORDN, w.MXORDS) + 1);
  }
  const Vec1<const fint> IDUM{idum};
  const bool band = kinds[0] >= 4 || kinds[1] >= 4;
  const fint ml = band ? IDUM(kMl) : 0, mu = band ? IDUM(kMu) : 0;
  if (band && (!within(ml, 0, n - 1) || !within(mu, 0, n - 1))) return 28;
  const int64_t end = ldum;
  if (!inWork(s.LYH, n * (rows + 1), end) || !inWork(s.LEWT, n, end) ||
      !inWork(s.LSAVF, n, end) || !inWork(s.LACOR, n, end))
    return 32;
  for (int kind : kinds)
    if (!inWork(s.LWM, matrixLength(n, kind, ml, mu, sparse), int64_t{s.LEWT} - 1)) return 32;
  if (lsodar) {
    const int64_t vectors = std::max<int64_t>(r.NGC, ng);
    if (r.NGC < 0 || !within(r.IMAX, 0, vectors)) return 28;
    if (vectors > 0 && (!inWork(r.LG0, vectors, end) || !inWork(r.LG1, vectors, end) ||
                        !inWork(r.LGX, vectors, end)))
      return 32;
    if (state.LF0 != 0 && !inWork(state.LF0, n, end)) return 32;
  }
  if (!odepack::keptPivotsFit(s, sparse, IDUM.at(kPivots))) return 28;
  return 0;
}

using odepack::EntryArgs;
using odepack::EntryDriver;

WorkLengths lsode1WorkLengths(const MethodSizes &z) {
  const int64_t m12 = (z.ordmax >= 1 && z.ordmax <= 12) ? z.ordmax : 12;
  return {odepack::lsodeRealNeed(z.nx, m12, 0, 0, 0), odepack::lsodeIntNeed(z.nx, 0)};
}

WorkLengths lsode2WorkLengths(const MethodSizes &z) {
  const int64_t m5 = (z.ordmax >= 1 && z.ordmax <= 5) ? z.ordmax : 5;
  return {odepack::lsodeRealNeed(z.nx, m5, 2, 0, 0), odepack::lsodeIntNeed(z.nx, 2)};
}

WorkLengths lsodarWorkLengths(const MethodSizes &z) {
  const int64_t m5 = (z.ordmax >= 1 && z.ordmax <= 5) ? z.ordmax : 5;
  const int64_t m12 = (z.ordmax >= 1 && z.ordmax <= 12) ? z.ordmax : 12;
  // A sparse solver keeps the iteration matrix itself: no room for a full one.
  return {odepack::lsodarRealNeed(z.nx, z.nz, m12, m5, 2, 0, 0, z.sparse), z.nx + 20};
}

int RPDOB1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info,
           double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid, double *dum,
           fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar, OdeJacobianFn jac) {
  const EntryArgs a{"RPDOB1", false, f,     neq,  t,    x,     tout, info,    rtol,
                    atol,     rinfo, iinfo, idid, dum,  ldum,  idum, lidum,   rpar,
                    ipar,     jac,   nullptr, nullptr, nullptr, nullptr};
  return EntryDriver(a).run();
}

int RPDOC1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info,
           double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid, double *dum,
           fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar, OdeJacobianFn jac,
           CrossingFn g, fint *ng, fint *jcross, fint *jroot) {
  const EntryArgs a{"RPDOC1", true,  f,     neq,  t,    x,     tout, info,  rtol,
                    atol,     rinfo, iinfo, idid, dum,  ldum,  idum, lidum, rpar,
                    ipar,     jac,   g,     ng,   jcross, jroot};
  return EntryDriver(a).run();
}
