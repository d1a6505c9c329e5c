// Event services that generated model code calls while it evaluates equations:
// time events registered with the time record, sample clocks, time relations,
// Boolean change logging, relations with hysteresis that give the integrator
// crossing functions, rounded-expression events and the crossing-step predictor.
//
// Pointer arguments named changed are optional (null is skipped); every routine
// works on the current instance's TimeRecord and SettingsRecord unless one is given.
#pragma once
#include <cstdint>

#include "driver/event_model_data.h"

struct ModelData;
struct TimeRecord;

// Sentinel of "no time event pending" (next time event at or above it).
constexpr double kNoTimeEvent = 1e30;

// --- Time events ---
// Requests a time event at t; requests within 3*2^-51*(|t| + time scale) of each
// other merge into the latest one. A null record is ignored.
void registerTimeEvent(double t, TimeRecord *timeRecord);
// registerTimeEvent on the time record that ModelData names, else the current
// instance's (the interpolation tables and delays use it).
void registerTimeEventGlobal(double t);
// ceil((t - start)/interval) + 1: the number of the tick at or after t.
double sampleTickIndex(double t, double start, double interval);
// Tracks time >= T through *state (0/1); registers T while it lies ahead.
int32_t timeEventAtLeast(double T, int32_t relationNumber, TimeRecord *timeRecord, double t,
                         double scale, int32_t *event, int32_t *changed, int32_t log,
                         int32_t raiseEvent, int32_t *state);
// Integer part of t/k (divide nonzero) or t*k, with a time event at its next change.
// The clock slot keeps the encoded integer part (m+1 for m >= 0, m for m < 0).
double timeEventFloor(int32_t divide, double k, ModelData *modelData, double t, int32_t *event,
                      int32_t *changed, int32_t slot, int32_t log, int32_t spare, const char *text);
double timeEventFloorOn(int32_t divide, double k, SampleClock &clock, TimeRecord *timeRecord,
                        double t, int32_t *event, int32_t *changed, int32_t log, const char *text);

// --- Sample clocks ---
// 1 when a tick of start + m*interval is reached in an event evaluation. initMode:
// 0 normal, 1 (re)initialize the clock from t, 2 return 0 at once.
int32_t sampleEvent(ModelData *modelData, double t, double start, double interval, int32_t slot,
                    int32_t initMode, int32_t active);
// The same clock firing only on every factor-th tick, shifted by shift ticks;
// initMode 2 skips only the initialization.
int32_t sampleEventSub(ModelData *modelData, double t, double start, double interval,
                       int32_t shift, int32_t factor, int32_t slot, int32_t initMode,
                       int32_t active);

// What the sample clocks read besides their clock record.
struct SampleContext {
  TimeRecord *timeRecord;  // time scale and next time event
  int32_t eventEvaluation; // ticks fire only in an event evaluation
  int32_t initialization;  // selects the initialization event-log switch
};
int32_t sampleEventOn(SampleClock &clock, const SampleContext &context, double t, double start,
                      double interval, int32_t initMode, int32_t active);
int32_t sampleEventSubOn(SampleClock &clock, const SampleContext &context, double t, double start,
                         double interval, int32_t shift, int32_t factor, int32_t initMode,
                         int32_t active);

// --- Boolean changes ---
// Sets *event when *newValue differs from *oldValue; logs the change when asked.
// A negative *flags selects the initialization switch and is stored back positive.
int32_t eventBoolChange(const char *name, const int32_t *oldValue, const int32_t *newValue,
                        int32_t *flags, int32_t *event, int32_t nameLength);

// --- Relations ---
// x > 0 (less 0) or x < 0 (less 1), inverted by negate, with a hysteresis offset.
void eventRelation(const char *expressionText, const char *variableText, int32_t *state,
                   double *offset, double *signedEps, double eps, double x, int32_t eventMode,
                   int32_t logFlags, int32_t *event, int32_t less, int32_t negate,
                   int32_t useOffset);
// The same with a growing epsilon (limit, grow) and the event-log name registration.
void eventRelationEps(const char *expressionText, const char *variableText, int32_t *state,
                      double *offset, double *signedEps, double eps, double x, int32_t eventMode,
                      int32_t logFlags, int32_t *event, int32_t *changed, int32_t less,
                      int32_t negate, int32_t useOffset, double limit, int32_t grow,
                      int32_t index);
void eventRelationEpsSimple(const char *expressionText, const char *variableText, int32_t *state,
                            double *offset, double *signedEps, double eps, double x,
                            int32_t eventMode, int32_t logFlags, int32_t *event, int32_t less,
                            int32_t negate, int32_t useOffset, double limit, int32_t grow,
                            int32_t index);

// Bits of the state word of eventRelationHyst.
constexpr int32_t kHystValue = 0x1;        // the relation's value
constexpr int32_t kHystFar = 0x2;          // |x| > 0.1 at the last decision
constexpr int32_t kHystPending = 0x4;      // stored and computed value disagree
constexpr int32_t kHystSavedBits = 0x30;   // saved copy of bits 0-1
constexpr int32_t kHystSavedMark = 0x40;   // a copy was saved
constexpr int32_t kHystNearZero = 0x80;    // last decision close to zero outside an event
constexpr int32_t kHystSupervised = 0x100; // chattering supervision enabled
constexpr int32_t kHystFrozen = 0x200;     // supervision froze the relation
constexpr int32_t kHystCounterShift = 10;  // counter of supervised evaluations

// Relation with a state word and chattering supervision; returns its value.
int32_t eventRelationHyst(const char *expressionText, const char *variableText,
                          int32_t *stateWord, double *offset, double *signedEps, double eps,
                          double x, double *distances, int32_t eventMode, int32_t continuous,
                          int32_t kind, int32_t logFlags, int32_t *event, int32_t less,
                          int32_t negate, int32_t *initialized, double limit, int32_t grow,
                          int32_t spare, int32_t saveState, int32_t index);
int32_t eventRelationHystSimple(const char *expressionText, const char *variableText,
                                int32_t *stateWord, double *offset, double *signedEps, double eps,
                                double x, double *distances, int32_t eventMode,
                                int32_t continuous, int32_t kind, int32_t logFlags,
                                int32_t *event, int32_t less, int32_t negate,
                                int32_t *initialized, double limit, int32_t grow, int32_t spare);

// Three-valued sign of x in *state (-1, 0, 1; -2 forces re-evaluation) with a band
// [lower, upper] that may grow up to limit.
void eventSign(const char *name, int32_t *state, double *upper, double *lower, double x,
               int32_t eventMode, int32_t logFlags, double eps, int32_t spare, int32_t *event,
               int32_t allowGrowth, double limit, int32_t grow);
// The fixed-epsilon form (all by reference); returns 0.
int32_t eventSignFixed(const char *name, int32_t *state, double *upper, double *lower,
                       const double *x, const int32_t *reset, int32_t *logFlags,
                       const double *eps, int32_t spare, int32_t *event, int32_t nameLength);

// Event when roundFunction(x) changes from *stored.
typedef double (*RoundFunction)(double);
void eventRounded(const char *name, RoundFunction roundFunction, double x, double *stored,
                  double *valueOut, double value, double spare1, double spare2, double spare3,
                  int32_t eventMode, int32_t logFlags, int32_t *event, int32_t *changed,
                  int32_t spare4, int32_t spare5, int32_t spare6, int32_t index);
void eventRoundedSimple(const char *name, RoundFunction roundFunction, double x, double *stored,
                        double *valueOut, double value, double spare1, double spare2,
                        double spare3, int32_t eventMode, int32_t logFlags, int32_t *event,
                        int32_t spare4, int32_t spare5, int32_t spare6, int32_t index);

// --- Crossing-step predictor (fixed-step inline integration) ---
// Per-ModelData memory of the predictor: the scalars and four histories of the
// crossing values (two per relation) with one active flag per relation.
struct CrossingPredictorView {
  CrossingPredictorData *data;
  int32_t *active;    // per relation
  double *current;    // 2 per relation
  double *previous;   // at the previous distinct time
  double *second;     // the one before
  double *third;      // and the one before that
  int32_t capacity;   // relations the arrays hold
};
// Shortens the next two steps so that one ends at a predicted crossing or time
// event and the grid is regained after the second; scales v[0..count-1] by the
// chosen factor and stores it as the time record's step factor.
void predictCrossingStep(ModelData *modelData, double t, int32_t restart, int32_t mark,
                         const double *z, int32_t nRelations, double *v, int32_t count,
                         TimeRecord *timeRecord, void *spare);
void predictCrossingStepOn(const CrossingPredictorView &view, double t, int32_t restart,
                           int32_t mark, const double *z, int32_t nRelations, double *v,
                           int32_t count, TimeRecord *timeRecord);
