// Our own LAPACK error handler and machine constants. They are linked in front of
// the static reference LAPACK/BLAS archives (see CMakeLists.txt: the libraries
// carry private copies, and these definitions are forced into every link), so
// every LAPACK and BLAS routine inside our libraries calls them:
// - a LAPACK/BLAS argument error returns with INFO < 0 instead of ending the
//   importer's process (the reference handler prints and stops);
// - dlamch('E') is the relative machine precision 2^-52 (the reference value is
//   2^-53, the unit roundoff), as the run-time's numerics expect.
#include "runtime/blas_lapack.h"

#include <cfloat>
#include <cstddef>

extern "C" {

void xerbla_(const char *, const int *, size_t) {}

double dlamch_(const char *cmach, size_t) {
  switch (cmach != nullptr ? (*cmach | 0x20) : 'e') {
    case 'e':  // relative machine precision
      return DBL_EPSILON;
    case 's':  // safe minimum: 1/sfmin does not overflow
      return DBL_MIN;
    case 'b':  // base
      return FLT_RADIX;
    case 'p':  // eps * base
      return DBL_EPSILON * FLT_RADIX;
    case 'n':  // mantissa digits
      return DBL_MANT_DIG;
    case 'r':  // rounding in addition
      return 1.0;
    case 'm':  // minimum exponent before underflow
      return DBL_MIN_EXP;
    case 'u':  // underflow threshold
      return DBL_MIN;
    case 'l':  // largest exponent before overflow
      return DBL_MAX_EXP;
    case 'o':  // overflow threshold
      return DBL_MAX;
    default:
      return 0.0;
  }
}

// Kept so that LAPACK's own dlamch unit is never needed.
double dlamc3_(const double *a, const double *b) { return *a + *b; }

}  // extern "C"
