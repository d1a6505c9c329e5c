// Internals of ODASSL (method 9): its work-array slots beyond DASSL's first 40
// reals, the saddle-point iteration matrix of an overdetermined residual, and the
// view of one entry call that its step (RPDAC2, and its twin RPDAR2 for the entry
// with crossing functions), corrector (RPDAC3) and iteration matrix (RPDAC4)
// share. The step and the history are DASSL's (dassl_internal.h) over the NEQ
// unknowns; the residual has NEQT >= NEQ equations, the NEQ of the square part
// first.
#pragma once
#include <cstdint>

#include "integrators/dassl/dassl_internal.h"

namespace dassl {

// IDUM slots of ODASSL besides DASSL's common ones (3, 7 to 15, 19).
enum : int {
  kOdasslFirstScaledRow = 1,  // INFO(12): rows IDUM(1)..IDUM(2) scaled to unit norm
  kOdasslLastScaledRow = 2,
  kOdasslMatrixType = 6,      // 1 with INFO(5), else 2 (recorded only)
  kOdasslRootFound = 21,      // RPDAR1: the last call returned at a root
  kOdasslAreaSize = 22,       // RPDAR1: NEQT (NEQT + 2)
  kOdasslPivots = 23,         // G1's pivots, then SCHUR's
  kOdasslIntegerBase = 22,    // LIDUM >= NEQT + 22
};
// INFO(12): scale the rows IDUM(1)..IDUM(2) of the iteration matrix.
constexpr int kOdasslInfoRowScaling = 12;
// The slots the two entries keep apart.
struct OdasslSlots {
  int phase;  // 0 until the first failure or order limit, then 1
  int jcalc;  // -1 a new matrix is needed, 0 formed in this attempt, 1 older
};
constexpr OdasslSlots kOdasslPlainSlots{16, 17};
constexpr OdasslSlots kOdasslRootSlots{17, 18};

// The iteration-matrix area, NEQT (NEQT + 2) reals, column-major blocks:
// scratch (NEQT), G1 (NEQ x NEQ), A2 (NCON x NEQ, leading dimension max(1, NCON)),
// A2T (NEQ x NCON), the row scales (NEQT), SCHUR (NCON x NCON). With NCON = 0 the
// constraint blocks take no reals.
struct SaddleMatrix {
  fint neqt = 0, neq = 0, ncon = 0, ldc = 1;
  double *scratch = nullptr, *g1 = nullptr, *a2 = nullptr, *a2t = nullptr;
  double *rowScale = nullptr, *schur = nullptr;
  fint *pivG1 = nullptr, *pivSchur = nullptr;

  SaddleMatrix() = default;
  SaddleMatrix(double *area, fint *pivots, fint equations, fint unknowns);
  static int64_t reals(fint equations) { return static_cast<int64_t>(equations) * (equations + 2); }
};

// One entry call of ODASSL as its routines see it.
struct OdasslCall {
  Call c;  // neq: the NEQ unknowns; delta: NEQT reals; e: the error accumulation
  fint neqt = 0, ncon = 0;
  SaddleMatrix m;
  OdasslSlots slots{};
  int32_t *singularInRow = nullptr;  // the corrector's singular matrices in a row
  bool rowScaling = false;           // INFO(12)

  fint &phase() { return c.idum(slots.phase); }
  fint &jcalc() { return c.idum(slots.jcalc); }
};

// One step: result 0 with IDID 1 (accepted) or negative (X and XD interpolated
// at TN, where the step stayed); 1 when a callback failed fatally (traced).
int RPDAC2(OdasslCall &o, double &tn, double *x, double *xd, double &h, double hmin,
           fint &idid);
// The corrector from the prediction in X and XD. kind: 0 converged, or stopped by
// a residual failure in ires; 1 no convergence with a current matrix; 2 singular
// matrix (first or second in a row); 3 singular, third or later in a row.
int RPDAC3(OdasslCall &o, double tn, double *x, double *xd, double h, double cj, int &kind,
           fint &ires);
// The iteration matrix by differences and its factors; ires nonzero when a
// column could not be evaluated four times; singular when a factor or a row
// scale vanished.
int RPDAC4(OdasslCall &o, double tn, double *x, double *xd, double cj, double h, fint &ires,
           bool &singular);
// The Newton correction of the residual in o.c.delta, in place in its first NEQ
// elements: G1 x - A2^T lambda = d1, A2 x = d2.
void saddleSolve(OdasslCall &o);

}  // namespace dassl
