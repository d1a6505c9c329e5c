// The linearization Jacobian of an instance at the current communication point:
// A = d(der x)/dx, B = d(der x)/du, C = dy/dx, D = dy/du, column-major with the
// leading dimensions nx, nx, ny, ny, the finite-difference work arrays, and the
// validity bytes. All arrays are heap blocks owned by the instance.
#pragma once
#include <cstdint>

struct JacobianBuffers {
  double *A;                   // nx * nx
  double *B;                   // nx * nu
  double *C;                   // ny * nx
  double *D;                   // ny * nu
  // Finite differences only (no analytic Jacobian): results on both sides of a
  // perturbation, the values at the point and the actual steps per column.
  double *derivativesPlus;     // nx
  double *derivativesMinus;    // nx
  double *outputsPlus;         // ny
  double *outputsMinus;        // ny
  double *derivativesAtPoint;  // nx
  double *outputsAtPoint;      // ny
  double *stepsPlus;           // nx + nu
  double *stepsMinus;          // nx + nu
  uint64_t nx, nu, ny;         // dimensions the arrays are sized for
  // nx + nu + 1 bytes: byte 0 is 0 nothing valid, 1 finite-difference columns in
  // use, 2 all four matrices valid; byte 1 + j is column j's mark (0 not requested,
  // 1 requested, 2 computed), states first, then inputs.
  unsigned char *valid;
};
