// libFuzzer target over the reading of serialized FMU states: an image is
// deserialized by a real, initialized tarvane instance into a new snapshot and
// into one snapshot that is refilled again and again, each time as it is (a
// changed image fails its check word) and with its check word recomputed, as a
// forger would, so that everything behind the check is reached. A state that is
// accepted is used as an importer would: restored, stepped, its values, output
// derivatives and directional derivatives read, taken again and serialized; then
// the instance goes back to the state it had before the input.
//
// The libraries always integrate with DASSL (method 8); an instance of DEABM (1)
// and one of LSODE2 (3) run beside it, so that the continuations of methods that
// keep other histories (orders and coefficient positions, the pivots of kept
// factors) are reached too. Each reads the images of its own method's states.
//
// An input that starts like a tpl image is the image, read by every instance; any
// other input describes an image as changes to one of the images of the round
// trips the tests make (which one, where it is cut, and byte patches), read by
// the instance whose state it is, so that small inputs reach the fields of
// images of several hundred kB: a patch offset with the top bit set falls into
// one of the image's blocks and arrays, each as likely as the others, outside the
// bulk of the delay data and the model's event table.
// With FMU_STATE_SEEDS set, the start also writes those images, and for each of
// their blocks and arrays a description that patches it, into that directory as
// seeds. Built and run by scripts/fuzz-fmu-state.sh.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fmi/communication_steps.h"
#include "fmi/cosim_interface.h"
#include "fmi/directional_derivatives.h"
#include "fmi/fmu_state.h"
#include "fmi/fmu_state_internal.h"
#include "model/tarvane_model.h"
#include "tests/support/state_image.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A stretch of a base image that patches aim at.
struct Region {
  size_t offset;
  size_t bytes;
};

// An instance running one method, with the snapshot the inputs refill and its
// state before every input.
struct Run {
  int32_t method;
  const char *prefix;  // of its seeds' names
  dsInstance *instance = nullptr;
  void *refilled = nullptr;
  void *home = nullptr;
};

struct Base {
  Bytes image;
  std::vector<Region> regions;
  Run *run;  // whose state it is
};

Run runs[] = {{8, ""}, {1, "deabm_"}, {3, "lsode2_"}};
dsInstance *instance = nullptr;  // the instance the calls below work on
std::vector<Base> bases;  // the round-trip images

constexpr uint32_t kU = 0x05000000;
// Every variable of the model: u, gain.k, the state, its derivative, CPUtime,
// EventCounter, gain.u, gain.y and the time.
constexpr uint32_t kVariables[] = {0x05000000, 0x01000000, 0x02000000, 0x03000000, 0x04000000,
                                   0x04000001, 0x06000000, 0x06000001, 0x0FFFFFFF};

int quiet(int32_t, const char *) { return 0; }

bool set(uint32_t reference, double value) {
  return fmuSetReals(instance, &reference, 1, &value) == kFmuCallOk;
}

Bytes imageOf(void *state) {
  size_t size = 0;
  if (fmuSerializedStateSize(instance, state, &size) != 0) return {};
  Bytes bytes(size);
  if (fmuSerializeState(instance, state, bytes.data(), size) != 0) return {};
  return bytes;
}

// The blocks and arrays of an image; the model data without its event table, and
// nothing of an array as large as the delay data.
std::vector<Region> regionsOf(const Bytes &image) {
  ModelData *probe = nullptr;
  int64_t size = 0;
  modelDataRecord(&probe, &size);
  const size_t tableStart =
      reinterpret_cast<const char *>(&probe->eventTable) - reinterpret_cast<const char *>(probe);
  const size_t tableEnd = tableStart + sizeof probe->eventTable;
  std::vector<Region> regions;
  const std::vector<state_image::Item> items = state_image::items(image);
  for (size_t k = 0; k < items.size(); ++k) {
    const state_image::Item &item = items[k];
    if (k == 1 && item.bytes == static_cast<size_t>(size)) {
      regions.push_back({item.offset, tableStart});
      regions.push_back({item.offset + tableEnd, item.bytes - tableEnd});
    } else if (item.bytes > 0 && item.bytes <= 65536) {
      regions.push_back({item.offset, item.bytes});
    }
  }
  regions.push_back({image.size() - state_image::kTrailerBytes, state_image::kTrailerBytes});
  return regions;
}

void writeSeed(const std::string &path, const Bytes &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The image as a seed, and for each of its regions a description of it (see
// `described`) that writes its first bytes over with themselves: small inputs
// whose mutations reach every field, the method's work arrays among them.
void keep(Run &run, const char *directory, const char *name, void *state) {
  Bytes image = imageOf(state);
  bases.push_back(Base{image, regionsOf(image), &run});
  if (directory == nullptr) return;
  const std::string path = std::string(directory) + "/" + run.prefix + name;
  writeSeed(path, image);
  const std::vector<Region> &regions = bases.back().regions;
  for (size_t k = 0; k < regions.size(); ++k) {
    const uint32_t cut = 1, place = 0x80000000u | static_cast<uint32_t>(k << 16);
    const uint8_t length = static_cast<uint8_t>(std::min<size_t>(regions[k].bytes, 4));
    Bytes seed = {static_cast<uint8_t>(bases.size() - 1)};
    for (uint32_t w : {cut, place})
      for (int b = 0; b < 4; ++b) seed.push_back(static_cast<uint8_t>(w >> (8 * b)));
    seed.push_back(length);
    seed.insert(seed.end(), image.begin() + regions[k].offset,
                image.begin() + regions[k].offset + length);
    writeSeed(path + "_region" + std::to_string(k), seed);
  }
}

// States of the run the round-trip tests make: gain.k = 3, u = 2 up to t = 1,
// then another input; at the start output, mid-run and at t = 1.
void takeImages(Run &run, const char *directory) {
  void *state = nullptr;
  fmuGetState(instance, &state, 3);
  keep(run, directory, "start", state);
  fmuDoStepTo(instance, 0.5);
  fmuGetState(instance, &state, 3);
  keep(run, directory, "mid", state);
  fmuDoStepTo(instance, 1.0);
  fmuGetState(instance, &state, 3);
  keep(run, directory, "t1", state);
  set(kU, 5.0);
  fmuDoStepTo(instance, 1.5);
  fmuGetState(instance, &state, 5);
  keep(run, directory, "t15_event_mode", state);
  fmuFreeState(instance, &state);
}

uint32_t word(const uint8_t *p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The image an input describes: byte 0 picks a base image, bytes 1-4 where it is
// cut, then patches of (offset: 4 bytes, length: 1 byte, bytes). An offset with
// the top bit set names a region of the base (bits 16-30) and a place in it.
Bytes described(const uint8_t *data, size_t size, Run *&run) {
  const Base &base = bases[data[0] % bases.size()];
  run = base.run;
  Bytes image = base.image;
  size_t at = 1;
  if (at + 4 <= size) {
    const uint32_t cut = word(data + at);
    if (cut % 4 == 0) image.resize(cut % (image.size() + 1));
    at += 4;
  }
  while (at + 5 <= size && !image.empty()) {
    uint32_t offset = word(data + at);
    const size_t length = data[at + 4];
    at += 5;
    if ((offset & 0x80000000u) != 0 && !base.regions.empty()) {
      const Region &r = base.regions[((offset >> 16) & 0x7FFF) % base.regions.size()];
      offset = static_cast<uint32_t>(r.offset + (offset & 0xFFFF) % r.bytes);
    }
    for (size_t k = 0; k < length && at < size; ++k, ++at) image[(offset + k) % image.size()] = data[at];
  }
  return image;
}

// What an importer does with a state it got back: restore it, step, read every
// value, the output derivatives and a directional derivative, take the state
// again and serialize it; then the instance returns to its state before the input.
void use(const Run &run, void *state) {
  uint32_t mode = 0;
  if (fmuSetState(instance, state, &mode) == 0) {
    double values[sizeof kVariables / sizeof kVariables[0]];
    fmuGetReals(instance, kVariables, sizeof kVariables / sizeof kVariables[0], values);
    const double t = values[8];
    if (t >= 0.0 && t < 9.0) {
      fmuDoStepTo(instance, t + 0.25);
      fmuDoStepTo(instance, t + 0.5);
    }
    fmuGetReals(instance, kVariables, sizeof kVariables / sizeof kVariables[0], values);
    const uint32_t outputs[2] = {0x04000000, 0x04000001};
    const int32_t orders[2] = {1, 1};
    GetRealOutputDerivatives(instance, outputs, 2, orders, values);
    const uint32_t unknown = 0x06000001, known = kU;
    const double seed = 1.0;
    double sensitivity = 0.0;
    fmuDirectionalDerivative(instance, &unknown, 1, &known, 1, &seed, &sensitivity);
    void *again = nullptr;
    if (fmuGetState(instance, &again, 3) == 0) {
      imageOf(again);
      fmuFreeState(instance, &again);
    }
  }
  if (fmuSetState(instance, run.home, &mode) != 0) std::abort();
}

// The image read by the run's instance, as it is and with its check word made to
// fit.
void read(Run &run, Bytes image, const uint8_t *data) {
  instance = run.instance;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) state_image::reseal(image);
    const unsigned char *bytes = image.empty() ? data : image.data();
    void *fresh = nullptr;
    if (fmuDeserializeState(instance, bytes, image.size(), &fresh) == 0) {
      use(run, fresh);
      fmuFreeState(instance, &fresh);
    }
    // Refused or not: a refused image may leave the snapshot partly refilled, and
    // restoring it must still be safe.
    fmuDeserializeState(instance, bytes, image.size(), &run.refilled);
    use(run, run.refilled);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  for (Run &run : runs) {
    instance = run.instance = fmuInstantiate(modelInterfaceGet(), nullptr, nullptr, "tarvane",
                                             nullptr, nullptr, quiet, 1, "", 1, run.method);
    if (instance == nullptr) std::abort();
    ExperimentRecord e;
    fmuGetExperiment(&e, instance);
    e.StopTime = 10.0;
    fmuSetExperiment(instance, &e);
    if (!set(0x01000000, 3.0) || !set(kU, 2.0) || fmuInitialize(instance) != 1 ||
        instance->settings.algorithm != run.method) {
      std::abort();
    }
    takeImages(run, std::getenv("FMU_STATE_SEEDS"));
    if (fmuGetState(instance, &run.refilled, 3) != 0 || fmuGetState(instance, &run.home, 3) != 0) {
      std::abort();
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || (size >= 3 && std::memcmp(data, "tpl", 3) == 0)) {
    for (Run &run : runs) read(run, Bytes(data, data + size), data);
    return 0;
  }
  Run *run = nullptr;
  const Bytes image = described(data, size, run);
  read(*run, image, data);
  return 0;
}
