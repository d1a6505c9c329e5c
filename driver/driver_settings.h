// Experiment and method values as the integration driver uses them. The
// simulation start copies them from the embedded experiment input; the driver
// set-up gives them their defaults and the parameter checks repair or refuse them.
#pragma once
#include <cstdint>

#include "files/velkrun_input.h"
#include "runtime/ds_types.h"

// The thirteen result-storage switches, in the order of the experiment input.
struct ResultSwitches {
  int32_t lprec, lx, lxd, lu, ly, lz, lw, la, lperf, levent, lres, lshare, lform;
};
constexpr int kResultSwitchCount = 13;

struct DriverSettings {
  // Experiment.
  double startTime;     // T0 (DSUSE writes it at declaration)
  double stopTime;      // tEnd
  double dT;            // communication grid size
  int32_t nCom;         // number of communication intervals
  double tolerance;
  double maxFixedStep;
  int32_t algorithm;    // integration method number 1..15

  // Method tuning: the fields of the experiment input's method record, with grid
  // already stripped of the flag bits that the simulation start turns into the
  // flags below.
  MethodRecord method;
  int32_t gridSignFlags[3];  // set by a negative grid word (the first: steady-state report word)
  int32_t gridBitFlags[4];   // grid bits 4..7 (the first: stop at steady state)

  ResultSwitches out;

  // Communication time grid (grid 2): count and typed-storage index of its first element.
  int32_t ntgrid;
  dsIndex tgridIndex;

  // Steady-state settings from the model's integer options 9, 10, 11, 15, 21.
  int32_t steadySettings[5];
};
