// The steady-state checker.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "driver/driver_internal.h"
#include "driver/method_table.h"
#include "driver/steady_state.h"
#include "files/solver_reports.h"
#include "integrators/odepack/odepack.h"
#include "runtime/block_records.h"
#include "runtime/declaration_store.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "runtime/numbered_messages.h"

namespace {

// Settings of the driver's parameter block (model options 9, 10, 11, 15, 21).
enum SteadySetting { kStopAtSteady = 0, kRecordAtEnd, kTestAtEnd, kTightThreshold, kIgnoreLowOrder };

// Attribute bit of a state that the declarations mark as low order.
constexpr int32_t kLowOrderAttribute = 0x1000;

void releaseMember(SteadyState *record, void *block) {
  if (block != nullptr) record->release(block);
}

template <class T>
T *copyArray(const SteadyState *source, const T *array) {
  if (array == nullptr) return nullptr;
  T *copy = static_cast<T *>(source->allocate(static_cast<size_t>(source->count), sizeof(T)));
  if (copy != nullptr) memcpy(copy, array, sizeof(T) * static_cast<size_t>(source->count));
  return copy;
}

}  // namespace

SteadyState *dsSteadyNew(int32_t count, SteadyAllocate allocate, SteadyRelease release,
                         int32_t required) {
  if (allocate == nullptr) allocate = calloc;
  if (release == nullptr) release = free;
  SteadyState *record = static_cast<SteadyState *>(allocate(1, sizeof(SteadyState)));
  if (record == nullptr) return nullptr;
  record->count = count;
  record->required = required;
  record->allocate = allocate;
  record->release = release;
  record->mask = nullptr;
  record->counters = nullptr;
  record->previousDerivatives = nullptr;
  record->ignored = 0;
  record->previousTime = -DBL_MAX;
  return record;
}

SteadyState *dsSteadyClone(const SteadyState *source) {
  if (source == nullptr || source->allocate == nullptr) return nullptr;
  SteadyState *copy = dsSteadyNew(source->count, source->allocate, source->release, source->required);
  if (copy == nullptr) return nullptr;
  copy->mask = copyArray(source, source->mask);
  copy->counters = copyArray(source, source->counters);
  copy->previousDerivatives = copyArray(source, source->previousDerivatives);
  copy->ignored = source->ignored;
  copy->previousTime = source->previousTime;
  return copy;
}

void dsSteadyFree(SteadyState *record) {
  if (record == nullptr) return;
  if (record->release == nullptr) record->release = free;
  releaseMember(record, record->mask);
  releaseMember(record, record->counters);
  releaseMember(record, record->previousDerivatives);
  record->release(record);
}

int32_t dsSteadyHasMask(const SteadyState *record) {
  return record == nullptr || record->mask != nullptr ? 1 : 0;
}

int32_t dsSteadyIgnore(int32_t count, int32_t *mask, int32_t flag, SteadyState *record) {
  if (record == nullptr || count <= 0) return 0;
  if (record->mask != nullptr) return record->ignored;
  record->mask = mask;
  record->ignored = flag < 0 ? -flag : flag;
  if (flag > 0) dsSteadyLowOrderReport(count, mask);
  return flag;
}

int32_t dsSteadyIgnoreSetup(int32_t count) {
  dsInstance *rec = dsCurrentRecord();
  SteadyState *record = rec->steady.checker;
  if (dsSteadyHasMask(record)) return dsSteadyIgnore(count, nullptr, 0, record);
  if (count <= 0) return 0;
  // The mask belongs to the record, which the checker indexes by its own count.
  count = record->count;
  if (count <= 0) return 0;
  int32_t *mask = static_cast<int32_t *>(record->allocate(static_cast<size_t>(count), sizeof(int32_t)));
  if (mask == nullptr) return 0;
  const DeclarationStore &store = rec->declarations;
  const int32_t *states = store.map1[kSlotStates];
  int32_t any = 0;
  for (int32_t i = 0; i < count; ++i) {
    mask[i] = 0;
    if (states == nullptr || i >= store.fill[kSlotStates] || store.descriptors == nullptr) continue;
    int32_t row = states[i];
    if (row < 0 || row >= store.nonAliasCount + store.aliasCount) continue;
    if (store.descriptors[row].attribute & kLowOrderAttribute) {
      mask[i] = 1;
      any = 1;
    }
  }
  return dsSteadyIgnore(count, mask, any, record);
}

int32_t dsSteadyCheck(int32_t final, int32_t report, int32_t useMask, double explicitBound,
                      double threshold, double t0, double tEnd, double interval, double tolerance,
                      const double *x, const double *xd, const double *s, const double *ATOL,
                      const double *RTOL, int32_t count, int32_t alreadySteady,
                      SteadyState *record, double t) {
  if (alreadySteady) return 1;
  if (x == nullptr || xd == nullptr || ATOL == nullptr || RTOL == nullptr || record == nullptr)
    return 0;
  // The horizon over which derivatives must be negligible.
  double g = tEnd - t0;
  if (interval > 0 && 500 * interval < g) g = 500 * interval;
  double bound = explicitBound > 0 ? explicitBound : final ? 1e-8 : threshold / g;
  double m = bound / (tolerance > 0 ? tolerance : 1e-4) * 0.5;
  double l = record->required * g / 500 + 1;
  double o = l * m;

  // The record's arrays hold the states it was made for; a state beyond them has
  // no memory of earlier tests and so is not steady yet.
  const int32_t known = std::min(count, record->count);
  const size_t size = static_cast<size_t>(std::max(record->count, 0));
  if (record->counters == nullptr && size > 0)
    record->counters = static_cast<int32_t *>(record->allocate(size, sizeof(int32_t)));
  double trendFactor = final ? 0.0 : driver::modelRealOptionOf(10);
  if (trendFactor > 0 && record->previousDerivatives == nullptr && size > 0)
    record->previousDerivatives = static_cast<double *>(record->allocate(size, sizeof(double)));
  bool trend = record->previousDerivatives != nullptr && record->previousTime > -DBL_MAX &&
               t > record->previousTime + g * 1000 * DBL_EPSILON;

  int32_t result = 1;
  int32_t *counters = record->counters;
  for (int32_t i = 0; i < known; ++i) {
    if (useMask && record->mask != nullptr && record->mask[i] == 1) continue;
    bool unconfirmed = !final && counters != nullptr && counters[i] < record->required;
    double B = unconfirmed && !report ? o : m;
    double scale = s != nullptr ? s[i] : 1.0;
    double H = (scale * ATOL[i] + std::fabs(x[i]) * RTOL[i]) * B;
    double derivative = std::fabs(xd[i]);
    if (derivative < H) {
      if (unconfirmed) {
        if (report)
          dsSteadyDerivRecord(i, x[i], xd[i], count, 1);
        else
          counters[i] += 1;
        result = 0;
      } else if (trend) {
        double slope = (xd[i] - record->previousDerivatives[i]) / (t - record->previousTime);
        if (std::fabs(slope) >= H * trendFactor / g) {
          if (report) dsSteadyDerivRecord(i, x[i], xd[i], count, 1);
          result = 0;
        }
      }
    } else {
      if (report)
        dsSteadyDerivRecord(i, x[i], xd[i], count, 0);
      else if ((unconfirmed || derivative > H * l) && counters != nullptr && counters[i] >= 1)
        counters[i] -= 1;
      result = 0;
    }
    if (record->previousDerivatives != nullptr) record->previousDerivatives[i] = xd[i];
  }
  for (int32_t i = known; i < count; ++i) {
    if (report) dsSteadyDerivRecord(i, x[i], xd[i], count, 0);
    result = 0;
  }
  record->previousTime = t;
  return result;
}

void aadsSteadyState(int32_t final) {
  dsInstance *rec = dsCurrentRecord();
  DriverState &d = rec->driver;
  int32_t *S = rec->settings.steadySettings;
  bool atEnd = final || (!rec->embedded && d.T >= d.runEndTime);
  if (rec->steady.reached) return;
  // Called after every integrator return: the settings decide before the model is asked.
  if (!(S[kStopAtSteady] || (atEnd && (S[kRecordAtEnd] || S[kTestAtEnd])))) return;
  if (!final && d.T < driver::modelRealOptionOf(5)) return;
  int32_t count = d.size.NX;
  bool stopping = (final && (S[kRecordAtEnd] || S[kTestAtEnd])) || S[kStopAtSteady];
  double explicitBound = driver::modelRealOptionOf(2);
  double t0 = rec->embedded ? 0.0 : rec->settings.startTime;
  double tEnd = rec->embedded ? DBL_MAX : rec->settings.stopTime;
  double interval = rec->embedded ? d.runEndTime - d.lastTOUT : d.outputIncrement;
  if (driver::modelIntegerOptionOf(22)) {
    S[kStopAtSteady] = S[kRecordAtEnd] = S[kTestAtEnd] = 0;
    dsMessage(kMessageWarning,
              "Steady-state detection is not supported for models with dynamic state "
              "selection.\nDisabling steady-state detection.");
    return;
  }
  // A record made for another number of states starts over: its counters and
  // mask belong to the states it was made for.
  if (rec->steady.checker != nullptr && rec->steady.checker->count != count) {
    dsSteadyFree(rec->steady.checker);
    rec->steady.checker = nullptr;
  }
  if (rec->steady.checker == nullptr)
    rec->steady.checker = dsSteadyNew(count, nullptr, nullptr, S[kStopAtSteady] ? 3 : 0);
  int32_t useMask = S[kIgnoreLowOrder] && dsSteadyIgnoreSetup(count);
  int32_t steady = dsSteadyCheck(
      final, atEnd, useMask, explicitBound, S[kTightThreshold] ? 1e-4 : 0.02, t0, tEnd, interval,
      rec->settings.tolerance, driver::realVector(d.vec.x), driver::realVector(d.vec.xd),
      driver::realVector(d.vec.scale), driver::realVector(d.vec.ATOL), driver::realVector(d.vec.RTOL), count, 0,
      rec->steady.checker, d.T);
  if (!steady && !atEnd) return;
  dsSteadyFree(rec->steady.checker);
  rec->steady.checker = nullptr;
  if (steady && stopping) {
    rec->steady.reached = 1;
    SettingsRecord *settings = dsSettingsRecord();
    if (settings != nullptr) settings->stopWord = 1;
    fint level = rec->embedded ? 1 : 0;
    fint number = 81;
    dserrs_(&level, &number, nullptr, nullptr, " ", 1);
  } else if (steady) {
    if (S[kRecordAtEnd]) rec->steady.reached = 1;
  } else {
    rec->steady.reached = 0;
    dsSteadyDerivReport(count, final);
  }
}

void aadsHoldAtTime(int32_t setTime) {
  if (driver::modelIntegerOptionOf(24) != 0) return;
  DriverState &d = driver::st();
  const int32_t method = driver::cfg().algorithm;
  // DASSL with crossing functions and LSODAR (always its root-finding entry) read
  // the switch and RINFO(1) at the start of every call and keep their copy of the
  // stop time in DUM(1).
  if ((method == kMethodDassl && d.size.NZ > 0) || method == kMethodLsodar) {
    d.INFO[kInfoTstop - 1] = 1;
    if (setTime != 0) {
      d.RINFO[kRinfoTstop - 1] = d.T;
      static_assert(kOdepackDumTstop == 1, "LSODAR's stop time shares DASSL's slot");
      if (d.vec.DUM != 0 && d.LDUM >= 1) driver::realVector(d.vec.DUM)[0] = d.T;
    }
  }
}
