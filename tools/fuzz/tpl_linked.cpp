// tpl for the state fuzz target: Debian's tpl.c compiled into the target with the
// fuzzing instrumentation (scripts/fuzz-tpl-source.sh fetches the source), in
// place of the private copy of the system's libtpl that the run-time loads
// (fmi/tpl_library.cpp). The linker takes this tplLibrary() and so never pulls
// that unit from the run-time's archive; the hooks are the run-time's own.
#include "fmi/tpl_library.h"

// tpl.c defines its hook record without declaring it in tpl.h.
extern "C" tpl_hook_t tpl_hook;

const TplLibrary *tplLibrary() {
  static const TplLibrary linked = [] {
    TplLibrary f{tpl_map, tpl_pack, tpl_unpack, tpl_dump, tpl_load, tpl_peek, tpl_free, &tpl_hook};
    tplInstallHooks(f.hook);
    return f;
  }();
  return &linked;
}
