// Redundant linear systems: selecting equations and unknowns, keeping a selection
// while it holds, noticing when it does not, compressing to the square part and
// the unit vectors of the free unknowns.
#include <gtest/gtest.h>

#include <vector>

#include "lineq_fixture.h"
#include "runtime/block_records.h"
#include "runtime/error_recovery.h"
#include "solvers/linear/redundant.h"

namespace {

using namespace linear_test;

struct Selection {
  int32_t M, N, L;
  std::vector<double> W, basis, y;
  std::vector<int32_t> work, flags;
  Selection(int32_t m, int32_t n)
      : M(m), N(n), L(std::max(m, n)), W(m * n), basis(n * n), y(n), work(redsysSelectWorkLength(L)), flags(m + n) {}
  int32_t select(const Matrix &a, int32_t nrfirst, const std::vector<double> &x) {
    return redsysSelectSimple(a.a.data(), W.data(), a.n, M, N, nrfirst, L, work.data(), flags.data(), basis.data(),
                              x.data(), y.data());
  }
  int32_t check(const Matrix &a, int32_t nrfirst) {
    return redsysCheckSelectSimple(a.a.data(), W.data(), a.n, M, N, nrfirst, L, work.data(), flags.data());
  }
};

// The equations (1,0,0), (0,1,0), (1,1,0) in three unknowns.
Matrix dependentRows() { return Matrix(3, {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}); }

TEST(RedundantSystem, SelectionDropsTheDependentEquationAndTheFreeUnknown) {
  LinearInstance instance(false);
  Selection s(3, 3);
  EXPECT_EQ(s.select(dependentRows(), 2, {4, 5, 6}), 2);
  const int32_t kept = kRedsysSelected | kRedsysTookPart;
  EXPECT_EQ(s.flags, (std::vector<int32_t>{kept, kept, kRedsysTookPart, kept, kept, kRedsysTookPart}));
  EXPECT_EQ(std::vector<double>(s.basis.begin(), s.basis.begin() + 3), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(s.y[0], 6.0);  // basis^T x
  EXPECT_EQ(s.work[3 * s.L], 2);
  EXPECT_EQ(s.check(dependentRows(), 2), 0);
}

TEST(RedundantSystem, RankLostInTheRequiredEquationsIsFatal) {
  LinearInstance instance(false);
  Selection s(3, 3);
  const int32_t jump = runInEvaluationContext([&] { s.select(dependentRows(), 3, {0, 0, 0}); });
  EXPECT_NE(jump, 0);
  EXPECT_NE(LinearInstance::all().find("Redundant linear system was too singular, rank=2\n"), std::string::npos);
}

TEST(RedundantSystem, KeptSelectionWinsUntilAnotherIsClearlyBetter) {
  LinearInstance instance(false);
  // Two equations for one unknown: the first one is selected.
  auto pair = [](double first, double second) {
    Matrix m(2);
    m(0, 0) = first;
    m(1, 0) = second;
    return m;
  };
  Selection s(2, 2);
  // Unknown 2 appears nowhere: N = 2 with a zero column keeps the system square.
  ASSERT_EQ(s.select(pair(1.0, 0.5), 0, {0, 0}), 1);
  EXPECT_EQ(s.flags[0] & kRedsysSelected, kRedsysSelected);
  EXPECT_EQ(s.flags[1] & kRedsysSelected, 0);
  struct Step {
    double second;
    int32_t check;
    bool changed;
  } steps[] = {{1.05, 0, false},   // 5 % larger: the kept equation stays
               {1.2, 1, true}};    // more than 1/0.9 larger: a new selection
  for (const Step &step : steps) {
    EXPECT_EQ(s.check(pair(1.0, step.second), 0), step.check) << step.second;
    s.select(pair(1.0, step.second), 0, {0, 0});
    EXPECT_EQ((s.flags[1] & kRedsysSelected) != 0, step.changed) << step.second;
    EXPECT_EQ((s.flags[0] & kRedsysChanged) != 0, step.changed) << step.second;
    EXPECT_EQ((s.flags[1] & kRedsysChanged) != 0, step.changed) << step.second;
    EXPECT_EQ(s.flags[1] & kRedsysChangedCount, 0);  // still one equation selected
  }
}

TEST(RedundantSystem, ChecksAnswerAtOnceDuringDerivativeEvaluations) {
  LinearInstance instance(false);
  SettingsRecord settings{};
  settings.evaluationMode = 1;
  instance.capture().instance()->settingsRecord = &settings;
  Selection s(3, 3);
  std::vector<double> q(9, -1.0), basis(9, 0.0);
  std::vector<int32_t> work(redsysKeepWorkLength(3), 0);
  const Matrix changed(3, {{0, 0, 5}, {0, 0, 0}, {0, 0, 0}});
  EXPECT_EQ(redsysCheckUnscaled(changed.a.data(), q.data(), 2, 3, work.data(), basis.data()), 0);
  EXPECT_EQ(s.check(changed, 0), 0);
  EXPECT_EQ(q, std::vector<double>(9, -1.0));  // nothing was factored
  instance.capture().instance()->settingsRecord = nullptr;
}

TEST(RedundantSystem, NullSpaceAndItsCheck) {
  LinearInstance instance(false);
  // Two independent equations in three unknowns (rows of A, leading dimension 3);
  // unknown 3 has the smallest scaled coefficients and stays free.
  Matrix a(3, {{4, 1, 0.1}, {1, 5, 0.2}, {0, 0, 0}});
  std::vector<double> q(9), basis(3, 9.0);
  std::vector<int32_t> work(redsysKeepWorkLength(3), 0);
  ASSERT_EQ(redsysNullSpaceUnscaled(a.a.data(), q.data(), 2, 2, 3, work.data(), basis.data()), 0);
  EXPECT_EQ(basis, (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(redsysCheckUnscaled(a.a.data(), q.data(), 2, 3, work.data(), basis.data()), 0);
  // Unknown 3 now dominates both equations: the kept choice no longer holds.
  Matrix b(3, {{0.1, 0.2, 8}, {0.1, 0.1, 9}, {0, 0, 0}});
  EXPECT_EQ(redsysCheckUnscaled(b.a.data(), q.data(), 2, 3, work.data(), basis.data()), 1);
  // With scales the unit entries are divided by the free unknown's scale.
  const double scale[3] = {1, 1, 4};
  ASSERT_EQ(redsysNullSpace(a.a.data(), q.data(), 2, 2, 3, work.data(), basis.data(), scale), 0);
  EXPECT_EQ(basis, (std::vector<double>{0, 0, 0.25}));
}

TEST(RedundantSystem, CompressionToTheSquarePart) {
  LinearInstance instance(false);
  const int32_t kept = kRedsysSelected | kRedsysTookPart, dropped = kRedsysTookPart;
  // Three equations (the third dependent) in three unknowns, unknown 3 free.
  const Matrix full(3, {{1, 2, 0}, {3, 4, 0}, {4, 6, 0}});
  const std::vector<int32_t> flags = {kept, kept, dropped, kept, kept, dropped};
  Matrix square(3);
  redsysCompressRowsTo(full.a.data(), square.a.data(), 3, 3, 3, flags.data());
  EXPECT_EQ(square.a, Matrix(3, {{1, 2, 0}, {3, 4, 0}, {0, 0, 1}}).a);

  Matrix inPlace = full;
  std::vector<double> rhs = {5, 6, 11};
  const std::vector<double> freeValues = {0, 0, 7};
  redsysCompress(inPlace.a.data(), rhs.data(), freeValues.data(), 3, 3, 3, flags.data());
  EXPECT_EQ(inPlace.a, square.a);
  EXPECT_EQ(rhs, (std::vector<double>{5, 6, 7}));

  // All equations selected: unchanged.
  Matrix unchanged(2, {{1, 2}, {3, 4}});
  std::vector<double> same = {1, 2};
  const std::vector<int32_t> all = {kept, kept, kept, kept};
  redsysCompress(unchanged.a.data(), same.data(), nullptr, 2, 2, 2, all.data());
  EXPECT_EQ(unchanged.a, Matrix(2, {{1, 2}, {3, 4}}).a);
  EXPECT_EQ(same, (std::vector<double>{1, 2}));

  // Right-hand side with the basis: the free entry is basis^T x - offset.
  std::vector<double> destination(3);
  const std::vector<double> basis = {0, 0, 1}, x = {1, 2, 3}, offsets = {0.5};
  redsysCompressRhs(3, 3, destination.data(), flags.data(), rhs.data(), basis.data(), x.data(), offsets.data());
  EXPECT_EQ(destination, (std::vector<double>{5, 6, 2.5}));

  // No values for the free unknown: fatal.
  Matrix lost = full;
  const int32_t jump = runInEvaluationContext(
      [&] { redsysCompress(lost.a.data(), rhs.data(), nullptr, 3, 3, 3, flags.data()); });
  EXPECT_NE(jump, 0);
  EXPECT_NE(LinearInstance::all().find("Unexpected loss of rank for linear system."), std::string::npos);
}

TEST(RedundantSystem, ZeroColumnsAreDropped) {
  // 2 rows; columns 2..5 examined after first = 1; columns 3 and 5 are zero.
  std::vector<double> m = {1, 1, 2, 2, 0, 0, 4, 4, 0, 0};
  std::vector<int32_t> work(3 * 2 + 6, 0), newly(8, 9);
  int refs[5] = {10, 20, 30, 40, 50};
  void *references[5] = {&refs[0], &refs[1], &refs[2], &refs[3], &refs[4]};
  EXPECT_EQ(redsysDropZeroColumnsRefs(1, m.data(), nullptr, references, 1, 5, 2, work.data(), nullptr, newly.data()),
            3);
  EXPECT_EQ(std::vector<double>(m.begin(), m.begin() + 6), (std::vector<double>{1, 1, 2, 2, 4, 4}));
  EXPECT_EQ(references[2], &refs[3]);
  EXPECT_EQ(newly, (std::vector<int32_t>{1, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(work[6], 3);
  // Without recount the stored marks and count decide.
  std::vector<double> again = {1, 1, 2, 2, 0, 0, 4, 4, 0, 0};
  EXPECT_EQ(redsysDropZeroColumns(0, again.data(), nullptr, nullptr, 1, 5, 2, work.data()), 3);
  EXPECT_EQ(std::vector<double>(again.begin(), again.begin() + 6), (std::vector<double>{1, 1, 2, 2, 4, 4}));
}

TEST(RedundantSystem, SurplusRowsBecomeUnitRowsOfTheFreeUnknowns) {
  LinearInstance instance(false);
  // Rank 2 of three unknowns (stored by a selection); row 3 gets the unit row of
  // the free unknown and d(3) its value.
  Matrix a(3, {{4, 1, 0.1}, {1, 5, 0.2}, {9, 9, 9}});
  std::vector<double> q(9), basis(3), d = {1, 2, 0}, y(1);
  std::vector<int32_t> work(redsysKeepWorkLength(3), 0);
  work[9] = 2;
  const std::vector<double> x = {0.5, 0.25, 3};
  redsysReplaceRows(a.a.data(), q.data(), d.data(), 0, nullptr, 3, work.data(), basis.data(), x.data(), y.data());
  EXPECT_EQ(a.a, Matrix(3, {{4, 1, 0.1}, {1, 5, 0.2}, {0, 0, 1}}).a);
  EXPECT_EQ(d, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(y[0], 3.0);
}

// The residual form walks positions k+1..start before the basis step: a marked
// position (work[3n + p]) moves to the next row, a nonzero residual entry
// stores that row times x in d and in the residual's second half (clearing the
// entry when the product is 0), and the basis rows follow the row reached. The
// first two rows of A keep unknowns 1 and 2 (rank 2 stored), so the unit rows
// are those of unknowns 3 and 4 and y = (x3, x4).
TEST(RedundantSystem, ResidualRowsAreWalkedBeforeTheUnitRows) {
  LinearInstance instance(false);
  const std::vector<double> r1 = {4, 1, 0.5, 0.25}, r2 = {1, -2, 0, 0}, r3 = {9, 9, 9, 9}, r4 = {8, 8, 8, 8};
  const std::vector<double> e3 = {0, 0, 1, 0}, e4 = {0, 0, 0, 1};
  const std::vector<double> x = {0.5, 0.25, 3, -2};  // r1 x = 3.25, r2 x = 0
  struct Case {
    const char *name;
    int32_t k, start;
    std::vector<double> residual;  // first half; the second half starts as -1
    std::vector<std::vector<double>> rows;
    std::vector<double> d, residualAfter;
  };
  // Positions 1 and 3 are marked; d starts as (10, 20, 30, 40).
  const Case cases[] = {
      {"to row 2, the product of row 2 zero", 0, 3, {1, 0, 1, 7},
       {r1, r2, e3, e4}, {3.25, 0, 3, -2}, {1, 0, 0, 7, 3.25, -1, 0, -1}},
      {"ending on row 1", 0, 2, {0, 5, 1, 7},
       {r1, e3, e4, r4}, {3.25, 3, -2, 40}, {0, 5, 1, 7, -1, 3.25, -1, -1}},
      {"from k = 1, on row 1 before position 2", 1, 3, {9, 5, 1, 7},
       {r1, r2, e3, e4}, {3.25, 0, 3, -2}, {9, 5, 0, 7, -1, 3.25, 0, -1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Matrix a(4);
    const std::vector<double> *initial[4] = {&r1, &r2, &r3, &r4};
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t j = 0; j < 4; ++j) a(i, j) = (*initial[i])[j];
    std::vector<double> q(16), basis(8), y(2, -1.0), d = {10, 20, 30, 40}, residual = c.residual;
    residual.resize(8, -1.0);
    std::vector<int32_t> work(redsysKeepWorkLength(4), 0);
    work[12] = 2;  // the stored rank
    work[13] = work[15] = 1;  // positions 1 and 3
    redsysReplaceRowsResidual(a.a.data(), q.data(), d.data(), c.k, c.start, 4, work.data(), basis.data(), x.data(),
                              y.data(), residual.data());
    for (int32_t i = 0; i < 4; ++i) {
      std::vector<double> row(4);
      for (int32_t j = 0; j < 4; ++j) row[j] = a(i, j);
      EXPECT_EQ(row, c.rows[i]) << "row " << i + 1;
    }
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(residual, c.residualAfter);
    EXPECT_EQ(y, (std::vector<double>{3, -2}));
  }
}

}  // namespace
