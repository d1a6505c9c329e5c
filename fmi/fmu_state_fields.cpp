// The carried field groups of the instance record between an instance and a
// snapshot, the arrays a snapshot owns through its instance image, and the stash
// that keeps those across an overwrite of the image.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "driver/steady_state.h"
#include "fmi/fmu_state.h"
#include "fmi/fmu_state_internal.h"
#include "fmi/jacobian_buffers.h"
#include "model/tarvane_model.h"
#include "runtime/declaration_store.h"

using fmu_state_detail::ensureTyped;
using fmu_state_detail::release;

namespace {

// Wraps both row stores in VelkrunInput views so avelkrunCopyRows can work on them, then writes
// the destination view back, because that call may hand back a different rows array. A failure is
// only flagged here; the write-back still happens, and a null rows array always leaves a count of
// 0.
void copyRows(DeclarationStore &to, const DeclarationStore &from, int32_t *failed) {
  VelkrunInput destination{};
  destination.ni = to.rowCount;
  destination.rows = to.rows;
  VelkrunInput source{};
  source.ni = from.rowCount;
  source.rows = from.rows;
  if (avelkrunCopyRows(&destination, &source) != 0) *failed = 1;
  to.rows = destination.rows;
  to.rowCount = destination.rows != nullptr ? destination.ni : 0;
}

// An absent or empty source leaves the destination's outputs as they stand. Otherwise ensureTyped
// is told whether the counts already match. For example, a count of 4 copies 32 bytes, and the
// time goes with the values.
void copySavedOutputs(CosimState &to, const CosimState &from, int32_t *failed) {
  if (from.savedOutputs == nullptr || from.savedOutputCount <= 0) return;
  const uint64_t n = static_cast<uint64_t>(from.savedOutputCount);
  if (!ensureTyped(&to.savedOutputs, n, to.savedOutputCount == from.savedOutputCount)) {
    *failed = 1;
    return;
  }
  std::memcpy(to.savedOutputs, from.savedOutputs, n * sizeof(double));
  to.savedOutputCount = from.savedOutputCount;
  to.savedOutputTime = from.savedOutputTime;
}

// Frees each text buffer and then the list itself, and zeroes the count so that the count never
// describes a freed list.
void releaseStrings(CosimState &c) {
  for (int32_t i = 0; c.stringBuffers != nullptr && i < c.stringBufferCount; ++i) {
    std::free(c.stringBuffers[i]);
  }
  release(&c.stringBuffers);
  c.stringBufferCount = 0;
}

// Mirrors the source's text buffers into the destination's cosim record. A list of another length
// is dropped whole and rebuilt; a list of the same length keeps its buffers and only has their
// text overwritten. If an allocation fails partway, the buffers made so far stay in place and are
// counted.
void copyStrings(dsInstance &to, const CosimState &from, bool restore, int32_t *failed) {
  if (from.stringBuffers == nullptr || from.stringBufferCount <= 0) return;
  CosimState &c = to.cosim;
  const int32_t n = from.stringBufferCount;
  if (c.stringBuffers == nullptr || c.stringBufferCount != n) {
    releaseStrings(c);
    // The zeroed list leaves every entry null, so the loop below allocates each buffer, and the
    // extra entry keeps a terminating null after the last buffer.
    c.stringBuffers = static_cast<char **>(std::calloc(static_cast<size_t>(n) + 1, sizeof(char *)));
    if (c.stringBuffers == nullptr) {
      *failed = 1;
      return;
    }
    c.stringBufferCount = n;
  }
  const size_t capacity = static_cast<size_t>(modelStringBufferSize());
  for (int32_t i = 0; i < n; ++i) {
    if (c.stringBuffers[i] == nullptr) {
      // Each buffer has capacity+1 bytes, because fmuStateCopyText may write capacity characters
      // plus the terminator.
      c.stringBuffers[i] = static_cast<char *>(std::calloc(capacity + 1, 1));
      if (c.stringBuffers[i] == nullptr) {
        *failed = 1;
        return;
      }
    }
    fmuStateCopyText(c.stringBuffers[i], from.stringBuffers[i], capacity);
  }
  // Only a restore repoints the live model. When a state is taken, the snapshot's buffers stay
  // unlinked.
  if (!restore) return;
  // The model reads its string parameters through the slots of the third vector.
  void **slots = to.dsuse.links.stringVector;
  const int32_t slotCount = slots != nullptr ? to.dsuse.links.stringVectorSize : 0;
  // Links at most min(n, slotCount) slots: with 3 buffers and 2 slots, only slots 0 and 1 are
  // pointed at the new buffers.
  for (int32_t i = 0; i < n && i < slotCount; ++i) slots[i] = c.stringBuffers[i];
}

template <class T>
void copyMatrix(T **to, const T *from, uint64_t count, bool sameSize, int32_t *failed) {
  // An absent or empty source matrix releases the destination's matrix, so a stale one is not kept
  // beside the new dimensions.
  if (from == nullptr || count == 0) {
    release(to);
    return;
  }
  if (!ensureTyped(to, count, sameSize)) {
    *failed = 1;
    return;
  }
  std::memcpy(*to, from, count * sizeof(T));
}

// Each matrix is checked against the destination's old dimensions, for example nx=3 and nu=2 give
// A 9 doubles, B 6 and valid 3+2+1=6 bytes. All five copies are tried even after one fails,
// because each only ORs into *failed.
void copyJacobian(JacobianBuffers &to, const JacobianBuffers &from, int32_t *failed) {
  const uint64_t nx = from.nx, nu = from.nu, ny = from.ny;
  const bool sameX = to.nx == nx, sameU = to.nu == nu, sameY = to.ny == ny;
  copyMatrix(&to.A, from.A, nx * nx, sameX, failed);
  copyMatrix(&to.B, from.B, nx * nu, sameX && sameU, failed);
  copyMatrix(&to.C, from.C, ny * nx, sameY && sameX, failed);
  copyMatrix(&to.D, from.D, ny * nu, sameY && sameU, failed);
  copyMatrix(&to.valid, from.valid, nx + nu + 1, sameX && sameU, failed);
  if (!(sameX && sameU && sameY)) {
    // Work arrays sized for other dimensions: the next set-up makes them anew.
    for (double **a : {&to.derivativesPlus, &to.derivativesMinus, &to.outputsPlus,
                       &to.outputsMinus, &to.derivativesAtPoint, &to.outputsAtPoint,
                       &to.stepsPlus, &to.stepsMinus}) {
      release(a);
    }
  }
  // The dimensions are written only after the copies, because the same-size flags above had to
  // compare against the destination's previous values.
  to.nx = nx;
  to.nu = nu;
  to.ny = ny;
}

void copyInputDerivatives(CosimState &to, const CosimState &from, int32_t *failed) {
  if (from.inputDerivatives == nullptr || from.inputDerivativeCount <= 0) return;
  // The length is rows times count, for example kInputDerivativeRows rows times 5 inputs. Order
  // and time travel with the values only when the copy succeeds.
  const uint64_t n = kInputDerivativeRows * static_cast<uint64_t>(from.inputDerivativeCount);
  // A buffer of another row length is replaced, never written past its end.
  if (!ensureTyped(&to.inputDerivatives, n, to.inputDerivativeCount == from.inputDerivativeCount)) {
    *failed = 1;
    return;
  }
  std::memcpy(to.inputDerivatives, from.inputDerivatives, n * sizeof(double));
  to.inputDerivativeCount = from.inputDerivativeCount;
  to.inputDerivativeOrder = from.inputDerivativeOrder;
  to.inputDerivativeTime = from.inputDerivativeTime;
}

// Frees every array a snapshot owns through its image and nulls each reference. input.rows is
// cleared without being freed because it only aliases declarations.rows.
void releaseOwned(dsInstance &image) {
  VelkrunInput rows{};
  rows.rows = image.declarations.rows;
  rows.ni = image.declarations.rowCount;
  avelkrunFreeRows(&rows);
  image.declarations.rows = nullptr;
  image.declarations.rowCount = 0;
  image.input.rows = nullptr;
  dsSteadyFree(image.steady.checker);
  image.steady.checker = nullptr;
  release(&image.cosim.savedOutputs);
  image.cosim.savedOutputCount = 0;
  releaseStrings(image.cosim);
  simJacobianFree(&image);
  release(&image.cosim.inputDerivatives);
  image.cosim.inputDerivativeCount = 0;
}

}  // namespace

// Copies at most capacity characters and always writes a terminator at to[n], so `to` needs
// capacity+1 bytes. For example, capacity 8 and "abcdefghij" give "abcdefgh" with the NUL at
// to[8]; a null source gives an empty string.
void fmuStateCopyText(char *to, const char *from, size_t capacity) {
  size_t n = from != nullptr ? strnlen(from, capacity) : 0;
  if (n > 0) std::memcpy(to, from, n);
  to[n] = '\0';
}

// Each group follows the same order: keep the destination's references, assign the whole group by
// value, then put the kept references back. Reversing that order would lose them.
void fmuStateCopyPlainGroups(dsInstance &d, const dsInstance &s) {
  // Experiment and method values; the time grid, and with it its length, stays the
  // destination's.
  {
    const dsIndex grid = d.settings.tgridIndex;
    const int32_t gridLength = d.settings.ntgrid;
    d.settings = s.settings;
    d.settings.tgridIndex = grid;
    d.settings.ntgrid = gridLength;
  }
  // Time, driver and integrator bookkeeping; the vectors and the sparse solver with
  // its set-up requests stay the destination's (the solver is an object of that
  // instance: an address never travels).
  {
    // The whole driver record is kept first, so that the fields restored below come from the
    // destination as it was before the assignment.
    const DriverState kept = d.driver;
    d.driver = s.driver;
    d.driver.vec = kept.vec;
    d.driver.tgridCursor = kept.tgridCursor;
    d.driver.sparseSolver = kept.sparseSolver;
    d.driver.sparseStructurePending = kept.sparseStructurePending;
    d.driver.sparsePatternPending = kept.sparsePatternPending;
  }
  d.steady.reached = s.steady.reached;
  // Which copies of the CPU-time output still wait for their reading (none in a
  // state taken: taking one reads them).
  d.cpuTime = s.cpuTime;
  // Option store, parameter and signal declarations, block information and the
  // words of the DSblock routines, without their references into typed storage.
  {
    DsuseState &t = d.dsuse;
    const DsuseState &f = s.dsuse;
    const dsIndex scale = t.options.xScaleIndex;
    t.options = f.options;
    t.options.xScaleIndex = scale;
    const DsuseParameterState parameters = t.parameters;
    t.parameters = f.parameters;
    t.parameters.valueIndex = parameters.valueIndex;
    t.parameters.intWorkIndex = parameters.intWorkIndex;
    t.parameters.logicalIndex = parameters.logicalIndex;
    t.parameters.tableIntegers = parameters.tableIntegers;
    t.parameters.tableReals = parameters.tableReals;
    t.parameters.tableShort = parameters.tableShort;
    t.parameters.tableLong = parameters.tableLong;
    const DsuseSignalState signals = t.signals;
    t.signals = f.signals;
    t.signals.tableIntegers = signals.tableIntegers;
    t.signals.tableShort = signals.tableShort;
    t.signals.tableLong = signals.tableLong;
    t.block = f.block;
    const DsblockLinks links = t.links;
    t.links = f.links;
    t.links.stringVector = links.stringVector;
    t.links.stringVectorSize = links.stringVectorSize;  // the length of that vector
    t.links.stopHook1 = links.stopHook1;
    t.links.stopHook2 = links.stopHook2;
    t.links.modelHook = links.modelHook;
  }
  d.integrator = s.integrator;
  d.errorCode = s.errorCode;
  // Only these words of the declaration store travel here; its rows are copied by copyRows.
  d.declarations.finalStateFormat = s.declarations.finalStateFormat;
  d.declarations.initialized = s.declarations.initialized;
  d.declarations.writerVersion = s.declarations.writerVersion;
  // The embedded experiment input, over the destination's own declaration arrays.
  d.input = s.input;
  d.input.tgrid = nullptr;
  d.input.ntgrid = 0;  // no grid, no length
  d.input.names = d.declarations.rowNames;
  d.input.descriptions = d.declarations.rowDescriptions;
  d.input.rows = d.declarations.rows;
  d.embedded = s.embedded;
  d.interactive = s.interactive;
  // Dirac impulses: counts and flags; the areas belong to the destination's model.
  {
    // The counts and flags come from the source, while each listed area pointer is put back from
    // the kept copy through a pointer to member.
    const DiracState areas = d.dirac;
    d.dirac = s.dirac;
    for (double *DiracState::*area :
         {&DiracState::v1, &DiracState::v2, &DiracState::v1List, &DiracState::v2List,
          &DiracState::lambda, &DiracState::xd0, &DiracState::dxd, &DiracState::x0,
          &DiracState::coarse, &DiracState::M, &DiracState::N1, &DiracState::N2, &DiracState::N1M,
          &DiracState::N2M}) {
      d.dirac.*area = areas.*area;
    }
    for (int32_t *DiracState::*area : {&DiracState::condition, &DiracState::previousCondition,
                                       &DiracState::symmetric, &DiracState::pivots}) {
      d.dirac.*area = areas.*area;
    }
  }
  // Clocks and counts of the simulation control; the maximum-run-time flag stays.
  {
    const int32_t maxRunTime = d.simulation.maxRunTimeFlag;
    d.simulation = s.simulation;
    d.simulation.maxRunTimeFlag = maxRunTime;
  }
  d.cosim.stepState = s.cosim.stepState;
  d.cosim.communicationTimeSum = s.cosim.communicationTimeSum;
  d.cosim.stopTimeNotEnforced = s.cosim.stopTimeNotEnforced;
  // An event update still due when the state was taken is due again, and none else.
  d.cosim.valuesChanged = s.cosim.valuesChanged;
}

// On release, the destination's owned arrays are freed and the source is ignored. Otherwise rows
// come first, then the steady-state checker, the plain groups, and the arrays in turn, each only
// if nothing has failed so far. A failure returns kFmuStateOutOfMemory and leaves the earlier
// steps applied.
int32_t fmuStateCopyFields(dsInstance *destination, const dsInstance *source, int32_t direction) {
  if (destination == nullptr) return kFmuStateOtherFailure;
  if (direction == kFmuStateRelease) {
    releaseOwned(*destination);
    return kFmuStateOk;
  }
  if (source == nullptr) return kFmuStateOtherFailure;
  dsInstance &d = *destination;
  const dsInstance &s = *source;
  int32_t failed = 0;
  copyRows(d.declarations, s.declarations, &failed);
  // When the row copy fails, the function returns before any other field has changed.
  if (failed) return kFmuStateOutOfMemory;
  // The checker is cloned before the old one is freed, so a failed clone leaves the destination's
  // checker intact. A source without a checker leaves the destination's checker in place.
  if (s.steady.checker != nullptr) {
    SteadyState *fresh = dsSteadyClone(s.steady.checker);
    if (fresh == nullptr) return kFmuStateOutOfMemory;
    dsSteadyFree(d.steady.checker);
    d.steady.checker = fresh;
  }
  fmuStateCopyPlainGroups(d, s);
  copySavedOutputs(d.cosim, s.cosim, &failed);
  // Only the restore direction points the live model's string slots at the copied buffers.
  if (!failed) copyStrings(d, s.cosim, direction == kFmuStateRestore, &failed);
  if (!failed) copyJacobian(d.jacobian, s.jacobian, &failed);
  if (!failed) copyInputDerivatives(d.cosim, s.cosim, &failed);
  return failed ? kFmuStateOutOfMemory : kFmuStateOk;
}

// --- The stash of a snapshot's own references ---

int fmuStateStashSave(fmuStatePointerStash *stash, const FmuStateSnapshot *snapshot) {
  // Copies references and counts only. No array is duplicated, and ownership stays with the
  // snapshot. A null argument returns 1.
  if (stash == nullptr || snapshot == nullptr) return 1;
  const dsInstance &i = snapshot->image;
  stash->stringBuffers = i.cosim.stringBuffers;
  stash->stringCount = i.cosim.stringBufferCount;
  stash->A = i.jacobian.A;
  stash->B = i.jacobian.B;
  stash->C = i.jacobian.C;
  stash->D = i.jacobian.D;
  stash->valid = i.jacobian.valid;
  stash->nx = i.jacobian.nx;
  stash->nu = i.jacobian.nu;
  stash->ny = i.jacobian.ny;
  stash->inputDerivatives = i.cosim.inputDerivatives;
  stash->inputDerivativeCount = i.cosim.inputDerivativeCount;
  stash->savedOutputs = i.cosim.savedOutputs;
  stash->savedOutputCount = i.cosim.savedOutputCount;
  stash->rows = i.declarations.rows;
  stash->rowCount = i.declarations.rowCount;
  return 0;
}

// Puts the stashed references back into the image. input.rows is set to the same rows array,
// keeping the alias that fmuStateCopyPlainGroups sets up.
int fmuStateStashRestore(const fmuStatePointerStash *stash, FmuStateSnapshot *snapshot) {
  if (stash == nullptr || snapshot == nullptr) return 1;
  dsInstance &i = snapshot->image;
  i.cosim.stringBuffers = stash->stringBuffers;
  i.cosim.stringBufferCount = stash->stringCount;
  i.jacobian.A = stash->A;
  i.jacobian.B = stash->B;
  i.jacobian.C = stash->C;
  i.jacobian.D = stash->D;
  i.jacobian.valid = stash->valid;
  i.jacobian.nx = stash->nx;
  i.jacobian.nu = stash->nu;
  i.jacobian.ny = stash->ny;
  i.cosim.inputDerivatives = stash->inputDerivatives;
  i.cosim.inputDerivativeCount = stash->inputDerivativeCount;
  i.cosim.savedOutputs = stash->savedOutputs;
  i.cosim.savedOutputCount = stash->savedOutputCount;
  i.declarations.rows = stash->rows;
  i.declarations.rowCount = stash->rowCount;
  i.input.rows = stash->rows;
  return 0;
}

