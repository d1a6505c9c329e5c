// Driver and integrator-call state of an instance: the block's dimensions, the
// typed-storage indices of the driver's vectors, the selected method with its
// option vectors and work arrays, the schedule of output points and events, the
// control record of the model callbacks, counters and statistics.
//
// Vectors live in typed storage and are named here by 1-based storage indices;
// the option vectors INFO, RINFO and IINFO are 1-based in the integrators' text,
// so INFO(k) is INFO[k - 1].
#pragma once
#include <cstdint>

#include "integrators/integrator_api.h"
#include "runtime/ds_types.h"

struct SparseSolverOps;

constexpr int kMethodPropertyCount = 8;
constexpr int kMethodNameLength = 8;
constexpr int kMethodDescriptionLength = 132;
constexpr int kBlockNameLength = 8;
constexpr int kIdidCountSize = 12;

// Declared dimensions of the block and their working copies.
struct DriverSizes {
  int32_t NXMAX, NX;        // declared and current number of states
  int32_t NU, NY;
  int32_t NZMAX, NZ;        // declared and current number of crossing functions
  int32_t NW;
  int32_t extra[3];         // DIM(6..8): real, integer and logical parameter counts
  int32_t declaredNF[5];    // DIM(12..16): HDAE parts F1..F5 as declared
  int32_t NF[5];            // working copies (NF1 the differential part)
  int32_t further[4];       // DIM(9..11), DIM(17): work-array and spare counts
  int32_t NEQ;              // equations of the HDAE solvers
  int32_t rowLength;        // L = 1 + NXMAX + NU + NY + NZMAX + NW + NXMAX
  int32_t inlineLimit;      // 5*NXMAX + 1: inline iteration values AADSFI accepts
  // Model kind 1: offset of the model's column groups in its group table (0 for the
  // other kinds, whose groups start the table).
  int32_t columnGroupBase;
};

// Typed-storage indices of the driver's vectors (0: not allocated).
struct DriverVectors {
  dsIndex currentRow;       // time, x, u, y, z, w, xd, then 5*NXMAX+1 further reals
  dsIndex savedRow;         // the same layout, taken before an event
  dsIndex x, u, y, z, w, xd;               // slices of the current row
  dsIndex xPre, uPre, yPre, zPre, wPre, xdPre;  // slices of the saved row
  dsIndex x0, xd0, scale;   // start states, start derivatives, state scales (DSUSE)
  dsIndex derivWork;        // derivative work vector (NXMAX, or NF1+..+NF5 for HDAE)
  dsIndex Y, YP;            // scaled states and derivatives of the integrator
  dsIndex ATOL, RTOL;
  dsIndex JCROSS, JROOT;    // integer vectors of NZMAX elements
  dsIndex DUM, IDUM;        // work arrays of the method (real and integer storage)
};

struct DriverState {
  // Block.
  int32_t blockNumber;
  char blockName[kBlockNameLength];        // blank-padded
  int32_t modelKind;        // 0 ODE, 1 DAE, 2 HDAE, 3 inline DAE
  int32_t stepEvents;       // the model announces step events
  int32_t analyticJacobian;
  int32_t outputsNeedDerivatives;
  int32_t auxiliariesNeedDerivatives;
  int32_t stiff;            // the block's stiff flag
  double eps;               // 1e-14

  DriverSizes size;
  DriverVectors vec;

  // Selected method.
  char methodName[kMethodNameLength];            // blank-padded
  char methodDescription[kMethodDescriptionLength];  // blank-padded
  int32_t property[kMethodPropertyCount];        // row of the method table
  int32_t INFO[kInfoSlots];
  double RINFO[kRinfoSlots];
  int32_t IINFO[kIinfoSlots];
  int32_t LDUM, LIDUM;
  int32_t IDID;
  int32_t hdaeControl[5];   // evaluation mode, F2 present, F3/F4/F5 used
  int32_t dimensionRecord[3];  // handed to MEXX and IDASSL in place of NEQ
  // The outside sparse solver of the iteration matrices (from the model's factory at
  // the simulation start; none in this build) and its two set-up requests: the
  // matrix structure and the pattern analysis are still to be done.
  SparseSolverOps *sparseSolver;
  int32_t sparseStructurePending;
  int32_t sparsePatternPending;
  double performance[4];    // time, evaluations since last output, step, order
  int32_t performanceEvalMark;  // evaluation count at the previous statistics update
  double realScratch;       // pass-through pair of the integrator calls
  int32_t intScratch;
  double spareReal[2];      // stands in for a vector of no elements
  int32_t spareInt[2];

  // State machine.
  int32_t ACTION;           // 1 start, 2 after start output, 3 after output, 4 after event, 5 integrate
  int32_t pendingStatus;    // 0 none, 1 stop/event requested, 2 error
  int32_t terminationKind;  // 0 running, 1 finished, 2 failed
  double T;                 // current time of the integration
  double TOUT, lastTOUT, TSTOP;
  double gridOrigin;
  double runEndTime;
  double endGuard;
  double outputIncrement;
  double nextOutputTime;
  int32_t outputIndex;
  dsIndex tgridCursor;
  int32_t stepsPerOutput;
  double incrementOrigin;
  int32_t incrementCount;
  double lastIncrement;
  double realtimeNextTime;
  int32_t realtimeRestart;
  double runLength;         // run length recorded at start for the end message

  // Events.
  double nextEventTime;
  double eventBound;
  int32_t stopKind;         // 0 none, 1 output point first, 2 event first, 3 both
  int32_t inputEventPending;
  double nextInputTime;
  int32_t timeEventPending;
  double TEVENT[2];
  int32_t eventOrder;
  int32_t eventFlags[4];    // time, state, step, input
  int32_t outputDue;
  int32_t eventPending;
  int32_t resultRowMode;
  int32_t IPRIOR;
  // restartTotal as the method's last restart at a time it was taken back to past
  // a close stop (driver/close_targets.h) left it; -1 before any.
  int32_t closeRestartMark;

  // Callbacks.
  double lastInputTime;
  double lastIndicatorTime;
  int32_t callbackControl[3];  // status, store-auxiliaries flag, step-event request
  int32_t crossingUpToDate;
  int32_t normalEvaluationCount;

  // Counters and statistics.
  int32_t outputPointCount;
  int32_t evaluationCount, evaluationLimit;
  int32_t IDIDcount[kIdidCountSize];  // by |IDID|; -110 in element 10
  double minStepUsed, maxStepUsed;
  int32_t maxOrderUsed;
  int32_t stepTotal, evaluationTotal, jacobianTotal;
  int32_t restartTotal;     // restarts of the method after the start (events, dense output)
  int32_t timeEventCount, inputEventCount, stateEventCount, stepEventCount, eventRowCount;
};
