// The layout of the work arrays of DASSL (RPDAA1, RPDAB1) and IDASSL (RPDAI1),
// their lengths as the entries check them and as the driver allocates them, and
// the rule a continuation's kept words are held to (dassl_kept.h), which the
// entries and the check of a restored FMU state share.
#include "integrators/dassl/dassl_kept.h"

#include "integrators/common/lengths.h"
#include "integrators/common/time_rounding.h"
#include "solvers/linear/linpack.h"

namespace dassl {

namespace {

// Each range as one unsigned comparison of the distance from its lowest value.
bool within(fint v, fint low, fint high) {
  return static_cast<uint32_t>(v) - static_cast<uint32_t>(low) <=
         static_cast<uint32_t>(high) - static_cast<uint32_t>(low);
}

}  // namespace

bool timeAllowed(double tn, double t, double h, double last) {
  if (!std::isfinite(t)) return false;
  const double direction = std::copysign(1.0, h);
  if (direction * (tn - t) < 0.0)
    return std::fabs(tn - t) <= 100.0 * kUnitRoundoff * (std::fabs(tn) + std::fabs(h));
  // The start of the last step, TN less its length, rounds by up to a spacing of
  // doubles at TN.
  return common::withinStepRounding(tn - direction * last, t, h, 100.0 * kUnitRoundoff);
}

bool stepWordsKept(const double *dum, const fint *idum, int jcalcSlot, int phaseSlot) {
  const Vec1<const fint> IDUM{idum};
  const fint maxord = IDUM(kMaxord);
  const bool fit = within(IDUM(kOrderOld), 0, maxord) & within(IDUM(kNs), 0, maxord + 2) &
                   within(IDUM(jcalcSlot), -1, 1) & within(IDUM(phaseSlot), 0, 1) &
                   (IDUM(kSteps) == 0 || within(IDUM(kOrder), 1, maxord)) &
                   dasslCountersFit(idum);
  return fit && std::fabs(dum[kHold - 1]) <= std::numeric_limits<double>::max();
}

int dasslCallMisfit(const DasslContinuation &c) {
  if (dasslCallWordsFit(c)) return 0;
  // One does not fit: which, in the entry's order of its messages.
  const fint neq = c.neq;
  if (neq < 1 || (c.roots && c.ng < 0)) return 28;
  if (static_cast<int64_t>(neq) + 20 > c.lidum) return 33;
  if (c.ldum <= kPlainBase) return 32;
  const Vec1<const fint> IDUM{c.idum}, INFO{c.info};
  const fint type = IDUM(kMatrixType), maxord = IDUM(kMaxord);
  if (!timeWordsKept(c.dum, c.idum, c.t) || !ordersKept(c.idum) ||
      type != derivedMatrixType(c.info, c.jacobian) ||
      (INFO(kInfoHmax) == 1 && !(c.dum[kHmax - 1] > 0.0)))
    return 28;
  // The history reached its orders under the first call's MAXORD: below them the
  // matrix would be laid over its higher differences.
  if (static_cast<uint32_t>(maxord) - 1u >= 5u || IDUM(kOrder) > maxord ||
      IDUM(kOrderOld) > maxord)
    return 3;
  if (type >= 4) {
    const fint ml = IDUM(kMl), mu = IDUM(kMu);
    if (ml < 0 || ml >= neq) return 16;
    if (mu < 0 || mu >= neq) return 17;
  }
  return layoutReals(c, maxord, type) > c.ldum ? 32 : 28;
}

bool dasslStepsFit(const DasslContinuation &c) {
  const Vec1<const fint> IDUM{c.idum};
  const fint type = IDUM(kMatrixType);
  const bool banded = type == 4 || type == 5, sparse = !banded && c.sparse;
  const int64_t matrix = sparse ? 0 : matrixReals(c.neq, banded, IDUM(kMl), IDUM(kMu));
  return IDUM(c.roots ? kRootMatrixSize : kPlainMatrixSize) == common::clampLength(matrix) &&
         (!c.roots || IDUM(kCrossingEvals) >= 0) &&
         stepWordsKept(c.dum, c.idum, kJcalc, kPhase) &&
         // The next step solves with the factors of an earlier one unless the
         // integration starts again (no step yet) or a new matrix is due; each
         // pivot of step k of the factorization is a row k..NEQ.
         (IDUM(kSteps) == 0 || IDUM(kJcalc) == -1 || sparse || c.inlineCorrector ||
          pivotsInRange(IDUM.at(kPivots), c.neq));
}

}  // namespace dassl

using namespace dassl;

int dasslHistoryMisfit(const DasslContinuation &c) {
  const int misfit = dasslCallMisfit(c);
  // The options a first call copied are out of range as any other word here.
  if (misfit == 3 || misfit == 16 || misfit == 17) return 28;
  if (misfit != 0) return misfit;
  return dasslStepsFit(c) ? 0 : 28;
}

fint dasslRealWorkLength(fint neq, fint maxord, fint ng, bool banded, fint ml, fint mu,
                         bool differenced, bool sparse, bool grouped) {
  return common::clampLength(
      realWork(neq, maxord, ng, ng > 0, banded, ml, mu, differenced, sparse, grouped));
}

fint idasslRealWorkLength(fint neq, fint maxord, bool banded, fint ml, fint mu,
                          bool differenced) {
  return common::clampLength(idasslRealWork(neq, maxord, banded, ml, mu, differenced));
}

fint dasslIntWorkLength(fint neq) { return common::clampLength(static_cast<int64_t>(neq) + 20); }

// The driver's lengths of method 15: NX (NX + MAXORD + 10) + 41, NX more than the
// entry needs.
WorkLengths idasslWorkLengths(const MethodSizes &z) {
  const int64_t maxord = (z.ordmax >= 1 && z.ordmax <= 5) ? z.ordmax : 5;
  return {z.nx * (z.nx + maxord + 10) + 41, z.nx + 20};
}

WorkLengths dasslWorkLengths(const MethodSizes &z) {
  const int64_t maxord = (z.ordmax >= 1 && z.ordmax <= 5) ? z.ordmax : 5;
  const fint neq = static_cast<fint>(z.nx), ng = static_cast<fint>(z.nzmax);
  return {realWork(neq, static_cast<fint>(maxord), ng, ng > 0, false, 0, 0, true, z.sparse,
                   z.grouped),
          static_cast<int64_t>(z.nx) + 20};
}
