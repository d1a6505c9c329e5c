#include "fmi/jacobian_buffers.h"

#include <cstdlib>
#include <initializer_list>

#include "runtime/ds_instance.h"

namespace {

// Reallocates `array` zero-filled when `changed` or when it is missing and has
// elements; false when memory ran out.
bool resize(double **array, uint64_t count, bool changed, bool *reallocated) {
  if (!changed && (*array != nullptr || count == 0)) return true;
  std::free(*array);
  *array = nullptr;
  if (count == 0) return true;
  *reallocated = true;
  *array = static_cast<double *>(std::calloc(count, sizeof(double)));
  return *array != nullptr;
}

}  // namespace

int32_t simJacobianSetup(dsInstance *instance, uint64_t nx, uint64_t nu, uint64_t ny) {
  if (instance == nullptr) return -1;
  JacobianBuffers &j = instance->jacobian;
  const bool nxChanged = nx != j.nx, nuChanged = nu != j.nu, nyChanged = ny != j.ny;
  if (j.valid == nullptr || nxChanged || nuChanged) {
    std::free(j.valid);
    j.valid = static_cast<unsigned char *>(std::calloc(nx + nu + 1, 1));
  }
  bool ok = j.valid != nullptr;
  bool reallocated = false;
  ok = resize(&j.A, nx * nx, nxChanged, &reallocated) && ok;
  ok = resize(&j.B, nx * nu, nxChanged || nuChanged, &reallocated) && ok;
  ok = resize(&j.C, ny * nx, nxChanged || nyChanged, &reallocated) && ok;
  ok = resize(&j.D, ny * nu, nuChanged || nyChanged, &reallocated) && ok;
  if (instance->settings.method.jac == 0) {
    for (double **a : {&j.derivativesPlus, &j.derivativesMinus, &j.derivativesAtPoint}) {
      ok = resize(a, nx, nxChanged, &reallocated) && ok;
    }
    for (double **a : {&j.outputsPlus, &j.outputsMinus, &j.outputsAtPoint}) {
      ok = resize(a, ny, nyChanged, &reallocated) && ok;
    }
    for (double **a : {&j.stepsPlus, &j.stepsMinus}) {
      ok = resize(a, nx + nu, nxChanged || nuChanged, &reallocated) && ok;
    }
  }
  if (reallocated && j.valid != nullptr) j.valid[0] = 0;
  j.nx = nx;
  j.nu = nu;
  j.ny = ny;
  return ok ? 0 : -1;
}

void simJacobianFree(dsInstance *instance) {
  if (instance == nullptr) return;
  JacobianBuffers &j = instance->jacobian;
  for (double *a : {j.A, j.B, j.C, j.D, j.derivativesPlus, j.derivativesMinus, j.outputsPlus,
                    j.outputsMinus, j.derivativesAtPoint, j.outputsAtPoint, j.stepsPlus,
                    j.stepsMinus}) {
    std::free(a);
  }
  std::free(j.valid);
  j = JacobianBuffers{};
}
