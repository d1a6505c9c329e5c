#include "support/problems/non_finite.h"

#include <cmath>
#include <limits>

namespace problems {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The first component's derivative of each problem; the second one decays.
template <double (*first)(double t, const double *x)>
int rhsOf(fint *, double *t, double *x, double *f, double *, fint *) {
  f[0] = first(*t, x);
  f[1] = -x[1];
  return 0;
}
template <double (*first)(double t, const double *x)>
int residualOf(fint *control, double *t, double *x, double *xd, double *delta, fint *,
               double *rpar, fint *ipar) {
  rhsOf<first>(control, t, x, delta, rpar, ipar);
  for (int i = 0; i < 2; ++i) delta[i] -= xd[i];
  return 0;
}

double square(double, const double *x) { return x[0] * x[0]; }
double nanLater(double t, const double *x) { return t < 0.5 ? -x[0] : kNaN; }
double nanAlways(double, const double *) { return kNaN; }
double infiniteLater(double t, const double *x) { return t < 0.5 ? -x[0] : kInfinity; }
double nearTheTop(double, const double *) { return 1e308; }

Problem twoStates(const char *name, std::vector<double> x0, OdeRhsFn rhs,
                  DaeResidualFn residual) {
  Problem p;
  p.name = name;
  p.n = 2;
  p.modelKind = 0;
  p.x0 = x0;
  p.rhs = rhs;
  p.residual = residual;
  p.xd0.assign(2, 0.0);
  fint control[kControlWords] = {}, ipar = 0;
  double t = 0.0, rpar = 0.0;
  rhs(control, &t, p.x0.data(), p.xd0.data(), &rpar, &ipar);
  return p;
}

int rootRhs(fint *, double *, double *x, double *f, double *, fint *) {
  f[0] = std::sqrt(x[1]);
  f[1] = -1.0;
  return 0;
}
int rootResidual(fint *control, double *t, double *x, double *xd, double *delta, fint *,
                 double *rpar, fint *ipar) {
  rootRhs(control, t, x, delta, rpar, ipar);
  for (int i = 0; i < 2; ++i) delta[i] -= xd[i];
  return 0;
}

}  // namespace

Problem blowUp() {
  return twoStates("blow-up", {1.0, 1.0}, rhsOf<square>, residualOf<square>);
}
Problem turnsNotANumber() {
  return twoStates("NaN from t = 0.5", {1.0, 1.0}, rhsOf<nanLater>, residualOf<nanLater>);
}
Problem notANumberFromTheStart() {
  // The start derivative is NaN too; a consistent one does not exist.
  return twoStates("NaN from the start", {1.0, 1.0}, rhsOf<nanAlways>, residualOf<nanAlways>);
}
Problem turnsInfinite() {
  return twoStates("infinite from t = 0.5", {1.0, 1.0}, rhsOf<infiniteLater>,
                   residualOf<infiniteLater>);
}
Problem rootOfANegativeState() {
  return twoStates("sqrt of a negative state", {0.0, 1.0}, rootRhs, rootResidual);
}

Problem overflowingState() {
  return twoStates("state overflowing after t = 0.797", {1e308, 1.0}, rhsOf<nearTheTop>,
                   residualOf<nearTheTop>);
}

std::vector<Problem> nonFinite() {
  return {blowUp(),       turnsNotANumber(),      notANumberFromTheStart(),
          turnsInfinite(), rootOfANegativeState(), overflowingState()};
}

}  // namespace problems
