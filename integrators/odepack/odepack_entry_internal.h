// The entry driver shared by RPDOB1 (LSODE) and RPDOC1 (LSODAR): one entry call,
// from the checks of its arguments to the values it hands back. The first call's
// checks, layout and initial step are in odepack_start.cpp, the step loop and the
// returns in odepack_loop.cpp, the rest in odepack_entry.cpp.
#pragma once
#include <cstdint>

#include "integrators/odepack/odepack_internal.h"

namespace odepack {

// The entry's arguments (by address, as the driver passes them).
struct EntryArgs {
  const char *name;
  bool lsodar;
  OdeRhsFn f;
  fint *neq;
  double *t, *x, *tout;
  fint *info;
  double *rtol, *atol, *rinfo;
  fint *iinfo, *idid;
  double *dum;
  fint *ldum;
  fint *idum;
  fint *lidum;
  double *rpar;
  fint *ipar;
  OdeJacobianFn jac;
  CrossingFn g;  // LSODAR
  fint *ng, *jcross, *jroot;
};

// The options derived from INFO (and RINFO, IINFO) at every call.
struct EntryOptions {
  int tolKind = 1;  // 1 scalar tolerances, 4 vectors
  int task = 1;     // 1 to TOUT, 2 one step, 4 to TOUT not past TSTOP, 5 one step not past TSTOP
  int family = 1;   // LSODE: 1 Adams, 2 BDF
  int miter = 0;    // LSODE: iteration kind; LSODAR: JTYP
  double tstop = 0.0, h0 = 0.0, hmax = 0.0, hmin = 0.0;
  fint ml = 0, mu = 0;
  fint maxord = 0;           // LSODE: 0 the family's maximum
  fint mxordn = 0, mxords = 0;  // LSODAR: 0 the families' maxima
};

// Reals of the iteration matrix of kind miter from WM(1): its two leading words,
// then the full matrix (none when an outside sparse solver holds it) or the band
// of widths ml, mu; none for functional iteration.
int64_t matrixLength(int64_t n, int miter, int64_t ml, int64_t mu, bool sparse);
// DUM and IDUM lengths the entry needs (64 bits: N^2 can exceed an int).
int64_t lsodeRealNeed(int64_t n, int64_t maxord, int miter, int64_t ml, int64_t mu);
int64_t lsodeIntNeed(int64_t n, int miter);
// With `sparse` a full matrix (kinds 1 and 2) lives in an outside solver: only
// WM's two leading words stay.
int64_t lsodarRealNeed(int64_t n, int64_t ng, int64_t mxordn, int64_t mxords, int jtyp,
                       int64_t ml, int64_t mu, bool sparse);

class EntryDriver {
 public:
  explicit EntryDriver(const EntryArgs &a);
  int run();

 private:
  enum class Exit { Proceed, Success, Failure, Fatal };
  // What a success return reports.
  enum class Outcome { AtTn, AtTout, StepEvent, Root };

  Exit inputError(int number, double r1 = 0.0, double r2 = 0.0, fint i1 = 0, fint i2 = 0);
  Exit screen();
  // odepack_start.cpp
  Exit firstCall();
  Exit layout();
  Exit initialStep();
  // odepack_entry.cpp
  Exit continuation();
  Exit continuationChecks();
  Exit lsodeTasks();
  Exit lsodarTasks(bool rootReturnedBefore);
  Exit stopTimeApproach(bool rootReturnedBefore);
  bool stopHit() const;
  void cutAtTstop();
  void writeOptionSlots();
  // odepack_loop.cpp
  Exit loop(bool fromToleranceTest);
  Exit afterStep();
  Exit weights();
  Exit toleranceTest();
  // A query evaluation at (t, X) through the model callback (LSODE) or the
  // stop test (LSODAR); false when the callback failed. *wanted: the answer.
  bool query(double t, bool &wanted);
  Exit queryAtTn();
  Exit returnAtTn();
  Exit returnAtTout();
  Exit returnAtRoot(fint irt);
  int finish(Exit e);
  void statistics();
  void largestError();
  Call call();
  Roots roots() const;
  fint ng() const { return a_.lsodar ? *a_.ng : 0; }
  // LSODAR's full iteration matrix goes to the instance's outside sparse solver
  // when it holds one; LSODE always factors its own.
  bool sparseRoute() const;
  bool toutReached() const { return (s_.TN - *a_.tout) * s_.H >= 0.0; }

  const EntryArgs &a_;
  Vec1<fint> INFO;
  Vec1<double> RINFO;
  Vec1<fint> IINFO;
  Vec1<double> DUM;
  Vec1<fint> IDUM;
  LsodeCommon &s_;
  LsodarRootCommon &rc_;
  LsodarSwitchCommon &sw_;
  EntryOptions o_;
  fint control_[kControlWords] = {0, 0, 0};
  fint n_ = 0;
  // Per-call scratch of the return: LSODAR keeps it in the three words of the
  // instance that DASSL uses for its slow-convergence bookkeeping (one method runs
  // in an instance at a time).
  int32_t &oneStepCode_;    // IDID of a one-step return at or past TOUT, 0 none
  int32_t &hitTstop_;       // the stop time was reached in this call
  int32_t &interpolated_;   // the return is at TOUT, interpolated, TN beyond it
  int32_t localScratch_[3] = {0, 0, 0};
  Outcome outcome_ = Outcome::AtTn;
  fint irt_ = 0;
};

}  // namespace odepack
