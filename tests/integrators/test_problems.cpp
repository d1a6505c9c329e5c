// The integrators' shared test problems (support/problems) are what they claim:
// their forms agree, their start values are consistent, their Jacobians and
// closed forms fit their equations, and the stored references are what scipy
// computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/problems/pendulum.h"
#include "support/problems/problem.h"
#include "support/scipy_reference.h"

namespace {

using problems::Problem;

// Each test walks this list, and it is rebuilt on every call, so nothing a test does to a problem
// carries into the next. The pendulum takes part only through its ODE form, and its other forms
// are checked on their own further down.
std::vector<Problem> all() {
  return {problems::decay(),          problems::oscillator(),       problems::fastWave(),
          problems::robertson(),      problems::vanDerPol(),        problems::usualVanDerPol(),
          problems::stiffVanDerPol(),   problems::stiffLinear(),
          problems::protheroRobinson(), problems::arenstorf(),      problems::fallingBall(),
          problems::heat(7),          problems::drivenHeat(7),      problems::pendulum().ode};
}

// x and xd are taken by value so their data() can go to the residual's non-const pointers without
// touching the caller's vectors. delta starts as NaN, so any component the residual leaves
// unwritten fails every EXPECT_NEAR that reads it.
std::vector<double> residual(const Problem &p, double t, std::vector<double> x,
                             std::vector<double> xd) {
  std::vector<double> delta(p.n, NAN);
  fint control[kControlWords] = {}, ires = 0, ipar = p.ipar;
  double rpar = 0.0;
  EXPECT_EQ(p.residual(control, &t, x.data(), xd.data(), delta.data(), &ires, &rpar, &ipar), 0);
  EXPECT_EQ(ires, 0);
  return delta;
}

// As in residual, the NaN fill makes an unwritten component of f show up as a failure rather than
// pass as zero.
std::vector<double> rhs(const Problem &p, double t, std::vector<double> x) {
  std::vector<double> f(p.n, NAN);
  fint control[kControlWords] = {}, ipar = p.ipar;
  double rpar = 0.0;
  EXPECT_EQ(p.rhs(control, &t, x.data(), f.data(), &rpar, &ipar), 0);
  return f;
}

// A point near the start: every component moved by a different amount.
std::vector<double> nearStart(const Problem &p) {
  std::vector<double> x = p.x0;
  // Offsets alternate in sign and grow with the index: +0.01, -0.02, +0.03 for the first three
  // components. Because no two components move by the same amount, a swapped index shows up.
  for (fint i = 0; i < p.n; ++i) x[i] += 0.01 * (i + 1) * (i % 2 ? -1 : 1);
  return x;
}

TEST(Problems, StartValuesAreConsistent) {
  for (const Problem &p : all()) {
    const std::vector<double> delta = residual(p, p.t0, p.x0, p.xd0);
    double scale = 1.0;
    // The tolerance is relative to the largest start derivative, and never drops below 1e-12. For
    // example, a largest |xd0| of 1e4 gives 1e-8.
    for (double v : p.xd0) scale = std::max(scale, std::fabs(v));
    for (fint i = 0; i < p.n; ++i) EXPECT_NEAR(delta[i], 0.0, 1e-12 * scale) << p.name << " " << i;
  }
}

TEST(Problems, TheRightHandSideZeroesTheResidual) {
  // Robertson's third residual is the conservation law, which the ODE keeps by
  // its rates summing to zero instead.
  for (const Problem &p : all()) {
    ASSERT_NE(p.rhs, nullptr) << p.name;
    // The residual is evaluated at x' = f away from the start, so an ODE written as x' - f must
    // give zero there too.
    const double t = p.t0 + 0.3;
    const std::vector<double> x = nearStart(p), f = rhs(p, t, x);
    const std::vector<double> delta = residual(p, t, x, f);
    const bool robertson = std::string(p.name) == "Robertson";
    // For Robertson, only the first two residuals are compared; the conservation law is checked
    // through the rates below.
    for (fint i = 0; i < (robertson ? 2 : p.n); ++i)
      EXPECT_NEAR(delta[i], 0.0, 1e-12 * (1.0 + std::fabs(f[i]))) << p.name << " " << i;
    if (robertson) {
      EXPECT_NEAR(f[0] + f[1] + f[2], 0.0, 1e-12 * std::fabs(f[0]));
    }
  }
}

TEST(Problems, IterationMatricesAreTheResidualsDerivatives) {
  // dG/dx + cj dG/dx' by central differences; the heat equation's in band storage.
  for (const Problem &p : all()) {
    if (p.jacobian == nullptr) continue;
    const bool band = std::string(p.name) == "heat";
    // Band storage for heat uses leading dimension 4, with column j's diagonal at row 2, its
    // superdiagonal at row 1 and its subdiagonal at row 3. For example, (i, j) = (3, 2) is read
    // from row 3 of column 2.
    const fint ld = band ? 4 : p.n;
    // cj is 7 rather than 1, so a matrix that mixed up the dG/dx and dG/dx' parts would not match.
    const double t = p.t0 + 0.3, cj = 7.0;
    const std::vector<double> x = nearStart(p), xd = rhs(p, t, x);
    std::vector<double> pd(ld * p.n, 0.0);
    fint control[kControlWords] = {}, ldpd = ld, ipar = p.ipar;
    // These copies feed the jacobian's non-const pointers, so t, cj, x and xd stay intact for the
    // differencing below.
    double rpar = 0.0, tt = t, cjj = cj;
    std::vector<double> xx = x, xxd = xd;
    ASSERT_EQ(p.jacobian(control, &tt, xx.data(), xxd.data(), pd.data(), &ldpd, &cjj, &rpar,
                         &ipar),
              0);
    for (fint j = 0; j < p.n; ++j) {
      // The step scales with the component: x_j = 2 gives h = 3e-6. The same h perturbs x' in that
      // column.
      const double h = 1e-6 * (1.0 + std::fabs(x[j]));
      std::vector<double> xp = x, xm = x, xdp = xd, xdm = xd;
      xp[j] += h;
      xm[j] -= h;
      xdp[j] += h;
      xdm[j] -= h;
      const std::vector<double> gp = residual(p, t, xp, xd), gm = residual(p, t, xm, xd);
      const std::vector<double> gdp = residual(p, t, x, xdp), gdm = residual(p, t, x, xdm);
      for (fint i = 0; i < p.n; ++i) {
        // Entries outside the tridiagonal band are not stored, so they are skipped.
        if (band && std::abs(i - j) > 1) continue;
        const double want = (gp[i] - gm[i]) / (2 * h) + cj * (gdp[i] - gdm[i]) / (2 * h);
        const double got = band ? pd[j * ld + (i - j + 2)] : pd[j * ld + i];
        EXPECT_NEAR(got, want, 1e-6 * (1.0 + std::fabs(want))) << p.name << " (" << i << ", " << j << ")";
      }
    }
  }
}

TEST(Problems, OdeJacobiansAreTheRightHandSidesDerivatives) {
  // df/dx by central differences; the heat equation's as the band part from its
  // superdiagonal (ML = MU = 1, leading dimension 3).
  int checked = 0;
  for (const Problem &p : all()) {
    if (p.odeJacobian == nullptr) continue;
    ++checked;
    const bool band = std::string(p.name) == "heat";
    // Here the leading dimension is 3 and the diagonal sits at row 1, which gives the index i - j
    // + 1 below.
    const fint ld = band ? 3 : p.n;
    const double t = p.t0 + 0.3;
    std::vector<double> x = nearStart(p), pd(ld * p.n, 0.0);
    fint control[kControlWords] = {}, ldpd = ld, ipar = p.ipar;
    double rpar = 0.0, tt = t;
    ASSERT_EQ(p.odeJacobian(control, &tt, x.data(), pd.data(), &ldpd, &rpar, &ipar), 0);
    for (fint j = 0; j < p.n; ++j) {
      const double h = 1e-6 * (1.0 + std::fabs(x[j]));
      std::vector<double> xp = x, xm = x;
      xp[j] += h;
      xm[j] -= h;
      const std::vector<double> fp = rhs(p, t, xp), fm = rhs(p, t, xm);
      for (fint i = 0; i < p.n; ++i) {
        if (band && std::abs(i - j) > 1) continue;
        const double want = (fp[i] - fm[i]) / (2 * h);
        const double got = band ? pd[j * ld + (i - j + 1)] : pd[j * ld + i];
        EXPECT_NEAR(got, want, 1e-6 * (1.0 + std::fabs(want))) << p.name << " (" << i << ", " << j << ")";
      }
    }
  }
  // This count pins how many problems supply an ODE Jacobian, so adding one means raising it.
  EXPECT_EQ(checked, 4);
}

TEST(Problems, ClosedFormsSolveTheEquations) {
  // x'(t) by central differences of the closed form equals f(t, x(t)).
  for (const Problem &p : all()) {
    if (p.exact == nullptr) continue;
    std::vector<double> start(p.n);
    p.exact(p.t0, p.n, start.data());
    // The closed form must reproduce x0 at t0 to 1e-15 before its slope is tested.
    for (fint i = 0; i < p.n; ++i) EXPECT_NEAR(start[i], p.x0[i], 1e-15) << p.name;
    // These are absolute times, not offsets from t0.
    for (double t : {0.1, 0.37}) {
      const double h = 1e-5;
      std::vector<double> x(p.n), plus(p.n), minus(p.n);
      p.exact(t, p.n, x.data());
      p.exact(t + h, p.n, plus.data());
      p.exact(t - h, p.n, minus.data());
      const std::vector<double> f = rhs(p, t, x);
      for (fint i = 0; i < p.n; ++i)
        EXPECT_NEAR((plus[i] - minus[i]) / (2 * h), f[i], 1e-6 * (1.0 + std::fabs(f[i])))
            << p.name << " t " << t << " " << i;
    }
  }
}

TEST(Problems, PendulumFormsAgree) {
  const problems::Pendulum p = problems::pendulum();
  // The start and the references lie on the circle, their velocity tangent to it.
  std::vector<std::vector<double>> points = {p.ode.x0};
  for (const problems::Reference &r : p.ode.references) points.push_back(r.x);
  for (const std::vector<double> &x : points) {
    EXPECT_NEAR(problems::Pendulum::constraint(x.data()), 0.0, 1e-13);
    EXPECT_NEAR(problems::Pendulum::velocityConstraint(x.data()), 0.0, 1e-12);
  }
  // Off the circle: the overdetermined residual is the index-1 residual and the
  // two constraints; MEXX's derivatives with the index-1 multiplier are its
  // right-hand side.
  std::vector<double> x = nearStart(p.ode), xd = {0.1, -0.2, 0.3, -0.4};
  // xd is arbitrary here, because the test compares the overdetermined residual with the index-1
  // residual at the same arguments, not with zero.
  const std::vector<double> delta = residual(p.ode, 0.3, x, xd);
  std::vector<double> over(6, NAN);
  fint control[kControlWords] = {}, ires = 0, ipar = 0;
  double rpar = 0.0, t = 0.3;
  ASSERT_EQ(p.overdetermined(control, &t, x.data(), xd.data(), over.data(), &ires, &rpar, &ipar), 0);
  // EXPECT_EQ demands bit-identical values, so the overdetermined form must compute its first four
  // components exactly as the index-1 residual does.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(over[i], delta[i]);
  EXPECT_EQ(over[4], problems::Pendulum::velocityConstraint(x.data()));
  EXPECT_EQ(over[5], problems::Pendulum::constraint(x.data()));
  const std::vector<double> f = rhs(p.ode, 0.3, x);
  std::vector<double> withMultiplier = x, out(6, NAN);
  // The index-1 multiplier is appended as a fifth component, which makes the vector the same
  // length that hdaeStart is expected to have.
  withMultiplier.push_back((x[2] * x[2] + x[3] * x[3] - problems::Pendulum::kGravity * x[1]) /
                           (x[0] * x[0] + x[1] * x[1]));
  fint job[3] = {1, 1, 1};
  ASSERT_EQ(p.hdae(control, job, &t, withMultiplier.data(), out.data(), &rpar, &ipar), 0);
  // The derivatives match the right-hand side to 1e-14, and the two constraint outputs must equal
  // the overdetermined residual's exactly.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], f[i], 1e-14);
  EXPECT_EQ(out[4], over[4]);
  EXPECT_EQ(out[5], over[5]);
  EXPECT_EQ(p.hdaeStart.size(), 5u);
}

TEST(Problems, ReferencesAreWhatScipyComputes) {
  const std::string python = pythonWithScipy("scipy.integrate");
  // An empty result means no interpreter with scipy.integrate was found, and the test is then
  // skipped rather than failed.
  if (python.empty()) GTEST_SKIP() << "no Python with scipy";
  ScopedTempDir dir;
  std::string output;
  // The reference script runs in a temporary directory, and its output is printed if it exits
  // nonzero.
  ASSERT_EQ(runPython(python, dir,
                      readBytes(TARVANE_SOURCE_DIR "/tests/support/problems/reference_values.py"),
                      &output),
            0)
      << output;
  // Lines "name|t|x1 x2 ...".
  std::istringstream lines(output);
  int compared = 0;
  for (std::string line; std::getline(lines, line);) {
    // A line with fewer than two bars fails the assertion below. With no bar at all, bar + 1 wraps
    // to 0 and the search from 0 also returns npos.
    const size_t bar = line.find('|'), second = line.find('|', bar + 1);
    ASSERT_NE(second, std::string::npos) << line;
    const std::string name = line.substr(0, bar);
    const double t = std::strtod(line.substr(bar + 1, second - bar - 1).c_str(), nullptr);
    std::istringstream values(line.substr(second + 1));
    for (const Problem &p : all()) {
      if (name != p.name) continue;
      // The time parsed from the line must select a stored reference, so the script and the stored
      // tables have to agree on their times.
      const std::vector<double> *stored = problems::referenceAt(p, t);
      ASSERT_NE(stored, nullptr) << name << " t " << t;
      for (double value : *stored) {
        double computed = NAN;
        values >> computed;
        // The tolerance is relative to scipy's value. A computed value of 1.0 allows 1e-10, and a
        // computed zero demands exact equality.
        EXPECT_NEAR(value, computed, 1e-10 * std::fabs(computed)) << name << " t " << t;
      }
      ++compared;
    }
  }
  int references = 0;
  for (const Problem &p : all()) references += static_cast<int>(p.references.size());
  // The totals must agree, so the script has to emit exactly one matched line per stored
  // reference. A missing line and a duplicated line both break the equality.
  EXPECT_EQ(compared, references) << "every stored reference recomputed";
}

}  // namespace
