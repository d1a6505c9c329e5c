// The words a continuation of the DASSL family takes up from its work arrays, and
// the one rule that holds them to what the method leaves there: the entries'
// continuations apply it, and so does the check of a restored FMU state
// (dasslHistoryMisfit, odasslHistoryMisfit), so that a state that passes one
// passes the other. Out of range, a word sends the interpolation or the next step
// past the arrays, never moves T, or gives a result far from the solution.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

#include "integrators/dassl/dassl.h"
#include "integrators/dassl/dassl_internal.h"

namespace dassl {

// Reals of the iteration matrix: NEQ by NEQ, or the band's 2 ML + MU + 1 rows.
inline int64_t matrixReals(fint neq, bool banded, fint ml, fint mu) {
  if (banded) return static_cast<int64_t>(2 * ml + mu + 1) * neq;
  return static_cast<int64_t>(neq) * neq;
}
// Reals of DUM that RPDAA1 (RPDAB1 with roots, NG crossing functions) lays out
// for MAXORD and the matrix: dense (none when a sparse solver holds it) or
// banded, formed by differences or from the Jacobian routine.
inline int64_t realWork(fint neq, fint maxord, fint ng, bool roots, bool banded, fint ml,
                        fint mu, bool differenced, bool sparse, bool grouped) {
  int64_t n = (roots ? kRootBase + 3 * static_cast<int64_t>(ng) : int64_t{kPlainBase}) +
              static_cast<int64_t>(maxord + 4) * neq;
  if (banded) {
    n += matrixReals(neq, true, ml, mu);
    // The band formed by differences saves the perturbed columns behind it.
    if (differenced) n += 2 * (static_cast<int64_t>(neq) / (ml + mu + 1) + 1);
  } else if (!sparse) {
    n += matrixReals(neq, false, 0, 0);
  }
  // Grouped differences save the perturbed columns' values behind the matrix.
  if (!banded && differenced && grouped) n += neq;
  return n;
}
// RPDAI1's: RPDAA1's for the same matrix (never dropped, no groups) and the
// inline exchange area of 5 NEQ + 1 reals.
inline int64_t idasslRealWork(fint neq, fint maxord, bool banded, fint ml, fint mu,
                              bool differenced) {
  return realWork(neq, maxord, 0, false, banded, ml, mu, differenced, false, false) +
         5 * static_cast<int64_t>(neq) + 1;
}
// The reals a continuation c lays out for MAXORD and the matrix type (ML and MU
// from its IDUM).
inline int64_t layoutReals(const DasslContinuation &c, fint maxord, fint type) {
  const bool banded = type == 4 || type == 5, differenced = type == 2 || type == 5;
  const fint ml = c.idum[kMl - 1], mu = c.idum[kMu - 1];
  if (c.idassl) return idasslRealWork(c.neq, maxord, banded, ml, mu, differenced);
  return realWork(c.neq, maxord, c.ng, c.roots, banded, ml, mu, differenced,
                  !banded && c.sparse, differenced && !banded && c.grouped != nullptr &&
                                           c.grouped(c.neq));
}

// The iteration-matrix type a first call derives from INFO(5) and INFO(6): 1
// dense and 4 banded from the Jacobian routine, which must be passed for them,
// 2 and 5 by differences otherwise.
inline fint derivedMatrixType(const fint *info, bool jacobian) {
  const bool banded = info[kInfoBanded - 1] == 1;
  const bool analytic = jacobian && info[kInfoAnalyticJac - 1] == 1;
  return banded ? (analytic ? 4 : 5) : (analytic ? 1 : 2);
}

// Whether T, outside the last step, lies where a call leaves it all the same:
// ahead of TN within the stop-time allowance, the window of the TSTOP test, 100
// unit roundoffs of |TN| + |H| (a call reports TSTOP with TN that far short of
// it; states of builds whose test had no more than that stay accepted), or
// behind the step's start TN - |PSI(1)| by no more than that step's rounding.
[[gnu::cold]] bool timeAllowed(double tn, double t, double h, double last);

// The words of time and step every continuation call reads before it decides
// anything (the orders are held with MAXORD, the step words below are read by
// steps only):
// - a start in these arrays: DUM(10) exactly 1;
// - the unit roundoff DUM(9) exactly 1e-14;
// - TN (DUM(4)) and H (DUM(3)) finite, H a normal double that moves TN (as
//   DOPRI's rule holds its step: with a smaller one the steps never reach
//   TOUT, and the corrector fails on the first that needs it);
// - once a step was taken, H the way of the last step PSI(1) (DUM(29)), finite,
//   and at most twice as long (a step at most doubles the next one);
// - the T the call is passed where the last call left it: TN, or within the last
//   step, TN - |PSI(1)| to TN the way of the integration, widened by what the
//   method allows there (timeAllowed): the stop-time allowance, within which a
//   call reports TSTOP with TN short of it, and the rounding of the step's start.
inline bool timeWordsKept(const double *dum, const fint *idum, double t) {
  const Vec1<const double> DUM{dum};
  constexpr double kLargest = std::numeric_limits<double>::max();
  // Every continuation passes here: each test a comparison and a branch the
  // method's own words always take the same way, no more of them than it takes.
  if (DUM(kStarted) != 1.0 || DUM(kUround) != kUnitRoundoff) return false;
  const double tn = DUM(kTn), h = DUM(kH), psi = DUM(kPsi);
  const double hSize = std::fabs(h), last = std::fabs(psi);
  if (!(hSize >= std::numeric_limits<double>::min())) return false;
  if (idum[kSteps - 1] != 0) {
    // H the way of PSI(1) and at most twice as long, PSI(1) finite: so H is.
    if (std::signbit(h) != std::signbit(psi) || !(0.5 * hSize <= last) || !(last <= kLargest))
      return false;
  } else if (!(hSize <= kLargest)) {
    return false;
  }
  // TN finite and moved by H; T within [TN - |PSI(1)|, TN] the way of H (NaN
  // fails).
  if (!(std::fabs(tn) <= kLargest) || tn + h == tn) return false;
  const double behind = std::copysign(1.0, h) * (tn - t);
  return (behind >= 0.0 && behind <= last) || timeAllowed(tn, t, h, last);
}

// The orders K and KOLD (IDUM(7), IDUM(8)) within 0..5, whatever MAXORD is.
inline bool ordersKept(const fint *idum) {
  return static_cast<uint32_t>(idum[kOrder - 1]) <= 5u &&
         static_cast<uint32_t>(idum[kOrderOld - 1]) <= 5u;
}

// The words only the steps read: the matrix state (IDUM(jcalcSlot)) -1..1, the
// phase (IDUM(phaseSlot)) 0 or 1, KOLD within 0..MAXORD, NS within 0..MAXORD + 2,
// K within 1..MAXORD once a step was taken, the counters IDUM(10..15) from 0
// with the steps at the call's start not above the steps, and the last step
// size HOLD (DUM(7)) finite.
bool stepWordsKept(const double *dum, const fint *idum, int jcalcSlot, int phaseSlot);

// Whether the words every continuation call of RPDAA1, RPDAB1 or RPDAI1 reads fit
// (dasslCallMisfit tells which does not): all at once, in the order that costs
// least, since every continuation passes here.
inline bool dasslCallWordsFit(const DasslContinuation &c) {
  const fint neq = c.neq;
  if (neq < 1 || (c.roots && c.ng < 0) || static_cast<int64_t>(neq) + 20 > c.lidum ||
      c.ldum <= kPlainBase)
    return false;
  const Vec1<const fint> IDUM{c.idum}, INFO{c.info};
  const fint type = IDUM(kMatrixType), maxord = IDUM(kMaxord);
  // MAXORD in 1..5 and the orders within it, each in one unsigned comparison.
  if (static_cast<uint32_t>(maxord) - 1u >= 5u ||
      static_cast<uint32_t>(IDUM(kOrder)) > static_cast<uint32_t>(maxord) ||
      static_cast<uint32_t>(IDUM(kOrderOld)) > static_cast<uint32_t>(maxord) ||
      type != derivedMatrixType(c.info, c.jacobian) ||
      (INFO(kInfoHmax) == 1 && !(c.dum[kHmax - 1] > 0.0)))
    return false;
  if (type >= 4 && (static_cast<uint32_t>(IDUM(kMl)) >= static_cast<uint32_t>(neq) ||
                    static_cast<uint32_t>(IDUM(kMu)) >= static_cast<uint32_t>(neq)))
    return false;
  return timeWordsKept(c.dum, c.idum, c.t) && layoutReals(c, maxord, type) <= c.ldum;
}

// Which word a continuation of RPDAA1, RPDAB1 or RPDAI1 reads on every call
// does not fit, in the entry's order of its messages: 0 when all fit, else 28
// (NEQ or NG out of range), 33 (LIDUM), 32 (LDUM), 28 (the start, the time and
// step words, K or KOLD beyond 5, the matrix type INFO(5) and INFO(6) give,
// HMAX where INFO(7) bounds the step), 3 (MAXORD, or one below the orders of
// the history), 16 or 17 (ML, MU of a band) and 32 (the layout the words give).
int dasslCallMisfit(const DasslContinuation &c);
// Before the first step of a continuation: the step words, the matrix size as
// laid out, RPDAB1's crossing-function count from 0 and the pivots the next
// solve takes with kept factors.
bool dasslStepsFit(const DasslContinuation &c);

// ODASSL's (c.neqt equations in c.neq unknowns; RPDAC1 keeps HMAX in c.hmax),
// in RPDAC1's and RPDAR1's order: 28 (NEQT, NEQ, NG), 33, 32, 28 (the start, the
// time words, HMAX), 3 (MAXORD), 16 or 17 (INFO(12)'s scaled rows), 32 (layout).
int odasslCallMisfit(const DasslContinuation &c);
// Before the first step: the step words, RPDAR1's crossing-function count and
// the pivots of the kept factors of G1 and of the Schur complement.
bool odasslStepsFit(const DasslContinuation &c);

}  // namespace dassl
