// Either library driven through the exports of its standard alike, as the tests
// of careless importers and of calls that overlap a running call use it.
// Results are the statuses, which both standards number alike (OK 0, Warning 1,
// Discard 2, Error 3, Fatal 4).
#pragma once
#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fmi2_library.h"
#include "fmi3_library.h"

namespace integration_test {

constexpr int kOK = 0, kWarning = 1, kDiscard = 2, kError = 3;

// One library through the exports of its standard.
class Exports {
 public:
  virtual ~Exports() = default;
  virtual void *instantiate() = 0;
  virtual void freeInstance(void *c) = 0;
  // The experiment and initialization mode (FMI 2.0: set-up, then the mode).
  virtual int setup(void *c, double start, bool stopDefined, double stop,
                    bool toleranceDefined = false, double tolerance = 0.0) = 0;
  virtual int exitInitialization(void *c) = 0;
  // A step, and the time the FMU says it reached.
  virtual int step(void *c, double point, double h, double *reached) = 0;
  virtual int get(void *c, uint32_t reference, double *value) = 0;
  virtual int set(void *c, uint32_t reference, double value) = 0;
  virtual int terminate(void *c) = 0;
  virtual int reset(void *c) = 0;
  // A round of event mode from step mode: EnterEventMode, UpdateDiscreteStates,
  // EnterStepMode; the first status that is not OK. Error without a call where the
  // importer has no event mode (FMI 2.0 Co-Simulation, FMI 3.0 without it).
  virtual int eventRound(void *c) = 0;
  virtual int getState(void *c, void **state) = 0;
  virtual int setState(void *c, void *state) = 0;
  virtual int freeState(void *c, void **state) = 0;
  virtual int stateSize(void *c, void *state, size_t *size) = 0;
  virtual int serialize(void *c, void *state, unsigned char *bytes, size_t size) = 0;
  virtual int deserialize(void *c, const unsigned char *bytes, size_t size, void **state) = 0;
  // An output derivative of one variable (FMI 3.0: fmi3GetOutputDerivatives).
  virtual int outputDerivative(void *c, uint32_t reference, int order, double *value) = 0;
  // The texts the importer's logger received since the last call.
  virtual std::vector<std::string> take() = 0;
  // The statuses it received them with, of the texts take() has still to give.
  virtual std::vector<int> statuses() const = 0;
  // The same, joined.
  std::string said() {
    std::string all;
    for (const std::string &text : take()) all += text;
    return all;
  }
  bool loaded() const { return lib.loaded(); }
  // Run by the importer's logger after it recorded a message, as an importer that
  // calls back into the FMU from its logger would.
  std::function<void()> fromLogger;
  // Run in event mode (FMI 3.0 with event mode): after ExitInitializationMode and
  // after EnterEventMode, before the calls that leave it.
  std::function<void()> inEventMode;

 protected:
  explicit Exports(const char *path) : lib(path) {}
  void logged() {
    if (fromLogger) fromLogger();
  }
  LoadedLibrary lib;
};

// With `eventMode` the instance is instantiated with event mode and leaves the
// initialization into step mode through event mode.
class Fmi3Exports : public Exports {
 public:
  explicit Fmi3Exports(const char *path = TARVANE3_SO, bool eventMode = false)
      : Exports(path), eventMode_(eventMode) {}
  void *instantiate() override {
    return FMI3_FUNCTION(lib, fmi3InstantiateCoSimulation)("careless", "", nullptr, false, false,
                                                           eventMode_, false, nullptr, 0, this,
                                                           log, nullptr);
  }
  void freeInstance(void *c) override { FMI3_FUNCTION(lib, fmi3FreeInstance)(c); }
  int setup(void *c, double start, bool stopDefined, double stop, bool toleranceDefined,
            double tolerance) override {
    return FMI3_FUNCTION(lib, fmi3EnterInitializationMode)(c, toleranceDefined, tolerance, start,
                                                           stopDefined, stop);
  }
  int exitInitialization(void *c) override {
    const int status = FMI3_FUNCTION(lib, fmi3ExitInitializationMode)(c);
    if (status != fmi3OK || !eventMode_) return status;
    if (inEventMode) inEventMode();
    return FMI3_FUNCTION(lib, fmi3EnterStepMode)(c);
  }
  int step(void *c, double point, double h, double *reached) override {
    bool event = false, terminate = false, early = false;
    return FMI3_FUNCTION(lib, fmi3DoStep)(c, point, h, false, &event, &terminate, &early, reached);
  }
  int get(void *c, uint32_t reference, double *value) override {
    return FMI3_FUNCTION(lib, fmi3GetFloat64)(c, &reference, 1, value, 1);
  }
  int set(void *c, uint32_t reference, double value) override {
    return FMI3_FUNCTION(lib, fmi3SetFloat64)(c, &reference, 1, &value, 1);
  }
  int terminate(void *c) override { return FMI3_FUNCTION(lib, fmi3Terminate)(c); }
  int reset(void *c) override { return FMI3_FUNCTION(lib, fmi3Reset)(c); }
  int eventRound(void *c) override {
    if (!eventMode_) return kError;
    int status = FMI3_FUNCTION(lib, fmi3EnterEventMode)(c);
    if (status != fmi3OK) return status;
    if (inEventMode) inEventMode();
    bool update = false, terminate = false, nominals = false, values = false, timed = false;
    double next = 0.0;
    status = FMI3_FUNCTION(lib, fmi3UpdateDiscreteStates)(c, &update, &terminate, &nominals,
                                                          &values, &timed, &next);
    return status != fmi3OK ? status : FMI3_FUNCTION(lib, fmi3EnterStepMode)(c);
  }
  int getState(void *c, void **s) override { return FMI3_FUNCTION(lib, fmi3GetFMUState)(c, s); }
  int setState(void *c, void *s) override { return FMI3_FUNCTION(lib, fmi3SetFMUState)(c, s); }
  int freeState(void *c, void **s) override { return FMI3_FUNCTION(lib, fmi3FreeFMUState)(c, s); }
  int stateSize(void *c, void *s, size_t *size) override {
    return FMI3_FUNCTION(lib, fmi3SerializedFMUStateSize)(c, s, size);
  }
  int serialize(void *c, void *s, unsigned char *bytes, size_t size) override {
    return FMI3_FUNCTION(lib, fmi3SerializeFMUState)(c, s, bytes, size);
  }
  int deserialize(void *c, const unsigned char *bytes, size_t size, void **s) override {
    return FMI3_FUNCTION(lib, fmi3DeserializeFMUState)(c, bytes, size, s);
  }
  int outputDerivative(void *c, uint32_t reference, int order, double *value) override {
    return FMI3_FUNCTION(lib, fmi3GetOutputDerivatives)(c, &reference, 1, &order, value, 1);
  }
  std::vector<std::string> take() override { return logger.take(); }
  std::vector<int> statuses() const override {
    std::vector<int> all;
    for (const RecordedMessage &m : logger.messages) all.push_back(m.status);
    return all;
  }

 private:
  static void log(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category,
                  fmi3String message) {
    auto *self = static_cast<Fmi3Exports *>(environment);
    RecordingLogger::log(&self->logger, status, category, message);
    self->logged();
  }
  RecordingLogger logger;
  bool eventMode_;
};

class Fmi2Exports : public Exports {
 public:
  explicit Fmi2Exports(const char *path = TARVANE2_SO) : Exports(path) {}
  void *instantiate() override {
    const fmi2CallbackFunctions functions = {log, nullptr, nullptr, nullptr, this};
    return FMI2_FUNCTION(lib, fmi2Instantiate)("careless", fmi2CoSimulation, "", "", &functions,
                                               fmi2False, fmi2False);
  }
  void freeInstance(void *c) override { FMI2_FUNCTION(lib, fmi2FreeInstance)(c); }
  int setup(void *c, double start, bool stopDefined, double stop, bool toleranceDefined,
            double tolerance) override {
    const int status = FMI2_FUNCTION(lib, fmi2SetupExperiment)(c, toleranceDefined, tolerance,
                                                               start, stopDefined, stop);
    return status != fmi2OK ? status : FMI2_FUNCTION(lib, fmi2EnterInitializationMode)(c);
  }
  int exitInitialization(void *c) override {
    return FMI2_FUNCTION(lib, fmi2ExitInitializationMode)(c);
  }
  int step(void *c, double point, double h, double *reached) override {
    const int status = FMI2_FUNCTION(lib, fmi2DoStep)(c, point, h, fmi2True);
    FMI2_FUNCTION(lib, fmi2GetRealStatus)(c, fmi2LastSuccessfulTime, reached);
    return status;
  }
  int get(void *c, uint32_t reference, double *value) override {
    return FMI2_FUNCTION(lib, fmi2GetReal)(c, &reference, 1, value);
  }
  int set(void *c, uint32_t reference, double value) override {
    return FMI2_FUNCTION(lib, fmi2SetReal)(c, &reference, 1, &value);
  }
  int terminate(void *c) override { return FMI2_FUNCTION(lib, fmi2Terminate)(c); }
  int reset(void *c) override { return FMI2_FUNCTION(lib, fmi2Reset)(c); }
  int eventRound(void *) override { return kError; }
  int getState(void *c, void **s) override { return FMI2_FUNCTION(lib, fmi2GetFMUstate)(c, s); }
  int setState(void *c, void *s) override { return FMI2_FUNCTION(lib, fmi2SetFMUstate)(c, s); }
  int freeState(void *c, void **s) override { return FMI2_FUNCTION(lib, fmi2FreeFMUstate)(c, s); }
  int stateSize(void *c, void *s, size_t *size) override {
    return FMI2_FUNCTION(lib, fmi2SerializedFMUstateSize)(c, s, size);
  }
  int serialize(void *c, void *s, unsigned char *bytes, size_t size) override {
    return FMI2_FUNCTION(lib, fmi2SerializeFMUstate)(c, s, reinterpret_cast<fmi2Byte *>(bytes),
                                                     size);
  }
  int deserialize(void *c, const unsigned char *bytes, size_t size, void **s) override {
    return FMI2_FUNCTION(lib, fmi2DeSerializeFMUstate)(
        c, reinterpret_cast<const fmi2Byte *>(bytes), size, s);
  }
  int outputDerivative(void *c, uint32_t reference, int order, double *value) override {
    return FMI2_FUNCTION(lib, fmi2GetRealOutputDerivatives)(c, &reference, 1, &order, value);
  }
  std::vector<std::string> take() override { return logger.take(); }
  std::vector<int> statuses() const override {
    std::vector<int> all;
    for (const Fmi2Message &m : logger.messages) all.push_back(m.status);
    return all;
  }

 private:
  static void log(fmi2ComponentEnvironment environment, fmi2String instanceName,
                  fmi2Status status, fmi2String category, fmi2String message, ...) {
    auto *self = static_cast<Fmi2Exports *>(environment);
    va_list arguments;
    va_start(arguments, message);
    const std::string text = formatLikeAnImporter(message, arguments);
    va_end(arguments);
    self->logger.messages.push_back({status, instanceName, category, text});
    self->logged();
  }
  Fmi2RecordingLogger logger;
};

// The exports of tarvane_3.so (3) or tarvane_2.so (2), or of the copy of it at
// `path`.
inline std::unique_ptr<Exports> loadExports(int version, const std::string &path = "") {
  const char *file = path.empty() ? (version == 3 ? TARVANE3_SO : TARVANE2_SO) : path.c_str();
  if (version == 3) return std::make_unique<Fmi3Exports>(file);
  return std::make_unique<Fmi2Exports>(file);
}

// The ways an importer steps either library: FMI 3.0 with and without event mode,
// and FMI 2.0.
struct ImporterWay {
  const char *name;
  int version;
  bool eventMode;
};
constexpr ImporterWay kImporterWays[] = {
    {"FMI 3.0", 3, false}, {"FMI 3.0 with event mode", 3, true}, {"FMI 2.0", 2, false}};

inline std::unique_ptr<Exports> exportsFor(const ImporterWay &way) {
  if (way.version == 3) return std::make_unique<Fmi3Exports>(TARVANE3_SO, way.eventMode);
  return loadExports(way.version);
}

// A new instance of the library, initialized for a run from 0 to 10 s; null
// when any call fails.
inline void *startedInstance(Exports &fmu) {
  void *c = fmu.instantiate();
  if (c != nullptr && (fmu.setup(c, 0.0, true, 10.0) != kOK || fmu.exitInitialization(c) != kOK)) {
    fmu.freeInstance(c);
    return nullptr;
  }
  return c;
}

// One round trip of the instance's state through an image, as an importer makes
// it: the state taken, sized and serialized, the image read back into a new
// state, which serializes to the same bytes and is restored; both states freed.
// Empty when all of it worked, else what failed, with the importer's messages.
// Asserts nothing, so any thread may call it for an instance of its own.
inline std::string stateRoundTrip(Exports &fmu, void *c) {
  void *state = nullptr, *read = nullptr;
  size_t size = 0;
  std::string failed;
  std::vector<unsigned char> bytes, again;
  if (fmu.getState(c, &state) != kOK) {
    failed = "getting the state";
  } else if (fmu.stateSize(c, state, &size) != kOK || size == 0) {
    failed = "sizing the image";
  } else if (bytes.resize(size), fmu.serialize(c, state, bytes.data(), size) != kOK) {
    failed = "serializing";
  } else if (fmu.deserialize(c, bytes.data(), size, &read) != kOK) {
    failed = "deserializing";
  } else if (again.resize(size), fmu.serialize(c, read, again.data(), size) != kOK ||
             again != bytes) {
    failed = "serializing the state read back to the same image";
  } else if (fmu.setState(c, read) != kOK) {
    failed = "restoring the state read back";
  }
  if (state != nullptr) fmu.freeState(c, &state);
  if (read != nullptr) fmu.freeState(c, &read);
  return failed.empty() ? failed : failed + ": " + fmu.said();
}

inline std::string versionName(const ::testing::TestParamInfo<int> &info) {
  return std::string("Fmi") + std::to_string(info.param);
}

}  // namespace integration_test
