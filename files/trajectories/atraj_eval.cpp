// Binding signal names for evaluation, the cursors that follow the time through
// the data matrices, and the discontinuities (repeated abscissa values) that the
// driver treats as events.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/amat_internal.h"
#include "files/trajectories/atraj_internal.h"
#include "integrators/common/time_rounding.h"

namespace atraj_internal {

namespace {

Widening wideningOf(int32_t type) {
  if (type == realMatrix) return Widening::kFloat;
  if (type == realRowMatrix) return Widening::kFloatRows;
  return Widening::kDouble;
}

// The end of the window of 100 units in the last place of the data's precision
// beyond v (toward plus infinity), an absolute width next to zero.
double ulpWindowEnd(double v, Widening w) {
  switch (w) {
    case Widening::kFloat: {
      const float f = amat_internal::toFloat(v);
      if (f > 1.1920929e-05f) return f * 1.0000119f;
      if (f < -1.1920929e-05f) return f * 0.9999881f;
      return 2.3841858e-05f;
    }
    case Widening::kFloatRows: {
      // The double factors rounded to single precision are one.
      const float f = amat_internal::toFloat(v);
      if (f > float(2.220446049250313e-14)) return f;
      if (f < float(-2.220446049250313e-14)) return f;
      return float(4.440892098500626e-14);
    }
    default:
      if (v > 2.220446049250313e-14) return v * 1.0000000000000222;
      if (v < -2.220446049250313e-14) return v * 0.9999999999999778;
      return 4.440892098500626e-14;
  }
}

// The multiple of the window of 100 units in the last place, and a width that
// covers that window next to zero (at most 3 x 2.22e-14 from v).
constexpr double kWindowMultiple = 2.220446049250313e-14;
constexpr double kWidthNearZero = 7e-14;

// The rounding a run from `origin` can have made at v (common::stepRounding): the
// window's multiple of the time covered since the origin plus its width next to
// zero, taken whole, and the spacing of doubles at v.
double runRounding(double v, double origin) {
  return common::stepRounding(v, kWindowMultiple * std::fabs(v - origin) + kWidthNearZero, 1.0);
}

}  // namespace

TimeWindow windowOf(int32_t type, double origin) { return TimeWindow{wideningOf(type), origin}; }

// Far from t = 0 the window of 100 units in the last place spans samples that
// lie apart (0.02 time units at 1e12) and merges them into one jump, one after
// the other. Held to the rounding of the run it keeps its width wherever the
// time covered since the origin reaches |a|. From an origin at 0 the rounding
// lies beyond that window (by 2 DBL_EPSILON |a| at least, more than the window's
// own rounding): the window decides alone, bit for bit. b - a is exact where it
// counts (two close values of one sign).
bool sameTime(double a, double b, const TimeWindow &w) {
  if (!(b <= ulpWindowEnd(a, w.widening))) return false;
  return w.widening != Widening::kDouble || b - a <= runRounding(a, w.origin);
}

// How far past v a value still counts as v (for messages).
double windowWidth(double v, const TimeWindow &w) {
  const double ulpWidth = ulpWindowEnd(v, w.widening) - v;
  return w.widening != Widening::kDouble ? ulpWidth
                                         : std::min(ulpWidth, runRounding(v, w.origin));
}

double widened(double v, const TimeWindow &w) {
  const double ulpEnd = ulpWindowEnd(v, w.widening);
  if (w.widening != Widening::kDouble) return ulpEnd;
  return std::min(ulpEnd, v + runRounding(v, w.origin));
}

// The mirror of widened: toward minus infinity.
double shrunk(double v, const TimeWindow &w) {
  return -widened(-v, TimeWindow{w.widening, -w.origin});
}

namespace {

double abscissa(const amatMatrix &m, int64_t i) { return valueAt(m, i, 0); }

// Rows the cursor may read: never more than the matrix holds now.
int32_t rowsOf(const Cursor &c, const amatMatrix &m) { return std::min(c.rows, m.nrow); }

}  // namespace

int32_t findInterval(Cursor &c, const amatMatrix &m, double x, const TimeWindow &w) {
  const int32_t n = rowsOf(c, m);
  int32_t result = n - 1;
  for (int32_t i = std::max(c.cur, 0); i < n; ++i) {
    if (!sameTime(x, abscissa(m, i), w)) {
      result = i == c.cur ? c.cur : i - 1;
      break;
    }
  }
  c.cur = result;
  return result;
}

void skipDuplicates(Cursor &c, const amatMatrix &m, const TimeWindow &w) {
  const int32_t n = rowsOf(c, m);
  int32_t at = n - 1;
  for (int32_t i = c.lo + 1; i < n; ++i) {
    if (!sameTime(abscissa(m, i - 1), abscissa(m, i), w)) {
      at = i - 1;
      break;
    }
  }
  c.lo = c.cur = at;
}

void nextBreak(Cursor &c, const amatMatrix &m, const TimeWindow &w) {
  const int32_t n = rowsOf(c, m);
  for (int32_t i = c.cur + 1; i < n; ++i) {
    if (sameTime(abscissa(m, i - 1), abscissa(m, i), w)) {
      c.hi = i - 1;
      c.eventFlag = 1;
      c.eventTime = abscissa(m, isRowType(m.type) ? i : i - 1);
      return;
    }
  }
  c.hi = n - 1;
  c.eventFlag = 0;
  c.eventTime = n > 0 ? abscissa(m, n - 1) : 0.0;
}

int32_t eventCount(const amatMatrix &m, const TimeWindow &w) {
  Cursor c{1, m.nrow, 0, 0, 0, 0, 0.0};
  if (m.nrow < 1 || m.data == nullptr) return 0;
  int32_t count = 0;
  do {
    skipDuplicates(c, m, w);
    if (c.lo != 0) ++count;
    nextBreak(c, m, w);
    c.lo = c.hi;
  } while (c.eventFlag != 0);
  return count;
}

void freeEval(Trajectory &traj) {
  if (traj.eval == nullptr) return;
  free(traj.eval->cursors);
  free(traj.eval->bindings);
  free(traj.eval);
  traj.eval = nullptr;
}

}  // namespace atraj_internal

using namespace atraj_internal;

namespace {

// Forgets bindings and events; the cursors and the data type stay.
void resetEval(TrajectoryEval &e) {
  free(e.bindings);
  e.bindings = nullptr;
  e.signalCount = 0;
  for (int32_t i = 0; i < e.cursorCount; ++i) e.cursors[i].used = 0;
  e.usedCursors = 0;
  e.eventPending = 0;
  e.nextEventTime = 0.0;
}

// Creates the record with one cursor per data matrix; false with the message set.
bool createEval(Trajectory &traj) {
  const int32_t type = traj.data[0].type;
  if (!isNumericDataType(type)) {
    amatSetMessage("Trajectory data has not real or double precision type\n"
                   "(data_%d.type = \"%.400s\").\n",
                   1, typeName(type));
    return false;
  }
  for (int32_t d = 1; d < traj.nData; ++d) {
    if (traj.data[d].type != type) {
      amatSetMessage("Trajectory has different precisions for its data matrices.\n");
      return false;
    }
  }
  auto *e = static_cast<TrajectoryEval *>(calloc(1, sizeof(TrajectoryEval)));
  auto *cursors = static_cast<Cursor *>(calloc(static_cast<size_t>(traj.nData), sizeof(Cursor)));
  if (e == nullptr || cursors == nullptr) {
    free(e);
    free(cursors);
    noStorageMessage();
    return false;
  }
  e->cursors = cursors;
  e->cursorCount = traj.nData;
  e->dataType = type;
  traj.eval = e;
  return true;
}

// Appends "   name\n" to the message buffer while the text stays below 1500 bytes.
void listMissing(const char *name, bool first) {
  char *buffer = amatGetMessage();
  if (first) buffer[0] = '\0';
  const size_t used = strlen(buffer), length = strlen(name) + 4;
  if (used + length + 1 >= 1500) return;
  snprintf(buffer + used, amat_internal::kMessageSize - used, "   %s\n", name);
}

// Binds signal `signal` (a row of name) into binding b; false with the message set.
bool bindSignal(const Trajectory &traj, TrajectoryEval &e, int32_t signal, Binding &b) {
  if (signal < 0 || signal >= traj.info.nrow) {
    amatSetMessage("Wrong argument sigIndex of function atrajEvalInit\n"
                   "(sigIndex[%d]=%d is out of range 0..%d).\n",
                   signal, signal, traj.info.nrow - 1);
    return false;
  }
  int32_t d = infoAt(traj, signal, 0) - 1;
  if (signal == 0 && d < 0) d = traj.nData - 1;
  if (d < 0 || d >= traj.nData) {
    amatSetMessage("Wrong argument traj->info of function atrajEvalInit\n"
                   "(data matrix index (= %d) is out of range 1..%d).\n",
                   d + 1, traj.nData);
    return false;
  }
  const int32_t k = infoAt(traj, signal, 1);
  const int64_t q = k < 0 ? -int64_t(k) : k;
  const amatMatrix &m = traj.data[d];
  if (q < 1 || q > m.ncol) {
    amatSetMessage("Wrong argument traj->info of function atrajEvalInit\n"
                   "(column (= %d) is out of range 1..%d).\n",
                   q > INT32_MAX ? INT32_MAX : int32_t(q), m.ncol);
    return false;
  }
  b.signal = signal;
  b.column = int32_t(q - 1);
  b.interpolation = infoAt(traj, signal, 2);
  b.extrapolation = infoAt(traj, signal, 3);
  b.sign = k < 0 ? -1 : 1;
  // A data matrix without rows has nothing to evaluate: the output stays as it is.
  if (m.nrow < 1 || m.data == nullptr) return true;
  b.dataIndex = d;
  if (!e.cursors[d].used) {
    e.cursors[d].used = 1;
    ++e.usedCursors;
  }
  return true;
}

// The earliest discontinuity of the used cursors, or else the largest end time
// (at least `floor`).
void pickNextEvent(TrajectoryEval &e, double floor, bool useFloor) {
  bool flagged = false;
  double earliest = 0.0, latest = floor;
  bool any = useFloor;
  for (int32_t d = 0; d < e.cursorCount; ++d) {
    const Cursor &c = e.cursors[d];
    if (!c.used) continue;
    if (c.eventFlag) {
      if (!flagged || c.eventTime < earliest) earliest = c.eventTime;
      flagged = true;
    } else if (!any || c.eventTime > latest) {
      latest = c.eventTime;
      any = true;
    }
  }
  e.eventPending = flagged ? 1 : 0;
  e.nextEventTime = flagged ? earliest : any ? latest : 0.0;
}

}  // namespace

int atrajEvalInit(Trajectory *traj, const char *const *names, int32_t nname, double tStart) {
  if (traj == nullptr) {
    amatSetMessage("Argument traj=Null of function atrajEvalInit.\n");
    return 2;
  }
  if (names != nullptr && nname < 1) {
    amatSetMessage("Argument nname=%d is wrong.\n", nname);
    return 2;
  }
  if (traj->nData < 1 || traj->data == nullptr) {
    amatSetMessage("Trajectory has no data.\n");
    return 2;
  }
  if (traj->eval != nullptr && traj->eval->cursorCount != traj->nData) freeEval(*traj);
  if (traj->eval != nullptr) {
    resetEval(*traj->eval);
  } else if (!createEval(*traj)) {
    return 2;
  }
  TrajectoryEval &e = *traj->eval;
  const int32_t count = names != nullptr ? nname : atrajSignalCount(traj);
  const size_t bytes = static_cast<size_t>(count > 0 ? count : 1) * sizeof(Binding);
  e.bindings = static_cast<Binding *>(calloc(1, bytes));
  if (e.bindings == nullptr) {
    amatSetMessage("Not possible to allocate enough storage (= %d bytes) to build\n"
                   "internal datastructure for fast evaluation of a trajectory.\n",
                   bytes > INT32_MAX ? INT32_MAX : int32_t(bytes));
    return 2;
  }
  e.signalCount = count;
  int result = 0;
  for (int32_t j = 0; j < count; ++j) {
    Binding &b = e.bindings[j];
    b = Binding{-1, 0, 0, 0, 1, -1};
    int32_t signal = j;
    if (names != nullptr) {
      signal = amatTextFindRow(&traj->name, names[j]);
      if (signal < 0) {
        listMissing(names[j] != nullptr ? names[j] : "", result == 0);
        result = 1;
        continue;
      }
    }
    if (!bindSignal(*traj, e, signal, b)) {
      resetEval(e);
      return 2;
    }
  }
  e.origin = tStart;
  const TimeWindow w = windowOf(e.dataType, e.origin);
  for (int32_t d = 0; d < e.cursorCount; ++d) {
    Cursor &c = e.cursors[d];
    if (!c.used) continue;
    const amatMatrix &m = traj->data[d];
    c = Cursor{1, m.nrow, 0, m.nrow - 1, 0, 0, 0.0};
    c.lo = findInterval(c, m, tStart, w);
    // The first event: skip repeated values at the start, find the piece's end.
    c.lo = c.cur;
    skipDuplicates(c, m, w);
    nextBreak(c, m, w);
  }
  pickNextEvent(e, 0.0, false);
  return result;
}

double atrajNextEvent(const Trajectory *traj, int32_t *pending) {
  if (traj == nullptr || traj->eval == nullptr) return 0.0;
  if (pending != nullptr) *pending = traj->eval->eventPending;
  return traj->eval->nextEventTime;
}

void atrajUpdateNextEvent(Trajectory *traj) {
  if (traj == nullptr || traj->eval == nullptr || traj->eval->eventPending != 1) return;
  TrajectoryEval &e = *traj->eval;
  const double b = e.nextEventTime;
  const TimeWindow w = windowOf(e.dataType, e.origin);
  for (int32_t d = 0; d < e.cursorCount; ++d) {
    Cursor &c = e.cursors[d];
    if (!c.used) continue;
    const amatMatrix &m = traj->data[d];
    const int32_t r = findInterval(c, m, b, w);
    if (r < c.hi) continue;  // this cursor's own discontinuity lies later
    c.lo = r;
    nextBreak(c, m, w);
  }
  pickNextEvent(e, b, true);
}

int atrajCheckTimeResolution(const Trajectory *traj) {
  if (traj == nullptr || traj->eval == nullptr) return 0;
  const TrajectoryEval &e = *traj->eval;
  const TimeWindow w = windowOf(e.dataType, e.origin);
  for (int32_t d = 0; d < e.cursorCount && d < traj->nData; ++d) {
    if (!e.cursors[d].used) continue;
    const amatMatrix &m = traj->data[d];
    const int32_t n = std::min(e.cursors[d].rows, m.nrow);
    // Rows [first, i) count as one time: equal values, or two rows alone.
    int32_t first = 0;
    bool distinct = false;
    for (int32_t i = 1; i <= n; ++i) {
      if (i < n) {
        const double before = valueAt(m, i - 1, 0), after = valueAt(m, i, 0);
        if (sameTime(before, after, w)) {
          distinct = distinct || after != before;
          continue;
        }
      }
      if (distinct && i - first > 2) {
        const double start = valueAt(m, first, 0);
        amatSetMessage("The times of rows %d to %d of matrix \"data_%d\" (%.17g to %.17g)\n"
                       "follow each other closer than the time resolution there (%.3g) and are\n"
                       "not all equal: only two rows, the two sides of one jump, may lie that "
                       "close.\n",
                       first + 1, i, d + 1, start, valueAt(m, i - 1, 0), windowWidth(start, w));
        return 1;
      }
      first = i;
      distinct = false;
    }
  }
  return 0;
}
