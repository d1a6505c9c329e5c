// One co-simulation step of tarvane_3.so through the FMI 3.0 calls an importer
// makes for it: set u, fmi3DoStep with h = 1e-3, get gain.y; once with u constant
// (set to the same value every step) and once with u changed every step (a ramp).
//
// Timing pass: tarvane_3.so and the trivial gain library of gain_step.cpp are
// loaded with dlopen and run by the same loop. Printed per case: wall time per
// step (best of several runs of 10^6 steps), heap calls per step counted over the
// whole process, resident memory and heap in use before and after the steps, and
// the system calls per step, counted in a child process that runs the same loop
// under ptrace (every system call stops it once on entry). The rows "CPUtime read"
// are an importer that also gets CPUtime after every step.
//
// Counting pass: the same loop over the run-time and its FMI 3.0 binding linked
// into this program, whose instance record is the FMI instance handle. Printed per
// communication step: model evaluations by request, DASSL steps, residual
// evaluations, iteration matrices, restarts of DASSL and events.
//
// The instances are freed without terminate, so no final-state file is written.
//
// Usage: bench_cosim_step [steps [repetitions [tarvane_3.so [gain_step.so]]]]
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/heap_counter.h"
#include "fmi/fmi3/fmi3_api.h"
#include "fmi/fmi3/fmi3_binding.h"
#include "integrators/integrator_api.h"
#include "model/model_data.h"
#include "model/model_interface.h"
#include "runtime/ds_instance.h"

namespace {

constexpr fmi3ValueReference kU = 0x05000000, kGainY = 0x06000001, kCPUtime = 0x04000000;
constexpr double kGainK = 2.0;  // the start value of gain.k in both libraries
constexpr double kStepSize = 1e-3;
constexpr long kWarmUpSteps = 1000;

enum class Input { Constant, Changed };

const char *inputName(Input input) {
  return input == Input::Constant ? "constant" : "changed every step";
}

// u at communication point k.
double inputAt(Input input, long k) { return input == Input::Constant ? 1.0 : 1.0 + 1e-3 * k; }

// The functions of the importer's loop, from a loaded library or linked in.
struct StepCalls {
  decltype(&fmi3InstantiateCoSimulation) instantiate;
  decltype(&fmi3EnterInitializationMode) enterInitialization;
  decltype(&fmi3ExitInitializationMode) exitInitialization;
  decltype(&fmi3SetFloat64) setFloat64;
  decltype(&fmi3GetFloat64) getFloat64;
  decltype(&fmi3DoStep) doStep;
  decltype(&fmi3FreeInstance) freeInstance;

  bool complete() const {
    return instantiate && enterInitialization && exitInitialization && setFloat64 &&
           getFloat64 && doStep && freeInstance;
  }
};

template <class F>
void resolve(void *handle, const char *name, F *&function) {
  function = reinterpret_cast<F *>(dlsym(handle, name));
}

StepCalls loadedCalls(void *handle) {
  StepCalls f{};
  resolve(handle, "fmi3InstantiateCoSimulation", f.instantiate);
  resolve(handle, "fmi3EnterInitializationMode", f.enterInitialization);
  resolve(handle, "fmi3ExitInitializationMode", f.exitInitialization);
  resolve(handle, "fmi3SetFloat64", f.setFloat64);
  resolve(handle, "fmi3GetFloat64", f.getFloat64);
  resolve(handle, "fmi3DoStep", f.doStep);
  resolve(handle, "fmi3FreeInstance", f.freeInstance);
  return f;
}

StepCalls linkedCalls() {
  return {&fmi3InstantiateCoSimulation, &fmi3EnterInitializationMode,
          &fmi3ExitInitializationMode,  &fmi3SetFloat64,
          &fmi3GetFloat64,              &fmi3DoStep,
          &fmi3FreeInstance};
}

// An importer's timer for the model's CPUtime output, installed through
// setTimerCounterCB: the step without the process CPU clock.
double hostTimer(double *, int32_t) { return 0.0; }
using SetTimer = void(HostTimerCallback);

// Messages of the FMU: counted, and shown unless they are plain information.
long messageCount = 0;

void logMessage(fmi3InstanceEnvironment, fmi3Status status, fmi3String category,
                fmi3String message) {
  ++messageCount;
  if (status != fmi3OK) std::fprintf(stderr, "[%d|%s] %s\n", status, category, message);
}

// One instance stepped by the importer's loop.
class Session {
 public:
  Session(const StepCalls &f, Input input, bool readCpuTime = false)
      : f_(f), input_(input), readCpuTime_(readCpuTime) {
    instance_ = f_.instantiate("tarvane", "", nullptr, false, false, false, false, nullptr, 0,
                               nullptr, logMessage, nullptr);
    if (instance_ == nullptr) return;
    const double u = inputAt(input_, 0);
    // No stop time: the run goes on as long as the importer steps.
    ok_ = f_.enterInitialization(instance_, false, 0.0, 0.0, false, 0.0) == fmi3OK &&
          f_.setFloat64(instance_, &kU, 1, &u, 1) == fmi3OK &&
          f_.exitInitialization(instance_) == fmi3OK;
  }
  ~Session() {
    if (instance_ != nullptr) f_.freeInstance(instance_);
  }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  fmi3Instance instance() const { return instance_; }
  bool ok() const { return ok_; }

  // n steps of the loop: set u(t), step from t, get gain.y at t + h (and CPUtime).
  void steps(long n) {
    for (long i = 0; i < n && ok_; ++i, ++k_) {
      const double u = inputAt(input_, k_);
      bool event = false, terminate = false, early = false;
      double reached = 0.0;
      ok_ = f_.setFloat64(instance_, &kU, 1, &u, 1) == fmi3OK &&
            f_.doStep(instance_, k_ * kStepSize, kStepSize, true, &event, &terminate, &early,
                      &reached) == fmi3OK &&
            !terminate && f_.getFloat64(instance_, &kGainY, 1, &y_, 1) == fmi3OK &&
            (!readCpuTime_ || f_.getFloat64(instance_, &kCPUtime, 1, &cpuTime_, 1) == fmi3OK);
    }
  }

  // The last output is gain.k times the last input.
  bool outputRight() const { return ok_ && k_ > 0 && y_ == kGainK * inputAt(input_, k_ - 1); }

 private:
  const StepCalls &f_;
  Input input_;
  bool readCpuTime_;
  fmi3Instance instance_ = nullptr;
  bool ok_ = false;
  long k_ = 0;
  double y_ = 0.0;
  double cpuTime_ = 0.0;
};

// Memory of the process at one moment.
struct Memory {
  long residentKiB;
  long anonymousKiB;  // resident and not backed by a file: heap, stacks, data
  size_t heapInUse;  // bytes handed out by the C library's allocator
  HeapCalls calls;
};

Memory memoryNow() {
  // Read without stdio: its buffers would count as heap calls of the steps.
  long size = 0, resident = 0, shared = 0;
  char text[128] = {};
  const int fd = open("/proc/self/statm", O_RDONLY);
  if (fd >= 0) {
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0 || std::sscanf(text, "%ld %ld %ld", &size, &resident, &shared) != 3) {
      resident = shared = 0;
    }
  }
  const long pageKiB = sysconf(_SC_PAGESIZE) / 1024;
  const struct mallinfo2 heap = mallinfo2();
  return {resident * pageKiB, (resident - shared) * pageKiB, heap.uordblks + heap.hblkhd,
          heapCalls()};
}

struct Timing {
  bool ok = true;
  double bestNs = 0.0;          // per step
  double allocationsPerStep = 0.0, releasesPerStep = 0.0;  // the worst run
  Memory before{}, after{};     // the run with the largest growth of resident memory
  long messages = 0;            // during the timed steps
};

Timing timeSteps(const StepCalls &f, Input input, bool readCpuTime, long steps, int repetitions) {
  Timing t;
  long worstGrowth = -1;
  for (int run = 0; run < repetitions && t.ok; ++run) {
    Session session(f, input, readCpuTime);
    session.steps(kWarmUpSteps);
    const long messagesBefore = messageCount;
    const Memory before = memoryNow();
    const auto start = std::chrono::steady_clock::now();
    session.steps(steps);
    const auto end = std::chrono::steady_clock::now();
    const Memory after = memoryNow();
    t.ok = session.outputRight();
    t.messages = std::max(t.messages, messageCount - messagesBefore);
    const double ns = std::chrono::duration<double, std::nano>(end - start).count() / steps;
    t.bestNs = run == 0 ? ns : std::min(t.bestNs, ns);
    t.allocationsPerStep = std::max(
        t.allocationsPerStep,
        static_cast<double>(after.calls.allocations - before.calls.allocations) / steps);
    t.releasesPerStep = std::max(
        t.releasesPerStep, static_cast<double>(after.calls.releases - before.calls.releases) / steps);
    if (after.residentKiB - before.residentKiB > worstGrowth) {
      worstGrowth = after.residentKiB - before.residentKiB;
      t.before = before;
      t.after = after;
    }
  }
  return t;
}

// System calls per step of the loop, counted in a child process that runs it
// under ptrace; the child marks the counted stretch with two getppid calls that
// carry kMarker. Negative when the count failed.
constexpr unsigned long long kMarker = 0x7a7a5ca11ULL;

double syscallsPerStep(const StepCalls &f, Input input, bool readCpuTime, long steps) {
#if defined(__x86_64__)
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1.0;
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    Session session(f, input, readCpuTime);
    session.steps(kWarmUpSteps);
    syscall(SYS_getppid, kMarker);
    session.steps(steps);
    syscall(SYS_getppid, kMarker);
    _exit(session.outputRight() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1.0;
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  long counted = 0, markers = 0;
  bool entering = true;
  int signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void *>(long{signal})) != 0) break;
    if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) break;
    signal = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // a signal of the child: delivered as usual
      continue;
    }
    if (entering) {
      user_regs_struct regs{};
      ptrace(PTRACE_GETREGS, child, nullptr, &regs);
      if (regs.orig_rax == SYS_getppid && regs.rdi == kMarker) {
        ++markers;
      } else if (markers == 1) {
        ++counted;
      }
    }
    entering = !entering;
  }
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  return exited && markers == 2 ? static_cast<double>(counted) / steps : -1.0;
#else
  (void)f, (void)input, (void)readCpuTime, (void)steps;
  return -1.0;
#endif
}

// Model evaluations of the linked-in run-time, by request code.
constexpr int kRequestSlots = 8;
std::array<uint64_t, kRequestSlots> evaluations{};
ModelEvaluateEntry modelEvaluate = nullptr;

int countedEvaluate(int32_t *request, int32_t *icall, const ModelEvaluationArgs *args,
                    int32_t *ierr) {
  ++evaluations[static_cast<size_t>(std::clamp(*request, 0, kRequestSlots - 1))];
  return modelEvaluate(request, icall, args, ierr);
}

// What the driver and DASSL did so far.
struct Totals {
  std::array<uint64_t, kRequestSlots> evaluations;
  uint64_t steps, residuals, jacobians, restarts, events;
};

Totals totalsOf(const dsInstance &record) {
  const DriverState &d = record.driver;
  return {evaluations,
          static_cast<uint64_t>(d.stepTotal) + d.IINFO[kIinfoSteps - 1],
          static_cast<uint64_t>(d.evaluationCount),
          static_cast<uint64_t>(d.jacobianTotal) + d.IINFO[kIinfoJacobians - 1],
          static_cast<uint64_t>(d.restartTotal),
          static_cast<uint64_t>(d.timeEventCount) + d.inputEventCount + d.stateEventCount +
              d.stepEventCount};
}

bool countSteps(Input input, long steps) {
  const StepCalls f = linkedCalls();
  Session session(f, input);
  if (!session.ok()) return false;
  dsInstance *record = fmi3Handle(session.instance());
  modelEvaluate = record->model.evaluate;
  record->model.evaluate = countedEvaluate;
  session.steps(kWarmUpSteps);
  const Totals before = totalsOf(*record);
  session.steps(steps);
  const Totals after = totalsOf(*record);
  if (!session.outputRight()) return false;

  auto per = [steps](uint64_t a, uint64_t b) { return static_cast<double>(b - a) / steps; };
  auto requests = [&](std::initializer_list<int> codes) {
    uint64_t a = 0, b = 0;
    for (int code : codes) {
      a += before.evaluations[static_cast<size_t>(code)];
      b += after.evaluations[static_cast<size_t>(code)];
    }
    return per(a, b);
  };
  std::printf("| %s | %.3g | %.3g | %.3g | %.3g | %.3g | %.3g | %.3g | %.3g | %.3g | %.3g |\n",
              inputName(input), requests({0, 1, 2, 3, 4, 5, 6, 7}), requests({kRequestOutputs}),
              requests({kRequestAuxiliaries}), requests({kRequestEvent}),
              requests({kRequestDerivatives}), per(before.steps, after.steps),
              per(before.residuals, after.residuals), per(before.jacobians, after.jacobians),
              per(before.restarts, after.restarts), per(before.events, after.events));
  return true;
}

void printTiming(const char *library, Input input, const Timing &t, double syscalls) {
  char calls[32] = "failed";
  if (syscalls >= 0) std::snprintf(calls, sizeof calls, "%.3g", syscalls);
  std::printf(
      "| %s | %s | %.0f | %s | %.3g / %.3g | %ld -> %ld | %ld -> %ld | %zu -> %zu | %ld |\n",
      library, inputName(input), t.bestNs, calls, t.allocationsPerStep, t.releasesPerStep,
      t.before.residentKiB, t.after.residentKiB, t.before.anonymousKiB, t.after.anonymousKiB,
      t.before.heapInUse, t.after.heapInUse, t.messages);
}

}  // namespace

int main(int argc, char **argv) {
  const long steps = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1000000L;
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string tarvanePath = argc > 3 ? argv[3] : TARVANE3_SO;
  const std::string gainPath = argc > 4 ? argv[4] : GAIN_STEP_SO;

  struct Library {
    const char *name;
    std::string path;
    bool withHostTimer;
    bool readsCpuTime;
  };
  const Library libraries[] = {{"tarvane_3.so", tarvanePath, false, false},
                               {"tarvane_3.so, CPUtime read", tarvanePath, false, true},
                               {"tarvane_3.so, host timer", tarvanePath, true, false},
                               {"tarvane_3.so, host timer, CPUtime read", tarvanePath, true, true},
                               {"trivial gain", gainPath, false, false}};
  // The traced runs are slow (every system call stops the child twice): shorter.
  const long tracedSteps = std::min(steps, 100000L);
  // The first readings page in the code of the measurement itself; later readings
  // then see only what the steps touch.
  memoryNow();
  std::chrono::steady_clock::now();
  bool ok = true;
  std::printf("%ld steps of h = %g after %ld warm-up steps, time: best of %d runs; system calls "
              "over %ld steps\n\n",
              steps, kStepSize, kWarmUpSteps, repetitions, tracedSteps);
  std::printf("| library | u | ns per step | system calls per step | "
              "heap allocations / releases per step | resident KiB before -> after | "
              "of it anonymous | heap bytes in use before -> after | messages |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Library &library : libraries) {
    void *handle = dlopen(library.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const StepCalls f = handle != nullptr ? loadedCalls(handle) : StepCalls{};
    auto *setTimer = handle != nullptr && library.withHostTimer
                         ? reinterpret_cast<SetTimer *>(dlsym(handle, "setTimerCounterCB"))
                         : nullptr;
    if (!f.complete() || (library.withHostTimer && setTimer == nullptr)) {
      std::fprintf(stderr, "%s: cannot load (%s)\n", library.path.c_str(),
                   handle == nullptr ? dlerror() : "functions missing");
      ok = false;
      if (handle != nullptr) dlclose(handle);
      continue;
    }
    if (setTimer != nullptr) setTimer(hostTimer);
    for (Input input : {Input::Constant, Input::Changed}) {
      const Timing t = timeSteps(f, input, library.readsCpuTime, steps, repetitions);
      if (!t.ok) {
        std::fprintf(stderr, "%s, u %s: a call failed or gain.y is wrong\n", library.name,
                     inputName(input));
        ok = false;
        continue;
      }
      printTiming(library.name, input, t,
                  syscallsPerStep(f, input, library.readsCpuTime, tracedSteps));
    }
    if (setTimer != nullptr) setTimer(nullptr);
    dlclose(handle);
  }

  std::printf("\nPer communication step (the run-time linked in):\n\n");
  std::printf("| u | model evaluations | outputs | auxiliaries | event | derivatives | "
              "DASSL steps | residuals | iteration matrices | restarts | events |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (Input input : {Input::Constant, Input::Changed}) {
    if (!countSteps(input, steps)) {
      std::fprintf(stderr, "counting pass, u %s: a call failed or gain.y is wrong\n",
                   inputName(input));
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
