// Shared pieces of the dense linear-system entries: argument checks with their
// report, the label of a system in component messages, and the model option that
// tightens the tests. Internal to solvers/linear.
#pragma once
#include "runtime/ds_types.h"

namespace linear {

// True when the arguments shared by every dense entry are usable: the listed
// pointers non-null, n >= 0 and lda >= max(1, n). Otherwise prints
// "... Invalid arguments of the linear system solver <entry>: n = <n>, lda = <lda>"
// at level 1 and returns false.
bool argumentsValid(const char *entry, const fint *n, const fint *lda, bool pointersPresent);

// True when the tolerance of a factor-solve core is a number >= 0 (a NaN would
// judge no column dependent). Otherwise prints "... Invalid arguments of the
// linear system solver <entry>: tol = <tol>" at level 1 and returns false.
bool toleranceValid(const char *entry, const double *tol);

// The text a component message shows for the system: its name (cut to 50
// characters by the messages), else its number, else "?".
struct SystemLabel {
  char text[64];
};
SystemLabel systemLabel(const char *systemName, const fint *systemNumber);

// The model's integer option 26 (0 when the model interface does not have it).
bool strictLinearTests();

// "...    Linear system of equations: <name>" or "...    Linear system of equations
// number = <number>" at level 1 (lower case without dots when plain is set: the
// rejected-system report of the reverse-communication solver).
void printSystemLine(const char *systemName, const fint *systemNumber, bool plain);

}  // namespace linear
