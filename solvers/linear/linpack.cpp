// LINPACK dgefa/dgesl/dgbfa/dgbsl, step for step, with exact-zero pivot tests.
// Pivot search and column scaling use the BLAS; the unit-stride updates of the
// dense routines use daxpyu so their innermost loops carry no stride arithmetic.
#include "solvers/linear/linpack.h"

#include "runtime/blas_lapack.h"

#include <algorithm>
#include <cmath>

namespace {

// Column-major element (i, j), both 1-based.
inline double &at(double *a, fint lda, fint i, fint j) {
  return a[static_cast<long>(j - 1) * lda + (i - 1)];
}

constexpr fint kUnit = 1;

// Index (1-based) of the element of largest magnitude among n unit-stride values.
inline fint largest(fint n, const double *x) { return idamax_(&n, x, &kUnit); }
inline void scale(fint n, double a, double *x) { dscal_(&n, &a, x, &kUnit); }
inline double sumAbs(fint n, const double *x) { return dasum_(&n, x, &kUnit); }
inline void axpy(fint n, double a, const double *x, double *y) {
  daxpy_(&n, &a, x, &kUnit, y, &kUnit);
}

}  // namespace

void daxpyu(fint n, double alpha, const double *x, double *y) {
  if (n <= 0 || alpha == 0.0) return;
  fint i = 0;
  for (; i + 4 <= n; i += 4) {
    y[i] += alpha * x[i];
    y[i + 1] += alpha * x[i + 1];
    y[i + 2] += alpha * x[i + 2];
    y[i + 3] += alpha * x[i + 3];
  }
  for (; i < n; ++i) y[i] += alpha * x[i];
}

double ddotu(fint n, const double *x, const double *y) {
  double s = 0.0;
  if (n <= 0) return s;
  fint i = 0;
  for (; i + 4 <= n; i += 4)
    s += x[i] * y[i] + x[i + 1] * y[i + 1] + x[i + 2] * y[i + 2] + x[i + 3] * y[i + 3];
  for (; i < n; ++i) s += x[i] * y[i];
  return s;
}

void dgefa(double *a, fint *lda, fint *n, fint *ipvt, fint *info) {
  const fint ld = *lda, nn = *n;
  *info = 0;
  for (fint k = 1; k <= nn - 1; ++k) {
    // Pivot: the largest element of column k at or below the diagonal.
    const fint l = largest(nn - k + 1, &at(a, ld, k, k)) + k - 1;
    ipvt[k - 1] = l;
    if (at(a, ld, l, k) == 0.0) {
      *info = k;  // this column is already triangular
      continue;
    }
    if (l != k) std::swap(at(a, ld, l, k), at(a, ld, k, k));
    const double t = -1.0 / at(a, ld, k, k);
    scale(nn - k, t, &at(a, ld, k + 1, k));
    // Row elimination with column indexing.
    for (fint j = k + 1; j <= nn; ++j) {
      const double s = at(a, ld, l, j);
      if (l != k) {
        at(a, ld, l, j) = at(a, ld, k, j);
        at(a, ld, k, j) = s;
      }
      daxpyu(nn - k, s, &at(a, ld, k + 1, k), &at(a, ld, k + 1, j));
    }
  }
  if (nn >= 1) {
    ipvt[nn - 1] = nn;
    if (at(a, ld, nn, nn) == 0.0) *info = nn;
  }
}

bool pivotsInRange(const fint *ipvt, fint n) {
  for (fint k = 1; k <= n; ++k)
    if (ipvt[k - 1] < k || ipvt[k - 1] > n) return false;
  return true;
}

void dgesl(double *a, fint *lda, fint *n, fint *ipvt, double *b, fint *job) {
  const fint ld = *lda, nn = *n;
  if (*job == 0) {
    // L y = b.
    for (fint k = 1; k <= nn - 1; ++k) {
      const fint l = ipvt[k - 1];
      const double t = b[l - 1];
      if (l != k) {
        b[l - 1] = b[k - 1];
        b[k - 1] = t;
      }
      daxpyu(nn - k, t, &at(a, ld, k + 1, k), &b[k]);
    }
    // U x = y.
    for (fint k = nn; k >= 1; --k) {
      b[k - 1] /= at(a, ld, k, k);
      daxpyu(k - 1, -b[k - 1], &at(a, ld, 1, k), b);
    }
    return;
  }
  // U^T y = b.
  for (fint k = 1; k <= nn; ++k) {
    const double t = ddotu(k - 1, &at(a, ld, 1, k), b);
    b[k - 1] = (b[k - 1] - t) / at(a, ld, k, k);
  }
  // L^T x = y.
  for (fint k = nn - 1; k >= 1; --k) {
    b[k - 1] += ddotu(nn - k, &at(a, ld, k + 1, k), &b[k]);
    const fint l = ipvt[k - 1];
    if (l != k) std::swap(b[l - 1], b[k - 1]);
  }
}

void dgeco(double *a, fint *lda, fint *n, fint *ipvt, double *rcond, double *z) {
  const fint ld = *lda, nn = *n;
  // 1-norm of A, then the factors.
  double anorm = 0.0;
  for (fint j = 1; j <= nn; ++j) anorm = std::max(anorm, sumAbs(nn, &at(a, ld, 1, j)));
  fint info = 0;
  dgefa(a, lda, n, ipvt, &info);
  // rcond = 1 / (|A| * estimate of |A^-1|): solve A^T y = e with the signs of e
  // chosen to make y grow, then A z = y; |A^-1| is about |z| / |y|.
  // U^T w = e.
  double ek = 1.0;
  for (fint j = 0; j < nn; ++j) z[j] = 0.0;
  for (fint k = 1; k <= nn; ++k) {
    const double ukk = at(a, ld, k, k);
    if (z[k - 1] != 0.0) ek = std::copysign(ek, -z[k - 1]);
    if (std::fabs(ek - z[k - 1]) > std::fabs(ukk)) {
      const double s = std::fabs(ukk) / std::fabs(ek - z[k - 1]);
      scale(nn, s, z);
      ek *= s;
    }
    double wk = ek - z[k - 1];
    double wkm = -ek - z[k - 1];
    double s = std::fabs(wk);
    double sm = std::fabs(wkm);
    if (ukk != 0.0) {
      wk /= ukk;
      wkm /= ukk;
    } else {
      wk = 1.0;
      wkm = 1.0;
    }
    if (k < nn) {
      for (fint j = k + 1; j <= nn; ++j) {
        sm += std::fabs(z[j - 1] + wkm * at(a, ld, k, j));
        z[j - 1] += wk * at(a, ld, k, j);
        s += std::fabs(z[j - 1]);
      }
      if (s < sm) {
        const double t = wkm - wk;
        wk = wkm;
        for (fint j = k + 1; j <= nn; ++j) z[j - 1] += t * at(a, ld, k, j);
      }
    }
    z[k - 1] = wk;
  }
  scale(nn, 1.0 / sumAbs(nn, z), z);
  // L^T y = w (the multipliers are stored negated).
  for (fint k = nn; k >= 1; --k) {
    if (k < nn) z[k - 1] += ddotu(nn - k, &at(a, ld, k + 1, k), &z[k]);
    if (std::fabs(z[k - 1]) > 1.0) scale(nn, 1.0 / std::fabs(z[k - 1]), z);
    const fint l = ipvt[k - 1];
    std::swap(z[l - 1], z[k - 1]);
  }
  scale(nn, 1.0 / sumAbs(nn, z), z);
  double ynorm = 1.0;
  // L v = y.
  for (fint k = 1; k <= nn; ++k) {
    const fint l = ipvt[k - 1];
    std::swap(z[l - 1], z[k - 1]);
    const double t = z[k - 1];
    if (k < nn) axpy(nn - k, t, &at(a, ld, k + 1, k), &z[k]);
    if (std::fabs(z[k - 1]) > 1.0) {
      const double s = 1.0 / std::fabs(z[k - 1]);
      scale(nn, s, z);
      ynorm *= s;
    }
  }
  double s = 1.0 / sumAbs(nn, z);
  scale(nn, s, z);
  ynorm *= s;
  // U z = v.
  for (fint k = nn; k >= 1; --k) {
    const double ukk = at(a, ld, k, k);
    if (std::fabs(z[k - 1]) > std::fabs(ukk)) {
      const double r = std::fabs(ukk) / std::fabs(z[k - 1]);
      scale(nn, r, z);
      ynorm *= r;
    }
    z[k - 1] = ukk != 0.0 ? z[k - 1] / ukk : 1.0;
    axpy(k - 1, -z[k - 1], &at(a, ld, 1, k), z);
  }
  s = 1.0 / sumAbs(nn, z);
  scale(nn, s, z);
  ynorm *= s;
  *rcond = anorm != 0.0 ? ynorm / anorm : 0.0;
}

void dgbfa(double *abd, fint *lda, fint *n, fint *ml, fint *mu, fint *ipvt, fint *info) {
  const fint ld = *lda, nn = *n, lo = *ml, up = *mu;
  const fint m = lo + up + 1;
  *info = 0;
  // Zero the fill-in rows of the first columns.
  const fint j0 = up + 2;
  const fint j1 = std::min(nn, m) - 1;
  for (fint jz = j0; jz <= j1; ++jz)
    for (fint i = m + 1 - jz; i <= lo; ++i) at(abd, ld, i, jz) = 0.0;
  fint jz = j1;
  fint ju = 0;
  for (fint k = 1; k <= nn - 1; ++k) {
    ++jz;
    if (jz <= nn)
      for (fint i = 1; i <= lo; ++i) at(abd, ld, i, jz) = 0.0;
    const fint lm = std::min(lo, nn - k);
    fint l = largest(lm + 1, &at(abd, ld, m, k)) + m - 1;
    ipvt[k - 1] = l + k - m;
    if (at(abd, ld, l, k) == 0.0) {
      *info = k;
      continue;
    }
    if (l != m) std::swap(at(abd, ld, l, k), at(abd, ld, m, k));
    const double t = -1.0 / at(abd, ld, m, k);
    scale(lm, t, &at(abd, ld, m + 1, k));
    ju = std::min(std::max(ju, up + ipvt[k - 1]), nn);
    fint mm = m;
    for (fint j = k + 1; j <= ju; ++j) {
      --l;
      --mm;
      const double s = at(abd, ld, l, j);
      if (l != mm) {
        at(abd, ld, l, j) = at(abd, ld, mm, j);
        at(abd, ld, mm, j) = s;
      }
      axpy(lm, s, &at(abd, ld, m + 1, k), &at(abd, ld, mm + 1, j));
    }
  }
  if (nn >= 1) {
    ipvt[nn - 1] = nn;
    if (at(abd, ld, m, nn) == 0.0) *info = nn;
  }
}

void dgbsl(double *abd, fint *lda, fint *n, fint *ml, fint *mu, fint *ipvt, double *b,
           fint *job) {
  const fint ld = *lda, nn = *n, lo = *ml, up = *mu;
  const fint m = up + lo + 1;
  if (*job == 0) {
    // L y = b.
    if (lo != 0) {
      for (fint k = 1; k <= nn - 1; ++k) {
        const fint lm = std::min(lo, nn - k);
        const fint l = ipvt[k - 1];
        const double t = b[l - 1];
        if (l != k) {
          b[l - 1] = b[k - 1];
          b[k - 1] = t;
        }
        axpy(lm, t, &at(abd, ld, m + 1, k), &b[k]);
      }
    }
    // U x = y.
    for (fint k = nn; k >= 1; --k) {
      b[k - 1] /= at(abd, ld, m, k);
      const fint lm = std::min(k, m) - 1;
      const fint la = m - lm;
      const fint lb = k - lm;
      axpy(lm, -b[k - 1], &at(abd, ld, la, k), &b[lb - 1]);
    }
    return;
  }
  // U^T y = b.
  for (fint k = 1; k <= nn; ++k) {
    const fint lm = std::min(k, m) - 1;
    const fint la = m - lm;
    const fint lb = k - lm;
    double t = 0.0;
    for (fint i = 0; i < lm; ++i) t += at(abd, ld, la + i, k) * b[lb - 1 + i];
    b[k - 1] = (b[k - 1] - t) / at(abd, ld, m, k);
  }
  // L^T x = y.
  if (lo != 0) {
    for (fint k = nn - 1; k >= 1; --k) {
      const fint lm = std::min(lo, nn - k);
      double t = 0.0;
      for (fint i = 0; i < lm; ++i) t += at(abd, ld, m + 1 + i, k) * b[k + i];
      b[k - 1] += t;
      const fint l = ipvt[k - 1];
      if (l != k) std::swap(b[l - 1], b[k - 1]);
    }
  }
}

void dlaconState(fint *n, double *v, double *x, fint *isgn, double *est, fint *kase,
                 DlaconState *state) {
  // LAPACK's reentrant form of the estimator keeps its resume point, column and
  // iteration count in the caller's array; the rest is recomputed within each call.
  if (*n < 1) {
    *kase = 0;
    *est = 0.0;
    return;
  }
  dlacn2_(n, v, x, isgn, est, kase, state->saved);
}
