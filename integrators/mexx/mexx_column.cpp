// One column of MEXX's extrapolation table (Lubich's MEXX): a half-explicit
// Euler substep and half-explicit midpoint substeps of size H / NJ(j), whose
// multipliers a simplified Newton iteration fits to the index-2 constraints; the
// smoothing of the states, the Aitken-Neville extrapolation in h^2, the error
// estimate and the optimal step of the column.
#include <algorithm>
#include <cmath>

#include "integrators/mexx/mexx_internal.h"
#include "solvers/linear/linpack.h"

namespace mexx {

namespace {

enum SubstepResult : int { kConverged = 0, kIterationFailed = 1, kModelFailure = 2 };

// The substeps of one column; points hold np states, then nl multipliers.
struct Substeps {
  Mexx &m;
  double faccon = 100000.0;  // rate coefficient carried from substep to substep

  // new := a + hs f(b) at time tnew, with the multipliers of b (at tb) fitted so
  // that the new point satisfies the F4 equations; f (the right-hand side at b
  // with them) is left in m.work[3].
  int step(double hs, double tb, double tnew, double *a, double *b, double *neu) {
    const fint np = m.np, nl = m.nl;
    double *f = m.work[3];
    faccon = std::pow(std::max(faccon, 1e-14), 0.8);
    if (b != a) std::copy(a + np, a + np + nl, b + np);
    if (evaluate(m, 1, 0, 0, tb, b, f) != 0) return kModelFailure;
    for (fint i = 0; i < np; ++i) neu[i] = a[i] + hs * f[i];
    if (nl == 0) return kConverged;
    std::copy(b + np, b + np + nl, neu + np);  // the new point's F4 reads no garbage
    double dynold = 0.0;
    for (int n = 14, k = 1;; --n, ++k) {
      if (evaluate(m, 0, 1, 0, tnew, neu, f) != 0) return kModelFailure;
      double *d = f + np;
      fint order = nl, job = 0;
      dgesl(m.lammat, &order, &order, m.pivots, d, &job);
      for (fint l = 0; l < nl; ++l) b[np + l] -= d[l] / hs;
      if (evaluate(m, 2, 0, 0, tb, b, f) != 0) return kModelFailure;
      double sum = 0.0;
      for (fint i = 0; i < np; ++i) {
        const double next = a[i] + hs * f[i];
        sum += scaledTerm(m, i, next - neu[i]);
        neu[i] = next;
      }
      const int test = contraction(std::sqrt(sum / np), k, n, 0.01, dynold, faccon);
      if (test != kGoingOn) return test == kContracted ? kConverged : kIterationFailed;
    }
  }
};

// Scaled norm of y2 - 2 y1 + y0 or of y1 - y0 over the states.
double secondDifference(const Mexx &m, const double *y0, const double *y1, const double *y2) {
  double sum = 0.0;
  for (fint i = 0; i < m.np; ++i) sum += scaledTerm(m, i, y2[i] - 2.0 * y1[i] + y0[i]);
  return std::sqrt(sum / m.np);
}
double firstDifference(const Mexx &m, const double *y0, const double *y1) {
  double sum = 0.0;
  for (fint i = 0; i < m.np; ++i) sum += scaledTerm(m, i, y1[i] - y0[i]);
  return std::sqrt(sum / m.np);
}

// A verdict of the stability check below stands only where the same comparison
// with the tightest RTOL and ATOL for every state confirms it, and where the
// first substep moved the states at all.
[[gnu::cold, gnu::noinline]] bool instabilityConfirmed(const Mexx &m, const double *y0,
                                                      const double *y1, const double *y2) {
  const fint np = m.np;
  bool moved = false, uniform = true;
  double rtol = m.rtolAt(0), atol = m.atolAt(0);
  for (fint i = 0; i < np; ++i) {
    moved = moved || y1[i] != y0[i];
    uniform = uniform && m.rtolAt(i) == rtol && m.atolAt(i) == atol;
    rtol = std::min(rtol, m.rtolAt(i));
    atol = std::min(atol, m.atolAt(i));
  }
  if (!moved || uniform) return moved;
  double first = 0.0, second = 0.0;
  for (fint i = 0; i < np; ++i) {
    const double weight =
        rtol * std::max({std::fabs(y0[i]), std::fabs(y1[i]), atol / rtol}) + atol;
    const double d1 = (y1[i] - y0[i]) / weight, d2 = (y2[i] - 2.0 * y1[i] + y0[i]) / weight;
    first += d1 * d1;
    second += d2 * d2;
  }
  return second > 4.0 * first;
}

// The stability check after the first midpoint substep of columns 1 and 2: a
// second difference y2 - 2 y1 + y0 = 2 hs (f(y1) - f(y0)) beyond twice the first,
// y1 - y0, reads as hs J growing the step's own change, the midpoint rule's
// instability. Its norm weighs each state by its tolerance, which has no say in
// stability: where RTOL and ATOL hold one state far tighter than another it is
// coupled with, the tight state's curvature stood against the loose one's slope
// (the oscillator with ATOL (1e-10, 1e-4) from (1, 0) read as unstable down to
// steps of 2e-6 and was refused); the comparison is therefore confirmed with one
// tolerance for all states. Nor can a step without a first difference (from
// rest, where only the change of f in time makes the second) show a growth.
// Kept out of line: inlined, it made every column dearer.
[[gnu::noinline]] bool unstableStart(const Mexx &m, const double *y0, const double *y1,
                                     const double *y2) {
  return secondDifference(m, y0, y1, y2) > 2.0 * firstDifference(m, y0, y1) &&
         instabilityConfirmed(m, y0, y1, y2);
}

}  // namespace

int column(Mexx &m, int j, double t, double h, const double *x) {
  MexxState &st = m.st;
  const fint np = m.np, npl = m.npl;
  const fint nj = stepNumber(j);
  const double hs = h / nj;
  auto diverged = [&] {
    st.divergence = 1;
    return 0;
  };
  double *p0 = m.work[0], *p1 = m.work[1], *p2 = m.work[2];
  std::copy(x, x + npl, p0);
  Substeps sub{m};
  // A failed multiplier iteration diverges; a failed model ends everything.
  auto substep = [&](double step, double tb, double tnew, double *a, double *b, double *neu) {
    const int r = sub.step(step, tb, tnew, a, b, neu);
    if (r == kIterationFailed) countOn(st.failedSubsteps);
    return r;
  };
  int r = substep(hs, t, t + hs, p0, p0, p1);  // half-explicit Euler
  for (fint k = 1; r == kConverged && k <= nj; ++k) {
    r = substep(2.0 * hs, t + k * hs, t + (k + 1) * hs, p0, p1, p2);  // half-explicit midpoint
    if (r != kConverged) break;
    if (k == 1 && j <= 2 && unstableStart(m, p0, p1, p2)) return diverged();
    if (k < nj) {
      double *oldest = p0;
      p0 = p1;
      p1 = p2;
      p2 = oldest;
    }
  }
  if (r == kModelFailure) return 1;
  if (r == kIterationFailed) return diverged();

  // Row j: the smoothed states, the multipliers and derivatives at T + H.
  double *row = m.row(j);
  for (fint i = 0; i < np; ++i) row[i] = 0.25 * (2.0 * p1[i] + p0[i] + p2[i]);
  std::copy(p1 + np, p1 + npl, row + np);
  std::copy(m.work[3], m.work[3] + np, row + npl);
  if (j == 1) return 0;

  const fint length = m.rowLength();
  for (int l = j - 1; l >= 1; --l) {
    const double ratio = static_cast<double>(nj) / stepNumber(l);
    const double factor = 1.0 / (ratio * ratio - 1.0);
    double *lower = m.row(l);
    const double *upper = m.row(l + 1);
    for (fint i = 0; i < length; ++i) lower[i] = upper[i] + (upper[i] - lower[i]) * factor;
  }
  const double *best = m.row(1), *second = m.row(2), *base = m.row(j);
  double sum = 0.0;
  for (fint i = 0; i < np; ++i) {
    m.scal[i] = std::max({std::fabs(best[i]), std::fabs(base[i]), m.atolAt(i) / m.rtolAt(i)});
    sum += scaledTerm(m, i, best[i] - second[i]);
  }
  st.err = std::sqrt(sum / np);
  if (!std::isfinite(st.err)) return diverged();
  if (j > 2 && st.err >= st.errold) return diverged();
  st.errold = std::max(st.err, 0.8);

  const double expo = 1.0 / (2 * j - 2);
  const double facmin = std::pow(0.1, expo);
  const double fac = std::min(4.0 / facmin, std::max(facmin, std::pow(st.err / 0.8, expo) / 0.93));
  st.hopt[j - 1] = std::min(h / fac, st.hmax);
  st.wrate[j - 1] = st.colwork[j - 1] / st.hopt[j - 1];
  return 0;
}

}  // namespace mexx
