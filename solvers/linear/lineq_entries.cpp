// The entries of generated code around the dense factor-solve cores: lineqSolve
// and its short forms with the singular-system report, the LINPACK-based solve
// with a singularity message, and the small helpers of the generated equations.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/driver_internal.h"
#include "runtime/c_locale.h"
#include "runtime/message_printers.h"
#include "runtime/messages.h"
#include "solvers/linear/lineq_internal.h"
#include "solvers/linear/lineq_solve.h"
#include "solvers/linear/linpack.h"

namespace linear {

bool argumentsValid(const char *entry, const fint *n, const fint *lda, bool pointersPresent) {
  if (pointersPresent && n != nullptr && lda != nullptr && *n >= 0 && *lda >= (*n > 1 ? *n : 1)) return true;
  char line[160];
  locSprintf(line, "... Invalid arguments of the linear system solver %s: n = %d, lda = %d", entry,
             n != nullptr ? *n : -1, lda != nullptr ? *lda : -1);
  dsprt_(kMessageWarning, line);
  return false;
}

SystemLabel systemLabel(const char *systemName, const fint *systemNumber) {
  SystemLabel label{};
  if (systemName != nullptr)
    locSprintf(label.text, "%.50s", systemName);
  else if (systemNumber != nullptr)
    locSprintf(label.text, "%d", *systemNumber);
  else
    locSprintf(label.text, "?");
  return label;
}

bool toleranceValid(const char *entry, const double *tol) {
  if (*tol >= 0.0) return true;
  char line[160];
  locSprintf(line, "... Invalid arguments of the linear system solver %s: tol = %g", entry, *tol);
  dsprt_(kMessageWarning, line);
  return false;
}

bool strictLinearTests() { return driver::modelIntegerOptionOf(26) != 0; }

void printSystemLine(const char *systemName, const fint *systemNumber, bool plain) {
  if (systemName != nullptr) {
    char line[120];
    locSprintf(line, plain ? "   linear system of equations: %.50s" : "...    Linear system of equations: %.50s",
               systemName);
    dsprt_(kMessageWarning, line);
    return;
  }
  const char *text = plain ? "   linear system of equations number = " : "...    Linear system of equations number = ";
  const fint number = systemNumber != nullptr ? *systemNumber : 0;
  dsprti_(kMessageWarning, text, &number, static_cast<ftnlen>(std::strlen(text)));
}

}  // namespace linear

namespace {

using namespace linear;

void printText(const char *text) { dsprt_(kMessageWarning, text); }

void printReal(const char *text, double value) {
  dsprtr_(kMessageWarning, text, &value, static_cast<ftnlen>(std::strlen(text)));
}

// The singular-system report of lineqSolve (result 1 accepted, 2 rejected).
void reportSingular(fint result, double time, const fint *systemNumber, const char *systemName, fint n,
                    const double *x, const fint *marks, const char *const *names) {
  printReal(result == kLineqMinimumNorm ? "... System of equations is singular at Time = "
                                        : "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = ",
            time);
  printSystemLine(systemName, systemNumber, false);
  if (names != nullptr) {
    printText("... Variables which cannot be uniquely computed:");
    for (fint i = 0; i < n; ++i) {
      if (marks[i] == 0) continue;
      const char *name = names[i] != nullptr ? names[i] : "";
      char line[160];
      locSprintf(line, "%.140s%s = ", name, std::strlen(name) > 140 ? "..." : "");
      printReal(line, x[i]);
    }
  } else {
    printText("...    Variables X(i) which cannot be uniquely computed:");
    const char *text = "...     ";
    for (fint i = 0; i < n; ++i) {
      if (marks[i] == 0) continue;
      const fint index = i + 1;
      dsprti0_(text, &index, static_cast<ftnlen>(std::strlen(text)));
    }
  }
  printText(result == kLineqMinimumNorm ? "... Simulation continues with minimum norm solution."
                                        : "... NOT ACCEPTING SINCE TOO LARGE RESDIUAL");
}

void reportSingularCond(double rcond) {
  printText("--- Error in Qorvex model:");
  printText("---    System of equations is singular.");
  printReal("---   Condition number = ", rcond);
}

}  // namespace

void lineqSolve(const fint *systemNumber, const fint *job, const double *A, const fint *lda, const fint *n,
                double *b, const double *x0, const double *time, const fint *printFlag, const fint *options,
                double *work, fint *iwork, fint *state, const char *const *names, fint *error,
                const fint *relax, const double *residualScale, const char *systemName) {
  if (error == nullptr) return;
  *error = 0;
  const bool present = job != nullptr && A != nullptr && b != nullptr && work != nullptr && iwork != nullptr &&
                       state != nullptr;
  if (!argumentsValid("lineqSolve", n, lda, present)) {
    *error = 1;
    return;
  }
  double tol = strictLinearTests() ? kLineqToleranceStrict : kLineqTolerance;
  if (relax != nullptr && relax[0] != 0) tol *= kLineqRelaxFactor;
  fint result = kLineqUnique;
  fint *marks = iwork + *n + 1;
  lineqFactorSolve(job, A, lda, n, b, x0, &tol, iwork, work, marks, state, &result, systemNumber, names, relax,
                   residualScale, systemName);
  const double t = time != nullptr ? *time : 0.0;
  if (result == kLineqMinimumNorm) {
    if (printFlag != nullptr && *printFlag == 1 && options != nullptr && (*options & 0x1000) != 0)
      reportSingular(result, t, systemNumber, systemName, *n, b, marks, names);
  } else if (result == kLineqRejected) {
    reportSingular(result, t, systemNumber, systemName, *n, b, marks, names);
    *error = 1;
  }
}

void lineqSolveA(const fint *systemNumber, const fint *job, const double *A, const fint *lda, const fint *n,
                 double *b, const double *time, const fint *printFlag, const fint *options, double *work,
                 fint *iwork, fint *state, fint *error) {
  lineqSolve(systemNumber, job, A, lda, n, b, nullptr, time, printFlag, options, work, iwork, state, nullptr,
             error, nullptr, nullptr, nullptr);
}

void lineqSolveNamed(const fint *systemNumber, const fint *job, const double *A, const fint *lda,
                     const fint *n, double *b, const double *time, const fint *printFlag, const fint *options,
                     double *work, fint *iwork, fint *state, const char *const *names, fint *error) {
  lineqSolve(systemNumber, job, A, lda, n, b, nullptr, time, printFlag, options, work, iwork, state, names,
             error, nullptr, nullptr, nullptr);
}

void lineqSolveRelaxed(const fint *systemNumber, const fint *job, const double *A, const fint *lda,
                       const fint *n, double *b, const double *time, const fint *printFlag,
                       const fint *options, double *work, fint *iwork, fint *state, const char *const *names,
                       fint *error, const fint *relax) {
  lineqSolve(systemNumber, job, A, lda, n, b, nullptr, time, printFlag, options, work, iwork, state, names,
             error, relax, nullptr, nullptr);
}

void lineqSolveCond(double *A, const fint *lda, const fint *n, double *b, double *z, fint *pivots,
                    fint *error) {
  if (error == nullptr) return;
  *error = 0;
  const bool present = A != nullptr && b != nullptr && z != nullptr && pivots != nullptr;
  if (!argumentsValid("lineqSolveCond", n, lda, present)) {
    *error = 1;
    return;
  }
  if (*n == 0) return;
  // A NaN or infinity in A or b would come back as a "solution" of NaNs: such a
  // system has none, and is reported as a singular one with b unchanged.
  bool finite = true;
  for (fint i = 0; i < *n; ++i) finite = finite && std::isfinite(b[i]);
  for (fint j = 0; j < *n && finite; ++j)
    for (fint i = 0; i < *n; ++i) finite = finite && std::isfinite(A[i + static_cast<long>(j) * *lda]);
  double rcond = 0.0;
  dgeco(A, const_cast<fint *>(lda), const_cast<fint *>(n), pivots, &rcond, z);
  // Equal to 1 in double arithmetic: rcond up to about 1.1e-14 (NaN included).
  if (!finite || !(rcond * 0.01 + 1.0 > 1.0)) {
    reportSingularCond(rcond);
    *error = 1;
    return;
  }
  // A finite system whose solution lies beyond the doubles has none either:
  // reported the same way, b restored (z, dgeco's work, is free now).
  for (fint i = 0; i < *n; ++i) z[i] = b[i];
  fint job = 0;
  dgesl(A, const_cast<fint *>(lda), const_cast<fint *>(n), pivots, b, &job);
  bool solved = true;
  for (fint i = 0; i < *n; ++i) solved = solved && std::isfinite(b[i]);
  if (!solved) {
    for (fint i = 0; i < *n; ++i) b[i] = z[i];
    reportSingularCond(rcond);
    *error = 1;
  }
}

void lineqClear(double *A, const fint *lda, const fint *n, double *b, fint *error) {
  if (error == nullptr) return;
  if (A == nullptr || b == nullptr || lda == nullptr || n == nullptr || *n < 0) {
    argumentsValid("lineqClear", n, lda, false);
    *error = 1;
    return;
  }
  if (*n > *lda) {
    printText("--- Too large matrix. MaxMat in dsmodel needs to be increased.");
    *error = 1;
    return;
  }
  for (fint j = 0; j < *n; ++j)
    for (fint i = 0; i < *n; ++i) A[i + static_cast<long>(j) * *lda] = 0.0;
  for (fint i = 0; i < *n; ++i) b[i] = 0.0;
  *error = 0;
}

int lineqNoop() { return 0; }
