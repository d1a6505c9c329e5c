// The main job of ./run.sh: one co-simulation of the tarvane model through each
// library, tarvane_3.so (FMI 3.0) and tarvane_2.so (FMI 2.0), both loaded with
// dlopen into this process as importers load them and stepped side by side. The
// input u follows sin(2 pi t) and gain.k keeps its start value 2; each
// communication point prints time, u and gain.y of both. Messages of the FMUs go
// to standard error; the exit status is 0 only when every call succeeded.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "fmi/fmi2/fmi2_api.h"
#include "fmi/fmi3/fmi3_api.h"

namespace {

constexpr uint32_t kU = 0x05000000;
constexpr uint32_t kGainY = 0x06000001;
constexpr double kStartTime = 0.0;
constexpr double kStopTime = 1.0;
constexpr double kStepSize = 0.1;
const double kPi = std::acos(-1.0);

const char *statusName(int status) {
  static const char *const names[] = {"OK", "Warning", "Discard", "Error", "Fatal", "Pending"};
  return status >= 0 && status <= 5 ? names[status] : "?";
}

void printMessage(const char *library, int status, const char *category, const char *message) {
  size_t length = std::strlen(message);
  std::fprintf(stderr, "[%s|%s|%s] %s%s", library, statusName(status), category, message,
               length > 0 && message[length - 1] == '\n' ? "" : "\n");
}

void logMessage3(fmi3InstanceEnvironment, fmi3Status status, fmi3String category,
                 fmi3String message) {
  printMessage("tarvane_3", status, category, message);
}

// The FMI 2.0 logger takes a format with its arguments.
void logMessage2(fmi2ComponentEnvironment, fmi2String, fmi2Status status, fmi2String category,
                 fmi2String format, ...) {
  char text[4096];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  printMessage("tarvane_2", status, category, text);
}

struct Library {
  const char *name;
  void *handle;
  template <class F>
  F *get(const char *symbol) const {
    return reinterpret_cast<F *>(dlsym(handle, symbol));
  }
};
#define FUNCTION(lib, symbol) (lib).get<decltype(symbol)>(#symbol)

bool check(const char *library, const char *what, int status) {
  if (status != 0) std::fprintf(stderr, "%s: %s: %s\n", library, what, statusName(status));
  return status == 0;
}

// One FMI 3.0 co-simulation instance.
class Importer3 {
 public:
  explicit Importer3(const Library &lib) : lib_(lib) {}
  bool start(double u) {
    instance_ = FUNCTION(lib_, fmi3InstantiateCoSimulation)(
        "tarvane", "", nullptr, false, false, false, false, nullptr, 0, nullptr, logMessage3,
        nullptr);
    if (instance_ == nullptr) return check(lib_.name, "fmi3InstantiateCoSimulation", 3);
    return check(lib_.name, "fmi3EnterInitializationMode",
                 FUNCTION(lib_, fmi3EnterInitializationMode)(instance_, false, 0.0, kStartTime,
                                                             true, kStopTime)) &&
           setU(u) &&
           check(lib_.name, "fmi3ExitInitializationMode",
                 FUNCTION(lib_, fmi3ExitInitializationMode)(instance_));
  }
  bool setU(double u) {
    return check(lib_.name, "fmi3SetFloat64",
                 FUNCTION(lib_, fmi3SetFloat64)(instance_, &kU, 1, &u, 1));
  }
  bool gainY(double *y) {
    return check(lib_.name, "fmi3GetFloat64",
                 FUNCTION(lib_, fmi3GetFloat64)(instance_, &kGainY, 1, y, 1));
  }
  bool step(double time) {
    bool event = false, terminate = false, early = false;
    double reached = time;
    return check(lib_.name, "fmi3DoStep",
                 FUNCTION(lib_, fmi3DoStep)(instance_, time, kStepSize, true, &event, &terminate,
                                            &early, &reached)) &&
           !terminate;
  }
  bool finish() {
    if (instance_ == nullptr) return false;
    bool ok = check(lib_.name, "fmi3Terminate", FUNCTION(lib_, fmi3Terminate)(instance_));
    FUNCTION(lib_, fmi3FreeInstance)(instance_);
    instance_ = nullptr;
    return ok;
  }

 private:
  Library lib_;
  fmi3Instance instance_ = nullptr;
};

// One FMI 2.0 co-simulation instance.
class Importer2 {
 public:
  explicit Importer2(const Library &lib) : lib_(lib) {}
  bool start(double u) {
    // The library ignores the guid it is given; a plain run reads no model description.
    instance_ = FUNCTION(lib_, fmi2Instantiate)("tarvane", fmi2CoSimulation, "", nullptr,
                                                &callbacks_, false, false);
    if (instance_ == nullptr) return check(lib_.name, "fmi2Instantiate", 3);
    return check(lib_.name, "fmi2SetupExperiment",
                 FUNCTION(lib_, fmi2SetupExperiment)(instance_, false, 0.0, kStartTime, true,
                                                     kStopTime)) &&
           check(lib_.name, "fmi2EnterInitializationMode",
                 FUNCTION(lib_, fmi2EnterInitializationMode)(instance_)) &&
           setU(u) &&
           check(lib_.name, "fmi2ExitInitializationMode",
                 FUNCTION(lib_, fmi2ExitInitializationMode)(instance_));
  }
  bool setU(double u) {
    const fmi2ValueReference vr = kU;
    return check(lib_.name, "fmi2SetReal", FUNCTION(lib_, fmi2SetReal)(instance_, &vr, 1, &u));
  }
  bool gainY(double *y) {
    const fmi2ValueReference vr = kGainY;
    return check(lib_.name, "fmi2GetReal", FUNCTION(lib_, fmi2GetReal)(instance_, &vr, 1, y));
  }
  bool step(double time) {
    return check(lib_.name, "fmi2DoStep",
                 FUNCTION(lib_, fmi2DoStep)(instance_, time, kStepSize, true));
  }
  bool finish() {
    if (instance_ == nullptr) return false;
    bool ok = check(lib_.name, "fmi2Terminate", FUNCTION(lib_, fmi2Terminate)(instance_));
    FUNCTION(lib_, fmi2FreeInstance)(instance_);
    instance_ = nullptr;
    return ok;
  }

 private:
  Library lib_;
  fmi2Component instance_ = nullptr;
  const fmi2CallbackFunctions callbacks_ = {logMessage2, nullptr, nullptr, nullptr, nullptr};
};

void *load(const std::string &dir, const char *name) {
  void *handle = dlopen((dir + "/" + name + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) std::fprintf(stderr, "%s: cannot load (%s)\n", name, dlerror());
  return handle;
}

int run(Importer3 &fmu3, Importer2 &fmu2) {
  double time = kStartTime;
  double u = 0.0;
  bool ok = fmu3.start(u) && fmu2.start(u);
  if (ok) std::printf("%12s %12s %16s %16s\n", "time", "u", "gain.y (FMI 3)", "gain.y (FMI 2)");
  for (int step = 0; ok; ++step) {
    double y3 = 0.0, y2 = 0.0;
    ok = fmu3.gainY(&y3) && fmu2.gainY(&y2);
    if (!ok) break;
    std::printf("%12.6g %12.6g %16.6g %16.6g\n", time, u, y3, y2);
    if (time >= kStopTime - 1e-9 * kStepSize) break;
    ok = fmu3.step(time) && fmu2.step(time);
    time = kStartTime + (step + 1) * kStepSize;
    u = std::sin(2.0 * kPi * time);
    ok = ok && fmu3.setU(u) && fmu2.setU(u);
  }
  ok = fmu3.finish() && ok;
  ok = fmu2.finish() && ok;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  void *handle3 = load(dir, "tarvane_3");
  void *handle2 = load(dir, "tarvane_2");
  int status = 1;
  // Terminate writes "dsfinal.txt" into the working directory: keep it in the build.
  if (handle3 != nullptr && handle2 != nullptr) {
    if (chdir(dir.c_str()) != 0) {
      std::fprintf(stderr, "cannot enter %s\n", dir.c_str());
    } else {
      Importer3 fmu3(Library{"tarvane_3", handle3});
      Importer2 fmu2(Library{"tarvane_2", handle2});
      status = run(fmu3, fmu2);
    }
  }
  if (handle3 != nullptr) dlclose(handle3);
  if (handle2 != nullptr) dlclose(handle2);
  return status;
}
