// The ODEPACK family: LSODE with Adams (method 2, LSODE1) or BDF formulas (method 3,
// LSODE2), entry RPDOB1, and LSODAR with method switching and root finding
// (method 4, RPDOC1). The entries are declared with the calling convention
// (integrators/integrator_api.h); this header gives the driver their work-array
// lengths (exactly what the entries check), what it may mark in them, and
// whether they still hold a history a continuation can take up.
#pragma once
#include "integrators/integrator_api.h"
#include "integrators/odepack/odepack_state.h"

WorkLengths lsode1WorkLengths(const MethodSizes &sizes);
WorkLengths lsode2WorkLengths(const MethodSizes &sizes);
WorkLengths lsodarWorkLengths(const MethodSizes &sizes);

// DUM slot (1-based) of the stop time, which both entries read from RINFO(1) at
// every call when INFO(4) = 1.
enum : int { kOdepackDumTstop = 1 };

// The driver's mark at a handled event, in LSODAR's saved state of the instance
// served: the next continuation treats the last call as ended at a root (unless
// it did already) and, with `withTime`, at time t, so that its root search first
// looks just beyond t.
void lsodarMarkRoot(bool withTime, double t);

// Whether the family's words of the instance (`state`), IDUM (lidum words, IDUM(k)
// at idum[k - 1]) and a DUM of ldum reals still hold a history that a
// continuation of neq states with ng crossing functions can take up: LSODAR's
// layout with `lsodar`, its full iteration matrix in an outside solver with
// `sparse`. 0 when they do, else the entry's input error: 28 no history or a word
// out of its range (orders, family, iteration kind, band widths, the pivots of
// the factors the next step may solve with, the positions of the history, the
// vectors and the matrix in DUM), 31 another neq, 33 IDUM shorter than the layout
// (no word of it is read then), 32 DUM shorter than the positions reach. The
// words can only come from outside with a restored FMU state: the state checks
// hold a state with it once, when it is restored; the entries' continuations take
// the words as the method wrote them.
int odepackHistoryMisfit(const OdepackState &state, fint neq, fint ng, bool lsodar, bool sparse,
                         const fint *idum, fint lidum, fint ldum);
