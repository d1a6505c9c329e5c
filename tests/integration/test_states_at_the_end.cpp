// States taken where a run ends, through both libraries: after steps past the
// stop time, rounds of event mode and Terminate, in the orders importers make
// them. Every image a library writes reads back into it (into the instance that
// wrote it, a fresh initialized one and a fresh one not initialized yet), and the
// state restored behaves as the run it was taken from.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "library_exports.h"
#include "support/scoped_temp_dir.h"

using namespace integration_test;

namespace {

constexpr uint32_t kGainK = 0x01000000, kU = 0x05000000, kGainY = 0x06000001,
                   kTime = 0x0FFFFFFF;
using Bytes = std::vector<unsigned char>;

double value(Exports &fmu, void *c, uint32_t reference) {
  double v = -1.0;
  EXPECT_EQ(fmu.get(c, reference, &v), kOK) << reference;
  return v;
}

// A new instance with gain.k = 3 and u = 2; `initialized`: in step mode for a
// run from 0 to 1.
void *newInstance(Exports &fmu, bool initialized) {
  void *c = fmu.instantiate();
  EXPECT_NE(c, nullptr);
  if (c == nullptr) return nullptr;
  EXPECT_EQ(fmu.set(c, kGainK, 3.0), kOK);
  EXPECT_EQ(fmu.set(c, kU, 2.0), kOK);
  if (initialized) {
    EXPECT_EQ(fmu.setup(c, 0.0, true, 1.0), kOK);
    EXPECT_EQ(fmu.exitInitialization(c), kOK);
  }
  fmu.said();
  return c;
}

// Runs `sequence` on a run from 0 to 1: s a step of 0.5 from the FMU's time (OK);
// d a step from the FMU's time to 1.5, past the stop time (Discard, at 1); e a
// round of event mode; t Terminate.
::testing::AssertionResult run(Exports &fmu, void *c, const std::string &sequence) {
  for (size_t k = 0; k < sequence.size(); ++k) {
    const double now = value(fmu, c, kTime);
    double reached = -1.0;
    int status = -1, expected = kOK;
    switch (sequence[k]) {
      case 's':
        status = fmu.step(c, now, 0.5, &reached);
        break;
      case 'd':
        status = fmu.step(c, now, 1.5 - now, &reached);
        expected = kDiscard;
        break;
      case 'e':
        status = fmu.eventRound(c);
        break;
      default:
        status = fmu.terminate(c);
        break;
    }
    if (status != expected || (sequence[k] == 'd' && reached != 1.0)) {
      return ::testing::AssertionFailure() << "'" << sequence[k] << "' at " << k << ": status "
                                           << status << ", reached " << reached << fmu.said();
    }
  }
  return ::testing::AssertionSuccess();
}

Bytes imageOf(Exports &fmu, void *c, void *state) {
  size_t size = 0;
  EXPECT_EQ(fmu.stateSize(c, state, &size), kOK) << fmu.said();
  Bytes bytes(size);
  EXPECT_EQ(fmu.serialize(c, state, bytes.data(), size), kOK) << fmu.said();
  return bytes;
}

// What the importer sees when it tries one more step of 0.5 from the FMU's time:
// the time before, the status, the time reached, gain.y, and whether it was told
// the run was terminated.
std::string probe(Exports &fmu, void *c) {
  fmu.said();
  const double now = value(fmu, c, kTime);
  double reached = -1.0;
  const int status = fmu.step(c, now, 0.5, &reached);
  const bool terminated = fmu.said().find("the simulation was terminated") != std::string::npos;
  char text[200];
  std::snprintf(text, sizeof text, "at %.17g: status %d, reached %.17g, gain.y %.17g%s", now,
                status, reached, value(fmu, c, kGainY), terminated ? ", terminated" : "");
  return text;
}

// The sequences of the table: the ones whose states were always read back, and
// those after which a step past the stop time and Terminate left the method's
// work arrays out of the state (the image then had the layout of a state before
// the initialization, and no instance read it).
const char *const kSequences[] = {
    "t", "st", "sst", "ssd", "sdd", "ssdde", "sse", "sset", "set", "et",  // always read back
    "ssdt", "sddt", "ssddt", "ssdddt", "ssdet"};

TEST(StatesAtTheEndOfARun, ReadBackAndBehaveAsTheRunTheyWereTakenFrom) {
  ScopedTempDir directory;  // Terminate writes dsfinal.txt into the working folder
  for (const ImporterWay &way : kImporterWays) {
    std::unique_ptr<Exports> fmu = exportsFor(way);
    ASSERT_TRUE(fmu->loaded()) << dlerror();
    // Every state of a run has one layout: that of the run just initialized.
    size_t runImageSize = 0;
    {
      void *c = newInstance(*fmu, true);
      ASSERT_NE(c, nullptr);
      void *state = nullptr;
      ASSERT_EQ(fmu->getState(c, &state), kOK);
      runImageSize = imageOf(*fmu, c, state).size();
      EXPECT_EQ(fmu->freeState(c, &state), kOK);
      fmu->freeInstance(c);
    }
    for (const std::string sequence : kSequences) {
      if (sequence.find('e') != std::string::npos && !way.eventMode) continue;
      SCOPED_TRACE(std::string(way.name) + " after " + sequence);
      void *c = newInstance(*fmu, true);
      ASSERT_NE(c, nullptr);
      ASSERT_TRUE(run(*fmu, c, sequence));
      void *state = nullptr;
      ASSERT_EQ(fmu->getState(c, &state), kOK) << fmu->said();
      const Bytes image = imageOf(*fmu, c, state);
      EXPECT_EQ(image.size(), runImageSize);
      EXPECT_EQ(fmu->freeState(c, &state), kOK);
      const std::string expected = probe(*fmu, c);
      const bool terminated = sequence.back() == 't';
      EXPECT_EQ(expected.find(", terminated") != std::string::npos, terminated) << expected;
      // Into the instance that wrote it (now past where the state was taken), a
      // fresh initialized instance, and a fresh one not initialized yet.
      for (const char *into : {"the writer", "a fresh initialized instance",
                               "a fresh instance not initialized"}) {
        SCOPED_TRACE(into);
        if (c == nullptr) c = newInstance(*fmu, std::string(into).find("not") == std::string::npos);
        ASSERT_NE(c, nullptr);
        void *read = nullptr;
        const int status = fmu->deserialize(c, image.data(), image.size(), &read);
        EXPECT_EQ(status, kOK) << fmu->said();
        if (status == kOK) {
          EXPECT_EQ(imageOf(*fmu, c, read), image) << "the state read writes its image again";
          EXPECT_EQ(fmu->setState(c, read), kOK) << fmu->said();
          EXPECT_EQ(probe(*fmu, c), expected);
          EXPECT_EQ(fmu->freeState(c, &read), kOK);
        }
        fmu->freeInstance(c);
        c = nullptr;
      }
    }
  }
}

}  // namespace
