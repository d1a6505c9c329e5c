// The hooks every copy of tpl in this library runs with; a unit of its own, since
// a build may replace the loading of the private copy (tpl_library.cpp) by a tpl
// linked in.
#include <cstdlib>

#include "fmi/fmu_state_internal.h"
#include "fmi/tpl_library.h"
#include "simulator/simulation_end.h"

namespace {

void *allocateForTpl(size_t size) { return fmu_state_detail::tplAllocate(size); }

}  // namespace

void tplInstallHooks(tpl_hook_t *hook) {
  hook->oops = tplMessageHook;
  hook->malloc = allocateForTpl;
  hook->realloc = std::realloc;
  hook->free = std::free;
  hook->fatal = tplFatalHook;
  hook->gather_max = 0;
}
