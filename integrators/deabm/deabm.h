// DEABM (method 1, entry RPDOA1): the Adams PECE method of Shampine and Gordon.
// The entry is declared with the calling convention (integrators/integrator_api.h);
// this header gives the driver its work-array lengths, and whether work arrays
// still hold a history a continuation can take up.
#pragma once
#include "integrators/integrator_api.h"

WorkLengths deabmWorkLengths(const MethodSizes &sizes);

// Whether IDUM (lidum words, IDUM(k) at idum[k - 1]) and DUM (ldum reals) hold
// a history a continuation (INFO(1) = 1) of neq equations at T can take up: 0
// when they do, else the entry's input error: 33 IDUM shorter than the layout
// (no word is read then), 32 DUM shorter, 28 a word out of its range: INIT, the
// orders, the count of constant steps, the coefficient positions and counters,
// and once the start is made the unit roundoffs, TI, H the way of the
// integration, and T within the last step. The entry's continuations and the
// check of a restored FMU state apply it alike.
int deabmHistoryMisfit(fint neq, const fint *idum, fint lidum, const double *dum, fint ldum,
                       double t);
