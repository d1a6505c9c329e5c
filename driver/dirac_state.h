// Dirac-impulse state of an instance. The real and integer areas belong to the
// generated model (it hands them to DiracInit); the record only points into them,
// so a byte copy of the instance stays valid.
#pragma once
#include <cstdint>

struct DiracState {
  int32_t count;        // number of declared impulses n
  int32_t active;       // 1 while the start or event body runs the impulse handling
  // Partition of the model's real area (5n + 4nx + 3n*nx + 2n*n doubles).
  double *v1;           // n: current v1 per impulse
  double *v2;           // n: current v2 per impulse
  double *v1List;       // n: v1 of the listed (compact) impulses
  double *v2List;       // n: v2 of the listed impulses
  double *lambda;       // n: impulse strengths
  double *xd0;          // nx: derivatives before the impulse
  double *dxd;          // nx: derivative difference
  double *x0;           // nx: states before the impulse
  double *coarse;       // nx: coarse state result of the step doubling
  double *M;            // n x nx: state jump per unit impulse (row per listed impulse)
  double *N1;           // n x nx: sensitivity of v1 to the states
  double *N2;           // n x nx: sensitivity of v2 to the states
  double *N1M;          // n x n
  double *N2M;          // n x n
  int32_t perturbedImpulse;  // impulse whose sensitivity is measured, -1 none
  int32_t setupCount;   // DiracInit calls with n > 0
  // Partition of the model's integer area (4n ints).
  int32_t *condition;          // 0 none, 1 positive, 2 symmetric, 3 edge leaving, 4 edge entering
  int32_t *previousCondition;  // condition taken over after the last jump
  int32_t *symmetric;          // symmetric flag of the compact list
  int32_t *pivots;             // LAPACK pivot indices
  int32_t debug;        // traces on
  int32_t measuringN;   // 1 while the state sensitivities are measured
  int32_t insidePulse;  // 1 while the model is evaluated inside an edge pulse
  int32_t hit;          // set by an entry when its impulse is the perturbed one
  int32_t nx;           // number of continuous states
  double pulseFraction; // position inside the pulse, 0..1
};
