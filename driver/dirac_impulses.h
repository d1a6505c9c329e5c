// Dirac impulses of impulsive equations. Generated code declares each impulse
// through the entry functions during model evaluation; at the start and at events
// the DSblock bodies call Handle, which computes the jumps of the continuous states
// the impulses cause and writes them into the state vector.
//
// The start and event bodies set dsInstance::dirac.active to 1 for their
// evaluation and the Handle call (the entries record nothing while it is 0), and
// back to 0 afterwards; diracSetUp() tells whether the model declared impulses.
#pragma once
#include <cstdint>

struct ModelEvaluationArgs;

// Pulse width, perturbation and convergence bound of the impulse handling.
constexpr double kDiracPulse = 0.001;

// --- Entries for generated code (index: 0-based impulse number) ---
void DiracInit(int32_t n, int32_t debug, double *realMemory, int32_t *intMemory);
// A non-negative impulse that makes v1 reach v2; 0.001 while it is perturbed.
double DiracPositiveImpulse(int32_t condition, double v1, double v2, int32_t index);
// An impulse of either sign that makes v1 zero; 0.001 while it is perturbed.
double DiracSymmetricImpulse(int32_t condition, double v1, int32_t index);
// The jump of a value entering or leaving a condition; value * 0.001 in the pulse.
double DiracEdgeImpulse(int32_t entering, double valueEntering, double valueLeaving,
                        int32_t index);
// The value blended across the pulse of an edge.
double DiracIntegral(int32_t entering, double preValue, double postValue, int32_t index);
// The part of an edge jump not applied yet.
double DiracJumpRest(int32_t entering, double a, double b, int32_t index);
// Takes over the edge conditions after the jump.
void DiracUpdateState();

// Sizes of the real (doubles) and integer areas generated code provides for n
// impulses and nx states.
constexpr int64_t diracRealCount(int64_t n, int64_t nx) {
  return 5 * n + 4 * nx + 3 * n * nx + 2 * n * n;
}
constexpr int64_t diracIntCount(int64_t n) { return 4 * n; }

// 1 when the model declared impulses (DiracInit with n > 0 ran).
int32_t diracSetUp();

// --- Handler ---
// Applies the jumps of the impulses recorded by the last evaluation to args->x
// (derivatives arrive in args->derivatives; evaluations use the current instance's
// model entry with request 2). noEdge suppresses the edge-impulse integration.
// Returns 1 after an edge integration; with positive impulses listed, the number of
// state elements their handling changed; otherwise what the edge phase left.
int32_t Handle(const ModelEvaluationArgs *args, int32_t noEdge);

// --- Helpers (matrices: M, N1, N2 row-major with nx columns, one row per listed
// impulse; N1*M and N2*M column-major count x count) ---
void DiracCalcM(double *M, const double *xd0, int32_t n, int32_t nx, int32_t accumulate,
                double weight, const ModelEvaluationArgs *args);
void DiracCalcN(double *N1, double *N2, const double *v1List, const double *v2List, int32_t nx,
                int32_t n, int32_t count, const ModelEvaluationArgs *args);
void DiracCalcN1M(double *result, const double *N, const double *M, int32_t count, int32_t nx);
// Solves A*x = b in place (A count x count, column-major, destroyed); the LAPACK
// info, or -1 for arguments LAPACK would refuse.
int32_t DiracSolve(double *b, double *A, int32_t count);
