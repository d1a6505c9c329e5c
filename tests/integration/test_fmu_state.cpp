// FMU states through both libraries as importers use them: a state taken at t = 1
// and restored continues bit for bit like the run that never left it, also from
// its serialized image and in a fresh process that reads the image from a file.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fmi2_library.h"
#include "fmi3_library.h"
#include "runtime/ds_instance.h"
#include "support/file_bytes.h"
#include "support/scoped_temp_dir.h"
#include "support/state_image.h"

using namespace integration_test;

extern char **environ;

namespace {

constexpr fmi3ValueReference kGainK = 16777216, kU = 83886080, kGainY = 100663297;
constexpr fmi3ValueReference kDummy = 0x02000000, kEventCounter = 0x04000001;
constexpr fmi3ValueReference kTime = 268435455;

using Bytes = std::vector<unsigned char>;

// An instance with gain.k = 3 and u = 2, initialized for a run up to t = 10 (or
// `stopTime`).
fmi3Instance startFmi3(const LoadedLibrary &lib, RecordingLogger *logger, double stopTime = 10.0) {
  fmi3Instance instance = FMI3_FUNCTION(lib, fmi3InstantiateCoSimulation)(
      "tarvane", "{ignored}", nullptr, false, true, false, false, nullptr, 0, logger,
      RecordingLogger::log, nullptr);
  if (instance == nullptr) return nullptr;
  const fmi3ValueReference references[2] = {kGainK, kU};
  const double values[2] = {3.0, 2.0};
  FMI3_FUNCTION(lib, fmi3SetFloat64)(instance, references, 2, values, 2);
  FMI3_FUNCTION(lib, fmi3EnterInitializationMode)(instance, false, 0.0, 0.0, true, stopTime);
  FMI3_FUNCTION(lib, fmi3ExitInitializationMode)(instance);
  return instance;
}

// Four steps of 0.25 from t = `from` (1 unless told), with time, gain.y, the state
// and the event counter after each.
std::vector<double> continueFmi3(const LoadedLibrary &lib, fmi3Instance instance,
                                 double from = 1.0) {
  std::vector<double> values;
  for (int k = 0; k < 4; ++k) {
    bool event = false, terminate = false, early = false;
    double last = 0.0;
    if (FMI3_FUNCTION(lib, fmi3DoStep)(instance, from + 0.25 * k, 0.25, false, &event, &terminate,
                                      &early, &last) != fmi3OK) {
      return {};
    }
    const fmi3ValueReference references[4] = {kTime, kGainY, kDummy, kEventCounter};
    double v[4];
    FMI3_FUNCTION(lib, fmi3GetFloat64)(instance, references, 4, v, 4);
    values.insert(values.end(), v, v + 4);
  }
  return values;
}

bool stepTo1(const LoadedLibrary &lib, fmi3Instance instance) {
  for (int k = 0; k < 4; ++k) {
    bool event = false, terminate = false, early = false;
    double last = 0.0;
    if (FMI3_FUNCTION(lib, fmi3DoStep)(instance, 0.25 * k, 0.25, false, &event, &terminate,
                                      &early, &last) != fmi3OK) {
      return false;
    }
  }
  return true;
}

// The serialized image of state `s` of an FMI 3.0 instance.
Bytes imageOf(const LoadedLibrary &lib, fmi3Instance instance, fmi3FMUState s) {
  size_t size = 0;
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3SerializedFMUStateSize)(instance, s, &size), fmi3OK);
  Bytes bytes(size);
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3SerializeFMUState)(instance, s, bytes.data(), size), fmi3OK);
  return bytes;
}

Bytes fileBytes(const std::string &path) {
  const std::string bytes = readBytes(path);
  return Bytes(bytes.begin(), bytes.end());
}

// The fresh process: this test program started again with TARVANE_STATE_IMAGE and
// TARVANE_STATE_OUTPUT set. It restores the image into a new instance of a newly
// loaded library, continues, and writes what it computed.
int resumeFromImage(const char *imagePath, const char *outputPath) {
  LoadedLibrary lib(TARVANE3_SO);
  if (!lib.loaded()) return 10;
  fmi3Instance instance = startFmi3(lib, nullptr);
  if (instance == nullptr) return 11;
  const Bytes image = fileBytes(imagePath);
  fmi3FMUState state = nullptr;
  if (FMI3_FUNCTION(lib, fmi3DeserializeFMUState)(instance, image.data(), image.size(), &state) !=
          fmi3OK ||
      FMI3_FUNCTION(lib, fmi3SetFMUState)(instance, state) != fmi3OK) {
    return 12;
  }
  const std::vector<double> values = continueFmi3(lib, instance);
  std::ofstream out(outputPath, std::ios::binary);
  out.write(reinterpret_cast<const char *>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(double)));
  FMI3_FUNCTION(lib, fmi3FreeFMUState)(instance, &state);
  FMI3_FUNCTION(lib, fmi3FreeInstance)(instance);
  return out.good() && !values.empty() ? 0 : 13;
}

// Runs before the tests: in the fresh process it does its job and ends there.
const int kResumed = [] {
  const char *image = std::getenv("TARVANE_STATE_IMAGE");
  const char *output = std::getenv("TARVANE_STATE_OUTPUT");
  if (image != nullptr && output != nullptr) _exit(resumeFromImage(image, output));
  return 0;
}();

// Exit status of this program started again with the two variables.
int runFreshProcess(const std::string &image, const std::string &output) {
  std::vector<std::string> variables = {"TARVANE_STATE_IMAGE=" + image,
                                        "TARVANE_STATE_OUTPUT=" + output};
  std::vector<char *> environment;
  for (std::string &v : variables) environment.push_back(v.data());
  for (char **e = environ; *e != nullptr; ++e) environment.push_back(*e);
  environment.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char *arguments[] = {program, nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, program, nullptr, nullptr, arguments, environment.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class Fmi3States : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.loaded()) << dlerror();
    instance = startFmi3(lib, &logger);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(stepTo1(lib, instance));
    ASSERT_EQ(FMI3_FUNCTION(lib, fmi3GetFMUState)(instance, &state), fmi3OK);
    // The run that never leaves the state.
    reference = continueFmi3(lib, instance);
    ASSERT_EQ(reference.size(), 16u);
    logger.take();
  }
  void TearDown() override {
    if (state != nullptr) {
      EXPECT_EQ(FMI3_FUNCTION(lib, fmi3FreeFMUState)(instance, &state), fmi3OK);
    }
    if (instance != nullptr) FMI3_FUNCTION(lib, fmi3FreeInstance)(instance);
  }
  double get(fmi3ValueReference vr) { return getFloat64(lib, instance, vr); }
  // The run moved away: another input and further steps.
  void wander() {
    const double u = 5.0;
    EXPECT_EQ(FMI3_FUNCTION(lib, fmi3SetFloat64)(instance, &kU, 1, &u, 1), fmi3OK);
    EXPECT_EQ(continueFmi3(lib, instance, 2.0).size(), 16u);
  }
  Bytes serialize(fmi3FMUState s) { return imageOf(lib, instance, s); }

  ScopedTempDir directory;
  LoadedLibrary lib{TARVANE3_SO};
  RecordingLogger logger;
  fmi3Instance instance = nullptr;
  fmi3FMUState state = nullptr;
  std::vector<double> reference;
};

TEST_F(Fmi3States, RestoredStateReadsItsValuesAndContinuesBitForBit) {
  wander();
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3SetFMUState)(instance, state), fmi3OK);
  EXPECT_EQ(get(kTime), 1.0);
  EXPECT_EQ(get(kGainY), 6.0);
  EXPECT_EQ(get(kU), 2.0);
  EXPECT_EQ(continueFmi3(lib, instance), reference);
  EXPECT_TRUE(logger.take().empty());
}

// A restored state reads what it was taken with: an input set after the state was
// taken is forgotten with the event update it asked for, and an input set just
// before it was taken comes back with its update still due, as the original had it.
TEST_F(Fmi3States, ARestoredStateReadsWhatItWasTakenWith) {
  auto read = [&] {
    const fmi3ValueReference references[4] = {kTime, kGainY, kU, kEventCounter};
    std::vector<double> v(4);
    EXPECT_EQ(FMI3_FUNCTION(lib, fmi3GetFloat64)(instance, references, 4, v.data(), 4), fmi3OK);
    return v;
  };
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3SetFMUState)(instance, state), fmi3OK);
  const std::vector<double> taken = read();
  EXPECT_EQ(taken[1], 6.0);
  setFloat64(lib, instance, kU, 5.0);
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3SetFMUState)(instance, state), fmi3OK);
  EXPECT_EQ(read(), taken);
  EXPECT_EQ(continueFmi3(lib, instance), reference);

  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3SetFMUState)(instance, state), fmi3OK);
  setFloat64(lib, instance, kU, 5.0);
  fmi3FMUState pending = nullptr;
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3GetFMUState)(instance, &pending), fmi3OK);
  const std::vector<double> updated = read();
  EXPECT_EQ(updated[1], 15.0);
  EXPECT_EQ(continueFmi3(lib, instance).size(), 16u);
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3SetFMUState)(instance, pending), fmi3OK);
  EXPECT_EQ(read(), updated);
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3FreeFMUState)(instance, &pending), fmi3OK);
}

TEST_F(Fmi3States, SerializedStateContinuesBitForBit) {
  const Bytes image = serialize(state);
  fmi3FMUState restored = nullptr;
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3DeserializeFMUState)(instance, image.data(), image.size(),
                                                        &restored),
            fmi3OK);
  wander();
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3SetFMUState)(instance, restored), fmi3OK);
  EXPECT_EQ(get(kTime), 1.0);
  EXPECT_EQ(get(kGainY), 6.0);
  EXPECT_EQ(continueFmi3(lib, instance), reference);
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3FreeFMUState)(instance, &restored), fmi3OK);
  EXPECT_EQ(restored, nullptr);
  // A corrupt image is an Error with a message, never more.
  const Bytes cut(image.begin(), image.begin() + image.size() / 3);
  logger.take();
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3DeserializeFMUState)(instance, cut.data(), cut.size(), &restored),
            fmi3Error);
  EXPECT_EQ(restored, nullptr);
  EXPECT_FALSE(logger.take().empty());
}

TEST_F(Fmi3States, AnImageContinuesBitForBitInAFreshProcess) {
  const Bytes image = serialize(state);
  const std::string imagePath = directory.path() + "/state.tpl";
  const std::string outputPath = directory.path() + "/continued.bin";
  {
    std::ofstream out(imagePath, std::ios::binary);
    out.write(reinterpret_cast<const char *>(image.data()),
              static_cast<std::streamsize>(image.size()));
  }
  ASSERT_EQ(runFreshProcess(imagePath, outputPath), 0);
  const Bytes continued = fileBytes(outputPath);
  ASSERT_EQ(continued.size(), reference.size() * sizeof(double));
  EXPECT_EQ(std::memcmp(continued.data(), reference.data(), continued.size()), 0);
}

// The FMI 2.0 library: an instance with gain.k = 3 and u = 2 (once started), for
// a run up to t = 10 (or the stop time given).
class Fmi2States : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.loaded()) << dlerror();
    c = FMI2_FUNCTION(lib, fmi2Instantiate)("tarvane", fmi2CoSimulation, "{ignored}", nullptr,
                                            &functions, fmi2False, fmi2False);
    ASSERT_NE(c, nullptr);
  }
  void TearDown() override {
    if (c != nullptr) FMI2_FUNCTION(lib, fmi2FreeInstance)(c);
  }
  void start(double stopTime = 10.0) {
    const fmi2ValueReference references[2] = {kGainK, kU};
    const double values[2] = {3.0, 2.0};
    EXPECT_EQ(FMI2_FUNCTION(lib, fmi2SetReal)(c, references, 2, values), fmi2OK);
    EXPECT_EQ(FMI2_FUNCTION(lib, fmi2SetupExperiment)(c, fmi2False, 0, 0.0, fmi2True, stopTime),
              fmi2OK);
    EXPECT_EQ(FMI2_FUNCTION(lib, fmi2EnterInitializationMode)(c), fmi2OK);
    EXPECT_EQ(FMI2_FUNCTION(lib, fmi2ExitInitializationMode)(c), fmi2OK);
  }

  ScopedTempDir directory;
  LoadedLibrary lib{TARVANE2_SO};
  Fmi2RecordingLogger logger;
  fmi2CallbackFunctions functions = logger.functions();
  fmi2Component c = nullptr;
};

// A state taken in step mode comes back into an instance that was reset in
// between, with its mode, from the snapshot and from its image.
TEST_F(Fmi2States, AStateComesBackIntoAResetInstanceWithItsMode) {
  auto continuation = [&] {
    std::vector<double> values;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(FMI2_FUNCTION(lib, fmi2DoStep)(c, 1.0 + 0.25 * k, 0.25, fmi2True), fmi2OK);
      const fmi2ValueReference references[3] = {kGainY, kDummy, kEventCounter};
      double v[3];
      FMI2_FUNCTION(lib, fmi2GetReal)(c, references, 3, v);
      values.insert(values.end(), v, v + 3);
    }
    return values;
  };
  start();
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(FMI2_FUNCTION(lib, fmi2DoStep)(c, 0.25 * k, 0.25, fmi2True), fmi2OK);
  }
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2GetFMUstate)(c, &state), fmi2OK);
  size_t size = 0;
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2SerializedFMUstateSize)(c, state, &size), fmi2OK);
  std::vector<fmi2Byte> image(size);
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2SerializeFMUstate)(c, state, image.data(), size), fmi2OK);
  const std::vector<double> reference = continuation();

  for (bool fromImage : {false, true}) {
    ASSERT_EQ(FMI2_FUNCTION(lib, fmi2Reset)(c), fmi2OK);
    start();
    fmi2FMUstate restored = state;
    if (fromImage) {
      restored = nullptr;
      ASSERT_EQ(FMI2_FUNCTION(lib, fmi2DeSerializeFMUstate)(c, image.data(), image.size(), &restored),
                fmi2OK);
    }
    ASSERT_EQ(FMI2_FUNCTION(lib, fmi2Reset)(c), fmi2OK);  // back in mode 0: no step is allowed
    ASSERT_EQ(FMI2_FUNCTION(lib, fmi2SetFMUstate)(c, restored), fmi2OK);
    EXPECT_EQ(continuation(), reference) << fromImage;
    if (fromImage) {
      EXPECT_EQ(FMI2_FUNCTION(lib, fmi2FreeFMUstate)(c, &restored), fmi2OK);
    }
  }
  EXPECT_EQ(FMI2_FUNCTION(lib, fmi2FreeFMUstate)(c, &state), fmi2OK);
  EXPECT_EQ(state, nullptr);
}

// An input set after the state was taken is forgotten on restore, without an
// event update on the restored state (the event counter reads as taken).
TEST_F(Fmi2States, ARestoredStateReadsWhatItWasTakenWith) {
  auto read = [&] {
    const fmi2ValueReference references[3] = {kGainY, kU, kEventCounter};
    std::vector<double> v(3);
    EXPECT_EQ(FMI2_FUNCTION(lib, fmi2GetReal)(c, references, 3, v.data()), fmi2OK);
    return v;
  };
  start();
  const double u = 2.0, changed = 5.0;
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(FMI2_FUNCTION(lib, fmi2SetReal)(c, &kU, 1, &u), fmi2OK);
    ASSERT_EQ(FMI2_FUNCTION(lib, fmi2DoStep)(c, 0.25 * k, 0.25, fmi2True), fmi2OK);
  }
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2GetFMUstate)(c, &state), fmi2OK);
  const std::vector<double> taken = read();
  EXPECT_EQ(taken[0], 6.0);
  EXPECT_EQ(FMI2_FUNCTION(lib, fmi2SetReal)(c, &kU, 1, &changed), fmi2OK);
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2SetFMUstate)(c, state), fmi2OK);
  EXPECT_EQ(read(), taken);
  EXPECT_EQ(FMI2_FUNCTION(lib, fmi2FreeFMUstate)(c, &state), fmi2OK);
}

// An image forged in the count of the outputs' section in the model's integer
// work vector (the second integer array of the map: the method's work array comes
// first, and the model has no crossing functions and no integer or Boolean
// parameters), 2, set to 0x7f, and the check word recomputed.
Bytes forgedSectionCount(Bytes image) {
  const std::vector<state_image::Item> items = state_image::items(image);
  int integerArrays = 0;
  for (const state_image::Item &item : items) {
    if (item.code != 'i' || ++integerArrays != 2) continue;
    const int32_t sections[4] = {0, 2, 2, 0};
    EXPECT_EQ(std::memcmp(image.data() + item.offset, sections, sizeof sections), 0);
    image[item.offset + sizeof(int32_t)] = 0x7f;
    state_image::reseal(image);
    return image;
  }
  ADD_FAILURE() << "no model work vector in the image";
  return image;
}

bool mentions(const std::vector<std::string> &texts, const std::string &part) {
  for (const std::string &t : texts) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

// A forged image is an Error whose message names `part`, and makes no state. The
// messages that say why come as warnings: only the status says Error.
void expectForgedRefused(const LoadedLibrary &lib, fmi3Instance instance, RecordingLogger &logger,
                         const Bytes &forged, const char *part) {
  logger.take();
  fmi3FMUState read = nullptr;
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3DeserializeFMUState)(instance, forged.data(), forged.size(), &read),
            fmi3Error);
  EXPECT_EQ(read, nullptr);
  for (const RecordedMessage &m : logger.messages) EXPECT_EQ(m.status, fmi3Warning) << m.text;
  EXPECT_TRUE(mentions(logger.take(), part));
}

// One step of 1 from `from` in the FMI 3.0 library.
fmi3Status stepOfOne(LoadedLibrary &lib, fmi3Instance instance, double from) {
  bool event = false, terminate = false, early = false;
  double last = 0.0;
  return FMI3_FUNCTION(lib, fmi3DoStep)(instance, from, 1.0, false, &event, &terminate, &early,
                                        &last);
}

// A run in either library (gain.k = 3, u = 2, five steps of 1 towards t = 100):
// its image with a forged section count is an Error with a message, the instance
// runs on, and the intact image is still read.
TEST(ForgedStateImages, AreAnErrorInTheFmi3Library) {
  ScopedTempDir directory;
  LoadedLibrary lib(TARVANE3_SO);
  ASSERT_TRUE(lib.loaded()) << dlerror();
  RecordingLogger logger;
  fmi3Instance instance = startFmi3(lib, &logger, 100.0);
  ASSERT_NE(instance, nullptr);
  auto step = [&](double from) { return stepOfOne(lib, instance, from); };
  for (int k = 0; k < 5; ++k) ASSERT_EQ(step(k), fmi3OK);
  fmi3FMUState state = nullptr;
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3GetFMUState)(instance, &state), fmi3OK);
  const Bytes image = imageOf(lib, instance, state);
  expectForgedRefused(lib, instance, logger, forgedSectionCount(image),
                      "the image does not fit this instance");
  ASSERT_EQ(step(5.0), fmi3OK);
  EXPECT_EQ(getFloat64(lib, instance, kGainY), 6.0);
  fmi3FMUState read = nullptr;
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3DeserializeFMUState)(instance, image.data(), image.size(), &read),
            fmi3OK);
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3SetFMUState)(instance, read), fmi3OK);
  EXPECT_EQ(getFloat64(lib, instance, kTime), 5.0);
  for (fmi3FMUState *s : {&state, &read}) {
    EXPECT_EQ(FMI3_FUNCTION(lib, fmi3FreeFMUState)(instance, s), fmi3OK);
  }
  FMI3_FUNCTION(lib, fmi3FreeInstance)(instance);
}

// A state taken in initialization mode, before the method is set up, with the
// experiment's method changed from DASSL to DEABM (1) and the check word
// recomputed: no image may change the method an instance integrates with. It is
// an Error, and the instance initializes and steps with its own method.
TEST(ForgedStateImages, CannotChangeTheMethodBeforeInitialization) {
  ScopedTempDir directory;
  LoadedLibrary lib(TARVANE3_SO);
  ASSERT_TRUE(lib.loaded()) << dlerror();
  RecordingLogger logger;
  fmi3Instance instance = FMI3_FUNCTION(lib, fmi3InstantiateCoSimulation)(
      "tarvane", "{ignored}", nullptr, false, true, false, false, nullptr, 0, &logger,
      RecordingLogger::log, nullptr);
  ASSERT_NE(instance, nullptr);
  setFloat64(lib, instance, kGainK, 3.0);
  setFloat64(lib, instance, kU, 2.0);
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3EnterInitializationMode)(instance, false, 0.0, 0.0, true, 10.0),
            fmi3OK);
  fmi3FMUState state = nullptr;
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3GetFMUState)(instance, &state), fmi3OK);
  const Bytes image = imageOf(lib, instance, state);
  const std::vector<state_image::Item> items = state_image::items(image);
  ASSERT_FALSE(items.empty());
  ASSERT_EQ(items[0].bytes, sizeof(dsInstance));
  const size_t algorithm = items[0].offset + offsetof(dsInstance, input.experiment.Algorithm);
  int32_t method = 0;
  std::memcpy(&method, image.data() + algorithm, sizeof method);
  ASSERT_EQ(method, 8);
  Bytes forged = image;
  state_image::put(forged, algorithm, int32_t{1});
  state_image::reseal(forged);
  expectForgedRefused(lib, instance, logger, forged, "the integration method");
  fmi3FMUState read = nullptr;
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3DeserializeFMUState)(instance, image.data(), image.size(), &read),
            fmi3OK);
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3SetFMUState)(instance, read), fmi3OK);
  ASSERT_EQ(FMI3_FUNCTION(lib, fmi3ExitInitializationMode)(instance), fmi3OK);
  EXPECT_TRUE(stepTo1(lib, instance));
  EXPECT_EQ(getFloat64(lib, instance, kGainY), 6.0);
  for (fmi3FMUState *s : {&state, &read}) {
    if (*s != nullptr) {
      EXPECT_EQ(FMI3_FUNCTION(lib, fmi3FreeFMUState)(instance, s), fmi3OK);
    }
  }
  FMI3_FUNCTION(lib, fmi3FreeInstance)(instance);
}

// Images that an earlier build wrote of the run of the forged-image tests (five
// steps of 1 towards t = 100), kept in tests/integration/images as their runs of
// bytes that are not zero (the length, then an offset and hex bytes a line). That
// build had no started word in the DASSL family's work array: what its images
// hold there cannot be continued, and their layout stamp is not this build's.
Bytes earlierBuildImage(int version) {
  std::ifstream in(std::string(TARVANE_SOURCE_DIR) + "/tests/integration/images/earlier_build_fmi" +
                   std::to_string(version) + ".hex");
  Bytes image;
  bool sized = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    size_t at = 0;
    fields >> at;
    if (!sized) {
      image.assign(at, 0);
      sized = true;
      continue;
    }
    std::string hex;
    fields >> hex;
    for (size_t k = 0; k + 1 < hex.size() && at < image.size(); k += 2) {
      image[at++] = static_cast<unsigned char>(std::stoi(hex.substr(k, 2), nullptr, 16));
    }
  }
  return image;
}

// Refused at Deserialize with nothing changed: no state, the instance steps on.
TEST(ImagesOfAnEarlierBuild, AreRefusedByTheFmi3LibraryWithNothingChanged) {
  LoadedLibrary lib(TARVANE3_SO);
  ASSERT_TRUE(lib.loaded()) << dlerror();
  RecordingLogger logger;
  fmi3Instance instance = startFmi3(lib, &logger, 100.0);
  ASSERT_NE(instance, nullptr);
  auto step = [&](double from) { return stepOfOne(lib, instance, from); };
  for (int k = 0; k < 5; ++k) ASSERT_EQ(step(k), fmi3OK);
  const Bytes image = earlierBuildImage(3);
  ASSERT_FALSE(image.empty());
  expectForgedRefused(lib, instance, logger, image, "the layout stamp");
  ASSERT_EQ(step(5.0), fmi3OK);
  EXPECT_EQ(getFloat64(lib, instance, kTime), 6.0);
  EXPECT_EQ(getFloat64(lib, instance, kGainY), 6.0);
  FMI3_FUNCTION(lib, fmi3FreeInstance)(instance);
}

TEST_F(Fmi2States, AnImageOfAnEarlierBuildIsRefusedWithNothingChanged) {
  start(100.0);
  for (int k = 0; k < 5; ++k) ASSERT_EQ(FMI2_FUNCTION(lib, fmi2DoStep)(c, k, 1.0, fmi2True), fmi2OK);
  const Bytes image = earlierBuildImage(2);
  ASSERT_FALSE(image.empty());
  logger.take();
  fmi2FMUstate read = nullptr;
  EXPECT_EQ(FMI2_FUNCTION(lib, fmi2DeSerializeFMUstate)(
                c, reinterpret_cast<const fmi2Byte *>(image.data()), image.size(), &read),
            fmi2Error);
  EXPECT_EQ(read, nullptr);
  for (const Fmi2Message &m : logger.messages) EXPECT_EQ(m.status, fmi2Warning) << m.text;
  EXPECT_TRUE(mentions(logger.take(), "the layout stamp"));
  if (read != nullptr) FMI2_FUNCTION(lib, fmi2FreeFMUstate)(c, &read);
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2DoStep)(c, 5.0, 1.0, fmi2True), fmi2OK);
  const fmi2ValueReference gainY = kGainY;
  double y = 0.0;
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2GetReal)(c, &gainY, 1, &y), fmi2OK);
  EXPECT_EQ(y, 6.0);
}

TEST_F(Fmi2States, AnImageWithAForgedSectionCountIsAnError) {
  start(100.0);
  for (int k = 0; k < 5; ++k) ASSERT_EQ(FMI2_FUNCTION(lib, fmi2DoStep)(c, k, 1.0, fmi2True), fmi2OK);
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2GetFMUstate)(c, &state), fmi2OK);
  size_t size = 0;
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2SerializedFMUstateSize)(c, state, &size), fmi2OK);
  std::vector<fmi2Byte> bytes(size);
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2SerializeFMUstate)(c, state, bytes.data(), size), fmi2OK);
  const Bytes image(bytes.begin(), bytes.end());
  const Bytes forged = forgedSectionCount(image);
  logger.take();

  fmi2FMUstate read = nullptr;
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2DeSerializeFMUstate)(
                c, reinterpret_cast<const fmi2Byte *>(forged.data()), forged.size(), &read),
            fmi2Error);
  EXPECT_EQ(read, nullptr);
  EXPECT_TRUE(mentions(logger.take(), "the image does not fit this instance"));
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2DoStep)(c, 5.0, 1.0, fmi2True), fmi2OK);
  const fmi2ValueReference gainY = kGainY;
  double y = 0.0;
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2GetReal)(c, &gainY, 1, &y), fmi2OK);
  EXPECT_EQ(y, 6.0);
  ASSERT_EQ(FMI2_FUNCTION(lib, fmi2DeSerializeFMUstate)(c, bytes.data(), bytes.size(), &read),
            fmi2OK);
  EXPECT_EQ(FMI2_FUNCTION(lib, fmi2SetFMUstate)(c, read), fmi2OK);
  for (fmi2FMUstate *s : {&state, &read}) EXPECT_EQ(FMI2_FUNCTION(lib, fmi2FreeFMUstate)(c, s), fmi2OK);
}

}  // namespace
