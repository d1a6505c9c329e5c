// GRK4T (method 7, entry RPDOR1): the Rosenbrock method of Kaps and Rentrop. The
// entry is declared with the calling convention (integrators/integrator_api.h);
// this header gives the driver its work-array lengths.
#pragma once
#include "integrators/integrator_api.h"

WorkLengths grk4tWorkLengths(const MethodSizes &sizes);
// What a continuation counts on from IDUM: attempts, evaluations, Jacobians,
// factorizations, rejections and cut steps from 0, the rejections some of the
// attempts (28), in an IDUM of the fixed words' length (33). 0 when they fit.
int grk4tHistoryMisfit(const fint *idum, fint lidum);
