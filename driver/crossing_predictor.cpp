// Crossing-step predictor of fixed-step inline integration: from the recent values
// of the crossing functions (and the next time event) it predicts where a crossing
// falls within the next two steps and shortens the first so that it ends there;
// the second step is lengthened so that the grid is regained.
#include <cmath>

#include "driver/events.h"
#include "model/model_data.h"
#include "runtime/block_records.h"

namespace {

// The double of 1.2 - 1.0 and of 0.04 as the formulas were tuned with them.
constexpr double kLinearLead = 0.19999999999999996;
constexpr double kQuadraticLead = 0.040000000000000036;

// Process-wide: one fixed-step simulation at a time per process.
struct PredictorState {
  double previousCall = -1e30;  // time of the previous call
  double t1 = -1e30;            // end of the first shortened step
  double t2 = -1e30;            // end of the second shortened step
  double r = 1.0;               // length of the current step in units of h
  double tBase = 0;
  double tPrev = 0;             // time of the previous distinct call
  double rPrev = 1.0;
  double f1 = 1.0;              // factor of the first step
  double f2 = 1.0;              // factor of the second step
  double f0 = 1.0;              // floor value of f1
};
PredictorState state;

// |z| fell from a to b (both on the side of b's sign).
bool decreased(double a, double b) { return b > 0 ? a > b : a < b; }

// Estimated fraction of a step to the zero of crossing value i, or -1.
double crossingEstimate(const CrossingPredictorView &view, const double *z, int32_t i) {
  double zi = z[i];
  double previous = view.previous[i];
  double s = (zi - previous) / state.r;
  if (!(zi * (zi + 2 * 1.2 * s) < 0)) return -1;
  int32_t j = i / 2;
  if (!view.active[j] || !(z[2 * j] * z[2 * j + 1] > 0)) return -1;
  double est = -zi / s + kLinearLead;
  double second = view.second[i];
  if (state.tPrev > -1e30 && decreased(second, previous)) {
    // A parabola through the last three values.
    double r = state.r;
    double a = r + state.rPrev;
    double den = r * a * state.rPrev;
    double w = (a * a * (previous - zi) - r * r * (second - zi)) / den;
    double q = (-a * (previous - zi) + r * (second - zi)) / den;
    double g4 = 4 * zi * q;
    double b = decreased(view.third[i], second) ? 0.4 : 0.7;
    double disc = g4 > 0 ? w * w - g4 * (1 + b) : w * w - g4 * (1 - b);
    if (disc >= 0) {
      double signW = w > 0 ? 1.0 : -1.0;
      double e = kQuadraticLead - 2 * zi / (-w - signW * std::sqrt(disc));
      if (-0.5 < e && e < 2.5) est = e;
    }
  }
  return est;
}

}  // namespace

void predictCrossingStepOn(const CrossingPredictorView &view, double t, int32_t restart,
                           int32_t mark, const double *z, int32_t nRelations, double *v,
                           int32_t count, TimeRecord *timeRecord) {
  CrossingPredictorData &data = *view.data;
  if (nRelations > view.capacity) nRelations = view.capacity;
  if (nRelations < 0 || z == nullptr) nRelations = 0;
  int32_t values = 2 * nRelations;
  if (restart) {
    data.fixedStep = 0;
    data.lastMarkedTime = 1e30;
    state.t1 = state.t2 = -1e30;
    state.tBase = t;
    state.previousCall = -1e30;
    state.tPrev = t;
    state.rPrev = state.f1 = state.f2 = state.f0 = 1;
    state.r = 1;
  }
  double &h = data.fixedStep;
  if (h == 0 && t > data.lastMarkedTime) h = t - data.lastMarkedTime;
  if (mark) data.lastMarkedTime = t;
  if (t > state.previousCall) {
    state.tPrev = state.previousCall;
    state.rPrev = state.r;
    if (h != 0)
      state.r = (state.t1 <= t && t < state.t2) ? (state.t1 - state.tBase) / h
                                                 : (t - state.tBase) / h;
    for (int32_t i = 0; i < values; ++i) {
      view.third[i] = view.second[i];
      view.second[i] = view.previous[i];
      view.previous[i] = view.current[i];
    }
  }
  for (int32_t i = 0; i < values; ++i) view.current[i] = view.active[i / 2] ? z[i] : 0;

  if (h != 0 && t >= state.t2) {
    state.f0 = state.f1 = 0;
    if (timeRecord != nullptr) {
      double e = (timeRecord->nextTimeEvent - t) / h;
      if (0 < e && e < 2 && e > state.f1) state.f1 = e;
    }
    bool chosen = false;
    for (int32_t i = 0; i < values; ++i) {
      double est = crossingEstimate(view, z, i);
      if (0 < est && est < 2 && est > state.f1) {
        state.f1 = est;
        chosen = true;
      }
    }
    if (state.f1 != 1e30 && state.f1 != state.f0) {
      // A time event alone needs a margin so that the step does not end just short.
      double m = chosen ? 0 : 1e-10;
      if ((1 + m) * state.f1 < 1) {
        state.f2 = 2 - state.f1;
        state.t1 = t + 0.9999999999 * h;
        state.t2 = t + 1.9999999999 * h;
      } else {
        state.f2 = 1;
        state.t1 = state.t2 = t;
      }
    } else {
      state.f2 = 1;
      state.t1 = state.t2 = t;
    }
  }

  state.previousCall = state.tBase = t;
  data.effectiveStep = h;
  double factor = 1;
  if (t < state.t1) {
    factor = state.f1;
  } else if (t < state.t2) {
    factor = state.f2;
    state.tBase = state.t1;
  }
  if (timeRecord != nullptr) timeRecord->stepFactor = factor;
  if (factor != 1) {
    data.effectiveStep = factor * h;
    for (int32_t j = 0; j < count && v != nullptr; ++j) v[j] *= factor;
  }
}

void predictCrossingStep(ModelData *modelData, double t, int32_t restart, int32_t mark,
                         const double *z, int32_t nRelations, double *v, int32_t count,
                         TimeRecord *timeRecord, void *) {
  if (modelData == nullptr) return;
  CrossingPredictorView view;
  view.data = &modelData->predictor;
  view.active = modelData->predictorActive.data();
  view.current = modelData->crossingHistory[0].data();
  view.previous = modelData->crossingHistory[1].data();
  view.second = modelData->crossingHistory[2].data();
  view.third = modelData->crossingHistory[3].data();
  view.capacity = static_cast<int32_t>(modelData->predictorActive.size());
  predictCrossingStepOn(view, t, restart, mark, z, nRelations, v, count, timeRecord);
}
