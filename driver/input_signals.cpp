#include "driver/input_signals.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/driver_internal.h"
#include "files/trajectories/atraj.h"
#include "fmi/cosim_state.h"
#include "runtime/c_locale.h"
#include "runtime/declaration_store.h"
#include "runtime/messages.h"

using driver::cfg;
using driver::rec;
using driver::st;

namespace {

// The text listing inputs that keep their start values stays below this length.
constexpr size_t kMissingListLimit = 1500;

bool realtimeGrid() { return cfg().method.grid == 5; }

Trajectory *loadedTrajectory() { return static_cast<Trajectory *>(rec().inputs.trajectory); }

// Appends "   name\n" lines while the text stays below the limit; a name that does
// not fit ends the list.
void appendInputNames(char *text, size_t capacity, const char *const *names, int32_t count) {
  size_t length = std::strlen(text);
  for (int32_t i = 0; i < count; ++i) {
    const char *name = names[i];
    if (name == nullptr) name = "";
    const size_t piece = std::strlen(name) + 4;
    if (length + piece >= kMissingListLimit || length + piece >= capacity) break;
    locSnprintf(text + length, capacity - length, "   %s\n", name);
    length += piece;
  }
}

// The time the importer is asked for. Inside a communication step it stays within
// the step and never goes back: an evaluation past the step's end (an internal
// step of the integrator passes it) gets the inputs at the end, one behind an
// earlier request (an output point interpolated back) those of that request.
double intermediateUpdateTime(CosimState &c, double t) {
  if (c.intermediateStepOpen == 0) return t;
  double time = t;
  if (!(time >= c.intermediateLastTime)) time = c.intermediateLastTime;
  if (time > c.intermediateStepEnd) time = c.intermediateStepEnd;
  c.intermediateLastTime = time;
  return time;
}

}  // namespace

void dsuTaylorInvalidate() { rec().inputs.taylorValid = 0; }

void dsuTaylorInputs(double t, double *u) {
  dsInstance &r = rec();
  InputSignalState &in = r.inputs;
  const CosimState &c = r.cosim;
  const int64_t n = c.inputDerivativeCount;
  const int64_t order = c.inputDerivativeOrder;
  const double t0 = c.inputDerivativeTime;
  if (n <= 0 || order <= 0 || c.inputDerivatives == nullptr || !(t > t0)) return;
  if (in.taylorValid != 0 && t == in.lastTaylorTime && t0 == in.taylorRowTime &&
      order == in.taylorOrder) {
    return;  // u still holds this result
  }
  // u has one element per declared input; never write past it.
  const int64_t width = n < st().size.NU ? n : st().size.NU;
  const int64_t rows = order < kMaxInputDerivativeOrder ? order : kMaxInputDerivativeOrder;
  const double *buffer = c.inputDerivatives;
  for (int64_t i = 0; i < width; ++i) u[i] = buffer[i];
  uint64_t factorial = 1;
  double power = 1.0;
  const double dt = t - t0;
  for (int64_t j = 1; j <= rows; ++j) {
    factorial *= static_cast<uint64_t>(j);
    power *= dt;
    const double weight = power / static_cast<double>(factorial);
    const double *row = buffer + j * n;
    for (int64_t i = 0; i < width; ++i) u[i] += weight * row[i];
  }
  in.taylorValid = 1;
  in.lastTaylorTime = t;
  in.taylorRowTime = t0;
  in.taylorOrder = order;
}

void dsuEvalInputs(double t, double *u) {
  dsInstance &r = rec();
  CosimState &c = r.cosim;
  if (c.requiredIntermediateInputs != 0) {
    if (c.intermediateUpdate != nullptr) {
      bool earlyReturnRequested = false;
      double earlyReturnTime = 0.0;
      const double time = intermediateUpdateTime(c, t);
      c.intermediateUpdateBusy = 1;
      c.intermediateUpdate(c.intermediateEnvironment, time, true, false, false, false,
                           &earlyReturnRequested, &earlyReturnTime);
      c.intermediateUpdateBusy = 0;
    }
    return;
  }
  if (r.inputs.noTrajectory == 0 || c.inputDerivativeOrder != 0) {
    if (c.inputDerivativeOrder != 0) {
      dsuTaylorInputs(t, u);
    } else if (realtimeGrid()) {
      for (int32_t i = 0; i < st().size.NU; ++i) u[i] = 0.0;
    } else if (Trajectory *traj = loadedTrajectory(); traj != nullptr && traj->eval != nullptr) {
      // Single-precision data go to atrajEvalFloatData; inputs whose names the
      // file lacks keep their values.
      atrajEval(traj, t, u);
    }
  }
}

void modelInputsAt(double *u, double time) {
  // The remembered Taylor result speaks for the driver's vector; u may be another.
  dsuTaylorInvalidate();
  dsuEvalInputs(time, u);
  dsuTaylorInvalidate();
}

int dsuLoad(const char *path, double tStart, int32_t *status, int32_t printMissing,
            int32_t *indexColumn) {
  if (status == nullptr || indexColumn == nullptr) return 1;
  InputSignalState &in = rec().inputs;
  dsuFree();  // a trajectory loaded before is replaced
  *status = 0;
  *indexColumn = 0;
  const int32_t count = inputCount();
  in.inputCount = count;
  if (count <= 0) return 0;
  std::vector<const char *> names(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) names[i] = inputName(i);
  if (realtimeGrid()) return 0;
  if (path == nullptr || path[0] == '\0') path = "dsu.txt";

  char line[400];
  locSprintf(line, "... \"%.300s\" loading (input signals u)\n", path);
  dsMessage(kMessageInfo, line);

  Trajectory *t = atrajReadFile(path, kTrajectoryDouble);
  const int openError = errno;
  char text[kMissingListLimit + 400];
  // A file that cannot be used is no error: the reason as a warning, then the
  // inputs that keep their start values.
  auto unusable = [&](const char *reason) {
    if (std::strncmp(reason, "Not possible to open file", 25) != 0) {
      dsMessage(kMessageWarning, reason);
      locSprintf(text,
                 "The following model input signals are assumed to be at their start-value during\n"
                 "simulation, since file \"%.300s\" could not be read:\n",
                 path);
    } else {
      locSprintf(text,
                 "The following model input signals are assumed to be at their start-value during\n"
                 "simulation, since file \"%.300s\" could not be opened\n(%.200s):\n",
                 path, std::strerror(openError));
    }
    appendInputNames(text, sizeof text, names.data(), count);
    if (printMissing != 0) dsMessage(kMessageWarning, text);
    atrajFree(t);
    *status = -1;
    return 0;
  };
  if (t == nullptr) return unusable(amatGetMessage());
  for (int32_t d = 0; d < t->nData; ++d) {
    if (t->data[d].nrow >= 1) continue;
    char why[500];
    locSprintf(why, "Matrix \"%.100s\" of the trajectory on file \"%.300s\" has no rows.\n",
               t->data[d].name != nullptr ? t->data[d].name : "", path);
    return unusable(why);
  }
  const int bound = atrajEvalInit(t, names.data(), count, tStart);
  if (bound == 2) return unusable(amatGetMessage());
  // Samples closer than the run can tell apart would be merged: the run would
  // use values that lie elsewhere without a word.
  if (atrajCheckTimeResolution(t) != 0) {
    char why[kMissingListLimit + 400];
    locSnprintf(why, sizeof why, "The trajectory on file \"%.300s\" cannot be used:\n%s", path,
                amatGetMessage());
    dsMessage(kMessageError, why);
    atrajFree(t);
    *status = 1;
    return 0;
  }
  if (bound == 1 && printMissing != 0) {
    locSnprintf(text, sizeof text,
                "The following model input signals are not defined by the trajectory on\n"
                "file \"%.300s\" and are assumed to be at their start-value during "
                "simulation:\n%s",
                path, amatGetMessage());
    dsMessage(kMessageWarning, text);
  }
  in.trajectory = t;
  const char *first = atrajGetName(t, 0);
  if (first != nullptr && std::strcmp(first, "Index") == 0) *indexColumn = 1;
  in.noTrajectory = 0;
  return 0;
}

void dsuNextEvent(double *time, int32_t *exists) {
  Trajectory *t = loadedTrajectory();
  if (t == nullptr || realtimeGrid() || time == nullptr || exists == nullptr) return;
  *time = atrajNextEvent(t, exists);
}

void dsuUpdateNextEvent() {
  Trajectory *t = loadedTrajectory();
  if (t == nullptr || realtimeGrid()) return;
  atrajUpdateNextEvent(t);
}

void dsuFree() {
  InputSignalState &in = rec().inputs;
  atrajFree(static_cast<Trajectory *>(in.trajectory));
  in.trajectory = nullptr;
  in.noTrajectory = 1;
}
