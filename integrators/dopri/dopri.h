// The Dormand-Prince family: DOPRI5 (method 5, entry RPDOL1) and DOPRI8 (method 6,
// RPDOM1). The entries are declared with the calling convention
// (integrators/integrator_api.h); this header gives the driver their work-array
// lengths and says what each entry requires.
#pragma once
#include <cstdint>

#include "integrators/integrator_api.h"

// What the driver allocates for either method: 12 NX + 3 reals and 6 ints, more
// than each layout needs (below).
WorkLengths dopri5WorkLengths(const MethodSizes &sizes);
// What a continuation at T takes up: from IDUM the evaluations and the close
// outputs from 0 and, once a starting step was chosen, the kept step H (DUM(NEQ
// + 1), taken the way the continuation goes) finite and moving T (28), in an
// IDUM of the layout's length (33). 0 when they fit. The entries' continuations
// and the check of a restored state apply it alike.
int dopriHistoryMisfit(const fint *idum, fint lidum, double t, double h);
WorkLengths dopri8WorkLengths(const MethodSizes &sizes);

// What the entries check for n states: (m + 1) n + 4 reals, with m = 5 stage
// arrays for DOPRI5 and 7 for DOPRI8, and 6 ints. Shorter arrays are refused
// (messages 4 and 5), so an entry called directly never reads past its arrays.
WorkLengths dopri5RequiredLengths(int64_t n);
WorkLengths dopri8RequiredLengths(int64_t n);
