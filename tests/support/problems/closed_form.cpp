// The problems with a closed-form solution.
#include <cmath>

#include "problem.h"

namespace problems {

namespace {

int decayResidual(fint *, double *, double *x, double *xd, double *delta, fint *, double *,
                  fint *) {
  delta[0] = xd[0] + x[0];
  return 0;
}
int decayRhs(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = -x[0];
  return 0;
}
void decayExact(double t, fint, double *x) { x[0] = std::exp(-t); }

int growthResidual(fint *, double *, double *x, double *xd, double *delta, fint *, double *,
                   fint *) {
  delta[0] = xd[0] - x[0];
  delta[1] = xd[1] - x[0];
  return 0;
}
int growthRhs(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = f[1] = x[0];
  return 0;
}
void growthExact(double t, fint, double *x) { x[0] = x[1] = std::exp(t); }

int oscillatorResidual(fint *, double *, double *x, double *xd, double *delta, fint *, double *,
                       fint *) {
  delta[0] = x[1] - xd[0];
  delta[1] = -x[0] - xd[1];
  return 0;
}
int oscillatorRhs(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = x[1];
  f[1] = -x[0];
  return 0;
}
void oscillatorExact(double t, fint, double *x) {
  x[0] = std::cos(t);
  x[1] = -std::sin(t);
}
int firstComponent(fint *, double *, double *x, double *g, double *, fint *) {
  g[0] = x[0];
  return 0;
}

// Eigenvalues -0.1 (the slow mode along (2, -1)) and -1000 (along (-1, 1)).
constexpr double kSlowRate = -0.1, kFastRate = -1000.0;
int stiffLinearRhs(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = (2.0 * kSlowRate - kFastRate) * x[0] + 2.0 * (kSlowRate - kFastRate) * x[1];
  f[1] = (kFastRate - kSlowRate) * x[0] + (2.0 * kFastRate - kSlowRate) * x[1];
  return 0;
}
int stiffLinearResidual(fint *control, double *t, double *x, double *xd, double *delta,
                        fint *, double *rpar, fint *ipar) {
  stiffLinearRhs(control, t, x, delta, rpar, ipar);
  for (int i = 0; i < 2; ++i) delta[i] -= xd[i];
  return 0;
}
void stiffLinearExact(double t, fint, double *x) {
  const double slow = std::exp(kSlowRate * t), fast = std::exp(kFastRate * t);
  x[0] = 2.0 * slow - fast;
  x[1] = fast - slow;
}

int waveResidual(fint *, double *t, double *, double *xd, double *delta, fint *, double *,
                 fint *) {
  delta[0] = std::cos(50.0 * *t) - xd[0];
  return 0;
}
int waveRhs(fint *, double *t, double *, double *f, double *, fint *) {
  f[0] = std::cos(50.0 * *t);
  return 0;
}
void waveExact(double t, fint, double *x) { x[0] = std::sin(50.0 * t) / 50.0; }

int fallResidual(fint *, double *, double *x, double *xd, double *delta, fint *, double *,
                 fint *) {
  delta[0] = x[1] - xd[0];
  delta[1] = -kGravity - xd[1];
  return 0;
}
int fallRhs(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = x[1];
  f[1] = -kGravity;
  return 0;
}
void fallExact(double t, fint, double *x) {
  x[0] = 1.0 - 0.5 * kGravity * t * t;
  x[1] = -kGravity * t;
}

int protheroResidual(fint *, double *t, double *x, double *xd, double *delta, fint *, double *,
                     fint *) {
  delta[0] = -1000.0 * (x[0] - std::cos(*t)) - std::sin(*t) - xd[0];
  return 0;
}
int protheroRhs(fint *, double *t, double *x, double *f, double *, fint *) {
  f[0] = -1000.0 * (x[0] - std::cos(*t)) - std::sin(*t);
  return 0;
}
int protheroJacobian(fint *, double *, double *, double *, double *pd, fint *, double *cj,
                     double *, fint *) {
  pd[0] = -1000.0 - *cj;
  return 0;
}
void protheroExact(double t, fint, double *x) { x[0] = std::cos(t); }

}  // namespace

Problem decay() {
  Problem p;
  p.name = "decay";
  p.n = 1;
  p.modelKind = 1;
  p.x0 = {1.0};
  p.xd0 = {-1.0};
  p.residual = decayResidual;
  p.rhs = decayRhs;
  p.exact = decayExact;
  return p;
}

Problem growth() {
  Problem p;
  p.name = "growth";
  p.n = 2;
  p.modelKind = 0;
  p.x0 = {1.0, 1.0};
  p.xd0 = {1.0, 1.0};
  p.residual = growthResidual;
  p.rhs = growthRhs;
  p.exact = growthExact;
  return p;
}

Problem oscillator() {
  Problem p;
  p.name = "oscillator";
  p.n = 2;
  p.modelKind = 0;
  p.x0 = {1.0, 0.0};
  p.xd0 = {0.0, -1.0};
  p.residual = oscillatorResidual;
  p.rhs = oscillatorRhs;
  p.crossing = firstComponent;
  p.exact = oscillatorExact;
  return p;
}

Problem stiffLinear() {
  Problem p;
  p.name = "stiff linear";
  p.n = 2;
  p.modelKind = 0;
  p.x0 = {1.0, 0.0};
  p.xd0 = {2.0 * kSlowRate - kFastRate, kFastRate - kSlowRate};
  p.residual = stiffLinearResidual;
  p.rhs = stiffLinearRhs;
  p.exact = stiffLinearExact;
  return p;
}

Problem fastWave() {
  Problem p;
  p.name = "fast wave";
  p.n = 1;
  p.modelKind = 0;
  p.x0 = {0.0};
  p.xd0 = {1.0};
  p.residual = waveResidual;
  p.rhs = waveRhs;
  p.exact = waveExact;
  return p;
}

Problem protheroRobinson() {
  Problem p;
  p.name = "Prothero-Robinson";
  p.n = 1;
  p.modelKind = 0;
  p.x0 = {1.0};
  p.xd0 = {0.0};
  p.residual = protheroResidual;
  p.rhs = protheroRhs;
  p.jacobian = protheroJacobian;
  p.exact = protheroExact;
  return p;
}

Problem fallingBall() {
  Problem p;
  p.name = "falling ball";
  p.n = 2;
  p.modelKind = 0;
  p.x0 = {1.0, 0.0};
  p.xd0 = {0.0, -kGravity};
  p.residual = fallResidual;
  p.rhs = fallRhs;
  p.crossing = firstComponent;
  p.exact = fallExact;
  return p;
}

std::vector<double> impactTimes(double h0, double e, int count) {
  // First impact after sqrt(2 h0 / g), then flights of 2 e^k v1 / g.
  std::vector<double> times;
  double t = std::sqrt(2.0 * h0 / kGravity);
  const double v1 = kGravity * t;
  for (int k = 0; k < count; ++k) {
    times.push_back(t);
    t += 2.0 * std::pow(e, k + 1) * v1 / kGravity;
  }
  return times;
}

}  // namespace problems
