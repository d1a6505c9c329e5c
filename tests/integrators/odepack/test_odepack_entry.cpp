// The entries RPDOB1 (LSODE1, LSODE2) and RPDOC1 (LSODAR) in the calling
// convention: the conformance checks of every method, one-step mode and the stop
// time, the iteration each method flag selects, the input errors with their
// counting, the warnings of a step that no longer moves T, and step events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "support/kept_word_sweep.h"
#include "integrators/odepack/odepack_internal.h"
#include "odepack_fixture.h"
#include "runtime/instance.h"
#include "runtime/numbered_messages.h"
#include "support/problems/problem.h"

using namespace odepack_test;

namespace {

const harness::Method *const kAll[3] = {&kLsode1, &kLsode2, &kLsodar};

TEST(OdepackConformance, StopsAtTstop) {
  for (const harness::Method *m : kAll) harness::stopsAtTstop(*m);
}
TEST(OdepackConformance, StopsAtAFarTstopByStepping) {
  for (const harness::Method *m : kAll) harness::stopsAtAFarTstop(*m);
}
TEST(OdepackConformance, FollowsItsTimeFarFromZero) {
  for (const harness::Method *m : kAll) harness::followsItsTimeFarFromZero(*m);
}
TEST(OdepackConformance, ContinuesBackward) {
  for (const harness::Method *m : kAll) harness::continuesBackward(*m);
}
TEST(OdepackConformance, ContinuesAfterTooMuchWork) {
  for (const harness::Method *m : kAll) harness::continuesAfterTooMuchWork(*m);
}
TEST(OdepackConformance, ContinuesAfterRaisingTinyTolerances) {
  for (const harness::Method *m : kAll) harness::continuesAfterRaisingTinyTolerances(*m);
}
TEST(OdepackConformance, RefusesACallAfterAFailure) {
  for (const harness::Method *m : kAll) harness::refusesACallAfterAFailure(*m);
}
TEST(OdepackConformance, RefusesShortWorkArrays) {
  for (const harness::Method *m : kAll) harness::refusesShortWorkArrays(*m);
}

// The steps, evaluations, matrices and indicator evaluations the methods keep in
// the instance counted with a plain add: near INT32_MAX they overflowed (and with
// the step at INT32_MAX the limit of 500 steps per call never came). They stop at
// INT32_MAX; the matrix still ages by one a step, and a call still ends at its
// 500th step.
TEST(OdepackConformance, CountersStopAtTheLargestCountAndTheCallStillEndsAtItsLimit) {
  using Field = int32_t &(*)(dsInstance &);
  const Field nslp = [](dsInstance &i) -> int32_t & { return i.integrator.odepack.lsode.NSLP; };
  const std::vector<harness::Counter> counters = {
      {false, 0, [](dsInstance &i) -> int32_t & { return i.integrator.odepack.lsode.NST; }, nslp},
      {false, 0, [](dsInstance &i) -> int32_t & { return i.integrator.odepack.lsode.NFE; }},
      {false, 0, [](dsInstance &i) -> int32_t & { return i.integrator.odepack.lsode.NJE; }},
      {false, 0, [](dsInstance &i) -> int32_t & { return i.integrator.odepack.root.NGE; }},
  };
  for (const harness::Method *m : kAll) harness::countersStopAtTheLargestCount(*m, counters, true);
}

// The number of messages whose text starts like numbered message `number`.
int count(int number) {
  const std::string text = kRpderrTexts[number];
  const std::string stem = text.substr(0, text.find_first_of("%("));
  int n = 0;
  for (const MessageCapture::Call &c : MessageCapture::calls())
    if (c.text.rfind(stem, 0) == 0) ++n;
  return n;
}

// Whether the message printed just before the first one like `number` is an
// error header (level 2) or a warning header (level 1); -1 when not printed.
int levelOf(int number) {
  const std::string text = kRpderrTexts[number];
  const std::string stem = text.substr(0, text.find_first_of("%("));
  const std::vector<MessageCapture::Call> &log = MessageCapture::calls();
  for (size_t i = 1; i < log.size(); ++i) {
    if (log[i].text.rfind(stem, 0) != 0) continue;
    if (log[i - 1].text.find("Error message") != std::string::npos) return 2;
    if (log[i - 1].text.find("Warning message") != std::string::npos) return 1;
    return 0;
  }
  return -1;
}

TEST(OdepackOneStep, EveryCallTakesOneStepUpToTheStopTime) {
  // y' = -y in one-step mode towards TOUT = 1, without and with TSTOP = 1: LSODE
  // answers IDID 3 after every step, LSODAR IDID 1; neither passes TSTOP, and
  // both end there with IDID 2. Without a stop time both pass TOUT.
  for (const harness::Method *m : kAll) {
    for (fint tstop : {0, 1}) {
      SCOPED_TRACE(testing::Message() << m->name << " tstop " << tstop);
      TestInstance instance(*m);
      Solver s(*m, problems::decay(), 1e-6, 1e-6);
      s.info[kInfoOneStep - 1] = 1;
      s.info[kInfoTstop - 1] = tstop;
      s.rinfo[kRinfoTstop - 1] = 1.0;
      const fint perStep = m == &kLsodar ? kIdidStep : kIdidTout;
      int steps = 0;
      for (; steps < 200; ++steps) {
        ASSERT_EQ(s.call(1.0), 0);
        s.info[kInfoStart - 1] = 1;
        EXPECT_EQ(s.iinfo[kIinfoSteps - 1], steps + 1);
        EXPECT_NEAR(s.x[0], std::exp(-s.t), 1e-5);
        if (s.idid != perStep) break;
        EXPECT_EQ(s.t, s.rinfo[kRinfoTimeReached - 1]);
        if (tstop == 0 && s.t > 1.0) break;
      }
      EXPECT_GT(steps, 5);
      if (tstop == 1) {
        EXPECT_EQ(s.idid, kIdidTstop);
        EXPECT_EQ(s.t, 1.0);
        EXPECT_LE(s.rinfo[kRinfoTimeReached - 1], 1.0);
      } else {
        EXPECT_EQ(s.idid, perStep);
        EXPECT_GT(s.t, 1.0);
      }
    }
  }
}

// The iteration a method flag selects, seen from the outside: iteration matrices
// formed (IINFO(9)), calls of the Jacobian callback, and the highest order used
// (beyond 5 only for Adams).
int jacobianCalls = 0;
int countedArenstorfJacobian(fint *, double *t, double *y, double *pd, fint *ld, double *,
                             fint *) {
  ++jacobianCalls;
  // By differences of the right-hand side: exact enough for an iteration matrix.
  const problems::Problem p = problems::arenstorf();
  fint control[kControlWords] = {}, ipar = 0;
  double rpar = 0.0, f0[4], f1[4], x[4];
  p.rhs(control, t, y, f0, &rpar, &ipar);
  for (int j = 0; j < 4; ++j) {
    std::copy(y, y + 4, x);
    const double h = 1e-7 * (1.0 + std::fabs(y[j]));
    x[j] += h;
    p.rhs(control, t, x, f1, &rpar, &ipar);
    for (int i = 0; i < 4; ++i) pd[j * *ld + i] = (f1[i] - f0[i]) / h;
  }
  return 0;
}

TEST(OdepackMethodFlags, FamilyAndIterationFromInfo16And17And5) {
  // Flags 10 (Adams, functional), 11 (Adams, Newton with the callback), 12 (Adams,
  // Newton by differences), 20 (BDF, functional), 21, 22 (BDF, Newton): the driver
  // runs method 2 with 10 and method 3 with 21 or 22.
  const struct {
    fint bdf, other, analytic;
    bool matrices, callback, adamsOrders;
  } cases[] = {
      {0, 0, 0, false, false, true},  {0, 0, 1, false, false, true},
      {0, 1, 1, true, true, true},    {0, 1, 0, true, false, true},
      {1, 1, 0, false, false, false}, {1, 0, 1, true, true, false},
      {1, 0, 0, true, false, false},
  };
  const problems::Problem p = problems::arenstorf();
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "INFO(16) " << c.bdf << " INFO(17) " << c.other
                                    << " INFO(5) " << c.analytic);
    TestInstance instance(kLsode1);
    Solver s(kLsode1, p, 1e-8, 1e-8);
    s.info[kInfoBdf - 1] = c.bdf;
    s.info[kInfoBdf] = c.other;
    s.info[kInfoAnalyticJac - 1] = c.analytic;
    s.odeJac = countedArenstorfJacobian;
    s.resize({200, 30});  // room for every layout
    jacobianCalls = 0;
    s.info[kInfoOneStep - 1] = 1;
    int highest = 0;
    for (int k = 0; k < 300; ++k) {
      ASSERT_EQ(s.call(1e3), 0) << MessageCapture::all();
      ASSERT_EQ(s.idid, kIdidTout);
      s.info[kInfoStart - 1] = 1;
      highest = std::max(highest, s.iinfo[kIinfoOrder - 1]);
    }
    EXPECT_EQ(s.iinfo[kIinfoJacobians - 1] > 0, c.matrices);
    EXPECT_EQ(jacobianCalls > 0, c.callback);
    if (c.callback) {
      EXPECT_EQ(jacobianCalls, s.iinfo[kIinfoJacobians - 1]);
    }
    EXPECT_EQ(highest > 5, c.adamsOrders) << "highest order " << highest;
    EXPECT_LE(highest, c.adamsOrders ? 12 : 5);
  }
}

// Input errors: one message of the number, result 1, INFO(1) = -1, the model not
// evaluated and X untouched.
struct Spoiler {
  const char *what;
  void (*spoil)(Solver &);
  int number;
};

// The spoilt call's right-hand side fails past a few evaluations (a refusal found
// at the start may follow the first one): a call that integrates after all ends
// instead of running on.
struct BoundedRhs {
  OdeRhsFn f;
  double *rpar;
  int evaluations = 0;
};
int boundedRhs(fint *control, double *t, double *x, double *f, double *rpar, fint *ipar) {
  BoundedRhs &bounded = *reinterpret_cast<BoundedRhs *>(rpar);
  const int result = bounded.f(control, t, x, f, bounded.rpar, ipar);
  if (control[kControlStepQuery] == 1) return result;
  return ++bounded.evaluations > 100 ? 1 : result;
}

void refusesEach(const harness::Method &m, const Spoiler *cases, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const Spoiler &c = cases[k];
    SCOPED_TRACE(testing::Message() << m.name << ": " << c.what);
    TestInstance instance(m);
    Solver s(m, problems::oscillator(), 1e-6, 1e-6, m.crossings ? 1 : 0);
    s.g = problems::oscillator().crossing;
    c.spoil(s);
    BoundedRhs bounded{s.f, s.rpar};
    s.f = boundedRhs;
    s.rpar = reinterpret_cast<double *>(&bounded);
    const std::vector<double> x = s.x;
    EXPECT_EQ(s.call(1.0), kEntryFatal);
    EXPECT_EQ(s.info[kInfoStart - 1], -1);
    EXPECT_EQ(s.x, x);
    EXPECT_EQ(count(c.number), 1) << MessageCapture::all();
    EXPECT_EQ(levelOf(c.number), 2);
    int headers = 0;
    for (const MessageCapture::Call &call : MessageCapture::calls())
      headers += call.text.find("Error message") != std::string::npos ? 1 : 0;
    EXPECT_EQ(headers, 1) << "one message";
  }
}

TEST(OdepackInputErrors, EachIsReportedOnceByItsNumber) {
  const Spoiler shared[] = {
      {"INFO(1) = -1", [](Solver &s) { s.info[kInfoStart - 1] = -1; }, 21},
      {"INFO(3) = 2", [](Solver &s) { s.info[kInfoOneStep - 1] = 2; }, 1},
      {"INFO(19) = -1", [](Solver &s) { s.info[kInfoHmin - 1] = -1; }, 1},
      {"NEQ 0", [](Solver &s) { s.neq = 0; }, 2},
      {"negative MAXORD",
       [](Solver &s) {
         s.info[kInfoMaxord - 1] = 1;
         s.iinfo[kIinfoMaxord - 1] = -1;
         s.iinfo[kIinfoMaxord] = -1;
       },
       3},
      {"ML out of range",
       [](Solver &s) {
         s.info[kInfoBanded - 1] = 1;
         s.info[kInfoBdf - 1] = 1;
         s.iinfo[kIinfoMl - 1] = 2;
       },
       16},
      {"MU out of range",
       [](Solver &s) {
         s.info[kInfoBanded - 1] = 1;
         s.info[kInfoBdf - 1] = 1;
         s.iinfo[kIinfoMu - 1] = -1;
       },
       17},
      {"negative RTOL", [](Solver &s) { s.rtol[1] = -1e-6; }, 6},
      {"negative ATOL", [](Solver &s) { s.atol[1] = -1e-6; }, 7},
      {"TSTOP before TOUT",
       [](Solver &s) {
         s.info[kInfoTstop - 1] = 1;
         s.rinfo[kRinfoTstop - 1] = 0.5;
       },
       9},
      {"negative HMAX",
       [](Solver &s) {
         s.info[kInfoHmax - 1] = 1;
         s.rinfo[kRinfoHmax - 1] = -1.0;
       },
       10},
      {"H0 away from TOUT",
       [](Solver &s) {
         s.info[kInfoH0 - 1] = 1;
         s.rinfo[kRinfoH0 - 1] = -0.1;
       },
       11},
      {"TOUT too close to T", [](Solver &s) { s.t = 1.0 - 1e-15; }, 14},
      {"negative HMIN",
       [](Solver &s) {
         s.info[kInfoHmin - 1] = 1;
         s.rinfo[kRinfoHmin - 1] = -1.0;
       },
       42},
      {"a zero error weight",
       [](Solver &s) {
         s.x[1] = 0.0;
         s.atol[1] = 0.0;
       },
       43},
      {"a continuation that was never started", [](Solver &s) { s.info[kInfoStart - 1] = 1; },
       28},
  };
  for (const harness::Method *m : kAll) refusesEach(*m, shared, std::size(shared));
  const Spoiler lsodar[] = {
      {"NG < 0", [](Solver &s) { s.ng = -1; }, 19},
      {"JCROSS 2", [](Solver &s) { s.jcross[0] = 2; }, 23},
      {"an indicator zero at and after the start",
       [](Solver &s) {
         s.g = [](fint *, double *, double *, double *g, double *, fint *) {
           g[0] = 0.0;
           return 0;
         };
       },
       20},
  };
  refusesEach(kLsodar, lsodar, std::size(lsodar));
}

// A continuation takes its history up from the instance's words and the work
// arrays as the first call laid them out: a kept pivot past the last row sent
// the solve with the factors past X, a history row past DUM the step past DUM.
// Only a restored state can bring such words: its check (the one the state
// restore applies for the ODEPACK methods) refuses each, and passes what the
// method wrote itself. A DUM the caller shortens is still refused by the entry.
LsodeCommon &lsode() { return dsCurrentRecord()->integrator.odepack.lsode; }

TEST(OdepackInputErrors, AStateWithoutItsHistoryIsRefused) {
  const struct {
    const char *what;
    void (*spoil)(Solver &);
    int number;
  } cases[] = {
      {"a pivot of the kept factors past the last row",
       [](Solver &s) {
         EXPECT_TRUE(lsode().JSTART == 1 && lsode().IPUP == 0 && lsode().MITER == 2);
         s.idum[odepack::kPivots - 1] = 1 << 28;
       },
       28},
      {"history rows past DUM", [](Solver &) { lsode().LMAX = 13; }, 32},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TestInstance instance(kLsode2);
    Solver s(kLsode2, problems::oscillator(), 1e-6, 1e-6);
    ASSERT_EQ(s.call(0.5), kEntryReadIdid);
    auto misfit = [&] {
      return odepackHistoryMisfit(dsCurrentRecord()->integrator.odepack, s.neq, 0, false, false,
                                  s.idum.data(), s.lidum, s.ldum);
    };
    EXPECT_EQ(misfit(), 0);
    c.spoil(s);
    EXPECT_EQ(misfit(), c.number);
  }
  const Spoiler shortened[] = {
      {"DUM shortened after the first call",
       [](Solver &s) {
         ASSERT_EQ(s.call(0.5), kEntryReadIdid);
         s.ldum -= 1;
       },
       32},
  };
  refusesEach(kLsode2, shortened, std::size(shortened));
}

// The pivots of the kept factors live in IDUM(21..20 + N), which the caller keeps
// between calls: one changed to a row past the last once sent the solve with the
// factors (dgesl) past X. A continuation that would solve with them holds each to
// the rows a factorization leaves, k..N at step k, before anything is integrated.
// A first call to 0.5 after which the next step solves with the kept factors.
void keptFactors(Solver &s) {
  ASSERT_EQ(s.call(0.5), kEntryReadIdid);
  ASSERT_TRUE(lsode().JSTART == 1 && lsode().IPUP == 0 && lsode().MITER == 2)
      << "the next step solves with the kept factors";
}

TEST(OdepackInputErrors, AKeptPivotOutOfItsRowsIsRefused) {
  const Spoiler pivots[] = {
      {"a pivot past the last row",
       [](Solver &s) {
         keptFactors(s);
         s.idum[odepack::kPivots - 1] = 1 << 28;
       },
       28},
      {"a pivot one past the last row",
       [](Solver &s) {
         keptFactors(s);
         s.idum[odepack::kPivots - 1] = s.neq + 1;
       },
       28},
      {"a pivot of 0",
       [](Solver &s) {
         keptFactors(s);
         s.idum[odepack::kPivots - 1] = 0;
       },
       28},
      {"a negative pivot",
       [](Solver &s) {
         keptFactors(s);
         s.idum[odepack::kPivots - 1] = INT32_MIN;
       },
       28},
      {"a pivot above its step's row",
       [](Solver &s) {
         keptFactors(s);
         s.idum[odepack::kPivots] = 1;
       },
       28},
  };
  refusesEach(kLsode2, pivots, std::size(pivots));
  // Pivots in their rows continue: the last row's own, the first row's the last.
  TestInstance instance(kLsode2);
  Solver s(kLsode2, problems::oscillator(), 1e-6, 1e-6);
  keptFactors(s);
  s.idum[odepack::kPivots - 1] = s.neq;
  ASSERT_EQ(s.call(1.0), kEntryReadIdid) << MessageCapture::all();
  EXPECT_EQ(s.idid, kIdidTout);
}

TEST(OdepackInputErrors, LsodarSecuresRoomForBothFamilies) {
  // Room for Adams of order 12 but not for BDF's matrix: refused with the larger
  // length; and the other way round.
  const problems::Problem p = problems::oscillator();
  const fint bdf = 20 + 6 * 2 + 4 + 2 + 3 * 2;
  for (int mxordn : {12, 3}) {
    TestInstance instance(kLsodar);
    Solver s(kLsodar, p, 1e-6, 1e-6);
    s.info[kInfoMaxord - 1] = 1;
    s.iinfo[kIinfoMaxord - 1] = mxordn;
    s.iinfo[kIinfoMaxord] = 5;
    const fint adamsNeed = 20 + (mxordn + 1) * 2 + 3 * 2;
    const fint need = std::max(adamsNeed, bdf);
    s.resize({need - 1, 22});
    EXPECT_EQ(s.call(1.0), kEntryFatal);
    char text[200];
    std::snprintf(text, sizeof text, kRpderrTexts[4], need, need - 1);
    EXPECT_NE(MessageCapture::all().find(text), std::string::npos) << MessageCapture::all();
    MessageCapture::calls().clear();
    s.resize({need, 22});
    s.info[kInfoStart - 1] = 0;
    EXPECT_EQ(s.call(1.0), 0) << MessageCapture::all();
    EXPECT_EQ(s.idid, kIdidTout);
    EXPECT_EQ(s.idum[17 - 1], need) << "IDUM(17): the length needed";
  }
}

TEST(OdepackInputErrors, RepeatsAtTheStartTimeAndConsecutiveErrorsAreCounted) {
  for (const harness::Method *m : kAll) {
    SCOPED_TRACE(m->name);
    TestInstance instance(*m);
    Solver s(*m, problems::decay(), 1e-6, 1e-6);
    // TOUT = T: four calls return at once (IDID 3, nothing touched), the fifth is
    // an endless loop (message 24).
    for (int k = 0; k < 4; ++k) {
      s.idid = -77;
      ASSERT_EQ(s.call(0.0), 0);
      EXPECT_EQ(s.idid, kIdidTout);
      EXPECT_EQ(s.info[kInfoStart - 1], 0);
      EXPECT_EQ(s.x[0], 1.0);
    }
    EXPECT_TRUE(MessageCapture::calls().empty());
    EXPECT_EQ(s.call(0.0), kEntryFatal);
    EXPECT_EQ(count(24), 1);
    EXPECT_EQ(levelOf(24), 2);
    // Four more input errors in a row: the fifth consecutive one is reported as
    // such (message 22), not by its number.
    for (int k = 0; k < 4; ++k) {
      s.info[kInfoStart - 1] = 0;
      s.info[kInfoOneStep - 1] = 3;
      EXPECT_EQ(s.call(1.0), kEntryFatal);
    }
    EXPECT_EQ(count(1), 3);
    EXPECT_EQ(count(22), 1);
    EXPECT_EQ(levelOf(22), 2);
    // A successful call ends the count.
    MessageCapture::calls().clear();
    s.info[kInfoStart - 1] = 0;
    s.info[kInfoOneStep - 1] = 0;
    ASSERT_EQ(s.call(1.0), 0);
    EXPECT_EQ(s.idid, kIdidTout);
    s.info[kInfoOneStep - 1] = 3;
    EXPECT_EQ(s.call(2.0), kEntryFatal);
    EXPECT_EQ(count(1), 1);
    EXPECT_EQ(count(22), 0);
  }
}

TEST(OdepackWarnings, AStepThatNoLongerMovesTIsReportedAndTheRunGoesOn) {
  // At T = 1e16 (a spacing of 2) a step of at most 0.5 leaves T where it is:
  // warning 36 up to the limit (10 for LSODE, 5 for LSODAR), then warning 50
  // once; the steps go on until the step limit ends the call.
  for (const harness::Method *m : kAll) {
    SCOPED_TRACE(m->name);
    TestInstance instance(*m);
    Solver s(*m, problems::decay(), 1e-6, 1e-6);
    s.t = 1e16;
    s.info[kInfoHmax - 1] = 1;
    s.rinfo[kRinfoHmax - 1] = 0.5;
    ASSERT_EQ(s.call(1e16 + 1e6), 0);
    EXPECT_EQ(s.idid, kIdidTooMuchWork);
    EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 500);
    const int limit = m == &kLsodar ? 5 : 10;
    EXPECT_EQ(count(36), limit);
    EXPECT_EQ(levelOf(36), 1);
    EXPECT_EQ(count(50), 1);
    EXPECT_EQ(levelOf(50), 1);
    char text[100];
    std::snprintf(text, sizeof text, kRpderrTexts[50], limit);
    EXPECT_NE(MessageCapture::all().find(text), std::string::npos);
    // The integration state keeps going: the continuation warns no more.
    MessageCapture::calls().clear();
    s.info[kInfoStart - 1] = 1;
    ASSERT_EQ(s.call(1e16 + 1e6), 0);
    EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 1000);
    EXPECT_TRUE(MessageCapture::calls().empty()) << MessageCapture::all();
  }
}

// The step rule's ratios come from the error estimates; a corrupted history can
// make them NaN (here a negative error constant: the estimate's root is NaN).
// Where the published comparisons would then pick order 0 or MAXORD + 1, the
// order stays within 1 .. MAXORD and the run goes on.
TEST(OdepackStepRule, RatiosThatAreNotNumbersKeepTheOrderInItsRange) {
  for (const harness::Method *m : kAll) {
    SCOPED_TRACE(m->name);
    TestInstance instance(*m);
    Solver s(*m, problems::decay(), 1e-6, 1e-6);
    s.info[kInfoMaxord - 1] = 1;
    s.iinfo[kIinfoMaxord - 1] = 1;
    s.iinfo[kIinfoMaxord] = 1;
    ASSERT_EQ(s.call(0.1), kEntryReadIdid) << MessageCapture::all();
    s.info[kInfoStart - 1] = 1;
    for (auto &row : lsode().TESCO) row[1] = -1.0;
    s.call(1.0);
    EXPECT_GE(lsode().NQ, 1);
    EXPECT_LE(lsode().NQ, lsode().MAXORD);
    EXPECT_EQ(lsode().L, lsode().NQ + 1);
  }
}

// WM(1), the first word of the matrix area, holds the root of the unit roundoff,
// the relative increment of the difference quotients of the iteration matrix.
// Van der Pol (mu = 10) to t = 1 with TSTOP = 20, rtol = atol = 1e-6, the word
// changed, then on to 20 (at most 20 calls): the step forms its matrices with the
// root of the unit roundoff itself, so the run ends as it ends with the word
// untouched, bit for bit. A word of 1e300 or INT32_MAX gave a success with y1 =
// -1.18186 (LSODAR -1.354) against 1.93933; NaN, inf and the largest double -7.
TEST(OdepackContinuation, TheMatrixIncrementIsNotTakenFromTheWorkArray) {
  const problems::Problem p = problems::usualVanDerPol();
  constexpr double kInf = HUGE_VAL;
  for (const harness::Method *m : {&kLsode2, &kLsodar}) {
    SCOPED_TRACE(m->name);
    auto run = [&](bool change, double value) {
      TestInstance instance(*m);
      Solver s(*m, p, 1e-6, 1e-6);
      s.info[kInfoTstop - 1] = 1;
      s.rinfo[kRinfoTstop - 1] = 20.0;
      EXPECT_EQ(s.advance(1.0), kEntryReadIdid);
      EXPECT_EQ(lsode().METH, 2) << "the matrix area is in use";
      if (change) s.dum[lsode().LWM - 1] = value;
      s.info[kInfoStart - 1] = 1;
      for (int calls = 0; calls < 20; ++calls) {
        if (s.call(20.0) != kEntryReadIdid) break;
        if (s.idid != kIdidTooMuchWork && s.idid != kIdidTolTooSmall) break;
        s.info[kInfoStart - 1] = 1;
      }
      return s;
    };
    const Solver untouched = run(false, 0.0);
    ASSERT_TRUE(untouched.idid == kIdidTstop || untouched.idid == kIdidTout) << untouched.idid;
    ASSERT_EQ(untouched.t, 20.0);
    EXPECT_NEAR(untouched.x[0], 1.93936, 1e-3);
    for (double value : {1e300, double{INT32_MAX}, std::nan(""), kInf, DBL_MAX, 0.0, -1.0}) {
      SCOPED_TRACE(testing::Message() << "WM(1) = " << value);
      const Solver s = run(true, value);
      EXPECT_EQ(s.idid, untouched.idid);
      EXPECT_EQ(s.t, untouched.t);
      EXPECT_EQ(0, std::memcmp(s.x.data(), untouched.x.data(), 2 * sizeof(double)))
          << "y1 " << s.x[0] << " against " << untouched.x[0];
    }
  }
}

// A continuation with any one word of DUM or IDUM changed is refused or ends
// soundly: stepping on, only interpolating inside the last step (from the
// history, DUM(21) on, which holds the solution), and LSODAR with the oscillator's
// root ahead (its indicator values at DUM(21..23)). The pivots of kept factors
// continue at the ends of their rows and are refused beyond them.
// The pivots of the kept factors, which the next step solves with unless it
// forms a matrix first: pivot k a row k..N, the range a continuation holds them to.
std::vector<harness::KeptRange> pivotRanges(const harness::IntegratorCall &c) {
  std::vector<harness::KeptRange> r;
  const LsodeCommon &s = lsode();
  if (s.MITER == 0 || s.JSTART <= 0 || s.IPUP > 0) return r;
  for (fint k = 1; k <= s.N; ++k)
    r.push_back({true, odepack::kPivots + k - 1, {static_cast<double>(k), c.neq * 1.0},
                 {k - 1.0, c.neq + 1.0}});
  return r;
}

TEST(OdepackInputErrors, EveryKeptWordOutOfItsRangeIsRefusedOrHarmless) {
  const problems::Problem p = problems::oscillator();
  harness::KeptWordSweep stepping;
  stepping.ranges = pivotRanges;
  for (int k = 0; k < 3; ++k) {
    harness::keptWordsAreRefusedOrBounded(*kAll[k], p, stepping);
    harness::KeptWordSweep interpolating;
    interpolating.tout = 1.0 + 1e-9;
    harness::keptWordsAreRefusedOrBounded(*kAll[k], p, interpolating);
  }
  harness::KeptWordSweep roots;
  roots.prepare = [](harness::IntegratorCall &c) {
    c.ng = 1;
    c.jcross.assign(1, 0);
    c.jroot.assign(1, 0);
    c.g = problems::oscillator().crossing;
    c.resize();
  };
  harness::keptWordsAreRefusedOrBounded(kLsodar, p, roots);
}

}  // namespace
