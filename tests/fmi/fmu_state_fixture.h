// A tarvane instance with gain.k = 3 and u = 2, initialized for a run up to
// t = 10 (or the stop time a derived fixture gives), and the snapshots a test
// takes of it, freed at its end.
#pragma once
#include <string>
#include <vector>

#include "fmi/fmu_state.h"
#include "support/cosim_instance.h"

namespace fmi_test {

class StateInstance : public CosimInstance {
 protected:
  explicit StateInstance(double stopTime = 10.0) : stopTime_(stopTime) {}
  void SetUp() override {
    CosimInstance::SetUp();
    ASSERT_EQ(set(kGainK, 3.0), kFmuCallOk);
    ASSERT_EQ(set(kU, 2.0), kFmuCallOk);
    ExperimentRecord e;
    fmuGetExperiment(&e, instance);
    e.StopTime = stopTime_;
    fmuSetExperiment(instance, &e);
    ASSERT_EQ(fmuInitialize(instance), 1) << MessageCapture::take();
    MessageCapture::calls().clear();
  }
  void TearDown() override {
    for (void **s : {&state, &other}) {
      if (*s != nullptr) {
        EXPECT_EQ(fmuFreeState(instance, s), 0);
      }
    }
    CosimInstance::TearDown();
  }
  static FmuStateSnapshot &snapshot(void *s) { return *static_cast<FmuStateSnapshot *>(s); }

  void *state = nullptr;
  void *other = nullptr;
  uint32_t mode = 0;

 private:
  double stopTime_;
};

// The texts the message function received at a level since the last clear, in
// order, without the headers and line ends that frame warnings and errors.
inline std::vector<std::string> textsAt(int32_t level) {
  std::vector<std::string> out;
  for (const auto &[l, t] : MessageCapture::calls()) {
    if (l == level && t.rfind("\n... ", 0) != 0 && t != "\n") out.push_back(t);
  }
  return out;
}

}  // namespace fmi_test
