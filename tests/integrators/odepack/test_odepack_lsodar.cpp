// What LSODAR adds and what both entries do around a step: the switch between
// Adams and BDF, step events, the saved outputs, the tool link's stop request,
// and model evaluations that fail inside the corrector or the differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/diagnostics.h"
#include "integrators/odepack/odepack_internal.h"
#include "odepack_fixture.h"
#include "support/message_capture.h"
#include "support/problems/problem.h"
#include "support/scoped_temp_dir.h"
#include "support/tridiagonal_chain.h"

using namespace odepack_test;

namespace {

// The family each one-step call reports (IINFO(16), 1 Adams, 2 BDF) and when.
struct Family {
  int steps;
  fint family;
  double t, switchTime;
};

std::vector<Family> familiesInOneStepMode(const problems::Problem &p, double tEnd) {
  TestInstance instance(kLsodar);
  Solver s(kLsodar, p, 1e-6, 1e-6);
  s.info[kInfoOneStep - 1] = 1;
  std::vector<Family> seen;
  while (s.t < tEnd) {
    EXPECT_EQ(s.call(tEnd), 0);
    if (s.idid != kIdidStep) break;
    s.info[kInfoStart - 1] = 1;
    // IINFO(15): the family of the step just taken, the one announced before.
    EXPECT_EQ(s.iinfo[15 - 1], seen.empty() ? 1 : seen.back().family);
    seen.push_back({s.iinfo[kIinfoSteps - 1], s.iinfo[16 - 1], s.t, s.rinfo[8 - 1]});
  }
  return seen;
}

TEST(LsodarSwitching, ANonStiffProblemStaysOnAdams) {
  for (const Family &f : familiesInOneStepMode(problems::decay(), 5.0)) {
    EXPECT_EQ(f.family, 1) << "step " << f.steps;
    EXPECT_EQ(f.switchTime, 0.0) << "RINFO(8) stays the start time";
  }
}

TEST(LsodarSwitching, StiffVanDerPolGoesToBdfAtTheFirstTestAndBackForTheJump) {
  const std::vector<Family> seen = familiesInOneStepMode(problems::stiffVanDerPol(), 1000.0);
  ASSERT_FALSE(seen.empty());
  // The first test of the switch comes with the 21st step, and the slow phase is
  // stiff from the start: the switch follows within a few tests.
  size_t first = 0;
  while (first < seen.size() && seen[first].family == 1) ++first;
  ASSERT_LT(first, seen.size());
  EXPECT_GE(seen[first].steps, 21);
  EXPECT_LE(seen[first].steps, 30);
  EXPECT_EQ(seen[first].switchTime, seen[first].t) << "RINFO(8): the time of the switch";
  EXPECT_GT(seen[first].switchTime, 0.0);
  // The fast jump near t = 807 is non-stiff: Adams there, BDF again after it.
  int switches = 0;
  double adamsFrom = 0.0, adamsTo = 0.0;
  for (size_t k = first + 1; k < seen.size(); ++k) {
    if (seen[k].family == seen[k - 1].family) continue;
    ++switches;
    if (seen[k].family == 1) adamsFrom = seen[k].t;
    if (seen[k].family == 2 && adamsFrom > 0.0 && adamsTo == 0.0) adamsTo = seen[k].t;
  }
  EXPECT_EQ(switches, 2);
  EXPECT_GT(adamsFrom, 806.0);
  EXPECT_LT(adamsTo, 808.0);
  EXPECT_GT(adamsTo, adamsFrom);
  EXPECT_EQ(seen.back().family, 2);
  // Both families' steps together: a few hundred, not the hundred thousands
  // Adams alone would need.
  EXPECT_LT(seen.back().steps, 1500);
}

// y' = -y whose evaluations count the step-event queries and answer each yes.
int queries = 0;
int decayAskingForStepEvents(fint *control, double *, double *x, double *f, double *, fint *) {
  if (control[kControlStepQuery] == 1) ++queries;  // left at 1: yes
  f[0] = -x[0];
  return 0;
}

TEST(OdepackStepEvents, EveryStepEndIsOfferedAndAYesEndsTheCall) {
  // LSODE asks the model (a query evaluation with control word 3), LSODAR the
  // stop test of the settings record. A yes returns IDID 5 after one step, with X
  // at that step's end.
  for (const harness::Method *m : {&kLsode1, &kLsode2, &kLsodar}) {
    SCOPED_TRACE(m->name);
    TestInstance instance(*m);
    Solver s(*m, problems::decay(), 1e-8, 1e-8);
    s.f = decayAskingForStepEvents;
    s.info[kInfoStepEvents - 1] = 1;
    queries = 0;
    for (int k = 1; k <= 5; ++k) {
      instance.settings.stopWord = 1;
      ASSERT_EQ(s.call(1.0), 0);
      EXPECT_EQ(s.idid, kIdidStepEvent);
      EXPECT_EQ(s.iinfo[kIinfoSteps - 1], k);
      EXPECT_EQ(s.t, s.rinfo[kRinfoTimeReached - 1]);
      EXPECT_NEAR(s.x[0], std::exp(-s.t), 1e-7);
      EXPECT_EQ(s.info[kInfoStart - 1], 1);
      s.info[kInfoStart - 1] = 1;
    }
    EXPECT_EQ(queries, m == &kLsodar ? 0 : 5);
    // A return at TOUT behind the step's end offers the end at the next call:
    // T is then beyond that TOUT.
    instance.settings.stopWord = 0;
    const double behind = s.t + 1e-6;
    s.f = problems::decay().rhs;
    ASSERT_EQ(s.call(behind), 0);
    ASSERT_EQ(s.idid, kIdidTout);
    ASSERT_GT(s.rinfo[kRinfoTimeReached - 1], behind);
    s.f = decayAskingForStepEvents;
    instance.settings.stopWord = 1;
    ASSERT_EQ(s.call(1.0), 0);
    EXPECT_EQ(s.idid, kIdidStepEvent);
    EXPECT_GT(s.t, behind);
  }
}

TEST(LsodarOutputs, SavedAtEveryPassOfTheStepLoop) {
  TestInstance instance(kLsodar);
  instance.record().driver.size.NY = 1;  // an embedded instance with an output
  Solver s(kLsodar, problems::decay(), 1e-6, 1e-6);
  s.info[kInfoOneStep - 1] = 1;
  ASSERT_EQ(s.call(1.0), 0);  // the first pass starts at the tolerance test
  for (int k = 0; k < 5; ++k) {
    s.info[kInfoStart - 1] = 1;
    const double stepStart = s.rinfo[kRinfoTimeReached - 1];
    ASSERT_EQ(s.call(1.0), 0);
    EXPECT_EQ(instance.record().cosim.savedOutputTime, stepStart);
  }
  instance.record().driver.size.NY = 0;
  const double before = instance.record().cosim.savedOutputTime;
  s.info[kInfoStart - 1] = 1;
  ASSERT_EQ(s.call(1.0), 0);
  EXPECT_EQ(instance.record().cosim.savedOutputTime, before) << "no outputs, no copy";
}

TEST(LsodarToolLink, AStopRequestEndsTheCallAfterTheAcceptedStep) {
  ScopedTempDir dir;
  TestInstance instance(kLsodar);
  instance.record().embedded = 0;  // the standalone program
  instance.record().toolLink.reportAlways = 1;
  std::ofstream(dir.file("stop")) << "Stop\n";
  Solver s(kLsodar, problems::decay(), 1e-6, 1e-6);
  ASSERT_EQ(s.call(1.0), 0);
  EXPECT_EQ(s.idid, kIdidToolStop);
  EXPECT_EQ(s.info[kInfoStart - 1], -1);
  EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 1);
  EXPECT_EQ(s.t, s.rinfo[kRinfoTimeReached - 1]);
  EXPECT_EQ(s.iinfo[12 - 1], 1) << "IINFO(12): the state with the largest error";
}

TEST(LsodarOutputs, EveryErrorTestGoesToTheStepDiagnostics) {
  // With step diagnostics switched on, one row per error test of LSODAR (LSODE
  // writes none).
  for (const harness::Method *m : {&kLsodar, &kLsode2}) {
    SCOPED_TRACE(m->name);
    ScopedTempDir dir;
    TestInstance instance(*m);
    dsDiagInit(3);
    instance.settings.flags = 0x8000;
    Solver s(*m, problems::robertson(), 1e-6, 1e-10);
    ASSERT_EQ(s.advance(40.0), 0);
    dsDiagClose();
    std::ifstream in(dir.file("diagnostics.txt"));
    int rows = -1;  // the header
    for (std::string line; std::getline(in, line);) rows += line.empty() ? 0 : 1;
    if (m == &kLsodar) {
      EXPECT_GE(rows, s.iinfo[kIinfoSteps - 1]);
    } else {
      EXPECT_EQ(rows, -1) << "no file";
    }
  }
}

// A stiff chain of 6 states, x_i' = 1000 (x_{i-1} - 2 x_i + x_{i+1}) + 0.1 x_i^3, whose
// Jacobian is tridiagonal: the model's column groups {1, 4}, {2, 5}, {3, 6} (row
// maps of both kinds) give its iteration matrix with one evaluation per group.
int chain(fint *, double *, double *x, double *f, double *, fint *) {
  for (int i = 0; i < 6; ++i) {
    const double left = i > 0 ? x[i - 1] : 0.0, right = i < 5 ? x[i + 1] : 0.0;
    f[i] = 1000.0 * (left - 2.0 * x[i] + right) + 0.1 * x[i] * x[i] * x[i];
  }
  return 0;
}
using test_support::kChainGroups;
using test_support::kChainRecords;

struct ChainRun {
  std::vector<double> x;
  fint evaluations, matrices, result;
};
// With a sparse solver the work arrays are as short as the driver makes them then.
ChainRun runChain(const int32_t *groups, const int32_t *records,
                  SparseSolverOps *sparse = nullptr) {
  TestInstance instance(kLsodar);
  ModelInterface &model = instance.record().model;
  model.dataTables[0] = groups;
  model.dataTables[2] = records;
  DriverState &d = instance.record().driver;
  d.sparseSolver = sparse;
  d.sparseStructurePending = d.sparsePatternPending = 1;
  Solver s(kLsodar, 6, 1e-8, 1e-8);
  if (sparse != nullptr) {
    MethodSizes z = s.sizes();
    z.sparse = true;
    s.resize(lsodarWorkLengths(z));
  }
  s.f = chain;
  s.x = {1.0, -0.5, 2.0, 0.25, -1.5, 3.0};
  const int result = s.advance(0.5);
  return {s.x, s.iinfo[kIinfoEvaluations - 1], s.iinfo[kIinfoJacobians - 1], result};
}

TEST(LsodarMatrix, ColumnGroupsFormTheMatrixWithOneEvaluationPerGroup) {
  const ChainRun dense = runChain(nullptr, nullptr);
  const ChainRun grouped = runChain(kChainGroups, kChainRecords);
  ASSERT_EQ(dense.result, 0);
  ASSERT_EQ(grouped.result, 0);
  ASSERT_GT(dense.matrices, 0) << "the chain is stiff: BDF with iteration matrices";
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(grouped.x[i], dense.x[i], 1e-7 * (1.0 + std::fabs(dense.x[i])));
  // Three evaluations saved per matrix, when both runs take the same steps.
  EXPECT_EQ(grouped.matrices, dense.matrices);
  EXPECT_EQ(dense.evaluations - grouped.evaluations, 3 * dense.matrices);
  // A row map that names a column its group does not perturb ends the call.
  int32_t records[std::size(kChainRecords)];
  std::copy(std::begin(kChainRecords), std::end(kChainRecords), records);
  records[4 + 1] = 2;
  EXPECT_EQ(runChain(kChainGroups, records).result, kEntryFatal);
}

// The chain's Jacobian, full (column-major, leading dimension *ld) and at a
// solver's 0-based pattern.
int chainJacobian(fint *, double *, double *x, double *pd, fint *ld, double *, fint *) {
  for (int i = 0; i < 6; ++i) {
    pd[i + *ld * i] = -2000.0 + 0.3 * x[i] * x[i];
    if (i > 0) pd[i + *ld * (i - 1)] = 1000.0;
    if (i < 5) pd[i + *ld * (i + 1)] = 1000.0;
  }
  return 0;
}
int chainSparseJacobian(fint *, double *, double *x, fint *rows, fint *columns, double *values,
                        fint *count) {
  for (fint k = 0; k < *count; ++k)
    values[k] = rows[k] == columns[k] ? -2000.0 + 0.3 * x[rows[k]] * x[rows[k]] : 1000.0;
  return 0;
}

// One LSODAR iteration matrix of the chain at a fixed point, in WM or in an outside
// solver. DUM: history row 1 from 1, WM from 7 (2 + 36 reals), then EWT, SAVF, ACOR.
struct ChainMatrix {
  std::vector<double> dum = std::vector<double>(80, 0.0);
  std::vector<fint> idum = std::vector<fint>(40, 0);
  std::vector<double> y = {1.0, -0.5, 2.0, 0.25, -1.5, 3.0};
  fint control[3] = {0, 0, 0};
  LsodeCommon ls{};
  LsodarSwitchCommon sw{};
  odepack::Call c{chain, chainJacobian, control, nullptr, nullptr, y.data(), {dum.data()},
                  {idum.data()}, ls, &sw, odepack::lsodarIterationMatrix, odepack::odepackSolve};

  ChainMatrix(int miter, SparseSolverOps *sparse) {
    ls.N = ls.NYH = 6;
    ls.LYH = 1;
    ls.LWM = 7;
    ls.LEWT = 45;
    ls.LSAVF = 51;
    ls.LACOR = 57;
    ls.MITER = miter;
    ls.H = 2e-3;
    ls.EL0 = 1.0;
    ls.TN = 0.1;
    ls.UROUND = 1e-14;
    std::copy(y.begin(), y.end(), dum.begin());
    dum[ls.LWM - 1] = std::sqrt(ls.UROUND);
    for (int i = 0; i < 6; ++i) dum[ls.LEWT - 1 + i] = 1.0 / (1e-6 * std::fabs(y[i]) + 1e-6);
    c.sparse = sparse;
    c.sparseJac = chainSparseJacobian;
  }
  int form() { return odepack::lsodarIterationMatrix(c); }
  std::vector<double> solved() {
    std::vector<double> b = {1, -2, 3, -4, 5, -6};
    odepack::odepackSolve(c, b.data());
    return b;
  }
};

TEST(LsodarSparseSolver, TheSolverHoldsTheSameMatrixAsWmByGroupsOrFromTheAnalyticJacobian) {
  for (const int miter : {1, 2}) {
    SCOPED_TRACE(miter);
    TestInstance instance(kLsodar);
    ModelInterface &model = instance.record().model;
    model.dataTables[0] = kChainGroups;
    model.dataTables[2] = kChainRecords;
    DriverState &d = instance.record().driver;
    d.sparseStructurePending = d.sparsePatternPending = 1;
    ChainMatrix dense(miter, nullptr);
    ASSERT_EQ(dense.form(), 0);
    test_support::DenseBackedSolver solver;
    SparseSolverOps ops = solver.ops();
    for (int round = 0; round < 2; ++round) {
      ChainMatrix sparse(miter, &ops);
      ASSERT_EQ(sparse.form(), 0) << MessageCapture::all();
      EXPECT_EQ(sparse.ls.IERPJ, 0);
      EXPECT_EQ(sparse.ls.NFE, dense.ls.NFE);
      EXPECT_NEAR(sparse.sw.PDNORM, dense.sw.PDNORM, 1e-12 * dense.sw.PDNORM);
      const std::vector<double> want = dense.solved(), got = sparse.solved();
      for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-12 * (1.0 + std::fabs(want[i])));
      for (int i = 0; i < 6; ++i) EXPECT_EQ(sparse.y[i], dense.y[i]) << "states restored";
    }
    EXPECT_EQ(solver.setups, 1) << "the pattern's set-up is finished once";
    EXPECT_EQ(solver.factored, 2);
    EXPECT_EQ(solver.solved, 2);
    if (miter == 1) {
      EXPECT_EQ(solver.analysed, 1) << "the structure is analysed with the first matrix only";
      EXPECT_EQ(solver.cleared, 1);
      EXPECT_EQ(solver.assembled, 2);
    } else {
      EXPECT_EQ(solver.stored, 6) << "three groups per matrix";
    }
  }
}

TEST(LsodarSparseSolver, AFailedFactorizationIsASingularMatrixAndMissingGroupsAreFatal) {
  TestInstance instance(kLsodar);
  test_support::DenseBackedSolver solver;
  SparseSolverOps ops = solver.ops();
  solver.failFactorizations = 1;
  ChainMatrix analytic(1, &ops);
  EXPECT_EQ(analytic.form(), 0);
  EXPECT_EQ(analytic.ls.IERPJ, 1);
  // Differences column by column have no matrix to go to.
  ChainMatrix differences(2, &ops);
  EXPECT_EQ(differences.form(), 1);
  EXPECT_NE(MessageCapture::all().find("needs the model's column groups"), std::string::npos);
  EXPECT_EQ(dsSettingsRecord() == nullptr || dsSettingsRecord()->evaluationMode == 0, true);
}

TEST(LsodarSparseSolver, ARunWithTheSolverMatchesTheDenseRunInShorterWorkArrays) {
  const ChainRun dense = runChain(kChainGroups, kChainRecords);
  test_support::DenseBackedSolver solver;
  SparseSolverOps ops = solver.ops();
  const ChainRun sparse = runChain(kChainGroups, kChainRecords, &ops);
  ASSERT_EQ(sparse.result, 0);
  EXPECT_EQ(sparse.matrices, dense.matrices);
  EXPECT_EQ(solver.stored, 3 * sparse.matrices);
  EXPECT_GE(solver.solved, sparse.matrices);
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(sparse.x[i], dense.x[i], 1e-9 * (1.0 + std::fabs(dense.x[i])));
}

// y' = -y whose evaluation fails once, at the first corrector evaluation (a
// second evaluation at the same time) after t = 0.2, or at every evaluation
// after t = 0.5 when `late` is set.
struct Failing {
  static bool failed;
  static double lastT;
  static int rhs(fint *, double *t, double *x, double *f, double *, fint *) {
    const bool again = *t == lastT;
    lastT = *t;
    if (!failed && again && *t > 0.2) {
      failed = true;
      return 1;
    }
    f[0] = -x[0];
    return 0;
  }
  static int late(fint *, double *t, double *x, double *f, double *, fint *) {
    if (*t > 0.5) return 1;
    f[0] = -x[0];
    return 0;
  }
};
bool Failing::failed = false;
double Failing::lastT = -1.0;

TEST(OdepackModelFailures, ACorrectorEvaluationThatFailsRetriesTheStep) {
  for (const harness::Method *m : {&kLsode2, &kLsodar}) {
    SCOPED_TRACE(m->name);
    TestInstance instance(*m);
    Solver s(*m, problems::decay(), 1e-8, 1e-8);
    s.f = Failing::rhs;
    Failing::failed = false;
    Failing::lastT = -1.0;
    ASSERT_EQ(s.advance(1.0), 0) << MessageCapture::all();
    EXPECT_TRUE(Failing::failed);
    EXPECT_EQ(s.idid, kIdidTout);
    EXPECT_NEAR(s.x[0], std::exp(-1.0), 1e-7);
    EXPECT_NE(MessageCapture::all().find("Solver will attempt to handle this problem.\n"),
              std::string::npos);
  }
}

TEST(OdepackModelFailures, APredictedStateTheModelCannotEvaluateEndsTheCall) {
  for (const harness::Method *m : {&kLsode1, &kLsode2, &kLsodar}) {
    SCOPED_TRACE(m->name);
    TestInstance instance(*m);
    Solver s(*m, problems::decay(), 1e-8, 1e-8);
    s.f = Failing::late;
    EXPECT_EQ(s.advance(1.0), kEntryFatal);
    EXPECT_EQ(s.info[kInfoStart - 1], -1);
  }
}

// The oscillator whose evaluation fails once for a perturbed first component (a
// column of the difference quotients), recording the increments tried.
struct Perturbed {
  static double baseX0, baseT;
  static std::vector<double> increments;
  static int rhs(fint *, double *t, double *x, double *f, double *, fint *) {
    if (*t == baseT && x[0] != baseX0 && *t > 0.2 && increments.size() < 2) {
      increments.push_back(x[0] - baseX0);
      if (increments.size() == 1) return 1;
    }
    if (*t != baseT || x[0] == baseX0) {
      baseT = *t;
      baseX0 = x[0];
    }
    f[0] = x[1];
    f[1] = -x[0];
    return 0;
  }
};
double Perturbed::baseX0 = 0.0, Perturbed::baseT = -1.0;
std::vector<double> Perturbed::increments;

TEST(OdepackModelFailures, LsodeRetriesADifferenceColumnWithAReversedSmallerIncrement) {
  TestInstance instance(kLsode2);
  Solver s(kLsode2, problems::oscillator(), 1e-8, 1e-8);
  s.f = Perturbed::rhs;
  Perturbed::increments.clear();
  Perturbed::baseT = -1.0;
  ASSERT_EQ(s.advance(2.0), 0) << MessageCapture::all();
  EXPECT_EQ(s.idid, kIdidTout);
  EXPECT_NEAR(s.x[0], std::cos(2.0), 1e-6);
  ASSERT_EQ(Perturbed::increments.size(), 2u);
  EXPECT_NEAR(Perturbed::increments[1] / Perturbed::increments[0], -0.2, 1e-6);
  const std::string all = MessageCapture::all();
  const size_t at = all.find("Failed to evaluate model for ODE-Jacobian");
  ASSERT_NE(at, std::string::npos) << all;
  EXPECT_EQ(all.find("Failed to evaluate model for ODE-Jacobian", at + 1), std::string::npos);
}

// y' = 1e13 t: at every step size tried the predictor misses the derivative by
// far more than the tolerance, so each attempt's corrector evaluates the model a
// second time at its time, and the model fails that second evaluation.
struct SecondEvaluationFails {
  static double lastT;
  static int atTime;
  static int rhs(fint *, double *t, double *, double *f, double *, fint *) {
    atTime = *t == lastT ? atTime + 1 : 1;
    lastT = *t;
    f[0] = 1e13 * *t;
    return atTime == 2 ? 1 : 0;
  }
};
double SecondEvaluationFails::lastT = -1.0;
int SecondEvaluationFails::atTime = 0;

TEST(OdepackCorrectorFailures, TheTenthConvergenceFailureOfAStepEndsTheCall) {
  // LSODE1's functional iteration from H0 = 1e-3: nine failures quarter the
  // step, the tenth gives IDID -7 at the start with the step it failed with.
  TestInstance instance(kLsode1);
  Solver s(kLsode1, 1, 1e-6, 1e-6);
  s.f = SecondEvaluationFails::rhs;
  s.x = {0.0};
  SecondEvaluationFails::lastT = -1.0;
  s.info[kInfoH0 - 1] = 1;
  s.rinfo[kRinfoH0 - 1] = 1e-3;
  ASSERT_EQ(s.call(1.0), 0) << MessageCapture::all();
  EXPECT_EQ(s.idid, kIdidConvergence);
  EXPECT_EQ(s.info[kInfoStart - 1], -1);
  EXPECT_EQ(s.t, 0.0);
  EXPECT_EQ(s.iinfo[kIinfoSteps - 1], 0);
  EXPECT_EQ(s.rinfo[kRinfoNextStep - 1], 1e-3 / 262144.0) << "1e-3 / 4^9";
  const std::string all = MessageCapture::all(), failed = "Solver will attempt to handle";
  int failures = 0;
  for (size_t at = all.find(failed); at != std::string::npos; at = all.find(failed, at + 1))
    ++failures;
  EXPECT_EQ(failures, 10) << all;
}

// y' = 0 with the Jacobian 128 given for the iteration matrix: from H0 = 1/128
// the first BDF step's I - H EL0 J = 1 - 1 is exactly singular.
int flat(fint *, double *, double *, double *f, double *, fint *) {
  f[0] = 0.0;
  return 0;
}
int jacobianOf128(fint *, double *, double *, double *pd, fint *, double *, fint *) {
  pd[0] = 128.0;
  return 0;
}

TEST(OdepackCorrectorFailures, ASingularIterationMatrixIsAConvergenceFailure) {
  // The step is tried again with a quarter of H0 and a new matrix (1 - 1/4).
  TestInstance instance(kLsode2);
  Solver s(kLsode2, 1, 1e-6, 1e-6);
  s.f = flat;
  s.odeJac = jacobianOf128;
  s.x = {1.0};
  s.info[kInfoAnalyticJac - 1] = 1;
  s.info[kInfoH0 - 1] = 1;
  s.rinfo[kRinfoH0 - 1] = 1.0 / 128.0;
  s.info[kInfoOneStep - 1] = 1;
  s.resize();
  ASSERT_EQ(s.call(1.0), 0) << MessageCapture::all();
  EXPECT_EQ(s.idid, kIdidTout) << "one step";
  EXPECT_EQ(s.t, 1.0 / 512.0);
  EXPECT_EQ(s.rinfo[kRinfoLastStep - 1], 1.0 / 512.0);
  EXPECT_EQ(s.iinfo[kIinfoJacobians - 1], 2);
  EXPECT_EQ(s.iinfo[kIinfoEvaluations - 1], 3)
      << "at the start and at each of the two predictions: no iteration on the singular matrix";
  EXPECT_EQ(s.x[0], 1.0);
}

}  // namespace
