// Layout of the generated model's data record, the same text for every model,
// compiled with the model's sizes: every static variable of a generated unit
// (evaluation state, event and homotopy bookkeeping, delay buffers, String
// variable buffers, JumpStack). FMU-state snapshots copy the record whole, so it
// holds fixed arrays only and no pointer into itself.
#pragma once
#include <array>
#include <cstdint>

#include "driver/delay_buffer.h"
#include "driver/event_model_data.h"
#include "runtime/error_recovery.h"

struct TimeRecord;

// Length of one String variable buffer (a value holds at most 499 characters).
constexpr int32_t kModelStringBufferSize = 500;
// Entries of the event table.
constexpr int32_t kModelEventTableSize = 10000;
// Entries of every delay buffer allocated by the first initial evaluation.
constexpr int32_t kModelDelayEntries = 20000;
// Value of the "not set" markers.
constexpr double kModelUnset = -1e33;
constexpr int32_t kModelResourcesDirectorySize = 1024;

// One of the model's own records (cleared at every initial evaluation).
struct ModelOwnRecord {
  int32_t flag;
  const char *text;
  int32_t word;
};

// Matrices and vectors of a Jacobian evaluation in progress (set around the call).
struct ModelCallbackContext {
  double *a, *b, *c, *d;
  int32_t lda, ldb, ldc;
  double *realVector;
  int32_t *intVector1;
  int32_t *intVector2;
  int32_t count;
  int32_t flagGiven;
};

// Sizes a generated model bakes into its record.
template <int32_t Relations, int32_t Delays, int32_t Strings, int32_t Samples,
          int32_t NonlinearSystems, int32_t Objects, int32_t Records, int32_t ExcludedEntries,
          int32_t DelayEntries = kModelDelayEntries>
struct ModelSizes {
  static constexpr int32_t relations = Relations;
  static constexpr int32_t delays = Delays;
  static constexpr int32_t strings = Strings;
  static constexpr int32_t samples = Samples;
  static constexpr int32_t nonlinearSystems = NonlinearSystems;
  static constexpr int32_t objects = Objects;
  static constexpr int32_t records = Records;
  static constexpr int32_t excludedEntries = ExcludedEntries;
  static constexpr int32_t excludedEntrySize = 16;
  static constexpr int32_t delayEntries = DelayEntries;
};

template <class Sizes>
struct ModelDataLayout {
  using sizes = Sizes;
  TimeRecord *timeRecord;  // the unit's TimeRecord; null: the current instance's
  int32_t phase;           // -1, 0, 2, 3, 4, 5
  int32_t eventActive;     // 1 while an event is being handled
  int32_t crossingCheck;   // crossing-sign check and deferral of early time events
  int32_t busy;            // 1 while the evaluation runs
  std::array<DelayBuffer, Sizes::delays> delays;
  double time;
  double initialTime;
  int32_t runStatusWord;  // 0 normal, 1 after a fatal error, -999 terminate(), -998
  // Event iteration.
  int32_t event;
  int32_t restartRequest;
  int32_t eventIteration;
  int32_t maxEventIterations;
  double eventTolerance;
  int32_t initialPending;
  int32_t initCount;
  int32_t homotopyStepChanged;
  int32_t status;
  int32_t forceIteration;
  // Homotopy. Off the homotopy path lambda stays 1, so that homotopy() gives its
  // actual argument in every run (the path starts it at 0 and ends it at 1).
  double lambda = 1.0;
  double lambdaPrevious;
  double lambdaStep;
  int32_t homotopyEnabled;
  int32_t homotopyActive;
  double unsetMarkers[2];
  std::array<ModelOwnRecord, Sizes::records> records;
  int32_t recordCount;
  double eventTable[kModelEventTableSize];
  std::array<SampleClock, Sizes::samples> samples;
  std::array<int32_t, Sizes::relations> relationFired;
  std::array<int32_t, Sizes::relations> relationState;
  int32_t lastHomotopyInit;
  std::array<double, 2 * Sizes::relations> savedCrossings;
  // Change words.
  int32_t initial;
  int32_t crossingChanged;
  int32_t discreteChanged;
  int32_t discreteChanged2;
  int32_t discreteChanged3;
  int32_t changedAux;
  int32_t settingsChanged;
  int32_t lastSettingsCount;
  int32_t eventCount;
  int32_t pendingEvents[3];
  double eventTimeMarkers[4];
  // Crossing-step predictor: scalars, an active flag and four histories of the
  // crossing values (current, and the three previous distinct times) per relation.
  CrossingPredictorData predictor;
  std::array<int32_t, Sizes::relations> predictorActive;
  std::array<double, 2 * Sizes::relations> crossingHistory[4];
  // Per nonlinear system: three counters (calls, iterations, failures).
  std::array<int32_t, Sizes::nonlinearSystems> nonlinearCounters[3];
  // Kept out of FMU-state snapshots.
  std::array<unsigned char, Sizes::excludedEntries * Sizes::excludedEntrySize> excludedArea;
  // String variables: one buffer per slot; slotsReady marks them set up.
  char stringBuffers[Sizes::strings > 0 ? Sizes::strings : 1][kModelStringBufferSize];
  int32_t stringSlotsReady;
  int32_t conditionMark;
  double optionReal5;
  JumpStack jumpStack;
  int32_t lastRequest;
  std::array<void *, Sizes::objects> objects;
  ModelCallbackContext callbackContext;
  int32_t initialWord;  // set by the realtime hook
  int32_t hookMode;
  int32_t auxWord;
  char resourcesDirectory[kModelResourcesDirectorySize];  // empty: the process-wide one
};
