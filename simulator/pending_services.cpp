// The least behaviour of services that later units own (see pending_services.h);
// each definition goes when its owning unit lands the real one.
#include "simulator/pending_services.h"

#include "driver/driver_setup.h"
#include "driver/method_table.h"
#include "driver/output_events.h"
#include "fmi/cosim_interface.h"
#include "fmi/cosim_internal.h"
#include "runtime/dsblock.h"
#include "runtime/error_recovery.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "runtime/typed_storage.h"
#include "simulator/simulation_start.h"

namespace {

double *realOf(dsIndex index) { return index != 0 ? dsRealStorage(index) : nullptr; }

// Outputs and auxiliaries of the current instance at T for its current vectors.
int32_t evaluateOutputs() {
  DriverState &d = dsCurrentRecord()->driver;
  const DriverVectors &v = d.vec;
  fint icall = 0, ierr = 0;
  if (v.y != 0)
    dsblockG(&d.blockNumber, &icall, &d.T, realOf(v.x), realOf(v.xd), realOf(v.u), realOf(v.y),
             &ierr);
  if (ierr == 0 && v.w != 0) {
    dsblockK(&d.blockNumber, &icall, &d.T, realOf(v.x), realOf(v.xd), realOf(v.u), realOf(v.w),
             &ierr);
  }
  return ierr;
}

}  // namespace

int32_t dsResultOpen(const char *, int32_t) {
  dsMessage(kMessageError, "Result files are not available in this build.\n");
  return 1;
}
int32_t dsResultStoreNow() { return 0; }
void dsResultClose() {}
void dsResultCloseAt(int32_t, double) {}
void dsTimersPrint(int32_t, double, int32_t) {}
void dsNonlinSummary() {}

void simTerminal(int32_t *status, int32_t kind) {
  dsInstance *instance = dsCurrentRecord();
  if (kind != 5 || status == nullptr) evaluateOutputs();
  if (kind != 5 || instance->driver.terminationKind == -9432) return;
  dsMessage(kMessageInfo, "Calling terminal section\n");
  if (status != nullptr && *status != 0 && instance->driver.vec.y != 0) {
    *status = aadsTerminal(realOf(instance->driver.vec.y));
  }
}

void simFinalStates(int32_t *status, VelkrunInput *, int32_t kind) {
  if (status != nullptr) simTerminal(status, kind);
}

// --- Communication steps and termination of the co-simulation interface ---

int32_t fmuDoStep(dsInstance *instance, double stepSize) {
  if (instance == nullptr) return kFmuStepError;
  cosim::CurrentInstanceScope current(instance);
  int32_t result = kFmuStepError;
  int32_t unwound = catchAtBorder(int32_t{1}, [&] {
    return runGuarded([&] {
      instance->cosim.valuesChanged = 0;
      if (simInitialize() != 1) return;
      if (stepSize == 0.0) {
        // An event update at the current time: outputs consistent with the inputs.
        result = evaluateOutputs() == 0 ? kFmuStepFinished : kFmuStepError;
        return;
      }
      dsMessage(kMessageError, "fmuDoStep: communication steps are not available in this build\n");
    });
  });
  return unwound != 0 ? kFmuStepEarlyOrUnwound : result;
}

int32_t fmuDoStepTo(dsInstance *instance, double targetTime) {
  if (instance == nullptr) return kFmuStepEarlyOrUnwound;
  return fmuDoStep(instance, targetTime - instance->driver.T);
}

int32_t fmuDoStepEvents(dsInstance *instance, double *, double, int32_t *, int32_t) {
  if (instance == nullptr) return kFmuStepError;
  cosim::CurrentInstanceScope current(instance);
  dsMessage(kMessageError,
            "fmuDoStepEvents: communication steps are not available in this build\n");
  return kFmuStepError;
}

int32_t fmuTerminate(dsInstance *instance) {
  if (instance == nullptr) return 3;
  cosim::CurrentInstanceScope current(instance);
  dsMessage(kMessageError, "fmuTerminate: termination is not available in this build\n");
  return 1;
}
