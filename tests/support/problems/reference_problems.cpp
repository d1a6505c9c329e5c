// The problems without a closed form, with scipy's values (reference_values.py).
#include <cmath>

#include "problem.h"

namespace problems {
namespace {

int robertsonResidual(fint *, double *, double *y, double *yd, double *delta, fint *, double *,
                      fint *) {
  delta[0] = -0.04 * y[0] + 1e4 * y[1] * y[2] - yd[0];
  delta[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1] - yd[1];
  // The conservation law with y3 on its own: y3 starts at exactly 0, and a
  // difference increment of it (the root of the unit roundoff times its weight,
  // 1e-18 at an absolute tolerance of 1e-10) vanishes when added to y1 ~ 1 first.
  delta[2] = y[2] - ((1.0 - y[0]) - y[1]);
  return 0;
}
int robertsonJacobian(fint *, double *, double *y, double *, double *pd, fint *ld, double *cj,
                      double *, fint *) {
  auto p = [&](int i, int j) -> double & { return pd[j * *ld + i]; };
  p(0, 0) = -0.04 - *cj;
  p(0, 1) = 1e4 * y[2];
  p(0, 2) = 1e4 * y[1];
  p(1, 0) = 0.04;
  p(1, 1) = -1e4 * y[2] - 6e7 * y[1] - *cj;
  p(1, 2) = -1e4 * y[1];
  p(2, 0) = p(2, 1) = p(2, 2) = 1.0;
  return 0;
}
int robertsonRhs(fint *, double *, double *y, double *f, double *, fint *) {
  f[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
  f[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
  f[2] = 3e7 * y[1] * y[1];
  return 0;
}
int robertsonRhsJacobian(fint *, double *, double *y, double *pd, fint *ld, double *, fint *) {
  auto p = [&](int i, int j) -> double & { return pd[j * *ld + i]; };
  p(0, 0) = -0.04;
  p(0, 1) = 1e4 * y[2];
  p(0, 2) = 1e4 * y[1];
  p(1, 0) = 0.04;
  p(1, 1) = -1e4 * y[2] - 6e7 * y[1];
  p(1, 2) = -1e4 * y[1];
  p(2, 0) = 0.0;
  p(2, 1) = 6e7 * y[1];
  p(2, 2) = 0.0;
  return 0;
}

constexpr double kMu = 10.0;
int vanDerPolResidual(fint *, double *, double *x, double *xd, double *delta, fint *, double *,
                      fint *) {
  delta[0] = x[1] - xd[0];
  delta[1] = kMu * ((1.0 - x[0] * x[0]) * x[1] - x[0]) - xd[1];
  return 0;
}
int vanDerPolJacobian(fint *, double *, double *x, double *, double *pd, fint *ld, double *cj,
                      double *, fint *) {
  auto p = [&](int i, int j) -> double & { return pd[j * *ld + i]; };
  p(0, 0) = -*cj;
  p(0, 1) = 1.0;
  p(1, 0) = kMu * (-2.0 * x[0] * x[1] - 1.0);
  p(1, 1) = kMu * (1.0 - x[0] * x[0]) - *cj;
  return 0;
}
int vanDerPolRhs(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = x[1];
  f[1] = kMu * ((1.0 - x[0] * x[0]) * x[1] - x[0]);
  return 0;
}
int vanDerPolRhsJacobian(fint *, double *, double *x, double *pd, fint *ld, double *, fint *) {
  auto p = [&](int i, int j) -> double & { return pd[j * *ld + i]; };
  p(0, 0) = 0.0;
  p(0, 1) = 1.0;
  p(1, 0) = kMu * (-2.0 * x[0] * x[1] - 1.0);
  p(1, 1) = kMu * (1.0 - x[0] * x[0]);
  return 0;
}

// The usual form, x2' = mu (1 - x1^2) x2 - x1, with mu = 10 and (stiff) 1000.
constexpr int kUsualMu = 10, kStiffMu = 1000;
template <int Mu>
int usualFormVanDerPolRhs(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = x[1];
  f[1] = Mu * (1.0 - x[0] * x[0]) * x[1] - x[0];
  return 0;
}
template <int Mu>
int usualFormVanDerPolResidual(fint *control, double *t, double *x, double *xd, double *delta,
                               fint *, double *rpar, fint *ipar) {
  usualFormVanDerPolRhs<Mu>(control, t, x, delta, rpar, ipar);
  for (int i = 0; i < 2; ++i) delta[i] -= xd[i];
  return 0;
}
int stiffVanDerPolJacobian(fint *, double *, double *x, double *, double *pd, fint *ld,
                           double *cj, double *, fint *) {
  auto p = [&](int i, int j) -> double & { return pd[j * *ld + i]; };
  p(0, 0) = -*cj;
  p(0, 1) = 1.0;
  p(1, 0) = -2.0 * kStiffMu * x[0] * x[1] - 1.0;
  p(1, 1) = kStiffMu * (1.0 - x[0] * x[0]) - *cj;
  return 0;
}
int stiffVanDerPolRhsJacobian(fint *, double *, double *x, double *pd, fint *ld, double *,
                              fint *) {
  auto p = [&](int i, int j) -> double & { return pd[j * *ld + i]; };
  p(0, 0) = 0.0;
  p(0, 1) = 1.0;
  p(1, 0) = -2.0 * kStiffMu * x[0] * x[1] - 1.0;
  p(1, 1) = kStiffMu * (1.0 - x[0] * x[0]);
  return 0;
}

constexpr double kMoon = 0.012277471, kEarth = 1.0 - kMoon;
int arenstorfRhs(fint *, double *, double *y, double *f, double *, fint *) {
  const double r1 = std::hypot(y[0] + kMoon, y[1]), r2 = std::hypot(y[0] - kEarth, y[1]);
  const double d1 = r1 * r1 * r1, d2 = r2 * r2 * r2;
  f[0] = y[2];
  f[1] = y[3];
  f[2] = y[0] + 2.0 * y[3] - kEarth * (y[0] + kMoon) / d1 - kMoon * (y[0] - kEarth) / d2;
  f[3] = y[1] - 2.0 * y[2] - kEarth * y[1] / d1 - kMoon * y[1] / d2;
  return 0;
}
int arenstorfResidual(fint *control, double *t, double *x, double *xd, double *delta, fint *,
                      double *rpar, fint *ipar) {
  arenstorfRhs(control, t, x, delta, rpar, ipar);
  for (int i = 0; i < 4; ++i) delta[i] -= xd[i];
  return 0;
}

}  // namespace

Problem robertson() {
  Problem p;
  p.name = "Robertson";
  p.n = 3;
  p.modelKind = 1;
  p.x0 = {1.0, 0.0, 0.0};
  p.xd0 = {-0.04, 0.04, 0.0};
  p.residual = robertsonResidual;
  p.rhs = robertsonRhs;
  p.jacobian = robertsonJacobian;
  p.odeJacobian = robertsonRhsJacobian;
  // Radau at rtol 1e-13, atol 1e-17 (BDF and LSODA agree to 1e-11 relative).
  p.references = {
      {0.4, {9.851721138609904e-01, 3.386395378974903e-05, 1.479402218522051e-02}},
      {40.0, {7.158270687194115e-01, 9.185534764558074e-06, 2.841637457458216e-01}},
  };
  return p;
}

Problem vanDerPol() {
  Problem p;
  p.name = "van der Pol";
  p.n = 2;
  p.modelKind = 0;
  p.x0 = {2.0, 0.0};
  p.xd0 = {0.0, -2.0 * kMu};
  p.residual = vanDerPolResidual;
  p.rhs = vanDerPolRhs;
  p.jacobian = vanDerPolJacobian;
  p.odeJacobian = vanDerPolRhsJacobian;
  // DOP853 at rtol 1e-13, atol 1e-15 (Radau with the Jacobian agrees to 1e-11
  // relative).
  p.references = {
      {1.0, {0.93261509503485707, -2.6716978696799707}},
      {10.0, {-2.0231243488292487, -0.11139364740054439}},
      {20.0, {1.9887707542691211, 1.9577018608233572}},
  };
  return p;
}

Problem usualVanDerPol() {
  Problem p;
  p.name = "usual van der Pol";
  p.n = 2;
  p.modelKind = 0;
  p.x0 = {2.0, 0.0};
  p.xd0 = {0.0, -2.0};
  p.residual = usualFormVanDerPolResidual<kUsualMu>;
  p.rhs = usualFormVanDerPolRhs<kUsualMu>;
  // DOP853 at rtol 1e-13, atol 1e-15 (Radau with the Jacobian agrees to 1e-13
  // relative).
  p.references = {
      {20.0, {1.9393585327826472, -0.070081505735807695}},
  };
  return p;
}

Problem stiffVanDerPol() {
  Problem p;
  p.name = "stiff van der Pol";
  p.n = 2;
  p.modelKind = 0;
  p.x0 = {2.0, 0.0};
  p.xd0 = {0.0, -2.0};
  p.residual = usualFormVanDerPolResidual<kStiffMu>;
  p.rhs = usualFormVanDerPolRhs<kStiffMu>;
  p.jacobian = stiffVanDerPolJacobian;
  p.odeJacobian = stiffVanDerPolRhsJacobian;
  // Radau with the Jacobian at rtol 1e-12, atol 1e-14 (at rtol 1e-13 it agrees to
  // 1e-12 relative).
  p.references = {
      {1000.0, {-1.863646254807914, 0.00075354308654344393}},
      {2000.0, {1.706167732170506, -0.00089280970102477279}},
  };
  return p;
}

Problem arenstorf() {
  Problem p;
  p.name = "Arenstorf";
  p.n = 4;
  p.modelKind = 0;
  p.x0 = {0.994, 0.0, 0.0, -2.00158510637908252240537862224};
  p.residual = arenstorfResidual;
  p.rhs = arenstorfRhs;
  p.xd0.resize(4);
  fint control[kControlWords] = {};
  double t = 0.0, rpar = 0.0;
  std::vector<double> x = p.x0;
  arenstorfRhs(control, &t, x.data(), p.xd0.data(), &rpar, &p.ipar);
  // DOP853 at rtol 1e-13, atol 1e-15 (it closes the orbit to 5e-11; Radau agrees
  // to 1e-11 relative).
  p.references = {
      {5.0, {0.022688783648141607, 0.86654014017134162, -0.11773647864069994,
             -0.42178580416291239}},
      {10.0, {-0.83980716633903807, 0.44683141709914276, 0.37374253561456938,
              -0.14966964466642932}},
  };
  return p;
}

}  // namespace problems
