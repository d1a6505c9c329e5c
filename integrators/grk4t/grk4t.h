// GRK4T (method 7, entry RPDOR1): the Rosenbrock method of Kaps and Rentrop. The
// entry is declared with the calling convention (integrators/integrator_api.h);
// this header gives the driver its work-array lengths.
#pragma once
#include "integrators/integrator_api.h"

WorkLengths grk4tWorkLengths(const MethodSizes &sizes);
// What a continuation at T takes up from the work arrays: the started mark; the
// attempts, evaluations, Jacobians, factorizations, rejections and cut steps
// from 0, the rejections some of the attempts; the direction +1 or -1, the
// proposed step a number on its side (0 before the first step); and a saved
// state's time a number not ahead of T (28), in an IDUM of the fixed words'
// length (33) and a DUM of its fixed words (32). 0 when they fit. The entry's
// continuations and the check of a restored state apply it alike.
int grk4tHistoryMisfit(const fint *idum, fint lidum, const double *dum, fint ldum, double t);
