// The helpers both ODEPACK methods share: the corrector coefficients of both
// families against the published Adams-Moulton and BDF constants, the
// interpolation of the history with its two refusals, the error weights and the
// matrix norms of the switch test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "integrators/odepack/odepack_internal.h"
#include "odepack_fixture.h"
#include "runtime/numbered_messages.h"

using namespace odepack_test;

namespace {

TEST(OdepackCoefficients, AdamsFormulasAreTheAdamsMoultonOnes) {
  // The Nordsieck form of the implicit Adams formula of order q: EL(1) is the
  // Adams-Moulton coefficient of f(n+1), EL(q+1) = 1/q!, and TESCO(2, q) the
  // reciprocal of the error constant (Henrici's gamma* values).
  const double l0[12] = {1.0,
                         1.0 / 2,
                         5.0 / 12,
                         3.0 / 8,
                         251.0 / 720,
                         95.0 / 288,
                         19087.0 / 60480,
                         5257.0 / 17280,
                         1070017.0 / 3628800,
                         25713.0 / 89600,
                         26842253.0 / 95800320,
                         4777223.0 / 17418240};
  const double errorConstant[6] = {1.0 / 2, 1.0 / 12, 1.0 / 24, 19.0 / 720, 3.0 / 160, 863.0 / 60480};
  double elco[12][13] = {}, tesco[12][3] = {};
  odepack::odepackCoefficients(1, elco, tesco);
  double factorial = 1.0;
  for (int q = 1; q <= 12; ++q) {
    factorial *= q;
    EXPECT_NEAR(elco[q - 1][0], l0[q - 1], 1e-15) << "order " << q;
    EXPECT_EQ(elco[q - 1][1], 1.0);
    EXPECT_NEAR(elco[q - 1][q], 1.0 / factorial, 1e-15 / factorial) << "order " << q;
    if (q <= 6) {
      EXPECT_NEAR(1.0 / tesco[q - 1][1], errorConstant[q - 1], 1e-15) << "order " << q;
    }
    // The constant for order q + 1 is that of the next formula.
    if (q < 12) {
      EXPECT_EQ(tesco[q - 1][2], tesco[q][1]) << "order " << q;
    }
  }
  EXPECT_EQ(tesco[11][2], 0.0);
}

TEST(OdepackCoefficients, BdfFormulasComeFromTheHarmonicNumbers) {
  // BDF of order q in Nordsieck form: EL(1) = 1/H_q, EL(q+1) = 1/(q! H_q), and the
  // error constants (q+1) H_q, (q+2) H_q, 1/(q-1)!.
  double elco[12][13] = {}, tesco[12][3] = {};
  odepack::odepackCoefficients(2, elco, tesco);
  double harmonic = 0.0, factorial = 1.0;
  for (int q = 1; q <= 5; ++q) {
    harmonic += 1.0 / q;
    const double below = factorial;  // (q-1)!
    factorial *= q;
    EXPECT_NEAR(elco[q - 1][0], 1.0 / harmonic, 1e-15) << "order " << q;
    EXPECT_EQ(elco[q - 1][1], 1.0);
    EXPECT_NEAR(elco[q - 1][q], 1.0 / (factorial * harmonic), 1e-15) << "order " << q;
    EXPECT_NEAR(tesco[q - 1][0], 1.0 / below, 1e-15);
    EXPECT_NEAR(tesco[q - 1][1], (q + 1) * harmonic, 1e-13);
    EXPECT_NEAR(tesco[q - 1][2], (q + 2) * harmonic, 1e-13);
  }
  // BDF2 in full: l = (2/3, 1, 1/3).
  EXPECT_NEAR(elco[1][2], 1.0 / 3, 1e-16);
}

// A history standing for the cubic y(t) = 1 + 2 t + 3 t^2 + 4 t^3 at TN = 1 with
// H = 0.5 (row j holds H^(j-1)/(j-1)! y^(j-1)(TN)).
struct CubicHistory {
  TestInstance instance;
  LsodeCommon &s = instance.record().integrator.odepack.lsode;
  std::vector<double> yh = std::vector<double>(4);
  static double y(double t) { return 1 + 2 * t + 3 * t * t + 4 * t * t * t; }
  CubicHistory() {
    s.N = 1;
    s.NQ = 3;
    s.L = 4;
    s.TN = 1.0;
    s.H = 0.5;
    s.HU = 0.5;
    s.UROUND = 1e-14;
    const double h = s.H;
    yh = {y(1.0), h * (2 + 6 + 12), h * h / 2 * (6 + 24), h * h * h / 6 * 24};
  }
};

TEST(OdepackInterpolation, DerivativesOfTheHistoryPolynomial) {
  CubicHistory c;
  const struct {
    double t;
    int k;
    double want;
  } cases[] = {
      {1.0, 0, CubicHistory::y(1.0)},  // T = TN gives row 1
      {0.7, 0, CubicHistory::y(0.7)},
      {0.6, 1, 2 + 6 * 0.6 + 12 * 0.36},
      {0.8, 2, 6 + 24 * 0.8},
      {0.55, 3, 24.0},
  };
  for (const auto &k : cases) {
    double dky = NAN;
    ASSERT_EQ(odepack::RPDOZ3(k.t, k.k, c.yh.data(), 1, &dky), 0);
    EXPECT_NEAR(dky, k.want, 1e-12 * std::fabs(k.want)) << "t " << k.t << " k " << k.k;
  }
  double row1 = NAN;
  ASSERT_EQ(odepack::RPDOZ3(1.0, 0, c.yh.data(), 1, &row1), 0);
  EXPECT_EQ(row1, c.yh[0]);
}

TEST(OdepackInterpolation, RefusesAnOrderOrATimeOutsideTheLastStep) {
  CubicHistory c;
  double dky = 0.0;
  // K = NQ + 1: message 48 with K.
  EXPECT_EQ(odepack::RPDOZ3(0.8, 4, c.yh.data(), 1, &dky), 1);
  EXPECT_NE(MessageCapture::all().find("order K (=4) is not allowed"), std::string::npos)
      << MessageCapture::all();
  EXPECT_NE(MessageCapture::all().find("Error message"), std::string::npos);
  // A little before TN - HU (beyond the fuzz): message 49 with the interval.
  MessageCapture::calls().clear();
  const double fuzz = 100 * 1e-14 * 1.5;
  EXPECT_EQ(odepack::RPDOZ3(0.5 - 10 * fuzz, 0, c.yh.data(), 1, &dky), 1);
  char interval[128];
  std::snprintf(interval, sizeof interval, "TCUR - HU (=%e) ... TCUR (=%e)", 0.5 - fuzz, 1.0);
  EXPECT_NE(MessageCapture::all().find(interval), std::string::npos) << MessageCapture::all();
  // Within the fuzz it is still the last step.
  EXPECT_EQ(odepack::RPDOZ3(0.5 - 0.5 * fuzz, 0, c.yh.data(), 1, &dky), 0);
  EXPECT_EQ(odepack::RPDOZ3(1.0 + 0.5 * fuzz, 0, c.yh.data(), 1, &dky), 0);
}

TEST(OdepackErrorWeights, ToleranceKindsPickScalarsOrVectors) {
  const double rtol[2] = {0.1, 0.2}, atol[2] = {1.0, 2.0}, y[2] = {-10.0, 20.0};
  const struct {
    int kind;
    double w0, w1;
  } cases[] = {{1, 2.0, 3.0}, {2, 2.0, 4.0}, {3, 2.0, 5.0}, {4, 2.0, 6.0}};
  for (const auto &c : cases) {
    double ewt[2] = {};
    EXPECT_EQ(odepack::odepackErrorWeights(2, c.kind, rtol, atol, y, ewt), 0);
    EXPECT_DOUBLE_EQ(ewt[0], c.w0) << "kind " << c.kind;
    EXPECT_DOUBLE_EQ(ewt[1], c.w1) << "kind " << c.kind;
  }
}

TEST(OdepackNorms, WeightedVectorAndMatrixNorms) {
  const double v[3] = {3.0, -4.0, 0.0}, w[3] = {1.0, 0.5, 2.0};
  EXPECT_DOUBLE_EQ(odepack::odepackRmsNorm(3, v, w), std::sqrt((9.0 + 4.0) / 3.0));
  EXPECT_DOUBLE_EQ(odepack::odepackMaxNorm(3, v, w), 3.0);
  // A = [1 2 0; -3 4 5; 0 -6 7] column-major; the row norm sum_j |a_ij| / w_j
  // scaled by w_i: rows 1 + 4 = 5, 0.5 (3 + 8 + 2.5) = 6.75, 2 (12 + 3.5) = 31.
  const double a[9] = {1, -3, 0, 2, 4, -6, 0, 5, 7};
  EXPECT_DOUBLE_EQ(odepack::odepackFullMatrixNorm(3, a, w), 31.0);
  // The same tridiagonal matrix in band storage (ML = MU = 1, diagonal in row 2).
  const double band[9] = {0, 1, -3, 2, 4, -6, 5, 7, 0};
  EXPECT_DOUBLE_EQ(odepack::odepackBandMatrixNorm(3, band, 3, 1, 1, w), 31.0);
}

TEST(OdepackNorms, TheMaxNormIsNotANumberWhereverATermIsNot) {
  // The corrector and error tests of LSODAR read it: a NaN before a finite term
  // must not drop out.
  const double w[3] = {1.0, 1.0, 1.0};
  for (int at = 0; at < 3; ++at) {
    double v[3] = {1.0, 2.0, 0.5};
    v[at] = NAN;
    EXPECT_TRUE(std::isnan(odepack::odepackMaxNorm(3, v, w))) << "NaN at " << at;
    v[at] = -INFINITY;
    EXPECT_EQ(odepack::odepackMaxNorm(3, v, w), INFINITY) << "infinity at " << at;
  }
}

}  // namespace
