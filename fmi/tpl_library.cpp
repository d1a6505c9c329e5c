// tpl's names as tpl.c was compiled with them, before tpl.h declares them.
#include "fmi/tpl_names.h"

#include "fmi/tpl_library.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "fmi/fmu_state_internal.h"
#include "runtime/c_locale.h"
#include "simulator/simulation_end.h"

// tpl.c defines its hook record without declaring it in tpl.h.
extern "C" tpl_hook_t tpl_hook;

namespace {

void *allocateForTpl(size_t size) { return fmu_state_detail::tplAllocate(size); }

void installHooks(tpl_hook_t *hook) {
  hook->oops = tplMessageHook;
  hook->malloc = allocateForTpl;
  hook->realloc = std::realloc;
  hook->free = std::free;
  hook->fatal = tplFatalHook;
  hook->gather_max = 0;
}

}  // namespace

const TplLibrary *tplLibrary() {
  static const TplLibrary linked = [] {
    TplLibrary f{tpl_map, tpl_pack, tpl_unpack, tpl_dump, tpl_load, tpl_peek, tpl_free, &tpl_hook};
    installHooks(f.hook);
    return f;
  }();
  return &linked;
}

int tplOopsHook(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  locVfprintf(stdout, format, arguments);
  va_end(arguments);
  return 0;
}
