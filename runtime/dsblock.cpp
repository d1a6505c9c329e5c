// DSblock dispatch and routine bodies.
#include "runtime/dsblock.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "driver/dirac_impulses.h"
#include "driver/tool_link.h"
#include "model/model_data.h"
#include "model/tarvane_model.h"
#include "modelica/cpu_time.h"
#include "runtime/block_records.h"
#include "runtime/dsuse.h"
#include "runtime/dsuse_text.h"
#include "runtime/instance.h"
#include "runtime/message_printers.h"
#include "runtime/messages.h"
#include "runtime/model_errors.h"
#include "runtime/numbered_messages.h"
#include "runtime/typed_storage.h"
#include "simulator/interrupt_check.h"

namespace {

constexpr char kBlockName[] = "dsblock ";
constexpr char kRoutineNames[] =
    "dsblockBdsblockCdsblockFdsblockGdsblockHdsblockJdsblockKdsblockPdsblockSdsblockTdsblockV";
constexpr fint kRoutineCount = 11;

// Message 101 ("Desired DSblock number doesn't exist.") for a block other than 1.
bool wrongBlock(const fint *IBLOCK, fint *IERR) {
  *IERR = 0;
  if (*IBLOCK == 1) return false;
  const fint number = 101;
  const fint severity = 1;
  dsmsguv_(&number, "Desired DSblock number doesn't exist.", &severity, IBLOCK, nullptr, "DSBLOCK", 7);
  *IERR = kDsblockNoSuchBlock;
  return true;
}

// The instance's model work vectors, ready to evaluate.
struct BlockVectors {
  dsInstance *instance;
  ModelEvaluationArgs args;
  int32_t counts[4];  // derivatives, outputs, auxiliaries, crossings
  double *realVector;
  int32_t *intVector;
};

template <class T>
T *vectorOf(dsInstance *instance, dsIndex index) {
  return dsHasStorage(index) ? static_cast<T *>(dsStorageElement(instance, index, sizeof(T)))
                             : nullptr;
}

// The section counts at the start of the model's integer work vector, negative
// ones read as 0; all 0 without the vector.
void sectionCounts(const int32_t *intVector, int32_t counts[4]) {
  if (intVector == nullptr) {
    counts[0] = counts[1] = counts[2] = counts[3] = 0;
    return;
  }
  for (int k = 0; k < 4; ++k) counts[k] = std::max(intVector[k], 0);
}

// The section counts of the instance's model.
void blockCounts(dsInstance *instance, int32_t counts[4]) {
  sectionCounts(vectorOf<int32_t>(instance, instance->blockVectors[4]), counts);
}

// Every routine fetches the vectors at each call (the step path makes several
// calls per communication step): each field is set once, nothing is cleared first.
BlockVectors fetch(double *TIME, double *X, double *XD, double *U) {
  BlockVectors v;
  dsInstance *instance = dsCurrentRecord();
  v.instance = instance;
  const dsIndex *index = instance->blockVectors;
  ModelEvaluationArgs &a = v.args;
  a.time = TIME;
  a.x = X;
  a.xd = XD;
  a.u = U;
  a.dp = vectorOf<double>(instance, index[0]);
  a.ip = vectorOf<int32_t>(instance, index[1]);
  a.lp = vectorOf<int32_t>(instance, index[2]);
  v.realVector = vectorOf<double>(instance, index[3]);
  v.intVector = vectorOf<int32_t>(instance, index[4]);
  sectionCounts(v.intVector, v.counts);
  double *p = v.realVector;
  a.derivatives = p;
  a.outputs = p != nullptr ? p + v.counts[0] : nullptr;
  a.auxiliaries = p != nullptr ? a.outputs + v.counts[1] : nullptr;
  a.crossings = p != nullptr ? a.auxiliaries + v.counts[2] : nullptr;
  a.timeRecord = instance->timeRecord;
  a.settings = instance->settingsRecord;
  a.strings = instance->dsuse.links.stringVector;
  return v;
}

// Evaluates with `request` and call state `icall`; a missing model fails.
void evaluate(BlockVectors &v, int32_t request, fint *icall, fint *IERR) {
  ModelEvaluateEntry entry = v.instance->model.evaluate;
  if (entry == nullptr || v.realVector == nullptr) {
    *IERR = 1;
    return;
  }
  entry(&request, icall, &v.args, IERR);
}

// A pending stop or terminate request turns the result into -888.
bool interrupted(fint *IERR) {
  if (dsCheckInterrupt(-1, 0, nullptr, nullptr) != 2) return false;
  *IERR = kDsblockStopRequested;
  return true;
}

void copy(double *to, const double *from, int32_t n) {
  if (to != nullptr && from != nullptr && to != from && n > 0)
    std::memmove(to, from, sizeof(double) * static_cast<size_t>(n));
}

// The output section into Y, which takes over a pending CPU-time output.
void copyOutputs(const BlockVectors &v, double *Y) {
  if (Y == nullptr || v.counts[1] <= 0) return;
  cpuTimeOutputSectionCopy(v.instance, Y);
  copy(Y, v.args.outputs, v.counts[1]);
}

// Stop test: target := SettingsRecord word 6, raised by the stop hooks.
void stopTest(dsInstance *instance, SettingsRecord *settings, fint *target) {
  *target = settings != nullptr ? settings->stopWord : 0;
  const DsblockLinks &links = instance->dsuse.links;
  if (links.stopHook1 != nullptr) *target = (*target != 0 || links.stopHook1(instance) != 0) ? 1 : 0;
  if (links.stopHook2 != nullptr && *target == 0) *target = links.stopHook2(instance);
  if (settings != nullptr) settings->stopWord = 0;
}

}  // namespace

ModelEvaluationArgs dsblockEvaluationArgs(double *TIME, double *X, double *XD, double *U) {
  return fetch(TIME, X, XD, U).args;
}


fint dsblockB(const fint *IBLOCK, const fint *IOPT, fint *INFO, fint *SIG, fint *DIM, double *T0,
              double *X, double *XD, fint *IERR) {
  if (wrongBlock(IBLOCK, IERR)) return 0;
  BlockVectors v = fetch(nullptr, X, XD, nullptr);
  dsInstance *instance = v.instance;
  if (*IOPT == 2 && (instance->model.stepEvent != nullptr ||
                     instance->dsuse.links.stopHook1 != nullptr ||
                     instance->dsuse.links.stepEventRequest != 0))
    INFO[1] = 1;
  if (instance->model.structure == nullptr) {
    *IERR = 1;
    return 0;
  }
  fint iopt = *IOPT;
  instance->model.structure(&iopt, INFO, SIG, DIM, T0, X, XD, v.args.dp, v.args.ip, v.args.lp,
                            v.realVector, v.intVector, v.args.strings, IERR);
  return 0;
}

fint dsblockC(const fint *IBLOCK, void *, fint *IERR) {
  if (wrongBlock(IBLOCK, IERR)) return 0;
  BlockVectors v = fetch(nullptr, nullptr, nullptr, nullptr);
  const ModelInterface &model = v.instance->model;
  if (model.version < 2 || model.endCallback == nullptr) {
    destroyModelObjects();
    return 0;
  }
  model.endCallback(v.instance, v.realVector, v.intVector, v.args.strings);
  return 0;
}

fint dsblockF(const fint *IBLOCK, fint *IDEMAND, double *TIME, double *X, double *XD, double *U,
              double *F, fint *IERR) {
  if (wrongBlock(IBLOCK, IERR)) return 0;
  if (IDEMAND[2] != 0) {
    dsInstance *instance = dsCurrentRecord();
    stopTest(instance, instance->settingsRecord, &IDEMAND[2]);
    return 0;
  }
  // A model without derivatives of its own is not evaluated: its counts suffice.
  int32_t counts[4];
  blockCounts(dsCurrentRecord(), counts);
  if (counts[0] < 1) {
    // The model has no state of its own: the run-time's dummy state does not move.
    // F is always written, since an integrator may hand over a stage array that
    // still holds a state.
    if (F != nullptr) F[0] = 0.0;
  } else {
    BlockVectors v = fetch(TIME, X, XD, U);
    if (IDEMAND[0] < 2) {
      fint icall = IDEMAND[0];
      evaluate(v, kRequestDerivatives, &icall, IERR);
    }
    const double *derivatives = v.args.derivatives;
    int32_t n = v.counts[0];
    int32_t residual = v.instance->driver.modelKind == 0 ? 0 : v.instance->driver.size.NF[0];
    if (residual > n) residual = n;
    for (int32_t i = 0; i < n; ++i) F[i] = i < residual ? derivatives[i] - XD[i] : derivatives[i];
  }
  interrupted(IERR);
  return 0;
}

fint dsblockG(const fint *IBLOCK, fint *ICALL, double *TIME, double *X, double *XD, double *U,
              double *Y, fint *IERR) {
  if (wrongBlock(IBLOCK, IERR)) return 0;
  BlockVectors v = fetch(TIME, X, XD, U);
  if (v.counts[1] > 0) {
    if (*ICALL <= 0) {
      fint icall = 1;
      evaluate(v, kRequestOutputs, &icall, IERR);
    }
    copyOutputs(v, Y);
  }
  interrupted(IERR);
  return 0;
}

fint dsblockH(const fint *IBLOCK, fint *ICALL, double *TIME, double *X, double *XD, double *U,
              double *G, fint *IERR) {
  if (wrongBlock(IBLOCK, IERR)) return 0;
  BlockVectors v = fetch(TIME, X, XD, U);
  SettingsRecord *settings = v.instance->settingsRecord;
  if (v.counts[3] > 0 || (settings != nullptr && settings->inlineIntegration != 0)) {
    if (*ICALL < 4) evaluate(v, kRequestCrossings, ICALL, IERR);
    copy(G, v.args.crossings, v.counts[3]);
  }
  interrupted(IERR);
  return 0;
}

// Jacobian evaluation with the matrices in the model's callback context.
static void jacobianBody(const fint *IBLOCK, double *TIME, double *X, double *XD, double *U,
                         double *A, fint LDA, double *B, fint LDB, double *C, fint LDC, double *D,
                         double *realVector, fint *intVector1, fint *intVector2, fint count,
                         fint *IERR) {
  if (wrongBlock(IBLOCK, IERR)) return;
  BlockVectors v = fetch(TIME, X, XD, U);
  const ModelInterface &model = v.instance->model;
  if (model.setCallbackContext != nullptr)
    model.setCallbackContext(nullptr, A, B, C, D, LDA, LDB, LDC, realVector, intVector1,
                             intVector2, count);
  fint icall = 0;
  evaluate(v, kRequestDerivatives, &icall, IERR);
  if (model.setCallbackContext != nullptr)
    model.setCallbackContext(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr,
                             nullptr, nullptr, 0);
  interrupted(IERR);
}

fint dsblockJ(const fint *IBLOCK, fint *, double *TIME, double *X, double *XD, double *U, void *,
              double *A, const fint *LDA, double *B, const fint *LDB, double *C, const fint *LDC,
              double *D, fint *IERR) {
  jacobianBody(IBLOCK, TIME, X, XD, U, A, LDA != nullptr ? *LDA : 0, B, LDB != nullptr ? *LDB : 0,
               C, LDC != nullptr ? *LDC : 0, D, nullptr, nullptr, nullptr, 0, IERR);
  return 0;
}

fint dsblockJsparse(const fint *IBLOCK, fint *, double *TIME, double *X, double *XD, double *U,
                    void *, double *VALUES, fint *ROWS, fint *COLUMNS, const fint *COUNT,
                    fint *IERR) {
  jacobianBody(IBLOCK, TIME, X, XD, U, VALUES, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, ROWS,
               COLUMNS, COUNT != nullptr ? *COUNT : 0, IERR);
  return 0;
}

fint dsblockJA(const fint *IBLOCK, fint *ICALL, double *TIME, double *X, double *XD, double *U,
               void *spare, double *A, const fint *LDA, fint *IERR) {
  const fint one = 1;
  return dsblockJ(IBLOCK, ICALL, TIME, X, XD, U, spare, A, LDA, nullptr, &one, nullptr, &one,
                  nullptr, IERR);
}

fint dsblockJBodyShort(const fint *IBLOCK, double *TIME, double *X, double *XD, double *U,
                       double *A, const fint *LDA, double *C, const fint *LDC, fint *IERR) {
  jacobianBody(IBLOCK, TIME, X, XD, U, A, LDA != nullptr ? *LDA : 0, nullptr, 0, C,
               LDC != nullptr ? *LDC : 0, nullptr, nullptr, nullptr, nullptr, 0, IERR);
  return 0;
}

fint dsblockK(const fint *IBLOCK, fint *, double *TIME, double *X, double *XD, double *U, double *W,
              fint *IERR) {
  if (wrongBlock(IBLOCK, IERR)) return 0;
  BlockVectors v = fetch(TIME, X, XD, U);
  fint icall = 0;
  evaluate(v, kRequestAuxiliaries, &icall, IERR);
  int32_t n = v.counts[2];
  if (n > 0 && W != v.args.auxiliaries) {
    DsblockLinks &links = v.instance->dsuse.links;
    int32_t reserved = links.reservedAuxiliaries;
    int32_t count = v.instance->driver.size.NW;
    if (reserved > 0 && count >= reserved && count == n) {
      if (links.auxiliariesCopiedOnce == 0) {
        copy(W, v.args.auxiliaries, n);
        links.auxiliariesCopiedOnce = 1;
      } else {
        copy(W + reserved, v.args.auxiliaries + reserved, n - reserved);
      }
    } else {
      copy(W, v.args.auxiliaries, n);
    }
  }
  if (*IERR == 0 && v.instance->embedded == 0) *IERR = dsToolPoll(TIME, 0);
  dsCallModelHook(v.instance, TIME, X, XD, U, v.args.dp, v.args.outputs, W, v.args.crossings, IERR);
  interrupted(IERR);
  return 0;
}

fint dsblockP(const fint *IBLOCK, void *, void *, void *, void *, void *, void *, void *,
              fint *IERR) {
  if (wrongBlock(IBLOCK, IERR)) return 0;
  interrupted(IERR);
  return 0;
}

// Impulse handling around the start and event evaluations.
static void handleImpulses(BlockVectors &v, int32_t atStart) {
  if (diracSetUp() == 0) return;
  v.instance->dirac.active = 1;
  Handle(&v.args, atStart != 0 ? 1 : 0);
  v.instance->dirac.active = 0;
}

fint dsblockS(const fint *IBLOCK, double *TIME, double *X, double *XD, double *U, double *TEVENT,
              fint *JCROSS, fint *, fint *IERR) {
  if (wrongBlock(IBLOCK, IERR)) return 0;
  BlockVectors v = fetch(TIME, X, XD, U);
  dsInstance *instance = v.instance;
  fint icall = -1;
  if (instance->timeRecord != nullptr) instance->timeRecord->nextTimeEvent = kNoNextTimeEvent;
  instance->dsuse.links.startTime = *TIME;
  if (interrupted(IERR)) return 0;
  instance->dsuse.links.evaluating = 1;
  copy(v.args.derivatives, XD, v.counts[0]);
  evaluate(v, kRequestInitial, &icall, IERR);
  if (*IERR == kDsblockTerminate) {
    SettingsRecord *settings = instance->settingsRecord;
    if (settings == nullptr || settings->raiseAtInitial == 0) {
      modelLogText("Error: Terminate command at starting point.");
    } else {
      modelLogText("Ignoring terminate at starting point and continuing simulating.");
      *IERR = 0;
    }
  } else if (*IERR == kDsblockRepeatInitial || (*IERR >= -995 && *IERR <= -990)) {
    *IERR = 0;
  } else if (*IERR != 0) {
    modelLogText("Error: Integrator failed to start model.");
    instance->dsuse.links.evaluating = 0;
    return 0;
  }
  if (instance->timeRecord != nullptr) *TEVENT = instance->timeRecord->nextTimeEvent;
  int32_t dims[11] = {};
  if (instance->model.dimensions != nullptr) instance->model.dimensions(dims);
  for (int32_t k = 0; k < dims[8] && JCROSS != nullptr; ++k) {
    JCROSS[2 * k] = 1;
    JCROSS[2 * k + 1] = -1;
  }
  if (!interrupted(IERR)) handleImpulses(v, 1);
  instance->dsuse.links.evaluating = 0;
  return 0;
}

fint dsblockT(const fint *IBLOCK, const fint *ITERM, double *TIME, double *X, double *XD, double *U,
              double *Y, fint *IERR) {
  if (wrongBlock(IBLOCK, IERR)) return 0;
  if (*ITERM == 1) {
    BlockVectors v = fetch(TIME, X, XD, U);
    fint icall = 0;
    evaluate(v, kRequestTerminal, &icall, IERR);
    copyOutputs(v, Y);
  }
  interrupted(IERR);
  return 0;
}

fint dsblockV(const fint *IBLOCK, fint *ICALL, void *, double *TIME, double *X, double *XD,
              double *U, void *, void *, double *TEVENT, void *, void *, void *, fint *IERR) {
  if (wrongBlock(IBLOCK, IERR)) return 0;
  BlockVectors v = fetch(TIME, X, XD, U);
  dsInstance *instance = v.instance;
  SettingsRecord *settings = instance->settingsRecord;
  *ICALL = 0;
  int32_t request = kRequestEvent;
  fint status = 0;
  for (int repeats = 0;; ++repeats) {
    status = 0;
    if (instance->timeRecord != nullptr) instance->timeRecord->nextTimeEvent = kNoNextTimeEvent;
    instance->dsuse.links.evaluating = 1;
    ToolStepHook hook = dsStepHook();
    if (hook == nullptr) {
      if (instance->toolLink.requestCounter > 1) {
        instance->toolLink.requestCounter = 0;
        dsToolPollRequest(TIME, X, v.args.dp, v.args.auxiliaries);
        instance->toolLink.requestCounter = 1;
      }
    } else if (hook(TIME, X, XD, U, v.args.dp) != 0 && settings != nullptr) {
      ++settings->changeCounter;
    }
    evaluate(v, request, ICALL, &status);
    if (instance->timeRecord != nullptr && TEVENT != nullptr)
      *TEVENT = instance->timeRecord->nextTimeEvent;
    *IERR = kEventHandled;
    if (status != kDsblockRepeatInitial) break;
    if (repeats > 0) {
      status = 0;
      break;
    }
    // The event asks to be repeated as an initial evaluation, once.
    *ICALL = -1;
    request = kRequestInitial;
  }
  const bool softStatus = status <= -990 && status >= -999;
  if ((instance->steady.reached != 0 || instance->simulation.maxRunTimeFlag != 0) &&
      (status == 0 || softStatus)) {
    *IERR = kEventTerminate;
  } else if (status != 0 && !(status <= -990 && status >= -995)) {
    *IERR = status == kDsblockTerminate ? kEventTerminate : kEventFailed;
  } else if (status == kDsblockNoChange || status == kDsblockSoft993) {
    *IERR = kEventNoChange;
    const int32_t grid = instance->settings.method.grid;
    const int32_t method = instance->settings.algorithm;
    if (grid == 1 || grid == 4 ||
        (modelIntegerOption(24) == 0 && grid == 3 && (method == 4 || method == 8))) {
      instance->dsuse.links.eventIterationFlag = status == kDsblockNoChange ? 2 : 1;
      if (instance->driver.modelKind != 0 && dsHasStorage(instance->driver.vec.IDUM))
        dsIntegerStorage(instance->driver.vec.IDUM)[17] = 0;
    }
  } else if (status == 0) {
    handleImpulses(v, 0);
  }
  if (settings != nullptr) settings->stopWord = 0;
  instance->dsuse.links.evaluating = 0;
  return 0;
}

void dsCheckStopBody(fint *flags, SettingsRecord *settings) {
  stopTest(dsCurrentRecord(), settings, &flags[2]);
}

void dsCheckStop(fint *flags) { dsCheckStopBody(flags, dsCurrentRecord()->settingsRecord); }

fint dsblockPostOutputBody(const ModelEvaluationArgs *args) {
  const ModelInterface &model = dsCurrentRecord()->model;
  if (model.realtimeHook != nullptr) model.realtimeHook(args, 1, 0);
  return 0;
}

fint dsblockPostOutput(double *TIME, double *X, double *XD, double *U, double *) {
  int32_t counts[4];
  blockCounts(dsCurrentRecord(), counts);
  if (counts[0] <= 0) return 0;
  BlockVectors v = fetch(TIME, X, XD, U);
  if (v.instance->settingsRecord != nullptr) v.instance->settingsRecord->outputPointSkip = 1;
  return dsblockPostOutputBody(&v.args);
}

void dsblockSplitVectors(double *part2, double *part1, double *part3, const double *combined,
                         const fint *counts) {
  copy(part1, combined, counts[0]);
  copy(part2, combined + counts[0], counts[1]);
  copy(part3, combined + counts[0] + counts[1], counts[2]);
}

void dsblockNumber(const char *name, fint *IBLOCK, fint *IERR, ftnlen length) {
  const fint one = 1;
  dsblockFind(name, IBLOCK, kBlockName, &one, IERR, length);
}

void dsblockName(const fint *IBLOCK, char *name, fint *IERR, ftnlen length) {
  const fint one = 1;
  dsblockCheckId(IBLOCK, name, kBlockName, &one, IERR, length);
}

void dsblockNamesFill(const fint *IBLOCK, char *names, const fint *capacity, const fint *nblocks,
                      const char *table, const fint *count, fint *IERR, ftnlen elementLength,
                      ftnlen nameLength) {
  *IERR = 0;
  if (*capacity < *count) {
    dsuse_text::report(kMessageError, 1009, {*capacity, *count}, {}, {"DSBLOCK"});
    *IERR = 1;
    return;
  }
  if (*IBLOCK < 1 || *IBLOCK > *nblocks) {
    dsuse_text::report(kMessageError, 1010, {*IBLOCK, *nblocks}, {}, {"DSBLOCK"});
    *IERR = 1;
    return;
  }
  const char *block = table + static_cast<size_t>(*IBLOCK - 1) * *count * nameLength;
  for (fint i = 0; i < *count; ++i)
    dsuse_text::setField(names + static_cast<size_t>(i) * elementLength, elementLength,
                         block + static_cast<size_t>(i) * nameLength, nameLength);
}

void dsblockRoutineNames(const fint *IBLOCK, char *names, const fint *capacity, fint *IERR,
                         ftnlen length) {
  const fint one = 1;
  dsblockNamesFill(IBLOCK, names, capacity, &one, kRoutineNames, &kRoutineCount, IERR, length, 8);
}

void dsblockDefault(char *text, fint *first, fint *second, ftnlen length) {
  dsblockDefaultT(text, first, second, length);
}

void dsblockInfo(const fint *TYPE, ...) {
  va_list ap;
  va_start(ap, TYPE);
  auto pointer = [&ap]() { return va_arg(ap, void *); };
  auto length = [&ap]() { return static_cast<ftnlen>(va_arg(ap, int)); };
  switch (TYPE != nullptr ? *TYPE : 0) {
    case 1: {
      char *text = static_cast<char *>(pointer());
      fint *first = static_cast<fint *>(pointer());
      fint *second = static_cast<fint *>(pointer());
      dsblockDefault(text, first, second, length());
      break;
    }
    case 2: {
      const fint *id = static_cast<const fint *>(pointer());
      char *name = static_cast<char *>(pointer());
      const char *names = static_cast<const char *>(pointer());
      const fint *count = static_cast<const fint *>(pointer());
      fint *ierr = static_cast<fint *>(pointer());
      dsblockCheckId(id, name, names, count, ierr, length());
      break;
    }
    case 3: {
      const fint *block = static_cast<const fint *>(pointer());
      char *names = static_cast<char *>(pointer());
      const fint *capacity = static_cast<const fint *>(pointer());
      const fint *nblocks = static_cast<const fint *>(pointer());
      const char *table = static_cast<const char *>(pointer());
      const fint *count = static_cast<const fint *>(pointer());
      fint *ierr = static_cast<fint *>(pointer());
      const ftnlen elementLength = length();
      dsblockNamesFill(block, names, capacity, nblocks, table, count, ierr, elementLength,
                       length());
      break;
    }
    default: {
      const char *name = static_cast<const char *>(pointer());
      fint *id = static_cast<fint *>(pointer());
      const char *names = static_cast<const char *>(pointer());
      const fint *count = static_cast<const fint *>(pointer());
      fint *ierr = static_cast<fint *>(pointer());
      dsblockFind(name, id, names, count, ierr, length());
      break;
    }
  }
  va_end(ap);
}

void dsblockSetup(const fint *IBLOCK, fint *INFO, fint *IERR) {
  dsInstance *instance = dsCurrentRecord();
  for (dsIndex &index : instance->blockVectors) index = 0;
  dsuseInit();
  *IERR = 0;
  INFO[0] = 0;
  const fint iopt = 1;
  fint sig[8] = {};
  fint dim[20] = {};
  double t0 = 0.0;
  dsblockB(IBLOCK, &iopt, INFO, sig, dim, &t0, nullptr, nullptr, IERR);
}

dsInstance *dsInstanceOfDsblock() { return dsCurrentRecord(); }

void dsCallModelHook(dsInstance *instance, double *TIME, double *X, double *XD, double *U,
                     double *DP, double *Y, double *W, double *G, fint *IERR) {
  if (instance == nullptr || instance->dsuse.links.modelHook == nullptr) return;
  // The hook reads the outputs.
  cpuTimeOutputObserve(instance);
  instance->dsuse.links.modelHook(instance, TIME, X, XD, U, DP, Y, W, G, IERR);
}
