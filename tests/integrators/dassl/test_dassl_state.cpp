// Where DASSL keeps its memory (work arrays and the instance only), the
// consistent initial derivative, banded iteration matrices, and the files a
// run does or does not write.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dassl_fixture.h"
#include "files/diagnostics.h"
#include "runtime/typed_storage.h"
#include "support/integrator_harness.h"
#include "support/problems/problem.h"
#include "support/scoped_temp_dir.h"

using namespace dassl_test;

namespace {

Solver robertsonSolver(double rtol) {
  Solver s(problems::robertson(), rtol, 1e-8);
  s.info[kInfoOneStep - 1] = 1;
  return s;
}

TEST(DasslState, InterleavedInstancesMatchRunsAlone) {
  EXPECT_GT(harness::interleavedInstancesMatchRunsAlone(kDassl, problems::robertson()), 1.0);
}

TEST(DasslState, SnapshotMidRunContinuesAlike) {
  harness::continuesFromASnapshotAlike(kDassl, problems::robertson());
}

TEST(DasslState, ConsistentInitialDerivative) {
  // Start with XD = 0: the first call computes the derivative from the residual.
  for (bool roots : {false, true}) {
    TestInstance instance;
    instance.record().integrator.dassl.slowRateCount = 7;
    instance.record().integrator.dassl.orderOneCount = 7;
    // The backward-Euler start needs its change within the tolerance: with a
    // tiny ATOL it cannot take a step before its step size reaches the minimum.
    const problems::Problem p = problems::robertson();
    Solver s(p, 1e-7, 1e-7, roots ? 1 : 0);
    if (roots)
      s.g = [](fint *, double *, double *, double *g, double *, fint *) {
        g[0] = 1.0;
        return 0;
      };
    s.xd = {0.0, 0.0, 0.0};
    s.info[kInfoInitialXd - 1] = 1;
    ASSERT_EQ(s.advance(0.4), 0);
    EXPECT_EQ(s.idid, kIdidTout);
    const std::vector<double> &reference = *problems::referenceAt(p, 0.4);
    EXPECT_NEAR(s.x[0], reference[0], 1e-6);
    EXPECT_NEAR(s.x[1], reference[1], 1e-7);
    EXPECT_NEAR(s.x[2], reference[2], 1e-6);
    // The initial-derivative computation starts the slow-convergence counts anew.
    EXPECT_LT(instance.record().integrator.dassl.slowRateCount, 7);
  }
}

TEST(DasslState, RestartKeepsTheSlowConvergenceCounts) {
  TestInstance instance;
  instance.record().integrator.dassl.orderOneCount = 7;
  Solver s = robertsonSolver(1e-6);
  EXPECT_EQ(s.call(1e4), 0);  // the first step is of order 1 and converges
  EXPECT_EQ(instance.record().integrator.dassl.orderOneCount, 8);
}

// x' = 1 in the residual form of an ODE model (G = f - x'): BDF1 takes it exactly.
int unitSlope(fint *, double *, double *, double *xd, double *delta, fint *ires, double *,
              fint *) {
  delta[0] = 1.0 - xd[0];
  *ires = 0;
  return 0;
}

TEST(DasslSlowConvergence, AnOrderOneStepGrowsByAtMostTheTwentiethRootInSlowMode) {
  // With MAXORD 1 every step is chosen by the step rule at order 1, and on
  // x' = 1 its error estimate is 0, so R = 0.0001^(-1/Q): with Q = 2 it is 100
  // and the step doubles; in slow-convergence mode Q = 20, R = 10^0.2 < 2 and the
  // step stays.
  for (bool slow : {false, true}) {
    SCOPED_TRACE(slow);
    TestInstance instance(0);
    DasslState &counts = instance.record().integrator.dassl;
    // The mode follows the counts: more than 3 order-1 solves, a quarter slow.
    counts.orderOneCount = slow ? 100 : 0;
    counts.slowRateCount = slow ? 100 : 0;
    Solver s(1, 1e-6, 1e-6);
    s.res = unitSlope;
    s.x = {0.0};
    s.xd = {1.0};
    s.info[kInfoMaxord - 1] = 1;
    s.iinfo[kIinfoMaxord - 1] = 1;
    s.info[kInfoOneStep - 1] = 1;
    s.info[kInfoH0 - 1] = 1;
    s.rinfo[kRinfoH0 - 1] = 0.01;
    s.resize();
    double h = 0.01;
    for (int step = 0; step < 5; ++step) {
      ASSERT_EQ(s.call(1e3), 0) << MessageCapture::all();
      s.info[kInfoStart - 1] = 1;
      ASSERT_EQ(s.idid, kIdidStep);
      EXPECT_EQ(s.rinfo[kRinfoLastStep - 1], h) << step;
      EXPECT_NEAR(s.x[0], s.t, 1e-12);
      if (!slow) h *= 2.0;
    }
    EXPECT_EQ(counts.slowConvergence, slow ? 1 : 0);
  }
}

TEST(DasslSlowConvergence, OnlyTheOrderSelectionRaisingTheOrderToThreeClearsTheCounts) {
  // y' = -y in one-step mode: the initial phase raises the order from 1 to 3
  // and leaves it; later the order selection raises it from 2 to 3 again. Only
  // that clears the three slow-convergence fields.
  TestInstance instance;
  DasslState &counts = instance.record().integrator.dassl;
  counts.orderOneCount = 1000;  // the mode stays off: 4 x 100 < 1000
  counts.slowRateCount = 100;
  Solver s(problems::decay(), 1e-6, 1e-8);
  s.info[kInfoOneStep - 1] = 1;
  bool initialRaise = false, selectionRaise = false;
  for (int step = 0; step < 100 && !selectionRaise; ++step) {
    ASSERT_EQ(s.call(100.0), 0);
    s.info[kInfoStart - 1] = 1;
    ASSERT_EQ(s.idid, kIdidStep);
    const fint used = s.idum[7], next = s.idum[6], phase = s.idum[5];  // IDUM(8), (7), (6)
    if (used != 2 || next != 3) {
      EXPECT_GE(counts.orderOneCount, 1000) << step;
      EXPECT_EQ(counts.slowRateCount, 100) << step;
      continue;
    }
    if (phase == 0) {
      initialRaise = true;
      EXPECT_GE(counts.orderOneCount, 1000) << "the initial phase clears nothing";
      EXPECT_EQ(counts.slowRateCount, 100);
    } else {
      selectionRaise = true;
      EXPECT_EQ(counts.orderOneCount, 0);
      EXPECT_EQ(counts.slowRateCount, 0);
    }
  }
  EXPECT_TRUE(initialRaise);
  EXPECT_TRUE(selectionRaise);
}

// The heat equation on 20 points: a tridiagonal system (ML = MU = 1).
TEST(DasslState, BandedIterationMatrices) {
  const problems::Problem p = problems::heat(20);
  for (fint analytic : {0, 1}) {
    TestInstance instance(0);
    Solver s(p, 1e-7, 1e-9);
    s.info[kInfoBanded - 1] = 1;
    s.iinfo[kIinfoMl - 1] = 1;
    s.iinfo[kIinfoMu - 1] = 1;
    s.info[kInfoAnalyticJac - 1] = analytic;
    if (analytic) s.jac = p.jacobian;
    s.resize({dasslRealWorkLength(p.n, 5, 0, true, 1, 1, analytic == 0, false),
              dasslIntWorkLength(p.n)});
    ASSERT_EQ(s.advance(0.1), 0);
    EXPECT_EQ(s.idid, kIdidTout);
    const double err = problems::largestError(p, 0.1, s.x.data());
    EXPECT_LT(err, 1e-5) << "analytic " << analytic;
    EXPECT_GT(s.iinfo[kIinfoJacobians - 1], 0);
  }
}

std::vector<std::string> filesIn(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

int fallingHeight(fint *, double *t, double *, double *g, double *, fint *) {
  g[0] = 0.5 - *t;
  return 0;
}

TEST(DasslState, DiagnosticsFilesOnlyWhenSwitchedOn) {
  for (fint flags : {0, 0x8000 | 0x2}) {
    ScopedTempDir dir;
    TestInstance instance;
    dsDiagInit(3);
    instance.settings.flags = flags;
    Solver s = robertsonSolver(1e-6);
    s.ng = 1;
    s.resize();
    s.g = fallingHeight;
    s.info[kInfoOneStep - 1] = 0;
    ASSERT_EQ(s.advance(4.0), 0);
    EXPECT_EQ(s.idid, kIdidRoot);
    dsDiagClose();
    std::vector<std::string> files = filesIn(dir.path());
    if (flags == 0) {
      EXPECT_TRUE(files.empty());
    } else {
      std::sort(files.begin(), files.end());
      ASSERT_EQ(files, (std::vector<std::string>{"diagnostics.txt", "diagnostics_summary.txt"}));
      std::ifstream in(dir.file("diagnostics.txt"));
      std::string header, line;
      std::getline(in, header);
      int rows = 0;
      while (std::getline(in, line))
        if (!line.empty()) ++rows;
      EXPECT_GE(rows, s.iinfo[kIinfoSteps - 1]);
    }
  }
}

TEST(DasslState, RootCheckFeedsTheStepMonitorWhenEventsAreLogged) {
  TestInstance instance;
  dsDiagInit(3);
  instance.settings.flags = 0x2;
  Solver s = robertsonSolver(1e-6);
  s.ng = 1;
  s.resize();
  s.g = fallingHeight;
  s.info[kInfoOneStep - 1] = 0;
  ASSERT_EQ(s.advance(4.0), 0);
  const DiagState *d = dsDiagState();
  EXPECT_GT(d->updates, 1);
  EXPECT_EQ(d->monitorCount, 1);
  // The last sample is the left end of the interval that held the root.
  EXPECT_GT(d->storedTime, 0.0);
  EXPECT_LT(d->storedTime, 0.5);
  dsDiagClose();
}

}  // namespace

namespace {

// The model's work vectors as the hook-up lays them out: section counts in the
// integer vector (derivatives, outputs, auxiliaries, crossings), sections in that
// order in the real vector.
struct ModelVectors {
  explicit ModelVectors(dsInstance &record) : record_(record) {
    const fint lengths[2] = {6, 20}, one = 1, real = 3, integer = 1;
    fint ierr = 0;
    dsstoalloc_(&record.blockVectors[3], &lengths[0], &one, &real, &ierr);
    dsstoalloc_(&record.blockVectors[4], &lengths[1], &one, &integer, &ierr);
    int32_t *counts = dsIntegerStorage(record.blockVectors[4]);
    counts[0] = 1;  // one derivative, then two outputs
    counts[1] = 2;
    record.driver.size.NY = 2;
    record.cosim.savedOutputCount = 2;
    record.cosim.savedOutputs = saved_;
  }
  ~ModelVectors() {
    const fint one = 1, real = 3, integer = 1;
    dsstofree_(&record_.blockVectors[3], nullptr, &one, &real);
    dsstofree_(&record_.blockVectors[4], nullptr, &one, &integer);
  }
  double *outputs() { return dsRealStorage(record_.blockVectors[3]) + 1; }
  double saved_[2] = {};

 private:
  dsInstance &record_;
};

// y' = -y whose evaluation also writes the model outputs (y and 2y).
struct WithOutputs {
  double rpar = 0.0;
  ModelVectors *vectors = nullptr;
};
int decayWithOutputs(fint *, double *, double *x, double *xd, double *delta, fint *,
                     double *rpar, fint *) {
  double *out = reinterpret_cast<WithOutputs *>(rpar)->vectors->outputs();
  out[0] = x[0];
  out[1] = 2.0 * x[0];
  delta[0] = xd[0] + x[0];
  return 0;
}

TEST(DasslState, OutputsSavedAtTheStartOfEachStep) {
  TestInstance instance;
  ModelVectors vectors(instance.record());
  WithOutputs context;
  context.vectors = &vectors;
  Solver s(1, 1e-6, 1e-6);
  s.res = decayWithOutputs;
  s.rpar = &context.rpar;
  s.x[0] = 1.0;
  s.xd[0] = -1.0;
  s.info[kInfoOneStep - 1] = 1;
  for (int k = 0; k < 5; ++k) {
    const double stepStart = s.rinfo[kRinfoTimeReached - 1];
    ASSERT_EQ(s.call(1.0), 0);
    s.info[kInfoStart - 1] = 1;
    // Saved before the step: the time it starts at and the outputs the last
    // evaluation (the step before) left.
    EXPECT_EQ(instance.record().cosim.savedOutputTime, stepStart);
    EXPECT_EQ(vectors.saved_[1], 2.0 * vectors.saved_[0]);
  }
  EXPECT_GT(vectors.saved_[0], 0.0);
  EXPECT_LT(vectors.saved_[0], 1.0);

  // Not embedded: nothing is saved.
  instance.record().embedded = 0;
  const double before = instance.record().cosim.savedOutputTime;
  ASSERT_EQ(s.call(1.0), 0);
  EXPECT_EQ(instance.record().cosim.savedOutputTime, before);
}

}  // namespace

