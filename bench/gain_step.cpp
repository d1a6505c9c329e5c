// The baseline of bench_cosim_step: the same gain model (gain.y = gain.k * u)
// as a trivial FMU library with the FMI 3.0 functions an importer's step loop
// calls, loaded and called exactly like tarvane_3.so. What it costs per step is
// the importer's side of the calls; the rest of tarvane_3.so's time is the
// run-time's.
#include <cstdlib>

#include "fmi/fmi3/fmi3_api.h"

namespace {

constexpr fmi3ValueReference kGainK = 0x01000000, kU = 0x05000000, kGainY = 0x06000001;
constexpr fmi3ValueReference kTime = 0x0FFFFFFF;

struct GainInstance {
  double time, k, u, y;
};

GainInstance *gain(fmi3Instance instance) { return static_cast<GainInstance *>(instance); }

double *slot(GainInstance &g, fmi3ValueReference reference) {
  switch (reference) {
    case kGainK: return &g.k;
    case kU: return &g.u;
    case kGainY: return &g.y;
    case kTime: return &g.time;
    default: return nullptr;
  }
}

}  // namespace

FMI3_EXPORT fmi3Instance fmi3InstantiateCoSimulation(
    fmi3String, fmi3String, fmi3String, fmi3Boolean, fmi3Boolean, fmi3Boolean, fmi3Boolean,
    const fmi3ValueReference[], size_t, fmi3InstanceEnvironment, fmi3LogMessageCallback,
    fmi3IntermediateUpdateCallback) {
  auto *g = static_cast<GainInstance *>(std::calloc(1, sizeof(GainInstance)));
  if (g != nullptr) g->k = 2.0;
  return g;
}

FMI3_EXPORT void fmi3FreeInstance(fmi3Instance instance) { std::free(instance); }

FMI3_EXPORT fmi3Status fmi3EnterInitializationMode(fmi3Instance instance, fmi3Boolean,
                                                   fmi3Float64, fmi3Float64 startTime,
                                                   fmi3Boolean, fmi3Float64) {
  if (instance == nullptr) return fmi3Error;
  gain(instance)->time = startTime;
  return fmi3OK;
}

FMI3_EXPORT fmi3Status fmi3ExitInitializationMode(fmi3Instance instance) {
  if (instance == nullptr) return fmi3Error;
  GainInstance &g = *gain(instance);
  g.y = g.k * g.u;
  return fmi3OK;
}

FMI3_EXPORT fmi3Status fmi3Terminate(fmi3Instance instance) {
  return instance != nullptr ? fmi3OK : fmi3Error;
}

FMI3_EXPORT fmi3Status fmi3SetFloat64(fmi3Instance instance,
                                      const fmi3ValueReference valueReferences[],
                                      size_t nValueReferences, const fmi3Float64 values[],
                                      size_t nValues) {
  if (instance == nullptr || nValues < nValueReferences) return fmi3Error;
  for (size_t i = 0; i < nValueReferences; ++i) {
    double *value = slot(*gain(instance), valueReferences[i]);
    if (value == nullptr) return fmi3Error;
    *value = values[i];
  }
  return fmi3OK;
}

FMI3_EXPORT fmi3Status fmi3GetFloat64(fmi3Instance instance,
                                      const fmi3ValueReference valueReferences[],
                                      size_t nValueReferences, fmi3Float64 values[],
                                      size_t nValues) {
  if (instance == nullptr || nValues < nValueReferences) return fmi3Error;
  for (size_t i = 0; i < nValueReferences; ++i) {
    const double *value = slot(*gain(instance), valueReferences[i]);
    if (value == nullptr) return fmi3Error;
    values[i] = *value;
  }
  return fmi3OK;
}

FMI3_EXPORT fmi3Status fmi3DoStep(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                                  fmi3Float64 communicationStepSize, fmi3Boolean,
                                  fmi3Boolean *eventHandlingNeeded,
                                  fmi3Boolean *terminateSimulation, fmi3Boolean *earlyReturn,
                                  fmi3Float64 *lastSuccessfulTime) {
  if (instance == nullptr || !(communicationStepSize >= 0.0)) return fmi3Error;
  GainInstance &g = *gain(instance);
  g.time = currentCommunicationPoint + communicationStepSize;
  g.y = g.k * g.u;
  if (eventHandlingNeeded != nullptr) *eventHandlingNeeded = false;
  if (terminateSimulation != nullptr) *terminateSimulation = false;
  if (earlyReturn != nullptr) *earlyReturn = false;
  if (lastSuccessfulTime != nullptr) *lastSuccessfulTime = g.time;
  return fmi3OK;
}
