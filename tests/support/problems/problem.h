// Test problems of the integrators, shared by the tests and the benchmarks: each
// in the calling convention's callbacks (integrators/integrator_api.h), as a
// residual G(t, x, x') = 0 for the DAE methods and, where it is an ODE, as a
// right-hand side x' = f(t, x) for the ODE methods, with consistent start values
// and the values to compare against.
//
// Where a value comes from: a closed form (`exact`), or `references`, computed by
// scipy at tight tolerances; tests/support/problems/reference_values.py prints
// them again (python3 tests/support/problems/reference_values.py) and the
// integrators' test program checks that the stored ones still agree with it.
//
// Callbacks read no state of their own; a problem whose size is chosen (the heat
// equation) reads it from the pass-through integer, `ipar`, which the caller
// hands on. Vectors count from 0 here (x[0] is the first state).
#pragma once
#include <vector>

#include "integrators/integrator_api.h"

namespace problems {

// The solution at one time.
struct Reference {
  double t;
  std::vector<double> x;
};

struct Problem {
  const char *name = "";
  fint n = 0;  // equations
  // The form of the residual, as DASSL's model kinds tell it: 0 G = f(t, x) - x'
  // (the iteration matrix may be formed without perturbing x'), 1 any other form.
  int modelKind = 1;
  double t0 = 0.0;
  std::vector<double> x0, xd0;  // consistent start values at t0
  DaeResidualFn residual = nullptr;
  OdeRhsFn rhs = nullptr;            // null: not an ODE
  DaeJacobianFn jacobian = nullptr;  // dG/dx + cj dG/dx' (dense, or band storage where
                                     // the problem says so), or null
  OdeJacobianFn odeJacobian = nullptr;  // df/dx of the right-hand side (dense, or the
                                        // band where the problem says so), or null
  CrossingFn crossing = nullptr;     // one crossing function, or null
  fint ipar = 0;                     // the pass-through integer the callbacks read
  void (*exact)(double t, fint n, double *x) = nullptr;  // closed form, or null
  std::vector<Reference> references;                     // where there is none
};

// The reference at time t, or null.
const std::vector<double> *referenceAt(const Problem &p, double t);
// The largest |x - solution| at time t over the components, the solution from
// the closed form or the reference at t (infinite when there is neither).
double largestError(const Problem &p, double t, const double *x);

// y' = -y, y(0) = 1: y = exp(-t). Residual written as y' + y.
Problem decay();

// x1' = x1, x2' = x1 from (1, 1): x1 = x2 = e^t. The driver tests' model of
// events and output points, its cost plain to read.
Problem growth();

// x1' = x2, x2' = -x1 from (1, 0): x = (cos t, -sin t). Crossing function x1,
// falling through zero at pi/2 and rising at 3 pi/2.
Problem oscillator();

// x' = A x from (1, 0) with the eigenvalues -0.1 and -1000:
// x = (2 e^(-0.1 t) - e^(-1000 t), e^(-1000 t) - e^(-0.1 t)). Stiff while the
// slow mode decays. No iteration matrix.
Problem stiffLinear();

// x' = cos(50 t), x(0) = 0: x = sin(50 t) / 50; the step size stays small.
Problem fastWave();

// Robertson's chemical kinetics from (1, 0, 0). The residual is the index-1 DAE
// with the conservation law y1 + y2 + y3 = 1 in place of the third rate
// equation, with its analytic iteration matrix; the right-hand side is the
// original stiff ODE. References at t = 0.4 and 40.
// y2 never exceeds 3.7e-5: an absolute tolerance above that leaves it outside
// the error test, and it may settle on the negative root of its quasi-steady
// balance, a spurious branch that the BDF methods follow (as other BDF codes do
// from the same steps) until it overflows near t = 3.8. Give y2 an absolute
// tolerance well below 1e-5.
Problem robertson();

// Van der Pol's oscillator x1' = x2, x2' = mu ((1 - x1^2) x2 - x1) with mu = 10
// from (2, 0): a limit cycle (period about 19) with fast transitions, moderately
// stiff. Analytic iteration matrix; references at t = 1, 10 and 20.
Problem vanDerPol();

// Van der Pol's oscillator in its usual form x1' = x2, x2' = mu (1 - x1^2) x2 - x1
// with mu = 10 from (2, 0): relaxation oscillations of period about 19; at t = 20
// it is back on a slow branch, where a state a little off in time is still close.
// Reference at t = 20. No iteration matrix.
Problem usualVanDerPol();

// Van der Pol's oscillator in its usual form x1' = x2, x2' = mu (1 - x1^2) x2 - x1
// with mu = 1000 from (2, 0): very stiff, with jumps near t = 808, 1615 and 2422
// between slow branches. Analytic iteration matrix; references at t = 1000 and
// 2000, on slow branches.
Problem stiffVanDerPol();

// The Prothero-Robinson problem x' = -1000 (x - cos t) - sin t from x(0) = 1:
// x = cos t, which stiff methods must follow without resolving the fast decay.
Problem protheroRobinson();

// The Arenstorf orbit of the restricted three-body problem (earth and moon,
// mu = 0.012277471): positions and velocities (x1, x2, x1', x2') from
// (0.994, 0, 0, -2.00158510637908252240537862224), a closed orbit of period
// kArenstorfPeriod that passes close to the earth twice, where the steps must
// become small. References at t = 5 and 10; at the period the orbit is back at
// its start (Hairer, Norsett and Wanner, Solving ODEs I).
constexpr double kArenstorfPeriod = 17.0652165601579625588917206249;
Problem arenstorf();

// A ball falling from 1 m: h' = v, v' = -g. Crossing function h; the closed form
// holds until the first impact.
constexpr double kGravity = 9.81;
Problem fallingBall();
// Closed form of the first `count` impact times of a ball dropped from h0 that
// bounces back with restitution e.
std::vector<double> impactTimes(double h0, double e, int count);

// The heat equation u_t = u_xx on (0, 1), u = 0 at both ends, on n interior
// points (ipar = n): a tridiagonal system. From sin(pi x) the discrete lowest mode
// decays as exp(lambda t). The iteration matrix is given in band storage
// (ML = MU = 1, leading dimension 2 ML + MU + 1); the right-hand side's Jacobian
// as the band part from its first superdiagonal (element (i, j) at row
// i - j + MU, counted from 0, of column j), as an ODE method's band callback
// fills it.
Problem heat(fint n);

// The same equation with a source that drives the lowest mode, so that the
// solution is not a plain decay: u = sin(pi x) (1 + 0.5 sin(2 pi t)) solves the
// semi-discrete system exactly. No iteration matrix.
Problem drivenHeat(fint n);

}  // namespace problems
