#include "fmi/tpl_library.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/dynamic_library.h"
#include "runtime/c_locale.h"

namespace {

// Debian's libtpl0.
constexpr const char *kTplSoname = "libtpl.so.0";

// The private copy; unloaded with this library (the copy's hooks point into it).
class PrivateTpl {
 public:
  ~PrivateTpl() { dynamicLibraryFree(handle_); }
  const TplLibrary *get() {
    if (!tried_) {
      tried_ = true;
      load();
    }
    return loaded_ ? &functions_ : nullptr;
  }

 private:
  template <class F>
  bool resolve(F *&function, const char *name) {
    function = reinterpret_cast<F *>(dynamicLibrarySymbol(handle_, name));
    return function != nullptr;
  }
  void load() {
    handle_ = dynamicLibraryLoadPrivate(kTplSoname);
    TplLibrary &f = functions_;
    f.hook = static_cast<tpl_hook_t *>(dynamicLibrarySymbol(handle_, "tpl_hook"));
    loaded_ = f.hook != nullptr && resolve(f.map, "tpl_map") && resolve(f.pack, "tpl_pack") &&
              resolve(f.unpack, "tpl_unpack") && resolve(f.dump, "tpl_dump") &&
              resolve(f.load, "tpl_load") && resolve(f.peek, "tpl_peek") &&
              resolve(f.free, "tpl_free");
    if (!loaded_) return;
    tplInstallHooks(f.hook);
  }

  void *handle_ = nullptr;
  bool tried_ = false;
  bool loaded_ = false;
  TplLibrary functions_{};
};

PrivateTpl privateTpl;

}  // namespace

const TplLibrary *tplLibrary() { return privateTpl.get(); }

int tplOopsHook(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  locVfprintf(stdout, format, arguments);
  va_end(arguments);
  return 0;
}
