// Forged FMU-state images at the edges of the ranges they are held to: for every
// checked word, the values just outside each bound are refused and the values
// just inside are read, so that a bound loosened or tightened by one shows. The
// fields the run-time once took unchecked (the model kind, the experiment's
// grid, the reserved auxiliaries, DASSL's step sizes, the counters) are among
// them.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fmi/fmu_state.h"
#include "fmi/fmu_state_internal.h"
#include "fmu_state_fixture.h"
#include "integrators/mexx/mexx.h"
#include "model/tarvane_model.h"
#include "runtime/messages.h"
#include "support/state_image.h"

using namespace fmi_test;

namespace {

using Bytes = std::vector<unsigned char>;

// Every counter of a run that a state carries and the run counts on with.
using Counter = int32_t &(*)(dsInstance &);
const std::pair<const char *, Counter> kCounters[] = {
    {"output points", [](dsInstance &r) -> int32_t & { return r.driver.outputPointCount; }},
    {"evaluations", [](dsInstance &r) -> int32_t & { return r.driver.evaluationCount; }},
    {"highest order", [](dsInstance &r) -> int32_t & { return r.driver.maxOrderUsed; }},
    {"steps", [](dsInstance &r) -> int32_t & { return r.driver.stepTotal; }},
    {"all evaluations", [](dsInstance &r) -> int32_t & { return r.driver.evaluationTotal; }},
    {"Jacobians", [](dsInstance &r) -> int32_t & { return r.driver.jacobianTotal; }},
    {"restarts", [](dsInstance &r) -> int32_t & { return r.driver.restartTotal; }},
    {"time events", [](dsInstance &r) -> int32_t & { return r.driver.timeEventCount; }},
    {"input events", [](dsInstance &r) -> int32_t & { return r.driver.inputEventCount; }},
    {"state events", [](dsInstance &r) -> int32_t & { return r.driver.stateEventCount; }},
    {"step events", [](dsInstance &r) -> int32_t & { return r.driver.stepEventCount; }},
    {"event rows", [](dsInstance &r) -> int32_t & { return r.driver.eventRowCount; }},
    {"normal evaluations", [](dsInstance &r) -> int32_t & { return r.driver.normalEvaluationCount; }},
    {"evaluation mark", [](dsInstance &r) -> int32_t & { return r.driver.performanceEvalMark; }},
    {"increments", [](dsInstance &r) -> int32_t & { return r.driver.incrementCount; }},
    {"output index", [](dsInstance &r) -> int32_t & { return r.driver.outputIndex; }},
    {"steps per output", [](dsInstance &r) -> int32_t & { return r.driver.stepsPerOutput; }},
    {"first IDID count", [](dsInstance &r) -> int32_t & { return r.driver.IDIDcount[0]; }},
    {"last IDID count",
     [](dsInstance &r) -> int32_t & { return r.driver.IDIDcount[kIdidCountSize - 1]; }},
    // The ODEPACK family's and MEXX's, whichever method the state runs.
    {"ODEPACK steps", [](dsInstance &r) -> int32_t & { return r.integrator.odepack.lsode.NST; }},
    {"ODEPACK evaluations",
     [](dsInstance &r) -> int32_t & { return r.integrator.odepack.lsode.NFE; }},
    {"ODEPACK matrices", [](dsInstance &r) -> int32_t & { return r.integrator.odepack.lsode.NJE; }},
    {"ODEPACK steps at the last matrix",
     [](dsInstance &r) -> int32_t & { return r.integrator.odepack.lsode.NSLP; }},
    {"ODEPACK input errors in a row",
     [](dsInstance &r) -> int32_t & { return r.integrator.odepack.lsode.ILLIN; }},
    {"ODEPACK starts at TOUT",
     [](dsInstance &r) -> int32_t & { return r.integrator.odepack.lsode.NTREP; }},
    {"ODEPACK T + H = T warnings",
     [](dsInstance &r) -> int32_t & { return r.integrator.odepack.lsode.NHNIL; }},
    {"LSODAR indicator evaluations",
     [](dsInstance &r) -> int32_t & { return r.integrator.odepack.root.NGE; }},
    {"MEXX evaluations", [](dsInstance &r) -> int32_t & { return r.integrator.mexx.evaluations; }},
    {"MEXX Jacobians", [](dsInstance &r) -> int32_t & { return r.integrator.mexx.jacobians; }},
    {"MEXX steps", [](dsInstance &r) -> int32_t & { return r.integrator.mexx.steps; }},
    {"MEXX rejections", [](dsInstance &r) -> int32_t & { return r.integrator.mexx.rejected; }},
    {"MEXX failed substeps",
     [](dsInstance &r) -> int32_t & { return r.integrator.mexx.failedSubsteps; }},
    {"MEXX rejections in a row",
     [](dsInstance &r) -> int32_t & { return r.integrator.mexx.rejectionsInRow; }},
};

template <class R, class Get>
size_t offsetIn(Get get) {
  R *record = static_cast<R *>(std::calloc(1, sizeof(R)));
  const size_t offset =
      reinterpret_cast<const char *>(&get(*record)) - reinterpret_cast<const char *>(record);
  std::free(record);
  return offset;
}

class StateEdges : public StateInstance {
 protected:
  // A state of DASSL after three steps of 1 towards t = 100, and its image.
  StateEdges() : StateInstance(100.0) {}
  void SetUp() override {
    StateInstance::SetUp();
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(fmuDoStepTo(instance, k), kFmuStepEndReached);
    ASSERT_EQ(fmuGetState(instance, &state, kFmuStepMode), 0);
    size_t size = 0;
    ASSERT_EQ(fmuSerializedStateSize(instance, state, &size), 0);
    good.resize(size);
    ASSERT_EQ(fmuSerializeState(instance, state, good.data(), size), 0);
    items = state_image::items(good);
    ASSERT_GE(items.size(), 3u);
  }
  // 0 when the image is read, else the deserializer's result.
  int32_t read(const Bytes &bytes) {
    void *s = nullptr;
    const int32_t result = fmuDeserializeState(instance, bytes.data(), bytes.size(), &s);
    if (s != nullptr) {
      EXPECT_EQ(fmuFreeState(instance, &s), 0);
    }
    return result;
  }

  using Forge = std::function<Bytes(double)>;
  // A word of block `block` (0 the instance record, 1 the model data) of type T.
  template <class R, class T, class Get>
  Forge word(size_t block, Get get) {
    const size_t at = items[block].offset + offsetIn<R>(get);
    return [this, at](double value) {
      Bytes bytes = good;
      state_image::put(bytes, at, static_cast<T>(value));
      state_image::reseal(bytes);
      return bytes;
    };
  }
  template <class T, class Get>
  Forge record(Get get) {
    return word<dsInstance, T>(0, get);
  }
  // Element k (1-based) of the copy of the method's real work array.
  Forge realWork(int k) {
    const FmuStateSnapshot &s = snapshot(state);
    const size_t bytes = (s.lengths[fmuStateVectorGroup(kFmuStateMethodRealWork)] + 1) * 8;
    size_t at = 0;
    for (const state_image::Item &item : items) {
      if (item.code == 'f' && item.bytes == bytes &&
          std::memcmp(good.data() + item.offset, s.vectors[kFmuStateMethodRealWork], bytes) == 0) {
        at = item.offset;
      }
    }
    EXPECT_NE(at, 0u) << "the real work array is in the image";
    return [this, at, k](double value) {
      Bytes forged = good;
      state_image::put(forged, at + sizeof(double) * (k - 1), value);
      state_image::reseal(forged);
      return forged;
    };
  }

  // Element k (1-based) of the copy of the method's integer work array.
  Forge intWork(int k) {
    const FmuStateSnapshot &s = snapshot(state);
    const size_t bytes = (s.lengths[fmuStateVectorGroup(kFmuStateMethodIntegerWork)] + 1) * 4;
    size_t at = 0;
    for (const state_image::Item &item : items) {
      if (item.code == 'i' && item.bytes == bytes &&
          std::memcmp(good.data() + item.offset, s.vectors[kFmuStateMethodIntegerWork], bytes) ==
              0) {
        at = item.offset;
      }
    }
    EXPECT_NE(at, 0u) << "the integer work array is in the image";
    return [this, at, k](double value) {
      Bytes forged = good;
      state_image::put(forged, at + sizeof(int32_t) * (k - 1), static_cast<int32_t>(value));
      state_image::reseal(forged);
      return forged;
    };
  }
  // IDUM(k) and DUM(k) of the state.
  int32_t idum(int k) const {
    return static_cast<const int32_t *>(snapshot(state).vectors[kFmuStateMethodIntegerWork])[k - 1];
  }
  double dum(int k) const {
    return static_cast<const double *>(snapshot(state).vectors[kFmuStateMethodRealWork])[k - 1];
  }

  struct Edge {
    std::string what;
    Forge forge;
    std::vector<double> outside, inside;
  };
  void expectEdges(const std::vector<Edge> &edges) {
    for (const Edge &e : edges) {
      for (double v : e.outside) {
        MessageCapture::calls().clear();
        EXPECT_EQ(read(e.forge(v)), 1) << e.what << " = " << v << " is refused";
        const std::vector<std::string> warnings = textsAt(kMessageWarning);
        EXPECT_TRUE(!warnings.empty() &&
                    warnings.back() == "fmi2SerializeFMUstate: tpl_load failed\n")
            << e.what << " = " << v;
      }
      for (double v : e.inside) {
        EXPECT_EQ(read(e.forge(v)), 0) << e.what << " = " << v << " is read\n"
                                       << MessageCapture::take();
      }
    }
    MessageCapture::calls().clear();
  }

  Bytes good;
  std::vector<state_image::Item> items;
};

// The words with ranges of their own, each at its edges.
TEST_F(StateEdges, EveryRangeIsHeldAtBothEdges) {
  const dsInstance &i = *instance;
  const double ny = i.driver.size.NY, nx = i.driver.size.NXMAX;
  ASSERT_EQ(snapshot(state).image.cpuTime.declared, 1) << "the CPU-time output has its place";
  const DelayBuffer &ring = snapshot(state).modelData->delays[0];
  ASSERT_NE(ring.times, nullptr);
  const double impulses = i.dirac.count;
  const std::vector<Edge> edges = {
      {"the CPU-time output's place among the outputs",
       record<int32_t>([](dsInstance &r) -> auto & { return r.cpuTime.index; }), {-1, ny},
       {0, ny - 1}},
      {"whether the CPU-time output has a place",
       record<int32_t>([](dsInstance &r) -> auto & { return r.cpuTime.declared; }), {-1, 2},
       {0, 1}},
      // A state of a run: the mode words of a run, not those from before it.
      {"the saved mode", record<uint32_t>([](dsInstance &r) -> auto & { return r.fmuState.savedMode; }),
       {kFmuInstantiated, kFmuExperimentSet, kFmuInitializationMode, kFmuEventMode + 1,
        kFmuModeTerminated + kFmuInitializationMode, kFmuModeTerminated + kFmuEventMode + 1},
       {kFmuInitialized, kFmuStepMode, kFmuEventMode, kFmuModeTerminated + kFmuStepMode}},
      {"the initialization flag",
       record<int32_t>([](dsInstance &r) -> auto & { return r.declarations.initialized; }),
       {-1, 0, 2}, {1}},
      {"the perturbed impulse",
       record<int32_t>([](dsInstance &r) -> auto & { return r.dirac.perturbedImpulse; }),
       {-2, impulses}, {-1, impulses - 1}},
      {"the highest input derivative",
       record<int64_t>([](dsInstance &r) -> auto & { return r.cosim.inputDerivativeOrder; }),
       {-1, kMaxInputDerivativeOrder + 1}, {0, kMaxInputDerivativeOrder}},
      {"the step state",
       record<int32_t>([](dsInstance &r) -> auto & { return r.cosim.stepState; }), {-1, 4},
       {0, 3}},
      {"the stop time's flag",
       record<int32_t>([](dsInstance &r) -> auto & { return r.cosim.stopTimeNotEnforced; }),
       {-1, 2}, {0, 1}},
      {"the inline corrector's state",
       record<int32_t>([](dsInstance &r) -> auto & { return r.integrator.dassl.inlineNewton.state; }),
       {-1, 5}, {0, 4}},
      {"the inline corrector's column",
       record<int32_t>([](dsInstance &r) -> auto & { return r.integrator.dassl.inlineNewton.column; }),
       {-1, nx + 1}, {0, nx}},
      {"MEXX's extrapolation columns",
       record<int32_t>([](dsInstance &r) -> auto & { return r.integrator.mexx.km; }),
       {-1, 3, kMexxMaxColumns + 1}, {0, 4, kMexxMaxColumns}},
      {"a delay ring's cursor",
       word<ModelData, int32_t>(1, [](ModelData &d) -> auto & { return d.delays[0].cursor; }),
       {-1, static_cast<double>(ring.size)}, {0, static_cast<double>(ring.size - 1)}},
      {"the model's evaluation phase",
       word<ModelData, int32_t>(1, [](ModelData &d) -> auto & { return d.phase; }), {-2, 6},
       {-1, 0, 5}},
      {"the copies of the auxiliaries made",
       record<int32_t>([](dsInstance &r) -> auto & { return r.dsuse.links.auxiliariesCopiedOnce; }),
       {-1, 2}, {0, 1}},
  };
  expectEdges(edges);
}

// One-field forgeries of words the run-time once took unchecked: each refused,
// the value the instance has (or a value the run-time produces) read. The
// experiment of a run is held to the instance's grid and method and to the
// checks its initialization passed (start not after stop, a positive tolerance),
// in the experiment and in the set-up's settings made from it.
TEST_F(StateEdges, WordsOnceTakenUncheckedAreHeldToWhatTheRunTimeProduces) {
  const dsInstance &i = *instance;
  const ExperimentRecord &e = i.input.experiment;
  const DriverSettings &c = i.settings;
  const double kind = i.driver.modelKind;
  // DASSL's next step H (DUM(3)) goes the way of the last one, PSI(1) (DUM(29)),
  // is at most twice as long and moves TN (DUM(4)), which lies where the last
  // call left T, or up to that step ahead of it.
  const double h = dum(3), psi = dum(29), t = i.driver.T;
  const double tn = dum(4), spacing = std::nextafter(tn, HUGE_VAL) - tn;
  const double moving =
      tn + 0.5 * spacing != tn ? 0.5 * spacing : std::nextafter(0.5 * spacing, 1.0);
  ASSERT_GT(h, 0.0);
  ASSERT_GT(psi, 0.0);
  ASSERT_EQ(t, 3.0);
  ASSERT_GE(dum(4), t);
  ASSERT_LE(dum(4), t + psi);
  ASSERT_LT(e.StartTime, e.StopTime);
  ASSERT_LT(c.startTime, c.stopTime);
  std::vector<Edge> edges = {
      {"the model kind", record<int32_t>([](dsInstance &r) -> auto & { return r.driver.modelKind; }),
       {kind - 1, kind + 1}, {kind}},
      {"the output increment of the experiment",
       record<double>([](dsInstance &r) -> auto & { return r.input.experiment.Increment; }),
       {DBL_TRUE_MIN, std::nextafter(e.Increment, -HUGE_VAL), std::nextafter(e.Increment, HUGE_VAL)},
       {e.Increment}},
      {"the output intervals of the experiment",
       record<int32_t>([](dsInstance &r) -> auto & { return r.input.experiment.nInterval; }),
       {INT_MAX, e.nInterval - 1.0, e.nInterval + 1.0}, {static_cast<double>(e.nInterval)}},
      {"the fixed step of the experiment",
       record<double>([](dsInstance &r) -> auto & { return r.input.experiment.MaxFixedStep; }),
       {std::nextafter(e.MaxFixedStep, -HUGE_VAL), std::nextafter(e.MaxFixedStep, HUGE_VAL)},
       {e.MaxFixedStep}},
      {"the method of the experiment",
       record<int32_t>([](dsInstance &r) -> auto & { return r.input.experiment.Algorithm; }),
       {e.Algorithm - 1.0, e.Algorithm + 1.0}, {static_cast<double>(e.Algorithm)}},
      {"the experiment's stop time",
       record<double>([](dsInstance &r) -> auto & { return r.input.experiment.StopTime; }),
       {HUGE_VAL, NAN, std::nextafter(e.StartTime, -HUGE_VAL)}, {DBL_MAX, 1e30, e.StartTime}},
      {"the experiment's start time",
       record<double>([](dsInstance &r) -> auto & { return r.input.experiment.StartTime; }),
       {-HUGE_VAL, NAN, std::nextafter(e.StopTime, HUGE_VAL)}, {-1e30, e.StopTime}},
      {"the experiment's tolerance",
       record<double>([](dsInstance &r) -> auto & { return r.input.experiment.Tolerance; }),
       {NAN, HUGE_VAL, 0.0, -e.Tolerance}, {DBL_TRUE_MIN, e.Tolerance}},
      {"the set-up's stop time",
       record<double>([](dsInstance &r) -> auto & { return r.settings.stopTime; }),
       {NAN, std::nextafter(c.startTime, -HUGE_VAL)}, {c.startTime, c.stopTime}},
      {"the set-up's start time",
       record<double>([](dsInstance &r) -> auto & { return r.settings.startTime; }),
       {NAN, std::nextafter(c.stopTime, HUGE_VAL)}, {c.stopTime, c.startTime}},
      {"the set-up's tolerance",
       record<double>([](dsInstance &r) -> auto & { return r.settings.tolerance; }),
       {NAN, 0.0, -c.tolerance}, {DBL_TRUE_MIN, c.tolerance}},
      {"the auxiliaries the front end reserves",
       record<int32_t>([](dsInstance &r) -> auto & { return r.dsuse.links.reservedAuxiliaries; }),
       {-1, 1, 2}, {0}},
      {"the current time", record<double>([](dsInstance &r) -> auto & { return r.driver.T; }),
       {HUGE_VAL, -HUGE_VAL, NAN}, {3.0}},
      {"DASSL's step size", realWork(3),
       {HUGE_VAL, NAN, DBL_MAX, 0.0, -0.0, -DBL_TRUE_MIN, DBL_TRUE_MIN, DBL_MIN,
        std::nextafter(moving, 0.0), -h, std::nextafter(2.0 * psi, HUGE_VAL)},
       {moving, h, 2.0 * psi}},
      {"DASSL's time", realWork(4), {HUGE_VAL, NAN, t - 1e-6, t + psi + 1e-6}, {t, t + psi}},
      {"DASSL's last step size", realWork(7), {-HUGE_VAL}, {-DBL_MAX}},
  };
  // Counters stop at INT_MAX (a run that gets there stays there): every count
  // from 0 up is one a run holds.
  for (const auto &[what, get] : kCounters) {
    edges.push_back({std::string("the count of ") + what, record<int32_t>(get), {-1, INT_MIN},
                     {0, INT_MAX}});
  }
  expectEdges(edges);
}

// DASSL's counters (IDUM(10..15): steps at the call's start, steps, residuals,
// matrices, error-test and convergence failures) were carried unchecked: an image
// with IDUM(11) = INT32_MAX - 1 was read, and the next steps overflowed. Each is
// held from 0 (INT32_MAX included: a count that stopped there), the steps at the
// call's start not above the steps; so are the method's statistics in IINFO, which
// the fixed-step methods and DOPRI count in.
TEST_F(StateEdges, TheMethodsCountersAreHeldFromZero) {
  const double atCall = idum(10), steps = idum(11);
  ASSERT_GT(steps, 0);
  ASSERT_LE(atCall, steps);
  std::vector<Edge> edges = {
      {"IDUM(10), the steps at the call's start", intWork(10), {-1, steps + 1}, {0, steps}},
      {"IDUM(11), the steps", intWork(11), {INT_MIN, atCall - 1}, {atCall, INT_MAX}},
  };
  for (int k = 12; k <= 15; ++k)
    edges.push_back({"IDUM(" + std::to_string(k) + ")", intWork(k), {-1, INT_MIN}, {0, INT_MAX}});
  for (int slot : {7, 8, 9, 10, 11, 13, 14}) {
    edges.push_back({"IINFO(" + std::to_string(slot) + ")",
                     record<int32_t>([slot](dsInstance &r) -> auto & {
                       return r.driver.IINFO[slot - 1];
                     }),
                     {-1, INT_MIN}, {0, INT_MAX}});
  }
  expectEdges(edges);
}

// A run counts on from the largest count without wrapping: restored with every
// counter at INT_MAX, it steps on (an input change among the steps restarts the
// method at a step event) and leaves each of them there.
TEST_F(StateEdges, CountersAtTheLargestCountStayThere) {
  for (const auto &[what, get] : kCounters) get(snapshot(state).image) = INT_MAX;
  ASSERT_EQ(fmuSetState(instance, state, &mode), 0) << MessageCapture::take();
  ASSERT_EQ(fmuDoStepTo(instance, 4.0), kFmuStepEndReached);
  ASSERT_EQ(set(kU, 5.0), kFmuCallOk);
  ASSERT_EQ(fmuDoStepTo(instance, 5.0), kFmuStepEndReached);
  for (const auto &[what, get] : kCounters) EXPECT_EQ(get(*instance), INT_MAX) << what;
}

}  // namespace
