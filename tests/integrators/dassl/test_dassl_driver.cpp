// The outer driver the DASSL family shares (RPDAA1, RPDAB1, RPDAC1, RPDAR1,
// RPDAI1): what a continuation takes from its caller. The kept options and the
// start are the caller's to keep between calls, so a continuation holds them to
// what a first call accepts before it lays anything out from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cfloat>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "dassl_fixture.h"
#include "integrators/dassl/dassl_internal.h"
#include "integrators/dassl/odassl_internal.h"
#include "runtime/numbered_messages.h"
#include "support/integrator_harness.h"
#include "support/fresh_process.h"
#include "support/kept_word_sweep.h"
#include "support/message_capture.h"
#include "support/problems/problem.h"

using namespace dassl_test;
using common::Vec1;

namespace {

int modelCalls = 0;
bool terminating = false;  // the model asks to end the run

// y' = -y as the family's residual, counted.
int countedDecay(fint *, double *, double *x, double *xd, double *delta, fint *ires, double *,
                 fint *) {
  ++modelCalls;
  if (terminating) {
    *ires = -888;
    return 1;
  }
  delta[0] = xd[0] + x[0];
  return 0;
}

// Van der Pol's oscillator (mu = 10) as the family's residual, counted; the
// evaluation fails entirely past the limit, so that a call that would not end
// returns instead.
constexpr int kEvaluationLimit = 100000;
int countedVanDerPol(fint *c, double *t, double *x, double *xd, double *delta, fint *ires,
                     double *rpar, fint *ipar) {
  static const problems::Problem p = problems::vanDerPol();
  if (++modelCalls > kEvaluationLimit) {
    *ires = -2;
    return 1;
  }
  return p.residual(c, t, x, xd, delta, ires, rpar, ipar);
}

int constantIndicator(fint *, double *, double *, double *g, double *, fint *) {
  g[0] = 1.0;
  return 0;
}

// The family's entries on y' = -y, y(0) = 1: DASSL and ODASSL with and without
// their crossing-function entries, IDASSL; optionally with the options IDUM(1)
// and IDUM(2) hold: a band matrix of ML = MU = 0 (DASSL, IDASSL; the work arrays
// sized for it) or ODASSL's scaled rows 1..1 (INFO(12)).
struct Entry {
  const char *name;
  const harness::Method *method;
  bool roots;
  bool options;
};

struct EntryRun {
  TestInstance instance;
  Solver s;
  // y' = -y, or problem p with its counted residual.
  explicit EntryRun(const Entry &e, const problems::Problem &p = problems::decay(),
                    DaeResidualFn counted = countedDecay)
      : instance(p.modelKind, e.method->number), s(p, 1e-6, 1e-6, e.roots ? 1 : 0, *e.method) {
    s.res = counted;
    if (e.roots) s.g = constantIndicator;
    if (e.options && e.method == &kOdassl) {
      s.info[dassl::kOdasslInfoRowScaling - 1] = 1;
      s.iinfo[kIinfoMl - 1] = s.iinfo[kIinfoMu - 1] = 1;
    } else if (e.options) {
      s.info[kInfoBanded - 1] = 1;
      const bool idassl = e.method == &kIdassl;
      const fint reals = idassl ? idasslRealWorkLength(1, 5, true, 0, 0, true)
                                : dasslRealWorkLength(1, 5, s.ng, true, 0, 0, true, false);
      s.resize({reals, dasslIntWorkLength(1)});
    }
  }
  // A continuation to `tout` that must be refused with the message `text` before
  // the model is asked anything or (with `untouched`) a value changes.
  void expectRefusal(const std::string &text, double tout = 1.0, bool untouched = true) {
    const double t = s.t, x = s.x[0];
    modelCalls = 0;
    MessageCapture::calls().clear();
    s.info[kInfoStart - 1] = 1;
    EXPECT_EQ(s.call(tout), kEntryFatal);
    EXPECT_EQ(s.info[kInfoStart - 1], -1);
    EXPECT_EQ(s.idid, 0);
    EXPECT_EQ(modelCalls, 0) << "the model is not evaluated";
    EXPECT_EQ(s.t, t);
    if (untouched) {
      EXPECT_EQ(s.x[0], x);
    }
    EXPECT_NE(MessageCapture::all().find(text), std::string::npos)
        << text << "\n got: " << MessageCapture::all();
  }
};

const Entry kEntries[] = {
    {"RPDAA1", &kDassl, false, false},  {"RPDAB1", &kDassl, true, false},
    {"RPDAA1 band", &kDassl, false, true}, {"RPDAB1 band", &kDassl, true, true},
    {"RPDAC1", &kOdassl, false, false}, {"RPDAR1", &kOdassl, true, false},
    {"RPDAC1 rows", &kOdassl, false, true}, {"RPDAR1 rows", &kOdassl, true, true},
    {"RPDAI1", &kIdassl, false, false}, {"RPDAI1 band", &kIdassl, false, true},
};

// MAXORD, ML and MU (IDUM(3), IDUM(1), IDUM(2)) size the history and the band
// matrix: out of the first call's ranges they once made the length check pass
// with a negative length and sent the solve and the matrix far past DUM. They,
// and ODASSL's scaled rows in IDUM(1..2), are held to those ranges, with the
// first call's messages.
TEST(DasslFamilyContinuation, KeptOrderAndBandsAreHeldToTheFirstCallsRanges) {
  enum Options { kAny, kBand, kRows };
  struct Case {
    Options options;
    int slot;  // of IDUM
    fint value;
    int message;
  };
  const Case cases[] = {
      {kAny, dassl::kMaxord, -30, 3}, {kAny, dassl::kMaxord, 0, 3},
      {kAny, dassl::kMaxord, 6, 3},
      // In range, but below the order the history has reached (4): the matrix
      // would be laid over the history's higher differences.
      {kAny, dassl::kMaxord, 2, 3},   {kBand, dassl::kMl, -5, 16},
      {kBand, dassl::kMl, 1, 16},     {kBand, dassl::kMu, -5, 17},
      {kBand, dassl::kMu, 1, 17},     {kRows, dassl::kOdasslFirstScaledRow, 0, 16},
      {kRows, dassl::kOdasslLastScaledRow, 0, 17},
  };
  for (const Entry &e : kEntries) {
    for (const Case &c : cases) {
      const Options own = !e.options ? kAny : e.method == &kOdassl ? kRows : kBand;
      if (c.options != kAny && c.options != own) continue;
      SCOPED_TRACE(testing::Message() << e.name << " IDUM(" << c.slot << ") = " << c.value);
      EntryRun r(e);
      ASSERT_EQ(r.s.call(0.5), kEntryReadIdid);
      ASSERT_EQ(r.s.idid, kIdidTout);
      r.s.idum[c.slot - 1] = c.value;
      char text[200];
      std::snprintf(text, sizeof text, kRpderrTexts[c.message], c.value);
      r.expectRefusal(text);
    }
  }
}

// What the method wrote itself, in range, continues as before.
TEST(DasslFamilyContinuation, KeptWordsInRangeContinue) {
  for (const Entry &e : kEntries) {
    SCOPED_TRACE(e.name);
    EntryRun r(e);
    ASSERT_EQ(r.s.call(0.5), kEntryReadIdid);
    r.s.info[kInfoStart - 1] = 1;
    ASSERT_EQ(r.s.call(1.0), kEntryReadIdid) << MessageCapture::all();
    EXPECT_EQ(r.s.idid, kIdidTout);
    EXPECT_NEAR(r.s.x[0], std::exp(-1.0), 1e-5);
  }
}

// A continuation with nothing started (no first call, a first call that was
// refused, also after an earlier run) once answered IDID 3 with X = 0 at every
// TOUT without a single evaluation: there is no history to take up, so it is
// refused as the other families refuse it. So is one after a first call that
// ended before its exit wrote where the history stands.
TEST(DasslFamilyContinuation, NothingStartedIsRefused) {
  const std::string text = kRpderrTexts[28];
  const std::function<void(EntryRun &)> before[] = {
      [](EntryRun &) {},  // fresh work arrays, no first call
      [](EntryRun &r) {   // a first call refused (TOUT = T)
        ASSERT_EQ(r.s.call(r.s.t), kEntryFatal);
      },
      [](EntryRun &r) {  // a run, then a first call of a restart refused
        ASSERT_EQ(r.s.call(0.5), kEntryReadIdid);
        r.s.info[kInfoStart - 1] = 0;
        ASSERT_EQ(r.s.call(r.s.t), kEntryFatal);
      },
      [](EntryRun &r) {  // a run, then a restart refused for its options
        ASSERT_EQ(r.s.call(0.5), kEntryReadIdid);
        r.s.info[kInfoStart - 1] = 0;
        r.s.info[kInfoMaxord - 1] = 1;
        r.s.iinfo[kIinfoMaxord - 1] = 9;
        ASSERT_EQ(r.s.call(1.0), kEntryFatal);
        r.s.info[kInfoMaxord - 1] = 0;
      },
      [](EntryRun &r) {  // a first call the model ended in its first step
        terminating = true;
        const int result = r.s.call(0.5);
        terminating = false;
        ASSERT_EQ(result, kEntryFatal);
      },
  };
  for (const Entry &e : kEntries) {
    int row = 0;
    for (const auto &prepare : before) {
      SCOPED_TRACE(testing::Message() << e.name << " case " << row++);
      EntryRun r(e);
      prepare(r);
      if (HasFatalFailure()) return;
      r.expectRefusal(text);
    }
  }
}

// A continuation takes up the history at TN (DUM(4)), which the caller keeps
// between calls: a NaN once made every direction test pass and returned IDID 3
// with X = NaN at every TOUT. A TN that is not a finite number is refused as a
// history that was never started, and so is an infinite one.
TEST(DasslFamilyContinuation, KeptTimeThatIsNotFiniteIsRefused) {
  const std::string text = kRpderrTexts[28];
  for (const Entry &e : kEntries) {
    for (double tn : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
      SCOPED_TRACE(testing::Message() << e.name << " TN = " << tn);
      EntryRun r(e);
      ASSERT_EQ(r.s.call(0.5), kEntryReadIdid);
      ASSERT_EQ(r.s.idid, kIdidTout);
      r.s.dum[dassl::kTn - 1] = tn;
      r.expectRefusal(text);
    }
  }
}

// The counters a continuation counts on from (steps at the call's start, steps,
// residuals, matrices, error-test and convergence failures): a restored state
// holds each from 0 with the steps at the call's start not above the steps.
TEST(DasslFamilyContinuation, AStateWithCountersOutOfTheirRangeIsRefused) {
  const struct {
    const char *what;
    int slot;
    fint value;
  } cases[] = {
      {"steps at the call's start", dassl::kStepsAtCall, -1},
      {"steps", dassl::kSteps, -1},
      {"residuals", dassl::kResiduals, INT32_MIN},
      {"matrices", dassl::kJacobians, -1},
      {"error-test failures", dassl::kErrorFails, -1},
      {"convergence failures", dassl::kConvFails, -1},
      {"steps at the call's start above the steps", dassl::kStepsAtCall, INT32_MAX},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TestInstance instance;
    Solver s(1, 1e-6, 1e-6);
    s.res = countedDecay;
    ASSERT_EQ(s.call(0.5), kEntryReadIdid);
    auto misfit = [&] { return historyMisfit(s); };
    ASSERT_EQ(misfit(), 0);
    const fint steps = s.idum[dassl::kSteps - 1];
    s.idum[dassl::kSteps - 1] = INT32_MAX;  // a count that stopped is one a run holds
    EXPECT_EQ(misfit(), 0);
    s.idum[dassl::kSteps - 1] = steps;
    s.idum[c.slot - 1] = c.value;
    EXPECT_EQ(misfit(), 28);
  }
}

int indicatorCalls = 0;

// An indicator that changes sign at the start time once the start is made: 1 at
// its first evaluation, -1 after it.
int switchingIndicator(fint *, double *, double *, double *g, double *, fint *) {
  g[0] = indicatorCalls++ == 0 ? 1.0 : -1.0;
  return 0;
}

// A first call with crossing functions that ends at once, at a root at the start
// time (found after the start computed XD, INFO(11)), has laid out its history:
// it is continued, not refused as never started.
TEST(DasslFamilyContinuation, AFirstCallEndingAtARootAtTheStartCanBeContinued) {
  TestInstance instance;
  Solver s(1, 1e-6, 1e-6, 1);
  s.res = countedDecay;
  s.g = switchingIndicator;
  s.x[0] = 1.0;
  s.xd[0] = -1.0;
  indicatorCalls = 0;
  s.info[kInfoInitialXd - 1] = 1;
  ASSERT_EQ(s.call(1.0), kEntryReadIdid) << MessageCapture::all();
  ASSERT_EQ(s.idid, kIdidRoot);
  ASSERT_LE(s.t, 1e-14) << "at the start, to the root search's resolution";
  s.info[kInfoStart - 1] = 1;
  ASSERT_EQ(s.call(1.0), kEntryReadIdid) << MessageCapture::all();
  EXPECT_EQ(s.idid, kIdidTout);
  EXPECT_EQ(s.t, 1.0);
  EXPECT_NEAR(s.x[0], std::exp(-1.0), 1e-5);
}

// With crossing functions: the oscillator's fall through zero at pi/2 lies
// within the continuation.
void withCrossing(harness::IntegratorCall &c) {
  c.ng = 1;
  c.g = problems::oscillator().crossing;
  c.resize();
}

// With crossing functions declared but none there: RPDAB1 (RPDAR1) with NG = 0,
// whose work array lays out the root-finding scalars (10 reals) all the same.
void withoutCrossing(harness::IntegratorCall &c) {
  c.ng = 0;
  c.g = problems::oscillator().crossing;
  c.resize();
  c.resize({c.ldum + 10, c.lidum});
}

// The ranges a continuation holds the family's kept words to, from what the
// first call left: the words every call reads (start, unit roundoff, H, TN, the
// last step PSI(1), MAXORD), and with `steps` those only a step reads (the
// matrix state, phase, orders, NS, counters, matrix type and size, pivots, the
// last step size). Forward runs: H and PSI(1) positive.
std::vector<harness::KeptRange> familyRanges(const harness::IntegratorCall &c, bool steps) {
  using dassl::kPsi;
  constexpr double kSmallest = std::numeric_limits<double>::denorm_min();
  constexpr double kLargest = std::numeric_limits<double>::max();
  const Vec1<const double> DUM{c.dum.data()};
  const Vec1<const fint> IDUM{c.idum.data()};
  const double h = DUM(dassl::kH), tn = DUM(dassl::kTn), psi = DUM(kPsi), t = c.t;
  EXPECT_GT(h, 0.0);
  EXPECT_GT(psi, 0.0);
  EXPECT_LE(tn - t, psi);
  // T lies within the last step, TN - PSI(1) to TN, ahead of TN by no more than
  // the reach of the TSTOP test (TN short of TSTOP) and behind the step's start
  // by no more than the rounding of a step there.
  const double reach = 100.0 * 1e-14 * (std::fabs(t) + h);
  const double rounding = 1e-12 * h + 2.0 * DBL_EPSILON * std::fabs(t);
  const fint maxord = IDUM(dassl::kMaxord);
  const fint orders = std::max(IDUM(dassl::kOrder), IDUM(dassl::kOrderOld));
  // The smallest H that moves TN: just over half its spacing of doubles (a
  // subnormal H never moves it there).
  double moving = 0.5 * (std::nextafter(tn, kLargest) - tn);
  if (tn + moving == tn) moving = std::nextafter(moving, kLargest);
  EXPECT_GE(moving, DBL_MIN);
  std::vector<harness::KeptRange> r = {
      {false, dassl::kStarted, {1.0}, {0.0, std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0)}},
      {false, dassl::kUround, {1e-14}, {std::nextafter(1e-14, 0.0), std::nextafter(1e-14, 1.0)}},
      {false, dassl::kH, {moving, h, 2.0 * psi},
       {0.0, -0.0, kSmallest, -kSmallest, DBL_MIN, std::nextafter(moving, 0.0), -h,
        std::nextafter(2.0 * psi, kLargest)}},
      {false, dassl::kTn, {t - 0.5 * reach, t, t + psi},
       {t - 2.0 * reach, t + psi + 2.0 * rounding}},
      {false, kPsi, {psi, 2.0 * psi}, {0.0, -psi, std::nextafter(0.5 * h, 0.0)}},
      {true, dassl::kMaxord, {5.0, static_cast<double>(std::max<fint>(orders, 1))},
       {6.0, static_cast<double>(std::max<fint>(orders, 1) - 1)}},
  };
  if (!steps) return r;
  const bool odassl = c.method == &kOdassl, roots = c.g != nullptr;
  const dassl::OdasslSlots slots = !odassl ? dassl::OdasslSlots{dassl::kPhase, dassl::kJcalc}
                                   : roots ? dassl::kOdasslRootSlots
                                           : dassl::kOdasslPlainSlots;
  const std::vector<double> counts = {0.0, INT32_MAX};
  const std::vector<harness::KeptRange> stepWords = {
      {true, slots.jcalc, {-1.0, 0.0, 1.0}, {-2.0, 2.0}},
      {true, slots.phase, {0.0, 1.0}, {-1.0, 2.0}},
      {true, dassl::kOrder, {1.0, static_cast<double>(maxord)}, {0.0, maxord + 1.0}},
      {true, dassl::kOrderOld, {0.0, static_cast<double>(maxord)}, {-1.0, maxord + 1.0}},
      {true, dassl::kNs, {0.0, maxord + 2.0}, {-1.0, maxord + 3.0}},
      {true, dassl::kSteps, counts, {-1.0}},
      {true, dassl::kResiduals, counts, {-1.0}},
      {true, dassl::kJacobians, counts, {-1.0}},
      {true, dassl::kErrorFails, counts, {-1.0}},
      {true, dassl::kConvFails, counts, {-1.0}},
      {false, dassl::kHold, {-kLargest, kLargest}, {HUGE_VAL, NAN}},
  };
  r.insert(r.end(), stepWords.begin(), stepWords.end());
  if (roots) r.push_back({true, dassl::kCrossingEvals, counts, {-1.0}});
  // The pivots of the kept factors: pivot k a row k..NEQ.
  const fint n = c.neq;
  const int pivots = odassl ? int{dassl::kOdasslPivots} : int{dassl::kPivots};
  if (IDUM(slots.jcalc) != -1)
    for (fint k = 1; k <= n; ++k)
      r.push_back({true, pivots + k - 1, {static_cast<double>(k), static_cast<double>(n)},
                   {k - 1.0, n + 1.0}});
  if (!odassl) {
    // A dense matrix by differences, as the first call derived it without a
    // Jacobian routine: the other types (1 from the routine, 4 and 5 banded) are
    // refused, and so is any other size.
    r.push_back({true, dassl::kMatrixType, {2.0}, {1.0, 3.0, 4.0, 5.0}});
    r.push_back({true, roots ? dassl::kRootMatrixSize : dassl::kPlainMatrixSize,
                 {n * n * 1.0},
                 {n * n - 1.0, n * n + 1.0}});
  }
  return r;
}
std::vector<harness::KeptRange> stepRanges(const harness::IntegratorCall &c) {
  return familyRanges(c, true);
}
std::vector<harness::KeptRange> callRanges(const harness::IntegratorCall &c) {
  return familyRanges(c, false);
}

// A continuation with any one kept word changed (a kept pivot or NS out of range
// once crashed IDASSL's solve) is refused or ends soundly, in every entry; each
// word with a range of its own continues at its ends and with every known value
// of a type or mode word, and is refused just beyond them. A refusal is the
// message of a word out of its range (28), but for MAXORD, the option the first
// call copied (3). Once passed: a bound of NS one above MAXORD + 2, an H of 0
// kept, and RPDAB1 with NG = 0 skipping the step words. With the unit roundoff
// unchecked, the root search of RPDAB1 and RPDAR1 evaluated the crossing
// functions without end (a NaN or a 0 resolution); they count towards the
// sweep's limit of evaluations, and those cases fail.
TEST(DasslFamilyContinuation, EveryKeptWordOutOfItsRangeIsRefusedOrHarmless) {
  const problems::Problem p = problems::oscillator();
  harness::KeptWordSweep stepping;
  stepping.ranges = stepRanges;
  stepping.refusalMessage = 28;
  stepping.ownMessages = {{true, dassl::kMaxord, 3}};
  for (const harness::Method *m : {&kDassl, &kOdassl, &kIdassl}) {
    TestInstance instance(p.modelKind, m->number);
    harness::keptWordsAreRefusedOrBounded(*m, p, stepping);
  }
  for (auto prepare : {withCrossing, withoutCrossing}) {
    for (const harness::Method *m : {&kDassl, &kOdassl}) {
      TestInstance instance(p.modelKind, m->number);
      harness::KeptWordSweep o = stepping;
      o.prepare = prepare;
      harness::keptWordsAreRefusedOrBounded(*m, p, o);
    }
  }
  // TOUT inside the last step: the continuation only interpolates, from TN, the
  // step sums and the history, whose columns hold the solution.
  for (const harness::Method *m : {&kDassl, &kIdassl}) {
    TestInstance instance(p.modelKind, m->number);
    harness::KeptWordSweep o = stepping;
    o.ranges = callRanges;
    o.tout = 1.0 + 1e-9;
    harness::keptWordsAreRefusedOrBounded(*m, p, o);
  }
}

// The plain entries of the family, and those with crossing functions.
const Entry kPlainEntries[] = {
    {"RPDAA1", &kDassl, false, false}, {"RPDAB1", &kDassl, true, false},
    {"RPDAC1", &kOdassl, false, false}, {"RPDAR1", &kOdassl, true, false},
    {"RPDAI1", &kIdassl, false, false},
};

// Van der Pol's oscillator towards TSTOP = 20 (INFO(4), as the driver sets it),
// integrated to t = 1: each word below, changed before the next call, once went
// into that call's decisions unchecked, which look at H, TN and the unit
// roundoff before any step (a call that only interpolates, or finds TSTOP
// reached, took none): H = 0 or NaN gave y1(20) = -1.16 without an evaluation;
// H infinite, 1e300 or the largest double, and a unit roundoff of inf or 1e300,
// jumped to TSTOP; TN = 0, -1 or -7 gave 1.86, 1.78 and 0.17 (the solution:
// 1.98877); TN = -1e300 IDID -6 at T = -1e300; a positive subnormal H (1e-309,
// 1e-312, the smallest), which cannot move TN, made the corrector fail at the
// first step that needed it. Each is refused (28) before
// anything is evaluated, on a call to TSTOP and on one whose TOUT lies inside
// the last step; untouched, the run reaches the solution.
TEST(DasslFamilyContinuation, KeptStepTimeAndRoundoffAreHeldOnEveryCall) {
  const problems::Problem p = problems::vanDerPol();
  constexpr double kInf = HUGE_VAL, kLargest = 1.7976931348623157e308;
  const struct {
    int slot;  // of DUM
    double value;
  } words[] = {
      {dassl::kH, 0.0},         {dassl::kH, NAN},          {dassl::kH, kInf},
      {dassl::kH, -kInf},       {dassl::kH, 1e300},        {dassl::kH, kLargest},
      {dassl::kUround, kInf},   {dassl::kUround, 1e300},   {dassl::kTn, 0.0},
      {dassl::kTn, -1.0},       {dassl::kTn, -7.0},        {dassl::kTn, -1e300},
      {dassl::kH, 1e-309},      {dassl::kH, 1e-312},       {dassl::kH, 4.9e-324},
  };
  auto started = [&](const Entry &e) {
    auto r = std::make_unique<EntryRun>(e, p, countedVanDerPol);
    r->s.info[kInfoTstop - 1] = 1;
    r->s.rinfo[kRinfoTstop - 1] = 20.0;
    EXPECT_EQ(r->s.call(1.0), kEntryReadIdid) << MessageCapture::all();
    EXPECT_GT(r->s.idid, 0);
    return r;
  };
  for (const Entry &e : kPlainEntries) {
    SCOPED_TRACE(e.name);
    {
      auto r = started(e);
      r->s.info[kInfoStart - 1] = 1;
      ASSERT_EQ(r->s.advance(20.0), kEntryReadIdid) << MessageCapture::all();
      EXPECT_EQ(r->s.t, 20.0);
      EXPECT_NEAR(r->s.x[0], p.references[2].x[0], 1e-3);
    }
    for (const auto &w : words) {
      for (bool inside : {false, true}) {
        SCOPED_TRACE(testing::Message() << "DUM(" << w.slot << ") = " << w.value
                                        << (inside ? ", TOUT inside the last step" : ""));
        auto r = started(e);
        if (HasFatalFailure()) return;
        const double tout = inside ? 0.5 * (r->s.t + r->s.rinfo[kRinfoTimeReached - 1]) : 20.0;
        ASSERT_LT(r->s.t, tout);
        r->s.dum[w.slot - 1] = w.value;
        r->expectRefusal(kRpderrTexts[28], tout);
      }
    }
  }
}

// Two continuations each entry leaves and must take, near t = 0 where the step
// is far larger than |T|. y' = -y from -0.3 to TOUT = TSTOP = 1e-14 returns at
// TSTOP with TN 1.05e-18 short of T; the call on to 1 (TSTOP off) takes T ahead
// of TN within the published window of 100 unit roundoffs of |TN| + |H| (with
// |TN| alone it was refused). And HMAX (INFO(7), 0.1), kept from the first call,
// must stay positive: set to 0 it once let a call to 1 return IDID 3 with x =
// 0.368297 (e^-1 = 0.367879) without asking the model.
TEST(DasslFamilyContinuation, AContinuationNearZeroIsTakenAndAKeptHmaxOfZeroIsNot) {
  for (const Entry &e : kPlainEntries) {
    SCOPED_TRACE(e.name);
    {
      EntryRun r(e);
      r.s.t = -0.3;
      r.s.x[0] = std::exp(0.3);
      r.s.xd[0] = -r.s.x[0];
      r.s.info[kInfoTstop - 1] = 1;
      r.s.rinfo[kRinfoTstop - 1] = 1e-14;
      ASSERT_EQ(r.s.call(1e-14), kEntryReadIdid) << MessageCapture::all();
      ASSERT_GT(r.s.idid, 0);
      ASSERT_EQ(r.s.t, 1e-14);
      const double tn = r.s.rinfo[kRinfoTimeReached - 1];
      r.s.info[kInfoTstop - 1] = 0;
      r.s.info[kInfoStart - 1] = 1;
      ASSERT_EQ(r.s.call(1.0), kEntryReadIdid)
          << "TN " << r.s.t - tn << " short of T: " << MessageCapture::all();
      EXPECT_EQ(r.s.idid, kIdidTout);
      EXPECT_EQ(r.s.t, 1.0);
      EXPECT_NEAR(r.s.x[0], std::exp(-1.0), 1e-5);
    }
    EntryRun r(e);
    r.s.info[kInfoHmax - 1] = 1;
    r.s.rinfo[kRinfoHmax - 1] = 0.1;
    ASSERT_EQ(r.s.call(0.5), kEntryReadIdid) << MessageCapture::all();
    ASSERT_EQ(r.s.t, 0.5);
    // RPDAC1 keeps it in the instance, the others in DUM(2).
    if (e.method == &kOdassl && !e.roots) {
      dsCurrentRecord()->integrator.dassl.odassl.hmax = 0.0;
    } else {
      r.s.dum[dassl::kHmax - 1] = 0.0;
    }
    r.expectRefusal(kRpderrTexts[28]);
  }
}

// A kept word out of its range is refused as such (28), before the checks of
// the call's own arguments that read it: an H of the sign opposite to the last
// step's once printed "TOUT before T" (11), a TN at INT32_MAX "TSTOP before T"
// (15), an order K or KOLD at INT32_MAX "MAXORD (=5) out of range" (3). Where
// the kept state is the method's, those checks keep their messages.
TEST(DasslFamilyContinuation, AKeptWordOutOfRangeIsRefusedBeforeTheChecksThatReadIt) {
  const struct {
    const char *what;
    std::function<void(Solver &)> change;
    double tout;
    int message;
  } cases[] = {
      {"H of the other sign", [](Solver &s) { s.dum[dassl::kH - 1] *= -1.0; }, 1.0, 28},
      {"TN at INT32_MAX", [](Solver &s) { s.dum[dassl::kTn - 1] = INT32_MAX; }, 1.0, 28},
      {"K at INT32_MAX", [](Solver &s) { s.idum[dassl::kOrder - 1] = INT32_MAX; }, 1.0, 28},
      {"KOLD at INT32_MAX", [](Solver &s) { s.idum[dassl::kOrderOld - 1] = INT32_MAX; }, 1.0,
       28},
      {"TOUT at T", [](Solver &) {}, 0.5, 18},
      {"TOUT before T", [](Solver &) {}, 0.25, 11},
      {"TSTOP before T", [](Solver &s) { s.rinfo[kRinfoTstop - 1] = 0.25; }, 1.0, 15},
      {"TSTOP before TOUT", [](Solver &s) { s.rinfo[kRinfoTstop - 1] = 0.75; }, 1.0, 9},
  };
  for (const Entry &e : kPlainEntries) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << e.name << ": " << c.what);
      EntryRun r(e);
      r.s.info[kInfoTstop - 1] = 1;
      r.s.rinfo[kRinfoTstop - 1] = 10.0;
      ASSERT_EQ(r.s.call(0.5), kEntryReadIdid);
      ASSERT_EQ(r.s.t, 0.5);
      c.change(r.s);
      // The message's text up to its first value. The root check of the entries
      // with crossing functions comes before the checks of TOUT and TSTOP (as
      // published) and leaves X at TN.
      const std::string text = kRpderrTexts[c.message];
      r.expectRefusal(text.substr(0, text.find('%')), c.tout, c.message == 28 || !e.roots);
    }
  }
}

// The matrix type IDUM(4) is the one the first call derived from INFO(5) and
// INFO(6): 1 and 4 take the Jacobian routine, which must be passed for them. A
// kept type 1 without one once called the routine at address 0 (SIGSEGV), and
// so did a first call with INFO(5) = 1 without one; it forms its matrix by
// differences. Run apart, as the fault ended the test program.
TEST(DasslFamilyContinuation, TheMatrixTypeIsTheOneTheFirstCallDerived) {
  inFreshProcess([] {
    const Entry entries[] = {{"RPDAA1", &kDassl, false, false},
                             {"RPDAB1", &kDassl, true, false},
                             {"RPDAI1", &kIdassl, false, false}};
    for (const Entry &e : entries) {
      for (fint type : {1, 3, 4, 5, 6}) {
        SCOPED_TRACE(testing::Message() << e.name << " IDUM(4) = " << type);
        EntryRun r(e);
        ASSERT_EQ(r.s.call(0.5), kEntryReadIdid);
        ASSERT_EQ(r.s.idum[dassl::kMatrixType - 1], 2);
        r.s.idum[dassl::kMatrixType - 1] = type;
        r.expectRefusal(kRpderrTexts[28]);
      }
      SCOPED_TRACE(testing::Message() << e.name << " INFO(5) = 1 without a Jacobian routine");
      EntryRun r(e);
      r.s.info[kInfoAnalyticJac - 1] = 1;
      ASSERT_EQ(r.s.call(0.5), kEntryReadIdid) << MessageCapture::all();
      EXPECT_EQ(r.s.idum[dassl::kMatrixType - 1], 2);
      r.s.info[kInfoStart - 1] = 1;
      ASSERT_EQ(r.s.call(1.0), kEntryReadIdid) << MessageCapture::all();
      EXPECT_NEAR(r.s.x[0], std::exp(-1.0), 1e-5);
    }
  });
}

}  // namespace
