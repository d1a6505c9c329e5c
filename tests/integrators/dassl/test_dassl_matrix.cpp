// The DASSL iteration matrix formed by differences: increments, the residual
// forms of the model kinds, retries after failed model evaluations, and the
// evaluation-mode word around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "dassl_fixture.h"
#include "integrators/dassl/dassl.h"
#include "integrators/dassl/dassl_internal.h"
#include "model/model_interface.h"
#include "runtime/instance.h"
#include "solvers/linear/linpack.h"
#include "solvers/linear/sparse_adapter.h"
#include "support/tridiagonal_chain.h"

using namespace dassl_test;

namespace {

// G = A x - xd with A = [[-2, 1], [3, -4]], and a record of what the
// differences did.
struct Linear {
  // Must stay the first member: the Matrix passes &model.rpar as rpar, and linear casts that
  // pointer back to the whole Linear, which works only because rpar sits at offset zero.
  double rpar = 0.0;
  double x0 = 0.0;          // unperturbed first state
  int failFirstColumn = 0;  // evaluations that perturb x[0] and should fail
  bool xdPerturbed = false;
  bool modeSeen = true;     // every perturbed evaluation ran in evaluation mode 1
};
int linear(fint *, double *, double *x, double *xd, double *delta, fint *ires, double *rpar,
           fint *) {
  Linear &l = *reinterpret_cast<Linear *>(rpar);
  // Any evaluation outside mode 1 clears the flag, including the constructor's call at the
  // prediction, which is why the constructor sets it back to true afterwards.
  if (dsSettingsRecord()->evaluationMode != 1) l.modeSeen = false;
  // The Matrix's xd is {0.5, -0.25}, so any other value means the formation moved XD rather than
  // subtracting cj itself.
  if (xd[0] != 0.5 || xd[1] != -0.25) l.xdPerturbed = true;
  // Only the first column's evaluations move x[0], so failures hit that column alone; the second
  // column perturbs x[1] and always succeeds.
  if (x[0] != l.x0 && l.failFirstColumn > 0) {
    --l.failFirstColumn;
    *ires = -1;
    return 0;
  }
  // The residual is linear, so a difference quotient recovers A exactly up to rounding, whatever
  // the increment.
  delta[0] = -2.0 * x[0] + x[1] - xd[0];
  delta[1] = 3.0 * x[0] - 4.0 * x[1] - xd[1];
  return 0;
}

struct Matrix {
  std::vector<double> dum = std::vector<double>(40, 0.0);
  std::vector<fint> idum = std::vector<fint>(22, 0);
  fint info[kInfoSlots] = {};
  fint control[3] = {};
  double x[2] = {1.0, 2.0}, xd[2] = {0.5, -0.25};
  double delta[2] = {}, e[2] = {}, wt[2] = {1e-6, 1e-6}, wm[4] = {};
  Linear model;
  dassl::Call c{};

  Matrix() {
    model.x0 = x[0];
    // The increments are scaled from this unit roundoff; the -1 turns the 1-based slot constants
    // into indices.
    dum[dassl::kUround - 1] = dassl::kUnitRoundoff;
    // Type 2 asks for a matrix by differences; the singular test switches to 1, where the Jacobian
    // routine is called instead.
    idum[dassl::kMatrixType - 1] = 2;
    c.res = linear;
    c.control = control;
    c.rpar = &model.rpar;
    c.neq = 2;
    c.info = info;
    c.dum = {dum.data()};
    c.idum = {idum.data()};
    c.delta = delta;
    c.e = e;
    c.wt = wt;
    c.wm = wm;
    // Two equations give a 2 x 2 matrix of four entries in wm.
    c.matrixSize = 4;
    fint ires = 0;
    // The differences subtract this residual at the unperturbed point, so delta must hold it
    // before form runs; t is already 0 here because default member initialisers run before the
    // body.
    linear(control, &t, x, xd, delta, &ires, c.rpar, nullptr);  // residual at the prediction
    model.modeSeen = true;
    model.xdPerturbed = false;
  }
  // Returns 0 when the formation ends normally; ier carries the factorisation result and ires the
  // model's status.
  int form(fint &ier, fint &ires) { return dassl::RPDAZ8(c, t, x, xd, cj, h, ier, ires); }
  // Solves (A - cj I) z = b with the factored matrix.
  std::vector<double> solve(std::vector<double> b) {
    dassl::solve(c, b.data());
    return b;
  }
  double t = 0.0, cj = 10.0, h = 0.1;
};

// (A - cj I)^-1 (1, 1) for cj = 10, by Cramer's rule for [[-12, 1], [3, -14]].
std::vector<double> expected() {
  // The determinant is 168 - 3 = 165, and both numerators are -15, so the expected solution is
  // (-1/11, -1/11).
  const double det = (-12.0) * (-14.0) - 1.0 * 3.0;
  return {(1.0 * -14.0 - 1.0 * 1.0) / det, (-12.0 * 1.0 - 3.0 * 1.0) / det};
}

TEST(DasslMatrix, ResidualFormOfTheModelKind) {
  for (int kind : {0, 1}) {
    // The constructor argument selects the model kind, whose residual form decides between
    // subtracting cj and perturbing XD.
    TestInstance instance(kind);
    Matrix m;
    fint ier = -1, ires = -1;
    ASSERT_EQ(m.form(ier, ires), 0);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(ires, 0);
    const std::vector<double> z = m.solve({1.0, 1.0});
    const std::vector<double> want = expected();
    EXPECT_NEAR(z[0], want[0], 1e-6) << "kind " << kind;
    EXPECT_NEAR(z[1], want[1], 1e-6) << "kind " << kind;
    // Kind 0 subtracts cj from the diagonal, kind 1 perturbs XD instead.
    EXPECT_EQ(m.model.xdPerturbed, kind == 1);
    EXPECT_TRUE(m.model.modeSeen);
    EXPECT_EQ(instance.settings.evaluationMode, 0) << "mode word cleared afterwards";
    // The residual at the prediction comes from the constructor and is not counted, leaving one
    // evaluation for each of the two columns.
    EXPECT_EQ(m.idum[dassl::kResiduals - 1], 2) << "one evaluation per column";
  }
}

TEST(DasslMatrix, FailedEvaluationsRetryWithOtherIncrements) {
  // One failure: the column comes from the second increment (-1/5 of the first).
  {
    TestInstance instance(0);
    Matrix m;
    // The first attempt at column one fails and the retry succeeds: two columns plus one failure
    // make three evaluations and one message.
    m.model.failFirstColumn = 1;
    fint ier = -1, ires = -1;
    ASSERT_EQ(m.form(ier, ires), 0);
    EXPECT_EQ(ires, 0);
    const std::vector<double> z = m.solve({1.0, 1.0});
    EXPECT_NEAR(z[0], expected()[0], 1e-6);
    EXPECT_NEAR(z[1], expected()[1], 1e-6);
    EXPECT_EQ(m.idum[dassl::kResiduals - 1], 3);
    EXPECT_EQ(MessageCapture::all(), "Failed to evaluate model for ODE-Jacobian\n");
  }
  // Four failures in a row give up: the step sees a failed corrector.
  {
    TestInstance instance(0);
    Matrix m;
    // More failures than the formation allows: it stops after four attempts at column one, so
    // column two is never evaluated.
    m.model.failFirstColumn = 100;
    // ires starts at 0 so the check below sees the formation itself make it negative.
    fint ier = -1, ires = 0;
    ASSERT_EQ(m.form(ier, ires), 0);
    EXPECT_LT(ires, 0);
    EXPECT_EQ(m.idum[dassl::kResiduals - 1], 4);
    EXPECT_EQ(instance.settings.evaluationMode, 0);
    std::string four;
    for (int i = 0; i < 4; ++i) four += "Failed to evaluate model for ODE-Jacobian\n";
    EXPECT_EQ(MessageCapture::all(), four);
  }
}

int singularJacobian(fint *, double *, double *, double *, double *pd, fint *ld, double *,
                     double *, fint *) {
  // Column-major with leading dimension ld: all four entries 1 give a rank-one matrix whose second
  // pivot vanishes, which ier = 2 reports.
  pd[0] = pd[1] = pd[*ld] = pd[*ld + 1] = 1.0;
  return 0;
}

TEST(DasslMatrix, SingularMatrixIsReported) {
  TestInstance instance(1);
  Matrix m;
  m.idum[dassl::kMatrixType - 1] = 1;
  m.c.jac = singularJacobian;
  fint ier = 0, ires = 0;
  ASSERT_EQ(m.form(ier, ires), 0);
  EXPECT_EQ(ier, 2);
  EXPECT_EQ(m.idum[dassl::kResiduals - 1], 0) << "no evaluation for an analytic matrix";
}

}  // namespace

namespace {

// A chain of six states, each residual depending on its neighbours only:
// G_i = x_{i-1} - 2 x_i + x_{i+1} + 0.1 x_i^3 - xd_i. Columns three apart never
// share a row, so {1, 4}, {2, 5} and {3, 6} form the model's column groups; the
// first two groups carry dense row maps, the third a list of runs.
int chainFailures = 0;  // evaluations still to fail softly while x_1 is perturbed
int chain(fint *, double *, double *x, double *xd, double *delta, fint *ires, double *rpar,
          fint *) {
  *rpar += 1.0;  // evaluations
  // The unperturbed x_1 is 1.0, so only evaluations that move x_1, whether alone or in its group,
  // can fail.
  if (x[0] != 1.0 && chainFailures > 0) {
    --chainFailures;
    *ires = -1;
    return 0;
  }
  for (int i = 0; i < 6; ++i) {
    // The chain's ends have a zero neighbour, so rows one and six depend on two states only.
    const double left = i > 0 ? x[i - 1] : 0.0, right = i < 5 ? x[i + 1] : 0.0;
    delta[i] = left - 2.0 * x[i] + right + 0.1 * x[i] * x[i] * x[i] - xd[i];
  }
  return 0;
}

using test_support::kChainGroups;
using test_support::kChainRecords;

struct ChainMatrix {
  std::vector<double> dum = std::vector<double>(40, 0.0);
  std::vector<fint> idum = std::vector<fint>(40, 0);
  fint info[kInfoSlots] = {};
  fint control[3] = {};
  double x[6] = {1.0, -0.5, 2.0, 0.25, -1.5, 3.0}, xd[6] = {0.1, 0.2, -0.3, 0.4, 0.0, -0.6};
  double delta[6] = {}, e[6] = {}, wt[6] = {1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6};
  std::vector<double> wm = std::vector<double>(36 + 6, 0.0);  // matrix, then the save area
  double evaluations = 0.0;
  dassl::Call c{};
  double t = 0.0, cj = 10.0, h = 0.1;

  ChainMatrix() {
    dum[dassl::kUround - 1] = dassl::kUnitRoundoff;
    idum[dassl::kMatrixType - 1] = 2;
    c.res = chain;
    c.control = control;
    // The residual routine counts its evaluations through rpar.
    c.rpar = &evaluations;
    c.neq = 6;
    c.info = info;
    c.dum = {dum.data()};
    c.idum = {idum.data()};
    c.delta = delta;
    c.e = e;
    c.wt = wt;
    c.wm = wm.data();
    c.matrixSize = 36;
    fint ires = 0;
    chain(control, &t, x, xd, delta, &ires, &evaluations, nullptr);
    // The counter restarts after the residual at the prediction, so the tests count only the
    // matrix's evaluations.
    evaluations = 0.0;
  }
  // The factored matrix (equal matrices have equal LU factors).
  std::vector<double> form() {
    fint ier = 0, ires = 0;
    EXPECT_EQ(dassl::RPDAZ8(c, t, x, xd, cj, h, ier, ires), 0);
    EXPECT_EQ(ires, 0);
    EXPECT_EQ(ier, 0);
    // The first 36 reals of wm are the factored matrix; the six after them belong to the save
    // area.
    return std::vector<double>(wm.begin(), wm.begin() + 36);
  }
};

TEST(DasslMatrix, ColumnGroupsGiveTheDenseMatrixWithOneEvaluationPerGroup) {
  TestInstance instance(0);
  ChainMatrix dense;
  const std::vector<double> expected = dense.form();
  EXPECT_EQ(dense.evaluations, 6.0) << "one evaluation per column";

  ModelInterface &model = dsCurrentRecord()->model;
  // The model record is shared across the instance, so the copy puts the tables back before the
  // assertions run.
  const ModelInterface saved = model;
  model.dataTables[0] = kChainGroups;
  model.dataTables[2] = kChainRecords;
  ChainMatrix grouped;
  const std::vector<double> got = grouped.form();
  model = saved;
  EXPECT_EQ(grouped.evaluations, 3.0) << "one evaluation per group";
  // The bound is relative for large entries and absolute near zero: 1e-9 times (1 + |entry|).
  for (int k = 0; k < 36; ++k) EXPECT_NEAR(got[k], expected[k], 1e-9 * (1.0 + std::fabs(expected[k]))) << k;
  // Exact equality: grouped perturbation must put back the saved states bit for bit, not by
  // subtracting the increment.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(grouped.x[i], dense.x[i]) << "states restored exactly";
}

TEST(DasslMatrix, AGroupThatFailsHandsTheMatrixToTheColumnDifferences) {
  TestInstance instance(0);
  ChainMatrix dense;
  const std::vector<double> expected = dense.form();
  ModelInterface &model = dsCurrentRecord()->model;
  const ModelInterface saved = model;
  model.dataTables[0] = kChainGroups;
  model.dataTables[2] = kChainRecords;
  ChainMatrix grouped;
  // Only the first group's evaluation fails; the formation then discards the grouped pass and
  // differences each column.
  chainFailures = 1;
  const std::vector<double> got = grouped.form();
  model = saved;
  EXPECT_EQ(grouped.evaluations, 1.0 + 6.0) << "the failed group, then every column";
  // Exact equality holds because the fallback builds the matrix column by column, as the dense
  // formation does.
  for (int k = 0; k < 36; ++k) EXPECT_EQ(got[k], expected[k]) << k;
}

TEST(DasslMatrix, MalformedColumnGroupsEndTheFormationAsFatal) {
  TestInstance instance(0);
  // Group {1, 4} whose row map names column 2, which the group does not perturb.
  const int32_t groups[] = {3, 2, 1, 4, 2, 2, 5, 2, 3, 6};
  int32_t records[sizeof kChainRecords / sizeof kChainRecords[0]];
  std::copy(std::begin(kChainRecords), std::end(kChainRecords), records);
  records[4 + 1] = 2;
  ModelInterface &model = dsCurrentRecord()->model;
  const ModelInterface saved = model;
  model.dataTables[0] = groups;
  model.dataTables[2] = records;
  ChainMatrix m;
  fint ier = 0, ires = 0;
  // 1 is the fatal return, as against 0 for an ordinary end.
  EXPECT_EQ(dassl::RPDAZ8(m.c, m.t, m.x, m.xd, m.cj, m.h, ier, ires), 1);
  model = saved;
  // A fresh ChainMatrix gives the states as they were before any perturbation.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.x[i], ChainMatrix().x[i]) << "states restored";
}

}  // namespace

namespace {

TEST(DasslMatrix, ColumnGroupsAddTheirSaveAreaToTheWorkLength) {
  MethodSizes z{};
  z.nx = 6;
  const WorkLengths plain = dasslWorkLengths(z);
  z.grouped = true;
  const WorkLengths grouped = dasslWorkLengths(z);
  // The save area holds one real per state, so six states add six reals and no integers.
  EXPECT_EQ(grouped.real - plain.real, 6);
  EXPECT_EQ(grouped.integer, plain.integer);
  EXPECT_EQ(dasslRealWorkLength(6, 5, 0, false, 0, 0, true, false, true), grouped.real);
}

}  // namespace

namespace {

using test_support::DenseBackedSolver;

// dG/dx + cj dG/dxd of the chain, written at the solver's (0-based) pattern.
int chainJacobian(fint *, double *, double *x, double *, fint *rows, fint *columns, double *values,
                  fint *count, double *cj, double *, fint *) {
  for (fint k = 0; k < *count; ++k) {
    const fint i = rows[k], j = columns[k];
    // Off-diagonal pattern entries are neighbours with derivative 1; the diagonal has d/dx_i (-2
    // x_i + 0.1 x_i^3) = -2 + 0.3 x_i^2, and the -xd_i term contributes -cj.
    values[k] = i == j ? -2.0 + 0.3 * x[i] * x[i] - *cj : 1.0;
  }
  return 0;
}

// Solves with the iteration matrix the call holds.
std::vector<double> solved(const dassl::Call &c) {
  std::vector<double> b = {1, -2, 3, -4, 5, -6};
  dassl::solve(c, b.data());
  return b;
}

TEST(DasslSparseSolver, GroupedDifferencesGoToTheSolverAndSolveAsTheDenseMatrix) {
  TestInstance instance(0);
  ModelInterface &model = dsCurrentRecord()->model;
  const ModelInterface saved = model;
  model.dataTables[0] = kChainGroups;
  model.dataTables[2] = kChainRecords;
  // The group tables are already installed, so this reference matrix is itself formed by grouped
  // differences into the dense area.
  ChainMatrix dense;
  dense.form();
  const std::vector<double> expected = solved(dense.c);

  DenseBackedSolver solver;
  SparseSolverOps ops = solver.ops();
  DriverState &d = dsCurrentRecord()->driver;
  // With both flags set, the formation must hand the solver a new structure and a new pattern.
  d.sparseStructurePending = d.sparsePatternPending = 1;
  ChainMatrix sparse;
  sparse.c.sparse = &ops;
  sparse.c.matrixSize = 0;  // no dense matrix: the save area starts the area
  fint ier = 0, ires = 0;
  ASSERT_EQ(dassl::RPDAZ8(sparse.c, sparse.t, sparse.x, sparse.xd, sparse.cj, sparse.h, ier, ires),
            0);
  model = saved;
  EXPECT_EQ(ires, 0);
  EXPECT_EQ(sparse.evaluations, 3.0) << "one evaluation per group";
  EXPECT_EQ(solver.cleared, 1);
  // One store per group, three in all, matching the three evaluations.
  EXPECT_EQ(solver.stored, 3);
  EXPECT_EQ(solver.diagonal, 1);
  EXPECT_EQ(solver.setups, 1) << "the pattern is analysed once";
  // Analysing the pattern clears its pending flag, so a later formation skips setup.
  EXPECT_EQ(d.sparsePatternPending, 0);
  EXPECT_EQ(solver.factored, 1);
  const std::vector<double> got = solved(sparse.c);
  EXPECT_EQ(solver.solved, 1);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], expected[i], 1e-9 * (1 + std::fabs(expected[i])));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sparse.x[i], dense.x[i]) << "states restored";
}

TEST(DasslSparseSolver, TheAnalyticJacobianFillsTheSolversEntries) {
  TestInstance instance(0);
  DenseBackedSolver solver;
  SparseSolverOps ops = solver.ops();
  DriverState &d = dsCurrentRecord()->driver;
  d.sparseStructurePending = 1;
  // Only the structure is pending; the pattern needs no analysis here.
  d.sparsePatternPending = 0;
  ChainMatrix m;
  m.idum[dassl::kMatrixType - 1] = 1;
  m.c.sparse = &ops;
  m.c.sparseJac = chainJacobian;
  m.c.matrixSize = 0;
  fint ier = 0, ires = 0;
  // Two formations: the first analyses the structure, the second only clears the values before
  // assembling again.
  for (int call = 0; call < 2; ++call) {
    ASSERT_EQ(dassl::RPDAZ8(m.c, m.t, m.x, m.xd, m.cj, m.h, ier, ires), 0);
    EXPECT_EQ(ires, 0);
  }
  EXPECT_EQ(m.evaluations, 0.0) << "no residual evaluations for an analytic Jacobian";
  EXPECT_EQ(solver.analysed, 1) << "the structure is set up on the first matrix only";
  EXPECT_EQ(solver.cleared, 1) << "later matrices clear the values first";
  EXPECT_EQ(solver.assembled, 2);
  EXPECT_EQ(solver.factored, 2);
  // The solver's matrix is the chain's iteration matrix.
  for (int i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(solver.a[i + 6 * i], -2.0 + 0.3 * m.x[i] * m.x[i] - m.cj);
}

TEST(DasslSparseSolver, WithoutColumnGroupsTheDifferencesCannotFormTheSolversMatrix) {
  TestInstance instance(0);
  DenseBackedSolver solver;
  SparseSolverOps ops = solver.ops();
  ChainMatrix m;
  m.c.sparse = &ops;
  m.c.matrixSize = 0;
  fint ier = 0, ires = 0;
  // With no column groups the differences cannot fill the sparse solver, so the formation ends as
  // fatal before any factorisation.
  EXPECT_EQ(dassl::RPDAZ8(m.c, m.t, m.x, m.xd, m.cj, m.h, ier, ires), 1);
  EXPECT_EQ(solver.factored, 0);
  // Either no settings record exists or its evaluation mode is back to 0 after the fatal end.
  EXPECT_EQ(dsSettingsRecord() == nullptr || dsSettingsRecord()->evaluationMode == 0, true);
}

}  // namespace
