// The sparse-solver adapter: the fallbacks of this build, where the model's
// factory supplies no solver, and the four operations over a record backed by a
// real sparse solver (KLU), including the failures they report.
#include <gtest/gtest.h>

#include <string>

#include "klu_ops.h"
#include "lineq_fixture.h"
#include "solvers/linear/sparse_adapter.h"

namespace {

using namespace linear_test;

TEST(SparseAdapter, WithoutAFactorySolverEveryOperationFallsBack) {
  LinearInstance instance(false);
  double values[2] = {1, 2};
  int32_t rows[2] = {1, 2}, columns[2] = {1, 2};
  int32_t error = 0;
  EXPECT_EQ(sparseSolverCreate(&error, 2, 2, 0, values, rows, columns), nullptr);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(sparseSolverCreate(nullptr, 2, 2, 0, values, rows, columns), nullptr);

  double rhs[2] = {3, 4};
  int32_t singular = 7, state = 0;
  sparseSolverFactor(nullptr, rhs, &singular, 0.0, 1, "s", &state);
  EXPECT_EQ(singular, 7);
  EXPECT_EQ(state, 0);
  double condition = -1, inverseNorm = -1;
  EXPECT_EQ(sparseSolverEstimate(nullptr, &condition, &inverseNorm), 1);
  EXPECT_EQ(condition, -1);
  EXPECT_EQ(sparseSolverCall(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(LinearInstance::all(), "");
}

// A = [4 0 1; 0 3 0; 2 0 5] as 1-based triplets; x = (1, 2, 3) gives b = (7, 6, 17).
struct SparseSystem {
  double values[5] = {4, 2, 3, 1, 5};
  int32_t rows[5] = {1, 3, 2, 1, 3};
  int32_t columns[5] = {1, 1, 2, 3, 3};
};

class KluAdapter : public ::testing::Test {
 protected:
  void SetUp() override { KluOps::current() = &klu; }
  void TearDown() override { KluOps::current() = nullptr; }
  SparseSolverOps *create(int32_t *error) {
    return sparseSolverCreateFrom(KluOps::fixtureFactory, error, 3, 5, 4, system.values, system.rows,
                                  system.columns);
  }
  LinearInstance instance{false};
  KluOps klu;
  SparseSystem system;
};

TEST_F(KluAdapter, CreateSetsUpTheSolverOnce) {
  int32_t error = -1;
  SparseSolverOps *ops = create(&error);
  ASSERT_EQ(ops, &klu.ops);
  EXPECT_EQ(error, 0);
  const SparseSolverRequest &r = KluOps::lastRequest();
  EXPECT_EQ((std::vector<int32_t>{r.n, r.mode, r.nnz, r.kind, r.first, r.second}),
            (std::vector<int32_t>{3, 1, 5, 4, -2, -2}));
  const KluOps::Counts &c = klu.counts();
  EXPECT_EQ((std::vector<int>{c.init, c.setPattern, c.analyse, c.finishSetup, c.factor}),
            (std::vector<int>{1, 1, 1, 1, 0}));
}

TEST_F(KluAdapter, FactorAndSolveByTheStateWord) {
  int32_t error = -1;
  SparseSolverOps *ops = create(&error);
  ASSERT_NE(ops, nullptr);
  // State 0: factor, then solve.
  double rhs[3] = {7, 6, 17};
  int32_t singular = -1, state = 0;
  sparseSolverFactor(ops, rhs, &singular, 0.0, -1, nullptr, &state);
  EXPECT_EQ(singular, 0);
  EXPECT_EQ(state, 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(rhs[i], i + 1.0, 1e-15);
  // New values on the same pattern, state -1: factor only, the vector untouched.
  system.values[0] = 8;  // A(1,1) = 8: x = (1, 2, 3) now gives b = (11, 6, 17)
  double untouched[3] = {11, 6, 17};
  state = -1;
  sparseSolverFactor(ops, untouched, &singular, 0.0, -1, nullptr, &state);
  EXPECT_EQ(singular, 0);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(untouched[0], 11.0);
  // State 1: solve only, with the new factors.
  sparseSolverFactor(ops, untouched, &singular, 0.0, -1, nullptr, &state);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(untouched[i], i + 1.0, 1e-15);
  EXPECT_EQ(klu.counts().factor, 2);
  EXPECT_EQ(klu.counts().factorFinish, 2);
  EXPECT_EQ(klu.counts().solve, 2);
  // The estimates: |A|_1 = 10 and |A^-1|_1 = 1/3 (the middle column) for the new
  // matrix, so cond_1(A) = 10/3.
  double condition = 0, inverseNorm = 0;
  EXPECT_EQ(sparseSolverEstimate(ops, &condition, &inverseNorm), 0);
  EXPECT_NEAR(condition, 10.0 / 3.0, 1e-14);
  EXPECT_NEAR(inverseNorm, 1.0 / 3.0, 1e-15);
  EXPECT_EQ(sparseSolverCall(ops, &condition, nullptr, nullptr), 42);
  EXPECT_EQ(LinearInstance::all(), "");
}

TEST_F(KluAdapter, FailuresAreReportedUnlessTheSolverClearedTheFlag) {
  const std::string longName(60, 'q');
  struct Case {
    const char *what;
    double a22;        // 0 makes the matrix singular
    int32_t state;     // 5: solve only, without any factorization
    bool clearFlag;    // the factor entry clears the singular flag on failure
    const char *name;
    int32_t number;
    std::string report;
  } cases[] = {
      {"singular, named", 0.0, 0, false, longName.c_str(), 3,
       "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = 2.5\n...    Linear system of equations: " +
           std::string(50, 'q') + "\nFor more details please disable sparse linear algebra and rerun the simulation.\n\n"},
      {"singular, numbered", 0.0, 0, false, nullptr, 3,
       "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = 2.5\n...    Linear system of equations number = 3\n"
       "For more details please disable sparse linear algebra and rerun the simulation.\n\n"},
      {"singular, silent", 0.0, 0, false, nullptr, -1, ""},
      {"flag cleared", 0.0, 0, true, "s", 3, ""},
      {"solve only fails", 3.0, 5, false, nullptr, 0,
       "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = 2.5\n...    Linear system of equations number = 0\n"
       "For more details please disable sparse linear algebra and rerun the simulation.\n\n"},
  };
  for (const Case &c : cases) {
    KluOps fresh;
    KluOps::current() = &fresh;
    if (c.clearFlag)
      fresh.ops.factor = [](void *handle, int32_t, int32_t *singular, double) -> int32_t {
        (void)handle;
        *singular = 0;
        return 1;
      };
    system.values[2] = c.a22;
    int32_t error = -1;
    SparseSolverOps *ops = create(&error);
    ASSERT_NE(ops, nullptr) << c.what;
    LinearInstance::calls().clear();
    double rhs[3] = {7, 6, 17};
    int32_t singular = -1, state = c.state;
    sparseSolverFactor(ops, rhs, &singular, 2.5, c.number, c.name, &state);
    EXPECT_EQ(singular, c.clearFlag ? 0 : 1) << c.what;
    EXPECT_EQ(LinearInstance::all(), c.report) << c.what;
    for (const auto &call : LinearInstance::calls()) EXPECT_EQ(call.level, 1);
  }
}

TEST_F(KluAdapter, CreateFailsWithoutAUsableSolver) {
  struct Case {
    const char *what;
    void (*spoil)(SparseSolverOps &);
  } cases[] = {
      {"no init", [](SparseSolverOps &o) { o.init = nullptr; }},
      {"no handle", [](SparseSolverOps &o) { o.handle = nullptr; }},
      {"init fails", [](SparseSolverOps &o) { o.init = [](void *, int32_t, int32_t, int32_t) -> int32_t { return 3; }; }},
      {"pattern refused", [](SparseSolverOps &o) {
         o.setPattern = [](void *, double **, int32_t **, int32_t **) -> int32_t { return 1; };
       }},
      {"analysis fails", [](SparseSolverOps &o) { o.analyse = [](void *, int32_t, int32_t) -> int32_t { return 2; }; }},
  };
  for (const Case &c : cases) {
    KluOps spoiled;
    c.spoil(spoiled.ops);
    KluOps::current() = &spoiled;
    int32_t error = -1;
    EXPECT_EQ(create(&error), nullptr) << c.what;
    EXPECT_EQ(error, 1) << c.what;
    EXPECT_EQ(spoiled.counts().finishSetup, 0) << c.what;
  }
}

}  // namespace
