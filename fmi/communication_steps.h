// Input and output derivatives that the importer exchanges with the communication
// steps (declared with the steps in fmi/cosim_interface.h). Every operation makes
// its instance `currentInstance` for its run and clears it before it returns.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fmi/cosim_state.h"

struct dsInstance;

// Stores derivatives of inputs (orders 1..12) for the inputs' Taylor polynomial
// from the start of the next step. 1 done (refused entries are reported as
// warnings), 0 when storing failed.
int32_t SetRealInputDerivatives(dsInstance *instance, const uint32_t *references, size_t n,
                                const int32_t *orders, const double *values);
// Stores one derivative of input `index`; 0 stored, -1 refused (order outside
// 1..12, index outside the inputs, or no memory).
int32_t inputDerivativeStore(dsInstance *instance, int32_t order, int32_t index, double value);
// First derivatives of outputs: backward differences over the integrator's last
// accepted step. 1, or 0 for a null instance.
int32_t GetRealOutputDerivatives(dsInstance *instance, const uint32_t *references, size_t n,
                                 const int32_t *orders, double *values);
