// DEABM (method 1, entry RPDOA1): the Adams PECE method of Shampine and Gordon.
// The entry is declared with the calling convention (integrators/integrator_api.h);
// this header gives the driver its work-array lengths, and whether work arrays
// still hold a history a continuation can take up.
#pragma once
#include "integrators/integrator_api.h"

WorkLengths deabmWorkLengths(const MethodSizes &sizes);

// Whether IDUM (lidum words, IDUM(k) at idum[k - 1]) and a DUM of ldum reals hold
// a history a continuation (INFO(1) = 1) of neq equations can take up: 0 when they
// do, else the entry's input error: 33 IDUM shorter than the layout (no word is
// read then), 32 DUM shorter, 28 a word out of its range (the orders, the count
// of constant steps and the coefficient positions the next step and the
// interpolation index with). The words can only come from outside with a
// restored FMU state: the state checks hold a state with it once, when it is
// restored; the entry's continuations take the words as the method wrote them.
int deabmHistoryMisfit(fint neq, const fint *idum, fint lidum, fint ldum);
