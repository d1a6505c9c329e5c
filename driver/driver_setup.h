// Set-up of the integration driver. Order of use:
//   aadsInit            at instantiation: declares the model (DSUSE), sizes and
//                       allocates the driver's vectors, sets the defaults and the
//                       default method;
//   aadsCheckParameters once the experiment is known (driver/parameter_checks.h);
//   aadsStartBlock      the model's start routine (from the initial-value problem);
//   aadsStart           prepares a run: method, output increment, work arrays,
//                       tolerances, schedule; ACTION := 1 for aadsbs;
//   aadsFree            releases everything of the above at simulation end.
// All routines work on the current record and report through numbered messages.
#pragma once
#include <cstdint>

#include "runtime/ds_types.h"

// Slots of the DSblock option vectors that DSUSE hands back (1-based numbers).
enum : int {
  kBlockRealStopTime = 1,
  kBlockRealIncrement = 2,
  kBlockRealHmax = 3,
  kBlockRealHmin = 4,
  kBlockRealH0 = 5,
  kBlockRealTolerance = 6,
  kBlockRealFixedStep = 7,
  kBlockRealDelayMin = 8,
  kBlockRealCount = 8,
  kBlockIntOrdmax = 1,
  kBlockIntFmax = 2,
  kBlockIntStiff = 3,
  kBlockIntDense = 4,
  kBlockIntPrecision = 5,
  kBlockIntIntervals = 6,
  kBlockIntCount = 6,
};

// Declares block `*blockNumber` (name: `nameLength` characters, blank-padded to
// 8). *dsuseArgument is DSUSE's storage mode. *status 0 ok; DSUSE's status when
// the declaration failed; 1 when the driver's storage could not be had (the block
// is then closed with dsblockC).
void aadsInit(const fint *blockNumber, const fint *dsuseArgument, const char *blockName,
              fint *status, ftnlen nameLength);
// blockInfo: INFO(1..3) of the block (kind, step events, analytic Jacobian);
// sizes: DIM(1..20); reals/ints: the block's option values (slots above).
void aadsInitVectors(const fint *blockInfo, const fint *sizes, const double *reals,
                     const fint *ints, fint *status);
void aadsStart(fint *status);
void aadsStartBlock(fint *status);
void aadsFree();

// Merges the next time event and the next input discontinuity into the schedule
// the driver chooses TOUT from (eventOrder, nextEventTime, eventBound, stopKind).
void aadsNextEvent();
