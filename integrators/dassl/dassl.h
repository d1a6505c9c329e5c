// The DASSL family: DASSL (method 8, entries RPDAA1/RPDAB1), ODASSL (method 9,
// RPDAC1/RPDAR1) and IDASSL (method 15, RPDAI1). The entries are declared with
// the calling convention (integrators/integrator_api.h); this header gives what
// the driver needs besides: each method's work-array lengths, and whether work
// arrays still hold a history a continuation can take up.
#pragma once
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

// What a continuation of RPDAA1, RPDAB1 or RPDAI1 lays out besides the words of
// its work arrays.
struct DasslHistoryLayout {
  fint neq = 0;
  fint ng = 0;                   // RPDAB1's crossing functions
  bool roots = false;            // RPDAB1's layout (also with NG = 0)
  bool idassl = false;           // RPDAI1's layout
  bool inlineCorrector = false;  // RPDAI1 in inline mode: the model's code corrects
  bool sparse = false;           // a sparse solver holds a dense iteration matrix
  bool grouped = false;          // the model has column groups for NEQ columns
};
// Whether IDUM (lidum words, IDUM(k) at idum[k - 1]) and a DUM of ldum reals still
// hold a history this layout can continue: 0 when they do, else the entry's input
// error: 33 IDUM shorter than the layout (no word is read then), 28 a word out of
// its range (MAXORD, matrix type, ML, MU, matrix size, orders, NS, the pivots of
// the factors the next step may reuse), 32 DUM shorter than the layout the words
// give. The words can only come from outside with a restored FMU state: the state
// checks hold a state with it once, when it is restored; the entries'
// continuations check only that the arrays they are passed still hold the layout.
int dasslHistoryMisfit(const DasslHistoryLayout &layout, const fint *idum, fint lidum,
                       fint ldum);
// ODASSL's: neqt equations in neq unknowns, RPDAR1's layout (roots) with ng
// crossing functions, INFO(1..25) in info (the rows INFO(12) scales). 0 or 28, 32,
// 33 as above; 28 also for pivots of the factors of G1 and of the Schur complement
// the next step may reuse.
int odasslHistoryMisfit(fint neqt, fint neq, fint ng, bool roots, const fint *info,
                        const fint *idum, fint lidum, fint ldum);
