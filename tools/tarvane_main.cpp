// The main job of ./run.sh: a co-simulation of the tarvane model through
// tarvane_3.so, loaded with dlopen as an importer loads it. The input u follows
// sin(2 pi t); each communication point prints time, u and gain.y. Messages of the
// FMU go to standard error; the exit status is 0 only when every call succeeded.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fmi/fmi3/fmi3_api.h"

namespace {

constexpr fmi3ValueReference kU = 0x05000000;
constexpr fmi3ValueReference kGainY = 0x06000001;
constexpr double kStartTime = 0.0;
constexpr double kStopTime = 1.0;
constexpr double kStepSize = 0.1;
const double kPi = std::acos(-1.0);

const char *statusName(fmi3Status status) {
  static const char *const names[] = {"OK", "Warning", "Discard", "Error", "Fatal"};
  return status >= fmi3OK && status <= fmi3Fatal ? names[status] : "?";
}

void logMessage(fmi3InstanceEnvironment, fmi3Status status, fmi3String category,
                fmi3String message) {
  size_t length = std::strlen(message);
  std::fprintf(stderr, "[%s|%s] %s%s", statusName(status), category, message,
               length > 0 && message[length - 1] == '\n' ? "" : "\n");
}

struct Library {
  void *handle;
  template <class F>
  F *get(const char *name) const {
    return reinterpret_cast<F *>(dlsym(handle, name));
  }
};
#define FUNCTION(lib, name) (lib).get<decltype(name)>(#name)

int run(const Library &lib) {
  auto instantiate = FUNCTION(lib, fmi3InstantiateCoSimulation);
  auto enterInitialization = FUNCTION(lib, fmi3EnterInitializationMode);
  auto exitInitialization = FUNCTION(lib, fmi3ExitInitializationMode);
  auto setFloat64 = FUNCTION(lib, fmi3SetFloat64);
  auto getFloat64 = FUNCTION(lib, fmi3GetFloat64);
  auto doStep = FUNCTION(lib, fmi3DoStep);
  auto terminate = FUNCTION(lib, fmi3Terminate);
  auto freeInstance = FUNCTION(lib, fmi3FreeInstance);
  if (!instantiate || !enterInitialization || !exitInitialization || !setFloat64 || !getFloat64 ||
      !doStep || !terminate || !freeInstance) {
    std::fprintf(stderr, "tarvane_3: FMI 3.0 functions missing\n");
    return 1;
  }
  // The FMU has no resources folder of its own.
  fmi3Instance instance = instantiate("tarvane", "", nullptr, false, false, false, false, nullptr,
                                      0, nullptr, logMessage, nullptr);
  if (instance == nullptr) {
    std::fprintf(stderr, "tarvane_3: instantiation failed\n");
    return 1;
  }
  auto check = [](const char *what, fmi3Status status) {
    if (status != fmi3OK) std::fprintf(stderr, "tarvane_3: %s: %s\n", what, statusName(status));
    return status == fmi3OK;
  };
  bool ok = check("fmi3EnterInitializationMode",
                  enterInitialization(instance, false, 0.0, kStartTime, true, kStopTime));
  double time = kStartTime;
  double u = 0.0;
  ok = ok && check("fmi3SetFloat64", setFloat64(instance, &kU, 1, &u, 1));
  ok = ok && check("fmi3ExitInitializationMode", exitInitialization(instance));
  if (ok) std::printf("%12s %12s %12s\n", "time", "u", "gain.y");
  for (int step = 0; ok; ++step) {
    double y = 0.0;
    ok = check("fmi3GetFloat64", getFloat64(instance, &kGainY, 1, &y, 1));
    if (!ok) break;
    std::printf("%12.6g %12.6g %12.6g\n", time, u, y);
    if (time >= kStopTime - 1e-9 * kStepSize) break;
    bool event = false, terminateNow = false, early = false;
    double reached = time;
    ok = check("fmi3DoStep",
               doStep(instance, time, kStepSize, true, &event, &terminateNow, &early, &reached));
    if (!ok || terminateNow) break;
    time = kStartTime + (step + 1) * kStepSize;
    u = std::sin(2.0 * kPi * time);
    ok = check("fmi3SetFloat64", setFloat64(instance, &kU, 1, &u, 1));
  }
  ok = check("fmi3Terminate", terminate(instance)) && ok;
  freeInstance(instance);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  void *handle = dlopen((dir + "/tarvane_3.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "tarvane_3: cannot load (%s)\n", dlerror());
    return 1;
  }
  // Terminate writes "dsfinal.txt" into the working directory: keep it in the build.
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "tarvane_3: cannot enter %s\n", dir.c_str());
    dlclose(handle);
    return 1;
  }
  int status = run(Library{handle});
  dlclose(handle);
  return status;
}
