// Whether a snapshot fits an instance before any of it is used. A snapshot read
// from an image comes from outside the library: its check word says only that the
// image is whole, not who made it. Every word of it that the run-time uses as a
// size, count, index, kind, mode, step size, time or grid is held against the
// range the run-time itself produces for the instance it is read into or restored
// into: the model's dimensions, kind and declarations, the vector lengths (as the
// restore will find them), the method with its work arrays and start word, the
// positions and orders the integrators keep (and the times and steps they go on
// from), the model's work vector sections, ring indices, texts that must end,
// the binding's mode word and its match with the initialization flag, the
// experiment as the set-up leaves it, times that are numbers and counters that
// count from 0. Values that only steer a run within those ranges may be anything.
// Addresses are never checked here: none is ever taken from a snapshot (the
// restore keeps the instance's own).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/method_table.h"
#include "fmi/fmi_entry_table.h"
#include "fmi/fmu_state.h"
#include "fmi/fmu_state_internal.h"
#include "integrators/common/lengths.h"
#include "integrators/dassl/dassl.h"
#include "integrators/deabm/deabm.h"
#include "integrators/dopri/dopri.h"
#include "integrators/grk4t/grk4t.h"
#include "integrators/mexx/mexx.h"
#include "integrators/odepack/odepack.h"
#include "integrators/rkfix/rkfix.h"
#include "model/column_groups.h"
#include "model/tarvane_model.h"
#include "runtime/declaration_store.h"
#include "runtime/typed_storage.h"

namespace {

using common::inWork;
using common::within;

template <class T, size_t n>
bool same(const T (&a)[n], const T (&b)[n]) {
  return std::equal(a, a + n, b);
}

// The dimensions the model declared when the instance was made: equal in every
// instance of the model; the working counts within them.
bool dimensionsFit(const dsInstance &s, const dsInstance &live) {
  const DriverSizes &z = s.driver.size, &q = live.driver.size;
  if (z.NXMAX != q.NXMAX || z.NU != q.NU || z.NY != q.NY || z.NZMAX != q.NZMAX || z.NW != q.NW ||
      z.rowLength != q.rowLength || z.inlineLimit != q.inlineLimit ||
      z.columnGroupBase != q.columnGroupBase || !same(z.extra, q.extra) ||
      !same(z.declaredNF, q.declaredNF) || !same(z.further, q.further)) {
    return false;
  }
  if (!within(z.NX, 0, z.NXMAX) || !within(z.NZ, 0, z.NZMAX)) return false;
  int64_t parts = 0;
  for (int k = 0; k < 5; ++k) {
    if (!within(z.NF[k], 0, std::max(z.declaredNF[k], z.NXMAX))) return false;
    parts += std::max(z.declaredNF[k], 0);
  }
  if (!within(z.NEQ, 0, std::max<int64_t>(parts, z.NXMAX))) return false;
  const VelkrunInput &i = s.input, &p = live.input;
  if (i.ndp != p.ndp || i.nip != p.nip || i.nlp != p.nlp || i.np != p.np || i.nx != p.nx ||
      i.nu != p.nu || i.ny != p.ny || i.nw != p.nw || i.ni != p.ni) {
    return false;
  }
  return s.dirac.count == live.dirac.count && s.dirac.nx == live.dirac.nx &&
         within(s.dirac.perturbedImpulse, -1, s.dirac.count - 1);
}

// What the declarations of the model laid down: counts of parameters and signals,
// the block information and the sizes of the vectors the hook-up allocated.
bool declarationsFit(const DsuseState &s, const DsuseState &live) {
  const DsuseParameterState &p = s.parameters, &q = live.parameters;
  if (p.mode != q.mode || p.maxParameters != q.maxParameters || !same(p.required, q.required) ||
      p.declared != q.declared || !same(p.declaredElements, q.declaredElements) ||
      p.maxNdim != q.maxNdim || p.valueCount != q.valueCount ||
      p.intWorkCount != q.intWorkCount || p.logicalCount != q.logicalCount) {
    return false;
  }
  const DsuseSignalState &g = s.signals, &h = live.signals;
  if (g.mode != h.mode || !same(g.declared, h.declared) ||
      !same(g.declaredElements, h.declaredElements) || !same(g.required, h.required) ||
      !same(g.requiredElements, h.requiredElements) || g.totalSignals != h.totalSignals ||
      g.totalElements != h.totalElements || g.tableRows != h.tableRows) {
    return false;
  }
  const DsblockInformation &b = s.block, &c = live.block;
  if (!same(b.DIM, c.DIM) || !same(b.SIG, c.SIG) || b.modelType != c.modelType) return false;
  const DsblockLinks &l = s.links, &m = live.links;
  return l.realWorkSize == m.realWorkSize && l.intWorkSize == m.intWorkSize &&
         l.stringVectorSize == m.stringVectorSize && same(l.signalStorageSize, m.signalStorageSize);
}

// The lengths the snapshot's copies were made with are the ones its counts give.
bool vectorLengthsFit(const FmuStateSnapshot &s) {
  for (int v = 0; v < kFmuStateVectorCount; ++v) {
    const int64_t length = fmuStateVectorLength(s.image, v);
    const uint64_t recorded = s.lengths[fmuStateVectorGroup(v)];
    if (length < 0 || static_cast<uint64_t>(length) != recorded) return false;
    if (s.vectors[v] != nullptr && s.capacity[v] < recorded + 1) return false;
  }
  return true;
}

// ... and the lengths the instance's vectors have when the state is restored: the
// instance's own, and no method work arrays when a state before the initialization
// ends the instance's run. The work arrays of a state of a run are held against an
// instance that is not initialized yet once its restore has initialized it.
bool restoredLengthsFit(const FmuStateSnapshot &s, const dsInstance &live) {
  const bool before = fmuStateBeforeInitialization(s);
  for (int v = 0; v < kFmuStateVectorCount; ++v) {
    const bool work = v == kFmuStateMethodIntegerWork || v == kFmuStateMethodRealWork;
    if (work && !before && live.declarations.initialized == 0) continue;
    const int64_t expected = work && before ? 0 : fmuStateVectorLength(live, v);
    if (expected < 0 || static_cast<uint64_t>(expected) != s.lengths[fmuStateVectorGroup(v)]) {
      return false;
    }
  }
  return true;
}

// The binding's mode word: one its binding can be in (event mode only for an
// importer that instantiated with it), with or without the terminated mark.
bool modeFits(uint32_t saved, const dsInstance &live) {
  const uint32_t mode = saved & ~kFmuModeTerminated;
  const uint32_t accepted = live.fmuState.acceptedModes;
  if (accepted == 0) return mode <= kFmuEventMode;
  return mode < 32 && ((accepted >> mode) & 1u) != 0;
}

// The mode word says where the run stands, as the initialization flag does: before
// the initialization (instantiated, experiment set, initialization mode) or in a
// run (initialized, step or event mode). A run under a mode word from before it
// would be initialized again on its old experiment, and an instance before its
// initialization under a run's mode word would step without one.
bool modeMatchesRun(uint32_t saved, int32_t initialized) {
  const uint32_t mode = saved & ~kFmuModeTerminated;
  const bool run = mode == kFmuInitialized || mode == kFmuStepMode || mode == kFmuEventMode;
  return run == (initialized != 0);
}

// The experiment as the set-up leaves it: finite times and tolerance (the set-up
// refuses others), and the output grid and method the instance was made with (no
// importer sets them). A run's experiment also passed the initialization's
// checks, in the experiment and in the driver's settings made from it: its start
// not after its stop, a positive tolerance. (A state before the initialization
// meets those checks when it is initialized.)
bool experimentFits(const dsInstance &s, const dsInstance &live) {
  const ExperimentRecord &e = s.input.experiment, &f = live.input.experiment;
  if (!std::isfinite(e.StartTime) || !std::isfinite(e.StopTime) || !std::isfinite(e.Tolerance) ||
      e.Increment != f.Increment || e.nInterval != f.nInterval ||
      e.MaxFixedStep != f.MaxFixedStep || e.Algorithm != f.Algorithm) {
    return false;
  }
  if (s.declarations.initialized == 0) return true;
  const DriverSettings &c = s.settings;
  return e.StartTime <= e.StopTime && e.Tolerance > 0 && c.startTime <= c.stopTime &&
         c.tolerance > 0;
}

// A counter of a run counts on from where it stands, from 0, and stops at
// INT32_MAX (countOn): every count from 0 up is one a run can hold.
bool counted(int32_t count) { return count >= 0; }

// The driver's words that steer the run: the model kind of the model, the
// auxiliaries the front end reserves (none in an FMU), times that are numbers,
// counters and indices that count from 0.
bool driverFits(const dsInstance &s, const dsInstance &live) {
  const DriverState &d = s.driver;
  if (d.modelKind != live.driver.modelKind || !within(d.modelKind, 0, 3) ||
      s.dsuse.links.reservedAuxiliaries != live.dsuse.links.reservedAuxiliaries ||
      !within(s.dsuse.links.auxiliariesCopiedOnce, 0, 1) ||
      !within(s.cosim.stopTimeNotEnforced, 0, 1) || !within(s.cosim.stepState, 0, 3)) {
    return false;
  }
  for (double t : {d.T, d.TOUT, d.lastTOUT, d.gridOrigin, d.outputIncrement, d.incrementOrigin,
                   d.lastIncrement, s.cosim.communicationTimeSum}) {
    if (!std::isfinite(t)) return false;
  }
  for (int32_t count : {d.outputPointCount, d.evaluationCount, d.maxOrderUsed, d.stepTotal,
                        d.evaluationTotal, d.jacobianTotal, d.restartTotal, d.timeEventCount,
                        d.inputEventCount, d.stateEventCount, d.stepEventCount, d.eventRowCount,
                        d.normalEvaluationCount, d.performanceEvalMark, d.incrementCount,
                        d.outputIndex, d.stepsPerOutput}) {
    if (!counted(count)) return false;
  }
  // The method's statistics that count: evaluations, crossing evaluations,
  // matrices, factorizations, steps, error-test and convergence failures (the
  // fixed-step methods and DOPRI count in them).
  constexpr int kIinfoFactorizations = 10;  // GRK4T's
  const int statistics[] = {kIinfoEvaluations, kIinfoCrossingEvals, kIinfoJacobians,
                            kIinfoFactorizations, kIinfoSteps, kIinfoErrorFails,
                            kIinfoConvFails};
  for (int slot : statistics) {
    if (!counted(d.IINFO[slot - 1])) return false;
  }
  return std::all_of(d.IDIDcount, d.IDIDcount + kIdidCountSize, counted);
}

// The method an instance integrates with: the experiment's until the
// initialization sets it up (the settings hold the model's default choice before).
int32_t methodOf(const dsInstance &i) {
  return i.declarations.initialized != 0 ? i.settings.algorithm : i.input.experiment.Algorithm;
}

// A state integrates with the instance's own method: no importer can change the
// method of an instance, so a state taken before the initialization carries it
// too (the initialization sets up the method the restored experiment names). A
// state of a run also has the method's table row and the work arrays its set-up
// laid out for this model.
bool methodFits(const dsInstance &s, const dsInstance &live) {
  if (s.input.experiment.Algorithm != live.input.experiment.Algorithm ||
      methodOf(s) != methodOf(live)) {
    return false;
  }
  if (s.declarations.initialized == 0 || live.declarations.initialized == 0) return true;
  const DriverState &d = s.driver, &e = live.driver;
  return same(d.property, e.property) && d.modelKind == e.modelKind &&
         same(d.hdaeControl, e.hdaeControl) && same(d.dimensionRecord, e.dimensionRecord) &&
         d.LDUM == e.LDUM && d.LIDUM == e.LIDUM;
}

// The orders, work-array positions, times and steps the integrators keep in the
// instance record between calls: within their ranges and inside the work arrays while a history is
// kept (a record that holds none is laid out anew by the next start). Held for
// every family, whichever method the state runs: a state never carries words out
// of their range. What the state's own method takes up next is held by its
// family's check below.
bool integratorsFit(const dsInstance &s) {
  const IntegratorState &g = s.integrator;
  const int64_t ldum = s.driver.LDUM, lidum = s.driver.LIDUM, nx = s.driver.size.NXMAX;
  const InlineNewtonState &newton = g.dassl.inlineNewton;
  if (!within(newton.state, 0, 4) || !within(newton.column, 0, nx)) return false;
  // Counts of calls and failures in a row, from 0.
  if (g.deabm.repeatCount < 0 || g.dassl.odassl.singularInRow < 0 ||
      g.dassl.odassl.singularInRowRoots < 0) {
    return false;
  }
  // The counters ODEPACK and MEXX keep in the instance count from 0 (and stop at
  // INT32_MAX), whichever method runs.
  const LsodeCommon &o = g.odepack.lsode;
  const MexxState &m = g.mexx;
  for (int32_t count : {o.NST, o.NFE, o.NJE, o.NSLP, o.ILLIN, o.NTREP, o.NHNIL,
                        g.odepack.root.NGE, m.evaluations, m.jacobians, m.steps, m.rejected,
                        m.failedSubsteps, m.rejectionsInRow}) {
    if (!counted(count)) return false;
  }
  if (o.INIT != 0) {
    const int64_t n = o.N;
    if (!within(n, 1, nx) || o.NYH != o.N || !within(o.MAXORD, 1, 12) ||
        !within(o.NQ, 1, o.MAXORD) || o.L != o.NQ + 1 || !within(o.LMAX, o.L, 13) ||
        !within(o.NQU, 0, 12) || !within(o.METH, 1, 2) || !within(o.MITER, 0, 5) ||
        !within(o.IALTH, 0, 13) ||
        !inWork(o.LYH, n * o.LMAX, ldum) || !inWork(o.LEWT, n, ldum) ||
        !inWork(o.LSAVF, n, ldum) || !inWork(o.LACOR, n, ldum) || !inWork(o.LWM, 0, ldum + 1) ||
        !inWork(o.LIWM, 0, lidum + 1)) {
      return false;
    }
    const LsodarRootCommon &r = g.odepack.root;
    const LsodarSwitchCommon &w = g.odepack.lsodar;
    if (!within(r.NGC, 0, s.driver.size.NZMAX) || !within(r.IMAX, 0, r.NGC) ||
        !within(w.MXORDN, 0, 12) || !within(w.MXORDS, 0, 5) || !within(w.MUSED, 0, 2)) {
      return false;
    }
    if (r.NGC > 0 && (!inWork(r.LG0, r.NGC, ldum) || !inWork(r.LG1, r.NGC, ldum) ||
                      !inWork(r.LGX, r.NGC, ldum))) {
      return false;
    }
    if (g.odepack.LF0 != 0 && !inWork(g.odepack.LF0, n, ldum)) return false;
    // The time the history stands at and the step sizes the next step scales it
    // by: numbers, the next step not 0, the bounds not negative.
    for (double v : {o.TN, o.H, o.HU, o.HOLD, o.HMIN, o.HMXI})
      if (!std::isfinite(v)) return false;
    if (o.H == 0.0 || o.HMIN < 0.0 || o.HMXI < 0.0) return false;
  }
  // MEXX steps by its proposed step within its bound: numbers.
  return m.km == 0 || (within(m.km, 4, kMexxMaxColumns) && within(m.kopt, 0, m.km) &&
                       std::isfinite(m.h) && std::isfinite(m.hmax));
}

// A fixed-step continuation takes its order from IINFO: the stages of that order
// must fit the real work array; on a grid it counts on from the grid point in
// INFO(21), from 0 with room for the next one.
bool fixedStepHistoryFits(const DriverState &d) {
  const int32_t gridPoint = d.INFO[21 - 1];
  if (gridPoint < 0 || gridPoint == INT32_MAX) return false;
  WorkLengths (*const lengths[4])(const MethodSizes &) = {eulerWorkLengths, rkfix2WorkLengths,
                                                          rkfix3WorkLengths, rkfix4WorkLengths};
  const int32_t order = d.IINFO[kIinfoOrder - 1];
  if (!within(order, 1, 4)) return false;
  MethodSizes z{};
  z.nx = d.size.NX;
  return lengths[order - 1](z).real <= d.LDUM;
}

// A continuation (INFO(1) = 1) takes the method's history up from its work arrays
// and its words in the instance: held here, once per restore, by its family's
// check against the layout of the next call. The DASSL family's check is the rule
// its continuations apply on every call, with the T and INFO the driver passes
// next. INFO(1) is one the methods and the driver leave: 0 (start anew), 1
// (continue) or -1 (the last call failed: every entry refuses to go on with
// message 21 until the run starts anew); any other is refused by every entry,
// at every step after it. A state before the initialization, or one whose
// method starts anew or failed, holds no history to take up. Without the
// integer array there is nothing to read (the entry refuses such a
// continuation itself). DOPRI and GRK4T keep nothing that sizes or indexes
// (their layout follows NX, and GRK4T factors anew at every attempt), only
// counters that count on from 0 and the step they go on with.
bool historyFits(const FmuStateSnapshot &s, const dsInstance &live) {
  const dsInstance &i = s.image;
  const DriverState &d = i.driver;
  const DriverSizes &z = d.size;
  const int32_t method = i.settings.algorithm;
  const auto *idum = static_cast<const fint *>(s.vectors[kFmuStateMethodIntegerWork]);
  const auto *dum = static_cast<const double *>(s.vectors[kFmuStateMethodRealWork]);
  if (!within(d.INFO[kInfoStart - 1], -1, 1)) return false;
  if (i.declarations.initialized == 0 || d.INFO[kInfoStart - 1] != 1) return true;
  if (methodIsFixedStep(method)) return fixedStepHistoryFits(d);
  if (idum == nullptr) return true;
  switch (method) {
    case kMethodDeabm:
      return dum != nullptr && deabmHistoryMisfit(z.NX, idum, d.LIDUM, dum, d.LDUM, d.T) == 0;
    case kMethodDopri5:
    case kMethodDopri8: {
      // The kept step follows the derivatives (NX reals) in the real work array.
      if (dum == nullptr || d.LDUM <= z.NX) return false;
      return dopriHistoryMisfit(idum, d.LIDUM, d.T, dum[z.NX]) == 0;
    }
    case kMethodGrk4t:
      return dum != nullptr && grk4tHistoryMisfit(idum, d.LIDUM, dum, d.LDUM, d.T) == 0;
    case kMethodLsode1:
    case kMethodLsode2:
    case kMethodLsodar: {
      // LSODAR's full matrix goes to the instance's sparse solver unless the
      // options ask for a band.
      const bool lsodar = method == kMethodLsodar;
      const bool sparse =
          lsodar && d.INFO[kInfoBanded - 1] != 1 && live.driver.sparseSolver != nullptr;
      return odepackHistoryMisfit(i.integrator.odepack, z.NX, lsodar ? z.NZ : 0, lsodar, sparse,
                                  idum, d.LIDUM, d.LDUM) == 0;
    }
    case kMethodMexx:
      return mexxHistoryMisfit(i.integrator.mexx, d.dimensionRecord[0], d.dimensionRecord[1],
                               d.dimensionRecord[2], idum, d.LIDUM, d.LDUM) == 0;
    case kMethodOdassl:
    case kMethodDassl:
    case kMethodIdassl: {
      // The next call of the integration driver: RPDAB1 and RPDAR1 whenever
      // crossing functions are declared, RPDAI1 with the dimension record and
      // the inline callback, each with the run's T and INFO and the Jacobian
      // routine the driver always passes.
      if (dum == nullptr) return false;
      // The Jacobian routine calls the model's analytic Jacobian: INFO(5) asks
      // for it only where the set-up found one (not for model kind 2).
      const bool modelJacobian = live.driver.analyticJacobian != 0 && live.driver.modelKind != 2;
      if (method != kMethodOdassl && d.INFO[kInfoAnalyticJac - 1] == 1 && !modelJacobian)
        return false;
      DasslContinuation c;
      c.idassl = method == kMethodIdassl;
      c.neq = c.idassl ? d.dimensionRecord[0] : z.NX;
      c.neqt = z.NEQ;
      c.roots = !c.idassl && z.NZMAX > 0;
      c.ng = c.roots ? z.NZ : 0;
      c.inlineCorrector = c.idassl && d.INFO[kInfoInline - 1] == 1;
      c.sparse = live.driver.sparseSolver != nullptr;
      const int32_t base = d.modelKind == 1 ? z.columnGroupBase : 0;
      if (iterationMatrixGrouping(live.model, base, c.neq).groups > 0)
        c.grouped = [](fint) { return true; };
      c.jacobian = true;
      c.hmax = i.integrator.dassl.odassl.hmax;
      c.info = d.INFO;
      c.t = d.T;
      c.dum = dum;
      c.ldum = d.LDUM;
      c.idum = idum;
      c.lidum = d.LIDUM;
      return (method == kMethodOdassl ? odasslHistoryMisfit(c) : dasslHistoryMisfit(c)) == 0;
    }
    default:
      return true;
  }
}

// The model's integer work vector starts with the counts of the sections of its
// real work vector (derivatives, outputs, auxiliaries, crossings): the model's own,
// as the instance has them.
bool sectionsFit(const FmuStateSnapshot &s, const dsInstance &live) {
  const void *copy = s.vectors[kFmuStateModelIntegerWork];
  const int64_t length = s.image.dsuse.links.intWorkSize;
  if (copy == nullptr || length < 4) return true;
  const dsIndex own = live.blockVectors[4];
  if (!dsHasStorage(own) || live.dsuse.links.intWorkSize != length) return false;
  const auto *theirs = static_cast<const int32_t *>(copy);
  const auto *ours = static_cast<const int32_t *>(dsStorageElement(&live, own, sizeof(int32_t)));
  return std::equal(theirs, theirs + 4, ours);
}

// The arrays a snapshot owns through its image and the words that size or index
// them: the Jacobian has the experiment's dimensions, the CPU-time output a place
// among the outputs.
bool ownedArraysFit(const dsInstance &s) {
  const VelkrunInput &i = s.input;
  const JacobianBuffers &j = s.jacobian;
  if ((j.nx != 0 || j.nu != 0 || j.ny != 0) &&
      (j.nx != static_cast<uint64_t>(std::max(i.nx, 0)) ||
       j.nu != static_cast<uint64_t>(std::max(i.nu, 0)) ||
       j.ny != static_cast<uint64_t>(std::max(i.ny, 0)))) {
    return false;
  }
  // Buffers of another length than the instance's are replaced when restored, and
  // read only as far as both reach.
  const CosimState &c = s.cosim;
  if (c.inputDerivativeCount < 0 || !within(c.inputDerivativeOrder, 0, kMaxInputDerivativeOrder) ||
      c.savedOutputCount < 0 || c.stringBufferCount < 0) {
    return false;
  }
  const CpuTimeOutputState &t = s.cpuTime;
  return within(t.declared, 0, 1) && (t.declared == 0 || within(t.index, 0, s.driver.size.NY - 1));
}

// Initial rows: one per declared variable, each of the category and type the
// declaration gave it.
bool rowsFit(const DeclarationStore &s, const DeclarationStore &live) {
  if (s.rowCount != live.rowCount) return false;
  for (int32_t k = 0; k < s.rowCount && s.rows != nullptr && live.rows != nullptr; ++k) {
    const InitialRow &r = s.rows[k], &l = live.rows[k];
    if (r.category != l.category || r.attribute != l.attribute || r.kind > kInitialContinue) {
      return false;
    }
  }
  return true;
}

template <size_t n>
bool ends(const char (&text)[n]) {
  return std::memchr(text, '\0', n) != nullptr;
}

// The model data: its evaluation phase, delay ring indices inside their rings,
// texts that end inside their buffers. What does not fit, or null.
const char *modelDataMisfit(const ModelData &d) {
  if (d.phase != -1 && !within(d.phase, 0, 5)) return "the model's evaluation phase";
  for (const DelayBuffer &b : d.delays) {
    if (b.times == nullptr) continue;
    if (b.size < 1 || !within(b.tail, 0, b.size - 1) || !within(b.head, 0, b.size - 1) ||
        !within(b.cursor, 0, b.size - 1)) {
      return "a delay ring's indices";
    }
  }
  for (const auto &text : d.stringBuffers) {
    if (!ends(text)) return "a text of the model without its end";
  }
  return ends(d.resourcesDirectory) ? nullptr : "a text of the model without its end";
}

}  // namespace

const char *fmuStateMisfit(const FmuStateSnapshot &s, const dsInstance &live) {
  const dsInstance &i = s.image;
  if (i.fmuState.layoutStamp != fmuStateLayoutStamp()) return "the layout stamp";
  if (!modeFits(i.fmuState.savedMode, live)) return "the saved mode";
  if (!within(i.declarations.initialized, 0, 1)) return "the initialization flag";
  if (!modeMatchesRun(i.fmuState.savedMode, i.declarations.initialized)) {
    return "the saved mode and the initialization flag";
  }
  if (!dimensionsFit(i, live)) return "the model's dimensions";
  if (!declarationsFit(i.dsuse, live.dsuse)) return "the model's declarations";
  if (!vectorLengthsFit(s) || !restoredLengthsFit(s, live)) {
    return "the length of a typed-storage vector";
  }
  if (!methodFits(i, live)) return "the integration method or its work arrays";
  if (!experimentFits(i, live)) return "the experiment";
  if (!driverFits(i, live)) return "a time, kind or counter of the run";
  if (!integratorsFit(i)) return "an integrator's order, work-array position, time or step";
  if (!historyFits(s, live)) return "the history in the method's work arrays";
  if (!sectionsFit(s, live)) return "the sections of the model's work vector";
  if (!ownedArraysFit(i)) return "the size of an array of the state";
  if (!rowsFit(i.declarations, live.declarations)) return "the initial rows";
  if (s.modelData == nullptr) return "the model data";
  return modelDataMisfit(*s.modelData);
}
