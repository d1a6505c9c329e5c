// The DASSL family: DASSL (method 8, entries RPDAA1/RPDAB1), ODASSL (method 9,
// RPDAC1/RPDAR1) and IDASSL (method 15, RPDAI1). The entries are declared with
// the calling convention (integrators/integrator_api.h); this header gives what
// the driver needs besides: each method's work-array lengths, and whether work
// arrays still hold a history a continuation can take up.
#pragma once
#include <cmath>

#include "integrators/integrator_api.h"

// Work arrays of method 8 as the driver allocates them: the dense iteration
// matrix (none when a sparse solver is held) and RPDAB1's root-finding layout
// whenever crossing functions are declared.
WorkLengths dasslWorkLengths(const MethodSizes &sizes);
// Method 9, ODASSL.
WorkLengths odasslWorkLengths(const MethodSizes &sizes);
// Method 15, IDASSL.
WorkLengths idasslWorkLengths(const MethodSizes &sizes);

// Minimum work-array lengths of method 8 for one entry call, the formulas the
// entries check: ng = 0 selects RPDAA1's layout; `differenced` tells whether the
// matrix is formed by differences; `sparse` drops the dense matrix area; `grouped`
// adds the save area of grouped differences (the model has column groups).
// Lengths beyond 32 bits are clamped to the largest fint.
fint dasslRealWorkLength(fint neq, fint maxord, fint ng, bool banded, fint ml, fint mu,
                         bool differenced, bool sparse, bool grouped = false);
fint dasslIntWorkLength(fint neq);
// Minimum real work-array length of RPDAC1 (ng = 0) and RPDAR1 (ng > 0) for
// neqt equations in neq unknowns: 40 + NEQT + NEQT (NEQT + 2) + (MAXORD + 3) NEQ,
// 50 + 3 NG in place of 40 with crossing functions. The integer length is
// NEQT + 22.
fint odasslRealWorkLength(fint neqt, fint neq, fint maxord, fint ng);
// Minimum real work-array length of RPDAI1: RPDAA1's for the same matrix (the
// dense matrix never dropped) and the inline exchange area of 5 NEQ + 1 reals.
// The integer length is RPDAA1's.
fint idasslRealWorkLength(fint neq, fint maxord, bool banded, fint ml, fint mu,
                          bool differenced);

// One continuation of the family's entries as it will be made: the entry and
// what it lays out besides its work arrays, and the arguments it takes its
// history up with.
struct DasslContinuation {
  fint neq = 0;                  // the unknowns (IDASSL: word 1 of the dimension record)
  fint neqt = 0;                 // ODASSL's equations (NEQ or more)
  fint ng = 0;                   // crossing functions
  bool roots = false;            // RPDAB1's or RPDAR1's layout (also with NG = 0)
  bool idassl = false;           // RPDAI1's layout
  bool inlineCorrector = false;  // RPDAI1 in inline mode: the model's code corrects
  bool sparse = false;           // a sparse solver holds a dense iteration matrix
  bool (*grouped)(fint neq) = nullptr;  // the model has column groups for neq
                                        // columns (null: none)
  bool jacobian = false;         // an analytic Jacobian routine is passed
  double hmax = HUGE_VAL;        // RPDAC1's HMAX (kept in the instance) where INFO(7)
                                 // bounds the steps, else infinite
  const fint *info = nullptr;    // INFO(1..25)
  double t = 0.0;                // T
  const double *dum = nullptr;   // DUM(k) at dum[k - 1]
  fint ldum = 0;
  const fint *idum = nullptr;    // IDUM(k) at idum[k - 1]
  fint lidum = 0;
};
// Whether the work arrays hold a history that a continuation of RPDAA1, RPDAB1 or
// RPDAI1 can take up: 0 when they do, else the entry's input error: 33 IDUM
// shorter than the layout (no word is read then), 32 DUM shorter than the layout
// its words give, 28 a word out of the range the method leaves it in (every
// word the entries' continuations hold, with the same rule: the start, TN, H,
// the unit roundoff, the T passed within the last step, MAXORD, the matrix type
// INFO(5) and INFO(6) give, ML, MU, orders, NS, the matrix state, counters,
// pivots of the factors the next step may reuse). A restored FMU state is held
// to it before it is used.
int dasslHistoryMisfit(const DasslContinuation &c);
// ODASSL's (c.neqt equations in c.neq unknowns; RPDAC1 keeps its HMAX in c.hmax):
// 0 or 28, 32, 33 as above; 28 also for pivots of the factors of G1 and of the
// Schur complement the next step may reuse, and for the scaled rows of INFO(12).
int odasslHistoryMisfit(const DasslContinuation &c);
