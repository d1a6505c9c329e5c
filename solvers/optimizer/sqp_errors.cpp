// The optimizer's one door to the run-time: its numbered errors go through RPERRT
// (text into the matrix-file message buffer, number into the instance) after the
// traceback hook, and its save area is a field of the current instance.
#include <cstring>

#include "runtime/instance.h"
#include "simulator/simulation_end.h"
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

// Verbatim: users know the texts.
const char *const kSqpErrorTexts[kSqpErrorCount] = {
    "",
    /* 1 */ "Invalide value for MODE",
    /* 2 */ "At least one function has to be minimized",
    /* 3 */ "Working space W is too small",
    "", "", "", "",
    /* 8 */ "Iteration count exceeded",
    "",
    /* 10 */ "Positive directional derivative.",
    /* 11 */ "Division by zero in LDL update.",
    /* 12 */ "Dimension error: M.le.0 or N.le.0",
    /* 13 */ "Iteration count exceeded; more than 3*N iterations",
    /* 14 */ "The matrix AE is singular",
    /* 15 */ "Dimension error: N is less or equal 0",
    /* 16 */ "The inequality constraints are incompatible",
    /* 17 */ "NaN or Inf in the matrix E or the vector F",
    /* 18 */ "NaN or Inf in the bounds XL or XU",
};

int reportError(int number, const char *routine) {
  dstrace_(routine, static_cast<ftnlen>(std::strlen(routine)));
  const char *text = number > 0 && number < kSqpErrorCount ? kSqpErrorTexts[number] : "";
  const fint n = number;
  RPERRT(&n, text, static_cast<int32_t>(std::strlen(text)));
  return 1;
}

int32_t lastError() { return sqpInstance().simulation.lastRperrt; }
void setLastError(int32_t number) { sqpInstance().simulation.lastRperrt = number; }

dsInstance &sqpInstance() { return *dsCurrentRecord(); }
SqpSaveArea &sqpSaveArea() { return sqpInstance().sqp; }

}  // namespace optimizer
