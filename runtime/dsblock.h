// The model as one DSblock: the routines dsblockB ... dsblockV that the driver, the
// integrator callbacks, the initial-value problem, the linearization and the FMI
// layer call. Each checks the block number (only block 1 exists), fetches the
// current instance's model work vectors and drives the model's evaluation entry.
// All arguments by address; IBLOCK first, IERR (a DsblockStatus) last; all return 0.
#pragma once
#include <cstdint>

#include "model/model_interface.h"
#include "runtime/ds_instance.h"
#include "runtime/ds_types.h"
#include "runtime/typed_storage.h"

struct SettingsRecord;

// DsblockStatus: the result in IERR.
enum DsblockStatus : int32_t {
  kDsblockOk = 0,
  kDsblockNoSuchBlock = 999,
  kDsblockStopRequested = -888,
  kDsblockTerminate = -999,
  kDsblockRepeatInitial = -998,
  kDsblockHomotopyStart = -997,
  kDsblockHomotopyContinue = -996,
  kDsblockNoChange = -995,
  kDsblockNoChange3 = -994,
  kDsblockSoft993 = -993,
  kDsblockSoft990 = -990,
  kDsblockDelayAllocation = -500,
  kDsblockNotConverged = 1,
};

// Results of dsblockV.
constexpr int32_t kEventNoChange = 0;
constexpr int32_t kEventHandled = 1;
constexpr int32_t kEventFailed = 2;
constexpr int32_t kEventTerminate = 3;

// Next time event before start and event evaluations: none.
constexpr double kNoNextTimeEvent = 1e37;

// IOPT 1: INFO(1) instantiation type; 2: INFO, SIG(8), DIM(20); 3: layout and
// declarations; 4: start values into the initial rows; 5: default settings.
fint dsblockB(const fint *IBLOCK, const fint *IOPT, fint *INFO, fint *SIG, fint *DIM, double *T0,
              double *X, double *XD, fint *IERR);
fint dsblockC(const fint *IBLOCK, void *spare, fint *IERR);
// IDEMAND: word 0 demand (below 2 evaluates), word 2 stop-test mode.
fint dsblockF(const fint *IBLOCK, fint *IDEMAND, double *TIME, double *X, double *XD, double *U,
              double *F, fint *IERR);
fint dsblockG(const fint *IBLOCK, fint *ICALL, double *TIME, double *X, double *XD, double *U,
              double *Y, fint *IERR);
fint dsblockH(const fint *IBLOCK, fint *ICALL, double *TIME, double *X, double *XD, double *U,
              double *G, fint *IERR);
fint dsblockJ(const fint *IBLOCK, fint *ICALL, double *TIME, double *X, double *XD, double *U,
              void *spare, double *A, const fint *LDA, double *B, const fint *LDB, double *C,
              const fint *LDC, double *D, fint *IERR);
fint dsblockJsparse(const fint *IBLOCK, fint *ICALL, double *TIME, double *X, double *XD, double *U,
                    void *spare, double *VALUES, fint *ROWS, fint *COLUMNS, const fint *COUNT,
                    fint *IERR);
fint dsblockJA(const fint *IBLOCK, fint *ICALL, double *TIME, double *X, double *XD, double *U,
               void *spare, double *A, const fint *LDA, fint *IERR);
// The Jacobian body with A and C only (B and D null, B's leading dimension 0).
fint dsblockJBodyShort(const fint *IBLOCK, double *TIME, double *X, double *XD, double *U,
                       double *A, const fint *LDA, double *C, const fint *LDC, fint *IERR);
fint dsblockK(const fint *IBLOCK, fint *ICALL, double *TIME, double *X, double *XD, double *U,
              double *W, fint *IERR);
fint dsblockP(const fint *IBLOCK, void *s1, void *s2, void *s3, void *s4, void *s5, void *s6,
              void *s7, fint *IERR);
// TEVENT: the next time event; JCROSS: crossing directions (1, -1 per relation).
fint dsblockS(const fint *IBLOCK, double *TIME, double *X, double *XD, double *U, double *TEVENT,
              fint *JCROSS, fint *DIMNEW, fint *IERR);
fint dsblockT(const fint *IBLOCK, const fint *ITERM, double *TIME, double *X, double *XD, double *U,
              double *Y, fint *IERR);
// IERR: 0 no change, 1 event handled, 2 failed, 3 terminate.
fint dsblockV(const fint *IBLOCK, fint *ICALL, void *s1, double *TIME, double *X, double *XD,
              double *U, void *s2, void *s3, double *TEVENT, void *s4, void *s5, void *s6,
              fint *IERR);

// The stop test of LSODAR on the instance's SettingsRecord (flags word 2 is set).
void dsCheckStop(fint *flags);
// The same on a given SettingsRecord (null: no stop word, the hooks alone decide).
void dsCheckStopBody(fint *flags, SettingsRecord *settings);
// After DASSL output points of models with derivatives.
fint dsblockPostOutput(double *TIME, double *X, double *XD, double *U, double *Y);
// Its body: the model's real-time hook with the sections of `args`, in the
// post-output mode (1, 0).
fint dsblockPostOutputBody(const ModelEvaluationArgs *args);
void dsblockSplitVectors(double *part2, double *part1, double *part3, const double *combined,
                         const fint *counts);

// Name helpers over the single block "dsblock ".
void dsblockNumber(const char *name, fint *IBLOCK, fint *IERR, ftnlen length);
void dsblockName(const fint *IBLOCK, char *name, fint *IERR, ftnlen length);
void dsblockRoutineNames(const fint *IBLOCK, char *names, const fint *capacity, fint *IERR,
                         ftnlen length);
void dsblockNamesFill(const fint *IBLOCK, char *names, const fint *capacity, const fint *nblocks,
                      const char *table, const fint *count, fint *IERR, ftnlen elementLength,
                      ftnlen nameLength);
void dsblockDefault(char *text, fint *first, fint *second, ftnlen length);
// The name helpers by number, with the arguments of the routine chosen (all by
// address, text lengths last): 1 dsblockDefaultT with "dsblock " (TEXT, FIRST,
// SECOND, length), 2 dsblockCheckId, 3 dsblockNamesFill, any other dsblockFind.
void dsblockInfo(const fint *TYPE, ...);
// Clears the DSblock vectors, resets the options and runs dsblockB with IOPT 1.
void dsblockSetup(const fint *IBLOCK, fint *INFO, fint *IERR);
dsInstance *dsInstanceOfDsblock();
void dsCallModelHook(dsInstance *instance, double *TIME, double *X, double *XD, double *U,
                     double *DP, double *Y, double *W, double *G, fint *IERR);

// The output section of the instance's model real work vector (after the
// derivative section, whose count the integer work vector starts with); null while
// the vector is not allocated. Inline: the model asks at every evaluation.
inline double *dsblockOutputSection(const dsInstance *instance) {
  const dsIndex real = instance->blockVectors[3], integers = instance->blockVectors[4];
  if (!dsHasStorage(real)) return nullptr;
  int32_t derivatives = 0;
  if (dsHasStorage(integers)) {
    derivatives = *static_cast<const int32_t *>(dsStorageElement(instance, integers, sizeof(int32_t)));
  }
  return static_cast<double *>(dsStorageElement(instance, real, sizeof(double))) +
         (derivatives > 0 ? derivatives : 0);
}

// The evaluation arguments of the current instance's work vectors (sections,
// records, parameters); time and vectors as given. For callers that evaluate the
// model directly (Dirac impulses, Jacobians).
ModelEvaluationArgs dsblockEvaluationArgs(double *TIME, double *X, double *XD, double *U);
