#include "driver/input_signals.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/driver_internal.h"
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

// Appends "   name\n" lines while the text stays below the limit; a name that does
// not fit ends the list.
void appendInputNames(char *text, size_t capacity, int32_t count) {
  size_t length = std::strlen(text);
  for (int32_t i = 0; i < count; ++i) {
    const char *name = inputName(i);
    if (name == nullptr) name = "";
    const size_t piece = std::strlen(name) + 4;
    if (length + piece >= kMissingListLimit || length + piece >= capacity) break;
    locSnprintf(text + length, capacity - length, "   %s\n", name);
    length += piece;
  }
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
      c.intermediateUpdateBusy = 1;
      c.intermediateUpdate(c.intermediateEnvironment, t, true, false, false, false,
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
    }
    // Otherwise the trajectory would be evaluated; dsuLoad never loads one in
    // this build.
  }
}

int dsuLoad(const char *path, double, int32_t *status, int32_t printMissing,
            int32_t *indexColumn) {
  if (status == nullptr || indexColumn == nullptr) return 1;
  InputSignalState &in = rec().inputs;
  in.noTrajectory = 1;
  *status = 0;
  *indexColumn = 0;
  const int32_t count = inputCount();
  in.inputCount = count;
  if (count <= 0 || realtimeGrid()) return 0;
  if (path == nullptr || path[0] == '\0') path = "dsu.txt";

  char line[400];
  locSprintf(line, "... \"%.300s\" loading (input signals u)\n", path);
  dsMessage(kMessageInfo, line);

  char text[kMissingListLimit + 100];
  FILE *file = std::fopen(path, "r");
  if (file == nullptr) {
    const char *reason = std::strerror(errno);
    locSprintf(text,
               "The following model input signals are assumed to be at their start-value during\n"
               "simulation, since file \"%.300s\" could not be opened\n(%.200s):\n",
               path, reason);
  } else {
    std::fclose(file);
    locSprintf(line,
               "Input signals from file \"%.300s\" cannot be used: this run-time has no reader "
               "for trajectory files.\n",
               path);
    dsMessage(kMessageWarning, line);
    locSprintf(text,
               "The following model input signals are assumed to be at their start-value during\n"
               "simulation, since file \"%.300s\" could not be read:\n",
               path);
  }
  appendInputNames(text, sizeof text, count);
  if (printMissing != 0) dsMessage(kMessageWarning, text);
  *status = -1;
  return 0;
}

void dsuNextEvent(double *, int32_t *) {
  // Discontinuities come only from a loaded trajectory, which this build never has.
}

void dsuUpdateNextEvent() {}

void dsuFree() {
  InputSignalState &in = rec().inputs;
  in.trajectory = nullptr;
  in.noTrajectory = 1;
}
