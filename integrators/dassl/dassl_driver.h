// The outer driver of Petzold's DDASSL as the family's entries share it: the
// order of one call (the checks chosen by INFO(1), the layout of the work arrays,
// the start or the continuation, the step loop), its exits (normal, failure,
// fatal) with the statistics and the step-event query, and the checks and rules
// of the published driver that every entry applies. DASSL's and ODASSL's drivers
// derive from the frame and fill in what differs; the frame holds no state beyond
// one call.
#pragma once
#include <cmath>
#include <cstdint>

#include "integrators/dassl/dassl_internal.h"

namespace dassl {

// An input error found by a shared check: its message number (0: none) and the
// values it prints.
struct InputError {
  int number = 0;
  double r1 = 0.0, r2 = 0.0;
  fint i1 = 0, i2 = 0;
};
// RTOL and ATOL of neq unknowns (element 1 for all without INFO(2)): a negative
// element (6, 7) or none positive (8).
InputError toleranceError(fint neq, const fint *info, const double *rtol, const double *atol);
// The first step of a start (published): H0 when INFO(8) gives it, else from the
// interval and the weighted norm of XD; bounded by HMAX (INFO(7)) and shortened
// to reach TSTOP (INFO(4)) exactly.
InputError firstStep(const fint *info, double t, double tout, double h0Given, double hmax,
                     double tstop, fint neq, const double *xd, const double *wt, double &h0);
// The accuracy test before a step: when the tolerances ask for more than the unit
// roundoff resolves at the current solution, scales RTOL and ATOL up and returns
// true (IDID -2).
bool raiseTinyTolerances(fint neq, const fint *info, double *rtol, double *atol,
                         const double *phi1, const double *wt, double uround);

// The caller's vectors and callbacks that every entry of the family takes.
struct EntryArgs {
  DaeResidualFn res;
  double *t, *x, *xd, *tout;
  fint *info;
  double *rtol, *atol, *rinfo;
  fint *iinfo, *idid;
  double *dum;
  fint *ldum;
  fint *idum;
  fint *lidum;
  double *rpar;
  fint *ipar;
};

class EntryFrame {
 public:
  // One entry call: result 0 (read IDID) or 1 (fatal, reported and traced).
  int run();

 protected:
  enum class Exit { Normal, Failure, Fatal, Proceed };

  // `name`: the traceback name; `roots`: the root-finding layout (DUM(42) gets T
  // at every normal exit); `crossingStatistics`: IINFO(8) is reported.
  EntryFrame(const EntryArgs &a, const char *name, bool roots, bool crossingStatistics)
      : a_(a), INFO{a.info}, RINFO{a.rinfo}, IINFO{a.iinfo}, DUM{a.dum}, IDUM{a.idum},
        name_(name), roots_(roots), crossingStatistics_(crossingStatistics) {}
  virtual ~EntryFrame() = default;
  EntryFrame(const EntryFrame &) = delete;
  EntryFrame &operator=(const EntryFrame &) = delete;

  // What each driver does: its dimensions (neq_ at least), the checks of a first
  // call and of a continuation, those of every call, the layout (delta_, wt_ and
  // phi_ set), the start, the continuation and the step loop.
  virtual void readDimensions() = 0;
  virtual Exit firstCallChecks() = 0;
  virtual Exit historyChecks() = 0;
  virtual Exit everyCallChecks() = 0;
  virtual void layout() = 0;
  virtual Exit firstCall() = 0;
  virtual Exit continuation() = 0;
  virtual Exit stepLoop() = 0;

  Exit inputError(int number, double r1 = 0.0, double r2 = 0.0, fint i1 = 0, fint i2 = 0);
  // The call view's ties to this call: callbacks' arguments, NEQ, INFO, DUM, IDUM.
  void bindCall(Call &c);
  // A first call's options: IINFO(1..3) into IDUM(1..3), HMAX and H0 into DUM(2),
  // DUM(3); INFO(2) to INFO(lastSlot) and INFO(18) must be 0 or 1 (1).
  Exit firstCallOptions(int lastSlot);
  Exit inputError(const InputError &e) { return inputError(e.number, e.r1, e.r2, e.i1, e.i2); }
  // MAXORD (IDUM(3)) in 1..5, else 3 with its value.
  Exit maxordInRange();
  // A first call's MAXORD: the caller's, held to 1..5, with INFO(kInfoMaxord) = 1,
  // else 5.
  Exit maxordOption();
  // The start (published): TN := T, the error weights from X (13), the unit
  // roundoff, HMIN (14) and the first step (its errors) into h0.
  Exit startChecks(double &h0);
  // The history of a start from X and XD with the step h_.
  void startHistory();
  // Before a step: the step-event query after a step accepted in this call
  // (Normal with IDID 5, Fatal, or Proceed), then the error weights from the
  // history (-3), the accuracy test (-2) and HMIN.
  Exit queryAfterStep();
  Exit weightsAndTolerances();
  // This call continues an integration (INFO(1) = 1).
  bool continuing() const { return !firstCall_; }
  // TSTOP counts as reached from TN within 100 unit roundoffs of |TN| + |H|.
  // Far from t = 0 that window spans steps: there it counts only within the
  // step's own rounding, or where X, at the rate XD, moves by no more than its
  // error weights over the rest, as every window a run from t = 0 meets, and
  // TSTOP lies no farther past TOUT than the step's rounding.
  bool tstopReached(double tstop) const {
    return std::fabs(tn_ - tstop) <= 100.0 * DUM(kUround) * (std::fabs(tn_) + std::fabs(h_)) &&
           tstopWithinReach(tstop);
  }
  // Where that window holds: the rest from TN within the step's rounding, or
  // moving X within its weights with TOUT not passed beyond that rounding. Out
  // of line, off the steps' path.
  [[gnu::noinline]] bool tstopWithinReach(double tstop) const;
  // Normal exit at `when` with X and XD interpolated there; 28 when the kept
  // step sums and TN give no finite interpolation.
  Exit returnAt(double when, int idid);
  // One more residual evaluation with control word 3 set; false when the
  // callback asked to stop.
  virtual bool stepEventQuery(double t);

  const EntryArgs a_;
  Vec1<fint> INFO;
  Vec1<double> RINFO;
  Vec1<fint> IINFO;
  Vec1<double> DUM;
  Vec1<fint> IDUM;
  fint neq_ = 0;
  fint control_[kControlWords] = {0, 0, 0};
  double *delta_ = nullptr, *wt_ = nullptr, *phi_ = nullptr;
  double tn_ = 0.0, h_ = 0.0, hmin_ = 0.0;

 private:
  void statistics();

  const char *name_;
  bool roots_, crossingStatistics_;
  // This call is a first call: one that ends fatally takes its start back. Kept
  // here rather than in a register run() would hold over every call it makes.
  bool firstCall_ = false;
};

}  // namespace dassl
