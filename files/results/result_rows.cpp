// Result rows: opening the result file from the result-variable table, appending
// rows in the precision of the switch lprec with a throttled flush, and closing
// it with the final time patched in.
#include "files/results/result_rows.h"

#include <cstdlib>

#include "driver/realtime_stubs.h"
#include "files/results/result_variables.h"
#include "files/trajectories/atraj.h"
#include "modelica/cpu_time.h"
#include "platform/cpu_clock.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "runtime/typed_storage.h"

namespace {

constexpr double kFloatLimit = 3.4028234663852886e38;

void reportFileMessage() { dsMessage(kMessageError, amatGetMessage()); }

void releaseRows(ResultFileState &r) {
  free(r.floatRow);
  free(r.doubleRow);
  r.floatRow = nullptr;
  r.doubleRow = nullptr;
}

const double *rowValues(const dsInstance &instance, bool saved) {
  const dsIndex vector = saved ? instance.driver.vec.savedRow : instance.driver.vec.currentRow;
  return dsHasStorage(vector) ? dsRealStorage(vector) : nullptr;
}

// Builds [T, v[idx_1], ...] in the buffer of the precision and appends it.
// 0 / 1 (reported); 0 without a buffer.
int32_t appendRow(dsInstance &instance, const double *values, bool flush) {
  ResultFileState &r = instance.results.resultFile;
  const double T = instance.driver.T;
  const int32_t n = r.storedCount;
  int result;
  if (instance.settings.out.lprec == 1) {
    if (r.doubleRow == nullptr) return 0;
    r.doubleRow[0] = T;
    for (int32_t k = 1; k < n; ++k) r.doubleRow[k] = values[r.storedIndices[k]];
    result = amatPutRdouble(&r.file, r.doubleRow, flush ? 1 : 0);
  } else {
    if (r.floatRow == nullptr) return 0;
    r.floatRow[0] = dsClampFloat(T);
    for (int32_t k = 1; k < n; ++k) r.floatRow[k] = dsClampFloat(values[r.storedIndices[k]]);
    result = amatPutRfloat(&r.file, r.floatRow, flush ? 1 : 0);
  }
  if (result != 0) {
    reportFileMessage();
    return 1;
  }
  return 0;
}

// Whether this row brings the file up to date: the first row, a clock that went
// backwards or is unavailable, a change made through the tool link, or at least
// flushInterval ms of CPU time since the last flushing row. Reading the CPU clock
// is a system call that would cost more than the row itself; a process that runs
// no threads of its own cannot use more CPU time than wall time, so the clock is
// read only once the cheap wall clock says that the interval may have passed.
bool flushDue(dsInstance &instance) {
  ResultFileState &r = instance.results.resultFile;
  const int64_t wall = monotonicClockMs();
  if (instance.toolLink.resultRowMarker != -1 && r.lastFlushClock != -1 &&
      wall >= r.lastFlushWall && wall < r.lastFlushWall + r.flushInterval)
    return false;
  const int64_t now = cpuClockTicks();
  bool flush = now == -1 || r.lastFlushClock == -1 || now < r.lastFlushClock ||
               now >= r.lastFlushClock + r.flushInterval;
  if (instance.toolLink.resultRowMarker == -1) {
    instance.toolLink.resultRowMarker = 0;
    flush = true;
  }
  if (flush) {
    r.lastFlushClock = now;
    r.lastFlushWall = wall;
  }
  return flush;
}

}  // namespace

dsInstance *dsResultInstance() { return dsCurrentRecord(); }

float dsClampFloat(double x) {
  if (x >= kFloatLimit) return 3.4028235e38f;
  if (x < -kFloatLimit) return -3.4028235e38f;
  return static_cast<float>(x);  // within range, or NaN
}

int32_t dsResultOpen(const char *path, int32_t setupArgument) {
  dsInstance &instance = *dsResultInstance();
  ResultFileState &r = instance.results.resultFile;
  if (r.open) dsResultClose();  // a file still open is finished, not lost
  releaseRows(r);
  r.open = 0;
  const ResultSwitches &out = instance.settings.out;
  SettingsRecord *settings = instance.settingsRecord;
  if (out.lres == 0) {
    if (settings != nullptr) settings->auxiliariesStored = 0;
    r.rowStored = 1;
    resultStorageReset();
    return 0;
  }
  int32_t n = 0;
  const int32_t *indices = nullptr;
  Trajectory *traj = resultStorageSetup(&n, &indices, setupArgument);
  if (traj == nullptr) return 1;
  r.floatRow = static_cast<float *>(calloc(static_cast<size_t>(n), sizeof(float)));
  r.doubleRow = static_cast<double *>(calloc(static_cast<size_t>(n), sizeof(double)));
  if (r.floatRow == nullptr || r.doubleRow == nullptr) {
    dsMessage(kMessageError, "Not enough storage for work arrays\n");
    releaseRows(r);
    resultStorageReset();
    return 1;
  }
  r.storedCount = n;
  r.storedIndices = indices;
  // A new file takes its own first point, whatever the file before it stored.
  r.rowStored = 0;
  if (settings != nullptr) settings->auxiliariesStored = out.lw;
  traj->data[1].ncol = n;
  traj->data[1].type = out.lprec != 0 ? doubleMatrix : realMatrix;
  if (atrajWrite(path, traj, 1, out.lform != 0 ? 1 : 0, &r.file) != 0) {
    reportFileMessage();
    releaseRows(r);
    resultStorageReset();
    return 1;
  }
  r.open = 1;
  instance.toolLink.statusFileEnabled = 1;
  return 0;
}

int32_t dsResultWriteRow() {
  dsInstance &instance = *dsResultInstance();
  const int32_t mode = instance.driver.resultRowMode;
  const ResultFileState &r = instance.results.resultFile;
  if (instance.settings.out.lres != 1 || mode == 0) return 0;
  const bool buffer = instance.settings.out.lprec == 1 ? r.doubleRow != nullptr : r.floatRow != nullptr;
  if (!buffer) return 0;  // no file open
  cpuTimeOutputObserve(&instance);
  const bool flush = flushDue(instance);
  const double *current = rowValues(instance, false), *saved = rowValues(instance, true);
  if (mode == 2 || mode == -1) {
    if (saved != nullptr && appendRow(instance, saved, flush && mode == -1) != 0) return 1;
  }
  if (mode != -1) {
    if (current != nullptr && appendRow(instance, current, flush) != 0) return 1;
  }
  instance.results.resultFile.rowStored = 1;
  instance.toolLink.statusFileEnabled = 1;
  return 0;
}

int32_t dsResultStoreNow() {
  dsInstance &instance = *dsResultInstance();
  if (instance.results.resultFile.rowStored) return 0;
  if (instance.driver.resultRowMode == 0) instance.driver.resultRowMode = 1;
  return dsResultWriteRow();
}

int32_t dsResultCovered(double spacing) {
  const dsInstance &instance = *dsResultInstance();
  const ResultFileState &r = instance.results.resultFile;
  const bool single = instance.settings.out.lprec != 1;
  if (!r.rowStored || instance.settings.out.lres != 1 || instance.driver.resultRowMode == 0 ||
      (single ? r.floatRow == nullptr : r.doubleRow == nullptr))
    return 1;
  const double last = single ? double(r.floatRow[0]) : r.doubleRow[0];
  const double T = instance.driver.T;
  return last <= T && T <= last + 0.99999 * spacing ? 1 : 0;
}

void dsResultClose() { dsResultCloseAt(0, 0.0); }

int32_t dsResultCloseAt(int32_t patch, double finalTime) {
  dsInstance &instance = *dsResultInstance();
  ResultFileState &r = instance.results.resultFile;
  releaseRows(r);
  if (instance.settings.out.lres == 0) return 0;
  int32_t result = 0;
  if (r.open) {
    if (patch != 0 && r.file.patchState == 2) {
      r.file.patchValue = finalTime;
      r.file.patchState = 3;
    }
    auto *traj = static_cast<Trajectory *>(instance.declarations.resultTrajectory);
    if (atrajWriteRest(&r.file, traj, 1) != 0) {
      reportFileMessage();
      result = 1;
    }
    r.open = 0;
  }
  resultStorageReset();
  return result;
}

int32_t dsResultRealtimeRow(const int32_t *exchange, void *passThrough, int32_t *status) {
  dsInstance &instance = *dsResultInstance();
  ResultFileState &r = instance.results.resultFile;
  const double *current = rowValues(instance, false);
  if (status == nullptr || r.doubleRow == nullptr || current == nullptr) return 0;
  cpuTimeOutputObserve(&instance);
  r.doubleRow[0] = instance.driver.T;
  for (int32_t k = 1; k < r.storedCount; ++k) r.doubleRow[k] = current[r.storedIndices[k]];
  if (exchange != nullptr && *exchange != 0) {
    *status = realtimeRowExchange(r.doubleRow, &instance.driver.realtimeNextTime, passThrough);
    return 0;
  }
  *status = 0;
  return realtimeRowPoll(r.doubleRow) != 0 ? 2 : 0;
}
