// DSUSE: connects the generated model to a fresh instance. Asks the block for its
// INFO, SIG and DIM vectors, checks them, allocates the state vectors and the
// model's work vectors, declares the dummy state of a model without states, lets
// the model declare its variables, records the block information, derives the
// output grid and builds the initial-value rows.
#include <cstdint>
#include <cstring>

#include "files/diagnostics.h"
#include "runtime/block_records.h"
#include "runtime/declaration_store.h"
#include "runtime/dsblock.h"
#include "runtime/dsuse.h"
#include "runtime/numeric_conversions.h"
#include "runtime/dsuse_text.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "runtime/typed_storage.h"


namespace {

constexpr int kInfo = 3;
constexpr int kSig = 8;
constexpr int kDim = 20;

// The checks of INFO, SIG and DIM; reports the first failure.
bool dimensionsValid(const fint *INFO, const fint *SIG, const fint *DIM, const char *name) {
  using dsuse_text::report;
  if (INFO[0] < 0 || INFO[0] > 3) {
    report(kMessageError, 1001, {INFO[0]}, {}, {name});
    return false;
  }
  if (INFO[1] < 0 || INFO[1] > 1) {
    report(kMessageError, 1002, {INFO[1]}, {}, {name});
    return false;
  }
  if (INFO[2] < 0) {
    report(kMessageError, 1008, {INFO[2]}, {}, {name});
    return false;
  }
  for (int i = 0; i < kSig; ++i)
    if (SIG[i] < 0) {
      report(kMessageError, 1003, {i + 1, SIG[i]}, {}, {name});
      return false;
    }
  for (int i = 0; i < kDim; ++i)
    if (DIM[i] < 0) {
      report(kMessageError, 1004, {i + 1, DIM[i]}, {}, {name});
      return false;
    }
  if (INFO[0] == 2 && DIM[11] + DIM[12] != DIM[0]) {
    report(kMessageError, 1007, {DIM[0], DIM[11], DIM[12]}, {}, {name});
    return false;
  }
  return true;
}

// Output grid from the block's start values: REALS(1) stop time, REALS(2) output
// increment, INTS(6) number of output intervals.
void outputGrid(double t0, double *REALS, fint *INTS) {
  double &tEnd = REALS[0];
  double &dt = REALS[1];
  fint &n = INTS[5];
  if (tEnd < t0) tEnd = t0;
  if (n < 1) {
    if (dt > 0) {
      n = 0;
    } else {
      n = 100;
      dt = 0;
    }
  } else if (dt > 0 && t0 < tEnd) {
    double d = tEnd - t0;
    if (d / n <= dt)
      dt = d / n;
    else
      n = nearestInt(d / dt);
  } else if (dt <= 0) {
    dt = 0;
  }
}

}  // namespace

void DSUSE(const fint *IBLOCK, const fint *MODE, fint *INFO, fint *DIM, double *T0, dsIndex *X0,
           dsIndex *XD0, dsIndex *SCALE, double *REALS, fint *INTS, fint *GXD, fint *KXD,
           fint *IERR) {
  dsInstance *instance = dsCurrentRecord();
  DsblockLinks &links = instance->dsuse.links;
  *IERR = 0;
  for (dsIndex &index : instance->blockVectors) index = 0;
  dsuseInit();

  char blockField[kDsblockNameLength];
  fint err = 0;
  dsblockName(IBLOCK, blockField, &err, kDsblockNameLength);
  if (err != 0) {
    *IERR = 1;
    return;
  }
  char name[kDsblockNameLength + 1];
  dsuse_text::fieldText(name, sizeof name, blockField, kDsblockNameLength);

  fint SIG[kSig] = {};
  fint dimScratch[kDim] = {};
  INFO[0] = 0;
  fint iopt = 1;
  dsblockB(IBLOCK, &iopt, INFO, SIG, dimScratch, T0, nullptr, nullptr, &err);
  if (err != 0) {
    *IERR = 1;
    return;
  }
  const fint instantiationType = INFO[0];

  std::memset(INFO, 0, sizeof(fint) * kInfo);
  std::memset(DIM, 0, sizeof(fint) * kDim);
  iopt = 2;
  dsblockB(IBLOCK, &iopt, INFO, SIG, DIM, T0, nullptr, nullptr, &err);
  if (err != 0) {
    *IERR = 1;
    return;
  }
  // The block's own DIM(10), DIM(11) and DIM(15) carry build identification words.
  DIM[6] = 0;
  DIM[7] = 0;
  DIM[9] = 20;
  DIM[10] = 0;
  DIM[3] = DIM[3] * SIG[3];
  DIM[13] = DIM[15];
  DIM[14] = 0;
  DIM[15] = 0;
  if (!dimensionsValid(INFO, SIG, DIM, name)) {
    *IERR = 1;
    return;
  }

  // State vectors x0, xd0 and the scales, and the model's work vectors.
  *X0 = *XD0 = *SCALE = 0;
  const fint nx = DIM[0];
  if (nx > 0) {
    dsIndex states[3] = {0, 0, 0};
    const fint lengths[3] = {nx, nx, nx};
    const fint three = 3;
    const fint real = 3;
    dsstoalloc_(states, lengths, &three, &real, IERR);
    if (*IERR != 0) return;
    *X0 = states[0];
    *XD0 = states[1];
    *SCALE = states[2];
    links.signalStorageSize[0] = nx;
    links.signalStorageSize[1] = nx;
    dsDiagInit(nx);
  }
  const fint one = 1;
  if (DIM[8] > 0) {
    const fint type = 3;
    dsstoalloc_(&instance->blockVectors[3], &DIM[8], &one, &type, IERR);
    if (*IERR != 0) return;
  }
  links.realWorkSize = DIM[8];
  if (DIM[9] > 0) {
    const fint type = 1;
    dsstoalloc_(&instance->blockVectors[4], &DIM[9], &one, &type, IERR);
    if (*IERR != 0) return;
    instance->settingsRecord =
        reinterpret_cast<SettingsRecord *>(dsIntegerStorage(instance->blockVectors[4]) + 4);
  }
  links.intWorkSize = DIM[9];
  if (DIM[13] > 0) {
    const fint type = 4;
    dsstoalloc_(&instance->blockVectors[5], &DIM[13], &one, &type, IERR);
    if (*IERR != 0) return;
    links.stringVector = static_cast<void **>(dsStorageAddress(instance->blockVectors[5], 4));
  }
  links.stringVectorSize = DIM[13];

  // Declaration masters.
  const fint parameterCounts[4] = {DIM[5], DIM[6], DIM[7], DIM[13]};
  dsuseInitParameters(blockField, IBLOCK, &SIG[5], parameterCounts, MODE, &err, kDsblockNameLength);
  const DsuseParameterState &parameters = instance->dsuse.parameters;
  instance->blockVectors[0] = parameters.valueIndex;
  instance->blockVectors[1] = parameters.intWorkIndex;
  instance->blockVectors[2] = parameters.logicalIndex;
  if (err != 0) {
    *IERR = 1;
    return;
  }
  const fint signalCounts[7] = {SIG[0], SIG[1], SIG[2], SIG[3], SIG[4], SIG[0], SIG[6]};
  const fint signalElements[7] = {DIM[0], DIM[1], DIM[2], DIM[3], DIM[4], DIM[0], SIG[7]};
  dsuseInitSignals(signalCounts, signalElements, MODE, &err);
  if (err != 0) {
    *IERR = 1;
    return;
  }
  dsuseSetXScaleSlot(&DIM[0], SCALE);

  double *x0 = nx > 0 ? dsRealStorage(*X0) : nullptr;
  double *xd0 = nx > 0 ? dsRealStorage(*XD0) : nullptr;
  if (nx > 0) {
    double *scale = dsRealStorage(*SCALE);
    for (fint i = 0; i < nx; ++i) {
      x0[i] = 0.0;
      xd0[i] = 0.0;
      scale[i] = 1.0;
    }
  }
  *T0 = 0.0;

  // A model without states integrates a dummy state.
  if (DIM[11] + DIM[12] == 0) {
    BLO3SX("_dummy", "dummy", 6, 5);
    if (x0 != nullptr) x0[0] = 1.0;
    BLO3SD("_derdummy", "derdummy", 9, 8);
  }
  if (DIM[3] > 0) {
    const fint ndim = 1;
    BLO3TZ("Z", "Indicator signals", &ndim, &DIM[3], 1, 17);
  }

  iopt = 3;
  dsblockB(IBLOCK, &iopt, INFO, SIG, DIM, T0, x0, xd0, &err);
  if (err != 0) {
    *IERR = 1;
    return;
  }
  TimeRecord *timeRecord = nullptr;
  if (DIM[8] > 0 && DIM[9] >= 4) {
    const int32_t *counts = dsIntegerStorage(instance->blockVectors[4]);
    int64_t offset = 0;
    for (int k = 0; k < 4; ++k) offset += counts[k] > 0 ? counts[k] : 0;
    if (offset + static_cast<int64_t>(sizeof(TimeRecord) / sizeof(double)) <= DIM[8])
      timeRecord = reinterpret_cast<TimeRecord *>(dsRealStorage(instance->blockVectors[3]) + offset);
  }
  dsSetBlockPointers(timeRecord, instance->settingsRecord);

  for (fint i = 0; i < DIM[12]; ++i) BLO3SX("", "", 0, 0);

  dsuseCheckParameters(&err);
  if (err != 0) {
    *IERR = 1;
    return;
  }
  dsuseCheckSignals(&err);
  if (err != 0) {
    *IERR = 1;
    return;
  }
  dsuseSetBlockInfo(blockField, &instantiationType, &INFO[0], &INFO[1], &INFO[2], SIG, DIM,
                    kDsblockNameLength);
  dsuseGetOptions(REALS, INTS, GXD, KXD);
  outputGrid(*T0, REALS, INTS);

  if (initialRowsAlloc() != 0) {
    *IERR = 1;
    return;
  }
  iopt = 4;
  dsblockB(IBLOCK, &iopt, INFO, SIG, DIM, T0, x0, xd0, &err);
  if (err != 0) {
    *IERR = 1;
    return;
  }
  initialDerivatives(xd0);
}
