// The model's CPUtime output and the host timer export.
#pragma once
#include <cstdint>

#include "model/model_data.h"

// Host timer when installed; otherwise seconds since the reading stored when
// started was 0 (that first call stores the reading and returns 0).
double CPUtimeElapsed(double *start, int32_t started);
// CPUtimeElapsed on the process-wide start reading; the first call returns 0.
double modelCPUtime();

// Exported: installs the importer's timer (null restores the built-in clock).
extern "C" __attribute__((visibility("default"))) void setTimerCounterCB(HostTimerCallback callback);
