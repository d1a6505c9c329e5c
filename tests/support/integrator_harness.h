// Driving one integrator entry as the driver does, without the driver, and the
// checks every method of the calling convention (integrators/integrator_api.h)
// must pass.
//
// A family's tests describe their method once (`Method`: the adapter that calls
// its entry with an `IntegratorCall`, its own work-length function) and call the
// conformance checks from one-line TESTs of their own program: the checks are
// plain functions with GoogleTest assertions, because test cases inside this
// static support library would never be linked. Each check makes its instances
// and calls itself and says nothing when the method conforms.
#pragma once
#include <cstdint>
#include <vector>

#include "integrators/integrator_api.h"
#include "support/message_capture.h"
#include "support/problems/problem.h"

namespace harness {

struct IntegratorCall;

struct Method {
  const char *name;
  int32_t number;  // the method number (the settings' algorithm)
  bool dae;        // the entry takes a residual (else a right-hand side)
  // Calls the entry with the record's arguments (an entry with crossing
  // functions when the record has a crossing callback); returns the entry result.
  int (*entry)(IntegratorCall &call, double *tout);
  WorkLengths (*workLengths)(const MethodSizes &sizes);  // the method's own function
  bool crossings;   // the method has an entry with crossing functions
  int ididAtTstop;  // IDID when it stops at TSTOP = TOUT (kIdidTout or kIdidTstop)
  bool marksFailures = true;  // INFO(1) := -1 after a refused call (not MEXX, GRK4T)
};

// A fresh instance for one method's entry (support/message_capture.h) with a
// settings record of its own: model kind, method number, tolerance 1e-6.
class IntegratorInstance : public BlockRecordCapture {
 public:
  explicit IntegratorInstance(int32_t method, int32_t modelKind = 1);
};

// Everything the driver passes to one entry: vectors sized for NEQ (and NG), the
// work arrays sized by the method's own function, INFO(2) = 1 (vector
// tolerances) and the other options 0. Callbacks and start values are the
// test's, or a problem's (support/problems/problem.h).
struct IntegratorCall {
  const Method *method;
  fint neq;
  fint ng = 0;
  double t = 0.0;
  std::vector<double> x, xd, rtol, atol;
  fint info[kInfoSlots] = {};
  double rinfo[kRinfoSlots] = {};
  fint iinfo[kIinfoSlots] = {};
  fint idid = 0;
  std::vector<double> dum;
  std::vector<fint> idum;
  fint ldum = 0, lidum = 0;
  std::vector<fint> jcross, jroot;
  double *rpar = nullptr;
  fint ipar = 0;
  DaeResidualFn res = nullptr;  // DAE methods
  OdeRhsFn f = nullptr;         // ODE methods
  DaeJacobianFn jac = nullptr;
  OdeJacobianFn odeJac = nullptr;
  CrossingFn g = nullptr;

  IntegratorCall(const Method &m, fint n, double rtolValue, double atolValue, fint crossings = 0);
  // The problem's start values, its callback of the method's form and its
  // pass-through integer; no Jacobian, no crossing function.
  IntegratorCall(const Method &m, const problems::Problem &p, double rtolValue, double atolValue,
                 fint crossings = 0);

  // The sizes the method's work-length function is asked with: NEQ states and
  // equations, NG crossing functions, MAXORD when INFO(9) gives one.
  MethodSizes sizes() const;
  // Work arrays for the current options, from the method's own function.
  void resize();
  // Work arrays of given lengths (options the sizes do not carry, such as bands).
  void resize(WorkLengths lengths);

  int call(double tout);
  // Integrates to tout as the driver does after a warning (-1, -2): continues
  // with INFO(1) = 1. Returns the entry result of the last call.
  int advance(double tout);
};

// Step-size and iteration control: what a method does on a standard problem at
// fixed tolerances, counted exactly (the build keeps floating-point contraction
// off, so the counts are the same in every build).
struct RunCounts {
  fint steps = 0, evaluations = 0, jacobians = 0;
  fint errorFails = 0, convergenceFails = 0;  // 0 where the method counts none
};
// One run of a problem from its start to `tend`, and its counts and largest end
// error as the row expects them.
struct PinnedRun {
  problems::Problem (*problem)();
  double rtol, atol, tend;
  bool analyticJacobian;  // the problem's Jacobian callback (INFO(5) = 1)
  RunCounts counts;
  double maxError;  // largest |x - reference| at tend
};
// Each row in a fresh instance (model kind 0 for an ODE method, the problem's
// own for a DAE or HDAE one), continued as the driver does after -1, -2 and -5
// until TOUT = tend is reached: the counts exactly, the end values within the
// row's error. A mismatch prints the counts the run gave, in the row's form.
void matchesPinnedRuns(const Method &m, const std::vector<PinnedRun> &rows);

// Conformance checks (y' = -y unless said otherwise).

// With INFO(4) = 1 and TSTOP = TOUT the call ends exactly at TSTOP, never
// integrates beyond it, and answers the method's IDID; with and without crossing
// functions.
void stopsAtTstop(const Method &m);
// Far from t = 0, from T0 = 1e12, where T is resolved to 1.2e-4 and a window of
// 1e-12 |T| spans a time unit: at tolerance 1e-4 to TSTOP = TOUT = T0 + 2 (going
// on after -1 and -2 as the driver does) the call ends at TSTOP with IDID 2 or 3,
// integrated up to it (the time reached within 1e-3 of it, not a unit
// short) and X within 1e-3 of exp(-2).
void stopsAtAFarTstop(const Method &m);
// Far from t = 0 each step moves T by (T + H) - T, which differs from H by up to
// half a spacing of doubles; a state advanced by H drifted from its time (up to
// 1e-3 over 20 time units from 1e11 at tolerance 1e-9). The oscillator x1' =
// x2, x2' = -x1 from (1, 0) at rtol = atol = 1e-9 to TSTOP = TOUT = T0 + 20,
// continued after -1 and -2 as the driver does: from T0 = 0 it ends there within
// 1000 times the tolerance in force at the end (1e-6); from 1e11, where T is
// resolved to 1.5e-5, it ends there within the same bound, or fails.
void followsItsTimeFarFromZero(const Method &m);
// Backward, y' = -y to t = -1 and then, continued, on to -2: the continuation
// takes up what the first call left running backward (IDID > 0, T = -2, y = e^2
// = 7.389056), with and without TSTOP (INFO(4), TSTOP = -2) and with crossing
// functions where the method has them.
void continuesBackward(const Method &m);
// With INFO(3) = 1 every call takes one step (IDID 1, T the time reached, the step
// count one up) until TOUT is reached (IDID 3 at T = TOUT).
void returnsAfterEveryStepInOneStepMode(const Method &m);
// x' = cos(50 t) at tolerance 1e-10: 500 steps end the call with IDID -1 and
// INFO(1) = -1 at the time reached, and the driver's continuation (INFO(1) = 1)
// takes 500 more.
void continuesAfterTooMuchWork(const Method &m);
// A counter the method keeps between calls: a slot of IDUM or of IINFO, or a
// field of the instance.
struct Counter {
  bool iinfo;
  int slot;
  int32_t &(*field)(dsInstance &) = nullptr;  // the field instead of the slot
  // A mark set from this count (the step of ODEPACK's last matrix): raised with
  // it, at the distance the run left between them.
  int32_t &(*mark)(dsInstance &) = nullptr;
};
// x' = cos(50 t) at tolerance 1e-10, a first call and then a continuation with
// the counters at INT32_MAX - 1 (as a restored state may hold them; a mark
// raised with its count): each that
// counts in it stops at INT32_MAX instead of wrapping (one counts at least 2), and
// the continuation ends where it ends with the counts the run left (the same
// IDID, T and X bit for bit): with `limited`, at the method's limit of steps per
// call, short of TOUT.
void countersStopAtTheLargestCount(const Method &m, const std::vector<Counter> &counters,
                                   bool limited);
// Tolerances of 1e-16: IDID -2 with the tolerances raised; the continuation
// reaches TOUT at the raised accuracy.
void continuesAfterRaisingTinyTolerances(const Method &m);
// INFO(1) = -1 is refused with message 21 and nothing integrated: given on the
// first call, and left by a call that the model ended.
void refusesACallAfterAFailure(const Method &m);
// Work arrays one element short of the method's own lengths: messages 4 (DUM) and
// 5 (IDUM, where the method has one), INFO(1) = -1 where the method marks failures.
void refusesShortWorkArrays(const Method &m);
// A ball dropped from 1 m under g = 9.81 (support/problems' falling ball), its
// height the crossing function with impacts only (JCROSS -1), bounced back with
// restitution 0.8 and the method restarted at each: six impact times against the
// closed form (the first at sqrt(2 / 9.81)) within `errorPerTolerance` times the
// tolerance, relative, at tolerances 1e-4 and 1e-8.
void locatesBouncingBallImpacts(const Method &m, double errorPerTolerance);
// The oscillator x1 = cos t with x1 as its crossing function (a method with
// crossing functions): the crossing direction selects the root (0 and -1: the fall
// through zero at pi/2, 1: the rise at 3 pi/2), and a continuation without a
// restart finds the next root, not the same one again, then TOUT.
void locatesRootsInTheirDirection(const Method &m);
// y' = y from y = 1 at T0 (the run's origin, as the driver sets it) with the
// crossing function y - 1.3 (root at T0 + ln 1.3), tolerance 1e-8, from T0 = 0,
// 1.7e9, 1e11 and 3e11: the call ends at the root (IDID 4) with the crossing
// function within a few spacings of doubles at T of zero there, and the root
// time as close as from T0 = 0 plus such spacings; from 1e11 and 3e11 it may
// instead fail as the method fails for a step too small. The resolution 1e-12
// (|T| + |H|) alone left the root hundredths of a time unit late at 1e11. From
// 0 the root is `rootFromZero`, the method's own, bit for bit.
void locatesRootsFarFromZero(const Method &m, double rootFromZero);
// Two instances stepping the problem in one-step mode (rtol 1e-5 and 1e-7, atol
// 1e-8) alternately give, call by call, bit for bit what each gives alone: the
// method keeps its memory in the work arrays and its instance only. Returns the
// time the first one reached after 150 steps.
double interleavedInstancesMatchRunsAlone(const Method &m, const problems::Problem &p);
// A snapshot mid-run (the instance's bytes and the work arrays, taken between two
// one-step calls at rtol 1e-6, atol 1e-8), restored after the run went on,
// continues call by call bit for bit as the run did from that point.
void continuesFromASnapshotAlike(const Method &m, const problems::Problem &p);

}  // namespace harness
