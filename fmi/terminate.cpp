#include "fmi/cosim_interface.h"
#include "fmi/cosim_internal.h"
#include "runtime/ds_instance.h"
#include "runtime/error_recovery.h"
#include "simulator/termination.h"

int32_t fmuTerminate(dsInstance *instance) {
  if (instance == nullptr) return 3;
  cosim::CurrentInstanceScope current(instance);
  int32_t status = 1;
  const int32_t unwound = catchAtBorder(int32_t{1}, [&] {
    return runGuarded([&] { simFinalStates(&status, &instance->input, kFinalEnd); });
  });
  // The run ends where Terminate left it: a value set since the last step gets no
  // event update after it, not even from a later read.
  instance->cosim.valuesChanged = 0;
  if (unwound != 0 || cosim::steadyStateMissed(instance)) return 3;
  return status == 1 ? 0 : 1;
}
