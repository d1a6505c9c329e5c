// Least-distance problems. RPLDPI (Lawson and Hanson's LDP) solves
// min |x| subject to G x >= h through the non-negative least-squares problem of
// its dual; RPLDPC first removes equality constraints C x = d: Householder
// reflections from the right turn C into a lower triangle, which fixes the
// leading transformed variables, and RPLDPI solves for the rest.
#include <algorithm>
#include <cmath>

#include "runtime/blas_lapack.h"
#include "solvers/optimizer/least_squares.h"
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

namespace {

double norm(int n, const double *x) {
  if (n <= 0) return 0;
  const int32_t one = 1;
  return dnrm2_(&n, x, &one);
}

// A result counts as satisfying G x >= h when no row falls short by more than
// sqrt(eps) of the size of its data, |h_i| + |g_i| |x|. The dual is solved by
// orthogonal transformations, whose rounding reaches row i in proportion to that
// size (not to g_i x, which cancels in rows nearly orthogonal to x); results of
// ill-conditioned subproblems fall short by up to about 1e-10 of it, while a
// result spoiled by the cancellation of 1 - hᵀu misses by the size of the data
// itself.
constexpr double kFeasibility = 1.4901161193847656e-08;  // sqrt(2^-52)

bool satisfies(const double *G, int ldg, int mg, int n, const double *h, const double *x) {
  const double xnorm = norm(n, x);
  if (!std::isfinite(xnorm)) return false;
  for (int j = 0; j < mg; ++j) {
    double gx = 0;
    for (int i = 0; i < n; ++i) gx += G[j + static_cast<long>(i) * ldg] * x[i];
    const double gnorm = n > 0 ? dnrm2_(&n, G + j, &ldg) : 0;
    if (!(h[j] - gx <= kFeasibility * (std::fabs(h[j]) + gnorm * xnorm))) return false;
  }
  return true;
}

enum class Dual { kSolved, kFailed, kIncompatible };

// LDP through its dual for G x >= h / divisor: the NNLS problem whose columns
// are (row j of G, h_j / divisor) with right-hand side (0, ..., 0, 1). kSolved
// leaves x and the multipliers (the first mg reals of w); kFailed means NNLS
// reported its error.
Dual solveDual(const double *G, int ldg, int mg, int n, const double *h, double divisor, double *x,
               double *w, int *jw) {
  // w: the dual solution u (mg, later the multipliers), E ((n+1) by mg), its
  // right-hand side f (n+1), NNLS's work z (n+1) and dual values (mg).
  const int rows = n + 1;
  double *u = w;
  double *E = u + mg;
  double *f = E + static_cast<long>(rows) * mg;
  double *z = f + rows;
  double *dual = z + rows;
  for (int j = 0; j < mg; ++j) {
    double *column = E + static_cast<long>(j) * rows;
    for (int i = 0; i < n; ++i) column[i] = G[j + static_cast<long>(i) * ldg];
    column[n] = h[j] / divisor;
  }
  for (int i = 0; i < n; ++i) f[i] = 0;
  f[n] = 1;
  double rnorm = 0;
  if (RPNNLS(E, rows, rows, mg, f, u, rnorm, dual, z, jw) != 0) return Dual::kFailed;
  // A zero residual means the dual reaches (0, 1): no x satisfies G x >= h.
  if (rnorm <= 0) return Dual::kIncompatible;
  double fac = 1;
  for (int j = 0; j < mg; ++j) fac -= h[j] / divisor * u[j];
  const volatile double onePlus = 1 + fac;  // relative test: fac lost against 1
  if (onePlus - 1 <= 0) return Dual::kIncompatible;
  fac = 1 / fac;
  for (int i = 0; i < n; ++i) {
    double sum = 0;
    for (int j = 0; j < mg; ++j) sum += G[j + static_cast<long>(i) * ldg] * u[j];
    x[i] = sum * fac;
  }
  for (int j = 0; j < mg; ++j) u[j] *= fac;
  return Dual::kSolved;
}

}  // namespace

int64_t ldpiWorkLength(int n, int mg) {
  return static_cast<int64_t>(std::max(n, 0) + 1) * (std::max(mg, 0) + 2) + 2 * std::max(mg, 0);
}

int RPLDPI(const double *G, int ldg, int mg, int n, const double *h, double *x, double &xnorm,
           double *w, int *jw) {
  if (n < 0) return reportError(kErrorLdpDimension, "RPLDPI");
  for (int j = 0; j < n; ++j) x[j] = 0;
  xnorm = 0;
  if (mg <= 0) return 0;

  const Dual first = solveDual(G, ldg, mg, n, h, 1, x, w, jw);
  if (first == Dual::kFailed) return 1;
  if (first == Dual::kSolved && satisfies(G, ldg, mg, n, h, x)) {
    xnorm = norm(n, x);
    return 0;
  }
  // Far from the origin 1 - hᵀu = 1 / (1 + |x|²) cancels to rounding. The
  // solution is positively homogeneous in h: solve once more with h scaled to a
  // largest element of 1 and scale x and the multipliers back.
  double hmax = 0;
  for (int j = 0; j < mg; ++j) hmax = std::max(hmax, std::fabs(h[j]));
  const Dual again =
      hmax > 0 && hmax != 1 ? solveDual(G, ldg, mg, n, h, hmax, x, w, jw) : Dual::kIncompatible;
  if (again == Dual::kSolved) {
    for (int i = 0; i < n; ++i) x[i] *= hmax;
    for (int j = 0; j < mg; ++j) w[j] *= hmax;
    if (satisfies(G, ldg, mg, n, h, x)) {
      xnorm = norm(n, x);
      return 0;
    }
  }
  for (int j = 0; j < n; ++j) x[j] = 0;
  // NNLS has reported why it failed; that error stands.
  if (again == Dual::kFailed) return 1;
  return reportError(kErrorIncompatible, "RPLDPI");
}

int64_t ldpcWorkLength(int n, int meq, int mg) {
  return 2 * static_cast<int64_t>(std::max(meq, 0)) + std::max(n, 0) +
         ldpiWorkLength(std::max(n - std::max(meq, 0), 0), mg);
}

int RPLDPC(double *C, int ldc, int meq, double *G, int ldg, int mg, int n, const double *d,
           double *h, double *x, double &xnorm, double *w, int *jw) {
  for (int j = 0; j < n; ++j) x[j] = 0;
  xnorm = 0;
  if (meq <= 0) {
    if (mg <= 0) return 0;
    return RPLDPI(G, ldg, mg, n, h, x, xnorm, w, jw);
  }
  if (meq > n) return reportError(kErrorSingular, "RPLDPC");
  // Non-finite equality data, or a fixed part that overflows below, has no
  // least-distance answer: refused as the dual problem refuses it when
  // inequality rows follow, and the same without them.
  for (int i = 0; i < meq; ++i) {
    bool finite = std::isfinite(d[i]);
    for (int j = 0; j < n && finite; ++j) finite = std::isfinite(C[i + static_cast<long>(j) * ldc]);
    if (!finite) return reportError(kErrorNonFinite, "RPLDPC");
  }
  // w: equality multipliers (meq), RPLDPI's work (its first mg entries the
  // inequality multipliers), the reflections' up values (meq), a vector (n).
  double *lambda = w;
  double *ldpiWork = w + meq;
  double *ups = ldpiWork + ldpiWorkLength(n - meq, mg);
  double *v = ups + meq;
  auto Cm = [&](int i, int j) -> double & { return C[(i - 1) + static_cast<long>(j - 1) * ldc]; };
  auto Gm = [&](int i, int j) -> double & { return G[(i - 1) + static_cast<long>(j - 1) * ldg]; };

  // Row i of C becomes (C_i1 .. C_ii, 0 ..) by a reflection of columns i..n,
  // applied to the later equality rows and to every row of G.
  for (int i = 1; i <= meq; ++i) {
    householder(1, i, i + 1, n, &Cm(i, 1), ldc, ups[i - 1], i < meq ? &Cm(i + 1, 1) : nullptr,
                ldc, 1, meq - i);
    householder(2, i, i + 1, n, &Cm(i, 1), ldc, ups[i - 1], G, ldg, 1, mg);
  }
  // The leading transformed variables by forward substitution.
  for (int j = 1; j <= meq; ++j) {
    if (Cm(j, j) == 0) return reportError(kErrorSingular, "RPLDPC");
    double sum = d[j - 1];
    for (int k = 1; k < j; ++k) sum -= Cm(j, k) * x[k - 1];
    x[j - 1] = sum / Cm(j, j);
    if (!std::isfinite(x[j - 1])) return reportError(kErrorNonFinite, "RPLDPC");
  }
  const double *inequalityMultipliers = ldpiWork;
  if (mg > 0) {
    for (int i = 1; i <= mg; ++i) {
      double sum = 0;
      for (int k = 1; k <= meq; ++k) sum += Gm(i, k) * x[k - 1];
      h[i - 1] -= sum;
    }
    double rest = 0;
    if (RPLDPI(&Gm(1, meq + 1), ldg, mg, n - meq, h, x + meq, rest, ldpiWork, jw) != 0) return 1;
  }
  // At the solution the transformed x is [Lᵀ λ; 0] + G̃ᵀ μ: the equality
  // multipliers by back substitution through the triangle.
  for (int k = 1; k <= meq; ++k) {
    double sum = x[k - 1];
    for (int i = 1; i <= mg; ++i) sum -= Gm(i, k) * inequalityMultipliers[i - 1];
    v[k - 1] = sum;
  }
  for (int j = meq; j >= 1; --j) {
    double sum = v[j - 1];
    for (int k = j + 1; k <= meq; ++k) sum -= Cm(k, j) * lambda[k - 1];
    lambda[j - 1] = sum / Cm(j, j);
  }
  for (int i = meq; i >= 1; --i) householder(2, i, i + 1, n, &Cm(i, 1), ldc, ups[i - 1], x, 1, 1, 1);
  xnorm = norm(n, x);
  return 0;
}

}  // namespace optimizer
