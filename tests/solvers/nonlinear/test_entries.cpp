// The entries of generated code: counters per system, NaN/Inf residuals, the
// iteration log, the success log and failure report, STATUS, the sparse mode
// through the sparse-solver adapter, and nlsSolveFixed's shared state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "solvers/linear/linpack.h"
#include "solvers/linear/sparse_adapter.h"
#include "solvers/nonlinear/nls_entries.h"
#include "solvers/nonlinear/qornl.h"
#include "support/message_capture.h"

namespace nls_test {
namespace {

using Residual = std::function<bool(const double *x, double *f)>;

// One nlsSolveExt solve, everything by value in one record.
struct Ext {
  // Each vector is sized from N. FVEC holds N residuals and FJAC holds N*N entries. The lambdas
  // for the residual and the Jacobian are moved into the record, so a later Ext can reuse them by
  // copying, as the strict solve does.
  Ext(int32_t n, std::vector<double> start, Residual f)
      : n(n), x(std::move(start)), fvec(n), fjac(static_cast<size_t>(n) * n), residual(std::move(f)) {
    // The work array is dense, with no extension block. It has exactly the length qornlWorkLength
    // gives for N, and it starts zeroed.
    wa.assign(static_cast<size_t>(qornlWorkLength(n, 0, false)), 0.0);
    // IWA holds the solver's fixed block of state integers plus one integer per variable.
    iwa.assign(kNlsStateIntegers + static_cast<size_t>(n), 0);
  }
  int32_t n;
  std::vector<double> x, fvec, fjac, wa;
  std::vector<int32_t> iwa;
  Residual residual;
  std::function<void(const double *, double *)> jacobian;
  // TYPE 2 only ever asks for differenced Jacobian columns. NSYS 2 gives the counters two slots,
  // and SYSNO 1 selects the first slot. PHASE 5 is reported as a plain "Time:", not as
  // initialization. MIXED -1 leaves the singular fallback off.
  int32_t type = 2, options = 0, sysno = 1, nsys = 2, phase = 5, mixed = -1, strictOnly = 0;
  double tol = 1e-10, tol2 = 1e-10, time = 1.5;
  // The counters are indexed by SYSNO - 1. A SYSNO outside 1..NSYS leaves both slots at zero.
  int32_t counts[2] = {0, 0}, jacobians[2] = {0, 0};
  // These start at values that none of the checks accept, so a passing expectation shows that the
  // entry wrote them.
  int32_t status = -5, reported = 0, info = -9, iflag = -1;
  // When set, the entry gets the address of REPORTED. The first full failure report sets it to 1,
  // and later failures then print only a pointer back to that first report.
  bool useReported = false;
  const char *label = nullptr;
  std::vector<int32_t> requests;

  // This drives the reverse-communication loop. Start codes from -40 to -10 mean the caller
  // supplies the residual at X along with the call, so it is evaluated here before the first call.
  int32_t run(int32_t start = -1) {
    iflag = start;
    if (start <= -10 && start >= -40) residual(x.data(), fvec.data());
    // The guard bounds the loop, so an entry that never finishes fails the test instead of hanging
    // it.
    for (int guard = 0; guard < 100000; ++guard) {
      nlsSolveExt(&iflag, type, n, x.data(), fvec.data(), fjac.data(), nullptr, nullptr, 0, tol, tol2,
                  &info, wa.data(), static_cast<int32_t>(wa.size()), iwa.data(), options, 0, sysno,
                  time, counts, jacobians, nsys, nullptr, nullptr, &status, label, phase,
                  useReported ? &reported : nullptr, strictOnly, nullptr, mixed, nullptr, 0, 0,
                  nullptr, nullptr);
      // Zero or a negative IFLAG ends the solve. Any positive value is a request to be answered
      // before the next call.
      if (iflag <= 0) break;
      // Requests are kept in order so that tests can compare whole sequences such as 1, 3, 3, 4,
      // 4.
      requests.push_back(iflag);
      // Only kNlsJacobian is answered with the analytic Jacobian. Every other request, whether
      // residual, difference column or trial point, gets the residual at the current X.
      if (iflag == kNlsJacobian) {
        jacobian(x.data(), fjac.data());
      } else {
        residual(x.data(), fvec.data());  // NaN and Inf are left for the entry to find
      }
    }
    return info;
  }
};

// x0^2 + 1 has no real root, so every solve of this system ends without progress, while the second
// equation alone is easy.
bool noRoot(const double *x, double *f) {
  f[0] = x[0] * x[0] + 1;
  f[1] = x[1] - 2;
  return true;
}

bool hasText(const std::string &text, const char *piece) { return text.find(piece) != std::string::npos; }

TEST(NonlinearEntries, QuietFailurePrintsNothingAndReportsStatusOne) {
  MessageCapture log;
  Ext e(2, {1.0, 0.0}, noRoot);
  e.options = kNlsOptionQuiet;
  // Even with the quiet option, the failure still reaches the caller through INFO and STATUS.
  EXPECT_EQ(e.run(), kNlsNoProgress);
  EXPECT_EQ(e.status, kNlsStatusFailed);
  EXPECT_EQ(MessageCapture::all(), "");
}

TEST(NonlinearEntries, FailureReportGivesTheCommonCausesOnce) {
  MessageCapture log;
  Ext e(2, {1.0, 0.0}, noRoot);
  e.options = kNlsDiagnostics;
  // Passing the REPORTED flag lets the entry print the long report with its common causes only
  // once.
  e.useReported = true;
  e.label = "Tag: pump";
  // PHASE 0, together with a label, produces the "During initialization" line and the label line.
  e.phase = 0;
  e.run();
  std::string first = MessageCapture::take();
  for (const char *piece :
       {"\nWarning: Failed to solve nonlinear system using Newton solver.",
        "  During initialization at time: 1.5", "  Tag: pump", "  Common causes:",
        "This may be caused by initial conditions not being fully specified",
        "  Especially consider the first two items above", "  The nonlinear solver stopped since:",
        "   * Iteration is not making good progress.",
        "  Accumulated number of residual calculations: ", "  1-norm of the residual =",
        "  Last value of the solution:", "  Last value of the residual:"}) {
    EXPECT_TRUE(hasText(first, piece)) << piece << "\n" << first;
  }
  EXPECT_EQ(e.reported, 1);
  Ext again(2, {1.0, 0.0}, noRoot);
  again.options = kNlsDiagnostics;
  again.useReported = true;
  // The flag starts as if an earlier failure had already printed the full report.
  again.reported = 1;
  again.run();
  const std::string second = MessageCapture::take();
  EXPECT_TRUE(hasText(second, "  For debugging help refer to the first error message of this type."));
  EXPECT_FALSE(hasText(second, "  Common causes:"));
  // PHASE keeps its default of 5, so the report states the time without the initialization
  // wording.
  EXPECT_TRUE(hasText(second, "  Time: 1.5")) << "PHASE 5 is not initialization";

  // Without the report bits: the short hint, once.
  Ext hint(2, {1.0, 0.0}, noRoot);
  // OPTIONS is 0 here, so no report bits are set and only the short hint is printed. The second
  // run reuses this record, whose flag the first run has already set.
  hint.useReported = true;
  hint.run();
  EXPECT_TRUE(hasText(MessageCapture::take(), "  For debugging information enable\n"));
  hint.run();
  EXPECT_FALSE(hasText(MessageCapture::take(), "For debugging information"));
}

TEST(NonlinearEntries, NonFiniteResidualsRestartOrAreHandedToTheSolver) {
  MessageCapture log;
  // Inf with the residual given at the start: the solve starts over from a request.
  Ext start(1, {4.0}, [](const double *x, double *f) {
    // Only the exact start point 4 gives Inf. Everywhere else the residual is x^2 - 2, whose
    // positive root is sqrt(2).
    f[0] = x[0] == 4.0 ? HUGE_VAL : x[0] * x[0] - 2;
    return true;
  });
  start.tol = start.tol2 = 1e-12;
  // Start code -10 makes run hand in the Inf residual with the first call. The entry's first
  // request is then a fresh residual, not a step.
  EXPECT_EQ(start.run(-10), kNlsConverged);
  ASSERT_FALSE(start.requests.empty());
  EXPECT_EQ(start.requests[0], kNlsResidual);
  EXPECT_TRUE(hasText(MessageCapture::take(), "First evaluation failed for non-linear solver.\n"));

  // NaN at a trial point: the solver keeps its point and goes on.
  Ext trial(1, {100.0}, [](const double *x, double *f) {
    // Points left of zero give NaN. The root of sqrt(x) - 2 is 4.
    f[0] = std::sqrt(x[0]) - 2;
    return true;
  });
  trial.tol = trial.tol2 = 1e-12;
  EXPECT_EQ(trial.run(), kNlsConverged);
  EXPECT_NEAR(trial.x[0], 4.0, 1e-10);
  const std::string text = MessageCapture::take();
  EXPECT_TRUE(hasText(text, "Residual was NaN or Inf.\nNon-linear solver will attempt to handle this problem.\n"))
      << text;

  Ext quiet(1, {100.0}, [](const double *x, double *f) {
    f[0] = std::sqrt(x[0]) - 2;
    return true;
  });
  // The same NaN is met, but the quiet option suppresses the message.
  quiet.options = kNlsOptionQuiet;
  quiet.run();
  EXPECT_EQ(MessageCapture::take(), "");
}

// Residual evaluations count for system SYSNO: every positive IFLAG; Jacobians:
// IFLAG 2 adds one, a difference column (IFLAG 3) takes one away.
TEST(NonlinearEntries, CountersFollowTheRequestsOfTheirSystemOnly) {
  MessageCapture log;
  auto linear = [](const double *x, double *f) {
    f[0] = x[0] + 2 * x[1] - 3;
    f[1] = x[0] - x[1];
    return true;
  };
  // TYPE 2 with SYSNO 2 leaves the first slot untouched and moves only the second.
  Ext numeric(2, {5.0, -3.0}, linear);
  numeric.sysno = 2;
  numeric.run();
  EXPECT_EQ(numeric.counts[0], 0);
  // Five positive requests give five residual evaluations.
  EXPECT_EQ(numeric.counts[1], 5) << "1, 3, 3, 4, 4";
  // No IFLAG 2 occurs, and each of the two IFLAG 3 difference columns takes one away, giving -2.
  EXPECT_EQ(numeric.jacobians[1], -2);

  Ext analytic(2, {5.0, -3.0}, linear);
  analytic.type = 1;
  // FJAC is column-major. j[0] and j[1] are the derivatives with respect to x0, and j[2] and j[3]
  // those with respect to x1, for f0 = x0 + 2 x1 - 3 and f1 = x0 - x1.
  analytic.jacobian = [](const double *, double *j) {
    j[0] = 1;
    j[1] = 1;
    j[2] = 2;
    j[3] = -1;
  };
  analytic.run();
  // The sequence 1, 2, 4, 4 counts four evaluations, and its single IFLAG 2 adds one Jacobian.
  EXPECT_EQ(analytic.counts[0], 4) << "1, 2, 4, 4";
  EXPECT_EQ(analytic.jacobians[0], 1);

  // With NSYS 2, SYSNO 0, 3 and -1 all lie outside 1..2. Nothing is counted, and the success log
  // leaves out its counter lines.
  for (int32_t sysno : {0, 3, -1}) {
    SCOPED_TRACE(sysno);
    Ext outside(2, {5.0, -3.0}, linear);
    outside.sysno = sysno;
    outside.options = kNlsOptionLog;
    outside.run();
    EXPECT_EQ(outside.counts[0] + outside.counts[1] + outside.jacobians[0] + outside.jacobians[1], 0);
    EXPECT_FALSE(hasText(MessageCapture::take(), "Acc. number")) << "no counters printed";
  }
}

TEST(NonlinearEntries, SuccessLogShowsTheLargestResidualAndTheCounters) {
  MessageCapture log;
  Ext e(2, {5.0, -3.0}, [](const double *x, double *f) {
    f[0] = x[0] + 2 * x[1] - 3;
    f[1] = x[0] - x[1];
    return true;
  });
  e.options = kNlsOptionLog;
  e.sysno = 2;
  e.label = "loop";
  e.run();
  const std::string text = MessageCapture::all();
  EXPECT_TRUE(hasText(text, " \nSolving nonlinear system of equations number = 2\nloop\n        iteratively at Time = 1.5\n"))
      << text;
  EXPECT_TRUE(hasText(text, "  Solution: Infinity-norm of residue = "));
  // The linear system takes the same five requests as in the counter test.
  EXPECT_TRUE(hasText(text, "            Acc. number of residue calculations: 5\n")) << text;
  EXPECT_TRUE(hasText(text, "Residual:{"));
}

TEST(NonlinearEntries, SingularSystemForTheMixedSolverGivesStatusTwo) {
  MessageCapture log;
  Ext e(2, {0.25, 0.5}, [](const double *x, double *f) {
    f[0] = x[0] - 1;
    f[1] = 2 * x[0] - 1;
    return true;
  });
  e.mixed = 1;
  // F does not depend on x1, so the Jacobian is singular. With MIXED 1 the entry gives up and
  // hands the singular case on through STATUS.
  EXPECT_EQ(e.run(), kNlsNoProgress) << "INFO 6 reaches the caller as 4";
  EXPECT_EQ(e.status, kNlsStatusSingular);
}

TEST(NonlinearEntries, ImpreciseSolutionIsAcceptedWithAWarning) {
  MessageCapture log;
  Ext e(1, {3.0}, [](const double *x, double *f) {
    // The triple root at 1 makes the residual very flat near the root, and the sine term adds a
    // ripple of amplitude 1e-9 on top.
    f[0] = (x[0] - 1) * (x[0] - 1) * (x[0] - 1) + 1e-9 * std::sin(1e6 * x[0]);
    return true;
  });
  e.tol = 1e-3;
  // TOL2 of 0 leaves only the loose tolerance for an imprecise solution to meet.
  e.tol2 = 0;
  e.options = kNlsDiagnostics;
  e.phase = 0;
  EXPECT_EQ(e.run(), kNlsConverged);
  const std::string text = MessageCapture::all();
  EXPECT_TRUE(hasText(text,
                      "\nWarning: Nonlinear solver accepted imprecise solution (within integrator "
                      "tolerance) when solving\n  system number 1 during initialization at time 1.5.\n"))
      << text;
  Ext strict(1, {3.0}, e.residual);
  strict.tol = 1e-3;
  strict.tol2 = 0;
  strict.strictOnly = 1;
  // The captured text of the first solve is discarded before the strict run.
  MessageCapture::take();
  EXPECT_NE(strict.run(), kNlsConverged) << "STRICTONLY: the loose tolerance is the strict one";
}

TEST(NonlinearEntries, SparseModeWithoutASolverEndsAtItsFirstJacobian) {
  MessageCapture log;
  const int32_t n = 2, nnz = 2;
  std::vector<double> x = {0.0, 0.0}, f(2), values(nnz);
  std::vector<double> wa(static_cast<size_t>(qornlWorkLength(n, 0, true)));
  std::vector<int32_t> iwa = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 1, 2};
  // No solver record is given, so the entry reports that sparse initialization failed at its first
  // Jacobian request and leaves the handle null.
  SparseSolverOps *handle = nullptr;
  int32_t iflag = -1, info = -9, status = -5;
  const int32_t groups[] = {1, 2, 1, 2};
  const int32_t rows[] = {0, 1, 2};
  for (int guard = 0; guard < 100; ++guard) {
    nlsSolveExt(&iflag, 2, n, x.data(), f.data(), values.data(), nullptr, nullptr, 0, 1e-10, 1e-10,
                &info, wa.data(), static_cast<int32_t>(wa.size()), iwa.data(), 0, 0, 1, 0.0, nullptr,
                nullptr, 1, nullptr, nullptr, &status, nullptr, 5, nullptr, 0, nullptr, -1, &handle,
                nnz, 0, groups, rows);
    if (iflag <= 0) break;
    // This residual has its root at (1, 2), but the solve stops before it gets there.
    f[0] = x[0] - 1;
    f[1] = x[1] - 2;
  }
  EXPECT_EQ(info, kNlsNoProgress);
  EXPECT_EQ(status, kNlsStatusFailed);
  EXPECT_EQ(handle, nullptr);
  const std::string text = MessageCapture::all();
  EXPECT_TRUE(hasText(text, "Sparse solver initialization failed.")) << text;
  EXPECT_TRUE(hasText(text, "  For debugging information enable"));
}

// A sparse solver standing in for an outside one: dense LU over the pattern.
struct DenseBehindPattern {
  int32_t n = 0;
  // VALUES, ROWS and COLUMNS point into the solve's own arrays and are never copied. ROWS and
  // COLUMNS are 1-based.
  double *values = nullptr;
  int32_t *rows = nullptr, *columns = nullptr;
  int32_t nnz = 0;
  // LU holds the dense column-major N*N matrix that factor builds, overwritten in place by dgefa.
  std::vector<double> lu;
  std::vector<fint> pivots;
  // This counts the calls to factor, so the test can show that the solve really went through this
  // record.
  int factorizations = 0;
};

// Only setPattern, factor and solve do any work. The other entries just return 0.
SparseSolverOps denseOps(DenseBehindPattern *h) {
  SparseSolverOps ops{};
  ops.init = [](void *, int32_t, int32_t, int32_t) { return 0; };
  // Pointers are stored rather than contents, so each factor call sees whatever values the solve
  // has written since.
  ops.setPattern = [](void *p, double **v, int32_t **r, int32_t **c) {
    auto *d = static_cast<DenseBehindPattern *>(p);
    d->values = *v;
    d->rows = *r;
    d->columns = *c;
    return 0;
  };
  ops.analyse = [](void *, int32_t, int32_t) { return 0; };
  // Pattern entries are scattered into a zeroed dense matrix, and repeated positions add up. A
  // zero pivot found by dgefa returns 1 and leaves *singular untouched.
  ops.factor = [](void *p, int32_t, int32_t *singular, double) {
    auto *d = static_cast<DenseBehindPattern *>(p);
    d->lu.assign(static_cast<size_t>(d->n) * d->n, 0.0);
    for (int32_t k = 0; k < d->nnz; ++k)
      d->lu[(d->rows[k] - 1) + static_cast<size_t>(d->columns[k] - 1) * d->n] += d->values[k];
    d->pivots.assign(d->n, 0);
    fint n = d->n, info = 0;
    dgefa(d->lu.data(), &n, &n, d->pivots.data(), &info);
    ++d->factorizations;
    if (info != 0) return 1;
    *singular = 0;
    return 0;
  };
  ops.factorFinish = [](void *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return 0;
  };
  // dgesl with job 0 solves A x = b in place in RHS, using the last factorization.
  ops.solve = [](void *p, double *rhs, int32_t, void *) {
    auto *d = static_cast<DenseBehindPattern *>(p);
    fint n = d->n, job = 0;
    dgesl(d->lu.data(), &n, &n, d->pivots.data(), rhs, &job);
    return 0;
  };
  // HANDLE is the pointer every callback receives as its first argument.
  ops.handle = h;
  return ops;
}

// Broyden's tridiagonal system in sparse mode: a numeric Jacobian from three
// column groups, factored and solved by the solver behind the adapter; the root
// is the one of the dense solve.
TEST(NonlinearEntries, SparseModeSolvesThroughTheSolverRecord) {
  MessageCapture log;
  // A tridiagonal matrix has N - 2 + N + N - 1... more simply 3N - 2 nonzeros, which is 16 for N =
  // 6.
  const int32_t n = 6, nnz = 3 * n - 2;
  auto broyden = [n](const double *x, double *f) {
    for (int32_t i = 0; i < n; ++i)
      f[i] = (3 - 2 * x[i]) * x[i] - (i > 0 ? x[i - 1] : 0) - 2 * (i + 1 < n ? x[i + 1] : 0) + 1;
  };
  // Groups {1,4}, {2,5}, {3,6}; every row lists the column of the group it sees.
  const std::vector<int32_t> groups = {3, 2, 1, 4, 2, 2, 5, 2, 3, 6};
  // For each group, every row gets the 1-based column of that group among its three neighbours, or
  // 0 if it has none. Since columns in a group are 3 apart, a row sees at most one of them. For
  // example, in group 0 row 2 touches columns 1..3 (0-based) and sees column 3, so it lists 4.
  std::vector<int32_t> rowLists;
  for (int32_t g = 0; g < 3; ++g) {
    rowLists.push_back(0);
    for (int32_t i = 0; i < n; ++i) {
      int32_t column = 0;
      for (int32_t j = i - 1; j <= i + 1; ++j)
        if (j >= 0 && j < n && j % 3 == g) column = j + 1;
      rowLists.push_back(column);
    }
  }
  std::vector<double> x(n, -1.0), f(n), values(nnz);
  std::vector<double> wa(static_cast<size_t>(qornlWorkLength(n, 0, true)));
  std::vector<int32_t> iwa(kNlsStateIntegers + 2 * nnz, 0);
  // A solver already in the handle slot (the model's factory supplies none here),
  // set up over the arrays the solve fills: values and the pattern behind IWA.
  DenseBehindPattern solver;
  solver.n = n;
  solver.nnz = nnz;
  SparseSolverOps ops = denseOps(&solver);
  double *valueArray = values.data();
  // In IWA the rows follow the solver's state integers, and the columns follow the rows, each
  // block nnz long.
  int32_t *rowArray = iwa.data() + kNlsStateIntegers, *columnArray = rowArray + nnz;
  // The test calls setPattern itself, so the record's pointers refer to the arrays this solve
  // fills.
  ASSERT_EQ(ops.setPattern(ops.handle, &valueArray, &rowArray, &columnArray), 0);
  SparseSolverOps *handle = &ops;
  int32_t iflag = -1, info = -9, status = -5, counts[1] = {0}, jacobians[1] = {0};
  for (int guard = 0; guard < 1000; ++guard) {
    nlsSolveExt(&iflag, 2, n, x.data(), f.data(), values.data(), nullptr, nullptr, 0, 1e-12, 1e-12,
                &info, wa.data(), static_cast<int32_t>(wa.size()), iwa.data(), 0, 0, 1, 0.0, counts,
                jacobians, 1, nullptr, nullptr, &status, nullptr, 5, nullptr, 0, nullptr, -1, &handle,
                nnz, 0, groups.data(), rowLists.data());
    if (iflag <= 0) break;
    broyden(x.data(), f.data());
  }
  ASSERT_EQ(info, kNlsConverged);
  EXPECT_EQ(status, kNlsStatusSolved);
  EXPECT_GT(solver.factorizations, 0);
  // Each Jacobian takes away one per difference group. Three groups make the count a multiple of
  // 3, and C++ gives 0 for -6 % 3 as well.
  EXPECT_EQ(jacobians[0] % 3, 0) << "three difference evaluations per Jacobian";

  // The same system, dense.
  std::vector<double> y(n, -1.0), g(n), fjac(static_cast<size_t>(n) * n);
  std::vector<double> wb(static_cast<size_t>(qornlWorkLength(n, 0, false)));
  std::vector<int32_t> ib(kNlsStateIntegers + n);
  iflag = -1;
  for (int guard = 0; guard < 1000; ++guard) {
    nlsSolveExtBasic(&iflag, 2, n, y.data(), g.data(), fjac.data(), 1e-12, 1e-12, &info, wb.data(),
                     static_cast<int32_t>(wb.size()), ib.data(), 0, 1, 0.0, nullptr, nullptr, 0,
                     nullptr, nullptr, &status);
    if (iflag <= 0) break;
    broyden(y.data(), g.data());
  }
  ASSERT_EQ(info, kNlsConverged);
  // The sparse and dense solves must reach the same root.
  for (int32_t j = 0; j < n; ++j) EXPECT_NEAR(x[j], y[j], 1e-10) << j;
}

TEST(NonlinearEntries, PlainEntriesSolveAndReportFailures) {
  MessageCapture log;
  auto run = [](int32_t options, std::function<bool(const double *, double *)> f,
                std::vector<double> start, bool fixed, int32_t *failed) {
    const int32_t n = 2, type = 2, sysno = 1, nsys = 1;
    const double tol = 1e-10, time = 0.5;
    std::vector<double> fvec(n), fjac(n * n);
    std::vector<double> wa(static_cast<size_t>(qornlWorkLength(n, 0, false)));
    const int32_t lwa = static_cast<int32_t>(wa.size());
    std::vector<int32_t> iwa(kNlsStateIntegers);
    int32_t iflag = -1, info = -9, counts[1] = {0}, jacobians[1] = {0};
    for (int guard = 0; guard < 10000; ++guard) {
      // nlsSolveFixed takes no IWA, so its integer state is held by the entry between calls.
      if (fixed) {
        nlsSolveFixed(&iflag, &type, &n, start.data(), fvec.data(), fjac.data(), &tol, &info, wa.data(),
                      &lwa, &options, &sysno, &time, counts, jacobians, &nsys, failed);
      } else {
        nlsSolveTol(&iflag, &type, &n, start.data(), fvec.data(), fjac.data(), &tol, &info, wa.data(),
                    &lwa, iwa.data(), &options, &sysno, &time, counts, jacobians, &nsys, failed);
      }
      if (iflag <= 0) break;
      // TYPE is 2, so every request is answered with the residual alone.
      f(start.data(), fvec.data());
    }
    return std::make_pair(info, start);
  };
  auto linear = [](const double *x, double *f) {
    f[0] = x[0] + 2 * x[1] - 3;
    f[1] = x[0] - x[1];
    return true;
  };
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "nlsSolveFixed" : "nlsSolveTol");
    int32_t failed = 0;
    const auto solved = run(kNlsOptionLog, linear, {5.0, -3.0}, fixed, &failed);
    EXPECT_EQ(solved.first, kNlsConverged);
    EXPECT_NEAR(solved.second[0], 1.0, 1e-12);
    EXPECT_EQ(failed, 0);
    std::string text = MessageCapture::take();
    EXPECT_TRUE(hasText(text, "Solving nonlinear system of equations number = 1")) << text;
    EXPECT_TRUE(hasText(text, "  Solution: Infinity-norm of residue ="));
    // FAILED is not reset after the successful solve, so a value of 1 here shows that this failure
    // set it.
    const auto failing = run(0, noRoot, {1.0, 0.0}, fixed, &failed);
    EXPECT_EQ(failing.first, kNlsNoProgress);
    EXPECT_EQ(failed, 1);
    text = MessageCapture::take();
    EXPECT_TRUE(hasText(text, "Warning: Failed to solve nonlinear system using Newton solver."));
    EXPECT_TRUE(hasText(text, "  For debugging information enable"));
  }
}

TEST(NonlinearEntries, ValuesArePrintedWithTheirNames) {
  MessageCapture log;
  const double values[] = {1.5, -2.0};
  const std::string longName(200, 'n');
  const char *names[] = {"pump.p", longName.c_str()};
  nlsPrintValues(2, values, names, 4);
  const std::string text = MessageCapture::take();
  EXPECT_TRUE(hasText(text, "    pump.p = 1.5\n")) << text;
  // A 200-character name is cut to its first 136 characters, followed by "...".
  EXPECT_TRUE(hasText(text, ("    " + std::string(136, 'n') + "... = -2\n").c_str())) << text;
  nlsPrintValues(2, values, nullptr, 0);
  EXPECT_EQ(MessageCapture::take(), "{ 1.5, -2 }\n");
}

// Largest residual magnitude on success, the 1-norm on failure, and no counters
// for a system number beyond the model's.
TEST(NonlinearEntries, ReportsMeasureTheResidualTheirOwnWay) {
  MessageCapture log;
  // The largest magnitude is 3e-9, while |-3e-9| + |2e-9| gives the 1-norm of 5e-9.
  const double x[] = {1, 2}, f[] = {-3e-9, 2e-9};
  const int32_t counts[] = {7}, jacobians[] = {2};
  nlsReportSuccess(1, 2, x, f, counts, jacobians, 1, nullptr);
  std::string text = MessageCapture::take();
  EXPECT_TRUE(hasText(text, "  Solution: Infinity-norm of residue = 3E-09\n")) << text;
  EXPECT_TRUE(hasText(text, "            Acc. number of residue     calc.: 7\n"));
  EXPECT_TRUE(hasText(text, "            Acc. number of symbolic Jacobian calc.: 2\n"));
  // SYSNO 2 is beyond NSYS 1, so no counters are printed.
  nlsReportSuccess(2, 2, x, f, counts, jacobians, 1, nullptr);
  EXPECT_FALSE(hasText(MessageCapture::take(), "Acc. number"));

  // In the packed triangle {r11, r12, r22} = {2, 0.5, 1e-8}, 1/1e-8 gives the inverse estimate of
  // 1e8, and 2 * 1e8 gives the condition estimate of 2e8.
  const double r[] = {2.0, 0.5, 1e-8};  // packed triangle: diagonal 2 and 1e-8
  nlsReportFailure(0.0, 1, 4, 2, 2, 1e-6, x, f, counts, jacobians, 1, nullptr, r, nullptr, 5, 0x100,
                   nullptr, nullptr);
  text = MessageCapture::take();
  EXPECT_TRUE(hasText(text, "  1-norm of the residual = 5E-09\n")) << text;
  EXPECT_TRUE(hasText(text, "  Jacobian inverse norm estimate: 1e+08\n  Condition number estimate: 2e+08"))
      << text;
  EXPECT_TRUE(hasText(text, "  The estimates indicate that the Jacobian is close to singular"));
  EXPECT_TRUE(hasText(text, "   - Check if any variable has reached its physical limit."));
  EXPECT_TRUE(hasText(text, "  Accumulated number of residual calculations:     7\n")) << text;
  // SYSNO 3 lies beyond NSYS 1, so the failure report prints no accumulated counts.
  nlsReportFailure(0.0, 3, 4, 2, 2, 1e-6, x, f, counts, jacobians, 1, nullptr, nullptr, nullptr, 5,
                   0x100, nullptr, nullptr);
  EXPECT_FALSE(hasText(MessageCapture::take(), "Accumulated number"));
}

}  // namespace
}  // namespace nls_test
