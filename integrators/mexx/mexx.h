// MEXX (method 10, entry RPDAM1): extrapolation of the half-explicit midpoint rule
// for mechanical systems in HDAE form (states, multipliers, index-2 constraints
// and invariants). The entry is declared with the calling convention
// (integrators/integrator_api.h); this header gives the driver its work-array
// lengths, the entry's own minimum, and whether a history can be continued.
#pragma once
#include "integrators/integrator_api.h"
#include "integrators/mexx/mexx_state.h"

// The driver's lengths of method 10: its formula over the HDAE parts F1, F4, F5
// and the order bound, and never less than the entry needs.
WorkLengths mexxWorkLengths(const MethodSizes &sizes);

// Extrapolation columns for INFO(9) and IINFO(3): 12, or min(12, max(2,
// IINFO(3) / 2)), raised to 4 so that the order control (at least 3 columns
// planned, one more tried) stays inside the table.
fint mexxColumns(fint maxordGiven, fint maxord);
// Minimum real work length for np states, nl multipliers, ni invariants and km
// columns: km (nl + 2 np) + ntot^2 + (nl + ni) np + nl^2 + np + 4 ntot + 1 with
// ntot = np + nl + ni. The integer length is ntot.
fint mexxRealWorkLength(fint np, fint nl, fint ni, fint km);

// Whether the instance's MEXX words (`state`), IDUM (lidum words) and a DUM of
// ldum reals still hold a history a continuation (INFO(1) = 1) of np states, nl
// multipliers and ni invariants can take up: 0 when they do, else 28 a layout of
// other dimensions, columns or planned order, or kept multiplier factors whose
// pivots leave the nl rows; 33 IDUM, 32 DUM shorter than the layout (reported by
// the entry as its length errors 5 and 4). The state checks hold a restored FMU
// state with it; the entry's continuations check the layout and the pivots.
int mexxHistoryMisfit(const MexxState &state, fint np, fint nl, fint ni, const fint *idum,
                      fint lidum, fint ldum);
