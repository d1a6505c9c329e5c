// The calling convention shared by every integration method.
//
// The driver `aadsbs` reaches each method through one entry routine. All
// arguments travel by address; integers are 32-bit (`fint`); vectors are
// described with indices from 1 (`INFO(1)` is info[0]). The driver owns every
// vector it passes; an integrator allocates nothing and keeps what it must
// remember between calls in its work arrays DUM/IDUM or in its own fields of the
// instance (integrators/integrator_state.h), never in statics, so a snapshot of
// the instance captures a method in mid-integration.
#pragma once
#include <cstdint>

#include "runtime/ds_types.h"

// ---------------------------------------------------------------------------
// Work-array lengths. The driver sizes DUM and IDUM by the method's own function
// (declared in its family header, `<family>WorkLengths`), and the entry checks
// the lengths it is given against the same function, so the two never differ.
// ---------------------------------------------------------------------------
struct MethodSizes {
  int64_t nx;      // states (NXMAX)
  int64_t nzmax;   // crossing functions declared (NZMAX)
  int64_t nz;      // crossing functions active (NZ)
  int64_t neq;     // equations of the HDAE methods (NEQ)
  int64_t nf[5];   // HDAE parts F1..F5 in use
  int64_t ordmax;  // the experiment's maximum order, 0 when none is given
  bool sparse;     // the instance holds a sparse solver for the iteration matrix
  bool grouped;    // the model's column groups form the iteration matrix (0 < G < NX)
};
struct WorkLengths {
  int64_t real;     // LDUM
  int64_t integer;  // LIDUM
};

// ---------------------------------------------------------------------------
// Control record: the first argument of every model callback. Three ints owned
// by the integrator (a local of the entry, zeroed at every entry call).
// ---------------------------------------------------------------------------
enum : int {
  kControlStatus = 0,     // word 1, out: the model's evaluation flag
  kControlModelWord = 1,  // word 2: a model control word reported back by the callbacks
  kControlStepQuery = 2,  // word 3, in/out: step-event query (see below)
  kControlWords = 3,
};
// Step-event query: with INFO(18) = 1 the integrator evaluates the model once more
// with word 3 = 1 at the time it is about to report; the evaluation is not counted
// by the driver, and word 3 still 1 on return means "step event here" (IDID 5).

// ---------------------------------------------------------------------------
// Model callbacks (provided by the driver). `rpar`/`ipar` are the pass-through
// pair of the entry, handed on unchanged and never read by an integrator.
// ---------------------------------------------------------------------------

// AADSFD, residual of the DAE methods: delta := G(t, x, xd). The integrator sets
// *ires = 0 before the call. Result 0 with *ires 0: valid; result 0 with *ires -1:
// soft failure, retry with a smaller step; result 1: stop at once (*ires -888
// termination requested, -2 evaluation impossible).
using DaeResidualFn = int (*)(fint *control, double *t, double *x, double *xd, double *delta,
                              fint *ires, double *rpar, fint *ipar);

// aadsff, right-hand side of the ODE methods: f := x'(t, x). Result 0 ok, 1 failed,
// -888 termination requested.
using OdeRhsFn = int (*)(fint *control, double *t, double *x, double *f, double *rpar,
                         fint *ipar);

// AADSFH, crossing functions: g := indicators(t, x). Result 0 ok, 1 failed,
// -888 termination requested.
using CrossingFn = int (*)(fint *control, double *t, double *x, double *g, double *rpar,
                           fint *ipar);

// AADSJ2, iteration matrix of the DAE methods: pd := dG/dx + cj dG/dxd, NEQ by
// NEQ, column-major with leading dimension *ldpd. Result 0 ok, 1 stop.
using DaeJacobianFn = int (*)(fint *control, double *t, double *x, double *xd, double *pd,
                              fint *ldpd, double *cj, double *rpar, fint *ipar);

// AADSJ1, Jacobian of the ODE right-hand side (full, or the band part starting at
// pd with leading dimension *ldpd). Result 0 ok, 1 failed.
using OdeJacobianFn = int (*)(fint *control, double *t, double *x, double *pd, fint *ldpd,
                              double *rpar, fint *ipar);

// AADSFI, inline-integration callback of IDASSL: exchanges xd and the inline
// iteration values w (*nw of them) with the model. *ires as for AADSFD.
using InlineResidualFn = int (*)(fint *control, double *t, double *x, double *xd, double *w,
                                 fint *nw, fint *ires, double *rpar, fint *ipar);

// aadsffHdae, right-hand side of MEXX: job[0..2] ask for the NP scaled state
// derivatives, the NL F4 residuals and the NI F5 residuals, written to out in
// this order. Result 0 ok, 1 failed.
using HdaeRhsFn = int (*)(fint *control, fint *job, double *t, double *x, double *out,
                          double *rpar, fint *ipar);

// aadsjSparse in its ODE form: the right-hand side's Jacobian entries at the given
// (0-based) row and column indices. Result 0 ok, 1 failed.
using OdeSparseJacobianFn = int (*)(fint *control, double *t, double *x, fint *rows,
                                    fint *columns, double *values, fint *count);

// aadsj2Sparse, the sparse form of AADSJ2: fills values at the given (0-based)
// row and column indices. Result 0 ok, 1 stop.
using DaeSparseJacobianFn = int (*)(fint *control, double *t, double *x, double *xd,
                                    fint *rows, fint *columns, double *values, fint *count,
                                    double *cj, double *rpar, fint *ipar);

// ---------------------------------------------------------------------------
// INFO (25 ints). The driver clears all of them and sets the slots below; a slot
// not listed stays 0. Constants are 1-based slot numbers: INFO(k) is info[k - 1].
// ---------------------------------------------------------------------------
enum : int {
  kInfoSlots = 25,
  kInfoStart = 1,        // 0 start, 1 continue, -1 previous call failed (input error 21)
  kInfoVectorTol = 2,    // RTOL/ATOL are vectors (always 1)
  kInfoOneStep = 3,      // return after every accepted step
  kInfoTstop = 4,        // TSTOP = RINFO(1) must not be passed
  kInfoAnalyticJac = 5,  // use the Jacobian callback
  kInfoBanded = 6,       // banded iteration matrix, ML = IINFO(1), MU = IINFO(2)
  kInfoHmax = 7,         // HMAX = RINFO(2)
  kInfoH0 = 8,           // H0 = RINFO(3)
  kInfoMaxord = 9,       // MAXORD = IINFO(3)
  kInfoNonnegative = 10, // DASSL: enforce nonnegative solution components
  kInfoInitialXd = 11,   // DASSL: compute a consistent initial XD
  kInfoBdf = 16,         // LSODE2: backward differentiation formulas
  kInfoStepEvents = 18,  // ask the model for step events after accepted steps
  kInfoHmin = 19,        // HMIN = RINFO(15)
  kInfoInline = 20,      // inline-integrated model (model kind 3)
};

// RINFO (reals) and IINFO (ints), 1-based slot numbers.
enum : int {
  kRinfoSlots = 20,
  kRinfoTstop = 1,      // in
  kRinfoHmax = 2,       // in
  kRinfoH0 = 3,         // in
  kRinfoLastStep = 4,   // out: step size of the last accepted step
  kRinfoNextStep = 5,   // out: step size proposed for the next step
  kRinfoTimeReached = 7,  // out: time up to which the method has integrated
  kRinfoMinStep = 9,    // out: smallest step of the last call (DASSL, IDASSL)
  kRinfoMaxStep = 10,   // out: largest step of the last call (DASSL, IDASSL)
  kRinfoHmin = 15,      // in

  kIinfoSlots = 20,
  kIinfoMl = 1,           // in
  kIinfoMu = 2,           // in
  kIinfoMaxord = 3,       // in
  kIinfoOrder = 5,        // out: order of the last step
  kIinfoNextOrder = 6,    // out: order proposed for the next step
  kIinfoEvaluations = 7,  // out: model evaluations since the start
  kIinfoCrossingEvals = 8,  // out: crossing-function evaluations since the start
  kIinfoJacobians = 9,    // out: iteration-matrix evaluations since the start
  kIinfoSteps = 11,       // out: steps since the start
  kIinfoErrorFails = 13,  // out: error-test failures since the start
  kIinfoConvFails = 14,   // out: corrector convergence failures since the start
};

// IDID: positive success, negative failure.
enum : int {
  kIdidStep = 1,          // one step taken (INFO(3) = 1), T is its end
  kIdidTstop = 2,         // TSTOP reached (DASSL also: TOUT passed in one-step mode)
  kIdidTout = 3,          // TOUT reached
  kIdidRoot = 4,          // a crossing function has a root at T
  kIdidRootRestart = 14,  // root at the boundary of a region where the crossing
                          // functions cannot be evaluated
  kIdidRootAtStep = 24,   // one-step mode: the root lies exactly at the step end
  kIdidStepEvent = 5,     // the model asked for a step event at T

  kIdidTooMuchWork = -1,     // 500 steps without reaching TOUT (continue possible)
  kIdidTolTooSmall = -2,     // tolerances were scaled up (continue possible)
  kIdidBadWeight = -3,       // an error weight became <= 0 (fixed-step methods: the
                             // solution became infinite or NaN)
  kIdidStiff = -4,           // DEABM stiffness test (continue possible)
  kIdidTooManyOutputs = -5,  // DOPRI/GRK4T output points (continue possible)
  kIdidErrorTest = -6,       // repeated error-test failures
  kIdidConvergence = -7,     // repeated corrector convergence failures
  kIdidSingular = -8,        // singular iteration matrix
  kIdidConvAfterErr = -9,    // convergence failures after error-test failures
  kIdidResidualFails = -10,  // corrector failed, residual kept failing (IRES -1)
  kIdidResidualFatal = -11,  // residual returned IRES -2
  kIdidInitialXd = -12,      // consistent initial XD could not be computed
  kIdidToolStop = -100,      // stop requested through the tool poll
  kIdidResidualFailsHmin = -110,  // as -10 with the step already at its minimum
};

// Entry results: 0 read IDID; 1 the integration cannot continue and the reason was
// already reported (IDID not meaningful, INFO(1) set to -1 except by MEXX and
// GRK4T).
enum : int { kEntryReadIdid = 0, kEntryFatal = 1 };

// ---------------------------------------------------------------------------
// Entries, one per method number (aadsbs is their only caller). Arguments after
// the model callback: NEQ, T, X, [XD], TOUT, INFO, RTOL, ATOL, RINFO, IINFO, IDID,
// DUM, LDUM, IDUM, LIDUM, pass-through pair, [Jacobian callback], [crossing
// callback, NG, JCROSS, root flags].
// ---------------------------------------------------------------------------

// Method 8, DASSL. Work arrays (minimum lengths, MAXORD = 5 unless INFO(9)):
//   LDUM  >= 40 + (MAXORD + 4) NEQ + NEQ^2             (dense iteration matrix)
//   LDUM  >= 40 + (MAXORD + 4) NEQ + (2 ML + MU + 1) NEQ [+ 2 (NEQ/(ML+MU+1) + 1)
//            when the banded matrix is formed by differences]
//   RPDAB1: 50 + 3 NG in place of 40.
//   LIDUM >= NEQ + 20
int RPDAA1(DaeResidualFn res, fint *neq, double *t, double *x, double *xd, double *tout,
           fint *info, double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid,
           double *dum, fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar,
           DaeJacobianFn jac);
// Method 8 with crossing functions: `jcross` (NG ints, -1/0/1) restricts the
// crossing direction that counts (1: from <= 0 upwards, -1: from >= 0 downwards,
// 0: both); `jroot` (NG ints, out) flags the functions with a root at T.
int RPDAB1(DaeResidualFn res, fint *neq, double *t, double *x, double *xd, double *tout,
           fint *info, double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid,
           double *dum, fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar,
           DaeJacobianFn jac, CrossingFn g, fint *ng, fint *jcross, fint *jroot);

// Work-array slots (1-based) that the driver marks at a handled event: IDUM(18)
// "the last call ended at a root" and DUM(41) the left end of the next root search.
enum : int { kDasslIdumRootFound = 18, kDasslDumRootTime = 41 };

// Method 9, ODASSL (`neqt` equations of the overdetermined system, `neq` states).
int RPDAC1(DaeResidualFn res, fint *neqt, fint *neq, double *t, double *x, double *xd,
           double *tout, fint *info, double *rtol, double *atol, double *rinfo, fint *iinfo,
           fint *idid, double *dum, fint *ldum, fint *idum, fint *lidum, double *rpar,
           fint *ipar, DaeJacobianFn jac);
int RPDAR1(DaeResidualFn res, fint *neqt, fint *neq, double *t, double *x, double *xd,
           double *tout, fint *info, double *rtol, double *atol, double *rinfo, fint *iinfo,
           fint *idid, double *dum, fint *ldum, fint *idum, fint *lidum, double *rpar,
           fint *ipar, DaeJacobianFn jac, CrossingFn g, fint *ng, fint *jcross, fint *jroot);
// Method 10, MEXX: `dims` = {states, F4 equations, F5 equations}.
int RPDAM1(HdaeRhsFn f, fint *dims, double *t, double *x, double *xd, double *tout,
           fint *info, double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid,
           double *dum, fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar,
           OdeJacobianFn jac);
// Method 15, IDASSL: `dims` = {NEQ, NW}.
int RPDAI1(DaeResidualFn res, InlineResidualFn inl, fint *dims, double *t, double *x,
           double *xd, double *tout, fint *info, double *rtol, double *atol, double *rinfo,
           fint *iinfo, fint *idid, double *dum, fint *ldum, fint *idum, fint *lidum,
           double *rpar, fint *ipar, DaeJacobianFn jac);
// Methods 1 (and 0, > 15) DEABM, 5 DOPRI5, 6 DOPRI8.
int RPDOA1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info,
           double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid, double *dum,
           fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar);
int RPDOL1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info,
           double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid, double *dum,
           fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar);
int RPDOM1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info,
           double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid, double *dum,
           fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar);
// Methods 2 and 3 LSODE1/LSODE2, 7 GRK4T.
int RPDOB1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info,
           double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid, double *dum,
           fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar, OdeJacobianFn jac);
int RPDOR1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info,
           double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid, double *dum,
           fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar, OdeJacobianFn jac);
// Method 4, LSODAR.
int RPDOC1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info,
           double *rtol, double *atol, double *rinfo, fint *iinfo, fint *idid, double *dum,
           fint *ldum, fint *idum, fint *lidum, double *rpar, fint *ipar, OdeJacobianFn jac,
           CrossingFn g, fint *ng, fint *jcross, fint *jroot);
// Methods 11 to 14, EULER and RKFIX2/3/4 (no tolerances, no IDUM): `g`/`gold` the
// indicator values now and at the step start (NG each), `evaluations` the driver's
// indicator-evaluation counter, `gridOrigin` the first time of the output grid.
int RPDOF1(OdeRhsFn f, fint *neq, double *t, double *x, double *tout, fint *info,
           double *rinfo, fint *iinfo, fint *idid, double *dum, fint *ldum, double *rpar,
           fint *ipar, double *g, double *gold, fint *ng, fint *evaluations,
           double *gridOrigin);

// ---------------------------------------------------------------------------
// Accepted-step output copy for the FMI output derivatives: stores t as the saved
// output time and copies the ny current outputs into the instance's saved outputs.
// It checks nothing; the caller tests the embedded flag and ny > 0 first.
// ---------------------------------------------------------------------------
void dsSaveStepOutputs(double t);
// True when an integrator should make the copy: an embedded instance with outputs.
bool dsStepOutputsWanted();
