#include "fmi/tpl_library.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "fmi/fmu_state_internal.h"
#include "platform/dynamic_library.h"
#include "runtime/c_locale.h"
#include "simulator/simulation_end.h"

namespace {

// Debian's libtpl0.
constexpr const char *kTplSoname = "libtpl.so.0";

void *allocateForTpl(size_t size) { return fmu_state_detail::tplAllocate(size); }

void installHooks(tpl_hook_t *hook) {
  hook->oops = tplMessageHook;
  hook->malloc = allocateForTpl;
  hook->realloc = std::realloc;
  hook->free = std::free;
  hook->fatal = tplFatalHook;
  hook->gather_max = 0;
}

class PrivateTpl {
 public:
  // Only an importer that unloads this library with instances alive gets here
  // with the copy open. Closed from a destructor, the copy stays mapped and its
  // namespace taken; it is closed all the same, its hooks pointing into this
  // library, which is going.
  ~PrivateTpl() { close(); }

  const TplLibrary *get(char *why, unsigned long whySize) {
    std::lock_guard<std::mutex> hold(lock_);
    if (handle_ == nullptr) open(why, whySize);
    return handle_ != nullptr ? &functions_ : nullptr;
  }

  void added() {
    std::lock_guard<std::mutex> hold(lock_);
    ++instances_;
  }

  void removed() {
    std::lock_guard<std::mutex> hold(lock_);
    if (instances_ > 0) --instances_;
    if (instances_ == 0) close();
  }

 private:
  template <class F>
  bool resolve(F *&function, const char *name) {
    function = reinterpret_cast<F *>(dynamicLibrarySymbol(handle_, name));
    return function != nullptr;
  }

  void open(char *why, unsigned long whySize) {
    handle_ = dynamicLibraryLoadPrivate(kTplSoname, why, whySize);
    if (handle_ == nullptr) return;
    TplLibrary &f = functions_;
    f.hook = static_cast<tpl_hook_t *>(dynamicLibrarySymbol(handle_, "tpl_hook"));
    const bool complete = f.hook != nullptr && resolve(f.map, "tpl_map") &&
                          resolve(f.pack, "tpl_pack") && resolve(f.unpack, "tpl_unpack") &&
                          resolve(f.dump, "tpl_dump") && resolve(f.load, "tpl_load") &&
                          resolve(f.peek, "tpl_peek") && resolve(f.free, "tpl_free");
    if (!complete) {
      if (why != nullptr && whySize > 0) {
        std::snprintf(why, whySize, "%s lacks tpl's functions", kTplSoname);
      }
      close();
      return;
    }
    installHooks(f.hook);
  }

  void close() {
    dynamicLibraryFree(handle_);
    handle_ = nullptr;
    functions_ = TplLibrary{};
  }

  std::mutex lock_;
  void *handle_ = nullptr;
  long instances_ = 0;
  TplLibrary functions_{};
};

PrivateTpl privateTpl;

}  // namespace

const TplLibrary *tplLibrary(char *why, unsigned long whySize) {
  return privateTpl.get(why, whySize);
}

void tplInstanceAdded() { privateTpl.added(); }
void tplInstanceRemoved() { privateTpl.removed(); }

int tplOopsHook(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  locVfprintf(stdout, format, arguments);
  va_end(arguments);
  return 0;
}
