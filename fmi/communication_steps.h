// Input and output derivatives that the importer exchanges with the communication
// steps (declared with the steps in fmi/cosim_interface.h). Every operation makes
// its instance `currentInstance` for its run and clears it before it returns.
// The model description declares what is taken: input derivatives of orders 1 to
// 12 (canInterpolateInputs), output derivatives of order 1 (maxOutputDerivativeOrder).
#pragma once
#include <cstddef>
#include <cstdint>

#include "fmi/cosim_state.h"

struct dsInstance;

// Stores derivatives of inputs (orders 1..12) for the inputs' Taylor polynomial
// from the start of the next step. 1 done; 0 when an entry names another order or
// no input (each reported as an error, and nothing is stored) or storing failed.
int32_t SetRealInputDerivatives(dsInstance *instance, const uint32_t *references, size_t n,
                                const int32_t *orders, const double *values);
// Stores one derivative of input `index`; 0 stored, -1 refused (order outside
// 1..12, index outside the inputs, or no memory).
int32_t inputDerivativeStore(dsInstance *instance, int32_t order, int32_t index, double value);
// First derivatives of outputs: backward differences over the integrator's last
// accepted step. 1; 0 for a null instance or when an entry names another order or
// no output (each reported as an error, and no value is written).
int32_t GetRealOutputDerivatives(dsInstance *instance, const uint32_t *references, size_t n,
                                 const int32_t *orders, double *values);
