// RPNNLS: Lawson and Hanson's active-set method for non-negative least squares.
// The columns of E are split into the positive set P (kept as the leading upper
// triangle of Q E, in the order of `index`) and the zero set Z; a column of Z
// with the largest positive dual value joins P until no dual value is positive,
// and a coefficient that would turn negative sends its column back to Z.
#include <cmath>

#include "runtime/blas_lapack.h"
#include "solvers/optimizer/least_squares.h"
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

namespace {

// A column whose new pivot adds less than this fraction of itself to the norm
// above it is not independent enough to join P.
constexpr double kSignificance = 0.01;

double dot(int n, const double *x, const double *y) {
  if (n <= 0) return 0;
  const int32_t one = 1;
  return ddot_(&n, x, &one, y, &one);
}

double norm(int n, const double *x) {
  if (n <= 0) return 0;
  const int32_t one = 1;
  return dnrm2_(&n, x, &one);
}

}  // namespace

int nnlsQuiet(double *E, int lde, int m, int n, double *f, double *x, double &rnorm, double *w,
              double *z, int *index) {
  if (m <= 0 || n <= 0) return kErrorDimension;
  auto A = [&](int i, int j) -> double & { return E[(i - 1) + static_cast<long>(j - 1) * lde]; };
  // A NaN or infinity would silently drop its column (no dual value compares
  // positive) or come back as the residual norm: no answer to hand on as one.
  for (int i = 1; i <= m; ++i) {
    bool finite = std::isfinite(f[i - 1]);
    for (int j = 1; j <= n && finite; ++j) finite = std::isfinite(A(i, j));
    if (!finite) return kErrorNonFinite;
  }
  auto column = [&](int j) { return E + static_cast<long>(j - 1) * lde; };
  // 1-based views of the vectors.
  double *X = x - 1, *W = w - 1, *Z = z - 1, *F = f - 1;
  int *index1 = index - 1;

  const int iterationLimit = 3 * n;
  int iterations = 0;
  for (int j = 1; j <= n; ++j) {
    X[j] = 0;
    index1[j] = j;
  }
  // P = index(1..nsetp), Z = index(iz1..n).
  int iz1 = 1, nsetp = 0;

  // Solves the triangle of P for its coefficients, right-hand side in Z(1..nsetp).
  auto solveTriangle = [&]() {
    for (int l = nsetp; l >= 1; --l) {
      const int jj = index1[l];
      Z[l] /= A(l, jj);
      for (int i = 1; i < l; ++i) Z[i] -= A(i, jj) * Z[l];
    }
  };

  while (iz1 <= n && nsetp < m) {
    const int npp1 = nsetp + 1;
    for (int iz = iz1; iz <= n; ++iz) {
      const int j = index1[iz];
      W[j] = dot(m - nsetp, &A(npp1, j), &F[npp1]);
    }
    // The column to move into P.
    int izChosen = 0, j = 0;
    double up = 0;
    for (;;) {
      double wmax = 0;
      izChosen = 0;
      for (int iz = iz1; iz <= n; ++iz) {
        if (W[index1[iz]] > wmax) {
          wmax = W[index1[iz]];
          izChosen = iz;
        }
      }
      if (izChosen == 0) break;
      j = index1[izChosen];
      const double saved = A(npp1, j);
      householder(1, npp1, npp1 + 1, m, column(j), 1, up, nullptr, 1, 1, 0);
      const double above = norm(nsetp, column(j));
      if ((above + std::fabs(A(npp1, j)) * kSignificance) - above > 0) {
        for (int i = 1; i <= m; ++i) Z[i] = F[i];
        householder(2, npp1, npp1 + 1, m, column(j), 1, up, z, 1, 1, 1);
        if (Z[npp1] / A(npp1, j) > 0) break;
      }
      A(npp1, j) = saved;
      W[j] = 0;
    }
    if (izChosen == 0) break;  // no positive dual value left: solved

    for (int i = 1; i <= m; ++i) F[i] = Z[i];
    index1[izChosen] = index1[iz1];
    index1[iz1] = j;
    ++iz1;
    nsetp = npp1;
    for (int iz = iz1; iz <= n; ++iz) {
      householder(2, nsetp, nsetp + 1, m, column(j), 1, up, column(index1[iz]), 1, lde, 1);
    }
    for (int l = nsetp + 1; l <= m; ++l) A(l, j) = 0;
    W[j] = 0;
    solveTriangle();

    // Move along toward the new coefficients until one of them would turn
    // negative; its column goes back to Z.
    for (;;) {
      if (++iterations > iterationLimit) return kErrorNnlsIterations;
      double alpha = 2;
      int leaving = 0;
      for (int ip = 1; ip <= nsetp; ++ip) {
        if (Z[ip] > 0) continue;
        const int l = index1[ip];
        const double t = -X[l] / (Z[ip] - X[l]);
        if (alpha > t) {
          alpha = t;
          leaving = ip;
        }
      }
      if (leaving == 0) break;
      for (int ip = 1; ip <= nsetp; ++ip) {
        const int l = index1[ip];
        X[l] += alpha * (Z[ip] - X[l]);
      }
      for (;;) {
        const int i = index1[leaving];
        X[i] = 0;
        // Rotate the rows below the leaving column's place back into a triangle.
        for (int jc = leaving + 1; jc <= nsetp; ++jc) {
          const int ii = index1[jc];
          index1[jc - 1] = ii;
          double c, s;
          givensConstruct(A(jc - 1, ii), A(jc, ii), c, s, A(jc - 1, ii));
          A(jc, ii) = 0;
          for (int l = 1; l <= n; ++l) {
            if (l != ii) givensApply(c, s, A(jc - 1, l), A(jc, l));
          }
          givensApply(c, s, F[jc - 1], F[jc]);
        }
        --nsetp;
        --iz1;
        index1[iz1] = i;
        if (nsetp == 0) return kErrorNnlsIterations;
        leaving = 0;
        for (int jc = 1; jc <= nsetp; ++jc) {
          if (X[index1[jc]] <= 0) {
            leaving = jc;
            break;
          }
        }
        if (leaving == 0) break;
      }
      for (int i = 1; i <= m; ++i) Z[i] = F[i];
      solveTriangle();
    }
    for (int ip = 1; ip <= nsetp; ++ip) X[index1[ip]] = Z[ip];
  }

  if (nsetp < m) {
    rnorm = norm(m - nsetp, &F[nsetp + 1]);
  } else {
    rnorm = 0;
    for (int j = 1; j <= n; ++j) W[j] = 0;
  }
  return 0;
}

int RPNNLS(double *E, int lde, int m, int n, double *f, double *x, double &rnorm, double *w,
           double *z, int *index) {
  const int error = nnlsQuiet(E, lde, m, n, f, x, rnorm, w, z, index);
  return error != 0 ? reportError(error, "RPNNLS") : 0;
}

}  // namespace optimizer
