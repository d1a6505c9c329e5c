// Simulation start: the first operation that needs a running simulation calls
// simInitialize, which copies the experiment input into the driver, computes the
// initial values, opens a result file when one is named, selects the solver,
// starts the driver and prints the start message.
#include "simulator/simulation_start.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "driver/driver_internal.h"
#include "driver/driver_setup.h"
#include "driver/integration_driver.h"
#include "driver/parameter_checks.h"
#include "files/results/result_rows.h"
#include "files/velkrun_input.h"
#include "fmi/cosim_internal.h"
#include "model/tarvane_model.h"
#include "platform/cpu_clock.h"
#include "runtime/c_locale.h"
#include "runtime/declaration_store.h"
#include "runtime/dsblock.h"
#include "runtime/dsuse.h"
#include "runtime/error_recovery.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "simulator/simulation_end.h"
#include "solvers/initial_values.h"
#include "solvers/linear/sparse_adapter.h"

namespace {

// The thirteen result-storage switches lie in the same order in both records.
static_assert(sizeof(ResultSwitches) == kResultSwitchCount * sizeof(int32_t), "13 plain ints");
// The memcpy calls in velkrunInputApply and velkrunInputCollect copy sizeof(ResultSwitches) bytes
// starting at lprec. Together with the size check above, these asserts make that block span
// exactly lprec through lform, so the copy reaches the thirteen switches and nothing beyond them.
static_assert(offsetof(VelkrunInput, lform) - offsetof(VelkrunInput, lprec) ==
                  (kResultSwitchCount - 1) * sizeof(int32_t),
              "lprec ... lform are contiguous");

// The vectors the initial rows map to, in row order per category, with the
// number of elements each holds.
struct RowTargets {
  // Each pointer is null when the instance has no such vector, because its storage index is 0.
  double *parameters;
  double *states;
  double *derivatives;
  double *scales;
  void **strings;
  // stateCount and derivativeCount come from the signal storage sizes, not from the vectors.
  // stringCount is 0 when there is no string vector, so the copy loop never indexes a null array.
  int32_t parameterCount, stateCount, derivativeCount, stringCount;
};

// Resolves each driver vector index through cosim::realIn, and only when the index is nonzero.
// Without that guard, index 0 would be resolved into storage as if it were a real vector.
RowTargets rowTargets(dsInstance *instance) {
  RowTargets t{};
  const DriverVectors &vec = instance->driver.vec;
  const DsblockLinks &links = instance->dsuse.links;
  if (instance->dsuse.parameters.valueIndex != 0) {
    t.parameters = cosim::realIn(instance, instance->dsuse.parameters.valueIndex);
    t.parameterCount = instance->dsuse.parameters.valueCount;
  }
  if (vec.x0 != 0) t.states = cosim::realIn(instance, vec.x0);
  if (vec.xd0 != 0) t.derivatives = cosim::realIn(instance, vec.xd0);
  if (vec.scale != 0) t.scales = cosim::realIn(instance, vec.scale);
  t.stateCount = links.signalStorageSize[0];
  t.derivativeCount = links.signalStorageSize[1];
  t.strings = links.stringVector;
  t.stringCount = t.strings != nullptr ? links.stringVectorSize : 0;
  return t;
}

// A record whose rows of a category outnumber the model's vector of that
// category (a file that lists a state among the parameters, a record of another
// model) is refused before anything is copied: 0 fits, 1 refused with a message.
int32_t rowsFitTheModel(const VelkrunInput &record, const RowTargets &t) {
  // Counts rows per category over all ni rows. A null rows array counts as no rows, so it always
  // fits.
  int64_t parameters = 0, states = 0, derivatives = 0;
  for (int32_t i = 0; record.rows != nullptr && i < record.ni; ++i) {
    const uint8_t category = record.rows[i].category;
    parameters += category == kCategoryParameter;
    states += category == kCategoryState;
    derivatives += category == kCategoryDerivative;
  }
  const struct {
    const char *what;
    int64_t rows;
    bool vector;
    int32_t capacity;
  } checks[] = {
      {"parameters", parameters, t.parameters != nullptr, t.parameterCount},
      {"states", states, t.states != nullptr || t.scales != nullptr, t.stateCount},
      {"state derivatives", derivatives, t.derivatives != nullptr, t.derivativeCount},
  };
  for (const auto &c : checks) {
    // A category whose vector is absent passes whatever its count, because velkrunInputApply then
    // only counts those rows. States pass the vector test when either the start states or the
    // scales exist, since both are written at the state index. Example: 5 parameter rows against a
    // 4-element parameter vector print "5 of its initial rows are parameters, but the model has 4"
    // and return 1.
    if (!c.vector || c.rows <= c.capacity) continue;
    char line[300];
    locSprintf(line,
               "The experiment input does not fit the model:\n"
               "%lld of its initial rows are %s, but the model has %d.\n",
               static_cast<long long>(c.rows), c.what, c.capacity);
    dsMessage(kMessageError, line);
    return 1;
  }
  return 0;
}

// There are three message cases. A standalone instance without a name turns lres off. A name with
// lres set announces the file. A standalone name with lres 0 says nothing will be written. An
// embedded instance without a name gets no message and no dsResultOpen call. Every other case
// calls dsResultOpen, and a nonzero return marks failure.
void resultFileStart(dsInstance *instance, bool *failed) {
  const char *name = instance->declarations.resultFileName;
  ResultSwitches &out = instance->settings.out;
  char line[1200];
  if (name == nullptr && !instance->embedded) {
    out.lres = 0;
    dsMessage(kMessageInfo, "results will NOT be written since no file given.\n");
  } else if (name != nullptr && out.lres) {
    locSprintf(line, "... \"%s\" creating (simulation result file)\n", name);
    dsMessage(kMessageInfo, line);
  } else if (name != nullptr && !instance->embedded) {
    locSprintf(line, "results will NOT be written to file \"%s\", because \"lres=0\".\n", name);
    dsMessage(kMessageInfo, line);
  }
  if ((!instance->embedded || name != nullptr) && dsResultOpen(name, 0) != 0) *failed = true;
}

// The analytic-Jacobian request jac > 1 of the last applied record (process-wide).
int32_t jacobianAboveOne = 0;

}  // namespace

int32_t velkrunJacobianAboveOne() { return jacobianAboveOne; }

int32_t fmuInitialize(dsInstance *instance) {
  if (instance == nullptr) return 0;
  // Makes the instance current so that each dsCurrentRecord call inside simInitialize sees it. A
  // null instance returns 0 before this point.
  cosim::CurrentInstanceScope current(instance);
  int32_t result = 0;
  // An unwinding to this point, or past it, fails the initialization with 3.
  int32_t unwound =
      catchAtBorder(int32_t{1}, [&] { return runGuarded([&] { result = simInitialize(); }); });
  return unwound != 0 ? 3 : result;
}

// Each failing step returns 0 with initialized still 0, so the next call starts over from the top.
// Only the final step sets initialized, after the start message.
int32_t simInitialize() {
  dsInstance *instance = dsCurrentRecord();
  if (instance->declarations.initialized) return 1;
  SimulationControlState &sim = instance->simulation;
  sim.maxRunTimeFlag = 0;
  // The start clock is taken only when the model's real option 4 is positive.
  if (driver::modelRealOptionOf(4) > 0.0) sim.maxRunTimeStart = cpuClock();

  VelkrunInput *record = &instance->input;
  if (velkrunInputApply(record) != 0) return 0;
  fint status = 0;
  aadsCheckParameters(&status);
  if (status != 0) return 0;

  sim.runStartClock = cpuClock();
  int32_t initial = initialValues(record, 0, instance->embedded);
  // The clock counts milliseconds, so 2500 ms of initial-value work gives 2.5 seconds. The time is
  // stored even when initialValues fails.
  sim.initializationCpuTime = (cpuClock() - sim.runStartClock) / 1000.0;
  // Only a positive result is a failure. A negative result from the optimizer lets the start go
  // on.
  if (initial > 0) return 0;

  bool failed = false;
  resultFileStart(instance, &failed);
  if (failed) return 0;

  int32_t selection = 1;
  int32_t unwound = runGuarded([&] {
    // solverSelection works on a copy, so nothing it does can reach instance->input. An unwinding
    // out of it fails the start just like a nonzero selection does.
    VelkrunInput copy = *record;
    selection = solverSelection(&copy);
  });
  if (unwound != 0 || selection != 0) return 0;

  // Runs after initialValues, which (with keepRows 0) writes each scale as a magnitude. The signs
  // of negative nominals are therefore the last write.
  stateScaleSigns(record);
  aadsStart(&status);
  if (status != 0) return 0;

  instance->steady.reached = 0;
  sim.maxRunTimeFlag = 0;
  int32_t kind = kIntegrationStart;
  integrationMessage(&kind);
  instance->declarations.initialized = 1;
  return 1;
}

int32_t pendingInitCheck() {
  dsInstance *instance = dsCurrentRecord();
  if (instance->driver.ACTION != kActionStart) return 0;
  fint status = 0;
  aadsbs(&status);
  return status == kDriverError ? 1 : 0;
}

// The size check comes before any assignment. A refused record leaves the instance exactly as it
// was, and a null record returns 0 with nothing copied.
int32_t velkrunInputApply(VelkrunInput *record) {
  if (record == nullptr) return 0;
  dsInstance *instance = dsCurrentRecord();
  RowTargets t = rowTargets(instance);
  if (rowsFitTheModel(*record, t) != 0) return 1;
  DriverSettings &s = instance->settings;
  const ExperimentRecord &e = record->experiment;
  instance->driver.T = e.StartTime;
  s.startTime = e.StartTime;
  s.stopTime = e.StopTime;
  s.dT = e.Increment;
  s.nCom = e.nInterval;
  s.tolerance = e.Tolerance;
  s.maxFixedStep = e.MaxFixedStep;
  s.algorithm = e.Algorithm;

  const MethodRecord &m = record->method;
  // The instance's jac is saved before s.method is overwritten. When it was 0, the record's jac is
  // dropped and jac stays 0. jacobianAboveOne still records the record's own request.
  int32_t jac = s.method.jac;
  // The magnitude taken in unsigned bits: -INT32_MIN has no int32 value (it stays
  // INT32_MIN, which the grid check refuses).
  const uint32_t gridBits = static_cast<uint32_t>(m.grid);
  // Example: grid -0x35 gives the magnitude 0x35. Bits 4 and 5 are set, so gridBitFlags[0] and [1]
  // become 1, method.grid becomes 5, and every gridSignFlags entry becomes 1. These flags are only
  // ever set here, never cleared.
  const int32_t grid = static_cast<int32_t>(m.grid < 0 ? 0u - gridBits : gridBits);
  s.method = m;
  s.method.grid = grid & ~0xF0;
  if (m.grid < 0) {
    for (int32_t &flag : s.gridSignFlags) flag = 1;
  }
  for (int bit = 4; bit <= 7; ++bit) {
    if (grid & (1 << bit)) s.gridBitFlags[bit - 4] = 1;
  }
  s.method.jac = jac != 0 ? m.jac : 0;
  jacobianAboveOne = m.jac > 1 ? 1 : 0;

  // The thirteen switches are copied as one block, which relies on the layout asserted at the top.
  std::memcpy(&s.out, &record->lprec, sizeof s.out);
  if (record->ntgrid > 0 && record->tgrid != nullptr) {
    s.ntgrid = record->ntgrid;
    // This is the 1-based element offset of tgrid from storageAnchor, counted in doubles. A tgrid
    // 80 bytes past the anchor gives 80/8 + 1 = 11. tgrid must lie in the storage that begins at
    // the anchor.
    s.tgridIndex = (reinterpret_cast<intptr_t>(record->tgrid) -
                    reinterpret_cast<intptr_t>(&instance->storageAnchor)) /
                       static_cast<intptr_t>(sizeof(double)) +
                   1;
  } else {
    // Without a grid, only ntgrid is cleared and tgridIndex keeps its previous value.
    s.ntgrid = 0;
  }

  // Each category keeps its own running index, so the k-th parameter row goes to parameters[k].
  // rowsFitTheModel has already bounded the parameter, state and derivative writes. String rows
  // are bounded separately by stringCount: extra string rows are skipped, and each stores the
  // pointer descriptions[i], taken by row index.
  int32_t parameters = 0, states = 0, derivatives = 0, strings = 0;
  for (int32_t i = 0; record->rows != nullptr && i < record->ni; ++i) {
    const InitialRow &row = record->rows[i];
    switch (row.category) {
      case kCategoryParameter:
        if (t.parameters != nullptr) t.parameters[parameters] = row.value;
        ++parameters;
        break;
      case kCategoryState:
        if (t.states != nullptr) t.states[states] = row.value;
        if (t.scales != nullptr) t.scales[states] = nominalOrOne(row.min, row.max, row.nominal);
        ++states;
        break;
      case kCategoryDerivative:
        if (t.derivatives != nullptr) t.derivatives[derivatives] = row.value;
        ++derivatives;
        break;
      case kCategoryStringParameter:
        if (strings < t.stringCount && record->descriptions != nullptr) {
          t.strings[strings] = record->descriptions[i];
        }
        ++strings;
        break;
      default:
        break;
    }
  }
  dsuseCopyParameters();
  return 0;
}

// Fills the record from the declaration store; states count twice in ni. Example: 1 string, 2
// states, 3 parameters, 4 auxiliaries, 1 output and 0 inputs give ni = 1 + 4 + 3 + 4 + 1 + 0 = 13.
void velkrunInputTakeRows(VelkrunInput *record) {
  int32_t parameters = 0, states = 0, outputs = 0, inputs = 0, auxiliaries = 0, strings = 0;
  InitialRow *rows = nullptr;
  record->names =
      initialRowsInfo(&parameters, &states, &outputs, &inputs, &auxiliaries, &strings, &rows);
  record->descriptions = initialRowDescriptions();
  record->rows = rows;
  record->np = parameters;
  record->nx = states;
  record->ny = outputs;
  record->nu = inputs;
  record->nw = auxiliaries;
  record->ni = strings + 2 * states + parameters + auxiliaries + outputs + inputs;
}

// Also clears the time grid, so a collected record never carries one. Each state it reads resets
// that state's scale in the instance to 1.0. The rows it fills are the store's own arrays.
void velkrunInputCollect(VelkrunInput *record) {
  if (record == nullptr) return;
  dsInstance *instance = dsCurrentRecord();
  const DriverSettings &s = instance->settings;
  ExperimentRecord &e = record->experiment;
  e.StartTime = s.startTime;
  e.StopTime = s.stopTime;
  e.Increment = s.dT;
  e.nInterval = s.nCom;
  e.Tolerance = s.tolerance;
  e.MaxFixedStep = s.maxFixedStep;
  e.Algorithm = s.algorithm;
  record->method = s.method;
  std::memcpy(&record->lprec, &s.out, sizeof s.out);

  velkrunInputTakeRows(record);
  InitialRow *rows = record->rows;
  record->ntgrid = 0;
  record->tgrid = nullptr;

  RowTargets t = rowTargets(instance);
  int32_t p = 0, x = 0, xd = 0;
  for (int32_t i = 0; rows != nullptr && i < record->ni; ++i) {
    InitialRow &row = rows[i];
    if (row.category == kCategoryParameter) {
      if (t.parameters != nullptr) row.value = t.parameters[p];
      ++p;
    } else if (row.category == kCategoryState) {
      if (t.states != nullptr) row.value = t.states[x];
      if (t.scales != nullptr) t.scales[x] = 1.0;
      ++x;
    } else if (row.category == kCategoryDerivative) {
      if (t.derivatives != nullptr) row.value = t.derivatives[xd];
      ++xd;
    }
  }
}

// The DAE structure lists are examined only for modelKind 1, and an analytic Jacobian refuses that
// path outright.
int32_t solverSelection(const VelkrunInput *record) {
  dsInstance *instance = dsCurrentRecord();
  DriverState &driver = instance->driver;
  SimulationControlState &sim = instance->simulation;
  int32_t words = 0, count = 0;
  if (driver.modelKind == 1) {
    if (driver.analyticJacobian) {
      dsMessage(kMessageInfo,
                "\nAnalytic Jacobians are not supported when integrating using DAE solver.\n");
      return 1;
    }
    // Two lists, each a count followed by that many groups of a length word and
    // that many entries.
    const int32_t *lists = instance->model.dataTables[1];
    if (lists != nullptr) {
      for (int list = 0; list < 2; ++list) {
        // Example: lists {1, 2, a, b, 0, 0}. The first list has 1 group, which moves words to 1
        // and then to 4 for its length word and 2 entries. The second list has 0 groups, so words
        // becomes 5 and count stays 1.
        int32_t groups = lists[words++];
        count += groups;
        for (int32_t g = 0; g < groups; ++g) words += 1 + lists[words];
      }
      // When the word after both lists is 0, the record's auxiliary count equals NW and NF[1] is
      // 0, both sums are cleared. The model is then announced as an ODE.
      if (lists[words] == 0 && record->nw == driver.size.NW && driver.size.NF[1] == 0) {
        words = 0;
        count = 0;
      }
    }
  }
  sim.daeWords = words;
  sim.daeCount = count;
  if (words != 0 || count != 0) {
    dsMessage(kMessageInfo, "\nThe translated model is a DAE. Integrating using DAE solver.\n");
  } else if (driver.modelKind == 1) {
    dsMessage(kMessageInfo, "\nThe translated model is an ODE. Integrating using DAE solver.\n");
  }
  // The integrators' sparse solver, if the model's factory supplies one (it supplies
  // none in this build: the dense paths serve).
  int32_t analytic = driver.analyticJacobian;
  SparseSolverOps *ops = sparseSolverFactory(record->nw, &analytic);
  // The solver is cleared first, so a missing or failing factory leaves no solver from an earlier
  // selection. A missing init counts as failure (status 1), and status 2 gets its own message.
  driver.sparseSolver = nullptr;
  bool sparseLine = false;
  if (ops != nullptr && ops->handle != nullptr) {
    const int32_t status = ops->init != nullptr ? ops->init(ops->handle, 1, 0, 0) : 1;
    if (status == 2) {
      dsMessage(kMessageError, "Wrong SUNDIALS version");
      return 1;
    }
    if (status != 0) {
      dsMessage(kMessageError, "Failed to initialize sparse solver\n");
      return 1;
    }
    driver.sparseSolver = ops;
    driver.sparseStructurePending = 1;
    driver.sparsePatternPending = 1;
    dsMessage(kMessageInfo, "\nUsing SuperLU sparse solver on 1 core for the integrator Jacobian.\n");
    sparseLine = true;
  }
  // Example: 3 prints "Using SuperLU sparse solver for 3 systems of equations." It starts with a
  // newline only when the Jacobian line above was not printed.
  int32_t systems = driver::modelIntegerOptionOf(23);
  if (systems != 0) {
    char line[200];
    locSprintf(line, "%sUsing SuperLU sparse solver for %d system%s of equations.\n",
               sparseLine ? "" : "\n", systems, systems > 1 ? "s" : "");
    dsMessage(kMessageInfo, line);
  }
  return 0;
}

// The k-th state row flips scales[k]. Because this negates rather than sets, a second call undoes
// the first.
void stateScaleSigns(const VelkrunInput *record) {
  dsInstance *instance = dsCurrentRecord();
  if (record == nullptr || instance->driver.vec.scale == 0) return;
  double *scales = cosim::realIn(instance, instance->driver.vec.scale);
  int32_t state = 0;
  for (int32_t i = 0; record->rows != nullptr && i < record->ni; ++i) {
    const InitialRow &row = record->rows[i];
    if (row.category != kCategoryState) continue;
    if (row.nominal < 0.0) scales[state] = -scales[state];
    ++state;
  }
}

// Runs the model's start routine with option 4 at the current T, using zeroed info, sig and dim
// arrays. A nonzero status is returned as it stands, and initialDerivatives is then skipped.
int32_t modelDefaultsReset() {
  dsInstance *instance = dsCurrentRecord();
  const DriverVectors &vec = instance->driver.vec;
  double *x = vec.x != 0 ? cosim::realIn(instance, vec.x) : nullptr;
  double *xd = vec.xd != 0 ? cosim::realIn(instance, vec.xd) : nullptr;
  const fint iopt = 4;  // the initial rows get the model's start values
  fint info[3] = {}, sig[8] = {}, dim[20] = {};
  double t0 = instance->driver.T;
  fint status = 0;
  dsblockB(&instance->driver.blockNumber, &iopt, info, sig, dim, &t0, x, xd, &status);
  if (status != 0) return status;
  initialDerivatives(xd);
  return 0;
}
