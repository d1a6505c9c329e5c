// Internals shared by the parts of the trajectory library: element access by
// type, the evaluation record with its cursors and bindings, and the messages
// more than one part formats.
#pragma once
#include <cstdint>

#include "files/amat.h"
#include "files/trajectories/atraj.h"

namespace atraj_internal {

// Matrix element type of a data code; voidMatrix for a code outside 0..3.
int32_t typeOfCode(int32_t dataCode);
// "voidMatrix" ... "doubleRowMatrix", "?????" for other numbers.
const char *typeName(int32_t type);
bool isNumericDataType(int32_t type);  // realMatrix, doubleMatrix and the row types
bool isRowType(int32_t type);
bool isSinglePrecision(int32_t type);

// Element (row, column) of a numeric matrix as a double; the caller keeps both
// indices inside the matrix.
double valueAt(const amatMatrix &m, int64_t row, int64_t column);
// Element (i, c) of the dataInfo matrix; 0 outside it.
int32_t infoAt(const Trajectory &traj, int64_t i, int c);

// "Not possible to allocate enough storage for a trajectory:\n..." with the
// system's text for the current error.
void noStorageMessage();
// Releases the data (not the name) of a data matrix and empties its counts.
void releaseData(amatMatrix &m);

// Position of one bound data matrix during evaluation. The abscissa strictly
// increases (within tolerance) between lo and hi: the piece evaluated now.
struct Cursor {
  int32_t used;       // a binding evaluates this data matrix
  int32_t rows;       // rows at binding time
  int32_t lo, hi, cur;
  int32_t eventFlag;  // hi ends at a discontinuity at eventTime
  double eventTime;
};

struct Binding {
  int32_t dataIndex;  // 0-based data matrix, -1: name not found (output untouched)
  int32_t column;     // 0-based column in the data matrix
  int32_t interpolation;
  int32_t extrapolation;
  int32_t sign;       // +1, or -1 for a negative dataInfo column 2
  int32_t signal;     // row of the signal in name, -1 when not found
};

}  // namespace atraj_internal

struct TrajectoryEval {
  atraj_internal::Cursor *cursors;  // one per data matrix
  int32_t cursorCount;
  int32_t usedCursors;
  atraj_internal::Binding *bindings;
  int32_t signalCount;
  int32_t dataType;      // realMatrix, doubleMatrix, realRowMatrix or doubleRowMatrix
  int32_t eventPending;  // nextEventTime is a discontinuity
  double nextEventTime;
  double origin;  // the binding time: abscissa values are compared from it on
};

namespace atraj_internal {

// How abscissa values are compared: double data, single-precision column data,
// and single-precision row data compared with the double factors (which round to
// one in single precision: only exactly equal values repeat).
enum class Widening { kDouble, kFloat, kFloatRows };
// Within how much two abscissa values, or a time and an abscissa value, count as
// one: the widening of the data's type, for double data held to the rounding of a
// run from `origin` (the time the signals are bound at).
struct TimeWindow {
  Widening widening;
  double origin;
};
TimeWindow windowOf(int32_t type, double origin);
// Whether b (not before a, or a time already passed) counts as the time a: b
// lies within 100 units in the last place of a (beyond a, toward plus infinity
// near zero), for double data no further than the rounding of the run: that
// multiple of the time covered since the origin, plus the window's width next to
// zero and the spacing of doubles at a (2 DBL_EPSILON |a|). From an origin at 0
// that is the window of 100 units in the last place alone, bit for bit.
bool sameTime(double a, double b, const TimeWindow &w);
// The last value that counts as v (within rounding of the sum); shrunk: the
// mirror toward minus infinity.
double widened(double v, const TimeWindow &w);
double shrunk(double v, const TimeWindow &w);

// Cursor steps on data matrix m (see the evaluation unit).
int32_t findInterval(Cursor &c, const amatMatrix &m, double x, const TimeWindow &w);
void skipDuplicates(Cursor &c, const amatMatrix &m, const TimeWindow &w);
void nextBreak(Cursor &c, const amatMatrix &m, const TimeWindow &w);
// Number of discontinuities in a data matrix.
int32_t eventCount(const amatMatrix &m, const TimeWindow &w);

// Frees the evaluation record of a trajectory.
void freeEval(Trajectory &traj);

}  // namespace atraj_internal
