// Storage of the linearization Jacobian of an instance (JacobianBuffers of
// fmi/jacobian_state.h): sized for the instance's state, input and output counts
// and released with the instance.
#pragma once
#include <cstdint>

struct dsInstance;

// Sizes every array for nx states, nu inputs and ny outputs: an array whose
// dimensions changed, or that is missing and has elements, is reallocated
// zero-filled (then validity byte 0 becomes 0); the finite-difference arrays only
// when the method's jac setting is 0. 0, or -1 when memory ran out (that array's
// reference is then null).
int32_t simJacobianSetup(dsInstance *instance, uint64_t nx, uint64_t nu, uint64_t ny);
// Releases every array, clears the references and sets the dimensions to 0.
void simJacobianFree(dsInstance *instance);
